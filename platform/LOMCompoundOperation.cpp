/*
 * Runs the operations on a private queue and wraps each one's completion to count how it ended.
 * The operation that brings the count up to the group's size reports for the whole group; a cancel
 * reports earlier. Whoever reports takes the completion out, so it is called at most once.
 */
#include "platform/LOMCompoundOperation.h"

LOMCompoundOperation::LOMCompoundOperation()
    : _compoundQueue(base::make<base::OperationQueue>()),
      _countingQueue(base::DispatchQueue::create("com.loom.LOMCompoundOperation.dispatch-queue.counting-queue")) {}

void LOMCompoundOperation::main() {
    // The operations' completions hold the compound weakly: it holds them.
    base::Weak<LOMCompoundOperation> weak{base::Ref<LOMCompoundOperation>(this)};
    for (const auto& operation : _operations) {
        // The operation's own completion is kept and still called from the wrapper.
        AsyncCompletion previous = operation->asyncCompletion();
        operation->setAsyncCompletion([weak, previous](const base::Error& error) {
            base::Ref<LOMCompoundOperation> self = weak.lock();
            if (!self) {
                if (previous) previous(error);
                return;
            }
            size_t settled = 0;
            self->_countingQueue->sync([&] {
                if (error)
                    self->_errors.push_back(error);
                else
                    ++self->_completedOperations;
                // Read in the same block as the update, so each completion sees its own total:
                // three operations see 1, 2 and 3, and only the last matches the group's size.
                settled = self->_completedOperations + self->_errors.size();
            });
            if (previous) previous(error);
            self->attemptCompoundCompletionWithCompletedOperations(settled);
        });
        _compoundQueue->addOperation(operation.get());
    }
    // With no operations no wrapper would ever run, so the group settles here with 0 of 0.
    if (_operations.empty()) attemptCompoundCompletionWithCompletedOperations(0);
}

void LOMCompoundOperation::attemptCompoundCompletionWithCompletedOperations(size_t settled) {
    if (isCancelled()) {
        markDone();
        // Taken, not read: a cancel and the last operation's completion may arrive together.
        if (auto completion = takeAsyncCompletion()) {
            completion(base::Error::withDescription(LOMCompoundOperationErrorDomain, -2, name() + " cancelled"));
        }
        return;
    }
    if (settled != _operations.size()) return;
    std::vector<base::Error> errors;
    _countingQueue->sync([&] { errors = _errors; });
    // Marked done first, so that the completion finds the compound finished.
    markDone();
    auto completion = takeAsyncCompletion();
    if (!completion) return;
    if (errors.empty()) {
        completion({});
        return;
    }
    base::Value::Array list;
    for (const auto& e : errors) list.push_back(e.value());
    completion(base::Error(LOMCompoundOperationErrorDomain, -3,
                           base::Value::dictionary({{LOMCompoundOperationErrorUserInfoKeyUnderlyingErrors, base::Value(list)}})));
}

void LOMCompoundOperation::cancel() {
    if (_compoundQueue->operationCount() == 0) {
        // Cancelled before they are queued: start() then marks them done without running main().
        for (const auto& operation : _operations) operation->cancel();
        for (const auto& operation : _operations) _compoundQueue->addOperation(operation.get());
        LOMAsyncOperation::cancel();
        return;
    }
    _compoundQueue->cancelAllOperations();
    // The flag must be set before the attempt below, which then takes the cancelled branch and
    // does not compare its count.
    LOMAsyncOperation::cancel();
    attemptCompoundCompletionWithCompletedOperations(0);
}
