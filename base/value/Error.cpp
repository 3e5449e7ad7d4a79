/*
 * Implements an error as a handle to one shared Storage object, where a null handle means no
 * error. The accessors answer a null handle with an empty domain, code 0 and a null user info, so
 * callers may read them without testing first. Readable texts are derived from the user info on
 * each call and not stored. Going through a Value passes on the same handle, which is how one
 * error nests inside another.
 */
#include "base/value/Error.h"

namespace base {

namespace {
const std::string& emptyDomain() {
    // Allocated once and never freed, so the reference domain() returns stays valid even while
    // statics are destroyed at exit.
    static auto& value = *new const std::string;
    return value;
}
constexpr const char* couldNotComplete = "The operation couldn\u2019t be completed.";
}  // namespace

Error::Error(std::string domain, std::int64_t code, Value userInfo)
    : _object(make<Storage>(std::move(domain), code, std::move(userInfo))) {}

Error Error::withDescription(std::string domain, std::int64_t code, std::string description) {
    return Error(std::move(domain), code, Value::dictionary({{std::string(NSLocalizedDescriptionKey), Value(std::move(description))}}));
}

const std::string& Error::domain() const noexcept { return _object ? _object->domain : emptyDomain(); }

std::int64_t Error::code() const noexcept { return _object ? _object->code : 0; }

const Value& Error::userInfo() const noexcept { return _object ? _object->userInfo : Value::null(); }

std::string Error::localizedDescription() const {
    if (!_object) return {};
    const Value& description = userInfo()[NSLocalizedDescriptionKey];
    // A description that is not a string is passed over, and the failure reason is tried next.
    if (description.isString()) return description.asString();
    const std::string reason = localizedFailureReason();
    if (!reason.empty()) return std::string(couldNotComplete) + " " + reason;
    return std::string(couldNotComplete) + " (" + domain() + " error " + std::to_string(code()) + ".)";
}

std::string Error::localizedFailureReason() const { return userInfo().stringForKey(NSLocalizedFailureReasonErrorKey); }

Error Error::underlyingError() const { return fromValue(userInfo()[NSUnderlyingErrorKey]); }

Value Error::value() const { return Value(_object); }

Error Error::fromValue(const Value& value) {
    Error error;
    error._object = value.objectAs<Storage>();
    return error;
}

bool operator==(const Error& a, const Error& b) noexcept {
    // Also covers two empty errors. After it, one empty side means unequal, and only two real
    // errors reach the field comparison.
    if (a._object == b._object) return true;
    if (!a || !b) return false;
    return a.domain() == b.domain() && a.code() == b.code() && a.userInfo() == b.userInfo();
}

std::string Error::description() const {
    if (!_object) return "(no error)";
    return _object->description();
}

std::string Error::Storage::description() const {
    Error self;
    // The texts are built by Error, so the storage wraps itself in a temporary one. The const_cast
    // only satisfies Ref's type; the fields are const and are just read.
    self._object = Ref<Storage>(const_cast<Storage*>(this));
    std::string text = "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + self.localizedDescription() + "\"";
    if (userInfo.isDictionary() && !userInfo.empty()) text += " UserInfo=" + userInfo.description();
    return text;
}

}  // namespace base
