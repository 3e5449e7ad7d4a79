// The start screen: the title background, a pulsing play button that leads to the loading scene,
// the promo tile and, when the parents' section is on, a button for parents behind the age gate.
// Main thread only. Owned by its scene; owns its buttons as children.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "engine/scene/GXLayer.h"
#include "engine/textures/GXTexture2D.h"

class GXMenuItemSprite;
class GXScene;

class MainMenuLayer : public GXLayer {
public:
    // A new scene holding a new start screen.
    static base::Ref<GXScene> scene();
    static base::Ref<MainMenuLayer> node();
    ~MainMenuLayer() override;

    // Applies "sound_enabled" to the audio, loads the screen's sheet and shows background and play.
    bool init() override;
    void onEnter() override;
    // Once the screen is in, the scene it replaced is let go of: what only the caches still hold
    // (a finished party's sheets and cloth) goes in the next turn of the main loop.
    void onEnterTransitionDidFinish() override;
    void onExit() override;

    void animatePlayButton();
    // Off to the loading scene; a second press finds the buttons disabled.
    void playGame(base::Object* sender);
    void forParents(base::Object* sender);
    void addSproutKitObservers();

    // The background picture for the running device.
    [[nodiscard]] static std::string startBackgroundName();
    // Asks the texture loader for the screen's sheet and background, so that making the screen (after
    // the intro, or on the way home) decodes neither. The cache keeps them.
    static void loadPicturesAhead();
    // Calls then on the director's thread once the texture cache holds the screen's sheet and background
    // (before this returns when it does), asking the loader for them; after patience seconds of display
    // time it calls then anyway, and making the screen waits for the decodes still under way.
    static void afterPicturesLoaded(std::function<void()> then, double patience);
    // Drops those two textures from the cache, as leaving for the loading scene does.
    static void removePictures();
    // Those two textures where the cache holds them.
    [[nodiscard]] static std::vector<base::Ref<GXTexture2D>> picturesInCache();

    [[nodiscard]] GXMenuItemSprite* playButton() const { return _playButton.get(); }
    [[nodiscard]] const std::string& startBackground() const { return _startBackground; }

private:
    void unloadAll();

    base::Ref<GXMenuItemSprite> _playButton;
    std::string _startBackground;
};
