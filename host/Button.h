// A button: a title, an image and a background image per control state (falling back to the
// normal state), drawn side by side in the middle of the bounds, and the control's touch events.
// An animated image or background image of the current state plays as in an image view: from its
// first frame whenever it comes to be shown, for ever, while the button is in a window.
// Main thread only. The button owns its pictures.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/Control.h"
#include "host/Font.h"
#include "host/Picture.h"
#include "host/PicturePlayback.h"
#include "host/TextLayout.h"

namespace host {

class Button : public Control {
public:
    [[nodiscard]] static base::Ref<Button> button();
    [[nodiscard]] static base::Ref<Button> buttonWithFrame(Rect frame);
    ~Button() override;

    // The picture set for the state, else the one for the normal state, else null.
    [[nodiscard]] Picture* imageForState(unsigned state) const;
    void setImage(base::Ref<Picture> image, unsigned state);
    [[nodiscard]] Picture* backgroundImageForState(unsigned state) const;
    void setBackgroundImage(base::Ref<Picture> image, unsigned state);
    // The title for the state, else the normal one, else "".
    [[nodiscard]] std::string titleForState(unsigned state) const;
    // None removes the state's title, so that the normal one shows; an empty title is shown as given.
    void setTitle(const std::optional<std::string>& title, unsigned state);
    // The attributed title for the state, else the normal one, else null. Shown in place of the plain
    // title, in its own fonts and colours.
    [[nodiscard]] const AttributedString* attributedTitleForState(unsigned state) const;
    // None removes the state's attributed title.
    void setAttributedTitle(std::optional<AttributedString> title, unsigned state);
    [[nodiscard]] Color titleColorForState(unsigned state) const;
    void setTitleColor(Color color, unsigned state);
    [[nodiscard]] const Font& titleFont() const { return _font; }
    void setTitleFont(const Font& font);
    [[nodiscard]] EdgeInsets contentEdgeInsets() const { return _contentInsets; }
    void setContentEdgeInsets(EdgeInsets insets);

    // What the button shows now.
    [[nodiscard]] Picture* currentImage() const { return imageForState(state()); }
    [[nodiscard]] Picture* currentBackgroundImage() const { return backgroundImageForState(state()); }
    [[nodiscard]] std::string currentTitle() const { return titleForState(state()); }

    // Image and title side by side with the content insets.
    [[nodiscard]] Size sizeThatFits(Size size) const override;
    void drawRect(cairo_t* cr, Rect rect) override;
    // The image and title side by side in the middle, which may reach past the bounds.
    [[nodiscard]] Rect drawingExtent(const Rect& rect) const override;
    [[nodiscard]] bool hasContent() const override { return true; }
    void setEnabled(bool enabled) override;
    void setHighlighted(bool highlighted) override;
    void didMoveToWindow() override;

private:
    // After what the current state shows changed: a picture newly shown starts from its first frame,
    // and the display clock is held while one plays in a window.
    void showCurrentPictures();
    void tick(double timestamp);
    // The frame of picture shown now, when it is the one playing; else picture itself.
    [[nodiscard]] const Picture* frameOf(const Picture* picture, const PicturePlayback& playback) const;

    template <class T>
    static const T* lookup(const std::map<unsigned, T>& values, unsigned state);
    // The current title (attributed or plain) laid out within width (0: unbounded); null without one.
    std::unique_ptr<TextLayout> titleLayout(float width) const;
    // The current title's unbounded size (zero without one), measured once per title, font and state.
    [[nodiscard]] Size titleSize() const;
    // Where drawRect(cr, rect) puts the current image and title; a title cut to nothing is empty.
    struct ContentPlacement {
        Rect image;
        Rect title;
    };
    [[nodiscard]] ContentPlacement placeImageAndTitle(const Rect& rect) const;

    std::map<unsigned, base::Ref<Picture>> _images;
    std::map<unsigned, base::Ref<Picture>> _backgroundImages;
    std::map<unsigned, std::string> _titles;
    std::map<unsigned, AttributedString> _attributedTitles;
    std::map<unsigned, Color> _titleColors;
    Font _font = Font::systemFontOfSize(15);
    EdgeInsets _contentInsets;
    PicturePlayback _imagePlayback;
    PicturePlayback _backgroundPlayback;
    bool _ticking = false;  // registered as a frame observer
    // titleSize() for a state; the extent asks for it whenever the button or a view around it is redrawn.
    struct MeasuredTitle {
        unsigned state;
        Size size;
    };
    mutable std::optional<MeasuredTitle> _measuredTitle;
};

}  // namespace host
