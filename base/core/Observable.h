// Observed properties: an Observable<T> announces every set (even of an equal value) to its
// observers with the old and the new value; setSilently changes it unannounced. An object that
// derives from ObservableObject lists its properties so that observers can find them by key.
// One thread at a time (the owner's). Observers may add and remove observations, their own
// included, while a change is announced. Observers are tags, not owned: remove them before they die.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// What observers find by key; the typed side is Observable<T>.
class ObservableBase {
public:
    explicit ObservableBase(std::string key) : _key(std::move(key)) {}
    virtual ~ObservableBase() = default;
    ObservableBase(const ObservableBase&) = delete;
    ObservableBase& operator=(const ObservableBase&) = delete;

    [[nodiscard]] const std::string& key() const { return _key; }
    // Removes every observation made with this tag; one removed during an announcement is not
    // called again, not even later in that announcement.
    virtual void removeObserver(const void* observer) = 0;
    [[nodiscard]] virtual size_t observerCount() const = 0;

private:
    std::string _key;
};

template <class T>
class Observable final : public ObservableBase {
public:
    using Handler = std::function<void(const T& oldValue, const T& newValue)>;

    explicit Observable(std::string key, T initial = T()) : ObservableBase(std::move(key)), _value(std::move(initial)) {}

    [[nodiscard]] const T& get() const { return _value; }

    // Stores the value and tells every observer registered when the set starts, in the order
    // they were added. A set from inside an observer announces itself at once (nested).
    void set(T value) {
        T oldValue = std::exchange(_value, std::move(value));
        const T newValue = _value;  // observers may set again meanwhile
        const auto snapshot = _entries;
        for (const auto& entry : snapshot) {
            if (!entry->removed) entry->handler(oldValue, newValue);
        }
    }
    void setSilently(T value) { _value = std::move(value); }

    // observer is the tag to remove by; the handler runs on the setting thread.
    void addObserver(const void* observer, Handler handler) {
        _entries.push_back(std::make_shared<Entry>(Entry{observer, std::move(handler)}));
    }
    void removeObserver(const void* observer) override {
        std::erase_if(_entries, [observer](const std::shared_ptr<Entry>& entry) {
            if (entry->observer != observer) return false;
            entry->removed = true;
            return true;
        });
    }
    [[nodiscard]] size_t observerCount() const override { return _entries.size(); }

private:
    struct Entry {
        const void* observer;
        Handler handler;
        bool removed = false;
    };
    T _value;
    // Shared so that an announcement under way keeps a removed entry (and its handler) alive.
    std::vector<std::shared_ptr<Entry>> _entries;
};

// A mixin for objects whose properties can be observed by key.
class ObservableObject {
public:
    ObservableObject() = default;
    virtual ~ObservableObject() = default;
    // The list points into the object itself.
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;

    // The property listed under key, or null.
    [[nodiscard]] ObservableBase* observableForKey(std::string_view key) const {
        const auto it = std::find_if(_observables.begin(), _observables.end(),
                                     [key](const ObservableBase* o) { return o->key() == key; });
        return it == _observables.end() ? nullptr : *it;
    }
    // The property under key if it holds a T, else null.
    template <class T>
    [[nodiscard]] Observable<T>* observable(std::string_view key) const {
        return dynamic_cast<Observable<T>*>(observableForKey(key));
    }
    // Removes observer from every listed property.
    void removeObserverFromAll(const void* observer) const {
        for (ObservableBase* o : _observables) o->removeObserver(observer);
    }

protected:
    // Lists properties that are members of the object itself (a later key shadows nothing: keys
    // are looked up first to last).
    void listObservables(std::initializer_list<ObservableBase*> observables) {
        _observables.insert(_observables.end(), observables);
    }

private:
    std::vector<ObservableBase*> _observables;
};

}  // namespace base
