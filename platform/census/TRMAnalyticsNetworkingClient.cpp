/*
 * Builds one multipart POST from a list of log files and hands it to a network client created with
 * the object. Building is a static step of its own, so the request can be examined without
 * sending. It either yields a complete request or fails as a whole, and a failed build is reported
 * through the completion without starting a network task.
 */
#include "platform/census/TRMAnalyticsNetworkingClient.h"

#include "platform/LOMMultipartMimeStreamEncoder.h"
#include "platform/LOMNetworkClient.h"
#include "platform/LOMNetworkOperation.h"
#include "platform/census/TRMAnalyticsMetadataController.h"

TRMAnalyticsNetworkingClient::TRMAnalyticsNetworkingClient() : _networkClient(LOMNetworkClient::clientWithQueue()) {}

// Defined here, where the network client's full type is included; the header only forward-declares
// it.
TRMAnalyticsNetworkingClient::~TRMAnalyticsNetworkingClient() = default;

std::optional<base::URLRequest> TRMAnalyticsNetworkingClient::requestForLogFilesAtURLs(
    const std::vector<std::filesystem::path>& files, const base::URL& url, const std::optional<std::string>& APIKey,
    base::Error* error) {
    base::URLRequest request(url);
    request.setHTTPMethod("POST");
    request.setCachePolicy(base::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    request.setTimeoutInterval(20);
    request.setValue(TRMAnalyticsMetadataController::kGenerator, "User-Agent");
    // The developer token is configured, not built in; without it the header is left out.
    const std::string token = LOMNetworkOperation::developerToken();
    if (!token.empty()) request.setValue(token, "X-TREMOR-DEVELOPER-TOKEN");
    request.setValue("Census iOS SDK", "X-TREMOR-API-CLIENT-TYPE");
    request.setValue("6", "X-TREMOR-API-CLIENT-VERSION");
    request.setValue("1.1.0", "X-TREMOR-API-CLIENT-DISPLAY-VERSION");
    request.setValue("6", "X-TREMOR-API-CLIENT-BUILD-VERSION");
    request.setValue(APIKey, "X-TREMOR-API-KEY");
    // A file that cannot be read must not leave a short body that the collector would accept.
    const bool complete = LOMMultipartMimeStreamEncoder::populateRequest(request, [&](LOMMultipartMimeStreamEncoder* encoder) {
        for (const auto& file : files) {
            const std::string name = file.filename().string();
            // The file name serves as both the field name and the file name of the part, so files
            // of the same name from different directories would give parts that cannot be told
            // apart by name.
            encoder->addFile(file, name, kEventsMIMEType, name);
        }
    });
    // The request may already hold headers and some parts here, so it is dropped whole.
    if (!complete) {
        base::setError(error, base::Error(std::string(base::POSIXErrorDomain), EIO,
                                          base::Value::dictionary({{"NSLocalizedDescription",
                                                                    "unable to read the event files"}})));
        return std::nullopt;
    }
    return request;
}

void TRMAnalyticsNetworkingClient::transmitLogFilesAtURLs(const std::vector<std::filesystem::path>& files,
                                                          const base::URL& url, const std::optional<std::string>& APIKey,
                                                          std::function<void(const base::Error&)> completionHandler) {
    base::Error error;
    const auto request = requestForLogFilesAtURLs(files, url, APIKey, &error);
    // A missing network client leaves the error unset, which is why the completion falls back to
    // EIO: an empty error would read as success.
    if (!request || !_networkClient) {
        // This path calls the completion before the method returns, on the caller's thread, so a
        // caller must not hold a lock that the completion takes.
        if (completionHandler)
            completionHandler(error ? error : base::Error(std::string(base::POSIXErrorDomain), EIO));
        return;
    }
    _networkClient->startDataTaskWithRequest(
        *request, 10, [completionHandler = std::move(completionHandler)](auto, auto, base::Error taskError) {
            // Only the task's error is passed on; the other two results are ignored. The lambda
            // holds the completion itself and does not capture this object.
            if (completionHandler) completionHandler(taskError);
        });
}
