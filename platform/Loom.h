// The service platform's entry: `Loom::with(kits)` once at launch reads the Info.plist "Loom" dictionary, starts
// each kit in order and downloads the settings; the shared instance carries the identifiers the kits read.
// Any thread. One instance per process, alive until exit.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "platform/LOMApplicationIdentiferModel.h"
#include "platform/LOMKit.h"
#include "platform/LOMSettingsOnboardingManager.h"

inline constexpr const char* LOMExceptionName = "LOMException";

class TRMUserDefaults;

class Loom : public base::Object {
public:
    // The first call in the process starts the platform with its kits; later calls only return the instance.
    // A kit that is no kit, or an Info.plist without a "Loom" dictionary holding a string "APIKey", raises
    // "LOMException" (base::Exception) and nothing is started.
    static Loom* with(const std::vector<LOMKitArgument>& kits);
    [[nodiscard]] static Loom* sharedSDK();
    // Null until the shared instance has been made.
    [[nodiscard]] static Loom* sharedSDKIfMade();
    // Forgets the shared instance and the start, so a test can start again (other threads must be idle).
    static void resetForTesting();

    // The kit's "KitInfo" over its decoded "ObfuscatedKitInfo"; null when the kit has no entry.
    [[nodiscard]] static base::Value configurationDictionaryForKitClass(const LOMKitClass* kitClass);
    [[nodiscard]] base::Value configurationDictionaryForKit(const LOMKitObject* kit) const {
        return configurationDictionaryForKitClass(kit ? kit->kitClass() : nullptr);
    }

    // Read on first use; nothing when set to none (logged on each read then).
    [[nodiscard]] std::optional<std::string> APIKey();
    // An explicit key (the crash kit's older start); none stops the start.
    void setAPIKey(std::optional<std::string> key);
    // The validated "Loom" dictionary (raises as `with` says).
    [[nodiscard]] base::Value loomConfig();

    [[nodiscard]] const std::string& installID() const { return _installID; }
    [[nodiscard]] bool isFirstInstall() const { return _isFirstInstall; }
    [[nodiscard]] const std::string& executionIdentifier() const { return _executionIdentifier; }
    [[nodiscard]] bool debug() const;
    void setDebug(bool on);
    [[nodiscard]] std::string advertisingToken() const;
    void setAdvertisingToken(std::string token);
    [[nodiscard]] std::vector<const LOMKitClass*> kitClasses() const;
    // The downloaded settings (null when none).
    [[nodiscard]] base::Value settings();
    // Empty when the executable could not be read.
    [[nodiscard]] std::string instanceIdentifier() const;
    [[nodiscard]] const base::Ref<LOMApplicationIdentiferModel>& applicationIdentifierModel() const {
        return _applicationIdentifierModel;
    }
    [[nodiscard]] const base::Ref<LOMSettingsOnboardingManager>& settingsAndOnboardingManager() const {
        return _settingsAndOnboardingManager;
    }
    // Each kit's bundle identifier → version, with the platform's own.
    [[nodiscard]] std::map<std::string, std::string> kitVersionsByKitBundleIdentifier() const;

    Loom();

    // The installation UUID the store holds; one made and written when it holds none (created then says so).
    [[nodiscard]] static std::string installationUUID(TRMUserDefaults& store, bool* created);

private:
    void startWithKits(const std::vector<LOMKitArgument>& kits);
    static void validateKitClass(const LOMKitClass* kitClass);
    static base::Value validLoomConfigFromInfoPlist(const base::Value& info);

    std::string _installID;
    bool _isFirstInstall = false;
    std::string _executionIdentifier;
    base::Ref<LOMApplicationIdentiferModel> _applicationIdentifierModel;
    base::Ref<LOMSettingsOnboardingManager> _settingsAndOnboardingManager;

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    std::vector<const LOMKitClass*> _kitClasses;
    std::optional<base::Value> _loomConfig;
    bool _APIKeyRead = false;
    std::optional<std::string> _APIKey;
    std::string _advertisingToken;
};
