#include "base/text/Log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/core/Ref.h"

namespace base {
namespace {

TEST(Log, CaptureSeesExactMessages) {
    LogCapture capture;
    const Ref<Object> obj = make<Object>();
    log("engine: %s %d", "ready", 2);
    log("[Loom] %@", static_cast<const Object*>(nullptr));
    checkedLog("ends in newline\n");
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"engine: ready 2", "[Loom] (null)", "ends in newline\n"}));
    EXPECT_TRUE(capture.contains("ready"));
    EXPECT_FALSE(capture.contains("absent"));
}

TEST(Log, CapturesNestAndRestore) {
    LogCapture outer;
    {
        LogCapture inner;
        log("inner");
        EXPECT_EQ(inner.messages().size(), 1u);
    }
    log("outer");
    EXPECT_EQ(outer.messages(), std::vector<std::string>{"outer"});
}

TEST(Log, LinesFromThreadsStayWhole) {
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) log("thread %d line %d", t, i);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(capture.messages().size(), 400u);
}

TEST(Log, ACaptureMayEndWhileAnotherThreadIsInsideIt) {
    // The logging thread may have taken the capture's handler just before the capture ended; the
    // capture's memory must outlive that call (the address sanitizer sees it otherwise).
    LogCapture outer;
    std::atomic<bool> stop = false, started = false;
    std::thread logger([&] {
        while (!stop) {
            log("a line from another thread");
            started = true;
        }
    });
    // On a loaded machine the logger may not run before the loop ends; the race needs it running.
    while (!started) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
        LogCapture inner;
        std::this_thread::yield();
    }
    while (!outer.contains("a line from another thread")) std::this_thread::yield();
    stop = true;
    logger.join();
}

// The real sink: one line on standard error with a prefix and the message as given.
TEST(Log, WritesPrefixedLineToStandardError) {
    char path[] = "/tmp/darir-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    log("hello %s", "there");
    log("two\n");
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    std::string first, second, rest;
    std::getline(text, first);
    std::getline(text, second);
    std::getline(text, rest);
    EXPECT_NE(first.find("[" + std::to_string(getpid()) + ":"), std::string::npos) << first;
    EXPECT_TRUE(first.ends_with("] hello there")) << first;
    EXPECT_TRUE(second.ends_with("] two")) << second;
    EXPECT_TRUE(rest.empty() && text.eof());
}

// Standard error may be a pipe whose reader went away (a pager that quit, a journal that restarted): the line is
// lost there, and the process goes on.
TEST(LogDeathTest, ALineToAPipeNobodyReadsDoesNotEndTheProcess) {
    EXPECT_EXIT(
        {
            // SIGPIPE as a process starts with it, whatever the test runner chose.
            std::signal(SIGPIPE, SIG_DFL);
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
            int fds[2];
            if (::pipe(fds) != 0) std::_Exit(2);
            ::close(fds[0]);
            ::dup2(fds[1], STDERR_FILENO);
            log("nobody reads this");
            log("nor this");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace base
