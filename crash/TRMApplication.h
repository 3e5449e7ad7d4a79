// Application helpers the crash kit shares: whether the process is an app extension, opening an address, process
// activities, and the submission prompt's alert, which the host shows through a presenter it plugs in. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/value/Value.h"
#include "host/AlertView.h"

// The Info.plist "NSExtension" → "NSExtensionPointIdentifier"; nothing when absent or mal-formed (logged to the
// SDK log).
std::optional<std::string> TRMApplicationExtensionPointIdentifier();
bool TRMApplicationIsExtension();
// Opens url outside the application through the platform's opener (host::URLOpener: web addresses only) and
// tells completion, on the calling thread, whether it was handed over. No extension contexts exist here.
void TRMApplicationOpenURL(const base::URL& url, const std::function<void(bool)>& completion);
// No activities exist here: the token is the {"options", "reason"} dictionary, which ending ignores.
base::Value TRMApplicationBeginActivity(uint64_t options, const std::string& reason);
void TRMApplicationEndActivity(const base::Value& token);
void TRMApplicationActivity(uint64_t options, const std::string& reason, const std::function<void()>& block);

// An alert: title, message, the cancel button (index 0) and further buttons, and the answer.
class TRMAlert : public base::Object, public host::AlertViewDelegate {
public:
    using ClickHandler = std::function<void(TRMAlert* alert, int buttonIndex)>;

    // Made unshown; another title (when given) becomes button 1.
    static base::Ref<TRMAlert> alertWithTitle(std::string title, std::string message, ClickHandler handler,
                                              std::string cancelButtonTitle,
                                              std::optional<std::string> otherButtonTitle = std::nullopt);
    // The new button's index.
    int addButtonWithTitle(std::string title);
    [[nodiscard]] int cancelButtonIndex() const { return 0; }
    [[nodiscard]] const std::string& title() const { return _title; }
    [[nodiscard]] const std::string& message() const { return _message; }
    [[nodiscard]] const std::vector<std::string>& buttonTitles() const { return _buttons; }
    // On the main thread: through the presenter when one is set, else as the host's alert view over the
    // key window; NO when neither exists (nothing is shown, nothing answered).
    bool show();
    // What the presenter calls, once, on the main thread, with the button pressed.
    void clickedButtonAtIndex(int index);
    void alertViewClickedButtonAtIndex(host::AlertView* alert, long index) override {
        clickedButtonAtIndex(static_cast<int>(index));
    }

    TRMAlert(std::string title, std::string message, ClickHandler handler, std::string cancelButtonTitle);

private:
    std::string _title, _message;
    std::vector<std::string> _buttons;
    ClickHandler _handler;
};

// Another way of showing alerts (null: the host's alert view). It shows the alert on the main thread and
// calls alert->clickedButtonAtIndex once the user answers.
void TRMSetAlertPresenter(std::function<void(base::Ref<TRMAlert>)> presenter);
