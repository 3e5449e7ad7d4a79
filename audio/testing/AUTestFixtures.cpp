/*
 * Writes sound files with libsndfile, reads them back as floats, and runs tests against a chosen
 * OpenAL Soft output. To check what was played, a parent test executes this same binary again with
 * a filter for one child test; the folder reaches the child through an environment variable, and
 * the parent can read the output file there once the child has exited. Waits for played sound
 * follow the device's own clock while the run loop keeps turning.
 */
#include "audio/testing/AUTestFixtures.h"

#include <AL/alext.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "base/thread/testing/TurnUntil.h"

namespace autest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "darir-audio-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and the name is copied to
    // _path only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

std::string writeSound(const std::string& path, int format, int channels, int rate, const std::vector<int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // A floating-point file holds its samples within full scale (1.0), as real ones do.
    sf_command(f, SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    // This call counts frames, not samples: 800 samples in stereo are 400 frames.
    sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
    return path;
}

std::vector<int16_t> squareWave(int frames, int channels, int16_t amplitude, int period) {
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // With a period of 40, frames 0 to 19 are +amplitude, 20 to 39 are -amplitude, and frame
        // 40 starts over.
        const int16_t v = (i % period) < period / 2 ? amplitude : static_cast<int16_t>(-amplitude);
        for (int c = 0; c < channels; ++c) out.push_back(v);
    }
    return out;
}

std::string writeWav16(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples) {
    return writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate, samples);
}

std::string writeCaf16(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples) {
    return writeSound(path, SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, channels, rate, samples);
}

std::string writeMp3(const std::string& path, int channels, int rate, const std::vector<int16_t>& samples) {
    return writeSound(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, channels, rate, samples);
}

float Recording::peak(int channel, size_t from, size_t to) const {
    // Zero channels give zero frames, so an empty recording peaks at 0 without a division by zero.
    // Clamping the end to this count lets the default SIZE_MAX mean "to the end".
    const size_t frames = channels ? samples.size() / channels : 0;
    to = std::min(to, frames);
    float best = 0;
    for (size_t i = from; i < to; ++i) best = std::max(best, std::fabs(samples[i * channels + channel]));
    return best;
}

Recording readSound(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error("cannot read " + path);
    Recording r;
    r.channels = info.channels;
    r.rate = info.samplerate;
    r.samples.resize(static_cast<size_t>(info.frames * info.channels));
    // Trims the buffer to the frames actually decoded, in case they are fewer than the header
    // announced; otherwise the tail would read as silence.
    r.samples.resize(static_cast<size_t>(sf_readf_float(f, r.samples.data(), info.frames) * info.channels));
    sf_close(f);
    return r;
}

bool runWithWaveOutput(const std::string& childTest, const std::string& dir) {
    return runWithOutput(childTest, dir, "wave");
}

bool runWithOutput(const std::string& childTest, const std::string& dir, const std::string& drivers) {
    const std::string config = dir + "/alsoft.conf";
    // The temporary stream is closed at the end of this statement, so the configuration is on disk
    // before the child starts.
    std::ofstream(config) << "[general]\ndrivers=" << drivers << "\n[wave]\nfile=" << dir << "/out.wav\n";
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Set after the fork, so the parent's environment stays as it was; execl passes these
        // values on to the new image.
        setenv("ALSOFT_CONF", config.c_str(), 1);
        setenv("ALSOFT_DRIVERS", drivers.c_str(), 1);
        setenv("DARIR_WAVE_CHILD_DIR", dir.c_str(), 1);
        const std::string filter = "--gtest_filter=" + childTest;
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
        execl("/proc/self/exe", "audio_tests", filter.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the non-zero status makes the parent return false.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A child killed by a signal has not exited normally, so a crash counts as a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string waveChildDir() {
    const char* dir = std::getenv("DARIR_WAVE_CHILD_DIR");
    return dir ? dir : "";
}

bool runMainUntil(const std::function<bool()>& done, double seconds, base::testing::Where where) {
    return base::testing::turnUntil(done, seconds, where);
}

double mixedSeconds(ALCdevice* device) {
    if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_device_clock")) return -1;
    const auto getInteger64 =
        reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    if (!getInteger64) return -1;
    ALCint64SOFT clock = 0;  // nanoseconds
    getInteger64(device, ALC_DEVICE_CLOCK_SOFT, 1, &clock);
    return static_cast<double>(clock) / 1e9;
}

bool runMainWhileMixing(ALCdevice* device, double seconds, base::testing::Where where) {
    const double now = mixedSeconds(device);
    if (now < 0) return false;
    ALCint refresh = 0;  // updates a second
    alcGetIntegerv(device, ALC_REFRESH, 1, &refresh);
    // The mixer works in updates: a source started before the call is mixed from the next update on at
    // the latest, and the clock counts whole updates.
    const double update = refresh > 0 ? 1.0 / refresh : 0.05;
    // At 50 updates a second an update lasts 0.02 s, so asking for 0.5 s waits until the clock has
    // advanced 0.54 s. One extra update covers the late start of a source, the other the clock's
    // whole-update steps.
    const double until = now + seconds + 2 * update;
    return runMainUntil([&] { return mixedSeconds(device) >= until; }, base::testing::kHangSeconds, where);
}

}  // namespace autest
