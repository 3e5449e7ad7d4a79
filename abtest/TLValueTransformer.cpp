/*
 * Converts device-side values such as geometry, colours, fonts and styled text into dictionaries,
 * strings and numbers, and in many cases back again. Each transformer works without state of its
 * own, and they are kept in one registry under names built from the source and target types.
 * Callers look one up by full name or by type name, the latter falling back to a transformer that
 * returns its input. Unsuitable input gives null, an empty dictionary or a default structure,
 * depending on the transformer and the direction.
 */
#include "abtest/TLValueTransformer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "abtest/TLImageValueTransformer.h"
#include "abtest/TLValueBox.h"
#include "base/text/Format.h"
#include "host/AttributedStringHTML.h"

namespace {

using Dictionary = base::Value::Dictionary;

// Zero, subnormal, infinite and NaN components are written as 0.
float clean(float v) { return std::fpclassify(v) == FP_NORMAL ? v : 0.0f; }

// Checks that the keys are present, not what they hold; the type test comes first because
// asDictionary() needs a dictionary.
bool hasAll(const base::Value& value, std::initializer_list<const char*> keys) {
    if (!value.isDictionary()) return false;
    for (const char* key : keys) {
        if (!value.asDictionary().contains(key)) return false;
    }
    return true;
}

// A number under key, as the platform reads one back from a dictionary representation.
std::optional<double> numberAt(const base::Value& dict, const char* key) {
    const base::Value& v = dict[key];
    // Stricter than hasAll: a key that holds text counts as missing, so "3" is not read as 3.
    if (!v.isNumber()) return std::nullopt;
    return v.doubleValue();
}

class BoolTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        // Other kinds of value, such as null or a dictionary, give null instead of false.
        if (v.isNumber() || v.isString()) return base::Value(v.boolValue());
        return {};
    }
    bool allowsReverseTransformation() const override { return false; }
    std::string transformedValueClass() const override { return "NSNumber"; }
};

class NumberToFloatTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        if (!v.isNumber()) return {};
        // A single-precision number is returned as it is; other numbers are narrowed, so 0.1
        // becomes the nearest float.
        if (v.isSinglePrecision()) return v;
        return base::Value(v.floatValue());
    }
    bool allowsReverseTransformation() const override { return false; }
    std::string transformedValueClass() const override { return "NSNumber"; }
};

// Null and nil are one value here, so both directions hand the value on unchanged.
class PassThroughTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override { return v; }
    bool allowsReverseTransformation() const override { return false; }
    std::string transformedValueClass() const override { return "NSObject"; }
};

// The order must match TLTransform3D::m, which is stored row by row: "m23" is index 4 * 1 + 2 = 6.
constexpr const char* kMatrixKeys[16] = {"m11", "m12", "m13", "m14", "m21", "m22", "m23", "m24",
                                         "m31", "m32", "m33", "m34", "m41", "m42", "m43", "m44"};

class Transform3DTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        // Stays empty when the value holds no 3D transform, so the result is a dictionary in
        // either case.
        Dictionary out;
        if (auto t = TLValueBox::unbox<TLTransform3D>(v)) {
            for (size_t i = 0; i < 16; ++i) out[kMatrixKeys[i]] = base::Value(static_cast<float>(t->m[i]));
        }
        return base::Value(std::move(out));
    }
    base::Value reverseTransformedValue(const base::Value& v) const override {
        // Starts as the identity, which is what comes back unless all sixteen keys are there; a
        // partial matrix is not mixed with identity values.
        TLTransform3D t;
        bool complete = v.isDictionary();
        // The && stops at the first failure, so asDictionary() is not reached for a value that is
        // not a dictionary.
        for (const char* key : kMatrixKeys) complete = complete && v.asDictionary().contains(key);
        if (complete) {
            for (size_t i = 0; i < 16; ++i) t.m[i] = v[kMatrixKeys[i]].doubleValue();
        }
        return TLValueBox::box(t);
    }
    std::string transformedValueClass() const override { return "NSDictionary"; }
};

class AffineTransformTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        auto t = TLValueBox::unbox<TLAffineTransform>(v);
        // An empty dictionary, not null, as for the 3D transform; the point, size, rect and inset
        // transformers give null here.
        if (!t) return base::Value(Dictionary{});
        return base::Value::dictionary({{"a", static_cast<float>(t->a)}, {"b", static_cast<float>(t->b)},
                                        {"c", static_cast<float>(t->c)}, {"d", static_cast<float>(t->d)},
                                        {"tx", static_cast<float>(t->tx)}, {"ty", static_cast<float>(t->ty)}});
    }
    base::Value reverseTransformedValue(const base::Value& v) const override {
        // One missing key gives the identity for the whole transform.
        if (!hasAll(v, {"a", "b", "c", "d", "tx", "ty"})) return TLValueBox::box(TLAffineTransform{});
        return TLValueBox::box(TLAffineTransform{v["a"].doubleValue(), v["b"].doubleValue(), v["c"].doubleValue(),
                                                 v["d"].doubleValue(), v["tx"].doubleValue(), v["ty"].doubleValue()});
    }
    std::string transformedValueClass() const override { return "NSDictionary"; }
};

class PointTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        auto p = TLValueBox::unbox<host::Point>(v);
        if (!p) return {};
        // clean() also turns negative zero into plain zero and keeps infinities and NaN, which
        // JSON cannot express, out of the result.
        return base::Value::dictionary({{"X", clean(p->x)}, {"Y", clean(p->y)}});
    }
    base::Value reverseTransformedValue(const base::Value& v) const override {
        auto x = numberAt(v, "X"), y = numberAt(v, "Y");
        // Both coordinates are needed: {"X": 3} gives (0, 0), not (3, 0).
        if (!x || !y) return TLValueBox::box(host::Point{});
        return TLValueBox::box(host::Point{static_cast<float>(*x), static_cast<float>(*y)});
    }
    std::string transformedValueClass() const override { return "NSDictionary"; }
};

class SizeTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        auto s = TLValueBox::unbox<host::Size>(v);
        if (!s) return {};
        return base::Value::dictionary({{"Width", clean(s->width)}, {"Height", clean(s->height)}});
    }
    base::Value reverseTransformedValue(const base::Value& v) const override {
        auto w = numberAt(v, "Width"), h = numberAt(v, "Height");
        // A lone width or height is discarded as well, giving an empty size.
        if (!w || !h) return TLValueBox::box(host::Size{});
        return TLValueBox::box(host::Size{static_cast<float>(*w), static_cast<float>(*h)});
    }
    std::string transformedValueClass() const override { return "NSDictionary"; }
};

class RectTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        auto r = TLValueBox::unbox<host::Rect>(v);
        if (!r) return {};
        return base::Value::dictionary({{"X", clean(r->origin.x)}, {"Y", clean(r->origin.y)},
                                        {"Width", clean(r->size.width)}, {"Height", clean(r->size.height)}});
    }
    base::Value reverseTransformedValue(const base::Value& v) const override {
        auto x = numberAt(v, "X"), y = numberAt(v, "Y"), w = numberAt(v, "Width"), h = numberAt(v, "Height");
        // One missing or non-numeric component resets the whole rect, so an origin is not kept
        // without its size.
        if (!x || !y || !w || !h) return TLValueBox::box(host::Rect{});
        return TLValueBox::box(host::Rect{{static_cast<float>(*x), static_cast<float>(*y)},
                                          {static_cast<float>(*w), static_cast<float>(*h)}});
    }
    std::string transformedValueClass() const override { return "NSDictionary"; }
};

class EdgeInsetsTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        auto e = TLValueBox::unbox<TLEdgeInsets>(v);
        if (!e) return {};
        // Unlike the point, size and rect components, the insets are written without passing
        // through clean().
        return base::Value::dictionary({{"top", e->top}, {"bottom", e->bottom}, {"left", e->left}, {"right", e->right}});
    }
    base::Value reverseTransformedValue(const base::Value& v) const override {
        if (!hasAll(v, {"top", "bottom", "left", "right"})) return TLValueBox::box(TLEdgeInsets{});
        // The initialiser is positional and follows the struct's order of top, left, bottom,
        // right, which differs from the order of the keys above. Swapping two of them would still
        // compile.
        return TLValueBox::box(
            TLEdgeInsets{v["top"].floatValue(), v["left"].floatValue(), v["bottom"].floatValue(), v["right"].floatValue()});
    }
    std::string transformedValueClass() const override { return "NSDictionary"; }
};

// Reads "rgba(r, g, b, a)": the characters of "rgba(), " are skipped before each number.
std::optional<std::array<double, 4>> parseColorText(std::string_view text) {
    // The read position is shared by both lambdas. For "rgba(255, 128, 0, 0.50)" it moves past
    // "rgba(" to 255, then past each ", " to the next number, giving 255, 128, 0 and 0.5. What
    // follows the fourth number is not examined.
    size_t pos = 0;
    auto skip = [&] {
        while (pos < text.size() && std::string_view("rgba(), ").find(text[pos]) != std::string_view::npos) ++pos;
    };
    // Colour channels are read as integers and alpha as a decimal. In "rgba(12.5, 0, 0, 1)" the
    // first read stops after 12, the next one meets ".5", which is neither skipped nor an integer,
    // and the text is rejected.
    auto readNumber = [&](bool integer) -> std::optional<double> {
        skip();
        if (integer) {
            // strtoll needs a terminated string, which a string_view does not promise, so the rest
            // is copied.
            std::string rest(text.substr(pos));
            char* end = nullptr;
            const double v = static_cast<double>(std::strtoll(rest.c_str(), &end, 10));
            // No digits were consumed, so there is no number here; without this test the channel
            // would be taken as 0.
            if (end == rest.c_str()) return std::nullopt;
            pos += static_cast<size_t>(end - rest.c_str());
            return v;
        }
        // A plain decimal number in any locale: not "nan" or "inf", nor a hex float, which strtod would take.
        if (text.substr(pos).starts_with('+') && !text.substr(pos + 1).starts_with('-')) ++pos;
        // from_chars accepts no leading plus, so the step above passes over one. In "+-1" the plus
        // is left in place and the read fails, where skipping it would have produced -1.
        double v = 0;
        const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), v);
        // from_chars accepts "inf" and "nan" as well, hence the test for a finite result; a number
        // too large for a double fails through ec.
        if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
        pos = static_cast<size_t>(end - text.data());
        return v;
    };
    std::array<double, 4> out{};
    for (int i = 0; i < 4; ++i) {
        auto v = readNumber(i < 3);
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    return out;
}

// Channels are 0…1 in TLColor and 0…255 in the text, while alpha is 0…1 in both. The text keeps
// whole channel steps and two decimals of alpha, so a colour that goes there and back may change
// slightly: 0.5 is written as 128 and read as 128 / 255, about 0.502.
class ColorTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        auto color = v.objectAs<TLColor>();
        if (!color) return {};
        const auto& c = color->components();
        double r, g, b, a;
        if (color->space() == TLColor::Space::Monochrome && !c.empty()) {
            // Grey is written as three equal channels, so it comes back as an RGB colour, not a
            // monochrome one. White 1 without an alpha component gives "rgba(255, 255, 255,
            // 1.00)".
            r = g = b = c[0] * 255;
            a = c.size() >= 2 ? c[1] : 1.0;
        } else if (color->space() == TLColor::Space::RGB && c.size() >= 3) {
            r = c[0] * 255;
            g = c[1] * 255;
            b = c[2] * 255;
            a = c.size() >= 4 ? c[3] : 1.0;
        } else {
            // Reached for the Other space and for colours with too few components, which have no
            // text form.
            return {};
        }
        return base::Value(base::checkedFormat("rgba(%.0f, %.0f, %.0f, %.2f)", r, g, b, a));
    }
    base::Value reverseTransformedValue(const base::Value& v) const override {
        if (!v.isString()) return {};
        auto parts = parseColorText(v.asString());
        if (!parts) return {};
        return base::Value(TLColor::rgba((*parts)[0] / 255, (*parts)[1] / 255, (*parts)[2] / 255, (*parts)[3]));
    }
    std::string transformedValueClass() const override { return "NSString"; }
};

class FontTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        auto font = v.objectAs<TLFont>();
        if (!font) return {};
        // Only "fontName" and "pointSize" are read back; the family name is extra information for
        // the receiver.
        return base::Value::dictionary({{"familyName", font->font().familyName},
                                        {"fontName", font->fontName()},
                                        {"pointSize", font->font().pointSize}});
    }
    base::Value reverseTransformedValue(const base::Value& v) const override {
        if (!v.isDictionary() || !v["fontName"].isString() || !v["pointSize"].isNumber()) return {};
        const float size = v["pointSize"].floatValue();
        // Written as !(size > 0) so that NaN is refused together with zero and negative sizes.
        if (!(size > 0) || !std::isfinite(size)) return {};
        const std::string& name = v["fontName"].asString();
        // The system faces first, then any font by its name.
        for (const host::Font& font : {host::Font::systemFontOfSize(size), host::Font::boldSystemFontOfSize(size),
                                       host::Font::italicSystemFontOfSize(size)}) {
            // The candidate's name is built by the same fontName() that wrote the dictionary, so a
            // system face written as "Family-Bold" matches the bold candidate and comes back with
            // its own traits.
            if (TLFont(font).fontName() == name) return TLFont::box(font);
        }
        return TLFont::box(host::Font::fontWithName(name, size));
    }
    std::string transformedValueClass() const override { return "NSDictionary"; }
};

class AttributedStringTransformer : public TLValueTransformer {
public:
    base::Value transformedValue(const base::Value& v) const override {
        auto text = v.objectAs<TLAttributedString>();
        if (!text) return {};
        // The conversion can fail, and then the result is null instead of a dictionary without
        // data.
        auto html = host::htmlOfAttributedString(text->text());
        if (!html) return {};
        return base::Value::dictionary({{"mime_type", "text/html"}, {"data", std::move(*html)}});
    }
    base::Value reverseTransformedValue(const base::Value& v) const override {
        // Both parts must fit before the HTML parser runs: the exact type "text/html", and data
        // held as a string.
        if (v["mime_type"] != base::Value("text/html") || !v["data"].isString()) return {};
        auto text = host::attributedStringOfHTML(v["data"].asString());
        if (!text) return {};
        return TLAttributedString::box(std::move(*text));
    }
    std::string transformedValueClass() const override { return "NSDictionary"; }
};

// The mutex guards the map, which setValueTransformer can change after start-up. The references in
// it own the transformers.
struct Registry {
    std::mutex mutex;
    std::map<std::string, base::Ref<TLValueTransformer>, std::less<>> named;
};

Registry& registry() {
    // Built on first use, with the language making sure that concurrent first callers wait for one
    // initialisation. The registry is not freed, so lookups during static destruction still find
    // it.
    static Registry* r = [] {
        auto* made = new Registry;
        // One instance serves both colour names below; replacing the entry of one name leaves the
        // other as it was.
        auto color = base::make<ColorTransformer>();
        made->named["TLBOOLToNSNumberValueTransformer"] = base::make<BoolTransformer>();
        made->named["TLCATransform3DToNSDictionaryValueTransformer"] = base::make<Transform3DTransformer>();
        made->named["TLCGAffineTransformToNSDictionaryValueTransformer"] = base::make<AffineTransformTransformer>();
        // Core Graphics colours and view colours are one type here.
        made->named["TLCGColorRefToNSStringValueTransformer"] = color;
        made->named["TLCGPointToNSDictionaryValueTransformer"] = base::make<PointTransformer>();
        made->named["TLCGRectToNSDictionaryValueTransformer"] = base::make<RectTransformer>();
        made->named["TLCGSizeToNSDictionaryValueTransformer"] = base::make<SizeTransformer>();
        made->named["TLNSAttributedStringToNSDictionaryValueTransformer"] = base::make<AttributedStringTransformer>();
        made->named["TLNSNumberToCGFloatValueTransformer"] = base::make<NumberToFloatTransformer>();
        made->named["TLPassThroughValueTransformer"] = base::make<PassThroughTransformer>();
        made->named["TLUIColorToNSStringValueTransformer"] = color;
        made->named["TLUIEdgeInsetsToNSDictionaryValueTransformer"] = base::make<EdgeInsetsTransformer>();
        made->named["TLUIFontToNSDictionaryValueTransformer"] = base::make<FontTransformer>();
        made->named["TLUIImageToNSDictionaryValueTransformer"] = TLMakeImageValueTransformer();
        return made;
    }();
    return *r;
}

}  // namespace

// The returned pointer is borrowed from the registry: it stays valid while the entry, or some
// other reference, keeps the transformer alive. The lock covers the lookup, not the later use of
// the result.
TLValueTransformer* TLValueTransformer::valueTransformerForName(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.named.find(name);
    return it == r.named.end() ? nullptr : it->second.get();
}

void TLValueTransformer::setValueTransformer(base::Ref<TLValueTransformer> transformer, std::string name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A transformer replaces what the name held before; null removes the name, and removing an
    // unknown name does nothing.
    if (transformer) {
        r.named[std::move(name)] = std::move(transformer);
    } else {
        r.named.erase(name);
    }
}

TLValueTransformer* TLValueTransformer::valueTransformerForType(std::string_view typeName) {
    // Tries the targets in this order, and the first registered name wins. "UIColor" fails for
    // NSDictionary and NSNumber, then finds "TLUIColorToNSStringValueTransformer"; "BOOL" is found
    // at the second try.
    for (const char* target : {"NSDictionary", "NSNumber", "NSString"}) {
        const std::string name = "TL" + std::string(typeName) + "To" + target + "ValueTransformer";
        // The mutex is not recursive, so each lookup takes and releases it by itself; holding it
        // around this loop would deadlock.
        if (auto* found = valueTransformerForName(name)) return found;
    }
    // A type without a transformer of its own has its values passed on unchanged. The result is
    // null only if the pass-through entry has been removed from the registry.
    return valueTransformerForName("TLPassThroughValueTransformer");
}
