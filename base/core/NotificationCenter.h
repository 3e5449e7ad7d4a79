// Named notifications delivered to observers by block or by member function.
// Any thread: an observer runs on the posting thread, or through its executor.
// Observers are not retained. A target that is an Object is held weakly; any other target,
// and a block's token, is removed by whoever added it (targets in their destructor).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

namespace base {

// What is posted: a name, the object that posts it (may be null) and user info.
// Immutable; the object is retained while the notification lives.
class Notification : public Object {
public:
    [[nodiscard]] static Ref<Notification> notificationWithName(std::string name, Object* object,
                                                                Value userInfo = Value());

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] Object* object() const { return _object; }
    // Null when none was given; otherwise usually a dictionary.
    [[nodiscard]] const Value& userInfo() const { return _userInfo; }
    [[nodiscard]] std::string description() const override;

private:
    Notification() = default;

    std::string _name;
    Object* _object = nullptr;
    Value _userInfo;
    // Null when the object was posted from its own destructor and could not be retained.
    Ref<Object> _objectRef;
};

// The token of a block observer; hand it to removeObserver. The centre keeps
// the observer registered until then, whether or not the token is kept.
class NotificationObserver : public Object {
public:
    NotificationObserver() = default;
};

class NotificationCenter : public Object {
public:
    using Block = std::function<void(Notification*)>;
    // Runs a delivery somewhere else (a dispatch queue's async, for example).
    using Executor = std::function<void(std::function<void()>)>;

    NotificationCenter() = default;
    ~NotificationCenter() override;

    // The process-wide centre; never destroyed.
    static NotificationCenter* defaultCenter();

    // An empty name observes every name; a null object observes every poster.
    // With an executor the block is handed to it; without, it runs on the posting thread.
    Ref<NotificationObserver> addObserverForName(std::string_view name, const Object* object, Executor queue,
                                                 Block block);

    // Calls target->method(notification); removeObserver takes the same pointer value.
    // A target that is an Object is held weakly and kept alive while it is told: once
    // it has died its registrations are skipped and dropped, since posts come on any
    // thread and its last release may race a call. Any other target is a plain
    // pointer: remove it (removeObserver(this)) before it dies.
    template <class T, class M>
    void addObserver(T* target, void (M::*method)(Notification*), std::string_view name, const Object* object) {
        static_assert(std::is_base_of_v<M, T>, "the method must belong to the target's class");
        if constexpr (std::is_convertible_v<T*, const Object*>) {
            add(static_cast<const void*>(target), name, object, nullptr,
                [weak = Weak<T>(target), method](Notification* n) {
                    const Ref<T> alive = weak.lock();
                    if (alive) (alive.get()->*method)(n);
                    return static_cast<bool>(alive);
                },
                nullptr);
        } else {
            add(static_cast<const void*>(target), name, object, nullptr,
                [target, method](Notification* n) {
                    (target->*method)(n);
                    return true;
                },
                nullptr);
        }
    }

    // Removes every registration of observer (a target or a token); it is not
    // called again, not even later in a post under way. A call already running
    // on another thread is not waited for: an observer of posts from other
    // threads hands its work to its own queue.
    void removeObserver(const void* observer);
    // Removes the registrations of observer for name (empty: any) and object (null: any).
    void removeObserver(const void* observer, std::string_view name, const Object* object);

    // Whether a post of name by object would now reach an observer. A poster that hands its post to
    // another thread asks first, so that a notification nobody observes wakes no thread.
    [[nodiscard]] bool hasObservers(std::string_view name, const Object* object);

    // Delivers to the observers registered when the post starts, in the order
    // they were added; an observer removed meanwhile is skipped.
    void postNotification(Notification* notification);
    void postNotificationName(std::string name, Object* object, Value userInfo = Value());

private:
    struct Entry;
    // Tells an observer; false when its target has died, so that its registration is dropped.
    using Delivery = std::function<bool(Notification*)>;

    void add(const void* target, std::string_view name, const Object* object, Executor queue, Delivery deliver,
             Ref<NotificationObserver> token);
    void drop(const std::shared_ptr<Entry>& entry);

    std::mutex _mutex;
    std::vector<std::shared_ptr<Entry>> _entries;  // Guarded by _mutex
};

}  // namespace base
