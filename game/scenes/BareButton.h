// Buttons whose picture is missing (their sheet could not be read) show nothing and have no size: no
// touch could press them, and the screen they lead on from would be a dead end. Main thread only.
#pragma once

class GXMenuItem;

// The side of the square a bare button is pressed on, centred where it stands: a fingertip's.
inline constexpr float kBareButtonTouchSide = 44.0f;

// Gives item, when it has no size, a square of kBareButtonTouchSide to be pressed on.
void keepBareButtonPressable(GXMenuItem* item);
