/*
 * Starts the Loom platform against a local HTTP server and a test Info.plist, and checks which
 * kits start, what raises, how a kit's configuration is put together and how the installation
 * identity lasts between launches. The fixture points the settings endpoint at that server and
 * counts finished saves through a notification. Loom is a shared instance, so a second launch
 * within a test needs resetForTesting first. Tests that start the platform then wait for the
 * settings save before they go on or end.
 */
#include "platform/Loom.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "base/core/NotificationCenter.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/text/Log.h"
#include "base/value/Exception.h"
#include "platform/LOMObfuscator.h"
#include "platform/TRMUserDefaults.h"
#include "platform/testing/PlatformTestEnvironment.h"

using base::Value;
using base::testing::TestHTTPServer;
using base::testing::TestRoute;

namespace {

// The value need not be a dictionary: one test passes plain text here to get the wrong-type error.
Value infoWithLoom(Value loom) {
    return Value::dictionary({{"CFBundleIdentifier", "com.example.party"}, {"CFBundleVersion", "45"}, {"Loom", loom}});
}

// A kit that counts its own starts. The start hook captures this, so the object has to stay where
// it was built and outlive the Loom calls that use it; a copy's hook would still count on the
// original.
struct CountingKit {
    int starts = 0;
    LOMKitClass kitClass;
    explicit CountingKit(std::string name, std::string identifier = "") {
        kitClass.name = name;
        // Without an identifier one is made from the name, so "Alpha" becomes "io.example.Alpha",
        // the key that the version map test looks for.
        if (identifier.empty()) identifier = "io.example." + name;
        // Captured by value because the constructor's parameter is gone by the time the hook runs.
        kitClass.bundleIdentifier = [identifier] { return identifier; };
        kitClass.kitDisplayVersion = [] { return std::string("2.0"); };
        kitClass.initializeIfNeeded = [this] { ++starts; };
    }
};

// A kit of the older interface, with a virtual start() in place of hooks. It reaches Loom through
// the sharedInstance hook of a LOMKitClass.
struct OldKit final : LOMLegacyKit {
    int starts = 0;
    void start() override { ++starts; }
    std::string bundleIdentifier() const override { return "io.example.old"; }
    std::string version() const override { return "0.9"; }
};

// A kit passed as an object instead of a class. It borrows the class pointer, which must outlive
// it.
struct KitObject final : LOMKitObject {
    const LOMKitClass* cls;
    explicit KitObject(const LOMKitClass* c) : cls(c) {}
    const LOMKitClass* kitClass() const override { return cls; }
};

// Contains the bundle identifier that infoWithLoom sets, so the two have to change together, or
// the route and the request count would no longer match what is asked for.
constexpr const char* kSettingsPath = "/spi/v2/platforms/ios/apps/com.example.party/settings";

// Gives each test its own environment, server and save counter. The endpoint travels in a
// process-wide environment variable, which the destructor clears again for the next test.
class LoomTest : public ::testing::Test {
protected:
    LoomTest() : env(infoWithLoom(Value::dictionary({{"APIKey", "KEY-1"}, {"Kits", Value::array()}}))) {
        server.route(kSettingsPath, TestRoute{.body = "{}", .contentType = "application/json"});
        std::string base = server.url("").absoluteString();
        // Dropped so that a path with its own leading slash can follow without making a double
        // slash.
        if (!base.empty() && base.back() == '/') base.pop_back();
        setenv("SettingsEndpoint", base.c_str(), 1);
        // The block writes to the counter through this, so the observer must be removed before the
        // fixture's members are destroyed.
        observer = base::NotificationCenter::defaultCenter()->addObserverForName(
            LOMSettingsAvailableNotification, nullptr, nullptr, [this](base::Notification*) { ++settingsSaved; });
    }
    // A settings download that outlived its test would save into the home after it was removed (making its
    // folders again), so a test that starts the platform waits for its downloads, and every one the server
    // answered ends here first.
    ~LoomTest() override {
        (void)platformtest::waitFor([this] { return settingsSaved.load() >= server.requestCount(kSettingsPath); });
        // Comes after the wait, which needs the notifications to keep counting up to the number of
        // requests.
        base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
        unsetenv("SettingsEndpoint");
    }

    // Waits until n settings downloads have been saved (each answer is "{}": saved, then announced). A test
    // that starts more than once waits between starts, so that each start's download is counted.
    void awaitSettingsSaved(size_t n) {
        (void)platformtest::waitFor([&] { return settingsSaved.load() >= n; });
    }

    // Passes only when the start throws a base::Exception with exactly this name and reason. A
    // start that returns normally is recorded as a failure.
    void expectRaise(const std::vector<LOMKitArgument>& kits, const std::string& reason) {
        try {
            Loom::with(kits);
            ADD_FAILURE() << "no exception for: " << reason;
        } catch (const base::Exception& e) {
            EXPECT_EQ("LOMException", e.name());
            EXPECT_EQ(reason, e.reason());
        }
    }

    // Members are destroyed in reverse order, so the server goes before the environment it was
    // built after.
    platformtest::PlatformTestEnvironment env;
    TestHTTPServer server;
    // Atomic because the notification may be delivered on another thread than the one polling in
    // waitFor.
    std::atomic<size_t> settingsSaved = 0;
    base::Ref<base::NotificationObserver> observer;
};

}  // namespace

TEST_F(LoomTest, WithoutAnAPIKeyNothingStarts) {
    CountingKit kit("Alpha");
    // An absent key and a key of the wrong type share one message, as do an absent and a wrongly
    // typed Loom entry. An entirely empty dictionary is reported as having no Info.plist.
    struct Case {
        Value info;
        const char* reason;
    } cases[] = {
        {infoWithLoom(Value::dictionary({{"Kits", Value::array()}})),
         "[Loom] Value of Info.plist[Loom][APIKey] must contain your Loom API Key."},
        {infoWithLoom(Value::dictionary({{"APIKey", 12}})), "[Loom] Value of Info.plist[Loom][APIKey] must contain your Loom API Key."},
        {Value::dictionary({{"CFBundleIdentifier", "com.example.party"}}),
         "[Loom] Value of Info.plist key \"Loom\" must be a NSDictionary."},
        {infoWithLoom(Value("text")), "[Loom] Value of Info.plist key \"Loom\" must be a NSDictionary."},
        {Value::dictionary(), "[Loom] Cannot find Info.plist."},
    };
    for (const auto& c : cases) {
        // Reset before the new info is set, so that nothing read for the previous case decides
        // this one.
        Loom::resetForTesting();
        env.setInfo(c.info);
        expectRaise({&kit.kitClass}, c.reason);
        EXPECT_TRUE(Loom::sharedSDK()->kitClasses().empty());
    }
    // The same kit went through every case, so one zero here covers the whole table.
    EXPECT_EQ(0, kit.starts);

    // A key set to none (the crash kit's older start) is logged and stops the start too.
    Loom::resetForTesting();
    env.setInfo(infoWithLoom(Value::dictionary({{"APIKey", "KEY-1"}})));
    // The plist holds a valid key at this point, so this shows that an explicit none wins over it.
    // This start returns instead of raising.
    Loom::sharedSDK()->setAPIKey(std::nullopt);
    base::LogCapture logs;
    Loom::with({&kit.kitClass});
    EXPECT_TRUE(logs.contains(
        "[Loom] Loom API Key is nil! Loom won't work unless there is a valid API Key setup in Info.plist"));
    EXPECT_EQ(0, kit.starts);
    EXPECT_TRUE(Loom::sharedSDK()->kitClasses().empty());
    EXPECT_EQ(0u, server.requests().size());
}

// Mixes the three forms a kit can be passed in: a class, a class that leads to an older kit, and a
// kit object.
TEST_F(LoomTest, KitsStartOnceInOrderAndSettingsAreRequested) {
    CountingKit alpha("Alpha"), beta("Beta");
    OldKit old;
    // Has no start hook or version of its own; the start and the "0.9" expected below come from
    // the instance this returns.
    LOMKitClass legacy{.name = "Old", .sharedInstance = [&old]() -> LOMLegacyKit* { return &old; }};
    KitObject betaObject(&beta.kitClass);
    base::LogCapture logs;
    Loom* loom = Loom::with({&alpha.kitClass, &legacy, &betaObject});
    EXPECT_TRUE(logs.contains("[Loom] Please upgrade to the latest version of \"Old\""));
    EXPECT_EQ(1, alpha.starts);
    EXPECT_EQ(1, old.starts);
    EXPECT_EQ(1, beta.starts);
    // The kit object is listed by its class, and the order is that of the arguments.
    EXPECT_EQ((std::vector<const LOMKitClass*>{&alpha.kitClass, &legacy, &beta.kitClass}), loom->kitClasses());
    // Holds one entry for each of the three kits plus Loom's own.
    EXPECT_EQ((std::map<std::string, std::string>{{"io.example.Alpha", "2.0"},
                                                  {"io.example.Beta", "2.0"},
                                                  {"io.example.old", "0.9"},
                                                  {"io.loom.sdk.ios", "1.6.4"}}),
              loom->kitVersionsByKitBundleIdentifier());

    // A second start returns the running instance and ignores its arguments, so the new kit stays
    // at zero and the old one is not started again.
    CountingKit gamma("Gamma");
    EXPECT_EQ(loom, Loom::with({&gamma.kitClass, &alpha.kitClass}));
    EXPECT_EQ(0, gamma.starts);
    EXPECT_EQ(1, alpha.starts);

    // The request can arrive after with() has returned. The assertion also keeps at(0) from being
    // reached with an empty list.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ("KEY-1", server.requests().at(0).headers.value("X-Tremor-API-Key"));
    awaitSettingsSaved(1);
}

// The valid kit comes first on purpose: its zero count shows that the whole list is checked before
// anything starts. The second class has a name but no hooks.
TEST_F(LoomTest, InvalidKitRaisesBeforeAnyKitStarts) {
    CountingKit alpha("Alpha");
    LOMKitClass notAKit{.name = "Widget"};
    expectRaise({&alpha.kitClass, &notAKit},
                "[Loom] It appears that \"Widget\" is not a valid Loom Kit. Please make sure you only pass Loom Kits to "
                "[Loom with:].");
    EXPECT_EQ(0, alpha.starts);
}

// With both classes registered, passing Tremor alone brings Census in after it. Passing both keeps
// the caller's order without a duplicate, and an unrelated kit brings in neither.
TEST_F(LoomTest, UsageEventKitJoinsTheCrashKitOnce) {
    CountingKit tremor("Tremor"), census("Census");
    LOMRegisterKitClass(&tremor.kitClass);
    LOMRegisterKitClass(&census.kitClass);
    EXPECT_EQ((std::vector<const LOMKitClass*>{&tremor.kitClass, &census.kitClass}),
              Loom::with({&tremor.kitClass})->kitClasses());
    EXPECT_EQ(1, census.starts);
    // The save counter runs on through the whole test, so the three starts wait for 1, 2 and 3.
    awaitSettingsSaved(1);

    Loom::resetForTesting();
    EXPECT_EQ((std::vector<const LOMKitClass*>{&census.kitClass, &tremor.kitClass}),
              Loom::with({&census.kitClass, &tremor.kitClass})->kitClasses());
    EXPECT_EQ(2, census.starts);
    awaitSettingsSaved(2);

    Loom::resetForTesting();
    CountingKit other("Other");
    EXPECT_EQ((std::vector<const LOMKitClass*>{&other.kitClass}), Loom::with({&other.kitClass})->kitClasses());
    // The registered pointers refer to locals of this test, so they are taken out before those
    // locals go away.
    LOMUnregisterKitClass(&tremor.kitClass);
    LOMUnregisterKitClass(&census.kitClass);
    awaitSettingsSaved(3);
}

// Where both sources hold a key the plain one wins: "shared" comes out as "plain", while "secret"
// and "plain" are simply joined.
TEST_F(LoomTest, KitConfigurationJoinsPlainAndObfuscatedInfo) {
    std::string obfuscated =
        LOMObfuscator::obfuscatedDataFromDictionary(Value::dictionary({{"secret", "s"}, {"shared", "from archive"}}));
    env.setInfo(infoWithLoom(Value::dictionary({
        {"APIKey", "KEY-1"},
        {"Kits", Value::array({
                     Value::dictionary({{"KitName", "Tremor"},
                                        {"KitInfo", Value::dictionary({{"shared", "plain"}, {"plain", 1}})},
                                        {"ObfuscatedKitInfo", Value(base::Data(obfuscated.begin(), obfuscated.end()))}}),
                     Value::dictionary({{"KitName", "Census"}}),
                     Value::dictionary({{"KitName", "Broken"}, {"ObfuscatedKitInfo", Value(base::Data{'!', '!'})}}),
                 })},
    })));
    CountingKit tremor("Tremor"), census("Census"), broken("Broken"), absent("Absent");
    EXPECT_EQ(Value::dictionary({{"secret", "s"}, {"shared", "plain"}, {"plain", 1}}),
              Loom::configurationDictionaryForKitClass(&tremor.kitClass));
    KitObject censusObject(&census.kitClass);
    // A kit that is listed without any info gives an empty dictionary, whereas one that is not
    // listed gives null.
    EXPECT_EQ(Value::dictionary(), Loom::sharedSDK()->configurationDictionaryForKit(&censusObject));
    EXPECT_TRUE(Loom::configurationDictionaryForKitClass(&absent.kitClass).isNull());
    // Two bytes that cannot be decoded raise instead of being skipped, even though the lookup
    // itself found the entry.
    try {
        (void)Loom::configurationDictionaryForKitClass(&broken.kitClass);
        ADD_FAILURE() << "no exception";
    } catch (const base::Exception& e) {
        EXPECT_EQ("InvalidObfuscatedData", e.name());
        EXPECT_EQ("Improperly obfuscated data.", e.reason());
    }
    try {
        (void)LOMObfuscator::dictionaryWithObfuscatedData("");
        ADD_FAILURE() << "no exception";
    } catch (const base::Exception& e) {
        EXPECT_EQ("Attempting to deobfuscate nil or empty data.", e.reason());
    }
}

TEST_F(LoomTest, InstallationIdentifierSurvivesLaunchesAndExecutionIdentifierDoesNot) {
    Loom* first = Loom::sharedSDK();
    EXPECT_TRUE(first->isFirstInstall());
    std::string install = first->installID();
    std::string execution = first->executionIdentifier();
    // 36 characters is a UUID in text form with its hyphens, 32 is one without them, and 40 is the
    // length of a SHA-1 digest in hex.
    EXPECT_EQ(36u, install.size());
    ASSERT_EQ(32u, execution.size());
    for (char c : execution) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c)) << execution;
    EXPECT_EQ(40u, first->instanceIdentifier().size());

    // Both resets are needed to imitate a new launch: one drops the Loom instance, the other the
    // cached defaults, so the identifier can only come from what was stored.
    Loom::resetForTesting();
    TRMUserDefaults::resetStandardUserDefaultsForTesting();  // the next launch reads the file again
    Loom* second = Loom::sharedSDK();
    EXPECT_FALSE(second->isFirstInstall());
    EXPECT_EQ(install, second->installID());
    EXPECT_NE(execution, second->executionIdentifier());
}

// Two copies of the game started together for the first time each read the store before either wrote: they must
// still agree on one installation, which only one of them counts as its first install.
TEST_F(LoomTest, CopiesStartingTogetherTheFirstTimeShareOneInstallation) {
    const std::filesystem::path folder = TRMUserDefaults::standardUserDefaults()->directoryURL();
    // Both stores are opened before either asks for an identifier, which stands for two processes
    // that each saw an empty store.
    const auto first = base::make<TRMUserDefaults>(folder);
    const auto second = base::make<TRMUserDefaults>(folder);
    // Each flag starts with the opposite of its expected result, so the checks below prove that
    // both calls really wrote it.
    bool firstMadeIt = false, secondMadeIt = true;
    const std::string install = Loom::installationUUID(*first, &firstMadeIt);
    EXPECT_EQ(install, Loom::installationUUID(*second, &secondMadeIt));
    EXPECT_TRUE(firstMadeIt);
    EXPECT_FALSE(secondMadeIt);
    EXPECT_EQ(second->stringForKey("com.tremor.iuuid"), install) << "and it reads the same from then on";

    // Drops the cached store so that the shared instance has to find the identifier the first copy
    // saved.
    TRMUserDefaults::resetStandardUserDefaultsForTesting();
    EXPECT_EQ(Loom::sharedSDK()->installID(), install) << "as does the next launch";
}
