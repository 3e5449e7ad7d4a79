#include "crash/TRMBinaryImage.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "base/fs/testing/TemporaryDirectory.h"
#include "crash/TRMContextQueues.h"
#include "crash/TRMFile.h"

namespace {

// The image list's own context, over a temporary folder, in place of the process's while a test runs.
class TRMBinaryImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = (dir / "binary_images.trmrecord").string();
        readonly.binaryImage.path = path.c_str();
        writable.sdkLogFD = -1;
        crash::binaryImagesQueue()->sync([] {});  // nothing of the process's own context is still queued
        saved = TRMContext;
        TRMContext.readonly = &readonly;
        TRMContext.writable = &writable;
    }
    void TearDown() override {
        crash::binaryImagesQueue()->sync([] {});
        TRMBinaryImageHooks = {};
        TRMContext = saved;
    }

    base::Value sections() const { return TRMFileReadSections(path.c_str(), false); }
    size_t lines() const {
        std::ifstream in(path);
        return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    }

    base::testing::TemporaryDirectory dir;
    std::string path;
    TRMReadOnlyContext readonly{};
    TRMWritableContext writable{};
    TRMContextRecord saved{};
};

// Holds the image-list queue until opened (or the test ends).
struct QueueGate {
    QueueGate() {
        crash::binaryImagesQueue()->async([opened = opened.get_future().share()] { opened.wait(); });
    }
    ~QueueGate() { open(); }
    void open() {
        if (!isOpen) opened.set_value();
        isOpen = true;
    }
    std::promise<void> opened;
    bool isOpen = false;
};

std::atomic<bool> queueMidway, crashWaiting, crashDone;

// The crash comes while the queue is in the middle of a section: the crash path waits for it to end instead of
// cutting it, and every section, the queue's and the crash path's, reads back whole.
TEST_F(TRMBinaryImageTest, TheCrashPathLetsTheSectionTheQueueIsWritingEnd) {
    queueMidway = crashWaiting = crashDone = false;
    TRMBinaryImageHooks.sectionStarted = [] {
        queueMidway = true;
        while (!crashWaiting && !crashDone) sched_yield();
    };
    TRMBinaryImageHooks.crashWaits = [] { crashWaiting = true; };
    TRMBinaryImageDetails plugin{};
    plugin.path = "/opt/party/libballoons.so";
    strcpy(plugin.uuidString, "00112233445566778899aabbccddeeff");
    plugin.node.baseAddress = reinterpret_cast<const void*>(uintptr_t{0x7e0000000000});
    plugin.node.textSize = 0x4000;
    TRMBinaryImageChanged(true, plugin);
    while (!queueMidway) sched_yield();
    TRMBinaryImageRecordUnseenImages();
    crashDone = true;
    crash::binaryImagesQueue()->sync([] {});

    const base::Value images = sections();
    EXPECT_EQ(lines(), images.size()) << "every line is a whole section";
    const base::Value* written = nullptr;
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i]["load"]["path"].stringValue() == plugin.path) written = &images[i]["load"];
    }
    ASSERT_NE(written, nullptr) << "the queue's section was lost";
    EXPECT_EQ((*written)["uuid"].stringValue(), plugin.uuidString);
    EXPECT_EQ((*written)["base"].unsignedIntegerValue(), 0x7e0000000000u);
    EXPECT_GT(images.size(), 1u) << "the loaded images the table lacks were written at crash time too";
}

// The crash comes before the queue wrote the sections of images already in the table: the crash path writes
// them, and the queue, when it gets to them, does not write them again.
TEST_F(TRMBinaryImageTest, ImagesWhoseSectionsAreStillQueuedAreWrittenAtCrashTimeOnce) {
    QueueGate gate;
    TRMBinaryImageRescan();
    TRMBinaryImageRecordUnseenImages();
    const base::Value atCrash = sections();
    gate.open();
    crash::binaryImagesQueue()->sync([] {});

    const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
    size_t exeLoads = 0;
    for (size_t i = 0; i < atCrash.size(); ++i) exeLoads += atCrash[i]["load"]["path"].stringValue() == exe;
    EXPECT_EQ(exeLoads, 1u) << "the program, named, among the images written at crash time";
    EXPECT_EQ(sections().size(), atCrash.size()) << "nothing written twice";
    EXPECT_EQ(lines(), atCrash.size());
}

}  // namespace
