// A view that fills its bounds with a gradient, as the platform's gradient layer does: colours at
// locations (0 to 1; evenly spread when none are given) along the line from startPoint to
// endPoint, both in unit coordinates of the bounds; or, radial, in circles from startPoint out to
// endPoint. Used as a mask it fades what it masks. Main thread only.
#pragma once

#include <vector>

#include "host/View.h"

namespace host {

class GradientView : public View {
public:
    enum class Type { Axial, Radial };

    [[nodiscard]] static base::Ref<GradientView> gradientWithFrame(Rect frame);

    [[nodiscard]] const std::vector<Color>& colors() const { return _colors; }
    void setColors(std::vector<Color> colors);
    [[nodiscard]] const std::vector<float>& locations() const { return _locations; }
    void setLocations(std::vector<float> locations);
    // (0.5, 0) and (0.5, 1) by default: top to bottom.
    [[nodiscard]] Point startPoint() const { return _start; }
    void setStartPoint(Point point);
    [[nodiscard]] Point endPoint() const { return _end; }
    void setEndPoint(Point point);
    [[nodiscard]] Type type() const { return _type; }
    void setType(Type type);

    void drawRect(cairo_t* cr, Rect rect) override;
    [[nodiscard]] bool hasContent() const override { return !_colors.empty() || View::hasContent(); }

private:
    std::vector<Color> _colors;
    std::vector<float> _locations;
    Point _start{0.5f, 0};
    Point _end{0.5f, 1};
    Type _type = Type::Axial;
};

}  // namespace host
