// The client in session style: one URL session whose delegate it is, data, upload and download
// tasks each with a task delegate (body, progress, destination, completion), the security policy
// on every server-trust challenge, the response serializer at completion, and per-manager
// notifications when its tasks resume, suspend and complete. Any thread; callbacks arrive on
// operationQueue(), completions on completionQueue() (main when none).
// The session holds the manager until it is invalidated: an owner ends a manager with
// invalidateSessionCancelingTasks(), which also releases every task delegate.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/net/URLSession.h"
#include "base/thread/OperationQueue.h"
#include "net/http/HNHTTPResponseSerializer.h"
#include "net/http/HNNetworkReachabilityManager.h"
#include "net/http/HNSecurityPolicy.h"
#include "net/http/HNURLSessionManagerTaskDelegate.h"

inline constexpr const char* HNNetworkingTaskDidResumeNotification = "com.hnnetworking.networking.task.resume";
inline constexpr const char* HNNetworkingTaskDidSuspendNotification = "com.hnnetworking.networking.task.suspend";
inline constexpr const char* HNURLSessionDidInvalidateNotification = "com.hnnetworking.networking.session.invalidate";

class HNURLSessionManager : public base::Object, public base::URLSessionDelegate {
public:
    using CompletionHandler = HNURLSessionManagerTaskDelegate::CompletionHandler;
    // (temporary file, response) -> where the download goes.
    using Destination = std::function<base::URL(const base::URL& targetPath, base::URLResponse* response)>;
    using Disposition = base::URLSessionAuthChallengeDisposition;

    // A null configuration means the default one.
    explicit HNURLSessionManager(base::Ref<base::URLSessionConfiguration> configuration = nullptr);
    ~HNURLSessionManager() override;

    [[nodiscard]] base::URLSession* session() const { return _session.get(); }
    [[nodiscard]] base::Ref<base::URLSessionConfiguration> sessionConfiguration() const { return _configuration; }
    [[nodiscard]] base::OperationQueue* operationQueue() const { return _operationQueue.get(); }
    [[nodiscard]] base::Ref<HNHTTPResponseSerializer> responseSerializer() const;
    virtual void setResponseSerializer(base::Ref<HNHTTPResponseSerializer> serializer);
    [[nodiscard]] base::Ref<HNSecurityPolicy> securityPolicy() const;
    void setSecurityPolicy(base::Ref<HNSecurityPolicy> policy);
    // Held for callers; not started here.
    [[nodiscard]] base::Ref<HNNetworkReachabilityManager> reachabilityManager() const;
    void setReachabilityManager(base::Ref<HNNetworkReachabilityManager> manager);
    [[nodiscard]] base::Ref<base::DispatchQueue> completionQueue() const;
    void setCompletionQueue(base::Ref<base::DispatchQueue> queue);
    [[nodiscard]] base::Ref<base::DispatchGroup> completionGroup() const;
    void setCompletionGroup(base::Ref<base::DispatchGroup> group);
    // Where completions run: the queue and group set, else the main queue and a group that every manager
    // setting none shares.
    struct CompletionTarget {
        base::Ref<base::DispatchQueue> queue;
        base::Ref<base::DispatchGroup> group;
    };
    [[nodiscard]] CompletionTarget completionTarget() const;
    // Retry of uploads from a file that a background session failed to make.
    [[nodiscard]] bool attemptsToRecreateUploadTasksForBackgroundSessions() const { return _recreateUploads; }
    void setAttemptsToRecreateUploadTasksForBackgroundSessions(bool on) { _recreateUploads = on; }
    // Every task of this manager carries it as its description ("%p" of the manager).
    [[nodiscard]] const std::string& taskDescriptionForSessionTasks() const { return _taskDescription; }

    // Not from operationQueue(): these wait for the session's answer there.
    [[nodiscard]] std::vector<base::Ref<base::URLSessionTask>> tasks() const;
    [[nodiscard]] std::vector<base::Ref<base::URLSessionTask>> dataTasks() const;
    [[nodiscard]] std::vector<base::Ref<base::URLSessionTask>> uploadTasks() const;
    [[nodiscard]] std::vector<base::Ref<base::URLSessionTask>> downloadTasks() const;

    // On the main queue: cancel every task and invalidate, or let them finish first.
    void invalidateSessionCancelingTasks(bool cancelPendingTasks);

    // New tasks, not yet resumed. `progress` (may be null) receives the task's progress. An invalidated
    // session makes none: the result is null and the completion hears why, once, where completions go.
    base::Ref<base::URLSessionDataTask> dataTaskWithRequest(const base::URLRequest& request, CompletionHandler completion);
    base::Ref<base::URLSessionUploadTask> uploadTaskWithRequestFromFile(const base::URLRequest& request,
                                                                        const base::URL& fileURL,
                                                                        base::Ref<HNProgress>* progress,
                                                                        CompletionHandler completion);
    base::Ref<base::URLSessionUploadTask> uploadTaskWithRequestFromData(const base::URLRequest& request, base::Data body,
                                                                        base::Ref<HNProgress>* progress,
                                                                        CompletionHandler completion);
    base::Ref<base::URLSessionUploadTask> uploadTaskWithStreamedRequest(const base::URLRequest& request,
                                                                        base::Ref<HNProgress>* progress,
                                                                        CompletionHandler completion);
    base::Ref<base::URLSessionDownloadTask> downloadTaskWithRequest(const base::URLRequest& request,
                                                                    base::Ref<HNProgress>* progress,
                                                                    Destination destination,
                                                                    CompletionHandler completion);
    base::Ref<base::URLSessionDownloadTask> downloadTaskWithResumeData(const base::Data& resumeData,
                                                                       base::Ref<HNProgress>* progress,
                                                                       Destination destination,
                                                                       CompletionHandler completion);
    // Null for a task this manager does not know.
    [[nodiscard]] base::Ref<HNProgress> uploadProgressForTask(base::URLSessionTask* task) const;
    [[nodiscard]] base::Ref<HNProgress> downloadProgressForTask(base::URLSessionTask* task) const;

    // The task-delegate table, keyed by task identifier.
    [[nodiscard]] base::Ref<HNURLSessionManagerTaskDelegate> delegateForTask(base::URLSessionTask* task) const;
    void setDelegateForTask(base::Ref<HNURLSessionManagerTaskDelegate> delegate, base::URLSessionTask* task);
    void removeDelegateForTask(base::URLSessionTask* task);
    void removeAllDelegates();

    // Closures that observe or override the session's callbacks; set them before tasks run.
    std::function<void(base::URLSession*, const base::Error&)> sessionDidBecomeInvalid;
    // Server trust is asked here, as the connection's question; the task-level closure gets the rest.
    std::function<Disposition(base::URLSession*, base::URLAuthenticationChallenge*, base::Ref<base::URLCredential>*)>
        sessionDidReceiveAuthenticationChallenge;
    std::function<void(base::URLSession*)> didFinishEventsForBackgroundURLSession;
    std::function<std::optional<base::URLRequest>(base::URLSession*, base::URLSessionTask*, base::HTTPURLResponse*,
                                                  const base::URLRequest&)>
        taskWillPerformHTTPRedirection;
    std::function<Disposition(base::URLSession*, base::URLSessionTask*, base::URLAuthenticationChallenge*,
                              base::Ref<base::URLCredential>*)>
        taskDidReceiveAuthenticationChallenge;
    std::function<base::Ref<base::InputStream>(base::URLSession*, base::URLSessionTask*)> taskNeedNewBodyStream;
    std::function<void(base::URLSession*, base::URLSessionTask*, int64_t, int64_t, int64_t)> taskDidSendBodyData;
    std::function<void(base::URLSession*, base::URLSessionTask*, const base::Error&)> taskDidComplete;
    std::function<base::URLSessionResponseDisposition(base::URLSession*, base::URLSessionDataTask*, base::URLResponse*)>
        dataTaskDidReceiveResponse;
    std::function<void(base::URLSession*, base::URLSessionDataTask*, base::URLSessionDownloadTask*)>
        dataTaskDidBecomeDownloadTask;
    std::function<void(base::URLSession*, base::URLSessionDataTask*, const base::Data&)> dataTaskDidReceiveData;
    std::function<base::Ref<base::CachedURLResponse>(base::URLSession*, base::URLSessionDataTask*,
                                                     base::CachedURLResponse*)>
        dataTaskWillCacheResponse;
    std::function<std::optional<base::URL>(base::URLSession*, base::URLSessionDownloadTask*, const base::URL&)>
        downloadTaskDidFinishDownloading;
    std::function<void(base::URLSession*, base::URLSessionDownloadTask*, int64_t, int64_t, int64_t)>
        downloadTaskDidWriteData;
    std::function<void(base::URLSession*, base::URLSessionDownloadTask*, int64_t, int64_t)> downloadTaskDidResume;

    std::string description() const override;

    // The session's delegate.
    void URLSessionDidBecomeInvalidWithError(base::URLSession* session, const base::Error& error) override;
    void URLSessionDidReceiveChallengeCompletionHandler(base::URLSession* session,
                                                        base::URLAuthenticationChallenge* challenge,
                                                        ChallengeHandler handler) override;
    void URLSessionDidFinishEventsForBackgroundURLSession(base::URLSession* session) override;
    void URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(
        base::URLSession* session, base::URLSessionTask* task, base::HTTPURLResponse* response,
        const base::URLRequest& request, std::function<void(std::optional<base::URLRequest>)> handler) override;
    void URLSessionTaskDidReceiveChallengeCompletionHandler(base::URLSession* session, base::URLSessionTask* task,
                                                            base::URLAuthenticationChallenge* challenge,
                                                            ChallengeHandler handler) override;
    void URLSessionTaskNeedNewBodyStream(base::URLSession* session, base::URLSessionTask* task,
                                         std::function<void(base::Ref<base::InputStream>)> handler) override;
    void URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(base::URLSession* session,
                                                                            base::URLSessionTask* task, int64_t bytesSent,
                                                                            int64_t totalBytesSent,
                                                                            int64_t totalBytesExpectedToSend) override;
    void URLSessionTaskDidCompleteWithError(base::URLSession* session, base::URLSessionTask* task,
                                            const base::Error& error) override;
    void URLSessionDataTaskDidReceiveResponseCompletionHandler(
        base::URLSession* session, base::URLSessionDataTask* task, base::URLResponse* response,
        std::function<void(base::URLSessionResponseDisposition)> handler) override;
    void URLSessionDataTaskDidBecomeDownloadTask(base::URLSession* session, base::URLSessionDataTask* dataTask,
                                                 base::URLSessionDownloadTask* downloadTask) override;
    void URLSessionDataTaskDidReceiveData(base::URLSession* session, base::URLSessionDataTask* task,
                                          const base::Data& data) override;
    void URLSessionDataTaskWillCacheResponseCompletionHandler(
        base::URLSession* session, base::URLSessionDataTask* task, base::CachedURLResponse* proposed,
        std::function<void(base::Ref<base::CachedURLResponse>)> handler) override;
    void URLSessionDownloadTaskDidFinishDownloadingToURL(base::URLSession* session, base::URLSessionDownloadTask* task,
                                                         const base::URL& location) override;
    void URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
        base::URLSession* session, base::URLSessionDownloadTask* task, int64_t bytesWritten, int64_t totalBytesWritten,
        int64_t totalBytesExpectedToWrite) override;
    void URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(base::URLSession* session,
                                                                   base::URLSessionDownloadTask* task, int64_t fileOffset,
                                                                   int64_t expectedTotalBytes) override;

private:
    void addDelegateForTask(base::URLSessionTask* task, CompletionHandler completion);
    void addDelegateForUploadTask(base::URLSessionUploadTask* task, base::Ref<HNProgress>* progress,
                                  CompletionHandler completion);
    void addDelegateForDownloadTask(base::URLSessionDownloadTask* task, base::Ref<HNProgress>* progress,
                                    Destination destination, CompletionHandler completion);
    void completeWithoutTask(const std::optional<base::URL>& url, CompletionHandler completion);
    // What the security policy says of a server trust; default handling for any other challenge.
    Disposition answerChallenge(base::URLAuthenticationChallenge* challenge, base::Ref<base::URLCredential>* credential);
    std::vector<base::Ref<base::URLSessionTask>> tasksOfKind(int kind) const;

    base::Ref<base::URLSessionConfiguration> _configuration;
    base::Ref<base::OperationQueue> _operationQueue;
    base::Ref<base::URLSession> _session;
    std::string _taskDescription;
    bool _recreateUploads = false;
    std::vector<base::Ref<base::NotificationObserver>> _taskStateObservers;

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    base::Ref<HNHTTPResponseSerializer> _responseSerializer;
    base::Ref<HNSecurityPolicy> _securityPolicy;
    base::Ref<HNNetworkReachabilityManager> _reachabilityManager;
    base::Ref<base::DispatchQueue> _completionQueue;
    base::Ref<base::DispatchGroup> _completionGroup;
    std::map<uint64_t, base::Ref<HNURLSessionManagerTaskDelegate>> _taskDelegates;
};
