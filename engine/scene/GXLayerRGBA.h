// A layer with a colour and an opacity that can cascade to its children (the base of colour
// layers and menus). Main thread only. Owned like any node, by its parent.
#pragma once

#include "base/core/Ref.h"
#include "engine/scene/GXLayer.h"
#include "engine/scene/GXRGBACascade.h"

class GXLayerRGBA : public GXRGBACascade<GXLayer> {
public:
    static base::Ref<GXLayerRGBA> node() {
        auto layer = base::make<GXLayerRGBA>();
        if (!layer->init()) return nullptr;
        return layer;
    }
};
