#include "base/text/Log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "base/fs/SigpipeGuard.h"
#include "base/text/Format.h"

namespace base {
namespace {

std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}

// Guarded by handlerMutex(); a shared snapshot so that a handler runs
// without the lock held.
std::shared_ptr<const LogHandler>& handlerSlot() {
    static auto& slot = *new std::shared_ptr<const LogHandler>;
    return slot;
}

std::string linePrefix() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    return checkedFormat("%s.%03d %s[%d:%ld] ", date, static_cast<int>(millis), program_invocation_short_name,
                         static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
}

void writeAll(int fd, const std::string& text) {
    // Standard error may be a pipe or socket whose reader went away (a pager that quit, a journal that
    // restarted): the line is lost there, and the process must go on rather than end on SIGPIPE.
    const SigpipeGuard guard;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report it
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void emit(const std::string& message) {
    std::shared_ptr<const LogHandler> handler;
    {
        std::lock_guard<std::mutex> guard(handlerMutex());
        handler = handlerSlot();
    }
    if (handler) {
        (*handler)(message);
        return;
    }
    std::string line = linePrefix() + message;
    if (line.empty() || line.back() != '\n') line += '\n';
    // One write per line keeps lines from different threads apart.
    writeAll(STDERR_FILENO, line);
}

}  // namespace

void vlog(const char* fmt, va_list args) { emit(vformat(fmt, args)); }

void log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(vformat(fmt, args));
    va_end(args);
}

void checkedLog(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(vformat(fmt, args));
    va_end(args);
}

LogHandler setLogHandler(LogHandler handler) {
    auto fresh = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
    std::lock_guard<std::mutex> guard(handlerMutex());
    std::shared_ptr<const LogHandler> old = std::exchange(handlerSlot(), std::move(fresh));
    return old ? *old : LogHandler();
}

LogCapture::LogCapture()
    : _previous(setLogHandler([collected = _collected](const std::string& message) {
          std::lock_guard<std::mutex> guard(collected->mutex);
          collected->messages.push_back(message);
      })) {}

LogCapture::~LogCapture() { setLogHandler(std::move(_previous)); }

std::vector<std::string> LogCapture::messages() const {
    std::lock_guard<std::mutex> guard(_collected->mutex);
    return _collected->messages;
}

bool LogCapture::contains(std::string_view text) const {
    std::lock_guard<std::mutex> guard(_collected->mutex);
    return std::any_of(_collected->messages.begin(), _collected->messages.end(),
                       [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

}  // namespace base
