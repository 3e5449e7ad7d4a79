/*
 * Keeps a mutex-guarded list of registrations and delivers each post to those that match. A post
 * copies the matching entries under the lock and calls them after releasing it, so observers may
 * add, remove or post from inside a call. Because entries are shared with running posts and queued
 * tasks, removal both takes an entry off the list and sets its flag, which is checked right before
 * delivery.
 */
#include "base/core/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace base {

Ref<Notification> Notification::notificationWithName(std::string name, Object* object, Value userInfo) {
    Ref<Notification> n = Ref<Notification>::adopt(new Notification);
    n->_name = std::move(name);
    n->_object = object;
    n->_userInfo = std::move(userInfo);
    // An object posting from its destructor has a count of 0 and cannot be retained.
    if (object && object->retainCount() > 0) n->_objectRef = Ref<Object>(object);
    return n;
}

std::string Notification::description() const {
    std::string text = "<Notification: name = " + _name + ", object = ";
    text += _object ? _object->description() : "(null)";
    if (!_userInfo.isNull()) text += ", userInfo = " + _userInfo.description();
    return text + ">";
}

// One registration. Shared ownership keeps it valid for posts and queued tasks that still hold it
// after it has left the list.
struct NotificationCenter::Entry {
    const void* target;
    std::string name;  // empty: any name
    const Object* object;  // null: any poster
    Executor queue;
    Delivery deliver;
    Ref<NotificationObserver> token;  // block observers only
    std::atomic<bool> removed{false};

    // An entry for name "A" and a null object matches "A" from any poster, but not "B". The poster
    // is compared by address only and never dereferenced.
    bool matches(std::string_view postedName, const Object* poster) const {
        return (name.empty() || name == postedName) && (!object || object == poster);
    }
    // False when the target has died.
    bool call(Notification* n) const { return removed.load(std::memory_order_acquire) || deliver(n); }
};

NotificationCenter::~NotificationCenter() = default;

NotificationCenter* NotificationCenter::defaultCenter() {
    // Leaked on purpose: posts may come from other static destructors at exit.
    static NotificationCenter* center = new NotificationCenter;
    return center;
}

Ref<NotificationObserver> NotificationCenter::addObserverForName(std::string_view name, const Object* object,
                                                                 Executor queue, Block block) {
    // The token's address serves as the target that removeObserver compares. The entry holds a
    // reference to the token, so no other object can take that address while the registration
    // exists.
    Ref<NotificationObserver> token = make<NotificationObserver>();
    Delivery deliver = [block = std::move(block)](Notification* n) {
        block(n);
        // Blocks have no target that could die, so they report success and are never dropped by a
        // post.
        return true;
    };
    add(token.get(), name, object, std::move(queue), std::move(deliver), token);
    return token;
}

void NotificationCenter::add(const void* target, std::string_view name, const Object* object, Executor queue,
                             Delivery deliver, Ref<NotificationObserver> token) {
    auto entry = std::make_shared<Entry>();
    entry->target = target;
    entry->name = std::string(name);
    entry->object = object;
    entry->queue = std::move(queue);
    entry->deliver = std::move(deliver);
    entry->token = std::move(token);
    std::lock_guard<std::mutex> guard(_mutex);
    _entries.push_back(std::move(entry));
}

// The empty name and null object act as wildcards, so every registration of the observer goes.
void NotificationCenter::removeObserver(const void* observer) { removeObserver(observer, {}, nullptr); }

void NotificationCenter::removeObserver(const void* observer, std::string_view name, const Object* object) {
    if (!observer) return;
    std::vector<std::shared_ptr<Entry>> removed;  // released after the lock
    std::lock_guard<std::mutex> guard(_mutex);
    // The partition must be stable because list order is delivery order for the observers that
    // remain. The filter compares registered names exactly: removing "A" leaves an entry that was
    // registered for any name.
    auto gone = std::stable_partition(_entries.begin(), _entries.end(), [&](const std::shared_ptr<Entry>& e) {
        const bool match = e->target == observer && (name.empty() || e->name == name) &&
                           (!object || e->object == object);
        return !match;
    });
    for (auto it = gone; it != _entries.end(); ++it) {
        (*it)->removed.store(true, std::memory_order_release);
        removed.push_back(std::move(*it));
    }
    _entries.erase(gone, _entries.end());
}

void NotificationCenter::drop(const std::shared_ptr<Entry>& entry) {
    // The flag stops other posts that have already copied this entry. If two posts drop the same
    // entry, the second erase finds nothing and does no harm.
    entry->removed.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> guard(_mutex);
    std::erase(_entries, entry);
}

bool NotificationCenter::hasObservers(std::string_view name, const Object* object) {
    std::lock_guard<std::mutex> guard(_mutex);
    return std::any_of(_entries.begin(), _entries.end(),
                       [&](const std::shared_ptr<Entry>& e) { return e->matches(name, object); });
}

void NotificationCenter::postNotification(Notification* notification) {
    if (!notification) return;
    // Holds the notification for the whole post; queued tasks copy this reference and may run
    // after the caller has let go.
    const Ref<Notification> keep(notification);
    std::vector<std::shared_ptr<Entry>> targets;
    {
        // Only the matching happens under the lock. The mutex is not recursive, so an observer
        // calling back into the centre would deadlock if it were still held during delivery.
        std::lock_guard<std::mutex> guard(_mutex);
        for (const auto& e : _entries) {
            if (e->matches(notification->name(), notification->object())) targets.push_back(e);
        }
    }
    for (const auto& e : targets) {
        if (e->queue) {
            // The result is not needed here: only block observers have an executor, and their
            // delivery returns true.
            e->queue([e, keep] { e->call(keep.get()); });
        } else if (!e->call(notification)) {
            drop(e);
        }
    }
}

void NotificationCenter::postNotificationName(std::string name, Object* object, Value userInfo) {
    postNotification(Notification::notificationWithName(std::move(name), object, std::move(userInfo)).get());
}

}  // namespace base
