#include "host/Button.h"

namespace host {

base::Ref<Button> Button::button() {
    auto b = base::make<Button>();
    b->initWithFrame({});
    return b;
}

Picture* Button::lookup(const std::map<unsigned, base::Ref<Picture>>& images, unsigned state) {
    auto it = images.find(state);
    if (it == images.end()) it = images.find(ControlStateNormal);
    return it == images.end() ? nullptr : it->second.get();
}

Picture* Button::imageForState(unsigned state) const { return lookup(_images, state); }

void Button::setImage(base::Ref<Picture> image, unsigned state) {
    if (image) _images[state] = std::move(image);
    else _images.erase(state);
}

Picture* Button::backgroundImageForState(unsigned state) const { return lookup(_backgroundImages, state); }

void Button::setBackgroundImage(base::Ref<Picture> image, unsigned state) {
    if (image) _backgroundImages[state] = std::move(image);
    else _backgroundImages.erase(state);
}

unsigned Button::state() const {
    unsigned s = ControlStateNormal;
    if (_highlighted) s |= ControlStateHighlighted;
    if (!_enabled) s |= ControlStateDisabled;
    if (_selected) s |= ControlStateSelected;
    return s;
}

}  // namespace host
