// Session-style URL loading: a configuration, a delegate called on a delegate
// queue, and data, upload and download tasks. Any thread. A session keeps its
// delegate (when it is an Object) until it has become invalid; each task keeps its
// session until the task has ended (one never resumed nor cancelled keeps it for good).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLSessionConfiguration.h"
#include "base/net/URLSessionDelegate.h"
#include "base/net/URLSessionTask.h"
#include "base/thread/OperationQueue.h"

namespace base {

namespace netdetail {
class ConnectionPool;
struct TaskCore;
}  // namespace netdetail

class URLSession : public Object {
public:
    // (data, response, error): data is empty on failure.
    using DataCompletion = std::function<void(std::optional<Data>, Ref<URLResponse>, Error)>;
    // (temporary file, response, error): the file is removed when the handler returns.
    using DownloadCompletion = std::function<void(std::optional<URL>, Ref<URLResponse>, Error)>;
    using TasksHandler = std::function<void(std::vector<Ref<URLSessionDataTask>>, std::vector<Ref<URLSessionUploadTask>>,
                                            std::vector<Ref<URLSessionDownloadTask>>)>;

    // The default configuration, no delegate; never invalidated.
    static URLSession* sharedSession();
    // A nil queue gives the session a serial queue of its own.
    [[nodiscard]] static Ref<URLSession> sessionWithConfiguration(Ref<URLSessionConfiguration> configuration,
                                                                  URLSessionDelegate* delegate = nullptr,
                                                                  OperationQueue* delegateQueue = nullptr);

    // Tasks start suspended. A task with a completion handler reports its
    // response, data and end only to the handler; challenges and redirects
    // still go to the delegate. After invalidation no task is made (null).
    Ref<URLSessionDataTask> dataTaskWithRequest(const URLRequest& request, DataCompletion completion = nullptr);
    Ref<URLSessionDataTask> dataTaskWithURL(const URL& url, DataCompletion completion = nullptr);
    // The file is read when the task runs; an unreadable file fails the task
    // with NSURLErrorFileDoesNotExist.
    Ref<URLSessionUploadTask> uploadTaskWithRequestFromFile(const URLRequest& request, const URL& fileURL,
                                                            DataCompletion completion = nullptr);
    Ref<URLSessionUploadTask> uploadTaskWithRequestFromData(const URLRequest& request, Data body,
                                                            DataCompletion completion = nullptr);
    // The body comes from the request's body stream.
    Ref<URLSessionUploadTask> uploadTaskWithStreamedRequest(const URLRequest& request);
    Ref<URLSessionDownloadTask> downloadTaskWithRequest(const URLRequest& request, DownloadCompletion completion = nullptr);
    Ref<URLSessionDownloadTask> downloadTaskWithURL(const URL& url, DownloadCompletion completion = nullptr);
    // Continues a download from cancelByProducingResumeData(); bad resume
    // data gives a task that fails with NSURLErrorCannotDecodeRawData.
    Ref<URLSessionDownloadTask> downloadTaskWithResumeData(const Data& resumeData,
                                                           DownloadCompletion completion = nullptr);

    // The tasks not yet completed, on the delegate queue.
    void getTasksWithCompletionHandler(TasksHandler handler);
    // No new tasks; running ones finish, then the delegate hears
    // URLSessionDidBecomeInvalidWithError with no error.
    void finishTasksAndInvalidate();
    // The same after cancelling every task.
    void invalidateAndCancel();

    [[nodiscard]] Ref<URLSessionConfiguration> configuration() const { return _configuration->copy(); }
    [[nodiscard]] URLSessionDelegate* delegate() const { return _delegate; }
    [[nodiscard]] OperationQueue* delegateQueue() const { return _queue.get(); }

    [[nodiscard]] std::string description() const override;
    ~URLSession() override;

private:
    friend struct netdetail::TaskCore;
    friend class URLSessionTask;
    URLSession(Ref<URLSessionConfiguration> configuration, URLSessionDelegate* delegate, OperationQueue* queue);

    enum class Kind { Data, Upload, Download };
    Ref<URLSessionTask> makeTask(Kind kind, const URLRequest& request, std::function<void(netdetail::TaskCore&)> setUp);
    // Called by a task when it may run / has ended; both any thread.
    void requestStart(const std::shared_ptr<netdetail::TaskCore>& core);
    // Begins, in order, the tasks waiting for the host while it has room for more; a task suspended
    // while it waited stays waiting, with nothing of it sent, until it is resumed.
    void startWaitingTasks(const std::string& hostKey);
    void taskEnded(URLSessionTask* task, const std::string& hostKey, bool counted);
    void replaceTask(URLSessionTask* from, Ref<URLSessionTask> to);
    void becomeInvalidIfDone();

    const Ref<URLSessionConfiguration> _configuration;
    URLSessionDelegate* const _delegate;
    Ref<OperationQueue> _queue;
    std::shared_ptr<netdetail::ConnectionPool> _pool;

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    Ref<Object> _delegateHold;
    std::map<uint64_t, Ref<URLSessionTask>> _tasks;
    uint64_t _nextIdentifier = 1;
    std::map<std::string, int> _runningPerHost;
    std::map<std::string, std::deque<std::shared_ptr<netdetail::TaskCore>>> _waiting;
    bool _invalidating = false;
    bool _invalid = false;
};

}  // namespace base
