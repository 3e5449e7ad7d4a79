/*
 * Loads a fixed list of textures one by one into the shared cache, then replaces its own scene
 * with the play scene. Once the entering transition is over, a delayed block makes the first call
 * to loadNextTexture; from then on each finished load calls it again, so the method drives its own
 * chain. _texturesToLoad holds what is left and _loading the name in flight. An empty list ends
 * the chain with a fade to white and, after a delay, loadNextScene.
 */
#include "game/scenes/LoadingLayer.h"

#include "base/text/Log.h"
#include "engine-extras/transitions/GXTransitionCrossFade.h"
#include "engine/actions/GXFadeTo.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/GXRotateTo.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTextureCache.h"
#include "game/play/GameplayLayer.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/RetinaNames.h"
#include "game/table/Table.h"

base::Ref<GXScene> LoadingLayer::scene() {
    auto scene = GXScene::node();
    if (auto layer = node()) scene->addChild(layer.get());
    return scene;
}

base::Ref<LoadingLayer> LoadingLayer::node() {
    auto layer = base::make<LoadingLayer>();
    if (!layer->init()) return nullptr;
    return layer;
}

bool LoadingLayer::init() {
    if (!initWithColor(gxColor4B{255, 255, 255, 255})) return false;
    _texturesToLoad = {"Tray.png",           "Candlelight.png",        "Shadows.png",           "TrayGifts.png",
                       "Dragon/Gift.png",    "Panda/Gift.png",         "Rainbow/Gift.png",      "Mask.png",
                       "Background.png",     "Cloth_rolls.png",        "Glasses.png",           "Jugs.png",
                       "Dragon/Cake.png",    "Panda/Cake.png",         "Rainbow/Cake.png",      "Panda_Table_cloth.png",
                       "Rainbow_Table_cloth.png", "Dragon_Table_cloth.png"};
    return true;
}

void LoadingLayer::onEnterTransitionDidFinish() {
    GXLayerColor::onEnterTransitionDidFinish();
    startLoadingAnimation();
    // Beside the list, what the table shows on this device and the list does not name, so that making
    // the play scene decodes nothing.
    Table::loadDevicePicturesAhead();
    // The block holds a reference, so the layer outlives the delay even if its scene is dropped.
    // The null argument starts the chain: _loading is still empty, so it is not logged as a
    // failure.
    performBlockAfterDelay([self = base::Ref<LoadingLayer>(this)] { self->loadNextTexture(nullptr); }, 0.01);
}

void LoadingLayer::startLoadingAnimation() {
    auto loader = GXSprite::spriteWithFile(getRetinaName("loader.png"));
    // Without its picture the spinner is left out, and loading goes on behind the plain white
    // screen.
    if (!loader) return;
    const CGSize winSize = GXDirector::sharedDirector()->winSize();
    loader->setPosition(CGPoint{winSize.width / 2, winSize.height / 2});
    addChild(loader.get());
    // A quarter turn every 0.08 s, repeated without end, makes a full turn in 0.32 s.
    loader->runAction(GXRepeatForever::actionWithAction(GXRotateBy::actionWithDuration(0.08f, 90).get()).get());
}

void LoadingLayer::loadNextTexture(base::Object* texture) {
    // The chain goes on without a texture that could not be loaded; the party shows what it has.
    if (!_loading.empty() && !texture) base::log("Loading: %s could not be loaded", _loading.c_str());
    _loading.clear();
    if (_texturesToLoad.empty()) {
        fadeToWhite();
        // The wait is longer than the 0.15 s fade, so the screen is fully white before the scenes
        // change.
        performBlockAfterDelay([self = base::Ref<LoadingLayer>(this)] { self->loadNextScene(); }, 0.2);
        return;
    }
    _loading = getRetinaName(_texturesToLoad.back());
    // The name must leave the list before the request: a call back from inside addImageAsync would
    // otherwise take the same name again.
    _texturesToLoad.pop_back();
    // A cached texture calls back before this returns, which goes on with the next name at once.
    GXTextureCache::sharedTextureCache()->addImageAsync(_loading, this, gxSelector(&LoadingLayer::loadNextTexture));
}

void LoadingLayer::fadeToWhite() {
    // Starts fully transparent and is added above the loader, so raising its opacity to 255 hides
    // the loader gradually.
    auto white = GXLayerColor::layerWithColor(gxColor4B{255, 255, 255, 0});
    addChild(white.get());
    white->runAction(GXFadeTo::actionWithDuration(0.15f, 255).get());
}

void LoadingLayer::loadNextScene() {
    GXDirector::sharedDirector()->replaceScene(
        GXTransitionCrossFade::transitionWithDuration(0.15f, GameplayLayer::scene().get()).get());
}
