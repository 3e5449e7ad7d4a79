// A rectangle that a dragged object can hover over (a jug over a glass, a dish over the tub).
// Observed: "hoverObject" and "disabled". Main thread only. Owned by its game object's components,
// and retained by the drag components that may hover over it.
#pragma once

#include "base/core/Observable.h"
#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "game/objects/VDComponent.h"

class HoverTarget : public VDComponent {
public:
    HoverTarget() { listObservables({&_hoverObject, &_disabled}); }

    // GL coordinates, points.
    [[nodiscard]] CGRect hoverFrame() const { return _hoverFrame; }
    void setHoverFrame(CGRect frame) { _hoverFrame = frame; }

    // Set by the hovering item to what it carries when its hover starts; null when it ends.
    [[nodiscard]] base::Object* hoverObject() const { return _hoverObject.get().get(); }
    void setHoverObject(base::Ref<base::Object> object) { _hoverObject.set(std::move(object)); }

    // A disabled target cannot be hovered.
    [[nodiscard]] bool disabled() const { return _disabled.get(); }
    void setDisabled(bool disabled) { _disabled.set(disabled); }

    // Stored only.
    [[nodiscard]] bool hover() const { return _hover; }
    void setHover(bool hover) { _hover = hover; }

private:
    CGRect _hoverFrame = CGRectZero;
    base::Observable<base::Ref<base::Object>> _hoverObject{"hoverObject"};
    base::Observable<bool> _disabled{"disabled", false};
    bool _hover = false;
};
