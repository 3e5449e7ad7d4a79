/*
 * Sends HTTP requests through the session of the base class and reports each outcome to a success
 * or failure callback. A verb method has its request built by HNRequestOrFailLater, which also
 * takes care of reporting when no request comes out. The request then becomes a task whose
 * completion learns that task through a shared slot, and resumed() starts it last. The base URL is
 * fixed at construction, while the request serializer can be replaced at run time under its own
 * mutex.
 */
#include "net/http/HNHTTPSessionManager.h"

#include <memory>
#include <mutex>

#include "base/text/Format.h"
#include "net/http/HNManagerSupport.h"

using base::Error;
using base::Ref;
using base::URLSessionDataTask;
using base::Value;

Ref<HNHTTPSessionManager> HNHTTPSessionManager::manager() { return base::make<HNHTTPSessionManager>(); }

HNHTTPSessionManager::HNHTTPSessionManager(std::optional<base::URL> baseURL,
                                           Ref<base::URLSessionConfiguration> configuration)
    : HNURLSessionManager(std::move(configuration)), _requestSerializer(HNHTTPRequestSerializer::serializer()) {
    // copy() passes an already adjusted URL through here again, so the adjustment must leave a URL
    // that ends in "/" as it is.
    _baseURL = HNDirectoryBaseURL(std::move(baseURL));
}

Ref<HNHTTPRequestSerializer> HNHTTPSessionManager::requestSerializer() const {
    // The caller gets its own reference, so the serializer stays alive if another thread replaces
    // it meanwhile. The lock covers the pointer, not the serializer's own settings.
    std::lock_guard<std::mutex> lock(_serializerMutex);
    return _requestSerializer;
}

void HNHTTPSessionManager::setRequestSerializer(Ref<HNHTTPRequestSerializer> serializer) {
    std::lock_guard<std::mutex> lock(_serializerMutex);
    _requestSerializer = std::move(serializer);
}

namespace {

// The completion of a task that is known only once made: the slot receives it then, and holds it
// until the completion has run (the task's delegate, which owns the completion, goes at the end).
// A cancel from another thread (the session invalidated) may run the completion while the slot is
// being filled, hence the lock.
struct TaskSlotState {
    std::mutex mutex;
    Ref<URLSessionDataTask> task;
};
using TaskSlot = std::shared_ptr<TaskSlotState>;

HNURLSessionManager::CompletionHandler completionFor(const TaskSlot& slot, HNHTTPSessionManager::Success success,
                                                     HNHTTPSessionManager::Failure failure) {
    return [slot, success = std::move(success), failure = std::move(failure)](base::URLResponse*, const Value& object,
                                                                              const Error& error) {
        Ref<URLSessionDataTask> task;
        {
            std::lock_guard<std::mutex> lock(slot->mutex);
            // Moving the task out breaks the ring of task, completion, slot and task. The local
            // reference keeps the task alive during the callback, and the lock is already released
            // when the caller's code runs.
            task = std::move(slot->task);
        }
        // The error alone picks the callback. Either one may be empty, and that outcome is then
        // dropped silently.
        if (error) {
            if (failure) failure(task.get(), error);
        } else if (success) {
            success(task.get(), object);
        }
    };
}

// The task make(completion) returns, with a completion that learns its task through a slot.
template <class Make>
Ref<URLSessionDataTask> taskWithCompletion(Make&& make, HNHTTPSessionManager::Success success,
                                           HNHTTPSessionManager::Failure failure) {
    auto slot = std::make_shared<TaskSlotState>();
    // The completion has to exist before the task does, so it can't capture the task directly. For
    // an ended session make() gives null, and the failure then carries a null task.
    Ref<URLSessionDataTask> task(make(completionFor(slot, std::move(success), std::move(failure))));
    std::lock_guard<std::mutex> lock(slot->mutex);
    // The task is resumed after this function returns, so a completion that follows from resuming
    // finds the slot filled.
    slot->task = task;
    return task;
}

}  // namespace

Ref<URLSessionDataTask> HNHTTPSessionManager::dataTaskWithHTTPMethod(std::string_view method, std::string_view URLString,
                                                                     const Value& parameters, Success success,
                                                                     Failure failure) {
    // The failure is passed without a move because the task's completion still needs it below.
    auto request = HNRequestOrFailLater(*this, method, URLString, parameters, failure);
    // The failure is already being reported by the helper. Calling it here as well would tell the
    // caller twice.
    if (!request) return nullptr;
    return taskWithCompletion(
        [&](HNURLSessionManager::CompletionHandler completion) {
            // Capturing by reference is fine here because taskWithCompletion() calls this lambda
            // before it returns.
            return dataTaskWithRequest(*request, std::move(completion));
        },
        std::move(success), std::move(failure));
}

Ref<URLSessionDataTask> HNHTTPSessionManager::resumed(Ref<URLSessionDataTask> task) {
    // A null task passes straight through, so the verb methods need no check of their own.
    if (task) task->resume();
    return task;
}

Ref<URLSessionDataTask> HNHTTPSessionManager::GET(std::string_view URLString, const Value& parameters, Success success,
                                                  Failure failure) {
    return resumed(dataTaskWithHTTPMethod("GET", URLString, parameters, std::move(success), std::move(failure)));
}

Ref<URLSessionDataTask> HNHTTPSessionManager::HEAD(std::string_view URLString, const Value& parameters,
                                                   HeadSuccess success, Failure failure) {
    Success wrapped;
    // An empty success must stay empty. A wrapper around it would count as set in completionFor()
    // and throw std::bad_function_call when called.
    if (success) wrapped = [success](URLSessionDataTask* task, const Value&) { success(task); };
    return resumed(dataTaskWithHTTPMethod("HEAD", URLString, parameters, std::move(wrapped), std::move(failure)));
}

Ref<URLSessionDataTask> HNHTTPSessionManager::POST(std::string_view URLString, const Value& parameters, Success success,
                                                   Failure failure) {
    return resumed(dataTaskWithHTTPMethod("POST", URLString, parameters, std::move(success), std::move(failure)));
}

Ref<URLSessionDataTask> HNHTTPSessionManager::POST(std::string_view URLString, const Value& parameters,
                                                   const HNHTTPRequestSerializer::ConstructingBody& block,
                                                   Success success, Failure failure) {
    auto request = HNRequestOrFailLater(*this, "POST", URLString, parameters, failure, &block);
    if (!request) return nullptr;
    return resumed(taskWithCompletion(
        [&](HNURLSessionManager::CompletionHandler completion) {
            // The upload task's reference is rewrapped as a data task reference through the raw
            // pointer. The temporary holds the task until the new reference has taken hold.
            return Ref<URLSessionDataTask>(uploadTaskWithStreamedRequest(*request, nullptr, std::move(completion)).get());
        },
        std::move(success), std::move(failure)));
}

Ref<URLSessionDataTask> HNHTTPSessionManager::PUT(std::string_view URLString, const Value& parameters, Success success,
                                                  Failure failure) {
    return resumed(dataTaskWithHTTPMethod("PUT", URLString, parameters, std::move(success), std::move(failure)));
}

Ref<URLSessionDataTask> HNHTTPSessionManager::PATCH(std::string_view URLString, const Value& parameters,
                                                    Success success, Failure failure) {
    return resumed(dataTaskWithHTTPMethod("PATCH", URLString, parameters, std::move(success), std::move(failure)));
}

Ref<URLSessionDataTask> HNHTTPSessionManager::DELETE(std::string_view URLString, const Value& parameters,
                                                     Success success, Failure failure) {
    return resumed(dataTaskWithHTTPMethod("DELETE", URLString, parameters, std::move(success), std::move(failure)));
}

Ref<HNHTTPSessionManager> HNHTTPSessionManager::copy() const {
    // The copy gets a session of its own, which has to be invalidated separately. Copying the
    // serializers keeps later changes to one manager out of the other. The completion queue, the
    // completion group and the session callbacks are not carried over here.
    auto other = base::make<HNHTTPSessionManager>(_baseURL, sessionConfiguration());
    other->setRequestSerializer(requestSerializer()->copy());
    other->setResponseSerializer(responseSerializer()->copy());
    return other;
}

std::string HNHTTPSessionManager::description() const {
    // The strings behind these c_str() pointers are temporaries that live until the full
    // expression ends, so the formatting must stay in this one statement.
    return base::checkedFormat("<%s: %p, baseURL: %s, session: %s, operationQueue: %s>", className().c_str(),
                               static_cast<const void*>(this), _baseURL ? _baseURL->absoluteString().c_str() : "(null)",
                               session()->description().c_str(), operationQueue()->description().c_str());
}
