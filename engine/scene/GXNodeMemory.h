// Where nodes live: size classes of whole cache lines carved from 2 MiB blocks that the kernel is
// asked to back with huge pages, so that a frame touching thousands of nodes (moving sprites) walks
// few pages and finds them packed, rather than scattered between the allocator's headers. Freed
// places are kept for nodes of the same class; the blocks stay for the life of the process. Any
// thread. Under the address sanitizer every node goes to the global allocator, so that it still
// sees each node's use after free.
#pragma once

#include <cstddef>

namespace gx {

// At least `alignment` (at most 64) aligned; throws std::bad_alloc when memory runs out.
[[nodiscard]] void* allocateNodeMemory(std::size_t size, std::size_t alignment);
void freeNodeMemory(void* memory, std::size_t size, std::size_t alignment) noexcept;
// False under the address sanitizer, where nodes go to the global allocator.
[[nodiscard]] bool nodeMemoryIsPooled();

}  // namespace gx
