/*
 * Holds an event's attributes within fixed limits and joins them into its payload. Custom
 * attributes are filtered at construction and predefined ones are added later, but both pass
 * through addAttribute(), which drops what can't be recorded and shortens long texts. The
 * serialize functions turn optional values into attribute values, null for a missing one, and the
 * addPredefined functions leave such a null out.
 */
#include "platform/census/TRMCensusEvent.h"

#include <cmath>

#include "base/text/Log.h"
#include "base/text/Utf16.h"

TRMCensusEvent::TRMCensusEvent(std::string key, base::Value metadata, const base::Value& customAttributes)
    : _key(std::move(key)), _customAttributes(filterCustomAttributes(customAttributes)), _metadata(std::move(metadata)) {}

// Works on a copy of the metadata, so it can be called repeatedly. The two attribute sets go in
// last and take the place of metadata entries with the same keys.
base::Value TRMCensusEvent::payloadDictionary() const {
    base::Value payload = _metadata.isDictionary() ? _metadata : base::Value::dictionary();
    payload.set("predefined_attributes", _predefinedAttributes);
    payload.set("custom_attributes", _customAttributes);
    return payload;
}

// Length is counted in UTF-16 units, as NSString does, so an emoji outside the basic plane counts
// as two. A text exactly at the limit is returned unchanged.
base::Value TRMCensusEvent::truncateAttribute(const base::Value& attribute) {
    if (!attribute.isString() || base::utf16Length(attribute.asString()) <= kMaxAttributeLength) return attribute;
    base::checkedLog("[Tremor:Census] Maximum length for an Event attributes exceeded. Truncating to %u characters.",
                     static_cast<unsigned>(kMaxAttributeLength));
    return base::Value(base::utf16Substring(attribute.asString(), 0, kMaxAttributeLength));
}

void TRMCensusEvent::addAttribute(const base::Value& value, const base::Value& key, base::Value& dictionary) {
    if (value.isNull() || key.isNull()) return;
    if (!dictionary.isDictionary()) dictionary = base::Value::dictionary();
    // Tested before the key is looked at, so a full dictionary refuses even a new value for a key
    // it already holds.
    if (dictionary.size() >= kMaxAttributes) {
        base::checkedLog("[Tremor:Census] Maximum number of Event attributes exceeded. Ignoring attribute");
        return;
    }
    if (!key.isString()) {
        base::checkedLog("[Tremor:Census] Event attribute keys must be of type NSString. Ignoring entry %s:%s",
                         key.description().c_str(), value.description().c_str());
        return;
    }
    if (!value.isString() && !value.isNumber()) {
        base::checkedLog(
            "[Tremor:Census] Event attribute values must be of type NSString or NSNumber. Ignoring entry %s:%s",
            key.asString().c_str(), value.description().c_str());
        return;
    }
    // JSON has no NaN or infinity: one such number would keep the whole event from being recorded.
    if (value.isReal() && !std::isfinite(value.doubleValue())) {
        base::checkedLog("[Tremor:Census] Event attribute values must be finite numbers. Ignoring entry %s:%s",
                         key.asString().c_str(), value.description().c_str());
        return;
    }
    // The key is shortened as well: two long keys that agree up to the limit become one entry, and
    // the later value stays.
    dictionary.set(truncateAttribute(key).asString(), truncateAttribute(value));
}

base::Value TRMCensusEvent::filterCustomAttributes(const base::Value& attributes) {
    base::Value filtered = base::Value::dictionary();
    // Entries that are refused take up no room. With more good ones than the limit allows, the
    // order of iteration decides which are kept.
    for (const auto& [key, value] : attributes.asDictionary()) addAttribute(value, base::Value(key), filtered);
    return filtered;
}

base::Value TRMCensusEvent::serializePriceToMicros(const std::optional<double>& price) {
    if (!price) return {};
    // Decimal arithmetic: round away the binary error of the double (1.99 x 10^6 is 1989999.99...).
    const double micros = std::round(*price * 1000000.0);
    // 1.99 arrives here as 1990000 and is stored as an integer. The bound lies below the int64_t
    // maximum of about 9.22e18, beyond which the cast would be undefined. Larger prices stay
    // doubles; so do infinity and NaN, which addAttribute() then drops.
    if (micros == std::trunc(micros) && std::fabs(micros) < 9.0e18) return base::Value(static_cast<int64_t>(micros));
    return base::Value(micros);
}

base::Value TRMCensusEvent::serializeSuccess(const std::optional<bool>& success) {
    if (!success) return {};
    // Goes out as text and not as a boolean, which is a form addPredefinedString() accepts.
    return base::Value(*success ? "true" : "false");
}

base::Value TRMCensusEvent::serializeNSNumberAsInteger(const std::optional<double>& number) {
    if (!number) return {};
    return base::Value(static_cast<int>(base::Value(*number).integerValue()));
}

void TRMCensusEvent::addPredefinedNumber(const base::Value& number, const std::string& key) {
    if (number.isNumber()) addPredefinedAttribute(number, key);
}

// A number is accepted too, but stored as its text; other types are left out without a log
// message.
void TRMCensusEvent::addPredefinedString(const base::Value& string, const std::string& key) {
    if (string.isString() || string.isNumber()) addPredefinedAttribute(base::Value(string.stringValue()), key);
}

void TRMCensusEvent::addPredefinedAttribute(const base::Value& value, const std::string& key) {
    addAttribute(value, base::Value(key), _predefinedAttributes);
}

base::Ref<TRMCensusCustomEvent> TRMCensusCustomEvent::eventWithName(const std::optional<std::string>& name,
                                                                    const base::Value& customAttributes) {
    // A missing name gives no event; an empty one still does.
    if (!name) return nullptr;
    return base::make<TRMCensusCustomEvent>(*name, customAttributes);
}

// The name is shortened here because it goes into the metadata, which does not pass through
// addAttribute().
TRMCensusCustomEvent::TRMCensusCustomEvent(const std::string& name, const base::Value& customAttributes)
    : TRMCensusEvent("custom", base::Value::dictionary({{"custom_type", truncateAttribute(base::Value(name))}}),
                     customAttributes) {}

std::string TRMCensusCustomEvent::description() const {
    return "TRMCensusCustomEvent { " + customAttributes().description() + " }";
}

// The type also travels as metadata, so it takes none of the room for attributes; unlike a custom
// name, it is not shortened.
TRMCensusPredefinedEvent::TRMCensusPredefinedEvent(const std::string& predefinedType, const base::Value& customAttributes)
    : TRMCensusEvent("predefined", base::Value::dictionary({{"predefined_type", predefinedType}}), customAttributes) {}

std::string TRMCensusPredefinedEvent::description() const {
    return "TRMCensusPredefinedEvent { " + predefinedAttributes().description() +
           " customAttributes=" + customAttributes().description() + "}";
}
