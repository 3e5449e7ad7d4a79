#include "attribution/TRLActivityHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "attribution/TRLActivityState.h"
#include "attribution/TRLAttribution.h"
#include "attribution/TRLAttributionHandler.h"
#include "attribution/TRLConfig.h"
#include "attribution/TRLEvent.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLUtil.h"
#include "attribution/TrailDelegate.h"
#include "attribution/testing/FakeAdServices.h"
#include "attribution/testing/TrailTestEnvironment.h"
#include "base/core/NotificationCenter.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/fs/testing/FileSizeLimit.h"
#include "base/net/testing/Spin.h"
#include "base/text/Log.h"
#include "base/value/JSONSerialization.h"
#include "base/thread/testing/TurnUntil.h"
#include "host/Application.h"
#include "host/testing/OpenedURLs.h"

namespace {
using base::testing::spinUntil;

class Listener : public base::Object, public TrailDelegate {
public:
    void trailAttributionChanged(TRLAttribution* attribution) override {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(attribution->copy());
        threads.push_back(std::this_thread::get_id());
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(mutex);
        return calls.size();
    }
    std::mutex mutex;
    std::vector<base::Ref<TRLAttribution>> calls;
    std::vector<std::thread::id> threads;
};

base::Ref<TRLConfig> sandboxConfig(base::Object* delegate = nullptr) {
    auto config = TRLConfig::configWithAppToken("abcdefghijkl", "sandbox");
    config->logLevel = TRLLogLevelVerbose;
    if (delegate) config->setDelegate(delegate);
    return config;
}

base::Ref<TRLActivityHandler> launch(TRLConfig* config) {
    Trail::appDidLaunch(config);
    auto handler = Trail::activityHandler();
    if (handler) TrailTestEnvironment::drain(handler.get());
    return handler;
}

void post(std::string_view name) {
    base::NotificationCenter::defaultCenter()->postNotificationName(std::string(name), nullptr);
}

void foreground(TRLActivityHandler* handler) {
    post(host::UIApplicationDidBecomeActiveNotification);
    TrailTestEnvironment::drain(handler);
}

void background(TRLActivityHandler* handler) {
    post(host::UIApplicationWillResignActiveNotification);
    TrailTestEnvironment::drain(handler);
}

std::vector<base::testing::CapturedRequest> requestsTo(const TrailTestEnvironment& env, std::string_view path) {
    std::vector<base::testing::CapturedRequest> out;
    for (const auto& r : env.server.requests()) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

base::Ref<TRLEvent> event(const std::string& token, const std::optional<std::string>& transactionId = {}) {
    auto e = TRLEvent::eventWithEventToken(token);
    if (transactionId) e->setTransactionId(transactionId);
    return e;
}

// The stored activity state put aside and a folder in its place: the file stands there but cannot be read.
struct UnreadableStateFile {
    UnreadableStateFile() {
        std::filesystem::rename(path, aside);
        std::filesystem::create_directory(path);
    }
    void restore() const {
        std::filesystem::remove(path);
        std::filesystem::rename(aside, path);
    }
    const std::filesystem::path path = TRLUtil::getFullFilename(TRLActivityHandler::kActivityStateFilename);
    const std::filesystem::path aside = std::filesystem::path(path).concat(".aside");
};

// A launch whose session went out, then `before` (a switch, an event) and the end of the process.
void firstLaunch(const std::function<void()>& before = {}) {
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    if (before) before();
    TrailTestEnvironment::drain(handler.get());
    Trail::resetForTesting();
}
}  // namespace

TEST(TRLActivityHandler, FirstLaunchSendsOneSessionPackage) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(handler);
    ASSERT_TRUE(env.server.waitForRequests(1));
    const auto request = env.server.requests().at(0);
    EXPECT_EQ(request.path, "/session");
    EXPECT_EQ(request.headers.value("Client-Sdk"), "ios4.5.0");
    const auto fields = request.formFields();
    EXPECT_EQ(fields.at("session_count"), "1");
    for (const char* absent : {"subsession_count", "session_length", "time_spent", "last_interval"}) {
        EXPECT_EQ(fields.count(absent), 0u) << absent;
    }
    EXPECT_EQ(fields.at("app_token"), "abcdefghijkl");
    EXPECT_EQ(fields.at("environment"), "sandbox");
    EXPECT_EQ(fields.at("needs_attribution_data"), "0");
    EXPECT_EQ(fields.at("created_at"), TRLUtil::formatSeconds1970(TrailTestEnvironment::kStart));
    EXPECT_EQ(fields.at("ios_uuid"), handler->activityState()->uuid);
    const size_t sentAt = request.body.find("sent_at=");
    ASSERT_NE(sentAt, std::string::npos);
    EXPECT_EQ(request.body.find('&', sentAt), std::string::npos);  // always last
    EXPECT_TRUE(base::FileManager::fileExists(TRLUtil::getFullFilename(TRLActivityHandler::kActivityStateFilename)));
}

TEST(TRLActivityHandler, SubsessionsAndSessionsFollowTheIntervals) {
    TrailTestEnvironment env;
    base::LogCapture capture;
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(env.server.waitForRequests(1));

    env.clock->advance(0.5);
    background(handler.get());
    env.clock->advance(1.0);  // back within a second: nothing
    foreground(handler.get());
    EXPECT_EQ(handler->activityState()->subsessionCount, 1);

    background(handler.get());
    env.clock->advance(1800);  // exactly the session interval: still the same session
    foreground(handler.get());
    auto state = handler->activityState();
    EXPECT_EQ(state->sessionCount, 1);
    EXPECT_EQ(state->subsessionCount, 2);
    EXPECT_DOUBLE_EQ(state->sessionLength, 1801.5);
    EXPECT_TRUE(capture.contains("Started subsession 2 of session 1"));

    background(handler.get());
    Trail::setDeviceToken(base::Data{0x0a, 0xbc, 0xff});
    env.clock->advance(1800.5);
    foreground(handler.get());
    EXPECT_EQ(handler->activityState()->sessionCount, 2);
    EXPECT_EQ(handler->activityState()->subsessionCount, 1);
    ASSERT_TRUE(env.server.waitForRequests(2));
    const auto sessions = requestsTo(env, "/session");
    ASSERT_EQ(sessions.size(), 2u);
    const auto fields = sessions[1].formFields();
    EXPECT_EQ(fields.at("session_count"), "2");
    EXPECT_EQ(fields.at("subsession_count"), "2");  // the previous session's
    EXPECT_EQ(fields.at("session_length"), "1802");
    EXPECT_EQ(fields.at("time_spent"), "2");
    EXPECT_EQ(fields.at("last_interval"), "1801");
    EXPECT_EQ(fields.at("push_token"), "0abcff");

    env.clock->setNow(TrailTestEnvironment::kStart);  // the clock went back
    background(handler.get());
    foreground(handler.get());
    EXPECT_TRUE(capture.contains("Time travel!"));
    EXPECT_EQ(handler->activityState()->sessionCount, 2);
    EXPECT_EQ(handler->activityState()->lastActivity, TrailTestEnvironment::kStart);
}

TEST(TRLActivityHandler, OfflineEventsAreSentInOrderOnceOnline) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    base::LogCapture capture;
    Trail::setOfflineMode(true);
    EXPECT_TRUE(capture.contains("Pausing package and attribution handler to put in offline mode"));
    for (const char* token : {"evt001", "evt002", "evt003"}) Trail::trackEvent(event(token).get());
    TrailTestEnvironment::drain(handler.get());
    env.clock->advance(60);  // the foreground timer is stopped too
    TrailTestEnvironment::drain(handler.get());
    EXPECT_EQ(handler->packageHandler()->packages().size(), 3u);
    EXPECT_EQ(requestsTo(env, "/event").size(), 0u);

    Trail::setOfflineMode(false);
    EXPECT_TRUE(capture.contains("Resuming package handler and attribution handler to put in online mode"));
    TrailTestEnvironment::drain(handler.get());
    env.clock->advance(60);  // the next timer tick sends
    ASSERT_TRUE(env.server.waitForRequests(4));
    const auto events = requestsTo(env, "/event");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].formFields().at("event_token"), "evt001");
    EXPECT_EQ(events[1].formFields().at("event_token"), "evt002");
    EXPECT_EQ(events[2].formFields().at("event_token"), "evt003");
    EXPECT_EQ(events[2].formFields().at("event_count"), "3");
}

TEST(TRLActivityHandler, EventsAreDeduplicatedAndBufferedUntilTheTimer) {
    TrailTestEnvironment env;
    auto config = sandboxConfig();
    config->eventBufferingEnabled = true;
    auto handler = launch(config.get());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    base::LogCapture capture;
    Trail::trackEvent(event("evt001", "t1").get());
    Trail::trackEvent(event("evt001", "t1").get());
    Trail::trackEvent(event("evt001", "").get());
    Trail::trackEvent(event("evt001", "").get());
    Trail::trackEvent(event("short").get());
    TrailTestEnvironment::drain(handler.get());
    EXPECT_TRUE(capture.contains("Skipping duplicate transaction ID 't1'"));
    EXPECT_TRUE(capture.contains("Buffered event 'evt001'"));
    EXPECT_TRUE(capture.contains("Event not initialized correctly"));
    EXPECT_EQ(handler->packageHandler()->packages().size(), 3u);
    EXPECT_EQ(handler->activityState()->eventCount, 3);
    EXPECT_EQ(requestsTo(env, "/event").size(), 0u);
    env.clock->advance(60);
    ASSERT_TRUE(env.server.waitForRequests(4));
}

TEST(TRLActivityHandler, TheForegroundTimerCountsTimeSpentAndRestsInTheBackground) {
    TrailTestEnvironment env;
    auto config = sandboxConfig();
    config->eventBufferingEnabled = true;
    auto handler = launch(config.get());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    Trail::trackEvent(event("evt001").get());
    TrailTestEnvironment::drain(handler.get());

    env.clock->advance(60);  // a foreground tick counts the minute and sends what waits
    ASSERT_TRUE(env.server.waitForRequests(2));
    // Its reply handled: an event tracked before that would go out with it, as the next in the queue.
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    TrailTestEnvironment::drain(handler.get());
    EXPECT_DOUBLE_EQ(handler->activityState()->timeSpent, 60);

    Trail::trackEvent(event("evt002").get());
    background(handler.get());
    env.clock->advance(600);  // no ticks in the background
    TrailTestEnvironment::drain(handler.get());
    EXPECT_EQ(requestsTo(env, "/event").size(), 1u);
    EXPECT_DOUBLE_EQ(handler->activityState()->timeSpent, 60);

    // Back in front: a subsession, whose pause lengthens the session but is no time spent.
    foreground(handler.get());
    env.clock->advance(60);
    ASSERT_TRUE(env.server.waitForRequests(3));
    TrailTestEnvironment::drain(handler.get());
    const auto state = handler->activityState();
    EXPECT_EQ(state->subsessionCount, 2);
    EXPECT_DOUBLE_EQ(state->timeSpent, 120);
    EXPECT_DOUBLE_EQ(state->sessionLength, 720);
}

TEST(TRLActivityHandler, StateSurvivesARestart) {
    TrailTestEnvironment env;
    {
        auto handler = launch(sandboxConfig());
        ASSERT_TRUE(env.server.waitForRequests(1));
        Trail::trackEvent(event("evt001", "t1").get());
        ASSERT_TRUE(env.server.waitForRequests(2));
        TrailTestEnvironment::drain(handler.get());
        const std::string uuid = handler->activityState()->uuid;
        Trail::resetForTesting();

        env.clock->advance(10);
        base::LogCapture capture;
        auto relaunched = launch(sandboxConfig());
        auto state = relaunched->activityState();
        EXPECT_EQ(state->uuid, uuid);
        EXPECT_EQ(state->sessionCount, 1);
        EXPECT_EQ(state->subsessionCount, 2);
        EXPECT_EQ(state->eventCount, 1);
        EXPECT_EQ(state->lastInterval, -1);
        Trail::trackEvent(event("evt001", "t1").get());
        TrailTestEnvironment::drain(relaunched.get());
        EXPECT_TRUE(capture.contains("Skipping duplicate transaction ID 't1'"));
    }
    EXPECT_EQ(requestsTo(env, "/session").size(), 1u);
}

// A state file that stands there but cannot be read (a folder in its place here) is no first launch: no install
// goes out and nothing is written over it; once it reads again, sessions count on from what it holds.
TEST(TRLActivityHandler, AStateFileThatCannotBeReadIsKeptAndNoInstallGoesOut) {
    TrailTestEnvironment env;
    std::string uuid;
    {
        auto handler = launch(sandboxConfig());
        ASSERT_TRUE(env.server.waitForRequests(1));
        uuid = handler->activityState()->uuid;
        Trail::resetForTesting();
    }
    UnreadableStateFile unreadable;

    env.clock->advance(3600);
    base::LogCapture capture;
    auto relaunched = launch(sandboxConfig());
    EXPECT_FALSE(relaunched->activityState());
    EXPECT_TRUE(capture.contains("Failed to read Activity state file, which is kept"));
    EXPECT_TRUE(std::filesystem::is_directory(unreadable.path));
    const auto sessionCounts = [&] {
        std::vector<std::string> counts;  // the first launch's package may go out again: its reply was cut short
        for (const auto& r : requestsTo(env, "/session")) {
            EXPECT_EQ(r.formFields().at("ios_uuid"), uuid);
            counts.push_back(r.formFields().at("session_count"));
        }
        return counts;
    };
    TrailTestEnvironment::drain(relaunched.get());
    EXPECT_EQ(std::ranges::count(sessionCounts(), "1"), static_cast<std::ptrdiff_t>(sessionCounts().size()));

    unreadable.restore();
    background(relaunched.get());
    foreground(relaunched.get());
    auto state = relaunched->activityState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->uuid, uuid);
    EXPECT_EQ(state->sessionCount, 2);
    EXPECT_TRUE(spinUntil([&] { return std::ranges::count(sessionCounts(), "2") == 1; }));
}

// An event tracked while the state file cannot be read waits in memory: once a start reads the file it is tracked,
// checked for duplicates against the transaction ids the file holds and those held before it, and its package
// tells when it was tracked.
TEST(TRLActivityHandler, EventsTrackedWhileTheStateCannotBeReadAreSentOnceItReads) {
    TrailTestEnvironment env;
    {
        auto handler = launch(sandboxConfig());
        ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
        Trail::trackEvent(event("evt001", "t0").get());
        ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
        Trail::resetForTesting();
    }
    UnreadableStateFile unreadable;

    env.clock->advance(3600);
    base::LogCapture capture;
    auto relaunched = launch(sandboxConfig());
    const double heldFrom = env.clock->now();
    for (const char* id : {"t0", "t1", "t1", "t2"}) {
        Trail::trackEvent(event("evt001", id).get());
        TrailTestEnvironment::drain(relaunched.get());
        env.clock->advance(10);
    }
    EXPECT_TRUE(capture.contains("Event held until the activity state can be read"));
    EXPECT_EQ(requestsTo(env, "/event").size(), 1u);

    unreadable.restore();
    background(relaunched.get());
    foreground(relaunched.get());
    EXPECT_TRUE(capture.contains("Skipping duplicate transaction ID 't0'"));
    EXPECT_TRUE(capture.contains("Skipping duplicate transaction ID 't1'"));
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(relaunched.get()));
    const auto events = requestsTo(env, "/event");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].formFields().at("event_count"), "2");
    EXPECT_EQ(events[2].formFields().at("event_count"), "3");
    EXPECT_EQ(events[2].formFields().at("session_count"), "2");
    EXPECT_EQ(events[1].formFields().at("created_at"), TRLUtil::formatSeconds1970(heldFrom + 10));
    EXPECT_EQ(events[2].formFields().at("created_at"), TRLUtil::formatSeconds1970(heldFrom + 30));
    EXPECT_EQ(relaunched->activityState()->eventCount, 3);
}

// However long the state file stays unreadable, the events held for it are bounded: past the limit the oldest goes,
// with a log line, and the rest are tracked in order once it reads.
TEST(TRLActivityHandler, EventsHeldWhileTheStateCannotBeReadAreBounded) {
    TrailTestEnvironment env;
    firstLaunch();
    UnreadableStateFile unreadable;

    env.clock->advance(3600);
    base::LogCapture capture;
    auto relaunched = launch(sandboxConfig());
    Trail::setOfflineMode(true);  // the packages stay in the queue to be counted
    TRLTrailFactory::setHeldEventsLimit(3);
    const size_t tracked = 5;
    for (size_t i = 0; i < tracked; ++i) {
        auto e = event("evt001");
        e->addCallbackParameter("n", std::to_string(i));
        Trail::trackEvent(e.get());
    }
    TrailTestEnvironment::drain(relaunched.get());
    EXPECT_TRUE(capture.contains("Dropping the oldest of 3 events held while the activity state cannot be read"));

    unreadable.restore();
    background(relaunched.get());
    foreground(relaunched.get());
    const auto packages = relaunched->packageHandler()->packages();
    ASSERT_EQ(packages.size(), 4u);  // the session's, then the events'
    for (size_t i = 1; i < packages.size(); ++i) {
        EXPECT_EQ(packages[i]->parameters.at("callback_params"), R"({"n":")" + std::to_string(i + 1) + R"("})");
    }
}

// A switch-on given while the state file cannot be read is the user's latest choice, as a switch-off is: once the
// file reads, it wins over the switch-off the file holds, and tracking resumes.
TEST(TRLActivityHandler, ASwitchOnGivenWhileTheStateCannotBeReadWinsOnceItReads) {
    TrailTestEnvironment env;
    firstLaunch([] { Trail::setEnabled(false); });
    UnreadableStateFile unreadable;

    env.clock->advance(3600);
    auto relaunched = launch(sandboxConfig());
    Trail::setEnabled(true);
    Trail::trackEvent(event("evt001").get());
    TrailTestEnvironment::drain(relaunched.get());

    unreadable.restore();
    background(relaunched.get());
    foreground(relaunched.get());
    EXPECT_TRUE(Trail::isEnabled());
    EXPECT_FALSE(relaunched->paused());
    auto stored = TRLActivityState::decode(
        TRLUtil::readObject(TRLActivityHandler::kActivityStateFilename, "Activity state", "TRLActivityState"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->enabled);
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(relaunched.get()));
    const auto secondSessions = [&] {
        return std::ranges::count_if(requestsTo(env, "/session"),
                                     [](const auto& r) { return r.formFields().at("session_count") == "2"; });
    };
    EXPECT_TRUE(spinUntil([&] { return secondSessions() == 1 && requestsTo(env, "/event").size() == 1; }));
}

// The user's switch holds across a state file that could not be read at launch and reads later: a switch-off
// stored by an earlier launch, or given while the file could not be read, sends nothing once the file reads,
// and the one given meanwhile is the one stored.
TEST(TRLActivityHandler, TheSwitchHoldsOnceAStateFileThatCouldNotBeReadReads) {
    struct Case {
        const char* name;
        bool storedEnabled;           // the switch the file holds
        std::optional<bool> switched;  // given while the file cannot be read
    };
    const Case cases[] = {
        {"stored off", false, std::nullopt},
        {"switched off meanwhile", true, false},
        {"stored off, switched off meanwhile", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrailTestEnvironment env;
        {
            auto handler = launch(sandboxConfig());
            ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
            if (!c.storedEnabled) Trail::setEnabled(false);
            TrailTestEnvironment::drain(handler.get());
            Trail::resetForTesting();
        }
        const size_t sentBefore = env.server.requests().size();
        UnreadableStateFile unreadable;

        env.clock->advance(3600);
        auto relaunched = launch(sandboxConfig());
        Trail::trackEvent(event("evt001").get());  // held, then dropped by the switch
        if (c.switched) Trail::setEnabled(*c.switched);
        TrailTestEnvironment::drain(relaunched.get());

        unreadable.restore();
        background(relaunched.get());
        foreground(relaunched.get());
        env.clock->advance(120);  // a timer tick
        TrailTestEnvironment::drain(relaunched.get());

        EXPECT_FALSE(Trail::isEnabled());
        EXPECT_TRUE(relaunched->paused());
        EXPECT_TRUE(relaunched->packageHandler()->paused());
        auto state = relaunched->activityState();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->sessionCount, 1);
        auto stored = TRLActivityState::decode(
            TRLUtil::readObject(TRLActivityHandler::kActivityStateFilename, "Activity state", "TRLActivityState"));
        ASSERT_TRUE(stored);
        EXPECT_FALSE(stored->enabled);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // room for a send that should not come
        EXPECT_EQ(env.server.requests().size(), sentBefore);
    }
}

// A state file holds whatever numbers it was given (an edited or damaged one, counters past an int): a counter
// at the top of its range stays there rather than overflowing into a negative count the packages leave out.
TEST(TRLActivityHandler, CountersReadAtTheTopOfTheirRangeStayThere) {
    TrailTestEnvironment env;
    TRLActivityState stored;
    stored.sessionCount = INT32_MAX;
    stored.subsessionCount = INT32_MAX;
    stored.lastActivity = TrailTestEnvironment::kStart - 10;  // the launch starts a subsession
    base::Value archive = stored.encode();
    archive.set("eventCount", base::Value(std::int64_t(1) << 40));
    ASSERT_TRUE(TRLUtil::writeArchive(archive, TRLActivityHandler::kActivityStateFilename));

    auto handler = launch(sandboxConfig());
    EXPECT_EQ(handler->activityState()->subsessionCount, INT32_MAX);
    Trail::trackEvent(event("evt001").get());
    env.clock->advance(1801);
    background(handler.get());
    env.clock->advance(1801);
    foreground(handler.get());  // a new session
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    const auto state = handler->activityState();
    EXPECT_EQ(state->sessionCount, INT32_MAX);
    EXPECT_EQ(state->eventCount, INT32_MAX);
    const auto events = requestsTo(env, "/event");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].formFields().at("event_count"), "2147483647");
    const auto sessions = requestsTo(env, "/session");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].formFields().at("session_count"), "2147483647");
    EXPECT_EQ(sessions[0].formFields().at("subsession_count"), "2147483647");
}

// A time read from the state file that is no number (an edited or damaged file) is as good as a missing one. NaN
// compares false with every interval: the launch counted no session, and the time spent became NaN.
TEST(TRLActivityHandler, TimesReadAsNoNumberCountAsMissing) {
    TrailTestEnvironment env;
    TRLActivityState stored;
    stored.sessionCount = 1;
    stored.subsessionCount = 1;
    stored.lastActivity = std::nan("");
    stored.sessionLength = std::numeric_limits<double>::infinity();
    stored.timeSpent = std::nan("");
    ASSERT_TRUE(TRLUtil::writeObject(stored.encode(), TRLActivityHandler::kActivityStateFilename, "Activity state", ""));

    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    const auto sessions = requestsTo(env, "/session");
    ASSERT_EQ(sessions.size(), 1u);
    const auto fields = sessions[0].formFields();
    EXPECT_EQ(fields.at("session_count"), "2");
    EXPECT_EQ(fields.at("session_length"), "0");
    EXPECT_EQ(fields.at("time_spent"), "0");
    const auto state = handler->activityState();
    EXPECT_EQ(state->lastActivity, TrailTestEnvironment::kStart);
    EXPECT_EQ(state->timeSpent, 0);
}

// A write killed before its rename leaves its temporary file beside the state or the attribution. Old ones go when
// the handler is made; a recent one may be another copy's write under way and stays.
TEST(TRLActivityHandler, WritesAKillCutShortLeaveNothingBehindForLong) {
    TrailTestEnvironment env;
    const auto folder = TRLUtil::getFullFilename(TRLActivityHandler::kActivityStateFilename).parent_path();
    ASSERT_TRUE(base::FileManager::createDirectory(folder, true));
    const auto old = std::filesystem::file_time_type::clock::now() - base::FileManager::abandonedTemporaryAge -
                     std::chrono::minutes(1);
    for (const char* leftover : {".TrailIoActivityState.tmp-a1B2c3", ".TrailIoAttribution.tmp-zzzzzz",
                                 ".TrailIoAttribution.tmp-recent"}) {
        ASSERT_TRUE(base::FileManager::writeAtomically(folder / leftover, std::string_view("partial")));
        if (std::string_view(leftover).find("recent") == std::string_view::npos) {
            std::filesystem::last_write_time(folder / leftover, old);
        }
    }
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(handler);
    for (const char* gone : {".TrailIoActivityState.tmp-a1B2c3", ".TrailIoAttribution.tmp-zzzzzz"}) {
        EXPECT_FALSE(base::FileManager::fileExists(folder / gone)) << gone;
    }
    EXPECT_TRUE(base::FileManager::fileExists(folder / ".TrailIoAttribution.tmp-recent"));
}

// Callers' strings and a server's replies may hold characters an XML property list cannot carry (controls, NUL,
// U+FFFF, bytes that are not UTF-8). One such string must not keep the files from being written: the queue and
// the state would then stay as they were while the process goes on counting, and a restart would lose the rest.
TEST(TRLActivityHandler, StringsAPropertyListCannotCarryAreStoredAndReadBack) {
    TrailTestEnvironment env;
    const std::string odd = std::string("a\x01\0b\xef\xbf\xbf", 7) + "\xff";
    env.answer("/session", R"({"attribution":{"tracker_name":"t\u0001n","network":"n\u0000t"}})");
    {
        auto handler = launch(sandboxConfig());
        ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
        ASSERT_TRUE(spinUntil([&] { return handler->attribution() != nullptr; }));
        Trail::setOfflineMode(true);
        auto e = event("evt\x01" "01", odd);
        e->setRevenue(1, odd);
        Trail::trackEvent(e.get());
        TrailTestEnvironment::drain(handler.get());
        Trail::resetForTesting();
    }
    base::LogCapture capture;
    auto relaunched = launch(sandboxConfig());
    EXPECT_FALSE(capture.contains("Failed to"));
    ASSERT_TRUE(relaunched->attribution());
    EXPECT_EQ(relaunched->attribution()->trackerName, std::string("t\x01n"));
    EXPECT_EQ(relaunched->attribution()->network, std::string("n\0t", 3));
    EXPECT_EQ(relaunched->activityState()->eventCount, 1);
    const auto packages = relaunched->packageHandler()->packages();
    ASSERT_FALSE(packages.empty());
    EXPECT_EQ(packages[0]->parameters.at("event_token"), "evt\x01" "01");
    EXPECT_EQ(packages[0]->parameters.at("currency"), odd);
    Trail::trackEvent(event("evt002", odd).get());
    TrailTestEnvironment::drain(relaunched.get());
    EXPECT_TRUE(capture.contains("Skipping duplicate transaction ID"));
}

// The state and the package queue are two files. Were the state written first, a process stopped
// between the two writes would keep a state counting a session or event (and its transaction id, so a
// retry is skipped as a duplicate) whose package is gone for good.
TEST(TRLActivityHandler, AStateCountingASessionOrEventIsStoredOnlyAfterItsPackage) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    TrailTestEnvironment::drain(handler.get());
    struct Case {
        const char* name;
        std::function<void()> trigger;
        const char* stateLine;
    };
    const Case cases[] = {
        {"event", [] { Trail::trackEvent(event("evt001", "t1").get()); }, "Wrote Activity state: ec:1 sc:1 "},
        {"new session",
         [&] {
             env.clock->advance(1801);
             post(host::UIApplicationDidBecomeActiveNotification);
         },
         "Wrote Activity state: ec:1 sc:2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
        base::LogCapture capture;
        // A slow package queue: it lets go as soon as the state is written, or after a while.
        handler->packageHandler()->internalQueue()->async(
            [&] { (void)spinUntil([&] { return capture.contains(c.stateLine); }, 0.5); });
        c.trigger();
        TrailTestEnvironment::drain(handler.get());
        const auto messages = capture.messages();
        const auto first = [&](std::string_view text) {
            return std::find_if(messages.begin(), messages.end(),
                                [&](const std::string& m) { return m.find(text) != std::string::npos; });
        };
        const auto queueWritten = first("Package handler wrote 1 packages");
        const auto stateWritten = first(c.stateLine);
        ASSERT_NE(queueWritten, messages.end());
        ASSERT_NE(stateWritten, messages.end());
        EXPECT_LT(queueWritten, stateWritten);
    }
}

// A full disk that takes the small state file but not the package queue: the state counting the event is not
// stored while its package is not (by the event, nor by any later write of the state), and both are once there is
// room. The user's switch goes to disk at once, on the state stored before: it claims no event either.
TEST(TRLActivityHandler, AStateWaitsWhileItsPackageCannotBeStored) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    Trail::setOfflineMode(true);
    TrailTestEnvironment::drain(handler.get());
    const auto statePath = TRLUtil::getFullFilename(TRLActivityHandler::kActivityStateFilename);
    const auto storedEvents = [] {
        auto stored = TRLActivityState::decode(
            TRLUtil::readObject(TRLActivityHandler::kActivityStateFilename, "Activity state", "TRLActivityState"));
        return stored ? stored->eventCount : -1;
    };
    ASSERT_EQ(storedEvents(), 0);
    {
        base::testing::FileSizeLimit full(std::filesystem::file_size(statePath) + 200);
        ASSERT_TRUE(full.applied());
        base::LogCapture capture;
        Trail::trackEvent(event("evt001").get());
        TrailTestEnvironment::drain(handler.get());
        EXPECT_TRUE(capture.contains("Failed to write package queue"));
        EXPECT_EQ(storedEvents(), 0);
        // Nor does the state a subsession's end writes: it counts the event too.
        post(host::UIApplicationWillResignActiveNotification);
        TrailTestEnvironment::drain(handler.get());
        EXPECT_EQ(storedEvents(), 0);
        post(host::UIApplicationDidBecomeActiveNotification);
        TrailTestEnvironment::drain(handler.get());
        // The user's switch alone does not wait: a restart must not undo it.
        Trail::setEnabled(false);
        auto stored = TRLActivityState::decode(
            TRLUtil::readObject(TRLActivityHandler::kActivityStateFilename, "Activity state", "TRLActivityState"));
        ASSERT_TRUE(stored);
        EXPECT_FALSE(stored->enabled);
        EXPECT_EQ(stored->eventCount, 0);
        Trail::setEnabled(true);
        TrailTestEnvironment::drain(handler.get());
    }
    Trail::trackEvent(event("evt002").get());
    TrailTestEnvironment::drain(handler.get());
    EXPECT_EQ(storedEvents(), 2);
    EXPECT_EQ(handler->packageHandler()->packages().size(), 2u);
    EXPECT_EQ(TRLPackageHandler::handlerWithActivityHandler(nullptr, true)->packages().size(), 2u);
}

// A full disk at the first launch that takes the state file but not the package queue: the install's package
// lives only in memory, so the state stored counts no session yet (nor does the user's switch stored meanwhile);
// but it keeps the device, and each launch until there is room reports the install of that one device (its first
// session) rather than of a new one.
TEST(TRLActivityHandler, AFirstLaunchWhosePackageCannotBeStoredKeepsItsDevice) {
    TrailTestEnvironment env;
    env.answer("/session", R"({"message":"busy"})", 503);
    ASSERT_TRUE(TRLUtil::writeArchive(TRLActivityState().encode(), TRLActivityHandler::kActivityStateFilename));
    const auto statePath = TRLUtil::getFullFilename(TRLActivityHandler::kActivityStateFilename);
    const auto stateSize = std::filesystem::file_size(statePath);
    std::filesystem::remove(statePath);
    std::string uuid;
    {
        base::testing::FileSizeLimit full(stateSize + 200);
        ASSERT_TRUE(full.applied());
        for (int launchNumber = 1; launchNumber <= 2; ++launchNumber) {
            SCOPED_TRACE(launchNumber);
            base::LogCapture capture;
            auto handler = launch(sandboxConfig());
            background(handler.get());
            EXPECT_TRUE(capture.contains("Failed to write package queue"));
            if (uuid.empty()) uuid = handler->activityState()->uuid;
            EXPECT_EQ(handler->activityState()->uuid, uuid);
            EXPECT_EQ(handler->activityState()->sessionCount, 1);
            Trail::setEnabled(false);
            Trail::setEnabled(true);
            Trail::resetForTesting();
            env.clock->advance(3600);
        }
    }
    env.answer("/session", R"({"message":"ok"})");
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    background(handler.get());
    for (const auto& r : requestsTo(env, "/session")) {
        EXPECT_EQ(r.formFields().at("ios_uuid"), uuid);
        EXPECT_EQ(r.formFields().at("session_count"), "1");
    }
    auto stored = TRLActivityState::decode(
        TRLUtil::readObject(TRLActivityHandler::kActivityStateFilename, "Activity state", "TRLActivityState"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uuid, uuid);
    EXPECT_EQ(stored->sessionCount, 1);
}

// A quit resigns, then terminates, and the process ends right after: the subsession end that the
// resign queued (the last minute's time, the last activity) must be on disk by then.
TEST(TRLActivityHandler, TerminationWaitsForTheSubsessionEndToBeStored) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    TrailTestEnvironment::drain(handler.get());
    env.clock->advance(30);
    // Termination waits for the stores however long they take here (a loaded machine took the second it
    // waits for the busy queues below); that it waits at all is what is tested.
    TRLTrailFactory::setTerminationWait(base::testing::kHangSeconds);
    // Busy queues: the subsession end runs a little later than the resign, and the click of a deep link opened
    // just before is written later still.
    handler->internalQueue()->async([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    handler->packageHandler()->internalQueue()->async(
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(350)); });
    Trail::appWillOpenUrl(base::URL::fromString("party://open?trail_tracker=abc"));
    post(host::UIApplicationWillResignActiveNotification);
    post(host::UIApplicationWillTerminateNotification);
    auto stored = TRLActivityState::decode(
        TRLUtil::readObject(TRLActivityHandler::kActivityStateFilename, "Activity state", "TRLActivityState"));
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->lastActivity, TrailTestEnvironment::kStart + 30);
    EXPECT_DOUBLE_EQ(stored->timeSpent, 30);
    bool found = false;
    base::Error error;
    const base::Value queue = TRLUtil::readArchive(TRLPackageHandler::kPackageQueueFilename, &found, &error);
    ASSERT_TRUE(queue.isArray());
    ASSERT_EQ(queue.asArray().size(), 1u);
    EXPECT_EQ(queue[0]["kind"].stringValue(), "click");
}

TEST(TRLActivityHandler, AskInDelaysTheQueryAndTheDelegateHearsOnTheMainThread) {
    TrailTestEnvironment env;
    env.answer("/session", R"({"message":"ok","ask_in":3000,"attribution":{"network":"ignored"}})");
    env.answer("/attribution", R"({"attribution":{"tracker_name":"tn","network":"net"}})");
    auto listener = base::make<Listener>();
    auto handler = launch(sandboxConfig(listener.get()).get());
    ASSERT_TRUE(env.server.waitForRequests(1));
    ASSERT_TRUE(spinUntil([&] {
        TrailTestEnvironment::drain(handler.get());
        return handler->activityState()->askingAttribution;
    }));
    EXPECT_EQ(handler->attributionHandler()->timerFireIn(), 3);
    EXPECT_FALSE(handler->attribution());  // the attribution beside ask_in is not used

    env.clock->advance(2);
    TrailTestEnvironment::drain(handler.get());
    EXPECT_EQ(requestsTo(env, "/attribution").size(), 0u);
    env.answer("/attribution", R"({"message":"down"})", 503);
    base::LogCapture capture;
    env.clock->advance(1);
    ASSERT_TRUE(spinUntil([&] { return capture.contains("\t[Trail]e: down"); }));
    TrailTestEnvironment::drain(handler.get());
    EXPECT_TRUE(handler->activityState()->askingAttribution);  // a server error keeps the question open

    // The next foreground start asks again.
    env.answer("/attribution", R"({"attribution":{"tracker_name":"tn","network":"net"}})");
    background(handler.get());
    env.clock->advance(10);
    foreground(handler.get());
    env.clock->advance(0.5);
    ASSERT_TRUE(env.server.waitForRequests(3));
    const auto query = requestsTo(env, "/attribution").at(1);
    EXPECT_EQ(query.method, "GET");
    EXPECT_EQ(query.headers.value("Client-Sdk"), "ios4.5.0");
    EXPECT_EQ(query.queryItems().at("app_token"), "abcdefghijkl");
    EXPECT_EQ(query.queryItems().at("needs_attribution_data"), "1");
    EXPECT_EQ(query.queryItems().count("sent_at"), 1u);

    ASSERT_TRUE(base::testing::turnUntil([&] { return listener->count() == 1; }));
    EXPECT_EQ(listener->threads[0], std::this_thread::get_id());
    EXPECT_EQ(listener->calls[0]->network, "net");
    EXPECT_EQ(listener->calls[0]->trackerName, "tn");
    TrailTestEnvironment::drain(handler.get());
    EXPECT_FALSE(handler->activityState()->askingAttribution);

    // The same attribution again changes nothing.
    handler->finishedTracking(base::JSONSerialization::JSONObjectWithData(
        R"({"attribution":{"tracker_name":"tn","network":"net"}})"));
    TrailTestEnvironment::drain(handler.get());
    base::testing::turnUntil([] { return false; }, 0.1);
    EXPECT_EQ(listener->count(), 1u);
    auto stored = TRLAttribution::decode(TRLUtil::readObject(TRLActivityHandler::kAttributionFilename, "Attribution",
                                                             "TRLAttribution"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->network, "net");
}

TEST(TRLAttributionHandler, AShorterAskInNeverShortensThePendingQuery) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    auto attribution = handler->attributionHandler();
    attribution->getAttributionWithDelay(500);
    EXPECT_EQ(attribution->timerFireIn(), 0);
    attribution->getAttributionWithDelay(5000);
    EXPECT_EQ(attribution->timerFireIn(), 5);
    attribution->getAttributionWithDelay(1999);
    EXPECT_EQ(attribution->timerFireIn(), 5);
    env.clock->advance(1);
    attribution->getAttributionWithDelay(9000);
    EXPECT_EQ(attribution->timerFireIn(), 9);
}

TEST(TRLAttributionHandler, WithoutADelegateTheEndpointIsNeverQueried) {
    TrailTestEnvironment env;
    env.answer("/session", R"({"attribution":{"campaign":"spring"}})");
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(spinUntil([&] { return handler->attribution() != nullptr; }));
    EXPECT_EQ(handler->attribution()->campaign, "spring");
    handler->attributionHandler()->getAttribution();
    env.clock->advance(1);
    TrailTestEnvironment::drain(handler.get());
    // A query would reach the server a moment after the queues ran.
    EXPECT_FALSE(spinUntil([&] { return !requestsTo(env, "/attribution").empty(); }, 0.5));
}

TEST(TRLActivityHandler, DeepLinkWithTrailParametersBecomesAClick) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));

    Trail::appWillOpenUrl(base::URL::fromString("party://open?bar=2&x"));
    Trail::appWillOpenUrl(base::URL::fromString("party://open?trail_=1&trail_campaign="));
    TrailTestEnvironment::drain(handler.get());
    EXPECT_TRUE(handler->packageHandler()->packages().empty());

    Trail::appWillOpenUrl(base::URL::fromString("party://open?trail_tracker=abc&trail_foo=1&bar=2&trail_=1"));
    TrailTestEnvironment::drain(handler.get());
    EXPECT_EQ(handler->packageHandler()->packages().size(), 1u);
    // Sent by the next tick, not at once: one sent now would reach the server a moment after the queues ran.
    EXPECT_FALSE(spinUntil([&] { return !requestsTo(env, "/sdk_click").empty(); }, 0.5));
    env.clock->advance(60);
    ASSERT_TRUE(env.server.waitForRequests(2));
    const auto fields = requestsTo(env, "/sdk_click").at(0).formFields();
    EXPECT_EQ(fields.at("source"), "deeplink");
    EXPECT_EQ(fields.at("tracker"), "abc");
    EXPECT_EQ(fields.at("params"), R"({"foo":"1"})");
    EXPECT_EQ(fields.count("campaign"), 0u);
    EXPECT_EQ(fields.count("click_time"), 1u);
}

TEST(TRLActivityHandler, ReplyDeepLinkGoesToTheApplicationsOpener) {
    TrailTestEnvironment env;
    env.answer("/session", R"({"deeplink":"party://promo?id=1"})");
    std::mutex mutex;
    std::vector<std::string> opened;
    TRLTrailFactory::setURLOpener([&](const base::URL& url) {
        std::lock_guard<std::mutex> guard(mutex);
        opened.push_back(url.absoluteString());
        return true;
    });
    base::LogCapture capture;
    launch(sandboxConfig());
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return !opened.empty();
    }));
    EXPECT_EQ(opened[0], "party://promo?id=1");
    EXPECT_TRUE(capture.contains("Open deep link (party://promo?id=1)"));

    TRLTrailFactory::setURLOpener(nullptr);
    Trail::activityHandler()->finishedTracking(base::Value::dictionary({{"deeplink", "not a url"}}));
    EXPECT_TRUE(capture.contains("Unable to open deep link (not a url)"));
}

TEST(TRLActivityHandler, WithoutAnOpenerOfTheApplicationsReplyDeepLinksGoToThePlatformsOpener) {
    TrailTestEnvironment env;
    hosttest::OpenedURLs platform;
    base::LogCapture capture;
    launch(sandboxConfig());
    base::Ref<TRLActivityHandler> handler = Trail::activityHandler();
    ASSERT_NE(handler, nullptr);
    // The launch's own session reply is handled on another thread: let it be done with before the
    // test's replies, so that it is not still running when the environment is taken down.
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    TrailTestEnvironment::drain(handler.get());
    handler->finishedTracking(base::Value::dictionary({{"deeplink", "https://darir.example/promo?id=1"}}));
    handler->finishedTracking(base::Value::dictionary({{"deeplink", "party://promo?id=2"}}));
    EXPECT_EQ(platform.addresses(), std::vector<std::string>{"https://darir.example/promo?id=1"});
    EXPECT_FALSE(capture.contains("Unable to open deep link (https://darir.example/promo?id=1)"));
    EXPECT_TRUE(capture.contains("Not opening party://promo?id=2: only http and https addresses leave the app"));
    EXPECT_TRUE(capture.contains("Unable to open deep link (party://promo?id=2)"));
}

TEST(Trail, RefusesCallsBeforeLaunchAndASecondLaunch) {
    TrailTestEnvironment env;
    base::LogCapture capture;
    EXPECT_FALSE(Trail::isEnabled());
    EXPECT_TRUE(capture.contains("Please initialize Trail by calling 'appDidLaunch' before"));
    Trail::appDidLaunch(nullptr);
    EXPECT_TRUE(capture.contains("TrailConfig missing"));
    Trail::appDidLaunch(TRLConfig::configWithAppToken("short", "sandbox").get());
    EXPECT_TRUE(capture.contains("TrailConfig not initialized correctly"));
    EXPECT_FALSE(Trail::activityHandler());

    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(handler);
    auto other = TRLConfig::configWithAppToken("zzzzzzzzzzzz", "sandbox");
    Trail::appDidLaunch(other.get());
    EXPECT_TRUE(capture.contains("Trail already initialized"));
    EXPECT_EQ(Trail::activityHandler(), handler);
    EXPECT_TRUE(Trail::isEnabled());
}

TEST(Trail, SwitchesLogWhatTheyDoAndPersistEnabled) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(env.server.waitForRequests(1));
    struct Step {
        std::function<void()> action;
        const char* logged;
        bool paused;
    };
    const Step steps[] = {
        {[] { Trail::setEnabled(true); }, "Trail already enabled", false},
        {[] { Trail::setOfflineMode(true); }, "Pausing package and attribution handler to put in offline mode", true},
        {[] { Trail::setEnabled(false); }, "Pausing package handler and attribution handler to disable the SDK", true},
        {[] { Trail::setEnabled(true); }, "Package and attribution handler remain paused due to the SDK is offline", true},
        {[] { Trail::setEnabled(false); }, "Pausing package handler and attribution handler to disable the SDK", true},
        {[] { Trail::setOfflineMode(false); }, "Package and attribution handler remain paused because the SDK is disabled", true},
        {[] { Trail::setOfflineMode(false); }, "Trail already in online mode", true},
        {[] { Trail::setEnabled(true); }, "Resuming package handler and attribution handler to enabled the SDK", false},
    };
    for (const auto& step : steps) {
        base::LogCapture capture;
        step.action();
        TrailTestEnvironment::drain(handler.get());
        EXPECT_TRUE(capture.contains(step.logged)) << step.logged;
        EXPECT_EQ(handler->paused(), step.paused) << step.logged;
        EXPECT_EQ(handler->packageHandler()->paused(), step.paused) << step.logged;
    }
    Trail::setEnabled(false);
    TrailTestEnvironment::drain(handler.get());
    auto saved = TRLActivityState::decode(TRLUtil::readObject(TRLActivityHandler::kActivityStateFilename,
                                                              "Activity state", "TRLActivityState"));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->enabled);
    foreground(handler.get());  // a disabled SDK starts nothing
    EXPECT_TRUE(handler->packageHandler()->paused());
}

TEST(Trail, TheStoredSwitchHoldsFromTheMomentOfLaunch) {
    // The game may ask or switch right after launching, before the handler's queue has run.
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    Trail::setEnabled(false);
    TrailTestEnvironment::drain(handler.get());
    Trail::resetForTesting();

    Trail::appDidLaunch(sandboxConfig().get());
    EXPECT_FALSE(Trail::isEnabled());
    Trail::setEnabled(true);
    auto relaunched = Trail::activityHandler();
    TrailTestEnvironment::drain(relaunched.get());
    EXPECT_TRUE(relaunched->activityState()->enabled);
    EXPECT_FALSE(relaunched->paused());
    Trail::resetForTesting();

    Trail::appDidLaunch(sandboxConfig().get());
    Trail::setEnabled(false);
    relaunched = Trail::activityHandler();
    TrailTestEnvironment::drain(relaunched.get());
    EXPECT_FALSE(relaunched->activityState()->enabled);
    EXPECT_TRUE(relaunched->packageHandler()->paused());
}

// The switch is stored on the caller's thread (the game's) without waiting for the package queue: the state
// it writes counts only packages already stored by then, so a busy queue must not hold the game up.
TEST(Trail, TheSwitchIsStoredWithoutWaitingForABusyPackageQueue) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    std::atomic<bool> returned{false};
    std::atomic<bool> returnedWhileBusy{false};
    handler->packageHandler()->internalQueue()->async([&] {
        returnedWhileBusy = spinUntil([&] { return returned.load(); });
    });
    Trail::setEnabled(false);
    returned = true;
    auto stored = TRLActivityState::decode(
        TRLUtil::readObject(TRLActivityHandler::kActivityStateFilename, "Activity state", "TRLActivityState"));
    TrailTestEnvironment::drain(handler.get());
    EXPECT_TRUE(returnedWhileBusy);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->enabled);
}

// Another copy of the game started with the same home shares the state file: the switch it stored is not undone
// by this copy's later writes of its own running record, also once a switch of this copy's was written.
TEST(Trail, AnotherCopysSwitchOutlivesThisCopysWrites) {
    TrailTestEnvironment env;
    auto handler = launch(sandboxConfig());
    const auto otherCopyStores = [](bool enabled) {
        // As a copy writes: under the folder's lock, or a write of this copy's under way (a reply's, on its own
        // thread) could read the file before this store and write the old switch back after it.
        base::FolderLock lock(TRLUtil::getFullFilename(TRLActivityHandler::kActivityStateFilename).parent_path());
        bool found = false;
        base::Error error;
        base::Value state = TRLUtil::readArchive(TRLActivityHandler::kActivityStateFilename, &found, &error);
        ASSERT_TRUE(state.isDictionary());
        state.set("enabled", enabled);
        ASSERT_TRUE(TRLUtil::writeArchive(state, TRLActivityHandler::kActivityStateFilename));
    };
    const auto stored = [] {
        bool found = false;
        base::Error error;
        return TRLActivityState::decode(TRLUtil::readArchive(TRLActivityHandler::kActivityStateFilename, &found, &error));
    };
    otherCopyStores(false);
    background(handler.get());  // this copy writes its subsession's end
    ASSERT_TRUE(stored());
    EXPECT_FALSE(stored()->enabled);
    EXPECT_GT(stored()->timeSpent, -1) << "the rest is this copy's record";

    Trail::setEnabled(false);
    TrailTestEnvironment::drain(handler.get());
    otherCopyStores(true);
    Trail::setEnabled(true);
    TrailTestEnvironment::drain(handler.get());
    otherCopyStores(false);
    Trail::setEnabled(true);  // already so here: nothing to write
    foreground(handler.get());
    background(handler.get());
    EXPECT_FALSE(stored()->enabled);
    Trail::resetForTesting();
    Trail::appDidLaunch(sandboxConfig().get());
    EXPECT_FALSE(Trail::isEnabled());
}

namespace {
// Stands for the application becoming active on another thread while the handler is being made:
// posts the notification the moment the stored attribution has been looked for.
class ActivatingLogger : public TRLLogger {
public:
    void logLevel(int level, const std::string& message) override {
        TRLLogger::logLevel(level, message);
        if (message == "Attribution file not found" && !posted.exchange(true)) {
            post(host::UIApplicationDidBecomeActiveNotification);
        }
    }
    std::atomic<bool> posted{false};
};

// Launches with the logger put into the factory.
base::Ref<TRLActivityHandler> launchLoggingTo(base::Ref<TRLLogger> logger) {
    TRLTrailFactory::setLogger(std::move(logger));
    return launch(sandboxConfig().get());
}
}  // namespace

TEST(Trail, BecomingActiveWhileTheHandlerIsMadeStartsOneSession) {
    TrailTestEnvironment env;
    auto logger = base::make<ActivatingLogger>();
    auto handler = launchLoggingTo(logger);
    ASSERT_TRUE(handler);
    ASSERT_TRUE(logger->posted);
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    EXPECT_EQ(requestsTo(env, "/session").size(), 1u);
    EXPECT_EQ(handler->activityState()->sessionCount, 1);
}

// A logger put into the factory for a while (a test's) may have no other owner once it is taken out again.
TEST(Trail, TheHandlerKeepsTheLoggerItWasMadeWithAfterTheFactoryLetsItGo) {
    TrailTestEnvironment env;
    auto logger = base::make<TRLLogger>();
    auto handler = launchLoggingTo(logger);
    ASSERT_TRUE(handler);
    TRLTrailFactory::setLogger(nullptr);
    base::Weak<TRLLogger> weak(logger.get());
    logger.reset();
    EXPECT_TRUE(weak.lock());
    base::LogCapture capture;
    Trail::trackEvent(event("short").get());
    TrailTestEnvironment::drain(handler.get());
    EXPECT_TRUE(capture.contains("Event not initialized correctly"));
}

TEST(Trail, ProductionPrintsOnlyAssertLines) {
    TrailTestEnvironment env;
    auto config = TRLConfig::configWithAppToken("abcdefghijkl", "production");
    config->logLevel = TRLLogLevelVerbose;
    launch(config.get());
    EXPECT_EQ(TRLTrailFactory::logger()->loglevel(), TRLLogLevelAssert);
}

namespace {
// A search-ads client whose detail lookups fail with the given code and whose date lookup answers.
// A lookup counts once its answer has been handled, so a test waiting on the count sees what followed.
class FakeAdClient : public TRLAdClient {
public:
    explicit FakeAdClient(int code) : _code(code) {}
    bool respondsToRequestAttributionDetails() const override { return true; }
    bool respondsToLookupAdConversionDetails() const override { return true; }
    void requestAttributionDetailsWithBlock(DetailsBlock block) override {
        block(base::Value(), base::Error("ADClientErrorDomain", _code));
        ++details;
    }
    void lookupAdConversionDetails(DatesBlock block) override {
        block(base::Date(1.6e9), base::Date(1.5e9));
        ++dates;
    }
    std::atomic<int> details{0};
    std::atomic<int> dates{0};

private:
    int _code;
};

}  // namespace

TEST(TRLActivityHandler, SearchAdsRetriesDetailsTwiceThenAsksForDates) {
    TrailTestEnvironment env;
    auto client = base::make<FakeAdClient>(0);
    TRLAdServices::install(base::make<FakeAdServices>(client));
    base::LogCapture capture;
    auto handler = launch(sandboxConfig());
    EXPECT_EQ(client->details, 1);
    ASSERT_TRUE(TrailTestEnvironment::waitUntilSent(handler.get()));
    Trail::setOfflineMode(true);  // the click package stays in the queue to be read
    env.clock->advance(2);
    ASSERT_TRUE(spinUntil([&] { return client->details == 2; }));
    ASSERT_TRUE(spinUntil([&] { return capture.contains("Reached limit number of retry for iAd, trying iAd v2"); }));
    env.clock->advance(2);
    ASSERT_TRUE(spinUntil([&] { return client->dates == 1; }));
    EXPECT_EQ(client->details, 2);
    TrailTestEnvironment::drain(handler.get());
    bool found = false;
    for (const auto& p : handler->packageHandler()->packages()) {
        if (p->activityKind != TRLActivityKindClick) continue;
        found = true;
        EXPECT_EQ(p->parameters.at("source"), "iad");
        EXPECT_EQ(p->parameters.at("click_time"), TRLUtil::formatSeconds1970(1.5e9));
        EXPECT_EQ(p->parameters.at("purchase_time"), TRLUtil::formatSeconds1970(1.6e9));
    }
    EXPECT_TRUE(found);
}

TEST(TRLActivityHandler, SearchAdsStopsOnOtherErrors) {
    TrailTestEnvironment env;
    auto client = base::make<FakeAdClient>(1);
    TRLAdServices::install(base::make<FakeAdServices>(client));
    base::LogCapture capture;
    launch(sandboxConfig());
    env.clock->advance(10);
    // A retry would run on another queue after the advance: give it the time one takes above.
    EXPECT_FALSE(spinUntil([&] { return client->details > 1 || client->dates > 0; }, 0.5));
    EXPECT_TRUE(capture.contains("Unable to read iAd details"));
}
