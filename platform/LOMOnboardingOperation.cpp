/*
 * Sends one multipart request that creates or updates the application's record and reports the
 * result once to its delegate. main() encodes the body into memory, builds the address, and hands
 * the request to the network client. Its early failures and the client's callback both end in
 * complete(), which informs the delegate, marks the operation done and then runs the completion.
 * The create flag decides the path, the HTTP method and the delegate method together.
 */
#include "platform/LOMOnboardingOperation.h"

#include "base/text/Log.h"
#include "platform/LOMNetworkResponseHandler.h"
#include "platform/LOMApplication.h"
#include "platform/LOMSettings.h"
#include "platform/LOMURLBuilder.h"

base::Ref<LOMOnboardingOperation> LOMOnboardingOperation::operationWithDelegate(
    base::Object* delegate, bool shouldCreate, const std::string& APIKey, KitVersions kitVersions,
    base::Ref<LOMApplicationIdentiferModel> appIdentifierModel, std::string endpointString,
    base::Ref<LOMNetworkClient> networkClient) {
    auto operation = base::make<LOMOnboardingOperation>();
    if (!operation->initWithAPIKey(APIKey) || !appIdentifierModel) return nullptr;
    // Takes a strong reference to the delegate, which complete() gives up again. A delegate that
    // also holds this operation forms a cycle until then.
    operation->_delegate = base::Ref<base::Object>(delegate);
    operation->_shouldCreate = shouldCreate;
    operation->_kitVersionsByKitBundleIdentifier = std::move(kitVersions);
    operation->_appIdentifierModel = std::move(appIdentifierModel);
    operation->_appEndpoint = std::move(endpointString);
    operation->_networkClient = std::move(networkClient);
    return operation;
}

void LOMOnboardingOperation::encodeFields(LOMMultipartMimeStreamEncoder* encoder) const {
    // Absent values are passed on as a null Value, not as an empty string, so the encoder can tell
    // the two apart.
    auto optional = [](const std::optional<std::string>& s) { return s ? base::Value(*s) : base::Value(); };
    const auto& model = *_appIdentifierModel;
    encoder->addValue(LOMApplicationBundleIdentifier(), "app[identifier]");
    encoder->addValue(model.instanceIdentifier(), "app[instance_identifier]");
    encoder->addValue(optional(LOMApplicationDisplayName()), "app[name]");
    encoder->addValue(optional(LOMApplicationBuildVersion()), "app[build_version]");
    encoder->addValue(optional(LOMApplicationDisplayVersion()), "app[display_version]");
    encoder->addValue(base::Value(LOMApplicationInstallationSource()), "app[source]");
    encoder->addValue(model.minimumSDKString(), "app[minimum_sdk_version]");
    encoder->addValue(model.builtSDKString(), "app[built_sdk_version]");
    // The kit identifier becomes part of the field name; the map yields the kits sorted by
    // identifier.
    for (const auto& [identifier, version] : _kitVersionsByKitBundleIdentifier)
        encoder->addValue(version, "app[build][libraries][" + identifier + "]");
    // The field names are the same for each slice, so position alone ties a uuid to its
    // architecture. Keep the two calls adjacent and in this order.
    for (const auto& [architecture, uuid] : model.architectureUUIDMap()) {
        encoder->addValue(architecture, "app[slices][][arch]");
        encoder->addValue(uuid, "app[slices][][uuid]");
    }
    const auto& icon = model.icon();
    // The icon fields go out as a group or not at all: without data or a hash, none of the five is
    // written.
    if (icon && !icon->data().empty() && !icon->dataHash().empty()) {
        encoder->addValue(icon->dataHash(), "app[icon][hash]");
        encoder->addValue(std::string(icon->prerendered() ? "true" : "false"), "app[icon][prerendered]");
        // The cast makes to_string print a whole number without decimals.
        encoder->addValue(std::to_string(static_cast<unsigned long>(icon->size().width)), "app[icon][width]");
        encoder->addValue(std::to_string(static_cast<unsigned long>(icon->size().height)), "app[icon][height]");
        encoder->addFileData(icon->data(), "icon.png", "image/png", "app[icon][data]");
    }
}

void LOMOnboardingOperation::main() {
    auto stream = LOMOutputStream::outputStreamToMemory();
    auto encoder = LOMMultipartMimeStreamEncoder::encoderWithStream(stream, LOMMultipartMimeStreamEncoder::generateBoundary());
    // encode() runs the lambda to write the fields; the failure check has to follow it, since a
    // write may fail midway.
    if (encoder) encoder->encode([&] { encodeFields(encoder.get()); });
    if (!encoder || encoder->hasFailed()) {
        // An incomplete body is never sent.
        base::checkedLog("[Loom] configure failed during onboarding");
        complete(base::Error::withDescription(LOMNetworkErrorDomain, LOMNetworkErrorInvalidResponse,
                                              "The onboarding body could not be written."));
        return;
    }
    LOMURLBuilder builder = LOMURLBuilder::URLWithBase(_appEndpoint);
    builder.appendComponent("/spi/v1/platforms/");
    builder.escapeAndAppendComponent(LOMSettings::appPlatform());
    builder.appendComponent("/apps");
    // Creating posts to "/spi/v1/platforms/ios/apps"; updating puts to the same path followed by
    // "/" and the escaped bundle identifier.
    if (!_shouldCreate) {
        builder.appendComponent("/");
        builder.escapeAndAppendComponent(LOMApplicationBundleIdentifier());
    }
    auto url = builder.URL();
    if (!url) {
        complete(base::Error::withDescription(LOMNetworkErrorDomain, LOMNetworkErrorInvalidResponse,
                                              "The configuration endpoint is no URL."));
        return;
    }
    base::URLRequest request = mutableRequestWithDefaultHTTPHeaderFieldsAndTimeoutForURL(*url);
    request.setHTTPMethod(_shouldCreate ? "POST" : "PUT");
    // This value must come from the encoder that wrote the body, because a multipart content type
    // names the boundary used between the parts.
    request.setValue(encoder->contentTypeHTTPHeaderValue(), "Content-Type");
    request.setValue(encoder->contentLengthHTTPHeaderValue(), "Content-Length");
    request.setHTTPBody(stream->dataWrittenToMemory());

    // The callback holds this reference, so the operation outlives a delegate that drops its own
    // reference from within complete().
    base::Ref<LOMOnboardingOperation> self(this);
    // The second argument differs by mode: 10 for a create, 1 for an update.
    _networkClient->startDataTaskWithRequest(request, _shouldCreate ? 10 : 1,
                                             [self](std::optional<base::Data>, base::Ref<base::URLResponse>,
                                                    base::Error error) { self->complete(error); });
}

void LOMOnboardingOperation::complete(const base::Error& error) {
    // Stored first so that the delegate and the completion can already read it through error().
    _error = error;
    // Moving the reference into a local breaks a possible cycle with the delegate, yet keeps the
    // delegate alive until this method returns.
    base::Ref<base::Object> delegate = std::move(_delegate);
    // A null delegate, or one without the interface, is skipped; the operation is still marked
    // done and its completion still runs.
    if (auto* d = dynamic_cast<LOMOnboardingOperationDelegate*>(delegate.get())) {
        if (_shouldCreate)
            d->onboardingOperationDidCompleteAppCreationWithError(this, error);
        else
            d->onboardingOperationDidCompleteAppUpdateWithError(this, error);
    }
    markDone();
    if (auto completion = asyncCompletion()) completion(error);
}
