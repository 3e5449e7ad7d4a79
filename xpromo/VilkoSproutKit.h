// The library's screen side: the two corner tiles, the web page shown over the game, the library's
// fonts, and the "App Closed" timer kept across background and foreground. One process-wide
// instance, made on first use; only the cross-promotion service calls it. Main thread.
#pragma once

#include <functional>
#include <string>

#include "base/core/NotificationCenter.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/ViewController.h"
#include "xpromo/VDTileViewController.h"
#include "xpromo/VDWebViewController.h"

class VilkoSproutKit : public base::Object {
public:
    [[nodiscard]] static VilkoSproutKit* sharedInstance();
    // Registers a font file of the library's bundle with the process; false (and a debug line) when
    // it cannot.
    static bool registerCustomFontWithName(const std::string& fileName);

    // Opens the page in a new web view controller over the root view: presented when modal, else as a
    // child. The controller's two engine messages carry the prefix ("InvokeOn<prefix>WebViewWillAppear").
    // Without a display (no web view) or a key window, logs "No web view to open <address> in".
    void openURL(const std::string& address, bool modally) { openURL(address, modally, ""); }
    void openURL(const std::string& address, bool modally, const std::string& prefix);
    void closeWebView();
    // The page on screen, until it closes.
    [[nodiscard]] VDWebViewController* webViewController() const { return _webViewController.get(); }

    // shown as for VDPromoTileViewController::showPromoWithURL.
    void showPromoTileWithURL(const std::string& imageAddress, std::function<void(bool shown)> shown = nullptr);
    void hidePromoTileAnimated(bool animated);
    void showParentsTileAnimated(bool animated);
    void hideParentsTileAnimated(bool animated);
    [[nodiscard]] VDPromoTileViewController* promoTileViewController() const { return _promoTile.get(); }
    [[nodiscard]] VDParentsTileViewController* parentsTileViewController() const { return _parentsTile.get(); }

    // Tests: the tiles and the page are forgotten, so the next ones join the window of the next test.
    void resetForTesting();

    ~VilkoSproutKit() override;

private:
    VilkoSproutKit();
    void didEnterBackground(base::Notification*);
    void didBecomeActive(base::Notification*);
    // Presents the page that is still the open one over the top-most presented controller, once none is leaving.
    void presentPage(const base::Ref<VDWebViewController>& page);

    base::Ref<VDWebViewController> _webViewController;
    base::Ref<VDPromoTileViewController> _promoTile;
    base::Ref<VDParentsTileViewController> _parentsTile;
};
