// Executable images as the platform reads them for their identity: ELF, Mach-O and universal files,
// walked slice by slice and command by command, and read whole into the model of the build the platform
// describes to its servers (each slice's UUID, the SDK versions).
#include "fuzz/FuzzSupport.h"
#include "platform/LOMApplicationIdentiferModel.h"
#include "platform/TRMMachO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile input(data, size);
    TRMMachOFile file;
    if (!TRMMachOFileInitWithPath(&file, input.path().c_str())) return 0;
    (void)TRMELFReadIdentity(&file);
    TRMMachOFileEnumerateSlices(&file, [&](TRMMachOSlice slice) {
        const size_t offset = static_cast<size_t>(slice.startAddress - file.data);
        if (offset >= file.size) fuzz::fail("a slice outside the file");
        TRMMachOSliceEnumerateLoadCommands(&slice, file.size - offset, [](uint32_t, uint32_t, const uint8_t*) {});
    });
    TRMMachOFileDestroy(&file);
    if (auto model = LOMApplicationIdentiferModel::modelWithExecutable(input.path(), "install", nullptr)) {
        for (const auto& [architecture, uuid] : model->architectureUUIDMap())
            if (uuid.size() != 32) fuzz::fail("a UUID that is not 16 bytes");
    }
    return 0;
}
