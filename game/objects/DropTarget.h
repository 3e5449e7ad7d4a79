// A rectangle that dragged objects can be dropped on. Observed: "droppedObject", "dropHighlight"
// and "disabled" (every set announced, old and new). Main thread only. Owned by its game object's
// components, and retained by the drag components that may drop on it.
#pragma once

#include <optional>
#include <string>

#include "base/core/Observable.h"
#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "game/objects/VDComponent.h"

// What a dragged item shows on the drop targets while it is carried (a frame name; "" counts as
// a value); none when nothing is dragged.
using DropHighlight = std::optional<std::string>;

class DropTarget : public VDComponent {
public:
    DropTarget() { listObservables({&_droppedObject, &_dropHighlight, &_disabled}); }

    // GL coordinates, points; a drop counts when the drop point lies inside.
    [[nodiscard]] CGRect dropFrame() const { return _dropFrame; }
    void setDropFrame(CGRect frame) { _dropFrame = frame; }

    // What the item dropped here handed over (its sprite or item record).
    [[nodiscard]] base::Object* droppedObject() const { return _droppedObject.get().get(); }
    void setDroppedObject(base::Ref<base::Object> object) { _droppedObject.set(std::move(object)); }

    // Set by the drag components while something is carried, cleared when the drag ends.
    [[nodiscard]] const DropHighlight& dropHighlight() const { return _dropHighlight.get(); }
    void setDropHighlight(DropHighlight highlight) { _dropHighlight.set(std::move(highlight)); }

    // A disabled target takes no drops.
    [[nodiscard]] bool disabled() const { return _disabled.get(); }
    void setDisabled(bool disabled) { _disabled.set(disabled); }

    // Stored only.
    [[nodiscard]] bool hover() const { return _hover; }
    void setHover(bool hover) { _hover = hover; }

private:
    CGRect _dropFrame = CGRectZero;
    base::Observable<base::Ref<base::Object>> _droppedObject{"droppedObject"};
    base::Observable<DropHighlight> _dropHighlight{"dropHighlight"};
    base::Observable<bool> _disabled{"disabled", false};
    bool _hover = false;
};
