/*
 * Starts crash reporting and usage events once per process, records errors from the app and its
 * web pages, and tells the app's delegate about reports from the last run. startWithAPIKey stores
 * the delegate, sets the key and hands the kit record to Loom, while start builds the controllers
 * behind a once-flag. The crash controller is given this object, and the reportingController
 * methods answer it from a copy of the delegate. _mutex guards the delegate and the controller
 * pointers and is not held while a delegate callback runs. Set the delegate and debug mode before
 * start, because startup reads both.
 */
#include "crash/Tremor.h"

#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/OperationQueue.h"
#include "base/value/Exception.h"
#include "crash/TRMApplication.h"
#include "crash/TRMUserLogging.h"
#include "platform/LOMApplication.h"
#include "platform/LOMDebug.h"
#include "platform/Loom.h"
#include "platform/census/Census.h"
#include "platform/census/TRMLoomFacts.h"

namespace {

// The page's own onload and onerror keep working; ours reports first, then calls theirs.
constexpr const char* kScriptHead = R"JS((function () {
  var pageOnError = window.onerror;
  var pageOnLoad = window.onload;
)JS";
// Closes the function that kScriptHead opens, so the text between them must define tremorOnError.
// If a page script replaces onerror while loading, the onload step keeps that handler as
// pageOnError and puts ours back. The !== test matters: without it pageOnError could become
// tremorOnError itself, which would then call itself without end. The last expression makes
// "loaded" the value of evaluating the script.
constexpr const char* kScriptTail = R"JS(
  window.onerror = tremorOnError;
  window.onload = function () {
    if (window.onerror !== tremorOnError) {
      pageOnError = window.onerror;
      window.onerror = tremorOnError;
    }
    if (typeof pageOnLoad === 'function') pageOnLoad.apply(this, arguments);
  };
  window.tremorOnError = tremorOnError;
})();
"loaded";
)JS";

// A missing reason is passed as a null pointer, which stays distinct from an empty message. The
// pointer borrows from reason, so it is good only for this call. No stack frames are passed for
// script errors.
void recordScriptException(const std::optional<std::string>& reason) {
    TRMExceptionRecord(TRMExceptionTypeJavascript, "exception", reason ? reason->c_str() : nullptr, {}, false);
}

}  // namespace

// detach gives up the owning reference, so the instance is never destroyed and stays usable during
// process exit.
Tremor* Tremor::sharedInstance() {
    static Tremor* const instance = base::make<Tremor>().detach();
    return instance;
}

// The static initializer registers both kits on the first call only, and later calls return the
// same record. The record is allocated and never freed, so the registered pointer stays valid.
const LOMKitClass* Tremor::kitClass() {
    static const LOMKitClass* const record = [] {
        static const LOMKitClass& kit =
            *new LOMKitClass{"Tremor", [] { return bundleIdentifier(); }, [] { return kitDisplayVersion(); },
                             [] { initializeIfNeeded(); }, nullptr};
        LOMRegisterKitClass(&kit);
        LOMRegisterKitClass(Census::kitClass());  // the platform adds the usage-event kit beside this one
        return &kit;
    }();
    return record;
}

// The delegate goes in before Loom::with so that it is in place for startup callbacks. Passing no
// delegate keeps one set earlier through setDelegate.
Tremor* Tremor::startWithAPIKey(const std::string& key, std::optional<TremorDelegate> delegate) {
    Tremor* kit = sharedInstance();
    if (delegate) kit->setDelegate(std::move(*delegate));
    Loom::sharedSDK()->setAPIKey(key);
    Loom::with({kitClass()});
    return kit;
}

// The delay is accepted but ignored; the call goes straight to the two-argument overload.
Tremor* Tremor::startWithAPIKey(const std::string& key, std::optional<TremorDelegate> delegate, double) {
    base::checkedLog(delegate ? "[Tremor] Warning, startWithAPIKey:delegate:afterDelay: is deprecated."
                              : "[Tremor] Warning, startWithAPIKey:afterDelay: is deprecated.");
    return startWithAPIKey(key, std::move(delegate));
}

// Threads that arrive during the first run wait for it to finish, and later calls do nothing.
// runStart must not call start again, or it would wait on itself.
void Tremor::start() {
    std::call_once(_started, [this] { runStart(); });
}

void Tremor::runStart() {
    // Taken first, so the mark handed to the crash controller predates the logging and beta setup
    // below.
    const uint64_t mark = TRMProfilingMark();
    base::checkedLog("[Tremor] Version %s (%s)", kitDisplayVersion().c_str(), kitBuildVersion().c_str());
    if (LOMIsDebugEnabled()) {
        base::checkedLog("[Tremor] Running on %s, %s (%s)", LOMDeviceModel().value_or("").c_str(),
                         LOMOSDisplayVersion().c_str(), LOMOSBuildVersion().value_or("").c_str());
    }
    base::Ref<Tremor> self(this);
    // Queued on the main queue because the check may call into the app's delegate. It sees
    // whichever delegate is set when the block runs.
    base::OperationQueue::mainQueue()->addOperationWithBlock([self] { self->warnDelegateAboutMethods(); });

    auto fileManager = base::make<TRMFileManager>();
    std::optional<std::string> betaToken;
    if (TRMBetaController::isBetaSupported()) {
        auto beta = base::make<TRMBetaController>(this);
        if (beta->start()) {
            betaToken = beta->betaToken();
        } else {
            base::checkedLog("[Tremor] Beta could not be initialized");
        }
        // The lock covers only the pointer store. Starting a controller under it could block,
        // since methods here that a controller may call take _mutex too.
        std::lock_guard lock(_mutex);
        _betaController = beta;
    }
    auto controller = base::make<TRMCrashReportingController>(fileManager, this);
    {
        std::lock_guard lock(_mutex);
        _crashReportingController = controller;
    }
    // betaToken is still empty if beta is unsupported or failed to start. A failure here is only
    // logged, and Census starts either way with the same token.
    if (!controller->startWithProfilingMark(mark, betaToken)) {
        base::checkedLog("[Tremor] Crash reporting could not be initialized");
    }
    Census::startWithBetaToken(betaToken);
}

void Tremor::warnDelegateAboutMethods() {
    const TremorDelegate d = delegate();
    if (d.didDetectCrashDuringPreviousExecution || d.didDetectCrashDuringPreviousExecutionWithReport) {
        base::checkedLog("[Tremor] The Tremor delegate implements deprecated methods.  Please see Tremor.h for details.");
    }
    if (d.canUseBackgroundSessions && d.canUseBackgroundSessions(this) && TRMApplicationIsExtension()) {
        base::checkedLog("[Tremor] Background sessions are not supported in extensions. Please see Tremor.h for details.");
    }
}

// True once runStart has stored the crash controller, which happens before that controller is
// started. It therefore does not show that crash reporting came up successfully.
bool Tremor::isTremorStarted() const {
    std::lock_guard lock(_mutex);
    return bool(_crashReportingController);
}

// Null until runStart stores the controller. The caller gets a borrowed pointer and no reference
// of its own.
TRMCrashReportingController* Tremor::crashReportingController() const {
    std::lock_guard lock(_mutex);
    return _crashReportingController.get();
}

std::optional<std::string> Tremor::APIKey() const { return TRMLoom().APIKey; }
std::optional<std::string> Tremor::installID() const { return TRMLoom().installID; }
bool Tremor::isFirstInstall() const { return TRMLoom().isFirstInstall; }

// The setting is applied even after start, but runStart checks debug mode just once for its device
// line, so a late change does not bring that line back.
void Tremor::setDebugMode(bool on) {
    Loom::sharedSDK()->setDebug(on);
    if (isTremorStarted()) base::checkedLog("[Tremor] Warning, consider enabling debug mode before starting Tremor");
}

bool Tremor::debugMode() const { return LOMIsDebugEnabled(); }

// The inner block releases _mutex before isTremorStarted locks it again. A late delegate is still
// stored and used for later callbacks.
void Tremor::setDelegate(TremorDelegate delegate) {
    {
        std::lock_guard lock(_mutex);
        _delegate = std::move(delegate);
    }
    if (isTremorStarted()) {
        base::checkedLog("[Tremor] Warning, setting delegate after start. Make sure to set the Tremor delegate before "
                         "calling startWithAPIKey:.., or +[Loom with...] to avoid missing some delegate callbacks.");
    }
}

// Returns a copy so callers can invoke callbacks without the lock; a callback may then call
// setDelegate itself.
TremorDelegate Tremor::delegate() const {
    std::lock_guard lock(_mutex);
    return _delegate;
}

// Ends the process at once without unwinding, so no catch block can stop it, unlike
// throwException.
void Tremor::crash() { __builtin_trap(); }

void Tremor::throwException() {
    throw base::Exception("TremorTestException", "This is an Objective-C exception using for testing.");
}

// An absent value is still recorded, as a default-built Value under the same key. The four setters
// below work the same way.
void Tremor::setUserIdentifier(const std::optional<std::string>& v) {
    TRMUserLoggingRecordInternalKeyValue("com.tremor.user-id", v ? base::Value(*v) : base::Value());
}
void Tremor::setUserName(const std::optional<std::string>& v) {
    TRMUserLoggingRecordInternalKeyValue("com.tremor.user-name", v ? base::Value(*v) : base::Value());
}
void Tremor::setUserEmail(const std::optional<std::string>& v) {
    TRMUserLoggingRecordInternalKeyValue("com.tremor.user-email", v ? base::Value(*v) : base::Value());
}
void Tremor::setDevelopmentPlatformName(const std::optional<std::string>& v) {
    TRMUserLoggingRecordInternalKeyValue("com.tremor.development-platform-name", v ? base::Value(*v) : base::Value());
}
void Tremor::setDevelopmentPlatformVersion(const std::optional<std::string>& v) {
    TRMUserLoggingRecordInternalKeyValue("com.tremor.development-platform-version",
                                         v ? base::Value(*v) : base::Value());
}

// Logs and returns nothing even after the matching setter was called, as does the version getter
// below.
std::optional<std::string> Tremor::developmentPlatformName() const {
    base::checkedLog("[Tremor] developmentPlatformName is write-only");
    return std::nullopt;
}

std::optional<std::string> Tremor::developmentPlatformVersion() const {
    base::checkedLog("[Tremor] developmentPlatformVersion is write-only");
    return std::nullopt;
}

void Tremor::setObjectValue(const base::Value& value, const std::string& key) {
    TRMUserLoggingRecordUserKeyValue(key, value);
}

// An error that tests false is dropped without a log line.
void Tremor::recordError(const base::Error& error, const base::Value& additionalUserInfo) {
    if (error) TRMUserLoggingRecordError(error, additionalUserInfo);
}

void Tremor::recordCustomExceptionName(const std::string& name, const std::string& reason,
                                       const std::vector<TRMStackFrame>& frames) {
    TRMExceptionRecord(TRMExceptionTypeCustom, name.c_str(), reason.c_str(), frames, false);
}

void Tremor::logEvent(const std::string& name, const base::Value& attributes) {
    Census::logCustomEventWithName(name, attributes);
}

std::string Tremor::webViewErrorMonitorScript() {
    return std::string(kScriptHead) + R"JS(  function tremorOnError(msg, url, line, column, error) {
    var address = 'tremor://exception/uiwebkit?msg=' + encodeURIComponent(msg) +
        '&url=' + encodeURIComponent(url) + '&line=' + encodeURIComponent(line);
    if (column) address += '&column=' + encodeURIComponent(column);
    var frame = document.createElement('IFRAME');
    frame.setAttribute('src', address);
    document.documentElement.appendChild(frame);
    frame.parentNode.removeChild(frame);
    if (typeof pageOnError === 'function') return pageOnError(msg, url, line, column, error);
  }
)JS" + kScriptTail;
}

// Needs a script message handler registered under the name tremor. The posted object is the body
// that handleScriptMessageBody expects, and it reads only msg from it.
std::string Tremor::scriptMessageErrorMonitorScript() {
    return std::string(kScriptHead) + R"JS(  function tremorOnError(msg, url, line, column, error) {
    window.webkit.messageHandlers.tremor.postMessage({msg: msg, url: url, line: line, column: column});
    if (typeof pageOnError === 'function') return pageOnError(msg, url, line, column, error);
  }
)JS" + kScriptTail;
}

// Keeps only parts with exactly one equals sign, in order and with duplicates. For example,
// "msg=boom&x&a=b=c" gives just (msg, boom), and "msg=" gives an empty value.
std::vector<std::pair<std::string, std::string>> TRMWebViewQueryItems(const base::URL& url) {
    std::vector<std::pair<std::string, std::string>> items;
    const std::string query = url.query().value_or("");
    size_t start = 0;
    // Using <= lets an empty query or a trailing & yield one last empty part, which has no equals
    // sign and is skipped. The final part sets start to size + 1, which ends the loop.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string part = query.substr(start, end - start);
        const size_t equals = part.find('=');
        if (equals != std::string::npos && part.find('=', equals + 1) == std::string::npos) {
            items.emplace_back(part.substr(0, equals), part.substr(equals + 1));
        }
        start = end + 1;
    }
    return items;
}

// The scheme alone decides whether the URL is ours; true means it was consumed, even if msg is
// absent and a null reason is recorded. If msg appears twice, the last one wins.
bool Tremor::handleWebViewRequestURL(const base::URL& url) {
    if (url.scheme() != "tremor") return false;
    std::optional<std::string> message;
    for (const auto& [name, value] : TRMWebViewQueryItems(url)) {
        if (name == "msg") message = value;
    }
    recordScriptException(message);
    return true;
}

// A body that is not a dictionary is logged and not recorded. A dictionary with a null msg is
// still recorded, without a reason.
void Tremor::handleScriptMessageBody(const base::Value& body) {
    if (!body.isDictionary()) {
        base::checkedLog("[Tremor] Unable to record exception from WKWebView");
        return;
    }
    const base::Value& message = body["msg"];
    recordScriptException(message.isNull() ? std::nullopt : std::optional<std::string>(message.stringValue()));
}

// Builds a new object from the current Loom settings on each call, so the beta getters below do
// not hold on to old values.
base::Ref<TRMSettings> Tremor::settingsForCrashReportingController() {
    return base::make<TRMSettings>(TRMLoom().settings);
}

// The delegate's answer wins, even in an extension, where warnDelegateAboutMethods logs a warning.
// Without that callback, only apps outside extensions use background sessions.
bool Tremor::reportingControllerCanUseBackgroundSessions() {
    const TremorDelegate d = delegate();
    if (d.canUseBackgroundSessions) return d.canUseBackgroundSessions(this);
    return !TRMApplicationIsExtension();
}

bool Tremor::reportingControllerMustInformDelegateOfReports() {
    const TremorDelegate d = delegate();
    return d.didDetectReportForLastExecution || d.didDetectCrashDuringPreviousExecutionWithReport ||
           d.didDetectCrashDuringPreviousExecution;
}

// Reports that are not crashes are ignored. The delegate is read inside the main-queue block, so
// one set before the block runs still gets the call.
void Tremor::reportingControllerInternalDidDetectReportForLastExecution(TRMInternalReport* internal) {
    auto report = base::make<TRMReport>(base::Ref<TRMInternalReport>(internal));
    if (!report->isCrash()) return;
    base::Ref<Tremor> self(this);
    base::DispatchQueue::main()->async([self, report] {
        Census::logPreviousSessionCrashedOnDate(report->dateCreated(), report->identifier());
        const TremorDelegate d = self->delegate();
        if (d.didDetectCrash) d.didDetectCrash(self.get());
    });
}

// completion is either called here with true or handed to didDetectReportForLastExecution, which
// then has to call it. With no interested delegate it is called at once, so the controller is not
// left waiting.
void Tremor::reportingControllerDidDetectReportForLastExecution(TRMInternalReport* internal,
                                                               std::function<void(bool)> completion) {
    if (!reportingControllerMustInformDelegateOfReports()) {
        completion(true);
        return;
    }
    auto report = base::make<TRMReport>(base::Ref<TRMInternalReport>(internal));
    const TremorDelegate d = delegate();
    if (d.didDetectReportForLastExecution) {
        d.didDetectReportForLastExecution(report.get(), std::move(completion));
    } else {
        completion(true);
    }
    base::Ref<Tremor> self(this);
    // Captures d, so the older callbacks go to the same delegate that was consulted above even if
    // it is replaced meanwhile. The references keep the kit and the report alive until the block
    // has run.
    base::DispatchQueue::main()->async([self, report, d] {
        if (d.didDetectCrashDuringPreviousExecutionWithReport) {
            d.didDetectCrashDuringPreviousExecutionWithReport(self.get(), report.get());
        }
        if (d.didDetectCrashDuringPreviousExecution) d.didDetectCrashDuringPreviousExecution(self.get());
    });
}

// Without the callback the answer is false.
bool Tremor::reportingControllerEnsureDeliveryOfUnixSignal(int signal) {
    const TremorDelegate d = delegate();
    return d.ensureDeliveryOfUnixSignal && d.ensureDeliveryOfUnixSignal(this, signal);
}

std::optional<std::string> Tremor::betaEndpointForBetaController() {
    return settingsForCrashReportingController()->betaEndpoint();
}

std::optional<double> Tremor::betaSuspendDurationForBetaController() {
    return settingsForCrashReportingController()->betaSuspendDuration();
}

// The alert's handler holds its own copy of answer, which leaves the original usable if show
// fails. In that case answer gets 0, so the caller still hears back.
void Tremor::presentBetaAlert(const std::string& title, const std::string& message, const std::string& cancel,
                              const std::string& install, std::function<void(int)> answer) {
    auto alert = TRMAlert::alertWithTitle(
        title, message, [answer](TRMAlert*, int index) { answer(index); }, cancel, install);
    if (!alert->show()) answer(0);
}

void Tremor::openURL(const base::URL& url, std::function<void(bool)> done) { TRMApplicationOpenURL(url, done); }
