// The working half of a session task: runs its load, routes each step to the
// session's delegate or the task's completion handler, writes downloads to a
// temporary file. Owned by its task; callbacks run on the session's delegate queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/net/URLSession.h"
#include "base/net/detail/Loader.h"
#include "base/thread/DispatchTimer.h"

namespace base::netdetail {

struct TaskCore final : LoadClient, std::enable_shared_from_this<TaskCore> {
    enum class Kind { Data, Upload, Download };

    URLSession* session = nullptr;  // alive until the task ends: sessionHold
    URLSessionTask* task = nullptr;  // the owner
    Kind kind = Kind::Data;
    URLRequest request;              // as the load sends it
    std::optional<std::string> uploadFile;
    std::string hostKey;
    URLSession::DataCompletion dataCompletion;
    URLSession::DownloadCompletion downloadCompletion;
    std::shared_ptr<Delivery> queueDelivery;
    std::shared_ptr<PausableDelivery> delivery;
    std::optional<Error> presetFailure;  // a task that can only fail (bad resume data)

    // Download state, delegate queue only.
    std::string filePath;
    FILE* file = nullptr;
    int64_t resumeOffset = 0;
    // The server's 416 said the bytes a resumed download kept are the whole body: the file is the download as
    // it stands, and the 416's own body no part of it.
    bool keptBytesAreWhole = false;
    bool keepFile = false;
    std::atomic<size_t> maximumCollectedBytes{SIZE_MAX};  // for a completion handler's body
    Ref<URLSessionDownloadTask> becameDownload;  // a data task turned into a download
    Ref<URLSessionTask> replacedTask;  // that data task, which the session no longer holds: kept until the end

    std::mutex mutex;
    // Guarded by mutex:
    std::shared_ptr<Loader> loader;
    std::optional<URLRequest> lastRequest;  // the load's request when it ended
    Ref<URLSession> sessionHold;  // from the task's making until its end
    Ref<DispatchTimer> resourceTimer;  // ends the task at the resource time-out; cancelled at its end
    bool started = false;
    // Set by cancelLoad(), which may come before begin() has a load to cancel: a load begun after it would run
    // on past the task's end (which lets go of the load without cancelling it).
    bool loadCancelled = false;
    bool userPaused = false;
    bool counted = false;

    std::atomic<bool> completed{false};
    Data collected;  // the body, for a completion handler

    ~TaskCore() override;

    bool hasHandler() const { return dataCompletion || downloadCompletion; }
    URLSessionDelegate* delegate() const { return session->delegate(); }
    // The task the delegate sees: the download a data task became, or the task.
    URLSessionTask* visibleTask() const;
    bool isDownload() const { return kind == Kind::Download || becameDownload; }

    void begin();              // any thread: makes and starts the load
    void complete(Error error);  // delegate queue: the end, once
    void cancelLoad();
    // Ends a handler's task whose body passed maximumCollectedBytes.
    void collectedTooMuch();
    bool openFile(bool append);
    void closeFile();

    // LoadClient
    void loadChallenge(Ref<URLAuthenticationChallenge> challenge) override;
    void loadRedirect(URLRequest proposed, Ref<HTTPURLResponse> response,
                      std::function<void(std::optional<URLRequest>)> reply) override;
    Ref<InputStream> loadNeedNewBodyStream(const URLRequest& request) override;
    void loadBodySent(int64_t bytesSent, int64_t totalSent, int64_t totalExpected) override;
    void loadResponse(Ref<URLResponse> response) override;
    void loadData(const Data& data) override;
    Ref<CachedURLResponse> loadWillCache(Ref<CachedURLResponse> proposed) override;
    void loadFinished(Error error) override;
};

// Resume data of a download: what to ask for again and where the bytes so far are.
struct ResumeData {
    URL url;
    std::string validator;  // the ETag, else the Last-Modified date
    std::string filePath;
    [[nodiscard]] Data encode() const;
    [[nodiscard]] static std::optional<ResumeData> decode(const Data& data);
};

}  // namespace base::netdetail
