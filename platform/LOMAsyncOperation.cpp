/*
 * Keeps the executing and finished flags of an operation whose work outlives main(). start() marks
 * it started and calls main(); the work later ends in markDone(), from whatever thread it ran on.
 * Both flags and the completion share one lock.
 */
#include "platform/LOMAsyncOperation.h"

#include <utility>

void LOMAsyncOperation::start() {
    if (isCancelled()) {
        markDone();
        return;
    }
    markStarted();
    main();
}

bool LOMAsyncOperation::isExecuting() const {
    std::lock_guard guard(_lock);
    return _internalExecuting;
}

bool LOMAsyncOperation::isFinished() const {
    std::lock_guard guard(_lock);
    return _internalFinished;
}

void LOMAsyncOperation::changeValueForKey(std::string_view key, const std::function<void()>& block) {
    willChangeValueForKey(key);
    block();
    didChangeValueForKey(key);
}

void LOMAsyncOperation::markStarted() {
    // Observers are told while the lock is held. It is recursive, so one that asks isExecuting()
    // on the same thread does not deadlock.
    lock([&] { changeValueForKey(kIsExecuting, [&] { _internalExecuting = true; }); });
}

void LOMAsyncOperation::markDone() {
    lock([&] {
        // A second call stops here, so the finish is announced once. Executing is cleared first:
        // no observer sees an operation both executing and finished.
        if (_internalFinished) return;
        changeValueForKey(kIsExecuting, [&] { _internalExecuting = false; });
        changeValueForKey(kIsFinished, [&] { _internalFinished = true; });
    });
}

bool LOMAsyncOperation::checkForCancellation() {
    if (!isCancelled()) return false;
    markDone();
    return true;
}

void LOMAsyncOperation::lock(const std::function<void()>& block) const {
    std::lock_guard guard(_lock);
    block();
}

LOMAsyncOperation::AsyncCompletion LOMAsyncOperation::asyncCompletion() const {
    std::lock_guard guard(_lock);
    return _asyncCompletion;
}

void LOMAsyncOperation::setAsyncCompletion(AsyncCompletion completion) {
    std::lock_guard guard(_lock);
    _asyncCompletion = std::move(completion);
}

LOMAsyncOperation::AsyncCompletion LOMAsyncOperation::takeAsyncCompletion() {
    std::lock_guard guard(_lock);
    return std::exchange(_asyncCompletion, nullptr);
}
