/*
 * Switches the OpenAL context on construction, if needed, and undoes that on destruction.
 */
#include "audio/engine/OwnContextScope.h"

namespace audio {

OwnContextScope::OwnContextScope(ALCcontext* own) : _previous(alcGetCurrentContext()) {
    if (_previous == own) return;
    if (host::alThreadContextsAvailable()) {
        _thread.emplace(own);
    } else {
        alcMakeContextCurrent(own);
        _madeCurrent = true;
    }
}

OwnContextScope::~OwnContextScope() {
    // _previous is null when none was current, which detaches the context again.
    if (_madeCurrent) alcMakeContextCurrent(_previous);
}

}  // namespace audio
