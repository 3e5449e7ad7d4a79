/*
 * Turns changes in an item's four components into calls on its virtual hooks and into phase
 * requests. init() makes the components and then observes them, and each observer runs
 * synchronously inside the setter that changed the value. The drag's observers depend on the order
 * in which Dragging sets its properties, above all that a drop target is set before isDragging
 * goes false. The destructor detaches the item from the same components it observed.
 */
#include "game/objects/DarirGameObject.h"

#include "game/objects/Dragging.h"
#include "game/objects/GameNotifications.h"
#include "game/objects/HoverTarget.h"
#include "game/objects/Tap.h"

bool DarirGameObject::init() {
    if (!VDGameObject::init()) return false;
    setComponent(kDraggingKey, VDComponent::componentWithOwner<Dragging>(this));
    setComponent(kDropTargetKey, VDComponent::componentWithOwner<DropTarget>(this));
    setComponent(kTapKey, VDComponent::componentWithOwner<Tap>(this));
    setComponent(kHoverTargetKey, VDComponent::componentWithOwner<HoverTarget>(this));
    observeComponents();
    return true;
}

DarirGameObject::~DarirGameObject() {
    // The observers hold a plain pointer to this object, so a component that outlives it must not
    // keep them. init() may have failed before filling the array, hence the null test.
    for (const auto& component : _observed) {
        if (component) component->removeObserverFromAll(this);
    }
}

template <class T, class Body>
void DarirGameObject::observe(VDComponent* component, const char* key, Body body) {
    component->observable<T>(key)->addObserver(this, [this, body](const T& was, const T& now) {
        const base::Ref<DarirGameObject> keep(this);  // a hook may take the object out of the game
        body(was, now);
    });
}

void DarirGameObject::observeComponents() {
    Dragging* drag = dragging();
    DropTarget* drop = dropTarget();
    Tap* tapping = tap();
    HoverTarget* hover = hoverTarget();
    _observed[0] = base::Ref<VDComponent>(drag);
    _observed[1] = base::Ref<VDComponent>(drop);
    _observed[2] = base::Ref<VDComponent>(tapping);
    _observed[3] = base::Ref<VDComponent>(hover);

    using ObjectRef = base::Ref<base::Object>;

    observe<ObjectRef>(drop, "droppedObject",
                                  [this](const ObjectRef&, const ObjectRef& now) { droppedObject(now.get()); });
    observe<DropHighlight>(drop, "dropHighlight",
                                      [this](const DropHighlight&, const DropHighlight& now) { dropHighlight(now); });
    observe<CGPoint>(drag, "dragPosition", [this](CGPoint, CGPoint now) { dragPositionChanged(now); });
    observe<bool>(drag, "isDragging", [this, drag](bool was, bool now) {
        // A set that changes nothing still notifies, so without this test a repeated false would
        // run the end hooks twice.
        if (was == now) return;
        if (now) {
            dragStarted();
            return;
        }
        if (drag->droppedOnTarget()) {
            droppedOnTarget();
        } else {
            dragEnded();
        }
        // Cleared after the hook, which can still read the target. Left set, it would make the
        // next miss look like a drop.
        drag->setDroppedOnTarget(nullptr);
    });
    observe<bool>(tapping, "isTapping", [this](bool was, bool now) {
        if (!was && now) tapped();
    });
    // These two read the component's current value, not the change.
    observe<base::Ref<HoverTarget>>(drag, "hoverOnTarget", [this, drag](const auto&, const auto&) {
        if (drag->hoverOnTarget()) dragHoverStarted();
    });
    observe<ObjectRef>(hover, "hoverObject", [this, hover](const ObjectRef&, const ObjectRef&) {
        if (hover->hoverObject()) {
            hoverEnter();
        } else {
            hoverLeave();
        }
    });
    observe<bool>(drag, "isHovering", [this](bool was, bool now) {
        if (was && !now) dragHoverEnded();
    });
    // A null phase is passed on too, as happens at the start of each drag.
    observe<base::Ref<VDGamePhase>>(drag, "wantsNextPhase", [](const auto&, const auto& now) {
        postSwitchToNewPhase(now.get());
    });
}
