/*
 * Drives the analytics controller against a temporary store and a local HTTP server: logged events
 * go into per-priority log files, maintenance packages and posts them, and the tests read back
 * both the files and the requests. The fixture supplies the facts, settings and store that the
 * controller works with, so a test usually prepares those, makes the controller, hands it settings
 * and then logs. Much of the controller's work runs on queues, so tests drain the maintenance
 * queue or poll before they judge the result. Teardown sees the controller destroyed before the
 * fixture's members go.
 */
#include "platform/census/TRMAnalyticsController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/core/NotificationCenter.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/thread/testing/Steps.h"
#include "base/value/JSONSerialization.h"
#include "platform/LOMSettingsOnboardingManager.h"
#include "platform/TRMUserDefaults.h"
#include "host/ViewController.h"
#include "platform/census/TRMAnalyticsViewControllerTrackingController.h"
#include "platform/census/TRMCensusEvent.h"
#include "platform/census/TRMEventLogSessionRepository.h"
#include "platform/census/TRMLoomFacts.h"
#include "platform/testing/PlatformTestEnvironment.h"

namespace fs = std::filesystem;
using Repo = TRMEventLogSessionRepository;

namespace {

// A trailing newline adds no empty last entry, so the size counts records: "a\nb\n" gives 2. Blank
// lines in the middle are kept as empty strings.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // Without a further newline, end is npos and end - at is far larger than what is left;
        // substr cuts that count down to the rest of the text.
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Gives paths relative to dir, so their first component tells ACTIVE from PACKAGED when dir is the
// store's version folder. Only regular files are listed: an empty fragment folder does not show
// up.
std::vector<fs::path> filesUnder(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The overload with an error code turns a missing directory into an empty result instead of an
    // exception; a test may ask for files before there are any.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), dir));
    // Directory iteration has no fixed order; sorting lets two listings be compared with ==.
    std::sort(files.begin(), files.end());
    return files;
}

// Members are destroyed in reverse order of declaration, so the controller is declared last and
// the platform environment first. Keep new members that the controller uses above it.
class TRMAnalyticsControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The provider builds the facts anew on each call, so a later change to installID or
        // downloaded is seen at the controller's next read. It must be in place before make().
        TRMSetLoomFactsProvider([this] { return facts(); });
        // 202 is the answer that counts as a successful upload here. Tests that need a failure or
        // a slow server register the same path again.
        server.route("/events", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json"});
    }
    void TearDown() override {
        // Work already queued runs while the test still holds its reference; some tests have
        // released the controller themselves by now, hence the check.
        if (controller) drain(controller.get());
        // An upload still in flight keeps the controller alive, and the controller
        // borrows this fixture's store: wait until the last holder lets go.
        base::Weak<TRMAnalyticsController> last(controller.get());
        controller = nullptr;
        // EXPECT rather than ASSERT, so that the provider, which captures this fixture, is cleared
        // even when the wait times out.
        EXPECT_TRUE(platformtest::waitFor([&] { return last.expired(); }));
        TRMSetLoomFactsProvider(nullptr);
    }

    // The execution identifier stays "SESSION" whatever name a test passes to make(), so the
    // session folder's name comes from the argument and not from here.
    TRMLoomFacts facts() const {
        TRMLoomFacts facts;
        facts.APIKey = "API-KEY";
        facts.installID = installID;
        facts.executionIdentifier = "SESSION";
        facts.settings = downloaded;
        return facts;
    }

    // Draining lets the work queued at the start finish, so a test begins from a settled state.
    // The store is passed as a raw pointer: the fixture keeps owning it, also when two controllers
    // share it.
    base::Ref<TRMAnalyticsController> make(const std::string& session = "SESSION") {
        auto made = TRMAnalyticsController::controllerWithSessionIdentifier(session, root, std::nullopt, store.get());
        drain(made.get());
        return made;
    }

    // Wraps the given analytics entries in settings with collection on. Passing {"sampling_rate":
    // 2} gives those entries plus the test server's URL and the custom event switch.
    base::Value settings(base::Value analytics = base::Value::dictionary()) {
        // A URL given by the caller wins; the server's address is only known at run time, so it is
        // filled in here.
        if (!analytics.contains("url")) analytics.set("url", server.url("/events").absoluteString());
        analytics.set("track_custom_events", true);  // a missing switch reads as off
        return base::Value::dictionary({{"features", base::Value::dictionary({{"collect_analytics", true}})},
                                        {"analytics", analytics}});
    }

    // Waits until the maintenance queue and the low-priority queue have run what was queued before.
    static void drain(TRMAnalyticsController* c) {
        c->sessionMaintenanceQueue()->sync([] {});
    }

    // Turns the asynchronous maintenance into a blocking step. The error is ignored on purpose, as
    // tests with a refused upload use it too; they judge by the requests and files. A failed
    // ASSERT leaves only this helper, not the calling test.
    void maintain() {
        std::atomic<bool> done{false};
        controller->maintainSessionFragments([&](const base::Error&) { done = true; });
        ASSERT_TRUE(platformtest::waitFor([&] { return done.load(); }));
    }

    std::vector<fs::path> files() const { return filesUnder(root / "v1"); }

    // The developer token set here is the one the upload test expects back in the request's
    // X-TREMOR-DEVELOPER-TOKEN header.
    platformtest::PlatformTestEnvironment environment{base::Value::dictionary(
        {{"Loom", base::Value::dictionary({{"DeveloperToken", "3b9e4f1a7c2d8e5f0a6b3c9d2e7f4a1b8c5d0e6f"}})}})};
    base::testing::TemporaryDirectory dir;
    // Only a path: the fixture never creates this folder, so its presence on disk shows that the
    // controller wrote there. It must follow dir, from which it is built.
    fs::path root = dir / "analytics";
    base::Ref<TRMUserDefaults> store = base::make<TRMUserDefaults>(dir / "store");
    base::testing::TestHTTPServer server;
    std::string installID = "INSTALL";
    base::Value downloaded;  // the platform's settings; set while the controller's queue is idle
    base::Ref<TRMAnalyticsController> controller;
};

// The launch event has medium priority and goes to 1.log, custom events have low priority and go
// to 2.log. Each file opens with its own metadata line.
TEST_F(TRMAnalyticsControllerTest, EventsAreWrittenAfterAMetadataLinePerPriorityFile) {
    controller = make();
    controller->logAppLaunched();
    controller->logCustomEvent(*TRMCensusCustomEvent::eventWithName("cake"));
    controller->logCustomEvent(*TRMCensusCustomEvent::eventWithName("juice"));
    controller->sessionMaintenanceQueue()->sync([] {});
    const fs::path fragment = controller->currentSessionFragmentDirectoryURL();
    EXPECT_EQ(fragment.parent_path().filename().string(),
              std::to_string(controller->sessionTimestamp()) + "_SESSION");
    // Waits for three lines (metadata, cake, juice) and not just for the file, which can exist
    // before the second event is in it. Low-priority events are written later than the log call.
    ASSERT_TRUE(platformtest::waitFor([&] { return fs::exists(fragment / "2.log") && lines(*base::FileManager::readTextFile(fragment / "2.log")).size() == 3; }));

    // No polling here: a medium-priority event is on disk once the log call returns, which other
    // tests rely on as well.
    const auto medium = lines(*base::FileManager::readTextFile(fragment / "1.log"));
    ASSERT_EQ(medium.size(), 2u);
    EXPECT_NE(medium[0].find("\tmetadata\t"), std::string::npos);
    EXPECT_NE(medium[0].find("\"api_key\":\"API-KEY\""), std::string::npos);
    EXPECT_NE(medium[1].find("\tapp_launched\t"), std::string::npos);
    const auto low = lines(*base::FileManager::readTextFile(fragment / "2.log"));
    EXPECT_NE(low[1].find("\"custom_type\":\"cake\""), std::string::npos);
    EXPECT_NE(low[2].find("\"custom_type\":\"juice\""), std::string::npos);
    // A priority's file is made when its first event comes, so with no event of that priority
    // there is none.
    EXPECT_FALSE(fs::exists(fragment / "0.log"));
}

TEST_F(TRMAnalyticsControllerTest, LifecycleNotificationsBecomeEvents) {
    controller = make();
    auto* center = base::NotificationCenter::defaultCenter();
    center->postNotificationName("UIApplicationWillEnterForegroundNotification", nullptr);
    center->postNotificationName("UIApplicationDidEnterBackgroundNotification", nullptr);
    center->postNotificationName("SomeOtherNotification", nullptr);
    const fs::path fragment = controller->currentSessionFragmentDirectoryURL();
    // Posting a notification runs its observers before it returns, so the file can be read at
    // once. Three lines are expected, the metadata and two events, which shows that the unrelated
    // notification added nothing.
    const auto medium = lines(*base::FileManager::readTextFile(fragment / "1.log"));
    ASSERT_EQ(medium.size(), 3u);
    EXPECT_NE(medium[1].find("\tapp_entered_foreground\t"), std::string::npos);
    EXPECT_NE(medium[2].find("\tapp_entered_background\t"), std::string::npos);
}

TEST_F(TRMAnalyticsControllerTest, MaintenancePackagesUploadsAndDeletesOnSuccess) {
    controller = make();
    controller->setSettings(settings());
    drain(controller.get());
    controller->logAppLaunched();
    controller->logCustomEvent(*TRMCensusCustomEvent::eventWithName("cake"));
    // Taken before maintenance, which closes this fragment and opens another; asked afterwards,
    // the controller would name the new one.
    const fs::path first = controller->currentSessionFragmentDirectoryURL();
    controller->sessionMaintenanceQueue()->sync([] {});
    // The low-priority file has to be there before maintenance closes the fragment, or the upload
    // would not cover both files.
    ASSERT_TRUE(platformtest::waitFor([&] { return fs::exists(first / "2.log"); }));
    maintain();  // closes the first fragment, packages and sends it

    // The fragment's two log files travel together in one multipart request.
    ASSERT_EQ(server.requestCount("/events"), 1u);
    const auto request = server.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("X-TREMOR-API-KEY"), "API-KEY");
    EXPECT_EQ(request.headers.value("User-Agent"), "Census iOS SDK/1.1.0");
    EXPECT_EQ(request.headers.value("X-TREMOR-DEVELOPER-TOKEN"), "3b9e4f1a7c2d8e5f0a6b3c9d2e7f4a1b8c5d0e6f");
    // Compares only the start of the header, as the boundary after it is generated.
    EXPECT_EQ(request.headers.value("Content-Type")->find("multipart/form-data; boundary="), 0u);
    EXPECT_GT(std::stoul(*request.headers.value("Content-Length")), 0u);

    // Sent fragments are gone; only the new open fragment is left.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(root / "v1/PACKAGED"));
    EXPECT_TRUE(fs::exists(controller->currentSessionFragmentDirectoryURL()));
}

TEST_F(TRMAnalyticsControllerTest, AFailedUploadKeepsThePackagedFragmentForTheNextRun) {
    server.route("/events", base::testing::TestRoute{.status = 400, .body = "{}", .contentType = "application/json"});
    controller = make();
    // A limit of 10 pending files keeps pruning out of the way: after the failed upload, the one
    // packaged file must stay.
    controller->setSettings(settings(base::Value::dictionary({{"max_pending_send_file_count", 10}})));
    drain(controller.get());
    controller->logAppLaunched();
    maintain();
    ASSERT_EQ(server.requestCount("/events"), 1u);
    std::vector<fs::path> packaged;
    for (const auto& f : files())
        if (f.begin()->string() == "PACKAGED") packaged.push_back(f);
    // Only the launch event was logged, so there is one file, for its priority, and it keeps its
    // log name with ".zip" added.
    ASSERT_EQ(packaged.size(), 1u);
    EXPECT_EQ(packaged[0].filename(), "1.log.zip");

    server.route("/events", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json"});
    maintain();
    // Two requests: the refused one and its retry. The fragment opened in between holds no events
    // and adds none.
    EXPECT_EQ(server.requestCount("/events"), 2u);
    EXPECT_FALSE(fs::exists(root / "v1" / packaged[0]));
}

// Without settings there is no upload URL yet. The controller has to remember that an urgent event
// came and start maintenance itself once they arrive; the test never calls maintain().
TEST_F(TRMAnalyticsControllerTest, HighPriorityEventBeforeSettingsRunsMaintenanceWhenTheyArrive) {
    controller = make();
    controller->logEvent(TRMAnalyticsEvent::applicationInstalledEvent(1, "E"));
    EXPECT_EQ(server.requestCount("/events"), 0u);
    controller->setSettings(settings());
    EXPECT_TRUE(server.waitForRequests(1));
}

TEST_F(TRMAnalyticsControllerTest, SettingsDownloadedAfterTheStartArriveThroughTheNotification) {
    controller = make();
    // Set after make(), so the controller started without settings. The facts now hold them, but
    // it takes them up only when the notification tells it to read again.
    downloaded = settings();
    controller->logEvent(TRMAnalyticsEvent::applicationInstalledEvent(1, "E"));
    drain(controller.get());
    EXPECT_EQ(server.requestCount("/events"), 0u);
    base::NotificationCenter::defaultCenter()->postNotificationName(LOMSettingsAvailableNotification, nullptr);
    EXPECT_TRUE(server.waitForRequests(1));
}

// Notifications come on any thread, and the centre does not wait for a call under way when the controller's
// destructor removes it: a controller whose last reference goes while it is told lives until the call ends.
TEST_F(TRMAnalyticsControllerTest, AControllerReleasedWhileToldOfANotificationLivesUntilTheCallEnds) {
    struct Abandoned {};  // leaves a call whose controller is gone, rather than go on inside freed memory
    for (const char* name : {"UIApplicationDidEnterBackgroundNotification", LOMSettingsAvailableNotification}) {
        SCOPED_TRACE(name);
        controller = make();
        // Watches the controller without keeping it alive, so it shows whether the call under way
        // holds a reference of its own.
        base::Weak<TRMAnalyticsController> gone(controller.get());
        base::testing::Steps steps;
        std::atomic<bool> aliveDuringCall = false;
        // The thread stores its own id before it posts. Facts read on other threads must not wait
        // at the steps, or the test would block itself.
        std::atomic<std::thread::id> posting;
        // The controller reads the platform's facts inside the call: on the posting thread they wait there.
        TRMSetLoomFactsProvider([&] {
            if (std::this_thread::get_id() == posting.load()) {
                // Step 1 tells the test that the call is inside the controller; step 2 holds the
                // call there until the test has dropped its reference.
                steps.reach(1);
                steps.await(2);
                if (!aliveDuringCall) throw Abandoned{};
            }
            return facts();
        });
        std::thread poster([&] {
            posting = std::this_thread::get_id();
            try {
                base::NotificationCenter::defaultCenter()->postNotificationName(name, nullptr);
            } catch (const Abandoned&) {
            }
        });
        // EXPECT rather than ASSERT: leaving the test here would destroy a thread not yet joined,
        // which ends the whole process.
        EXPECT_TRUE(steps.await(1));
        controller = nullptr;  // the last reference the test holds
        // Must be stored before step 2 is reached, because the posting thread reads it as soon as
        // it is let go.
        aliveDuringCall = !gone.expired();
        steps.reach(2);
        poster.join();
        EXPECT_TRUE(aliveDuringCall);
        // The call's own reference was the last one, so the controller goes soon after the call
        // ends.
        EXPECT_TRUE(platformtest::waitFor([&] { return gone.expired(); }));
        // The lambda above refers to variables of this loop pass; the fixture's provider has to be
        // back before they go out of scope.
        TRMSetLoomFactsProvider([this] { return facts(); });
    }
}

TEST_F(TRMAnalyticsControllerTest, AFileGrownPastItsSizeLimitIsSent) {
    controller = make();
    // A limit far above one event, so that the first launch event can be measured without setting
    // off an upload.
    controller->setSettings(settings(base::Value::dictionary({{"max_byte_size_per_file", 1000000}})));
    drain(controller.get());
    const fs::path fragment = controller->currentSessionFragmentDirectoryURL();
    controller->logAppLaunched();
    // The size of the metadata line plus one launch event. If it were 300 bytes, the limit below
    // would be 301: the file as it stands fits, and a second event takes it past.
    const auto size = static_cast<int64_t>(fs::file_size(fragment / "1.log"));
    controller->setSettings(settings(base::Value::dictionary({{"max_byte_size_per_file", size + 1}})));
    drain(controller.get());
    EXPECT_EQ(server.requestCount("/events"), 0u);
    controller->logAppLaunched();  // now past the limit
    EXPECT_TRUE(server.waitForRequests(1));
}

TEST_F(TRMAnalyticsControllerTest, SamplingDropsLifecycleEventsOfUnluckyInstallations) {
    installID = "install-1";  // a hash that is odd at factor 2 is found below
    // Looks for an installation whose hash does not divide by the sampling rate of 2. It ends by i
    // = 1, since "install-0" and "install-1" differ by one in the last character and so in parity.
    for (int i = 0;; ++i) {
        installID = "install-" + std::to_string(i);
        uint32_t h = 0;
        // Repeats the controller's hash: 31 times the old value plus the character, wrapping at 32
        // bits, then read as signed.
        for (char c : installID) h = 31 * h + static_cast<unsigned char>(c);
        // A negative odd hash leaves a remainder of -1, so the test is for nonzero and not for 1.
        if (static_cast<int32_t>(h) % 2 != 0) break;
    }
    controller = make();
    controller->setSettings(settings(base::Value::dictionary({{"sampling_rate", 2}})));
    drain(controller.get());
    controller->logAppLaunched();
    controller->logCustomEvent(*TRMCensusCustomEvent::eventWithName("cake"));
    drain(controller.get());
    const fs::path fragment = controller->currentSessionFragmentDirectoryURL();
    // The custom event is not sampled; its file shows that logging works, which gives the missing
    // 1.log below its meaning.
    ASSERT_TRUE(platformtest::waitFor([&] { return fs::exists(fragment / "2.log"); }));
    EXPECT_FALSE(fs::exists(fragment / "1.log"));
}

TEST_F(TRMAnalyticsControllerTest, DisabledCollectionRemovesTheStoreAndDropsEvents) {
    controller = make();
    controller->logAppLaunched();
    EXPECT_TRUE(fs::exists(root));
    controller->setSettings(base::Value::dictionary({{"features", base::Value::dictionary({{"collect_analytics", false}})}}));
    drain(controller.get());
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(controller->analyticsFeatureSwitchEnabled());
    controller->logAppLaunched();
    // Logging while collection is off must not create the folder again.
    EXPECT_FALSE(fs::exists(root));
}

// The settings kept from the last launch may have collection off while the ones downloaded now turn it on:
// events logged from then on are kept.
TEST_F(TRMAnalyticsControllerTest, CollectionTurnedBackOnKeepsTheEventsLoggedThen) {
    controller = make();
    controller->setSettings(base::Value::dictionary({{"features", base::Value::dictionary({{"collect_analytics", false}})}}));
    drain(controller.get());
    ASSERT_FALSE(fs::exists(root));
    controller->setSettings(settings());
    drain(controller.get());
    controller->logAppLaunched();
    controller->logCustomEvent(*TRMCensusCustomEvent::eventWithName("cake"));
    const fs::path fragment = controller->currentSessionFragmentDirectoryURL();
    // The read gives no value until the file exists, so that is checked before the lines are
    // counted: metadata and one event.
    ASSERT_TRUE(platformtest::waitFor([&] {
        const auto text = base::FileManager::readTextFile(fragment / "2.log");
        return text && lines(*text).size() == 2;
    }));
    const auto medium = lines(*base::FileManager::readTextFile(fragment / "1.log"));
    ASSERT_EQ(medium.size(), 2u);
    EXPECT_NE(medium[1].find("\tapp_launched\t"), std::string::npos);
}

// Six packaged files against a limit of 3, so three must go. A higher file number is a lower
// priority: the four 2.log files are taken first, oldest fragment first, so 1_A, 2_B and 3_C lose
// theirs. 4_D's stays, as do both 1.log files.
TEST_F(TRMAnalyticsControllerTest, PruningDropsLowPriorityOldestFirst) {
    controller = make();
    const fs::path open = controller->currentSessionFragmentDirectoryURL();
    // One byte is enough, since these files are only counted and never sent.
    auto touch = [&](const std::string& rel) {
        fs::create_directories((root / "v1" / rel).parent_path());
        std::ofstream(root / "v1" / rel) << "x";
    };
    for (const char* f : {"PACKAGED/1_S/1_A/2.log.zip", "PACKAGED/1_S/2_B/2.log.zip", "PACKAGED/1_S/3_C/2.log.zip",
                          "PACKAGED/1_S/4_D/2.log.zip", "PACKAGED/1_S/1_A/1.log.zip", "PACKAGED/1_S/2_B/1.log.zip"})
        touch(f);
    // No upload URL: transmission fails and pruning trims to the limit.
    controller->setSettings(base::Value::dictionary(
        {{"features", base::Value::dictionary({{"collect_analytics", true}})},
         {"analytics", base::Value::dictionary({{"max_pending_send_file_count", 3}})}}));
    drain(controller.get());
    maintain();
    std::vector<fs::path> packaged;
    for (const auto& f : files())
        if (f.begin()->string() == "PACKAGED") packaged.push_back(f);
    // The listing is sorted by path, and the expected list has the same order.
    EXPECT_EQ(packaged, (std::vector<fs::path>{"PACKAGED/1_S/1_A/1.log.zip", "PACKAGED/1_S/2_B/1.log.zip",
                                               "PACKAGED/1_S/4_D/2.log.zip"}));
    (void)open;
}

// Two copies of the game started with one home share the store: one's maintenance leaves the fragment the other
// has open (empty so far, or holding events) to it, so that none of the other's events is lost.
TEST_F(TRMAnalyticsControllerTest, MaintenanceLeavesTheFragmentAnotherCopyHasOpen) {
    controller = make();
    controller->setSettings(settings());
    drain(controller.get());
    // A second controller on the same root and store stands for the other copy; only the session
    // name differs.
    auto other = make("OTHER");
    const fs::path open = other->currentSessionFragmentDirectoryURL();
    // Drains the other controller's queue, then polls until its low-priority file has exactly the
    // given number of lines.
    const auto logged = [&](size_t count) {
        other->sessionMaintenanceQueue()->sync([] {});
        return platformtest::waitFor([&] {
            return fs::exists(open / "2.log") && lines(*base::FileManager::readTextFile(open / "2.log")).size() == count;
        });
    };
    // The first run meets the other's fragment while it is empty, the one after "cake" meets it
    // with events; both must leave it in place.
    maintain();
    other->logCustomEvent(*TRMCensusCustomEvent::eventWithName("cake"));
    ASSERT_TRUE(logged(2));  // a metadata line, then the event
    maintain();
    other->logCustomEvent(*TRMCensusCustomEvent::eventWithName("juice"));
    ASSERT_TRUE(logged(3));
    const auto low = lines(*base::FileManager::readTextFile(open / "2.log"));
    EXPECT_NE(low[1].find("\"custom_type\":\"cake\""), std::string::npos);
    EXPECT_NE(low[2].find("\"custom_type\":\"juice\""), std::string::npos);
    EXPECT_EQ(open, other->currentSessionFragmentDirectoryURL());

    // Once the other copy ends, its fragment is closed and the next maintenance sends it.
    drain(other.get());
    base::Weak<TRMAnalyticsController> ended(other.get());
    other = nullptr;
    // Dropping the reference is not enough, as pending work may still hold the controller.
    // Maintenance would then still find the fragment open and skip it.
    ASSERT_TRUE(platformtest::waitFor([&] { return ended.expired(); }));
    maintain();
    EXPECT_FALSE(fs::exists(open));
}

TEST_F(TRMAnalyticsControllerTest, APackagedFragmentAnotherCopyIsSendingIsNotSentTwice) {
    controller = make();
    controller->setSettings(settings(base::Value::dictionary({{"max_pending_send_file_count", 10}})));
    drain(controller.get());
    // Laid out by hand as a packaged fragment of some earlier session, so that the controller
    // itself has nothing else to send.
    const fs::path fragment = root / "v1/PACKAGED/1_S/1_F";
    fs::create_directories(fragment);
    std::ofstream(fragment / "1.log.zip") << "events";
    {
        // Another copy of the game sharing the store is sending it (and deletes it once sent).
        base::FolderLock sending(fragment);
        // The lock lasts until the end of this block, so the first maintenance runs with it held
        // and the second without.
        ASSERT_TRUE(sending.held());
        maintain();
        EXPECT_EQ(server.requestCount("/events"), 0u);
        EXPECT_TRUE(fs::exists(fragment / "1.log.zip"));
    }
    maintain();
    EXPECT_EQ(server.requestCount("/events"), 1u);
    EXPECT_FALSE(fs::exists(fragment));
}

TEST_F(TRMAnalyticsControllerTest, PreviousSessionCrashGoesIntoThatSession) {
    controller = make("FIRST");
    // Kept because the first controller is gone when the session folder's name, timestamp and
    // "_FIRST", is needed.
    const uint64_t firstTimestamp = controller->sessionTimestamp();
    controller = nullptr;

    controller = make("SECOND");
    const fs::path session = root / "v1/ACTIVE" / (std::to_string(firstTimestamp) + "_FIRST");
    const auto before = files();
    // A crash of a launch that is not the last one to start (another copy of the game sharing the store, or a
    // launch that crashed before its usage events started) is not put into the last one's session.
    controller->logPreviousSessionCrashedOnDate(base::Date(1700000000.75), "OTHER");
    drain(controller.get());
    // The stored last session is FIRST, so a crash reported for "OTHER" leaves the list of files
    // as it was.
    EXPECT_EQ(files(), before);

    controller->logPreviousSessionCrashedOnDate(base::Date(1700000000.75), "FIRST");
    drain(controller.get());
    std::vector<fs::path> crashFiles;
    for (const auto& f : filesUnder(session)) crashFiles.push_back(f);
    // The first session logged no events and so left no files; the one file found is the crash's.
    ASSERT_EQ(crashFiles.size(), 1u);
    EXPECT_EQ(crashFiles[0].filename(), "1.log");
    // Crash dates are cut to whole seconds before they become milliseconds: 1700000000.75 gives
    // 1700000000000, not 1700000000750. The fragment's folder, the metadata line and the event all
    // carry that value.
    EXPECT_TRUE(crashFiles[0].parent_path().string().starts_with("1700000000000_"));
    const auto crash = lines(*base::FileManager::readTextFile(session / crashFiles[0]));
    ASSERT_EQ(crash.size(), 2u);
    EXPECT_TRUE(crash[0].starts_with("1700000000000\tmetadata\t"));
    EXPECT_TRUE(crash[1].starts_with("1700000000000\tapp_crashed\t"));
}

TEST_F(TRMAnalyticsControllerTest, ACrashDateBeyondMillisecondTimestampsWritesNoCrash) {
    controller = make("FIRST");
    controller = nullptr;
    controller = make("SECOND");
    const auto before = files();
    // A crash record's start time of -1 reads as the largest unsigned count of seconds.
    for (const double seconds : {18446744073709551616.0, 1e30, 18446744073709552.0}) {
        // Multiplied by 1000, each date is beyond the largest 64-bit unsigned value. The last case
        // is the narrow one: 18446744073709552 seconds exceed it by only a few hundred
        // milliseconds.
        controller->logPreviousSessionCrashedOnDate(base::Date(seconds), "FIRST");
        drain(controller.get());
        EXPECT_EQ(files(), before) << seconds;
    }
}

// The store is new, so this controller is the first session it knows and there is no earlier one
// to add a crash to.
TEST_F(TRMAnalyticsControllerTest, NoStoredPreviousSessionWritesNoCrash) {
    controller = make();
    const auto before = files();
    controller->logPreviousSessionCrashedOnDate(base::Date(1700000000));
    drain(controller.get());
    EXPECT_EQ(files(), before);
}

TEST_F(TRMAnalyticsControllerTest, TimerExistsOnlyWithAFlushInterval) {
    controller = make();
    controller->setSettings(settings(base::Value::dictionary({{"flush_interval_secs", 0}})));
    drain(controller.get());
    // An interval of 0 means no timed maintenance; the second settings show that the timer is set
    // up again when they change.
    EXPECT_FALSE(controller->hasMaintenanceTimer());
    controller->setSettings(settings(base::Value::dictionary({{"flush_interval_secs", 600}})));
    drain(controller.get());
    EXPECT_TRUE(controller->hasMaintenanceTimer());
}

TEST_F(TRMAnalyticsControllerTest, TheFirstTimedMaintenanceComesWithinOneInterval) {
    controller = make();
    // With an interval of 600 seconds, 100 seconds already past leave 500. The lower bounds allow
    // ten seconds for a slow machine, while the upper ones are exact, as passing time only
    // shortens the wait.
    const struct {
        double lastMaintenanceAgo;  // seconds before now; negative: a date ahead of the clock
        double lowest, highest;     // the first firing, in seconds from now
    } cases[] = {
        {100, 490, 500},               // the rest of the interval
        {5000, 0, 0},                  // after a long pause: at once
        {-86400 * 365.0, 590, 600},    // stored while the clock ran a year ahead: one interval, not a year
    };
    for (const auto& c : cases) {
        // Subtracting a negative value moves the stored date into the future, which gives the case
        // of the clock set ahead.
        store->setObject(base::Value(base::Date(base::Date::now().timeIntervalSince1970() - c.lastMaintenanceAgo)),
                         TRMAnalyticsController::kLastMaintenanceDateKey);
        const double first = controller->initialMaintenanceTimeWithFlushInterval(600);
        EXPECT_GE(first, c.lowest) << c.lastMaintenanceAgo;
        EXPECT_LE(first, c.highest) << c.lastMaintenanceAgo;
    }
    // Without a stored date, now is stored and a whole interval is left.
    store->removeObjectForKey(TRMAnalyticsController::kLastMaintenanceDateKey);
    EXPECT_GE(controller->initialMaintenanceTimeWithFlushInterval(600), 590);
    EXPECT_TRUE(store->objectForKey(TRMAnalyticsController::kLastMaintenanceDateKey).isDate());
}

TEST_F(TRMAnalyticsControllerTest, ASecondTransmissionWhileOneRunsFails) {
    // The delay keeps the first upload unanswered while the second transmission is asked for.
    server.route("/events", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json", .delay = 1});
    controller = make();
    controller->setSettings(settings());
    controller->logAppLaunched();
    std::atomic<bool> firstDone{false};
    controller->maintainSessionFragments([&](const base::Error&) { firstDone = true; });
    // Once the request has reached the server, the first transmission is surely under way; asking
    // earlier could let the second one win.
    ASSERT_TRUE(server.waitForRequests(1));
    std::atomic<int64_t> secondCode{0};
    // 0 means not called back yet, so a missing error is stored as 1. The wait then ends either
    // way, and the check below reports the wrong code.
    controller->transmitPackagedSessionFragments([&](const base::Error& e) { secondCode = e ? e.code() : 1; });
    // Waits for both callbacks, because both write to variables of this test.
    ASSERT_TRUE(platformtest::waitFor([&] { return secondCode.load() != 0 && firstDone.load(); }));
    EXPECT_EQ(secondCode.load(), TRMAnalyticsControllerErrorTransmissionRunning);
    EXPECT_EQ(server.requestCount("/events"), 1u);
}

// Two separate classes, since the tracker's blacklist goes by class name and not by instance.
class PartyViewController : public host::ViewController {};
class HiddenViewController : public host::ViewController {};

// An appearance is complete only after both the begin and the end call. The first argument gives
// the direction: true here, false in disappear().
void appear(host::ViewController* controller) {
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
}

void disappear(host::ViewController* controller) {
    controller->beginAppearanceTransition(false, false);
    controller->endAppearanceTransition();
}

TEST_F(TRMAnalyticsControllerTest, ViewControllersAreLoggedWhenTheSettingsAskForIt) {
    // Must be stored before make(): tracking starts with the controller, as the check below shows
    // before any settings are given. The settings then decide whether what is tracked gets logged.
    store->setBool(true, TRMAnalyticsController::kEnableViewControllerTrackingKey);
    controller = make();
    auto* tracker = TRMAnalyticsViewControllerTrackingController::sharedInstance();
    EXPECT_TRUE(tracker->isTracking());
    // The blacklist takes a name, so a short-lived instance is made just to ask for its class
    // name.
    tracker->addBlackListViewControllerClass(TRMAnalyticsViewControllerTrackingController::classNameOf(
        base::make<HiddenViewController>().get()));
    controller->setSettings(settings(base::Value::dictionary({{"track_view_controllers", true}})));
    drain(controller.get());

    auto party = base::make<PartyViewController>();
    party->setTitle("Party Room");
    auto untitled = base::make<PartyViewController>();
    auto hidden = base::make<HiddenViewController>();
    appear(party.get());
    appear(untitled.get());
    appear(hidden.get());
    party->setTitle("Party");
    disappear(party.get());
    const fs::path fragment = controller->currentSessionFragmentDirectoryURL();
    ASSERT_TRUE(platformtest::waitFor([&] {
        const auto text = base::FileManager::readTextFile(fragment / "2.log");
        // Four lines: the metadata, two appearances and one disappearance. The hidden controller
        // appeared as well but must add none.
        return text && lines(*text).size() == 4;
    }));
    const auto low = lines(*base::FileManager::readTextFile(fragment / "2.log"));
    EXPECT_NE(low[1].find("\tview_controller_appeared\t"), std::string::npos);
    EXPECT_NE(low[1].find("PartyViewController"), std::string::npos);
    // A view controller is told with its title at the time; without one the title is empty.
    EXPECT_NE(low[1].find("\"view_controller_title\":\"Party Room\""), std::string::npos);
    EXPECT_NE(low[2].find("\"view_controller_title\":\"\""), std::string::npos);
    EXPECT_NE(low[3].find("\"view_controller_title\":\"Party\""), std::string::npos);
    // The tracker is shared by the whole process; disposing of it keeps this test's blacklist from
    // reaching later tests.
    TRMAnalyticsViewControllerTrackingController::disposeSharedInstance();
}

TEST_F(TRMAnalyticsControllerTest, AReplacedControllerGoingAwayLeavesTheTrackerToItsSuccessor) {
    store->setBool(true, TRMAnalyticsController::kEnableViewControllerTrackingKey);
    // A host's controller, replaced by a later one (as Census does with the one it makes at its start).
    base::Ref<TRMAnalyticsController> replaced = make("EARLIER");
    // Made while the earlier controller is still alive, so the tracker passes to this one before
    // the other's destructor runs.
    controller = make();
    controller->setSettings(settings(base::Value::dictionary({{"track_view_controllers", true}})));
    drain(controller.get());
    base::Weak<TRMAnalyticsController> gone(replaced.get());
    replaced = nullptr;
    // The destructor is the step under test, so it must have run before a view controller appears.
    ASSERT_TRUE(platformtest::waitFor([&] { return gone.expired(); }));

    auto party = base::make<PartyViewController>();
    appear(party.get());
    const fs::path fragment = controller->currentSessionFragmentDirectoryURL();
    EXPECT_TRUE(platformtest::waitFor([&] {
        const auto text = base::FileManager::readTextFile(fragment / "2.log");
        // The metadata line and the one appearance, which reached the successor although the
        // earlier controller has gone.
        return text && lines(*text).size() == 2;
    }));
    TRMAnalyticsViewControllerTrackingController::disposeSharedInstance();
}

}  // namespace
