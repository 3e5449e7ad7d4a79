// Makes an engine's own context the one OpenAL calls reach while the scope lives, when another or none is
// current: an interruption leaves no context current, and a gain set or muted meanwhile was lost. For this
// thread alone where OpenAL allows, else for the process (the caller holds audio::SharedContextLock), the
// one before put back after. Any thread.
#pragma once

#include <AL/alc.h>

#include <optional>

#include "host/sound/ALThreadContext.h"

namespace audio {

class OwnContextScope {
public:
    explicit OwnContextScope(ALCcontext* own);
    ~OwnContextScope();
    OwnContextScope(const OwnContextScope&) = delete;
    OwnContextScope& operator=(const OwnContextScope&) = delete;

private:
    ALCcontext* const _previous;
    std::optional<host::ALContextScope> _thread;
    bool _madeCurrent = false;
};

}  // namespace audio
