// The sizes the art is drawn at and the layout is built from, in design points: the phone's
// 480 x 320 window. Phones show the art at one device point per design point, tablets at two.
// Shared by the drawing code and the layout lists so that boxes and pictures agree.
#pragma once

namespace resgen::design {

inline constexpr float kWindowWidth = 480;
inline constexpr float kWindowHeight = 320;

// The big cake: a sheet cake seen from above and a little from the front. Its top face is cut
// into 3 x 3 cells; the front face shows below the front row.
inline constexpr float kCakePad = 4;
inline constexpr float kCakeCellWidth = 44;
inline constexpr float kCakeCellHeight = 34;
inline constexpr float kCakeFrontHeight = 22;
inline constexpr float kCakeWidth = 3 * kCakeCellWidth + 2 * kCakePad;                       // 140
inline constexpr float kCakeHeight = 3 * kCakeCellHeight + kCakeFrontHeight + 2 * kCakePad;  // 132
// One piece: its cell, the front face under it, and a margin.
inline constexpr float kPiecePad = 2;
inline constexpr float kPieceWidth = kCakeCellWidth + 2 * kPiecePad;
inline constexpr float kPieceHeight = kCakeCellHeight + kCakeFrontHeight + 2 * kPiecePad;

inline constexpr float kCakePlateWidth = 184;
inline constexpr float kCakePlateHeight = 160;
inline constexpr float kPlateDiameter = 66;
inline constexpr float kTrayHeight = 108;

// Glasses: the phone shows them at 1.2 times, tablets at 1.
inline constexpr float kGlassWidth = 30;
inline constexpr float kGlassHeight = 40;
inline constexpr float kJugSize = 60;
// The pouring jug's picture is kJugSize + 16 square: the jug tilted, its spout's tip at kJugSpout
// from the picture's centre (x right, y up), the juice falling straight down kJugStream from there;
// the jug reaches kJugPourTop above the centre.
inline constexpr float kJugPourSize = kJugSize + 16;
inline constexpr float kJugSpoutX = -34;
inline constexpr float kJugSpoutY = -4;
inline constexpr float kJugStream = 22;
inline constexpr float kJugPourTop = 26;
inline constexpr float kGiftWidth = 62;
inline constexpr float kGiftHeight = 66;

// Candle flame frames share one canvas; the flame sprite's anchor is (0.45, 0.11).
inline constexpr float kCandleWidth = 9;
inline constexpr float kCandleHeight = 34;
inline constexpr float kFlameWidth = 22;
inline constexpr float kFlameHeight = 44;

// Popper frames: anchor (0.5, 0.25), the cone's foot at the anchor.
inline constexpr float kPopperWidth = 72;
inline constexpr float kPopperHeight = 112;

inline constexpr float kWashTubHeight = 120;
inline constexpr float kRestartPanelWidth = 160;
inline constexpr float kRestartPanelHeight = 190;

}  // namespace resgen::design
