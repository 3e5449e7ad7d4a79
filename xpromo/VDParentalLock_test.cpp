/*
 * Checks the birth-year gate from its parts up to the whole panel. The plain tests cover the age
 * range, the splitting of instruction lines, and the digits and padding of the year field. The
 * fixture puts a lock on a window under a manual clock, so keyboard moves and shakes advance only
 * when a test says so, and counts how often each outcome block ran. The last test compares the
 * drawn panel with a stored picture.
 */
#include "xpromo/VDParentalLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "base/core/AutoreleasePool.h"

#include "host/DeviceProfile.h"
#include "host/ViewRenderer.h"
#include "host/testing/GoldenPicture.h"
#include "host/Keyboard.h"
#include "host/ManualClock.h"
#include "host/ViewAnimator.h"
#include "host/TouchTracker.h"
#include "host/ViewController.h"
#include "host/Window.h"

namespace {

// Fixed, so the ages below do not shift as the real year moves on.
constexpr int kThisYear = 2026;

TEST(VDParentalLock, AgeMustBeAtLeastTheMinimumAndBelowTheMaximum) {
    struct Case {
        std::optional<int> birthYear;
        bool accepted;
    };
    // In 2026 these are 2008 (18, passes), 2009 (17, fails), 1927 (99, passes) and 1926 (100,
    // fails). Then come a year in the future, the 0 that the field gives for an unreadable text,
    // and no year at all.
    const Case cases[] = {
        {kThisYear - kVDMinimumAge, true},       {kThisYear - kVDMinimumAge + 1, false},
        {kThisYear - kVDMaximumAge + 1, true},   {kThisYear - kVDMaximumAge, false},
        {kThisYear + 3, false},                  {0, false},
        {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VDParentalLock::acceptedBirthYear(c.birthYear, kThisYear), c.accepted) << c.birthYear.value_or(-1);
}

TEST(VDParentalLock, InstructionLinesKeepKeywordsApartAndTheirBlanks) {
    const std::vector<std::string> keywords{"year", "of", "birth"};
    EXPECT_EQ(VDParentalLock::getPartsOfString("year of birth to continue", keywords),
              (std::vector<std::string>{"year", " ", "of", " ", "birth", " to continue"}));
    EXPECT_EQ(VDParentalLock::getPartsOfString("Please enter your", keywords),
              std::vector<std::string>{"Please enter your"});
    EXPECT_EQ(VDParentalLock::getPartsOfString("your year", keywords), (std::vector<std::string>{"your ", "year"}));
    // Words between keywords keep the blank on either side (a translation may put them there).
    EXPECT_EQ(VDParentalLock::getPartsOfString("year and date of birth", keywords),
              (std::vector<std::string>{"year", " and date ", "of", " ", "birth"}));
}

// Digits of every script count: a Persian keyboard's number row gives Eastern Arabic digits, an
// Arabic one's digit variant Arabic-Indic ones.
TEST(VDTextFieldYear, HoldsAtMostFourDigits) {
    struct Case {
        std::vector<const char*> typed;
        const char* text;
        int year;
    };
    // An insertion is taken or refused whole: "8a" and "x" are refused for their letters, "84"
    // completes 1984, and "1" would be a fifth digit. In the second case the digit with an x is
    // refused, the next two complete 1980, and the last is too many.
    for (const Case& c : {Case{{"19", "8a", "x", "84", "1"}, "1984", 1984},
                          Case{{"\u06F1\u06F9", "\u06F8x", "\u06F8", "\u06F0", "\u06F5"}, "\u06F1\u06F9\u06F8\u06F0", 1980}}) {
        auto field = VDTextFieldYear::textFieldWithFrame({{0, 0}, {188, 44}});
        auto window = host::Window::windowWithFrame({{0, 0}, {320, 200}});
        window->addSubview(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        for (const char* typed : c.typed) host::Keyboard::typeText(typed);
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(field->yearDate(), c.year);
        field->resignFirstResponder();
    }
    // Empty text is no year at all, while unreadable text is the year 0. done() relies on the
    // difference: without a keyboard the first fails at once, the second after a shake.
    EXPECT_EQ(VDTextFieldYear::dateWithYearFromString(""), std::nullopt);
    EXPECT_EQ(VDTextFieldYear::dateWithYearFromString("19x"), 0);
    EXPECT_EQ(VDTextFieldYear::dateWithYearFromString("\u0661\u0669\u0668\u0664"), 1984);
    // Digits of different scripts may stand in one year.
    EXPECT_EQ(VDTextFieldYear::dateWithYearFromString("1\u0669\u06F84"), 1984);
    EXPECT_EQ(VDTextFieldYear::dateWithYearFromString("\u0661\u0669x"), 0);
    EXPECT_EQ(VDTextFieldYearDelegate::validCharactersForString("1,9 8-4"), "1984");
    // The one-half sign and the Roman numeral five have numeric values but are not decimal digits,
    // so they are dropped along with the comma and the blank.
    EXPECT_EQ(VDTextFieldYearDelegate::validCharactersForString("\u0661,\u0669 \u00BD8\u2164"), "\u0661\u06698");
}

// The columns of the year field's picture with dark ink (the year's digits), first and last.
std::pair<int, int> inkedColumns(VDTextFieldYear& field) {
    const base::Ref<host::Image> picture = host::ViewRenderer::imageOfView(field, 1, true);
    const std::vector<uint8_t>& pixels = picture->pixels();
    std::pair<int, int> columns{-1, -1};
    // Reads the first of the four bytes of each pixel. The year's colour (58, 73, 80) is below 160
    // in every channel, while the placeholder's (from 192 up) and the white ground are above it.
    // One dark pixel is enough for a column; with none the result stays -1, -1.
    for (int x = 0; x < picture->width(); ++x)
        for (int y = 0; y < picture->height(); ++y)
            if (pixels[size_t(y * picture->width() + x) * 4] < 160) {
                if (columns.first < 0) columns.first = x;
                columns.second = x;
                break;
            }
    return columns;
}

TEST(VDParentalLock, TheYearStandsAwayFromTheEdgeWhereTheLanguageStartsALine) {
    struct Case {
        const char* language;
        bool rightToLeft;
    };
    const char* before = std::getenv("LANGUAGE");
    // Copied now, because setenv may invalidate the pointer that getenv returned. Afterwards that
    // pointer is only compared with null.
    const std::string kept = before ? before : "";
    // Kurdish is written in Latin letters, Sorani and Kurdish in Arabic letters right to left.
    for (const Case& c : {Case{"en", false}, Case{"he", true}, Case{"ar", true}, Case{"ku", false}, Case{"ckb", true},
                          Case{"ku-Arab", true}}) {
        setenv("LANGUAGE", c.language, 1);
        auto lock = VDParentalLock::view();
        VDTextFieldYear& field = *lock->yearTextView();
        field.setText("1984");
        const int width = int(field.bounds().size.width);
        const auto [first, last] = inkedColumns(field);
        ASSERT_GE(first, 0) << c.language;
        if (c.rightToLeft) {
            // 14 is the field's side padding on a phone, and 4 points are allowed for the space a
            // digit leaves beside its ink. In a field 188 wide the last dark column must lie from
            // 170 to 173; for the other direction the first must lie from 14 to 18.
            EXPECT_GE(last, width - 14 - 4) << c.language;
            EXPECT_LT(last, width - 14) << c.language;
        } else {
            EXPECT_GE(first, 14) << c.language;
            EXPECT_LE(first, 14 + 4) << c.language;
        }
    }
    // A variable that was not set is removed again, since an empty one is not the same as none.
    if (before) {
        setenv("LANGUAGE", kept.c_str(), 1);
    } else {
        unsetenv("LANGUAGE");
    }
}

class VDParentalLockFlow : public ::testing::Test {
protected:
    // The manual clock goes in before the lock exists, so no animation of the lock starts on the
    // real one. The window is a phone's landscape screen, 480 x 320.
    void SetUp() override {
        host::ManualClock::install();
        VDParentalLock::setCurrentYearForTesting(kThisYear);
        window = host::Window::windowWithFrame({{0, 0}, {480, 320}});
        window->setRootViewController(base::make<host::ViewController>());
        window->makeKeyAndVisible();
        lock = VDParentalLock::view();
        lock->displayWithCompletion([this] { ++passed; }, [this] { ++failed; });
    }
    void TearDown() override {
        // The keyboard is shared by all tests, so a field must not hold on to it past its own.
        if (lock->yearTextView()->isFirstResponder()) lock->yearTextView()->resignFirstResponder();
        VDParentalLock::setCurrentYearForTesting(std::nullopt);
        // No animation may outlive the manual clock: the shared animator would keep its clock for
        // the next test. And what the lock autoreleased goes with this test, not into the next.
        host::ManualClock::advance(60);
        EXPECT_EQ(host::ViewAnimator::shared().pendingCount(), 0u);
        host::ManualClock::uninstall();
        // The fixture gives up its reference first, so that the drain can let go of the last one.
        lock = nullptr;
        pool.drain();
    }

    // A failing ASSERT leaves just this helper; the test that called it runs on.
    void type(const char* year) {
        ASSERT_TRUE(lock->yearTextView()->becomeFirstResponder());
        host::Keyboard::typeText(year);
    }
    // Sends the control event straight to the button, without a touch having to find it on the
    // screen.
    void pressEnter() { lock->enterButton()->sendActionsForControlEvents(host::ControlEventTouchUpInside); }
    bool shown() const { return lock->superview() != nullptr; }

    // Declared first, so it exists before the window and the lock and is destroyed after them.
    base::AutoreleasePool pool;
    base::Ref<host::Window> window;
    base::Ref<VDParentalLock> lock;
    int passed = 0;
    int failed = 0;
};

// 1980 makes an age of 46. The checks follow the press with no step of the clock between, so
// passing must not wait for the keyboard.
TEST_F(VDParentalLockFlow, ARightYearPassesAtOnce) {
    ASSERT_TRUE(shown());
    EXPECT_EQ(lock->superview(), window->rootViewController()->view());
    type("1980");
    pressEnter();
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(host::Keyboard::isVisible());

    // A lock taken away but still kept no longer moves with the keyboard.
    host::ManualClock::advance(60);
    auto field = VDTextFieldYear::textFieldWithFrame({{0, 0}, {188, 44}});
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    field->resignFirstResponder();
    EXPECT_EQ(host::ViewAnimator::shared().pendingCount(), 0u);
}

TEST_F(VDParentalLockFlow, AWrongYearHidesTheKeyboardShakesThenFails) {
    type("2020");
    EXPECT_TRUE(lock->keyboardVisible());
    pressEnter();
    EXPECT_FALSE(host::Keyboard::isVisible());
    EXPECT_EQ(failed, 0);  // the keyboard's way out and the shake come first
    // Long enough for both waits in turn: the panel's move back and then the 0.28 s shake.
    host::ManualClock::advance(60);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(passed, 0);
    EXPECT_FALSE(shown());
}

// The field is no longer first responder but still holds a year, which alone is reason enough to
// shake. The first advance lets the panel's move back end, so nothing is left to wait for when
// Enter is pressed.
TEST_F(VDParentalLockFlow, AYearTypedAfterTheKeyboardWentStillShakesAndFails) {
    type("2020");
    lock->yearTextView()->resignFirstResponder();
    host::ManualClock::advance(60);
    pressEnter();
    host::ManualClock::advance(60);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(shown());
}

TEST_F(VDParentalLockFlow, TheLockEndsOnceWhateverHappensDuringTheShake) {
    host::TouchTracker touches(window.get());
    // A touch on the backdrop during the shake, or Enter pressed again, ends the lock only once; a
    // right year given during the shake passes, and the shake's end then fails nothing.
    enum class During { TouchBackdrop, EnterAgain, RightYear };
    for (const During during : {During::TouchBackdrop, During::EnterAgain, During::RightYear}) {
        passed = failed = 0;
        // Each round needs a new lock, because an ended one stays ended. In the first round the
        // lock from SetUp is still on the window underneath; the sum of 1 below also shows that it
        // hears nothing.
        lock = VDParentalLock::view();
        lock->displayWithCompletion([this] { ++passed; }, [this] { ++failed; });
        type("2020");
        lock->yearTextView()->resignFirstResponder();
        host::ManualClock::advance(60);
        pressEnter();  // no keyboard to wait for: the shake starts now
        // Inside the shake, which lasts 0.28 s.
        host::ManualClock::advance(0.1);
        switch (during) {
            case During::TouchBackdrop:
                touches.began(1, {10, 10}, 0);
                touches.ended(1, {10, 10}, 0.05);
                break;
            case During::EnterAgain: pressEnter(); break;
            case During::RightYear:
                // Set directly, so the keyboard stays away and only the shake is under way.
                lock->yearTextView()->setText("1980");
                pressEnter();
                break;
        }
        host::ManualClock::advance(60);
        EXPECT_EQ(passed + failed, 1) << int(during);
        EXPECT_EQ(passed, during == During::RightYear ? 1 : 0) << int(during);
        EXPECT_FALSE(shown());
    }
}

// No year and no first responder is the one case without a shake, so the failure is checked
// without moving the clock.
TEST_F(VDParentalLockFlow, NothingTypedWithoutKeyboardFailsAtOnce) {
    pressEnter();
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(shown());
}

TEST_F(VDParentalLockFlow, ATouchOnTheBackdropOrTheCloseMarkFails) {
    host::TouchTracker touches(window.get());
    // The panel is 276 points wide in the middle of the 480 point window; its header is 44 high.
    const host::Point closeMark{480 / 2 + 276 / 2 - 15, (320 - lock->container()->bounds().size.height) / 2 + 22};
    for (const host::Point point : {host::Point{10, 10}, closeMark}) {
        const int before = failed;
        // The first point uses the lock from SetUp; that touch ends it, so the second point needs
        // a new one.
        if (!shown()) {
            lock = VDParentalLock::view();
            lock->displayWithCompletion([this] { ++passed; }, [this] { ++failed; });
        }
        touches.began(1, point, 0);
        touches.ended(1, point, 0.05);
        EXPECT_EQ(failed, before + 1) << point.x << "," << point.y;
        EXPECT_FALSE(shown());
    }
    EXPECT_EQ(passed, 0);
}

// The game under the lock: it counts every touch that reaches it.
class TouchCounter : public host::View {
public:
    void touchesBegan(const host::TouchSet&, host::TouchEvent*) override { ++heard; }
    void touchesMoved(const host::TouchSet&, host::TouchEvent*) override { ++heard; }
    void touchesEnded(const host::TouchSet&, host::TouchEvent*) override { ++heard; }
    void touchesCancelled(const host::TouchSet&, host::TouchEvent*) override { ++heard; }
    int heard = 0;
};

// A touch on the lock stops there: the game's menu under it never hears it start (it would wait for
// an end that the lock keeps, and stop answering touches).
TEST_F(VDParentalLockFlow, TouchesOnTheLockNeverReachTheGameUnderIt) {
    auto game = base::make<TouchCounter>();
    game->initWithFrame(window->bounds());
    auto root = base::make<host::ViewController>();
    root->setView(game);
    // SetUp's lock went to the former root's view. The locks made below attach to the new root's
    // view, which puts them directly over the counter.
    window->setRootViewController(root);
    host::TouchTracker touches(window.get());
    // A cancelled touch must leave the lock up, so the second round puts its lock above the first
    // one. Only the touch that ends in that round fails a lock, hence the single failure at the
    // end.
    for (const bool cancel : {true, false}) {
        lock = VDParentalLock::view();
        lock->displayWithCompletion([this] { ++passed; }, [this] { ++failed; });
        ASSERT_EQ(lock->superview(), game.get());
        touches.began(1, {10, 10}, 0);
        touches.moved(1, {12, 14}, 0.02);
        if (cancel) {
            touches.cancelled(1, {12, 14}, 0.05);
            EXPECT_TRUE(shown());
        } else {
            touches.ended(1, {12, 14}, 0.05);
            EXPECT_FALSE(shown());
        }
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(game->heard, 0);
}

}  // namespace

namespace {

// Two digits are typed so the picture has the field in use and the panel lifted by the keyboard.
// The clock then runs until that move is over, as a panel caught halfway would differ from the
// stored picture. The count of differing pixels must be 0, so an intended change of look needs a
// new picture as well.
TEST_F(VDParentalLockFlow, ThePanelAsAPersonSeesIt) {
    type("19");
    host::ManualClock::advance(60);
    const base::Ref<host::Image> picture = host::ViewRenderer::imageOfView(*window, 1, true);
    EXPECT_EQ(hosttest::goldenPixelsDiffering(picture->pixels(), picture->width(), picture->height(),
                                              XPROMO_TESTDATA "/parental-lock.png"),
              0);
}

}  // namespace
