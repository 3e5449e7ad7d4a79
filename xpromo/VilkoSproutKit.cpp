#include "xpromo/VilkoSproutKit.h"

#include <fontconfig/fontconfig.h>

#include "base/fs/Bundle.h"
#include "base/text/Log.h"
#include "host/Application.h"
#include "host/Window.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDDelayedCall.h"
#include "xpromo/VDTally.h"
#include "xpromo/VDUtils.h"

namespace {

host::ViewController* rootViewController() {
    host::Window* window = host::Window::keyWindow();
    return window ? window->rootViewController() : nullptr;
}

}  // namespace

VilkoSproutKit* VilkoSproutKit::sharedInstance() {
    // Lives for the process: its first use registers the library's fonts.
    static VilkoSproutKit* instance = [] {
        registerCustomFontWithName("VAGRoundedStd-Black.otf");
        registerCustomFontWithName("VAGRoundedStd-Light.otf");
        return new VilkoSproutKit();
    }();
    return instance;
}

bool VilkoSproutKit::registerCustomFontWithName(const std::string& fileName) {
    base::Ref<base::Bundle> bundle = VDUtils::frameworkBundle();
    const std::filesystem::path path = bundle ? bundle->pathForResource(fileName, "") : std::filesystem::path();
    if (path.empty()) {
        VDDebug::log("Failed to load font: %s is not in the library's bundle", fileName.c_str());
        return false;
    }
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
        VDDebug::log("Failed to load font: %s could not be read", path.c_str());
        return false;
    }
    return true;
}

VilkoSproutKit::VilkoSproutKit() {
    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &VilkoSproutKit::didEnterBackground, host::UIApplicationDidEnterBackgroundNotification, nullptr);
    center->addObserver(this, &VilkoSproutKit::didBecomeActive, host::UIApplicationDidBecomeActiveNotification, nullptr);
}

VilkoSproutKit::~VilkoSproutKit() { base::NotificationCenter::defaultCenter()->removeObserver(this); }

void VilkoSproutKit::openURL(const std::string& address, bool modally, const std::string& prefix) {
    host::ViewController* root = rootViewController();
    base::Ref<VDWebViewController> controller = root ? VDWebViewController::controller() : nullptr;
    if (!controller) {
        base::log("No web view to open %s in", address.c_str());
        return;
    }
    _webViewController = controller;
    controller->view()->setFrame(root->view()->bounds());
    controller->setIsModal(modally);
    controller->setPrefix(prefix);
    controller->setDeallocateBlock([weak = base::Weak<VilkoSproutKit>(this), page = controller.get()] {
        VDDebug::log("Deallocating webview controller from VilkoSproutKit");
        // Only the page that closes is forgotten: a newer one may have replaced it.
        if (auto kit = weak.lock(); kit && kit->_webViewController.get() == page) kit->_webViewController = nullptr;
    });
    controller->openURL(address);
    VDDebug::log("Is modal? %s", modally ? "YES" : "NO");
    if (modally) {
        presentPage(controller);
    } else {
        // A child's view joining the window is its appearing: the page pauses the game as a presented one does.
        root->addChildViewController(controller);
        controller->beginAppearanceTransition(true, false);
        root->view()->addSubview(base::Ref<host::View>(controller->view()));
        controller->endAppearanceTransition();
        controller->didMoveToParentViewController(root);
    }
}

void VilkoSproutKit::presentPage(const base::Ref<VDWebViewController>& page) {
    host::ViewController* root = rootViewController();
    // Closed or replaced while it waited, or no window left to show it in.
    if (!root || _webViewController.get() != page.get()) return;
    // Over whatever stands presented already (a survey, a takeover): a controller presents one at a time. One on
    // its way out is no place for the page, which would stay on screen over a presenter that has gone: the page
    // comes once it has gone, over what stays.
    host::ViewController* top = root;
    while (host::ViewController* next = top->presentedViewController()) {
        if (next->isBeingDismissed()) {
            VDDelayedCall::after(0, [weak = base::Weak<VilkoSproutKit>(this), page] {
                if (auto kit = weak.lock()) kit->presentPage(page);
            });
            return;
        }
        top = next;
    }
    top->presentViewController(page, false);
}

void VilkoSproutKit::closeWebView() {
    if (_webViewController) base::Ref<VDWebViewController>(_webViewController)->closeWebView();
}

void VilkoSproutKit::showPromoTileWithURL(const std::string& imageAddress, std::function<void(bool shown)> shown) {
    if (!_promoTile) _promoTile = VDTileViewController::createPromoTile();
    _promoTile->showPromoWithURL(imageAddress, std::move(shown));
}

void VilkoSproutKit::hidePromoTileAnimated(bool animated) {
    if (_promoTile) _promoTile->hidePromoAnimated(animated);
}

void VilkoSproutKit::showParentsTileAnimated(bool animated) {
    if (!_parentsTile) _parentsTile = VDTileViewController::createParentsTile();
    _parentsTile->showParents(animated);
}

void VilkoSproutKit::hideParentsTileAnimated(bool animated) {
    if (_parentsTile) _parentsTile->hideParents(animated);
}

void VilkoSproutKit::didEnterBackground(base::Notification*) { VDTally::trackEvent("App Closed"); }

void VilkoSproutKit::didBecomeActive(base::Notification*) { VDTally::timeEvent("App Closed"); }

void VilkoSproutKit::resetForTesting() {
    for (host::ViewController* tile : {static_cast<host::ViewController*>(_promoTile.get()),
                                       static_cast<host::ViewController*>(_parentsTile.get())}) {
        if (!tile) continue;
        tile->view()->removeFromSuperview();
        tile->removeFromParentViewController();
    }
    _promoTile = nullptr;
    _parentsTile = nullptr;
    // A page left open goes without telling anyone.
    if (base::Ref<VDWebViewController> page = std::exchange(_webViewController, nullptr)) {
        if (host::ViewController* presenter = page->presentingViewController()) presenter->dismissViewControllerAnimated(false);
        page->view()->removeFromSuperview();
        page->removeFromParentViewController();
    }
}
