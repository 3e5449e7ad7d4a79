/*
 * Hands a web address to the desktop by starting xdg-open in a process of its own. The check for
 * http or https and a host comes before either way out, so a launcher set by a test sees just what
 * the desktop would have been given.
 */
#include "xpromo/VDExternalOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "base/net/URL.h"
#include "base/text/Log.h"
#include "base/text/StringUtils.h"

extern char** environ;

namespace {

// Made on first use and left undeleted, so no order of static construction or destruction can
// reach it too early or too late.
std::function<void(const std::string&)>& testLauncher() {
    static auto* launcher = new std::function<void(const std::string&)>();
    return *launcher;
}

bool launchDesktopOpener(const std::string& address) {
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = 0;
    if (int failure = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ); failure != 0) {
        base::checkedLog("Could not open %s: xdg-open did not start (%d)", address.c_str(), failure);
        return false;
    }
    // Reaped aside, so the opener leaves no zombie and the caller does not wait for the browser.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace

bool VDExternalOpener::isOpenable(std::string_view address) {
    std::optional<base::URL> url = base::URL::fromString(address);
    if (!url || !url->hasAuthority() || url->host().empty()) return false;
    const std::string scheme = base::asciiLowercase(url->scheme());
    return scheme == "http" || scheme == "https";
}

bool VDExternalOpener::open(std::string_view address) {
    if (!isOpenable(address)) {
        base::checkedLog("Not opening %.*s: only http and https addresses leave the app", int(address.size()),
                         address.data());
        return false;
    }
    // A string_view need not end in a null, and the argument list needs a C string.
    const std::string text(address);
    if (testLauncher()) {
        testLauncher()(text);
        return true;
    }
    return launchDesktopOpener(text);
}

void VDExternalOpener::setLauncherForTesting(std::function<void(const std::string&)> launcher) {
    testLauncher() = std::move(launcher);
}
