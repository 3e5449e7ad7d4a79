#include "base/value/PropertyListSerialization.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace base {

namespace {

// Seconds from 1970 to 2001-01-01, the epoch of property-list dates.
constexpr double epoch2001 = 978307200.0;

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};
using MallocPtr = std::unique_ptr<char, MallocFree>;

Error readError(const std::string& message) {
    return Error::withDescription(std::string(SerializationErrorDomain), SerializationReadCorruptError,
                                  "The data couldn\u2019t be read because it isn\u2019t in the correct format. (" + message + ")");
}

Error writeError(const std::string& message) {
    return Error::withDescription(std::string(SerializationErrorDomain), SerializationWriteInvalidError,
                                  "Property list invalid for format: " + message);
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// A string libplist can carry whole: UTF-8 without NUL (it takes C strings).
bool checkString(const std::string& s, const char* what, std::string& why) {
    if (s.find('\0') != std::string::npos) {
        why = std::string(what) + " holding a NUL character";
        return false;
    }
    if (!isValidUtf8(s)) {
        why = std::string(what) + " that is not UTF-8";
        return false;
    }
    return true;
}

std::uint64_t readBigEndian(std::string_view d, size_t at, size_t width) {
    std::uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(d[at + i]);
    return v;
}

// libplist aborts the process on a string or key that holds U+0000, so such lists never reach it.
// Binary: every string object listed in the offset table is checked; a table that cannot be walked
// counts as corrupt. XML: a NUL byte or a character reference to 0 (neither is allowed in XML).
bool holdsNulCharacter(std::string_view d, std::string& why) {
    if (d.substr(0, 6) != "bplist") {
        if (d.find('\0') != std::string_view::npos) {
            why = "a NUL character";
            return true;
        }
        for (size_t at = d.find("&#"); at != std::string_view::npos; at = d.find("&#", at + 2)) {
            size_t i = at + 2;
            const bool hex = i < d.size() && (d[i] == 'x' || d[i] == 'X');
            if (hex) ++i;
            bool zero = false;
            while (i < d.size() && d[i] == '0') ++i, zero = true;
            if (zero && i < d.size() && d[i] == ';') {
                why = "a reference to character 0";
                return true;
            }
        }
        return false;
    }
    why = "a damaged object table";
    if (d.size() < 8 + 32) return true;
    const size_t trailer = d.size() - 32;
    const size_t offsetSize = static_cast<unsigned char>(d[trailer + 6]);
    const std::uint64_t count = readBigEndian(d, trailer + 8, 8);
    const std::uint64_t table = readBigEndian(d, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table > trailer || count > (trailer - table) / offsetSize) return true;
    for (std::uint64_t n = 0; n < count; ++n) {
        const std::uint64_t at = readBigEndian(d, static_cast<size_t>(table + n * offsetSize), offsetSize);
        if (at >= trailer) return true;
        const auto marker = static_cast<unsigned char>(d[at]);
        const unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) continue;
        std::uint64_t length = marker & 0xF;
        size_t start = static_cast<size_t>(at) + 1;
        if (length == 0xF) {
            if (start >= trailer || (static_cast<unsigned char>(d[start]) >> 4) != 0x1) return true;
            const size_t width = size_t(1) << (static_cast<unsigned char>(d[start]) & 0xF);
            if (width > 8 || start + 1 + width > trailer) return true;
            length = readBigEndian(d, start + 1, width);
            start += 1 + width;
        }
        const size_t unit = kind == 0x5 ? 1 : 2;
        if (length > (trailer - start) / unit) return true;
        for (size_t i = 0; i < length; ++i) {
            const size_t p = start + i * unit;
            if (d[p] == 0 && (unit == 1 || d[p + 1] == 0)) {
                why = "a NUL character";
                return true;
            }
        }
    }
    return false;
}

PlistPtr toPlist(const Value& v, PropertyListFormat format, int depth, std::string& why) {
    if (depth > PropertyListSerialization::MaximumDepth) {
        why = "nesting deeper than " + std::to_string(PropertyListSerialization::MaximumDepth);
        return nullptr;
    }
    switch (v.type()) {
        case Value::Type::Null: why = "null"; return nullptr;
        case Value::Type::Object: why = "an object (" + v.asObject()->className() + ")"; return nullptr;
        case Value::Type::Boolean: return PlistPtr(plist_new_bool(v.boolValue() ? 1 : 0));
        case Value::Type::Integer:
            if (v.isUnsignedBig()) {
                // libplist reads every integer back as signed; this one would come back negative.
                why = "an integer above 9223372036854775807";
                return nullptr;
            }
            return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(v.integerValue())));
        case Value::Type::Real: return PlistPtr(plist_new_real(v.doubleValue()));
        case Value::Type::String:
            if (!checkString(v.asString(), "a string", why)) return nullptr;
            return PlistPtr(plist_new_string(v.asString().c_str()));
        case Value::Type::Data: {
            const Data& d = v.asData();
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case Value::Type::Date: {
            const double since2001 = v.asDate().timeIntervalSince1970() - epoch2001;
            double whole = std::floor(since2001);
            if (!(whole >= INT32_MIN && whole <= INT32_MAX)) {
                why = "a date outside 1932-12-13 to 2069-01-19";
                return nullptr;
            }
            // XML keeps whole seconds; libplist would round them itself, so give it none.
            int32_t micro = 0;
            if (format == PropertyListFormat::Binary) {
                micro = static_cast<int32_t>(std::lround((since2001 - whole) * 1e6));
                if (micro >= 1000000) micro = 999999;
            }
            return PlistPtr(plist_new_date(static_cast<int32_t>(whole), micro));
        }
        case Value::Type::Array: {
            PlistPtr array(plist_new_array());
            for (const Value& item : v.asArray()) {
                PlistPtr p = toPlist(item, format, depth + 1, why);
                if (!p) return nullptr;
                plist_array_append_item(array.get(), p.release());
            }
            return array;
        }
        case Value::Type::Dictionary: {
            PlistPtr dict(plist_new_dict());
            for (const auto& [key, item] : v.asDictionary()) {
                if (!checkString(key, "a key", why)) return nullptr;
                PlistPtr p = toPlist(item, format, depth + 1, why);
                if (!p) return nullptr;
                plist_dict_set_item(dict.get(), key.c_str(), p.release());
            }
            return dict;
        }
    }
    return nullptr;
}

bool fromPlist(plist_t node, int depth, Value& out, std::string& why) {
    if (depth > PropertyListSerialization::MaximumDepth) {
        why = "nesting deeper than " + std::to_string(PropertyListSerialization::MaximumDepth);
        return false;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = Value(b != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            out = Value(static_cast<std::int64_t>(u));
            return true;
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            out = Value(static_cast<std::int64_t>(u));
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out = Value(d);
            return true;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            out = Value(std::string(s ? s : "", s ? length : 0));
            return true;
        }
        case PLIST_DATA: {
            char* raw = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &raw, &length);
            MallocPtr bytes(raw);
            out = Value::data(bytes.get(), bytes ? length : 0);
            return true;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            out = Value(Date(epoch2001 + sec + usec / 1e6));
            return true;
        }
        case PLIST_ARRAY: {
            Value::Array items;
            const uint32_t count = plist_array_get_size(node);
            items.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                Value item;
                if (!fromPlist(plist_array_get_item(node, i), depth + 1, item, why)) return false;
                items.push_back(std::move(item));
            }
            out = Value(std::move(items));
            return true;
        }
        case PLIST_DICT: {
            Value::Dictionary entries;
            plist_dict_iter rawIter = nullptr;
            plist_dict_new_iter(node, &rawIter);
            MallocPtr iter(static_cast<char*>(rawIter));
            for (;;) {
                char* rawKey = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, rawIter, &rawKey, &item);
                MallocPtr key(rawKey);
                if (!key) break;
                Value value;
                if (!item || !fromPlist(item, depth + 1, value, why)) return false;
                entries.insert_or_assign(std::string(key.get()), std::move(value));
            }
            out = Value(std::move(entries));
            return true;
        }
        default: why = "an unknown element"; return false;
    }
}

}  // namespace

Value PropertyListSerialization::propertyListWithData(std::span<const std::uint8_t> data, PropertyListFormat* format,
                                                      Error* error) {
    return propertyListWithData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), format, error);
}

Value PropertyListSerialization::propertyListWithData(std::string_view data, PropertyListFormat* format, Error* error) {
    if (data.empty() || data.size() > UINT32_MAX) {
        setError(error, readError(data.empty() ? "no data" : "too large"));
        return {};
    }
    std::string why;
    if (holdsNulCharacter(data, why)) {
        setError(error, readError(why));
        return {};
    }
    plist_t raw = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &raw);
    PlistPtr root(raw);
    if (!root) {
        setError(error, readError("not a property list"));
        return {};
    }
    Value out;
    if (!fromPlist(root.get(), 1, out, why)) {
        setError(error, readError(why));
        return {};
    }
    if (format) *format = data.substr(0, 6) == "bplist" ? PropertyListFormat::Binary : PropertyListFormat::XML;
    return out;
}

std::vector<std::string> PropertyListSerialization::topLevelKeysInWrittenOrder(std::string_view data) {
    std::vector<std::string> keys;
    std::string why;
    if (data.empty() || data.size() > UINT32_MAX || holdsNulCharacter(data, why)) return keys;
    plist_t raw = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &raw);
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return keys;
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(root.get(), &rawIter);
    MallocPtr iter(static_cast<char*>(rawIter));
    for (;;) {
        char* rawKey = nullptr;
        plist_dict_next_item(root.get(), rawIter, &rawKey, nullptr);
        MallocPtr key(rawKey);
        if (!key) break;
        std::string name(key.get());
        if (std::find(keys.begin(), keys.end(), name) == keys.end()) keys.push_back(std::move(name));
    }
    return keys;
}

Data PropertyListSerialization::dataWithPropertyList(const Value& value, PropertyListFormat format, Error* error) {
    std::string why;
    PlistPtr root = toPlist(value, format, 1, why);
    if (!root) {
        setError(error, writeError(why));
        return {};
    }
    char* raw = nullptr;
    uint32_t length = 0;
    Data out;
    if (format == PropertyListFormat::Binary) {
        plist_to_bin(root.get(), &raw, &length);
        if (raw) out.assign(raw, raw + length);
        plist_to_bin_free(raw);
    } else {
        plist_to_xml(root.get(), &raw, &length);
        if (raw) out.assign(raw, raw + length);
        plist_to_xml_free(raw);
    }
    if (out.empty()) setError(error, writeError("the writer produced nothing"));
    return out;
}

bool PropertyListSerialization::propertyListIsValid(const Value& value, Error* error) {
    std::string why;
    if (toPlist(value, PropertyListFormat::Binary, 1, why)) return true;
    setError(error, writeError(why));
    return false;
}

}  // namespace base
