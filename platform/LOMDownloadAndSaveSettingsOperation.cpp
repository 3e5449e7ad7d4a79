/*
 * Downloads the settings with one GET request, checks that the reply is a JSON object of
 * acceptable size and puts it in place of the settings file. main() starts the download; its
 * handler saves the file or records an error, then calls finish() either way. _error carries the
 * outcome between these steps: the delegate and the completion both receive it, and empty means
 * success.
 */
#include "platform/LOMDownloadAndSaveSettingsOperation.h"

#include <optional>
#include <span>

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
    // A key that is refused here gives null, before anything else is stored.
    if (!operation->initWithAPIKey(APIKey)) return nullptr;
    // The operation holds the delegate until finish() lets go of it.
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
    // A copy, so that clearing it leaves the member as it was. An empty token sends no advertising
    // header at all.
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

    // Captured by the handler below, this keeps the operation alive until the reply has been dealt
    // with, even if its creator has dropped it. The operation must already be held by a Ref.
    base::Ref<LOMDownloadAndSaveSettingsOperation> self(this);
    _networkClient->startDownloadTaskWithRequest(
        request, 1, [self](std::optional<base::URL> location, base::Ref<base::URLResponse>, base::Error error) {
            // An error wins even when a location came with it. With neither, an error is made up,
            // since an empty _error would report success.
            if (error || !location) {
                self->_error = error ? error : base::Error::withDescription(LOMNetworkErrorDomain, LOMNetworkErrorInvalidResponse,
                                                                              "The settings download gave no file.");
            } else {
                // The returned bool is not needed here: on failure the method has already set
                // _error.
                self->saveDownloadedFile(*location);
            }
            self->finish();
        });
}

namespace {

// Readers take the file for a JSON object, and drop one that is not: such a reply must not replace good settings.
// The reply's bytes, or nothing with the error.
std::optional<base::Data> readSettingsReply(const std::filesystem::path& file, base::Error* error) {
    std::error_code ec;
    // The size is checked before reading, so that an oversized reply is never loaded into memory.
    // A reply of exactly the maximum still passes.
    auto size = std::filesystem::file_size(file, ec);
    if (ec || size > LOMNetworkClient::maximumReplyBytes) {
        base::setError(error, base::Error::withDescription(LOMNetworkErrorDomain, LOMNetworkErrorInvalidResponse,
                                                           "The settings reply is unreadable or too large."));
        return std::nullopt;
    }
    auto bytes = base::FileManager::readFile(file);
    // Valid JSON is not enough: [1, 2] parses but is refused, because its top level is no
    // dictionary.
    if (!bytes || !base::JSONSerialization::JSONObjectWithData(*bytes).isDictionary()) {
        base::setError(error, base::Error::withDescription(LOMNetworkErrorDomain, LOMNetworkErrorInvalidResponse,
                                                           "The settings reply is not a JSON object."));
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

bool LOMDownloadAndSaveSettingsOperation::saveDownloadedFile(const base::URL& location) {
    base::Error error;
    std::optional<base::Data> bytes = readSettingsReply(location.path(), &error);
    // Returns before the settings folder is touched, so a bad reply leaves the old file as it was.
    if (!bytes) {
        _error = error;
        return false;
    }
    // Written atomically through a temporary file of this save's own beside the settings: a failure keeps the
    // settings already in place, and saves running at once (another download, another copy of the game) each
    // put a whole reply in place.
    bool ok = base::FileManager::createDirectory(_settingsDirectoryPath, true, &error);
    // A save killed mid-write left its temporary file; one this old is no save still in progress.
    if (ok) {
        base::FileManager::removeAbandonedTemporaryFiles(_settingsFilePath, base::FileManager::abandonedTemporaryAge);
    }
    // Skipped when the folder could not be made, so error still holds that first reason. The
    // reply's bytes are written as they came, not serialised again.
    ok = ok && base::FileManager::writeAtomically(_settingsFilePath, std::span<const std::uint8_t>(*bytes), &error);
    if (!ok) {
        base::checkedLog("[Loom] Unable to complete settings download %s", error.description().c_str());
        _error = error;
    }
    return ok;
}

void LOMDownloadAndSaveSettingsOperation::finish() {
    // Moving it out ends the operation's hold on the delegate, while the local Ref keeps it alive
    // through the call below.
    base::Ref<base::Object> delegate = std::move(_delegate);
    // The cast gives null for a missing delegate or one without this interface, and the call is
    // then left out.
    if (auto* d = dynamic_cast<LOMDownloadAndSaveSettingsOperationDelegate*>(delegate.get()))
        d->operationDidDownloadAndSaveSettingsWithError(this, _error);
    // The delegate has been told before the operation counts as finished, so whoever waits for the
    // finish comes after it. The completion must be called here because markDone() does not do so.
    markDone();
    if (auto completion = asyncCompletion()) completion(_error);
}
