/*
 * Exercises the node pool first through its raw allocate and free calls, then through nodes made
 * with base::make. The pool is shared by the whole process, so free places left by one test may
 * serve the next. The reuse checks rely on a class's last freed place being handed out first, with
 * no other allocation of that class in between. They are skipped when nodes are not pooled.
 */
#include "engine/scene/GXNodeMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/scene/GXNode.h"

namespace {

bool onLine(const void* p) { return reinterpret_cast<uintptr_t>(p) % 64 == 0; }

TEST(GXNodeMemory, PlacesAreAlignedDistinctAndReusedBySize) {
    // Sizes of one class, of another, and past the pooled ones.
    for (const size_t size : {size_t(256), size_t(320), size_t(512), size_t(4096)}) {
        std::vector<void*> places;
        for (int i = 0; i < 100; ++i) {
            places.push_back(gx::allocateNodeMemory(size, 64));
            ASSERT_TRUE(onLine(places.back())) << size;
            std::memset(places.back(), 0xab, size);  // the whole place is ours
        }
        EXPECT_EQ(std::set<void*>(places.begin(), places.end()).size(), places.size()) << size;
        void* freed = places[37];
        gx::freeNodeMemory(freed, size, 64);
        // The pool pushes a freed place on the front of its class's list, so this call pops the
        // same one. 4096 is past the pooled 2048 and promises no such reuse.
        places[37] = gx::allocateNodeMemory(size, 64);
        if (size <= 2048 && gx::nodeMemoryIsPooled()) {
            EXPECT_EQ(places[37], freed) << "a freed place serves the next node of its size";
        }
        for (void* place : places) gx::freeNodeMemory(place, size, 64);
    }
    gx::freeNodeMemory(nullptr, 256, 64);

    // An empty size still gets a place of its own.
    void* empty = gx::allocateNodeMemory(0, 64);
    void* other = gx::allocateNodeMemory(0, 64);
    EXPECT_TRUE(empty && other && empty != other);
    gx::freeNodeMemory(empty, 0, 64);
    gx::freeNodeMemory(other, 0, 64);
}

TEST(GXNodeMemory, ThreadsMakeAndFreeNodesTogether) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            std::vector<void*> places;
            for (int i = 0; i < 2000; ++i) {
                // Sizes cycle through 64 to 512, eight neighbouring classes. The free below must
                // repeat the same size, since the class is computed from it.
                places.push_back(gx::allocateNodeMemory(size_t(64 * (1 + i % 8)), 64));
                *static_cast<int*>(places.back()) = i;
            }
            for (int i = 0; i < 2000; ++i) {
                // Each place is read back while still owned, so one handed out twice can show a
                // later index.
                EXPECT_EQ(*static_cast<int*>(places[size_t(i)]), i);
                gx::freeNodeMemory(places[size_t(i)], size_t(64 * (1 + i % 8)), 64);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(GXNodeMemory, NodesLiveThere) {
    auto first = base::make<GXNode>();
    ASSERT_TRUE(onLine(first.get()));
    auto second = base::make<GXNode>();
    EXPECT_NE(first.get(), second.get());
    // Kept only to compare addresses; the node is gone after the next line.
    GXNode* gone = second.get();
    second = nullptr;
    auto third = base::make<GXNode>();
    if (gx::nodeMemoryIsPooled()) {
        EXPECT_EQ(third.get(), gone) << "the freed node's place serves the next";
    }
}

// Larger than a node by a few cache lines; released through base::Object like any node.
class WideNode : public GXNode {
public:
    // Puts the node at least four 64-byte classes above GXNode, so freeing it with the base's size
    // would file it in another list.
    char payload[300] = {};
};

TEST(GXNodeMemory, ANodeReleasedThroughItsBaseGoesBackToItsOwnSize) {
    static_assert(sizeof(WideNode) > sizeof(GXNode) + 256);
    auto wide = base::make<WideNode>();
    ASSERT_TRUE(onLine(wide.get()));
    std::memset(wide->payload, 0xcd, sizeof wide->payload);
    void* place = wide.get();
    // This second reference keeps the node alive when `wide` lets go.
    base::Ref<base::Object> asObject(wide.get());
    wide = nullptr;
    asObject = nullptr;  // the last reference, deleted through the base
    if (!gx::nodeMemoryIsPooled()) return;  // the sanitizer checks the size itself
    void* next = gx::allocateNodeMemory(sizeof(WideNode), alignof(WideNode));
    EXPECT_EQ(next, place) << "the place went back to the class of the node's whole size";
    gx::freeNodeMemory(next, sizeof(WideNode), alignof(WideNode));
}

}  // namespace
