// Runs one test scenario in a fresh copy of the test binary: forked and at once replaced by exec, so the child
// inherits none of the test process's threads or locks. No core dump is left; output goes to /dev/null.
// For crash tests; one thread at a time.
#pragma once

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace crashtest {

struct ChildOptions {
    std::string testFilter;            // the gtest filter that runs the child's side
    std::vector<std::string> env;      // "NAME=value" entries added to this process's environment
    bool traced = false;               // started under ptrace, as a debugger would
};

inline pid_t spawnChild(const ChildOptions& options) {
    // Under a sanitizer the child's fatal signals are left to the crash handlers under test.
    const std::string signals = "handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0:"
                                "handle_sigtrap=0";
    struct Options {
        std::string name, value;
        bool seen = false;
    } sanitizers[] = {{"ASAN_OPTIONS=", signals + ":detect_leaks=0"}, {"TSAN_OPTIONS=", signals}};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
        for (Options& sanitizer : sanitizers) {
            if (env.back().starts_with(sanitizer.name)) {
                env.back() += ":" + sanitizer.value;
                sanitizer.seen = true;
            }
        }
    }
    for (const Options& sanitizer : sanitizers) {
        if (!sanitizer.seen) env.push_back(sanitizer.name + sanitizer.value);
    }
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string filter = "--gtest_filter=" + options.testFilter;
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        if (options.traced) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execle("/proc/self/exe", "crash-child", filter.c_str(), "--gtest_catch_exceptions=0",
               static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    return pid;
}

// The child's wait status. A traced child gets every signal passed on, except the stop at exec.
inline int waitChild(pid_t pid, bool traced = false) {
    int status = 0;
    for (;;) {
        waitpid(pid, &status, 0);
        if (!traced || !WIFSTOPPED(status)) return status;
        const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
    }
}

// A test process's private home is removed when it exits, which a child that ends by a signal or _exit
// never does: the parent removes what the child left ("darir-test-<pid>-..." in the temporary folder).
inline void removeChildHome(pid_t pid) {
    std::error_code ec;
    const std::string prefix = "darir-test-" + std::to_string(pid) + "-";
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::vector<std::filesystem::path> left;
    for (std::filesystem::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(prefix)) left.push_back(it->path());
    }
    for (const auto& path : left) std::filesystem::remove_all(path, ec);
}

inline int runChild(const ChildOptions& options) {
    const pid_t pid = spawnChild(options);
    const int status = waitChild(pid, options.traced);
    removeChildHome(pid);
    return status;
}

}  // namespace crashtest
