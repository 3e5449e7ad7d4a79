/*
 * Builds attribution records from server JSON or an archive, and compares, copies and stores them.
 * The kFields table drives most of this: each row ties a member to its JSON key and its archive
 * key, and the methods loop over the rows. A new field needs a row there and also a place in
 * description, which names its fields by hand.
 */
#include "attribution/TRLAttribution.h"

#include <functional>

#include "attribution/TRLUtil.h"
#include "base/text/Format.h"

namespace {
using Field = std::optional<std::string> TRLAttribution::*;
// The member pointer lets one loop reach the same field on two objects, as copy and
// isEqualToAttribution do.
struct FieldKeys {
    Field field;
    const char* json;
    const char* archive;  // also the dictionary() key
};
// In declaration order; equality and description follow it.
const FieldKeys kFields[] = {
    {&TRLAttribution::trackerToken, "tracker_token", "trackerToken"},
    {&TRLAttribution::trackerName, "tracker_name", "trackerName"},
    {&TRLAttribution::network, "network", "network"},
    {&TRLAttribution::campaign, "campaign", "campaign"},
    {&TRLAttribution::adgroup, "adgroup", "adgroup"},
    {&TRLAttribution::creative, "creative", "creative"},
    {&TRLAttribution::clickLabel, "click_label", "click_label"},
};

std::optional<std::string> stringAt(const base::Value& dict, const char* key) {
    const base::Value& v = dict[key];
    // A number or other non-string value counts as absent; nothing is converted to text.
    if (v.isString()) return v.asString();
    return std::nullopt;
}

// The pointer borrows from the optional's string, so it is valid only while that string lives
// unchanged.
const char* orNull(const std::optional<std::string>& s) { return s ? s->c_str() : "(null)"; }
}  // namespace

base::Ref<TRLAttribution> TRLAttribution::dataWithJsonDict(const base::Value& json) {
    if (!json.isDictionary()) return nullptr;
    auto attribution = base::make<TRLAttribution>();
    for (const auto& f : kFields) (*attribution).*(f.field) = stringAt(json, f.json);
    return attribution;
}

bool TRLAttribution::isEqualToAttribution(const TRLAttribution* other) const {
    if (!other) return false;
    for (const auto& f : kFields) {
        // Two absent fields match, but an absent field differs from an empty string.
        if (this->*(f.field) != other->*(f.field)) return false;
    }
    return true;
}

bool TRLAttribution::isEqual(const base::Object* other) const {
    if (other == this) return true;
    // The cast gives null for a null pointer or another type, which then compares as unequal.
    return isEqualToAttribution(dynamic_cast<const TRLAttribution*>(other));
}

// Equal records have the same trackerName and so the same hash. Records that differ only in other
// fields collide, and isEqual tells them apart.
size_t TRLAttribution::hash() const { return std::hash<std::string>()(trackerName.value_or("")); }

base::Value TRLAttribution::dictionary() const {
    base::Value dict = base::Value::dictionary();
    for (const auto& f : kFields) {
        if (const auto& v = this->*(f.field)) dict.set(f.archive, *v);
    }
    return dict;
}

std::string TRLAttribution::description() const {
    return base::checkedFormat("tt:%s tn:%s net:%s cam:%s adg:%s cre:%s cl:%s", orNull(trackerToken),
                               orNull(trackerName), orNull(network), orNull(campaign), orNull(adgroup),
                               orNull(creative), orNull(clickLabel));
}

base::Ref<TRLAttribution> TRLAttribution::copy() const {
    auto c = base::make<TRLAttribution>();
    for (const auto& f : kFields) (*c).*(f.field) = this->*(f.field);
    return c;
}

base::Value TRLAttribution::encode() const {
    base::Value archive = dictionary();
    // The class name is added here, so dictionary() itself holds nothing but the fields.
    archive.set("$class", "TRLAttribution");
    return archive;
}

base::Ref<TRLAttribution> TRLAttribution::decode(const base::Value& archive) {
    if (!archive.isDictionary() || archive["$class"].stringValue() != "TRLAttribution") return nullptr;
    auto attribution = base::make<TRLAttribution>();
    for (const auto& f : kFields) (*attribution).*(f.field) = TRLUtil::archivedString(archive[f.archive]);
    return attribution;
}
