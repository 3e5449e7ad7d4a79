/*
 * Makes a scene and sizes it to the director's window in init; node() answers null when that init
 * fails.
 */
#include "engine/scene/GXScene.h"

#include "engine/director/GXDirector.h"

base::Ref<GXScene> GXScene::node() {
    auto scene = base::make<GXScene>();
    if (!scene->init()) return nullptr;
    return scene;
}

bool GXScene::init() {
    if (!GXNode::init()) return false;
    setContentSize(GXDirector::sharedDirector()->winSize());
    setAnchorPoint(CGPoint{0.5f, 0.5f});
    setIgnoreAnchorPointForPosition(true);
    return true;
}
