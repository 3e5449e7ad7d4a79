// One visit to one of the maker's pages (the promo page, the parents' page) in a full-screen web view.
// It adds the page's query parameters, tells the host through engine messages when the page comes
// and goes (so that the game pauses under it), refuses tapped links that are not web links (handing
// them to the host as "OnWebViewCustomLink"), closes the page when the app resigns active unless the
// page has a home button, colours itself like the page, and reports a failed load with an alert.
// The page talks to the app through a VDWebViewBridge. Made by the library's facade. Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"
#include "base/thread/Timer.h"
#include "host/AlertView.h"
#include "host/Color.h"
#include "host/ViewController.h"
#include "host/web/WebView.h"
#include "xpromo/VDWebViewBridge.h"

class VDWebViewController : public host::ViewController,
                            public host::WebViewDelegate,
                            public host::AlertViewDelegate,
                            public VDWebViewBridgeDelegate {
public:
    // A controller with its web view and bridge; null when no web view can be made (no display).
    [[nodiscard]] static base::Ref<VDWebViewController> controller();
    ~VDWebViewController() override;

    // The two engine messages become "InvokeOn<prefix>WebViewWillAppear" / "...WebViewDidDisappear".
    void setPrefix(const std::string& prefix);
    [[nodiscard]] const std::string& webViewDidAppearCallback() const { return _webViewDidAppearCallback; }
    [[nodiscard]] const std::string& webViewDidDisappearCallback() const { return _webViewDidDisappearCallback; }
    void setIsModal(bool modal) { _isModal = modal; }
    [[nodiscard]] bool isModal() const { return _isModal; }
    // Run once when the page closes.
    void setDeallocateBlock(std::function<void()> block) { _deallocateBlock = std::move(block); }

    // Loads the address with "showHomeButton", "in_app" and "lang" added to its query.
    void openURL(const std::string& address);
    // The address the page was asked to load (with its parameters).
    [[nodiscard]] const std::string& requestedAddress() const { return _requestedAddress; }

    [[nodiscard]] host::WebView* webView() const { return _webView.get(); }
    [[nodiscard]] VDWebViewBridge* bridge() const { return _bridge.get(); }
    [[nodiscard]] bool errorWhenLoading() const { return _errorWhenLoading; }
    [[nodiscard]] bool isClosed() const { return _closed; }
    // The page's "container-wrap" background, white when it has none.
    [[nodiscard]] host::Color backgroundColorFromWebView();

    // The close button's action.
    void close() { closeWebView(); }

    // What the page may ask.
    void enableScroll(bool enabled) override;
    void closeWebView() override;
    [[nodiscard]] bool shouldDismissWebViewWhenPaused() const override { return _shouldDismissWebViewWhenPaused; }
    void setShouldDismissWebViewWhenPaused(bool dismiss) override { _shouldDismissWebViewWhenPaused = dismiss; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillLayoutSubviews() override;

    bool webViewShouldStartLoadWithRequest(host::WebView* webView, const base::URL& url,
                                           host::WebViewNavigationType type) override;
    void webViewDidFinishLoad(host::WebView* webView) override;
    void webViewDidFailLoadWithError(host::WebView* webView, const base::Error& error) override;
    void alertViewDidDismissWithButtonIndex(host::AlertView* alert, long index) override;

    // Closes the page unless it has a home button. On a desktop the page's own window takes the focus
    // from the game's when it shows, which the game hears as resigning active: a resign after which the
    // page's window holds the focus (looked at once both windows have heard of the change) is no leaving.
    void applicationWillResignActive(base::Notification*);
    static constexpr double kResignSettleTime = 0.25;

    // The loading indicator's colour.
    static constexpr host::Color kLoadingIndicatorColor{74 / 255.f, 190 / 255.f, 251 / 255.f, 1};

private:
    VDWebViewController() = default;
    void removeLoadingIndicator();
    void sendEngineMessage(const std::string& method, const std::string& message);

    base::Ref<host::WebView> _webView;
    base::Ref<VDWebViewBridge> _bridge;
    base::Ref<base::Timer> _resignCheck;
    // The "Oh no!" alerts of failed loads: they speak of this page and go when it closes.
    std::vector<base::Ref<host::AlertView>> _failureAlerts;
    std::function<void()> _deallocateBlock;
    std::string _webViewDidAppearCallback;
    std::string _webViewDidDisappearCallback;
    std::string _requestedAddress;
    bool _isModal = false;
    bool _errorWhenLoading = false;
    bool _shouldDismissWebViewWhenPaused = false;
    bool _observingResign = false;
    bool _closed = false;
};
