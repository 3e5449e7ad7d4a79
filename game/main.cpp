// The process entry of darir: reads the arguments, picks the device and runs the
// game's delegate in the application's main loop; on the way out it can write the
// last frame to a PNG file.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/core/AutoreleasePool.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "game/app/AppDelegate.h"
#include "game/app/MallocSettings.h"
#include "host/Application.h"
#include "host/DeviceProfile.h"
#include "host/Platform.h"
#include "host/Screenshot.h"

namespace {

constexpr const char* kUsage =
    "usage: darir [--device KIND] [--headless] [--frames N] [--screenshot FILE] [--help] [--version]\n"
    "  --device KIND      the device to play on: phone (default), phone-retina, tall-phone,\n"
    "                     tablet, tablet-retina or notched-phone\n"
    "  --headless         draw off screen, without a window (the default without a display)\n"
    "  --frames N         quit after N frames\n"
    "  --screenshot FILE  write the last frame to FILE as a PNG on the way out\n"
    "  --help             show this text\n"
    "  --version          print the version and exit\n";

// What the command line asked for. Zero frames means no limit and an empty screenshot name means
// no picture; parse() refuses both as given values, so they can only mean that the option was
// absent.
struct Options {
    host::DeviceProfile device = host::DeviceProfile::forKind(host::DeviceKind::Phone);
    bool headless = false;
    uint64_t frames = 0;
    std::string screenshot;
};

// The game's delegate, writing the last frame on the way out when asked.
class GameDelegate : public AppDelegate {
public:
    // Keeps a reference, not a copy: the options must outlive the delegate, as they do in main().
    explicit GameDelegate(const Options& options) : _options(options) {}

    bool applicationDidFinishLaunchingWithOptions(host::Application* application) override {
        // The base class goes first because the view used below has to exist by then; when it
        // fails, the launch fails with it.
        if (!AppDelegate::applicationDidFinishLaunchingWithOptions(application)) return false;
        // The frame must still be readable after it was shown.
        if (!_options.screenshot.empty()) director()->view()->surface()->setKeepsLastFrame(true);
        return true;
    }
    void applicationWillTerminate(host::Application* application) override {
        GXDirector* director = GXDirector::sharedDirector();
        // The picture is taken before the base class handles termination, while the view and its
        // surface can still be read. A run that never got a view has nothing to write.
        if (!_options.screenshot.empty() && director->view()) writeScreenshot(*director->view()->surface());
        AppDelegate::applicationWillTerminate(application);
    }

    [[nodiscard]] bool failed() const { return _failed; }

private:
    void writeScreenshot(host::GLSurface& surface) {
        std::string error;
        if (!host::Screenshot::writePNG(surface, _options.screenshot, &error)) {
            std::fprintf(stderr, "darir: %s\n", error.c_str());
            // Termination has no result to return, so the failure is kept here until main() turns
            // it into the exit status.
            _failed = true;
        }
    }

    const Options& _options;
    bool _failed = false;
};

// Exits with 2, which sets a wrong command line apart from the 1 that main() returns for a failed
// screenshot.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "darir: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// The value after an option, or a usage error.
std::string_view valueOf(int argc, char** argv, int* i) {
    if (*i + 1 >= argc) usageError(std::string(argv[*i]) + " needs a value");
    // Moves the caller's index onto the value, so the loop in parse() does not take it for an
    // option. With "--frames 5" at 1 and 2, i becomes 2 here and the loop goes on at 3. The value
    // is taken as it is, even if it starts with dashes.
    return argv[++*i];
}

// Works from left to right: a repeated option overrides the earlier one, and --help or --version
// ends the process as soon as it is reached, so a mistake before it is reported first.
Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("darir %s\n", DARIR_VERSION);
            std::exit(0);
        } else if (arg == "--device") {
            const std::string_view name = valueOf(argc, argv, &i);
            std::optional<host::DeviceProfile> device = host::DeviceProfile::named(name);
            if (!device) usageError("unknown device " + std::string(name));
            options.device = *device;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--frames") {
            const std::string_view text = valueOf(argc, argv, &i);
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.frames);
            // The whole text must be the number. "12x" parses as 12 but leaves end at the x, "-5"
            // is no unsigned number, and one too large for 64 bits sets ec; all three are refused,
            // as is 0.
            if (ec != std::errc() || end != text.data() + text.size() || options.frames == 0) {
                usageError("--frames wants a whole number above 0, not " + std::string(text));
            }
        } else if (arg == "--screenshot") {
            options.screenshot = valueOf(argc, argv, &i);
            if (options.screenshot.empty()) usageError("--screenshot needs a file name");
        } else {
            usageError("unknown argument " + std::string(arg));
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    applyMallocSettings();  // before any thread starts
    const Options options = parse(argc, argv);
    base::AutoreleasePool pool;
    // Set before the application exists, so that the launch already sees the chosen device; the
    // layout list, for one, is picked from the current profile.
    host::DeviceProfile::setCurrent(options.device);
    if (options.headless) host::Platform::setHeadless(true);

    // Declared before the application, which gets its address, and so destroyed after it.
    GameDelegate delegate(options);
    base::Ref<host::Application> application = host::Application::create(&delegate);
    if (options.frames > 0) application->setFrameLimit(options.frames);
    const int status = application->run();
    // A failure of the run itself wins over a failed screenshot, which gives 1 only when the run
    // ended with 0.
    return status != 0 ? status : (delegate.failed() ? 1 : 0);
}
