// The attribution SDK's levelled console logger: each line printed as "\t[Trail]<letter>: <line>".
// Any thread. The shared instance comes from TRLTrailFactory::logger().
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "base/core/Object.h"

enum TRLLogLevel {
    TRLLogLevelVerbose = 1,
    TRLLogLevelDebug = 2,
    TRLLogLevelInfo = 3,
    TRLLogLevelWarn = 4,
    TRLLogLevelError = 5,
    TRLLogLevelAssert = 6,
};

class TRLLogger : public base::Object {
public:
    void setLogLevel(int level) { _loglevel.store(level, std::memory_order_relaxed); }
    [[nodiscard]] int loglevel() const { return _loglevel.load(std::memory_order_relaxed); }

    // Formats as base::format ("%@" takes a const base::Object*); prints only when the level is at or
    // above the logger's level (0, the start value, prints everything).
    void verbose(const char* fmt, ...);
    void debug(const char* fmt, ...);
    void info(const char* fmt, ...);
    void warn(const char* fmt, ...);
    void error(const char* fmt, ...);
    // The assert level ("a"); named so because assert is a macro.
    void logAssert(const char* fmt, ...);

    // Splits the message on "\n" and prints each line. Subclasses may send lines elsewhere.
    virtual void logLevel(int level, const std::string& message);

    // "verbose" … "assert" (case-sensitive); anything else is info.
    [[nodiscard]] static int LogLevelFromString(std::string_view text);

private:
    std::atomic<int> _loglevel{0};
};
