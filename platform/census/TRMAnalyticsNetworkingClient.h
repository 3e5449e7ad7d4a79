// Sends the log files of one session fragment to the event collector in one multipart POST.
// Any thread; the completion runs on the network client's queue. Owned by the usage-event controller.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/net/URLRequest.h"
#include "base/value/Error.h"

class LOMNetworkClient;

class TRMAnalyticsNetworkingClient : public base::Object {
public:
    static constexpr const char* kEventsMIMEType = "application/vnd.tremor.ios.events";

    TRMAnalyticsNetworkingClient();
    ~TRMAnalyticsNetworkingClient() override;

    // The completion gets no error only when the collector accepted the upload.
    void transmitLogFilesAtURLs(const std::vector<std::filesystem::path>& files, const base::URL& url,
                                const std::optional<std::string>& APIKey,
                                std::function<void(const base::Error&)> completionHandler);
    // Null (with the error) when a file could not be read into the body.
    [[nodiscard]] static std::optional<base::URLRequest> requestForLogFilesAtURLs(
        const std::vector<std::filesystem::path>& files, const base::URL& url, const std::optional<std::string>& APIKey,
        base::Error* error = nullptr);

    [[nodiscard]] LOMNetworkClient* networkClient() const { return _networkClient.get(); }

private:
    base::Ref<LOMNetworkClient> _networkClient;
};
