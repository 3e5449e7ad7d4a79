// One report for the attribution server: path, client-SDK string, string parameters, kind, suffix.
// Immutable once built; any thread. Shared through Ref by the package queue and the request handler.
#pragma once

#include <string>
#include <string_view>

#include "attribution/TRLUtil.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

enum TRLActivityKind {
    TRLActivityKindUnknown = 0,
    TRLActivityKindSession = 1,
    TRLActivityKindEvent = 2,
    TRLActivityKindClick = 4,
    TRLActivityKindAttribution = 5,
};

class TRLActivityKindUtil {
public:
    [[nodiscard]] static int activityKindFromString(std::string_view text);
    [[nodiscard]] static std::string activityKindToString(int kind);
};

class TRLActivityPackage : public base::Object {
public:
    std::string path;
    std::string clientSdk;
    TRLParameters parameters;
    int activityKind = TRLActivityKindUnknown;
    std::string suffix;

    // Kind string and suffix, e.g. "event'abc123'".
    [[nodiscard]] std::string description() const override;
    // Path, client SDK and the parameters one per line, keys sorted. Secrets (tokens, device
    // identifiers) are masked: this text goes to the log.
    [[nodiscard]] std::string extendedString() const;
    [[nodiscard]] std::string successMessage() const;
    [[nodiscard]] std::string failureMessage() const;

    // The archived form ("kind" as the kind's string) and back; null for another class.
    [[nodiscard]] base::Value encode() const;
    [[nodiscard]] static base::Ref<TRLActivityPackage> decode(const base::Value& archive);
};
