// The game's one door to the cross-promotion and parents' library. It registers the library's user
// defaults, starts its analytics, fetches the sibling apps ("applist") and the promo tile's content
// ("titleTile") from the cross-promotion server, decides when the promo tile shows, relays the web
// view's coming and going to the game's pause and resume closures, and passes install attribution on
// to analytics. One process-wide instance, made on first use; tests make their own. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "attribution/TrailDelegate.h"
#include "base/core/NotificationCenter.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/value/Value.h"

class HNHTTPRequestOperationManager;
class VDDelayedCall;

// Where the promo tile stands.
enum class SproutKitState { Created = 0, LoadingAppList = 1, PromoRequestSent = 2, ShowScheduled = 3, Hidden = 4 };

class SproutKitService : public base::Object, public TrailDelegate {
public:
    // Promo data older than this (seconds) is fetched again.
    static constexpr double kPromoDataLifetime = 120;

    // The shared service, talking to serverURL(); made on the first call.
    [[nodiscard]] static SproutKitService* sharedInstance();
    // A service of its own over a server (an address ending in "/api/"), for tests.
    [[nodiscard]] static base::Ref<SproutKitService> serviceWithBaseURL(const base::URL& baseURL);
    // The environment's "SproutKitBaseURL", else the Info.plist's "SproutKit" → "BaseURL", else the
    // maker's server.
    [[nodiscard]] static base::URL serverURL();
    ~SproutKitService() override;

    // Starts loading the app list and then the promo data (once, at launch).
    void loadAsync();
    // Unless "cross_promotion_enabled" is off: fetches stale promo data again, else shows the tile
    // after seconds when it is not showing.
    void reloadPromoContentShowPromoTileAfterDelay(float seconds);
    // Hides the tile and cancels a pending show.
    void hidePromoTileAnimated(bool animated);
    // Closures run on each "InvokeOnWebViewWillAppear" / "InvokeOnWebViewDidDisappear"; a newer one
    // replaces the one before.
    void addObserverForPauseEngine(std::function<void()> block);
    void addObserverForResumeEngine(std::function<void()> block);
    void removeSproutKitObservers();
    [[nodiscard]] bool hasEngineObservers() const { return _pauseEngineObserver || _resumeEngineObserver; }
    // Opens a page in the library's web view.
    void openURL(const std::string& address, bool modally);

    // Attribution changes become the "[Trail]-…" super properties.
    void trailAttributionChanged(TRLAttribution* attribution) override;

    [[nodiscard]] SproutKitState state() const { return _state; }
    [[nodiscard]] bool GUIisShowing() const { return _GUIisShowing; }
    [[nodiscard]] bool newVersionInstalled() const { return _newVersionInstalled; }
    [[nodiscard]] const std::string& appList() const { return _appList; }
    [[nodiscard]] const std::vector<std::string>& installedApps() const { return _installedApps; }
    [[nodiscard]] const std::optional<std::string>& imageURL() const { return _imageURL; }
    [[nodiscard]] const std::optional<std::string>& pageURL() const { return _pageURL; }
    // The fields of the last promo reply that it had: image_url, page_url, campaign_id, campaign_name,
    // promo_id.
    [[nodiscard]] base::Value promoDict() const;
    // Older than the promo data's lifetime (measured on the display clock).
    [[nodiscard]] bool isExpired() const;
    // The titleTile request's body.
    [[nodiscard]] base::Value deviceInfoDict() const;
    [[nodiscard]] base::Value tallySuperProperties() const;

private:
    explicit SproutKitService(const base::URL& baseURL);
    void registUserDefaults();
    void addNofticationObservers();
    void initNetworkManager(const base::URL& baseURL);
    void initTally();
    void trackNumberOfLaunches();
    void registerTallySuperProperties();
    void loadConfigDataAsync(std::function<void()> completion);
    void loadPromoDataAsync(std::function<void()> completion);
    void setPromoVariablesWithDict(const base::Value& reply);
    void setInstalledAppsArray();
    void clearPromoData();
    void showPromoTile();
    void showPromoTileAfterDelay(float seconds);
    void promoTapped(base::Notification*);
    void webViewDidDisappear(base::Notification*);
    void replaceObserver(base::Ref<base::NotificationObserver>& token, std::string_view name, std::function<void()> block);

    SproutKitState _state = SproutKitState::Created;
    bool _newVersionInstalled = false;
    bool _GUIisShowing = false;
    bool _lastRequestFailed = false;
    bool _installedAppsKnown = false;
    bool _appListFromServer = false;  // _appList annotates a list the server sent, not the stand-in for a bad reply
    unsigned _hideCount = 0;  // hides so far: a fetch started before the latest hide shows nothing
    std::string _appList;
    std::optional<std::string> _imageURL, _pageURL;
    base::Value _campaignId, _campaignName, _promoId;
    std::vector<std::string> _installedApps;
    base::Ref<HNHTTPRequestOperationManager> _networkManager;
    std::optional<double> _timeOfLastFetch;  // VDDelayedCall::nowCountingSleep() of the last promo reply
    base::Ref<base::NotificationObserver> _pauseEngineObserver;
    base::Ref<base::NotificationObserver> _resumeEngineObserver;
    base::Ref<VDDelayedCall> _pendingShow;
};
