// A raised exception with a name and a reason (and optional user info), for the few misuses that raise.
// Any thread. Keeps the return addresses of the stack that made it, for crash reports.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/value/Value.h"

namespace base {

inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";

class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason, Value userInfo = {});

    // Throws Exception(name, reason).
    [[noreturn]] static void raise(std::string name, std::string reason);

    [[nodiscard]] const std::string& name() const noexcept { return _name; }
    [[nodiscard]] const std::string& reason() const noexcept { return _reason; }
    [[nodiscard]] const Value& userInfo() const noexcept { return _userInfo; }
    // Return addresses of the constructing thread, innermost first.
    [[nodiscard]] const std::vector<std::uintptr_t>& callStackReturnAddresses() const noexcept { return _stack; }

    // "<name>: <reason>".
    [[nodiscard]] const char* what() const noexcept override { return _what.c_str(); }

private:
    std::string _name;
    std::string _reason;
    Value _userInfo;
    std::string _what;
    std::vector<std::uintptr_t> _stack;
};

}  // namespace base
