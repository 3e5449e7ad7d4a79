// Sound files (WAV, CAF, AIFF, MP3 and whatever else the decoder opens): read by the raw reader
// and by the converting reader, each of which must give a whole block of frames or nothing.
#include "audio/files/AUAudioFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

void check(const std::optional<AUAudioData>& data, bool sixteenBitOnly) {
    if (!data) return;
    int frameBytes = 0;
    switch (data->format) {
    case AUFormatMono8: frameBytes = 1; break;
    case AUFormatMono16:
    case AUFormatStereo8: frameBytes = 2; break;
    case AUFormatStereo16: frameBytes = 4; break;
    default: fuzz::fail("an unknown format");
    }
    if (sixteenBitOnly && data->format != AUFormatMono16 && data->format != AUFormatStereo16) {
        fuzz::fail("converted samples that are not 16-bit");
    }
    if (data->bytes.size() % frameBytes != 0) fuzz::fail("a block that ends inside a frame");
    if (data->frequency <= 0) fuzz::fail("a block without a sample rate");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file(data, size);
    check(AUGetAudioDataRaw(file.path()), false);
    check(AUGetAudioDataConverted(file.path()), true);
    return 0;
}
