// Opens an address outside the app, in the desktop's own handler for it. Only http and https
// addresses are opened (anything else could reach local files or programs); the address goes to
// `xdg-open` as one argument, never through a shell. Main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class VDExternalOpener {
public:
    // True when the address was handed to the desktop.
    static bool open(std::string_view address);
    // An absolute http or https address with a host.
    [[nodiscard]] static bool isOpenable(std::string_view address);

    // Tests: what would be handed to the desktop goes here instead (null: the desktop again).
    static void setLauncherForTesting(std::function<void(const std::string& address)> launcher);
};
