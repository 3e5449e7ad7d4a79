// The application's attribution configuration: app token, environment and options, checked on creation.
// Made on the launch thread; copied by the activity handler, which then reads its copy from any thread.
#pragma once

#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"

class TrailDelegate;

inline constexpr const char* TRLEnvironmentSandbox = "sandbox";
inline constexpr const char* TRLEnvironmentProduction = "production";

class TRLConfig : public base::Object {
public:
    // Checks the token (12 UTF-16 units) and the environment; when either fails the config is still
    // returned, without token, environment or defaults, and isValid() is false.
    [[nodiscard]] static base::Ref<TRLConfig> configWithAppToken(const std::optional<std::string>& appToken,
                                                                 const std::optional<std::string>& environment);

    bool eventBufferingEnabled = false;
    [[nodiscard]] bool hasDelegate() const { return _hasDelegate; }
    [[nodiscard]] const std::optional<std::string>& appToken() const { return _appToken; }
    [[nodiscard]] const std::optional<std::string>& environment() const { return _environment; }
    std::optional<std::string> sdkPrefix;
    std::optional<std::string> defaultTracker;
    int logLevel = 0;

    // The delegate must be an Object implementing TrailDelegate; anything else is refused with an
    // error and leaves no delegate. Held weakly.
    void setDelegate(base::Object* delegate);
    [[nodiscard]] base::Ref<base::Object> delegate() const { return _delegate.lock(); }

    [[nodiscard]] bool isValid() const { return _appToken.has_value(); }
    // Everything but the delegate itself (hasDelegate is kept).
    [[nodiscard]] base::Ref<TRLConfig> copy() const;

private:
    bool checkAppToken(const std::optional<std::string>& appToken) const;
    bool checkEnvironment(const std::optional<std::string>& environment) const;
    void initSelf(const std::string& appToken, const std::string& environment);

    bool _hasDelegate = false;
    std::optional<std::string> _appToken;
    std::optional<std::string> _environment;
    base::Weak<base::Object> _delegate;
};
