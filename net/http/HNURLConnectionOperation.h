// One URL request run as an asynchronous queue operation: the connection lives on the shared
// "HNNetworking" thread, the body streams into an output stream, and the operation can be
// cancelled, paused and resumed. Any thread; queues and callers share it through Ref.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/core/Ref.h"
#include "base/net/URLConnection.h"
#include "base/thread/DispatchGroup.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Operation.h"
#include "base/thread/Thread.h"
#include "net/http/HNOutputStream.h"
#include "net/http/HNSecurityPolicy.h"
#include "net/http/HNStringEncoding.h"

inline constexpr std::string_view HNNetworkingOperationDidStartNotification = "com.hnnetworking.networking.operation.start";
inline constexpr std::string_view HNNetworkingOperationDidFinishNotification = "com.hnnetworking.networking.operation.finish";

enum class HNOperationState : int { Paused = -1, Ready = 1, Executing = 2, Finished = 3 };

class HNURLConnectionOperation : public base::Operation, public base::URLConnectionDelegate {
public:
    using ProgressBlock = std::function<void(uint64_t bytes, int64_t totalBytes, int64_t totalBytesExpected)>;
    using AuthenticationChallengeBlock = std::function<void(base::URLConnection*, base::URLAuthenticationChallenge*)>;
    using CacheResponseBlock =
        std::function<base::Ref<base::CachedURLResponse>(base::URLConnection*, base::CachedURLResponse*)>;
    using RedirectResponseBlock = std::function<std::optional<base::URLRequest>(
        base::URLConnection*, const base::URLRequest&, base::HTTPURLResponse*)>;

    // The one thread, named "HNNetworking", on whose run loop every connection of the process runs.
    [[nodiscard]] static base::Thread* networkRequestThread();

    explicit HNURLConnectionOperation(base::URLRequest request);
    ~HNURLConnectionOperation() override;

    // Operation states: ready -> executing -> finished, with paused beside ready and executing.
    void start() override;
    // A paused operation finishes at once with the cancelled error.
    void cancel() override;
    virtual void pause();
    void resume();
    [[nodiscard]] bool isPaused() const;
    [[nodiscard]] bool isReady() const override;
    [[nodiscard]] bool isExecuting() const override;
    [[nodiscard]] bool isFinished() const override;
    [[nodiscard]] bool isAsynchronous() const override { return true; }
    [[nodiscard]] HNOperationState state() const;

    // The block runs once, on completionQueue() (the main queue when none) inside completionGroup()
    // (a process-wide group when none). An empty block clears it.
    void setCompletionBlock(base::Block block) override;

    [[nodiscard]] base::URLRequest request() const;
    [[nodiscard]] base::Ref<base::URLResponse> response() const;
    // The transfer's error (a cancel gives NSURLErrorCancelled with the failing URL).
    [[nodiscard]] virtual base::Error error() const;
    // The body received, once the transfer has finished.
    [[nodiscard]] std::optional<base::Data> responseData() const;
    // The body as text in responseStringEncoding(); computed once.
    [[nodiscard]] std::optional<std::string> responseString() const;
    // The encoding the response names when it is one we know, else UTF-8; 0 before a response.
    [[nodiscard]] HNStringEncoding responseStringEncoding() const;
    [[nodiscard]] int64_t totalBytesRead() const;
    // A body longer than this fails the transfer with NSURLErrorDataLengthExceedsMaximum, so a server
    // cannot fill memory with an endless reply; 0 (the default) sets no bound. Set before start.
    [[nodiscard]] size_t maximumResponseBytes() const { return _maximumResponseBytes.load(); }
    void setMaximumResponseBytes(size_t bytes) { _maximumResponseBytes.store(bytes); }

    // Setting a body stream replaces the request by a copy carrying it.
    [[nodiscard]] base::Ref<base::InputStream> inputStream() const;
    void setInputStream(base::Ref<base::InputStream> stream);
    // A memory stream made on first use; setting another closes the old one.
    [[nodiscard]] base::Ref<HNOutputStream> outputStream() const;
    void setOutputStream(base::Ref<HNOutputStream> stream);

    [[nodiscard]] bool shouldUseCredentialStorage() const;
    void setShouldUseCredentialStorage(bool on);
    [[nodiscard]] base::Ref<base::URLCredential> credential() const;
    void setCredential(base::Ref<base::URLCredential> credential);
    [[nodiscard]] base::Ref<HNSecurityPolicy> securityPolicy() const;
    void setSecurityPolicy(base::Ref<HNSecurityPolicy> policy);
    [[nodiscard]] base::Ref<base::DispatchQueue> completionQueue() const;
    void setCompletionQueue(base::Ref<base::DispatchQueue> queue);
    [[nodiscard]] base::Ref<base::DispatchGroup> completionGroup() const;
    void setCompletionGroup(base::Ref<base::DispatchGroup> group);
    [[nodiscard]] base::Value userInfo() const;
    void setUserInfo(base::Value info);

    // Called on the main queue. A download's expected total counts the bytes a resumed transfer
    // continues from, so that it stays the whole body's length.
    void setUploadProgressBlock(ProgressBlock block);
    void setDownloadProgressBlock(ProgressBlock block);
    // Called on the network thread; each replaces the default answer.
    void setWillSendRequestForAuthenticationChallengeBlock(AuthenticationChallengeBlock block);
    void setCacheResponseBlock(CacheResponseBlock block);
    void setRedirectResponseBlock(RedirectResponseBlock block);

    // The operations followed by one that calls `completion` on the main queue once all of them have
    // completed; `progress` hears (finished, total) after each.
    [[nodiscard]] static std::vector<base::Ref<base::Operation>> batchOfRequestOperations(
        const std::vector<base::Ref<HNURLConnectionOperation>>& operations,
        std::function<void(size_t finished, size_t total)> progress,
        std::function<void(const std::vector<base::Ref<HNURLConnectionOperation>>&)> completion);

    // A new operation of the same class for the same request with the same five blocks, completion
    // queue and group, and security policy; state, response and data are not copied.
    [[nodiscard]] virtual base::Ref<HNURLConnectionOperation> copy() const;

    std::string description() const override;

protected:
    void copyConfigurationTo(HNURLConnectionOperation& other) const;
    // Guards state, streams, the request and derived values; held while state changes are announced.
    mutable std::recursive_mutex _lock;  // "com.hnnetworking.networking.operation.lock"

    void setRequest(base::URLRequest request);
    // The request for a copy of this operation, with a fresh copy of its body stream when it has one.
    [[nodiscard]] base::URLRequest requestForCopy() const;
    // Bytes written so far to the output stream: the file offset or the memory length.
    [[nodiscard]] uint64_t outputStreamOffset() const;
    // The body's bytes this operation has written there (a stream may hold bytes from before it).
    [[nodiscard]] uint64_t bodyBytesReceived() const;
    // Network thread, after a pause has cancelled the connection: no more bytes arrive. True when the
    // body is already whole: the resume then finishes with it instead of asking for more.
    virtual bool connectionDidPause() { return false; }
    // Network thread: drops the bytes this operation wrote to its output stream so far, for a
    // response that carries the whole body again. False when the stream cannot drop them.
    bool discardReceivedBody();
    // Posts on the main queue, with this operation as object.
    void postNotification(std::string_view name);
    // Ends the hold that finish() takes so that a finished operation lives until its completion ran.
    void releaseKeepAlive();

    // URLConnectionDelegate, on the network thread.
    void connectionWillSendRequestForAuthenticationChallenge(base::URLConnection* connection,
                                                             base::URLAuthenticationChallenge* challenge) override;
    bool connectionShouldUseCredentialStorage(base::URLConnection* connection) override;
    std::optional<base::URLRequest> connectionWillSendRequestRedirectResponse(base::URLConnection* connection,
                                                                             const base::URLRequest& request,
                                                                             base::HTTPURLResponse* redirectResponse) override;
    void connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(base::URLConnection* connection,
                                                                             int64_t bytesWritten, int64_t totalBytesWritten,
                                                                             int64_t totalBytesExpectedToWrite) override;
    void connectionDidReceiveResponse(base::URLConnection* connection, base::URLResponse* response) override;
    void connectionDidReceiveData(base::URLConnection* connection, const base::Data& data) override;
    base::Ref<base::CachedURLResponse> connectionWillCacheResponse(base::URLConnection* connection,
                                                                   base::CachedURLResponse* cachedResponse) override;
    void connectionDidFinishLoading(base::URLConnection* connection) override;
    void connectionDidFailWithError(base::URLConnection* connection, const base::Error& error) override;

private:
    void setState(HNOperationState state);
    void finish();
    // Network thread.
    void operationDidStart();
    void cancelConnection();
    void operationDidPause();
    // Whether the connection now calling back is one that a pause has dropped (or is about to).
    [[nodiscard]] bool connectionIsBeingDropped() const;
    // Queues work on the networking thread, in the order of the decisions made under _lock.
    void performOnNetworkThread(void (HNURLConnectionOperation::*work)());
    // The same with _handOnLock already held.
    void handOnToNetworkThread(void (HNURLConnectionOperation::*work)());
    void failWithError(base::Error error);
    // Takes the body from a memory stream as the response data, and closes the stream. Under _lock.
    void keepLoadedBody();

    // Held while work decided under _lock is queued on the networking thread, taken under _lock: start()
    // lets go of _lock before it queues, and the work queued after it still comes after it.
    std::mutex _handOnLock;
    // Written under _lock, read without it: queues ask for the state while holding their own locks.
    std::atomic<HNOperationState> _state{HNOperationState::Ready};
    // Guarded by _lock:
    base::URLRequest _request;
    base::Ref<base::URLResponse> _response;
    base::Error _error;
    std::optional<base::Data> _responseData;
    mutable std::optional<std::string> _responseString;
    mutable HNStringEncoding _responseStringEncoding = 0;
    mutable base::Ref<HNOutputStream> _outputStream;  // made on first use, also by const readers
    base::Ref<base::URLConnection> _connection;
    // This operation itself, from finish() until the completion block has been handed on: nobody
    // else may hold a finished operation, and completion blocks hold it only weakly.
    base::Ref<HNURLConnectionOperation> _keepAlive;
    bool _shouldUseCredentialStorage = true;
    base::Ref<base::URLCredential> _credential;
    base::Ref<HNSecurityPolicy> _securityPolicy;
    base::Ref<base::DispatchQueue> _completionQueue;
    base::Ref<base::DispatchGroup> _completionGroup;
    base::Value _userInfo;
    ProgressBlock _uploadProgress;
    ProgressBlock _downloadProgress;
    AuthenticationChallengeBlock _authenticationChallenge;
    CacheResponseBlock _cacheResponse;
    RedirectResponseBlock _redirectResponse;

    std::atomic<size_t> _maximumResponseBytes{0};
    size_t _bytesReceived = 0;  // on the networking thread only
    std::optional<uint64_t> _outputStartOffset;  // where this operation's bytes begin; guarded by _lock
    uint64_t _bytesBeforeResponse = 0;  // the body's bytes stored before the current response; guarded by _lock
    int _pausesPending = 0;  // pauses whose stop has not yet run on the network thread; guarded by _lock
    bool _loadedWhilePaused = false;  // the body came whole as a pause stopped it; guarded by _lock
    std::atomic<int64_t> _totalBytesRead{0};  // added to on the main queue
};
