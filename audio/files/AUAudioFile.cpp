/*
 * Loads a whole sound file into memory as one interleaved PCM block through libsndfile. The path's
 * extension picks one of two routes: copying the stored bytes as they are, or decoding them to
 * 16-bit samples in chunks. Neither route falls back on the other, and a failure on either comes
 * back as an empty optional. Nothing is shared between calls, and the file handle closes itself on
 * every way out.
 */
#include "audio/files/AUAudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <memory>

#include "audio/files/AUShortFrames.h"

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed sf_open never reaches sf_close.
struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

SndFile openForReading(const std::string& path, SF_INFO& info) {
    // libsndfile wants the format field zeroed before it opens a file for reading, and the
    // caller's struct arrives uninitialised.
    info = SF_INFO{};
    return SndFile(sf_open(path.c_str(), SFM_READ, &info));
}

bool isLittleEndianHost() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

}  // namespace

std::optional<AUAudioData> AUGetAudioData(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can hold in a non-ASCII name.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!ext.empty() && ext != "wav") return AUGetAudioDataConverted(path);
    return AUGetAudioDataRaw(path);
}

std::optional<AUAudioData> AUGetAudioDataRaw(const std::string& path) {
    SF_INFO info;
    SndFile file = openForReading(path, info);
    if (!file) return std::nullopt;
    if (info.channels < 1 || info.channels > 2) return std::nullopt;

    const int subtype = info.format & SF_FORMAT_SUBMASK;
    int bytesPerSample;
    switch (subtype) {
    case SF_FORMAT_PCM_16: bytesPerSample = 2; break;
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: bytesPerSample = 1; break;
    default: return std::nullopt;
    }
    // The stored bytes must already be little-endian.
    const bool swapped = sf_command(file.get(), SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_TRUE;
    // A swap needed on a little-endian host, or none needed on a big-endian one, both mean
    // big-endian data. Single bytes have no order, so 8-bit files skip the test.
    if (bytesPerSample == 2 && swapped == isLittleEndianHost()) return std::nullopt;

    const sf_count_t total = static_cast<sf_count_t>(info.frames) * info.channels * bytesPerSample;
    if (info.frames < 0 || total > INT32_MAX) return std::nullopt;

    AUAudioData data;
    data.bytes.assign(static_cast<size_t>(total), 0);
    const sf_count_t got = total > 0 ? sf_read_raw(file.get(), data.bytes.data(), total) : 0;
    // A header that promises data where none can be read is a failure; a file of zero frames
    // succeeds with an empty block.
    if (got < 0 || (got == 0 && total > 0)) return std::nullopt;
    // Keep only what was read: a short file must not end in invented silence.
    const sf_count_t frameBytes = static_cast<sf_count_t>(info.channels) * bytesPerSample;
    // Drops a trailing partial frame: 1402 bytes of 16-bit stereo, at 4 bytes a frame, become
    // 1400.
    data.bytes.resize(static_cast<size_t>(got - got % frameBytes));
    if (subtype == SF_FORMAT_PCM_S8) {
        // Flipping the top bit moves signed to unsigned: -128 (0x80) becomes 0x00, 0 becomes 0x80
        // and 127 (0x7F) becomes 0xFF.
        for (uint8_t& b : data.bytes) b ^= 0x80;
    }
    if (bytesPerSample == 2) {
        data.format = info.channels == 1 ? AUFormatMono16 : AUFormatStereo16;
    } else {
        data.format = info.channels == 1 ? AUFormatMono8 : AUFormatStereo8;
    }
    data.frequency = info.samplerate;
    return data;
}

std::optional<AUAudioData> AUGetAudioDataConverted(const std::string& path) {
    SF_INFO info;
    SndFile file = openForReading(path, info);
    if (!file) return std::nullopt;
    if (info.channels < 1 || info.channels > 2) return std::nullopt;

    const sf_count_t frameBytes = static_cast<sf_count_t>(info.channels) * 2;
    // Keeps the byte count within int32_t: 536870911 frames for stereo, 1073741823 for mono.
    const sf_count_t maxFrames = INT32_MAX / frameBytes;
    // The header's count only sizes the first allocation, and only up to a few minutes of sound:
    // a small file can claim a billion frames.
    constexpr sf_count_t kMostFramesReserved = sf_count_t{1} << 23;
    std::vector<int16_t> samples;
    if (info.frames > 0) {
        samples.reserve(static_cast<size_t>(std::min({info.frames, maxFrames, kMostFramesReserved}) * info.channels));
    }

    // Read in chunks: the frame count in the header may be an estimate, and
    // the block reports what was actually decoded.
    constexpr sf_count_t kChunkFrames = 16384;
    sf_count_t frames = 0;
    for (;;) {
        const sf_count_t want = std::min(kChunkFrames, maxFrames - frames);
        if (want <= 0) return std::nullopt;  // larger than a buffer can describe
        samples.resize(static_cast<size_t>((frames + want) * info.channels));
        // The address is taken afresh in each round because the resize above may have moved the
        // samples.
        const sf_count_t got = AUReadShortFrames(file.get(), info, samples.data() + frames * info.channels, want);
        if (got < 0 || sf_error(file.get()) != SF_ERR_NO_ERROR) return std::nullopt;
        frames += got;
        // A short read marks the end. A length that is an exact multiple of the chunk takes one
        // more round, which reads 0.
        if (got < want) break;
    }
    // Cuts the unread tail of the last chunk: 40000 frames arrive as 16384, 16384 and 7232,
    // leaving room for 49152.
    samples.resize(static_cast<size_t>(frames * info.channels));

    AUAudioData data;
    data.bytes.resize(static_cast<size_t>(frames * frameBytes));
    std::copy_n(reinterpret_cast<const uint8_t*>(samples.data()), data.bytes.size(), data.bytes.data());
    data.format = info.channels == 1 ? AUFormatMono16 : AUFormatStereo16;
    data.frequency = info.samplerate;
    return data;
}
