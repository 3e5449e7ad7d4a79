#include "engine/timing/detail/TargetIndexMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

using gx::detail::TargetIndexMap;

// Many small sets of keys, each a few addresses picked at random in one large array: the tables
// stay small, so that probes often wrap around their ends, and every set puts its keys' home slots
// elsewhere.
TEST(TargetIndexMapTest, AgreesWithAStandardMapThroughRandomSetsAndErases) {
    std::vector<char> storage(1 << 16);
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> anywhere(0, storage.size() - 1);
    for (int round = 0; round < 200; ++round) {
        std::vector<const void*> keys(8 + round % 5 * 10);
        for (const void*& key : keys) key = &storage[anywhere(random)];
        TargetIndexMap map;
        std::unordered_map<const void*, uint32_t> model;
        for (int op = 0; op < 500; ++op) {
            const void* key = keys[random() % keys.size()];
            // Erase as often as set, so that about half the keys are in.
            if (random() % 2 == 0) {
                const auto index = static_cast<uint32_t>(random() % 1000);
                map.set(key, index);
                model[key] = index;
            } else {
                map.erase(key);
                model.erase(key);
            }
            ASSERT_EQ(map.size(), model.size());
            for (const void* probe : keys) {
                const auto found = model.find(probe);
                ASSERT_EQ(map.find(probe), found == model.end() ? TargetIndexMap::kAbsent : found->second);
            }
        }
    }
}

TEST(TargetIndexMapTest, EmptyMapFindsAndErasesNothing) {
    TargetIndexMap map;
    int key = 0;
    EXPECT_EQ(map.find(&key), TargetIndexMap::kAbsent);
    map.erase(&key);
    EXPECT_EQ(map.size(), 0u);
    map.set(&key, 3);
    map.erase(&key);
    EXPECT_EQ(map.find(&key), TargetIndexMap::kAbsent);
}

// Null is no key: empty slots hold it, and must not answer for it.
TEST(TargetIndexMapTest, NullIsNeverFoundNorErased) {
    TargetIndexMap map;
    int keys[3] = {};
    for (uint32_t i = 0; i < 3; ++i) map.set(&keys[i], i + 5);
    EXPECT_EQ(map.find(nullptr), TargetIndexMap::kAbsent);
    map.erase(nullptr);
    EXPECT_EQ(map.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(map.find(&keys[i]), i + 5);
}

}  // namespace
