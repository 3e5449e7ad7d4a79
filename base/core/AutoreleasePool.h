// A scope that releases the objects autoreleased into it when it drains.
// Pools nest per thread; autorelease() goes to the innermost one. A thread
// with no pool collects into an implicit one drained when the thread exits.
// Thread-confined: a pool belongs to the thread that made it.
#pragma once

#include <cstddef>
#include <vector>

namespace base {

class Object;

class AutoreleasePool {
public:
    AutoreleasePool();
    ~AutoreleasePool();  // drains
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    // Releases everything added so far, including objects autoreleased by
    // the releases themselves; the pool stays usable.
    void drain();
    [[nodiscard]] size_t size() const { return _objects.size(); }

    // Adds obj to the current thread's innermost pool.
    static void add(const Object* obj);

private:
    std::vector<const Object*> _objects;
    AutoreleasePool* _outer;
};

}  // namespace base
