// The browser engine under every web view: GTK and the engine's shared context, made on first use,
// and the engine's event loop turned from the main run loop while any web view lives. Main thread only.
#pragma once

#include <functional>

typedef struct _WebKitWebContext WebKitWebContext;

namespace host::detail {

class WebEngine {
public:
    // False (with a log line) when there is no display to show pages on.
    static bool start();
    static WebKitWebContext* context();

    // Each live web view holds the engine's loop turning from the main run loop.
    static void retainPump();
    static void releasePump();

    // Turns the engine's loop (only it) until done() holds or `seconds` pass; true when done.
    static bool turnUntil(const std::function<bool()>& done, double seconds);
};

}  // namespace host::detail
