// Small encoded images for the web image tests: PNG, JPEG with an EXIF orientation, animated GIF.
// Any thread; stateless. Tests only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace witest {

// A width × height PNG of one colour; with alpha its pixels are half transparent.
std::vector<uint8_t> png(int width, int height, bool alpha = true);
// A JPEG, with an Exif segment carrying orientation when it is 1-8.
std::vector<uint8_t> jpeg(int width, int height, int orientation = 0);
// A JPEG of varied pixels, big enough to arrive in many pieces.
std::vector<uint8_t> detailedJpeg(int width, int height);
// A GIF of frames width × height; delays in hundredths of a second, a negative one meaning no
// control block for that frame.
std::vector<uint8_t> gif(int width, int height, const std::vector<int>& delays);

inline std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace witest
