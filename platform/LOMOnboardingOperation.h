// Registers the application with the configuration service (create: POST) or updates its record (PUT), as one
// multipart request. Any thread; completes on the network client's delegate queue. Started directly; keeps
// itself and its delegate until it is done.
#pragma once

#include <map>
#include <string>

#include "base/core/Ref.h"
#include "platform/LOMApplicationIdentiferModel.h"
#include "platform/LOMMultipartMimeStreamEncoder.h"
#include "platform/LOMNetworkClient.h"
#include "platform/LOMNetworkOperation.h"

class LOMOnboardingOperation;

class LOMOnboardingOperationDelegate {
public:
    virtual ~LOMOnboardingOperationDelegate() = default;
    virtual void onboardingOperationDidCompleteAppCreationWithError(LOMOnboardingOperation* operation,
                                                                    const base::Error& error) = 0;
    virtual void onboardingOperationDidCompleteAppUpdateWithError(LOMOnboardingOperation* operation,
                                                                  const base::Error& error) = 0;
};

class LOMOnboardingOperation : public LOMNetworkOperation {
public:
    using KitVersions = std::map<std::string, std::string>;

    // Null for an empty API key or a missing model. `delegate` is an Object implementing the delegate interface.
    [[nodiscard]] static base::Ref<LOMOnboardingOperation> operationWithDelegate(
        base::Object* delegate, bool shouldCreate, const std::string& APIKey, KitVersions kitVersionsByKitBundleIdentifier,
        base::Ref<LOMApplicationIdentiferModel> appIdentifierModel, std::string endpointString,
        base::Ref<LOMNetworkClient> networkClient);

    void main() override;

    // Writes the application's fields (and icon) into the encoder, in the order the service expects.
    void encodeFields(LOMMultipartMimeStreamEncoder* encoder) const;

    [[nodiscard]] bool shouldCreate() const { return _shouldCreate; }
    [[nodiscard]] const base::Error& error() const { return _error; }

private:
    void complete(const base::Error& error);

    bool _shouldCreate = false;
    base::Error _error;
    base::Ref<LOMApplicationIdentiferModel> _appIdentifierModel;
    std::string _appEndpoint;
    base::Ref<base::Object> _delegate;
    base::Ref<LOMNetworkClient> _networkClient;
    KitVersions _kitVersionsByKitBundleIdentifier;
};
