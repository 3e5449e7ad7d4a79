/*
 * Checks the printed form of UUIDs and the length and freshness of the random bytes behind them.
 */
#include "base/text/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/text/SecureRandom.h"

namespace base {
namespace {

TEST(Uuid, UpperCaseVersion4Form) {
    // The fixed 4 and the [89AB] digit are the version and variant bits that uuidString forces.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = uuidString();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(SecureRandom, FillsTheRequestedBytes) {
    EXPECT_EQ(secureRandomBytes(16).size(), 16u);
    EXPECT_TRUE(secureRandomBytes(0).empty());
    // Two equal draws of 256 random bits are too unlikely to fail this by chance.
    EXPECT_NE(secureRandomBytes(32), secureRandomBytes(32));
}

}  // namespace
}  // namespace base
