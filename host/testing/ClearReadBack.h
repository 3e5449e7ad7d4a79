// Checks that a GL surface still draws: clears it red and reads the first pixel back. Tests only.
#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/GLSurface.h"

namespace hosttest {

inline void expectClearsAndReadsBack(host::GLSurface& surface) {
    ASSERT_TRUE(surface.makeCurrent());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(surface.present());
    const std::vector<uint8_t> pixels = surface.readPixels();
    ASSERT_GE(pixels.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}

}  // namespace hosttest
