/*
 * Filters printf-style messages by level, formats them and prints them line by line. The level
 * methods are stamped out by one macro and meet in the virtual logLevel, which does no filtering
 * of its own, so a direct call to it prints whatever the logger's level is.
 */
#include "attribution/TRLLogger.h"

#include <cstdarg>

#include "base/text/Format.h"
#include "base/text/Log.h"

namespace {
// Assert has no case of its own: it shares "a" with any number outside the enum.
const char* letterFor(int level) {
    switch (level) {
        case TRLLogLevelVerbose: return "v";
        case TRLLogLevelDebug: return "d";
        case TRLLogLevelInfo: return "i";
        case TRLLogLevelWarn: return "w";
        case TRLLogLevelError: return "e";
        default: return "a";
    }
}
}  // namespace

// The level is tested before formatting, so a suppressed message costs no formatting. At level 4,
// warn passes (4 > 4 is false) and info returns (4 > 3).
#define TRL_LOG_METHOD(name, level)                    \
    void TRLLogger::name(const char* fmt, ...) {       \
        if (loglevel() > (level)) return;              \
        va_list args;                                  \
        va_start(args, fmt);                           \
        std::string message = base::vformat(fmt, args); \
        va_end(args);                                  \
        logLevel((level), message);                    \
    }

TRL_LOG_METHOD(verbose, TRLLogLevelVerbose)
TRL_LOG_METHOD(debug, TRLLogLevelDebug)
TRL_LOG_METHOD(info, TRLLogLevelInfo)
TRL_LOG_METHOD(warn, TRLLogLevelWarn)
TRL_LOG_METHOD(error, TRLLogLevelError)
TRL_LOG_METHOD(logAssert, TRLLogLevelAssert)

#undef TRL_LOG_METHOD

void TRLLogger::logLevel(int level, const std::string& message) {
    // An empty message still prints one empty line, and "a\n" prints "a" and then an empty line.
    size_t start = 0;
    while (true) {
        size_t end = message.find('\n', start);
        std::string line = message.substr(start, end == std::string::npos ? std::string::npos : end - start);
        base::log("\t[%s]%s: %s", "Trail", letterFor(level), line.c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

int TRLLogger::LogLevelFromString(std::string_view text) {
    if (text == "verbose") return TRLLogLevelVerbose;
    if (text == "debug") return TRLLogLevelDebug;
    if (text == "info") return TRLLogLevelInfo;
    if (text == "warn") return TRLLogLevelWarn;
    if (text == "error") return TRLLogLevelError;
    if (text == "assert") return TRLLogLevelAssert;
    return TRLLogLevelInfo;
}
