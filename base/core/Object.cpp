#include "base/core/Object.h"

#include <cxxabi.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "base/core/AutoreleasePool.h"
#include "base/core/Ref.h"

namespace base {

Object::~Object() {
    // A weak control outlives us only as long as weak handles hold it. Weak handles see null from here
    // on, also one made after the last release (a destructor handing out a weak reference to its own
    // object, to work it schedules while stopping): release() had no control to clear then.
    if (auto* control = _weak.load(std::memory_order_acquire)) {
        {
            std::lock_guard<std::mutex> guard(control->mutex);
            control->object = nullptr;
        }
        control->releaseHandle();
    }
}

void Object::retain() const {
    [[maybe_unused]] const uint32_t before = _refs.fetch_add(1, std::memory_order_relaxed);
    assert(before > 0 && "retain of a dead object");
}

bool Object::tryRetain() const {
    uint32_t n = _refs.load(std::memory_order_relaxed);
    while (n != 0) {
        if (_refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void Object::release() const {
    const uint32_t before = _refs.fetch_sub(1, std::memory_order_acq_rel);
    assert(before > 0 && "over-release");
    if (before != 1) return;
    // A weak handle racing in lock() either retained before we reached 0 (and we did not get here) or
    // fails on the count of 0 until the destructor clears its control.
    delete this;
}

Object* Object::autorelease() {
    AutoreleasePool::add(this);
    return this;
}

detail::WeakControl* Object::weakControl() const {
    detail::WeakControl* control = _weak.load(std::memory_order_acquire);
    if (control) return control;
    auto fresh = std::make_unique<detail::WeakControl>(this);
    if (_weak.compare_exchange_strong(control, fresh.get(), std::memory_order_acq_rel)) return fresh.release();
    return control;  // another thread won the race
}

std::string Object::className() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

std::string Object::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

}  // namespace base
