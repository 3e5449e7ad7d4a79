/*
 * Makes a node, returning null when its init fails.
 */
#include "engine/scene/GXNodeRGBA.h"

base::Ref<GXNodeRGBA> GXNodeRGBA::node() {
    auto n = base::make<GXNodeRGBA>();
    if (!n->init()) return nullptr;
    return n;
}
