/*
 * Hands out background task tokens from a counter and keeps each token's expiry handler in a map
 * until the task is ended, so the size of the map is the number of running tasks. One mutex covers
 * the counter and the map together; the indicator is a separate atomic flag and needs no lock.
 */
#include "analytics/TallyHostServices.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {
std::mutex gMutex;
// Guarded by gMutex:
std::map<TallyHostServices::BackgroundTaskIdentifier, std::function<void()>>& gTasks() {
    // Never deleted, so the map stays usable for calls made while other statics are being
    // destroyed at exit.
    static auto& value = *new std::map<TallyHostServices::BackgroundTaskIdentifier, std::function<void()>>;
    return value;
}
// Starts at 1 so that InvalidBackgroundTask, 0, is never handed out.
TallyHostServices::BackgroundTaskIdentifier gNextTask = 1;

std::atomic<bool> gIndicatorVisible{false};
}  // namespace

TallyHostServices::BackgroundTaskIdentifier TallyHostServices::beginBackgroundTask(std::function<void()> expirationHandler) {
    std::lock_guard lock(gMutex);
    const BackgroundTaskIdentifier task = gNextTask++;
    gTasks().emplace(task, std::move(expirationHandler));
    return task;
}

void TallyHostServices::endBackgroundTask(BackgroundTaskIdentifier task) {
    std::function<void()> handler;  // destroyed outside the lock: it may hold anything
    std::lock_guard lock(gMutex);
    auto it = gTasks().find(task);
    // An unknown, invalid or already ended identifier is ignored, so ending a task twice does no
    // harm.
    if (it == gTasks().end()) return;
    handler = std::move(it->second);
    gTasks().erase(it);
}

size_t TallyHostServices::runningBackgroundTasks() {
    std::lock_guard lock(gMutex);
    return gTasks().size();
}

void TallyHostServices::setNetworkActivityIndicatorVisible(bool visible) { gIndicatorVisible = visible; }

bool TallyHostServices::isNetworkActivityIndicatorVisible() { return gIndicatorVisible; }
