/*
 * Answers questions about the host process and carries the crash kit's alerts to the screen. An
 * alert collects its buttons first, then goes either to a plugged-in presenter or to the host's
 * alert view. Both routes end in clickedButtonAtIndex, which hands the answer to the click
 * handler. The presenter is the only state shared between threads here, and a mutex guards it.
 */
#include "crash/TRMApplication.h"

#include <mutex>

#include "base/fs/Bundle.h"
#include "crash/TRMSDKLog.h"
#include "host/URLOpener.h"

// A missing NSExtension entry is the ordinary case and returns quietly; only an entry of the wrong
// type is logged.
std::optional<std::string> TRMApplicationExtensionPointIdentifier() {
    base::Ref<base::Bundle> bundle = base::Bundle::mainBundle();
    if (!bundle) return std::nullopt;
    const base::Value& extension = bundle->objectForInfoDictionaryKey("NSExtension");
    if (extension.isNull()) return std::nullopt;
    if (!extension.isDictionary()) {
        TRMSDKLog("%s: Error: NSExtension Info.plist entry is mal-formed\n", "TRMApplicationExtensionPointIdentifier");
        return std::nullopt;
    }
    const base::Value& identifier = extension["NSExtensionPointIdentifier"];
    if (!identifier.isString()) {
        TRMSDKLog("%s: Error: NSExtensionPointIdentifier Info.plist entry is mal-formed\n",
                  "TRMApplicationExtensionPointIdentifier");
        return std::nullopt;
    }
    return identifier.asString();
}

// A mal-formed entry yields no identifier, so such a process counts as an ordinary application.
bool TRMApplicationIsExtension() { return TRMApplicationExtensionPointIdentifier().has_value(); }

void TRMApplicationOpenURL(const base::URL& url, const std::function<void(bool)>& completion) {
    const bool opened = host::URLOpener::open(url);
    if (completion) completion(opened);
}

base::Value TRMApplicationBeginActivity(uint64_t options, const std::string& reason) {
    return base::Value::dictionary({{"options", base::Value(options)}, {"reason", reason}});
}

void TRMApplicationEndActivity(const base::Value&) {}

void TRMApplicationActivity(uint64_t options, const std::string& reason, const std::function<void()>& block) {
    const base::Value token = TRMApplicationBeginActivity(options, reason);
    if (block) block();
    TRMApplicationEndActivity(token);
}

namespace {
std::mutex gPresenterMutex;
std::function<void(base::Ref<TRMAlert>)>& gPresenter() {  // Guarded by gPresenterMutex.
    // Allocated once and never destroyed, so the presenter stays usable while other static objects
    // are torn down at exit.
    static auto& value = *new std::function<void(base::Ref<TRMAlert>)>;
    return value;
}
}  // namespace

void TRMSetAlertPresenter(std::function<void(base::Ref<TRMAlert>)> presenter) {
    std::lock_guard lock(gPresenterMutex);
    gPresenter() = std::move(presenter);
}

// The cancel title goes in first, which fixes it at index 0 and means _buttons is never empty;
// show() relies on that.
TRMAlert::TRMAlert(std::string title, std::string message, ClickHandler handler, std::string cancelButtonTitle)
    : _title(std::move(title)), _message(std::move(message)), _buttons{std::move(cancelButtonTitle)},
      _handler(std::move(handler)) {}

base::Ref<TRMAlert> TRMAlert::alertWithTitle(std::string title, std::string message, ClickHandler handler,
                                             std::string cancelButtonTitle, std::optional<std::string> otherButtonTitle) {
    auto alert = base::make<TRMAlert>(std::move(title), std::move(message), std::move(handler),
                                      std::move(cancelButtonTitle));
    if (otherButtonTitle) alert->addButtonWithTitle(std::move(*otherButtonTitle));
    return alert;
}

int TRMAlert::addButtonWithTitle(std::string title) {
    _buttons.push_back(std::move(title));
    // With only the cancel button present, the first added title makes the size 2 and returns
    // index 1.
    return static_cast<int>(_buttons.size()) - 1;
}

bool TRMAlert::show() {
    std::function<void(base::Ref<TRMAlert>)> presenter;
    {
        std::lock_guard lock(gPresenterMutex);
        // Copied under the lock but called after its release: a presenter that sets another
        // presenter or shows a further alert would otherwise deadlock on this non-recursive mutex.
        presenter = gPresenter();
    }
    if (presenter) {
        presenter(base::Ref<TRMAlert>(this));
        return true;
    }
    // The host view takes the cancel title separately, so the list starts at button 1.
    const std::vector<std::string> others(_buttons.begin() + 1, _buttons.end());
    auto view = host::AlertView::alertWithTitle(_title, _message, this, _buttons.front(), others);
    view->setBoldButton(view->cancelButtonIndex());
    // The view borrows its delegate: this alert stays until the view is gone.
    view->setDismissHandler([keep = base::Ref<TRMAlert>(this)](long) {});
    return view->show();
}

void TRMAlert::clickedButtonAtIndex(int index) {
    // The handler is emptied before it runs, so a second answer, even one arriving from inside the
    // handler, does nothing.
    ClickHandler handler = std::exchange(_handler, nullptr);
    if (handler) handler(this, index);
}
