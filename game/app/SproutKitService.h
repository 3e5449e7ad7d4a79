// The game's seam to the cross-promotion and parents' library, with a stand-in until the library is
// built: it registers the library's defaults (so a first run has sound and the parents' button), is
// the attribution client's delegate, and otherwise does nothing but say so once in the console.
// Main thread only. The shared service lives for the process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "attribution/TrailDelegate.h"
#include "base/core/Object.h"
#include "base/value/Value.h"

namespace base {
class UserDefaults;
}

class SproutKitService : public base::Object, public TrailDelegate {
public:
    // Made on first use; registers "sound_enabled", "cross_promotion_enabled", "for_parents_enabled"
    // (YES) and "number_of_launches" (0) in the standard user defaults.
    static SproutKitService* sharedInstance();
    // What sharedInstance() registers, into any defaults (tests use their own, as the shared
    // service is made once per process).
    static void registerLibraryDefaults(base::UserDefaults& defaults);

    // Starts loading the promo data (once, at launch).
    void loadAsync();
    // Closures run when the library's web view comes on screen and when it leaves.
    void addObserverForPauseEngine(std::function<void()> block);
    void addObserverForResumeEngine(std::function<void()> block);
    void removeSproutKitObservers();
    // Shows the promo tile after seconds, when "cross_promotion_enabled" is YES.
    void reloadPromoContentShowPromoTileAfterDelay(float seconds);
    void hidePromoTileAnimated(bool animated);
    // Opens a page in the library's web view.
    void openURL(const std::string& address, bool modally);

    void trailAttributionChanged(TRLAttribution* attribution) override {}

    // What the game has asked of the service, in order ("loadAsync", "hidePromoTile"...): the
    // stand-in's only record, read by tests.
    [[nodiscard]] const std::vector<std::string>& calls() const { return _calls; }
    [[nodiscard]] bool hasEngineObservers() const { return _pauseEngine || _resumeEngine; }

private:
    SproutKitService();
    void record(std::string call);

    std::vector<std::string> _calls;
    std::function<void()> _pauseEngine;
    std::function<void()> _resumeEngine;
};

// The library's analytics wrapper: nothing is tracked until the library is built.
class VDTally {
public:
    static void trackEvent(const std::string& name, const base::Value& properties = base::Value());
};

// The parents' age gate. Without the library there is no gate to pass: neither closure runs.
class VDParentalLock {
public:
    static void displayWithCompletion(std::function<void()> completion, std::function<void()> failure);
};
