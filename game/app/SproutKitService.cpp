/*
 * Keeps requests to the service as text entries in one list, in call order, instead of acting on
 * them. The pause and resume closures are also held until they are replaced or removed.
 * Construction registers the default settings, so they are in place once sharedInstance has
 * returned.
 */
#include "game/app/SproutKitService.h"

#include "base/text/Log.h"
#include "base/value/UserDefaults.h"

SproutKitService* SproutKitService::sharedInstance() {
    // Its one reference is never given up: it lives for the process.
    static SproutKitService* service = new SproutKitService();
    return service;
}

SproutKitService::SproutKitService() { registerLibraryDefaults(*base::UserDefaults::standardUserDefaults()); }

void SproutKitService::registerLibraryDefaults(base::UserDefaults& defaults) {
    // These are fallbacks: a value already stored under the same key wins, so registering again at
    // the next launch keeps the player's choice.
    defaults.registerDefaults(base::Value::dictionary({
        {"sound_enabled", true},
        {"cross_promotion_enabled", true},
        {"for_parents_enabled", true},
        {"number_of_launches", 0},
    }));
}

void SproutKitService::record(std::string call) {
    // Must come before the push: the list is empty only until the first entry, which limits the
    // message to one per instance.
    if (_calls.empty()) base::checkedLog("Cross-promotion is not built yet: no promo tile or parents' pages");
    _calls.push_back(std::move(call));
}

void SproutKitService::loadAsync() { record("loadAsync"); }

void SproutKitService::addObserverForPauseEngine(std::function<void()> block) {
    record("addObserverForPauseEngine");
    _pauseEngine = std::move(block);
}

void SproutKitService::addObserverForResumeEngine(std::function<void()> block) {
    record("addObserverForResumeEngine");
    _resumeEngine = std::move(block);
}

void SproutKitService::removeSproutKitObservers() {
    record("removeSproutKitObservers");
    _pauseEngine = nullptr;
    _resumeEngine = nullptr;
}

// The entry is shorter than the method's name, and the delay is not kept.
void SproutKitService::reloadPromoContentShowPromoTileAfterDelay(float) { record("reloadPromoContent"); }

void SproutKitService::hidePromoTileAnimated(bool) { record("hidePromoTile"); }

// The address becomes part of the entry: "a" is recorded as "openURL a".
void SproutKitService::openURL(const std::string& address, bool) { record("openURL " + address); }

void VDTally::trackEvent(const std::string&, const base::Value&) {}

void VDParentalLock::displayWithCompletion(std::function<void()>, std::function<void()>) {}
