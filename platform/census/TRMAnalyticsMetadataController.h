// The device and application description written as the first line of every event log file.
// Any thread; immutable after creation. Owned by the usage-event controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class TRMAnalyticsMetadataController : public base::Object {
public:
    static constexpr const char* kGenerator = "Census iOS SDK/1.1.0";

    // Null when the metadata cannot be encoded as JSON (debug log).
    [[nodiscard]] static base::Ref<TRMAnalyticsMetadataController> controllerWithTimeStamp(
        uint64_t timestamp, const std::optional<std::string>& betaToken);
    [[nodiscard]] static base::Value metadataWithTimeStamp(uint64_t timestamp, const std::optional<std::string>& betaToken);
    // "2:<token>" gives the token; any other form nothing.
    [[nodiscard]] static std::optional<std::string> unwrapBetaToken(const std::optional<std::string>& token);

    [[nodiscard]] const base::Value& metadata() const { return _metadata; }
    [[nodiscard]] const base::Data& metadataJSONData() const { return _metadataJSONData; }

    TRMAnalyticsMetadataController(base::Value metadata, base::Data json)
        : _metadata(std::move(metadata)), _metadataJSONData(std::move(json)) {}

private:
    const base::Value _metadata;
    const base::Data _metadataJSONData;
};
