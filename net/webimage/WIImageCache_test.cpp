#include "net/webimage/WIImageCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "base/core/NotificationCenter.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/fs/testing/LockWaiters.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/thread/testing/TurnUntil.h"
#include "host/Application.h"
#include "net/webimage/WIImageDecoding.h"
#include "net/webimage/testing/WITestImages.h"

namespace fs = std::filesystem;
using base::Ref;
using host::Picture;

namespace {

class WIImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override { cache = base::make<WIImageCache>("test", dir.path()); }

    // Waits for the I/O queue to finish what was queued so far.
    void drain() { (void)cache->getDiskCount(); }

    base::testing::TemporaryDirectory dir;
    Ref<WIImageCache> cache;
};

Ref<Picture> picture() { return wi_imageWithData(witest::png(3, 2)); }

void setAge(const fs::path& path, std::chrono::seconds age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

uint64_t allocated(const fs::path& path) {
    struct stat info;
    stat(path.c_str(), &info);
    return static_cast<uint64_t>(info.st_blocks) * 512;
}

}  // namespace

TEST_F(WIImageCacheTest, FileNamesAreTheKeysMD5) {
    EXPECT_EQ(cache->cachedFileNameForKey(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(cache->cachedFileNameForKey("http://example.com/a.png"), "b876851593b9e119ed73f38561576bda");
    EXPECT_NE(cache->cachedFileNameForKey("caf\u00e9"), cache->cachedFileNameForKey("caf\u00e8"));
    EXPECT_EQ(cache->diskCachePath(), dir.path() / "com.darir.WIWebImageCache.test");
    EXPECT_EQ(cache->defaultCachePathForKey(""), cache->diskCachePath() / "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(cache->ioQueue()->label(), "com.darir.WIWebImageCache");

    const auto standard = base::make<WIImageCache>();
    EXPECT_EQ(standard->diskCachePath(), base::cachesDirectory() / "default" / "com.darir.WIWebImageCache.default");
}

TEST_F(WIImageCacheTest, StoresEncodingsOrTheGivenBytes) {
    cache->storeImage(picture(), "alpha");
    cache->storeImage(wi_imageWithData(witest::jpeg(3, 2)), "opaque");
    const auto jpeg = witest::jpeg(3, 2);
    cache->storeImage(wi_imageWithData(jpeg), false, &jpeg, "given", true);
    // Recalculating with PNG bytes given keeps PNG even for an opaque picture.
    const auto pngBytes = witest::png(3, 2, false);
    cache->storeImage(wi_imageWithData(witest::jpeg(3, 2)), true, &pngBytes, "recalculated", true);
    cache->storeImage(picture(), "memoryOnly", false);
    drain();

    auto read = [&](const std::string& key) { return base::FileManager::readFile(cache->defaultCachePathForKey(key)); };
    ASSERT_TRUE(read("alpha"));
    EXPECT_TRUE(WIDataHasPNGSignature(*read("alpha")));
    ASSERT_TRUE(read("opaque"));
    EXPECT_EQ(wi_contentTypeForImageData(*read("opaque")), "image/jpeg");
    EXPECT_EQ(read("given"), jpeg);
    EXPECT_TRUE(WIDataHasPNGSignature(*read("recalculated")));
    EXPECT_FALSE(read("memoryOnly"));
    EXPECT_TRUE(cache->imageFromMemoryCacheForKey("memoryOnly"));
    EXPECT_TRUE(cache->diskImageExistsWithKey("alpha"));
    EXPECT_FALSE(cache->diskImageExistsWithKey("memoryOnly"));
}

// An empty directory left where a picture's file goes gives way to the picture, so it is not downloaded again at
// every launch; one holding files stays, and the picture then lives in memory only.
TEST_F(WIImageCacheTest, AnEmptyDirectoryInPlaceOfAPictureGivesWayToIt) {
    fs::create_directories(cache->defaultCachePathForKey("empty"));
    fs::create_directories(cache->defaultCachePathForKey("full") / "other");
    cache->storeImage(picture(), "empty");
    cache->storeImage(picture(), "full");
    drain();

    const auto stored = base::FileManager::readFile(cache->defaultCachePathForKey("empty"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(WIDataHasPNGSignature(*stored));
    EXPECT_TRUE(fs::is_directory(cache->defaultCachePathForKey("full") / "other"));
    EXPECT_TRUE(cache->imageFromMemoryCacheForKey("full"));
}

TEST_F(WIImageCacheTest, QueryAnswersFromMemoryAtOnceAndFromDiskOnTheMainQueue) {
    int calls = 0;
    WIImageCacheSource source = WIImageCacheSourceNone;
    Ref<Picture> answer;
    auto done = [&](Ref<Picture> image, WIImageCacheSource s) {
        ++calls;
        answer = image;
        source = s;
    };
    EXPECT_FALSE(cache->queryDiskCacheForKey("", done));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(source, WIImageCacheSourceNone);

    const auto image = picture();
    cache->storeImage(image, "http://host/a@2x.png");
    EXPECT_FALSE(cache->queryDiskCacheForKey("http://host/a@2x.png", done));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(source, WIImageCacheSourceMemory);
    EXPECT_EQ(answer.get(), image.get());

    drain();
    cache->clearMemory();
    EXPECT_TRUE(cache->queryDiskCacheForKey("http://host/a@2x.png", done));
    EXPECT_EQ(calls, 2) << "a disk answer comes through the main queue";
    ASSERT_TRUE(base::testing::turnUntil([&] { return calls == 3; }));
    EXPECT_EQ(source, WIImageCacheSourceDisk);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->scale(), 2);
    EXPECT_EQ(answer->bitmap()->alphaInfo(), host::ImageAlphaInfo::PremultipliedFirst) << "decoded on the I/O queue";
    EXPECT_TRUE(cache->imageFromMemoryCacheForKey("http://host/a@2x.png")) << "kept in memory";

    EXPECT_TRUE(cache->queryDiskCacheForKey("missing", done));
    ASSERT_TRUE(base::testing::turnUntil([&] { return calls == 4; }));
    EXPECT_FALSE(answer);
    EXPECT_EQ(source, WIImageCacheSourceDisk);
}

TEST_F(WIImageCacheTest, CancelledQueryNeverAnswers) {
    cache->storeImage(picture(), "k");
    drain();
    cache->clearMemory();
    bool called = false;
    cache->ioQueue()->suspend();
    auto operation = cache->queryDiskCacheForKey("k", [&](Ref<Picture>, WIImageCacheSource) { called = true; });
    ASSERT_TRUE(operation);
    operation->cancel();
    cache->ioQueue()->resume();
    drain();
    ASSERT_TRUE(base::testing::drainMainQueue());  // where an answer would have been queued
    EXPECT_FALSE(called);
}

TEST_F(WIImageCacheTest, ReadOnlyPathsAreSearchedAfterTheOwnFolder) {
    const fs::path extra = dir.path() / "bundled";
    fs::create_directories(extra);
    const auto bytes = witest::png(2, 2);
    ASSERT_TRUE(base::FileManager::writeAtomically(cache->cachePathForKey("shipped", extra), bytes));
    EXPECT_FALSE(cache->imageFromDiskCacheForKey("shipped"));
    cache->addReadOnlyCachePath(extra);
    cache->addReadOnlyCachePath(extra);
    EXPECT_EQ(cache->customPaths().size(), 1u);
    EXPECT_TRUE(cache->imageFromDiskCacheForKey("shipped"));
    EXPECT_TRUE(cache->imageFromMemoryCacheForKey("shipped"));
}

TEST_F(WIImageCacheTest, RemoveAndClear) {
    cache->storeImage(picture(), "a");
    cache->storeImage(picture(), "b");
    drain();
    bool removed = false;
    cache->removeImageForKey("a", false, [&] { removed = true; });
    EXPECT_TRUE(removed) << "without the disk the completion runs at once";
    EXPECT_FALSE(cache->imageFromMemoryCacheForKey("a"));
    EXPECT_TRUE(cache->diskImageExistsWithKey("a"));
    removed = false;
    cache->removeImageForKey("a", [&] { removed = true; });
    ASSERT_TRUE(base::testing::turnUntil([&] { return removed; }));
    EXPECT_FALSE(cache->diskImageExistsWithKey("a"));

    bool cleared = false;
    cache->clearDiskOnCompletion([&] { cleared = true; });
    ASSERT_TRUE(base::testing::turnUntil([&] { return cleared; }));
    EXPECT_EQ(cache->getDiskCount(), 0u);
    EXPECT_TRUE(fs::is_directory(cache->diskCachePath()));

    base::NotificationCenter::defaultCenter()->postNotificationName(
        std::string(host::UIApplicationDidReceiveMemoryWarningNotification), nullptr);
    EXPECT_FALSE(cache->imageFromMemoryCacheForKey("b"));
}

TEST_F(WIImageCacheTest, CleanDeletesFilesAsOldAsTheLimit) {
    cache->setMaxCacheAge(3600);
    for (const char* key : {"old", "exact", "fresh"}) cache->storeImage(picture(), key);
    drain();
    setAge(cache->defaultCachePathForKey("old"), std::chrono::seconds(7200));
    setAge(cache->defaultCachePathForKey("exact"), std::chrono::seconds(3600));
    setAge(cache->defaultCachePathForKey("fresh"), std::chrono::seconds(3500));
    bool cleaned = false;
    cache->cleanDiskWithCompletionBlock([&] { cleaned = true; });
    ASSERT_TRUE(base::testing::turnUntil([&] { return cleaned; }));
    EXPECT_FALSE(cache->diskImageExistsWithKey("old"));
    EXPECT_FALSE(cache->diskImageExistsWithKey("exact"));
    EXPECT_TRUE(cache->diskImageExistsWithKey("fresh"));
}

TEST_F(WIImageCacheTest, CleanTrimsOldestFirstToHalfTheSizeLimit) {
    // Five files of one allocation unit each, the first the oldest.
    const char* keys[] = {"k0", "k1", "k2", "k3", "k4"};
    for (int i = 0; i < 5; ++i) cache->storeImage(picture(), keys[i]);
    drain();
    for (int i = 0; i < 5; ++i) setAge(cache->defaultCachePathForKey(keys[i]), std::chrono::seconds(100 - i * 10));
    const uint64_t unit = allocated(cache->defaultCachePathForKey("k0"));
    ASSERT_GT(unit, 0u);
    // Over a limit of 3 units, the rest must end below 1.5 units: only the newest file stays.
    cache->setMaxCacheSize(3 * unit);
    // A hidden file is not counted and not deleted.
    std::ofstream(cache->diskCachePath() / ".hidden") << std::string(100, 'x');
    bool cleaned = false;
    cache->cleanDiskWithCompletionBlock([&] { cleaned = true; });
    ASSERT_TRUE(base::testing::turnUntil([&] { return cleaned; }));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(cache->diskImageExistsWithKey(keys[i])) << keys[i];
    EXPECT_TRUE(cache->diskImageExistsWithKey("k4"));
    EXPECT_TRUE(fs::exists(cache->diskCachePath() / ".hidden"));

    EXPECT_EQ(cache->getDiskCount(), 2u) << "the size and count see hidden files";
    uint64_t count = 0, size = 0;
    cache->calculateSizeWithCompletionBlock([&](uint64_t c, uint64_t s) {
        count = c;
        size = s;
    });
    ASSERT_TRUE(base::testing::turnUntil([&] { return count > 0; }));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(size, fs::file_size(cache->defaultCachePathForKey("k4")));
    EXPECT_EQ(cache->getSize(), size + 100);
}

// Another copy of the game may share the folder: a temporary changed lately may be its write in progress.
TEST_F(WIImageCacheTest, CleanRemovesWritesCutShortButNotOnesInProgress) {
    cache->storeImage(picture(), "kept");
    drain();
    // What a write interrupted by the end of the process leaves beside the cache files.
    const fs::path abandoned = cache->diskCachePath() / ("." + cache->cachedFileNameForKey("gone") + ".tmp-Ab3xYz");
    std::ofstream(abandoned) << std::string(100, 'x');
    setAge(abandoned, std::chrono::minutes(11));
    const fs::path writing = cache->diskCachePath() / ("." + cache->cachedFileNameForKey("new") + ".tmp-Cd4uVw");
    std::ofstream(writing) << std::string(100, 'x');
    setAge(writing, std::chrono::minutes(9));
    std::ofstream(cache->diskCachePath() / ".tmp-notours") << "x";
    bool cleaned = false;
    cache->cleanDiskWithCompletionBlock([&] { cleaned = true; });
    ASSERT_TRUE(base::testing::turnUntil([&] { return cleaned; }));
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_TRUE(fs::exists(cache->diskCachePath() / ".tmp-notours"));
    EXPECT_TRUE(cache->diskImageExistsWithKey("kept"));
}

// Another copy of the game sharing the folder (a second cache over it, with its own I/O queue) cleaning at the same
// time: together they trim as one clean would, rather than each go on into the newest files because its total
// still counts what the other removed.
TEST_F(WIImageCacheTest, TwoCopiesCleaningAtOnceTrimOnlyTheOldest) {
    const auto other = base::make<WIImageCache>("test", dir.path());
    ASSERT_TRUE(base::FileManager::createDirectory(cache->diskCachePath(), true));
    constexpr int kFiles = 2000;
    std::vector<fs::path> paths;  // the oldest first
    for (int i = 0; i < kFiles; ++i) {
        paths.push_back(cache->defaultCachePathForKey("k" + std::to_string(i)));
        std::ofstream(paths.back()) << "x";
        setAge(paths.back(), std::chrono::seconds(2 * kFiles - i));
    }
    const uint64_t unit = allocated(paths[0]);
    ASSERT_GT(unit, 0u);
    // Twice the limit: one clean leaves fewer than a quarter of them, the newest.
    for (const auto& c : {cache, other}) c->setMaxCacheSize(kFiles / 2 * unit);
    int cleaned = 0;
    cache->cleanDiskWithCompletionBlock([&] { ++cleaned; });
    other->cleanDiskWithCompletionBlock([&] { ++cleaned; });
    ASSERT_TRUE(base::testing::turnUntil([&] { return cleaned == 2; }));
    int kept = 0;
    for (int i = 0; i < kFiles; ++i) kept += fs::exists(paths[i]) ? 1 : 0;
    EXPECT_EQ(kept, kFiles / 4 - 1);
    for (int i = kFiles - kFiles / 4 + 1; i < kFiles; ++i) EXPECT_TRUE(fs::exists(paths[i])) << "newest " << i;
}

// A store from another copy waits for a clean in progress (here the lock held by the test), so that the clean
// never removes it as the older file it replaced.
TEST_F(WIImageCacheTest, AStoreWaitsForAnotherCopysClean) {
    ASSERT_TRUE(base::FileManager::createDirectory(cache->diskCachePath(), true));
    std::optional<base::FolderLock> cleaning(std::in_place, cache->diskCachePath());
    ASSERT_TRUE(cleaning->held());
    const auto other = base::make<WIImageCache>("test", dir.path());
    other->storeImage(picture(), "fresh");
    ASSERT_TRUE(base::testing::untilSomeoneWaitsToLock(cache->diskCachePath()));
    EXPECT_FALSE(cache->diskImageExistsWithKey("fresh")) << "written in the middle of a clean";
    cleaning.reset();
    (void)other->getDiskCount();
    EXPECT_TRUE(cache->diskImageExistsWithKey("fresh"));
}

// A clear from another copy waits for a clean in progress (here the lock held by the test) too: emptying the folder
// under it would let a store land there since its walk, which it would then remove as the older file.
TEST_F(WIImageCacheTest, AClearWaitsForAnotherCopysClean) {
    cache->storeImage(picture(), "kept");
    drain();
    std::optional<base::FolderLock> cleaning(std::in_place, cache->diskCachePath());
    ASSERT_TRUE(cleaning->held());
    const auto other = base::make<WIImageCache>("test", dir.path());
    bool cleared = false;
    other->clearDiskOnCompletion([&] { cleared = true; });
    ASSERT_TRUE(base::testing::untilSomeoneWaitsToLock(cache->diskCachePath()));
    EXPECT_TRUE(cache->diskImageExistsWithKey("kept")) << "cleared in the middle of a clean";
    cleaning.reset();
    ASSERT_TRUE(base::testing::turnUntil([&] { return cleared; }));
    EXPECT_EQ(cache->getDiskCount(), 0u);
    EXPECT_TRUE(fs::is_directory(cache->diskCachePath()));
}

TEST(AutoPurgeCache, CostAndCountLimitsDropTheLeastRecentlyUsed) {
    const auto image = wi_imageWithData(witest::png(10, 10));
    EXPECT_EQ(WIImageMemoryCost(image.get()), 100u);
    EXPECT_EQ(WIImageMemoryCost(WIImageWithScaleFromKey("http://x/y@2x.png", image).get()), 100u);
    const auto animation = host::Picture::animatedPictureWithFrames({image, wi_imageWithData(witest::png(20, 10)), image}, 1);
    EXPECT_EQ(WIImageMemoryCost(animation.get()), 400u);  // each frame's pixels
    auto cache = base::make<AutoPurgeCache>("n");
    cache->setTotalCostLimit(250);
    cache->setObject(image, "a", 100);
    cache->setObject(image, "b", 100);
    EXPECT_TRUE(cache->objectForKey("a"));  // a is now the most recent
    cache->setObject(image, "c", 100);
    EXPECT_TRUE(cache->objectForKey("a"));
    EXPECT_FALSE(cache->objectForKey("b"));
    EXPECT_EQ(cache->totalCost(), 200u);
    cache->setCountLimit(1);
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_TRUE(cache->objectForKey("a"));
}
