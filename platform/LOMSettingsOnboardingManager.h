// Downloads the platform's settings at every start, onboards the application when the server asks, and posts
// "LOMSettingsAvailableNotification". Start from any thread; callbacks run on the network client's delegate
// queue, one at a time. One per process, owned by Loom (tests make their own).
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "platform/LOMApplicationIdentiferModel.h"
#include "platform/LOMDownloadAndSaveSettingsOperation.h"
#include "platform/LOMNetworkClient.h"
#include "platform/LOMOnboardingOperation.h"
#include "platform/LOMSettings.h"

inline constexpr const char* LOMSettingsAvailableNotification = "LOMSettingsAvailableNotification";

class LOMSettingsOnboardingManager : public base::Object,
                                     public LOMDownloadAndSaveSettingsOperationDelegate,
                                     public LOMOnboardingOperationDelegate {
public:
    using KitVersions = std::map<std::string, std::string>;

    // No certificates given: the platform's pinned roots; an empty list: no pinning (default trust).
    explicit LOMSettingsOnboardingManager(base::Ref<LOMApplicationIdentiferModel> appIdentifierModel,
                                          std::optional<std::vector<base::Certificate>> pinnedCertificates = std::nullopt);

    // Stores both, then downloads the settings.
    void beginSettingsAndOnboardingOperationsWithAPIKey(const std::string& APIKey, KitVersions kitVersionsByKitBundleIdentifier);
    void beginSettingsDownload();
    void beginOnboarding(bool create, const std::string& endpointString);

    void operationDidDownloadAndSaveSettingsWithError(LOMDownloadAndSaveSettingsOperation* operation,
                                                      const base::Error& error) override;
    void onboardingOperationDidCompleteAppCreationWithError(LOMOnboardingOperation* operation,
                                                            const base::Error& error) override;
    void onboardingOperationDidCompleteAppUpdateWithError(LOMOnboardingOperation* operation,
                                                          const base::Error& error) override;

    [[nodiscard]] LOMSettings* settingsModel();
    // Null when the endpoint does not make a URL.
    [[nodiscard]] std::optional<base::URL> settingsURL();
    [[nodiscard]] static std::optional<base::URL> settingsURLForEndpoint(const std::string& endpoint,
                                                                         const std::string& appInstanceIdentifier,
                                                                         const std::string& appIconHash);
    [[nodiscard]] static std::filesystem::path settingsDirectoryPath();
    [[nodiscard]] static std::filesystem::path settingsPath() { return settingsDirectoryPath() / "settings.json"; }
    // The environment, else the Info.plist "Tremor" dictionary, else the built-in endpoints.
    [[nodiscard]] static std::string valueForConfigurationKey(const std::string& key);
    [[nodiscard]] std::string appIconHash() const;
    // The shared Loom instance's advertising token; empty when none.
    [[nodiscard]] static std::string advertisingToken();
    void finishNetworkingSession();
    void postSettingsDownloadCompletedNotification();

    [[nodiscard]] bool hasAttemptedAppConfigure() const;
    [[nodiscard]] const base::Ref<LOMNetworkClient>& networkClient() const { return _networkClient; }

private:
    mutable std::mutex _mutex;
    // Guarded by _mutex:
    bool _hasAttemptedAppConfigure = false;
    base::Ref<LOMSettings> _settingsModel;
    base::Ref<LOMOnboardingOperation> _onboardingOperation;
    std::string _APIKey;
    KitVersions _kitVersionsByKitBundleIdentifier;

    const base::Ref<LOMApplicationIdentiferModel> _appIdentifierModel;
    const base::Ref<LOMNetworkClient> _networkClient;
};
