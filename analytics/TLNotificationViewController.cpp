/*
 * Runs the two in-app notification screens: a full-screen takeover card and a mini bar that slides
 * up from the bottom of the top view. Both read the notification once, when their view loads, so
 * it has to be set before that. Layout then places the views from the current bounds, and gestures
 * and buttons report to the delegate, with true for accepting and false for closing. Neither
 * screen hides itself after such a report: that takes a call to hideWithAnimation. In the mini
 * bar, _position holds the resting centre and _canPan and _isBeingDismissed decide whether layout
 * and drags may move the bar.
 */
#include "analytics/TLNotificationViewController.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "analytics/TLImageEffects.h"
#include "analytics/detail/DisplayDelay.h"
#include "host/DeviceProfile.h"
#include "host/Window.h"

// Null without a notification or without image bytes, and both screens go on without a picture
// then. No cancellation is passed to image(), so a first download holds up the calling thread
// until it ends.
base::Ref<host::Picture> TLNotificationViewController::notificationPicture() const {
    if (!_notification) return nullptr;
    const std::optional<base::Data> data = _notification->image();
    if (!data) return nullptr;
    return host::Picture::pictureWithImage(host::Image::imageWithData(*data), 2.0f);
}

// --- takeover

namespace {

// The least height a takeover's picture keeps on a short screen, where it gives up height to the texts below it.
constexpr float kMinimumPictureHeight = 40;
// The column below the picture, top to bottom: one set of numbers both lays it out and says how much room it needs.
constexpr float kTitleGap = 12;     // picture to title
// Together the gaps, title, button and bottom margin take 114 points. With the tallest body, 80
// points, the column needs 194.
constexpr float kTitleHeight = 28;
constexpr float kBodyGap = 6;       // title to body
constexpr float kButtonGap = 18;    // body to call to action
constexpr float kButtonHeight = 34;
constexpr float kBottomMargin = 16;

}  // namespace

base::Ref<TLTakeoverNotificationViewController> TLTakeoverNotificationViewController::controller() {
    return base::make<TLTakeoverNotificationViewController>();
}

// Builds the view tree with empty frames, since viewWillLayoutSubviews sets them once the bounds
// are known. The texts and pictures follow in viewDidLoad, which needs the views made here.
void TLTakeoverNotificationViewController::loadView() {
    // The card's layout: the screen's picture, the dark backdrop, the picture area, title, body and buttons.
    const host::Size screen = host::DeviceProfile::current().screenSize;
    auto root = host::View::viewWithFrame({{0, 0}, screen});
    root->setBackgroundColor(host::Color::blackColor());

    _backgroundImageView = host::ImageView::imageViewWithImage(nullptr);
    _bgMask = TLBgRadialGradientView::viewWithFrame({});
    _imageDragView = host::View::viewWithFrame({});
    _imageAlphaMaskView = TLAlphaMaskView::viewWithFrame({});
    _imageAlphaMaskView->setBackgroundColor(host::Color::whiteColor());
    _imageView = host::ImageView::imageViewWithImage(nullptr);
    _imageView->setBackgroundColor(host::Color::colorWithWhite(0.2f, 1));
    // The masked white view goes in before the picture and so lies behind it: just the part
    // reaching past the picture's lower edge can show.
    _imageDragView->addSubview(_imageAlphaMaskView);
    _imageDragView->addSubview(_imageView);

    _titleView = host::Label::labelWithFrame({});
    _titleView->setFont(host::Font::boldSystemFontOfSize(21));
    _titleView->setTextColor(host::Color::whiteColor());
    _titleView->setTextAlignment(host::TextAlignment::Center);

    _bodyView = host::Label::labelWithFrame({});
    _bodyView->setFont(host::Font::systemFontOfSize(15));
    _bodyView->setTextColor(host::Color::colorWithWhite(0.8f, 1));
    _bodyView->setTextAlignment(host::TextAlignment::Center);
    // Goes with the limit of 80 points that the layout puts on the body's height; change the two
    // together.
    _bodyView->setNumberOfLines(4);

    _okayButton = TLActionButton::buttonWithFrame({});
    _okayButton->setTitle("Okay", host::ControlStateNormal);
    _okayButton->setTitleColor(host::Color::whiteColor(), host::ControlStateNormal);
    _okayButton->setTitleFont(host::Font::boldSystemFontOfSize(16));
    _okayButton->setContentEdgeInsets({8, 24, 8, 24});

    _closeButton = host::Button::buttonWithFrame({});
    _closeButton->setTitle("\u00D7", host::ControlStateNormal);
    _closeButton->setTitleFont(host::Font::systemFontOfSize(30));
    _closeButton->setTitleColor(host::Color::colorWithWhite(1, 0.8f), host::ControlStateNormal);
    _closeButton->setTitleColor(host::Color::colorWithWhite(1, 0.4f), host::ControlStateHighlighted);

    // The order is back to front. The close button comes last, so that no other view of the card
    // covers it or takes its touches.
    for (const base::Ref<host::View>& view :
         {base::Ref<host::View>(_backgroundImageView), _bgMask, _imageDragView, base::Ref<host::View>(_titleView),
          base::Ref<host::View>(_bodyView), base::Ref<host::View>(_okayButton), base::Ref<host::View>(_closeButton)}) {
        root->addSubview(view);
    }
    setView(root);
}

// Fills the views from the notification. Without a picture, _imageWidth and _imageHeight keep the
// values they had, and an empty call to action leaves the "Okay" title from loadView.
void TLTakeoverNotificationViewController::viewDidLoad() {
    _backgroundImageView->setImage(_backgroundImage);
    if (_notification) {
        if (base::Ref<host::Picture> picture = notificationPicture()) {
            _imageWidth = picture->size().width;
            _imageHeight = picture->size().height;
            _imageView->setImage(picture);
        }
        _titleView->setText(_notification->title());
        _bodyView->setText(_notification->body());
        if (!_notification->callToAction().empty()) {
            _okayButton->setTitle(_notification->callToAction(), host::ControlStateNormal);
            _okayButton->sizeToFit();
        }
    }
    _imageView->setContentMode(host::ContentMode::ScaleAspectFill);
    _imageView->setClipsToBounds(true);
    _imageView->setShadowOffset({0, 0});
    _imageView->setShadowOpacity(1.0f);
    _imageView->setShadowRadius(5.0f);
    _imageView->setShadowColor(host::Color::blackColor());

    // The controller holds the view, and the view's controls hold these actions. A strong
    // reference here would close a cycle and keep the controller alive for good.
    base::Weak<TLTakeoverNotificationViewController> weak(this);
    _okayButton->addAction([weak](host::Control*, host::TouchEvent*) {
        if (auto self = weak.lock()) self->pressedOkay();
    }, host::ControlEventTouchUpInside);
    _closeButton->addAction([weak](host::Control*, host::TouchEvent*) {
        if (auto self = weak.lock()) self->pressedClose();
    }, host::ControlEventTouchUpInside);
    auto pan = base::make<host::PanGestureRecognizer>();
    pan->addAction([weak](host::GestureRecognizer* gesture) {
        if (auto self = weak.lock()) self->didPan(gesture);
    });
    // The recognizer sits on the full-width area around the picture, which stays put while the
    // picture itself is dragged.
    _imageDragView->addGestureRecognizer(pan);
}

// Runs on each layout pass and works out the frames afresh from the bounds, going down from the
// picture to the button. Only a picture being dragged keeps its place.
void TLTakeoverNotificationViewController::viewWillLayoutSubviews() {
    const host::Rect b = view()->bounds();
    const float W = b.size.width, H = b.size.height;
    _backgroundImageView->setFrame(b);
    _bgMask->setFrame(b);
    const host::Rect close{{W - 52, 12}, {44, 44}};
    _closeButton->setFrame(close);

    // The picture keeps its aspect within the space the card has for it. On a short screen it begins beside the
    // close mark, so it stays that far in from both sides: a wide one would run under the mark. Below it come the
    // title, the body (four lines at most) and the call to action above the bottom margin: on a short screen a tall
    // picture gives up height to them (down to kMinimumPictureHeight), or the button would cover the body's lines.
    const float top = std::max(std::floor(H * 0.12f), 30.0f);
    // The close mark ends at y = 56, so a picture starting above 64 keeps 60 points clear on both
    // sides, otherwise 20. A height of 480 puts top at 57 and gives 60; a height of 568 puts it at
    // 68 and gives 20.
    const float clear = top < close.maxY() + 8 ? W - close.minX() + 8 : 20;
    const float bodyHeight = std::min(_bodyView->sizeThatFits({W - 40, FLT_MAX}).height, 80.0f);
    const float below = kTitleGap + kTitleHeight + kBodyGap + bodyHeight + kButtonGap + kButtonHeight + kBottomMargin;
    // The drag area starts at top - 10 and is 20 taller than the picture, so it ends at top + 10
    // plus the picture's height. With H = 320 and a body of 80, top is 38 and the picture gets 320
    // - 48 - 194 = 78 points, less than the 134.4 that the 42% limit would allow.
    const float pictureRoom = std::max(H - (top + 10) - below, kMinimumPictureHeight);
    float pw = _imageWidth, ph = _imageHeight;
    // The smallest of four factors wins: no enlargement, the width between the margins, 42% of the
    // height, and the room left by the texts. The lower bound of 1 on the divisors avoids dividing
    // by zero when there is no picture.
    const float fit = std::min({1.0f, (W - 2 * clear) / std::max(pw, 1.0f), H * 0.42f / std::max(ph, 1.0f),
                                pictureRoom / std::max(ph, 1.0f)});
    pw = std::floor(pw * fit), ph = std::floor(ph * fit);
    _imageDragView->setFrame({{0, top - 10}, {W, ph + 20}});
    // Setting the frame in the middle of a drag would pull the picture from under the finger.
    if (!_touching) _imageView->setFrame({{std::floor((W - pw) / 2), 10}, {pw, ph}});
    // Covers the lower half of the picture's place and 8 points below it. It follows the resting
    // place, not a picture being dragged.
    _imageAlphaMaskView->setFrame({{std::floor((W - pw) / 2), 10 + ph * 0.5f}, {pw, ph * 0.5f + 8}});

    float y = _imageDragView->frame().maxY() + kTitleGap;
    _titleView->setFrame({{20, y}, {W - 40, kTitleHeight}});
    y += kTitleHeight + kBodyGap;
    _bodyView->setFrame({{20, y}, {W - 40, bodyHeight}});
    y += bodyHeight + kButtonGap;

    // The title's natural width has to be measured again here, because the frame set below
    // overwrites the bounds on each pass.
    _okayButton->sizeToFit();
    // A long call to action is cut short within the card's margins, never wider than the screen.
    const float bw = std::min(std::max(_okayButton->bounds().size.width, 150.0f), W - 40), bh = kButtonHeight;
    // When the picture is already at its least height the column can still be too long. The button
    // is then held above the bottom margin instead of leaving the screen.
    _okayButton->setFrame({{std::floor((W - bw) / 2), std::min(y, H - bh - kBottomMargin)}, {bw, bh}});
}

// Hides the six views that viewDidAppear fades in. The two belong together: a view added to this
// list alone would stay invisible.
void TLTakeoverNotificationViewController::viewWillAppear(bool) {
    for (host::View* v : {_bgMask.get(), static_cast<host::View*>(_imageView.get()), static_cast<host::View*>(_titleView.get()),
                          static_cast<host::View*>(_bodyView.get()), static_cast<host::View*>(_okayButton.get()),
                          static_cast<host::View*>(_closeButton.get())}) {
        v->setAlpha(0);
    }
}

void TLTakeoverNotificationViewController::viewDidAppear(bool) {
    const host::AffineTransform shrunk =
        host::AffineTransform::scale(0.9f, 0.9f).concat(host::AffineTransform::translation(0, 10));
    host::View* const card[] = {_imageView.get(), _titleView.get(), _bodyView.get(), _okayButton.get()};
    // The shrunken state is set outside the animation block, so it applies at once and serves as
    // the starting point for the move to identity.
    for (host::View* v : card) v->setTransform(shrunk);
    host::View::animateWithDuration(0.2, 0, host::AnimationOptionCurveEaseOut, [&] {
        for (host::View* v : card) {
            v->setTransform(host::AffineTransform::identity());
            v->setAlpha(1);
        }
        _bgMask->setAlpha(1);
    });
    // The close button starts 0.15 seconds after the card and is fully visible at 0.35 seconds.
    host::View::animateWithDuration(0.2, 0.15, host::AnimationOptionCurveEaseOut, [&] {
        _closeButton->setTransform(host::AffineTransform::identity());
        _closeButton->setAlpha(1);
    });
}

void TLTakeoverNotificationViewController::pressedOkay() {
    if (_delegate) _delegate->notificationController(this, true);
}

void TLTakeoverNotificationViewController::pressedClose() {
    if (_delegate) _delegate->notificationController(this, false);
}

// Lets the picture follow the finger with resistance and glide back on release. Nothing is
// reported to the delegate, so a drag does not close the card.
void TLTakeoverNotificationViewController::didPan(host::GestureRecognizer* gesture) {
    auto* pan = static_cast<host::PanGestureRecognizer*>(gesture);
    if (pan->numberOfTouches() == 1) {
        if (pan->state() == host::GestureRecognizerState::Began) {
            _viewStart = _imageView->center();
            _touching = true;
        } else if (pan->state() == host::GestureRecognizerState::Changed && _touching) {
            const host::Point t = pan->translationInView(view());
            // Computed from the centre stored at the start, so the steps do not add up errors. A
            // finger 100 points away moves the picture by 30.
            _imageView->setCenter({_viewStart.x + 0.3f * t.x, _viewStart.y + 0.3f * t.y});
        }
    }
    // Checked outside the one-touch test, because the fingers may already be lifted when the
    // gesture ends. A gesture that did not begin with one touch never sets _touching and is
    // ignored here.
    const bool over = pan->state() == host::GestureRecognizerState::Ended ||
                      pan->state() == host::GestureRecognizerState::Cancelled;
    if (_touching && over) {
        _touching = false;
        const host::Point now = _imageView->center();
        const double distance = std::hypot(now.x - _viewStart.x, now.y - _viewStart.y);
        // The way back runs at 500 points per second on average: 30 points take 0.06 seconds.
        host::View::animateWithDuration(distance / 500, 0, host::AnimationOptionCurveEaseOut,
                                        [&] { _imageView->setCenter(_viewStart); });
    }
}

void TLTakeoverNotificationViewController::hideWithAnimation(bool animated, std::function<void()> completion) {
    dismissViewControllerAnimated(animated, std::move(completion));
}

// --- mini

base::Ref<TLMiniNotificationViewController> TLMiniNotificationViewController::controller() {
    return base::make<TLMiniNotificationViewController>();
}

namespace {

// The least room kept between the body's lines and the bar's top and bottom edges.
constexpr float kMiniTextMargin = 4;

// The size of the view the bar lives in: its superview, or the top view while showing.
host::Size parentSize(const host::View* reference) {
    // Without a superview the size is zero, so a layout before the bar is shown works with an
    // empty parent instead of dereferencing null.
    return reference ? reference->bounds().size : host::Size{};
}

}  // namespace

// Builds the bar's contents and its gestures. The picture and the ring start with empty bounds and
// stay unseen until animateImage makes them grow.
void TLMiniNotificationViewController::viewDidLoad() {
    _canPan = true;
    _isBeingDismissed = false;
    host::View* root = view();
    root->setClipsToBounds(true);

    _imageView = host::ImageView::imageViewWithImage(nullptr);
    _imageView->setFrame({});
    _imageView->setClipsToBounds(true);
    // Round: the corner radius is held to half the side while the picture grows.
    _imageView->setCornerRadius(20);
    _bodyLabel = host::Label::labelWithFrame({});
    _bodyLabel->setTextColor(host::Color::whiteColor());
    _bodyLabel->setBackgroundColor(host::Color::clearColor());
    _bodyLabel->setFont(host::Font::systemFontOfSize(14));
    _bodyLabel->setLineBreakMode(host::LineBreakMode::WordWrap);
    _bodyLabel->setNumberOfLines(0);

    // A colour set beforehand wins, then the application's primary colour, then the dark effect
    // colour. The result is dereferenced below without a check, so the last of these has to yield
    // a colour.
    if (!_backgroundColor) _backgroundColor = tl_applicationPrimaryColor();
    if (!_backgroundColor) _backgroundColor = tl_darkEffectColor();
    root->setBackgroundColor(_backgroundColor->colorWithAlphaComponent(0.95f));

    if (_notification) {
        base::Ref<host::Picture> picture = notificationPicture();
        _imageView->setImage(picture);
        _imageView->setHidden(!picture);
        _bodyLabel->setText(_notification->body());
        _bodyLabel->setHidden(_notification->body().empty());
    }
    _circleLayer = CircleLayer::layer();
    _circleLayer->setContentScaleFactor(host::DeviceProfile::current().scale);
    _circleLayer->setNeedsDisplay();

    root->addSubview(_imageView);
    root->addSubview(_bodyLabel);
    root->addSubview(_circleLayer);
    // A placeholder: showWithAnimation gives the bar its real width and height once the parent is
    // known.
    root->setFrame({{0, 0}, {0, 30}});

    base::Weak<TLMiniNotificationViewController> weak(this);
    auto tap = base::make<host::TapGestureRecognizer>();
    tap->setNumberOfTouchesRequired(1);
    tap->addAction([weak](host::GestureRecognizer* g) {
        if (auto self = weak.lock()) self->didTap(g);
    });
    auto pan = base::make<host::PanGestureRecognizer>();
    pan->addAction([weak](host::GestureRecognizer* g) {
        if (auto self = weak.lock()) self->didPan(g);
    });
    root->addGestureRecognizer(tap);
    root->addGestureRecognizer(pan);
}

// Looks through the key window's direct subviews from the last, which is drawn on top, to the
// first. Null when there is no key window or when no visible subview is large enough.
host::View* TLMiniNotificationViewController::getTopView() {
    host::Window* window = host::Window::keyWindow();
    if (!window) return nullptr;
    const auto& subviews = window->subviews();
    // A view smaller than the bar's picture (a line across the window, say) cannot hold the bar: in it the bar
    // would hang outside the screen, an empty box that still answers taps.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        host::View* view = it->get();
        const host::Rect frame = view->frame();
        if (!view->isHidden() && view->alpha() > 0 && frame.size.width >= BarHeight && frame.size.height >= BarHeight) {
            return view;
        }
    }
    return nullptr;
}

// The turn in radians for an interface orientation: half a turn upside down, a quarter turn either
// way for landscape, and 0 for the rest.
double TLMiniNotificationViewController::angleForInterfaceOrientation(host::InterfaceOrientation orientation) {
    switch (orientation) {
        case host::InterfaceOrientation::PortraitUpsideDown: return M_PI;
        case host::InterfaceOrientation::LandscapeLeft: return M_PI_2;
        case host::InterfaceOrientation::LandscapeRight: return -M_PI_2;
        default: return 0;
    }
}

// Slides the bar in from below the parent's bottom edge. Without a suitable top view it returns
// with the bar detached and no animation started, and the caller is not told.
void TLMiniNotificationViewController::showWithAnimation() {
    host::View* bar = view();
    bar->removeFromSuperview();
    host::View* top = getTopView();
    if (!top) return;
    top->addSubview(base::Ref<host::View>(bar));
    // Drags are refused during the slide, since they are measured from _position, which gets its
    // resting value only in the completion below.
    _canPan = false;
    const host::Size parent = parentSize(top);
    bar->setFrame({{0, parent.height}, {parent.width, ViewHeight}});
    _position = bar->center();
    // A strong reference on purpose: it keeps the controller alive through the slide and the
    // delayed picture animation, even if the caller lets go of it.
    base::Ref<TLMiniNotificationViewController> self(this);
    host::View::animateWithDuration(0.1, [&] {
        // The frame is ViewHeight tall, but its top edge stops BarHeight above the parent's bottom
        // edge, so no more than BarHeight of it is in view at rest.
        bar->setFrame({{0, parent.height - BarHeight}, {parent.width, ViewHeight}});
    }, [self](bool) {
        self->_position = self->view()->center();
        tally::detail::performAfterDisplayDelay(0.1, [self] { self->animateImage(); });
        self->_canPan = true;
    });
}

void TLMiniNotificationViewController::animateImage() {
    // With a padding of 2.5 the ring's view measures 45 points against the picture's 40. Both
    // start from their current bounds, so they grow from nothing the first time and stay still if
    // they already have their full size.
    const float ring = 40 + 2 * _circleLayer->circlePadding();
    ElasticEaseOutAnimation::animationWithStartValue(_circleLayer->bounds(), {{0, 0}, {ring, ring}}, 0.5)
        ->runOnBoundsOfView(_circleLayer.get());
    ElasticEaseOutAnimation::animationWithStartValue(_imageView->bounds(), {{0, 0}, {40, 40}}, 0.5)
        ->runOnBoundsOfView(_imageView.get());
}

void TLMiniNotificationViewController::viewWillLayoutSubviews() {
    host::View* bar = view();
    const host::Size parent = parentSize(bar->superview());
    const host::Rect rest{{0, parent.height - BarHeight}, {parent.width, ViewHeight}};
    // A layout neither undoes a drag nor the slide out, and a frame already in place keeps its animation.
    if (!_isBeingDismissed && bar->frame() != rest && !(_canPan && bar->center() != _position)) {
        bar->setFrame(rest);
        _position = bar->center();
    }
    // Only the centres are set, because animateImage is in charge of the bounds: setting frames
    // here would cut the growth short.
    _imageView->setCenter({BarHeight / 2, BarHeight / 2});
    _circleLayer->setCenter(_imageView->center());
    _circleLayer->setNeedsDisplay();

    // The widest the text may be. The label starts at x = BarHeight, and a bar 320 points wide
    // leaves it 242.5.
    const float limit = bar->bounds().size.width - 77.5f;
    host::Size text = _bodyLabel->text().empty() ? host::Size{} : _bodyLabel->sizeThatFits({limit, FLT_MAX});
    // A body taller than the bar keeps within it, where the label draws the whole lines that fit: centred
    // on the bar at its full height, it ran over both edges of the bar, its first and last lines cut through.
    text.height = std::min(text.height, BarHeight - 2 * kMiniTextMargin);
    // Centred in the height of the bar, then raised by 2 points. Rounding up keeps the measured
    // text from losing part of a line to a fraction of a point.
    _bodyLabel->setFrame({{BarHeight, std::ceil((BarHeight - text.height) / 2) - 2},
                          {std::ceil(text.width), std::ceil(text.height)}});
}

// Slides the bar out, detaches it and then calls completion. If a hide has already begun, the call
// returns at once and its completion is dropped, so callers must not wait for it.
void TLMiniNotificationViewController::hideWithAnimation(bool animated, std::function<void()> completion) {
    _canPan = false;
    if (_isBeingDismissed) return;
    _isBeingDismissed = true;
    host::View* bar = view();
    const host::Size parent = parentSize(bar->superview());
    const host::Rect gone{{0, parent.height}, {parent.width, ViewHeight}};
    base::Ref<TLMiniNotificationViewController> self(this);
    // Holds the controller until the bar is gone. The bar is detached first, so completion may
    // already show another notification in its place.
    auto done = [self, completion = std::move(completion)](bool) {
        self->view()->removeFromSuperview();
        if (completion) completion();
    };
    if (!animated) {
        // A slide still running would go on moving the bar on screen, so it is stopped before the
        // final frame is set. Completion then runs before this method returns.
        bar->removeAllAnimations();
        bar->setFrame(gone);
        done(true);
        return;
    }
    host::View::animateWithDuration(0.5, [&] { bar->setFrame(gone); }, std::move(done));
}

// Taps count as accepting the notification. They are ignored once the bar is leaving, so a late
// tap cannot report a second answer.
void TLMiniNotificationViewController::didTap(host::GestureRecognizer* gesture) {
    if (!_isBeingDismissed && gesture->state() == host::GestureRecognizerState::Ended && _delegate) {
        _delegate->notificationController(this, true);
    }
}

// Drags the bar up or down and decides on release whether it is dismissed. Once hideWithAnimation
// clears _canPan, the remaining events of a drag are ignored and cannot disturb the slide out.
void TLMiniNotificationViewController::didPan(host::GestureRecognizer* gesture) {
    if (!_canPan) return;
    host::View* bar = view();
    switch (gesture->state()) {
        case host::GestureRecognizerState::Began:
            if (gesture->numberOfTouches() == 1) _panStartPoint = gesture->locationInView(nullptr);
            break;
        case host::GestureRecognizerState::Changed: {
            // The location is not taken relative to the bar, which moves with the drag and would
            // distort the distance.
            const float dy = gesture->locationInView(nullptr).y - _panStartPoint.y;
            // Downwards the bar moves twice as far as the finger, upwards a tenth: 30 points down
            // shift it by 60, 30 points up by 3.
            bar->setCenter({bar->center().x, _position.y + (dy > 0 ? dy * 2.0f : dy * 0.1f)});
            break;
        }
        case host::GestureRecognizerState::Ended:
        case host::GestureRecognizerState::Cancelled:
            // The bar has to be more than half of BarHeight below its rest, which the doubling
            // turns into a finger travel of over a quarter of BarHeight. It is left where it was
            // dropped, so that a hide by the delegate slides on from there. Without a delegate it
            // returns to its rest.
            if (_delegate && bar->center().y > _position.y + BarHeight / 2) {
                _delegate->notificationController(this, false);
            } else {
                const host::Point rest = _position;
                host::View::animateWithDuration(0.2, [&] { bar->setCenter(rest); });
            }
            break;
        default:
            break;
    }
}
