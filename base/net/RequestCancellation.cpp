/*
 * Holds at most one callback that ends the running request, and a cancelled flag that stays set
 * once raised.
 */
#include "base/net/RequestCancellation.h"

namespace base {

void RequestCancellation::cancel() {
    std::function<void()> end;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _cancelled = true;
        end = std::move(_end);
        _end = nullptr;
    }
    // Called outside the lock, since it may lead to done(), which takes the same mutex.
    if (end) end();
}

bool RequestCancellation::begin(std::function<void()> end) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_cancelled) return false;
    _end = std::move(end);
    return true;
}

void RequestCancellation::done() {
    std::lock_guard<std::mutex> lock(_mutex);
    _end = nullptr;
}

}  // namespace base
