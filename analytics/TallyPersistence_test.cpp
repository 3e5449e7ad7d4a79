#include "analytics/Tally.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analytics/TallyArchive.h"
#include "analytics/testing/TallyTestSupport.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/fs/testing/FileSizeLimit.h"
#include "base/text/Log.h"

namespace {

using tallytest::TallyTest;
using base::Value;

void archiveNow(Tally* tally) {
    tally->serialQueue()->sync([tally] { tally->archive(); });
}

TEST_F(TallyTest, FirstLaunchStartsEmpty) {
    auto tally = makeTally("fresh");
    EXPECT_TRUE(tally->eventsQueue().empty());
    EXPECT_TRUE(tally->peopleQueue().empty());
    EXPECT_TRUE(tally->currentSuperProperties().empty());
    EXPECT_EQ(tally->distinctId().size(), 36u);
    EXPECT_EQ(tally->filePathForData("events"), base::libraryDirectory() / "tally-fresh-events.plist");
}

TEST_F(TallyTest, QueuesIdentityAndMarksSurviveANewInstance) {
    Value::Array events, people;
    std::string id;
    {
        auto first = makeTally("keep");
        first->setNameTag("Ada");
        first->registerSuperProperties(Value::dictionary({{"plan", "free"}, {"$class", "mine"}}));
        first->people()->set(Value::dictionary({{"waiting", true}}));  // unidentified
        first->timeEvent("Level");
        first->track("Level", Value::dictionary(
                                  {{"at", base::Date(1700000000.5)}, {"none", Value()}, {"f", 1.5f}, {"d", 2.25},
                                   {"big", Value::unsignedInteger(UINT64_MAX)}}));
        first->timeEvent("Pending");
        first->addShownNotification(4);
        first->addShownSurveyCollection(9);
        archiveNow(first.get());
        events = first->eventsQueue();
        people = first->peopleQueue();
        id = first->distinctId();
    }
    auto second = makeTally("keep");
    EXPECT_EQ(second->eventsQueue(), events);
    EXPECT_TRUE(second->eventsQueue()[0]["properties"]["$duration"].isSinglePrecision());
    EXPECT_EQ(second->peopleQueue(), people);
    EXPECT_EQ(second->distinctId(), id);
    EXPECT_EQ(second->nameTag(), "Ada");
    EXPECT_EQ(second->currentSuperProperties(), Value::dictionary({{"plan", "free"}, {"$class", "mine"}}));
    EXPECT_EQ(second->people()->unidentifiedQueue().size(), 1u);
    EXPECT_TRUE(second->timedEvents().contains("Pending"));
    EXPECT_EQ(second->shownNotifications(), std::set<uint64_t>{4});
    EXPECT_EQ(second->shownSurveyCollections(), std::set<uint64_t>{9});

    second->identify("u");
    EXPECT_EQ(second->peopleQueue().size(), 1u);
}

TEST_F(TallyTest, SentRecordsAreNotReadBackByTheNextInstance) {
    {
        auto first = makeTally("sent");
        first->track("e");
        archiveNow(first.get());
        first->flush();
        drain(first.get());
        EXPECT_EQ(peer.requestCount("/track/"), 1u);
    }
    EXPECT_TRUE(makeTally("sent")->eventsQueue().empty());
}

// Records waiting for an identity, moved by identify, are on disk once: a launch after a crash (no
// archive since) must not find them both queued and still waiting.
TEST_F(TallyTest, IdentifiedRecordsAreNotReadBackAsWaiting) {
    {
        auto first = makeTally("moved");
        first->people()->set(Value::dictionary({{"waiting", true}}));
        archiveNow(first.get());
    }
    {
        auto second = makeTally("moved");
        second->identify("u");
        drain(second.get());
    }
    auto third = makeTally("moved");
    EXPECT_EQ(third->peopleQueue().size(), 1u);
    EXPECT_TRUE(third->people()->unidentifiedQueue().empty());
    EXPECT_EQ(third->people()->distinctId(), "u");
}

// An identify whose people file cannot be written keeps the moved records waiting in the properties file until the
// people file holds them: a launch after a crash meanwhile still finds them, and once written they are on disk once.
TEST_F(TallyTest, RecordsAnIdentifyCouldNotStoreStayOnDiskUntilThePeopleFileHoldsThem) {
    auto first = makeTally("unwritable");
    first->people()->set(Value::dictionary({{"waiting", true}}));
    archiveNow(first.get());
    std::filesystem::remove(first->peopleFilePath());
    std::filesystem::create_directory(first->peopleFilePath());  // nothing can be written there
    first->identify("u");
    first->addShownNotification(3);  // a write of the properties file meanwhile
    drain(first.get());
    EXPECT_EQ(first->peopleQueue().size(), 1u);
    EXPECT_TRUE(first->people()->unidentifiedQueue().empty());
    {
        auto afterCrash = makeTally("unwritable");
        EXPECT_EQ(afterCrash->people()->unidentifiedQueue().size(), 1u);
    }
    std::filesystem::remove(first->peopleFilePath());  // the people file can be written again
    archiveNow(first.get());
    auto reader = makeTally("unwritable");
    EXPECT_TRUE(reader->people()->unidentifiedQueue().empty());
    ASSERT_EQ(reader->peopleQueue().size(), 1u);
    EXPECT_EQ(reader->peopleQueue()[0]["$distinct_id"], Value("u"));
}

// Moved records a flush sends from memory, as the people file still cannot be written, wait no longer in the
// properties file: the next launch's identify would send them again.
TEST_F(TallyTest, RecordsAnIdentifyCouldNotStoreWaitNoLongerOnceAFlushSentThem) {
    auto tally = makeTally("sent-unwritable");
    tally->people()->set(Value::dictionary({{"by", "moved"}}));
    archiveNow(tally.get());
    std::filesystem::remove(tally->peopleFilePath());
    std::filesystem::create_directory(tally->peopleFilePath());  // nothing can be written there
    tally->identify("u");
    tally->people()->set(Value::dictionary({{"by", "later"}}));
    tally->flush();
    drain(tally.get());
    ASSERT_EQ(batches("/engage/").size(), 1u);
    EXPECT_EQ(batches("/engage/")[0].asArray().size(), 2u);
    EXPECT_TRUE(tally->peopleQueue().empty());

    auto next = makeTally("sent-unwritable");  // a launch after a quit
    EXPECT_TRUE(next->people()->unidentifiedQueue().empty());
    next->identify("u");
    next->flush();
    drain(next.get());
    EXPECT_EQ(batches("/engage/").size(), 1u);
}

// A record an identify could not store is found in the properties file by the form the file holds, so it never waits
// there again once the people file holds it: one holding NaN (never equal to itself), malformed text (stored mended)
// or an object (stored as its description) is sent once.
TEST_F(TallyTest, ARecordAnIdentifyCouldNotStoreIsSentOnceWhateverItHolds) {
    const std::pair<const char*, Value> cases[] = {{"nan", std::numeric_limits<double>::quiet_NaN()},
                                                   {"text", "x\xc3"},
                                                   {"object", base::make<base::Object>()}};
    for (const auto& [token, value] : cases) {
        peer.clearRequests();
        auto tally = makeTally(token);
        tally->people()->set(Value::dictionary({{"v", value}}));
        std::filesystem::create_directory(tally->peopleFilePath());  // nothing can be written there
        tally->identify("u");
        drain(tally.get());
        std::filesystem::remove(tally->peopleFilePath());
        archiveNow(tally.get());  // the people file holds it
        tally->identify("u");     // as at each launch
        tally->flush();
        drain(tally.get());
        size_t sent = 0;
        for (const auto& batch : batches("/engage/")) sent += batch.asArray().size();
        EXPECT_EQ(sent, 1u) << token;
        EXPECT_TRUE(makeTally(token)->people()->unidentifiedQueue().empty()) << token;
    }
}

std::vector<std::string> eventNames(const Value::Array& queue) {
    std::vector<std::string> names;
    for (const auto& record : queue) names.push_back(record["event"].asString());
    return names;
}

// Two copies of the game started with one home: each reads the files at its start and writes them after changes.
TEST_F(TallyTest, InstancesSharingTheFilesKeepEachOthersRecordsAndSendEachOnce) {
    {
        auto earlier = makeTally("shared");
        earlier->track("read by both");
        archiveNow(earlier.get());
    }
    auto first = makeTally("shared");
    auto second = makeTally("shared");
    first->identify("u");
    second->identify("u");
    const std::pair<Tally*, const char*> turns[] = {{first.get(), "a1"}, {second.get(), "b1"}, {first.get(), "a2"}};
    for (const auto& [tally, name] : turns) {
        tally->track(name);
        tally->people()->set(Value::dictionary({{"by", name}}));
        archiveNow(tally);
    }
    auto reader = makeTally("shared");
    EXPECT_EQ(eventNames(reader->eventsQueue()), (std::vector<std::string>{"read by both", "a1", "b1", "a2"}));
    EXPECT_EQ(reader->peopleQueue().size(), 3u);
    reader = nullptr;

    // What one sends leaves the file before the other reads it; what the other added meanwhile stays.
    second->track("b2");
    first->flush();
    drain(first.get());
    second->flush();
    drain(second.get());
    const auto sent = batches("/track/");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 4u);
    ASSERT_EQ(sent[1].size(), 1u);
    EXPECT_EQ(sent[1][0]["event"], Value("b2"));
    EXPECT_EQ(batches("/engage/").size(), 1u);
    EXPECT_TRUE(makeTally("shared")->eventsQueue().empty());
}

// Held by the route, which the server keeps past the test body: what the handler needs and what it saw.
struct WhileSending {
    std::filesystem::path library;
    base::Weak<Tally> other;
    std::atomic<int> requests{0};
    std::atomic<bool> folderFree{false};
};

// Two copies sharing one token's files: the other acts while the sender's first request waits for its answer.
class TallySendingTest : public TallyTest {
protected:
    void shareFilesAnswering(std::string_view token, int status) {
        sender = makeTally(token);
        other = makeTally(token);
        during->library = sender->eventsFilePath().parent_path();
        during->other = base::Weak<Tally>(other);
        peer.route("/track/", {.status = status,
                               .handler = [during = during](const base::testing::CapturedRequest&,
                                                            base::testing::TestRoute&) {
                                   if (++during->requests != 1) return;
                                   during->folderFree =
                                       base::FolderLock(during->library, base::FolderLock::Wait::Never).held();
                                   base::Ref<Tally> other = during->other.lock();
                                   // The sender waits for this answer: so would the other without the folder.
                                   if (!during->folderFree || !other) return;
                                   other->track("b", Value::dictionary({{"x", std::numeric_limits<double>::quiet_NaN()}}));
                                   other->serialQueue()->sync([&] {
                                       other->archive();
                                       other->flushEvents();
                                   });
                               }});
    }

    base::Ref<Tally> sender, other;
    std::shared_ptr<WhileSending> during = std::make_shared<WhileSending>();
};

// The folder is free while a batch is sent: the other copy archives meanwhile, its flush leaves the batch being sent
// alone, and what it queued goes out behind it. Each record is sent once.
TEST_F(TallySendingTest, AnotherCopyArchivesWhileABatchIsSentAndEachRecordGoesOnce) {
    shareFilesAnswering("sending", 200);
    sender->track("a", Value::dictionary({{"x", std::numeric_limits<double>::quiet_NaN()}}));
    for (int i = 1; i < 60; ++i) sender->track("a");
    sender->flush();
    drain(sender.get());
    EXPECT_TRUE(during->folderFree);
    std::vector<std::string> sent;
    for (const auto& batch : batches("/track/")) {
        for (const auto& record : batch.asArray()) sent.push_back(record["event"].asString());
    }
    std::vector<std::string> expected(60, "a");
    expected.push_back("b");
    EXPECT_EQ(sent, expected);
    EXPECT_TRUE(makeTally("sending")->eventsQueue().empty());
    EXPECT_FALSE(base::FileManager::fileExists(sender->eventsSendingFilePath()));
}

// A batch the server did not take goes back to the front, before what the other copy queued meanwhile.
TEST_F(TallySendingTest, ABatchNotTakenGoesBackBeforeWhatAnotherCopyQueuedMeanwhile) {
    shareFilesAnswering("refused", 503);
    for (const char* name : {"a1", "a2"}) sender->track(name);
    sender->flush();
    drain(sender.get());
    EXPECT_TRUE(during->folderFree);
    EXPECT_EQ(peer.requestCount("/track/"), 1u);
    EXPECT_EQ(eventNames(makeTally("refused")->eventsQueue()), (std::vector<std::string>{"a1", "a2", "b"}));
    EXPECT_FALSE(base::FileManager::fileExists(sender->eventsSendingFilePath()));
}

// The other copy resets while a batch is sent, then queues a record of its own: the old batch, taken or not, does
// not come back into the queue after the reset, and the new record is sent once.
TEST_F(TallyTest, AResetWhileABatchIsSentKeepsTheNewRecordsAndForgetsTheOldBatch) {
    for (const int status : {200, 503}) {
        const std::string token = "reset-" + std::to_string(status);
        peer.clearRequests();
        auto sender = makeTally(token);
        auto other = makeTally(token);
        auto seen = std::make_shared<std::atomic<int>>(0);
        peer.route("/track/", {.handler = [seen, status, weak = base::Weak<Tally>(other)](
                                              const base::testing::CapturedRequest&, base::testing::TestRoute& route) {
                                   if (++*seen != 1) return;
                                   route.status = status;
                                   base::Ref<Tally> other = weak.lock();
                                   if (!other) return;
                                   other->reset();
                                   other->track("new");
                                   other->serialQueue()->sync([&] { other->archive(); });
                               }});
        sender->track("old");
        sender->flush();
        drain(sender.get());
        EXPECT_FALSE(base::FileManager::fileExists(sender->eventsSendingFilePath())) << status;
        if (status != 200) {
            EXPECT_EQ(eventNames(makeTally(token)->eventsQueue()), std::vector<std::string>{"new"});
        }
        other->flush();
        drain(other.get());
        std::vector<std::string> sent;
        for (const auto& batch : batches("/track/")) {
            for (const auto& record : batch.asArray()) sent.push_back(record["event"].asString());
        }
        EXPECT_EQ(sent, (std::vector<std::string>{"old", "new"})) << status;
        EXPECT_TRUE(makeTally(token)->eventsQueue().empty()) << status;
    }
}

// A batch whose sender died before its answer is sent first by the next flush; one held by a live sender is not
// touched, and a reset forgets a dead sender's.
TEST_F(TallyTest, ABatchADeadSenderLeftIsSentFirstAndOneBeingSentIsLeftAlone) {
    auto tally = makeTally("dead");
    tally->track("queued");
    archiveNow(tally.get());
    const auto sending = tally->eventsSendingFilePath();
    ASSERT_TRUE(TallyArchive::writeRootObject(Value::array({Value::dictionary({{"event", "out"}})}), sending));
    {
        const base::FolderLock live(sending);
        tally->flush();
        drain(tally.get());
        EXPECT_EQ(peer.requestCount("/track/"), 0u);
        EXPECT_TRUE(base::FileManager::fileExists(sending));
    }
    tally->flush();
    drain(tally.get());
    const auto sent = batches("/track/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(eventNames(sent[0].asArray()), (std::vector<std::string>{"out", "queued"}));
    EXPECT_FALSE(base::FileManager::fileExists(sending));

    ASSERT_TRUE(TallyArchive::writeRootObject(Value::array({Value::dictionary({{"event", "out"}})}), sending));
    tally->reset();
    drain(tally.get());
    EXPECT_FALSE(base::FileManager::fileExists(sending));
}

std::vector<std::string> setBy(const Value::Array& records) {
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record["$set"]["by"].asString());
    return names;
}

// People records made before an identity wait in the properties file, which both copies write whole.
// Where no file can be written (a full disk) a flush sends from the queue's file, which still holds a batch once it
// is sent: the flush stops there, or it would read that batch back and send it again and again. Nothing is lost.
TEST_F(TallyTest, AFlushThatCannotWriteItsFilesSendsABatchOnceAndStops) {
    auto tally = makeTally("full");
    for (int i = 0; i < 60; ++i) tally->track("e", Value::dictionary({{"n", i}}));
    archiveNow(tally.get());
    // Held by the route past this body. A flush sending one batch over and over ends at the fifth request, refused.
    auto seen = std::make_shared<std::atomic<int>>(0);
    peer.route("/track/", {.handler = [seen](const base::testing::CapturedRequest&, base::testing::TestRoute& route) {
                               if (++*seen == 5) route.status = 503;
                           }});
    {
        const base::testing::FileSizeLimit full(64);
        tally->flush();
        drain(tally.get());
    }
    EXPECT_EQ(peer.requestCount("/track/"), 1u);

    tally->flush();
    drain(tally.get());
    std::set<int64_t> sent;
    for (const auto& batch : batches("/track/")) {
        for (const auto& record : batch.asArray()) sent.insert(record["properties"]["n"].integerValue());
    }
    EXPECT_EQ(sent.size(), 60u);
    EXPECT_TRUE(makeTally("full")->eventsQueue().empty());
}

// A file that cannot be written (a full disk) says so in the log; what it would hold stays queued in memory.
TEST_F(TallyTest, AFileThatCannotBeWrittenIsLogged) {
    auto tally = makeTally("log-full");
    for (int i = 0; i < 20; ++i) tally->track("e");
    base::LogCapture capture;
    {
        const base::testing::FileSizeLimit full(64);
        archiveNow(tally.get());
    }
    EXPECT_TRUE(capture.contains("Tally: could not write " + tally->eventsFilePath().string()));
    EXPECT_EQ(tally->eventsQueue().size(), 20u);
}

TEST_F(TallyTest, InstancesSharingTheFilesKeepEachOthersWaitingPeopleRecordsAndSendEachOnce) {
    {
        auto earlier = makeTally("waiting");
        earlier->people()->set(Value::dictionary({{"by", "read by both"}}));
        archiveNow(earlier.get());
    }
    auto first = makeTally("waiting");
    auto second = makeTally("waiting");
    const std::pair<Tally*, const char*> turns[] = {{first.get(), "a1"}, {second.get(), "b1"}, {first.get(), "a2"}};
    for (const auto& [tally, name] : turns) {
        tally->people()->set(Value::dictionary({{"by", name}}));
        archiveNow(tally);
    }
    first->addShownSurveyCollection(1);
    second->addShownSurveyCollection(2);
    drain(first.get());
    drain(second.get());
    auto reader = makeTally("waiting");
    EXPECT_EQ(setBy(reader->people()->unidentifiedQueue()), (std::vector<std::string>{"read by both", "a1", "b1", "a2"}));
    EXPECT_EQ(reader->shownSurveyCollections(), (std::set<uint64_t>{1, 2}));

    // An identify takes the waiting records from the file: the other copy neither moves them again nor writes
    // them back as waiting, and keeps what it adds after.
    first->identify("u");
    drain(first.get());
    second->people()->set(Value::dictionary({{"by", "b2"}}));
    archiveNow(second.get());
    reader = makeTally("waiting");
    EXPECT_EQ(setBy(reader->people()->unidentifiedQueue()), std::vector<std::string>{"b2"});
    EXPECT_EQ(setBy(reader->peopleQueue()), (std::vector<std::string>{"read by both", "a1", "b1", "a2"}));
    reader = nullptr;

    second->identify("u");
    first->flush();
    drain(first.get());
    second->flush();
    drain(second.get());
    Value::Array sent;
    for (const auto& batch : batches("/engage/")) sent.insert(sent.end(), batch.asArray().begin(), batch.asArray().end());
    EXPECT_EQ(setBy(sent), (std::vector<std::string>{"read by both", "a1", "b1", "a2", "b2"}));
    EXPECT_TRUE(makeTally("waiting")->people()->unidentifiedQueue().empty());
}

// The cap of 500 is for records added one by one: an identify moves every waiting record into the people queue
// beside those the other copy left in the people file, and the flush sends them all, also when the identify could
// not write the people file (the moved records wait in memory, as added ones do).
TEST_F(TallyTest, AnIdentifyKeepsEveryWaitingRecordBesideTheOtherCopysPeopleRecords) {
    for (const bool written : {true, false}) {
        const std::string token = written ? "many" : "many-unwritten";
        peer.clearRequests();
        auto waiting = makeTally(token);
        auto identified = makeTally(token);
        for (int i = 0; i < 500; ++i) waiting->people()->increment(Value::dictionary({{"n", i}}));
        identified->identify("b");
        for (int i = 0; i < 300; ++i) identified->people()->increment(Value::dictionary({{"n", i}}));
        archiveNow(identified.get());
        drain(waiting.get());
        {
            std::optional<base::testing::FileSizeLimit> full;
            if (!written) full.emplace(1024);  // the people file reads but cannot be written
            waiting->identify("a");
            drain(waiting.get());
        }
        EXPECT_EQ(waiting->peopleQueue().size(), 800u) << token;
        EXPECT_EQ(makeTally(token)->peopleQueue().size(), written ? 800u : 300u) << token;

        waiting->flush();
        drain(waiting.get());
        size_t sent = 0;
        for (const auto& batch : batches("/engage/")) sent += batch.asArray().size();
        EXPECT_EQ(sent, 800u) << token;
        EXPECT_TRUE(makeTally(token)->peopleQueue().empty()) << token;
    }
}

// A reset forgets what the home holds: the waiting records and shown marks another copy stored go too.
TEST_F(TallyTest, ResetEmptiesTheWaitingRecordsAndMarksAnotherInstanceStored) {
    auto first = makeTally("reset");
    auto second = makeTally("reset");
    second->people()->set(Value::dictionary({{"by", "b"}}));
    second->addShownNotification(5);
    drain(second.get());
    first->reset();
    drain(first.get());
    auto reader = makeTally("reset");
    EXPECT_TRUE(reader->people()->unidentifiedQueue().empty());
    EXPECT_TRUE(reader->shownNotifications().empty());
}

TEST_F(TallyTest, UnreadableFilesCountAsAbsentAndAreRemoved) {
    auto probe = makeTally("bad");
    const auto events = probe->eventsFilePath();
    const auto properties = probe->propertiesFilePath();
    probe = nullptr;
    base::FileManager::writeAtomically(events, std::string_view("garbage \x01\x02"));
    // A properties file of our form without the unidentified queue.
    ASSERT_TRUE(TallyArchive::writeRootObject(Value::dictionary({{"distinctId", "d1"}}), properties));

    auto tally = makeTally("bad");
    EXPECT_TRUE(tally->eventsQueue().empty());
    EXPECT_FALSE(base::FileManager::fileExists(events));
    EXPECT_EQ(tally->distinctId(), "d1");
    EXPECT_TRUE(tally->people()->unidentifiedQueue().empty());
    EXPECT_TRUE(tally->currentSuperProperties().empty());
}

// A file put aside and something in its place that stands there but cannot be read (a folder, a socket, or a pipe,
// which a read would wait on for good; on a player's machine also a file without read permission), until restore()
// puts the file back.
enum class Standing { Folder, Socket, Pipe };

const char* nameOf(Standing standing) {
    switch (standing) {
        case Standing::Folder: return "folder";
        case Standing::Socket: return "socket";
        case Standing::Pipe: return "pipe";
    }
    return "";
}

struct UnreadableFile {
    UnreadableFile(std::filesystem::path file, Standing kind) : path(std::move(file)) {
        std::filesystem::rename(path, aside);
        if (kind == Standing::Folder) {
            std::filesystem::create_directory(path);
        } else if (kind == Standing::Pipe) {
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            EXPECT_LT(path.string().size(), sizeof address.sun_path);
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        }
        standing = std::filesystem::status(path).type();
    }
    // Whether what was put in the file's place is still there.
    [[nodiscard]] bool stands() const { return std::filesystem::status(path).type() == standing; }
    void restore() const {
        std::filesystem::remove(path);
        std::filesystem::rename(aside, path);
    }
    const std::filesystem::path path;
    const std::filesystem::path aside = std::filesystem::path(path).concat(".aside");
    std::filesystem::file_type standing;
};

// Something standing in a queue file's place that cannot be read may hold what earlier launches queued: it is kept,
// and nothing is written over it. Once the file reads again, what was queued meanwhile goes after the records it
// holds.
TEST_F(TallyTest, AQueueFileThatCannotBeReadIsKeptAndJoinedOnceItReads) {
    for (const Standing kind : {Standing::Folder, Standing::Socket, Standing::Pipe}) {
        SCOPED_TRACE(nameOf(kind));
        const std::string token = std::string("unread-") + nameOf(kind);
        std::filesystem::path events;
        {
            auto first = makeTally(token);
            first->track("old");
            archiveNow(first.get());
            events = first->eventsFilePath();
        }
        const UnreadableFile unreadable(events, kind);

        auto tally = makeTally(token);
        EXPECT_TRUE(tally->eventsQueue().empty());
        tally->track("new");
        archiveNow(tally.get());
        EXPECT_TRUE(unreadable.stands());

        unreadable.restore();
        archiveNow(tally.get());
        EXPECT_EQ(eventNames(makeTally(token)->eventsQueue()), (std::vector<std::string>{"old", "new"}));
    }
}

// A dead sender's batch whose file cannot be read is kept like a queue's file: the flush sends the queue without it,
// never writing over it, and takes it back once it reads. Each record goes out once.
TEST_F(TallyTest, ABatchFileThatCannotBeReadIsKeptAndSentOnceItReads) {
    for (const Standing kind : {Standing::Folder, Standing::Socket, Standing::Pipe}) {
        SCOPED_TRACE(nameOf(kind));
        const std::string token = std::string("unsent-") + nameOf(kind);
        peer.clearRequests();
        auto tally = makeTally(token);
        const auto sending = tally->eventsSendingFilePath();
        ASSERT_TRUE(TallyArchive::writeRootObject(Value::array({Value::dictionary({{"event", "out"}})}), sending));
        const UnreadableFile unreadable(sending, kind);
        tally->track("queued");
        tally->flush();
        drain(tally.get());
        EXPECT_TRUE(unreadable.stands());

        unreadable.restore();
        tally->track("later");
        tally->flush();
        drain(tally.get());
        std::vector<std::string> sent;
        for (const auto& batch : batches("/track/")) {
            for (const auto& name : eventNames(batch.asArray())) sent.push_back(name);
        }
        EXPECT_EQ(sent, (std::vector<std::string>{"queued", "out", "later"}));
        EXPECT_FALSE(base::FileManager::fileExists(sending));
        EXPECT_TRUE(makeTally(token)->eventsQueue().empty());
    }
}

// The install's settings are in a properties file that could not be read at load: once it reads they join this
// instance's rather than being written over by the fresh identity it started with. What it set since holds, and
// what it removed since stays removed.
TEST_F(TallyTest, PropertiesThatCouldNotBeReadAtLoadJoinOnceTheyRead) {
    for (const bool identified : {false, true}) {
        SCOPED_TRACE(identified ? "identified meanwhile" : "not identified meanwhile");
        const std::string token = identified ? "unread-props-id" : "unread-props";
        std::filesystem::path properties;
        {
            auto first = makeTally(token);
            first->identify("alice");
            first->setNameTag("Ada");
            first->registerSuperProperties(Value::dictionary({{"plan", "free"}, {"old", 1}}));
            first->timeEvent("Level");
            archiveNow(first.get());
            properties = first->propertiesFilePath();
        }
        const UnreadableFile unreadable(properties, Standing::Folder);

        auto tally = makeTally(token);
        EXPECT_NE(tally->distinctId(), "alice");
        if (identified) tally->identify("bob");
        tally->registerSuperProperties(Value::dictionary({{"plan", "paid"}, {"mode", "dark"}}));
        tally->unregisterSuperProperty("old");
        archiveNow(tally.get());
        EXPECT_TRUE(unreadable.stands());

        unreadable.restore();
        archiveNow(tally.get());
        const std::string id = identified ? "bob" : "alice";
        for (const auto& instance : {tally, makeTally(token)}) {
            EXPECT_EQ(instance->distinctId(), id);
            EXPECT_EQ(instance->people()->distinctId(), id);
            EXPECT_EQ(instance->nameTag(), "Ada");
            EXPECT_EQ(instance->currentSuperProperties(), Value::dictionary({{"plan", "paid"}, {"mode", "dark"}}));
            EXPECT_TRUE(instance->timedEvents().contains("Level"));
        }
    }
}

// A reset forgets what the files hold also where they cannot be read: the properties file and the queues' files are
// replaced, and a batch file is removed, so nothing of before the reset comes back once they would read.
TEST_F(TallyTest, AResetForgetsFilesThatCannotBeRead) {
    std::filesystem::path propertiesPath, eventsPath, sendingPath;
    {
        auto first = makeTally("unread-reset");
        first->identify("alice");
        first->track("old");
        archiveNow(first.get());
        propertiesPath = first->propertiesFilePath();
        eventsPath = first->eventsFilePath();
        sendingPath = first->eventsSendingFilePath();
        ASSERT_TRUE(TallyArchive::writeRootObject(Value::array({Value::dictionary({{"event", "out"}})}), sendingPath));
    }
    const UnreadableFile properties(propertiesPath, Standing::Folder);
    const UnreadableFile events(eventsPath, Standing::Folder);
    const UnreadableFile sending(sendingPath, Standing::Socket);
    auto tally = makeTally("unread-reset");
    tally->reset();
    drain(tally.get());
    for (const auto& path : {properties.path, events.path}) EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sending.path)));

    auto reader = makeTally("unread-reset");
    EXPECT_EQ(reader->distinctId(), tally->distinctId());
    EXPECT_NE(reader->distinctId(), "alice");
    EXPECT_TRUE(reader->eventsQueue().empty());
    reader->flush();
    drain(reader.get());
    EXPECT_EQ(peer.requestCount("/track/"), 0u);
}

// A timed start read back that is no time, or gives no duration a 32-bit number can hold: the event still goes
// out, without "$duration" (text would read as 0 and time the event from 1970).
TEST_F(TallyTest, UnusableTimedStartsReadBackCostOnlyTheDuration) {
    const auto properties = makeTally("timed")->propertiesFilePath();
    ASSERT_TRUE(TallyArchive::writeRootObject(
        Value::dictionary({{"timedEvents", Value::dictionary({{"far", -1e300},
                                                               {"text", "abc"},
                                                               {"list", Value::array({1.0})},
                                                               {"fine", 1.0}})}}),
        properties));

    auto tally = makeTally("timed");
    for (const char* name : {"far", "text", "list", "fine"}) tally->track(name);
    const auto events = tally->eventsQueue();
    ASSERT_EQ(events.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(events[i]["properties"].contains("$duration")) << events[i]["event"].stringValue();
    EXPECT_TRUE(events[3]["properties"]["$duration"].isSinglePrecision());
    EXPECT_TRUE(tally->timedEvents().empty());
}

// Another copy of the game started with the same home may be archiving when this one loads: only what a dead
// process's writes left long ago goes, and the other's write lands.
TEST_F(TallyTest, UnfinishedWritesOfADeadProcessAreClearedAtLoadButNotAWriteInProgress) {
    std::vector<std::filesystem::path> ours, others;
    auto first = makeTally("crashed");
    first->track("kept");
    archiveNow(first.get());
    for (const auto& path : {first->eventsFilePath(), first->peopleFilePath(), first->propertiesFilePath(),
                             first->variantsFilePath(), first->eventBindingsFilePath()}) {
        ours.push_back(path.parent_path() / ("." + path.filename().string() + ".tmp-a1B2c3"));
    }
    const auto library = first->eventsFilePath().parent_path();
    // Another token's file, another kit's file, and a name that only resembles ours.
    others = {library / ".tally-other-events.plist.tmp-a1B2c3", library / ".TrailIoPackageQueue.tmp-a1B2c3",
              library / "tally-crashed-events.plist.tmp-a1B2c3"};
    const auto longAgo = std::filesystem::file_time_type::clock::now() - base::FileManager::abandonedTemporaryAge -
                         std::chrono::minutes(1);
    for (const auto& path : ours) {
        ASSERT_TRUE(base::FileManager::writeAtomically(path, std::string_view("partial")));
        std::filesystem::last_write_time(path, longAgo);
    }
    for (const auto& path : others) ASSERT_TRUE(base::FileManager::writeAtomically(path, std::string_view("partial")));

    // The first copy's archive of its events has written its temporary file and is about to rename it.
    const auto archived = base::FileManager::readFile(first->eventsFilePath());
    ASSERT_TRUE(archived);
    base::Ref<Tally> second;
    base::Error error;
    EXPECT_TRUE(base::detail::writeAtomically(first->eventsFilePath(), *archived, &error,
                                              [&](const std::filesystem::path&) {
                                                  second = makeTally("crashed");
                                                  return true;
                                              }))
        << error.description();
    ASSERT_EQ(second->eventsQueue().size(), 1u);
    for (const auto& path : ours) EXPECT_FALSE(base::FileManager::fileExists(path)) << path;
    for (const auto& path : others) EXPECT_TRUE(base::FileManager::fileExists(path)) << path;
}

TEST_F(TallyTest, MalformedTextDoesNotCostTheFile) {
    {
        auto first = makeTally("utf");
        first->track("e", Value::dictionary({{"bad\xfe", "x\xc3"}}));
        first->track("f");
        archiveNow(first.get());
    }
    const auto events = makeTally("utf")->eventsQueue();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["properties"]["bad\uFFFD"], Value("x\uFFFD"));
}

// A property list cannot hold a NUL character: text holding one, as a value or a key, is kept whole
// all the same rather than leaving the file unwritten (the previous one, already sent, read back).
TEST_F(TallyTest, TextHoldingNulDoesNotCostTheFile) {
    const std::string nul("a\0b", 3);
    Value::Array events;
    {
        auto first = makeTally("nul");
        first->track("e" + nul, Value::dictionary({{"text", nul}, {nul, Value::array({nul, 1})}}));
        first->people()->set(Value::dictionary({{"name", nul}}));  // waiting, in the properties file
        first->registerSuperProperties(Value::dictionary({{"plan", nul}}));
        archiveNow(first.get());
        events = first->eventsQueue();
    }
    auto second = makeTally("nul");
    EXPECT_EQ(second->eventsQueue(), events);
    EXPECT_EQ(second->currentSuperProperties(), Value::dictionary({{"plan", nul}}));
    ASSERT_EQ(second->people()->unidentifiedQueue().size(), 1u);
    EXPECT_EQ(second->people()->unidentifiedQueue()[0]["$set"]["name"], Value(nul));
}

TEST_F(TallyTest, TokenCannotLeadFilesOutOfTheLibrary) {
    auto tally = makeTally("../../x/y");
    const auto path = tally->eventsFilePath();
    EXPECT_EQ(path.parent_path(), base::libraryDirectory());
    EXPECT_EQ(path.filename().string().find('/'), std::string::npos);
    tally->track("e");
    archiveNow(tally.get());
    EXPECT_TRUE(base::FileManager::fileExists(path));
}

TEST_F(TallyTest, VariantsAndBindingsSurviveAndRunAtStart) {
    {
        auto first = makeTally("ab");
        peer.route("/decide", {.body = R"({"variants": [{"id": 1, "experiment_id": 10, "actions": [], "tweaks": []},
                                                         {"id": 2, "experiment_id": 20, "actions": [], "tweaks": []}],
                                            "event_bindings": [{"event_type": "ui_control", "path": "/A"}]})",
                               .contentType = "application/json"});
        first->checkForVariantsWithCompletion([](Tally::Variants) {});
        drain(first.get());
        first->serialQueue()->sync([&] { first->variants()[1]->finish(); });
        archiveNow(first.get());
    }
    auto second = makeTally("ab");
    const auto variants = second->variants();
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_TRUE(variants[0]->running());
    EXPECT_FALSE(variants[1]->running());  // finished variants stay off
    EXPECT_TRUE(variants[1]->finished());
    const auto bindings = second->eventBindings();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0]->JSONObject()["path"], Value("/A"));
    EXPECT_TRUE(bindings[0]->running());
}

}  // namespace
