#include "base/net/URLSessionTask.h"

#include "base/net/EntityTag.h"
#include "base/net/detail/TaskCore.h"

namespace base {

namespace {
struct Observer {
    std::mutex mutex;
    URLSessionTask::StateObserver observer;  // Guarded by mutex.
};
Observer& stateObserver() {
    static auto* o = new Observer();  // for the process: tasks may run on at exit
    return *o;
}

void notify(URLSessionTask* task, bool resumed, URLSessionTaskState before) {
    URLSessionTask::StateObserver observer;
    {
        std::lock_guard<std::mutex> lock(stateObserver().mutex);
        observer = stateObserver().observer;
    }
    if (observer) observer(task, resumed, before);
}
}  // namespace

void URLSessionTask::setResumeSuspendObserver(StateObserver observer) {
    std::lock_guard<std::mutex> lock(stateObserver().mutex);
    stateObserver().observer = std::move(observer);
}

URLSessionTask::~URLSessionTask() = default;

std::optional<URLRequest> URLSessionTask::currentRequest() const {
    if (_core) {
        std::lock_guard<std::mutex> lock(_core->mutex);
        if (_core->loader) return _core->loader->currentRequest();
        if (_core->lastRequest) return _core->lastRequest;
    }
    return _original;
}

Ref<URLResponse> URLSessionTask::response() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _response;
}

Error URLSessionTask::error() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _error;
}

std::string URLSessionTask::taskDescription() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _description;
}

void URLSessionTask::setTaskDescription(std::string description) {
    std::lock_guard<std::mutex> lock(_mutex);
    _description = std::move(description);
}

void URLSessionTask::setMaximumCollectedBytes(size_t bytes) {
    if (_core) _core->maximumCollectedBytes = bytes;
}

void URLSessionTask::resume() {
    // Exchanged, not stored: a task completing meanwhile keeps its Completed.
    URLSessionTaskState before = _state.load();
    if (before == URLSessionTaskState::Suspended && _core &&
        _state.compare_exchange_strong(before, URLSessionTaskState::Running)) {
        bool start = false, unpause = false, stillWaiting = false;
        // Held here: a cancel on another thread may end the task meanwhile and let go of its session.
        Ref<URLSession> session;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            session = _core->sessionHold;
            if (!session) {
                // Ended already: nothing to start or let go on.
            } else if (!_core->started) {
                start = _core->started = true;
            } else if (_core->userPaused) {
                _core->userPaused = false;
                unpause = true;
                stillWaiting = !_core->counted;  // suspended before its turn to begin came
            }
        }
        if (start) session->requestStart(_core);
        if (unpause) _core->delivery->resume();
        if (stillWaiting) session->startWaitingTasks(_core->hostKey);
    }
    notify(this, true, before);
}

void URLSessionTask::suspend() {
    URLSessionTaskState before = _state.load();
    if (before == URLSessionTaskState::Running && _core &&
        _state.compare_exchange_strong(before, URLSessionTaskState::Suspended)) {
        bool pause = false;
        {
            std::lock_guard<std::mutex> lock(_core->mutex);
            if (_core->started && !_core->userPaused) pause = _core->userPaused = true;
        }
        if (pause) _core->delivery->pause();
    }
    notify(this, false, before);
}

void URLSessionTask::cancel() {
    URLSessionTaskState before = _state.load();
    do {
        if (before == URLSessionTaskState::Completed || before == URLSessionTaskState::Canceling || !_core) return;
    } while (!_state.compare_exchange_weak(before, URLSessionTaskState::Canceling));
    _core->cancelLoad();
    auto core = _core;
    Error error = makeURLError(NSURLErrorCancelled, _original ? _original->url() : std::nullopt);
    // The end is told even for a task never resumed, on the delegate queue as always.
    core->queueDelivery->post([core, error] { core->complete(error); });
}

std::string URLSessionTask::description() const {
    return "<" + className() + ": " + std::to_string(_identifier) + ", state " +
           std::to_string(static_cast<int>(_state.load())) + ">";
}

void URLSessionDownloadTask::cancelByProducingResumeData(std::function<void(std::optional<Data>)> handler) {
    auto core = _core;
    if (!core) {
        if (handler) handler(std::nullopt);
        return;
    }
    // Decided on the delegate queue, where the file is written.
    core->queueDelivery->post([core, handler, self = Ref<URLSessionDownloadTask>(this)] {
        std::optional<Data> resume;
        if (!core->completed.load() && core->file && self->_received.load() > 0) {
            auto* http = dynamic_cast<HTTPURLResponse*>(self->response().get());
            std::string validator;
            if (http) {
                // If-Range may carry a date only where the server gave no tag: a weak tag leaves nothing that could
                // check the rest, and a resume would only ask for the whole file again.
                const auto etag = http->valueForHTTPHeaderField("ETag");
                if (!etag)
                    validator = http->valueForHTTPHeaderField("Last-Modified").value_or("");
                else if (!isWeakEntityTag(*etag))
                    validator = *etag;
            }
            if (!validator.empty() && std::fflush(core->file) == 0) {
                core->keepFile = true;
                resume = netdetail::ResumeData{self->response()->url(), validator, core->filePath}.encode();
            }
        }
        self->cancel();
        if (handler) handler(std::move(resume));
    });
}

}  // namespace base
