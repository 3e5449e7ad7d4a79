// Party poppers at the edge of the table during the serving: each slides in from off the table and
// bursts once, for good, at the first tap, its pop heard 0.8 s later. Decorations: a table
// decoration of the current theme that slides between two points (no phase places one).
// Main thread only. Poppers are game objects made by the plate group, whose node holds theirs.
#pragma once

#include <vector>

#include "base/core/Ref.h"
#include "engine/actions/GXAnimation.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/scene/GXNode.h"
#include "game/objects/DarirGameObject.h"
#include "game/objects/Tap.h"

class DarirPopper : public DarirGameObject, public TapTarget {
public:
    static constexpr int32_t kSpriteTag = 1001;
    static constexpr int kFrames = 39;

    // A popper turned by rotation degrees (standing on its lower quarter), waiting at off, shown at
    // on, tapped within tapRect.
    [[nodiscard]] static base::Ref<DarirPopper> popperWithRotation(float rotation, CGPoint off, CGPoint on,
                                                                   CGRect tapRect);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] CGRect tapRect() const override { return _tapRect; }
    [[nodiscard]] CGPoint onPosition() const { return _onPosition; }
    [[nodiscard]] CGPoint offPosition() const { return _offPosition; }
    [[nodiscard]] GXAnimation* popAnimation() const { return _popAnimation.get(); }
    [[nodiscard]] bool popped() const { return _popped; }

    // Asks the texture loader for the poppers' sheet textures, which making a popper then finds cached.
    static void loadSheetsAhead();
    // Lets go of the poppers' sheets, frames and textures, once no popper shows.
    static void releaseSheets();

    // Slides to its place at the table, or away, over 0.4 s.
    void show();
    void hide();
    // The first tap bursts it: 39 frames of 0.05 s that end on the last one, the pop 0.8 s later.
    void tapped() override;

private:
    // The device's popper sheets.
    static std::vector<const char*> sheets();
    bool initWithRotation(float rotation, CGPoint off, CGPoint on, CGRect tapRect);

    base::Ref<GXNode> _node;
    base::Ref<GXAnimation> _popAnimation;
    CGPoint _offPosition{0, 0};
    CGPoint _onPosition{0, 0};
    CGRect _tapRect = CGRectZero;
    bool _popped = false;
};

class Decorations : public DarirGameObject {
public:
    [[nodiscard]] static base::Ref<Decorations> decorationsWithStartPosition(CGPoint start, CGPoint final);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] CGPoint finalPosition() const { return _finalPosition; }

    // Loads the theme's gift sheet and slides "Table_decor.png" to the final point over 0.5 s.
    void show();
    // Slides back to the start over 0.5 s, then cleans up.
    void hide();
    // Removes the picture and the theme's gift frames.
    void cleanup();

private:
    base::Ref<GXNode> _node;
    CGPoint _finalPosition{0, 0};
};
