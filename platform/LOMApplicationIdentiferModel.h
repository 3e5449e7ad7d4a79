// Describes the running build to the platform's servers: architecture → UUID of each executable slice, SDK
// versions, an instance identifier that changes with every build, bundle and install identifiers and the icon.
// Immutable once made; any thread; shared through Ref.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "platform/LOMIcon.h"
#include "platform/TRMMachO.h"

class LOMApplicationIdentiferModel : public base::Object {
public:
    // The running executable; null when it cannot be read.
    [[nodiscard]] static base::Ref<LOMApplicationIdentiferModel> modelWithInstallID(const std::string& installID);
    // Any executable file (tests, tools); the icon comes from `icon` instead of the main bundle.
    [[nodiscard]] static base::Ref<LOMApplicationIdentiferModel> modelWithExecutable(const std::filesystem::path& path,
                                                                                      const std::string& installID,
                                                                                      base::Ref<LOMIcon> icon);

    [[nodiscard]] const std::map<std::string, std::string>& architectureUUIDMap() const { return _architectureUUIDMap; }
    [[nodiscard]] const std::string& installID() const { return _installID; }
    [[nodiscard]] const base::Ref<LOMIcon>& icon() const { return _icon; }
    [[nodiscard]] const std::string& bundleIdentifier() const { return _bundleIdentifier; }
    [[nodiscard]] const std::string& instanceIdentifier() const { return _instanceIdentifier; }
    [[nodiscard]] TRMMachOVersion builtSDK() const { return _builtSDK; }
    [[nodiscard]] TRMMachOVersion minimumSDK() const { return _minimumSDK; }
    [[nodiscard]] std::string builtSDKString() const { return TRMMachOFormatVersion(_builtSDK); }
    [[nodiscard]] std::string minimumSDKString() const { return TRMMachOFormatVersion(_minimumSDK); }

    // The SHA-1 of the UUIDs concatenated in the order of their architecture names.
    [[nodiscard]] static std::string instanceIdentifierForMap(const std::map<std::string, std::string>& map);

    LOMApplicationIdentiferModel() = default;

private:
    bool computeExecutableInfo(const TRMMachOFile& file);
    bool computeInstanceIdentifier();

    std::map<std::string, std::string> _architectureUUIDMap;
    std::string _installID;
    base::Ref<LOMIcon> _icon;
    std::string _bundleIdentifier;
    std::string _instanceIdentifier;
    TRMMachOVersion _builtSDK, _minimumSDK;
};
