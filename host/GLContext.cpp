/*
 * Tracks the current context per thread in a borrowed pointer and numbers contexts from 1 with an
 * atomic counter.
 */
#include "host/GLContext.h"

#include <atomic>

namespace host {

namespace {
thread_local GLContext* tCurrent = nullptr;
}

uint64_t GLContext::nextSerial() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

GLContext* GLContext::current() { return tCurrent; }

void GLContext::setCurrent(GLContext* context) { tCurrent = context; }

void GLContext::clearCurrent() {
    // The native release comes first, as it is called through the pointer cleared next.
    if (tCurrent) tCurrent->releaseCurrent();
    tCurrent = nullptr;
}

void GLContext::forgetIfCurrent() {
    if (tCurrent == this) clearCurrent();
}

}  // namespace host
