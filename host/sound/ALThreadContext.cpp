/*
 * Looks up OpenAL's per-thread context functions once for the process; a scope then uses them to
 * save, switch and restore the calling thread's context.
 */
#include "host/sound/ALThreadContext.h"

namespace host {

namespace {

using SetThreadContextFn = ALCboolean(ALC_APIENTRY*)(ALCcontext*);
using GetThreadContextFn = ALCcontext*(ALC_APIENTRY*)();

struct ThreadContextApi {
    SetThreadContextFn set = nullptr;
    GetThreadContextFn get = nullptr;

    static const ThreadContextApi& shared() {
        static const ThreadContextApi api = [] {
            ThreadContextApi a;
            // Without the extension both pointers stay null, and alThreadContextsAvailable() then
            // answers false.
            if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) {
                a.set = reinterpret_cast<SetThreadContextFn>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
                a.get = reinterpret_cast<GetThreadContextFn>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
            }
            return a;
        }();
        return api;
    }
};

}  // namespace

bool alThreadContextsAvailable() {
    const ThreadContextApi& api = ThreadContextApi::shared();
    return api.set && api.get;
}

// The earlier context is read before the switch. Null means the thread had none of its own;
// restoring null returns it to the process-wide one.
ALContextScope::ALContextScope(ALCcontext* context) : _previous(ThreadContextApi::shared().get()) {
    ThreadContextApi::shared().set(context);
}

ALContextScope::~ALContextScope() { ThreadContextApi::shared().set(_previous); }

}  // namespace host
