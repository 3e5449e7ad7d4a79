/*
 * Turns a notification into a request for a newer build, and the answer into an alert. start()
 * subscribes once a token is present; a check then goes from maybeGetUpdate() to loadUpdate() on
 * the beta queue, its answer comes back to that queue in handleCompletedBetaRequest(), and
 * didGetUpdate() moves on to the main queue for the alert. Two flags refuse a new check: _retrying
 * while a request is out, and _checksSuspended during the pause after an answer. Both are tested
 * on the beta queue, just before a request would be made.
 */
#include "platform/census/TRMBetaController.h"

#include "base/fs/Bundle.h"
#include "base/net/URLError.h"
#include "base/value/JSONSerialization.h"
#include "platform/LOMApplication.h"
#include "platform/LOMCertificatePinner.h"
#include "platform/LOMDebug.h"
#include "platform/LOMNetworkClient.h"
#include "platform/LOMSettingsOnboardingManager.h"
#include "platform/LOMURLBuilder.h"
#include "platform/census/TRMAnalyticsController.h"
#include "platform/census/TRMBetaToken.h"
#include "platform/census/TRMKitRequest.h"
#include "platform/census/TRMLoomFacts.h"

namespace {
std::string tremorString(const char* key, const char* fallback) {
    return base::Bundle::mainBundle()->localizedStringForKey(key, fallback, "Tremor");
}
}  // namespace

// The isDictionary() test comes first, so a JSON array or a bare string ends in the error branch
// instead of being indexed by key. A missing url, one that is not a string, and a string that
// makes no URL end there too.
base::Ref<TRMBetaUpdate> TRMBetaUpdate::betaUpdateWithDictionary(const base::Value& dictionary, base::Error* error) {
    std::optional<base::URL> url;
    if (dictionary.isDictionary() && dictionary["url"].isString()) url = base::URL::fromString(dictionary["url"].asString());
    if (!url) {
        base::setError(error, base::Error(std::string(base::NSURLErrorDomain), -1017));
        return nullptr;
    }
    std::optional<std::string> version;
    // A missing version, or one that is not a string, does not spoil the update: it stays empty
    // and the offer is still made.
    if (dictionary["version_string"].isString()) version = dictionary["version_string"].asString();
    return base::make<TRMBetaUpdate>(*url, version);
}

std::string TRMBetaUpdate::promptTitle() { return tremorString("TremorDistributionPromptTitle", "New Build Available"); }
std::string TRMBetaUpdate::promptMessage() {
    const std::string name = LOMApplicationDisplayName().value_or("");
    std::string text = tremorString("TremorDistributionPromptMessage", "A new version of %@ is available for testing.");
    // Replaces the first %@ alone, so a display name that itself holds %@ is not expanded again. A
    // translation without the placeholder is shown as it stands.
    if (const size_t at = text.find("%@"); at != std::string::npos) text.replace(at, 2, name);
    return text;
}
std::string TRMBetaUpdate::cancelLabel() { return tremorString("TremorDistributionPromptCancelTitle", "Cancel"); }
std::string TRMBetaUpdate::installLabel() { return tremorString("TremorDistributionPromptInstallTitle", "Install"); }

// An app extension shows no alerts and opens no addresses of its own: it never checks, whatever its build.
bool TRMBetaController::isBetaSupported() {
    return !TRMAnalyticsController::isAppExtension() && LOMApplicationInstallationSource() == 3;
}

TRMBetaController::TRMBetaController(TRMBetaControllerDelegate* delegate)
    : _delegate(delegate), _networkClient(LOMNetworkClient::clientWithQueue(nullptr, LOMPinnedCertificates())),
      _queue(base::DispatchQueue::create("com.tremor.ios.beta")) {
    // Without a client the controller can still be started; loadUpdate() then returns before it
    // marks a request as out.
    if (!_networkClient) LOMDebugLog("[Tremor:Beta] Failed to configure networking");
}

TRMBetaController::~TRMBetaController() {
    // start() gave the notification center this object, so the registration has to end before the
    // object does. Without a successful start() there is none to remove.
    if (_observing) base::NotificationCenter::defaultCenter()->removeObserver(this);
}

// Looks for the font token once: _tokenRead is set even when nothing is found, so a bundle without
// the font is not searched again on later calls.
const std::optional<std::string>& TRMBetaController::betaToken() {
    if (!_tokenRead) {
        _tokenRead = true;
        _betaToken = TRMReadBetaToken();
    }
    return _betaToken;
}

// Counts as the read, so betaToken() does not replace the host's token with the one from the font.
// Passing nothing is kept as well, and makes start() return false.
void TRMBetaController::setBetaToken(std::optional<std::string> token) {
    _tokenRead = true;
    _betaToken = std::move(token);
}

bool TRMBetaController::start() {
    if (!betaToken()) return false;
    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &TRMBetaController::onNotification, LOMSettingsAvailableNotification, nullptr);
    center->addObserver(this, &TRMBetaController::onNotification, "UIApplicationWillEnterForegroundNotification", nullptr);
    _observing = true;
    return true;
}

void TRMBetaController::onNotification(base::Notification*) { checkForUpdate(); }

void TRMBetaController::checkForUpdate() {
    base::Weak<TRMBetaController> weak(this);
    maybeGetUpdate([weak](base::Ref<TRMBetaUpdate> update, const base::Error&) {
        if (auto self = weak.lock()) self->didGetUpdate(update);
    });
}

// Gives nothing without a delegate or an endpoint, and loadUpdate() then sends no request. The
// endpoint is asked for on each call, so a value that arrives with later settings is used by the
// next check.
std::optional<base::URL> TRMBetaController::betaUpdateURL() const {
    const auto endpoint = _delegate ? _delegate->betaEndpointForBetaController() : std::nullopt;
    if (!endpoint) return std::nullopt;
    LOMURLBuilder builder = LOMURLBuilder::URLWithBase(*endpoint);
    builder.appendComponent("/spi/v2/platforms/");
    builder.appendComponent("ios");
    builder.appendComponent("/apps/");
    // The one path component that comes from the bundle, hence escaped: a ? or # in it would
    // otherwise start the query or the fragment, and com.darir?x=1#top becomes
    // com.darir%3Fx%3D1%23top.
    builder.escapeAndAppendComponent(LOMApplicationBundleIdentifier());
    builder.appendComponent("/beta_update_check");
    const auto value = [](const std::optional<std::string>& s) { return s ? base::Value(*s) : base::Value(); };
    builder.appendValue(value(LOMApplicationBuildVersion()), "build_version");
    builder.appendValue(value(LOMApplicationDisplayVersion()), "display_version");
    builder.appendValue(value(TRMLoom().instanceIdentifier), "instance");
    builder.appendValue(base::Value(static_cast<int64_t>(LOMApplicationInstallationSource())), "source");
    return builder.URL();
}

// The conditions are tested inside the block because _retrying belongs to the beta queue and an
// earlier block may have changed it. With two notifications in a row, the first block sets it in
// loadUpdate() and the second returns. The completion is not called for a refused or failed check,
// so a caller can't count on hearing back.
void TRMBetaController::maybeGetUpdate(UpdateCompletion completion) {
    base::Ref<TRMBetaController> self(this);
    _queue->async([self, completion = std::move(completion)] {
        if (!isBetaSupported() || self->_checksSuspended || self->_retrying) return;
        LOMDebugLog("[Tremor:Beta] Loading beta update");
        self->loadUpdate(completion);
    });
}

void TRMBetaController::loadUpdate(UpdateCompletion completion) {
    const auto url = betaUpdateURL();
    LOMDebugLog("[Tremor:Beta] Beta Update-Check url string: '%s'", url ? url->absoluteString().c_str() : "(null)");
    // Has to return before _retrying is set: with no request there is no answer to clear the flag,
    // and later checks would be refused for good.
    if (!url || !_networkClient) return;
    base::URLRequest request =
        TRMKitRequest(*url, "GET", 10, _delegate ? _delegate->APIKeyForBetaController() : std::nullopt);
    request.setValue(betaToken(), "X-Tremor-Beta-Token");
    _retrying = true;
    base::Ref<TRMBetaController> self(this);
    _networkClient->startDataTaskWithRequest(
        request, 10, [self, completion](std::optional<base::Data> data, auto, base::Error error) {
            self->handleCompletedBetaRequest(data, error, completion);
        });
}

// Goes back to the beta queue, where _retrying is kept. The parameters are references into the
// client's callback, so the block captures copies that outlast it.
void TRMBetaController::handleCompletedBetaRequest(const std::optional<base::Data>& data, const base::Error& error,
                                                   const UpdateCompletion& completion) {
    base::Ref<TRMBetaController> self(this);
    _queue->async([self, data, error, completion] {
        // A failed check ends the request in flight too, so that the next foreground return may ask again.
        self->_retrying = false;
        // Neither starts a pause nor calls the completion, so the next notification can lead to a
        // new request at once.
        if (error || !data || data->empty()) {
            LOMDebugLog("[Tremor:Beta] Failed to load update '%s'", error ? error.description().c_str() : "(null)");
            return;
        }
        LOMDebugLog("[Tremor:Beta] Beta update loaded");
        // Comes before parsing, so a body that turns out to be unreadable delays the next check as
        // much as a good one does.
        self->temporarilySuspendChecks();
        base::Error parseError;
        const base::Value json = base::JSONSerialization::JSONObjectWithData(*data, 0, &parseError);
        base::Ref<TRMBetaUpdate> update;
        // One error variable serves both steps: the dictionary is read only if parsing succeeded.
        // Either failure leaves the update null and reaches the completion with its own error.
        if (parseError) {
            LOMDebugLog("[Tremor:Beta] Unable to deserialize beta update data: %s", parseError.description().c_str());
        } else if (!(update = TRMBetaUpdate::betaUpdateWithDictionary(json, &parseError))) {
            LOMDebugLog("[Tremor:Beta] Unable to read beta update data: %s", json.description().c_str());
        }
        if (completion) completion(update, parseError);
    });
}

void TRMBetaController::temporarilySuspendChecks() {
    const auto duration = _delegate ? _delegate->betaSuspendDurationForBetaController() : std::nullopt;
    if (!duration) return;
    // Set at once so that a check queued behind this answer is already refused.
    _checksSuspended = true;
    base::Weak<TRMBetaController> weak(this);
    // The counter stays on the main queue. Each pause takes the next number, and a timer lifts the
    // pause only while its number is the latest: should timer 1 fire after a new answer has made
    // the counter 2, it does nothing and timer 2 ends the pause.
    base::DispatchQueue::main()->async([weak, seconds = *duration] {
        auto self = weak.lock();
        if (!self) return;
        const uint64_t generation = ++self->_suspensionGeneration;
        base::DispatchQueue::main()->after(seconds, [weak, generation] {
            auto self = weak.lock();
            if (self && self->_suspensionGeneration == generation) self->_checksSuspended = false;
        });
    });
}

// A null update stands for a body that is not JSON as well as for a missing or unusable url.
void TRMBetaController::didGetUpdate(const base::Ref<TRMBetaUpdate>& update) {
    if (!update) {
        LOMDebugLog("[Tremor:Beta] Beta update url is invalid");
        return;
    }
    base::Ref<TRMBetaController> self(this);
    base::DispatchQueue::main()->async([self, update] { self->showBetaAlertForUpdate(update); });
}

// Keeps the offer in _activeUpdate, where the answer callback finds it. The callback holds the
// controller weakly, so an alert left open does not keep it alive.
void TRMBetaController::showBetaAlertForUpdate(const base::Ref<TRMBetaUpdate>& update) {
    _activeUpdate = update;
    // Without a version the alert shows the message alone rather than a placeholder.
    std::string message = TRMBetaUpdate::promptMessage();
    if (update->version()) message += "\n" + *update->version();
    if (!_delegate) return;
    base::Weak<TRMBetaController> weak(this);
    _delegate->presentBetaAlert(TRMBetaUpdate::promptTitle(), message, TRMBetaUpdate::cancelLabel(),
                                TRMBetaUpdate::installLabel(), [weak](int index) {
                                    auto self = weak.lock();
                                    if (!self) return;
                                    // Taking the update empties the field, so a second answer to
                                    // the same alert finds nothing and opens nothing. Cancel drops
                                    // the offer too; an index other than 0 counts as install.
                                    auto update = std::exchange(self->_activeUpdate, nullptr);
                                    if (index == 0 || !update || !self->_delegate) return;
                                    self->_delegate->openURL(update->url(), [](bool success) {
                                        LOMDebugLog("[Tremor:Beta] Beta update url open %s", success ? "success" : "failure");
                                    });
                                });
}
