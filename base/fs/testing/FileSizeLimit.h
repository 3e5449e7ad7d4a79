// A limit on the size of the files the process writes, standing for a full disk: a write past it writes what
// fits and then fails (EFBIG) instead of ending the process. The old limit comes back when it goes. For tests;
// one thread, and no other test writing meanwhile (the limit is the whole process's).
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace base::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &_saved) != 0) return;
        _previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        _applied = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (_applied) setrlimit(RLIMIT_FSIZE, &_saved);
        if (_previous != SIG_ERR) std::signal(SIGXFSZ, _previous);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    [[nodiscard]] bool applied() const { return _applied; }

private:
    rlimit _saved{};
    void (*_previous)(int) = SIG_ERR;
    bool _applied = false;
};

}  // namespace base::testing
