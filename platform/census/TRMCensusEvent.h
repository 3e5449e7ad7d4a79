// An application event (custom or predefined) with its validated attributes, before it becomes a record.
// Any thread; build it on one thread, then hand it on. Shared through Ref.
#pragma once

#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class TRMCensusEvent : public base::Object {
public:
    // Attribute limits.
    static constexpr size_t kMaxAttributes = 21;  // a dictionary may reach 21 entries (test is count < 21)
    static constexpr size_t kMaxAttributeLength = 100;  // UTF-16 units

    TRMCensusEvent(std::string key, base::Value metadata, const base::Value& customAttributes);

    [[nodiscard]] const std::string& key() const { return _key; }
    [[nodiscard]] const base::Value& customAttributes() const { return _customAttributes; }
    [[nodiscard]] const base::Value& predefinedAttributes() const { return _predefinedAttributes; }
    [[nodiscard]] const base::Value& metadata() const { return _metadata; }

    // The metadata plus "predefined_attributes" and "custom_attributes".
    [[nodiscard]] base::Value payloadDictionary() const;

    // Validates one attribute into `dictionary`: null key or value skipped; full dictionary, a value that is
    // neither string nor number, or a number that is not finite (NaN, infinities), refused with a log line; long
    // strings truncated (logged).
    static void addAttribute(const base::Value& value, const base::Value& key, base::Value& dictionary);
    [[nodiscard]] static base::Value filterCustomAttributes(const base::Value& attributes);
    [[nodiscard]] static base::Value truncateAttribute(const base::Value& attribute);

    // Value forms of predefined attributes; a null input stays null.
    [[nodiscard]] static base::Value serializePriceToMicros(const std::optional<double>& price);
    [[nodiscard]] static base::Value serializeSuccess(const std::optional<bool>& success);
    [[nodiscard]] static base::Value serializeNSNumberAsInteger(const std::optional<double>& number);

    // Only numbers are added.
    void addPredefinedNumber(const base::Value& number, const std::string& key);
    // Strings as they are, numbers as their text; anything else is skipped.
    void addPredefinedString(const base::Value& string, const std::string& key);
    void addPredefinedAttribute(const base::Value& value, const std::string& key);

private:
    const std::string _key;
    const base::Value _customAttributes;
    base::Value _predefinedAttributes = base::Value::dictionary();
    const base::Value _metadata;
};

// Key "custom", metadata {"custom_type": name}.
class TRMCensusCustomEvent : public TRMCensusEvent {
public:
    // Null when there is no name; the name is truncated like an attribute.
    [[nodiscard]] static base::Ref<TRMCensusCustomEvent> eventWithName(const std::optional<std::string>& name,
                                                                     const base::Value& customAttributes = {});
    TRMCensusCustomEvent(const std::string& name, const base::Value& customAttributes);
    [[nodiscard]] std::string description() const override;
};

// Key "predefined", metadata {"predefined_type": type}; the Census facade fills its attributes.
class TRMCensusPredefinedEvent : public TRMCensusEvent {
public:
    TRMCensusPredefinedEvent(const std::string& predefinedType, const base::Value& customAttributes);
    [[nodiscard]] std::string description() const override;
};
