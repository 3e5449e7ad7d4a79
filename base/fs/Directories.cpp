#include "base/fs/Directories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "base/text/Log.h"

namespace base {

namespace {

// Worker threads (attribution, defaults) may ask for folders while the process exits, after
// static destructors ran: the state lives for the process and is never destroyed.
struct State {
    std::mutex mutex;
    std::filesystem::path homeOverride;        // Guarded by mutex
    std::set<std::filesystem::path> reported;  // Guarded by mutex; folders whose creation failure was logged
    bool testHomeRemoved = false;              // Guarded by mutex; no folder is made again once the test home went
};

State& state() {
    static State* const instance = new State;
    return *instance;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::filesystem::path defaultHome() {
    if (std::string home = environment("DARIR_HOME"); !home.empty()) return home;
    // Test processes run side by side; each gets a home of its own unless the caller chose one.
    if (!environment("DARIR_TEST").empty()) {
        std::error_code ec;
        std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        static const std::filesystem::path& testHome =
            *new std::filesystem::path(tmp / ("darir-test-" + std::to_string(getpid())));
        // Removed when the test process ends; handlers registered later (saving defaults) run before.
        // A worker still writing at that point finds no folder instead of leaving a new one behind.
        static const bool cleanup = std::atexit([] {
            State& s = state();
            std::lock_guard<std::mutex> guard(s.mutex);
            s.testHomeRemoved = true;
            std::error_code ignored;
            std::filesystem::remove_all(testHome, ignored);
        }) == 0;
        (void)cleanup;
        return testHome;
    }
    if (std::string xdg = environment("XDG_DATA_HOME"); !xdg.empty() && xdg[0] == '/') {
        return std::filesystem::path(xdg) / "darir";
    }
    std::string user = environment("HOME");
    if (user.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) user = pw->pw_dir;
    }
    if (user.empty()) return std::filesystem::path("/tmp") / "darir";
    return std::filesystem::path(user) / ".local" / "share" / "darir";
}

std::filesystem::path ensure(std::filesystem::path dir) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.testHomeRemoved) return dir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        if (s.reported.insert(dir).second) {
            checkedLog("Could not create the folder %s: %s", dir.c_str(), ec.message().c_str());
        }
    }
    return dir;
}

std::filesystem::path currentHome() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.homeOverride.empty() ? defaultHome() : s.homeOverride;
}

}  // namespace

std::filesystem::path homeDirectory() { return ensure(currentHome()); }

void setHomeDirectory(const std::filesystem::path& home) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.homeOverride = home;
}

std::filesystem::path documentsDirectory() { return ensure(currentHome() / "Documents"); }
std::filesystem::path libraryDirectory() { return ensure(currentHome() / "Library"); }
std::filesystem::path cachesDirectory() { return ensure(currentHome() / "Library" / "Caches"); }
std::filesystem::path applicationSupportDirectory() { return ensure(currentHome() / "Library" / "Application Support"); }
std::filesystem::path preferencesDirectory() { return ensure(currentHome() / "Library" / "Preferences"); }
std::filesystem::path temporaryDirectory() { return ensure(currentHome() / "tmp"); }

}  // namespace base
