// A property-list/JSON value: null, boolean, integer, real, string, data, date, array, dictionary, or an in-process object.
// Any thread; a Value is a plain value (copies share big storage and unshare on write), so one Value is not written by two threads at once.
// Owns its contents; an object value holds a Ref to its Object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Date.h"

namespace base {

// Raw bytes: the data kind of a Value, file contents, message bodies.
using Data = std::vector<std::uint8_t>;

class Value {
public:
    enum class Type { Null, Boolean, Integer, Real, String, Data, Date, Array, Dictionary, Object };

    using Array = std::vector<Value>;
    // Keys in byte order, so every serialization of a dictionary is deterministic.
    using Dictionary = std::map<std::string, Value, std::less<>>;

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : _v(b) {}
    // Every integer type except bool and the character types becomes an integer value.
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>, int> = 0>
    Value(I i) noexcept : _v(makeInteger(i)) {}
    Value(double d) noexcept : _v(Real{d, false}) {}
    // A 32-bit float stays marked as such so that JSON prints its shortest float form ("1.234", not "1.2339999675750732").
    Value(float f) noexcept : _v(Real{f, true}) {}
    Value(const char* s) : _v(std::string(s ? s : "")) {}
    Value(std::string s) : _v(std::move(s)) {}
    Value(std::string_view s) : _v(std::string(s)) {}
    Value(base::Data d) : _v(std::make_shared<base::Data>(std::move(d))) {}
    Value(Date d) noexcept : _v(d) {}
    Value(Array a) : _v(std::make_shared<Array>(std::move(a))) {}
    Value(Dictionary d) : _v(std::make_shared<Dictionary>(std::move(d))) {}
    // An object value for in-process use; serializers refuse it. A null Ref gives a null value.
    template <class T, std::enable_if_t<std::is_base_of_v<base::Object, T>, int> = 0>
    Value(const Ref<T>& o) {
        if (o) _v = Ref<base::Object>(o.get());
    }
    template <class T, std::enable_if_t<std::is_base_of_v<base::Object, T>, int> = 0>
    Value(T* o) {
        if (o) _v = Ref<base::Object>(const_cast<std::remove_const_t<T>*>(o));
    }
    // Any other pointer would quietly become a boolean.
    template <class T, std::enable_if_t<!std::is_base_of_v<base::Object, T> && !std::is_same_v<std::remove_cv_t<T>, char>, int> = 0>
    Value(T*) = delete;

    // Builders for literals: Value::array({1, "a"}), Value::dictionary({{"k", true}}).
    static Value array(std::initializer_list<Value> items = {}) { return Value(Array(items)); }
    static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> entries = {}) {
        return Value(Dictionary(entries));
    }
    static Value data(const void* bytes, size_t length);
    // An unsigned integer; values above INT64_MAX keep their unsigned meaning.
    static Value unsignedInteger(std::uint64_t u) noexcept;

    [[nodiscard]] Type type() const noexcept { return static_cast<Type>(_v.index()); }
    [[nodiscard]] bool isNull() const noexcept { return type() == Type::Null; }
    [[nodiscard]] bool isBoolean() const noexcept { return type() == Type::Boolean; }
    [[nodiscard]] bool isInteger() const noexcept { return type() == Type::Integer; }
    [[nodiscard]] bool isReal() const noexcept { return type() == Type::Real; }
    // Boolean, integer or real: what the platform calls a number.
    [[nodiscard]] bool isNumber() const noexcept { return isBoolean() || isInteger() || isReal(); }
    [[nodiscard]] bool isString() const noexcept { return type() == Type::String; }
    [[nodiscard]] bool isData() const noexcept { return type() == Type::Data; }
    [[nodiscard]] bool isDate() const noexcept { return type() == Type::Date; }
    [[nodiscard]] bool isArray() const noexcept { return type() == Type::Array; }
    [[nodiscard]] bool isDictionary() const noexcept { return type() == Type::Dictionary; }
    [[nodiscard]] bool isObject() const noexcept { return type() == Type::Object; }
    // A real that came from a 32-bit float.
    [[nodiscard]] bool isSinglePrecision() const noexcept;
    // An integer above INT64_MAX.
    [[nodiscard]] bool isUnsignedBig() const noexcept;
    explicit operator bool() const noexcept { return !isNull(); }

    // Coercions of numbers and strings as the platform does them. Numbers: a real is truncated toward
    // zero (saturating), a boolean is 0 or 1. Strings: leading whitespace is skipped and the longest
    // leading decimal number is read ("12abc" is 12, "abc" is 0); an overflowing integer saturates.
    // Anything else gives 0.
    [[nodiscard]] int intValue() const noexcept;
    [[nodiscard]] std::int64_t integerValue() const noexcept;
    [[nodiscard]] std::uint64_t unsignedIntegerValue() const noexcept;
    [[nodiscard]] float floatValue() const noexcept { return static_cast<float>(doubleValue()); }
    [[nodiscard]] double doubleValue() const noexcept;
    // Numbers: non-zero is true. Strings: after whitespace, an optional sign and leading zeros, the
    // first character is one of "YyTt1-9" ("YES", "true", "007" are true; "NO", "0", "0.5" are false).
    [[nodiscard]] bool boolValue() const noexcept;
    // A string as it is; a number in decimal (a boolean as "1" or "0", a real in its shortest form);
    // anything else "".
    [[nodiscard]] std::string stringValue() const;

    // Direct access to one kind; the fallback (empty, 0 or null) when the value is of another kind.
    [[nodiscard]] const std::string& asString() const noexcept;
    [[nodiscard]] const base::Data& asData() const noexcept;
    [[nodiscard]] Date asDate() const noexcept;
    [[nodiscard]] const Array& asArray() const noexcept;
    [[nodiscard]] const Dictionary& asDictionary() const noexcept;
    [[nodiscard]] base::Object* asObject() const noexcept;
    // The object if it is a T, else null.
    template <class T>
    [[nodiscard]] Ref<T> objectAs() const {
        return Ref<T>(dynamic_cast<T*>(asObject()));
    }

    // Lookups: a null value when this is not a dictionary/array or the entry is absent.
    [[nodiscard]] const Value& operator[](std::string_view key) const noexcept;
    // Any integer type indexes an array; a negative index finds nothing.
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    [[nodiscard]] const Value& operator[](I index) const noexcept {
        if constexpr (std::is_signed_v<I>) {
            if (index < 0) return null();
        }
        return at(static_cast<size_t>(index));
    }
    [[nodiscard]] const Value& operator[](const char* key) const noexcept { return (*this)[std::string_view(key)]; }
    [[nodiscard]] const Value& at(size_t index) const noexcept;
    [[nodiscard]] bool contains(std::string_view key) const noexcept;
    // Entries of an array or dictionary, bytes of data, 0 otherwise.
    [[nodiscard]] size_t size() const noexcept;
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] std::vector<std::string> keys() const;

    // Typed getters of a dictionary entry: the default when the entry is absent or of another kind.
    // Numbers count as numbers whatever their kind (an integer entry read as double is fine); strings
    // are not coerced here (use operator[] and the coercions for that).
    [[nodiscard]] std::string stringForKey(std::string_view key, std::string_view fallback = {}) const;
    [[nodiscard]] std::int64_t integerForKey(std::string_view key, std::int64_t fallback = 0) const noexcept;
    [[nodiscard]] double doubleForKey(std::string_view key, double fallback = 0) const noexcept;
    [[nodiscard]] bool boolForKey(std::string_view key, bool fallback = false) const noexcept;

    // Writers. set/remove turn a non-dictionary into an empty dictionary first, append a non-array
    // into an empty array. Shared storage is copied before it changes.
    void set(std::string key, Value value);
    void remove(std::string_view key);
    void append(Value value);
    Array& mutableArray();
    Dictionary& mutableDictionary();

    // Same kind and same contents; an integer and a real never compare equal, nor does a boolean and
    // an integer; objects compare by identity.
    friend bool operator==(const Value& a, const Value& b) noexcept;

    // A readable text for logs: strings bare at the top level and quoted inside collections when they
    // need it, numbers in decimal, data as "<0a1b2c3d 4e>", dates as "yyyy-MM-dd HH:mm:ss +0000",
    // arrays "(...)" and dictionaries "{ key = value; }" on indented lines, null as "<null>".
    [[nodiscard]] std::string description() const;

    // The shared null value that failed lookups return.
    static const Value& null() noexcept;

private:
    struct Integer {
        std::int64_t value;
        bool unsignedBig;  // the bits are a uint64_t above INT64_MAX
        friend bool operator==(const Integer&, const Integer&) = default;
    };
    struct Real {
        double value;
        bool single;
        friend bool operator==(const Real& a, const Real& b) { return a.value == b.value; }
    };

    template <class I>
    static constexpr Integer makeInteger(I i) noexcept {
        if constexpr (std::is_unsigned_v<I>) {
            return Integer{static_cast<std::int64_t>(i), static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(INT64_MAX)};
        } else {
            return Integer{static_cast<std::int64_t>(i), false};
        }
    }

    // The order of alternatives is the order of Type. Collections and data are shared between copies
    // and copied by the writers when shared (use_count above 1).
    std::variant<std::monostate, bool, Integer, Real, std::string, std::shared_ptr<base::Data>, Date,
                 std::shared_ptr<Array>, std::shared_ptr<Dictionary>, Ref<base::Object>>
        _v;
};

}  // namespace base
