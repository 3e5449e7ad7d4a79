/*
 * Builds a configuration in two phases: an empty object is made first, and token, environment and
 * defaults are filled in after both inputs have passed their checks. A refused input is reported
 * through the shared logger, and the caller still gets an object, whose missing app token marks it
 * as invalid. The delegate is set separately and tracked twice, as a weak reference and as a flag
 * that outlives it in copies.
 */
#include "attribution/TRLConfig.h"

#include "attribution/TRLLogger.h"
#include "attribution/TRLTrailFactory.h"
#include "attribution/TrailDelegate.h"
#include "base/text/Utf16.h"

base::Ref<TRLConfig> TRLConfig::configWithAppToken(const std::optional<std::string>& appToken,
                                                   const std::optional<std::string>& environment) {
    auto config = base::make<TRLConfig>();
    // The token is checked first and && stops there, so a bad token logs one error and the
    // environment is not looked at.
    if (config->checkAppToken(appToken) && config->checkEnvironment(environment)) {
        config->initSelf(*appToken, *environment);
    }
    return config;
}

void TRLConfig::initSelf(const std::string& appToken, const std::string& environment) {
    _appToken = appToken;
    _environment = environment;
    logLevel = TRLLogLevelInfo;
    _hasDelegate = false;
    eventBufferingEnabled = false;
}

bool TRLConfig::checkAppToken(const std::optional<std::string>& appToken) const {
    TRLLogger* logger = TRLTrailFactory::logger();
    if (!appToken) {
        logger->error("Missing App Token");
        return false;
    }
    // Counts UTF-16 units, not bytes, so a non-ASCII token is measured differently from its
    // std::string size.
    if (base::utf16Length(*appToken) != 12) {
        logger->error("Malformed App Token '%s'", appToken->c_str());
        return false;
    }
    return true;
}

bool TRLConfig::checkEnvironment(const std::optional<std::string>& environment) const {
    TRLLogger* logger = TRLTrailFactory::logger();
    if (!environment) {
        logger->error("Missing environment");
        return false;
    }
    // The match is exact and case-sensitive: "Production" reaches the error at the end.
    if (*environment == TRLEnvironmentSandbox) {
        logger->logAssert("SANDBOX: Trail is running in Sandbox mode. Use this setting for testing. Don't forget to "
                          "set the environment to `production` before publishing");
        return true;
    }
    if (*environment == TRLEnvironmentProduction) {
        logger->logAssert("PRODUCTION: Trail is running in Production mode. Use this setting only for the build "
                          "that you want to publish. Set the environment to `sandbox` if you want to test your app!");
        return true;
    }
    logger->error("Unknown environment '%s'", environment->c_str());
    return false;
}

void TRLConfig::setDelegate(base::Object* delegate) {
    // Cleared before the checks, so null or a refused object also removes the delegate set
    // earlier.
    _delegate.reset();
    _hasDelegate = false;
    if (!delegate) return;
    if (!dynamic_cast<TrailDelegate*>(delegate)) {
        TRLTrailFactory::logger()->error("Delegate does not implement TrailDelegate");
        return;
    }
    _delegate = base::Weak<base::Object>(delegate);
    _hasDelegate = true;
}

base::Ref<TRLConfig> TRLConfig::copy() const {
    auto c = base::make<TRLConfig>();
    c->_appToken = _appToken;
    c->_environment = _environment;
    c->logLevel = logLevel;
    c->sdkPrefix = sdkPrefix;
    c->defaultTracker = defaultTracker;
    c->eventBufferingEnabled = eventBufferingEnabled;
    // Taken from the flag, not from the reference: the copy reports a delegate while its own
    // delegate() is null.
    c->_hasDelegate = _hasDelegate;
    return c;
}
