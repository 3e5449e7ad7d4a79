// Downloads the settings and puts them in place as the settings file. Any thread; completes on the network
// client's delegate queue. Started directly (not on a queue); keeps itself and its delegate until it is done.
#pragma once

#include <filesystem>
#include <string>

#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "platform/LOMNetworkClient.h"
#include "platform/LOMNetworkOperation.h"

class LOMDownloadAndSaveSettingsOperation;

class LOMDownloadAndSaveSettingsOperationDelegate {
public:
    virtual ~LOMDownloadAndSaveSettingsOperationDelegate() = default;
    virtual void operationDidDownloadAndSaveSettingsWithError(LOMDownloadAndSaveSettingsOperation* operation,
                                                              const base::Error& error) = 0;
};

class LOMDownloadAndSaveSettingsOperation : public LOMNetworkOperation {
public:
    // Null for an empty API key. `delegate` is an Object that implements the delegate interface; it is kept
    // until the operation is done.
    [[nodiscard]] static base::Ref<LOMDownloadAndSaveSettingsOperation> operationWithAPIKey(
        const std::string& APIKey, base::Object* delegate, base::URL settingsURL, std::filesystem::path settingsDirectoryPath,
        std::filesystem::path settingsFilePath, std::string installIdentifier, std::string advertisingToken,
        base::Ref<LOMNetworkClient> networkClient);

    void main() override;
    [[nodiscard]] const base::Error& error() const { return _error; }
    [[nodiscard]] const base::URL& settingsURL() const { return _settingsURL; }

private:
    void finish();
    bool saveDownloadedFile(const base::URL& location);

    base::Ref<base::Object> _delegate;
    base::Error _error;
    base::URL _settingsURL;
    std::filesystem::path _settingsDirectoryPath, _settingsFilePath;
    std::string _installIdentifier, _advertisingToken;
    base::Ref<LOMNetworkClient> _networkClient;
};
