// Sound files and OpenAL output set up by the audio tests themselves.
// Test thread only. Files live in a temporary folder owned by the fixture.
#pragma once

#include <AL/alc.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/core/testing/HangBound.h"

namespace autest {

// A temporary folder removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return _path; }
    [[nodiscard]] std::string file(const std::string& name) const { return (_path / name).string(); }

private:
    std::filesystem::path _path;
};

// Writes interleaved 16-bit samples with libsndfile; `format` is a full
// libsndfile format (major | subtype | endianness). Returns the path.
std::string writeSound(const std::string& path, int format, int channels, int rate, const std::vector<int16_t>& samples);

// A square wave of `frames` frames per channel at `amplitude`, all channels alike.
std::vector<int16_t> squareWave(int frames, int channels, int16_t amplitude, int period = 40);

// Shorthands for the formats the tests use.
std::string writeWav16(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples);
std::string writeCaf16(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples);
std::string writeMp3(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples);

// Reads a written sound back as floats (interleaved) with its channel count and rate.
struct Recording {
    std::vector<float> samples;
    int channels = 0;
    int rate = 0;
    // Largest absolute sample of one channel over frames [from, to).
    [[nodiscard]] float peak(int channel, size_t from = 0, size_t to = SIZE_MAX) const;
};
Recording readSound(const std::string& path);

// OpenAL Soft reads its output choice once per process, so a test that must
// hear what was played runs a child test ("Suite.Name") in a fresh copy of
// this executable whose output is the wave writer. The child finds `dir` in
// waveChildDir() and its output file at waveChildDir()/"out.wav", complete
// once its device closes. Returns true when the child passed.
bool runWithWaveOutput(const std::string& childTest, const std::string& dir);
// The same with OpenAL Soft's output list set to `drivers` ("none" gives no device at all).
bool runWithOutput(const std::string& childTest, const std::string& dir, const std::string& drivers);
// The folder given to the child; empty when this process is not such a child
// (child tests skip themselves then).
std::string waveChildDir();

// Turns the main run loop (the test runs on the main thread) until done()
// is true or `seconds` have passed; returns done(). Left at its default, the
// limit only catches a hang (sound mixed on a thread a loaded machine holds
// back); a shorter one is for a test that means "not within this time".
bool runMainUntil(const std::function<bool()>& done, double seconds = base::testing::kHangSeconds,
                  base::testing::Where where = {});

// How much sound `device` has mixed since it opened, in seconds, by its own clock; negative when it keeps none.
double mixedSeconds(ALCdevice* device);

// Turns the main run loop until `device` has mixed `seconds` of sound more, counted from the call:
// a source playing when it is called has by then played that long. The mixer runs on a thread of its
// own that a loaded machine may hold back for longer than any fixed sleep, so a test that needs sound
// played waits on the device's clock, not on the wall clock. False when the device keeps no clock or
// its mixer hangs.
bool runMainWhileMixing(ALCdevice* device, double seconds, base::testing::Where where = {});

}  // namespace autest
