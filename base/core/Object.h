// The root of every reference-counted class: an intrusive, atomic count with
// retain/release/autorelease, a readable count, zeroing weak references and a
// description. Any thread; the count is atomic, the object itself is not.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace base {

namespace detail {
struct WeakControl;
}

class Object {
public:
    // A new object starts with a count of 1, owned by whoever made it
    // (usually a Ref<T> through base::make or Ref<T>::adopt).
    Object() = default;
    virtual ~Object();

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    void retain() const;
    // Destroys the object when the count reaches 0.
    void release() const;
    // Hands one reference to the current thread's innermost autorelease pool,
    // which releases it when drained. Returns this for chaining.
    Object* autorelease();
    [[nodiscard]] uint32_t retainCount() const { return _refs.load(std::memory_order_acquire); }

    // "<ClassName: 0x...>" unless a subclass says more.
    [[nodiscard]] virtual std::string description() const;
    // The unqualified, demangled name of the dynamic class.
    [[nodiscard]] std::string className() const;

private:
    friend struct detail::WeakControl;
    template <class T> friend class Weak;

    // Increments the count unless it is already 0 (the object is dying).
    bool tryRetain() const;
    detail::WeakControl* weakControl() const;

    // The count last, so that a derived class's first 4-byte member fills the 4 bytes after it.
    mutable std::atomic<detail::WeakControl*> _weak{nullptr};
    mutable std::atomic<uint32_t> _refs{1};
};

}  // namespace base
