// One step of OpenAL calls on the context current for the process, with the read of their error.
// OpenAL keeps one error per context for all threads, and the sound engine's context is called from
// the main thread (plays, stops, lent sources) and from a loader thread (loads): a call of one thread
// between another's call and its error read would take that error or put its own in its place. So
// every call into that context, and every switch of it, is made holding this lock; a call whose error
// counts clears the error first and reads it before the lock goes.
// Any thread; recursive, so a step may make another. Held over OpenAL calls only, never over decoding.
#pragma once

#include <atomic>
#include <mutex>

namespace audio {

class SharedContextLock {
public:
    SharedContextLock();
    ~SharedContextLock() { mutex().unlock(); }
    SharedContextLock(const SharedContextLock&) = delete;
    SharedContextLock& operator=(const SharedContextLock&) = delete;

    // For tests: run by a thread that finds the lock held by another, before it waits.
    using ContendedHook = void (*)();
    static void setContendedHookForTesting(ContendedHook hook) { contendedHook().store(hook); }

private:
    static std::recursive_mutex& mutex();
    static std::atomic<ContendedHook>& contendedHook();
};

}  // namespace audio
