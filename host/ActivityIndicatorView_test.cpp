/*
 * Checks that the spinner starts hidden at 37 points, shows and turns while animating, and on
 * stopping hides itself and leaves no clock running, with a manual clock standing in for time.
 */
#include "host/ActivityIndicatorView.h"

#include <gtest/gtest.h>

#include "host/ManualClock.h"
#include "host/ViewAnimator.h"

namespace host {
namespace {

TEST(ActivityIndicatorView, SpinsOnTheDisplayClockOnlyWhileAnimating) {
    ManualClock::install();
    auto spinner = ActivityIndicatorView::indicatorWithStyle(ActivityIndicatorViewStyle::WhiteLarge);
    EXPECT_EQ(spinner->bounds().size, (Size{37, 37}));
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    ManualClock::advance();
    const double t0 = ManualClock::now();
    // At twelve spokes a second 0.26 s is 3.12 spokes, so the phase is 3.
    ManualClock::refreshAt(t0 + 0.26);  // a quarter turn: three spokes on
    EXPECT_EQ(spinner->phase(), 3);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(ViewAnimator::shared().pendingCount(), 0u);
    EXPECT_EQ(ManualClock::runningCount(), 0);  // no clock is kept while nothing moves
    ManualClock::uninstall();
}

}  // namespace
}  // namespace host
