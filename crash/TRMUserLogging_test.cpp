#include "crash/TRMUserLogging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "base/fs/FileManager.h"
#include "base/fs/testing/FileSizeLimit.h"
#include "base/text/Hex.h"
#include "base/text/Log.h"
#include "crash/TRMContextQueues.h"
#include "crash/TRMException.h"
#include "crash/TRMInternalReport.h"
#include "crash/TRMReport.h"
#include "crash/TRMReportsController.h"
#include "crash/testing/CrashChild.h"
#include "platform/census/testing/MultipartParts.h"

namespace fs = std::filesystem;

namespace {

// A crash context of the test's own, with its stores in a temporary report directory.
class TRMUserLoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("trmlog-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* name : {"user_incremental_kv", "user_compacted_kv", "internal_incremental_kv",
                                 "internal_compacted_kv", "errors_a", "errors_b", "custom_exception_a",
                                 "custom_exception_b", "log_a", "log_b"}) {
            paths.push_back((dir / (std::string(name) + ".trmrecord")).string());
        }
        saved = TRMContext;
        readonly.initialized = true;
        auto& l = readonly.logging;
        l.userKVStorage = {paths[0].c_str(), paths[1].c_str(), TRMUserLoggingCompactionThreshold, 16};
        l.internalKVStorage = {paths[2].c_str(), paths[3].c_str(), TRMUserLoggingCompactionThreshold, 32};
        l.errorStorage = {paths[4].c_str(), paths[5].c_str(), 0, 16, false, &writable.logging.errorsCount};
        l.customExceptionStorage = {paths[6].c_str(), paths[7].c_str(), 0, 2, false,
                                    &writable.logging.customExceptionCount};
        l.logStorage = {paths[8].c_str(), paths[9].c_str(), 100, 0, true, nullptr};
        writable.sdkLogFD = -1;
        TRMUserLoggingInitializeStorage(&readonly.logging, &writable.logging);
        TRMContext = {&readonly, &writable, nullptr};
    }
    void TearDown() override {
        drain();
        TRMContext = saved;
        fs::remove_all(dir);
    }
    static void drain() {
        crash::loggingQueue()->sync([] {});
        crash::loggingQueue()->sync([] {});  // and what the first round queued
    }
    static base::Value sections(const std::string& path) { return TRMFileReadSections(path.c_str(), false); }
    // Compacts count keys, then sets "late", which waits in the incremental file for the next compaction.
    void compactKeysThenSetLate(int count) {
        for (int i = 0; i < count; ++i) TRMUserLoggingRecordUserKeyValue("key" + std::to_string(i), base::Value(i));
        TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
        ASSERT_EQ(compactedKeys().size(), static_cast<size_t>(count));
        TRMUserLoggingRecordUserKeyValue("late", base::Value(1));
    }
    std::set<std::string> compactedKeys() const {
        std::set<std::string> keys;
        const base::Value s = sections(paths[1]);
        for (size_t i = 0; i < s.size(); ++i) keys.insert(s[i]["kv"]["key"].asString());
        return keys;
    }

    fs::path dir;
    std::vector<std::string> paths;
    TRMContextRecord saved{};
    TRMReadOnlyContext readonly{};
    TRMWritableContext writable{};
};

TEST_F(TRMUserLoggingTest, KeysAreWrittenInHexThenCompacted) {
    TRMUserLoggingRecordUserKeyValue("name \"quoted\"", base::Value("a\\b\n"));
    TRMUserLoggingRecordUserKeyValue("gone", base::Value(7));
    base::Value incremental = sections(paths[0]);
    ASSERT_EQ(incremental.size(), 2u);
    EXPECT_EQ(incremental[0]["kv"]["key"].asString(), base::hexEncode(std::string_view("name \"quoted\"")));
    EXPECT_EQ(incremental[1]["kv"]["value"].asString(), base::hexEncode(std::string_view("7")));

    TRMUserLoggingRecordUserKeyValue("gone", base::Value());  // nil removes at compaction
    for (int i = 3; i < 64; ++i) TRMUserLoggingRecordUserKeyValue("same", base::Value(i));
    drain();
    EXPECT_FALSE(fs::exists(paths[0])) << "the 64th write folds the incremental file";
    const base::Value compacted = sections(paths[1]);
    ASSERT_EQ(compacted.size(), 2u) << "plain texts that need escapes still read back";
    EXPECT_EQ(compactedKeys(), (std::set<std::string>{"name \"quoted\"", "same"}));
    for (size_t i = 0; i < compacted.size(); ++i) {
        if (compacted[i]["kv"]["key"].asString() == "same") EXPECT_EQ(compacted[i]["kv"]["value"].asString(), "63");
        else EXPECT_EQ(compacted[i]["kv"]["value"].asString(), "a\\b\n");
    }
}

// Over the limit the keys first set longest ago go. Setting a key again keeps its place; a removed key set again
// is new.
TEST_F(TRMUserLoggingTest, OverTheLimitTheKeysFirstSetLongestAgoGo) {
    TRMUserLoggingRecordUserKeyValue("again", base::Value(0));
    for (int i = 0; i < 15; ++i) TRMUserLoggingRecordUserKeyValue("key" + std::to_string(i), base::Value(i));
    TRMUserLoggingRecordUserKeyValue("again", base::Value());
    TRMUserLoggingRecordUserKeyValue("again", base::Value(1));
    TRMUserLoggingRecordUserKeyValue("key0", base::Value(100));
    TRMUserLoggingRecordUserKeyValue("newest", base::Value(2));
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);

    std::vector<std::string> expected;
    for (int i = 1; i < 15; ++i) expected.push_back("key" + std::to_string(i));
    expected.insert(expected.end(), {"again", "newest"});
    std::vector<std::string> kept;
    const base::Value compacted = sections(paths[1]);
    for (size_t i = 0; i < compacted.size(); ++i) kept.push_back(compacted[i]["kv"]["key"].asString());
    EXPECT_EQ(kept, expected);
}

// A full disk (here a file size limit) cuts the compacted file short: the keys must not go with it.
TEST_F(TRMUserLoggingTest, ACompactionThatCannotBeWrittenWholeKeepsTheOldFiles) {
    ASSERT_NO_FATAL_FAILURE(compactKeysThenSetLate(16));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(compactedKeys().size(), 16u);
    ASSERT_TRUE(fs::exists(paths[0]));
    EXPECT_EQ(sections(paths[0]).size(), 1u) << "the newest key waits for the next compaction";
    EXPECT_FALSE(fs::exists(dir / ".user_compacted_kv.trmrecord.tmp"));

    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    EXPECT_EQ(compactedKeys().count("late"), 1u);
}

// While it lives no file can be opened (the process has no descriptor left, as when a game leaks them); the old
// limit comes back when it goes. The limit is the whole process's: one thread, no other test opening files meanwhile.
class NoFreeDescriptor {
public:
    NoFreeDescriptor() {
        const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0 || getrlimit(RLIMIT_NOFILE, &_saved) != 0) return;
        close(lowestFree);
        rlimit none = _saved;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        _applied = setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    ~NoFreeDescriptor() {
        if (_applied) setrlimit(RLIMIT_NOFILE, &_saved);
    }
    NoFreeDescriptor(const NoFreeDescriptor&) = delete;
    NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;

    [[nodiscard]] bool applied() const { return _applied; }

private:
    rlimit _saved{};
    bool _applied = false;
};

// A compaction that cannot open the key files now (no descriptor left) must not take them for damaged ones and
// remove them: every key would be lost. They wait for a later compaction.
TEST_F(TRMUserLoggingTest, ACompactionThatCannotOpenTheKeyFilesKeepsThem) {
    ASSERT_NO_FATAL_FAILURE(compactKeysThenSetLate(16));
    {
        NoFreeDescriptor none;
        ASSERT_TRUE(none.applied());
        TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    }
    EXPECT_EQ(compactedKeys().size(), 16u);
    ASSERT_TRUE(fs::exists(paths[0]));
    EXPECT_EQ(sections(paths[0]).size(), 1u) << "the newest key waits for the next compaction";

    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    EXPECT_EQ(compactedKeys().count("late"), 1u);
}

// While it lives the calling thread reads and writes files by their modes alone, as a user other than root does: it
// gives up the capabilities that pass over them, and takes them back when it goes.
class WithoutFileAccessRights {
public:
    WithoutFileAccessRights() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, _saved) != 0) return;
        __user_cap_data_struct reduced[2] = {_saved[0], _saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        _applied = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutFileAccessRights() {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (_applied) syscall(SYS_capset, &header, _saved);
    }
    WithoutFileAccessRights(const WithoutFileAccessRights&) = delete;
    WithoutFileAccessRights& operator=(const WithoutFileAccessRights&) = delete;

    [[nodiscard]] bool applied() const { return _applied; }

private:
    __user_cap_data_struct _saved[2]{};
    bool _applied = false;
};

// Only a shortage of descriptors passes: a key file that can never be read (here one its mode forbids) is dropped as
// any unreadable record is, and the other folded, rather than holding every later compaction back while the
// incremental file grows.
TEST_F(TRMUserLoggingTest, AKeyFileThatCanNeverBeReadDoesNotHoldCompactionBack) {
    ASSERT_NO_FATAL_FAILURE(compactKeysThenSetLate(4));
    fs::permissions(paths[1], fs::perms::none);
    {
        WithoutFileAccessRights modesOnly;
        ASSERT_TRUE(modesOnly.applied());
        ASSERT_LT(open(paths[1].c_str(), O_RDONLY | O_CLOEXEC), 0);
        TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    }
    EXPECT_EQ(compactedKeys(), std::set<std::string>{"late"});
    EXPECT_FALSE(fs::exists(paths[0]));
}

// Nothing of ours makes a directory where the compacted file goes, but one there would fail every compaction's
// rename while the incremental file grows towards the reader's bound. An empty one holds nothing and goes; one with
// content moves aside under a hidden name, which the report does not carry, and keeps what it holds.
TEST_F(TRMUserLoggingTest, ADirectoryInTheCompactedFilesPlace) {
    fs::create_directory(paths[1]);
    for (int i = 0; i < 4; ++i) TRMUserLoggingRecordUserKeyValue("key" + std::to_string(i), base::Value(i));
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    EXPECT_EQ(compactedKeys().size(), 4u) << "an empty directory gave way";
    EXPECT_FALSE(fs::exists(paths[0]));

    fs::remove(paths[1]);
    fs::create_directories(fs::path(paths[1]) / "inside");
    TRMUserLoggingRecordUserKeyValue("late", base::Value(1));
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    EXPECT_EQ(compactedKeys(), (std::set<std::string>{"late"}));
    EXPECT_FALSE(fs::exists(paths[0])) << "the key was folded in";
    EXPECT_TRUE(fs::is_directory(dir / ".user_compacted_kv.trmrecord.displaced" / "inside"));

    // Another one later finds the first moved aside in the hidden place: it goes to a name of its own.
    fs::remove(paths[1]);
    fs::create_directories(fs::path(paths[1]) / "again");
    TRMUserLoggingRecordUserKeyValue("later", base::Value(2));
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    EXPECT_EQ(compactedKeys(), (std::set<std::string>{"later"}));
    EXPECT_FALSE(fs::exists(paths[0])) << "the key was folded in";
    EXPECT_TRUE(fs::is_directory(dir / ".user_compacted_kv.trmrecord.displaced" / "inside")) << "the first kept";
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (fs::is_directory(entry.path() / "again")) hidden.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].rfind(".user_compacted_kv.trmrecord.displaced", 0), 0u) << hidden[0];
}

// A full disk (here a file size limit) cuts a key's or an error's line short, with a log line: what is written once
// there is room again starts on a line of its own and reads back.
TEST_F(TRMUserLoggingTest, AWriteAfterALineCutShortStartsOnANewLine) {
    const base::Error error("NSCocoaErrorDomain", -5);
    struct Store {
        const char* what;
        std::string path;
        std::function<void(int)> write;
        const char* section;
        std::string logged;
    } stores[] = {
        {"keys", paths[0], [](int i) { TRMUserLoggingRecordUserKeyValue("key" + std::to_string(i), base::Value(i)); },
         "kv", "Unable to write a key to "},
        {"errors", paths[4], [&](int i) { TRMUserLoggingRecordError(error, base::Value::dictionary({{"n", base::Value(i)}})); },
         "error", "Unable to write a record to "},
    };
    for (const Store& store : stores) {
        SCOPED_TRACE(store.what);
        store.write(1);
        drain();
        const uintmax_t limit = fs::file_size(store.path) + 10;
        {
            base::LogCapture capture;
            base::testing::FileSizeLimit full(limit);
            ASSERT_TRUE(full.applied());
            store.write(2);
            drain();
            EXPECT_TRUE(capture.contains(store.logged + store.path));
        }
        ASSERT_EQ(fs::file_size(store.path), limit) << "the second line was cut short";

        store.write(3);
        drain();
        const base::Value read = sections(store.path);
        ASSERT_EQ(read.size(), 2u) << "the first and the third";
        EXPECT_TRUE(read[1].contains(store.section));
    }
}

// The child's side of the test below: a compaction of the parent's key files, ended part-way through writing
// by a file size limit whose signal kills the process, as a launch killed mid-compaction.
TEST(TRMUserLoggingCompactionChild, Run) {
    const char* incremental = getenv("DARIR_KV_INCREMENTAL");
    const char* compacted = getenv("DARIR_KV_COMPACTED");
    if (!incremental || !compacted) GTEST_SKIP() << "runs only as the child of a compaction test";
    const TRMUserLoggingKVStorage storage{incremental, compacted, TRMUserLoggingCompactionThreshold, 32};
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = static_cast<rlim_t>(fs::file_size(compacted));
    setrlimit(RLIMIT_FSIZE, &small);
    TRMUserLoggingCompactKVEntries(&storage);
    _exit(0);
}

// The next report of a launch killed while compacting its keys carries the keys written before, and nothing of
// the compaction that did not finish.
TEST_F(TRMUserLoggingTest, AKilledCompactionLeavesNothingForTheReportToCarry) {
    for (int i = 0; i < 16; ++i) TRMUserLoggingRecordUserKeyValue("key" + std::to_string(i), base::Value(i));
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    TRMUserLoggingRecordUserKeyValue("late", base::Value(1));
    const int status = crashtest::runChild(
        {"TRMUserLoggingCompactionChild.Run", {"DARIR_KV_INCREMENTAL=" + paths[0], "DARIR_KV_COMPACTED=" + paths[1]}});
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the compaction was not cut short";
    EXPECT_EQ(compactedKeys().size(), 16u);

    std::ofstream(dir / "metadata.trmrecord") << "{\"identity\":{\"session_id\":\"old\",\"started_at\":5}}\n";
    const base::Ref<TRMFileManager> files = base::make<TRMFileManager>(dir / "tree");
    ASSERT_TRUE(files->prepareForNewLaunch());
    const base::Ref<TRMInternalReport> report = TRMInternalReport::reportWithPath(dir);
    const auto packaged = TRMPackageReport(*report, *files);
    ASSERT_TRUE(packaged);
    const base::Data bytes = base::FileManager::readFile(*packaged).value_or(base::Data());
    std::set<std::string> carried;
    for (const auto& part : censustest::parseMultipart(std::string(bytes.begin(), bytes.end()), packaged->stem().string())) {
        if (!part.filename.empty()) carried.insert(part.filename);
    }
    EXPECT_EQ(carried, (std::set<std::string>{"metadata.trmrecord.gz", "user_compacted_kv.trmrecord.gz",
                                              "user_incremental_kv.trmrecord.gz"}));

    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    EXPECT_EQ(compactedKeys().count("late"), 1u) << "a later compaction folds the newest key in";
}

TEST_F(TRMUserLoggingTest, CompactionKeepsAtMostTheMaximumAndKeysBeforeTheContextAreDropped) {
    for (int i = 0; i < 20; ++i) TRMUserLoggingRecordUserKeyValue("key" + std::to_string(i), base::Value(i));
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    EXPECT_EQ(compactedKeys().size(), 16u);
    EXPECT_EQ(compactedKeys().count("key19"), 1u) << "the newest keys stay";

    readonly.initialized = false;
    TRMUserLoggingRecordInternalKeyValue("early", base::Value(1));
    EXPECT_FALSE(fs::exists(paths[2]));
}

TEST_F(TRMUserLoggingTest, ALaterCompactionKeepsTheKeysCompactedBefore) {
    TRMUserLoggingRecordUserKeyValue("kept", base::Value("a \"b\""));
    TRMUserLoggingRecordUserKeyValue("dropped", base::Value(2));
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    TRMUserLoggingRecordUserKeyValue("dropped", base::Value());
    TRMUserLoggingRecordUserKeyValue("new", base::Value(3));
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    EXPECT_EQ(compactedKeys(), (std::set<std::string>{"kept", "new"}));
    const base::Value compacted = sections(paths[1]);
    for (size_t i = 0; i < compacted.size(); ++i) {
        if (compacted[i]["kv"]["key"].asString() == "kept") {
            EXPECT_EQ(compacted[i]["kv"]["value"].asString(), "a \"b\"");
        }
    }
}

// Custom keys and the user's name, identifier and e-mail are the application's text: whatever their bytes, every
// key reads back after compaction (JSON text is UTF-8, so a stray byte becomes '_'), and a value beyond all
// measure is refused instead of making the key file too large to read, which would lose every key in it.
TEST_F(TRMUserLoggingTest, AnyApplicationTextReadsBackAfterCompaction) {
    struct Case {
        std::string key, value, compactedKey, compactedValue;
    };
    const Case cases[] = {
        {"quote", "say \"hi\" \\o/", "quote", "say \"hi\" \\o/"},
        {"control", "line\nnext\ttab\x01", "control", "line\nnext\ttab\x01"},
        {"latin-1", "caf\xE9", "latin-1", "caf_"},
        {"cut", "\xD0\x97\xD0", "cut", "\xD0\x97_"},
        {"overlong", "\xC0\xAF!", "overlong", "__!"},
        {"emoji", "\xF0\x9F\x8E\x82", "emoji", "\xF0\x9F\x8E\x82"},
        {"caf\xE9 key", "first", "caf_ key", "first"},
    };
    for (const Case& c : cases) TRMUserLoggingRecordUserKeyValue(c.key, base::Value(c.value));
    TRMUserLoggingRecordInternalKeyValue("com.tremor.user-name", base::Value("Jos\xE9 \"Pepe\""));
    {
        base::LogCapture capture;
        TRMUserLoggingRecordUserKeyValue("huge", base::Value(std::string(17u << 20, 'x')));
        EXPECT_TRUE(capture.contains("is not recorded"));
    }
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    TRMUserLoggingCompactKVEntries(&readonly.logging.internalKVStorage);
    TRMUserLoggingRecordUserKeyValue("caf\xE9 key", base::Value("second"));  // the same key again, later
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);

    std::map<std::string, std::string> compacted;
    const base::Value user = sections(paths[1]);
    for (size_t i = 0; i < user.size(); ++i) compacted[user[i]["kv"]["key"].asString()] = user[i]["kv"]["value"].asString();
    EXPECT_EQ(user.size(), std::size(cases)) << "one entry per key, none dropped";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(compacted.count(c.compactedKey), 1u);
        EXPECT_EQ(compacted[c.compactedKey], c.key == "caf\xE9 key" ? "second" : c.compactedValue);
    }
    const base::Value internal = sections(paths[3]);
    ASSERT_EQ(internal.size(), 1u);
    EXPECT_EQ(internal[0]["kv"]["value"].asString(), "Jos_ \"Pepe\"");
}

// A damaged key file may hold a zero byte inside a text: the bytes after it are mended as the compacted file
// holds them too, so two keys that read back the same are one entry, not a key written twice.
TEST_F(TRMUserLoggingTest, KeysOfADamagedFileThatReadBackTheSameAreOneEntry) {
    {
        std::ofstream out(paths[0]);
        out << "{\"kv\":{\"key\":\"6100ff\",\"value\":\"31\"}}\n{\"kv\":{\"key\":\"6100fe\",\"value\":\"3200fe\"}}\n";
    }
    TRMUserLoggingCompactKVEntries(&readonly.logging.userKVStorage);
    const base::Value compacted = sections(paths[1]);
    ASSERT_EQ(compacted.size(), 1u);
    EXPECT_EQ(compacted[0]["kv"]["key"].asString(), std::string("a\0_", 3));
    EXPECT_EQ(compacted[0]["kv"]["value"].asString(), std::string("2\0_", 3));
}

TEST_F(TRMUserLoggingTest, ErrorsRotateAfterTheMaximumCount) {
    base::Value::Dictionary info{{"reason", base::Value("disk \"full\"")}};
    const base::Error error("NSCocoaErrorDomain", -5, base::Value(info));
    for (int i = 0; i < 17; ++i) TRMUserLoggingRecordError(error, base::Value::dictionary({{"n", base::Value(i)}}));
    drain();
    const base::Value a = sections(paths[4]);
    const base::Value b = sections(paths[5]);
    ASSERT_EQ(a.size(), 16u);
    ASSERT_EQ(b.size(), 1u) << "the 17th error goes to the other file";
    const base::Value& entry = a[0]["error"];
    EXPECT_EQ(entry["domain"].asString(), base::hexEncode(std::string_view("NSCocoaErrorDomain")));
    EXPECT_EQ(entry["code"].integerValue(), -5);
    EXPECT_GT(entry["stacktrace"].size(), 0u);
    EXPECT_EQ(entry["info"][0][1].asString(), base::hexEncode(std::string_view("disk \"full\"")));
    EXPECT_EQ(b[0]["error"]["extra_info"][0][1].asString(), base::hexEncode(std::string_view("16")));

    readonly.logging.errorStorage.maxEntries = 0;  // error reporting off
    fs::remove(paths[4]);
    fs::remove(paths[5]);
    TRMUserLoggingRecordError(error, base::Value());
    drain();
    EXPECT_FALSE(fs::exists(paths[4]) || fs::exists(paths[5]));
}

TEST_F(TRMUserLoggingTest, CustomExceptionsGoToTheRotatingPairWithoutFramesWhenThereAreNone) {
    TRMExceptionRecord(TRMExceptionTypeCustom, "Custom", "why", {}, false);
    TRMStackFrame frame;
    frame.address = 0x1234;
    frame.symbol = "main";
    TRMExceptionRecord(TRMExceptionTypeJavascript, "TypeError", "x is undefined", {frame}, false);
    drain();
    const base::Value a = sections(paths[6]);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0]["exception"]["type"].asString(), "custom");
    EXPECT_FALSE(a[0]["exception"].contains("frames"));
    EXPECT_EQ(a[1]["exception"]["type"].asString(), "javascript");
    EXPECT_EQ(a[1]["exception"]["frames"][0]["pc"].integerValue(), 0x1234);
    EXPECT_EQ(a[1]["exception"]["frames"][0]["symbol"].asString(), base::hexEncode(std::string_view("main")));
    EXPECT_EQ(writable.logging.activeCustomExceptionPath, readonly.logging.customExceptionStorage.bPath);
}

TEST_F(TRMUserLoggingTest, SizeLimitedPairRotatesWhenTheFileGrowsPastItsLimit) {
    const char* before = writable.logging.activeLogPath;
    const std::string line(120, 'x');
    TRMUserLoggingWriteAndCheckABFiles(&readonly.logging.logStorage, &writable.logging.activeLogPath,
                                       [&](TRMFile* file) { TRMFileWriteWithStringLength(file, line.data(), line.size()); });
    drain();
    EXPECT_NE(writable.logging.activeLogPath, before);
}

TEST_F(TRMUserLoggingTest, OldReportKeysGoToThatReportsOwnFiles) {
    const fs::path old = dir / "old";
    fs::create_directories(old);
    std::ofstream(old / "metadata.trmrecord") << "{\"identity\":{\"session_id\":\"old\",\"started_at\":5}}\n";
    base::Ref<TRMReport> report = base::make<TRMReport>(TRMInternalReport::reportWithPath(old));
    report->setUserIdentifier("user-7");
    report->setObjectValue(base::Value("v"), "k");
    const base::Value internal = sections((old / "internal_incremental_kv.trmrecord").string());
    ASSERT_EQ(internal.size(), 1u);
    EXPECT_EQ(internal[0]["kv"]["key"].asString(), base::hexEncode(std::string_view("com.tremor.user-id")));
    EXPECT_EQ(sections((old / "user_incremental_kv.trmrecord").string()).size(), 1u);
    EXPECT_FALSE(fs::exists(paths[0]) || fs::exists(paths[2])) << "the running report is untouched";
    EXPECT_EQ(report->crashedOnDate()->timeIntervalSince1970(), 5.0);
}

}  // namespace
