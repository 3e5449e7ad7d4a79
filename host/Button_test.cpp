#include "host/Button.h"

#include <gtest/gtest.h>

#include "host/testing/Swatches.h"

namespace host {
namespace {

using hosttest::kBlue, hosttest::kGreen, hosttest::kRed, hosttest::kWhite, hosttest::RGB, hosttest::shown, hosttest::swatch;

class ButtonPictures : public ::testing::Test {
protected:
    void SetUp() override {
        ManualClock::install();
        window = Window::windowWithFrame({{0, 0}, {100, 100}});
        window->makeKeyAndVisible();
        button = Button::buttonWithFrame({{0, 0}, {4, 4}});
    }
    void TearDown() override {
        button = nullptr;
        window = nullptr;
        ManualClock::uninstall();
    }

    base::Ref<Window> window;
    base::Ref<Button> button;
};

// A state's title given as none is taken away, so the normal one shows; an empty title is a title of its own.
TEST(Button, ATitleOfNoneFallsBackToTheNormalOneAndAnEmptyOneStays) {
    auto button = Button::button();
    button->setTitle("Play", ControlStateNormal);
    button->setTitle("Pressed", ControlStateHighlighted);
    button->setTitle(std::nullopt, ControlStateHighlighted);
    EXPECT_EQ(button->titleForState(ControlStateHighlighted), "Play");
    button->setTitle("", ControlStateHighlighted);
    EXPECT_EQ(button->titleForState(ControlStateHighlighted), "");
    button->setTitle(std::nullopt, ControlStateNormal);
    EXPECT_EQ(button->titleForState(ControlStateNormal), "");
    EXPECT_EQ(button->titleForState(ControlStateDisabled), "");
}

// An animated picture plays in a button as in an image view, whichever state it is set for: the
// current state's image plays from its first frame, for ever, while the button is in a window.
TEST_F(ButtonPictures, TheCurrentStatesAnimatedImagePlays) {
    button->setImage(swatch(kWhite), ControlStateNormal);
    button->setImage(hosttest::redGreenBlue(), ControlStateHighlighted);
    window->addSubview(button);
    EXPECT_EQ(ManualClock::runningCount(), 0) << "the still image is shown: nothing plays";
    button->setHighlighted(true);
    EXPECT_EQ(shown(*button), kRed);
    ManualClock::refreshAt(0);
    const std::pair<double, RGB> steps[] = {{0.15, kGreen}, {0.25, kBlue}, {3.05, kRed}};
    for (const auto& [time, colour] : steps) {
        ManualClock::refreshAt(time);
        EXPECT_EQ(shown(*button), colour) << "at " << time;
    }
    button->setHighlighted(false);
    EXPECT_EQ(shown(*button), kWhite);
    EXPECT_EQ(ManualClock::runningCount(), 0);

    button->setHighlighted(true);  // from its first frame again
    EXPECT_EQ(shown(*button), kRed);
    hosttest::expectPlaysOnlyInAWindow(button, window);
    ManualClock::refreshAt(4);
}

// A background image plays the same way, beside an image that plays to its own duration.
TEST_F(ButtonPictures, AnAnimatedBackgroundPlaysBehindTheImage) {
    button->setBackgroundImage(Picture::animatedPictureWithFrames({swatch(kBlue), swatch(kWhite)}, 1), ControlStateNormal);
    window->addSubview(button);
    ManualClock::refreshAt(0);
    EXPECT_EQ(shown(*button), kBlue);
    ManualClock::refreshAt(0.6);
    EXPECT_EQ(shown(*button), kWhite);
    button->setImage(hosttest::redGreenBlue(), ControlStateNormal);
    ManualClock::refreshAt(0.7);
    ManualClock::refreshAt(0.85);
    EXPECT_EQ(shown(*button), kGreen);
    button->setImage(nullptr, ControlStateNormal);
    ManualClock::refreshAt(1.1);
    EXPECT_EQ(shown(*button), kBlue);
}

}  // namespace
}  // namespace host
