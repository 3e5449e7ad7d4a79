#include "base/fs/Directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "base/fs/ProcessHomes.h"
#include "base/text/Log.h"

namespace base {

namespace {

// Worker threads (attribution, defaults) may ask for folders while the process exits, after
// static destructors ran: the state lives for the process and is never destroyed.
struct State {
    std::mutex mutex;
    std::filesystem::path homeOverride;        // Guarded by mutex
    std::set<std::filesystem::path> reported;  // Guarded by mutex; folders whose creation failure was logged
    std::set<std::filesystem::path> closed;    // Guarded by mutex; default homes whose mode was checked
    bool testHomeRemoved = false;              // Guarded by mutex; no folder is made again once the process home went
};

State& state() {
    static State* const instance = new State;
    return *instance;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A private folder of this process in the shared temporary folder (mkdtemp: unpredictable name, mode
// 0700), named with the first caller's prefix and removed when the process ends; handlers registered later (saving
// defaults) run before. A worker still writing at that point finds no folder instead of leaving a new one behind.
// Folders of the same kind left by processes that ended without exiting (a death test's child, a crash child, a
// time-out) go when one is made and when one is removed.
const std::filesystem::path& processHome(const char* prefix) {
    static const std::filesystem::path& home = *new std::filesystem::path([prefix] {
        std::error_code ec;
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        detail::removeHomesOfEndedProcesses(tmp, prefix);
        std::filesystem::path made = detail::makeProcessHome(tmp, prefix);
        if (made.empty()) {
            checkedLog("Could not create a folder in %s: %s", tmp.c_str(), std::strerror(errno));
            return made;
        }
        static const pid_t owner = getpid();
        static const std::filesystem::path& parent = *new std::filesystem::path(tmp);
        static const std::string& kind = *new std::string(prefix);
        std::atexit([] {
            // A forked child (a death test) that exits has the parent's folder, and leaves it alone.
            if (getpid() == owner) {
                State& s = state();
                std::lock_guard<std::mutex> guard(s.mutex);
                s.testHomeRemoved = true;
                std::error_code ignored;
                std::filesystem::remove_all(home, ignored);
            }
            detail::removeHomesOfEndedProcesses(parent, kind);
        });
        return made;
    }());
    return home;
}

struct Home {
    std::filesystem::path path;
    bool ours = false;  // a folder only this application names (the default location), not one a caller chose
};

Home defaultHome() {
    if (std::string home = environment("DARIR_HOME"); !home.empty()) return {home};
    // Test processes run side by side; each gets a home of its own unless the caller chose one.
    if (!environment("DARIR_TEST").empty()) return {processHome("darir-test-"), true};
    if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg[0] == '/') {
        return {std::filesystem::path(xdg) / "darir", true};
    }
    std::string user = environment("HOME");
    if (user.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) user = pw->pw_dir;
    }
    // No home at all: a name of our choosing in the shared /tmp could be taken by anyone first.
    if (user.empty()) return {processHome("darir-"), true};
    return {std::filesystem::path(user) / ".local" / "share" / "darir", true};
}

// The home holds the kits' tokens, identifiers, queued records and crash reports, so only its owner may
// enter it: it is made with mode 0700 (also when made again after a test removed it), and the default
// folder, found open from an older launch, is closed once per process. A folder the caller chose and that
// exists already keeps its mode.
void makePrivateLocked(State& s, const Home& home) {
    if (home.path.empty()) return;
    std::error_code ec;
    if (home.path.has_parent_path()) std::filesystem::create_directories(home.path.parent_path(), ec);
    if (::mkdir(home.path.c_str(), 0700) != 0 && errno != EEXIST) return;  // reported when its folders fail
    if (!home.ours || !s.closed.insert(home.path).second) return;
    struct stat st{};
    if (::lstat(home.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & 077) != 0) {
        ::chmod(home.path.c_str(), st.st_mode & 0700);
    }
}

std::filesystem::path ensure(const Home& home, const std::filesystem::path& folder = {}) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    const std::filesystem::path dir = folder.empty() ? home.path : home.path / folder;
    if (s.testHomeRemoved || home.path.empty()) return dir;  // no home could be made: nothing is made anywhere
    makePrivateLocked(s, home);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        if (s.reported.insert(dir).second) {
            checkedLog("Could not create the folder %s: %s", dir.c_str(), ec.message().c_str());
        }
    }
    return dir;
}

Home currentHome() {
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.mutex);
        if (!s.homeOverride.empty()) return {s.homeOverride};
    }
    return defaultHome();
}

}  // namespace

std::filesystem::path homeDirectory() { return ensure(currentHome()); }

void setHomeDirectory(const std::filesystem::path& home) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.homeOverride = home;
}

std::filesystem::path documentsDirectory() { return ensure(currentHome(), "Documents"); }
std::filesystem::path libraryDirectory() { return ensure(currentHome(), "Library"); }
std::filesystem::path cachesDirectory() { return ensure(currentHome(), std::filesystem::path("Library") / "Caches"); }
std::filesystem::path applicationSupportDirectory() {
    return ensure(currentHome(), std::filesystem::path("Library") / "Application Support");
}
std::filesystem::path preferencesDirectory() {
    return ensure(currentHome(), std::filesystem::path("Library") / "Preferences");
}
std::filesystem::path temporaryDirectory() { return ensure(currentHome(), "tmp"); }

}  // namespace base
