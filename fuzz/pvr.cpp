// PVR texture headers (version 2 and 3) and their level tables, on devices with and without NPOT,
// BGRA8888 and PVRTC support (the first byte's low bits). A parse that succeeds records levels that lie
// inside the file, which are then uploaded to a headless GL view's context.
#include "engine/textures/GXTexturePVR.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const uint8_t* file = data + 1;
    const auto length = static_cast<uint32_t>(size - 1);
    for (const bool version3 : {false, true}) {
        auto texture = base::make<GXTexturePVR>();
        texture->setSupport({(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0});
        if (!(version3 ? texture->unpackPVRv3Data(file, length) : texture->unpackPVRv2Data(file, length))) continue;
        if (texture->numberOfMipmaps() > kGXPVRMaxMipmaps) fuzz::fail("more levels than the table holds");
        uint64_t total = 0;
        for (uint32_t level = 0; level < texture->numberOfMipmaps(); ++level) total += texture->mipmapLength(level);
        if (total > length) fuzz::fail("levels longer than the file");
        fuzz::makeViewOnce();
        (void)texture->createGLTexture();
    }
    return 0;
}
