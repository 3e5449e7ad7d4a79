/*
 * Keeps one process-wide table from a method to the record of its named blocks, and runs those
 * blocks once a call of the method is reported. Swizzling and unswizzling look the method up in
 * TLRuntime, then put a changed copy of its record in the table under the registry's lock. A
 * reported call enters at didCall, which gathers the records along the receiver's class chain
 * under that lock and runs the blocks after letting it go.
 */
#include "abtest/TLSwizzler.h"

#include <memory>
#include <mutex>

#include "base/text/Format.h"
#include "base/value/Exception.h"
#include "host/HookableCalls.h"

namespace {

constexpr const char* kSwizzleException = "SwizzleException";

// Keyed by the method, not by class and selector, so a subclass that merely inherits a method
// shares its superclass's entry until it gets a method of its own.
struct Registry {
    std::mutex mutex;
    std::map<const TLMethod*, std::shared_ptr<TLSwizzle>> swizzles;
};

// The registry is never destroyed, so a call reported while the process exits still finds a live
// mutex and table.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// The caller holds the registry's lock. A null or unswizzled method is not in the table and
// changes nothing.
void forget(Registry& r, const TLMethod* method) {
    auto it = r.swizzles.find(method);
    if (it == r.swizzles.end()) return;
    // Read before the erase, which may free the record.
    const bool added = it->second->addedMethod;
    r.swizzles.erase(it);
    // The class inherits the method again, swizzled or not.
    if (added) TLRuntime::removeMethod(method);
}

}  // namespace

std::string TLSwizzle::description() const {
    std::string lines;
    for (const auto& [name, block] : blocks) lines += "\t" + name + " : block\n";
    return base::checkedFormat("Swizzle on %s::%s [\n%s]", cls ? cls->name().c_str() : "", selector.c_str(), lines.c_str());
}

namespace TLSwizzler {

void swizzleSelector(std::string_view selector, const TLClass* cls, TLSwizzleBlock block, std::string name) {
    const TLMethod* method = cls ? TLRuntime::instanceMethod(cls, selector) : nullptr;
    if (!method) {
        base::Exception::raise(kSwizzleException, base::checkedFormat("Cannot find method for %.*s on %s", int(selector.size()),
                                                                      selector.data(), cls ? cls->name().c_str() : "(null)"));
    }
    // The count includes the receiver and the selector, so 2 to 4 means a method of none to two
    // arguments.
    const size_t numArgs = method->numberOfArguments();
    if (numArgs < 2 || numArgs > 4) {
        base::Exception::raise(kSwizzleException, base::checkedFormat("Cannot swizzle method with %d args", int(numArgs)));
    }
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    bool added = false;
    // The method found belongs to a superclass: cls gets its own, and that one becomes the key.
    // Keeping the inherited one would run the block for every other subclass too.
    if (method->methodClass() != cls) {
        method = TLRuntime::addMethod(cls, method);
        if (!method) {
            base::Exception::raise(kSwizzleException,
                                   base::checkedFormat("Could not add swizzled for %s::%.*s, even though it didn't already exist locally",
                                                       cls->name().c_str(), int(selector.size()), selector.data()));
        }
        added = true;
    }
    // A second swizzle finds the method cls now owns, so added is false then; the flag set with
    // the first record is kept, and the last unswizzle still removes the method.
    auto& swizzle = r.swizzles[method];
    if (!swizzle) {
        swizzle = std::make_shared<TLSwizzle>();
        swizzle->cls = cls;
        swizzle->selector = std::string(selector);
        swizzle->numArgs = numArgs;
        swizzle->addedMethod = added;
    }
    // Copy on write: calls running on other threads keep the record they took.
    auto updated = std::make_shared<TLSwizzle>(*swizzle);
    updated->blocks[std::move(name)] = std::move(block);
    swizzle = std::move(updated);
}

// Looks only at a method cls owns, so a superclass's swizzle is left alone. A name that is not
// there leaves the other blocks in place.
void unswizzleSelector(std::string_view selector, const TLClass* cls, std::string_view name) {
    const TLMethod* method = TLRuntime::ownMethod(cls, selector);
    if (!method) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.swizzles.find(method);
    if (it == r.swizzles.end()) return;
    auto updated = std::make_shared<TLSwizzle>(*it->second);
    if (!name.empty()) updated->blocks.erase(std::string(name));
    if (name.empty() || updated->blocks.empty()) {
        forget(r, method);
    } else {
        it->second = std::move(updated);
    }
}

void unswizzleSelector(std::string_view selector, const TLClass* cls) {
    const TLMethod* method = TLRuntime::ownMethod(cls, selector);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    forget(r, method);
}

bool isLocallyDefinedMethod(std::string_view selector, const TLClass* cls) { return TLRuntime::ownMethod(cls, selector) != nullptr; }

bool canSwizzleSelector(std::string_view selector, const TLClass* cls) {
    const TLMethod* method = cls ? TLRuntime::instanceMethod(cls, selector) : nullptr;
    return method && method->numberOfArguments() >= 2 && method->numberOfArguments() <= 4;
}

// The pointer does not keep the record alive: use it before the method is swizzled or unswizzled
// again, as either replaces or drops the record.
const TLSwizzle* swizzleForMethod(const TLMethod* method) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.swizzles.find(method);
    return it == r.swizzles.end() ? nullptr : it->second.get();
}

void didCall(base::Object* receiver, std::string_view selector, std::span<const base::Value> arguments) {
    std::vector<std::shared_ptr<TLSwizzle>> chain;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (r.swizzles.empty()) return;
    }
    // Each round jumps to the superclass of the class that defines the method, not of cls, so an
    // inherited method is met once and its blocks run once.
    for (const TLClass* cls = TLClass::of(receiver); cls;) {
        const TLMethod* method = TLRuntime::instanceMethod(cls, selector);
        if (!method) break;
        {
            auto& r = registry();
            std::lock_guard lock(r.mutex);
            if (auto it = r.swizzles.find(method); it != r.swizzles.end()) chain.push_back(it->second);
        }
        cls = method->methodClass()->superclass();
    }
    // The lock is free here, so a block may itself swizzle or unswizzle; this call goes on with
    // the records gathered. The chain runs from subclass to superclass and is walked backwards:
    // with records for SwizzleDerived and SwizzleBase, the latter's blocks go first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const auto& [name, block] : (*it)->blocks) block(receiver, selector, arguments);
    }
}

void install() {
    host::HookableCalls::setObserver(
        [](base::Object* receiver, std::string_view selector, std::span<const base::Value> arguments) {
            didCall(receiver, selector, arguments);
        });
}

}  // namespace TLSwizzler
