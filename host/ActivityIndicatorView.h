// A spinning activity indicator: twelve spokes, the brightest one moving round once a second on
// the display clock while animating; hidden when stopped unless told otherwise. Main thread only.
#pragma once

#include "host/View.h"

namespace host {

// The platform's values: white large (37 points), white and grey (20 points).
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    [[nodiscard]] static base::Ref<ActivityIndicatorView> indicatorWithStyle(ActivityIndicatorViewStyle style);
    ~ActivityIndicatorView() override;

    [[nodiscard]] ActivityIndicatorViewStyle style() const { return _style; }
    void setStyle(ActivityIndicatorViewStyle style);
    [[nodiscard]] Color color() const { return _color; }
    void setColor(Color color);
    [[nodiscard]] bool hidesWhenStopped() const { return _hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    [[nodiscard]] bool isAnimating() const { return _animating; }
    // The spoke drawn brightest (0 to 11).
    [[nodiscard]] int phase() const { return _phase; }

    [[nodiscard]] Size sizeThatFits(Size size) const override;
    void drawRect(cairo_t* cr, Rect rect) override;
    [[nodiscard]] bool hasContent() const override { return true; }

private:
    ActivityIndicatorViewStyle _style = ActivityIndicatorViewStyle::White;
    Color _color = Color::whiteColor();
    bool _hidesWhenStopped = true;
    bool _animating = false;
    double _start = -1;
    int _phase = 0;
};

}  // namespace host
