/*
 * Checks the activity state in memory, through hand-built archives, and through TRLUtil's file
 * reading and writing. Tests that use files first point the home directory at a temporary one,
 * because the file paths are derived after that. The failure cases look at both the null result
 * and the logged message.
 */
#include "attribution/TRLActivityState.h"

#include <gtest/gtest.h>

#include "attribution/TRLUtil.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"

TEST(TRLActivityState, KeepsTheLastTenTransactionIds) {
    TRLActivityState state;
    // Eleven ids against a limit of ten push out exactly t1, so t2 becomes the oldest one kept.
    for (int i = 1; i <= 11; ++i) state.addTransactionId("t" + std::to_string(i));
    EXPECT_EQ(state.transactionIds.size(), 10u);
    EXPECT_FALSE(state.findTransactionId("t1"));
    EXPECT_TRUE(state.findTransactionId("t2"));
    EXPECT_TRUE(state.findTransactionId("t11"));
}

TEST(TRLActivityState, StartsAsAFreshInstall) {
    TRLActivityState state;
    EXPECT_EQ(state.description(), "ec:0 sc:0 ssc:-1 ask:0 sl:-1.0 ts:-1.0 la:-1.0");
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(state.uuid.size(), 36u);
    for (char c : state.uuid) EXPECT_FALSE(c >= 'A' && c <= 'Z');
}

TEST(TRLActivityState, FileRoundTripKeepsEveryPersistedField) {
    base::testing::TemporaryDirectory home;
    base::setHomeDirectory(home.path());
    TRLActivityState state;
    state.enabled = false;
    state.askingAttribution = true;
    state.eventCount = 4;
    state.sessionCount = 3;
    state.subsessionCount = 2;
    state.sessionLength = 12.25;
    state.timeSpent = 7.5;
    state.lastActivity = 1.7e9 + 0.125;
    // A value unlike the default, so the final check can tell a reset to -1 from a restored field.
    state.lastInterval = 99;
    state.addTransactionId("a");
    state.addTransactionId("b");
    ASSERT_TRUE(TRLUtil::writeObject(state.encode(), "TrailIoActivityState", "Activity state", state.description()));

    auto back = TRLActivityState::decode(
        TRLUtil::readObject("TrailIoActivityState", "Activity state", "TRLActivityState", "TIActivityState"));
    ASSERT_TRUE(back);
    // The description covers the counters, the asking flag and the times to one decimal; the uuid,
    // ids and enabled switch need their own checks.
    EXPECT_EQ(back->description(), state.description());
    EXPECT_EQ(back->uuid, state.uuid);
    EXPECT_EQ(back->transactionIds, state.transactionIds);
    EXPECT_FALSE(back->enabled);
    EXPECT_EQ(back->lastInterval, -1);  // never persisted
}

TEST(TRLActivityState, OldAndPartialArchivesDecodeWithDefaults) {
    auto old = TRLActivityState::decode(base::Value::dictionary({{"$class", "TIActivityState"}, {"sessionCount", 5}}));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->sessionCount, 5);
    EXPECT_TRUE(old->enabled);
    EXPECT_FALSE(old->askingAttribution);
    EXPECT_EQ(old->subsessionCount, 0);  // a missing int reads as 0
    EXPECT_FALSE(old->uuid.empty());
    // Another class must give null, not a state filled with defaults.
    EXPECT_FALSE(TRLActivityState::decode(base::Value::dictionary({{"$class", "TRLAttribution"}})));
}

TEST(TRLActivityState, UnreadableFilesReadAsNothing) {
    base::testing::TemporaryDirectory home;
    base::setHomeDirectory(home.path());
    // Capturing has to start before the first read, or its message would be missed.
    base::LogCapture capture;
    EXPECT_TRUE(TRLUtil::readObject("TrailIoActivityState", "Activity state", "TRLActivityState").isNull());
    EXPECT_TRUE(capture.contains("Activity state file not found"));

    const auto path = TRLUtil::getFullFilename("TrailIoActivityState");
    // Nothing has been written under the new home yet, so the directory is created before the raw
    // write.
    base::FileManager::createDirectory(path.parent_path(), true);
    ASSERT_TRUE(base::FileManager::writeAtomically(path, std::string_view("not a plist")));
    EXPECT_TRUE(TRLUtil::readObject("TrailIoActivityState", "Activity state", "TRLActivityState").isNull());
    EXPECT_TRUE(capture.contains("Failed to read Activity state file ("));

    TRLActivityState state;
    // Replaces the broken text with a valid archive, so the next read fails on the class name
    // instead of the format.
    TRLUtil::writeObject(state.encode(), "TrailIoActivityState", "Activity state", "");
    EXPECT_TRUE(TRLUtil::readObject("TrailIoActivityState", "Attribution", "TRLAttribution").isNull());
    EXPECT_TRUE(capture.contains("Failed to read Attribution file"));
}
