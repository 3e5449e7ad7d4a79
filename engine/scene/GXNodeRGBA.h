// A node with a colour and an opacity that can cascade to its children (the base of sprites, labels
// and other coloured nodes). Main thread only. Owned like any node, by its parent.
#pragma once

#include "base/core/Ref.h"
#include "engine/scene/GXNode.h"
#include "engine/scene/GXRGBACascade.h"

class GXNodeRGBA : public GXRGBACascade<GXNode> {
public:
    static base::Ref<GXNodeRGBA> node();
};
