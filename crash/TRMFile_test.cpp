/*
 * Checks the record writer, the reader and the library's own log against real files in a temporary
 * directory. Writer tests compare exact bytes, because crash code builds the JSON by hand and one
 * wrong comma or quote loses a line. Reader tests feed good, broken, oversized and linked files to
 * TRMFileReadSections, and the plain-text test goes the full way from writer to reader. Tests of
 * the log swap the global TRMContext for local records and must put it back before those go out of
 * scope.
 */
#include "crash/TRMFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "base/core/testing/HangBound.h"
#include "crash/TRMContext.h"
#include "crash/TRMSDKLog.h"

namespace fs = std::filesystem;

namespace {

class TRMFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("trmfile-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        path = (dir / "record.trmrecord").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Returns the exact bytes a body produces. The old file is removed first because TRMFileInit
    // appends, and the close must succeed, which also says that no write failed.
    std::string write(const std::function<void(TRMFile*)>& body) {
        fs::remove(path);
        TRMFile file;
        EXPECT_TRUE(TRMFileInit(&file, path.c_str(), false));
        body(&file);
        EXPECT_TRUE(TRMFileClose(&file));
        return contents();
    }

    fs::path dir;
    std::string path;
};

// A record holds memory and registers of the crashed process: only its owner may read it.
TEST_F(TRMFileTest, RecordsAreReadableByTheirOwnerOnly) {
    // A strict umask such as 077 would turn even a 0666 request into 0600 and hide a wrong mode.
    // The umask belongs to the whole process, so it is restored before the first assertion that
    // can end the test.
    const mode_t old = ::umask(0);
    write([](TRMFile* f) { TRMFileWriteSectionStart(f, "storage"); });
    ::umask(old);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 07777 drops the file type but keeps the set-ID and sticky bits, so those must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(TRMFileTest, WritesTheRecordFormat) {
    struct Case {
        const char* what;
        std::function<void(TRMFile*)> body;
        const char* expected;
    } cases[] = {
        {"empty hash section",
         [](TRMFile* f) {
             // Section start and end supply the outer braces and the newline, so an empty hash
             // still makes a complete line.
             TRMFileWriteSectionStart(f, "storage");
             TRMFileWriteHashStart(f);
             TRMFileWriteHashEnd(f);
             TRMFileWriteSectionEnd(f);
         },
         "{\"storage\":{}}\n"},
        {"two sections, hashes in an array",
         [](TRMFile* f) {
             TRMFileWriteSectionStart(f, "a");
             TRMFileWriteArrayStart(f);
             // The second hash needs a comma before it but none before its own first key, so the
             // comma state has to be right on both sides of a nested start.
             for (uint64_t v : {1, 2}) {
                 TRMFileWriteHashStart(f);
                 TRMFileWriteHashEntryUint64(f, "a", v);
                 TRMFileWriteHashEnd(f);
             }
             TRMFileWriteArrayEnd(f);
             TRMFileWriteSectionEnd(f);
             // A new section must not inherit a pending comma from the one before it.
             TRMFileWriteSectionStart(f, "b");
             TRMFileWriteArrayStart(f);
             TRMFileWriteArrayEntryUint64(f, 0);
             // A null pointer gives the bare word null, without quotes.
             TRMFileWriteArrayEntryString(f, nullptr);
             // Byte 0x0a keeps its leading zero: two digits per byte.
             TRMFileWriteArrayEntryHexEncodedString(f, "\n");
             TRMFileWriteArrayEnd(f);
             TRMFileWriteSectionEnd(f);
         },
         "{\"a\":[{\"a\":1},{\"a\":2}]}\n{\"b\":[0,null,\"0a\"]}\n"},
        {"value kinds",
         [](TRMFile* f) {
             TRMFileWriteSectionStart(f, "s");
             TRMFileWriteHashStart(f);
             // -1 is sign-extended to 64 bits and printed unsigned, which gives 2^64 - 1; the
             // Int64 entry below keeps its minus sign.
             TRMFileWriteHashEntrySigned(f, "errno", -1);
             TRMFileWriteHashEntryInt64(f, "i", -42);
             TRMFileWriteHashEntryUint64(f, "max", UINT64_MAX);
             TRMFileWriteHashEntryBoolean(f, "t", true);
             TRMFileWriteHashEntryBoolean(f, "f", false);
             TRMFileWriteHashEntryString(f, "null", nullptr);
             // Quote and backslash would break a raw string; as hex they are just 22 and 5c after
             // the 41 of "A".
             TRMFileWriteHashEntryHexEncodedString(f, "hex", "A\"\\");
             TRMFileWriteHashEntryHexEncodedString(f, "empty", "");
             TRMFileWriteHashEntryHexEncodedString(f, "nohex", nullptr);
             // Neither key nor value appears. As the last entry, a comma or key written too early
             // would show up before the closing brace.
             TRMFileWriteHashEntryNSString(f, "skipped", "");
             TRMFileWriteHashEnd(f);
             TRMFileWriteSectionEnd(f);
         },
         "{\"s\":{\"errno\":18446744073709551615,\"i\":-42,\"max\":18446744073709551615,\"t\":true,\"f\":false,"
         "\"null\":null,\"hex\":\"41225c\",\"empty\":\"\",\"nohex\":null}}\n"},
        {"keys and strings across the short-write limit",
         [](TRMFile* f) {
             TRMFileWriteSectionStart(f, "k");
             TRMFileWriteHashStart(f);
             // Keys of 11, 12 and 13 bytes and values of 12, 13 and 0 step across the limit, so
             // that an off-by-one on either side loses or adds a byte.
             TRMFileWriteHashEntryString(f, "abcdefghijk", "abcdefghijkl");
             TRMFileWriteHashEntryString(f, "abcdefghijkl", "abcdefghijklm");
             TRMFileWriteHashEntryString(f, "abcdefghijklm", "");
             TRMFileWriteHashEnd(f);
             TRMFileWriteSectionEnd(f);
         },
         "{\"k\":{\"abcdefghijk\":\"abcdefghijkl\",\"abcdefghijkl\":\"abcdefghijklm\",\"abcdefghijklm\":\"\"}}\n"},
        {"long hex string spans chunks",
         [](TRMFile* f) {
             TRMFileWriteSectionStart(f, "h");
             TRMFileWriteArrayStart(f);
             // Twenty bytes become forty digits; a seam between chunks must not drop, repeat or
             // split a pair.
             TRMFileWriteArrayEntryHexEncodedString(f, std::string(20, 'z').c_str());
             TRMFileWriteArrayEnd(f);
             TRMFileWriteSectionEnd(f);
         },
         "{\"h\":[\"7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a\"]}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(write(c.body), c.expected) << c.what;
}

TEST_F(TRMFileTest, BufferedWritesFlushInFullBuffers) {
    TRMFile file;
    ASSERT_TRUE(TRMFileInit(&file, path.c_str(), true));
    const std::string data(2500, 'x');
    TRMFileWriteWithStringLength(&file, data.data(), data.size());
    // Two flushes of 999 bytes, one less than TRMFileBufferSize, put 1998 in the file; the
    // remaining 2500 - 1998 = 502 wait in the buffer.
    EXPECT_EQ(file.writeBufferLength, 502u);
    EXPECT_EQ(fs::file_size(path), 1998u);
    uint64_t offset = 0;
    ASSERT_TRUE(TRMFileCloseWithOffset(&file, &offset));
    // The offset includes the 502 bytes that closing flushes.
    EXPECT_EQ(offset, 2500u);
    EXPECT_EQ(contents(), data);
    EXPECT_FALSE(TRMFileIsOpen(&file));
    EXPECT_FALSE(TRMFileClose(&file)) << "closing twice";
}

TEST_F(TRMFileTest, AppendCountsExistingBytesAndOpenFailsCleanly) {
    { std::ofstream(path) << "12345"; }
    TRMFile file;
    ASSERT_TRUE(TRMFileInit(&file, path.c_str(), false));
    // The count starts at the size of the existing file, so offsets taken from it are positions in
    // the file, not bytes written since opening.
    EXPECT_EQ(file.bytesWritten, 5u);
    TRMFileClose(&file);

    EXPECT_FALSE(TRMFileInit(&file, (dir / "missing" / "x").c_str(), false));
    // A failed open leaves no stale descriptor behind in a struct that was used before.
    EXPECT_EQ(file.fd, -1);
    EXPECT_FALSE(TRMFileInit(&file, nullptr, false));
    EXPECT_FALSE(TRMFileInit(nullptr, path.c_str(), false));
}

// A link planted where a record or the log goes (between a record's removal and its opening) is refused, in
// either mode, and the file it points to is left alone.
TEST_F(TRMFileTest, OpeningRefusesALinkInTheRecordsPlace) {
    const fs::path target = dir / "elsewhere";
    { std::ofstream(target) << "kept"; }
    fs::create_symlink(target, path);
    // Both modes matter: following the link in the truncating mode would empty the target, and in
    // the appending mode it would leave the target open for writing.
    for (const bool append : {true, false}) {
        TRMFile file;
        EXPECT_FALSE(TRMFileInitWithPathMode(&file, path.c_str(), append, false)) << append;
        EXPECT_EQ(file.fd, -1);
    }
    // The library's own log too.
    const TRMContextRecord saved = TRMContext;
    TRMReadOnlyContext readonly{};
    TRMWritableContext writable{};
    readonly.sdkLogPath = path.c_str();
    writable.sdkLogFD = -1;
    // The log finds its path and descriptor through this global; -1 stands for a log not yet
    // opened.
    TRMContext = {&readonly, &writable, nullptr};
    TRMSDKLog("%s\n", "logged");
    TRMContext = saved;
    // Still negative, so the log did not keep a descriptor for the link's target.
    EXPECT_LT(writable.sdkLogFD, 0);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

// A FIFO planted where a record or the log goes is refused at once: opening it to write would wait for a
// reader for good, in the middle of a crash.
TEST_F(TRMFileTest, OpeningRefusesAFIFOInTheRecordsPlaceWithoutWaiting) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const TRMContextRecord saved = TRMContext;
    TRMReadOnlyContext readonly{};
    TRMWritableContext writable{};
    readonly.sdkLogPath = path.c_str();
    writable.sdkLogFD = -1;
    std::promise<void> finished;
    auto done = finished.get_future();
    // Starts as true so that an attempt that never finished cannot pass for a refusal. Index 0 is
    // the truncating mode and index 1 the appending one.
    bool opened[2] = {true, true};
    // Runs on its own thread because an open that waits for a reader would otherwise hang the
    // whole test.
    std::thread opener([&] {
        for (const bool append : {true, false}) {
            TRMFile file;
            opened[append] = TRMFileInitWithPathMode(&file, path.c_str(), append, false);
            if (opened[append]) TRMFileClose(&file);
        }
        TRMContext = {&readonly, &writable, nullptr};
        TRMSDKLog("%s\n", "logged");
        TRMContext = saved;
        finished.set_value();
    });
    const bool waited = done.wait_for(base::testing::kHang) == std::future_status::timeout;
    if (waited) {
        // Readers end the waits, so that the test can end.
        for (int i = 0; i < 2 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
            // Opening a FIFO to read with O_NONBLOCK returns at once, and the presence of a reader
            // releases a writer stuck in open.
            const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
            done.wait_for(std::chrono::seconds(1));
            if (reader >= 0) close(reader);
        }
    }
    // After the join the thread's writes to opened and writable can be read without a race, and
    // TRMContext is back in place.
    opener.join();
    EXPECT_FALSE(waited);
    EXPECT_FALSE(opened[false]);
    EXPECT_FALSE(opened[true]);
    EXPECT_LT(writable.sdkLogFD, 0);
    if (writable.sdkLogFD >= 0) close(writable.sdkLogFD);
}

TEST_F(TRMFileTest, ReaderKeepsValidLinesOnly) {
    {
        // The second line has a stray quote inside a string, and the last is cut off without a
        // newline, as a crash during a write would leave it.
        std::ofstream out(path);
        out << "{\"a\":1}\n{\"bad\":\"x\"y\"}\n{\"b\":[\"c\"]}\n{\"cut\":{\"x\":";
    }
    base::Value sections = TRMFileReadSections(path.c_str(), false);
    ASSERT_TRUE(sections.isArray());
    // Both bad lines are skipped without costing their neighbours, and the order of the file is
    // kept.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]["a"].integerValue(), 1);
    EXPECT_EQ(sections[1]["b"][0].asString(), "c");

    // A null result drops the section, so the one without "b" disappears.
    base::Value filtered = TRMFileReadSections(path.c_str(), false, [](const base::Value& v) {
        return v.contains("b") ? v : base::Value();
    });
    EXPECT_EQ(filtered.size(), 1u);

    // A missing file, a null path and a directory answer null, which a caller can tell from an
    // array without sections.
    EXPECT_TRUE(TRMFileReadSections((dir / "none").c_str(), true).isNull());
    EXPECT_TRUE(TRMFileReadSections(nullptr, false).isNull());
    EXPECT_TRUE(TRMFileReadSections(dir.c_str(), false).isNull());
}

// Paths and thread names are raw bytes: one that is not plain JSON text must not cost its section.
TEST_F(TRMFileTest, OnlyPlainTextGoesOutRawAndAnyTextCanBeMadePlain) {
    struct Case {
        const char* text;
        bool plain;
        const char* madePlain;
    };
    // Replacement goes byte by byte, so the length never changes and the work can be done in
    // place: the three bytes of a surrogate become "___", while a character cut after its first
    // byte costs a single "_".
    const Case cases[] = {
        {"/usr/lib/libx.so", true, "/usr/lib/libx.so"},
        {"\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0", true,
         "\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0"},
        {"\xF0\x9F\x8E\x82 party", true, "\xF0\x9F\x8E\x82 party"},
        {"a\"b", false, "a_b"},
        {"a\\b", false, "a_b"},
        {"lib\n.so", false, "lib_.so"},
        {"tab\there", false, "tab_here"},
        {"caf\xE9.so", false, "caf_.so"},                                            // Latin-1
        {"\xD0\x97\xD0\xB0\xD0", false, "\xD0\x97\xD0\xB0_"},                      // cut inside a character
        {"\xC0\xAF", false, "__"},                                                      // overlong
        {"\xED\xA0\x80", false, "___"},                                                 // surrogate
        {"\xF4\x90\x80\x80", false, "____"},                                            // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TRMFileIsPlainText(c.text), c.plain);
        // Works on a copy, because the text is changed in place.
        std::string made = c.text;
        TRMFileMakePlainText(made.data());
        EXPECT_EQ(made, c.madePlain);
        write([&](TRMFile* f) {
            TRMFileWriteSectionStart(f, "load");
            TRMFileWriteHashStart(f);
            // Shows how the check is meant to be used: a text that is not plain is written as null
            // instead of spoiling its section.
            TRMFileWriteHashEntryString(f, "path", TRMFileIsPlainText(c.text) ? c.text : nullptr);
            TRMFileWriteHashEntryString(f, "name", made.c_str());
            TRMFileWriteHashEnd(f);
            TRMFileWriteSectionEnd(f);
        });
        base::Value sections = TRMFileReadSections(path.c_str(), false);
        // One bad byte written raw would make the line unreadable and leave no section here.
        ASSERT_EQ(sections.size(), 1u);
        EXPECT_EQ(sections[0]["load"]["path"].isNull(), !c.plain);
        if (c.plain) {
            EXPECT_EQ(sections[0]["load"]["path"].asString(), c.text);
        }
        EXPECT_EQ(sections[0]["load"]["name"].asString(), c.madePlain);
    }
    EXPECT_FALSE(TRMFileIsPlainText(nullptr));
}

TEST_F(TRMFileTest, RecordsBeyondTheBoundsAreRefusedAndRemovedWhenAsked) {
    const struct {
        const char* name;
        size_t lines;
        // The first case is 100001 lines of "{}", about 300 KB, so the section count alone refuses
        // it. The second has two lines of 16777217 bytes plus newlines, 33554436 in total and 4
        // over the byte bound.
        size_t lineLength;
    } cases[] = {{"too many sections", TRMMaxRecordSections + 1, 2}, {"too many bytes", 2, TRMMaxRecordFileBytes / 2 + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(path, std::ios::binary);
            // Spaces between the braces keep the line a valid object, so the refusal comes from
            // the bounds and not from parsing.
            const std::string line = "{" + std::string(c.lineLength - 2, ' ') + "}\n";
            for (size_t i = 0; i < c.lines; ++i) out << line;
        }
        EXPECT_TRUE(TRMFileReadSections(path.c_str(), true).isNull());
        EXPECT_FALSE(fs::exists(path));
    }
    {
        std::ofstream out(path, std::ios::binary);
        for (uint32_t i = 0; i < TRMMaxRecordSections; ++i) out << "{}\n";
    }
    // The section bound is inclusive: exactly 100000 sections are still read.
    EXPECT_EQ(TRMFileReadSections(path.c_str(), false).size(), TRMMaxRecordSections);
}

// A link planted in the reports' tree is never read through, and a record refused as unreadable takes only the
// link with it, never the file it points at.
TEST_F(TRMFileTest, ARecordThatIsALinkIsNeitherReadNorFollowedWhenRemoved) {
    const fs::path target = dir / "elsewhere";
    std::ofstream(target) << "{\"secret\":1}\n";
    fs::create_symlink(target, path);
    EXPECT_TRUE(TRMFileReadSections(path.c_str(), false).isNull());
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_TRUE(TRMFileReadSections(path.c_str(), true).isNull());
    // Asks about the link itself; fs::exists on the path would follow it to the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the link goes";
    EXPECT_TRUE(fs::exists(target)) << "what it pointed at stays";
}

TEST_F(TRMFileTest, SDKLogFormatsItsShortConversions) {
    const TRMContextRecord saved = TRMContext;
    TRMReadOnlyContext readonly{};
    TRMWritableContext writable{};
    const std::string log = (dir / "sdk.log").string();
    readonly.sdkLogPath = log.c_str();
    writable.sdkLogFD = -1;
    TRMContext = {&readonly, &writable, nullptr};

    // Through a pointer: the compiler's printf check does not know the log's own rules.
    void (*sdkLog)(const char*, ...) = TRMSDKLog;
    // 4000000000 does not fit a signed int and 2^40 does not fit 32 bits, so %u and %zu must read
    // their arguments at the right type. The unknown %q and the lone % at the end come out
    // unchanged.
    sdkLog("%s: %s %d %d %u %x %p %zu %q %", "fn", static_cast<const char*>(nullptr), -12, 0, 4000000000u, 255u,
              reinterpret_cast<void*>(0xbeef), size_t{1} << 40);
    // Restored before the local records it points to go out of scope.
    TRMContext = saved;
    // The log keeps its descriptor open after writing, so the test closes it.
    close(writable.sdkLogFD);

    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "fn: (null) -12 0 4000000000 ff 0xbeef 1099511627776 %q %");
}

}  // namespace
