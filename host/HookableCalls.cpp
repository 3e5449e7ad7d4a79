/*
 * Keeps one observer in an atomic pointer and passes reported calls on to it.
 */
#include "host/HookableCalls.h"

#include <atomic>

namespace host::HookableCalls {
namespace {
std::atomic<Observer> installed{nullptr};
}  // namespace

void setObserver(Observer observer) { installed.store(observer, std::memory_order_release); }

void didCall(base::Object* receiver, std::string_view selector, std::span<const base::Value> arguments) {
    // Loaded once, so a concurrent setObserver(nullptr) cannot empty it between test and call.
    if (Observer observer = installed.load(std::memory_order_acquire)) observer(receiver, selector, arguments);
}

}  // namespace host::HookableCalls
