/*
 * Exercises the defaults against real files in a temporary folder, mostly by changing values
 * through one instance and reading them through a fresh one, which can know only what reached the
 * disk. The cases cover layering, coercion, refused values, damaged and unreadable files, two
 * instances sharing a file, notifications, concurrent use and the shared instance. Explicit
 * synchronize() calls fix the moment of a write, since the background writer runs at its own time.
 * Log capture counts or searches the messages where a refusal or a bad file is expected.
 */
#include "base/value/UserDefaults.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "base/value/PropertyListSerialization.h"

namespace base {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory dir;
    // Built from dir, so it must be declared after it: members are initialised in declaration
    // order.
    std::filesystem::path file = dir / "prefs.plist";
};

TEST_F(UserDefaultsTest, RegisteredDefaultsShowUntilSetAndReturnWhenRemoved) {
    {
        auto defaults = make<UserDefaults>(file);
        defaults->registerDefaults(Value::dictionary({{"sound_enabled", true}, {"number_of_launches", 0}}));
        EXPECT_TRUE(defaults->boolForKey("sound_enabled"));
        EXPECT_EQ(defaults->integerForKey("number_of_launches"), 0);

        defaults->setBool(false, "sound_enabled");
        defaults->setInteger(3, "number_of_launches");
        EXPECT_FALSE(defaults->boolForKey("sound_enabled"));
        EXPECT_EQ(defaults->integerForKey("number_of_launches"), 3);

        defaults->removeObjectForKey("sound_enabled");
        // The registered true shows again, as removal erases only the set value.
        EXPECT_TRUE(defaults->boolForKey("sound_enabled"));
        EXPECT_EQ(defaults->dictionaryRepresentation(),
                  Value::dictionary({{"sound_enabled", true}, {"number_of_launches", 3}}));
        EXPECT_TRUE(defaults->synchronize());
    }
    // Only what was set reaches the disk.
    auto fresh = make<UserDefaults>(file);
    // The fresh instance has nothing registered, so null here shows that the registered true was
    // not saved.
    EXPECT_TRUE(fresh->objectForKey("sound_enabled").isNull());
    EXPECT_EQ(fresh->integerForKey("number_of_launches"), 3);
}

TEST_F(UserDefaultsTest, ValuesPersistAcrossInstances) {
    // Nests an array of mixed kinds in a dictionary to check that the structure survives as well
    // as the scalars. The fractions used in this test are exact in binary, so they can be compared
    // for equality.
    const Value dict = Value::dictionary({{"theme", "pink"}, {"list", Value::array({1, 2.5, "x"})}});
    {
        auto defaults = make<UserDefaults>(file);
        defaults->setObject(dict, "dict");
        defaults->setObject(Value(Data{0, 1, 2}), "data");
        defaults->setObject(Value("1.2.0"), "app_version");
        defaults->setDouble(0.25, "volume");
        defaults->setFloat(1.5f, "scale");
        defaults->setObject(Value(Date(1700000000.5)), "when");
        // No synchronize: destruction writes what is pending.
    }
    auto fresh = make<UserDefaults>(file);
    EXPECT_EQ(fresh->dictionaryForKey("dict"), dict);
    EXPECT_EQ(fresh->dataForKey("data"), Value(Data{0, 1, 2}));
    EXPECT_EQ(fresh->stringForKey("app_version"), "1.2.0");
    EXPECT_EQ(fresh->doubleForKey("volume"), 0.25);
    EXPECT_EQ(fresh->floatForKey("scale"), 1.5f);
    // The half second shows that the date is not cut to whole seconds.
    EXPECT_EQ(fresh->objectForKey("when"), Value(Date(1700000000.5)));
    // A getter of another kind gives nothing.
    EXPECT_TRUE(fresh->arrayForKey("dict").isNull());
    EXPECT_TRUE(fresh->dictionaryForKey("data").isNull());
    EXPECT_FALSE(fresh->stringForKey("dict"));
    EXPECT_FALSE(fresh->stringForKey("missing"));
}

TEST_F(UserDefaultsTest, GettersCoerceNumbersAndStrings) {
    auto defaults = make<UserDefaults>(file);
    defaults->setObject(Value("YES"), "yes");
    defaults->setObject(Value("12"), "twelve");
    defaults->setInteger(7, "seven");
    defaults->setObject(Value::array({1}), "list");
    EXPECT_TRUE(defaults->boolForKey("yes"));
    EXPECT_EQ(defaults->integerForKey("twelve"), 12);
    EXPECT_EQ(defaults->doubleForKey("twelve"), 12.0);
    EXPECT_EQ(defaults->stringForKey("seven"), "7");
    EXPECT_TRUE(defaults->boolForKey("seven"));
    // The list is not empty, yet it gives 0 and false because only numbers and strings are
    // coerced.
    EXPECT_EQ(defaults->integerForKey("list"), 0);
    EXPECT_FALSE(defaults->boolForKey("list"));
}

// An object with no property-list form, used as a value that must be refused.
struct Probe : Object {};

TEST_F(UserDefaultsTest, RefusesValuesAPropertyListCannotHold) {
    auto defaults = make<UserDefaults>(file);
    defaults->setInteger(1, "kept");
    // Capture starts after the accepted set, so the three messages counted below belong to the
    // three refusals.
    LogCapture log;
    defaults->setObject(Value(make<Probe>()), "kept");
    defaults->setObject(Value::array({1, nullptr}), "withNull");
    defaults->setObject(Value::unsignedInteger(UINT64_MAX), "huge");
    EXPECT_EQ(log.messages().size(), 3u);
    EXPECT_TRUE(log.contains("refusing"));
    // A refusal returns before touching the store, so the earlier 1 stays under the same key.
    EXPECT_EQ(defaults->objectForKey("kept"), Value(1));
    EXPECT_TRUE(defaults->objectForKey("withNull").isNull());
    EXPECT_TRUE(defaults->objectForKey("huge").isNull());
}

TEST_F(UserDefaultsTest, CorruptOrTornFileIsReportedOnceAndTreatedAsEmpty) {
    Data good = PropertyListSerialization::dataWithPropertyList(Value::dictionary({{"a", 1}, {"b", "text"}}),
                                                                PropertyListFormat::Binary);
    // The first two fail to parse. The last is a sound property list whose top level is an array,
    // which reaches the separate dictionary check in load().
    const std::string cases[] = {
        "not a property list at all",
        std::string(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),  // torn write
        "<plist><array><integer>1</integer></array></plist>",                         // not a dictionary
    };
    for (const std::string& contents : cases) {
        ASSERT_TRUE(FileManager::writeAtomically(file, contents));
        LogCapture log;
        auto defaults = make<UserDefaults>(file);
        EXPECT_EQ(log.messages().size(), 1u) << contents;
        // The bad contents give an empty store rather than a partial one, even for the torn file
        // that began as a good dictionary.
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());

        // The next write replaces the bad file with a good one.
        defaults->setInteger(5, "after");
        EXPECT_TRUE(defaults->synchronize());
        // Reads through a new instance, since the one that made the change would answer from
        // memory.
        EXPECT_EQ(make<UserDefaults>(file)->integerForKey("after"), 5);
    }
}

// A socket standing at the file's path exists but cannot be opened for reading, even by root.
TEST_F(UserDefaultsTest, FileThatCannotBeReadIsKeptAndChangesWaitInMemory) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly smaller, which leaves room for the terminating null that strcpy adds to the
    // fixed-size array.
    ASSERT_LT(file.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, file.c_str());
    // Binding creates the socket's entry in the folder, and closing the descriptor does not remove
    // it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    LogCapture log;
    auto defaults = make<UserDefaults>(file);
    EXPECT_TRUE(log.contains("cannot be read"));
    defaults->setInteger(5, "after");
    EXPECT_EQ(defaults->integerForKey("after"), 5);
    // False whether or not the writer thread has tried first, because a failed write leaves the
    // change pending.
    EXPECT_FALSE(defaults->synchronize());
    // An atomic write would have put a regular file in place of the socket, so the type shows that
    // nothing was written over it.
    EXPECT_EQ(std::filesystem::status(file).type(), std::filesystem::file_type::socket);

    // Once the file reads again, the waiting change goes over what it holds.
    ASSERT_TRUE(FileManager::writeAtomically(
        file, PropertyListSerialization::dataWithPropertyList(Value::dictionary({{"kept", 1}}),
                                                              PropertyListFormat::Binary)));
    // No new change is needed: the failed attempts left _written at 0 while _generation is 1, so
    // this call still has work to do.
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(make<UserDefaults>(file)->dictionaryRepresentation(), Value::dictionary({{"kept", 1}, {"after", 5}}));
}

// Two launches of the game share the preferences file: a write keeps what the other wrote meanwhile,
// and a key the other removed stays removed.
TEST_F(UserDefaultsTest, WritersSharingTheFileKeepEachOthersChanges) {
    // Both open before the file exists, so neither starts with the other's values.
    auto first = make<UserDefaults>(file);
    auto second = make<UserDefaults>(file);
    first->setInteger(1, "first");
    second->setInteger(2, "second");
    ASSERT_TRUE(first->synchronize());
    // Finds {first: 1} in the file and adds only its own key, instead of writing out its whole
    // memory.
    ASSERT_TRUE(second->synchronize());
    EXPECT_EQ(second->integerForKey("first"), 1);  // what was on disk is read back with the write

    second->removeObjectForKey("first");
    ASSERT_TRUE(second->synchronize());
    // This instance still holds first = 1 in memory, but that change was already written and is no
    // longer pending. The write therefore starts from {second: 2}, adds third, and drops the
    // removed key from memory too.
    first->setInteger(3, "third");
    ASSERT_TRUE(first->synchronize());
    EXPECT_TRUE(first->objectForKey("first").isNull());

    auto fresh = make<UserDefaults>(file);
    EXPECT_EQ(fresh->dictionaryRepresentation(), Value::dictionary({{"second", 2}, {"third", 3}}))
        << fresh->dictionaryRepresentation().description();

    // A key the other wrote since this one last read the file is removed all the same.
    second->setInteger(4, "fourth");
    ASSERT_TRUE(second->synchronize());
    // Nothing is erased in memory, as fresh read the file before this key was written. The removal
    // is recorded as pending all the same, and that is what takes the key out of the file.
    fresh->removeObjectForKey("fourth");
    ASSERT_TRUE(fresh->synchronize());
    EXPECT_TRUE(fresh->objectForKey("fourth").isNull());
    EXPECT_TRUE(make<UserDefaults>(file)->objectForKey("fourth").isNull());
}

TEST_F(UserDefaultsTest, PostsAChangeNotification) {
    auto defaults = make<UserDefaults>(file);
    // The observer captures this and poster by reference, so it is removed below before they go
    // out of scope.
    std::atomic<int> seen{0};
    Object* poster = nullptr;
    Ref<NotificationObserver> token = NotificationCenter::defaultCenter()->addObserverForName(
        UserDefaultsDidChangeNotification, defaults.get(), nullptr, [&](Notification* n) {
            ++seen;
            poster = n->object();
        });
    defaults->setBool(true, "x");
    defaults->removeObjectForKey("x");
    defaults->removeObjectForKey("x");  // nothing there: no change
    NotificationCenter::defaultCenter()->removeObserver(token.get());
    // One for the set and one for the first removal.
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(poster, defaults.get());
}

TEST_F(UserDefaultsTest, ManyThreadsSetAndReadAtOnce) {
    auto defaults = make<UserDefaults>(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread writes a key of its own and reads its neighbour's, thread 3 reading
                // k0, so the final values are known although the threads interleave freely.
                defaults->setInteger(i, "k" + std::to_string(t));
                (void)defaults->integerForKey("k" + std::to_string((t + 1) % 4));
                // At i = 0, 50, 100 and 150 the four threads compete with each other and with the
                // writer thread to write the file.
                if (i % 50 == 0) defaults->synchronize();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(defaults->synchronize());
    auto fresh = make<UserDefaults>(file);
    // The last value set was 199; a smaller one would mean that an older snapshot had replaced a
    // newer change.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(fresh->integerForKey("k" + std::to_string(t)), 199);
}

TEST_F(UserDefaultsTest, StandardDefaultsLiveInTheHomePreferences) {
    setHomeDirectory(dir.path());
    // Drops an instance made earlier in the process, whose path was fixed when it was built and
    // would not follow the new home.
    UserDefaults::resetStandardUserDefaults();
    Ref<UserDefaults> standard = UserDefaults::standardUserDefaults();
    EXPECT_EQ(standard, UserDefaults::standardUserDefaults());
    EXPECT_EQ(standard->file().parent_path(), dir / "Library" / "Preferences");
    standard->setInteger(42, "LaunchCountKey");
    // The local reference keeps the old instance alive, so its destructor has not run and the file
    // checked next comes from the write that the reset makes.
    UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(FileManager::fileExists(standard->file()));
    // Served by a new instance, so 42 was read back from the file.
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey("LaunchCountKey"), 42);
    // Forgets the instance again so that no later test is handed one whose file lies in this
    // test's temporary folder.
    UserDefaults::resetStandardUserDefaults();
    setHomeDirectory({});
}

}  // namespace
}  // namespace base
