// The crash kit's public face: the kit the application names when it starts the service platform
// (`Loom::with({Tremor::kitClass()})`), and the place for the crash delegate, custom keys, user identity,
// recorded errors and custom exceptions, and the web-content error glue. Any thread; one shared instance for the
// process, started once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/value/Error.h"
#include "base/value/Value.h"
#include "crash/TRMCrashReportingController.h"
#include "crash/TRMException.h"
#include "crash/TRMReport.h"
#include "platform/LOMKit.h"
#include "platform/census/TRMBetaController.h"

class Tremor;

// What the application may answer; every member is optional (empty: not implemented).
struct TremorDelegate {
    // A report of an earlier launch: call completion (from any thread) with YES to send it, NO to delete it.
    std::function<void(TRMReport* report, std::function<void(bool submit)> completion)> didDetectReportForLastExecution;
    // Older forms, told after the decision on the main queue.
    std::function<void(Tremor* kit, TRMReport* report)> didDetectCrashDuringPreviousExecutionWithReport;
    std::function<void(Tremor* kit)> didDetectCrashDuringPreviousExecution;
    // Whether uploads may use a background session (default: yes outside an app extension).
    std::function<bool(Tremor* kit)> canUseBackgroundSessions;
    // A crash happened: called on the main queue of the next launch, when its report is found (never inside the
    // crash handler, where the application's code could not run safely).
    std::function<void(Tremor* kit)> didDetectCrash;
    // Kept for compatibility: there is no second capture path that could take a signal first.
    std::function<bool(Tremor* kit, int signal)> ensureDeliveryOfUnixSignal;
};

class Tremor : public base::Object, public TRMCrashReportingControllerDelegate, public TRMBetaControllerDelegate {
public:
    [[nodiscard]] static Tremor* sharedInstance();
    // The kit's class record ("Tremor"), registered with the platform on first use.
    [[nodiscard]] static const LOMKitClass* kitClass();
    static void initializeIfNeeded() { sharedInstance()->start(); }
    // Starts the platform with this kit and the key (the older way to start).
    static Tremor* startWithAPIKey(const std::string& key, std::optional<TremorDelegate> delegate = std::nullopt);
    // Deprecated: logs so and starts at once (the delay is ignored).
    static Tremor* startWithAPIKey(const std::string& key, std::optional<TremorDelegate> delegate, double afterDelay);

    [[nodiscard]] static std::string bundleIdentifier() { return "com.tremor.ios"; }
    [[nodiscard]] static std::string kitDisplayVersion() { return "3.6.0"; }
    [[nodiscard]] static std::string kitBuildVersion() { return "99"; }
    [[nodiscard]] std::string version() const { return kitDisplayVersion(); }

    // Once per process: reporting controller, beta check, usage events.
    void start();
    [[nodiscard]] bool isTremorStarted() const;
    [[nodiscard]] std::optional<std::string> APIKey() const;
    [[nodiscard]] std::optional<std::string> installID() const;
    [[nodiscard]] bool isFirstInstall() const;
    // Switches the platform's debug mode (its diagnostic logging; its connections go unpinned) on or off.
    void setDebugMode(bool on);
    [[nodiscard]] bool debugMode() const;
    // Best set before the kit starts; a later change is logged.
    void setDelegate(TremorDelegate delegate);
    [[nodiscard]] TremorDelegate delegate() const;
    [[nodiscard]] TRMCrashReportingController* crashReportingController() const;

    // Ends the process with an illegal instruction, for testing crash capture.
    [[noreturn]] void crash();
    // Throws "TremorTestException", for testing the uncaught-exception capture.
    [[noreturn]] void throwException();

    void setUserIdentifier(const std::optional<std::string>& identifier);
    void setUserName(const std::optional<std::string>& name);
    void setUserEmail(const std::optional<std::string>& email);
    void setDevelopmentPlatformName(const std::optional<std::string>& name);
    void setDevelopmentPlatformVersion(const std::optional<std::string>& version);
    // Write-only: logged, and nothing.
    [[nodiscard]] std::optional<std::string> developmentPlatformName() const;
    [[nodiscard]] std::optional<std::string> developmentPlatformVersion() const;
    // Custom keys; a null value removes the key. Dropped before the kit has started.
    void setObjectValue(const base::Value& value, const std::string& key);
    void setIntValue(int value, const std::string& key) { setObjectValue(base::Value(value), key); }
    void setBoolValue(bool value, const std::string& key) { setObjectValue(base::Value(value), key); }
    void setFloatValue(float value, const std::string& key) { setObjectValue(base::Value(value), key); }

    void recordError(const base::Error& error, const base::Value& additionalUserInfo = {});
    void recordCustomExceptionName(const std::string& name, const std::string& reason,
                                   const std::vector<TRMStackFrame>& frames);
    void logEvent(const std::string& name, const base::Value& attributes = {});

    // Script errors of web content. The script installs an error handler that reports each error by loading a
    // "tremor://exception/uiwebkit?msg=…&url=…&line=…[&column=…]" address; hand every address the page tries to
    // load to handleWebViewRequestURL, which records "tremor:" ones (answer YES: do not load them).
    [[nodiscard]] static std::string webViewErrorMonitorScript();
    // The same handler posting {msg, url, line, column} to a message handler named "tremor" instead.
    [[nodiscard]] static std::string scriptMessageErrorMonitorScript();
    bool handleWebViewRequestURL(const base::URL& url);
    // A message body from the "tremor" message handler: a dictionary is recorded, anything else logged.
    void handleScriptMessageBody(const base::Value& body);

    Tremor() = default;

    // Controller delegate.
    std::optional<std::string> APIKeyForCrashReportingController() override { return APIKey(); }
    std::optional<std::string> installIDForCrashReportingController() override { return installID(); }
    bool isFirstInstallForCrashReportingController() override { return isFirstInstall(); }
    base::Ref<TRMSettings> settingsForCrashReportingController() override;
    bool reportingControllerCanUseBackgroundSessions() override;
    bool reportingControllerMustInformDelegateOfReports() override;
    void reportingControllerInternalDidDetectReportForLastExecution(TRMInternalReport* report) override;
    void reportingControllerDidDetectReportForLastExecution(TRMInternalReport* report,
                                                            std::function<void(bool)> completion) override;
    bool reportingControllerEnsureDeliveryOfUnixSignal(int signal) override;

    // Beta controller delegate.
    std::optional<std::string> betaEndpointForBetaController() override;
    std::optional<double> betaSuspendDurationForBetaController() override;
    std::optional<std::string> APIKeyForBetaController() override { return APIKey(); }
    void presentBetaAlert(const std::string& title, const std::string& message, const std::string& cancel,
                          const std::string& install, std::function<void(int)> answer) override;
    void openURL(const base::URL& url, std::function<void(bool)> done) override;

private:
    void runStart();
    void warnDelegateAboutMethods();

    mutable std::mutex _mutex;
    TremorDelegate _delegate;                                        // Guarded by _mutex.
    base::Ref<TRMCrashReportingController> _crashReportingController;  // Guarded by _mutex.
    base::Ref<TRMBetaController> _betaController;                   // Guarded by _mutex.
    std::once_flag _started;
};

// The values of a "tremor:" address's query ("msg", "url", "line", "column"), still percent-encoded; parts that
// do not split into exactly one name and one value are left out.
std::vector<std::pair<std::string, std::string>> TRMWebViewQueryItems(const base::URL& url);
