// The corner tiles drawn over the game: small controllers, children of the key window's root
// controller, each with one button over its whole view that sends the tile's engine message when
// tapped. The promo tile (bottom right) slides up with a picture loaded from the web; the parents
// tile (top left) fades in. Both animate for 0.2 s on the display clock. Main thread.
#pragma once

#include <functional>
#include <string>

#include "base/core/Ref.h"
#include "base/value/Error.h"
#include "host/Button.h"
#include "host/ViewController.h"

class VDPromoTileViewController;
class VDParentsTileViewController;

// The platform's corner numbering.
enum class VDTileAlignment { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

inline constexpr double kVDTileAnimationDuration = 0.2;

class VDTileViewController : public host::ViewController {
public:
    // Makes the tile a child of the key window's root controller, its view a subview of the root view (under
    // a parental lock standing there); nothing without a key window and root (the tile joins one when shown).
    static void setupTileViewController(VDTileViewController* tile);
    static base::Ref<VDPromoTileViewController> createPromoTile();
    static base::Ref<VDParentsTileViewController> createParentsTile();

    void viewDidLoad() override;
    // Sets the anchor from the alignment and the application's size.
    void willMoveToParentViewController(host::ViewController* parent) override;
    // Sends the engine message named by the callback.
    void buttonTapped();
    // The screen in its current orientation, in points.
    [[nodiscard]] static host::Size applicationSize();

    [[nodiscard]] const std::string& callback() const { return _callback; }
    [[nodiscard]] VDTileAlignment tileAlignment() const { return _tileAlignment; }
    [[nodiscard]] host::Point anchor() const { return _anchor; }
    [[nodiscard]] host::Button* button() const { return _button.get(); }

protected:
    VDTileViewController(std::string callback, VDTileAlignment alignment)
        : _callback(std::move(callback)), _tileAlignment(alignment) {}
    // Sets the tile up in the key window when it is in none yet (made before any window was there); false
    // when there is still no window to join.
    bool joinKeyWindow();

private:
    std::string _callback;
    VDTileAlignment _tileAlignment;
    host::Point _anchor;
    base::Ref<host::Button> _button;
};

class VDPromoTileViewController : public VDTileViewController {
public:
    VDPromoTileViewController() : VDTileViewController("OnPromoTap", VDTileAlignment::BottomRight) {}
    // Loads the picture into the button and, once it is there and the tile still wanted, slides the
    // tile up from below its corner; it takes taps once it is up. shown, when given, hears true as the
    // tile begins to rise and false when the picture cannot be loaded or there is no window to show it
    // in (nothing when hidden meanwhile).
    void showPromoWithURL(const std::string& address, std::function<void(bool shown)> shown = nullptr);
    // Slides the tile down out of sight (at once when not animated), taking no more taps; the view is
    // hidden and the button disabled once it is out.
    void hidePromoAnimated(bool animated);
    [[nodiscard]] bool stateVisible() const { return _stateVisible; }

private:
    void pictureArrived(const base::Ref<host::Picture>& picture, const base::Error& error,
                        const std::function<void(bool shown)>& shown);
    bool _stateVisible = false;
};

class VDParentsTileViewController : public VDTileViewController {
public:
    VDParentsTileViewController() : VDTileViewController("OnParentsTap", VDTileAlignment::TopLeft) {}
    // The "for_parents_button" picture with room around it, fading in; it takes taps once it has faded in.
    // A tile that is in no window yet joins the key window first.
    void showParents(bool animated);
    void hideParents(bool animated);
};
