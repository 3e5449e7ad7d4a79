/*
 * Turns a method, a URL string and parameters into a configured HTTP operation and starts it on
 * the manager's own queue. A verb call such as GET has the request built, then passes it to
 * HTTPRequestOperationWithRequest, which copies the manager's current settings onto a new
 * operation, and queued() hands that to the queue. Settings are read when the operation is made,
 * so a later setter call leaves operations already made as they were. A request that cannot be
 * built ends the path early with null, and nothing is queued.
 */
#include "net/http/HNHTTPRequestOperationManager.h"

#include "base/text/Format.h"
#include "net/http/HNManagerSupport.h"

using base::Error;
using base::Ref;
using base::Value;

Ref<HNHTTPRequestOperationManager> HNHTTPRequestOperationManager::manager() {
    return base::make<HNHTTPRequestOperationManager>();
}

// The operation queue is new for this manager, while the default reachability manager is the
// shared one, so changes made to that object are seen by its other users too.
HNHTTPRequestOperationManager::HNHTTPRequestOperationManager(std::optional<base::URL> baseURL)
    : _operationQueue(base::make<base::OperationQueue>()),
      _requestSerializer(HNHTTPRequestSerializer::serializer()),
      _responseSerializer(HNJSONResponseSerializer::serializer()),
      _securityPolicy(HNSecurityPolicy::defaultPolicy()),
      _reachabilityManager(HNNetworkReachabilityManager::sharedManager()) {
    // Written here and nowhere else, which is why baseURL() and description() read it without
    // _mutex.
    _baseURL = HNDirectoryBaseURL(std::move(baseURL));
}

// The lock covers one read or one write of one field, and the getter returns its own copy or
// reference. The mutex is not recursive: calling one of these accessors while holding _mutex would
// deadlock.
#define HN_GUARDED_PROPERTY(Type, getter, setter, field)            \
    Type HNHTTPRequestOperationManager::getter() const {            \
        std::lock_guard<std::mutex> lock(_mutex);                   \
        return field;                                               \
    }                                                               \
    void HNHTTPRequestOperationManager::setter(Type value) {        \
        std::lock_guard<std::mutex> lock(_mutex);                   \
        field = std::move(value);                                   \
    }

HN_GUARDED_PROPERTY(Ref<HNHTTPRequestSerializer>, requestSerializer, setRequestSerializer, _requestSerializer)
HN_GUARDED_PROPERTY(Ref<HNHTTPResponseSerializer>, responseSerializer, setResponseSerializer, _responseSerializer)
HN_GUARDED_PROPERTY(bool, shouldUseCredentialStorage, setShouldUseCredentialStorage, _shouldUseCredentialStorage)
HN_GUARDED_PROPERTY(Ref<base::URLCredential>, credential, setCredential, _credential)
HN_GUARDED_PROPERTY(Ref<HNSecurityPolicy>, securityPolicy, setSecurityPolicy, _securityPolicy)
HN_GUARDED_PROPERTY(Ref<HNNetworkReachabilityManager>, reachabilityManager, setReachabilityManager, _reachabilityManager)
HN_GUARDED_PROPERTY(Ref<base::DispatchQueue>, completionQueue, setCompletionQueue, _completionQueue)
HN_GUARDED_PROPERTY(Ref<base::DispatchGroup>, completionGroup, setCompletionGroup, _completionGroup)

#undef HN_GUARDED_PROPERTY

Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::HTTPRequestOperationWithRequest(const base::URLRequest& request,
                                                                                          Success success, Failure failure) {
    // The getters below lock one at a time, so a setter running on another thread can land between
    // two of them; set related properties before making operations.
    auto operation = base::make<HNHTTPRequestOperation>(request);
    // The operation shares the manager's serializer object rather than a copy, so changing that
    // serializer in place also reaches operations already made.
    operation->setResponseSerializer(responseSerializer());
    operation->setShouldUseCredentialStorage(shouldUseCredentialStorage());
    operation->setCredential(credential());
    operation->setSecurityPolicy(securityPolicy());
    operation->setCompletionBlockWithSuccess(std::move(success), std::move(failure));
    // Setting the queue and group after the completion block is fine, since the block looks them
    // up when it runs; they must be in place before the operation starts.
    operation->setCompletionQueue(completionQueue());
    operation->setCompletionGroup(completionGroup());
    operation->setMaximumResponseBytes(maximumResponseBytes());
    return operation;
}

Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::HTTPRequestOperationWithHTTPMethod(
    std::string_view method, std::string_view URLString, const Value& parameters, Success success, Failure failure) {
    // The failure block is passed here without being moved, because it is still needed below when
    // the request does get built.
    auto request = HNRequestOrFailLater(*this, method, URLString, parameters, failure);
    if (!request) return nullptr;
    return HTTPRequestOperationWithRequest(*request, std::move(success), std::move(failure));
}

// Null passes straight through, so callers need no check of their own. Once added, the operation
// may start before the caller receives it; anything to be set on it first calls for the unqueued
// builders.
Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::queued(Ref<HNHTTPRequestOperation> operation) {
    if (operation) _operationQueue->addOperation(operation.get());
    return operation;
}

Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::GET(std::string_view URLString, const Value& parameters,
                                                               Success success, Failure failure) {
    return queued(HTTPRequestOperationWithHTTPMethod("GET", URLString, parameters, std::move(success), std::move(failure)));
}

Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::HEAD(std::string_view URLString, const Value& parameters,
                                                                HeadSuccess success, Failure failure) {
    // An empty success block must stay empty: wrapped in the lambda it would look set, and calling
    // it would throw std::bad_function_call.
    Success wrapped;
    if (success) wrapped = [success](HNHTTPRequestOperation* operation, const Value&) { success(operation); };
    return queued(HTTPRequestOperationWithHTTPMethod("HEAD", URLString, parameters, std::move(wrapped), std::move(failure)));
}

Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::POST(std::string_view URLString, const Value& parameters,
                                                                Success success, Failure failure) {
    return queued(HTTPRequestOperationWithHTTPMethod("POST", URLString, parameters, std::move(success), std::move(failure)));
}

Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::POST(std::string_view URLString, const Value& parameters,
                                                                const HNHTTPRequestSerializer::ConstructingBody& block,
                                                                Success success, Failure failure) {
    // Builds the request itself because the common builder has no parameter for the body block.
    auto request = HNRequestOrFailLater(*this, "POST", URLString, parameters, failure, &block);
    if (!request) return nullptr;
    return queued(HTTPRequestOperationWithRequest(*request, std::move(success), std::move(failure)));
}

Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::PUT(std::string_view URLString, const Value& parameters,
                                                               Success success, Failure failure) {
    return queued(HTTPRequestOperationWithHTTPMethod("PUT", URLString, parameters, std::move(success), std::move(failure)));
}

Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::PATCH(std::string_view URLString, const Value& parameters,
                                                                 Success success, Failure failure) {
    return queued(HTTPRequestOperationWithHTTPMethod("PATCH", URLString, parameters, std::move(success), std::move(failure)));
}

Ref<HNHTTPRequestOperation> HNHTTPRequestOperationManager::DELETE(std::string_view URLString, const Value& parameters,
                                                                  Success success, Failure failure) {
    return queued(HTTPRequestOperationWithHTTPMethod("DELETE", URLString, parameters, std::move(success), std::move(failure)));
}

// Credential, security policy, completion queue and group, and the response bound are not carried
// over: the new manager starts with the constructor's defaults for them. Both serializers must be
// non-null here, as they are dereferenced to be copied.
Ref<HNHTTPRequestOperationManager> HNHTTPRequestOperationManager::copy() const {
    auto other = base::make<HNHTTPRequestOperationManager>(_baseURL);
    other->setRequestSerializer(requestSerializer()->copy());
    other->setResponseSerializer(responseSerializer()->copy());
    return other;
}

// Temporary strings behind the c_str() calls live until the whole return expression has been
// evaluated, so the pointers hold while the text is formatted.
std::string HNHTTPRequestOperationManager::description() const {
    return base::checkedFormat("<%s: %p, baseURL: %s, operationQueue: %s>", className().c_str(),
                               static_cast<const void*>(this), _baseURL ? _baseURL->absoluteString().c_str() : "(null)",
                               _operationQueue->description().c_str());
}
