// The platform's one way to open an address outside the application: the desktop's own handler for it
// (the browser). Only absolute http and https addresses with a host leave the application; anything else
// could reach local files or start programs, and an application's own scheme has no handler here. The
// address goes to `xdg-open` as one argument, spawned without a shell, and the child is reaped aside.
// Refusals and failures are logged. Any thread.
//
// Tests never reach the desktop: in a test process (DARIR_TEST set, as the test environment does for
// every test) an address with no launcher installed is refused, so a forgotten hook cannot start a browser.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/net/URL.h"

namespace host {

class URLOpener {
public:
    // True when the address was handed to the desktop (or to the test launcher); false, with a log
    // line, when it was refused or the desktop's opener could not start.
    static bool open(std::string_view address);
    static bool open(const base::URL& url) { return open(url.absoluteString()); }
    // An absolute http or https address with a host.
    [[nodiscard]] static bool isOpenable(std::string_view address);

    // Tests: what would be handed to the desktop goes to launcher instead (null: the desktop again).
    using Launcher = std::function<void(const std::string& address)>;
    static void setLauncherForTesting(Launcher launcher);
    // Tests of the spawning itself: this program (found on PATH like `xdg-open`) is started in its
    // place, also in a test process; empty: `xdg-open` again.
    static void setDesktopProgramForTesting(std::string program);
};

}  // namespace host
