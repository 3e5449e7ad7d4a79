// The screens of an in-app notification. A takeover is a full-screen card presented modally over a
// picture of the screen: picture, title, body, a call-to-action and a close button. A mini is a bar
// that slides up from the bottom of the top-most visible view with a round picture and the body; a tap
// accepts it, a swipe down dismisses it. The controllers animate themselves and report the user's
// decision to their delegate; the presenter hides them. Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "analytics/TLNotification.h"
#include "analytics/TLNotificationDrawing.h"
#include "host/Button.h"
#include "host/DeviceProfile.h"
#include "host/ImageView.h"
#include "host/Label.h"
#include "host/ViewController.h"

class TLNotificationViewController;

class TLNotificationViewControllerDelegate {
public:
    virtual ~TLNotificationViewControllerDelegate() = default;
    // status: true when the user accepted (call to action, tap), false when closed, swiped away or timed out.
    virtual void notificationController(TLNotificationViewController* controller, bool status) = 0;
};

class TLNotificationViewController : public host::ViewController {
public:
    [[nodiscard]] TLNotification* notification() const { return _notification.get(); }
    void setNotification(base::Ref<TLNotification> notification) { _notification = std::move(notification); }
    // Borrowed: the delegate clears itself before it goes.
    [[nodiscard]] TLNotificationViewControllerDelegate* delegate() const { return _delegate; }
    void setDelegate(TLNotificationViewControllerDelegate* delegate) { _delegate = delegate; }

    // Takes the controller off the screen, then runs completion; the base class does nothing at all.
    virtual void hideWithAnimation(bool animated, std::function<void()> completion) {}

protected:
    // The notification's picture at scale 2, or null when it has none that decodes.
    [[nodiscard]] base::Ref<host::Picture> notificationPicture() const;

    base::Ref<TLNotification> _notification;
    TLNotificationViewControllerDelegate* _delegate = nullptr;
};

class TLTakeoverNotificationViewController : public TLNotificationViewController {
public:
    [[nodiscard]] static base::Ref<TLTakeoverNotificationViewController> controller();

    // The picture of the screen shown behind the card.
    [[nodiscard]] host::Picture* backgroundImage() const { return _backgroundImage.get(); }
    void setBackgroundImage(base::Ref<host::Picture> image) { _backgroundImage = std::move(image); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void hideWithAnimation(bool animated, std::function<void()> completion) override;

    void pressedOkay();
    void pressedClose();
    void didPan(host::GestureRecognizer* gesture);

    [[nodiscard]] host::ImageView* imageView() const { return _imageView.get(); }
    [[nodiscard]] host::Label* titleView() const { return _titleView.get(); }
    [[nodiscard]] host::Label* bodyView() const { return _bodyView.get(); }
    [[nodiscard]] TLActionButton* okayButton() const { return _okayButton.get(); }
    [[nodiscard]] host::Button* closeButton() const { return _closeButton.get(); }
    [[nodiscard]] TLAlphaMaskView* imageAlphaMaskView() const { return _imageAlphaMaskView.get(); }
    [[nodiscard]] host::ImageView* backgroundImageView() const { return _backgroundImageView.get(); }
    [[nodiscard]] host::View* imageDragView() const { return _imageDragView.get(); }
    [[nodiscard]] host::View* bgMask() const { return _bgMask.get(); }
    // The picture's size in points (the layout's default until a picture replaces it).
    [[nodiscard]] float imageWidth() const { return _imageWidth; }
    [[nodiscard]] float imageHeight() const { return _imageHeight; }

private:
    base::Ref<host::Picture> _backgroundImage;
    base::Ref<host::ImageView> _imageView;
    base::Ref<host::Label> _titleView;
    base::Ref<host::Label> _bodyView;
    base::Ref<TLActionButton> _okayButton;
    base::Ref<host::Button> _closeButton;
    base::Ref<TLAlphaMaskView> _imageAlphaMaskView;
    base::Ref<host::ImageView> _backgroundImageView;
    base::Ref<host::View> _imageDragView;
    base::Ref<host::View> _bgMask;
    float _imageWidth = 200;
    float _imageHeight = 200;
    host::Point _viewStart;
    bool _touching = false;
};

class TLMiniNotificationViewController : public TLNotificationViewController {
public:
    static constexpr float BarHeight = 65;
    static constexpr float ViewHeight = 3 * BarHeight;

    [[nodiscard]] static base::Ref<TLMiniNotificationViewController> controller();

    // Null: the application's bar colour, else the dark overlay colour.
    [[nodiscard]] std::optional<host::Color> backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(std::optional<host::Color> color) { _backgroundColor = color; }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    // Slides the bar up into the top-most visible view of the key window; nothing without one.
    void showWithAnimation();
    void hideWithAnimation(bool animated, std::function<void()> completion) override;
    void animateImage();
    void didTap(host::GestureRecognizer* gesture);
    void didPan(host::GestureRecognizer* gesture);
    // The last visible subview of the key window large enough to hold the bar (its height both ways), or null.
    [[nodiscard]] static host::View* getTopView();
    // The turn from portrait to an interface orientation, in radians: upside down π, landscape left π/2,
    // landscape right −π/2, portrait 0. Our views are laid out in the current orientation already, so the
    // bar's layout never needs it.
    [[nodiscard]] static double angleForInterfaceOrientation(host::InterfaceOrientation orientation);

    [[nodiscard]] host::ImageView* imageView() const { return _imageView.get(); }
    [[nodiscard]] CircleLayer* circleLayer() const { return _circleLayer.get(); }
    [[nodiscard]] host::Label* bodyLabel() const { return _bodyLabel.get(); }
    // The bar's resting centre, and whether it follows a drag now.
    [[nodiscard]] host::Point restingPosition() const { return _position; }
    [[nodiscard]] bool canPan() const { return _canPan; }
    [[nodiscard]] bool isBeingDismissedByPresenter() const { return _isBeingDismissed; }

private:
    std::optional<host::Color> _backgroundColor;
    base::Ref<host::ImageView> _imageView;
    base::Ref<CircleLayer> _circleLayer;
    base::Ref<host::Label> _bodyLabel;
    host::Point _panStartPoint;
    host::Point _position;
    bool _canPan = false;
    bool _isBeingDismissed = false;
};
