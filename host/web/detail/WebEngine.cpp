#include "host/web/detail/WebEngine.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/text/Log.h"
#include "base/thread/RunLoop.h"
#include "base/thread/Timer.h"

namespace host::detail {

namespace {

// How often the main run loop lets the engine's loop serve what arrived while a page is open.
constexpr double kPumpInterval = 0.005;
// Tries at the display when it refuses the first connection, this far apart.
constexpr int kDisplayAttempts = 5;
constexpr gulong kDisplayRetryMicroseconds = 200000;

struct EngineState {
    bool tried = false;
    bool started = false;
    bool sandboxed = false;
    WebKitWebContext* context = nullptr;
    int pumpUsers = 0;
    base::Ref<base::Timer> pump;
};

EngineState& state() {
    static EngineState* s = new EngineState;  // lives for the process, as GTK does
    return *s;
}

// Pages run in the engine's sandbox unless this machine cannot make one (no bubblewrap, or no
// namespaces for it, as in some containers): then the engine would not start at all.
bool machineCanSandbox() {
    gchar* argv[] = {const_cast<gchar*>("bwrap"), const_cast<gchar*>("--ro-bind"), const_cast<gchar*>("/"),
                     const_cast<gchar*>("/"),     const_cast<gchar*>("--unshare-all"),
                     const_cast<gchar*>("true"),  nullptr};
    gint status = -1;
    GError* error = nullptr;
    gboolean ran = g_spawn_sync(nullptr, argv, nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, nullptr, nullptr, &status, &error);
    if (error) g_error_free(error);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

// The game has no downloads: what a page offers to save (an attachment, a link marked for
// download) would otherwise land in the player's download folder unasked.
void refuseDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    base::checkedLog("web view: a page's download was refused");
    webkit_download_cancel(download);
}

void serveEngine() {
    // A bounded number of dispatches per turn, so a busy page cannot starve the game's loop.
    for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

}  // namespace

bool WebEngine::start() {
    EngineState& s = state();
    if (s.tried) return s.started;
    s.tried = true;
    // A display that is there but busy can refuse a connection for a moment: it is asked a few times.
    // GTK would otherwise adopt the user's locale for the whole process, and with it a decimal comma in
    // every printf and strtod: numbers the services send and the files they keep must not change with it.
    gtk_disable_setlocale();
    bool connected = false;
    for (int attempt = 0; attempt < kDisplayAttempts && !connected; ++attempt) {
        if (attempt > 0) g_usleep(kDisplayRetryMicroseconds);
        connected = gtk_init_check(nullptr, nullptr);
    }
    if (!connected) {
        base::checkedLog("web view: no display to show pages on");
        return false;
    }
    s.context = webkit_web_context_get_default();
    s.sandboxed = machineCanSandbox();
    if (s.sandboxed) {
        webkit_web_context_set_sandbox_enabled(s.context, TRUE);
    } else {
        base::checkedLog("web view: this machine cannot sandbox pages; they run unsandboxed");
    }
    webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_signal_connect(s.context, "download-started", G_CALLBACK(refuseDownload), nullptr);
    s.started = true;
    return true;
}

WebKitWebContext* WebEngine::context() { return state().context; }

void WebEngine::retainPump() {
    EngineState& s = state();
    if (s.pumpUsers++ > 0) return;
    s.pump = base::Timer::scheduledTimerWithTimeInterval(kPumpInterval, true, [](base::Timer*) { serveEngine(); });
}

void WebEngine::releasePump() {
    EngineState& s = state();
    if (--s.pumpUsers > 0) return;
    if (s.pump) s.pump->invalidate();
    s.pump = nullptr;
}

bool WebEngine::turnUntil(const std::function<bool()>& done, double seconds) {
    bool timedOut = false;
    guint timeout = g_timeout_add(guint(seconds * 1000), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timedOut);
    while (!done() && !timedOut) g_main_context_iteration(nullptr, TRUE);
    if (!timedOut) g_source_remove(timeout);
    return done();
}

}  // namespace host::detail
