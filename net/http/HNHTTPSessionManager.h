// The HTTP client in session style: resolves paths against a base URL, builds requests with its
// request serializer and sends them as data (or, for multipart, streamed upload) tasks of its
// session. Any thread. Ends with invalidateSessionCancelingTasks(), like its base.
#pragma once

#include <functional>
#include <optional>

#include "base/net/URL.h"
#include "net/http/HNHTTPRequestSerializer.h"
#include "net/http/HNMultipartFormData.h"
#include "net/http/HNURLSessionManager.h"

class HNHTTPSessionManager : public HNURLSessionManager {
public:
    using Success = std::function<void(base::URLSessionDataTask* task, const base::Value& responseObject)>;
    // The task is null when the request could not be built.
    using Failure = std::function<void(base::URLSessionDataTask* task, const base::Error& error)>;
    using HeadSuccess = std::function<void(base::URLSessionDataTask* task)>;

    [[nodiscard]] static base::Ref<HNHTTPSessionManager> manager();
    // A base URL with a path gets a trailing "/", so that relative paths resolve beneath it.
    explicit HNHTTPSessionManager(std::optional<base::URL> baseURL = std::nullopt,
                                  base::Ref<base::URLSessionConfiguration> configuration = nullptr);

    [[nodiscard]] const std::optional<base::URL>& baseURL() const { return _baseURL; }
    [[nodiscard]] base::Ref<HNHTTPRequestSerializer> requestSerializer() const;
    void setRequestSerializer(base::Ref<HNHTTPRequestSerializer> serializer);

    // Resumed tasks; null when the request cannot be built or the session was invalidated (failure
    // told once, with a null task, on the completion queue).
    base::Ref<base::URLSessionDataTask> GET(std::string_view URLString, const base::Value& parameters, Success success,
                                            Failure failure);
    base::Ref<base::URLSessionDataTask> HEAD(std::string_view URLString, const base::Value& parameters,
                                             HeadSuccess success, Failure failure);
    base::Ref<base::URLSessionDataTask> POST(std::string_view URLString, const base::Value& parameters, Success success,
                                             Failure failure);
    base::Ref<base::URLSessionDataTask> POST(std::string_view URLString, const base::Value& parameters,
                                             const HNHTTPRequestSerializer::ConstructingBody& block, Success success,
                                             Failure failure);
    base::Ref<base::URLSessionDataTask> PUT(std::string_view URLString, const base::Value& parameters, Success success,
                                            Failure failure);
    base::Ref<base::URLSessionDataTask> PATCH(std::string_view URLString, const base::Value& parameters,
                                              Success success, Failure failure);
    base::Ref<base::URLSessionDataTask> DELETE(std::string_view URLString, const base::Value& parameters,
                                               Success success, Failure failure);
    // The same task, not resumed.
    base::Ref<base::URLSessionDataTask> dataTaskWithHTTPMethod(std::string_view method, std::string_view URLString,
                                                               const base::Value& parameters, Success success,
                                                               Failure failure);

    // A manager for the same base URL and configuration with copies of both serializers.
    [[nodiscard]] base::Ref<HNHTTPSessionManager> copy() const;

    std::string description() const override;

private:
    static base::Ref<base::URLSessionDataTask> resumed(base::Ref<base::URLSessionDataTask> task);

    std::optional<base::URL> _baseURL;
    mutable std::mutex _serializerMutex;
    base::Ref<HNHTTPRequestSerializer> _requestSerializer;  // Guarded by _serializerMutex
};
