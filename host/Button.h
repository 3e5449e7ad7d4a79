// A button: an image and a background image per control state, and the state flags that pick them.
// Main thread only. The button owns its pictures.
#pragma once

#include <map>

#include "host/Picture.h"
#include "host/View.h"

namespace host {

// The platform's control states, a bit set; Normal is 0.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1,
    ControlStateDisabled = 2,
    ControlStateSelected = 4,
};

class Button : public View {
public:
    [[nodiscard]] static base::Ref<Button> button();

    // The picture set for the state, else the one for the normal state, else null.
    [[nodiscard]] Picture* imageForState(unsigned state) const;
    void setImage(base::Ref<Picture> image, unsigned state);
    [[nodiscard]] Picture* backgroundImageForState(unsigned state) const;
    void setBackgroundImage(base::Ref<Picture> image, unsigned state);

    // The flags of the current state.
    [[nodiscard]] unsigned state() const;
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool on) { _highlighted = on; }
    [[nodiscard]] bool isEnabled() const { return _enabled; }
    void setEnabled(bool on) { _enabled = on; }
    [[nodiscard]] bool isSelected() const { return _selected; }
    void setSelected(bool on) { _selected = on; }

    // What the button shows now.
    [[nodiscard]] Picture* currentImage() const { return imageForState(state()); }
    [[nodiscard]] Picture* currentBackgroundImage() const { return backgroundImageForState(state()); }

private:
    static Picture* lookup(const std::map<unsigned, base::Ref<Picture>>& images, unsigned state);

    std::map<unsigned, base::Ref<Picture>> _images;
    std::map<unsigned, base::Ref<Picture>> _backgroundImages;
    bool _highlighted = false;
    bool _enabled = true;
    bool _selected = false;
};

}  // namespace host
