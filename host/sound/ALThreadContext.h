// OpenAL contexts current on one thread only (the thread-local context extension), so that a
// player with a context of its own never disturbs the context that the sound engine made current
// for the process. Any thread.
#pragma once

#include <AL/alc.h>

namespace host {

// True when OpenAL lets a thread have a context of its own.
[[nodiscard]] bool alThreadContextsAvailable();

// Makes a context current on this thread for the scope's life, then puts back the one before.
// Only made where alThreadContextsAvailable() is true.
class ALContextScope {
public:
    explicit ALContextScope(ALCcontext* context);
    ~ALContextScope();
    ALContextScope(const ALContextScope&) = delete;
    ALContextScope& operator=(const ALContextScope&) = delete;

private:
    ALCcontext* _previous;
};

}  // namespace host
