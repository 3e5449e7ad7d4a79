#include "xpromo/VDDeviceInfo.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>

#include "base/core/testing/ScopedEnv.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "host/DeviceProfile.h"
#include "xpromo/VDUtils.h"

namespace {

using base::testing::ScopedEnv;

class VDDeviceInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        VDDeviceInfo::setSchemeCheckerForTesting([](std::string_view scheme) { return scheme == "cakes"; });
    }
    void TearDown() override {
        VDDeviceInfo::setSchemeCheckerForTesting(nullptr);
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::Phone));
    }
};

TEST_F(VDDeviceInfoTest, AppListsAreMarkedInstalledByTheirSchemes) {
    struct Case {
        const char* list;
        const char* expected;
    };
    const char* invalid = "[{ \"bundle_id\": \"invalid\", \"installed\": false }]";
    const Case cases[] = {
        {"[]", "[]"},
        {R"([{"bundle_id":"a","name":"Cakes","url_scheme":"cakes","company_name":"V"},{"bundle_id":"b","name":"Pets","url_scheme":"pets"}])",
         R"([{"bundle_id":"a","company_name":"V","installed":true,"name":"Cakes","url_scheme":"cakes"},{"bundle_id":"b","installed":false,"name":"Pets","url_scheme":"pets"}])"},
        // A missing name does not lose what follows it; an entry without a bundle id is dropped.
        {R"([{"bundle_id":"a","url_scheme":"cakes"},{"name":"x"}])", R"([{"bundle_id":"a","installed":true,"url_scheme":"cakes"}])"},
        {R"([{"bundle_id":"a"}])", R"([{"bundle_id":"a","installed":false}])"},
        // What counts is the scheme of the address "<url_scheme>://": a scheme written with its own "://" (as
        // the apps report theirs) or ":" is the same scheme, and text that makes no address is no app.
        {R"([{"bundle_id":"a","url_scheme":"cakes://"},{"bundle_id":"b","url_scheme":"cakes:"},{"bundle_id":"c","url_scheme":"ca kes"}])",
         R"([{"bundle_id":"a","installed":true,"url_scheme":"cakes://"},{"bundle_id":"b","installed":true,"url_scheme":"cakes:"},{"bundle_id":"c","installed":false,"url_scheme":"ca kes"}])"},
        {"{}", invalid},
        {"plain text", invalid},
        {"42", invalid},
    };
    for (const Case& c : cases) EXPECT_EQ(VDDeviceInfo::vd_getInstalledAppsWithUrlSchemesJSON(c.list), c.expected) << c.list;
    EXPECT_EQ(VDDeviceInfo::getInstalledAppsWithUrlSchemesJSON(R"([{"bundle_id":"a","url_scheme":"cakes"}])"),
              R"([{"bundle_id":"a","installed":"true","url_scheme":"cakes"}])");
}

// Without a checker of its own, a scheme counts as installed when a desktop entry in the user's or a
// system data folder declares its handler.
TEST(VDDeviceInfo, SchemesAreInstalledWhereADesktopEntryHandlesThem) {
    base::testing::TemporaryDirectory home, system;
    const auto entry = [](const std::filesystem::path& file, const std::string& mimeTypes) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nName=Game\nMimeType=" << mimeTypes << "\n";
    };
    entry(home / "applications/cakes.desktop", "text/html;x-scheme-handler/cakes;x-scheme-handler/pets");
    entry(system / "applications/zoo.desktop", "x-scheme-handler/zoo;");
    entry(system / "applications/notes.txt", "x-scheme-handler/notes;");
    // Schemes and media types know no case, blanks around the "=" do not count, and a file written on
    // another system may end its lines with a carriage return.
    std::filesystem::create_directories(system / "applications");
    std::ofstream(system / "applications/shop.desktop") << "[Desktop Entry]\r\nMimeType = x-scheme-handler/PetShop\r\n";
    ScopedEnv dataHome("XDG_DATA_HOME", home.path().c_str());
    const std::string dirs = "/nonexistent:" + system.path().string();
    ScopedEnv dataDirs("XDG_DATA_DIRS", dirs.c_str());
    const std::pair<const char*, bool> cases[] = {
        {"cakes", true}, {"pets", true}, {"zoo", true}, {"cake", false}, {"notes", false}, {"html", false}, {"", false},
        {"Cakes", true}, {"petshop", true}, {"PetShop", true},
    };
    for (const auto& [scheme, installed] : cases) EXPECT_EQ(VDDeviceInfo::canOpenScheme(scheme), installed) << scheme;
}

// A hidden entry counts as deleted, and one of the user's hides the system's of its name; a user's entry of a
// system entry's name replaces it, handlers and all. An entry kept out of menus still handles its schemes, and
// keys of other groups than the entry's own say nothing of it.
TEST(VDDeviceInfo, OnlyTheDesktopEntryInEffectHandlesSchemes) {
    base::testing::TemporaryDirectory home, system;
    const auto entry = [](const std::filesystem::path& file, const std::string& lines) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nName=Game\n" << lines;
    };
    entry(system / "applications/zoo.desktop", "Hidden=true\nMimeType=x-scheme-handler/zoo;\n");
    entry(system / "applications/cakes.desktop", "MimeType=x-scheme-handler/cakes;x-scheme-handler/pets;\n");
    entry(home / "applications/cakes.desktop", "MimeType=x-scheme-handler/cakes;\n");
    entry(system / "applications/shop.desktop", "MimeType=x-scheme-handler/shop;\n");
    entry(home / "applications/shop.desktop", "Hidden = true\n");
    entry(system / "applications/farm.desktop", "NoDisplay=true\nHidden=false\nMimeType=x-scheme-handler/farm;\n");
    entry(system / "applications/boat.desktop",
          "MimeType=x-scheme-handler/boat;\n[Desktop Action Sail]\nHidden=true\nMimeType=x-scheme-handler/sail;\n");
    ScopedEnv dataHome("XDG_DATA_HOME", home.path().c_str());
    ScopedEnv dataDirs("XDG_DATA_DIRS", system.path().c_str());
    const std::pair<const char*, bool> cases[] = {
        {"zoo", false}, {"cakes", true}, {"pets", false}, {"shop", false}, {"farm", true}, {"boat", true}, {"sail", false},
    };
    for (const auto& [scheme, installed] : cases) EXPECT_EQ(VDDeviceInfo::canOpenScheme(scheme), installed) << scheme;
}

// Entries in folders within an applications folder count too, known by their desktop file id (the path with
// "-" for "/"), which shadows as a file name does. An entry whose "TryExec" program is missing (a path, or a
// name looked up in PATH) belongs to an app that is not installed.
TEST(VDDeviceInfo, DesktopEntriesInSubfoldersAndTheirTryExecCount) {
    base::testing::TemporaryDirectory home, system, bin;
    const auto entry = [](const std::filesystem::path& file, const std::string& lines) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nName=Game\n" << lines;
    };
    std::ofstream(bin / "cakes-game") << "#!/bin/sh\n";
    std::filesystem::permissions(bin / "cakes-game", std::filesystem::perms::owner_all);
    std::ofstream(bin / "notes-game") << "not executable\n";
    entry(system / "applications/games/zoo.desktop", "MimeType=x-scheme-handler/zoo;\n");
    entry(system / "applications/games/deep/farm.desktop", "MimeType=x-scheme-handler/farm;\n");
    entry(system / "applications/games-shop.desktop", "MimeType=x-scheme-handler/shop;\n");
    entry(home / "applications/games/shop.desktop", "Hidden=true\n");
    entry(system / "applications/cakes.desktop", "TryExec=cakes-game\nMimeType=x-scheme-handler/cakes;\n");
    entry(system / "applications/pets.desktop", "MimeType=x-scheme-handler/pets;\nTryExec=" + (bin / "cakes-game").string() + "\n");
    entry(system / "applications/boat.desktop", "MimeType=x-scheme-handler/boat;\nTryExec=" + (bin / "boat-game").string() + "\n");
    entry(system / "applications/sail.desktop", "TryExec=sail-game\nMimeType=x-scheme-handler/sail;\n");
    entry(system / "applications/notes.desktop", "TryExec=notes-game\nMimeType=x-scheme-handler/notes;\n");
    ScopedEnv dataHome("XDG_DATA_HOME", home.path().c_str());
    ScopedEnv dataDirs("XDG_DATA_DIRS", system.path().c_str());
    const std::string path = "/nonexistent::" + bin.path().string();
    ScopedEnv pathValue("PATH", path.c_str());
    const std::pair<const char*, bool> cases[] = {
        {"zoo", true}, {"farm", true}, {"shop", false}, {"cakes", true},
        {"pets", true}, {"boat", false}, {"sail", false}, {"notes", false},
    };
    for (const auto& [scheme, installed] : cases) EXPECT_EQ(VDDeviceInfo::canOpenScheme(scheme), installed) << scheme;
}

// A list is checked against the desktop entries read once, not once for each of its apps: a long list
// from the server would otherwise keep the game reading every entry again and again.
TEST(VDDeviceInfo, AnAppListReadsTheDesktopEntriesOnce) {
    base::testing::TemporaryDirectory home;
    const std::filesystem::path folder = home / "applications";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "cakes.desktop") << "[Desktop Entry]\nMimeType=x-scheme-handler/cakes;\n";
    ScopedEnv dataHome("XDG_DATA_HOME", home.path().c_str());
    ScopedEnv dataDirs("XDG_DATA_DIRS", "/nonexistent");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);

    std::string list = "[";
    for (int i = 0; i < 20; ++i) list += R"({"bundle_id":"b)" + std::to_string(i) + R"(","url_scheme":"s)" + std::to_string(i) + R"("},)";
    list += R"({"bundle_id":"cakes","url_scheme":"cakes"}])";
    const base::Value annotated = VDUtils::vd_deserializeMessageJSON(VDDeviceInfo::vd_getInstalledAppsWithUrlSchemesJSON(list));

    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name) == "cakes.desktop") ++opens;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    EXPECT_EQ(opens, 1);
    ASSERT_EQ(annotated.size(), 21u);
    EXPECT_EQ(annotated[0]["installed"], base::Value(false));
    EXPECT_EQ(annotated[20]["installed"], base::Value(true));
}

TEST_F(VDDeviceInfoTest, LocaleAndLanguagesComeFromTheEnvironment) {
    ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "sv_SE.UTF-8"),
        language("LANGUAGE", "sv_SE:en");
    EXPECT_EQ(VDDeviceInfo::vd_locale(), "sv-SE");
    EXPECT_EQ(VDDeviceInfo::languageCode(), "sv");
    EXPECT_EQ(VDDeviceInfo::countryCode(), "SE");
    EXPECT_EQ(VDDeviceInfo::language(), "sv-SE");
    EXPECT_EQ(VDDeviceInfo::preferredLanguages(), "sv-SE,en");
    ScopedEnv plain("LANG", "C");
    EXPECT_EQ(VDDeviceInfo::countryCode(), std::nullopt);
    EXPECT_EQ(VDDeviceInfo::vd_locale(), "");
}

TEST_F(VDDeviceInfoTest, ScreenSizesArePixelsOfTheShorterAndLongerSides) {
    host::DeviceProfile profile = host::DeviceProfile::forKind(host::DeviceKind::PhoneRetina);
    profile.screenSize = {568, 320};
    profile.scale = 2;
    for (auto orientation : {host::InterfaceOrientation::LandscapeLeft, host::InterfaceOrientation::Portrait}) {
        profile.orientation = orientation;
        host::DeviceProfile::setCurrent(profile);
        EXPECT_EQ(VDDeviceInfo::vd_screenWidth(), 640);
        EXPECT_EQ(VDDeviceInfo::vd_screenHeight(), 1136);
    }
    EXPECT_EQ(VDDeviceInfo::vd_screenOrientation(), "Portrait");
}

TEST_F(VDDeviceInfoTest, FixedAnswers) {
    EXPECT_EQ(VDDeviceInfo::vd_VilkoSproutKitLibraryVersionString(), "2.0.1");
    const base::Value features = VDDeviceInfo::vd_platformFeatures();
    EXPECT_EQ(features.keys(), (std::vector<std::string>{"accelerometer", "gyroscope", "has_camera", "location _service", "vibration"}));
    EXPECT_EQ(features["vibration"], base::Value("true"));
    EXPECT_EQ(VDDeviceInfo::urlScheme(), VDDeviceInfo::bundleId() + "://");
    EXPECT_EQ(VDDeviceInfo::vendorId(), std::nullopt);
}

}  // namespace
