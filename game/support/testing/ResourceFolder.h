// Test fixture: a resource folder of the test's own that the engine's file lookup (and so the game)
// reads instead of the bundle, with writers for the files a test needs. Main thread; tests only.
// Puts the file lookup and the sprite-frame cache back when it goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/value/PropertyListSerialization.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "host/Image.h"

namespace gametesting {

class ResourceFolder {
public:
    ResourceFolder() { use(); }
    ~ResourceFolder() {
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
        GXFileUtils::sharedFileUtils()->setBundle(nullptr);
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    ResourceFolder(const ResourceFolder&) = delete;
    ResourceFolder& operator=(const ResourceFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return _dir.path(); }

    void write(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories((_dir / name).parent_path());
        ASSERT_TRUE(base::FileManager::writeAtomically(_dir / name, base::Data(bytes.begin(), bytes.end())));
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    void writePlist(const std::string& name, const base::Value& plist) {
        const base::Data bytes = base::PropertyListSerialization::dataWithPropertyList(plist, base::PropertyListFormat::XML);
        ASSERT_FALSE(bytes.empty());
        write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Links every file under folder (by its path relative to it) except those leaveOut picks: the
    // folder's set with some files missing.
    void linkFilesOf(const std::filesystem::path& folder, const std::function<bool(const std::string&)>& leaveOut) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::filesystem::path name = std::filesystem::relative(entry.path(), folder);
            if (entry.is_directory() || leaveOut(name.string())) continue;
            std::filesystem::create_directories((_dir / name).parent_path());
            std::filesystem::create_symlink(entry.path(), _dir / name);
        }
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    // The bundle's set with its Settings.plist read, handed to change and written here in its place.
    void linkBundleWithSettings(const std::function<void(base::Value&)>& change) {
        const std::string bundle = base::Bundle::mainBundle()->bundlePath();
        linkFilesOf(bundle, [](const std::string& name) { return name == "Settings.plist"; });
        const auto bytes = base::FileManager::readFile(bundle + "/Settings.plist");
        ASSERT_TRUE(bytes);
        base::Value settings = base::PropertyListSerialization::propertyListWithData(*bytes);
        change(settings);
        writePlist("Settings.plist", settings);
    }
    // An opaque picture of one colour (r, g, b) of width × height pixels.
    void writePNG(const std::string& name, int width, int height, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255) {
        std::vector<uint8_t> pixels;
        for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
        auto image = host::Image::imageWithPixels(width, height, std::move(pixels), host::ImageAlphaInfo::Last);
        ASSERT_TRUE(image);
        const std::vector<uint8_t> png = image->PNGRepresentation();
        ASSERT_FALSE(png.empty());
        write(name, std::string(png.begin(), png.end()));
    }

private:
    void use() {
        ASSERT_FALSE(_dir.path().empty());
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
        GXFileUtils::sharedFileUtils()->setBundle(base::Bundle::bundleWithPath(_dir.path()));
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    }

    base::testing::TemporaryDirectory _dir;
};

}  // namespace gametesting
