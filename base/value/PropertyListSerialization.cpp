#include "base/value/PropertyListSerialization.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/text/Utf16.h"
#include "base/value/BinaryPropertyList.h"
#include "base/value/Calendar.h"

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

// Text read from a list with its malformed UTF-8 bytes as U+FFFD: a damaged byte must not leave a
// value that no list can hold, so what was read can always be written back.
std::string wellFormed(std::string text) {
    return isValidUtf8(text) ? text : toUtf8(toUtf16(text));
}

// XML 1.0 has no way to carry C0 controls other than tab, line feed and carriage return, nor
// U+FFFE and U+FFFF, not even as character references.
bool holdsCharacterXMLCannotCarry(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
            return true;
        }
    }
    return false;
}

// A string libplist can carry whole: UTF-8 without NUL (it takes C strings), and in XML only
// characters XML allows.
bool checkString(const std::string& s, const char* what, PropertyListFormat format, std::string& why) {
    if (s.find('\0') != std::string::npos) {
        why = std::string(what) + " holding a NUL character";
        return false;
    }
    if (!isValidUtf8(s)) {
        why = std::string(what) + " that is not UTF-8";
        return false;
    }
    if (format == PropertyListFormat::XML && holdsCharacterXMLCannotCarry(s)) {
        why = std::string(what) + " holding a character XML cannot carry";
        return false;
    }
    return true;
}

// libplist writes -0.0 as "0.0" in XML. A negative zero goes in as this stand-in, whose text is
// then replaced; a list that holds the stand-in itself keeps its zeros unsigned.
constexpr double kNegativeZeroStandIn = -std::numeric_limits<double>::denorm_min();
constexpr std::string_view kNegativeZeroStandInText = "<real>-4.9406564584124654e-324</real>";

struct WriteContext {
    PropertyListFormat format;
    bool markNegativeZero = true;
    bool sawNegativeZero = false;
    bool sawStandIn = false;
    // Binary dates beyond libplist's 32-bit seconds, each node with its seconds from 2001, and the whole
    // seconds of the other dates (which their stand-ins must not share).
    std::vector<std::pair<plist_t, double>> farDates{};
    std::set<std::int64_t> nearDateSeconds{};
};

// libplist aborts the process on a string or key that holds U+0000, so such XML never reaches it:
// a NUL byte or a character reference to 0 (neither is allowed in XML).
bool holdsNulCharacter(std::string_view d, std::string& why) {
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

// The next '<' at or after `from` that opens markup: text of the same look inside a comment or a CDATA section
// is character data (or nothing) and must be neither checked nor changed nor counted.
size_t nextMarkup(std::string_view d, size_t from) {
    constexpr std::string_view kComment = "<!--", kCommentEnd = "-->", kCData = "<![CDATA[", kCDataEnd = "]]>";
    for (size_t at = d.find('<', from); at != std::string_view::npos; at = d.find('<', from)) {
        const std::string_view rest = d.substr(at);
        const std::string_view end = rest.starts_with(kComment) ? kCommentEnd
                                     : rest.starts_with(kCData) ? kCDataEnd
                                                                : std::string_view();
        if (end.empty()) return at;
        const size_t skipped = d.find(end, at + 4);
        if (skipped == std::string_view::npos) return std::string_view::npos;  // the reader refuses it
        from = skipped + end.size();
    }
    return std::string_view::npos;
}

// Where the text of an element starts and ends: from its start tag's '>' to the next markup.
struct ElementText {
    size_t begin = 0, end = 0;
};

// The next element `name` (as "date") at or after `from` that is markup. The reader takes a start tag with blanks
// or attributes before its '>' and an empty element ("<date/>", no text), so those are found too. Nothing when no
// further one is whole (the reader refuses what is cut short).
std::optional<ElementText> nextElement(std::string_view d, std::string_view name, size_t from) {
    for (size_t at = nextMarkup(d, from); at != std::string_view::npos; at = nextMarkup(d, at + 1)) {
        const size_t after = at + 1 + name.size();
        if (after >= d.size() || d.substr(at + 1, name.size()) != name) continue;
        if (d[after] != '>' && d[after] != '/' && !std::isspace(static_cast<unsigned char>(d[after]))) continue;
        const size_t tagEnd = d.find('>', after);
        if (tagEnd == std::string_view::npos) return std::nullopt;
        if (d[tagEnd - 1] == '/') return ElementText{tagEnd + 1, tagEnd + 1};
        const size_t textEnd = nextMarkup(d, tagEnd + 1);
        return ElementText{tagEnd + 1, textEnd == std::string_view::npos ? d.size() : textEnd};
    }
    return std::nullopt;
}

// libplist reads XML recursively: deep nesting is refused here, before it costs stack.
bool nestsTooDeep(std::string_view d) {
    int depth = 0;
    for (size_t at = nextMarkup(d, 0); at != std::string_view::npos; at = nextMarkup(d, at + 1)) {
        const bool closing = at + 1 < d.size() && d[at + 1] == '/';
        const std::string_view name = d.substr(at + (closing ? 2 : 1), 5);
        const size_t length = name.starts_with("array") ? 5 : name.starts_with("dict") ? 4 : 0;
        if (length == 0) continue;
        const size_t after = at + (closing ? 2 : 1) + length;
        if (after >= d.size() || (d[after] != '>' && d[after] != '/' && !std::isspace(static_cast<unsigned char>(d[after])))) {
            continue;
        }
        const size_t tagEnd = d.find('>', after);
        if (tagEnd == std::string_view::npos) return false;  // the reader refuses it
        if (closing) {
            depth = std::max(depth - 1, 0);  // a stray end tag must not make room for deeper nesting after it
        } else if (d[tagEnd - 1] != '/' && ++depth > PropertyListSerialization::MaximumDepth) {
            return true;
        }
        // On from the tag's end: no '<' belongs inside a tag, and a search from each '<' of a long run of
        // unclosed tags for the one '>' after them all would cost time growing with the square of the text.
        at = tagEnd;
    }
    return false;
}

// A start or end tag of the markup.
struct Tag {
    std::string_view name;
    bool closing = false;  // "</name>"
    bool empty = false;    // "<name/>"
};

// Calls `visit` with each tag in order (declarations left out) until it answers true, and then answers true.
// False when none did or a tag is cut short (the reader refuses it).
template <typename Visit>
bool anyTag(std::string_view d, Visit visit) {
    for (size_t at = nextMarkup(d, 0); at != std::string_view::npos; at = nextMarkup(d, at + 1)) {
        if (at + 1 >= d.size() || d[at + 1] == '?' || d[at + 1] == '!') continue;  // a declaration
        const bool closing = d[at + 1] == '/';
        const size_t nameStart = at + (closing ? 2 : 1);
        const size_t nameEnd = d.find_first_of(" \t\r\n/>", nameStart);
        if (nameEnd == std::string_view::npos) return false;
        const size_t tagEnd = d.find('>', nameEnd);
        if (tagEnd == std::string_view::npos) return false;
        if (visit(Tag{d.substr(nameStart, nameEnd - nameStart), closing, d[tagEnd - 1] == '/'})) return true;
        at = tagEnd;
    }
    return false;
}

// libplist drops a dictionary's last key when no value follows it and reads the rest as a whole list: a list cut
// short or damaged there would lose the key without a word. True for such a dictionary.
bool dictionaryKeyLacksValue(std::string_view d) {
    enum Open { Array, Dictionary, DictionaryAwaitingValue };
    std::vector<Open> open;
    return anyTag(d, [&](const Tag& tag) {
        const bool container = tag.name == "dict" || tag.name == "array";
        if (tag.closing) {
            if (container && !open.empty()) {
                if (open.back() == DictionaryAwaitingValue) return true;
                open.pop_back();
            }
        } else {
            if (!open.empty() && open.back() != Array) open.back() = tag.name == "key" ? DictionaryAwaitingValue : Dictionary;
            if (container && !tag.empty) open.push_back(tag.name == "dict" ? Dictionary : Array);
        }
        return false;
    });
}

// libplist reads the first value of the list and drops any after it: a list holds one value, in its <plist> or
// alone, so one that holds more is damaged or not a property list. True for such a list.
bool holdsSecondTopLevelValue(std::string_view d) {
    int depth = 0, values = 0;
    bool inWrapper = false;  // inside a top-level <plist>, whose children are the top level
    return anyTag(d, [&](const Tag& tag) {
        if (tag.closing) {
            depth = std::max(depth - 1, 0);
            if (depth == 0) inWrapper = false;
            return false;
        }
        if (depth == 0 && !tag.empty && tag.name == "plist") {
            inWrapper = true;
        } else if (depth == (inWrapper ? 1 : 0) && ++values > 1) {
            return true;
        }
        if (!tag.empty) ++depth;
        return false;
    });
}

// libplist keeps XML dates as 32-bit seconds from 2001 and would wrap any other, and reads text of another
// form as some date (nothing, or a day alone, as 1970): such a date is refused instead, with the reason
// ("YYYY-MM-DDTHH:MM:SSZ" is the form dates take). Empty when every date can be read.
std::string dateRefusal(std::string_view d) {
    constexpr std::string_view kNotADate = "a date that is not of the form YYYY-MM-DDTHH:MM:SSZ";
    for (std::optional<ElementText> date = nextElement(d, "date", 0); date; date = nextElement(d, "date", date->end)) {
        size_t i = date->begin;
        while (i < date->end && std::isspace(static_cast<unsigned char>(d[i]))) ++i;
        const bool negative = i < date->end && d[i] == '-';
        if (negative) ++i;
        // The reader takes four digits for the year and misreads a longer one, "02010" as much as any
        // other: every year in range has four, so another count is refused.
        long long year = 0;
        int digits = 0;
        for (; i < date->end && std::isdigit(static_cast<unsigned char>(d[i])); ++i, ++digits) {
            if (digits < 4) year = year * 10 + (d[i] - '0');
        }
        if (digits != 4) return std::string(kNotADate);
        // Two digits after their separator.
        auto field = [&](size_t from, char separator) {
            if (from + 2 > date->end || d[from - 1] != separator || !std::isdigit(static_cast<unsigned char>(d[from])) ||
                !std::isdigit(static_cast<unsigned char>(d[from + 1]))) {
                return -1;
            }
            return (d[from] - '0') * 10 + (d[from + 1] - '0');
        };
        const int month = field(i + 1, '-'), day = field(i + 4, '-'), hour = field(i + 7, 'T'),
                  minute = field(i + 10, ':'), second = field(i + 13, ':');
        if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
            second < 0 || second > 59) {
            return std::string(kNotADate);
        }
        // The reader stops at the seconds: a zone offset, a fraction or anything else after them would be
        // dropped and the date read hours (or a part of a second) off.
        size_t rest = i + 15;
        if (rest < date->end && d[rest] == 'Z') ++rest;
        while (rest < date->end && std::isspace(static_cast<unsigned char>(d[rest]))) ++rest;
        if (rest != date->end) return std::string(kNotADate);
        // A day past its month's end ("02-30") would be read as a day of the next month.
        const long long y = negative ? -year : year;
        const auto m = static_cast<unsigned>(month);
        if (static_cast<unsigned>(day) > calendar::daysInMonth(y, m)) return std::string(kNotADate);
        const long long since1970 =
            calendar::daysFromCivil(y, m, static_cast<unsigned>(day)) * 86400 + hour * 3600 + minute * 60 + second;
        const long long since2001 = since1970 - static_cast<long long>(epoch2001);
        if (since2001 < INT32_MIN || since2001 > INT32_MAX) return "a date outside 1932-12-13 to 2069-01-19";
    }
    return {};
}

PlistPtr toPlist(const Value& v, WriteContext& context, int depth, std::string& why) {
    const PropertyListFormat format = context.format;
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
        case Value::Type::Real: {
            double d = v.doubleValue();
            if (format == PropertyListFormat::XML) {
                if (d == kNegativeZeroStandIn) context.sawStandIn = true;
                if (d == 0 && std::signbit(d)) {
                    context.sawNegativeZero = true;
                    if (context.markNegativeZero) d = kNegativeZeroStandIn;
                }
            }
            return PlistPtr(plist_new_real(d));
        }
        case Value::Type::String:
            if (!checkString(v.asString(), "a string", format, why)) return nullptr;
            return PlistPtr(plist_new_string(v.asString().c_str()));
        case Value::Type::Data: {
            const Data& d = v.asData();
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case Value::Type::Date: {
            const double since2001 = v.asDate().timeIntervalSince1970() - epoch2001;
            double whole = std::floor(since2001);
            if (!std::isfinite(since2001)) {
                why = "a date that is not finite";
                return nullptr;
            }
            if (!(whole >= INT32_MIN && whole <= INT32_MAX)) {
                if (format == PropertyListFormat::XML) {
                    why = "a date outside 1932-12-13 to 2069-01-19";
                    return nullptr;
                }
                PlistPtr node(plist_new_date(0, 0));  // its stand-in comes once every date is known
                context.farDates.emplace_back(node.get(), since2001);
                return node;
            }
            context.nearDateSeconds.insert(static_cast<std::int64_t>(whole));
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
                PlistPtr p = toPlist(item, context, depth + 1, why);
                if (!p) return nullptr;
                plist_array_append_item(array.get(), p.release());
            }
            return array;
        }
        case Value::Type::Dictionary: {
            PlistPtr dict(plist_new_dict());
            for (const auto& [key, item] : v.asDictionary()) {
                if (!checkString(key, "a key", format, why)) return nullptr;
                PlistPtr p = toPlist(item, context, depth + 1, why);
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
            out = Value(wellFormed(std::string(s ? s : "", s ? length : 0)));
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
                entries.insert_or_assign(wellFormed(key.get()), std::move(value));
            }
            out = Value(std::move(entries));
            return true;
        }
        default: why = "an unknown element"; return false;
    }
}

// libplist writes a carriage return as it is, and an XML reader turns it into a line feed; as a
// character reference it survives. Every one in the text is string content.
Data finishXML(std::string_view text, const WriteContext& context) {
    const bool standIns = context.sawNegativeZero && context.markNegativeZero;
    Data out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            static constexpr std::string_view reference = "&#13;";
            out.insert(out.end(), reference.begin(), reference.end());
        } else if (standIns && text[i] == '<' && text.substr(i, kNegativeZeroStandInText.size()) == kNegativeZeroStandInText) {
            static constexpr std::string_view negativeZero = "<real>-0.0</real>";
            out.insert(out.end(), negativeZero.begin(), negativeZero.end());
            i += kNegativeZeroStandInText.size() - 1;
        } else {
            out.push_back(static_cast<std::uint8_t>(text[i]));
        }
    }
    return out;
}

// The binary format holds a date as a double, libplist only 32-bit seconds from 2001. A date beyond them is
// given to libplist as a stand-in, a whole second no other date of the list has, and its own value goes into
// the written date object afterwards. A far date keeps one stand-in however often it appears.
void chooseFarDateStandIns(const WriteContext& context, std::map<double, double>& trueValueOfStandIn) {
    std::map<double, std::int32_t> standInOf;
    std::int64_t next = INT32_MIN;
    for (const auto& [node, since2001] : context.farDates) {
        auto [it, added] = standInOf.try_emplace(since2001, 0);
        if (added) {
            while (context.nearDateSeconds.contains(next)) ++next;
            it->second = static_cast<std::int32_t>(next++);
            trueValueOfStandIn[it->second] = since2001;
        }
        plist_set_date_val(node, it->second, 0);
    }
}

// Puts each stand-in's own value into the written date objects; false when one is missing from the output.
bool restoreFarDates(Data& out, const std::map<double, double>& trueValueOfStandIn) {
    if (trueValueOfStandIn.empty()) return true;
    const std::string_view bytes(reinterpret_cast<const char*>(out.data()), out.size());
    const std::optional<detail::BinaryTrailer> trailer = detail::readBinaryTrailer(bytes);
    if (!trailer) return false;
    const std::uint64_t table = trailer->table;
    std::set<double> restored;
    for (std::uint64_t i = 0; i < trailer->count; ++i) {
        const std::uint64_t at = detail::bigEndian(bytes, table + i * trailer->offsetSize, trailer->offsetSize);
        if (at + 9 > table || out[at] != 0x33) continue;
        const auto found = trueValueOfStandIn.find(std::bit_cast<double>(detail::bigEndian(bytes, at + 1, 8)));
        if (found == trueValueOfStandIn.end()) continue;
        const auto bits = std::bit_cast<std::uint64_t>(found->second);
        for (size_t b = 0; b < 8; ++b) out[at + 1 + b] = static_cast<std::uint8_t>(bits >> (8 * (7 - b)));
        restored.insert(found->first);
    }
    return restored.size() == trueValueOfStandIn.size();
}

// libplist reads an integer's text in whatever base strtoull guesses and wraps what overflows: "010" would
// read as 8, 2^64 as -1 and -(2^63 + 1) as INT64_MAX. Every <integer> must hold a decimal or "0x" hexadecimal
// number that 64 bits carry (down to -2^63; up to 2^64 - 1, which reads negative as documented). A decimal one
// written with leading zeros goes to libplist without them, in *plain (left empty when none has any). False,
// with the reason, for an integer that is no number or does not fit.
bool integersReadable(std::string_view d, std::string& why, std::string* plain) {
    constexpr std::string_view kSpace = " \t\r\n";
    size_t copied = 0;  // how much of d is in *plain so far
    for (std::optional<ElementText> element = nextElement(d, "integer", 0); element;
         element = nextElement(d, "integer", element->end)) {
        const std::string_view text = d.substr(element->begin, element->end - element->begin);
        const size_t first = text.find_first_not_of(kSpace);
        std::string_view number = first == std::string_view::npos ? std::string_view() : text.substr(first);
        number = number.substr(0, number.find_last_not_of(kSpace) + 1);
        const bool negative = number.starts_with('-');
        if (negative || number.starts_with('+')) number.remove_prefix(1);
        const bool hex = number.starts_with("0x") || number.starts_with("0X");
        if (hex) number.remove_prefix(2);
        const unsigned base = hex ? 16 : 10;
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (const char c : number) {
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : hex && std::isxdigit(static_cast<unsigned char>(c))
                                  ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                  : -1;
            if (digit < 0) {
                why = "an integer that is not a number";
                return false;
            }
            fits = fits && magnitude <= (UINT64_MAX - static_cast<unsigned>(digit)) / base;
            if (fits) magnitude = magnitude * base + static_cast<unsigned>(digit);
        }
        if (number.empty()) {
            why = "an integer that is not a number";
            return false;
        }
        if (!fits || (negative && magnitude > std::uint64_t(INT64_MAX) + 1)) {
            why = "an integer outside 64 bits";
            return false;
        }
        const size_t zeros = hex ? 0 : std::min(number.find_first_not_of('0'), number.size() - 1);
        if (zeros > 0 && plain) {
            const size_t from = static_cast<size_t>(number.data() - d.data());
            plain->append(d.substr(copied, from - copied));
            copied = from + zeros;
        }
    }
    if (plain && copied > 0) plain->append(d.substr(copied));
    return true;
}

// Whether text is one number whole, in a form libplist reads: decimal or "0x" hexadecimal, "inf", "infinity" or
// "nan", with one sign at most. A number past a double's range is whole too (it reads as infinite or 0).
bool isWholeReal(std::string_view text) {
    if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    if (hex) text.remove_prefix(2);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           hex ? std::chars_format::hex : std::chars_format::general);
    return !text.empty() && end == text.data() + text.size() &&
           (ec == std::errc() || ec == std::errc::result_out_of_range);
}

// libplist reads a real's text as far as it is a number and takes the rest for nothing: "12abc" came back as 12,
// and "abc" or no text at all as 0, as if the list were whole. Empty when every real holds a number.
std::string realRefusal(std::string_view d) {
    constexpr std::string_view kSpace = " \t\r\n";
    for (std::optional<ElementText> real = nextElement(d, "real", 0); real; real = nextElement(d, "real", real->end)) {
        const std::string_view text = d.substr(real->begin, real->end - real->begin);
        const size_t first = text.find_first_not_of(kSpace);
        if (first == std::string_view::npos || !isWholeReal(text.substr(first, text.find_last_not_of(kSpace) + 1 - first))) {
            return "a real that is not a number";
        }
    }
    return {};
}

// libplist decodes a <data> element's base64 four characters at a time and passes over what fits no group: a
// character outside the alphabet (an entity reference too), padding out of place or a last group cut short made
// its bytes wrong or dropped them, as if the list were whole. Empty when every <data> holds whole groups (with
// blanks anywhere between their characters).
std::string dataRefusal(std::string_view d) {
    for (std::optional<ElementText> data = nextElement(d, "data", 0); data; data = nextElement(d, "data", data->end)) {
        size_t inGroup = 0;
        bool padded = false;
        for (size_t i = data->begin; i < data->end; ++i) {
            const char c = d[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                  c == '+' || c == '/';
            if (c == '=' ? inGroup < 2 : !alphabet || padded) return "data that is not base64";
            padded = padded || c == '=';
            if (++inGroup == 4) inGroup = 0, padded = false;
        }
        if (inGroup != 0) return "data that is not base64";
    }
    return {};
}

// What libplist must not be given as XML: it would abort, overflow its stack or wrap a date.
bool xmlRefused(std::string_view data, std::string& why) {
    if (holdsNulCharacter(data, why)) return true;
    if (nestsTooDeep(data)) {
        why = "nesting deeper than " + std::to_string(PropertyListSerialization::MaximumDepth);
        return true;
    }
    if (dictionaryKeyLacksValue(data)) {
        why = "a key without a value";
        return true;
    }
    if (holdsSecondTopLevelValue(data)) {
        why = "more than one top-level value";
        return true;
    }
    if (std::string date = dateRefusal(data); !date.empty()) {
        why = std::move(date);
        return true;
    }
    if (std::string real = realRefusal(data); !real.empty()) {
        why = std::move(real);
        return true;
    }
    if (std::string bytes = dataRefusal(data); !bytes.empty()) {
        why = std::move(bytes);
        return true;
    }
    return false;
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
    if (data.substr(0, 6) == "bplist") {
        Value out;
        if (!detail::readBinaryPropertyList(data, MaximumDepth, out, why)) {
            setError(error, readError(why));
            return {};
        }
        if (format) *format = PropertyListFormat::Binary;
        return out;
    }
    std::string plainIntegers;
    if (xmlRefused(data, why) || !integersReadable(data, why, &plainIntegers)) {
        setError(error, readError(why));
        return {};
    }
    if (!plainIntegers.empty()) data = plainIntegers;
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
    if (format) *format = PropertyListFormat::XML;
    return out;
}

std::vector<std::string> PropertyListSerialization::topLevelKeysInWrittenOrder(std::string_view data) {
    std::vector<std::string> keys;
    std::string why;
    if (data.substr(0, 6) == "bplist") {
        Value ignored;
        if (!detail::readBinaryPropertyList(data, MaximumDepth, ignored, why, &keys)) keys.clear();
        return keys;
    }
    if (data.empty() || data.size() > UINT32_MAX || xmlRefused(data, why) || !integersReadable(data, why, nullptr))
        return keys;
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
    WriteContext context{format};
    PlistPtr root = toPlist(value, context, 1, why);
    if (root && context.sawNegativeZero && context.sawStandIn) {
        context = WriteContext{format, false};
        root = toPlist(value, context, 1, why);
    }
    if (!root) {
        setError(error, writeError(why));
        return {};
    }
    char* raw = nullptr;
    uint32_t length = 0;
    Data out;
    if (format == PropertyListFormat::Binary) {
        std::map<double, double> trueValueOfStandIn;
        chooseFarDateStandIns(context, trueValueOfStandIn);
        plist_to_bin(root.get(), &raw, &length);
        if (raw) out.assign(raw, raw + length);
        plist_to_bin_free(raw);
        if (!out.empty() && !restoreFarDates(out, trueValueOfStandIn)) {
            setError(error, writeError("a date the writer could not place"));
            return {};
        }
    } else {
        plist_to_xml(root.get(), &raw, &length);
        if (raw) out = finishXML(std::string_view(raw, length), context);
        plist_to_xml_free(raw);
    }
    if (out.empty()) setError(error, writeError("the writer produced nothing"));
    return out;
}

bool PropertyListSerialization::propertyListIsValid(const Value& value, Error* error, PropertyListFormat format) {
    std::string why;
    WriteContext context{format};
    if (toPlist(value, context, 1, why)) return true;
    setError(error, writeError(why));
    return false;
}

}  // namespace base
