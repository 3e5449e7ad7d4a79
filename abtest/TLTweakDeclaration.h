// How a program declares tweaks: entries in the "TLTweak" section of its own image, read once when
// the tweak store is made. Declarations are constant data; the loader runs once per process.
#pragma once

// One entry: the address of a variable holding the name, of the default value (in the type the
// encoding gives), of the minimum and maximum (or null) and of a variable holding the encoding.
struct TLTweakDeclaration {
    const char* const* name;
    const void* defaultValue;
    const void* minimumValue;
    const void* maximumValue;
    const char* const* encoding;
};

// Places a declaration in the section.
// The alignment is given so that the compiler adds no padding between entries. An optimising
// compiler may emit a file's variables in any order; no_reorder keeps them in the order written
// (the linker then keeps the order of the files).
#if defined(__GNUC__) && !defined(__clang__)
#define TL_TWEAK_SECTION __attribute__((used, no_reorder, section("TLTweak"), aligned(alignof(void*))))
#else
#define TL_TWEAK_SECTION __attribute__((used, section("TLTweak"), aligned(alignof(void*))))
#endif

class TLTweakStore;

// Adds the declared tweaks to store, skipping names it holds already. Returns how many were added.
int TLLoadDeclaredTweaks(TLTweakStore* store);
