// Device-side values that cross the designer link through transformers: boxed geometry structures,
// colours, fonts and attributed text. Immutable once made; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "host/AttributedString.h"
#include "host/Font.h"
#include "host/Geometry.h"

struct TLAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const TLAffineTransform&, const TLAffineTransform&) = default;
};

struct TLTransform3D {
    // Row by row: m11 m12 m13 m14 m21 … m44; the identity by default.
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    friend bool operator==(const TLTransform3D&, const TLTransform3D&) = default;
};

struct TLEdgeInsets {
    float top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const TLEdgeInsets&, const TLEdgeInsets&) = default;
};

// A structure in a base::Value (as an object value).
class TLValueBox : public base::Object {
public:
    using Content = std::variant<host::Point, host::Size, host::Rect, TLAffineTransform, TLTransform3D, TLEdgeInsets>;
    explicit TLValueBox(Content content) : _content(content) {}
    static base::Value box(Content content) { return base::Value(base::make<TLValueBox>(content)); }

    // The structure of type T held by value, if it holds one.
    template <class T>
    static std::optional<T> unbox(const base::Value& value) {
        auto box = value.objectAs<TLValueBox>();
        if (!box) return std::nullopt;
        if (auto* held = std::get_if<T>(&box->_content)) return *held;
        return std::nullopt;
    }

private:
    Content _content;
};

// A colour: white and alpha (monochrome), red, green, blue and alpha (RGB), or another space that
// has no text form. Components are 0…1.
class TLColor : public base::Object {
public:
    enum class Space { Monochrome, RGB, Other };
    TLColor(Space space, std::vector<double> components) : _space(space), _components(std::move(components)) {}
    static base::Ref<TLColor> rgba(double r, double g, double b, double a) {
        return base::make<TLColor>(Space::RGB, std::vector<double>{r, g, b, a});
    }
    [[nodiscard]] Space space() const { return _space; }
    [[nodiscard]] const std::vector<double>& components() const { return _components; }

private:
    Space _space;
    std::vector<double> _components;
};

// A font (family, size, weight and slant) in a base::Value.
class TLFont : public base::Object {
public:
    explicit TLFont(host::Font font) : _font(std::move(font)) {}
    static base::Value box(host::Font font) { return base::Value(base::make<TLFont>(std::move(font))); }
    [[nodiscard]] const host::Font& font() const { return _font; }
    // "Family", "Family-Bold", "Family-Italic" or "Family-BoldItalic", as font names are written.
    [[nodiscard]] std::string fontName() const {
        if (!_font.bold && !_font.italic) return _font.familyName;
        return _font.familyName + "-" + (_font.bold ? "Bold" : "") + (_font.italic ? "Italic" : "");
    }

private:
    host::Font _font;
};

// An attributed string in a base::Value.
class TLAttributedString : public base::Object {
public:
    explicit TLAttributedString(host::AttributedString text) : _text(std::move(text)) {}
    static base::Value box(host::AttributedString text) {
        return base::Value(base::make<TLAttributedString>(std::move(text)));
    }
    [[nodiscard]] const host::AttributedString& text() const { return _text; }

private:
    host::AttributedString _text;
};
