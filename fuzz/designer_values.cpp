// What the A/B designer sends as JSON after the first byte: a snapshot request's configuration
// (classes after their superclasses, properties with predicates, enumerations), which then reads a small
// view tree into a snapshot that must be JSON; and a property value turned into a device value by the
// converter the first byte picks, and back; and as a picture, whose converter reads frames given inline
// (one that names an address fetches nothing on the main thread, where this runs).
#include <iterator>

#include "abtest/TLObjectSerializer.h"
#include "abtest/TLObjectSerializerConfig.h"
#include "abtest/TLValueTransformer.h"
#include "base/value/JSONSerialization.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzViewTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const base::Value value = base::JSONSerialization::JSONObjectWithData(
        fuzz::text(data + 1, size - 1), base::JSONSerialization::ReadingFragmentsAllowed);
    auto config = base::make<TLObjectSerializerConfig>(value);
    for (const auto& description : config->classDescriptions()) {
        (void)description->description();
        for (const auto& property : description->propertyDescriptions()) {
            (void)property->description();
            (void)property->shouldReadPropertyValueForObject(nullptr);
            if (!property->valueTransformer()) fuzz::fail("a property type without a converter");
        }
        if (config->classWithName(description->name()) == nullptr) fuzz::fail("a described class not found by name");
    }
    for (const auto& item : value["enums"].asArray()) (void)config->allValuesForType(item["name"].stringValue());
    TLObjectSerializer serializer(config, base::make<TLObjectIdentityProvider>());
    const base::Value snapshot = serializer.serializedObjectsWithRootObject(fuzz::viewTree().front().get());
    base::Error error;
    (void)base::JSONSerialization::dataWithJSONObject(snapshot, 0, &error);
    if (error) fuzz::fail("a snapshot that is not JSON");

    static const char* const names[] = {
        "TLBOOLToNSNumberValueTransformer",          "TLCATransform3DToNSDictionaryValueTransformer",
        "TLCGAffineTransformToNSDictionaryValueTransformer", "TLCGColorRefToNSStringValueTransformer",
        "TLCGPointToNSDictionaryValueTransformer",  "TLCGRectToNSDictionaryValueTransformer",
        "TLCGSizeToNSDictionaryValueTransformer",   "TLNSAttributedStringToNSDictionaryValueTransformer",
        "TLNSNumberToCGFloatValueTransformer",      "TLPassThroughValueTransformer",
        "TLUIColorToNSStringValueTransformer",      "TLUIEdgeInsetsToNSDictionaryValueTransformer",
        "TLUIFontToNSDictionaryValueTransformer"};
    const TLValueTransformer* transformer = TLValueTransformer::valueTransformerForName(names[data[0] % std::size(names)]);
    if (!transformer) return 0;
    const base::Value device = transformer->allowsReverseTransformation() ? transformer->reverseTransformedValue(value) : value;
    (void)transformer->transformedValue(device);

    static const TLValueTransformer* const pictures =
        TLValueTransformer::valueTransformerForName("TLUIImageToNSDictionaryValueTransformer");
    if (const base::Value picture = pictures->reverseTransformedValue(value); !picture.isNull())
        (void)pictures->transformedValue(picture);
    return 0;
}
