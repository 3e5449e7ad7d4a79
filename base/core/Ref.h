// Owning and weak handles to base::Object subclasses.
// Ref<T> retains on copy and releases on destruction; Weak<T> zeroes when the
// object dies and hands out a Ref<T> through lock(). Both are thread-safe to
// copy; a single handle is not meant to be written by two threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include "base/core/Object.h"

namespace base {

template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Borrows p and takes a reference of its own.
    Ref(T* p) noexcept : _p(p) {
        if (_p) _p->retain();
    }
    Ref(const Ref& o) noexcept : Ref(o._p) {}
    Ref(Ref&& o) noexcept : _p(std::exchange(o._p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) noexcept : Ref(o.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& o) noexcept : _p(o.detach()) {}
    ~Ref() {
        if (_p) _p->release();
    }

    Ref& operator=(Ref o) noexcept {
        std::swap(_p, o._p);
        return *this;
    }

    // Takes over a reference the caller already owns (a fresh `new T`).
    [[nodiscard]] static Ref adopt(T* p) noexcept {
        Ref r;
        r._p = p;
        return r;
    }
    // Gives up ownership without releasing; the caller now owns the reference.
    [[nodiscard]] T* detach() noexcept { return std::exchange(_p, nullptr); }
    void reset() noexcept { Ref().swap(*this); }
    void swap(Ref& o) noexcept { std::swap(_p, o._p); }

    // Hands this reference to the current autorelease pool and returns the
    // borrowed pointer, valid until the pool drains.
    T* autorelease() noexcept {
        T* p = detach();
        if (p) p->autorelease();
        return p;
    }

    [[nodiscard]] T* get() const noexcept { return _p; }
    T* operator->() const noexcept { return _p; }
    T& operator*() const noexcept { return *_p; }
    explicit operator bool() const noexcept { return _p != nullptr; }
    operator T*() const noexcept { return _p; }

    template <class U>
    bool operator==(const Ref<U>& o) const noexcept { return _p == o.get(); }
    bool operator==(std::nullptr_t) const noexcept { return _p == nullptr; }

private:
    T* _p = nullptr;
};

// Allocates a T and returns the only reference to it.
template <class T, class... Args>
[[nodiscard]] Ref<T> make(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

// The checked downcast of a Ref; empty when the object is not a T.
template <class T, class U>
[[nodiscard]] Ref<T> dynamic_ref_cast(const Ref<U>& r) {
    return Ref<T>(dynamic_cast<T*>(r.get()));
}

namespace detail {
// Shared between an object and its weak handles; outlives the object while
// any weak handle remains.
struct WeakControl {
    std::atomic<uint32_t> handles{1};  // the object's own reference counts as one
    std::mutex mutex;
    const Object* object;  // Guarded by mutex; null once the object dies.

    explicit WeakControl(const Object* o) : object(o) {}
    void retainHandle() { handles.fetch_add(1, std::memory_order_relaxed); }
    void releaseHandle() {
        if (handles.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // A strong reference if the object is still alive, else null.
    const Object* lock() {
        std::lock_guard<std::mutex> guard(mutex);
        if (object && object->tryRetain()) return object;
        return nullptr;
    }
};
}  // namespace detail

template <class T>
class Weak {
public:
    Weak() noexcept = default;
    Weak(std::nullptr_t) noexcept {}
    Weak(T* p) { assign(p); }
    Weak(const Ref<T>& r) { assign(r.get()); }
    Weak(const Weak& o) noexcept : _control(o._control), _p(o._p) {
        if (_control) _control->retainHandle();
    }
    Weak(Weak&& o) noexcept : _control(std::exchange(o._control, nullptr)), _p(std::exchange(o._p, nullptr)) {}
    ~Weak() {
        if (_control) _control->releaseHandle();
    }
    Weak& operator=(Weak o) noexcept {
        std::swap(_control, o._control);
        std::swap(_p, o._p);
        return *this;
    }

    // The object if it is still alive.
    [[nodiscard]] Ref<T> lock() const {
        if (!_control || !_control->lock()) return nullptr;
        return Ref<T>::adopt(_p);
    }
    [[nodiscard]] bool expired() const { return !lock(); }
    // The raw pointer, for identity comparisons only; may dangle.
    [[nodiscard]] T* unsafeGet() const noexcept { return _control ? _p : nullptr; }
    void reset() { Weak().swap(*this); }
    void swap(Weak& o) noexcept {
        std::swap(_control, o._control);
        std::swap(_p, o._p);
    }

private:
    void assign(T* p) {
        if (!p) return;
        _control = p->weakControl();
        _control->retainHandle();
        _p = p;
    }

    detail::WeakControl* _control = nullptr;
    T* _p = nullptr;
};

}  // namespace base

template <class T>
struct std::hash<base::Ref<T>> {
    size_t operator()(const base::Ref<T>& r) const noexcept { return std::hash<T*>()(r.get()); }
};
