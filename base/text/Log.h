// Console log lines on standard error: "<date time.ms> <program>[<pid>:<tid>] <message>".
// Any thread; a line is written whole. Formats as base::format ("%@" included).
#pragma once

#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Writes one line; a final newline is added unless the message ends in one.
void log(const char* fmt, ...);
void vlog(const char* fmt, va_list args);
// The same, checked by the compiler; "%@" is refused.
void checkedLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Receives each formatted message (without prefix or added newline) instead
// of standard error; tests use it to read what was logged. An empty handler
// restores standard error. Returns the previous handler. The handler runs on
// whichever thread logs.
using LogHandler = std::function<void(const std::string& message)>;
LogHandler setLogHandler(LogHandler handler);

// Collects every message logged while it lives, for tests; restores the
// previous handler when destroyed. Captures nest (the innermost collects).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<std::string> messages() const;
    // Whether any message contains text.
    [[nodiscard]] bool contains(std::string_view text) const;

private:
    // Shared with the handler: another thread may be inside it after the capture has ended.
    struct Collected {
        std::mutex mutex;
        std::vector<std::string> messages;  // Guarded by mutex
    };
    std::shared_ptr<Collected> _collected = std::make_shared<Collected>();
    LogHandler _previous;
};

}  // namespace base
