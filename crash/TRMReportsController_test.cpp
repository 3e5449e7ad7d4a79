#include "crash/TRMReportsController.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <set>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/testing/TestHTTPServer.h"
#include "platform/census/TRMNetworkClient.h"
#include "platform/census/testing/MultipartParts.h"

namespace fs = std::filesystem;

namespace {

class TRMPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files->prepareForNewLaunch());
        reportPath = files->processingPath() / "exec-1";
        fs::create_directories(reportPath);
        write("metadata.trmrecord", R"({"identity":{"session_id":"exec-1","started_at":1700000000}})" "\n");
        write("exception.trmrecord", R"({"exception":{"type":"c++"}})" "\n");
        write("exception.trmrecord.symbolicated", R"({"threads":[[{"symbol":"main","offset":4}]]})" "\n");
        write("exception.trmrecord.gz", "left by an interrupted packaging");
        write("sdk.log", "TRMHandler: recorded\n");
        report = TRMInternalReport::reportWithPath(reportPath);
        ASSERT_TRUE(report);
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(reportPath / name) << text; }
    std::set<fs::path> preparedEntries() const {
        std::set<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(files->preparedPath())) entries.insert(entry.path());
        return entries;
    }

    base::testing::TemporaryDirectory dir;
    base::Ref<TRMFileManager> files = base::make<TRMFileManager>(dir / "root");
    fs::path reportPath;
    base::Ref<TRMInternalReport> report;
};

TEST_F(TRMPackageTest, EveryRecordFileTravelsCompressedOnceUnderItsFieldName) {
    const auto packaged = TRMPackageReport(*report, *files);
    ASSERT_TRUE(packaged);
    EXPECT_EQ(packaged->parent_path(), files->preparedPath());
    EXPECT_EQ(packaged->extension(), ".multipartmime");
    const base::Data bytes = base::FileManager::readFile(*packaged).value_or(base::Data());
    const std::string body(bytes.begin(), bytes.end());
    EXPECT_TRUE(body.starts_with("MIME-Version: 1.0\r\n"));
    const auto parts = censustest::parseMultipart(body, packaged->stem().string());
    std::map<std::string, std::string> fields;
    for (const auto& part : parts) {
        EXPECT_FALSE(fields.contains(part.name)) << part.name << " twice";
        fields[part.name] = part.filename.empty() ? part.body : base::testing::TestHTTPServer::gunzip(part.body).value_or("?");
    }
    EXPECT_FALSE(fields.contains("api_key")) << "the metadata holds none";
    EXPECT_EQ(fields["report_id"], "exec-1");
    EXPECT_EQ(fields["exception"], R"({"exception":{"type":"c++"}})" "\n") << "compressed again from the record";
    EXPECT_EQ(fields["exception.trmrecord"], R"({"threads":[[{"symbol":"main","offset":4}]]})" "\n");
    EXPECT_EQ(fields["sdk"], "TRMHandler: recorded\n");
    EXPECT_EQ(fields["metadata"].substr(0, 13), R"({"identity":{)");
    EXPECT_EQ(preparedEntries(), std::set<fs::path>{*packaged}) << "nothing else is left in prepared";
    EXPECT_TRUE(TRMReportWasPackaged(*report, *files));
}

TEST_F(TRMPackageTest, AShortWriteFailsThePackageAndLeavesNothingToSend) {
    std::mt19937 random(7);
    std::string noise(256 * 1024, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    write("signal.trmrecord", noise);  // does not compress: its gzip file outgrows the limit below
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto packaged = TRMPackageReport(*report, *files);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(packaged);
    EXPECT_TRUE(preparedEntries().empty()) << "neither a package nor its partial body";
    EXPECT_FALSE(TRMReportWasPackaged(*report, *files));
}

// A launch that ended after the rename, with no marker to say so, would package and send the report again: one
// whose marker cannot be made (here a folder stands in its way) stays as it was, for a later launch to package.
TEST_F(TRMPackageTest, AReportWhoseMarkerCannotBeMadeIsLeftAsItWas) {
    fs::create_directories(reportPath / ".packaged" / "inside");
    EXPECT_FALSE(TRMPackageReport(*report, *files));
    EXPECT_TRUE(preparedEntries().empty()) << "neither a package nor its partial body";
    EXPECT_TRUE(fs::exists(reportPath / ".packaged" / "inside"));
    EXPECT_TRUE(fs::exists(reportPath / "exception.trmrecord"));
    EXPECT_FALSE(TRMReportWasPackaged(*report, *files));

    fs::remove_all(reportPath / ".packaged");
    EXPECT_TRUE(TRMPackageReport(*report, *files));
}

// A launch that ends while packaging leaves its hidden partial body; a later launch clears it once it is old enough
// to be abandoned, and keeps the complete packages waiting for upload. A body changed lately may be another copy of
// the game's packaging in progress, and stays.
TEST_F(TRMPackageTest, PartialBodiesOfEndedLaunchesAreClearedAndPackagesKept) {
    const fs::path partial = files->preparedPath() / ".4C1F.partial";
    std::ofstream(partial) << "MIME-Version: 1.0\r\n--4C1F\r\n";
    fs::last_write_time(partial, fs::file_time_type::clock::now() - base::FileManager::abandonedTemporaryAge -
                                     std::chrono::seconds(5));
    const fs::path writing = files->preparedPath() / ".5D2E.partial";
    std::ofstream(writing) << "MIME-Version: 1.0\r\n--5D2E\r\n";
    fs::last_write_time(writing, fs::file_time_type::clock::now() - base::FileManager::abandonedTemporaryAge +
                                     std::chrono::seconds(30));
    const fs::path other = files->preparedPath() / ".hidden";
    std::ofstream{other};
    const auto packaged = TRMPackageReport(*report, *files);
    ASSERT_TRUE(packaged);
    TRMRemoveUnfinishedPackages(*files);
    EXPECT_EQ(preparedEntries(), (std::set<fs::path>{*packaged, writing, other}));
}

// A launch removes the processing directory of a report once packaged; when that removal fails, the package is
// sent and removed from prepared all the same. A later launch must not send the report a second time, and must
// still package a report whose launch ended before its package was whole.
TEST_F(TRMPackageTest, AReportIsPackagedAgainOnlyWhenItsPackageNeverBecameWhole) {
    const auto sent = TRMPackageReport(*report, *files);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(fs::remove(*sent));  // accepted by the collector
    EXPECT_TRUE(TRMReportWasPackaged(*report, *files)) << "its package was handed on";
    EXPECT_TRUE(TRMSettleProcessingReports(*files).empty());
    EXPECT_FALSE(fs::exists(reportPath));
    EXPECT_TRUE(preparedEntries().empty()) << "nothing is packaged again";

    // Ended between the marker and the rename: the package is still the hidden partial body.
    fs::create_directories(reportPath);
    write("metadata.trmrecord", R"({"identity":{"session_id":"exec-1","started_at":1700000000}})" "\n");
    report = TRMInternalReport::reportWithPath(reportPath);
    const auto cut = TRMPackageReport(*report, *files);
    ASSERT_TRUE(cut);
    const fs::path partial = files->preparedPath() / ("." + cut->stem().string() + ".partial");
    fs::rename(*cut, partial);
    EXPECT_FALSE(TRMReportWasPackaged(*report, *files));
    // And one that never got as far as its marker.
    const fs::path other = files->processingPath() / "exec-2";
    fs::create_directories(other);
    std::ofstream(other / "metadata.trmrecord") << R"({"identity":{"session_id":"exec-2","started_at":1700000001}})" "\n";

    std::set<fs::path> left;
    for (const auto& waiting : TRMSettleProcessingReports(*files)) left.insert(waiting->path());
    EXPECT_EQ(left, (std::set<fs::path>{reportPath, other}));
    EXPECT_TRUE(preparedEntries().empty()) << "the partial body is gone";
    EXPECT_FALSE(TRMReportWasPackaged(*report, *files)) << "and its marker with it";
    const auto again = TRMPackageReport(*report, *files);
    ASSERT_TRUE(again);
    EXPECT_TRUE(TRMReportWasPackaged(*report, *files));
}

// Links planted in the reports' tree are not followed: a report directory that is a link is neither settled nor
// touched through it, a record that is a link is not sent, and a compressed file that is one is not written through.
TEST_F(TRMPackageTest, LinksInTheTreeAreNeitherReadNorWrittenNorClearedThrough) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside / "report");
    std::ofstream(outside / "secret") << "not a record";
    std::ofstream(outside / "victim") << "kept";
    std::ofstream(outside / "report" / "metadata.trmrecord")
        << R"({"identity":{"session_id":"exec-9","started_at":1700000000}})" "\n";
    std::ofstream(outside / "report" / ".packaged") << "ABCD.multipartmime";
    std::ofstream(files->preparedPath() / ".ABCD.partial") << "MIME-Version: 1.0\r\n";  // so the marker looks cut
    fs::create_directory_symlink(outside / "report", files->processingPath() / "exec-9");
    fs::create_symlink(outside / "secret", reportPath / "errors_a.trmrecord");
    write("signal.trmrecord", R"({"signal":{"number":11}})" "\n");
    fs::remove(reportPath / "exception.trmrecord.gz");
    fs::create_symlink(outside / "victim", reportPath / "signal.trmrecord.gz");

    std::set<fs::path> waiting;
    for (const auto& settled : TRMSettleProcessingReports(*files)) waiting.insert(settled->path());
    EXPECT_EQ(waiting, std::set<fs::path>{reportPath});
    EXPECT_TRUE(fs::exists(outside / "report" / ".packaged")) << "nothing is removed through a linked directory";

    const auto packaged = TRMPackageReport(*report, *files);
    ASSERT_TRUE(packaged);
    const base::Data bytes = base::FileManager::readFile(*packaged).value_or(base::Data());
    std::map<std::string, std::string> fields;
    for (const auto& part : censustest::parseMultipart(std::string(bytes.begin(), bytes.end()), packaged->stem().string()))
        fields[part.name] = part.filename.empty() ? part.body : base::testing::TestHTTPServer::gunzip(part.body).value_or("?");
    EXPECT_FALSE(fields.contains("errors_a")) << "a linked file is not sent";
    EXPECT_EQ(fields["signal"], R"({"signal":{"number":11}})" "\n");
    EXPECT_EQ(base::FileManager::readTextFile(outside / "victim").value_or(""), "kept");
    EXPECT_EQ(base::FileManager::readTextFile(outside / "secret").value_or(""), "not a record");
}

class NoDelegate : public TRMReportsControllerDelegate {
public:
    base::Ref<TRMSettings> settingsForReportsController() override { return base::make<TRMSettings>(base::Value()); }
    std::optional<std::string> APIKeyForReportsController() override { return "key"; }
    std::string bundleIdentifierForReportsController() override { return bundleIdentifier; }
    void reportsControllerDidCompletePackageSubmission(const fs::path&, const base::Error&) override {}
    std::string bundleIdentifier = "com.darir.test";
};

// Two copies of the game started with one home share the tree: a report one copy has in hand (it is packaging
// it) is neither settled nor packaged by the other, whose start leaves the body being written alone too. Once that
// copy is gone, the report is the other's to take.
TEST_F(TRMPackageTest, AReportAnotherCopyHasInHandIsLeftToIt) {
    base::Ref<TRMInternalReport> theirs = TRMInternalReport::reportWithPath(reportPath);
    ASSERT_TRUE(theirs->claim());
    const fs::path writing = files->preparedPath() / ".4C1F.partial";
    std::ofstream(writing) << "MIME-Version: 1.0\r\n--4C1F\r\n";
    std::ofstream(reportPath / ".packaged") << "4C1F.multipartmime";  // as if it were about to be renamed

    NoDelegate delegate;
    auto queue = base::make<base::OperationQueue>();
    auto ours = base::make<TRMFileManager>(files->rootPath());
    auto client = base::make<TRMNetworkClient>(queue, ours->rootPath(), nullptr);
    TRMReportsController controller(queue, &delegate, client, ours);
    EXPECT_TRUE(TRMSettleProcessingReports(*ours).empty());
    EXPECT_FALSE(controller.prepareAndSubmitReport(*report, false, false));
    EXPECT_EQ(preparedEntries(), std::set<fs::path>{writing}) << "nothing packaged a second time";
    EXPECT_TRUE(fs::exists(reportPath / ".packaged"));

    theirs = nullptr;  // its process ended mid-way
    const auto left = TRMSettleProcessingReports(*ours);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]->path(), reportPath);
    EXPECT_TRUE(preparedEntries().empty()) << "the body its marker names was abandoned";
    EXPECT_FALSE(fs::exists(reportPath / ".packaged"));
    client->invalidate();
}

TEST_F(TRMPackageTest, AnEmptyPackageIsDroppedWithoutUploading) {
    NoDelegate delegate;
    auto queue = base::make<base::OperationQueue>();
    auto client = base::make<TRMNetworkClient>(queue, files->rootPath(), nullptr);
    TRMReportsController controller(queue, &delegate, client, files);
    const fs::path empty = files->preparedPath() / "EMPTY.multipartmime";
    std::ofstream{empty};
    EXPECT_FALSE(controller.uploadPackagedReportAtPath(empty, false));
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_EQ(controller.reportURL()->absoluteString(),
              "https://reports.loom.io/sdk-api/v1/platforms/ios/apps/com.darir.test/reports");
    client->invalidate();
}

// The bundle identifier is one path segment of the report address: a character that means something in an
// address goes escaped, so the report still reaches its own application's collector path.
TEST_F(TRMPackageTest, TheBundleIdentifierIsOneEscapedSegmentOfTheReportAddress) {
    const struct {
        const char* identifier;
        const char* segment;
    } cases[] = {
        {"com.darir.test", "com.darir.test"},
        {"com.darir-Test_2~x", "com.darir-Test_2~x"},
        {"com.darir?x=1#top", "com.darir%3Fx%3D1%23top"},
        {"com darir/../%41", "com%20darir%2F..%2F%2541"},
        {"com.d\xc3\xa1rir", "com.d%C3%A1rir"},
    };
    NoDelegate delegate;
    auto queue = base::make<base::OperationQueue>();
    auto client = base::make<TRMNetworkClient>(queue, files->rootPath(), nullptr);
    TRMReportsController controller(queue, &delegate, client, files);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        delegate.bundleIdentifier = c.identifier;
        const std::optional<base::URL> url = controller.reportURL();
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(),
                  std::string("https://reports.loom.io/sdk-api/v1/platforms/ios/apps/") + c.segment + "/reports");
    }
    client->invalidate();
}

}  // namespace
