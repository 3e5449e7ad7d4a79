// The look of the in-app notification screens: a grainy fading mask for the takeover's picture area,
// the rounded call-to-action button, the dark radial backdrop, the white ring around the mini
// notification's picture, and a keyframe animation of a rectangle with a damped elastic overshoot.
// Main thread only.
#pragma once

#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/Button.h"
#include "host/View.h"

// White fading out near the bottom, with the noise of a fixed seed cut out of what the fade leaves.
class GradientMaskLayer : public host::View {
public:
    [[nodiscard]] static base::Ref<GradientMaskLayer> layer();
    void drawRect(cairo_t* cr, host::Rect rect) override;
    [[nodiscard]] bool hasContent() const override { return true; }
};

// A view masked by a GradientMaskLayer that follows its bounds.
class TLAlphaMaskView : public host::View {
public:
    [[nodiscard]] static base::Ref<TLAlphaMaskView> viewWithFrame(host::Rect frame);
    bool initWithFrame(host::Rect frame) override;
    void layoutSubviews() override;

private:
    base::Ref<GradientMaskLayer> _maskLayer;
};

// A dark button with corners of 17 points and a white border, grey while pressed.
class TLActionButton : public host::Button {
public:
    [[nodiscard]] static base::Ref<TLActionButton> buttonWithFrame(host::Rect frame);
    bool initWithFrame(host::Rect frame) override;
    void setHighlighted(bool highlighted) override;
};

// A dark backdrop with a lighter radial glow around (160, 200), whatever the view's size.
class TLBgRadialGradientView : public host::View {
public:
    [[nodiscard]] static base::Ref<TLBgRadialGradientView> viewWithFrame(host::Rect frame);
    void drawRect(cairo_t* cr, host::Rect rect) override;
    [[nodiscard]] bool hasContent() const override { return true; }
};

// A white ring 1.5 points wide, 3 points inside the shorter side of its bounds.
class CircleLayer : public host::View {
public:
    [[nodiscard]] static base::Ref<CircleLayer> layer();
    [[nodiscard]] float circlePadding() const { return _circlePadding; }
    void setCirclePadding(float padding) { _circlePadding = padding; }
    void drawRect(cairo_t* cr, host::Rect rect) override;
    [[nodiscard]] bool hasContent() const override { return true; }

private:
    float _circlePadding = 2.5f;
};

// Rectangles from a start to an end value along 1 - e^(-8t)·cos(12t): one value per sixtieth of a
// second plus the two ends, shown one after the other in equal steps.
class ElasticEaseOutAnimation : public base::Object {
public:
    [[nodiscard]] static base::Ref<ElasticEaseOutAnimation> animationWithStartValue(host::Rect from, host::Rect to,
                                                                                    double duration);
    [[nodiscard]] static std::vector<host::Rect> generateValuesFrom(host::Rect from, host::Rect to, double duration);

    [[nodiscard]] const std::vector<host::Rect>& values() const { return _values; }
    [[nodiscard]] double duration() const { return _duration; }
    // Animates view's bounds through the values on the display clock; the bounds end at the end value.
    void runOnBoundsOfView(host::View* view) const;

private:
    std::vector<host::Rect> _values;
    host::Rect _to;
    double _duration = 0;
};
