// An OpenGL ES 2.0 context, current on at most one thread at a time. A context made by
// createSharedContext() may be used on another thread. Owned by its surface or by whoever asked for it.
#pragma once

#include <cstdint>

#include "base/core/Object.h"
#include "base/core/Ref.h"

namespace host {

class GLContext : public base::Object {
public:
    // Binds the context (with its surface, if it has one) to the calling thread. False on failure.
    [[nodiscard]] virtual bool makeCurrent() = 0;
    [[nodiscard]] bool isCurrent() const { return current() == this; }
    // A number no other context of this process has or will have, even one made later at this
    // one's address: what caches of per-context state compare to know their context.
    [[nodiscard]] uint64_t serial() const { return _serial; }

    // A new context in this context's share group: textures and buffers made in one are seen by
    // the other. Call on the thread that made this context; use the result on any one thread.
    // Null on failure.
    [[nodiscard]] virtual base::Ref<GLContext> createSharedContext() = 0;

    // The context current on the calling thread, or null.
    [[nodiscard]] static GLContext* current();
    // Unbinds whatever context is current on the calling thread.
    static void clearCurrent();

protected:
    static void setCurrent(GLContext* context);
    // Subclasses unbind themselves from the calling thread when they die.
    void forgetIfCurrent();
    // The native release of the calling thread's binding.
    virtual void releaseCurrent() = 0;

private:
    const uint64_t _serial = nextSerial();
    static uint64_t nextSerial();
};

}  // namespace host
