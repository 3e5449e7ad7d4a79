#include "host/URLOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "base/text/Log.h"
#include "base/text/StringUtils.h"
#include "base/thread/detail/DetachedThread.h"

extern char** environ;

namespace host {
namespace {

struct Hooks {
    std::mutex mutex;
    URLOpener::Launcher launcher;  // Guarded by mutex.
    std::string program;           // Guarded by mutex.
};

Hooks& hooks() {
    static auto* value = new Hooks();  // never destroyed: an opener may run while the process exits
    return *value;
}

bool isTestProcess() {
    static const bool test = [] {
        const char* flag = std::getenv("DARIR_TEST");
        return flag && *flag;
    }();
    return test;
}

bool spawnDesktopOpener(const std::string& program, const std::string& address) {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = 0;
    if (int failure = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); failure != 0) {
        base::checkedLog("Could not open %s: %s did not start (%d)", address.c_str(), program.c_str(), failure);
        return false;
    }
    // Reaped aside, so the opener leaves no zombie and the caller does not wait for the browser; made
    // detached, as base's threads are, so the leak checker never mistakes a later thread for it.
    try {
        base::detail::startDetachedThread([pid] { waitpid(pid, nullptr, 0); });
    } catch (const std::system_error& error) {
        // The opener runs all the same; only its exit goes unread. Callers (delegates, completions)
        // must not see an exception for that.
        base::checkedLog("Opening %s: no thread to reap %s (%s)", address.c_str(), program.c_str(), error.what());
    }
    return true;
}

}  // namespace

bool URLOpener::isOpenable(std::string_view address) {
    std::optional<base::URL> url = base::URL::fromString(address);
    if (!url || !url->hasAuthority() || url->host().empty()) return false;
    const std::string scheme = base::asciiLowercase(url->scheme());
    return scheme == "http" || scheme == "https";
}

bool URLOpener::open(std::string_view address) {
    if (!isOpenable(address)) {
        // Escaped: the address comes from outside and must not break the log line.
        base::checkedLog("Not opening %s: only http and https addresses leave the app",
                         base::percentEscape(address).c_str());
        return false;
    }
    const std::string text(address);
    Launcher launcher;
    std::string program;
    {
        std::lock_guard lock(hooks().mutex);
        launcher = hooks().launcher;
        program = hooks().program;
    }
    if (launcher) {
        launcher(text);
        return true;
    }
    if (program.empty()) {
        if (isTestProcess()) {
            base::checkedLog("Not opening %s: tests open nothing outside (install a launcher)", text.c_str());
            return false;
        }
        program = "xdg-open";
    }
    return spawnDesktopOpener(program, text);
}

void URLOpener::setLauncherForTesting(Launcher launcher) {
    std::lock_guard lock(hooks().mutex);
    hooks().launcher = std::move(launcher);
}

void URLOpener::setDesktopProgramForTesting(std::string program) {
    std::lock_guard lock(hooks().mutex);
    hooks().program = std::move(program);
}

}  // namespace host
