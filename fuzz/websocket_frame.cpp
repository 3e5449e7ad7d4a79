// Web-socket frames from a server: the frame header and the UTF-8 check of text and close reasons.
#include "abtest/TLWebSocketFrame.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (auto header = tlws::decodeFrameHeader(bytes)) {
        if (header->headerLength > size) fuzz::fail("a header longer than the bytes");
    }
    for (bool final : {false, true}) {
        if (auto valid = tlws::validUtf8Prefix(bytes, final)) {
            if (*valid > size) fuzz::fail("a valid prefix longer than the bytes");
        }
    }
    return 0;
}
