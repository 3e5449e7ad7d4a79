/*
 * Keeps one process-wide hook and a generation count by which each thread notices a change.
 */
#include "base/thread/ThreadHook.h"

#include <atomic>
#include <cstdint>

namespace base {
namespace {

std::atomic<ThreadHook> gHook{nullptr};
std::atomic<uint64_t> gGeneration{0};

}  // namespace

void setThreadHook(ThreadHook hook) {
    gHook.store(hook, std::memory_order_release);
    // Comes after the store, so whoever sees the new count sees its hook too.
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void runThreadHook() {
    thread_local uint64_t seen = 0;
    const uint64_t generation = gGeneration.load(std::memory_order_acquire);
    if (seen == generation) return;
    // Set before the call, so a hook that re-enters here returns at once.
    seen = generation;
    if (ThreadHook hook = gHook.load(std::memory_order_acquire)) hook();
}

}  // namespace base
