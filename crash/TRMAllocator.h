// Crash-time memory: one guarded mapping split into a writable and a later read-only region.
// Any thread (lock-free bump allocation); protect once, after set-up. Never freed.
// The allocator record lives at the start of its own read-only region.
#pragma once

#include <cstddef>
#include <cstdint>

struct TRMAllocatorRegion {
    uint32_t size;   // usable bytes
    char* start;
    char* cursor;    // only grows; changed by compare-and-swap
};

struct TRMAllocator {
    void* base;
    bool isProtected;
    TRMAllocatorRegion writable;
    TRMAllocatorRegion readOnly;
};

enum TRMAllocationType { TRMReadOnly = 0, TRMWritable = 1 };

// Region sizes for a request, in whole pages (an exact multiple still gains one page).
size_t TRMAllocatorWritableRegionSize(size_t requested, size_t pageSize);
size_t TRMAllocatorReadOnlyRegionSize(size_t requested, size_t pageSize);

TRMAllocator* TRMAllocatorCreate(size_t writableSize, size_t readOnlySize);
// Never NULL for TRMReadOnly and TRMWritable: falls back to malloc when a region is
// exhausted or already protected.
void* TRMAllocatorSafeAllocate(TRMAllocator* allocator, size_t size, int type);
void* TRMAllocatorSafeAllocateFromRegion(TRMAllocatorRegion* region, size_t size);
bool TRMAllocatorProtect(TRMAllocator* allocator);
