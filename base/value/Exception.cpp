/*
 * Captures the call stack while the exception is being constructed, before throwing unwinds it,
 * and prepares the text what() returns.
 */
#include "base/value/Exception.h"

#include <execinfo.h>

namespace base {

Exception::Exception(std::string name, std::string reason, Value userInfo)
    : _name(std::move(name)), _reason(std::move(reason)), _userInfo(std::move(userInfo)), _what(_name + ": " + _reason) {
    void* frames[128];
    // At most 128 frames are recorded; a deeper stack loses its outermost callers.
    const int count = backtrace(frames, 128);
    // Frame 0 is this constructor.
    for (int i = 1; i < count; ++i) _stack.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
}

void Exception::raise(std::string name, std::string reason) { throw Exception(std::move(name), std::move(reason)); }

}  // namespace base
