#include "audio/files/AUShortFrames.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Float and double samples, and the codecs that decode to floats (Vorbis, Opus), which the decoder scales
// to the file's peak as well when it gives integers.
bool holdsFloats(const SF_INFO& info) {
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE || subtype == SF_FORMAT_VORBIS ||
           subtype == SF_FORMAT_OPUS;
}

int16_t toShort(float sample) {
    if (std::isnan(sample)) return 0;
    return static_cast<int16_t>(std::lrint(std::clamp(sample * 32767.0f, -32768.0f, 32767.0f)));
}

}  // namespace

sf_count_t AUReadShortFrames(SNDFILE* file, const SF_INFO& info, int16_t* out, sf_count_t frames) {
    if (!holdsFloats(info)) return sf_readf_short(file, out, frames);
    std::vector<float> samples(static_cast<size_t>(frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, samples.data(), frames);
    if (got <= 0) return got;
    std::transform(samples.begin(), samples.begin() + got * info.channels, out, toShort);
    return got;
}
