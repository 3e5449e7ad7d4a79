// The crash kit end to end: a child process starts the platform with the kit and crashes; a second launch in the
// same home finds the report, symbolicates, packages and submits it to a local HTTPS server standing in for the
// report collector, whose received body is taken apart here.
#include "crash/Tremor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/net/Certificate.h"
#include "base/net/ServerTrust.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/net/testing/TestPKI.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/RunLoop.h"
#include "base/thread/Thread.h"
#include "base/value/JSONSerialization.h"
#include "crash/TRMFileManager.h"
#include "crash/testing/CrashChild.h"
#include "host/testing/OpenedURLs.h"
#include "platform/LOMDebug.h"
#include "platform/LOMSettingsOnboardingManager.h"
#include "platform/Loom.h"
#include "platform/census/testing/MultipartParts.h"
#include "platform/testing/PlatformTestEnvironment.h"

namespace fs = std::filesystem;
using base::testing::TestHTTPServer;
using base::testing::TestPKI;
using base::testing::TestRoute;

constexpr int kBreakpoint = 1000, kThrow = 1001;

// Exported, never inlined: the report collector must see these names.
extern "C" {
__attribute__((noinline)) void trm_kit_fault(int how) {
    switch (how) {
        case SIGSEGV: {
            volatile int* volatile unmapped = reinterpret_cast<volatile int*>(8);
            *unmapped = 1;
            break;
        }
        case SIGABRT: abort();
        case kBreakpoint: asm volatile("int3"); break;
        case kThrow: throw std::runtime_error("thrown by the test");
        default: break;
    }
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) int trm_kit_recurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;  // never: the recursion ends in the overflow
    return trm_kit_recurse(depth + 1) + frame[0];
}
}

namespace {

void turnMainRunLoop(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) base::RunLoop::main()->runOnce(0.05);
}

bool emptyDirectory(const fs::path& path) {
    std::error_code error;
    return !fs::exists(path) || fs::is_empty(path, error);
}

// The child's side: starts the platform with the kit (as the game does), then crashes or runs as a later launch.
[[noreturn]] void runKitScenario(const std::string& scenario) {
    if (const char* anchors = getenv("DARIR_TEST_ANCHORS")) {
        std::ifstream in(anchors);
        std::stringstream pem;
        pem << in.rdbuf();
        base::ServerTrust::setSystemAnchors(base::Certificate::allFromPEM(pem.str()));
    }
    LOMSetDebugEnabled(true);  // the system's (here: the test authority's) trust instead of the pinned roots
    if (const char* retry = getenv("DARIR_KIT_RETRY")) TRMCrashReportingController::setRetryDelayForTesting(atof(retry));
    const std::string answer = getenv("DARIR_KIT_ANSWER") ? getenv("DARIR_KIT_ANSWER") : "";
    TremorDelegate delegate;
    // Told at the launch that finds the crash; leaves a mark for the test.
    delegate.didDetectCrash = [](Tremor*) { std::ofstream(base::homeDirectory() / "crash-detected"); };
    if (answer == "decline") {
        delegate.didDetectReportForLastExecution = [](TRMReport*, std::function<void(bool)> completion) {
            completion(false);
        };
    }
    Tremor::sharedInstance()->setDelegate(delegate);
    TRMSetAlertPresenter([answer](base::Ref<TRMAlert> alert) {
        if (answer == "prompt-never") return;  // nobody answers: the report stays for a later launch
        if (answer == "prompt-send-later") {   // the user reads each alert a moment before sending
            base::DispatchQueue::main()->after(0.2, [alert] { alert->clickedButtonAtIndex(1); });
            return;
        }
        alert->clickedButtonAtIndex(answer == "prompt-send" ? 1 : alert->cancelButtonIndex());
    });
    Loom::with({Tremor::kitClass()});
    Tremor* kit = Tremor::sharedInstance();
    kit->setObjectValue("party", "scene");
    if (scenario == "early_segv") trm_kit_fault(SIGSEGV);  // before the first turn: the launch marker stays
    turnMainRunLoop(0.2);  // past the first turn: the launch marker goes

    if (scenario == "segv") trm_kit_fault(SIGSEGV);
    if (scenario == "abort") trm_kit_fault(SIGABRT);
    if (scenario == "int3") trm_kit_fault(kBreakpoint);
    if (scenario == "throw") trm_kit_fault(kThrow);
    if (scenario == "overflow") _exit(trm_kit_recurse(0));
    if (scenario == "kit_crash") kit->crash();
    if (scenario == "kit_throw") kit->throwException();
    if (scenario == "thread_segv") {
        base::Thread::detachNewThread([] { trm_kit_fault(SIGSEGV); });
        for (;;) pause();  // the crash handler's thread snapshots interrupt it
    }
    if (scenario == "stay") {  // a copy of the game that runs on until it is ended
        std::ofstream(base::homeDirectory() / "staying");
        for (;;) turnMainRunLoop(1);
    }
    if (scenario == "launch") {
        // Done when every earlier report has left the tree (sent, or deleted).
        const TRMFileManager files;
        const auto sent = [&] {
            return files.activePathContents().size() == 1 && emptyDirectory(files.processingPath()) &&
                   emptyDirectory(files.preparedPath());
        };
        const auto turnFor = [&](double seconds, const std::function<bool()>& until) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < end && !until()) {
                turnMainRunLoop(0.05);
                if (sent()) _exit(0);
            }
        };
        // A launch whose upload is meant to fail gives the collector its wait only once it has been
        // asked (the collector marks that with a file), however slowly the launch got there.
        if (const char* asked = getenv("DARIR_KIT_ASKED")) {
            turnFor(base::testing::kHangSeconds, [&] { return fs::exists(asked); });
        }
        turnFor(getenv("DARIR_KIT_WAIT") ? atof(getenv("DARIR_KIT_WAIT")) : 120, [] { return false; });
        _exit(3);
    }
    _exit(99);  // the scenario did not end the process
}

TEST(KitChild, Run) {
    const char* scenario = getenv("DARIR_KIT_CHILD");
    if (!scenario) GTEST_SKIP() << "runs only as the child of a crash kit test";
    runKitScenario(scenario);
}

constexpr const char* kReportsPath = "/sdk-api/v1/platforms/ios/apps/com.darir.crashtest/reports";

TestRoute accepted() { return TestRoute{.body = "{}", .contentType = "application/json"}; }

class TremorEndToEndTest : public ::testing::Test {
protected:
    TremorEndToEndTest()
        : environment(base::Value::dictionary({
              {"CFBundleIdentifier", "com.darir.crashtest"},
              {"CFBundleVersion", "7"},
              {"CFBundleShortVersionString", "1.2"},
              {"Loom", base::Value::dictionary({{"APIKey", "test-api-key"}})},
          })),
          server(TestPKI::shared().localhost()) {
        server.route("POST", kReportsPath, accepted());
    }

    std::vector<std::string> childEnvironment(const std::string& scenario, const std::string& endpoint) const {
        const std::string settings = server.url("", "localhost").absoluteString();
        std::vector<std::string> variables = {"DARIR_KIT_CHILD=" + scenario,
                "DARIR_HOME=" + environment.home().string(),
                "DARIR_RESOURCES=" + environment.bundlePath().string(),
                "DARIR_TEST_ANCHORS=" + TestPKI::shared().rootPEMPath(),
                "TremorReportsEndpoint=" + endpoint,
                "SettingsEndpoint=" + settings,
                "ConfigureEndpoint=" + settings,
                "DARIR_KIT_ANSWER=" + answer,
                "DARIR_KIT_WAIT=" + std::to_string(wait)};
        if (collectorAsked) variables.push_back("DARIR_KIT_ASKED=" + askedMark().string());
        return variables;
    }

    // A collector that answers with `status` and marks that it was asked, so that a launch expected to
    // fail starts its wait from there.
    TestRoute answering(int status) {
        fs::remove(askedMark());
        collectorAsked = true;
        TestRoute route{.status = status, .body = "{}", .contentType = "application/json"};
        route.handler = [mark = askedMark()](const base::testing::CapturedRequest&, TestRoute&) {
            std::ofstream{mark};
        };
        return route;
    }
    fs::path askedMark() const { return environment.home() / "collector-asked"; }

    int run(const std::string& scenario) { return crashtest::runChild({"KitChild.Run", childEnvironment(scenario, endpoint())}); }
    std::string endpoint() const { return server.url("", "localhost").absoluteString(); }

    // The report directory the crashed launch left (its name is that launch's execution identifier).
    std::string crashedReportIdentifier() const {
        const auto active = TRMFileManager().activePathContents();
        return active.size() == 1 ? active[0].filename().string() : std::string();
    }

    std::vector<base::testing::CapturedRequest> receivedReports() const {
        std::vector<base::testing::CapturedRequest> reports;
        for (const auto& r : server.requests())
            if (r.path == kReportsPath) reports.push_back(r);
        return reports;
    }

    std::vector<censustest::MultipartPart> receivedParts(size_t index = 0) const {
        const auto reports = receivedReports();
        if (index >= reports.size()) return {};
        const auto& request = reports[index];
        return censustest::parseMultipart(request.body,
                                          censustest::boundaryOf(request.headers.value("Content-Type").value_or("")));
    }

    size_t reportCount() const { return server.requestCount(kReportsPath); }

    static const censustest::MultipartPart* part(const std::vector<censustest::MultipartPart>& parts,
                                                 const std::string& name) {
        for (const auto& p : parts)
            if (p.name == name) return &p;
        return nullptr;
    }

    // The symbolicated frames of every thread in a gzip part.
    static std::vector<base::Value> frames(const censustest::MultipartPart& part) {
        std::vector<base::Value> all;
        std::istringstream lines(TestHTTPServer::gunzip(part.body).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            const base::Value section = base::JSONSerialization::JSONObjectWithData(line, {});
            const base::Value& threads = section["threads"];
            for (size_t t = 0; t < threads.size(); ++t)
                for (size_t f = 0; f < threads[t].size(); ++f) all.push_back(threads[t][f]);
        }
        return all;
    }

    platformtest::PlatformTestEnvironment environment;
    TestHTTPServer server;
    std::string answer;
    // A launch expected to send ends as soon as its reports have left; this only bounds one that never
    // does, and a loaded machine's launch (report reading, symbols, TLS) can take tens of seconds.
    static constexpr double kSendingLaunchLimit = 120;
    double wait = kSendingLaunchLimit;
    bool collectorAsked = false;  // launches wait for the collector's mark before their wait
};

struct CrashCase {
    const char* scenario;
    int signal;
    const char* record;    // the raw record's field
    const char* function;  // a frame of the symbolicated record
};

// A test of its own for each crash: each starts the game twice, and a loaded sanitizer run takes up to a minute
// over a launch that reads and sends a report, which eight crashes in one test would have to share with the
// test runner's limit for one test.
class TremorEachCrashTest : public TremorEndToEndTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(TremorEachCrashTest, IsSubmittedAtTheNextLaunchWithFramesNamingTheCrashingCode) {
    const CrashCase& c = GetParam();
    const int status = run(c.scenario);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::string identifier = crashedReportIdentifier();
    ASSERT_FALSE(identifier.empty());
    const fs::path detected = environment.home() / "crash-detected";
    fs::remove(detected);

    ASSERT_EQ(WEXITSTATUS(run("launch")), 0);
    EXPECT_TRUE(fs::exists(detected)) << "the crash callback runs at the next launch";
    ASSERT_EQ(reportCount(), 1u);
    const auto request = receivedReports().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("X-Tremor-API-Key"), "test-api-key");
    EXPECT_EQ(request.headers.value("User-Agent"), "Tremor iOS SDK/3.6.0");
    EXPECT_EQ(request.headers.value("Accept"), "application/json");
    EXPECT_EQ(request.headers.value("Content-Length"), std::to_string(request.body.size()));
    EXPECT_TRUE(request.body.starts_with("MIME-Version: 1.0\r\n"));
    const auto parts = receivedParts();
    ASSERT_NE(part(parts, "report_id"), nullptr);
    EXPECT_EQ(part(parts, "report_id")->body, identifier);
    EXPECT_EQ(part(parts, "api_key")->body, "test-api-key");
    const auto* raw = part(parts, c.record);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->filename, std::string(c.record) + ".trmrecord.gz");
    EXPECT_NE(part(parts, "sdk"), nullptr);
    EXPECT_NE(part(parts, "user_incremental_kv"), nullptr);
    EXPECT_EQ(part(parts, c.record == std::string("signal") ? "exception" : "signal"), nullptr)
        << "one crash, one record";

    const auto* symbolicated = part(parts, std::string(c.record) + ".trmrecord");
    ASSERT_NE(symbolicated, nullptr);
    bool named = false;
    for (const base::Value& frame : frames(*symbolicated)) {
        if (frame["symbol"].stringValue() != c.function) continue;
        named = true;
        EXPECT_EQ(frame["library"].stringValue(), "crash_tests");
        EXPECT_TRUE(frame["file"].stringValue().ends_with("Tremor_test.cpp") ||
                    frame["file"].stringValue().ends_with("Tremor.cpp"))
            << frame["file"].stringValue();
        EXPECT_GT(frame["line"].unsignedIntegerValue(), 0u);
    }
    EXPECT_TRUE(named) << "no frame names " << c.function;
}

INSTANTIATE_TEST_SUITE_P(Crashes, TremorEachCrashTest,
                         ::testing::Values(CrashCase{"segv", SIGSEGV, "signal", "trm_kit_fault"},
                                           CrashCase{"thread_segv", SIGSEGV, "signal", "trm_kit_fault"},
                                           CrashCase{"overflow", SIGSEGV, "signal", "trm_kit_recurse"},
                                           CrashCase{"abort", SIGABRT, "signal", "trm_kit_fault"},
                                           CrashCase{"int3", SIGTRAP, "signal", "trm_kit_fault"},
                                           CrashCase{"throw", SIGABRT, "exception", "trm_kit_fault"},
                                           CrashCase{"kit_crash", SIGILL, "signal", "Tremor::crash()"},
                                           CrashCase{"kit_throw", SIGABRT, "exception", "Tremor::throwException()"}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.scenario); });

TEST_F(TremorEndToEndTest, AFailingOrUnreachableCollectorKeepsTheReportForALaterLaunch) {
    ASSERT_TRUE(WIFSIGNALED(run("segv")));
    wait = 3;
    server.route("POST", kReportsPath, answering(503));
    EXPECT_EQ(WEXITSTATUS(run("launch")), 3) << "still waiting for the collector";
    EXPECT_GE(reportCount(), 1u);
    const TRMFileManager files;
    ASSERT_EQ(files.preparedPathContents().size(), 1u);

    // Nobody listens at this address.
    collectorAsked = false;
    const int port = [] {
        TestHTTPServer closed;
        return closed.port();
    }();
    EXPECT_EQ(WEXITSTATUS(crashtest::runChild(
                  {"KitChild.Run", childEnvironment("launch", "https://localhost:" + std::to_string(port))})),
              3);
    ASSERT_EQ(files.preparedPathContents().size(), 1u);

    wait = kSendingLaunchLimit;
    server.route("POST", kReportsPath, accepted());
    server.clearRequests();
    EXPECT_EQ(WEXITSTATUS(run("launch")), 0);
    EXPECT_EQ(reportCount(), 1u);
    EXPECT_TRUE(files.preparedPathContents().empty());
}

TEST_F(TremorEndToEndTest, AFailedUploadIsRetriedInTheSameLaunchUnlessTheCollectorRefusedTheReport) {
    const TRMFileManager files;
    ASSERT_TRUE(WIFSIGNALED(run("segv")));
    // The first connection is dropped before an answer; the retry (shortened from 600 s) is accepted.
    TestRoute dropsFirst = accepted();
    auto seen = std::make_shared<std::atomic<int>>(0);
    dropsFirst.handler = [seen](const base::testing::CapturedRequest&, TestRoute& route) {
        if ((*seen)++ == 0) route.closeAfter = 0;
    };
    server.route("POST", kReportsPath, dropsFirst);
    auto env = childEnvironment("launch", endpoint());
    env.push_back("DARIR_KIT_RETRY=0.3");
    EXPECT_EQ(WEXITSTATUS(crashtest::runChild({"KitChild.Run", env})), 0);
    EXPECT_EQ(reportCount(), 2u);
    EXPECT_TRUE(files.preparedPathContents().empty());

    // A refusal (4xx) is not retried in this launch: the package waits for the next one.
    ASSERT_TRUE(WIFSIGNALED(run("segv")));
    server.clearRequests();
    server.route("POST", kReportsPath, answering(400));
    wait = 2;
    env = childEnvironment("launch", endpoint());
    env.push_back("DARIR_KIT_RETRY=0.3");
    EXPECT_EQ(WEXITSTATUS(crashtest::runChild({"KitChild.Run", env})), 3);
    EXPECT_EQ(reportCount(), 1u);
    EXPECT_EQ(files.preparedPathContents().size(), 1u);
}

TEST_F(TremorEndToEndTest, AnUploadKilledHalfWayIsSentOnceMoreAndNothingIsPackagedTwice) {
    ASSERT_TRUE(WIFSIGNALED(run("segv")));
    const std::string identifier = crashedReportIdentifier();
    // The collector has the body but has not answered when the launch is killed.
    server.route("POST", kReportsPath, TestRoute{.body = "{}", .contentType = "application/json", .delay = 30});
    const pid_t child = crashtest::spawnChild({"KitChild.Run", childEnvironment("launch", endpoint())});
    ASSERT_TRUE(base::testing::spinUntil([&] { return reportCount() >= 1; }));
    kill(child, SIGKILL);
    crashtest::waitChild(child);
    crashtest::removeChildHome(child);

    const TRMFileManager files;
    EXPECT_EQ(files.preparedPathContents().size(), 1u);
    EXPECT_TRUE(files.processingPathContents().empty());

    server.route("POST", kReportsPath, accepted());
    server.clearRequests();
    EXPECT_EQ(WEXITSTATUS(run("launch")), 0);
    ASSERT_EQ(reportCount(), 1u);
    EXPECT_EQ(part(receivedParts(), "report_id")->body, identifier);
    EXPECT_TRUE(files.preparedPathContents().empty());
}

// Two copies of the game started with one home: the second's start leaves the first's live report alone (the
// first is running, not crashed), and once the first crashes its report is sent by the next launch, once.
TEST_F(TremorEndToEndTest, ARunningCopysReportIsLeftToItUntilItCrashes) {
    const pid_t running = crashtest::spawnChild({"KitChild.Run", childEnvironment("stay", endpoint())});
    ASSERT_TRUE(base::testing::spinUntil([&] { return fs::exists(environment.home() / "staying"); }));
    const TRMFileManager files;
    ASSERT_EQ(files.activePathContents().size(), 1u);
    const fs::path live = files.activePathContents()[0];

    wait = 3;
    EXPECT_EQ(WEXITSTATUS(run("launch")), 3) << "the running copy's report stays in active";
    EXPECT_TRUE(fs::exists(live / "metadata.trmrecord"));
    EXPECT_FALSE(fs::exists(environment.home() / "crash-detected"));
    EXPECT_EQ(reportCount(), 0u);

    kill(running, SIGSEGV);  // recorded as its crash
    const int status = crashtest::waitChild(running);
    crashtest::removeChildHome(running);
    ASSERT_TRUE(WIFSIGNALED(status));
    wait = kSendingLaunchLimit;
    EXPECT_EQ(WEXITSTATUS(run("launch")), 0);
    ASSERT_EQ(reportCount(), 1u);
    EXPECT_EQ(part(receivedParts(), "report_id")->body, live.filename().string());
    EXPECT_TRUE(fs::exists(environment.home() / "crash-detected"));
}

TEST_F(TremorEndToEndTest, ALaunchThatDiesBeforeItsFirstTurnLeavesTheMarkerAndIsSentAtOnceNextTime) {
    const fs::path marker = TRMFileManager().structurePath() / "launchmarker";
    ASSERT_TRUE(WIFSIGNALED(run("segv")));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(WEXITSTATUS(run("launch")), 0);
    ASSERT_TRUE(WIFSIGNALED(run("early_segv")));
    EXPECT_TRUE(fs::exists(marker));
    server.clearRequests();
    EXPECT_EQ(WEXITSTATUS(run("launch")), 0);
    EXPECT_EQ(reportCount(), 1u);
    EXPECT_FALSE(fs::exists(marker)) << "the launch that sent it got through its first turn";
}

TEST_F(TremorEndToEndTest, TheDelegateOrTheUserDecidesWhetherAReportIsSent) {
    const fs::path settings = LOMSettingsOnboardingManager::settingsPath();
    const struct {
        const char* answer;
        bool prompt;
        bool sent;
    } cases[] = {
        {"decline", false, false},
        {"prompt-cancel", true, false},
        {"prompt-send", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        server.clearRequests();
        answer = c.answer;
        fs::create_directories(settings.parent_path());
        std::ofstream(settings) << (c.prompt ? R"({"features":{"prompt_enabled":true}})" : "{}");
        ASSERT_TRUE(WIFSIGNALED(run("segv")));
        EXPECT_EQ(WEXITSTATUS(run("launch")), 0);
        EXPECT_EQ(reportCount(), c.sent ? 1u : 0u);
    }
}

TEST_F(TremorEndToEndTest, SeveralReportsArePromptedOneAfterAnotherAndEachAnswerCounts) {
    const fs::path settings = LOMSettingsOnboardingManager::settingsPath();
    const auto promptOn = [&] {
        fs::create_directories(settings.parent_path());
        std::ofstream(settings) << R"({"features":{"prompt_enabled":true}})";
    };
    // Two crashed launches; the second leaves the first one's prompt unanswered.
    answer = "prompt-never";
    promptOn();
    ASSERT_TRUE(WIFSIGNALED(run("segv")));
    promptOn();
    ASSERT_TRUE(WIFSIGNALED(run("segv")));
    ASSERT_EQ(TRMFileManager().activePathContents().size(), 2u);
    // The next launch asks about each report in turn; both answers are heard and both reports sent.
    answer = "prompt-send-later";
    promptOn();
    EXPECT_EQ(WEXITSTATUS(run("launch")), 0);
    EXPECT_EQ(reportCount(), 2u);
}

}  // namespace

namespace {

TEST(TremorWebContent, ErrorAddressesAreRecognisedAndTheirValuesKeptEncoded) {
    const auto url = base::URL::fromString("tremor://exception/uiwebkit?msg=a%20b&url=x.js&bad&c=d=e&line=3");
    ASSERT_TRUE(url);
    const std::vector<std::pair<std::string, std::string>> expected = {{"msg", "a%20b"}, {"url", "x.js"}, {"line", "3"}};
    EXPECT_EQ(TRMWebViewQueryItems(*url), expected);
    Tremor* kit = Tremor::sharedInstance();
    EXPECT_TRUE(kit->handleWebViewRequestURL(*url));
    EXPECT_TRUE(kit->handleWebViewRequestURL(*base::URL::fromString("tremor://exception/uiwebkit?url=x")));
    EXPECT_FALSE(kit->handleWebViewRequestURL(*base::URL::fromString("https://example.com/?msg=x")));

    base::LogCapture log;
    kit->handleScriptMessageBody("a string, not a dictionary");
    EXPECT_TRUE(log.contains("[Tremor] Unable to record exception from WKWebView"));

    for (const std::string& script : {Tremor::webViewErrorMonitorScript(), Tremor::scriptMessageErrorMonitorScript()}) {
        EXPECT_NE(script.find("window.onerror = tremorOnError"), std::string::npos);
        EXPECT_TRUE(script.ends_with("\"loaded\";\n"));
    }
    EXPECT_NE(Tremor::webViewErrorMonitorScript().find("'tremor://exception/uiwebkit?msg='"), std::string::npos);
    EXPECT_NE(Tremor::scriptMessageErrorMonitorScript().find("messageHandlers.tremor.postMessage"), std::string::npos);
}

TEST(TremorFacade, TheBetaOfferOpensOnlyAWebAddressThroughThePlatform) {
    hosttest::OpenedURLs platform;
    std::vector<bool> handedOver;
    for (const char* address : {"https://beta.darir.example/install/42", "itms-services://?action=download-manifest"}) {
        Tremor::sharedInstance()->openURL(*base::URL::fromString(address),
                                          [&](bool opened) { handedOver.push_back(opened); });
    }
    EXPECT_EQ(handedOver, (std::vector<bool>{true, false}));
    EXPECT_EQ(platform.addresses(), std::vector<std::string>{"https://beta.darir.example/install/42"});
}

// Debug mode also leaves the platform's connections unpinned: asking for it off must not switch it on.
TEST(TremorFacade, DebugModeFollowsTheSwitch) {
    platformtest::PlatformTestEnvironment environment;
    Tremor::sharedInstance()->setDebugMode(false);
    EXPECT_FALSE(Tremor::sharedInstance()->debugMode());
    Tremor::sharedInstance()->setDebugMode(true);
    EXPECT_TRUE(Tremor::sharedInstance()->debugMode());
    Tremor::sharedInstance()->setDebugMode(false);
    EXPECT_FALSE(Tremor::sharedInstance()->debugMode());
    EXPECT_FALSE(Tremor::sharedInstance()->isTremorStarted());
    EXPECT_EQ(LOMKitClassNamed("Tremor"), Tremor::kitClass());
}

}  // namespace
