#include "platform/TRMUserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <utility>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "base/value/PropertyListSerialization.h"

using base::Value;

namespace {

struct Store {
    base::testing::TemporaryDirectory dir;
    base::Ref<base::UserDefaults> system = base::make<base::UserDefaults>(dir / "system.plist");
    base::Ref<TRMUserDefaults> open() { return base::make<TRMUserDefaults>(dir / "com.tremor", system); }
};

}  // namespace

TEST(TRMUserDefaults, ValuesPersistAcrossInstancesOnlyAfterSynchronize) {
    Store s;
    {
        auto store = s.open();
        store->setString("A-UUID", "com.tremor.iuuid");
        store->setBool(true, "flag");
        store->setObject(Value(42), "count");
        EXPECT_EQ("A-UUID", store->stringForKey("com.tremor.iuuid"));
        ASSERT_TRUE(store->synchronize());
        store->setString("unsaved", "later");  // memory only
    }
    auto again = s.open();
    EXPECT_EQ("A-UUID", again->stringForKey("com.tremor.iuuid"));
    EXPECT_TRUE(again->boolForKey("flag"));
    EXPECT_EQ(Value(42), again->objectForKey("count"));
    EXPECT_TRUE(again->objectForKey("later").isNull());

    // The file is an XML property list named as the other kits expect.
    auto bytes = base::FileManager::readTextFile(s.dir / "com.tremor" / "TRMUserDefaults.plist");
    ASSERT_TRUE(bytes);
    EXPECT_NE(std::string::npos, bytes->find("<plist"));

    again->removeObjectForKey("flag");
    again->setObject(Value(), "count");
    EXPECT_EQ(1u, again->dictionaryRepresentation().size());
    again->removeAllObjects();
    EXPECT_EQ(0u, again->dictionaryRepresentation().size());
}

TEST(TRMUserDefaults, TypedReadsRefuseOtherKinds) {
    Store s;
    auto store = s.open();
    store->setObject(Value(7), "number");
    store->setString("yes", "text");
    EXPECT_FALSE(store->stringForKey("number"));
    EXPECT_FALSE(store->boolForKey("text"));
    EXPECT_TRUE(store->boolForKey("number"));
}

TEST(TRMUserDefaults, AValueNoFileCanHoldIsRefusedAndTheOthersStillReachTheFile) {
    Store s;
    auto store = s.open();
    store->setString("kept", "k");
    base::LogCapture logs;
    for (const Value& unwritable : {Value(base::Date::distantFuture()), Value::array({Value()})}) {
        store->setString("before", "v");
        store->setObject(unwritable, "v");
        EXPECT_EQ(Value("before"), store->objectForKey("v"));
    }
    EXPECT_TRUE(logs.contains("[Loom:UserDefaults] refused a value that cannot be stored for key v"));
    store->setString("later", "k2");
    ASSERT_TRUE(store->synchronize());
    auto reopened = s.open();
    EXPECT_EQ("kept", reopened->stringForKey("k"));
    EXPECT_EQ("before", reopened->stringForKey("v"));
    EXPECT_EQ("later", reopened->stringForKey("k2"));
}

TEST(TRMUserDefaults, AMigratedValueTheFileCannotHoldStaysInTheSystemDefaults) {
    Store s;
    const Value unwritable(base::Date::distantFuture());
    s.system->setObject(unwritable, "one");
    s.system->setObject(unwritable, "several");
    s.system->setObject(Value(3), "a");
    s.system->setObject(unwritable, "held");  // a key the store already holds: refused, it keeps its own
    auto store = s.open();
    store->setObject(Value(7), "held");
    EXPECT_EQ(unwritable, store->objectForKeyByMigratingFromNSUserDefaults("one"));
    store->migrateFromNSUserDefaults({"several", "a", "held"});
    EXPECT_EQ(unwritable, s.system->objectForKey("one"));
    EXPECT_EQ(unwritable, s.system->objectForKey("several"));
    EXPECT_EQ(unwritable, s.system->objectForKey("held"));
    EXPECT_EQ(Value(7), store->objectForKey("held"));
    EXPECT_TRUE(s.system->objectForKey("a").isNull());
    EXPECT_EQ(Value(3), s.open()->objectForKey("a"));
}

TEST(TRMUserDefaults, DirectoryWhereTheFileBelongsIsRemovedAndStoreStartsEmpty) {
    Store s;
    std::filesystem::create_directories(s.dir / "com.tremor" / "TRMUserDefaults.plist" / "inner");
    base::LogCapture logs;
    auto store = s.open();
    EXPECT_TRUE(logs.contains("[Loom:UserDefaults] found directory where file expected. Removing conflicting directory"));
    EXPECT_EQ(0u, store->dictionaryRepresentation().size());
    EXPECT_FALSE(base::FileManager::fileExists(s.dir / "com.tremor" / "TRMUserDefaults.plist"));
    store->setString("v", "k");
    EXPECT_TRUE(store->synchronize());
}

TEST(TRMUserDefaults, CorruptFileIsLoggedAndReadAsEmpty) {
    Store s;
    std::filesystem::create_directories(s.dir / "com.tremor");
    base::FileManager::writeAtomically(s.dir / "com.tremor" / "TRMUserDefaults.plist", std::string_view("not a plist"));
    base::LogCapture logs;
    auto store = s.open();
    EXPECT_TRUE(logs.contains("[Loom:UserDefaults] failed to read existing UserDefaults file"));
    EXPECT_EQ(0u, store->dictionaryRepresentation().size());
}

// Another copy of the game started with the same home may be saving when this one starts: only what a write
// killed long ago left behind goes, and the other's save lands.
TEST(TRMUserDefaults, StartRemovesWritesCutShortButNotAnotherCopysSaveInProgress) {
    Store s;
    {
        auto store = s.open();
        store->setString("v", "kept");
        ASSERT_TRUE(store->synchronize());
    }
    // What a write killed between its temporary file and the rename left long ago.
    const auto leftover = s.dir / "com.tremor" / ".TRMUserDefaults.plist.tmp-a1B2c3";
    ASSERT_TRUE(base::FileManager::writeAtomically(leftover, std::string_view("<plist")));
    std::filesystem::last_write_time(leftover, std::filesystem::file_time_type::clock::now() -
                                                   base::FileManager::abandonedTemporaryAge - std::chrono::minutes(1));
    // The other copy's save has written its temporary file and is about to rename it when this copy starts.
    base::Ref<TRMUserDefaults> started;
    const base::Data saved = base::PropertyListSerialization::dataWithPropertyList(
        Value::dictionary({{"kept", "w"}}), base::PropertyListFormat::XML, nullptr);
    base::Error error;
    EXPECT_TRUE(base::detail::writeAtomically(s.dir / "com.tremor" / "TRMUserDefaults.plist", saved, &error,
                                              [&](const std::filesystem::path&) {
                                                  started = s.open();
                                                  return true;
                                              }))
        << error.description();
    EXPECT_FALSE(base::FileManager::fileExists(leftover));
    EXPECT_EQ("v", started->stringForKey("kept"));  // read before the other's save landed
    EXPECT_EQ("w", s.open()->stringForKey("kept"));
}

TEST(TRMUserDefaults, MigratingReadMovesTheKeyOutOfTheSystemDefaults) {
    Store s;
    s.system->setObject(Value("OLD-UUID"), "com.tremor.iuuid");
    s.system->setObject(Value(3), "a");
    s.system->setObject(Value(4), "b");
    auto store = s.open();
    EXPECT_EQ(Value("OLD-UUID"), store->objectForKeyByMigratingFromNSUserDefaults("com.tremor.iuuid"));
    EXPECT_TRUE(s.system->objectForKey("com.tremor.iuuid").isNull());
    EXPECT_EQ("OLD-UUID", s.open()->stringForKey("com.tremor.iuuid"));  // written to the file at once
    EXPECT_TRUE(store->objectForKeyByMigratingFromNSUserDefaults("missing").isNull());
    EXPECT_TRUE(store->objectForKeyByMigratingFromNSUserDefaults("").isNull());

    store->migrateFromNSUserDefaults({"a", "b", "c"});
    EXPECT_TRUE(s.system->objectForKey("a").isNull());
    EXPECT_TRUE(s.system->objectForKey("b").isNull());
    auto reopened = s.open();
    EXPECT_EQ(Value(3), reopened->objectForKey("a"));
    EXPECT_EQ(Value(4), reopened->objectForKey("b"));
}

TEST(TRMUserDefaults, AMigrationThatCannotBeWrittenLeavesTheSystemDefaultsAlone) {
    Store s;
    s.system->setObject(Value("OLD-UUID"), "com.tremor.iuuid");
    s.system->setObject(Value(3), "a");
    // A file where the store's directory belongs: nothing can be written there.
    base::FileManager::writeAtomically(s.dir / "com.tremor", std::string_view("in the way"));
    auto store = s.open();
    base::LogCapture logs;
    EXPECT_EQ(Value("OLD-UUID"), store->objectForKeyByMigratingFromNSUserDefaults("com.tremor.iuuid"));
    store->migrateFromNSUserDefaults({"a"});
    EXPECT_TRUE(logs.contains("[Loom:UserDefaults] Unable to open file for writing"));
    // The values were not written anywhere lasting, so the only lasting copy stays where it was.
    EXPECT_EQ(Value("OLD-UUID"), s.system->objectForKey("com.tremor.iuuid"));
    EXPECT_EQ(Value(3), s.system->objectForKey("a"));
    EXPECT_EQ(Value(3), store->objectForKey("a"));
}

TEST(TRMUserDefaults, AnOlderCopyIsNeverWrittenOverANewerOne) {
    // Two saves at once: the second changes a value and lands while the first still holds its older copy.
    Store s;
    auto store = s.open();
    store->setString("old", "k");
    bool interrupted = false;
    store->setWillWriteForTesting([&] {
        if (std::exchange(interrupted, true)) return;
        store->setString("new", "k");
        store->setString("added", "k2");
        EXPECT_TRUE(store->synchronize());
    });
    EXPECT_TRUE(store->synchronize());
    auto reopened = s.open();
    EXPECT_EQ("new", reopened->stringForKey("k"));
    EXPECT_EQ("added", reopened->stringForKey("k2"));

    // A later save still writes: the skipped copy did not stop anything.
    store->removeObjectForKey("k2");
    EXPECT_TRUE(store->synchronize());
    EXPECT_TRUE(s.open()->objectForKey("k2").isNull());
}

// Two copies of the game started with one home share the file, and each holds what it read at its start: a save
// writes the keys changed (or removed) there over what the file holds, so neither loses the other's.
TEST(TRMUserDefaults, CopiesSharingTheFileKeepEachOthersChanges) {
    Store s;
    {
        auto earlier = s.open();
        earlier->setString("read by both", "shared");
        earlier->setString("read by both", "removed by first");
        ASSERT_TRUE(earlier->synchronize());
    }
    auto first = s.open();
    auto second = s.open();
    first->setString("first", "shared");
    first->setString("first's", "only first");
    first->removeObjectForKey("removed by first");
    ASSERT_TRUE(first->synchronize());
    second->setString("second's", "only second");
    ASSERT_TRUE(second->synchronize());
    auto reader = s.open();
    EXPECT_EQ(reader->dictionaryRepresentation(), Value::dictionary({{"shared", "first"},
                                                                      {"only first", "first's"},
                                                                      {"only second", "second's"}}));

    // A key once written is not written again over the other copy's later change of it.
    second->setString("second", "shared");
    ASSERT_TRUE(second->synchronize());
    first->setString("first again", "only first");
    ASSERT_TRUE(first->synchronize());
    reader = s.open();
    EXPECT_EQ(reader->stringForKey("shared"), "second");
    EXPECT_EQ(reader->stringForKey("only first"), "first again");

    // Removing every key forgets the other copy's too, and what is set after it is kept.
    first->removeAllObjects();
    first->setString("after", "fresh");
    ASSERT_TRUE(first->synchronize());
    EXPECT_EQ(s.open()->dictionaryRepresentation(), Value::dictionary({{"fresh", "after"}}));
}

// A value made once (or taken from the file) while a removal of every key is still to be written is written with
// that removal: it had been kept as written already, and the removal's save then took it off the file, so the next
// launch made another installation id.
TEST(TRMUserDefaults, AValueMadeOnceWhileAClearIsStillToWriteOutlivesTheClear) {
    for (const bool inFileBefore : {false, true}) {
        Store s;
        {
            auto earlier = s.open();
            earlier->setString("cleared", "old");
            if (inFileBefore) earlier->setString("FILE-ID", "id");
            ASSERT_TRUE(earlier->synchronize());
        }
        auto store = s.open();
        store->removeAllObjects();
        bool made = !inFileBefore;
        const std::string id = store->stringForKeyMadeOnce("id", [] { return std::string("MADE-ID"); }, &made);
        EXPECT_EQ(made, id == "MADE-ID") << inFileBefore;
        ASSERT_TRUE(store->synchronize());
        const auto reopened = s.open();
        EXPECT_EQ(reopened->stringForKey("id"), id) << inFileBefore;
        EXPECT_EQ(reopened->dictionaryRepresentation().size(), 1u) << "the cleared key stays gone";
    }
}
