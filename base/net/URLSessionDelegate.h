// What a URL session tells its delegate, session-wide and per task; each method's default is the platform's.
// Called on the session's delegate queue, one at a time; handlers may be called later from any thread.
// Implemented by the session's owner; the session retains an Object delegate until it is invalid.
#pragma once

#include <functional>

#include "base/net/InputStream.h"
#include "base/net/URLAuthenticationChallenge.h"
#include "base/net/URLCache.h"
#include "base/net/URLSessionTask.h"

namespace base {

class URLSession;

enum class URLSessionResponseDisposition : int { Cancel = 0, Allow = 1, BecomeDownload = 2, BecomeStream = 3 };

class URLSessionDelegate {
public:
    using ChallengeHandler = std::function<void(URLSessionAuthChallengeDisposition, Ref<URLCredential>)>;

    virtual ~URLSessionDelegate() = default;

    // The last call: after it the session lets its delegate go.
    virtual void URLSessionDidBecomeInvalidWithError(URLSession* session, const Error& error) {}
    // Server trust, when the task-level method passes it on (the default does).
    virtual void URLSessionDidReceiveChallengeCompletionHandler(URLSession* session,
                                                                URLAuthenticationChallenge* challenge,
                                                                ChallengeHandler handler) {
        handler(URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
    }
    // Never called here: no session is relaunched for background events.
    virtual void URLSessionDidFinishEventsForBackgroundURLSession(URLSession* session) {}

    virtual void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        URLSession* session, URLSessionTask* task, HTTPURLResponse* response, const URLRequest& request,
        std::function<void(std::optional<URLRequest>)> handler) {
        handler(request);
    }
    // Server-trust challenges go to the session-level method; others get the
    // default handling.
    virtual void URLSessionTaskDidReceiveChallengeCompletionHandler(URLSession* session, URLSessionTask* task,
                                                                    URLAuthenticationChallenge* challenge,
                                                                    ChallengeHandler handler);
    // A fresh body stream when a streamed request is sent again. Answer
    // before returning; a later answer counts as none, and none fails the
    // task with NSURLErrorRequestBodyStreamExhausted.
    virtual void URLSessionTaskNeedNewBodyStream(URLSession* session, URLSessionTask* task,
                                                 std::function<void(Ref<InputStream>)> handler);
    virtual void URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(URLSession* session,
                                                                                    URLSessionTask* task,
                                                                                    int64_t bytesSent,
                                                                                    int64_t totalBytesSent,
                                                                                    int64_t totalBytesExpectedToSend) {}
    // An empty error means success.
    virtual void URLSessionTaskDidCompleteWithError(URLSession* session, URLSessionTask* task, const Error& error) {}

    // Nothing more arrives for the task until handler is called.
    virtual void URLSessionDataTaskDidReceiveResponseCompletionHandler(
        URLSession* session, URLSessionDataTask* task, URLResponse* response,
        std::function<void(URLSessionResponseDisposition)> handler) {
        handler(URLSessionResponseDisposition::Allow);
    }
    // From now on the download task stands for the data task.
    virtual void URLSessionDataTaskDidBecomeDownloadTask(URLSession* session, URLSessionDataTask* dataTask,
                                                         URLSessionDownloadTask* downloadTask) {}
    virtual void URLSessionDataTaskDidReceiveData(URLSession* session, URLSessionDataTask* task, const Data& data) {}
    // What to store (null: nothing). Answer before returning; a later answer
    // counts as null.
    virtual void URLSessionDataTaskWillCacheResponseCompletionHandler(
        URLSession* session, URLSessionDataTask* task, CachedURLResponse* proposed,
        std::function<void(Ref<CachedURLResponse>)> handler) {
        handler(Ref<CachedURLResponse>(proposed));
    }

    // The file at `location` is removed when this returns: move it first.
    virtual void URLSessionDownloadTaskDidFinishDownloadingToURL(URLSession* session, URLSessionDownloadTask* task,
                                                                 const URL& location) {}
    virtual void URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
        URLSession* session, URLSessionDownloadTask* task, int64_t bytesWritten, int64_t totalBytesWritten,
        int64_t totalBytesExpectedToWrite) {}
    virtual void URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(URLSession* session,
                                                                           URLSessionDownloadTask* task,
                                                                           int64_t fileOffset,
                                                                           int64_t expectedTotalBytes) {}
};

}  // namespace base
