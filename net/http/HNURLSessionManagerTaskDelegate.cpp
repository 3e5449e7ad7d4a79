/*
 * Turns a session task's events into state while it runs and into a completion call and a
 * notification when it ends. Transfer callbacks update a shared progress object and append body
 * bytes to a buffer; a finished download is moved to the place its closure names.
 * didCompleteWithError reads what those calls left behind, so it has to come last. A failed task
 * goes straight to the completion queue, while a good one is decoded on a concurrent queue first;
 * both ways run the handler before posting the notification.
 */
#include "net/http/HNURLSessionManagerTaskDelegate.h"

#include "base/core/NotificationCenter.h"
#include "base/fs/FileManager.h"
#include "base/thread/Once.h"
#include "net/http/HNManagerSupport.h"
#include "net/http/HNURLSessionManager.h"

using base::Error;
using base::Ref;
using base::Value;

void HNProgress::setPausingHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(_mutex);
    _pausing = std::move(handler);
}

void HNProgress::setCancellationHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(_mutex);
    _cancellation = std::move(handler);
}

void HNProgress::pause() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The handler is copied under the lock and run after it is released, so it may itself
        // replace a handler or call pause() again without deadlocking on the non-recursive mutex.
        handler = _pausing;
    }
    if (handler) handler();
}

void HNProgress::cancel() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        handler = _cancellation;
    }
    if (handler) handler();
}

void HNInstallURLSessionTaskHooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        base::URLSessionTask::setResumeSuspendObserver(
            [](base::URLSessionTask* task, bool resumed, base::URLSessionTaskState before) {
                // `before` is the state ahead of the call, so resuming a running task or
                // suspending a suspended one posts nothing.
                if (resumed && before != base::URLSessionTaskState::Running)
                    base::NotificationCenter::defaultCenter()->postNotificationName(HNNSURLSessionTaskDidResumeNotification,
                                                                                    task);
                else if (!resumed && before != base::URLSessionTaskState::Suspended)
                    base::NotificationCenter::defaultCenter()->postNotificationName(HNNSURLSessionTaskDidSuspendNotification,
                                                                                    task);
            });
    });
}

namespace {

// Responses are decoded here, several at once.
base::DispatchQueue* processingQueue() {
    // The static is a plain pointer, so no destructor runs for it at exit while decoding blocks
    // may still be queued.
    static base::DispatchQueue* queue =
        base::DispatchQueue::create("com.hnnetworking.networking.session.manager.processing",
                                    base::DispatchQueue::Kind::Concurrent)
            .detach();
    return queue;
}

}  // namespace

bool HNMoveDownloadedFile(base::URLSessionDownloadTask* task, const base::URL& location, const base::URL& destination,
                          Error* moveError) {
    Error error;
    if (base::FileManager::moveItem(location.path(), destination.path(), &error)) return true;
    // The notification reads the error's user info, so it must be built before the error is moved
    // out to the caller below.
    HNPostNotificationOnMain(HNURLSessionDownloadTaskDidFailToMoveFileNotification, Ref<base::URLSessionTask>(task), error.userInfo());
    if (moveError) *moveError = std::move(error);
    return false;
}

void HNURLSessionManagerTaskDelegate::didSendBodyData(int64_t totalBytesSent, int64_t totalBytesExpectedToSend) {
    _progress->setTotalUnitCount(totalBytesExpectedToSend);
    _progress->setCompletedUnitCount(totalBytesSent);
}

void HNURLSessionManagerTaskDelegate::didReceiveData(const base::Data& data) {
    _mutableData.insert(_mutableData.end(), data.begin(), data.end());
}

void HNURLSessionManagerTaskDelegate::didWriteData(int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite) {
    _progress->setTotalUnitCount(totalBytesExpectedToWrite);
    _progress->setCompletedUnitCount(totalBytesWritten);
}

void HNURLSessionManagerTaskDelegate::didResumeAtOffset(int64_t fileOffset, int64_t expectedTotalBytes) {
    // A download resumed at byte 600 of 1000 starts with these counts, so its progress opens at 60
    // percent, not zero.
    _progress->setTotalUnitCount(expectedTotalBytes);
    _progress->setCompletedUnitCount(fileOffset);
}

void HNURLSessionManagerTaskDelegate::didFinishDownloadingToURL(base::URLSession* session,
                                                                base::URLSessionDownloadTask* task,
                                                                const base::URL& location) {
    // Both results are cleared first, so that an outcome left from before cannot decide this
    // download's completion.
    _downloadFileURL.reset();
    _moveError = Error();
    if (!downloadTaskDidFinishDownloading) return;
    _downloadFileURL = downloadTaskDidFinishDownloading(session, task, location);
    // The destination stays recorded even when the move fails; _moveError is what turns the
    // completion into a failure.
    if (_downloadFileURL) HNMoveDownloadedFile(task, location, *_downloadFileURL, &_moveError);
}

void HNURLSessionManagerTaskDelegate::didCompleteWithError(base::URLSession*, base::URLSessionTask* task,
                                                           const Error& error) {
    Ref<HNURLSessionManager> strongManager = manager.lock();
    if (!strongManager) return;
    Ref<HNHTTPResponseSerializer> serializer = strongManager->responseSerializer();
    // Named members, not a structured binding: the lambdas below capture them, which clang before 16
    // does not allow for bindings.
    const HNURLSessionManager::CompletionTarget target = strongManager->completionTarget();
    const Ref<base::DispatchQueue> queue = target.queue;
    const Ref<base::DispatchGroup> group = target.group;

    Value userInfo = Value::dictionary({{HNNetworkingTaskDidCompleteResponseSerializerKey, serializer}});
    // The buffer is moved into shared storage, so copies of the decoding block share one body
    // instead of duplicating it.
    auto data = std::make_shared<const base::Data>(std::move(_mutableData));
    _mutableData.clear();
    if (_downloadFileURL)
        userInfo.set(HNNetworkingTaskDidCompleteAssetPathKey, _downloadFileURL->absoluteString());
    else
        userInfo.set(HNNetworkingTaskDidCompleteResponseDataKey, *data);

    Ref<base::URLSessionTask> keptTask(task);
    Ref<base::URLResponse> response = task->response();
    CompletionHandler completion = completionHandler;
    // A download that never reached its destination is no success: its file is not where the
    // completion would say.
    const Error failure = error ? error : _moveError;
    if (failure) {
        userInfo.set(HNNetworkingTaskDidCompleteErrorKey, failure.value());
        group->async(queue.get(), [completion, response, failure, keptTask, userInfo] {
            if (completion) completion(response.get(), Value(), failure);
            HNPostNotificationOnMain(HNNetworkingTaskDidCompleteNotification, keptTask, userInfo);
        });
        return;
    }
    // The block gets its own copy of the URL and captures no member, so it does not depend on this
    // delegate still existing.
    std::optional<base::URL> fileURL = _downloadFileURL;
    // Entered before the hop to the decoding queue and left after the completion block has joined
    // the group, so a waiter on the group cannot see it empty in between.
    group->enter();
    processingQueue()->async([=]() mutable {
        Error serializationError;
        Value object = serializer->responseObjectForResponse(response.get(), data.get(), &serializationError);
        // For a download the decoded value gives way to the file's URL string; a serializer error
        // is still passed along with it.
        if (fileURL) object = Value(fileURL->absoluteString());
        if (!object.isNull()) userInfo.set(HNNetworkingTaskDidCompleteSerializedResponseKey, object);
        if (serializationError) userInfo.set(HNNetworkingTaskDidCompleteErrorKey, serializationError.value());
        group->async(queue.get(), [completion, response, object, serializationError, keptTask, userInfo] {
            if (completion) completion(response.get(), object, serializationError);
            HNPostNotificationOnMain(HNNetworkingTaskDidCompleteNotification, keptTask, userInfo);
        });
        group->leave();
    });
}
