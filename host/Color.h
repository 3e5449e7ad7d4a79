// A colour as views draw it: red, green, blue and alpha from 0 to 1, straight (not multiplied by
// alpha), in the display's colour space. Plain value; any thread.
#pragma once

namespace host {

struct Color {
    float red = 0, green = 0, blue = 0, alpha = 0;
    friend constexpr bool operator==(Color, Color) = default;

    [[nodiscard]] static constexpr Color clearColor() { return {0, 0, 0, 0}; }
    [[nodiscard]] static constexpr Color blackColor() { return {0, 0, 0, 1}; }
    [[nodiscard]] static constexpr Color whiteColor() { return {1, 1, 1, 1}; }
    [[nodiscard]] static constexpr Color grayColor() { return {0.5f, 0.5f, 0.5f, 1}; }
    [[nodiscard]] static constexpr Color lightGrayColor() { return {2 / 3.f, 2 / 3.f, 2 / 3.f, 1}; }
    [[nodiscard]] static constexpr Color darkGrayColor() { return {1 / 3.f, 1 / 3.f, 1 / 3.f, 1}; }
    [[nodiscard]] static constexpr Color redColor() { return {1, 0, 0, 1}; }
    [[nodiscard]] static constexpr Color greenColor() { return {0, 1, 0, 1}; }
    [[nodiscard]] static constexpr Color blueColor() { return {0, 0, 1, 1}; }
    [[nodiscard]] static constexpr Color colorWithWhite(float white, float alpha) { return {white, white, white, alpha}; }
    [[nodiscard]] static constexpr Color colorWithRGBA(float r, float g, float b, float a) { return {r, g, b, a}; }
    // Hue, saturation and brightness from 0 to 1.
    [[nodiscard]] static Color colorWithHSB(float hue, float saturation, float brightness, float alpha);

    // The same colour with another alpha.
    [[nodiscard]] constexpr Color colorWithAlphaComponent(float a) const { return {red, green, blue, a}; }
    // Hue, saturation and brightness of this colour, each 0 to 1.
    void getHSB(float* hue, float* saturation, float* brightness) const;
    // Components linearly between this colour (t = 0) and to (t = 1).
    [[nodiscard]] constexpr Color interpolate(const Color& to, float t) const {
        return {red + (to.red - red) * t, green + (to.green - green) * t, blue + (to.blue - blue) * t,
                alpha + (to.alpha - alpha) * t};
    }
};

}  // namespace host
