// Where the install came from: tracker, network, campaign, ad group, creative and click label.
// A value-like record; any thread once made. Shared through Ref, copied before it is kept.
#pragma once

#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class TRLAttribution : public base::Object {
public:
    // An absent field is nullopt (the record keeps "" apart from absent).
    std::optional<std::string> trackerToken;
    std::optional<std::string> trackerName;
    std::optional<std::string> network;
    std::optional<std::string> campaign;
    std::optional<std::string> adgroup;
    std::optional<std::string> creative;
    std::optional<std::string> clickLabel;

    // From the "attribution" object of a server reply; null for anything but a dictionary. Fields
    // whose JSON key is absent (or not a string) stay nullopt.
    [[nodiscard]] static base::Ref<TRLAttribution> dataWithJsonDict(const base::Value& json);

    [[nodiscard]] bool isEqualToAttribution(const TRLAttribution* other) const;
    [[nodiscard]] bool isEqual(const base::Object* other) const;
    [[nodiscard]] size_t hash() const;
    // An entry per present field: "trackerToken", "trackerName", "network", "campaign", "adgroup",
    // "creative", "click_label".
    [[nodiscard]] base::Value dictionary() const;
    // "tt:%@ tn:%@ net:%@ cam:%@ adg:%@ cre:%@ cl:%@", absent fields as "(null)".
    [[nodiscard]] std::string description() const override;
    [[nodiscard]] base::Ref<TRLAttribution> copy() const;

    // The archived form (a dictionary with "$class" and the archive keys) and back; decode gives
    // null for a dictionary of another class.
    [[nodiscard]] base::Value encode() const;
    [[nodiscard]] static base::Ref<TRLAttribution> decode(const base::Value& archive);
};
