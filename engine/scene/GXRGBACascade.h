// The colour and opacity cascade over any node class: real and displayed values, pulled once from
// the parent when set and pushed down to conforming children. Main thread only. Mixed into
// GXNodeRGBA and the colour layers; the node owns its values.
#pragma once

#include <cstdint>

#include "engine/scene/GXArray.h"
#include "engine/scene/GXNode.h"
#include "engine/scene/GXRGBAProtocol.h"

// Keeps a real value, set on the node, and a displayed one, which is the real one scaled by what
// the parent hands down, for both colour and opacity. A set with cascading on reads the parent's
// displayed value once and then takes the same update path as a parent's push, so both give the
// same result. Each update passes on the displayed value, so factors multiply down the tree until
// a node with cascading off stops them. Colour and opacity cascade independently.
template <class Base>
class GXRGBACascade : public Base, public GXRGBAProtocol {
public:
    bool init() override {
        if (!Base::init()) return false;
        _displayedOpacity = _realOpacity = 255;
        _displayedColor = _realColor = gxColor3B{255, 255, 255};
        _cascadeOpacityEnabled = _cascadeColorEnabled = false;
        return true;
    }

    [[nodiscard]] uint8_t opacity() const override { return _realOpacity; }
    [[nodiscard]] uint8_t displayedOpacity() const override { return _displayedOpacity; }
    void setOpacity(uint8_t opacity) override {
        _displayedOpacity = _realOpacity = opacity;
        // With cascading off the value is displayed as set, even under a parent that cascades,
        // until that parent next pushes its own.
        if (_cascadeOpacityEnabled) updateDisplayedOpacity(parentCascadedOpacity());
    }
    void updateDisplayedOpacity(uint8_t parentOpacity) override {
        // Truncating, in double precision: 200 under 128 shows 100.
        _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0);
        // The flag guards only the way down: a node with cascading off still takes in its parent's
        // value but leaves its children as they are.
        if (!_cascadeOpacityEnabled) return;
        forEachRGBAChild([this](GXRGBAProtocol* child) { child->updateDisplayedOpacity(_displayedOpacity); });
    }

    [[nodiscard]] gxColor3B color() const override { return _realColor; }
    [[nodiscard]] gxColor3B displayedColor() const override { return _displayedColor; }
    void setColor(gxColor3B color) override {
        _displayedColor = _realColor = color;
        if (_cascadeColorEnabled) updateDisplayedColor(parentCascadedColor());
    }
    void updateDisplayedColor(gxColor3B parentColor) override {
        // Each channel scales by its own factor and stays within 0 to 255: red 100 under 51 gives
        // 20, and 255 under 255 stays 255.
        _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255.0);
        _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255.0);
        _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255.0);
        if (!_cascadeColorEnabled) return;
        forEachRGBAChild([this](GXRGBAProtocol* child) { child->updateDisplayedColor(_displayedColor); });
    }

    [[nodiscard]] bool isCascadeColorEnabled() const override { return _cascadeColorEnabled; }
    // Changes only the flag: displayed values stay until the next set or the parent's next push.
    void setCascadeColorEnabled(bool enabled) override { _cascadeColorEnabled = enabled; }
    [[nodiscard]] bool isCascadeOpacityEnabled() const override { return _cascadeOpacityEnabled; }
    void setCascadeOpacityEnabled(bool enabled) override { _cascadeOpacityEnabled = enabled; }

protected:
    // What the parent passes down: its displayed value when it cascades, else full.
    [[nodiscard]] uint8_t parentCascadedOpacity() const {
        // A missing parent and one outside the protocol both give null here, and so count as full.
        const auto* parent = dynamic_cast<const GXRGBAProtocol*>(this->parent());
        return parent && parent->isCascadeOpacityEnabled() ? parent->displayedOpacity() : 255;
    }
    [[nodiscard]] gxColor3B parentCascadedColor() const {
        const auto* parent = dynamic_cast<const GXRGBAProtocol*>(this->parent());
        return parent && parent->isCascadeColorEnabled() ? parent->displayedColor() : gxColor3B{255, 255, 255};
    }

    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    gxColor3B _displayedColor{255, 255, 255};
    gxColor3B _realColor{255, 255, 255};
    bool _cascadeColorEnabled = false;
    bool _cascadeOpacityEnabled = false;

private:
    template <class F>
    void forEachRGBAChild(F&& visit) {
        GXArray* children = this->children();
        if (!children) return;
        for (base::Object* object : *children) {
            // A child outside the protocol is passed over together with everything below it.
            if (auto* child = dynamic_cast<GXRGBAProtocol*>(object)) visit(child);
        }
    }
};
