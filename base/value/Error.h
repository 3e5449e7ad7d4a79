// An error: a domain string, an integer code and a user-info dictionary; empty when there is no error.
// Any thread; an immutable value whose copies share one object, so an error can sit inside a Value
// (the underlying error of another, a notification's user info) and come back out as an Error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

namespace base {

// User-info keys.
inline constexpr std::string_view NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr std::string_view NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
// Holds an Error (as an object value, see Error::value()).
inline constexpr std::string_view NSUnderlyingErrorKey = "NSUnderlyingError";
// Holds the failing address as a string.
inline constexpr std::string_view NSURLErrorFailingURLErrorKey = "NSErrorFailingURLKey";

// Domains of the errors base makes. Errors of the URL loading layer use NSURLErrorDomain.
inline constexpr std::string_view NSURLErrorDomain = "NSURLErrorDomain";
// Code: the errno value.
inline constexpr std::string_view POSIXErrorDomain = "POSIXErrorDomain";
// Reading or writing JSON and property lists. Codes: SerializationErrorCode.
inline constexpr std::string_view SerializationErrorDomain = "SerializationErrorDomain";

enum SerializationErrorCode : std::int64_t {
    SerializationReadCorruptError = 3840,     // malformed input
    SerializationWriteInvalidError = 3851,    // a value the format cannot hold
};

class Error {
public:
    // No error.
    Error() noexcept = default;
    Error(std::string domain, std::int64_t code, Value userInfo = {});
    // A convenience for the common case: user info with only a localized description.
    static Error withDescription(std::string domain, std::int64_t code, std::string description);

    // True when this is an error.
    explicit operator bool() const noexcept { return static_cast<bool>(_object); }

    [[nodiscard]] const std::string& domain() const noexcept;
    [[nodiscard]] std::int64_t code() const noexcept;
    // A dictionary, or null when the error has none.
    [[nodiscard]] const Value& userInfo() const noexcept;

    // The description from the user info; else "The operation couldn’t be completed. " with the
    // failure reason; else "The operation couldn’t be completed. (<domain> error <code>.)".
    [[nodiscard]] std::string localizedDescription() const;
    // The failure reason from the user info, or "".
    [[nodiscard]] std::string localizedFailureReason() const;
    // The error under NSUnderlyingErrorKey, or an empty error.
    [[nodiscard]] Error underlyingError() const;

    // The error as a Value (an object value; null for no error), to put into a user info.
    [[nodiscard]] Value value() const;
    // The Error held by an object value, or an empty error.
    [[nodiscard]] static Error fromValue(const Value& value);

    // "Error Domain=<domain> Code=<code> \"<description>\" UserInfo=<user info>".
    [[nodiscard]] std::string description() const;

    // Both empty, or the same domain, code and user info (nested errors compare as the same object).
    friend bool operator==(const Error& a, const Error& b) noexcept;

private:
    struct Storage : Object {
        Storage(std::string d, std::int64_t c, Value u) : domain(std::move(d)), code(c), userInfo(std::move(u)) {}
        std::string description() const override;
        const std::string domain;
        const std::int64_t code;
        const Value userInfo;
    };
    Ref<Storage> _object;
};

// Fills an error out-parameter when the caller gave one: `setError(error, Error(...)); return false;`.
inline void setError(Error* out, Error error) {
    if (out) *out = std::move(error);
}

}  // namespace base
