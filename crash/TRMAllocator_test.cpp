/*
 * Exercises the crash-time allocator from its size arithmetic up to its behaviour once protected.
 * The layout test compares the record's pointers with the expected page arrangement and probes the
 * guard pages. The later tests tell region memory from malloc memory by address range, because
 * only malloc blocks may be passed to free.
 */
#include "crash/TRMAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "crash/TRMSafe.h"

namespace {

// The range is half-open: start + size is already the first byte of a guard page, so it counts as
// outside.
bool inRegion(const TRMAllocatorRegion& region, const void* p) {
    auto* c = static_cast<const char*>(p);
    return c >= region.start && c < region.start + region.size;
}

TEST(TRMAllocator, RegionSizesRoundUpToAnExtraPage) {
    const size_t P = 4096;
    struct Case {
        // The read-only size also covers the allocator record. A request of P -
        // sizeof(TRMAllocator) therefore fills one page exactly and gains a second, while one byte
        // less stays at P.
        size_t requested, writable, readOnly;
    } cases[] = {
        {0, 0, P},
        {1, P, P},
        {P, 2 * P, 2 * P},
        {P - sizeof(TRMAllocator), P, 2 * P},
        {P - sizeof(TRMAllocator) - 1, P, P},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TRMAllocatorWritableRegionSize(c.requested, P), c.writable) << c.requested;
        EXPECT_EQ(TRMAllocatorReadOnlyRegionSize(c.requested, P), c.readOnly) << c.requested;
    }
}

TEST(TRMAllocator, LayoutHasGuardPagesAroundBothRegions) {
    const size_t page = TRMHostGetPageSize();
    TRMAllocator* a = TRMAllocatorCreate(page, 100);
    ASSERT_NE(a, nullptr);
    char* base = static_cast<char*>(a->base);
    EXPECT_EQ(a->writable.start, base + page);
    EXPECT_EQ(a->writable.size, 2 * page);
    EXPECT_EQ(a->readOnly.start, a->writable.start + a->writable.size + page);
    EXPECT_EQ(static_cast<void*>(a), static_cast<void*>(a->readOnly.start));
    EXPECT_EQ(a->readOnly.cursor, a->readOnly.start + sizeof(TRMAllocator));

    char byte;
    EXPECT_FALSE(TRMReadMemory(base, &byte, 1)) << "first guard";
    EXPECT_TRUE(TRMReadMemory(a->writable.start, &byte, 1));
    EXPECT_FALSE(TRMReadMemory(a->writable.start + a->writable.size, &byte, 1)) << "middle guard";
    EXPECT_FALSE(TRMReadMemory(a->readOnly.start + a->readOnly.size, &byte, 1)) << "last guard";
}

TEST(TRMAllocator, BlocksAreContiguousAndExhaustionFallsBackToMalloc) {
    TRMAllocator* a = TRMAllocatorCreate(1, 0);
    ASSERT_NE(a, nullptr);
    const size_t size = a->writable.size;
    void* first = TRMAllocatorSafeAllocate(a, 16, TRMWritable);
    // Together with the first 16 bytes this uses the region to its last byte, so the next request,
    // even for one byte, must be refused.
    void* second = TRMAllocatorSafeAllocate(a, size - 16, TRMWritable);
    EXPECT_EQ(first, a->writable.start);
    EXPECT_EQ(second, a->writable.start + 16);
    char* cursor = a->writable.cursor;

    void* overflow = TRMAllocatorSafeAllocate(a, 1, TRMWritable);
    ASSERT_NE(overflow, nullptr);
    EXPECT_FALSE(inRegion(a->writable, overflow));
    EXPECT_EQ(a->writable.cursor, cursor) << "a refused request leaves the cursor alone";
    free(overflow);

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // a sanitizer's malloc aborts on such a size
    // Added to the cursor, this size would wrap round to 9 bytes before it, so a plain
    // end-of-region comparison on the sum would accept it.
    void* huge = TRMAllocatorSafeAllocate(a, SIZE_MAX - 8, TRMWritable);
    EXPECT_EQ(huge, nullptr) << "refused by the region, then by malloc";
    EXPECT_EQ(a->writable.cursor, cursor);
#endif

    EXPECT_EQ(TRMAllocatorSafeAllocate(a, 1, 7), nullptr);
    void* noAllocator = TRMAllocatorSafeAllocate(nullptr, 8, TRMReadOnly);
    EXPECT_NE(noAllocator, nullptr);
    free(noAllocator);
}

TEST(TRMAllocator, AfterProtectionEveryRequestComesFromMalloc) {
    TRMAllocator* a = TRMAllocatorCreate(64, 64);
    ASSERT_NE(a, nullptr);
    void* before = TRMAllocatorSafeAllocate(a, 8, TRMReadOnly);
    EXPECT_TRUE(inRegion(a->readOnly, before));
    EXPECT_TRUE(TRMAllocatorProtect(a));
    // The flag lies inside the pages being protected, so it has to be set before they become
    // read-only.
    EXPECT_TRUE(a->isProtected);
    EXPECT_TRUE(TRMAllocatorProtect(a)) << "a second call answers YES";
    EXPECT_FALSE(TRMAllocatorProtect(reinterpret_cast<TRMAllocator*>(16)));

    // Writable requests are covered too: that region still has room here, yet protection sends
    // both kinds to malloc.
    for (int kind : {TRMReadOnly, TRMWritable}) {
        void* after = TRMAllocatorSafeAllocate(a, 8, kind);
        EXPECT_FALSE(inRegion(a->readOnly, after) || inRegion(a->writable, after));
        free(after);
    }
}

}  // namespace
