/*
 * Converts between JSON text and Values, with the nlohmann library doing the lexing and the
 * printing. Reading streams parse events into Builder, which assembles the Value directly, with no
 * intermediate JSON tree. Writing goes the other way round: toJson first copies the Value into a
 * library tree, refusing what JSON cannot hold, and the tree is then dumped as text. Both
 * directions apply the same depth limit and report failure through the optional error together
 * with an empty result.
 */
#include "base/value/JSONSerialization.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace base {

namespace {

using Json = nlohmann::json;

Error readError(std::string message) {
    return Error::withDescription(std::string(SerializationErrorDomain), SerializationReadCorruptError,
                                  "The data couldn\u2019t be read because it isn\u2019t in the correct format. (" +
                                      std::move(message) + ")");
}

Error writeError(std::string message) {
    return Error::withDescription(std::string(SerializationErrorDomain), SerializationWriteInvalidError,
                                  "Invalid value for JSON: " + std::move(message));
}

// Builds Values from parse events with an explicit stack, so that nesting depth costs no recursion.
class Builder : public nlohmann::json_sax<Json> {
public:
    // Set when the outermost value is complete, be it a container or a lone scalar.
    Value root;
    // The reason parsing stopped; empty as long as nothing has gone wrong.
    std::string failure;

    bool null() override { return add(Value()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t i) override { return add(Value(static_cast<std::int64_t>(i))); }
    // The parser reports integers without a minus sign here, so small ones such as 5 arrive this
    // way as well as those above INT64_MAX.
    bool number_unsigned(number_unsigned_t u) override { return add(Value::unsignedInteger(u)); }
    bool number_float(number_float_t d, const string_t&) override { return add(Value(static_cast<double>(d))); }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(Value(Value::Dictionary())); }
    bool key(string_t& k) override {
        // Parks the key in the slot of the innermost open object until its value arrives in add().
        _keys.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Value::Array())); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        if (failure.empty()) failure = "at byte " + std::to_string(position) + ": " + e.what();
        return false;
    }

private:
    bool fail(std::string why) {
        failure = std::move(why);
        return false;
    }
    bool open(Value container) {
        // Checked before pushing: with 512 containers open, the next one is refused.
        if (_stack.size() >= static_cast<size_t>(JSONSerialization::MaximumDepth)) {
            return fail("nesting deeper than " + std::to_string(JSONSerialization::MaximumDepth));
        }
        _stack.push_back(std::move(container));
        // Arrays get a key slot too, though they never use it, so both stacks keep the same height
        // and close() can pop both.
        _keys.emplace_back();
        return true;
    }
    bool close() {
        // The finished container leaves the stack before add() runs, so that add() sees its parent
        // on top. For {"a":[1]}, closing the array uncovers the object, whose parked key "a" then
        // receives it.
        Value done = std::move(_stack.back());
        _stack.pop_back();
        _keys.pop_back();
        return add(std::move(done));
    }
    bool add(Value v) {
        // With no container open, v is the whole document.
        if (_stack.empty()) {
            root = std::move(v);
        } else if (_stack.back().isDictionary()) {
            _stack.back().set(std::move(_keys.back()), std::move(v));
        } else {
            _stack.back().append(std::move(v));
        }
        return true;
    }

    std::vector<Value> _stack;
    std::vector<std::string> _keys;
};

// The double that prints as a float's shortest form, so JSON shows "1.234" for 1.234f.
double shortestFloatAsDouble(double d) {
    char buffer[32];
    // 1.234f widened to double is about 1.23399997. Printing it as a float gives "1.234", and
    // reading that back gives the double nearest to 1.234.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(d)).ptr;
    // Starts as the input, so a failed read would return d unchanged.
    double out = d;
    std::from_chars(buffer, end, out);
    return out;
}

// depth counts the containers down to v, v included, as the reader counts them.
bool toJson(const Value& v, int depth, Json& out, std::string& why) {
    // Only containers are tested, so a number inside the 512th container passes although its depth
    // is 513. The limit also bounds the recursion below.
    if ((v.isArray() || v.isDictionary()) && depth > JSONSerialization::MaximumDepth) {
        why = "nesting deeper than " + std::to_string(JSONSerialization::MaximumDepth);
        return false;
    }
    switch (v.type()) {
        case Value::Type::Null: out = nullptr; return true;
        case Value::Type::Boolean: out = v.boolValue(); return true;
        case Value::Type::Integer:
            // Values above INT64_MAX do not fit the signed type and must be handed over as
            // unsigned.
            if (v.isUnsignedBig()) {
                out = v.unsignedIntegerValue();
            } else {
                out = v.integerValue();
            }
            return true;
        case Value::Type::Real: {
            const double d = v.doubleValue();
            // Refused here because the library would otherwise print null for it without reporting
            // anything.
            if (!std::isfinite(d)) {
                why = "a number that is not finite";
                return false;
            }
            out = v.isSinglePrecision() ? shortestFloatAsDouble(d) : d;
            return true;
        }
        case Value::Type::String: out = v.asString(); return true;
        case Value::Type::Array: {
            out = Json::array();
            for (const Value& item : v.asArray()) {
                Json j;
                // The innermost failure has already filled why. The half-built out is discarded by
                // the caller.
                if (!toJson(item, depth + 1, j, why)) return false;
                out.push_back(std::move(j));
            }
            return true;
        }
        case Value::Type::Dictionary: {
            out = Json::object();
            for (const auto& [key, item] : v.asDictionary()) {
                Json j;
                if (!toJson(item, depth + 1, j, why)) return false;
                // The library's default object is an ordered map, so keys come out sorted whatever
                // the insertion order.
                out[key] = std::move(j);
            }
            return true;
        }
        case Value::Type::Data: why = "data"; return false;
        case Value::Type::Date: why = "a date"; return false;
        case Value::Type::Object: why = "an object (" + v.asObject()->className() + ")"; return false;
    }
    // Reached only by a type outside the enumeration; it counts as a failure with no reason given.
    return false;
}

}  // namespace

Value JSONSerialization::JSONObjectWithData(std::string_view json, unsigned options, Error* error) {
    if (json.size() > MaximumLength) {
        setError(error, readError("longer than " + std::to_string(MaximumLength) + " bytes"));
        return {};
    }
    // The parser takes a NUL byte for the end of the text; JSON allows none anywhere.
    if (const size_t nul = json.find('\0'); nul != std::string_view::npos) {
        setError(error, readError("a NUL byte at byte " + std::to_string(nul)));
        return {};
    }
    Builder builder;
    bool ok = false;
    try {
        // The last argument makes parsing strict: text left over after the first complete value,
        // as in "[1] x", is an error.
        ok = Json::sax_parse(json.begin(), json.end(), &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& e) {
        // ok is still false after a throw, so the exception's text takes the common error path
        // below.
        builder.failure = e.what();
    }
    if (!ok) {
        setError(error, readError(builder.failure.empty() ? "malformed JSON" : builder.failure));
        return {};
    }
    // The kind of the top level is known only after parsing, so a lone 5 is parsed first and then
    // refused unless fragments are allowed.
    if (!(options & ReadingFragmentsAllowed) && !builder.root.isArray() && !builder.root.isDictionary()) {
        setError(error, readError("the top level is not an object or an array"));
        return {};
    }
    // The move is needed: a returned member is not moved implicitly, and the whole tree would be
    // copied.
    return std::move(builder.root);
}

Value JSONSerialization::JSONObjectWithData(std::span<const std::uint8_t> json, unsigned options, Error* error) {
    return JSONObjectWithData(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()), options, error);
}

std::string JSONSerialization::dataWithJSONObject(const Value& value, unsigned options, Error* error) {
    if (!(options & WritingFragmentsAllowed) && !value.isArray() && !value.isDictionary()) {
        setError(error, writeError("the top level is not a dictionary or an array"));
        return {};
    }
    Json json;
    std::string why;
    // Depth starts at 1 because the top-level container counts toward the limit itself.
    if (!toJson(value, 1, json, why)) {
        setError(error, writeError(why));
        return {};
    }
    try {
        // An indent of -1 puts everything on one line. The false leaves non-ASCII characters as
        // UTF-8 instead of escaping them, and the strict handler throws on invalid UTF-8, which
        // the catch turns into an error.
        return json.dump((options & WritingPrettyPrinted) ? 2 : -1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception&) {
        setError(error, writeError("a string that is not UTF-8"));
        return {};
    }
}

bool JSONSerialization::isValidJSONObject(const Value& value) {
    // Empty text can only mean refusal, since the smallest accepted values print as "{}" and "[]".
    // This does the full conversion, so it costs as much as writing.
    return !dataWithJSONObject(value).empty();
}

}  // namespace base
