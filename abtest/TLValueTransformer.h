// Named two-way converters between device values (boxed structures, colours) and JSON-ready values,
// and the choice of one for a property type ("CGRect" → "TLCGRectToNSDictionaryValueTransformer").
// Stateless; any thread. The registry owns its transformers.
#pragma once

#include <string>
#include <string_view>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class TLValueTransformer : public base::Object {
public:
    // The registered transformer of that name, or null.
    static TLValueTransformer* valueTransformerForName(std::string_view name);
    static void setValueTransformer(base::Ref<TLValueTransformer> transformer, std::string name);
    // "TL<type>To<target>ValueTransformer" for the targets NSDictionary, NSNumber, NSString in that
    // order; else the pass-through.
    static TLValueTransformer* valueTransformerForType(std::string_view typeName);

    // Device value to JSON-ready value.
    [[nodiscard]] virtual base::Value transformedValue(const base::Value& value) const = 0;
    // JSON value to device value; null when not allowed.
    [[nodiscard]] virtual base::Value reverseTransformedValue(const base::Value& value) const { return {}; }
    [[nodiscard]] virtual bool allowsReverseTransformation() const { return true; }
    // The class name of forward results: "NSDictionary", "NSString", "NSNumber" or "NSObject".
    [[nodiscard]] virtual std::string transformedValueClass() const = 0;
};
