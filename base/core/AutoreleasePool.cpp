#include "base/core/AutoreleasePool.h"

#include <memory>

#include "base/core/Object.h"

namespace base {
namespace {

thread_local AutoreleasePool* tInnermost = nullptr;

// Catches autoreleases on threads that never made a pool of their own.
AutoreleasePool& implicitPool() {
    thread_local std::unique_ptr<AutoreleasePool> pool;
    if (!pool) {
        // Made outside the nesting so that it never becomes the innermost.
        AutoreleasePool* saved = tInnermost;
        pool = std::make_unique<AutoreleasePool>();
        tInnermost = saved;
    }
    return *pool;
}

}  // namespace

AutoreleasePool::AutoreleasePool() : _outer(tInnermost) { tInnermost = this; }

AutoreleasePool::~AutoreleasePool() {
    drain();
    if (tInnermost == this) tInnermost = _outer;
}

void AutoreleasePool::drain() {
    // Releasing may autorelease more objects into this pool; keep going.
    while (!_objects.empty()) {
        std::vector<const Object*> batch;
        batch.swap(_objects);
        for (const Object* obj : batch) obj->release();
    }
}

void AutoreleasePool::add(const Object* obj) {
    AutoreleasePool* pool = tInnermost ? tInnermost : &implicitPool();
    pool->_objects.push_back(obj);
}

}  // namespace base
