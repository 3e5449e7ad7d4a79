/*
 * Calls a registered method on an object by selector, after turning loosely typed values into the
 * declared argument types. invocationForObject looks the method up, setArgument passes a value
 * through convert into its slot, and invoke runs the implementation once no slot is empty. A
 * refused value empties its slot, which blocks the call until a fitting value replaces it. The
 * result is kept for returnValue.
 */
#include "abtest/TLInvocation.h"

#include <cmath>
#include <limits>

#include "abtest/TLSwizzler.h"
#include "abtest/TLValueBox.h"
#include "host/Picture.h"

namespace {

using base::Value;

bool isOneOf(std::string_view type, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (type == name) return true;
    }
    return false;
}

// A whole number of the value within [low, high]; none for fractions, non-finite values and non-numbers.
template <class T>
std::optional<T> wholeNumber(const Value& value, long double low, long double high) {
    if (!value.isNumber()) return std::nullopt;
    if (value.isInteger() || value.isBoolean()) {
        // Tests just the upper limit, since an unsigned value cannot fall below the lower limits
        // passed in here, which are zero or negative.
        if (value.isUnsignedBig()) {
            const uint64_t u = value.unsignedIntegerValue();
            if (static_cast<long double>(u) > high) return std::nullopt;
            return static_cast<T>(u);
        }
        const int64_t i = value.integerValue();
        if (static_cast<long double>(i) < low || static_cast<long double>(i) > high) return std::nullopt;
        return static_cast<T>(i);
    }
    const double d = value.doubleValue();
    // These tests come before the cast because converting an out-of-range double to an integer is
    // undefined. 7.0 equals its truncation and gives 7; 7.5 truncates to 7, differs and is
    // refused.
    if (!std::isfinite(d) || d != std::trunc(d) || d < low || d > high) return std::nullopt;
    return static_cast<T>(d);
}

template <class T>
bool holdsBox(const Value& value) {
    return TLValueBox::unbox<T>(value).has_value();
}

}  // namespace

std::optional<Value> TLInvocation::convert(const Value& value, std::string_view type) {
    if (isOneOf(type, {"BOOL", "bool"})) {
        if (!value.isNumber()) return std::nullopt;
        return Value(value.boolValue());
    }
    if (isOneOf(type, {"CGFloat", "float"})) {
        if (!value.isNumber() || !std::isfinite(value.doubleValue())) return std::nullopt;
        const double d = value.doubleValue();
        // Checked before narrowing, as a double beyond float's range has no defined conversion:
        // 1e300 is refused, while 0.1 is accepted and rounded.
        if (std::fabs(d) > std::numeric_limits<float>::max()) return std::nullopt;
        return Value(static_cast<float>(d));
    }
    if (type == "double") {
        if (!value.isNumber()) return std::nullopt;
        return Value(value.doubleValue());
    }
    if (isOneOf(type, {"NSInteger", "long", "long long", "int"})) {
        const long double limit = type == "int" ? std::numeric_limits<int>::max() : std::numeric_limits<int64_t>::max();
        const long double lowest = type == "int" ? std::numeric_limits<int>::min() : std::numeric_limits<int64_t>::min();
        auto whole = wholeNumber<int64_t>(value, lowest, limit);
        return whole ? std::optional<Value>(Value(*whole)) : std::nullopt;
    }
    if (isOneOf(type, {"NSUInteger", "unsigned int", "unsigned long", "UIControlState", "UIControlEvents"})) {
        auto whole = wholeNumber<uint64_t>(value, 0, std::numeric_limits<uint64_t>::max());
        return whole ? std::optional<Value>(Value::unsignedInteger(*whole)) : std::nullopt;
    }
    // The structure types return before the nil test below, so nil for a CGRect is refused instead
    // of passing as an object.
    if (type == "CGRect") return holdsBox<host::Rect>(value) ? std::optional<Value>(value) : std::nullopt;
    if (type == "CGPoint") return holdsBox<host::Point>(value) ? std::optional<Value>(value) : std::nullopt;
    if (type == "CGSize") return holdsBox<host::Size>(value) ? std::optional<Value>(value) : std::nullopt;
    if (type == "CGAffineTransform") return holdsBox<TLAffineTransform>(value) ? std::optional<Value>(value) : std::nullopt;
    if (type == "CATransform3D") return holdsBox<TLTransform3D>(value) ? std::optional<Value>(value) : std::nullopt;
    if (type == "UIEdgeInsets") return holdsBox<TLEdgeInsets>(value) ? std::optional<Value>(value) : std::nullopt;
    // Object types: nil always fits.
    if (value.isNull()) return Value();
    if (isOneOf(type, {"UIColor", "CGColorRef"})) return value.objectAs<TLColor>() ? std::optional<Value>(value) : std::nullopt;
    if (type == "UIFont") return value.objectAs<TLFont>() ? std::optional<Value>(value) : std::nullopt;
    if (type == "UIImage") return value.objectAs<host::Picture>() ? std::optional<Value>(value) : std::nullopt;
    if (type == "NSAttributedString") {
        return value.objectAs<TLAttributedString>() ? std::optional<Value>(value) : std::nullopt;
    }
    if (isOneOf(type, {"NSString", "SEL"})) return value.isString() ? std::optional<Value>(value) : std::nullopt;
    if (type == "NSArray") return value.isArray() ? std::optional<Value>(value) : std::nullopt;
    if (type == "NSDictionary") return value.isDictionary() ? std::optional<Value>(value) : std::nullopt;
    if (type == "id") return value;
    // Remaining names are tried as registered classes: a label given for "UIButton" is not of that
    // kind and is refused.
    if (const TLClass* cls = TLClass::named(type)) {
        return cls->isKind(value.asObject()) ? std::optional<Value>(value) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<TLInvocation> TLInvocation::invocationForObject(base::Object* object, std::string_view selector) {
    const TLMethod* method = TLRuntime::methodForObject(object, selector);
    if (!method) return std::nullopt;
    return TLInvocation(base::Ref<base::Object>(object), method);
}

// The signature is read at once, so method must not be null, and the bare pointer must stay valid
// as long as the invocation. Each declared argument starts as an empty slot.
TLInvocation::TLInvocation(base::Ref<base::Object> target, const TLMethod* method)
    : _target(std::move(target)), _method(method), _arguments(method->signature().argumentTypes.size()) {}

bool TLInvocation::setArgument(const Value& value, size_t index) {
    if (index < 2 || index - 2 >= _arguments.size()) return false;
    auto converted = convert(value, _method->signature().argumentTypes[index - 2]);
    // Stored even when the conversion failed, so an earlier good value is dropped and invoke
    // cannot run with stale data.
    _arguments[index - 2] = converted;
    return converted.has_value();
}

bool TLInvocation::setArgumentsFromArray(const std::vector<Value>& values) {
    if (values.size() < _arguments.size()) return false;
    bool all = true;
    // setArgument stands before && so that it runs for every element, even after one was refused;
    // swapping the operands would leave later slots untouched.
    for (size_t i = 0; i < _arguments.size(); ++i) all = setArgument(values[i], i + 2) && all;
    return all;
}

bool TLInvocation::invoke() {
    std::vector<Value> arguments;
    // Copies from the slots, which stay filled, so the same invocation can be run again. A method
    // without arguments skips the loop.
    for (const auto& argument : _arguments) {
        if (!argument) return false;
        arguments.push_back(*argument);
    }
    _returnValue = _method->implementation()(_target.get(), arguments);
    // Reported after the implementation has returned, with the converted arguments. Methods
    // flagged reportsOwnCalls are left out, as their calls would otherwise be reported twice.
    if (!_method->signature().reportsOwnCalls) TLSwizzler::didCall(_target.get(), _method->selector(), arguments);
    return true;
}
