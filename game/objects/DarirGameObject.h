// The base of every draggable or tappable item: it carries a drag, a drop-target, a tap and a
// hover-target component and turns their changes into its hooks and into phase requests.
// Main thread only. Owned like any game object; it observes only its own components.
#pragma once

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "game/objects/Dragging.h"
#include "game/objects/DropTarget.h"
#include "game/objects/HoverTarget.h"
#include "game/objects/Tap.h"
#include "game/objects/VDGameObject.h"

class DarirGameObject : public VDGameObject {
public:
    [[nodiscard]] static base::Ref<DarirGameObject> object() { return create<DarirGameObject>(); }
    ~DarirGameObject() override;

    // Makes the four components and observes them.
    bool init() override;

    // Hooks, called synchronously inside the component's setter; they do nothing here.
    // The drop target's droppedObject was set (to object, which may be null).
    virtual void droppedObject(base::Object* object) {}
    // The drop target's dropHighlight was set (none when cleared).
    virtual void dropHighlight(const DropHighlight& highlight) {}
    virtual void dragPositionChanged(CGPoint position) {}
    // isDragging went from false to true.
    virtual void dragStarted() {}
    // isDragging went from true to false after a drop on a target, or without one.
    virtual void droppedOnTarget() {}
    virtual void dragEnded() {}
    // isTapping went from false to true: the finger went down inside a tap rect.
    virtual void tapped() {}
    // The drag's hoverOnTarget was set to a target; isHovering went from true to false.
    virtual void dragHoverStarted() {}
    virtual void dragHoverEnded() {}
    // The hover target's hoverObject was set to an object, or to null.
    virtual void hoverEnter() {}
    virtual void hoverLeave() {}

private:
    void observeComponents();
    // Runs body(old, new) on every set of key of component.
    template <class T, class Body>
    void observe(VDComponent* component, const char* key, Body body);

    // The components observed, so that the same ones are let go of whatever replaces them.
    base::Ref<VDComponent> _observed[4];
};
