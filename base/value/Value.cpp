#include "base/value/Value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace base {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view skipSpace(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    return s.substr(i);
}

// The leading decimal integer of a string, saturating; 0 when there is none.
std::int64_t leadingInteger(std::string_view s) {
    s = skipSpace(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX);
    for (char c : s) {
        if (!isDigit(c)) break;
        if (magnitude > (limit - std::uint64_t(c - '0')) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + std::uint64_t(c - '0');
    }
    if (negative) return magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// The leading decimal number of a string ("  -1.5e3xyz" is -1500); 0 when there is none.
double leadingDouble(std::string_view s) {
    s = skipSpace(s);
    size_t i = 0;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
    }
    if (i == start || (i == start + 1 && s[start] == '.')) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(s.data() + start, s.data() + i, d);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves d alone; tell overflow from underflow by the exponent's sign.
        const std::string_view number = s.substr(start, i - start);
        const size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -d : d;
}

std::int64_t saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

std::string shortest(double d, bool single) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(d))
                               : std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

const std::string& emptyString() {
    static auto& value = *new const std::string;
    return value;
}
const Data& emptyData() {
    static auto& value = *new const Data;
    return value;
}
const Value::Array& emptyArray() {
    static auto& value = *new const Value::Array;
    return value;
}
const Value::Dictionary& emptyDictionary() {
    static auto& value = *new const Value::Dictionary;
    return value;
}

}  // namespace

const Value& Value::null() noexcept {
    static const Value& value = *new Value;
    return value;
}

Value Value::data(const void* bytes, size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return Value(base::Data(p, p + length));
}

Value Value::unsignedInteger(std::uint64_t u) noexcept {
    Value v;
    v._v = makeInteger(u);
    return v;
}

bool Value::isSinglePrecision() const noexcept {
    const auto* r = std::get_if<Real>(&_v);
    return r && r->single;
}

bool Value::isUnsignedBig() const noexcept {
    const auto* i = std::get_if<Integer>(&_v);
    return i && i->unsignedBig;
}

std::int64_t Value::integerValue() const noexcept {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(_v) ? 1 : 0;
        case Type::Integer: {
            const Integer& i = std::get<Integer>(_v);
            return i.unsignedBig ? INT64_MAX : i.value;
        }
        case Type::Real: return saturate(std::get<Real>(_v).value);
        case Type::String: return leadingInteger(std::get<std::string>(_v));
        default: return 0;
    }
}

int Value::intValue() const noexcept {
    const std::int64_t i = integerValue();
    if (i > INT32_MAX) return INT32_MAX;
    if (i < INT32_MIN) return INT32_MIN;
    return static_cast<int>(i);
}

std::uint64_t Value::unsignedIntegerValue() const noexcept {
    if (const auto* i = std::get_if<Integer>(&_v)) return static_cast<std::uint64_t>(i->value);
    if (const auto* r = std::get_if<Real>(&_v)) {
        if (r->value >= 18446744073709551616.0) return UINT64_MAX;
        if (r->value >= 0) return static_cast<std::uint64_t>(r->value);
    }
    return static_cast<std::uint64_t>(integerValue());
}

double Value::doubleValue() const noexcept {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(_v) ? 1 : 0;
        case Type::Integer: {
            const Integer& i = std::get<Integer>(_v);
            return i.unsignedBig ? static_cast<double>(static_cast<std::uint64_t>(i.value)) : static_cast<double>(i.value);
        }
        case Type::Real: return std::get<Real>(_v).value;
        case Type::String: return leadingDouble(std::get<std::string>(_v));
        default: return 0;
    }
}

bool Value::boolValue() const noexcept {
    switch (type()) {
        case Type::Boolean: return std::get<bool>(_v);
        case Type::Integer: return std::get<Integer>(_v).value != 0;
        case Type::Real: return std::get<Real>(_v).value != 0;
        case Type::String: {
            std::string_view s = skipSpace(std::get<std::string>(_v));
            if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
            while (!s.empty() && s[0] == '0') s.remove_prefix(1);
            return !s.empty() && std::strchr("YyTt123456789", s[0]) != nullptr;
        }
        default: return false;
    }
}

std::string Value::stringValue() const {
    switch (type()) {
        case Type::String: return std::get<std::string>(_v);
        case Type::Boolean: return std::get<bool>(_v) ? "1" : "0";
        case Type::Integer: {
            const Integer& i = std::get<Integer>(_v);
            return i.unsignedBig ? std::to_string(static_cast<std::uint64_t>(i.value)) : std::to_string(i.value);
        }
        case Type::Real: return shortest(std::get<Real>(_v).value, std::get<Real>(_v).single);
        default: return {};
    }
}

const std::string& Value::asString() const noexcept {
    const auto* s = std::get_if<std::string>(&_v);
    return s ? *s : emptyString();
}

const base::Data& Value::asData() const noexcept {
    const auto* d = std::get_if<std::shared_ptr<base::Data>>(&_v);
    return d ? **d : emptyData();
}

Date Value::asDate() const noexcept {
    const auto* d = std::get_if<Date>(&_v);
    return d ? *d : Date();
}

const Value::Array& Value::asArray() const noexcept {
    const auto* a = std::get_if<std::shared_ptr<Array>>(&_v);
    return a ? **a : emptyArray();
}

const Value::Dictionary& Value::asDictionary() const noexcept {
    const auto* d = std::get_if<std::shared_ptr<Dictionary>>(&_v);
    return d ? **d : emptyDictionary();
}

base::Object* Value::asObject() const noexcept {
    const auto* o = std::get_if<Ref<base::Object>>(&_v);
    return o ? o->get() : nullptr;
}

const Value& Value::operator[](std::string_view key) const noexcept {
    const Dictionary& d = asDictionary();
    const auto it = d.find(key);
    return it == d.end() ? null() : it->second;
}

const Value& Value::at(size_t index) const noexcept {
    const Array& a = asArray();
    return index < a.size() ? a[index] : null();
}

bool Value::contains(std::string_view key) const noexcept {
    const Dictionary& d = asDictionary();
    return d.find(key) != d.end();
}

size_t Value::size() const noexcept {
    switch (type()) {
        case Type::Array: return asArray().size();
        case Type::Dictionary: return asDictionary().size();
        case Type::Data: return asData().size();
        default: return 0;
    }
}

std::vector<std::string> Value::keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : asDictionary()) keys.push_back(key);
    return keys;
}

std::string Value::stringForKey(std::string_view key, std::string_view fallback) const {
    const Value& v = (*this)[key];
    return v.isString() ? v.asString() : std::string(fallback);
}

std::int64_t Value::integerForKey(std::string_view key, std::int64_t fallback) const noexcept {
    const Value& v = (*this)[key];
    return v.isNumber() ? v.integerValue() : fallback;
}

double Value::doubleForKey(std::string_view key, double fallback) const noexcept {
    const Value& v = (*this)[key];
    return v.isNumber() ? v.doubleValue() : fallback;
}

bool Value::boolForKey(std::string_view key, bool fallback) const noexcept {
    const Value& v = (*this)[key];
    return v.isNumber() ? v.boolValue() : fallback;
}

Value::Array& Value::mutableArray() {
    auto* a = std::get_if<std::shared_ptr<Array>>(&_v);
    if (!a) {
        _v = std::make_shared<Array>();
        a = std::get_if<std::shared_ptr<Array>>(&_v);
    } else if (a->use_count() > 1) {
        *a = std::make_shared<Array>(**a);
    }
    return **a;
}

Value::Dictionary& Value::mutableDictionary() {
    auto* d = std::get_if<std::shared_ptr<Dictionary>>(&_v);
    if (!d) {
        _v = std::make_shared<Dictionary>();
        d = std::get_if<std::shared_ptr<Dictionary>>(&_v);
    } else if (d->use_count() > 1) {
        *d = std::make_shared<Dictionary>(**d);
    }
    return **d;
}

void Value::set(std::string key, Value value) { mutableDictionary().insert_or_assign(std::move(key), std::move(value)); }

void Value::remove(std::string_view key) {
    if (!contains(key)) {
        if (!isDictionary()) mutableDictionary();
        return;
    }
    Dictionary& d = mutableDictionary();
    d.erase(d.find(key));
}

void Value::append(Value value) { mutableArray().push_back(std::move(value)); }

bool operator==(const Value& a, const Value& b) noexcept {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Value::Type::Data: return a.asData() == b.asData();
        case Value::Type::Array: return a.asArray() == b.asArray();
        case Value::Type::Dictionary: return a.asDictionary() == b.asDictionary();
        case Value::Type::Object: return a.asObject() == b.asObject();
        default: return a._v == b._v;
    }
}

namespace {

bool needsQuotes(const std::string& s) {
    if (s.empty()) return true;
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '$' || c == '.' || c == '/' || c == ':' || c >= 0x80)) return true;
    }
    return false;
}

std::string quoted(const std::string& s) {
    if (!needsQuotes(s)) return s;
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

void describe(const Value& v, int indent, bool nested, std::string& out) {
    const std::string pad(static_cast<size_t>(indent) * 4, ' ');
    const std::string innerPad(static_cast<size_t>(indent + 1) * 4, ' ');
    switch (v.type()) {
        case Value::Type::Null: out += "<null>"; break;
        case Value::Type::String: out += nested ? quoted(v.asString()) : v.asString(); break;
        case Value::Type::Data: {
            static const char* hex = "0123456789abcdef";
            out += '<';
            const Data& d = v.asData();
            for (size_t i = 0; i < d.size(); ++i) {
                if (i > 0 && i % 4 == 0) out += ' ';
                out += hex[d[i] >> 4];
                out += hex[d[i] & 15];
            }
            out += '>';
            break;
        }
        case Value::Type::Date: out += v.asDate().description(); break;
        case Value::Type::Object: out += v.asObject()->description(); break;
        case Value::Type::Array: {
            out += "(\n";
            const Value::Array& a = v.asArray();
            for (size_t i = 0; i < a.size(); ++i) {
                out += innerPad;
                describe(a[i], indent + 1, true, out);
                out += i + 1 < a.size() ? ",\n" : "\n";
            }
            out += pad + ")";
            break;
        }
        case Value::Type::Dictionary: {
            out += "{\n";
            for (const auto& [key, value] : v.asDictionary()) {
                out += innerPad + quoted(key) + " = ";
                describe(value, indent + 1, true, out);
                out += ";\n";
            }
            out += pad + "}";
            break;
        }
        default: out += v.stringValue();
    }
}

}  // namespace

std::string Value::description() const {
    std::string out;
    describe(*this, 0, false, out);
    return out;
}

}  // namespace base
