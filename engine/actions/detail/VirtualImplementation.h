// The code that a virtual call of a member function would run on an object, read from the
// object's virtual table, so that a caller can tell once whether a class keeps an inherited
// implementation and then call that implementation directly. The layout is the one of the
// Itanium C++ ABI (GCC and Clang on Linux, in its generic and ARM forms); elsewhere the answer
// is null and callers keep to virtual calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gx::detail {

// Null when the layout is unknown or the member is not virtual. Single inheritance only.
template <class Class, class Method>
const void* virtualImplementation(const Class* object, Method Class::*method) {
#if defined(__GXX_ABI_VERSION)
    // A pointer to member function: a function pointer or virtual-table offset, and a this
    // adjustment.
    struct Representation {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    };
    static_assert(sizeof(method) == sizeof(Representation));
    Representation r;
    std::memcpy(&r, &method, sizeof r);
#if defined(__arm__) || defined(__aarch64__)
    // ARM keeps the "virtual" bit in the adjustment, the offset in the pointer.
    if ((r.adjustment & 1) == 0 || (r.adjustment >> 1) != 0) return nullptr;
    const uintptr_t offset = r.pointer;
#else
    if ((r.pointer & 1) == 0 || r.adjustment != 0) return nullptr;
    const uintptr_t offset = r.pointer - 1;
#endif
    const char* table = nullptr;
    std::memcpy(&table, static_cast<const void*>(object), sizeof table);
    const void* implementation = nullptr;
    std::memcpy(&implementation, table + offset, sizeof implementation);
    return implementation;
#else
    (void)object;
    (void)method;
    return nullptr;
#endif
}

}  // namespace gx::detail
