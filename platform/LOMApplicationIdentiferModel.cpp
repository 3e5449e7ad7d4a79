/*
 * Reads an executable's slices into a map of architecture to UUID and derives the build's
 * identifier by hashing that map. Both factories end on one path: open the file, read the
 * identities, close it, then hash. The hash must come after the map is filled, and a failed read
 * gives null instead of a half-filled model.
 */
#include "platform/LOMApplicationIdentiferModel.h"

#include "platform/LOMAppIconUtility.h"
#include "platform/LOMApplication.h"

base::Ref<LOMApplicationIdentiferModel> LOMApplicationIdentiferModel::modelWithInstallID(const std::string& installID) {
    return modelWithExecutable("/proc/self/exe", installID, base::make<LOMAppIconUtility>()->applicationIcon());
}

base::Ref<LOMApplicationIdentiferModel> LOMApplicationIdentiferModel::modelWithExecutable(const std::filesystem::path& path,
                                                                                          const std::string& installID,
                                                                                          base::Ref<LOMIcon> icon) {
    TRMMachOFile file;
    if (!TRMMachOFileInitWithPath(&file, path.c_str())) return nullptr;
    auto model = base::make<LOMApplicationIdentiferModel>();
    bool read = model->computeExecutableInfo(file);
    // Destroyed before the result is tested, so that success and failure both release the file.
    // What the model keeps has been copied out by now.
    TRMMachOFileDestroy(&file);
    if (!read || !model->computeInstanceIdentifier()) return nullptr;
    model->_icon = std::move(icon);
    model->_installID = installID;
    model->_bundleIdentifier = LOMApplicationBundleIdentifier();
    return model;
}

bool LOMApplicationIdentiferModel::computeExecutableInfo(const TRMMachOFile& file) {
    // Our own programs are ELF: one slice, the build id standing for the UUID.
    if (auto elf = TRMELFReadIdentity(&file)) {
        // Without a build id there is nothing to tell one build from another, so the whole model
        // fails.
        if (!elf->uuid) return false;
        _architectureUUIDMap[elf->architecture] = LOMUUIDBytesToHexString(elf->uuid->data());
        return true;
    }
    std::map<std::string, std::string> map;
    TRMMachOFileEnumerateSlices(&file, [&](TRMMachOSlice slice) {
        std::string name = TRMMachOSliceGetArchitectureName(slice);
        // The bytes from the slice's start to the end of the file bound the walk: a slice at 4096
        // in a file of 10000 gets 5904.
        size_t limit = file.size - static_cast<size_t>(slice.startAddress - file.data);
        TRMMachOSliceEnumerateLoadCommands(&slice, limit, [&](uint32_t cmd, uint32_t size, const uint8_t* command) {
            // 8 bytes of command header and 16 of UUID make 24; a shorter command is passed over.
            if (cmd == TRMLoadCommandUUID && size >= 24) {
                map[name] = LOMUUIDBytesToHexString(TRMMachOGetUUID(command));
            } else if ((cmd == TRMLoadCommandVersionMinMacOSX || cmd == TRMLoadCommandVersionMinIPhoneOS) && size >= 16) {
                // One pair of versions serves all slices, so the last slice that carries the
                // command decides.
                _minimumSDK = TRMMachOGetMinimumOSVersion(command);
                _builtSDK = TRMMachOGetSDKVersion(command);
            }
        });
    });
    _architectureUUIDMap = std::move(map);
    return true;
}

std::string LOMApplicationIdentiferModel::instanceIdentifierForMap(const std::map<std::string, std::string>& map) {
    std::string joined;
    // For {"armv7": "aa", "arm64": "bb"} the joined text is "bbaa", whatever the order of the
    // slices in the file.
    for (const auto& [architecture, uuid] : map) joined += uuid;  // std::map keeps keys in ascending order
    return LOMSHA1HexStringFromData(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(joined.data()), joined.size()));
}

bool LOMApplicationIdentiferModel::computeInstanceIdentifier() {
    _instanceIdentifier = instanceIdentifierForMap(_architectureUUIDMap);
    return true;
}
