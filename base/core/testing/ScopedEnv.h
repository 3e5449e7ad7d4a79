// Test support: sets an environment variable (null: removes it) for the holder's life and puts the
// old value back. For tests; one thread, none reading the environment meanwhile.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace base::testing {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        if (const char* old = std::getenv(name)) _old = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { _old ? setenv(_name, _old->c_str(), 1) : unsetenv(_name); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* _name;
    std::optional<std::string> _old;
};

}  // namespace base::testing
