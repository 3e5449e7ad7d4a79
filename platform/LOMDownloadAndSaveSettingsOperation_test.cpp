/*
 * Runs downloads from a test HTTP server and checks what the saves leave on disk. The fixture
 * starts the operations and waits for them to finish; the tests then read the settings file and
 * list its folder. One test lets two saves race for the same path, and the other makes saves fail
 * in two ways and expects what stood there before to survive.
 */
#include "platform/LOMDownloadAndSaveSettingsOperation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "platform/testing/PlatformTestEnvironment.h"

using base::testing::TestHTTPServer;
using base::testing::TestRoute;

namespace {

// Settings large enough that saving them takes a while: saves started together overlap.
std::string settingsNamed(const std::string& name) {
    // The padding is 2,097,152 copies of the name's first letter, so a file mixed from the "alpha"
    // and "beta" replies would equal neither whole text.
    return R"({"name":")" + name + R"(","padding":")" + std::string(size_t(2) << 20, name[0]) + R"("})";
}

class SaveSettingsTest : public ::testing::Test {
protected:
    SaveSettingsTest() {
        server.route("/a", TestRoute{.body = settingsNamed("alpha"), .contentType = "application/json"});
        server.route("/b", TestRoute{.body = settingsNamed("beta"), .contentType = "application/json"});
        server.route("/text", TestRoute{.body = "not settings", .contentType = "text/plain"});
    }

    // Starts a download of the server's path into `file` on a client of its own (so saves may run at once).
    base::Ref<LOMDownloadAndSaveSettingsOperation> start(const std::string& path, const std::filesystem::path& file) {
        // With no delegate, completion shows only through isFinished() and error(). The key must
        // not be empty, or the factory returns null.
        auto operation = LOMDownloadAndSaveSettingsOperation::operationWithAPIKey(
            "KEY-1", nullptr, server.url(path), file.parent_path(), file, "install", "", LOMNetworkClient::clientWithQueue());
        operation->start();
        return operation;
    }
    static bool finish(const std::vector<base::Ref<LOMDownloadAndSaveSettingsOperation>>& operations) {
        return base::testing::spinUntil(
            [&] {
                for (const auto& operation : operations)
                    if (!operation->isFinished()) return false;
                return true;
            });
    }
    // Everything in the folder but the settings file itself.
    static std::vector<std::string> othersIn(const std::filesystem::path& folder) {
        // A folder that cannot be listed gives the same empty result as one with nothing else in
        // it.
        std::vector<std::string> names = base::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>{});
        // Erased by exact name, so the tests must call their settings file settings.json.
        std::erase(names, "settings.json");
        return names;
    }

    // Declared first, so it is built before the folder and the server and destroyed after them.
    platformtest::PlatformTestEnvironment env;
    base::testing::TemporaryDirectory dir;
    TestHTTPServer server;
};

TEST_F(SaveSettingsTest, SavesRunningAtOnceEachPutAWholeReplyInPlace) {
    const auto file = dir / "settings" / "settings.json";
    // What a save killed mid-write left long ago goes too.
    const auto abandoned = file.parent_path() / ".settings.json.tmp-a1B2c3";
    ASSERT_TRUE(base::FileManager::createDirectory(file.parent_path(), true));
    ASSERT_TRUE(base::FileManager::writeAtomically(abandoned, "partial"));
    // Writing stamps the file with the present time, so its age has to be set by hand, after the
    // write and before the first save.
    std::filesystem::last_write_time(abandoned, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    for (int round = 0; round < 8; ++round) {
        auto first = start("/a", file);
        auto second = start("/b", file);
        ASSERT_TRUE(finish({first, second}));
        EXPECT_FALSE(first->error()) << first->error().description();
        EXPECT_FALSE(second->error()) << second->error().description();
        const std::string saved = base::FileManager::readTextFile(file).value_or("");
        // Either save may come last, so both texts are right; a torn or interleaved file matches
        // neither.
        EXPECT_TRUE(saved == settingsNamed("alpha") || saved == settingsNamed("beta")) << "round " << round;
        // In round 0 this also shows that the abandoned file is gone; later rounds cover only what
        // the two saves themselves may leave.
        EXPECT_EQ(std::vector<std::string>{}, othersIn(file.parent_path()));
    }
}

TEST_F(SaveSettingsTest, AFailedSaveLeavesTheOldSettingsAndNoStagingFile) {
    const auto file = dir / "settings" / "settings.json";
    ASSERT_TRUE(base::FileManager::createDirectory(file.parent_path(), true));
    ASSERT_TRUE(base::FileManager::writeAtomically(file, R"({"old":true})"));
    auto refused = start("/text", file);
    ASSERT_TRUE(finish({refused}));
    EXPECT_TRUE(refused->error());
    EXPECT_EQ(R"({"old":true})", base::FileManager::readTextFile(file).value_or(""));
    EXPECT_EQ(std::vector<std::string>{}, othersIn(file.parent_path()));

    // A reply that is fine but cannot be put in place: what stands at the path is a folder with a file in it.
    const auto blocked = dir / "blocked" / "settings.json";
    // Makes a folder at the very path where the settings file should go.
    ASSERT_TRUE(base::FileManager::createDirectory(blocked, true));
    ASSERT_TRUE(base::FileManager::writeAtomically(blocked / "kept", "kept"));
    auto failed = start("/a", blocked);
    ASSERT_TRUE(finish({failed}));
    EXPECT_TRUE(failed->error());
    // The file inside must survive: a save may not clear the folder away to make room.
    EXPECT_EQ("kept", base::FileManager::readTextFile(blocked / "kept").value_or(""));
    EXPECT_EQ(std::vector<std::string>{}, othersIn(blocked.parent_path()));
}

}  // namespace
