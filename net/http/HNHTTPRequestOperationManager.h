// The HTTP client in operation style: resolves paths against a base URL, builds requests with its
// request serializer, and runs HNHTTPRequestOperations on its own queue. Any thread; created and
// owned by its user.
#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include "base/net/URL.h"
#include "base/thread/OperationQueue.h"
#include "net/http/HNHTTPRequestOperation.h"
#include "net/http/HNHTTPRequestSerializer.h"
#include "net/http/HNMultipartFormData.h"
#include "net/http/HNNetworkReachabilityManager.h"

class HNHTTPRequestOperationManager : public base::Object {
public:
    using Success = HNHTTPRequestOperation::Success;
    // The operation is null when the request could not be built.
    using Failure = HNHTTPRequestOperation::Failure;
    using HeadSuccess = std::function<void(HNHTTPRequestOperation* operation)>;

    [[nodiscard]] static base::Ref<HNHTTPRequestOperationManager> manager();
    // A base URL with a path gets a trailing "/", so that relative paths resolve beneath it.
    explicit HNHTTPRequestOperationManager(std::optional<base::URL> baseURL = std::nullopt);

    [[nodiscard]] const std::optional<base::URL>& baseURL() const { return _baseURL; }
    [[nodiscard]] base::Ref<HNHTTPRequestSerializer> requestSerializer() const;
    void setRequestSerializer(base::Ref<HNHTTPRequestSerializer> serializer);
    [[nodiscard]] base::Ref<HNHTTPResponseSerializer> responseSerializer() const;
    void setResponseSerializer(base::Ref<HNHTTPResponseSerializer> serializer);
    [[nodiscard]] base::OperationQueue* operationQueue() const { return _operationQueue.get(); }
    [[nodiscard]] bool shouldUseCredentialStorage() const;
    void setShouldUseCredentialStorage(bool on);
    [[nodiscard]] base::Ref<base::URLCredential> credential() const;
    void setCredential(base::Ref<base::URLCredential> credential);
    [[nodiscard]] base::Ref<HNSecurityPolicy> securityPolicy() const;
    void setSecurityPolicy(base::Ref<HNSecurityPolicy> policy);
    // Held for callers; not consulted before sending, and not started here.
    [[nodiscard]] base::Ref<HNNetworkReachabilityManager> reachabilityManager() const;
    void setReachabilityManager(base::Ref<HNNetworkReachabilityManager> manager);
    [[nodiscard]] base::Ref<base::DispatchQueue> completionQueue() const;
    void setCompletionQueue(base::Ref<base::DispatchQueue> queue);
    [[nodiscard]] base::Ref<base::DispatchGroup> completionGroup() const;
    void setCompletionGroup(base::Ref<base::DispatchGroup> group);
    // Given to every operation made from now on (see HNURLConnectionOperation); 0 sets no bound.
    [[nodiscard]] size_t maximumResponseBytes() const { return _maximumResponseBytes.load(); }
    void setMaximumResponseBytes(size_t bytes) { _maximumResponseBytes.store(bytes); }

    // A configured operation, not queued.
    [[nodiscard]] base::Ref<HNHTTPRequestOperation> HTTPRequestOperationWithRequest(const base::URLRequest& request,
                                                                                    Success success, Failure failure);
    // The same for a method and a URL string relative to the base URL; null (failure told with a
    // null operation on the completion queue) when the request cannot be built.
    [[nodiscard]] base::Ref<HNHTTPRequestOperation> HTTPRequestOperationWithHTTPMethod(std::string_view method,
                                                                                       std::string_view URLString,
                                                                                       const base::Value& parameters,
                                                                                       Success success, Failure failure);

    // Queued operations; null when the request cannot be built.
    base::Ref<HNHTTPRequestOperation> GET(std::string_view URLString, const base::Value& parameters, Success success,
                                          Failure failure);
    base::Ref<HNHTTPRequestOperation> HEAD(std::string_view URLString, const base::Value& parameters,
                                           HeadSuccess success, Failure failure);
    base::Ref<HNHTTPRequestOperation> POST(std::string_view URLString, const base::Value& parameters, Success success,
                                           Failure failure);
    base::Ref<HNHTTPRequestOperation> POST(std::string_view URLString, const base::Value& parameters,
                                           const HNHTTPRequestSerializer::ConstructingBody& block, Success success,
                                           Failure failure);
    base::Ref<HNHTTPRequestOperation> PUT(std::string_view URLString, const base::Value& parameters, Success success,
                                          Failure failure);
    base::Ref<HNHTTPRequestOperation> PATCH(std::string_view URLString, const base::Value& parameters, Success success,
                                            Failure failure);
    base::Ref<HNHTTPRequestOperation> DELETE(std::string_view URLString, const base::Value& parameters, Success success,
                                             Failure failure);

    // A manager for the same base URL with copies of both serializers.
    [[nodiscard]] base::Ref<HNHTTPRequestOperationManager> copy() const;

    std::string description() const override;

private:
    base::Ref<HNHTTPRequestOperation> queued(base::Ref<HNHTTPRequestOperation> operation);

    std::optional<base::URL> _baseURL;
    base::Ref<base::OperationQueue> _operationQueue;
    std::atomic<size_t> _maximumResponseBytes{0};

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    base::Ref<HNHTTPRequestSerializer> _requestSerializer;
    base::Ref<HNHTTPResponseSerializer> _responseSerializer;
    bool _shouldUseCredentialStorage = true;
    base::Ref<base::URLCredential> _credential;
    base::Ref<HNSecurityPolicy> _securityPolicy;
    base::Ref<HNNetworkReachabilityManager> _reachabilityManager;
    base::Ref<base::DispatchQueue> _completionQueue;
    base::Ref<base::DispatchGroup> _completionGroup;
};
