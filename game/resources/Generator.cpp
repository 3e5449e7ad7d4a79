/*
 * Produces the whole resource directory and then a contact sheet per device. The add...Tasks
 * functions only queue closures with a rough cost; Tasks::run then carries them out on several
 * threads, so the tasks of one run must not depend on each other. Work that reads generated files
 * goes into a second run, after the first has finished. The suffix tables that name the written
 * files and the lookup in resolvedFile describe the same naming rules from two sides, so a change
 * to one needs a matching change to the other.
 */
#include "game/resources/Generator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "game/resources/Art.h"
#include "game/resources/ContactSheet.h"
#include "game/resources/Layout.h"
#include "game/resources/Manifest.h"
#include "game/resources/SpriteSheet.h"

#ifdef DARIR_RESGEN_MEDIA
#include "game/resources/media/Media.h"
#endif

namespace resgen {

namespace fs = std::filesystem;

namespace {

// One pixel density for art whose size does not depend on the window.
struct Scale {
    double pixels;       // per design point
    const char* suffix;  // of the file names
};
// Tablets show the art at two points per design point, so a retina tablet needs 2 x 2 = 4 pixels.
constexpr Scale kScales[] = {{1, ""}, {2, "-hd"}, {4, "-ipadhd"}};

// Window-wide art per kind of window, and the twin name the device asks for it by.
struct WindowVariant {
    const char* suffix;         // of the sheets' property lists
    const char* pictureSuffix;  // of the pictures and the sheets' textures
    const char* twinSuffix;     // the "-hd"/"-ipadhd" name the game asks for; the engine adds the rest
    Window window;
};
// The texture cache drops the tall phone's "-hd" before it looks a picture up, so the tall phone's
// pictures go by "-iphone5hd" alone; the frame cache reads the property list by the name as asked.
const WindowVariant kWindows[] = {
    {"", "", "", {480, 320, 1, 1}},
    {"-hd", "-hd", "-hd", {480, 320, 1, 2}},
    {"-hd-iphone5hd", "-iphone5hd", "-hd", {568, 320, 1, 2}},
    {"-hd-ipad", "-hd-ipad", "-hd", {1024, 768, 2, 1}},
    {"-ipadhd", "-ipadhd", "-ipadhd", {1024, 768, 2, 2}},
};
// Comes to 1624 x 750 pixels.
constexpr Window kNotchedWindow{812, 375, 1, 2};

// Cuts at the last dot and keeps any directory part, so callers that need a bare name wrap the
// result in fileName.
std::string stem(const std::string& name) { return name.substr(0, name.rfind('.')); }
// Includes the dot. The name must have one: without it substr gets npos and throws
// std::out_of_range.
std::string extension(const std::string& name) { return name.substr(name.rfind('.')); }
// Without a slash, npos + 1 wraps to 0 and the whole name is returned.
std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A list of independent jobs, filled by one thread and then worked off by several. Tasks must not
// call add while run is going, since the workers read the vector without a lock.
class Tasks {
public:
    void add(double cost, std::function<void()> task) { _tasks.push_back({cost, std::move(task)}); }

    void run(unsigned threads) {
        // Dearest first, so that a long job is not left to start when the others are nearly done.
        // Equal costs keep the order they were added in.
        std::stable_sort(_tasks.begin(), _tasks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::atomic<size_t> next{0};
        std::exception_ptr failure;
        std::mutex mutex;
        auto worker = [&] {
            // The atomic increment hands each index to exactly one worker. Every worker takes one
            // index past the end before it stops.
            for (size_t i; (i = next++) < _tasks.size();) {
                try {
                    _tasks[i].second();
                } catch (...) {
                    // An exception leaving a thread would end the program, so it is caught here.
                    // The first one is kept, and the remaining tasks still run.
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!failure) failure = std::current_exception();
                }
            }
        };
        std::vector<std::thread> pool;
        // Counts from 1 because the calling thread is a worker as well; 0 or 1 threads means no
        // pool at all.
        for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
        worker();
        for (std::thread& t : pool) t.join();
        // Cleared before the rethrow, so the object can be filled again whether or not the run
        // failed. After the joins, failure can be read without the lock.
        _tasks.clear();
        if (failure) std::rethrow_exception(failure);
    }

private:
    std::vector<std::pair<double, std::function<void()>>> _tasks;
};

// Every sheet of the set, as the game names them.
std::vector<std::string> allSheets() {
    // Devices share many names; the set keeps one of each, in sorted order.
    std::set<std::string> names;
    for (const host::DeviceProfile& device : deviceProfiles()) {
        for (const std::string& sheet : sheetNames(device)) names.insert(sheet);
    }
    return {names.begin(), names.end()};
}

// Window sheets are drawn once per window variant, the others once per pixel scale. The closures
// capture by value because they run after this function has returned, when the loop variables are
// gone.
void addSheetTasks(Tasks& tasks, const fs::path& dir) {
    for (const std::string& sheet : allSheets()) {
        if (isWindowSheet(sheet)) {
            for (const WindowVariant& v : kWindows) {
                Window window = v.window;
                // The retina phones' mask and cloth rolls cover the notched phone's window too.
                if ((sheet == "Mask.plist" || sheet == "Cloth_rolls.plist") && std::string(v.suffix) == "-hd") {
                    window = kNotchedWindow;
                }
                // The number of pixels in the window, from 153,600 for the smallest phone to
                // 3,145,728 for the retina tablet. The fixed costs elsewhere only have to sort
                // sensibly against these.
                const double cost = window.width * window.height * window.pixelScale * window.pixelScale;
                tasks.add(cost, [=] {
                    // For Mask.plist on the tall phone this passes Mask-hd-iphone5hd.plist as the
                    // list, Mask-hd.png as the texture name and Mask-iphone5hd.png as the picture.
                    writeSheet(dir, stem(sheet) + v.suffix + ".plist", fileName(stem(sheet)) + v.twinSuffix + ".png",
                               drawWindowSheet(sheet, window), stem(sheet) + v.pictureSuffix + ".png");
                });
            }
            continue;
        }
        for (const Scale& s : kScales) {
            // Retina tablets take the poppers in two sheets, the others in one.
            const bool split = sheet == "Darir_Poppers1.plist" || sheet == "Darir_Poppers2.plist";
            // At scale 4 only the two split popper sheets pass, at 1 and 2 only the other popper
            // sheets. Sheets with other names are not affected.
            if (split != (s.pixels == 4) && sheet.starts_with("Darir_Poppers")) continue;
            tasks.add(s.pixels * s.pixels * 20000, [=] {
                writeSheet(dir, stem(sheet) + s.suffix + ".plist", fileName(stem(sheet)) + s.suffix + ".png",
                           drawSheet(sheet, s.pixels));
            });
        }
    }
}

void addPictureTasks(Tasks& tasks, const fs::path& dir) {
    for (const Scale& s : kScales) {
        tasks.add(s.pixels * s.pixels * 2000, [=] { writePng(drawLoader(s.pixels), dir / ("loader" + std::string(s.suffix) + ".png")); });
        for (const std::string& theme : themes()) {
            tasks.add(s.pixels * s.pixels * 60000, [=] {
                // One call draws all pieces of a theme, so they are written by one task. The
                // running index relies on the pictures coming ordered by piece, then by state
                // within the piece.
                const std::vector<Pixmap> pieces = drawCakePieces(theme, s.pixels);
                size_t i = 0;
                for (int piece = 1; piece <= kCakePieces; ++piece) {
                    for (int state = 1; state <= kCakePieceStates; ++state) {
                        const std::string name = cakePieceName(theme, piece, state);
                        writePng(pieces[i++], dir / (stem(name) + s.suffix + ".png"));
                    }
                }
            });
        }
    }
    // The file's extension picks the writer, so the name alone decides between JPEG and PNG.
    auto windowTask = [&](const std::string& file, Window w, std::function<Pixmap(const Window&)> draw) {
        tasks.add(w.width * w.height * w.pixelScale * w.pixelScale, [=] {
            const Pixmap p = draw(w);
            if (extension(file) == ".jpg") {
                writeJpeg(p, dir / file);
            } else {
                writePng(p, dir / file);
            }
        });
    };
    for (const WindowVariant& v : kWindows) {
        for (const std::string& theme : themes()) {
            windowTask(theme + "_Table_cloth" + v.pictureSuffix + ".png", v.window,
                       [theme](const Window& w) { return drawTableCloth(theme, w); });
        }
        // Matches both "-hd-ipad" and "-ipadhd", so tablets get only their table cloths from this
        // loop.
        if (std::string(v.suffix).find("ipad") != std::string::npos) continue;  // tablets have their own names
        windowTask("StartBackground" + std::string(v.pictureSuffix) + ".jpg", v.window, drawStartBackground);
        windowTask("Info_screen" + std::string(v.pictureSuffix) + ".jpg", v.window, drawInstructions);
    }
    // The two tablet kinds share a stem and differ in extension: .jpg holds 1024 x 768 pixels,
    // .png 2048 x 1536.
    const Window tablet{1024, 768, 2, 1}, tabletRetina{1024, 768, 2, 2};
    windowTask("StartBackground-iPad.jpg", tablet, drawStartBackground);
    windowTask("StartBackground-iPad.png", tabletRetina, drawStartBackground);
    windowTask("Info_screen-iPad.jpg", tablet, drawInstructions);
    windowTask("Info_screen-iPad.png", tabletRetina, drawInstructions);
    windowTask("StartBackground-iPhoneX.png", kNotchedWindow, drawStartBackground);
    windowTask("Info_screen-iPhoneX.png", kNotchedWindow, drawInstructions);
    windowTask("Background-iPhoneX.png", kNotchedWindow, drawTableBackground);
    for (const std::string& theme : themes()) {
        windowTask(theme + "_Table_cloth-iPhoneX.png", kNotchedWindow,
                   [theme](const Window& w) { return drawTableCloth(theme, w); });
    }
}

void addLayoutTasks(Tasks& tasks, const fs::path& dir) {
    tasks.add(1, [=] {
        std::set<std::string> written;
        for (const host::DeviceProfile& device : deviceProfiles()) {
            const std::string name = layoutListName(device);
            // Devices can share a list name. The first one with the name supplies the layout
            // frame, so devices that share a name need the same frame.
            if (!written.insert(name).second) continue;
            writePropertyList(dir / name, layoutList(layoutFrame(device)));
        }
        writePropertyList(dir / kCustomizationsName, customizations());
    });
}

void addMediaTasks(Tasks& tasks, const fs::path& dir) {
#ifdef DARIR_RESGEN_MEDIA
    // The cost lies above the largest window picture's 3,145,728, so sound starts ahead of the
    // drawing.
    tasks.add(4e6, [=] { writeSoundEffects(dir, soundNames()); });
    tasks.add(4e6, [=] { writeSong(dir / kSongName); });
    for (const MovieVariant& m : introMovies()) {
        tasks.add(double(m.width) * m.height * 4, [=] { writeIntroMovie(dir / m.name, m.width, m.height); });
    }
#else
    (void)tasks;
    (void)dir;
#endif
}

size_t countFiles(const fs::path& dir) {
    size_t n = 0;
    // Adds 1 for a regular file and 0 for a directory.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) n += entry.is_regular_file();
    return n;
}

}  // namespace

std::vector<host::DeviceProfile> deviceProfiles() {
    std::vector<host::DeviceProfile> out;
    // The result is dereferenced unchecked, so named() has to know every entry of names().
    for (const std::string& name : host::DeviceProfile::names()) out.push_back(*host::DeviceProfile::named(name));
    return out;
}

// Mimics how the engine finds a file: take the device's own name for it, strip a suffix the name
// already has unless it is a property list, then try the suffixes in order and return the first
// file that exists. An empty path means none did, and callers have to check for that.
fs::path resolvedFile(const fs::path& resources, const std::string& name, const host::DeviceProfile& device) {
    std::string twin = deviceName(name, device);
    // The engine's file suffixes of the device, most wanted first.
    std::vector<std::string> suffixes;
    const bool retina = device.scale == 2;
    if (isTablet(device)) {
        suffixes = retina ? std::vector<std::string>{"-ipadhd", "-ipad", ""} : std::vector<std::string>{"-ipad", ""};
    } else if (device.preferredModeSize == host::Size{640, 1136}) {
        suffixes = retina ? std::vector<std::string>{"-iphone5hd", "-hd", "-iphone5", ""}
                          : std::vector<std::string>{"-iphone5", ""};
    } else {
        suffixes = retina ? std::vector<std::string>{"-hd", ""} : std::vector<std::string>{""};
    }
    // A picture goes through the texture cache, which first drops the first of the device's suffixes
    // that the name carries ("a-hd.png" is looked up as "a.png" on a retina phone); a property list
    // is looked up by the name as asked.
    if (extension(twin) != ".plist") {
        // Longer suffixes must stand before their own beginnings: were "-ipad" tried before
        // "-ipadhd", "a-ipadhd.png" would become "ahd.png".
        for (const std::string& suffix : suffixes) {
            const std::string base = stem(twin);
            if (suffix.empty()) break;
            if (const size_t at = fileName(base).find(suffix); at != std::string::npos) {
                // The search covers the file name only, so the directory's length is added back:
                // "x/a-hd.png" has at = 1, keeps "x/a" and becomes "x/a.png".
                twin = base.substr(0, base.size() - fileName(base).size() + at) +
                       fileName(base).substr(at + suffix.size()) + extension(twin);
                break;
            }
        }
    }
    for (const std::string& suffix : suffixes) {
        const std::string base = stem(twin);
        // A name that already contains the suffix is tried as it stands, so "a-hd.plist" does not
        // turn into "a-hd-hd.plist".
        const std::string candidate =
            suffix.empty() || fileName(base).find(suffix) != std::string::npos ? twin : base + suffix + extension(twin);
        if (fs::is_regular_file(resources / candidate)) return resources / candidate;
    }
    return {};
}

fs::path resolvedSheetTexture(const fs::path& resources, const std::string& sheet, const host::DeviceProfile& device) {
    // The texture has the sheet's stem, but as a .png it goes through the suffix stripping that
    // the property list skips.
    return resolvedFile(resources, stem(sheet) + ".png", device);
}

GeneratedSet generateResources(const fs::path& resources, const fs::path& contactSheets, unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    // Everything in both directories is deleted first, so neither may hold anything worth keeping.
    // Both are removed before either is created, which also works when one lies inside the other.
    fs::remove_all(resources);
    fs::remove_all(contactSheets);
    fs::create_directories(resources);
    fs::create_directories(contactSheets);

    Tasks tasks;
    addSheetTasks(tasks, resources);
    addPictureTasks(tasks, resources);
    addLayoutTasks(tasks, resources);
    addMediaTasks(tasks, resources);
    // Returns once all files are written, or throws and leaves a partial set behind. The contact
    // sheets read these files, so they cannot join this run.
    tasks.run(threads);

    for (const host::DeviceProfile& device : deviceProfiles()) {
        tasks.add(1, [=] { writeContactSheet(resources, device, contactSheets / (device.name + ".png")); });
    }
    tasks.run(threads);

    GeneratedSet out;
    out.files = countFiles(resources);
    // Covers both runs, contact sheets included.
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace resgen
