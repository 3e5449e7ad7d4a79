// The per-task state an HNURLSessionManager keeps: a data task's body, upload and download
// progress, a finished download's destination, and the completion that serializes the response.
// Also the task hooks that post a notification on every resume and suspend of any session task.
// Called on the manager's delegate queue; progress is readable from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/net/URLSessionTask.h"
#include "base/thread/DispatchGroup.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/Value.h"

class HNURLSessionManager;

inline constexpr const char* HNNetworkingTaskDidCompleteNotification = "com.hnnetworking.networking.task.complete";
inline constexpr const char* HNNetworkingTaskDidCompleteSerializedResponseKey =
    "com.hnnetworking.networking.task.complete.serializedresponse";
inline constexpr const char* HNNetworkingTaskDidCompleteResponseSerializerKey =
    "com.hnnetworking.networking.task.complete.responseserializer";
inline constexpr const char* HNNetworkingTaskDidCompleteResponseDataKey =
    "com.hnnetworking.networking.complete.finish.responsedata";
inline constexpr const char* HNNetworkingTaskDidCompleteErrorKey = "com.hnnetworking.networking.task.complete.error";
inline constexpr const char* HNNetworkingTaskDidCompleteAssetPathKey = "com.hnnetworking.networking.task.complete.assetpath";
inline constexpr const char* HNURLSessionDownloadTaskDidFailToMoveFileNotification =
    "com.hnnetworking.networking.session.download.file-manager-error";
// Posted by the task hooks, for any task of any session.
inline constexpr const char* HNNSURLSessionTaskDidResumeNotification = "com.hnnetworking.networking.nsurlsessiontask.resume";
inline constexpr const char* HNNSURLSessionTaskDidSuspendNotification =
    "com.hnnetworking.networking.nsurlsessiontask.suspend";

// Unit counts of a task's transfer; pausing and cancelling reach the task. Any thread.
class HNProgress : public base::Object {
public:
    [[nodiscard]] int64_t totalUnitCount() const { return _total.load(); }
    void setTotalUnitCount(int64_t count) { _total = count; }
    [[nodiscard]] int64_t completedUnitCount() const { return _completed.load(); }
    void setCompletedUnitCount(int64_t count) { _completed = count; }

    void setPausingHandler(std::function<void()> handler);
    void setCancellationHandler(std::function<void()> handler);
    void pause();
    void cancel();

private:
    std::atomic<int64_t> _total{0}, _completed{0};
    std::mutex _mutex;
    std::function<void()> _pausing, _cancellation;  // Guarded by _mutex
};

// The task hooks: installed once per process (the first manager does it); then every resume() of
// a task that was not running and every suspend() of one that was not suspended posts the
// matching notification above on the calling thread.
void HNInstallURLSessionTaskHooks();

class HNURLSessionManagerTaskDelegate : public base::Object {
public:
    // (response, response object, error)
    using CompletionHandler = std::function<void(base::URLResponse*, const base::Value&, const base::Error&)>;
    // (session, download task, temporary file) -> where to move the file, or none.
    using DownloadDestination =
        std::function<std::optional<base::URL>(base::URLSession*, base::URLSessionDownloadTask*, const base::URL&)>;

    base::Weak<HNURLSessionManager> manager;
    CompletionHandler completionHandler;
    DownloadDestination downloadTaskDidFinishDownloading;

    [[nodiscard]] HNProgress* progress() const { return _progress.get(); }
    [[nodiscard]] const std::optional<base::URL>& downloadFileURL() const { return _downloadFileURL; }
    void setDownloadFileURL(std::optional<base::URL> url) { _downloadFileURL = std::move(url); }
    // Why the finished download could not be moved to its destination, if it could not.
    void setMoveError(base::Error error) { _moveError = std::move(error); }

    void didSendBodyData(int64_t totalBytesSent, int64_t totalBytesExpectedToSend);
    void didReceiveData(const base::Data& data);
    void didWriteData(int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite);
    void didResumeAtOffset(int64_t fileOffset, int64_t expectedTotalBytes);
    void didFinishDownloadingToURL(base::URLSession* session, base::URLSessionDownloadTask* task, const base::URL& location);
    // Serializes the response (unless the task failed, or its download could not be moved) and hands
    // the result to the completion handler on the manager's completion queue, then posts the
    // task-complete notification.
    void didCompleteWithError(base::URLSession* session, base::URLSessionTask* task, const base::Error& error);

private:
    base::Ref<HNProgress> _progress = base::make<HNProgress>();
    base::Data _mutableData;
    std::optional<base::URL> _downloadFileURL;
    base::Error _moveError;
};

// Moves a finished download to destination; a failure posts the file-manager-error notification
// on the main queue with the task and the error's user info, and gives the error through `error` when asked. Returns
// whether the file moved.
bool HNMoveDownloadedFile(base::URLSessionDownloadTask* task, const base::URL& location, const base::URL& destination,
                          base::Error* error = nullptr);
