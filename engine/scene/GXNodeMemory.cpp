#include "engine/scene/GXNodeMemory.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

namespace gx {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kLine = 64;
constexpr std::size_t kBlock = std::size_t(2) << 20;  // one huge page
// Larger nodes are few; they go to the global allocator.
constexpr std::size_t kLargest = 2048;
constexpr std::size_t kClasses = kLargest / kLine;

struct FreePlace {
    FreePlace* next;
};

class NodeMemory {
public:
    void* allocate(std::size_t size) {
        const std::size_t index = (size + kLine - 1) / kLine - 1;
        const std::size_t rounded = (index + 1) * kLine;
        std::lock_guard lock(_mutex);
        if (FreePlace* place = _free[index]) {
            _free[index] = place->next;
            return place;
        }
        if (_end - _next < std::ptrdiff_t(rounded)) newBlock();
        void* place = _next;
        _next += rounded;
        return place;
    }

    void free(void* memory, std::size_t size) noexcept {
        const std::size_t index = (size + kLine - 1) / kLine - 1;
        std::lock_guard lock(_mutex);
        _free[index] = ::new (memory) FreePlace{_free[index]};
    }

private:
    // The rest of the current block is dropped: less than the largest node.
    void newBlock() {
        void* block = ::operator new(kBlock, std::align_val_t(kBlock));
        // Only a hint: without huge pages the block works as well, on small ones.
        madvise(block, kBlock, MADV_HUGEPAGE);
        _next = static_cast<char*>(block);
        _end = _next + kBlock;
    }

    std::mutex _mutex;
    std::array<FreePlace*, kClasses> _free{};
    char* _next = nullptr;
    char* _end = nullptr;
};

NodeMemory& nodeMemory() {
    // Never destroyed: nodes may be freed during the process's exit, after any static's destructor.
    static NodeMemory* memory = new NodeMemory;
    return *memory;
}

// An empty size has no class (it would index before the first); the global allocator takes it.
bool pooled(std::size_t size, std::size_t alignment) {
    return kPooled && size > 0 && size <= kLargest && alignment <= kLine;
}

}  // namespace

bool nodeMemoryIsPooled() { return kPooled; }

void* allocateNodeMemory(std::size_t size, std::size_t alignment) {
    if (pooled(size, alignment)) return nodeMemory().allocate(size);
    return ::operator new(size, std::align_val_t(alignment));
}

void freeNodeMemory(void* memory, std::size_t size, std::size_t alignment) noexcept {
    if (!memory) return;
    if (pooled(size, alignment)) {
        nodeMemory().free(memory, size);
        return;
    }
    // The unsized form: sized deallocation is off by default in some compilers (clang before 17).
    ::operator delete(memory, std::align_val_t(alignment));
}

}  // namespace gx
