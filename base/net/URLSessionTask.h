// The tasks of a URL session: data, upload and download, with identifiers,
// description, state, byte counts, and resume/suspend/cancel.
// Any thread; a task is retained by its session until it completes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLRequest.h"
#include "base/net/URLResponse.h"
#include "base/value/Error.h"

namespace base {

class URLSession;
class URLSessionDownloadTask;

namespace netdetail {
struct TaskCore;
}

enum class URLSessionTaskState : int { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

// A byte count that is not known.
inline constexpr int64_t NSURLSessionTransferSizeUnknown = -1;

class URLSessionTask : public Object {
public:
    // Unique within the session, from 1.
    [[nodiscard]] uint64_t taskIdentifier() const { return _identifier; }
    [[nodiscard]] const std::optional<URLRequest>& originalRequest() const { return _original; }
    [[nodiscard]] std::optional<URLRequest> currentRequest() const;
    [[nodiscard]] Ref<URLResponse> response() const;
    [[nodiscard]] Error error() const;
    [[nodiscard]] std::string taskDescription() const;
    void setTaskDescription(std::string description);
    // A task made with a completion handler collects the body for it (in memory, or a download's in its
    // file): past this many bytes (announced or received) it ends with NSURLErrorDataLengthExceedsMaximum
    // instead of filling memory or the disk. Unbounded unless set; set it before resume().
    void setMaximumCollectedBytes(size_t bytes);
    [[nodiscard]] URLSessionTaskState state() const { return _state.load(); }

    [[nodiscard]] int64_t countOfBytesReceived() const { return _received.load(); }
    [[nodiscard]] int64_t countOfBytesSent() const { return _sent.load(); }
    [[nodiscard]] int64_t countOfBytesExpectedToSend() const { return _expectedToSend.load(); }
    [[nodiscard]] int64_t countOfBytesExpectedToReceive() const { return _expectedToReceive.load(); }

    // A new task is suspended until resumed. Resuming a suspended task starts
    // (or continues) it; suspending a running one holds back its callbacks
    // until it is resumed (the transfer itself runs on, and its time-out with it).
    // A task suspended while it still waits for its turn to a busy host sends
    // nothing until it is resumed.
    void resume();
    void suspend();
    // Ends the task with NSURLErrorCancelled; no further data reaches anyone.
    void cancel();

    // Called (on the calling thread) around every resume() and suspend() of
    // every task, with the state before the call; for hooks that post
    // notifications about tasks. Set once at start-up.
    using StateObserver = std::function<void(URLSessionTask*, bool resumed, URLSessionTaskState before)>;
    static void setResumeSuspendObserver(StateObserver observer);

    [[nodiscard]] std::string description() const override;
    ~URLSessionTask() override;

protected:
    URLSessionTask() = default;

    friend class URLSession;
    friend struct netdetail::TaskCore;

    uint64_t _identifier = 0;
    std::optional<URLRequest> _original;
    std::atomic<URLSessionTaskState> _state{URLSessionTaskState::Suspended};
    std::atomic<int64_t> _received{0}, _sent{0};
    std::atomic<int64_t> _expectedToSend{NSURLSessionTransferSizeUnknown};
    std::atomic<int64_t> _expectedToReceive{NSURLSessionTransferSizeUnknown};
    std::shared_ptr<netdetail::TaskCore> _core;

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    std::string _description;
    Ref<URLResponse> _response;
    Error _error;
};

class URLSessionDataTask : public URLSessionTask {
    friend class URLSession;
};

class URLSessionUploadTask : public URLSessionDataTask {
    friend class URLSession;
};

class URLSessionDownloadTask : public URLSessionTask {
public:
    // Cancels the task; handler gets data that downloadTaskWithResumeData()
    // continues from, or nothing when the transfer cannot be resumed (no
    // bytes yet, or no validator the server could check the rest against:
    // a strong ETag, else a Last-Modified date when there is no ETag).
    void cancelByProducingResumeData(std::function<void(std::optional<Data>)> handler);

private:
    friend class URLSession;
};

}  // namespace base
