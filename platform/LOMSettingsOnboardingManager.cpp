/*
 * Downloads the settings and, when they ask for it, registers or updates the application. Each
 * finished operation calls back here, and the callback either starts the next step or closes the
 * network session. A create is followed by a second download, while an update ends the sequence.
 * The mutex guards the API key, kit versions, attempt flag, current operation and lazily made
 * settings model, which callbacks may use from another thread.
 */
#include "platform/LOMSettingsOnboardingManager.h"

#include <cstdlib>

#include "base/core/NotificationCenter.h"
#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "base/text/Log.h"
#include "platform/LOMApplication.h"
#include "platform/LOMNetworkResponseHandler.h"
#include "platform/LOMDebug.h"
#include "platform/LOMURLBuilder.h"
#include "platform/Loom.h"

namespace {

// Null marks a key without a default, which the caller turns into an empty string.
const char* defaultConfigurationValue(const std::string& key) {
    if (key == "SettingsEndpoint") return "https://settings.loom.io";
    if (key == "ConfigureEndpoint") return "https://api.loom.io";
    return nullptr;
}


}  // namespace

// Without a certificate list the built-in pins are used; a list that is present but empty is
// passed on as it is and does not fall back to them.
LOMSettingsOnboardingManager::LOMSettingsOnboardingManager(base::Ref<LOMApplicationIdentiferModel> appIdentifierModel,
                                                           std::optional<std::vector<base::Certificate>> pinnedCertificates)
    : _appIdentifierModel(std::move(appIdentifierModel)),
      _networkClient(LOMNetworkClient::clientWithQueue(nullptr, pinnedCertificates ? *pinnedCertificates
                                                                                   : LOMPinnedCertificates())) {}

// The environment wins over the bundle's "Tremor" dictionary, which wins over the default. A
// variable that is set but empty still counts and gives an empty string, whereas a bundle value
// that is not a string is passed over.
std::string LOMSettingsOnboardingManager::valueForConfigurationKey(const std::string& key) {
    if (const char* value = std::getenv(key.c_str())) return value;
    const base::Value& configured = base::Bundle::mainBundle()->objectForInfoDictionaryKey("Tremor")[key];
    if (configured.isString()) return configured.asString();
    const char* fallback = defaultConfigurationValue(key);
    // The check is needed because a std::string must not be built from a null pointer.
    return fallback ? fallback : "";
}

std::filesystem::path LOMSettingsOnboardingManager::settingsDirectoryPath() {
    return base::cachesDirectory() / (std::string(LOMPlatformBundleIdentifier) + ".data") / LOMApplicationBundleFolderName();
}

// Made on first use and then kept, so callers share one cache. It takes _mutex itself; call it
// without holding the lock.
LOMSettings* LOMSettingsOnboardingManager::settingsModel() {
    std::lock_guard lock(_mutex);
    if (!_settingsModel) _settingsModel = base::make<LOMSettings>(settingsPath());
    return _settingsModel.get();
}

// Empty when there is no model or no icon; the URL code then passes a null icon hash.
std::string LOMSettingsOnboardingManager::appIconHash() const {
    if (!_appIdentifierModel || !_appIdentifierModel->icon()) return {};
    return _appIdentifierModel->icon()->dataHash();
}

// Uses the shared SDK object if it exists and does not create it; without one the token is empty.
std::string LOMSettingsOnboardingManager::advertisingToken() {
    Loom* loom = Loom::sharedSDKIfMade();
    return loom ? loom->advertisingToken() : std::string();
}

// Builds "/spi/v2/platforms/ios/apps/", the escaped bundle identifier and "/settings" onto the
// endpoint, then adds the query values. An empty instance identifier or icon hash is passed as
// null, not as an empty text.
std::optional<base::URL> LOMSettingsOnboardingManager::settingsURLForEndpoint(const std::string& endpoint,
                                                                              const std::string& appInstanceIdentifier,
                                                                              const std::string& appIconHash) {
    auto optional = [](const std::optional<std::string>& s) { return s ? base::Value(*s) : base::Value(); };
    LOMURLBuilder builder = LOMURLBuilder::URLWithBase(endpoint);
    builder.appendComponent("/spi/v2/platforms/");
    builder.escapeAndAppendComponent(LOMSettings::appPlatform());
    builder.appendComponent("/apps/");
    builder.escapeAndAppendComponent(LOMApplicationBundleIdentifier());
    builder.appendComponent("/settings");
    builder.appendValue(optional(LOMApplicationBuildVersion()), "build_version");
    builder.appendValue(optional(LOMApplicationDisplayVersion()), "display_version");
    builder.appendValue(appInstanceIdentifier.empty() ? base::Value() : base::Value(appInstanceIdentifier), "instance");
    builder.appendValue(appIconHash.empty() ? base::Value() : base::Value(appIconHash), "icon_hash");
    builder.appendValue(base::Value(LOMApplicationInstallationSource()), "source");
    return builder.URL();
}

std::optional<base::URL> LOMSettingsOnboardingManager::settingsURL() {
    return settingsURLForEndpoint(valueForConfigurationKey("SettingsEndpoint"),
                                  _appIdentifierModel ? _appIdentifierModel->instanceIdentifier() : std::string(),
                                  appIconHash());
}

// The key and kit versions are stored because they are needed after this call returns: the key for
// the second download, and both for onboarding.
void LOMSettingsOnboardingManager::beginSettingsAndOnboardingOperationsWithAPIKey(const std::string& APIKey,
                                                                                  KitVersions kitVersions) {
    {
        std::lock_guard lock(_mutex);
        _APIKey = APIKey;
        _kitVersionsByKitBundleIdentifier = std::move(kitVersions);
    }
    beginSettingsDownload();
}

void LOMSettingsOnboardingManager::beginSettingsDownload() {
    std::string APIKey;
    {
        // Copies the key and releases the lock before the operation starts, so that callbacks
        // which take _mutex are not run under it.
        std::lock_guard lock(_mutex);
        APIKey = _APIKey;
    }
    auto url = settingsURL();
    base::Ref<LOMDownloadAndSaveSettingsOperation> operation;
    if (url && _networkClient)
        operation = LOMDownloadAndSaveSettingsOperation::operationWithAPIKey(
            APIKey, this, *url, settingsDirectoryPath(), settingsPath(),
            _appIdentifierModel ? _appIdentifierModel->installID() : std::string(), advertisingToken(), _networkClient);
    // A missing URL, client or operation takes the same path as a failed download, so the session
    // is closed there too. The callback does not use its operation argument, so null is fine.
    if (!operation) {
        operationDidDownloadAndSaveSettingsWithError(
            nullptr, base::Error::withDescription(LOMNetworkErrorDomain, LOMNetworkErrorNoTask,
                                                  "The settings download could not be made."));
        return;
    }
    operation->start();
}

void LOMSettingsOnboardingManager::operationDidDownloadAndSaveSettingsWithError(LOMDownloadAndSaveSettingsOperation*,
                                                                               const base::Error& error) {
    if (error) {
        base::checkedLog("[Loom] failed to download settings %s", error.description().c_str());
        finishNetworkingSession();
        return;
    }
    LOMDebugLog("[Loom] settings downloaded successfully");
    // The cached dictionary is from before this download; without clearing it, the checks below
    // would judge the old settings.
    settingsModel()->clearSettingsDictionary();
    bool attempted;
    {
        std::lock_guard lock(_mutex);
        attempted = _hasAttemptedAppConfigure;
    }
    // Stops a loop. If the status is still "new" in the download that follows a create, the flag
    // is already set, so the settings are announced and the session closed instead of creating the
    // application again.
    if (attempted) {
        LOMDebugLog("[Loom] App already onboarded in this run of the app");
        postSettingsDownloadCompletedNotification();
        finishNetworkingSession();
        return;
    }
    // No notification is posted on this branch; the settings are announced after the second
    // download, and not in this round if the create fails.
    if (settingsModel()->appNeedsOnboarding()) {
        LOMDebugLog("[Loom] Starting onboarding with app create");
        beginOnboarding(true, valueForConfigurationKey("ConfigureEndpoint"));
        return;
    }
    // An application needing just an update already has usable settings, so they are announced
    // before the update starts and whatever its outcome.
    postSettingsDownloadCompletedNotification();
    if (settingsModel()->appUpdateRequired()) {
        LOMDebugLog("[Loom] Starting onboarding with app update");
        beginOnboarding(false, valueForConfigurationKey("ConfigureEndpoint"));
        return;
    }
    finishNetworkingSession();
}

// Replaces the current onboarding operation and starts the new one. The attempt flag is set before
// the operation is made, so a failure to make it also counts as an attempt.
void LOMSettingsOnboardingManager::beginOnboarding(bool create, const std::string& endpointString) {
    base::Ref<LOMOnboardingOperation> operation;
    {
        std::lock_guard lock(_mutex);
        _hasAttemptedAppConfigure = true;
        // An earlier operation still held here is cancelled before its reference is overwritten.
        if (_onboardingOperation) _onboardingOperation->cancel();
        operation = LOMOnboardingOperation::operationWithDelegate(this, create, _APIKey, _kitVersionsByKitBundleIdentifier,
                                                                  _appIdentifierModel, endpointString, _networkClient);
        _onboardingOperation = operation;
    }
    // Null here means an empty API key or no application model. No delegate call will come, so the
    // session has to be closed at once.
    if (!operation) {
        base::checkedLog("[Loom] configure failed during onboarding");
        finishNetworkingSession();
        return;
    }
    // Started outside the lock, because main() can fail early and call the delegate methods below,
    // which take _mutex.
    operation->start();
}

void LOMSettingsOnboardingManager::onboardingOperationDidCompleteAppCreationWithError(LOMOnboardingOperation*,
                                                                                      const base::Error& error) {
    // On success the session stays open, since the second download uses the same network client;
    // on failure nothing follows, so it is closed.
    if (error) {
        base::checkedLog("[Loom] unable to complete application configure: %s", error.description().c_str());
        finishNetworkingSession();
        return;
    }
    {
        // The scope ends before the new download begins, because beginSettingsDownload() takes the
        // same lock.
        std::lock_guard lock(_mutex);
        _onboardingOperation = nullptr;
    }
    LOMDebugLog("[Loom] completed configure");
    beginSettingsDownload();
}

void LOMSettingsOnboardingManager::onboardingOperationDidCompleteAppUpdateWithError(LOMOnboardingOperation*,
                                                                                    const base::Error& error) {
    // Runs before the error check because an update is the last step, whether it succeeded or not.
    finishNetworkingSession();
    if (error) {
        base::checkedLog("[Loom] unable to complete application update: %s", error.description().c_str());
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _onboardingOperation = nullptr;
    }
    LOMDebugLog("[Loom] completed application update");
}

void LOMSettingsOnboardingManager::finishNetworkingSession() {
    if (_networkClient) _networkClient->invalidateAndCancel();
}

void LOMSettingsOnboardingManager::postSettingsDownloadCompletedNotification() {
    LOMDebugLog("[Loom] Settings are available for consumption");
    base::NotificationCenter::defaultCenter()->postNotificationName(LOMSettingsAvailableNotification, nullptr);
}

// True once onboarding was tried, even if it failed; it says nothing about success, and nothing
// here resets it.
bool LOMSettingsOnboardingManager::hasAttemptedAppConfigure() const {
    std::lock_guard lock(_mutex);
    return _hasAttemptedAppConfigure;
}
