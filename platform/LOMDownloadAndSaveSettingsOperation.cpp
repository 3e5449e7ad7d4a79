#include "platform/LOMDownloadAndSaveSettingsOperation.h"

#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "base/value/JSONSerialization.h"
#include "platform/LOMNetworkResponseHandler.h"
#include "platform/LOMApplication.h"
#include "platform/LOMDebug.h"

base::Ref<LOMDownloadAndSaveSettingsOperation> LOMDownloadAndSaveSettingsOperation::operationWithAPIKey(
    const std::string& APIKey, base::Object* delegate, base::URL settingsURL, std::filesystem::path settingsDirectoryPath,
    std::filesystem::path settingsFilePath, std::string installIdentifier, std::string advertisingToken,
    base::Ref<LOMNetworkClient> networkClient) {
    auto operation = base::make<LOMDownloadAndSaveSettingsOperation>();
    if (!operation->initWithAPIKey(APIKey)) return nullptr;
    operation->_delegate = base::Ref<base::Object>(delegate);
    operation->_settingsURL = std::move(settingsURL);
    operation->_settingsDirectoryPath = std::move(settingsDirectoryPath);
    operation->_settingsFilePath = std::move(settingsFilePath);
    operation->_installIdentifier = std::move(installIdentifier);
    operation->_advertisingToken = std::move(advertisingToken);
    operation->_networkClient = std::move(networkClient);
    return operation;
}

void LOMDownloadAndSaveSettingsOperation::main() {
    std::string token = _advertisingToken;
    if (!LOMShouldCollectDeviceIdentifiers()) {
        token.clear();
        LOMDebugLog("[Loom] Suppressing device identifier reporting");
    }
    base::URLRequest request = mutableRequestWithDefaultHTTPHeaderFieldsAndTimeoutForURL(_settingsURL);
    request.setHTTPMethod("GET");
    request.setValue(std::string("application/json"), "Accept");
    request.setValue(_installIdentifier, "X-Tremor-Installation-ID");
    request.setValue(LOMDeviceModel(), "X-Tremor-Device-Model");
    request.setValue(LOMOSBuildVersion(), "X-Tremor-OS-Build-Version");
    request.setValue(LOMOSDisplayVersion(), "X-Tremor-OS-Display-Version");
    request.setValue(std::string(LOMPlatformDisplayVersion), "X-Tremor-API-Client-Version");
    if (!token.empty()) request.setValue(token, "X-Tremor-Advertising-Token");

    base::Ref<LOMDownloadAndSaveSettingsOperation> self(this);
    _networkClient->startDownloadTaskWithRequest(
        request, 1, [self](std::optional<base::URL> location, base::Ref<base::URLResponse>, base::Error error) {
            if (error || !location) {
                self->_error = error ? error : base::Error::withDescription(LOMNetworkErrorDomain, LOMNetworkErrorInvalidResponse,
                                                                              "The settings download gave no file.");
            } else {
                self->saveDownloadedFile(*location);
            }
            self->finish();
        });
}

namespace {

// Readers take the file for a JSON object, and drop one that is not: such a reply must not replace good settings.
base::Error settingsReplyError(const std::filesystem::path& file) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > LOMNetworkClient::maximumReplyBytes)
        return base::Error::withDescription(LOMNetworkErrorDomain, LOMNetworkErrorInvalidResponse,
                                            "The settings reply is unreadable or too large.");
    auto bytes = base::FileManager::readFile(file);
    if (!bytes || !base::JSONSerialization::JSONObjectWithData(*bytes).isDictionary())
        return base::Error::withDescription(LOMNetworkErrorDomain, LOMNetworkErrorInvalidResponse,
                                            "The settings reply is not a JSON object.");
    return {};
}

}  // namespace

bool LOMDownloadAndSaveSettingsOperation::saveDownloadedFile(const base::URL& location) {
    if (base::Error invalid = settingsReplyError(location.path())) {
        _error = invalid;
        return false;
    }
    // The new file is copied beside the old one and renamed over it, so that a failure keeps the settings
    // already in place instead of leaving none.
    base::Error error;
    std::filesystem::path staged = _settingsFilePath;
    staged += ".download";
    bool ok = base::FileManager::createDirectory(_settingsDirectoryPath, true, &error);
    if (ok) {
        base::FileManager::removeItem(staged);
        ok = base::FileManager::copyItem(location.path(), staged, &error);
    }
    if (ok) {
        std::error_code ec;
        std::filesystem::rename(staged, _settingsFilePath, ec);
        if (ec) {
            ok = false;
            error = base::Error(base::POSIXErrorDomain.data(), ec.value());
            base::FileManager::removeItem(staged);
        }
    }
    if (!ok) {
        base::checkedLog("[Loom] Unable to complete settings download %s", error.description().c_str());
        _error = error;
    }
    return ok;
}

void LOMDownloadAndSaveSettingsOperation::finish() {
    base::Ref<base::Object> delegate = std::move(_delegate);
    if (auto* d = dynamic_cast<LOMDownloadAndSaveSettingsOperationDelegate*>(delegate.get()))
        d->operationDidDownloadAndSaveSettingsWithError(this, _error);
    markDone();
    if (auto completion = asyncCompletion()) completion(_error);
}
