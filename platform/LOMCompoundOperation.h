// Runs a group of asynchronous operations on a queue of its own and completes once, when all have completed:
// with no error, or "com.loom.LOMCompoundOperation.error" -3 holding their errors (-2 when cancelled).
// Any thread. Shared through Ref; set `operations` before starting.
#pragma once

#include <vector>

#include "base/core/Ref.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/OperationQueue.h"
#include "platform/LOMAsyncOperation.h"

inline constexpr const char* LOMCompoundOperationErrorDomain = "com.loom.LOMCompoundOperation.error";
inline constexpr const char* LOMCompoundOperationErrorUserInfoKeyUnderlyingErrors =
    "com.loom.LOMCompoundOperation.error.user-info-key.underlying-errors";

class LOMCompoundOperation : public LOMAsyncOperation {
public:
    LOMCompoundOperation();

    void setOperations(std::vector<base::Ref<LOMAsyncOperation>> operations) { _operations = std::move(operations); }
    [[nodiscard]] const std::vector<base::Ref<LOMAsyncOperation>>& operations() const { return _operations; }

    void main() override;
    void cancel() override;

private:
    void attemptCompoundCompletionWithCompletedOperations(size_t completed);

    std::vector<base::Ref<LOMAsyncOperation>> _operations;
    base::Ref<base::OperationQueue> _compoundQueue;
    base::Ref<base::DispatchQueue> _countingQueue;  // "com.loom.LOMCompoundOperation.dispatch-queue.counting-queue"
    // Only on the counting queue:
    size_t _completedOperations = 0;
    std::vector<base::Error> _errors;
};
