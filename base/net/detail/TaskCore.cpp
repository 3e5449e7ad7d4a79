#include "base/net/detail/TaskCore.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <sstream>

#include "base/fs/Directories.h"
#include "base/net/RangeNotSatisfiable.h"
#include "base/text/Uuid.h"
#include "base/thread/DispatchQueue.h"

namespace base::netdetail {

namespace {

std::string newDownloadPath() {
    return (temporaryDirectory() / ("download-" + uuidString() + ".tmp")).string();
}

void removeFile(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
}

}  // namespace

TaskCore::~TaskCore() { closeFile(); }

URLSessionTask* TaskCore::visibleTask() const {
    return becameDownload ? static_cast<URLSessionTask*>(becameDownload.get()) : task;
}

void TaskCore::begin() {
    if (presetFailure) {
        Error error = *presetFailure;
        auto self = shared_from_this();
        queueDelivery->post([self, error] { self->complete(error); });
        return;
    }
    if (uploadFile) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(*uploadFile, ec)) {
            auto self = shared_from_this();
            Error error = makeURLError(NSURLErrorFileDoesNotExist, request.url());
            queueDelivery->post([self, error] { self->complete(error); });
            return;
        }
        request.setHTTPBodyStream(InputStream::withFile(*uploadFile));
    }
    const auto& config = *session->_configuration;
    LoadOptions options;
    options.cache = config.URLCache();
    if (config.HTTPShouldSetCookies()) options.cookies = config.HTTPCookieStorage();
    options.useCredentialStorage = config.usesCredentialStorage();
    options.pool = session->_pool;
    options.cancelledChallengeCode = NSURLErrorCancelled;
    // A delegate that decides about each response gets nothing more until it has.
    if (kind != Kind::Download && !hasHandler() && delegate()) {
        std::weak_ptr<PausableDelivery> weakDelivery = delivery;
        options.responsePosted = [weakDelivery] {
            if (auto d = weakDelivery.lock()) d->addGate();
        };
    }
    auto loader = Loader::create(request, std::move(options), delivery, this, Ref<Object>(task));
    // The whole task may take no longer than the resource time-out. The timer goes with the task,
    // so that a finished task leaves none waiting out that time (days, by default).
    std::weak_ptr<TaskCore> weak = weak_from_this();
    Ref<DispatchTimer> timer = DispatchTimer::create(DispatchQueue::globalQueue());
    timer->setTimer(config.timeoutIntervalForResource(), 0);
    timer->setEventHandler([weak] {
        auto self = weak.lock();
        if (!self || self->completed.load()) return;
        self->cancelLoad();
        Error error = makeURLError(NSURLErrorTimedOut, self->request.url());
        self->queueDelivery->post([self, error] { self->complete(error); });
    });
    bool ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = completed.load() || loadCancelled;
        if (!ended) {
            this->loader = loader;
            resourceTimer = timer;
        }
    }
    // A task that ended or was cancelled meanwhile never took the timer (complete() cancels the one it finds)
    // nor starts its load, which its cancel found none of.
    if (ended) {
        timer->cancel();
        return;
    }
    timer->resume();
    loader->start();
}

void TaskCore::cancelLoad() {
    std::shared_ptr<Loader> l;
    {
        std::lock_guard<std::mutex> lock(mutex);
        loadCancelled = true;
        l = loader;
    }
    if (l) l->cancel();
    // Nothing resumes or answers a cancelled task any more: what its delivery held back (the cancel's own
    // letting go of the load among it) would be held for good, and with it the load and the task.
    delivery->end();
}

bool TaskCore::openFile(bool append) {
    closeFile();
    if (filePath.empty()) filePath = newDownloadPath();
    file = std::fopen(filePath.c_str(), append ? "ab" : "wb");
    return file != nullptr;
}

void TaskCore::closeFile() {
    if (file) std::fclose(file);
    file = nullptr;
}

void TaskCore::complete(Error error) {
    if (completed.exchange(true)) return;
    auto self = shared_from_this();  // the download let go of below may hold the last other reference
    Ref<DispatchTimer> timer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        timer = std::move(resourceTimer);
    }
    if (timer) timer->cancel();
    closeFile();
    URLSessionTask* t = visibleTask();
    {
        std::lock_guard<std::mutex> lock(t->_mutex);
        t->_error = error;
    }
    t->_state = URLSessionTaskState::Completed;
    if (t != task) task->_state = URLSessionTaskState::Completed;
    Ref<URLResponse> response = t->response();
    URLSessionDelegate* d = delegate();
    URLSession* s = session;

    if (isDownload()) {
        auto* download = static_cast<URLSessionDownloadTask*>(t);
        std::optional<URL> location;
        if (!error) location = URL::fileURLWithPath(filePath);
        if (downloadCompletion) {
            downloadCompletion(location, response, error);
        } else if (dataCompletion) {
            // A data task with a handler that turned into a download keeps its handler.
            dataCompletion(std::nullopt, response, error);
        } else if (d && location) {
            d->URLSessionDownloadTaskDidFinishDownloadingToURL(s, download, *location);
        }
        if (!keepFile) removeFile(filePath);
        if (!hasHandler() && d) d->URLSessionTaskDidCompleteWithError(s, t, error);
    } else if (dataCompletion) {
        dataCompletion(error ? std::nullopt : std::optional<Data>(std::move(collected)), response, error);
    } else if (d) {
        d->URLSessionTaskDidCompleteWithError(s, t, error);
    }

    bool counted;
    {
        std::lock_guard<std::mutex> lock(mutex);
        counted = this->counted;
        if (loader) lastRequest = loader->currentRequest();
        loader.reset();
    }
    Ref<URLSession> hold;
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = std::move(sessionHold);
    }
    s->taskEnded(t, hostKey, counted);
    if (t != task) s->taskEnded(task, hostKey, false);
    // The download this task became shares this core: holding it past the end would keep both.
    Ref<URLSessionDownloadTask> became = std::move(becameDownload);
    Ref<URLSessionTask> replaced = std::move(replacedTask);
}

void TaskCore::loadChallenge(Ref<URLAuthenticationChallenge> challenge) {
    URLSessionDelegate* d = delegate();
    if (!d) {
        challenge->performDefaultHandling();
        return;
    }
    d->URLSessionTaskDidReceiveChallengeCompletionHandler(
        session, visibleTask(), challenge.get(),
        [challenge](URLSessionAuthChallengeDisposition disposition, Ref<URLCredential> credential) {
            challenge->answer(disposition, std::move(credential));
        });
}

void TaskCore::loadRedirect(URLRequest proposed, Ref<HTTPURLResponse> response,
                            std::function<void(std::optional<URLRequest>)> reply) {
    URLSessionDelegate* d = delegate();
    if (!d) {
        reply(std::move(proposed));
        return;
    }
    d->URLSessionTaskWillPerformHTTPRedirectionNewRequestCompletionHandler(session, visibleTask(), response.get(),
                                                                           proposed, std::move(reply));
}

Ref<InputStream> TaskCore::loadNeedNewBodyStream(const URLRequest& req) {
    if (uploadFile) return InputStream::withFile(*uploadFile);
    URLSessionDelegate* d = delegate();
    if (!d) return req.HTTPBodyStream() ? req.HTTPBodyStream()->copy() : nullptr;
    auto answer = std::make_shared<Ref<InputStream>>();
    auto inTime = std::make_shared<bool>(true);
    d->URLSessionTaskNeedNewBodyStream(session, visibleTask(), [answer, inTime](Ref<InputStream> stream) {
        if (*inTime) *answer = std::move(stream);
    });
    *inTime = false;
    return *answer;
}

void TaskCore::loadBodySent(int64_t sent, int64_t total, int64_t expected) {
    URLSessionTask* t = visibleTask();
    t->_sent = total;
    int64_t expectedTotal = t->_expectedToSend.load();
    if (expectedTotal == NSURLSessionTransferSizeUnknown) expectedTotal = expected;
    if (URLSessionDelegate* d = delegate())
        d->URLSessionTaskDidSendBodyDataTotalBytesSentTotalBytesExpectedToSend(session, t, sent, total, expectedTotal);
}

void TaskCore::loadResponse(Ref<URLResponse> response) {
    URLSessionTask* t = visibleTask();
    {
        std::lock_guard<std::mutex> lock(t->_mutex);
        t->_response = response;
    }
    t->_received = 0;
    t->_expectedToReceive = response->expectedContentLength();
    collected.clear();
    URLSessionDelegate* d = delegate();

    if (isDownload()) {
        auto* http = dynamic_cast<HTTPURLResponse*>(response.get());
        const bool resumed = resumeOffset > 0 && http;
        // Asked for the rest from where the kept bytes end, a 416 that puts the end there (for the entity asked
        // for) says they are the whole body already: the cancel that kept them came after the last byte.
        keptBytesAreWhole =
            resumed && notSatisfiableAtTheEnd(*http, resumeOffset, request.valueForHTTPHeaderField("If-Range"));
        bool continues = resumed && (http->statusCode() == 206 || keptBytesAreWhole);
        if ((continues && !keptBytesAreWhole && http->contentRangeStart() != resumeOffset) ||
            (resumed && http->statusCode() == 416 && !keptBytesAreWhole)) {
            // Bytes from anywhere but where the file ends would be appended into a corrupt download, and a 416's
            // body would replace the kept bytes.
            cancelLoad();
            complete(makeURLError(NSURLErrorBadServerResponse, request.url(),
                                  "The server sent a part of the file other than the one asked for."));
            return;
        }
        if (!openFile(continues)) {
            cancelLoad();
            complete(makeURLError(NSURLErrorCannotCreateFile, request.url()));
            return;
        }
        if (resumeOffset > 0) {
            int64_t offset = continues ? resumeOffset : 0;
            int64_t length = keptBytesAreWhole ? 0 : response->expectedContentLength();
            t->_received = offset;
            // The server's length with the bytes kept before it: no length at all when the sum passes any 64-bit count.
            t->_expectedToReceive = length < 0 || length > std::numeric_limits<int64_t>::max() - offset
                                        ? NSURLSessionTransferSizeUnknown
                                        : offset + length;
            if (d && !hasHandler())
                d->URLSessionDownloadTaskDidResumeAtOffsetExpectedTotalBytes(
                    session, static_cast<URLSessionDownloadTask*>(t), offset, t->_expectedToReceive.load());
        }
        if (hasHandler() && t->_expectedToReceive.load() > 0 &&
            static_cast<uint64_t>(t->_expectedToReceive.load()) > maximumCollectedBytes.load())
            return collectedTooMuch();
        return;
    }
    if (dataCompletion && response->expectedContentLength() > 0 &&
        static_cast<uint64_t>(response->expectedContentLength()) > maximumCollectedBytes.load())
        return collectedTooMuch();
    if (!d || hasHandler()) return;

    // The load closed a gate behind this response; the answer opens it.
    auto self = shared_from_this();
    auto once = std::make_shared<std::atomic<bool>>(false);
    d->URLSessionDataTaskDidReceiveResponseCompletionHandler(
        session, static_cast<URLSessionDataTask*>(t), response.get(),
        [self, once](URLSessionResponseDisposition disposition) {
            if (once->exchange(true)) return;
            switch (disposition) {
            case URLSessionResponseDisposition::Cancel:
                self->task->cancel();
                break;
            case URLSessionResponseDisposition::BecomeDownload:
                self->queueDelivery->post([self] {
                    if (self->completed.load()) return;
                    auto download = Ref<URLSessionDownloadTask>::adopt(new URLSessionDownloadTask());
                    // The session's reference to the data task goes to the download; the end still marks the
                    // data task, which its load may no longer hold by then (a cancel lets go of it first).
                    self->replacedTask = Ref<URLSessionTask>(self->task);
                    self->session->replaceTask(self->task, download);
                    download->_original = self->task->_original;
                    download->_state = URLSessionTaskState::Running;
                    download->_response = self->task->response();
                    download->_expectedToReceive = self->task->_expectedToReceive.load();
                    self->becameDownload = download;
                    if (!self->openFile(false)) {
                        self->cancelLoad();
                        self->complete(makeURLError(NSURLErrorCannotCreateFile, self->request.url()));
                        return;
                    }
                    if (URLSessionDelegate* d = self->delegate())
                        d->URLSessionDataTaskDidBecomeDownloadTask(self->session,
                                                                   static_cast<URLSessionDataTask*>(self->task),
                                                                   download.get());
                });
                break;
            case URLSessionResponseDisposition::Allow:
            case URLSessionResponseDisposition::BecomeStream:
                break;
            }
            self->delivery->openGate();
        });
}

void TaskCore::loadData(const Data& data) {
    if (keptBytesAreWhole) return;  // the 416's own text
    URLSessionTask* t = visibleTask();
    t->_received += static_cast<int64_t>(data.size());
    URLSessionDelegate* d = delegate();
    if (isDownload()) {
        // The file holds what was received (a resumed download's earlier bytes included).
        if (hasHandler() && static_cast<uint64_t>(t->_received.load()) > maximumCollectedBytes.load())
            return collectedTooMuch();
        if (!file || std::fwrite(data.data(), 1, data.size(), file) != data.size()) {
            cancelLoad();
            complete(makeURLError(NSURLErrorCannotWriteToFile, request.url()));
            return;
        }
        if (d && !hasHandler())
            d->URLSessionDownloadTaskDidWriteDataTotalBytesWrittenTotalBytesExpectedToWrite(
                session, static_cast<URLSessionDownloadTask*>(t), static_cast<int64_t>(data.size()),
                t->_received.load(), t->_expectedToReceive.load());
        return;
    }
    if (dataCompletion) {
        if (collected.size() + data.size() > maximumCollectedBytes.load()) return collectedTooMuch();
        collected.insert(collected.end(), data.begin(), data.end());
    } else if (d) {
        d->URLSessionDataTaskDidReceiveData(session, static_cast<URLSessionDataTask*>(t), data);
    }
}

void TaskCore::collectedTooMuch() {
    collected = Data();
    cancelLoad();
    complete(makeURLError(NSURLErrorDataLengthExceedsMaximum, request.url()));
}

Ref<CachedURLResponse> TaskCore::loadWillCache(Ref<CachedURLResponse> proposed) {
    URLSessionDelegate* d = delegate();
    if (!d || hasHandler() || isDownload()) return proposed;
    auto answer = std::make_shared<Ref<CachedURLResponse>>();
    auto inTime = std::make_shared<bool>(true);
    d->URLSessionDataTaskWillCacheResponseCompletionHandler(
        session, static_cast<URLSessionDataTask*>(task), proposed.get(),
        [answer, inTime](Ref<CachedURLResponse> chosen) {
            if (*inTime) *answer = std::move(chosen);
        });
    *inTime = false;
    return *answer;
}

void TaskCore::loadFinished(Error error) {
    if (file && std::fflush(file) != 0 && !error) error = makeURLError(NSURLErrorCannotWriteToFile, request.url());
    complete(std::move(error));
}

Data ResumeData::encode() const {
    std::string text = "base.net.resume 1\n" + url.absoluteString() + "\n" + validator + "\n" + filePath + "\n";
    return Data(text.begin(), text.end());
}

std::optional<ResumeData> ResumeData::decode(const Data& data) {
    std::istringstream in(std::string(data.begin(), data.end()));
    std::string magic, urlText, validator, path;
    if (!std::getline(in, magic) || magic != "base.net.resume 1") return std::nullopt;
    if (!std::getline(in, urlText) || !std::getline(in, validator) || !std::getline(in, path)) return std::nullopt;
    auto url = URL::fromString(urlText);
    if (!url || !url->isHTTP() || validator.empty()) return std::nullopt;
    // Only a file of our own download folder is ever reopened.
    std::filesystem::path p(path);
    if (p.parent_path() != temporaryDirectory() || !p.filename().string().starts_with("download-")) return std::nullopt;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    return ResumeData{*url, validator, path};
}

}  // namespace base::netdetail
