#include "attribution/TRLPackageHandler.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "attribution/TRLLogger.h"
#include "attribution/testing/TrailTestEnvironment.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/fs/testing/FileSizeLimit.h"
#include "base/net/testing/Spin.h"
#include "base/text/Log.h"

namespace {
base::Ref<TRLActivityPackage> package(const std::string& path, int kind, const std::string& id) {
    auto p = base::make<TRLActivityPackage>();
    p->path = path;
    p->clientSdk = "ios4.5.0";
    p->activityKind = kind;
    p->parameters = {{"id", id}};
    return p;
}

std::vector<std::string> ids(const std::vector<base::Ref<TRLActivityPackage>>& packages) {
    std::vector<std::string> out;
    for (const auto& p : packages) out.push_back(p->parameters.at("id"));
    return out;
}

// Waits until the queue holds n packages (sending ends on another thread).
bool waitForQueueSize(TRLPackageHandler* handler, size_t n) {
    return base::testing::spinUntil([&] { return handler->packages().size() == n; });
}

// Session packages are answered, and so delivered, only after this many seconds: one stays in flight a while.
void answerSessionsAfter(TrailTestEnvironment& env, double seconds) {
    base::testing::TestRoute slow;
    slow.body = R"({"message":"ok"})";
    slow.contentType = "application/json";
    slow.delay = seconds;
    env.server.route("/session", slow);
}

// The ids the queue file holds, as a handler started now reads them.
std::vector<std::string> storedIds() {
    return ids(TRLPackageHandler::handlerWithActivityHandler(nullptr, true)->packages());
}

// Stores packages with these ids, then puts a folder in the queue file's place, which no read gets through even as
// root; the file waits aside for putBack.
struct UnreadableQueueFile {
    const std::filesystem::path path = TRLUtil::getFullFilename(TRLPackageHandler::kPackageQueueFilename);
    const std::filesystem::path aside = std::filesystem::path(path).concat(".aside");

    explicit UnreadableQueueFile(const std::vector<std::string>& stored) {
        auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
        for (const auto& id : stored) handler->addPackage(package("/event", TRLActivityKindEvent, id));
        EXPECT_TRUE(handler->waitUntilStored());
        std::filesystem::rename(path, aside);
        std::filesystem::create_directory(path);
    }
    void putBack() const {
        std::filesystem::remove(path);
        std::filesystem::rename(aside, path);
    }
};
}  // namespace

TEST(TRLPackageHandler, PostsAFormWithClientSdkAndSentAtLast) {
    TrailTestEnvironment env;
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    handler->addPackage(package("/session", TRLActivityKindSession, "s&1"));
    handler->sendFirstPackage();
    ASSERT_TRUE(env.server.waitForRequests(1));
    ASSERT_TRUE(waitForQueueSize(handler.get(), 0));
    const auto request = env.server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/session");
    EXPECT_EQ(request.headers.value("Client-Sdk"), "ios4.5.0");
    EXPECT_EQ(request.headers.value("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body.rfind("id=s%261&sent_at=", 0), 0u) << request.body;
    EXPECT_EQ(request.formFields().at("id"), "s&1");
}

// A logger put into the factory for a while (a test's) may have no other owner once it is taken out again.
TEST(TRLPackageHandler, KeepsTheLoggerItWasMadeWithAfterTheFactoryLetsItGo) {
    TrailTestEnvironment env;
    auto logger = base::make<TRLLogger>();
    TRLTrailFactory::setLogger(logger);
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
    handler->internalQueue()->sync([] {});
    TRLTrailFactory::setLogger(nullptr);
    base::Weak<TRLLogger> weak(logger.get());
    logger.reset();
    EXPECT_TRUE(weak.lock());
    base::LogCapture capture;
    handler->addPackage(package("/event", TRLActivityKindEvent, "e1"));
    handler->waitUntilStored();
    EXPECT_TRUE(capture.contains("Package handler wrote 1 packages"));
}

TEST(TRLPackageHandler, KeepsThePackageFirstAfterAServerErrorOrNoConnection) {
    TrailTestEnvironment env;
    env.answer("/event", R"({"message":"busy"})", 500);
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    base::LogCapture capture;
    handler->addPackage(package("/event", TRLActivityKindEvent, "e1"));
    handler->addPackage(package("/event", TRLActivityKindEvent, "e2"));
    handler->sendFirstPackage();
    ASSERT_TRUE(env.server.waitForRequests(1));
    ASSERT_TRUE(base::testing::spinUntil([&] { return capture.contains("Will retry later"); }));
    EXPECT_EQ(ids(handler->packages()), (std::vector<std::string>{"e1", "e2"}));

    // The in-flight token came back: the next trigger sends the same package again.
    env.answer("/event", R"({"message":"ok"})");
    handler->sendFirstPackage();
    ASSERT_TRUE(waitForQueueSize(handler.get(), 0));
    auto requests = env.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].formFields().at("id"), "e1");
    EXPECT_EQ(requests[2].formFields().at("id"), "e2");

    // Nobody listening: a connection error.
    TRLUtil::setBaseUrl(*base::URL::fromString("http://127.0.0.1:1"));
    base::LogCapture offline;
    handler->addPackage(package("/event", TRLActivityKindEvent, "e3"));
    handler->sendFirstPackage();
    ASSERT_TRUE(base::testing::spinUntil([&] { return offline.contains("Failed to track event ("); }));
    handler->sendFirstPackage();  // not stuck "already sending"
    ASSERT_TRUE(base::testing::spinUntil([&] {
        int failures = 0;
        for (const auto& m : offline.messages()) failures += m.find("Failed to track event (") != std::string::npos;
        return failures >= 2;
    }, 10));
    EXPECT_EQ(ids(handler->packages()), (std::vector<std::string>{"e3"}));
}

TEST(TRLPackageHandler, ClientErrorWithJsonCountsAsDelivered) {
    TrailTestEnvironment env;
    env.answer("/event", R"({"message":"bad token"})", 400);
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    base::LogCapture capture;
    handler->addPackage(package("/event", TRLActivityKindEvent, "e1"));
    handler->sendFirstPackage();
    ASSERT_TRUE(waitForQueueSize(handler.get(), 0));
    EXPECT_TRUE(capture.contains("\t[Trail]e: bad token"));
}

TEST(TRLPackageHandler, OneRequestInFlightAndClicksJumpTheQueue) {
    TrailTestEnvironment env;
    answerSessionsAfter(env, 0.5);
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    base::LogCapture capture;
    handler->addPackage(package("/session", TRLActivityKindSession, "s"));
    handler->addPackage(package("/event", TRLActivityKindEvent, "e"));
    handler->sendFirstPackage();
    handler->addPackage(package("/sdk_click", TRLActivityKindClick, "c"));
    handler->sendFirstPackage();
    EXPECT_EQ(ids(handler->packages()), (std::vector<std::string>{"s", "c", "e"}));
    EXPECT_TRUE(capture.contains("Package handler is already sending"));
    ASSERT_TRUE(waitForQueueSize(handler.get(), 0));
    auto requests = env.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/sdk_click");
    EXPECT_EQ(requests[2].path, "/event");
}

TEST(TRLPackageHandler, PausedSendsNothingAndTheQueueSurvivesARestart) {
    TrailTestEnvironment env;
    {
        auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
        base::LogCapture capture;
        handler->addPackage(package("/event", TRLActivityKindEvent, "e1"));
        handler->addPackage(package("/event", TRLActivityKindEvent, "e2"));
        handler->sendFirstPackage();
        handler->internalQueue()->sync([] {});
        EXPECT_TRUE(capture.contains("Package handler is paused"));
    }
    auto reopened = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    EXPECT_EQ(ids(reopened->packages()), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(reopened->packages()[0]->activityKind, TRLActivityKindEvent);
    EXPECT_EQ(env.server.requests().size(), 0u);
}

// The handler reads its queue file under the folder's lock, which another copy of the game may hold a while.
TEST(TRLPackageHandler, APauseMadeWhileTheQueueFileIsBusyHolds) {
    TrailTestEnvironment env;
    const auto folder = TRLUtil::getFullFilename(TRLPackageHandler::kPackageQueueFilename).parent_path();
    ASSERT_TRUE(base::FileManager::createDirectory(folder, true));
    base::FolderLock busy(folder);
    ASSERT_TRUE(busy.held());
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    handler->pauseSending();  // offline, say, before the handler has read its queue
    base::LogCapture capture;
    handler->addPackage(package("/event", TRLActivityKindEvent, "e1"));
    handler->sendFirstPackage();
    busy.release();
    EXPECT_EQ(ids(handler->packages()), (std::vector<std::string>{"e1"}));
    EXPECT_TRUE(handler->paused());
    EXPECT_TRUE(capture.contains("Package handler is paused"));
    EXPECT_EQ(env.server.requests().size(), 0u);
}

TEST(TRLPackageHandler, AddsArrivingTogetherAreWrittenOnceAndUnfinishedWritesAreClearedAtStart) {
    TrailTestEnvironment env;
    const auto path = TRLUtil::getFullFilename(TRLPackageHandler::kPackageQueueFilename);
    {
        auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
        base::LogCapture capture;
        handler->internalQueue()->sync([&] {
            // Queued behind this block, so that they arrive together.
            for (int i = 0; i < 300; ++i) handler->addPackage(package("/event", TRLActivityKindEvent, std::to_string(i)));
        });
        handler->internalQueue()->sync([] {});
        size_t writes = 0;
        for (const auto& line : capture.messages()) writes += line.find("Package handler wrote") != std::string::npos;
        EXPECT_EQ(writes, 1u);
    }
    // What a write killed before its rename leaves behind.
    for (const char* leftover : {".TrailIoPackageQueue.tmp-a1B2c3", ".TrailIoPackageQueue.tmp-zzzzzz"}) {
        ASSERT_TRUE(base::FileManager::writeAtomically(path.parent_path() / leftover, std::string_view("partial")));
    }
    auto reopened = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
    const auto packages = reopened->packages();
    ASSERT_EQ(packages.size(), 300u);
    EXPECT_EQ(packages.back()->parameters.at("id"), "299");
    EXPECT_EQ(*base::FileManager::contentsOfDirectory(path.parent_path()), (std::vector<std::string>{"TrailIoPackageQueue"}));
}

// A full disk fails the write that drops a delivered package. Until a write succeeds the queue stays to be written:
// the wait at termination says whether it got there, and writes once the disk has room, so the package is not sent
// again at the next launch.
TEST(TRLPackageHandler, AQueueWhoseWriteFailedIsWrittenAtTheNextWait) {
    TrailTestEnvironment env;
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    handler->addPackage(package("/event", TRLActivityKindEvent, "e1"));
    ASSERT_TRUE(handler->waitUntilStored());
    {
        base::testing::FileSizeLimit full(8);
        ASSERT_TRUE(full.applied());
        base::LogCapture capture;
        handler->sendFirstPackage();
        ASSERT_TRUE(waitForQueueSize(handler.get(), 0));
        handler->internalQueue()->sync([] {});
        EXPECT_TRUE(capture.contains("Failed to write package queue"));
        EXPECT_FALSE(handler->waitUntilStored());
    }
    EXPECT_TRUE(handler->waitUntilStored());
    EXPECT_TRUE(TRLPackageHandler::handlerWithActivityHandler(nullptr, true)->packages().empty());
    EXPECT_EQ(env.server.requests().size(), 1u);
}

TEST(TRLPackageHandler, DamagedQueueFileStartsEmpty) {
    TrailTestEnvironment env;
    const auto path = TRLUtil::getFullFilename(TRLPackageHandler::kPackageQueueFilename);
    base::FileManager::createDirectory(path.parent_path(), true);
    ASSERT_TRUE(base::FileManager::writeAtomically(path, std::string_view("<plist><dict></dict></plist>")));
    base::LogCapture capture;
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    EXPECT_TRUE(handler->packages().empty());
    EXPECT_TRUE(capture.contains("Failed to read package queue"));
}

// A queue file that stands there but cannot be read is no empty queue: it is kept and not written over, and the
// packages added meanwhile wait in memory. Once it reads (a send trigger alone reads it again), its packages join
// them ahead, and the file holds them all.
TEST(TRLPackageHandler, AQueueFileThatCannotBeReadIsKeptAndJoinedOnceItReads) {
    TrailTestEnvironment env;
    UnreadableQueueFile file({"old1", "old2"});
    base::LogCapture capture;
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
    handler->addPackage(package("/session", TRLActivityKindSession, "new1"));
    EXPECT_FALSE(handler->waitUntilStored());
    EXPECT_TRUE(capture.contains("Failed to read package queue file, which is kept"));
    EXPECT_TRUE(capture.contains("Package queue not written while its file cannot be read"));
    EXPECT_TRUE(std::filesystem::is_directory(file.path));
    EXPECT_EQ(ids(handler->packages()), (std::vector<std::string>{"new1"}));

    file.putBack();
    handler->sendFirstPackage();
    EXPECT_EQ(ids(handler->packages()), (std::vector<std::string>{"old1", "old2", "new1"}));
    EXPECT_TRUE(handler->waitUntilStored());
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"old1", "old2", "new1"}));
    EXPECT_EQ(env.server.requests().size(), 0u);
}

// The file's packages join behind a package in flight, whose delivery drops it alone: each package goes out once.
TEST(TRLPackageHandler, PackagesOfAQueueFileThatReadsLateJoinBehindTheOneInFlight) {
    TrailTestEnvironment env;
    answerSessionsAfter(env, 1);
    UnreadableQueueFile file({"old1", "old2"});
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    handler->addPackage(package("/session", TRLActivityKindSession, "new1"));
    handler->sendFirstPackage();
    ASSERT_TRUE(env.server.waitForRequests(1));

    file.putBack();
    handler->addPackage(package("/event", TRLActivityKindEvent, "new2"));
    EXPECT_TRUE(handler->waitUntilStored());
    EXPECT_EQ(ids(handler->packages()), (std::vector<std::string>{"new1", "old1", "old2", "new2"}));
    ASSERT_TRUE(waitForQueueSize(handler.get(), 0));
    std::vector<std::string> sent;
    for (const auto& request : env.server.requests()) sent.push_back(request.formFields().at("id"));
    EXPECT_EQ(sent, (std::vector<std::string>{"new1", "old1", "old2", "new2"}));
    EXPECT_TRUE(storedIds().empty());
}

// Two copies of the game started with one home: each reads the queue at its start and writes it after each change.
TEST(TRLPackageHandler, TwoCopiesSharingTheQueueFileKeepEachOthersPackages) {
    TrailTestEnvironment env;
    auto first = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
    auto second = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
    ASSERT_TRUE(first->packages().empty() && second->packages().empty());  // both have read the empty queue
    const auto stored = [] {
        auto reader = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
        return ids(reader->packages());
    };
    first->addPackage(package("/event", TRLActivityKindEvent, "a1"));
    first->waitUntilStored();
    second->addPackage(package("/event", TRLActivityKindEvent, "b1"));
    second->waitUntilStored();
    first->addPackage(package("/sdk_click", TRLActivityKindClick, "a2"));
    first->waitUntilStored();
    EXPECT_EQ(stored(), (std::vector<std::string>{"a1", "a2", "b1"}));

    // The first delivers its own; the second's stays for it (or the next launch) to send.
    first->resumeSending();
    first->sendFirstPackage();
    ASSERT_TRUE(waitForQueueSize(first.get(), 0));
    EXPECT_EQ(env.server.requests().size(), 2u);
    EXPECT_EQ(stored(), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(ids(second->packages()), (std::vector<std::string>{"b1"}));
}

// A package read back from a damaged queue file may name no address at all. It cannot ever be sent, so it must
// not stay first and hold back every package behind it. One from an edited file may name another server, which
// must not be sent the device's identifiers: it goes too, and so does one whose client header holds a line break or
// a NUL, which no request may carry. The server's own address spelt out in full is kept.
TEST(TRLPackageHandler, APackageThatCannotBeSentIsDroppedInsteadOfBlockingTheQueue) {
    TrailTestEnvironment env;
    {
        auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
        handler->addPackage(package("/bad path", TRLActivityKindEvent, "bad"));
        handler->addPackage(package("https://elsewhere.invalid/event", TRLActivityKindEvent, "away"));
        handler->addPackage(package("//elsewhere.invalid/event", TRLActivityKindEvent, "away2"));
        handler->addPackage(package("/another bad path", TRLActivityKindEvent, "bad2"));
        for (const char* clientSdk : {"ios4.5.0\r\nX-Injected: 1", "ios4.5.0\nX-Injected: 1"}) {
            auto split = package("/event", TRLActivityKindEvent, "split");
            split->clientSdk = clientSdk;
            handler->addPackage(split);
        }
        auto cut = package("/event", TRLActivityKindEvent, "cut");
        cut->clientSdk = std::string("ios4.5.0\0-edited", 16);
        handler->addPackage(cut);
        handler->addPackage(package("/event", TRLActivityKindEvent, "e1"));
        handler->addPackage(package("http://127.0.0.1:1/event", TRLActivityKindEvent, "away3"));
        handler->addPackage(package(env.server.url("/event").absoluteString(), TRLActivityKindEvent, "e2"));
        handler->addPackage(package("/last bad path", TRLActivityKindEvent, "bad3"));
        handler->waitUntilStored();
    }
    base::LogCapture capture;
    auto handler = TRLPackageHandler::handlerWithActivityHandler(nullptr, false);
    handler->sendFirstPackage();
    ASSERT_TRUE(waitForQueueSize(handler.get(), 0));
    EXPECT_TRUE(capture.contains("Failed to read activity package"));
    ASSERT_EQ(env.server.requests().size(), 2u);
    EXPECT_EQ(env.server.requests()[0].formFields().at("id"), "e1");
    EXPECT_EQ(env.server.requests()[1].formFields().at("id"), "e2");
    auto reopened = TRLPackageHandler::handlerWithActivityHandler(nullptr, true);
    EXPECT_TRUE(reopened->packages().empty());
}
