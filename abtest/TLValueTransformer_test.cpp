/*
 * Checks the registered value converters by looking each one up, feeding it a value and comparing
 * the result with a literal expectation. Where a converter works both ways, its forward output or
 * a matching JSON literal is read back, and the result is compared either directly or through a
 * second forward conversion. The cases also pin down what bad input produces, which differs
 * between converters: null for colours, fonts and attributed strings, a default-constructed
 * structure when geometry is read back. Callers depend on that difference, since TLVariantAction
 * refuses an argument whose conversion turned a non-null value into null.
 */
#include "abtest/TLValueTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "abtest/TLValueBox.h"

namespace {

// Looks a transformer up and records a test failure carrying the missing name. The pointer is
// borrowed from the registry, so callers must not release it.
TLValueTransformer* named(const char* name) {
    auto* t = TLValueTransformer::valueTransformerForName(name);
    EXPECT_TRUE(t) << name;
    return t;
}

}  // namespace

TEST(TLValueTransformer, ChoiceByTypeName) {
    struct Case {
        const char* type;
        const char* transformer;
    };
    // The type is placed on the left of the name and the targets are tried in order, so "BOOL"
    // misses on NSDictionary and then matches NSNumber. "CGFloat" ends at the pass-through
    // although TLNSNumberToCGFloatValueTransformer exists, because there the type stands on the
    // right.
    const Case cases[] = {
        {"UIColor", "TLUIColorToNSStringValueTransformer"},
        {"CGRect", "TLCGRectToNSDictionaryValueTransformer"},
        {"BOOL", "TLBOOLToNSNumberValueTransformer"},
        {"CGColorRef", "TLCGColorRefToNSStringValueTransformer"},
        {"NSString", "TLPassThroughValueTransformer"},
        {"CGFloat", "TLPassThroughValueTransformer"},
    };
    for (const auto& c : cases) {
        // Compares pointers: both lookups must yield the same registered instance, not just one
        // that behaves alike.
        EXPECT_EQ(TLValueTransformer::valueTransformerForType(c.type), TLValueTransformer::valueTransformerForName(c.transformer))
            << c.type;
    }
    // TLVariantAction::convertArgument asks this flag before it converts backwards. For a number
    // with type "BOOL" the answer is no, so the number goes through the pass-through instead.
    EXPECT_FALSE(named("TLBOOLToNSNumberValueTransformer")->allowsReverseTransformation());
    EXPECT_FALSE(named("TLPassThroughValueTransformer")->allowsReverseTransformation());
    EXPECT_TRUE(named("TLCGColorRefToNSStringValueTransformer")->allowsReverseTransformation());
    EXPECT_EQ(named("TLCGRectToNSDictionaryValueTransformer")->transformedValueClass(), "NSDictionary");
}

TEST(TLValueTransformer, ColoursAsText) {
    auto* t = named("TLUIColorToNSStringValueTransformer");
    struct Case {
        base::Ref<TLColor> color;
        base::Value text;
    };
    // Channels are scaled by 255 and rounded, so 0.5 gives 127.5 and prints as 128. A monochrome
    // colour repeats its one level in all three channels, and a missing alpha counts as 1. Too few
    // components for the space, or a space other than these two, gives null rather than a guessed
    // colour.
    const Case cases[] = {
        {TLColor::rgba(1.0, 0.5, 0, 1), base::Value("rgba(255, 128, 0, 1.00)")},
        {base::make<TLColor>(TLColor::Space::Monochrome, std::vector<double>{0.5, 0.25}), base::Value("rgba(128, 128, 128, 0.25)")},
        {base::make<TLColor>(TLColor::Space::Monochrome, std::vector<double>{1}), base::Value("rgba(255, 255, 255, 1.00)")},
        {base::make<TLColor>(TLColor::Space::RGB, std::vector<double>{0, 0, 1}), base::Value("rgba(0, 0, 255, 1.00)")},
        {base::make<TLColor>(TLColor::Space::RGB, std::vector<double>{0, 0}), base::Value()},
        {base::make<TLColor>(TLColor::Space::Other, std::vector<double>{0, 0, 0, 1}), base::Value()},
    };
    for (const auto& c : cases) EXPECT_EQ(t->transformedValue(base::Value(c.color)), c.text);
    EXPECT_TRUE(t->transformedValue(base::Value("red")).isNull());

    auto red = t->reverseTransformedValue(base::Value("rgba(255, 0, 0, 0.5)")).objectAs<TLColor>();
    ASSERT_TRUE(red);
    // Exact comparison of doubles works here because 255/255, 0 and 0.5 have no rounding error.
    EXPECT_EQ(red->components(), (std::vector<double>{1, 0, 0, 0.5}));
    // Alpha is a plain decimal number: no "nan", no infinity (spelt out or too large).
    for (const char* bad : {"rgba(255, 0, 0)", "blue", "rgba(255.5, 0, 0, 1)", "", "rgba(255, 0, 0, nan)",
                            "rgba(255, 0, 0, -NAN)", "rgba(255, 0, 0, inf)", "rgba(255, 0, 0, infinity)",
                            "rgba(255, 0, 0, 1e999)"}) {
        // Null, not a default colour, is what lets executeSelector skip the call and leave the
        // object showing what it had.
        EXPECT_TRUE(t->reverseTransformedValue(base::Value(bad)).isNull()) << bad;
    }
    for (const auto& [text, alpha] : {std::pair{"rgba(0, 0, 0, .25)", 0.25}, {"rgba(0, 0, 0, +1)", 1.0},
                                      {"rgba(0, 0, 0, 5e-1)", 0.5}, {"rgba(0, 0, 0, 1)", 1.0},
                                      {"rgba(0, 0, 0, 0x1p-1)", 0.0}}) {  // no hex float: the reading stops at "x"
        auto color = t->reverseTransformedValue(base::Value(text)).objectAs<TLColor>();
        ASSERT_TRUE(color) << text;
        // Index 3 is alpha, after red, green and blue. A leading dot, a plus sign and an exponent
        // are all accepted.
        EXPECT_EQ(color->components()[3], alpha) << text;
    }
    EXPECT_TRUE(t->reverseTransformedValue(base::Value(3)).isNull());
    // Text → colour → text is stable.
    auto back = t->transformedValue(t->reverseTransformedValue(base::Value("rgba(12, 34, 56, 0.75)")));
    // Stable because each channel returns to its integer after the division by 255 and the
    // rounding, and because 0.75 fits the two decimals that alpha is printed with.
    EXPECT_EQ(back, base::Value("rgba(12, 34, 56, 0.75)"));
}

TEST(TLValueTransformer, GeometryRoundTrips) {
    struct Case {
        const char* transformer;
        base::Value device;
        base::Value json;
        base::Value fallback;  // what a dictionary missing a key reads back as
    };
    // Paired below with 1e-40f, which is subnormal: the smallest normal float is about 1.18e-38.
    // Both must come out as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Components within a structure mostly differ, so that swapped keys or fields show up as a
    // mismatch.
    const Case cases[] = {
        {"TLCGPointToNSDictionaryValueTransformer", TLValueBox::box(host::Point{1.5f, -2}),
         base::Value::dictionary({{"X", 1.5f}, {"Y", -2.0f}}), TLValueBox::box(host::Point{})},
        {"TLCGSizeToNSDictionaryValueTransformer", TLValueBox::box(host::Size{3, 4}),
         base::Value::dictionary({{"Width", 3.0f}, {"Height", 4.0f}}), TLValueBox::box(host::Size{})},
        {"TLCGRectToNSDictionaryValueTransformer", TLValueBox::box(host::Rect{{1, 2}, {3, 4}}),
         base::Value::dictionary({{"X", 1.0f}, {"Y", 2.0f}, {"Width", 3.0f}, {"Height", 4.0f}}), TLValueBox::box(host::Rect{})},
        {"TLUIEdgeInsetsToNSDictionaryValueTransformer", TLValueBox::box(TLEdgeInsets{1, 2, 3, 4}),
         base::Value::dictionary({{"top", 1.0f}, {"left", 2.0f}, {"bottom", 3.0f}, {"right", 4.0f}}),
         TLValueBox::box(TLEdgeInsets{})},
        {"TLCGAffineTransformToNSDictionaryValueTransformer", TLValueBox::box(TLAffineTransform{2, 0, 0, 2, 5, 6}),
         base::Value::dictionary({{"a", 2.0f}, {"b", 0.0f}, {"c", 0.0f}, {"d", 2.0f}, {"tx", 5.0f}, {"ty", 6.0f}}),
         TLValueBox::box(TLAffineTransform{})},
    };
    // Both boxes, compared through their JSON form below.
    auto same = [](const base::Value& a, const base::Value& b) { return a.objectAs<TLValueBox>() && b.objectAs<TLValueBox>(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transformer);
        auto* t = named(c.transformer);
        EXPECT_EQ(t->transformedValue(c.device), c.json);
        auto back = t->reverseTransformedValue(c.json);
        EXPECT_TRUE(same(back, c.device));
        // The check above only proves that both values are boxes. Converting back to JSON is what
        // compares their contents.
        EXPECT_EQ(t->transformedValue(back), c.json);
        auto partial = c.json.asDictionary();
        // Drops a single key, whichever comes first. One gap discards the whole structure: a
        // rectangle with three of its four keys reads back as Rect{}, not as the three values it
        // still has.
        partial.erase(partial.begin());
        EXPECT_EQ(t->transformedValue(t->reverseTransformedValue(base::Value(partial))), t->transformedValue(c.fallback));
        // Input that is no dictionary at all ends in the same default structure, not in null.
        EXPECT_EQ(t->transformedValue(t->reverseTransformedValue(base::Value("x"))), t->transformedValue(c.fallback));
    }
    // Components that are not normal numbers are written as 0.
    EXPECT_EQ(named("TLCGPointToNSDictionaryValueTransformer")->transformedValue(TLValueBox::box(host::Point{nan, 1e-40f})),
              base::Value::dictionary({{"X", 0.0f}, {"Y", 0.0f}}));
    // Forward conversion of something that is not a box differs by type: a point gives null, while
    // the affine transform gives an empty dictionary.
    EXPECT_TRUE(named("TLCGPointToNSDictionaryValueTransformer")->transformedValue(base::Value(1)).isNull());
    EXPECT_EQ(named("TLCGAffineTransformToNSDictionaryValueTransformer")->transformedValue(base::Value(1)),
              base::Value(base::Value::Dictionary{}));
}

TEST(TLValueTransformer, Transform3D) {
    auto* t = named("TLCATransform3DToNSDictionaryValueTransformer");
    TLTransform3D scale;
    // Only the first and last of the sixteen entries are changed, which ties m[0] to "m11" and
    // m[15] to "m44".
    scale.m[0] = 2;
    scale.m[15] = 3;
    auto json = t->transformedValue(TLValueBox::box(scale));
    EXPECT_EQ(json.asDictionary().size(), 16u);
    EXPECT_EQ(json["m11"], base::Value(2.0f));
    EXPECT_EQ(json["m44"], base::Value(3.0f));
    EXPECT_EQ(TLValueBox::unbox<TLTransform3D>(t->reverseTransformedValue(json)), scale);
    auto missing = json.asDictionary();
    missing.erase("m44");
    // With "m44" gone, the 2 still present under "m11" is dropped too and the default transform
    // comes back.
    EXPECT_EQ(TLValueBox::unbox<TLTransform3D>(t->reverseTransformedValue(base::Value(missing))), TLTransform3D{});
    EXPECT_EQ(t->transformedValue(base::Value("no")), base::Value(base::Value::Dictionary{}));
}

TEST(TLValueTransformer, NumbersBooleansAndPassThrough) {
    auto* boolean = named("TLBOOLToNSNumberValueTransformer");
    // Any non-zero number becomes a real boolean, so 2 turns into true and does not stay 2.
    EXPECT_EQ(boolean->transformedValue(base::Value(2)), base::Value(true));
    // Text is read for its meaning: "NO" is false even though the string is not empty.
    EXPECT_EQ(boolean->transformedValue(base::Value("NO")), base::Value(false));
    EXPECT_EQ(boolean->transformedValue(base::Value("YES")), base::Value(true));
    EXPECT_TRUE(boolean->transformedValue(base::Value()).isNull());
    EXPECT_TRUE(boolean->transformedValue(base::Value::array({1})).isNull());

    // Here the forward direction runs from JSON to device. convertArgument tries this order of
    // names first, so a number with type "CGFloat" lands here without any reverse step.
    auto* number = named("TLNSNumberToCGFloatValueTransformer");
    EXPECT_EQ(number->transformedValue(base::Value(1.25f)), base::Value(1.25f));
    EXPECT_EQ(number->transformedValue(base::Value(3)), base::Value(3.0f));
    // The double is narrowed to float, so the expected value is 0.1f, which is not exactly the
    // double 0.1.
    EXPECT_EQ(number->transformedValue(base::Value(0.1)), base::Value(0.1f));
    // Unlike the boolean converter, this one does not parse text.
    EXPECT_TRUE(number->transformedValue(base::Value("3")).isNull());

    auto* pass = named("TLPassThroughValueTransformer");
    EXPECT_EQ(pass->transformedValue(base::Value("a")), base::Value("a"));
    EXPECT_TRUE(pass->transformedValue(base::Value()).isNull());
}

TEST(TLValueTransformer, FontsByNameAndSize) {
    auto* fonts = TLValueTransformer::valueTransformerForType("UIFont");
    // Asserted rather than expected, because the pointer is used on the lines that follow.
    ASSERT_EQ(fonts, TLValueTransformer::valueTransformerForName("TLUIFontToNSDictionaryValueTransformer"));
    const base::Value bold = TLFont::box(host::Font::boldSystemFontOfSize(20));
    EXPECT_EQ(fonts->transformedValue(bold),
              base::Value::dictionary({{"familyName", "DejaVu Sans"}, {"fontName", "DejaVu Sans-Bold"}, {"pointSize", 20.0f}}));
    auto back = fonts->reverseTransformedValue(fonts->transformedValue(bold)).objectAs<TLFont>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->font(), host::Font::boldSystemFontOfSize(20));
    // A font needs a name and a usable size. Without them the result is null and no substitute
    // font is chosen.
    EXPECT_TRUE(fonts->reverseTransformedValue(base::Value::dictionary({{"fontName", "DejaVu Sans"}, {"pointSize", 0}})).isNull());
    EXPECT_TRUE(fonts->reverseTransformedValue(base::Value::dictionary({{"pointSize", 12}})).isNull());
    EXPECT_TRUE(fonts->transformedValue(base::Value("DejaVu Sans")).isNull());
}

TEST(TLValueTransformer, AttributedStringsAsHTML) {
    auto* t = named("TLNSAttributedStringToNSDictionaryValueTransformer");
    EXPECT_EQ(TLValueTransformer::valueTransformerForType("NSAttributedString"), t);
    EXPECT_TRUE(t->allowsReverseTransformation());
    EXPECT_EQ(t->transformedValueClass(), "NSDictionary");

    // Only the second run gets these attributes, so the round trip has to keep the boundary
    // between plain and styled text as well as the font, colour and underline.
    host::TextAttributes big;
    big.font = host::Font::boldSystemFontOfSize(30);
    big.foregroundColor = host::Color::colorWithRGBA(1, 0, 0, 1);
    big.underline = true;
    host::AttributedString text("Party ", {});
    text.append("time", big);
    const base::Value json = t->transformedValue(TLAttributedString::box(text));
    EXPECT_EQ(json.asDictionary().size(), 2u);
    EXPECT_EQ(json["mime_type"], base::Value("text/html"));
    ASSERT_TRUE(json["data"].isString());
    auto back = t->reverseTransformedValue(json).objectAs<TLAttributedString>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), text);

    // Nothing but an attributed string goes forward, and export fails on text that is not UTF-8.
    EXPECT_TRUE(t->transformedValue(base::Value("Party")).isNull());
    // The byte 0xC3 opens a two-byte UTF-8 sequence that never gets its second byte.
    EXPECT_TRUE(t->transformedValue(TLAttributedString::box(host::AttributedString("\xc3", {}))).isNull());
    // Back only from HTML with its data.
    for (const base::Value& wrong : {base::Value::dictionary({{"mime_type", "text/plain"}, {"data", "<b>x</b>"}}),
                                     base::Value::dictionary({{"mime_type", "text/html"}}),
                                     base::Value::dictionary({{"data", "<b>x</b>"}}), base::Value("<b>x</b>")}) {
        // The four cases are a wrong type, missing data, a missing type, and bare markup outside a
        // dictionary.
        EXPECT_TRUE(t->reverseTransformedValue(wrong).isNull()) << wrong.description();
    }
}
