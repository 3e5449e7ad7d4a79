/*
 * Fetches a cross-promotion from a server, shows it as a tile, opens its page on a tap and reports
 * all this to the tally. Loading takes two requests in a row: "applist" yields the apps to look
 * for on the device, and the result goes out with the device data to "titleTile", whose reply
 * names the picture and page. Whether a tile may appear depends on _state, _GUIisShowing and
 * _hideCount together, so showing and hiding should go through showPromoTile and
 * hidePromoTileAnimated. Callbacks hold the service weakly and do nothing to it once it is gone.
 */
#include "xpromo/SproutKitService.h"

#include <cmath>
#include <cstdlib>

#include "attribution/TRLAttribution.h"
#include "base/fs/Bundle.h"
#include "base/value/UserDefaults.h"
#include "net/http/HNHTTPRequestOperationManager.h"
#include "net/http/HNHTTPRequestSerializer.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDDelayedCall.h"
#include "xpromo/VDDeviceInfo.h"
#include "xpromo/VDParentalLock.h"
#include "xpromo/VDTally.h"
#include "xpromo/VDUtils.h"
#include "xpromo/VilkoSproutKit.h"

namespace {

constexpr const char* kDefaultServerURL = "https://sproutkit.vilkodramm.com/api/";
constexpr const char* kCrossPromotionEnabled = "cross_promotion_enabled";

base::Ref<base::UserDefaults> defaults() { return base::UserDefaults::standardUserDefaults(); }

// The reply's text for the log; "" without a body.
std::string replyText(HNHTTPRequestOperation* operation) {
    return operation ? operation->responseString().value_or("") : "";
}

std::string orEmpty(const std::optional<std::string>& text) { return text.value_or(""); }

// Pixels are whole: as an integer the size reads "640" in JSON, as the endpoint expects, not "640.0".
base::Value pixels(double size) {
    // 640.0 equals its rounded self and becomes the integer 640; 390.5 rounds to 391, differs, and
    // stays a double.
    const double whole = std::round(size);
    return whole == size ? base::Value(static_cast<int64_t>(whole)) : base::Value(size);
}

}  // namespace

SproutKitService* SproutKitService::sharedInstance() {
    // Its one reference is never given up: it lives for the process.
    static SproutKitService* service = new SproutKitService(serverURL());
    return service;
}

// Runs the same constructor as the shared instance, so a further service counts another launch and
// also answers the promo notifications.
base::Ref<SproutKitService> SproutKitService::serviceWithBaseURL(const base::URL& baseURL) {
    return base::Ref<SproutKitService>::adopt(new SproutKitService(baseURL));
}

// The environment wins over the info dictionary, which wins over the built-in address. An
// environment variable that is set but empty counts as unset.
base::URL SproutKitService::serverURL() {
    std::string address = kDefaultServerURL;
    if (const char* fromEnvironment = std::getenv("SproutKitBaseURL"); fromEnvironment && *fromEnvironment) {
        address = fromEnvironment;
    } else if (const base::Value& fromInfo = base::Bundle::mainBundle()->objectForInfoDictionaryKey("SproutKit")["BaseURL"];
               fromInfo.isString()) {
        address = fromInfo.stringValue();
    }
    // An address that does not parse falls straight back to the built-in one; a bad environment
    // value does not lead to the info dictionary being tried.
    if (auto url = base::URL::fromString(address)) return *url;
    return *base::URL::fromString(kDefaultServerURL);
}

// The order matters: the defaults are registered before initTally reads the launch count, and the
// observers come last because webViewDidDisappear may start a request, which needs
// _networkManager.
SproutKitService::SproutKitService(const base::URL& baseURL) {
    registUserDefaults();
    (void)VilkoSproutKit::sharedInstance();  // made now: its first use registers the fonts
    initNetworkManager(baseURL);
    initTally();
    addNofticationObservers();
}

// The two method observers are registered under this object, the pause and resume blocks under
// tokens of their own, so both removals are needed.
SproutKitService::~SproutKitService() {
    base::NotificationCenter::defaultCenter()->removeObserver(this);
    removeSproutKitObservers();
    if (_pendingShow) _pendingShow->cancel();
}

void SproutKitService::registUserDefaults() {
    base::Ref<base::UserDefaults> store = defaults();
    store->registerDefaults(base::Value::dictionary({
        {"sound_enabled", true},
        {kCrossPromotionEnabled, true},
        {"for_parents_enabled", true},
        {"number_of_launches", 0},
    }));
    // Compares the version stored by an earlier launch with the running one. A first launch has
    // none stored and so counts as a new version too.
    _newVersionInstalled = false;
    const std::string current = VDDeviceInfo::bundleVersion();
    if (store->stringForKey("app_version") != current) {
        _newVersionInstalled = true;
        // Stored at once, so the flag is set for the first service built after an update and the
        // next one finds equal versions.
        store->setObject(current, "app_version");
    }
}

void SproutKitService::initNetworkManager(const base::URL& baseURL) {
    _networkManager = base::make<HNHTTPRequestOperationManager>(baseURL);
    base::Ref<HNJSONRequestSerializer> serializer = HNJSONRequestSerializer::serializer();
    serializer->setValue("application/json", "content-type");
    _networkManager->setRequestSerializer(serializer);
    // The service's replies are small JSON documents; a server cannot fill memory with an endless one.
    _networkManager->setMaximumResponseBytes(16 * 1024 * 1024);
}

// The super properties are registered before trackNumberOfLaunches sends "App Started". At this
// point no app list has come, so they lack "Installed Apps"; they are registered again once the
// list is there.
void SproutKitService::initTally() {
    VDTally::initializeTallyWithToken(kVDTallyToken);
    registerTallySuperProperties();
    VDTally::timeEvent("App Closed");
    if (auto vendor = VDDeviceInfo::vendorId()) VDTally::setDistinctID(*vendor);
    trackNumberOfLaunches();
}

// The stored count is that of earlier launches: with 4 stored, this one writes and reports 5, and
// the very first reports 1.
void SproutKitService::trackNumberOfLaunches() {
    const int64_t launches = defaults()->integerForKey("number_of_launches") + 1;
    defaults()->setInteger(launches, "number_of_launches");
    VDTally::trackEvent("App Started", base::Value::dictionary({{"count", launches}}));
}

base::Value SproutKitService::tallySuperProperties() const {
    base::Value properties = base::Value::dictionary({
        {"App Name", orEmpty(VDDeviceInfo::appName())},
        {"App Id", VDDeviceInfo::bundleId()},
        {"Url Scheme", VDDeviceInfo::urlScheme()},
        {"Internet Connection Type", VDDeviceInfo::vd_internetConnectionType()},
        {"Language Code", orEmpty(VDDeviceInfo::languageCode())},
        {"Locale", VDDeviceInfo::vd_locale()},
        {"Platform", "iOS"},
        {"Device Country Code", orEmpty(VDDeviceInfo::countryCode())},
        {"Accelerometer", VDDeviceInfo::vd_accelerometerAvailible()},
        {"Gyroscope", VDDeviceInfo::vd_gyroAvailible()},
        {"Location Service", VDDeviceInfo::vd_locationServicesEnabled()},
        {"Vibration", VDDeviceInfo::vd_deviceCanVibrate()},
        {"Has Camera", VDDeviceInfo::hasCamera() ? "True" : "False"},
        {"Screen Orientation", VDDeviceInfo::vd_screenOrientation()},
        {"Screen Height px", pixels(VDDeviceInfo::vd_screenHeight())},
        {"Screen Width px", pixels(VDDeviceInfo::vd_screenWidth())},
        {"Timezone", VDDeviceInfo::timeZone()},
        {"Bundle Version", VDDeviceInfo::bundleVersion()},
        {"Bundle Version Code", VDDeviceInfo::bundleVersionCode()},
        {"X-Promo SDK Version", VDDeviceInfo::vd_VilkoSproutKitLibraryVersionString()},
    });
    // Left out until a list was evaluated, so that "not known yet" differs from an empty array,
    // which means that none of the listed apps is installed.
    if (_installedAppsKnown) {
        base::Value installed = base::Value::array();
        for (const std::string& name : _installedApps) installed.append(name);
        properties.set("Installed Apps", installed);
    }
    return properties;
}

void SproutKitService::registerTallySuperProperties() { VDTally::registerSuperProperties(tallySuperProperties()); }

void SproutKitService::addNofticationObservers() {
    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &SproutKitService::promoTapped, "OnPromoTap", nullptr);
    center->addObserver(this, &SproutKitService::webViewDidDisappear, "InvokeOnWebViewDidDisappear", nullptr);
}

// The tap is counted even when there is no page to open. The address is copied into the callback,
// so a reload that clears or replaces _pageURL while the lock is up does not change which page
// opens.
void SproutKitService::promoTapped(base::Notification*) {
    VDTally::trackEvent("X-Promo - Clicks Home Screen Icon");
    if (!_pageURL) return;
    // The promo page leads to stores and other sites: a grown-up opens it, through the parental lock.
    base::Ref<VDParentalLock> lock = VDParentalLock::view();
    lock->displayWithCompletion(
        [weak = base::Weak<SproutKitService>(this), page = *_pageURL] {
            if (auto service = weak.lock()) service->openURL(page, true);
        },
        nullptr);
}

// A delay of 0 still goes through the delayed call and the expiry check. The same notification
// also runs the block set by addObserverForResumeEngine.
void SproutKitService::webViewDidDisappear(base::Notification*) { reloadPromoContentShowPromoTileAfterDelay(0); }

// Keeps at most one block per token: the former observer is removed first, otherwise the old and
// the new block would both run. An empty block is allowed and makes the observer do nothing.
void SproutKitService::replaceObserver(base::Ref<base::NotificationObserver>& token, std::string_view name,
                                       std::function<void()> block) {
    auto* center = base::NotificationCenter::defaultCenter();
    if (token) center->removeObserver(token.get());
    token = center->addObserverForName(name, nullptr, nullptr, [block = std::move(block)](base::Notification*) {
        if (block) block();
    });
}

void SproutKitService::addObserverForPauseEngine(std::function<void()> block) {
    replaceObserver(_pauseEngineObserver, "InvokeOnWebViewWillAppear", std::move(block));
}

void SproutKitService::addObserverForResumeEngine(std::function<void()> block) {
    replaceObserver(_resumeEngineObserver, "InvokeOnWebViewDidDisappear", std::move(block));
}

// The exchange empties the member while the temporary keeps the token alive until removeObserver
// returns. A second call finds null tokens and does nothing.
void SproutKitService::removeSproutKitObservers() {
    auto* center = base::NotificationCenter::defaultCenter();
    if (_pauseEngineObserver) center->removeObserver(std::exchange(_pauseEngineObserver, nullptr).get());
    if (_resumeEngineObserver) center->removeObserver(std::exchange(_resumeEngineObserver, nullptr).get());
}

// Each step feeds the next: the app list gives the installed names, these go into the super
// properties, and the promo request sends the list along. If the first request fails the chain
// ends there, and _lastRequestFailed lets a later reload start it anew.
void SproutKitService::loadAsync() {
    _state = SproutKitState::LoadingAppList;
    loadConfigDataAsync([weak = base::Weak<SproutKitService>(this)] {
        auto service = weak.lock();
        if (!service) return;
        service->setInstalledAppsArray();
        service->registerTallySuperProperties();
        service->loadPromoDataAsync(nullptr);
    });
}

// The completion runs after any successful request, even if the reply was no list and the former
// one was kept; after a failed request it does not run.
void SproutKitService::loadConfigDataAsync(std::function<void()> completion) {
    _networkManager->POST(
        "applist", base::Value::dictionary({{"platform", "iOS"}}),
        [weak = base::Weak<SproutKitService>(this), completion](HNHTTPRequestOperation* operation, const base::Value&) {
            auto service = weak.lock();
            if (!service) return;
            service->_lastRequestFailed = false;
            const std::string reply = replyText(operation);
            // A reply that is no list stands for one where nothing is installed, unless a list came before:
            // a bad reply does not wipe out what the server was told of the installed apps.
            const bool isList = VDUtils::vd_deserializeMessageJSON(reply).isArray();
            // With no server list yet, a bad reply is still evaluated but leaves
            // _appListFromServer false, so the next reply may replace it whatever it holds. Once a
            // real list came, only another real list replaces it.
            if (isList || !service->_appListFromServer) {
                service->_appList = VDDeviceInfo::vd_getInstalledAppsWithUrlSchemesJSON(reply);
                service->_appListFromServer = isList;
            } else {
                VDDebug::log("loadConfigDataAsync: the reply is no app list; the one before is kept");
            }
            if (completion) completion();
        },
        [weak = base::Weak<SproutKitService>(this)](HNHTTPRequestOperation* operation, const base::Error& error) {
            VDDebug::log("loadConfigDataAsync error: %s", error.description().c_str());
            VDDebug::log("loadConfigDataAsync error responsString: %s", replyText(operation).c_str());
            if (auto service = weak.lock()) service->_lastRequestFailed = true;
        });
}

// Rebuilds the names from _appList, so repeated calls add no duplicates. With an empty _appList
// the names and _installedAppsKnown stay as they were.
void SproutKitService::setInstalledAppsArray() {
    if (!_appList.empty()) {
        _installedAppsKnown = true;
        _installedApps.clear();
        const base::Value list = VDUtils::vd_deserializeMessageJSON(_appList);
        for (size_t i = 0; i < list.size(); ++i) {
            const base::Value& entry = list[i];
            // An entry counts only with a boolean true and a text name; a 1 or "true" under
            // "installed" is passed over.
            if (entry["installed"].isBoolean() && entry["installed"].boolValue() && entry["name"].isString())
                _installedApps.push_back(entry["name"].stringValue());
        }
    }
    std::string names;
    for (const std::string& name : _installedApps) names += (names.empty() ? "" : ", ") + name;
    VDDebug::log("Installed apps (%s)", names.c_str());
}

// The body of the "titleTile" request. "apps" carries the list as JSON text inside a string, not
// as a nested array, and is the reason the app list is loaded first. "screen_density" is sent as
// null and "total_memory" as -1, so both keys are present in the body.
base::Value SproutKitService::deviceInfoDict() const {
    const base::Value body = base::Value::dictionary({
        {"total_memory", -1},
        {"bundle_id", VDDeviceInfo::bundleId()},
        {"bundle_version", VDDeviceInfo::bundleVersion()},
        {"bundle_version_code", VDDeviceInfo::bundleVersionCode()},
        {"vilkosproutkit_sdk_version", "2.0.1"},
        {"apps", _appList},
        {"internet_connection_type", VDDeviceInfo::vd_internetConnectionType()},
        {"language", orEmpty(VDDeviceInfo::languageCode())},
        {"locale", VDDeviceInfo::vd_locale()},
        {"operating_system", VDDeviceInfo::operatingSystem()},
        {"operating_system_version", VDDeviceInfo::operatingSystemVersion()},
        {"platform", "iOS"},
        {"platform_features", VDDeviceInfo::vd_platformFeatures()},
        {"region", orEmpty(VDDeviceInfo::countryCode())},
        {"screen_density", base::Value()},
        {"screen_orientation", VDDeviceInfo::vd_screenOrientation()},
        {"screen_height", pixels(VDDeviceInfo::vd_screenHeight())},
        {"screen_width", pixels(VDDeviceInfo::vd_screenWidth())},
        {"screen_adjusted_height", pixels(VDDeviceInfo::vd_screenHeight())},
        {"screen_adjusted_width", pixels(VDDeviceInfo::vd_screenWidth())},
        {"time_zone", VDDeviceInfo::timeZone()},
        {"url_scheme", VDDeviceInfo::urlScheme()},
        {"vendor_id", orEmpty(VDDeviceInfo::vendorId())},
        {"company_name", "Vilko Dramm"},
    });
    VDDebug::log("%s", body.description().c_str());
    return body;
}

// On success the new data is stored before showPromoTile reads it, and the completion runs last.
// On failure the former data and fetch time stay and the completion is not called.
void SproutKitService::loadPromoDataAsync(std::function<void()> completion) {
    _networkManager->POST(
        "titleTile", deviceInfoDict(),
        [weak = base::Weak<SproutKitService>(this), completion](HNHTTPRequestOperation*, const base::Value& reply) {
            auto service = weak.lock();
            if (!service) return;
            service->_lastRequestFailed = false;
            service->setPromoVariablesWithDict(reply);
            // This clock goes on during sleep, so a device that slept past the lifetime finds its
            // promo expired.
            service->_timeOfLastFetch = VDDelayedCall::nowCountingSleep();
            service->showPromoTile();
            if (completion) completion();
        },
        [weak = base::Weak<SproutKitService>(this)](HNHTTPRequestOperation* operation, const base::Error& error) {
            VDDebug::log("loadPromoDataAsync error: %s", error.description().c_str());
            VDDebug::log("loadPromoDataAsync error responsString: %s", replyText(operation).c_str());
            if (auto service = weak.lock()) service->_lastRequestFailed = true;
        });
    // From here the reply alone shows no tile: showPromoTile wants ShowScheduled, which
    // showPromoTileAfterDelay sets. If that happens while the request is under way, the reply
    // shows the tile at once, without waiting for the rest of the delay.
    _state = SproutKitState::PromoRequestSent;
}

// Replaces all five fields together, so nothing of the former promo mixes with the new one. The
// two addresses must be texts, and anything else leaves them unset, which keeps the tile from
// showing; the other three keep whatever type the server sent.
void SproutKitService::setPromoVariablesWithDict(const base::Value& reply) {
    auto text = [&reply](const char* key) -> std::optional<std::string> {
        const base::Value& value = reply[key];
        if (value.isString()) return value.stringValue();
        return std::nullopt;
    };
    _imageURL = text("image_url");
    _pageURL = text("page_url");
    _campaignId = reply["campaign_id"];
    _campaignName = reply["campaign_name"];
    _promoId = reply["promo_id"];
}

base::Value SproutKitService::promoDict() const {
    // Every field the reply had: one missing does not lose those after it.
    base::Value dict = base::Value::dictionary();
    if (_imageURL) dict.set("image_url", *_imageURL);
    if (_pageURL) dict.set("page_url", *_pageURL);
    if (!_campaignId.isNull()) dict.set("campaign_id", _campaignId);
    if (!_campaignName.isNull()) dict.set("campaign_name", _campaignName);
    if (!_promoId.isNull()) dict.set("promo_id", _promoId);
    return dict;
}

// False before the first fetch; the reload tests that case separately. An age of exactly
// kPromoDataLifetime is still fresh.
bool SproutKitService::isExpired() const {
    if (!_timeOfLastFetch) return false;
    return std::abs(VDDelayedCall::nowCountingSleep() - *_timeOfLastFetch) > kPromoDataLifetime;
}

// Leaves _timeOfLastFetch alone: if the fetch that follows fails, the data still counts as expired
// and the next reload tries again.
void SproutKitService::clearPromoData() {
    _imageURL.reset();
    _pageURL.reset();
    _campaignId = base::Value();
    _campaignName = base::Value();
    _promoId = base::Value();
}

// Takes one of three ways: old or never received data is fetched anew and shown afterwards, usable
// data is scheduled for showing, and a tile already up with fresh data is left alone.
void SproutKitService::reloadPromoContentShowPromoTileAfterDelay(float seconds) {
    if (!defaults()->boolForKey(kCrossPromotionEnabled)) return;
    // Data that is too old is fetched again; so is data whose fetch failed and was never had.
    const bool neverFetched = !_timeOfLastFetch && _lastRequestFailed;
    if (isExpired() || neverFetched) {
        clearPromoData();
        VDDebug::log("Promocontent will update");
        // Must come before _hideCount is read below, as it raises the count itself. If it goes
        // from 3 to 4 here, 4 is remembered; a hide during the fetch makes it 5, and the reply
        // then schedules nothing.
        hidePromoTileAnimated(false);
        // Play may start while the data comes: its hide stands, and no tile shows over the game.
        const unsigned hides = _hideCount;
        loadConfigDataAsync([weak = base::Weak<SproutKitService>(this), seconds, hides] {
            auto service = weak.lock();
            if (!service) return;
            // A launch whose app list never came finishes here what it would have done with it.
            if (!service->_installedAppsKnown) {
                service->setInstalledAppsArray();
                service->registerTallySuperProperties();
            }
            service->loadPromoDataAsync([weak, seconds, hides] {
                if (auto again = weak.lock(); again && again->_hideCount == hides) again->showPromoTileAfterDelay(seconds);
            });
        });
    } else if (!_GUIisShowing) {
        // Also reached while the first promo request is still out. The scheduled show then finds
        // no picture and returns, but _state stays ShowScheduled, so the reply shows the tile.
        showPromoTileAfterDelay(seconds);
    }
}

// A new call replaces the pending one, so the latest delay counts. The state is set first because
// showPromoTile refuses any other.
void SproutKitService::showPromoTileAfterDelay(float seconds) {
    _state = SproutKitState::ShowScheduled;
    if (_pendingShow) _pendingShow->cancel();
    _pendingShow = VDDelayedCall::after(seconds, [weak = base::Weak<SproutKitService>(this)] {
        if (auto service = weak.lock()) service->showPromoTile();
    });
}

// Called both by the delayed call and by the promo reply, whichever comes first; the conditions
// make it harmless to call too early or twice.
void SproutKitService::showPromoTile() {
    if (_state != SproutKitState::ShowScheduled || !_imageURL || !_pageURL) return;
    // Asked again here, since the setting may have been switched off after the show was scheduled.
    if (!defaults()->boolForKey(kCrossPromotionEnabled)) return;
    // One impression per showing: a show scheduled before a reply showed the tile (or after it, by a
    // fetch that ended then) would count a second one and slide the tile in again.
    if (_pendingShow) std::exchange(_pendingShow, nullptr)->cancel();
    if (_GUIisShowing) return;
    // Set before the picture has loaded, so that a second call in the meantime does not start
    // another showing.
    _GUIisShowing = true;
    // The impression counts once the tile shows. A picture that cannot be loaded shows nothing: the
    // tile is not showing, and the next reload tries again. A hide since (its count moved on) ends
    // this showing, and what its picture does then is no news.
    VilkoSproutKit::sharedInstance()->showPromoTileWithURL(
        *_imageURL, [weak = base::Weak<SproutKitService>(this), promo = promoDict(), hides = _hideCount](bool shown) {
            auto service = weak.lock();
            // Without the count, a late failure of a hidden tile's picture would clear
            // _GUIisShowing for a newer showing.
            if (!service || service->_hideCount != hides) return;
            if (shown)
                VDTally::trackEvent("X-Promo - Impression Icon on Home Screen", promo);
            else
                service->_GUIisShowing = false;
        });
}

// The state and the count change even with no tile up: the state stops a later showPromoTile, and
// the count tells fetches and pictures under way that a hide came between.
void SproutKitService::hidePromoTileAnimated(bool animated) {
    _state = SproutKitState::Hidden;
    ++_hideCount;
    if (_pendingShow) std::exchange(_pendingShow, nullptr)->cancel();
    if (_GUIisShowing) {
        _GUIisShowing = false;
        VilkoSproutKit::sharedInstance()->hidePromoTileAnimated(animated);
    }
}

void SproutKitService::openURL(const std::string& address, bool modally) {
    VilkoSproutKit::sharedInstance()->openURL(address, modally);
}

// Registers just the fields that are present. Without an attribution, an empty dictionary is
// registered.
void SproutKitService::trailAttributionChanged(TRLAttribution* attribution) {
    base::Value properties = base::Value::dictionary();
    if (attribution) {
        if (attribution->adgroup) properties.set("[Trail]-Adgroup", *attribution->adgroup);
        if (attribution->campaign) properties.set("[Trail]-Campaign", *attribution->campaign);
        if (attribution->creative) properties.set("[Trail]-Creative", *attribution->creative);
        if (attribution->network) properties.set("[Trail]-Network", *attribution->network);
    }
    VDTally::registerSuperProperties(properties);
}
