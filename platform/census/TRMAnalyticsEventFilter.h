// Sampling of lifecycle events by installation: about one installation in `factor` keeps them.
// Any thread; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TRMEventLogEvent;

class TRMAnalyticsEventFilter {
public:
    // A null event is discarded; with a beta token nothing is; only lifecycle keys are sampled.
    [[nodiscard]] static bool shouldDiscardEvent(const TRMEventLogEvent* event, const std::optional<std::string>& betaToken,
                                                 const std::optional<std::string>& installationID, long factor);
    [[nodiscard]] static bool samplingEnabledForEventType(const std::string& key);
    // Kept when there is no id or the factor is below 2; else discarded unless hash % factor == 0
    // (truncating remainder, so a negative odd hash is discarded at factor 2).
    [[nodiscard]] static bool shouldDiscardEventWithInstallationID(const std::optional<std::string>& installationID,
                                                                   long factor);
    // h = 31 h + c over the UTF-16 units, wrapping at 32 bits, read as signed.
    [[nodiscard]] static int32_t javaHashCodeForString(const std::string& text);
};
