// A rectangle that dragged objects can be dropped on. Observed: "droppedObject", "dropHighlight"
// and "disabled" (every set announced, old and new). Main thread only. Owned by its game object's
// components, and retained by the drag components that may drop on it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

    // Set by the drag components while something is carried towards the target, through the two below.
    [[nodiscard]] const DropHighlight& dropHighlight() const { return _dropHighlight.get(); }
    void setDropHighlight(DropHighlight highlight) { _dropHighlight.set(std::move(highlight)); }
    // A drag that may drop here starts (carrier: its drag component): its highlight shows.
    void beginHighlight(base::Object* carrier, DropHighlight highlight);
    // The carrier's drag ended: the target shows what the latest drag still carried towards it
    // highlights, unless it takes no drops, else nothing (with two hands, the first let go does
    // not clear what the other still carries).
    void endHighlight(const base::Object* carrier);

    // A disabled target takes no drops.
    [[nodiscard]] bool disabled() const { return _disabled.get(); }
    void setDisabled(bool disabled) { _disabled.set(disabled); }

    // Stored only.
    [[nodiscard]] bool hover() const { return _hover; }
    void setHover(bool hover) { _hover = hover; }

private:
    // Forgets the carrier's highlight.
    void forgetCarrier(const base::Object* carrier);

    CGRect _dropFrame = CGRectZero;
    base::Observable<base::Ref<base::Object>> _droppedObject{"droppedObject"};
    base::Observable<DropHighlight> _dropHighlight{"dropHighlight"};
    base::Observable<bool> _disabled{"disabled", false};
    bool _hover = false;
    // The drags under way that highlighted this target, oldest first.
    std::vector<std::pair<base::Weak<base::Object>, DropHighlight>> _carriers;
};
