#include "xpromo/VDTileViewController.h"

#include <algorithm>

#include "host/DeviceProfile.h"
#include "host/Picture.h"
#include "base/text/Log.h"
#include "host/Window.h"
#include "net/webimage/WIButtonWebCache.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDEngineShim.h"
#include "xpromo/VDParentalLock.h"
#include "xpromo/VDUtils.h"

namespace {

// The picture at another scale, as it came otherwise: an animation keeps its frames and their timing, a
// photo the orientation its EXIF gave it.
base::Ref<host::Picture> atScale(const base::Ref<host::Picture>& picture, float scale) {
    if (!picture->isAnimated()) return host::Picture::pictureWithImage(picture->bitmap(), scale, picture->orientation());
    std::vector<base::Ref<host::Picture>> frames;
    for (const base::Ref<host::Picture>& frame : picture->images()) frames.push_back(atScale(frame, scale));
    return host::Picture::animatedPictureWithFrames(std::move(frames), picture->duration());
}

}  // namespace

void VDTileViewController::setupTileViewController(VDTileViewController* tile) {
    host::Window* window = host::Window::keyWindow();
    host::ViewController* root = window ? window->rootViewController() : nullptr;
    if (!root) return;
    root->addChildViewController(base::Ref<host::ViewController>(tile));
    // The parental lock stands over everything while it is up: a tile made meanwhile goes in under it,
    // rather than over the dimmed game and in the way of the lock's touches.
    host::View* rootView = root->view();
    for (const base::Ref<host::View>& subview : rootView->subviews()) {
        if (dynamic_cast<VDParentalLock*>(subview.get())) {
            rootView->insertSubviewBelow(base::Ref<host::View>(tile->view()), subview.get());
            return;
        }
    }
    rootView->addSubview(base::Ref<host::View>(tile->view()));
}

bool VDTileViewController::joinKeyWindow() {
    if (!parentViewController()) setupTileViewController(this);
    return parentViewController() != nullptr;
}

base::Ref<VDPromoTileViewController> VDTileViewController::createPromoTile() {
    auto tile = base::make<VDPromoTileViewController>();
    setupTileViewController(tile.get());
    return tile;
}

base::Ref<VDParentsTileViewController> VDTileViewController::createParentsTile() {
    auto tile = base::make<VDParentsTileViewController>();
    setupTileViewController(tile.get());
    return tile;
}

void VDTileViewController::viewDidLoad() {
    view()->setFrame({});
    view()->setHidden(true);
    view()->setBackgroundColor(host::Color::clearColor());
    _button = host::Button::button();
    _button->setUserInteractionEnabled(false);
    _button->setBackgroundColor(host::Color::clearColor());
    _button->addAction([this](host::Control*, host::TouchEvent*) { buttonTapped(); }, host::ControlEventTouchUpInside);
    view()->addSubview(_button);
}

host::Size VDTileViewController::applicationSize() {
    const host::DeviceProfile profile = host::DeviceProfile::current();
    const float shorter = std::min(profile.screenSize.width, profile.screenSize.height);
    const float longer = std::max(profile.screenSize.width, profile.screenSize.height);
    const bool portrait = profile.orientation == host::InterfaceOrientation::Portrait ||
                          profile.orientation == host::InterfaceOrientation::PortraitUpsideDown;
    return portrait ? host::Size{shorter, longer} : host::Size{longer, shorter};
}

void VDTileViewController::willMoveToParentViewController(host::ViewController* parent) {
    const host::Size size = applicationSize();
    switch (_tileAlignment) {
        case VDTileAlignment::TopLeft: _anchor = {0, 0}; break;
        case VDTileAlignment::TopRight: _anchor = {size.width, 0}; break;
        case VDTileAlignment::BottomLeft: _anchor = {0, size.height}; break;
        case VDTileAlignment::BottomRight: _anchor = {size.width, size.height}; break;
    }
}

void VDTileViewController::buttonTapped() {
    // A touch the button tracks goes on to its end whatever happens meanwhile: one begun on a tile that
    // has since begun to go away (play is starting) is no tap.
    if (!_button->isUserInteractionEnabled()) return;
    VDEngineShim::sendMessageToGameObject(kVDEngineReceiver, _callback, "");
}

void VDPromoTileViewController::showPromoWithURL(const std::string& address, std::function<void(bool shown)> shown) {
    VDDebug::log("Showing promo with URL: %s", address.c_str());
    _stateVisible = true;
    (void)view();  // the button exists once the view is loaded
    wi_setImageWithURL(button(), base::URL::fromString(address), host::ControlStateNormal, nullptr, 0,
                       [weak = base::Weak<VDPromoTileViewController>(this), shown = std::move(shown)](
                           base::Ref<host::Picture> picture, const base::Error& error, WIImageCacheSource,
                           const std::optional<base::URL>&) {
                           if (auto tile = weak.lock()) tile->pictureArrived(picture, error, shown);
                       });
}

void VDPromoTileViewController::pictureArrived(const base::Ref<host::Picture>& picture, const base::Error& error,
                                               const std::function<void(bool shown)>& shown) {
    if (!_stateVisible) {
        VDDebug::log("State is hidden - won't show promo tile");
        return;
    }
    if (error || !picture) {
        base::log("Couldnt load promo image, not showing button: %s", error ? error.description().c_str() : "no picture");
        if (shown) shown(false);
        return;
    }
    // A tile made before there was a window goes into the one there is now (its corner is known from then on);
    // with none yet it shows nothing, as with a picture that cannot be loaded, and a later show tries again.
    if (!joinKeyWindow()) {
        base::log("No window to show the promo tile in");
        if (shown) shown(false);
        return;
    }
    // Shown as dense as the screen, one pixel of the picture to one of the screen, and the tile takes its size.
    const base::Ref<host::Picture> shownPicture = atScale(picture, host::DeviceProfile::current().scale);
    const float width = shownPicture->size().width;
    const float height = shownPicture->size().height;
    button()->setImage(shownPicture, host::ControlStateNormal);
    const host::Rect start{{anchor().x - width, anchor().y}, {width, height}};
    const host::Rect end{{start.origin.x, start.origin.y - height}, start.size};
    host::View* tileView = view();
    tileView->removeAllAnimations();
    tileView->setHidden(false);
    // Taps wait for the end of the slide: the tile's frame is already where it goes, and view animations do not
    // hold touches back, so a tap there while it still rises would land on a tile not yet drawn.
    button()->setUserInteractionEnabled(false);
    button()->setEnabled(true);
    tileView->setFrame(start);
    button()->setFrame({{0, 0}, start.size});
    VDDebug::log("Animate promo tile from: {{%g, %g}, {%g, %g}} to: {{%g, %g}, {%g, %g}}", start.origin.x,
                 start.origin.y, start.size.width, start.size.height, end.origin.x, end.origin.y, end.size.width,
                 end.size.height);
    host::View::animateWithDuration(kVDTileAnimationDuration, [tileView, end] { tileView->setFrame(end); },
                                    [weak = base::Weak<VDPromoTileViewController>(this)](bool finished) {
                                        auto tile = weak.lock();
                                        if (tile && finished && tile->_stateVisible) {
                                            tile->button()->setUserInteractionEnabled(true);
                                        }
                                    });
    if (shown) shown(true);
}

void VDPromoTileViewController::hidePromoAnimated(bool animated) {
    _stateVisible = false;
    host::View* tileView = view();
    button()->setUserInteractionEnabled(false);  // a sinking tile is on its way out
    host::Rect target = tileView->frame();
    target.origin.y += target.size.height;
    tileView->removeAllAnimations();
    auto putAway = [weak = base::Weak<VDPromoTileViewController>(this)] {
        if (auto tile = weak.lock()) {
            tile->view()->setHidden(true);
            tile->button()->setEnabled(false);
        }
    };
    if (!animated) {
        tileView->setFrame(target);
        putAway();
        return;
    }
    host::View::animateWithDuration(kVDTileAnimationDuration, [tileView, target] { tileView->setFrame(target); },
                                    [putAway](bool finished) {
                                        if (finished) putAway();
                                    });
}

void VDParentsTileViewController::showParents(bool) {
    joinKeyWindow();  // made before there was a window, it goes into the one there is now
    base::Ref<host::Picture> picture = bundleImageNamed("for_parents_button");
    const host::Size size = picture ? picture->size() : host::Size{};
    host::View* tileView = view();
    tileView->setFrame({anchor(), {size.width + 30, size.height + 20}});
    button()->setFrame({{0, 0}, tileView->frame().size});
    if (picture) button()->setImage(picture, host::ControlStateNormal);
    tileView->setHidden(false);
    // Taps wait for the end of the fade: the button's alpha is already 1, and view animations do not hold
    // touches back, so a tap while it still fades in would land on a tile hardly seen yet.
    button()->setUserInteractionEnabled(false);
    button()->setEnabled(true);
    button()->setAlpha(0);
    button()->removeAllAnimations();
    host::Button* tileButton = button();
    host::View::animateWithDuration(kVDTileAnimationDuration, [tileButton] { tileButton->setAlpha(1); },
                                    [weak = base::Weak<VDParentsTileViewController>(this)](bool finished) {
                                        auto tile = weak.lock();
                                        if (tile && finished) tile->button()->setUserInteractionEnabled(true);
                                    });
}

void VDParentsTileViewController::hideParents(bool) {
    button()->setUserInteractionEnabled(false);  // a fading tile is on its way out
    button()->removeAllAnimations();
    host::Button* tileButton = button();
    host::View::animateWithDuration(kVDTileAnimationDuration, [tileButton] { tileButton->setAlpha(0); },
                                    [weak = base::Weak<VDParentsTileViewController>(this)](bool finished) {
                                        auto tile = weak.lock();
                                        if (!tile || !finished) return;
                                        tile->view()->setHidden(true);
                                        tile->button()->setEnabled(false);
                                    });
}
