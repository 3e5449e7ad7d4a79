// Draws its children only where a stencil node covers the screen (or, inverted, only where it
// does not). Each nesting level uses one bit of the GL stencil buffer, so clipping nodes nest up to
// the buffer's bit count; deeper levels, and framebuffers without a stencil buffer, draw unclipped.
// With an alpha threshold below 1 only the stencil's pixels whose alpha exceeds it count.
// Main (GL) thread only. The stencil is retained and follows the node's enter/exit life cycle and
// its cleanup; a stencil replaced while on stage leaves it (cleaned up) and the new one enters.
#pragma once

#include "engine/scene/GXNode.h"

class GXClippingNode : public GXNode {
public:
    static base::Ref<GXClippingNode> clippingNode();
    static base::Ref<GXClippingNode> clippingNodeWithStencil(GXNode* stencil);
    bool init() override;
    virtual bool initWithStencil(GXNode* stencil);

    // Drawn in this node's space, never into the colour buffer.
    [[nodiscard]] GXNode* stencil() const { return _stencil.get(); }
    void setStencil(GXNode* stencil);
    // 1 (the default) clips to the stencil's whole geometry.
    [[nodiscard]] float alphaThreshold() const { return _alphaThreshold; }
    void setAlphaThreshold(float threshold) { _alphaThreshold = threshold; }
    [[nodiscard]] bool inverted() const { return _inverted; }
    void setInverted(bool inverted) { _inverted = inverted; }

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;
    void cleanup() override;
    void visit() override;

    // The stencil bit used by the innermost clipping node being drawn; -1 outside any.
    [[nodiscard]] static int32_t currentStencilLayer();

private:
    base::Ref<GXNode> _stencil;
    float _alphaThreshold = 1;
    bool _inverted = false;
};
