// A layer that holds several layers and shows exactly one of them as its only child.
// Main thread only. Owned like any node, by its parent; it owns every layer it holds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/core/Ref.h"
#include "engine/scene/GXLayer.h"

class GXLayerMultiplex : public GXLayer {
public:
    // Shows the first layer.
    static base::Ref<GXLayerMultiplex> layerWithArray(const std::vector<base::Ref<GXLayer>>& layers);
    // The layers up to the first null.
    static base::Ref<GXLayerMultiplex> layerWithLayers(std::initializer_list<GXLayer*> layers);

    bool initWithArray(const std::vector<base::Ref<GXLayer>>& layers);
    bool initWithLayers(std::initializer_list<GXLayer*> layers);

    // Removes the shown layer with cleanup (it stays held) and shows layer n. False, with nothing
    // changed, when n is out of range or its layer was released.
    bool switchTo(uint32_t n);
    // The same, and the shown layer is let go for good. Also false when n is the shown layer.
    bool switchToAndReleaseMe(uint32_t n);

    [[nodiscard]] uint32_t enabledLayer() const { return _enabledLayer; }
    // The layers in order; released slots are null.
    [[nodiscard]] const std::vector<base::Ref<GXLayer>>& layers() const { return _layers; }

private:
    bool showFirst();
    bool canShow(uint32_t n) const { return n < _layers.size() && _layers[n]; }
    GXLayer* shownLayer() const { return _enabledLayer < _layers.size() ? _layers[_enabledLayer].get() : nullptr; }

    uint32_t _enabledLayer = 0;
    std::vector<base::Ref<GXLayer>> _layers;
};
