// Lets the player pick up a game object with one finger, move it, hover it over hover targets and
// drop it on one of its drop targets, each naming the phase a drop on it requests. It moves no
// sprite: it publishes observed properties ("dragPosition", "isDragging", "droppedOnTarget",
// "wantsNextPhase", "hoverOnTarget", "isHovering", "disabled") that the owner turns into hooks.
// Main thread only. Owned by its game object's components; retains its targets and node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Observable.h"
#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "game/objects/DropTarget.h"
#include "game/objects/HoverTarget.h"
#include "game/objects/VDComponent.h"
#include "game/play/VDGamePhase.h"
#include "host/Image.h"
#include "host/Touch.h"

class GXNode;
class GXSprite;

// Where a piece may be picked up: one cell per point of the picture, top row first, 1 where the
// picture is not fully transparent.
struct CollisionInfoStruct {
    std::vector<uint8_t> data;
    int32_t width = 0;   // cells per row
    int32_t height = 0;  // rows
};

class Dragging : public VDComponent {
public:
    Dragging();
    ~Dragging() override;

    // Appends a drop target and the phase a drop on it requests (null for none), and enables the
    // drag. The same target may be added twice.
    void allowDragTo(DropTarget* target, VDGamePhase* phase = nullptr);
    void allowHoverTo(HoverTarget* target);
    void disallowDrags();
    void disallowHover();
    [[nodiscard]] std::vector<base::Ref<DropTarget>> dropTargets() const;
    [[nodiscard]] const std::vector<base::Ref<HoverTarget>>& hoverTargets() const { return _hoverTargets; }
    // The frames of the targets, in order.
    [[nodiscard]] std::vector<CGRect> dropFrames() const;
    [[nodiscard]] std::vector<CGRect> hoverFrames() const;

    // Drags may then start only on the picture's opaque points, in node's space. The map covers
    // node's content size (the picture as the node shows it, whatever its pixel density), or the
    // picture's size in points when the node has none. False, with a console line, when the
    // picture cannot be read: the previous map (or none) stays.
    bool initCollisionMapWithImageName(const std::string& name, GXNode* node);
    // The same from a picture decoded beforehand (off the main thread, say); false for a null image.
    bool initCollisionMapWithImage(const host::Image* image, GXNode* node);
    // The same from the sprite as drawn (needs the director's GL view).
    bool initCollisionMapWithSprite(GXSprite* sprite);
    // The sprite drawn into an image of its content size; null without GL.
    [[nodiscard]] static base::Ref<host::Image> imageFromSprite(GXSprite* sprite);
    // The map of image scaled onto size (points); empty for a null image or an empty size.
    [[nodiscard]] static CollisionInfoStruct collisionMapFromImage(const host::Image* image, CGSize size);
    // The cell under point (node space, truncated): row height − y, so y below 1, the top row,
    // x below 1 and x from the width on never hit.
    [[nodiscard]] bool collisionForPoint(CGPoint point) const;
    [[nodiscard]] const CollisionInfoStruct& collisionInfo() const { return _collisionInfo; }

    // True when the component claims the touch and a drag starts.
    bool startDragWithTouch(host::Touch* touch);
    // Only for a claimed touch.
    void continueDragWithTouch(host::Touch* touch);
    void endDragWithTouch(host::Touch* touch);
    void cancelDragWithTouch(host::Touch* touch);
    [[nodiscard]] bool didClaimTouch(const host::Touch* touch) const;
    // Starts, switches or ends hovering for a point in GL coordinates.
    void startHoverIfInHoverTargetFromPoint(CGPoint point);

    // GL coordinates, points.
    [[nodiscard]] CGPoint dragPosition() const { return _dragPosition.get(); }
    void setDragPosition(CGPoint position) { _dragPosition.set(position); }
    [[nodiscard]] CGPoint dragStartPosition() const { return _dragStartPosition; }
    void setDragStartPosition(CGPoint position) { _dragStartPosition = position; }
    // A drag may only start inside it.
    [[nodiscard]] CGRect dragStartFrame() const { return _dragStartFrame; }
    void setDragStartFrame(CGRect frame) { _dragStartFrame = frame; }

    [[nodiscard]] bool isDragging() const { return _isDragging.get(); }
    void setIsDragging(bool dragging) { _isDragging.set(dragging); }
    [[nodiscard]] bool isHovering() const { return _isHovering.get(); }
    void setIsHovering(bool hovering) { _isHovering.set(hovering); }
    [[nodiscard]] bool disabled() const { return _disabled.get(); }
    void setDisabled(bool disabled) { _disabled.set(disabled); }
    [[nodiscard]] bool useCollisionMap() const { return _useCollisionMap; }
    void setUseCollisionMap(bool use) { _useCollisionMap = use; }

    // The target the last drop hit; the owner clears it when the drag has ended.
    [[nodiscard]] DropTarget* droppedOnTarget() const { return _droppedOnTarget.get().get(); }
    void setDroppedOnTarget(base::Ref<DropTarget> target) { _droppedOnTarget.set(std::move(target)); }
    [[nodiscard]] HoverTarget* hoverOnTarget() const { return _hoverOnTarget.get().get(); }
    void setHoverOnTarget(base::Ref<HoverTarget> target) { _hoverOnTarget.set(std::move(target)); }
    // The phase the last drop requested; null while dragging or for none.
    [[nodiscard]] VDGamePhase* wantsNextPhase() const { return _wantsNextPhase.get().get(); }
    void setWantsNextPhase(base::Ref<VDGamePhase> phase) { _wantsNextPhase.set(std::move(phase)); }

    // Handed to every drop target while a drag is in progress.
    [[nodiscard]] const DropHighlight& dropHighlight() const { return _dropHighlight; }
    void setDropHighlight(DropHighlight highlight) { _dropHighlight = std::move(highlight); }

    // The node whose space the collision map uses.
    [[nodiscard]] GXNode* node() const { return _node.get(); }
    void setNode(GXNode* node);

private:
    struct Drop {
        base::Ref<DropTarget> target;
        base::Ref<VDGamePhase> phase;
    };
    void finishDrag(host::Touch* touch, const std::vector<Drop>& drops);

    std::vector<Drop> _drops;
    std::vector<base::Ref<DropTarget>> _highlighted;  // by the drag under way, in the list's order then
    std::vector<base::Ref<HoverTarget>> _hoverTargets;
    host::TouchSet _claimedTouches;
    base::Observable<CGPoint> _dragPosition{"dragPosition", CGPointZero};
    base::Observable<bool> _isDragging{"isDragging", false};
    base::Observable<base::Ref<DropTarget>> _droppedOnTarget{"droppedOnTarget"};
    base::Observable<base::Ref<VDGamePhase>> _wantsNextPhase{"wantsNextPhase"};
    base::Observable<base::Ref<HoverTarget>> _hoverOnTarget{"hoverOnTarget"};
    base::Observable<bool> _isHovering{"isHovering", false};
    base::Observable<bool> _disabled{"disabled", false};
    CGPoint _dragStartPosition = CGPointZero;
    CGRect _dragStartFrame = CGRectZero;
    DropHighlight _dropHighlight;
    bool _useCollisionMap = false;
    base::Ref<GXNode> _node;
    CollisionInfoStruct _collisionInfo;
};
