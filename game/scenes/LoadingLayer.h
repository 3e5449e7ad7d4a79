// The loading scene between the start screen and the play scene: a white screen with a turning
// loader while the party's big textures load one after another in the background, then a fade to
// white and a cross-fade into the play scene. Main thread only. Owned by its scene.
#pragma once

#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "engine/scene/GXLayerColor.h"

class GXScene;

class LoadingLayer : public GXLayerColor {
public:
    static base::Ref<GXScene> scene();
    static base::Ref<LoadingLayer> node();

    // White, with the list of textures to load (taken from its end).
    bool init() override;
    // Starts the loader and, 0.01 s later, the first load.
    void onEnterTransitionDidFinish() override;

    void startLoadingAnimation();
    // The texture cache's call back (with the texture, or null when it could not be loaded): asks for
    // the next texture, or fades out when none is left. One load is in flight at a time.
    void loadNextTexture(base::Object* texture);
    void fadeToWhite();
    void loadNextScene();

    // Names still to load; the last one goes first.
    [[nodiscard]] const std::vector<std::string>& texturesToLoad() const { return _texturesToLoad; }
    // The name whose load is in flight ("" when none).
    [[nodiscard]] const std::string& loading() const { return _loading; }

private:
    std::vector<std::string> _texturesToLoad;
    std::string _loading;
};
