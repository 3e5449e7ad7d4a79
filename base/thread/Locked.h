// One field read or written under a lock: the small accessors of objects whose fields share one mutex.
#pragma once

#include <mutex>
#include <utility>

namespace base {

// A copy of field, taken while mutex is held.
template <class Mutex, class T>
[[nodiscard]] T lockedCopy(Mutex& mutex, const T& field) {
    std::lock_guard<Mutex> lock(mutex);
    return field;
}

// Assigns value to field while mutex is held.
template <class Mutex, class T, class U>
void lockedAssign(Mutex& mutex, T& field, U&& value) {
    std::lock_guard<Mutex> lock(mutex);
    field = std::forward<U>(value);
}

}  // namespace base
