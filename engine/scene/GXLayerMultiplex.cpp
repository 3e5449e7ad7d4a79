/*
 * Keeps the held layers in _layers and at most one of them as a child, the one at _enabledLayer.
 * Both initialisers end in showFirst; both switches remove the shown layer before moving the
 * index, since shownLayer reads it.
 */
#include "engine/scene/GXLayerMultiplex.h"

base::Ref<GXLayerMultiplex> GXLayerMultiplex::layerWithArray(const std::vector<base::Ref<GXLayer>>& layers) {
    auto multiplex = base::make<GXLayerMultiplex>();
    if (!multiplex->initWithArray(layers)) return nullptr;
    return multiplex;
}

base::Ref<GXLayerMultiplex> GXLayerMultiplex::layerWithLayers(std::initializer_list<GXLayer*> layers) {
    auto multiplex = base::make<GXLayerMultiplex>();
    if (!multiplex->initWithLayers(layers)) return nullptr;
    return multiplex;
}

bool GXLayerMultiplex::initWithArray(const std::vector<base::Ref<GXLayer>>& layers) {
    if (!GXLayer::init()) return false;
    _layers = layers;
    return showFirst();
}

bool GXLayerMultiplex::initWithLayers(std::initializer_list<GXLayer*> layers) {
    if (!GXLayer::init()) return false;
    _layers.clear();
    _layers.reserve(5);
    for (GXLayer* layer : layers) {
        if (!layer) break;
        _layers.emplace_back(layer);
    }
    return showFirst();
}

bool GXLayerMultiplex::showFirst() {
    _enabledLayer = 0;
    // With an empty list no child is added and init still succeeds.
    if (GXLayer* first = shownLayer()) addChild(first);
    return true;
}

bool GXLayerMultiplex::switchTo(uint32_t n) {
    if (!canShow(n)) return false;
    // Switching to the shown layer makes it leave and enter again; addChild refuses a node that
    // still has a parent.
    if (GXLayer* shown = shownLayer()) removeChild(shown, true);
    _enabledLayer = n;
    addChild(_layers[n].get());
    return true;
}

bool GXLayerMultiplex::switchToAndReleaseMe(uint32_t n) {
    // If n were the shown slot, it would be emptied below and addChild given null.
    if (!canShow(n) || n == _enabledLayer) return false;
    if (GXLayer* shown = shownLayer()) {
        removeChild(shown, true);
        // Emptied, not erased, so indices hold: releasing 1 of {a, b} leaves {a, null}.
        _layers[_enabledLayer] = nullptr;
    }
    _enabledLayer = n;
    addChild(_layers[n].get());
    return true;
}
