#include "host/GLContext.h"

namespace host {

namespace {
thread_local GLContext* tCurrent = nullptr;
}

GLContext* GLContext::current() { return tCurrent; }

void GLContext::setCurrent(GLContext* context) { tCurrent = context; }

void GLContext::clearCurrent() {
    if (tCurrent) tCurrent->releaseCurrent();
    tCurrent = nullptr;
}

void GLContext::forgetIfCurrent() {
    if (tCurrent == this) clearCurrent();
}

}  // namespace host
