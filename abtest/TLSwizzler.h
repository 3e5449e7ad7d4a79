// Named blocks that run after a registered method, with its receiver and arguments: how bindings see
// controls move and table rows chosen, how variant actions reach views that appear later and how the
// designer link sees tracked events. Methods are those of TLRuntime; calls reach the blocks when made
// by name (TLInvocation) or reported by the layer that owns them (host::HookableCalls). The original
// always runs first. Swizzling: main thread; calls from any thread.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "abtest/TLRuntime.h"
#include "base/core/Object.h"
#include "base/value/Value.h"

using TLSwizzleBlock = std::function<void(base::Object* receiver, std::string_view selector,
                                          std::span<const base::Value> arguments)>;

// One swizzled method: its class (which owns or was given the method), the selector and the blocks by name.
struct TLSwizzle {
    const TLClass* cls = nullptr;
    std::string selector;
    size_t numArgs = 0;
    std::map<std::string, TLSwizzleBlock> blocks;
    // Whether the method was added to cls by the swizzle (it inherited it before).
    bool addedMethod = false;

    // "Swizzle on <class>::<selector> [\n\t<name> : block\n…]".
    [[nodiscard]] std::string description() const;
};

namespace TLSwizzler {

// Adds (or replaces, by name) a block after the method of selector on cls, own or inherited. An
// inherited method gets a method of cls's own, so the superclass is untouched. Raises
// "SwizzleException" when cls has no such method or it takes more than two arguments.
void swizzleSelector(std::string_view selector, const TLClass* cls, TLSwizzleBlock block, std::string name);
// Removes the named block; with none left (or an empty name) the method is as before the swizzle.
void unswizzleSelector(std::string_view selector, const TLClass* cls, std::string_view name);
void unswizzleSelector(std::string_view selector, const TLClass* cls);
[[nodiscard]] bool isLocallyDefinedMethod(std::string_view selector, const TLClass* cls);
// Whether swizzleSelector would accept selector on cls, for callers that must not raise.
[[nodiscard]] bool canSwizzleSelector(std::string_view selector, const TLClass* cls);
// The record of a method; null when it is not swizzled.
[[nodiscard]] const TLSwizzle* swizzleForMethod(const TLMethod* method);

// After receiver's selector ran: the blocks of every swizzled method of receiver's class chain for
// selector, the superclasses' first (an added method runs the inherited one, swizzled or not).
void didCall(base::Object* receiver, std::string_view selector, std::span<const base::Value> arguments);

// Routes the view layer's and analytics' reported calls here; once per process.
void install();

}  // namespace TLSwizzler
