/*
 * Formats printf-style messages into prefixed console lines behind an atomic switch that starts
 * off and is tested before any formatting, so disabled calls cost little.
 */
#include "xpromo/VDDebug.h"

#include <atomic>
#include <cstdarg>

#include "base/text/Format.h"
#include "base/text/Log.h"

namespace {
std::atomic<bool> gEnabled{false};
}

void VDDebug::setEnabled(bool enabled) { gEnabled = enabled; }

bool VDDebug::isEnabled() { return gEnabled; }

void VDDebug::log(const char* fmt, ...) {
    if (!gEnabled) return;
    va_list args;
    va_start(args, fmt);
    std::string message = base::vformat(fmt, args);
    va_end(args);
    base::log("VilkoSproutKit.Native -> %s", message.c_str());
}
