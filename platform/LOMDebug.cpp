/*
 * Keeps one atomic flag, off at first, and tests it before any formatting, so a suppressed line
 * costs little.
 */
#include "platform/LOMDebug.h"

#include <atomic>
#include <cstdarg>

#include "base/text/Log.h"

namespace {
std::atomic<bool> debugEnabled{false};
}

bool LOMIsDebugEnabled() { return debugEnabled.load(); }
void LOMSetDebugEnabled(bool on) { debugEnabled.store(on); }

void LOMDebugLog(const char* fmt, ...) {
    if (!debugEnabled.load()) return;
    va_list args;
    va_start(args, fmt);
    base::vlog(fmt, args);
    va_end(args);
}
