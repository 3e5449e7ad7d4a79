// A call of a registered method by name: arguments converted to the method's declared types and
// checked (a value that does not fit is refused, never reinterpreted), the call, and its boxed
// result. One call per object; the thread that owns the receiver.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "abtest/TLRuntime.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class TLInvocation {
public:
    // Null when the object has no method of that selector.
    [[nodiscard]] static std::optional<TLInvocation> invocationForObject(base::Object* object, std::string_view selector);
    TLInvocation(base::Ref<base::Object> target, const TLMethod* method);

    [[nodiscard]] const TLMethod* method() const { return _method; }
    [[nodiscard]] base::Object* target() const { return _target.get(); }
    // The value converted to the type of argument index (2 is the first argument, after the receiver
    // and the selector); false, leaving it unset, when it does not fit that type.
    bool setArgument(const base::Value& value, size_t index);
    // Element i becomes argument i + 2; false when an element does not fit or there are too few.
    // Extra elements are ignored.
    bool setArgumentsFromArray(const std::vector<base::Value>& values);
    // Runs the method (and the swizzled blocks after it); false, calling nothing, while an argument is unset.
    bool invoke();
    [[nodiscard]] const base::Value& returnValue() const { return _returnValue; }

    // value as the declared type: numbers by value into the numeric types ("BOOL" from any number),
    // structures and colours from their boxes, objects of the right kind; nil for object types.
    [[nodiscard]] static std::optional<base::Value> convert(const base::Value& value, std::string_view type);

private:
    base::Ref<base::Object> _target;
    const TLMethod* _method;
    std::vector<std::optional<base::Value>> _arguments;
    base::Value _returnValue;
};
