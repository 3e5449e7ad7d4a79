// The scene that views over the engine are tested against: a 480×320 key window whose root view
// controller is the director, running a gradient with a green square in it. Main thread; tests only.
#pragma once

#include "base/core/Ref.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/scene/GXLayerGradient.h"
#include "engine/scene/GXScene.h"
#include "host/Window.h"

namespace gxtest {

// The window, made key and visible; the director must have its view.
inline base::Ref<host::Window> showBackdropScene(GXDirector* director) {
    auto window = host::Window::windowWithFrame({{0, 0}, {480, 320}});
    window->setRootViewController(base::Ref<host::ViewController>(director));
    window->makeKeyAndVisible();
    auto scene = GXScene::node();
    scene->addChild(GXLayerGradient::layerWithColor(gxColor4B{250, 160, 40, 255}, gxColor4B{120, 40, 160, 255}));
    auto square = GXLayerColor::layerWithColor(gxColor4B{40, 200, 120, 255}, 120, 120);
    square->setPosition(CGPointMake(40, 100));
    scene->addChild(square);
    director->runWithScene(scene.get());
    return window;
}

}  // namespace gxtest
