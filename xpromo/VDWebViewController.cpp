/*
 * Shows a web page over the game, from the request to the close, and tells the engine when it
 * appears and goes. Making the controller builds its view and wires the web view and the script
 * bridge to it; openURL then starts the load, which ends in recolouring the view or in an alert.
 * The close button, a dismissed alert, a custom link, a pause and the page's own request all lead
 * to closeWebView, which does its work once. It also clears _webView, so methods that can run
 * later check that pointer first.
 */
#include "xpromo/VDWebViewController.h"

#include "base/net/URLError.h"
#include "base/text/StringUtils.h"
#include "base/thread/DispatchQueue.h"
#include "host/Application.h"
#include "host/Window.h"
#include "xpromo/HTMLColors.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDDeviceInfo.h"
#include "xpromo/VDEngineShim.h"
#include "xpromo/VDUtils.h"

namespace {

// The value of the script is that of its last call, gc(). A page without the element gives null,
// and a result that holds no colour ends as white in backgroundColorFromWebView.
constexpr const char* kPageColourScript =
    "function gc() { var c = document.getElementById('container-wrap'); if (!c) return null; "
    "var s = window.getComputedStyle(c); return s.backgroundColor; } gc();";

host::Rect screenBounds() {
    if (host::Window* window = host::Window::keyWindow()) return window->bounds();
    return {{0, 0}, {480, 320}};
}

}  // namespace

base::Ref<VDWebViewController> VDWebViewController::controller() {
    base::Ref<host::WebView> webView = host::WebView::webViewWithFrame(screenBounds());
    if (!webView) return nullptr;
    base::Ref<VDWebViewController> controller = base::Ref<VDWebViewController>::adopt(new VDWebViewController);
    // Has to come before view(): loadView and viewDidLoad run from there and read _webView to
    // place it and to wire its delegate and bridge.
    controller->_webView = webView;
    (void)controller->view();  // the view and the bridge are made now
    return controller;
}

// Covers a controller that goes without having been closed. The notification centre, the alerts,
// the bridge and the web view were given a plain pointer to this object, so each must drop it
// here. After closeWebView the pointers are null and the alert list is empty, and those steps are
// passed over.
VDWebViewController::~VDWebViewController() {
    base::NotificationCenter::defaultCenter()->removeObserver(this);
    if (_resignCheck) _resignCheck->invalidate();
    for (const auto& alert : _failureAlerts) alert->setDelegate(nullptr);
    if (_bridge) {
        _bridge->setDelegate(nullptr);
        _bridge->detach();
    }
    if (_webView) {
        _webView->setDelegate(nullptr);
        _webView->setCloseHandler(nullptr);
    }
}

void VDWebViewController::loadView() {
    base::Ref<host::View> view = host::View::viewWithFrame(_webView ? _webView->frame() : screenBounds());
    if (_webView) view->addSubview(base::Ref<host::View>(_webView.get()));
    setView(view);
}

void VDWebViewController::viewDidLoad() {
    setPrefix("");
    setWantsFullScreenLayout(true);
    if (!_webView) return;
    _webView->setDelegate(this);
    _webView->loadingIndicator()->setColor(kLoadingIndicatorColor);
    // Closing the page's window is the close button.
    _webView->setCloseHandler([weak = base::Weak<VDWebViewController>(this)] {
        // The controller holds the web view, which holds this handler, so a strong reference here
        // would keep both alive for good. The locked one keeps the controller alive while it
        // closes.
        if (auto self = weak.lock()) self->closeWebView();
    });
    if (!_bridge) _bridge = VDWebViewBridge::bridgeWithWebView(_webView.get(), this);
}

void VDWebViewController::viewWillLayoutSubviews() {
    // A failed load takes the web view out of this view, and from then on its frame is left alone.
    if (_webView && _webView->superview() == view()) _webView->setFrame(view()->bounds());
}

// With the prefix "Shop" the engine hears InvokeOnShopWebViewWillAppear and
// InvokeOnShopWebViewDidDisappear. viewDidLoad sets the empty prefix, so another one must be set
// after the controller is made and before the view appears, when the first message goes out.
void VDWebViewController::setPrefix(const std::string& prefix) {
    VDDebug::log("Setting webview callback prefix: %s", prefix.c_str());
    _webViewDidAppearCallback = "InvokeOn" + prefix + "WebViewWillAppear";
    _webViewDidDisappearCallback = "InvokeOn" + prefix + "WebViewDidDisappear";
}

void VDWebViewController::openURL(const std::string& address) {
    _requestedAddress = vd_URLByAddingQueryParams(
        address, {{"showHomeButton", "true"}, {"in_app", "true"}, {"lang", VDDeviceInfo::language()}});
    if (!_webView) return;
    std::optional<base::URL> url = base::URL::fromString(_requestedAddress);
    // Addresses come from the server: only web pages are shown, never local files or other schemes.
    std::int64_t failure = 0;
    // An address that can't be parsed or has no scheme counts as bad, and a complete one that
    // isn't a web address as unsupported. The first test also guards the second, which reads the
    // parsed address.
    if (!url || !url->isAbsolute()) {
        failure = base::NSURLErrorBadURL;
    } else if (!url->isHTTP()) {
        failure = base::NSURLErrorUnsupportedURL;
    }
    if (failure) {
        // Reported later, as the web view reports its failures: the page is shown only after this
        // call, and its view would stand over an alert raised now, out of reach.
        base::DispatchQueue::main()->async([weak = base::Weak<VDWebViewController>(this), failure] {
            // By the time this runs the page may have been closed, which leaves _webView null, or
            // the controller may be gone; the failure is then dropped.
            auto self = weak.lock();
            if (self && self->_webView)
                self->webViewDidFailLoadWithError(self->_webView.get(), base::makeURLError(failure, std::nullopt, ""));
        });
        return;
    }
    _webView->loadRequest(*url);
    _webView->loadingIndicator()->startAnimating();
}

void VDWebViewController::sendEngineMessage(const std::string& method, const std::string& message) {
    VDDebug::log("Sending a message to the engine as VilkoSproutKit.%s()", method.c_str());
    VDEngineShim::sendMessageToGameObject(kVDEngineReceiver, method, message);
}

void VDWebViewController::viewWillAppear(bool) {
    sendEngineMessage(_webViewDidAppearCallback, "");
    // The view can appear more than once, and the flag keeps it from being registered twice.
    // closeWebView clears the flag when it removes the observer.
    if (!_observingResign) {
        _observingResign = true;
        base::NotificationCenter::defaultCenter()->addObserver(this, &VDWebViewController::applicationWillResignActive,
                                                               host::UIApplicationWillResignActiveNotification, nullptr);
    }
    // Each appearance starts with dismissal on pause turned on; the page can turn it off
    // afterwards through the bridge.
    _shouldDismissWebViewWhenPaused = true;
}

void VDWebViewController::viewDidAppear(bool) { VDDebug::log("viewDidAppear"); }

bool VDWebViewController::webViewShouldStartLoadWithRequest(host::WebView*, const base::URL& url,
                                                            host::WebViewNavigationType type) {
    // Loads that don't come from a clicked link, such as the one openURL starts, pass without a
    // look at their scheme.
    if (type != host::WebViewNavigationType::LinkClicked) return true;
    const std::string scheme = base::asciiLowercase(url.scheme());
    if (scheme == "http" || scheme == "https") return true;
    // Mail, telephone and store links are the host's to handle; the page closes.
    sendEngineMessage("OnWebViewCustomLink", url.absoluteString());
    // Closing comes after the link message, so the engine has the link before it hears that the
    // page went.
    closeWebView();
    return false;
}

host::Color VDWebViewController::backgroundColorFromWebView() {
    const std::string css = _webView ? _webView->stringByEvaluatingJavaScriptFromString(kPageColourScript) : "";
    if (css.empty()) return host::Color::whiteColor();
    return colorWithCSS(css).value_or(host::Color::whiteColor());
}

void VDWebViewController::webViewDidFinishLoad(host::WebView* webView) {
    VDDebug::log("Page loaded successfully");
    // Read once the page has loaded, since the script looks for an element of the document. The
    // web view, the page area and the view behind them get the same colour, so no edge shows
    // between them.
    const host::Color colour = backgroundColorFromWebView();
    webView->setBackgroundColor(colour);
    webView->setPageBackgroundColor(colour);
    view()->setBackgroundColor(colour);
    removeLoadingIndicator();
}

void VDWebViewController::removeLoadingIndicator() {
    if (!_webView) return;
    _webView->loadingIndicator()->stopAnimating();
    _webView->loadingIndicator()->removeFromSuperview();
}

void VDWebViewController::webViewDidFailLoadWithError(host::WebView*, const base::Error& error) {
    VDDebug::log("Could not load the web page");
    VDDebug::log("Reason: %s", error.description().c_str());
    // Makes closeWebView send "error" with the disappear message instead of an empty text.
    _errorWhenLoading = true;
    removeLoadingIndicator();
    // A cancelled load raises no alert and leaves the page up, and after the close there is
    // nothing left to report on.
    if (error.code() == base::NSURLErrorCancelled || _closed) return;
    // The page's window stands above the game's, so it goes first for the alert to be seen.
    if (_webView) _webView->removeFromSuperview();
    base::Ref<host::AlertView> alert =
        host::AlertView::alertWithTitle("Oh no!", error.localizedDescription(), this, "OK", {});
    // An alert that is shown closes the page when it is dismissed. One that can't be shown would
    // bring no such call, so the page closes at once.
    if (alert->show()) {
        _failureAlerts.push_back(alert);
    } else {
        closeWebView();
    }
}

void VDWebViewController::alertViewDidDismissWithButtonIndex(host::AlertView*, long) { closeWebView(); }

void VDWebViewController::applicationWillResignActive(base::Notification*) {
    // A check already under way covers further notifications, so one timer runs at a time.
    if (!_shouldDismissWebViewWhenPaused || _resignCheck) return;
    _resignCheck = base::Timer::scheduledTimerWithTimeInterval(
        kResignSettleTime, false, [weak = base::Weak<VDWebViewController>(this)](base::Timer*) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared first, so a later resign can start a new check and closeWebView below
            // doesn't invalidate the timer that is now firing.
            self->_resignCheck = nullptr;
            const bool focusWentToThePage = self->_webView && self->_webView->isPageActive();
            // The application also resigns when focus moves to the page itself, which must not
            // close it. The flag is read again because the page may have changed it during the
            // wait.
            if (self->_shouldDismissWebViewWhenPaused && !focusWentToThePage) self->closeWebView();
        });
}

void VDWebViewController::enableScroll(bool enabled) {
    if (!_webView) return;
    _webView->setBounces(enabled);
    _webView->setScrollEnabled(enabled);
}

void VDWebViewController::closeWebView() {
    // Once: a second close would tell the host twice that the page went.
    if (_closed) return;
    // Set before anything is taken down, so a call that comes back here from one of the steps
    // below returns at once.
    _closed = true;
    // Leaving the parent or running the block may drop the last outside reference; this one keeps
    // the members valid to the end of the method.
    base::Ref<VDWebViewController> keep(this);
    base::NotificationCenter::defaultCenter()->removeObserver(this);
    _observingResign = false;
    if (_resignCheck) std::exchange(_resignCheck, nullptr)->invalidate();
    // An alert still standing (the page closed some other way) would call this controller once gone.
    for (const auto& alert : std::exchange(_failureAlerts, {})) {
        // Cleared before the dismissal, which would otherwise report back to this controller in
        // the middle of its close.
        alert->setDelegate(nullptr);
        if (alert->isVisible()) alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    }
    if (_bridge) {
        _bridge->setDelegate(nullptr);
        _bridge->detach();
        _bridge = nullptr;
    }
    if (_webView) {
        // Cleared before the blank page and stopLoading, so neither can come back as a finished or
        // failed load.
        _webView->setDelegate(nullptr);
        _webView->setCloseHandler(nullptr);
        if (!_isModal) _webView->loadHTMLString("");
        _webView->stopLoading();
        _webView->removeFromSuperview();
        _webView = nullptr;
    }
    if (_isModal) {
        // Dismissed by its presenter, the page goes with whatever stands over it; asked of the page itself,
        // a dismissal takes away only what the page presents, leaving the page over the game.
        host::ViewController* presenter = presentingViewController();
        (presenter ? presenter : this)->dismissViewControllerAnimated(true);
    } else {
        view()->removeFromSuperview();
        removeFromParentViewController();
    }
    sendEngineMessage(_webViewDidDisappearCallback, _errorWhenLoading ? "error" : "");
    if (_deallocateBlock) {
        VDDebug::log("Running deallocateBlock");
        // Moved out before it runs, so the block may set a new one or release what it holds
        // without touching the function being run. The member is reset by hand because a
        // moved-from std::function is not certain to be empty.
        std::function<void()> block = std::move(_deallocateBlock);
        _deallocateBlock = nullptr;
        block();
    } else {
        VDDebug::log("Deallocate block was nil");
    }
}
