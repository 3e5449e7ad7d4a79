// Executable images as the platform reads them for their identity: ELF, Mach-O and universal files.
#include "fuzz/FuzzSupport.h"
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
    return 0;
}
