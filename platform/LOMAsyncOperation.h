// The base of the platform's asynchronous operations: executing and finished flags under a recursive lock,
// announced to observers, and an optional completion taking an error. Any thread. Shared through Ref.
#pragma once

#include <functional>
#include <mutex>

#include "base/thread/Operation.h"
#include "base/value/Error.h"

class LOMAsyncOperation : public base::Operation {
public:
    using AsyncCompletion = std::function<void(const base::Error&)>;

    // Cancelled: done at once. Otherwise started, then main().
    void start() override;
    [[nodiscard]] bool isAsynchronous() const override { return true; }
    [[nodiscard]] bool isExecuting() const override;
    [[nodiscard]] bool isFinished() const override;

    void markStarted();
    // Does not call the async completion: a subclass calls it when its work ends.
    void markDone();
    // Marks done when cancelled; true then.
    bool checkForCancellation();
    void lock(const std::function<void()>& block) const;

    [[nodiscard]] AsyncCompletion asyncCompletion() const;
    void setAsyncCompletion(AsyncCompletion completion);
    // The completion, cleared in the same step: of callers on several threads only one gets it.
    [[nodiscard]] AsyncCompletion takeAsyncCompletion();

protected:
    void changeValueForKey(std::string_view key, const std::function<void()>& block);

private:
    mutable std::recursive_mutex _lock;  // "com.tremor.async-operation-lock"
    // Guarded by _lock:
    bool _internalExecuting = false;
    bool _internalFinished = false;
    AsyncCompletion _asyncCompletion;
};
