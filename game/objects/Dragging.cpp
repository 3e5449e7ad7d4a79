/*
 * Runs a one-finger drag from touch down to release and publishes its progress through observed
 * properties. A touch must pass startDragWithTouch before the continue, end or cancel calls are
 * made for it. Moves shift the drag position and update the hover, while end looks for a drop
 * target and then shares its clean-up with cancel. Each property set can run the owner's hooks at
 * once, so the order of the sets matters, and the lists are copied before loops that may call out.
 * An optional map of opaque cells narrows where a drag may start.
 */
#include "game/objects/Dragging.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text/Log.h"
#include "engine-extras/render/GXRenderTexture.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/scene/GXNode.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXSprite.h"

namespace {

CGPoint touchLocation(const host::Touch* touch) { return GXDirector::sharedDirector()->convertTouchToGL(touch); }

// The view's own coordinates are converted as touchLocation's are, so the two points can be
// subtracted to give the finger's movement.
CGPoint previousTouchLocation(const host::Touch* touch) {
    const host::Point p = touch->previousLocationInView(touch->view());
    return GXDirector::sharedDirector()->convertToGL(CGPoint{p.x, p.y});
}

}  // namespace

Dragging::Dragging() {
    listObservables(
        {&_dragPosition, &_isDragging, &_droppedOnTarget, &_wantsNextPhase, &_hoverOnTarget, &_isHovering, &_disabled});
}

Dragging::~Dragging() = default;

// List order is priority: endDragWithTouch takes the first enabled target under the finger. For a
// target added twice, that is the phase of its first entry. A caller that wants the drag disabled
// must say so after this call.
void Dragging::allowDragTo(DropTarget* target, VDGamePhase* phase) {
    if (!target) return;
    setDisabled(false);
    _drops.push_back({base::Ref<DropTarget>(target), base::Ref<VDGamePhase>(phase)});
}

void Dragging::allowHoverTo(HoverTarget* target) {
    if (target) _hoverTargets.emplace_back(target);
}

// A drag under way goes on. Targets it has highlighted are kept in _highlighted as well, so
// finishDrag still clears them.
void Dragging::disallowDrags() { _drops.clear(); }

void Dragging::disallowHover() { _hoverTargets.clear(); }

std::vector<base::Ref<DropTarget>> Dragging::dropTargets() const {
    std::vector<base::Ref<DropTarget>> targets;
    for (const Drop& d : _drops) targets.push_back(d.target);
    return targets;
}

std::vector<CGRect> Dragging::dropFrames() const {
    std::vector<CGRect> frames;
    for (const Drop& d : _drops) {
        if (d.target) frames.push_back(d.target->dropFrame());
    }
    return frames;
}

std::vector<CGRect> Dragging::hoverFrames() const {
    std::vector<CGRect> frames;
    for (const auto& t : _hoverTargets) {
        if (t) frames.push_back(t->hoverFrame());
    }
    return frames;
}

void Dragging::setNode(GXNode* node) { _node = base::Ref<GXNode>(node); }

bool Dragging::initCollisionMapWithImageName(const std::string& name, GXNode* node) {
    const std::string path = GXFileUtils::sharedFileUtils()->fullPathForFilenameIgnoringResolutions(name);
    // This text is what gets logged when the path is empty, since the image loader is then not
    // called.
    std::string error = "no such file";
    const auto image = path.empty() ? nullptr : host::Image::imageWithContentsOfFile(path, &error);
    if (!image) {
        base::checkedLog("Dragging: no collision map from %s: %s", name.c_str(), error.c_str());
        return false;
    }
    return initCollisionMapWithImage(image.get(), node);
}

bool Dragging::initCollisionMapWithImage(const host::Image* image, GXNode* node) {
    if (!image) return false;
    CGSize size = node ? node->contentSize() : CGSizeZero;
    if (size.width <= 0 || size.height <= 0) {
        // Pixels become points: a picture of 8 × 6 pixels at a scale factor of 2 gives a map of 4
        // × 3 cells.
        const float scale = gxContentScaleFactor();
        size = CGSize{image->width() / scale, image->height() / scale};
    }
    _collisionInfo = collisionMapFromImage(image, size);
    _useCollisionMap = true;
    setNode(node);
    return true;
}

bool Dragging::initCollisionMapWithSprite(GXSprite* sprite) {
    const auto image = imageFromSprite(sprite);
    if (!image) {
        base::checkedLog("Dragging: no collision map from a sprite that cannot be drawn");
        return false;
    }
    _collisionInfo = collisionMapFromImage(image.get(), sprite->contentSize());
    _useCollisionMap = true;
    setNode(sprite);
    return true;
}

base::Ref<host::Image> Dragging::imageFromSprite(GXSprite* sprite) {
    if (!sprite) return nullptr;
    const CGSize size = sprite->contentSize();
    auto texture = GXRenderTexture::renderTextureWithWidth(static_cast<int32_t>(size.width),
                                                           static_cast<int32_t>(size.height));
    if (!texture) return nullptr;
    // Drawn from its corner at the texture's origin, whatever its place in the scene.
    const CGPoint anchor = sprite->anchorPoint();
    const CGPoint position = sprite->position();
    // With anchor and position at zero the sprite's corner falls on the texture's corner. Both are
    // put back below, before the image is read.
    sprite->setAnchorPoint(CGPointZero);
    sprite->setPosition(CGPointZero);
    texture->begin();
    sprite->visit();
    texture->end();
    sprite->setAnchorPoint(anchor);
    sprite->setPosition(position);
    return texture->newCGImage();
}

CollisionInfoStruct Dragging::collisionMapFromImage(const host::Image* image, CGSize size) {
    CollisionInfoStruct map;
    if (!image || image->width() <= 0 || image->height() <= 0) return map;
    map.width = std::max(0, static_cast<int32_t>(size.width));
    map.height = std::max(0, static_cast<int32_t>(size.height));
    map.data.assign(static_cast<size_t>(map.width) * map.height, 0);
    const int imageWidth = image->width(), imageHeight = image->height();
    // Pixels per cell. For 8 × 6 pixels on 4 × 3 cells both are 2, so the cell in row 2, column 1
    // covers pixel rows 4 and 5 and pixel columns 2 and 3.
    const double sx = static_cast<double>(imageWidth) / std::max(1, map.width);
    const double sy = static_cast<double>(imageHeight) / std::max(1, map.height);
    const uint8_t* pixels = image->pixels().data();
    // A cell is set when any pixel it covers is not fully transparent.
    for (int32_t row = 0; row < map.height; ++row) {
        // The min keeps y0 + 1 within the image, which the clamp below needs for valid bounds.
        const int y0 = std::min(imageHeight - 1, static_cast<int>(row * sy));
        // At least one pixel row is read even when the picture is smaller than the map: 2 pixel
        // rows on 3 cells give row 0 the range 0 to 0.67, widened to pixel row 0. The columns work
        // alike.
        const int y1 = std::clamp(static_cast<int>((row + 1) * sy), y0 + 1, imageHeight);
        for (int32_t column = 0; column < map.width; ++column) {
            const int x0 = std::min(imageWidth - 1, static_cast<int>(column * sx));
            const int x1 = std::clamp(static_cast<int>((column + 1) * sx), x0 + 1, imageWidth);
            bool opaque = false;
            for (int y = y0; y < y1 && !opaque; ++y) {
                for (int x = x0; x < x1 && !opaque; ++x) {
                    // Four bytes per pixel, with the alpha last.
                    opaque = pixels[(static_cast<size_t>(y) * imageWidth + x) * 4 + 3] != 0;
                }
            }
            map.data[static_cast<size_t>(row) * map.width + column] = opaque ? 1 : 0;
        }
    }
    return map;
}

bool Dragging::collisionForPoint(CGPoint point) const {
    const auto x = static_cast<int64_t>(point.x), y = static_cast<int64_t>(point.y);
    // Points count upwards and rows downwards: with height 3, y = 1 is row 2, the bottom one.
    // Since y is at least 1 and x is below the width, the index stays inside the data. An empty
    // map refuses every point.
    const int64_t row = _collisionInfo.height - y;
    if (x < 1 || y < 1 || x >= _collisionInfo.width || row < 1) return false;
    return _collisionInfo.data[static_cast<size_t>(_collisionInfo.width * row + x)] != 0;
}

// The refusals come before the first set, so a refused touch runs no hook and is not claimed.
bool Dragging::startDragWithTouch(host::Touch* touch) {
    if (isDragging()) return false;
    if (_drops.empty() && _hoverTargets.empty()) return false;
    const CGPoint p = touchLocation(touch);
    if (_useCollisionMap && !collisionForPoint(_node ? _node->convertToNodeSpace(p) : p)) return false;
    if (disabled() || !CGRectContainsPoint(_dragStartFrame, p)) return false;

    const base::Ref<Dragging> keep(this);
    // Set before isDragging, so that dragStarted can already read the position.
    setDragPosition(p);
    setIsDragging(true);
    // Forgets the phase of an earlier drop. The owner is notified of this null as well.
    setWantsNextPhase(nullptr);
    // Copies: the hooks these sets run may change the lists.
    const std::vector<Drop> drops = _drops;
    _highlighted.clear();
    for (const Drop& d : drops) {
        _highlighted.push_back(d.target);
        d.target->beginHighlight(this, _dropHighlight);
    }
    // The finger may go down over a hover target already.
    startHoverIfInHoverTargetFromPoint(p);
    _claimedTouches.emplace_back(touch);
    return true;
}

void Dragging::continueDragWithTouch(host::Touch* touch) {
    const base::Ref<Dragging> keep(this);
    const CGPoint c = touchLocation(touch), q = previousTouchLocation(touch);
    const CGPoint p = dragPosition();
    // The finger's movement is added to the position instead of replacing it, so an owner may
    // shift the item during the drag and keep that offset. Hovering goes by the finger itself.
    setDragPosition(CGPoint{p.x + (c.x - q.x), p.y + (c.y - q.y)});
    startHoverIfInHoverTargetFromPoint(c);
}

void Dragging::startHoverIfInHoverTargetFromPoint(CGPoint point) {
    const base::Ref<Dragging> keep(this);
    const std::vector<base::Ref<HoverTarget>> targets = _hoverTargets;
    for (const auto& target : targets) {
        const bool inside = CGRectContainsPoint(target->hoverFrame(), point) && !target->disabled();
        const bool current = target.get() == hoverOnTarget();
        if (!inside) {
            if (current && isHovering()) {
                // isHovering falls first, so dragHoverEnded can still read which target was left.
                // The loop then goes on, as a later target may hold the point.
                setIsHovering(false);
                setHoverOnTarget(nullptr);
            }
            continue;
        }
        // Still over the hovered target: the first target that holds the point keeps the hover,
        // so overlapping targets do not take turns at every move.
        if (current) return;
        if (isHovering()) {
            setIsHovering(false);
            setHoverOnTarget(nullptr);
        }
        // The owner's dragHoverStarted runs in this set, when isHovering is still false.
        setHoverOnTarget(target);
        setIsHovering(true);
        return;
    }
}

void Dragging::endDragWithTouch(host::Touch* touch) {
    const base::Ref<Dragging> keep(this);
    const CGPoint p = touchLocation(touch);
    // A copy: the phase a drop requests may empty the lists (its exit disallows drags).
    const std::vector<Drop> drops = _drops;
    for (const Drop& d : drops) {
        if (CGRectContainsPoint(d.target->dropFrame(), p) && !d.target->disabled()) {
            // Must be set before finishDrag: when isDragging falls, the owner uses it to choose
            // between droppedOnTarget and dragEnded.
            setDroppedOnTarget(d.target);
            setWantsNextPhase(d.phase);  // the owner requests the phase at once
            break;
        }
    }
    finishDrag(touch, drops);
}

// Searches no target, so the owner sees a miss wherever the finger was.
void Dragging::cancelDragWithTouch(host::Touch* touch) {
    const base::Ref<Dragging> keep(this);
    const std::vector<Drop> drops = _drops;
    finishDrag(touch, drops);
}

void Dragging::finishDrag(host::Touch* touch, const std::vector<Drop>& drops) {
    // Before isDragging, so the hover's end is reported ahead of the drag's. hoverOnTarget stays
    // readable until both hooks have run.
    setIsHovering(false);
    setIsDragging(false);  // the owner's droppedOnTarget or dragEnded hook runs here
    setHoverOnTarget(nullptr);
    // Every target this drag highlighted, also one a phase took off the list meanwhile, and every one
    // it may drop on now.
    std::vector<base::Ref<DropTarget>> targets = std::exchange(_highlighted, {});
    for (const Drop& d : drops) {
        // drops was copied before any phase request, so a list emptied by the phase still counts
        // here. Targets already highlighted are not added again.
        if (std::find(targets.begin(), targets.end(), d.target) == targets.end()) targets.push_back(d.target);
    }
    for (const auto& target : targets) target->endHighlight(this);
    // The claim goes last: during the hooks above, didClaimTouch still answers true for this
    // touch.
    host::forgetTouch(_claimedTouches, touch);
}

bool Dragging::didClaimTouch(const host::Touch* touch) const { return host::containsTouch(_claimedTouches, touch); }
