// Asks the beta distribution service whether a newer build exists (after settings arrive and on each return to
// the foreground) and offers it in an alert. Any thread; decisions on its queue, alert on the main queue.
// Made and kept by the crash kit, which is its delegate.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "base/core/NotificationCenter.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/Error.h"
#include "base/value/Value.h"

class LOMNetworkClient;

class TRMBetaUpdate : public base::Object {
public:
    // Null, with NSURLErrorDomain -1017, unless a dictionary with a "url" that makes a URL.
    [[nodiscard]] static base::Ref<TRMBetaUpdate> betaUpdateWithDictionary(const base::Value& dictionary,
                                                                          base::Error* error = nullptr);
    TRMBetaUpdate(base::URL url, std::optional<std::string> version) : _url(std::move(url)), _version(std::move(version)) {}

    [[nodiscard]] const base::URL& url() const { return _url; }
    [[nodiscard]] const std::optional<std::string>& version() const { return _version; }
    // Texts from the main bundle's "Tremor" string table, with English defaults.
    [[nodiscard]] static std::string promptTitle();
    [[nodiscard]] static std::string promptMessage();
    [[nodiscard]] static std::string cancelLabel();
    [[nodiscard]] static std::string installLabel();

private:
    const base::URL _url;
    const std::optional<std::string> _version;
};

// The crash kit's side. Alerts and URL opening are the host's: they plug in here.
class TRMBetaControllerDelegate {
public:
    virtual ~TRMBetaControllerDelegate() = default;
    // Base URL of the beta service, and seconds to pause after an answer (none: no pause).
    [[nodiscard]] virtual std::optional<std::string> betaEndpointForBetaController() = 0;
    [[nodiscard]] virtual std::optional<double> betaSuspendDurationForBetaController() = 0;
    [[nodiscard]] virtual std::optional<std::string> APIKeyForBetaController() = 0;
    // Shows the alert on the main thread; `answer(index)` is called with 0 for cancel, 1 for install.
    virtual void presentBetaAlert(const std::string& title, const std::string& message, const std::string& cancel,
                                  const std::string& install, std::function<void(int)> answer) = 0;
    // Opens the URL; `done(success)`.
    virtual void openURL(const base::URL& url, std::function<void(bool)> done) = 0;
};

class TRMBetaController : public base::Object {
public:
    using UpdateCompletion = std::function<void(base::Ref<TRMBetaUpdate>, const base::Error&)>;

    // Distribution builds (installation source 3), never inside an app extension.
    [[nodiscard]] static bool isBetaSupported();
    // The delegate is borrowed and must outlive the controller (the crash kit keeps both for the process).
    explicit TRMBetaController(TRMBetaControllerDelegate* delegate);
    ~TRMBetaController() override;

    // False without a beta token; else observes settings arrival and foreground returns.
    bool start();
    void checkForUpdate();
    [[nodiscard]] const std::optional<std::string>& betaToken();
    // A token given by the host instead of the font (tests, or a host that stores it elsewhere).
    void setBetaToken(std::optional<std::string> token);

    [[nodiscard]] std::optional<base::URL> betaUpdateURL() const;
    [[nodiscard]] bool checksSuspended() const { return _checksSuspended; }

    // What one check does; the completion runs on the beta queue.
    void maybeGetUpdate(UpdateCompletion completion);
    void didGetUpdate(const base::Ref<TRMBetaUpdate>& update);

private:
    void loadUpdate(UpdateCompletion completion);
    void handleCompletedBetaRequest(const std::optional<base::Data>& data, const base::Error& error,
                                    const UpdateCompletion& completion);
    void temporarilySuspendChecks();
    void showBetaAlertForUpdate(const base::Ref<TRMBetaUpdate>& update);
    void onNotification(base::Notification*);

    TRMBetaControllerDelegate* const _delegate;
    base::Ref<LOMNetworkClient> _networkClient;
    base::Ref<base::DispatchQueue> _queue;  // "com.tremor.ios.beta"
    bool _tokenRead = false;
    std::optional<std::string> _betaToken;
    std::atomic<bool> _checksSuspended{false};
    bool _retrying = false;                 // on _queue
    uint64_t _suspensionGeneration = 0;     // main queue
    base::Ref<TRMBetaUpdate> _activeUpdate; // main queue
    bool _observing = false;
};
