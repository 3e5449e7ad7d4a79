/*
 * Hands out memory from one anonymous mapping that holds a writable region and a region that can
 * later be made read-only, with inaccessible guard pages around both. The allocator's own header
 * sits at the start of the second region, so protecting it freezes the header along with the
 * blocks. Allocation moves a cursor forward without a lock, and falls back to malloc when a region
 * is full or the allocator is null or protected. Fill the read-only region before calling protect.
 */
#include "crash/TRMAllocator.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crash/TRMSafe.h"
#include "crash/TRMSDKLog.h"

// Adds a page even to exact multiples: with 4096-byte pages, 1 gives 4096 and 4096 gives 8192.
size_t TRMAllocatorWritableRegionSize(size_t requested, size_t pageSize) {
    if (requested == 0) return 0;
    return (requested / pageSize + 1) * pageSize;
}

// The header is counted in, so a request of 0 still gets room for it.
size_t TRMAllocatorReadOnlyRegionSize(size_t requested, size_t pageSize) {
    return ((requested + sizeof(TRMAllocator)) / pageSize + 1) * pageSize;
}

TRMAllocator* TRMAllocatorCreate(size_t writableSize, size_t readOnlySize) {
    const size_t page = TRMHostGetPageSize();
    const size_t writable = TRMAllocatorWritableRegionSize(writableSize, page);
    const size_t readOnly = TRMAllocatorReadOnlyRegionSize(readOnlySize, page);
    // The three extra pages are the guards. With 4096-byte pages, 8192 writable and 4096
    // read-only, the total is 24576: writable starts at 4096, read-only at 16384, and the last
    // guard at 20480.
    const size_t total = writable + readOnly + 3 * page;

    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
    if (mapping == MAP_FAILED) {
        TRMSDKLog("%s: Mapping failed %s\n", __func__, TRMErrorText(errno));
        return nullptr;
    }
    char* base = static_cast<char*>(mapping);
    char* writableStart = base + page;
    char* readOnlyStart = writableStart + writable + page;
    TRMSDKLog("%s: Mapping: %p %p %p, total: %zu K\n", __func__, base, writableStart, readOnlyStart, total >> 10);

    if (mprotect(base, page, PROT_NONE) != 0) {
        TRMSDKLog("%s: First guard protection failed %s\n", __func__, TRMErrorText(errno));
        return nullptr;
    }
    if (mprotect(writableStart + writable, page, PROT_NONE) != 0) {
        TRMSDKLog("%s: Middle guard protection failed %s\n", __func__, TRMErrorText(errno));
        return nullptr;
    }
    if (mprotect(readOnlyStart + readOnly, page, PROT_NONE) != 0) {
        TRMSDKLog("%s: Last guard protection failed %s\n", __func__, TRMErrorText(errno));
        return nullptr;
    }

    auto* allocator = reinterpret_cast<TRMAllocator*>(readOnlyStart);
    allocator->base = base;
    allocator->isProtected = false;
    allocator->writable = {static_cast<uint32_t>(writable), writableStart, writableStart};
    // The cursor starts past the header so that no block overwrites it.
    allocator->readOnly = {static_cast<uint32_t>(readOnly), readOnlyStart, readOnlyStart + sizeof(TRMAllocator)};
    TRMSDKLog("%s: Allocator successfully created %p", __func__, allocator);
    return allocator;
}

void* TRMAllocatorSafeAllocateFromRegion(TRMAllocatorRegion* region, size_t size) {
    for (;;) {
        char* old = __atomic_load_n(&region->cursor, __ATOMIC_SEQ_CST);
        // Compared as room left, so a huge size cannot wrap around and pass.
        if (size > region->size - static_cast<size_t>(old - region->start)) {
            TRMSDKLog("%s: Unable to allocate sufficient memory, falling back to malloc\n", __func__);
            // A malloc block lies outside the mapping, so TRMAllocatorProtect does not cover it.
            return malloc(size);
        }
        // Fails if another thread moved the cursor since the load; the loop then reads it again
        // and rechecks the room.
        if (__atomic_compare_exchange_n(&region->cursor, &old, old + size, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
            return old;
        }
    }
}

void* TRMAllocatorSafeAllocate(TRMAllocator* allocator, size_t size, int type) {
    if (!allocator) {
        TRMSDKLog("%s: Allocator invalid, falling back to malloc\n", __func__);
        return malloc(size);
    }
    // Both cursors live in the header, so moving either one after protection would write to a
    // read-only page.
    if (allocator->isProtected) {
        TRMSDKLog("%s: Allocator already protected, falling back to malloc\n", __func__);
        return malloc(size);
    }
    switch (type) {
        case TRMWritable: return TRMAllocatorSafeAllocateFromRegion(&allocator->writable, size);
        case TRMReadOnly: return TRMAllocatorSafeAllocateFromRegion(&allocator->readOnly, size);
        default: return nullptr;
    }
}

bool TRMAllocatorProtect(TRMAllocator* allocator) {
    if (!TRMIsValidAddress(allocator)) {
        TRMSDKLog("%s: Invalid allocator", __func__);
        return false;
    }
    if (allocator->isProtected) {
        TRMSDKLog("%s: Write protection already enabled", __func__);
        return true;
    }
    // The flag lies in the pages about to become read-only, so it has to be set before mprotect.
    allocator->isProtected = true;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return mprotect(allocator->readOnly.start, allocator->readOnly.size, PROT_READ) == 0;
}
