/*
 * Starts a set of kits once per process, then begins the settings download with the API key and
 * the kits' versions. with() makes the shared instance, lets one caller past the start flag and
 * hands over to startWithKits(), which checks the kits it was given before starting any. Separate
 * locks guard the shared instance, the start flag and the instance's own fields; kits and download
 * are started with none of them held, so they can call back in.
 */
#include "platform/Loom.h"

#include <algorithm>
#include <cctype>

#include "base/fs/Bundle.h"
#include "base/text/Log.h"
#include "base/value/Exception.h"
#include "platform/LOMApplication.h"
#include "platform/LOMDebug.h"
#include "platform/LOMNetworkOperation.h"
#include "platform/LOMObfuscator.h"
#include "platform/TRMUserDefaults.h"

namespace {

constexpr const char* kInstallationUUIDKey = "com.tremor.iuuid";

std::mutex sharedMutex;
base::Ref<Loom>& sharedInstance() {  // Guarded by sharedMutex.
    // Allocated once and never deleted, so threads still running at exit do not meet a destroyed
    // Ref.
    static auto& value = *new base::Ref<Loom>;
    return value;
}
std::mutex startMutex;
bool started = false;  // Guarded by startMutex.

[[noreturn]] void raise(const std::string& reason) { base::Exception::raise(LOMExceptionName, reason); }

}  // namespace

Loom::Loom() {
    // The order matters: the identifier model needs the install ID, and the settings manager needs
    // the model.
    _installID = installationUUID(*TRMUserDefaults::standardUserDefaults(), &_isFirstInstall);
    std::string execution = LOMGenerateUUIDString();
    // Strips the hyphens and lowers the case, so text like "AB12-CD34" becomes "ab12cd34".
    execution.erase(std::remove(execution.begin(), execution.end(), '-'), execution.end());
    std::transform(execution.begin(), execution.end(), execution.begin(), [](unsigned char c) { return std::tolower(c); });
    _executionIdentifier = execution;
    _applicationIdentifierModel = LOMApplicationIdentiferModel::modelWithInstallID(_installID);
    _settingsAndOnboardingManager = base::make<LOMSettingsOnboardingManager>(_applicationIdentifierModel);
}

std::string Loom::installationUUID(TRMUserDefaults& store, bool* created) {
    base::Value stored = store.objectForKeyByMigratingFromNSUserDefaults(kInstallationUUIDKey);
    if (created) *created = false;
    // An empty string or a value of another type counts as none, and a new identifier is made.
    if (stored.isString() && !stored.asString().empty()) return stored.asString();
    // Made under the store's lock: a copy of the game starting at the same time takes the one the other made.
    return store.stringForKeyMadeOnce(kInstallationUUIDKey, LOMGenerateUUIDString, created);
}

// Builds the instance under the lock, so two first callers get the same one. The constructor must
// therefore not call this method or sharedSDKIfMade(), as the mutex is not recursive. The pointer
// is borrowed and the shared Ref keeps it alive.
Loom* Loom::sharedSDK() {
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance()) sharedInstance() = base::make<Loom>();
    return sharedInstance().get();
}

Loom* Loom::sharedSDKIfMade() {
    std::lock_guard lock(sharedMutex);
    return sharedInstance().get();
}

void Loom::resetForTesting() {
    // Declared outside both locked scopes, so the old instance is released only after the locks
    // are, and its teardown can use them.
    base::Ref<Loom> old;
    {
        std::lock_guard lock(sharedMutex);
        old = std::move(sharedInstance());
    }
    std::lock_guard lock(startMutex);
    started = false;
    LOMSetDebugEnabled(false);
}

Loom* Loom::with(const std::vector<LOMKitArgument>& kits) {
    Loom* loom = sharedSDK();
    {
        std::lock_guard lock(startMutex);
        if (started) return loom;
        // Set before the work begins, so a second caller returns at once, perhaps while the kits
        // are still starting. The flag also stays set when the start raises or finds no key.
        started = true;
    }
    loom->startWithKits(kits);
    return loom;
}

void Loom::startWithKits(const std::vector<LOMKitArgument>& kits) {
    auto key = APIKey();
    if (!key) return;

    std::vector<const LOMKitClass*> classes;
    for (const auto& kit : kits) classes.push_back(kit.kitClass());
    // All given kits are checked before one is started, so a bad entry late in the list raises
    // with nothing running.
    for (const LOMKitClass* kitClass : classes) validateKitClass(kitClass);

    auto contains = [&](const LOMKitClass* c) { return std::find(classes.begin(), classes.end(), c) != classes.end(); };
    // Passcode joins whenever its class is known, Census only beside Tremor and only if it
    // conforms. Given just Tremor, with all three known, the order becomes Tremor, Passcode,
    // Census.
    if (const LOMKitClass* passcode = LOMKitClassNamed("Passcode"); passcode && !contains(passcode))
        classes.push_back(passcode);
    const LOMKitClass* tremor = LOMKitClassNamed("Tremor");
    const LOMKitClass* census = LOMKitClassNamed("Census");
    if (tremor && census && contains(tremor) && census->conformsToLOMKit() && !contains(census)) classes.push_back(census);

    {
        std::lock_guard lock(_mutex);
        // Published before the kits start, so a kit that asks for kitClasses() while starting sees
        // the full list, additions included.
        _kitClasses = classes;
    }
    for (const LOMKitClass* kitClass : classes) {
        if (kitClass->conformsToLOMKit()) {
            if (kitClass->initializeIfNeeded) kitClass->initializeIfNeeded();
        } else if (LOMLegacyKit* instance = kitClass->sharedInstance()) {
            instance->start();
        }
    }
    _settingsAndOnboardingManager->beginSettingsAndOnboardingOperationsWithAPIKey(*key, kitVersionsByKitBundleIdentifier());
}

// A conforming kit passes at once. An older one passes with an upgrade notice if it can supply a
// shared instance; anything else raises, with a null class named "(null)".
void Loom::validateKitClass(const LOMKitClass* kitClass) {
    std::string name = kitClass ? kitClass->name : std::string("(null)");
    if (kitClass && kitClass->conformsToLOMKit()) return;
    if (kitClass && kitClass->sharedInstance) {
        base::checkedLog("[%s] Please upgrade to the latest version of \"%s\"", "Loom", name.c_str());
        if (kitClass->sharedInstance()) return;
    }
    raise("[Loom] It appears that \"" + name +
          "\" is not a valid Loom Kit. Please make sure you only pass Loom Kits to [Loom with:].");
}

std::map<std::string, std::string> Loom::kitVersionsByKitBundleIdentifier() const {
    std::map<std::string, std::string> versions;
    for (const LOMKitClass* kitClass : kitClasses()) {
        if (kitClass->conformsToLOMKit()) {
            versions[kitClass->bundleIdentifier()] = kitClass->kitDisplayVersion();
        } else if (kitClass->sharedInstance) {
            if (LOMLegacyKit* instance = kitClass->sharedInstance()) versions[instance->bundleIdentifier()] = instance->version();
        }
    }
    // Written last, so the platform's own version wins over a kit that reports the same
    // identifier.
    versions[LOMPlatformBundleIdentifier] = LOMPlatformDisplayVersion;
    if (LOMIsDebugEnabled()) {
        std::string text = "{";
        for (const auto& [identifier, version] : versions) text += "\n    \"" + identifier + "\" = \"" + version + "\";";
        text += "\n}";
        base::checkedLog("[Loom] Initialized with kit versions: %s", text.c_str());
    }
    return versions;
}

base::Value Loom::validLoomConfigFromInfoPlist(const base::Value& info) {
    if (!info.isDictionary() || info.empty()) raise("[Loom] Cannot find Info.plist.");
    const base::Value& config = info["Loom"];
    if (!config.isDictionary()) raise("[Loom] Value of Info.plist key \"Loom\" must be a NSDictionary.");
    // A missing "Kits" array is only logged, while a missing "Loom" dictionary or a key that is no
    // string raises.
    if (!config["Kits"].isArray()) base::checkedLog("[Loom] [Loom] Value of Info.plist[Loom][Kits] should be a NSArray.");
    if (!config["APIKey"].isString()) raise("[Loom] Value of Info.plist[Loom][APIKey] must contain your Loom API Key.");
    return config;
}

// The lock is not held while the Info.plist is read, so two first callers may both validate it and
// the later result stays. A raise caches nothing, and the next call checks again.
base::Value Loom::loomConfig() {
    {
        std::lock_guard lock(_mutex);
        if (_loomConfig) return *_loomConfig;
    }
    base::Value config = validLoomConfigFromInfoPlist(base::Bundle::mainBundle()->infoDictionary());
    std::lock_guard lock(_mutex);
    _loomConfig = config;
    return config;
}

// _APIKeyRead tells "not read yet" from "set to none", which an empty _APIKey alone could not.
// loomConfig() takes _mutex itself, so it has to be called with the lock released.
std::optional<std::string> Loom::APIKey() {
    bool read;
    {
        std::lock_guard lock(_mutex);
        read = _APIKeyRead;
    }
    if (!read) {
        base::Value config = loomConfig();
        std::lock_guard lock(_mutex);
        // Checked again because setAPIKey() may have run while the lock was released; the explicit
        // key must not be overwritten.
        if (!_APIKeyRead) {
            _APIKey = config["APIKey"].asString();
            _APIKeyRead = true;
        }
    }
    std::optional<std::string> key;
    {
        std::lock_guard lock(_mutex);
        key = _APIKey;
    }
    if (!key)
        base::checkedLog("[Loom] Loom API Key is nil! Loom won't work unless there is a valid API Key setup in Info.plist");
    return key;
}

void Loom::setAPIKey(std::optional<std::string> key) {
    std::lock_guard lock(_mutex);
    _APIKey = std::move(key);
    // Marks even an empty key as read, so the Info.plist is not consulted and startWithKits()
    // stops early. To affect the start, the key has to be set before with().
    _APIKeyRead = true;
}

base::Value Loom::configurationDictionaryForKitClass(const LOMKitClass* kitClass) {
    if (!kitClass) return {};
    const base::Value& kits = sharedSDK()->loomConfig()["Kits"];
    for (const auto& entry : kits.asArray()) {
        // The first entry with a matching name is used; later duplicates are ignored.
        if (entry["KitName"] != base::Value(kitClass->name)) continue;
        base::Value result = base::Value::dictionary();
        const base::Value& obfuscated = entry["ObfuscatedKitInfo"];
        if (obfuscated.isData())
            result = LOMObfuscator::dictionaryWithObfuscatedData(
                std::string_view(reinterpret_cast<const char*>(obfuscated.asData().data()), obfuscated.asData().size()));
        else if (obfuscated.isString())
            result = LOMObfuscator::dictionaryWithObfuscatedData(obfuscated.asString());
        const base::Value& info = entry["KitInfo"];
        // Copied in last, so plain entries win: decoded {a: 1, b: 2} with "KitInfo" {b: 3} gives
        // {a: 1, b: 3}. An entry with neither source gives an empty dictionary, not the null of a
        // missing entry.
        if (info.isDictionary())
            for (const auto& [key, value] : info.asDictionary()) result.set(key, value);
        return result;
    }
    return {};
}

bool Loom::debug() const { return LOMIsDebugEnabled(); }
void Loom::setDebug(bool on) { LOMSetDebugEnabled(on); }

std::string Loom::advertisingToken() const {
    std::lock_guard lock(_mutex);
    return _advertisingToken;
}

void Loom::setAdvertisingToken(std::string token) {
    std::lock_guard lock(_mutex);
    _advertisingToken = std::move(token);
}

std::vector<const LOMKitClass*> Loom::kitClasses() const {
    std::lock_guard lock(_mutex);
    return _kitClasses;
}

base::Value Loom::settings() { return _settingsAndOnboardingManager->settingsModel()->settingsDictionary(); }

std::string Loom::instanceIdentifier() const {
    return _applicationIdentifierModel ? _applicationIdentifierModel->instanceIdentifier() : std::string();
}
