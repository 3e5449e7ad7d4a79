// The instructions picture shown before the candles: at most once a run and on five runs in all
// (counted in "InstructionsShownCount" when it appears); a tap anywhere hides it and lets the phase
// go on. Main thread only. The game object "instrPicture", owned by the gameplay layer.
#pragma once

#include <functional>
#include <string>

#include "base/core/Ref.h"
#include "engine-extras/menus/GXMenu.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXNode.h"
#include "game/objects/ShopGameObject.h"

class InstructionsPicture : public ShopGameObject {
public:
    static constexpr int64_t kMaximumShows = 5;

    [[nodiscard]] static base::Ref<InstructionsPicture> object() { return create<InstructionsPicture>(); }
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }

    // Shows the picture and runs continuation when it is tapped away, or runs continuation at once
    // when the picture was already decided on this run, has been shown five times or cannot be read.
    void maybeShowWithContinuation(std::function<void()> continuation);
    // Whether the picture could be read and shows.
    bool show();
    // Takes the picture away and out of the texture cache, then runs the continuation.
    void hide(base::Object* sender = nullptr);
    [[nodiscard]] CGRect tapRect() const;

    // The picture file for the running device.
    [[nodiscard]] static std::string pictureFile();
    // Whether maybeShowWithContinuation would show the picture now.
    [[nodiscard]] static bool wouldShow();
    // Asks the texture loader for the picture when it would show, so that showing it decodes nothing.
    // The cache keeps it until the picture is hidden.
    static void loadPictureAheadIfShown();
    // The menu showing the picture, or null.
    [[nodiscard]] GXMenu* picture() const { return _picture.get(); }
    // Whether this run has decided already (every object of the run shares it).
    [[nodiscard]] static bool shownOnceThisSession();
    // A new run, as far as the picture knows (tests).
    static void resetSessionForTesting();

private:
    base::Ref<GXNode> _node;
    base::Ref<GXMenu> _picture;
    std::function<void()> _continuation;
};
