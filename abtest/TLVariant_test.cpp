#include "abtest/TLVariant.h"

#include <gtest/gtest.h>

#include "abtest/TLABTesting.h"
#include "abtest/TLImageValueTransformer.h"
#include "abtest/TLInvocation.h"
#include "abtest/TLSwizzler.h"
#include "analytics/testing/TallyTestSupport.h"
#include "base/text/Base64.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/value/JSONSerialization.h"
#include "host/Button.h"
#include "host/Label.h"
#include "host/Picture.h"
#include "host/ViewController.h"
#include "host/Window.h"

using base::Value;
using base::testing::turnUntil;

namespace {

Value json(const std::string& text) { return base::JSONSerialization::JSONObjectWithData(text); }

// A key window whose root controller's view holds a label and a button.
class TLVariantTest : public tallytest::TallyTest {
protected:
    void SetUp() override {
        TallyTest::SetUp();
        TLABTesting::install();
        window = host::Window::windowWithFrame({{0, 0}, {100, 100}});
        window->setRootViewController(base::make<host::ViewController>());
        window->makeKeyAndVisible();
        label = addLabel("Hi");
        button = host::Button::buttonWithFrame({{0, 50}, {40, 40}});
        root()->addSubview(button);
    }
    void TearDown() override {
        window = nullptr;
        TallyABTestingHooks::install(nullptr);
        TallyTest::TearDown();
    }
    host::View* root() { return window->rootViewController()->view(); }
    base::Ref<host::Label> addLabel(const std::string& text) {
        auto made = host::Label::labelWithFrame({{0, 0}, {50, 20}});
        made->setText(text);
        root()->addSubview(made);
        return made;
    }
    // A turn of the main queue, for re-application after a move.
    static void turn() { ASSERT_TRUE(base::testing::drainMainQueue()); }

    base::Ref<host::Window> window;
    base::Ref<host::Label> label;
    base::Ref<host::Button> button;
};

const char* const kGreeting = R"({"id": 4, "experiment_id": 9, "tweaks": [], "actions": [{"name": "greet",
    "path": "/UIView/UILabel", "selector": "setText:", "args": [["Bonjour", "NSString"]], "original": [["Hi", "NSString"]]}]})";

std::string imageData(uint8_t red) {
    auto image = host::Image::imageWithPixels(1, 1, {red, 0, 0, 255}, host::ImageAlphaInfo::Last);
    return base::base64Encode(image->PNGRepresentation());
}

std::string imageAction(const std::string& name, uint8_t red) {
    return R"({"name": ")" + name + R"(", "path": "/UIView/UIButton", "selector": "setImage:forState:", "args": [[{"images": [{"scale": 1, "data": ")" +
           imageData(red) + R"("}]}, "UIImage"], [0, "NSUInteger"]]})";
}

uint8_t shownRed(host::Button* button) {
    host::Picture* picture = button->imageForState(host::ControlStateNormal);
    return picture ? picture->bitmap()->pixels()[0] : 0;
}

}  // namespace

TEST_F(TLVariantTest, JoinedVariantsChangeViewsNowAndLaterAndStopRestoresThem) {
    reply(std::string(R"({"variants": [)") + kGreeting + "]}");
    auto tally = makeTally();
    bool joined = false;
    TLABTesting::joinExperiments(tally.get(), [&] { joined = true; });
    ASSERT_TRUE(turnUntil([&] { return joined; }));
    EXPECT_EQ(label->text(), "Bonjour");
    drain(tally.get());
    EXPECT_EQ(tally->eventsQueue().back()["event"], Value("$experiment_started"));

    // A label that appears later gets the change on the next turn of the main queue.
    auto later = addLabel("Hi");
    EXPECT_EQ(later->text(), "Hi");
    turn();
    EXPECT_EQ(later->text(), "Bonjour");

    auto variants = tally->variants();
    ASSERT_EQ(variants.size(), 1u);
    variants[0]->stop();
    EXPECT_EQ(label->text(), "Hi");
    EXPECT_EQ(later->text(), "Hi");
    auto after = addLabel("Hi");
    turn();
    EXPECT_EQ(after->text(), "Hi");
}

// Two joins whose replies are both read before the main thread starts the first one's variant run it once and
// record it once; stopping the held variants then takes the change back everywhere.
TEST_F(TLVariantTest, TwoJoinsBeforeTheFirstStartRunTheVariantOnce) {
    reply(std::string(R"({"variants": [)") + kGreeting + "]}");
    auto tally = makeTally();
    int joined = 0;
    TLABTesting::joinExperiments(tally.get(), [&] { ++joined; });
    TLABTesting::joinExperiments(tally.get(), [&] { ++joined; });
    drain(tally.get());  // both replies read; neither start has run
    ASSERT_TRUE(turnUntil([&] { return joined == 2; }));
    EXPECT_EQ(label->text(), "Bonjour");
    drain(tally.get());
    int started = 0;
    for (const auto& event : tally->eventsQueue()) started += event["event"] == Value("$experiment_started");
    EXPECT_EQ(started, 1);

    for (const auto& variant : tally->variants()) variant->stop();
    EXPECT_EQ(label->text(), "Hi");
    auto later = addLabel("Hi");
    turn();
    EXPECT_EQ(later->text(), "Hi");
}

TEST_F(TLVariantTest, VariantRulesAndLifecycle) {
    EXPECT_FALSE(TLVariant::variantWithJSONObject(json(R"({"id": 1, "experiment_id": 2, "actions": []})")));  // no tweaks
    EXPECT_FALSE(TLVariant::variantWithJSONObject(json(R"({"id": 0, "experiment_id": 2, "actions": [], "tweaks": []})")));
    // Actions with a short argument pair or no path are refused.
    auto variant = TLVariant::variantWithJSONObject(json(R"({"id": 1, "experiment_id": 2, "tweaks": [], "actions": [
        {"path": "/UIView/UILabel", "selector": "setText:", "args": [["Bonjour"]]},
        {"selector": "setText:", "args": [["Bonjour", "NSString"]]},
        {"name": "a", "path": "/UIView/UILabel", "selector": "setText:", "args": [["One", "NSString"]], "original": [["Hi", "NSString"]]},
        {"name": "a", "path": "/UIView/UILabel", "selector": "setText:", "args": [["Two", "NSString"]], "original": [["Hi", "NSString"]]}]})"));
    ASSERT_TRUE(variant);
    ASSERT_EQ(variant->variantActions().size(), 1u);  // the later "a" replaced the earlier one
    variant->finish();
    variant->execute();
    EXPECT_EQ(label->text(), "Hi");
    variant->restart();
    variant->execute();
    EXPECT_EQ(label->text(), "Two");
    // Replacing a running action puts back what it changed before the new one applies.
    variant->addActionFromJSONObject(json(R"({"name": "a", "path": "/UIView/UIButton", "selector": "setTitle:forState:",
        "args": [["Go", "NSString"], [0, "NSUInteger"]]})"), true);
    EXPECT_EQ(label->text(), "Hi");
    EXPECT_EQ(button->titleForState(host::ControlStateNormal), "Go");
    // The archive makes the same variant again, finished or not.
    variant->finish();
    auto restored = base::dynamic_ref_cast<TLVariant>(TallyVariant::variantWithArchive(variant->archiveValue()));
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->finished());
    EXPECT_EQ(restored->variantActions()[0]->selector(), "setTitle:forState:");
    EXPECT_FALSE(restored->variantActions()[0]->cacheOriginal());
}

// Variants of different experiments may name their actions alike: each action keeps following new views of its
// own, on the same class or another, until its own variant stops.
TEST_F(TLVariantTest, ActionsOfOtherVariantsNamedAlikeEachFollowNewViews) {
    auto variant = [](int id, const std::string& action) {
        return TLVariant::variantWithJSONObject(json(R"({"id": )" + std::to_string(id) + R"(, "experiment_id": )" +
                                                     std::to_string(id) + R"(, "tweaks": [], "actions": [)" + action + "]}"));
    };
    auto text = variant(1, R"({"name": "change", "path": "/UIView/UILabel", "selector": "setText:",
        "args": [["Bonjour", "NSString"]], "original": [["Hi", "NSString"]]})");
    auto alpha = variant(2, R"({"name": "change", "path": "/UIView/UILabel", "selector": "setAlpha:",
        "args": [[0.5, "CGFloat"]], "original": [[1, "CGFloat"]]})");
    auto title = variant(3, R"({"name": "change", "path": "/UIView/UIButton", "selector": "setTitle:forState:",
        "args": [["Go", "NSString"], [0, "NSUInteger"]]})");
    for (const auto& v : {text, alpha, title}) {
        ASSERT_TRUE(v);
        v->execute();
    }
    auto later = addLabel("Hi");
    turn();
    EXPECT_EQ(later->text(), "Bonjour");
    EXPECT_DOUBLE_EQ(later->alpha(), 0.5);

    text->stop();
    auto after = addLabel("Hi");
    auto laterButton = host::Button::buttonWithFrame({{50, 50}, {40, 40}});
    root()->addSubview(laterButton);
    turn();
    EXPECT_EQ(after->text(), "Hi");
    EXPECT_DOUBLE_EQ(after->alpha(), 0.5) << "the other variant's action still follows new labels";
    EXPECT_EQ(laterButton->titleForState(host::ControlStateNormal), "Go") << "and the one on buttons new buttons";
    alpha->stop();
    title->stop();
    auto last = addLabel("Hi");
    turn();
    EXPECT_DOUBLE_EQ(last->alpha(), 1.0);
}

// Following new views needs a method to hook on the class: without one executing would raise, so such
// an action is refused when built and the variant's other actions still apply.
TEST_F(TLVariantTest, ActionsThatCouldNotFollowNewViewsAreRefused) {
    auto variant = TLVariant::variantWithJSONObject(json(R"({"id": 3, "experiment_id": 9, "tweaks": [], "actions": [
        {"path": "/UIViewController", "selector": "setTag:", "args": [[5, "NSInteger"]]},
        {"path": "/UIView/UILabel", "selector": "setText:", "args": [["Bonjour", "NSString"]], "swizzleSelector": "noSuchMethod"},
        {"path": "/UIView/UILabel", "selector": "setText:", "args": [["Bonjour", "NSString"]], "swizzleClass": "Tally"},
        {"path": "/UIView/UILabel", "selector": "setTag:", "args": [[7, "NSInteger"]], "swizzle": false, "swizzleClass": "Tally"}]})"));
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->variantActions().size(), 1u);
    EXPECT_NO_THROW(variant->execute());
    EXPECT_EQ(label->text(), "Hi");
    EXPECT_EQ(label->tag(), 7);
    EXPECT_NO_THROW(variant->stop());
}

// An action that follows the very setter it calls re-applies once after someone else's call, and its
// own call does not schedule it again (which would keep the main queue busy for good).
TEST_F(TLVariantTest, AnActionFollowingItsOwnSetterReappliesOnce) {
    auto variant = base::make<TLVariant>();
    variant->addActionFromJSONObject(json(R"({"path": "/UIView/UILabel", "selector": "setText:",
        "args": [["Bonjour", "NSString"]], "original": [["Hi", "NSString"]], "swizzleSelector": "setText:"})"), true);
    int calls = 0;
    TLSwizzler::swizzleSelector("setText:", TLClass::named("UILabel"), [&](base::Object*, std::string_view, auto) { ++calls; }, "count");
    auto invocation = TLInvocation::invocationForObject(label.get(), "setText:");
    ASSERT_TRUE(invocation && invocation->setArgument(Value("Salut"), 2) && invocation->invoke());
    for (int i = 0; i < 5; ++i) turn();
    EXPECT_EQ(calls, 2);  // the call above and one re-application
    EXPECT_EQ(label->text(), "Bonjour");
    TLSwizzler::unswizzleSelector("setText:", TLClass::named("UILabel"), "count");
    variant->stop();
    EXPECT_EQ(label->text(), "Hi");
}

TEST_F(TLVariantTest, ArgumentsThatDoNotFitTheMethodCallNothing) {
    auto variant = base::make<TLVariant>();
    variant->addActionsFromJSONObject(json(R"J([
        {"path": "/UIView/UILabel", "selector": "setAlpha:", "args": [["0.5", "NSString"]]},
        {"path": "/UIView/UILabel", "selector": "setHidden:", "args": [[true, "BOOL"]]},
        {"path": "/UIView/UILabel", "selector": "setTitle:forState:", "args": [["x", "NSString"], [0, "NSUInteger"]]},
        {"path": "/UIView/UILabel", "selector": "setFrame:", "args": [[{"X": 1, "Y": 2, "Width": 30, "Height": 10}, "CGRect"]]},
        {"path": "/UIView/UILabel", "selector": "setBackgroundColor:", "args": [["rgba(0, 255, 0, 0.50)", "UIColor"]]}])J"), true);
    EXPECT_EQ(label->alpha(), 1.0f);  // text is no number
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(label->frame(), (host::Rect{{1, 2}, {30, 10}}));
    EXPECT_EQ(label->backgroundColor(), host::Color::colorWithRGBA(0, 1, 0, 0.5f));
}

// A value its type's transformer cannot read is refused, not passed on as nothing: the view keeps what it
// shows. A null given on purpose still clears.
TEST_F(TLVariantTest, ValuesTheirTransformerCannotReadChangeNothing) {
    label->setBackgroundColor(host::Color::colorWithRGBA(1, 0, 0, 1));
    auto shown = host::Image::imageWithPixels(1, 1, {90, 0, 0, 255}, host::ImageAlphaInfo::Last);
    button->setImage(host::Picture::pictureWithImage(shown), host::ControlStateNormal);
    auto variant = base::make<TLVariant>();
    variant->addActionsFromJSONObject(json(R"J([
        {"name": "colour", "path": "/UIView/UILabel", "selector": "setBackgroundColor:", "args": [["no colour", "UIColor"]]},
        {"name": "font", "path": "/UIView/UILabel", "selector": "setFont:", "args": [[{"pointSize": 0}, "UIFont"]]},
        {"name": "picture", "path": "/UIView/UIButton", "selector": "setImage:forState:",
         "args": [[{"images": [{"scale": 1, "data": "bm90IGEgcGljdHVyZQ=="}]}, "UIImage"], [0, "NSUInteger"]]}])J"), true);
    EXPECT_EQ(label->backgroundColor(), host::Color::colorWithRGBA(1, 0, 0, 1));
    EXPECT_EQ(shownRed(button.get()), 90);
    variant->stop();
    EXPECT_EQ(label->backgroundColor(), host::Color::colorWithRGBA(1, 0, 0, 1));
    EXPECT_EQ(shownRed(button.get()), 90);

    variant->addActionFromJSONObject(json(R"({"name": "clear", "path": "/UIView/UIButton", "selector": "setImage:forState:",
        "args": [[null, "UIImage"], [0, "NSUInteger"]]})"), true);
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), nullptr);
    variant->stop();
    EXPECT_EQ(shownRed(button.get()), 90);
}

// Two changes of one thing undone out of order: the later value stays while its action holds, then the
// value from before both comes back.
TEST_F(TLVariantTest, ChangesOfOneThingUndoneOutOfOrderEndAsBeforeBoth) {
    auto variant = base::make<TLVariant>();
    const auto greet = [](const char* name, const char* text, const char* before) {
        return json(std::string(R"({"name": ")") + name + R"(", "path": "/UIView/UILabel", "selector": "setText:", "args": [[")" +
                    text + R"(", "NSString"]], "original": [[")" + before + R"(", "NSString"]]})");
    };
    variant->addActionFromJSONObject(greet("first", "Bonjour", "Hi"), true);
    variant->addActionFromJSONObject(greet("second", "Hallo", "Bonjour"), true);
    variant->removeActionWithName("first");
    EXPECT_EQ(label->text(), "Hallo");
    variant->removeActionWithName("second");
    EXPECT_EQ(label->text(), "Hi");
}

TEST_F(TLVariantTest, AttributedTextFromHTML) {
    auto variant = base::make<TLVariant>();
    variant->addActionsFromJSONObject(json(R"J([
        {"path": "/UIView/UILabel", "selector": "setAttributedText:",
         "args": [[{"mime_type": "text/html", "data": "<b>Bon</b>jour"}, "NSAttributedString"]]}])J"), true);
    EXPECT_EQ(label->text(), "Bonjour");
    ASSERT_EQ(label->attributedText().runs().size(), 2u);
    EXPECT_TRUE(label->attributedText().runs()[0].attributes.font.bold);
    EXPECT_FALSE(label->attributedText().runs()[1].attributes.font.bold);
}

TEST_F(TLVariantTest, EachImageActionRestoresWhatWasShownBeforeIt) {
    auto variant = base::make<TLVariant>();
    variant->addActionFromJSONObject(json(imageAction("first", 100)), true);
    EXPECT_EQ(shownRed(button.get()), 100);
    variant->addActionFromJSONObject(json(imageAction("second", 200)), true);
    EXPECT_EQ(shownRed(button.get()), 200);
    variant->removeActionWithName("second");
    EXPECT_EQ(shownRed(button.get()), 100);
    variant->removeActionWithName("first");
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), nullptr);

    // Undone out of order: the later picture stays while its action holds, then what was there before both.
    variant->addActionFromJSONObject(json(imageAction("first", 100)), true);
    variant->addActionFromJSONObject(json(imageAction("second", 200)), true);
    variant->removeActionWithName("first");
    EXPECT_EQ(shownRed(button.get()), 200);
    variant->removeActionWithName("second");
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), nullptr);

    // Stopping a whole variant undoes its actions last first, so the view ends as it was before any.
    auto both = TLVariant::variantWithJSONObject(json(R"({"id": 5, "experiment_id": 9, "tweaks": [], "actions": [)" +
                                                      imageAction("first", 100) + "," + imageAction("second", 200) + "]}"));
    ASSERT_TRUE(both);
    both->execute();
    EXPECT_EQ(shownRed(button.get()), 200);
    both->stop();
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), nullptr);
    both->execute();
    EXPECT_EQ(shownRed(button.get()), 200);
}

// A picture given by address is fetched off the main thread and shown once it arrived; the next
// action naming it finds it at hand.
TEST_F(TLVariantTest, PicturesByAddressAreFetchedFirstThenShown) {
    auto png = host::Image::imageWithPixels(1, 1, {150, 0, 0, 255}, host::ImageAlphaInfo::Last)->PNGRepresentation();
    peer.route("/pictures/red.png", {.body = std::string(png.begin(), png.end()), .contentType = "image/png"});
    const auto byAddress = [](const std::string& name, const std::string& address) {
        return json(R"({"name": ")" + name + R"(", "path": "/UIView/UIButton", "selector": "setImage:forState:", "args":
            [[{"images": [{"scale": 1, "url": ")" + address + R"("}]}, "UIImage"], [0, "NSUInteger"]]})");
    };
    auto variant = base::make<TLVariant>();
    variant->addActionFromJSONObject(byAddress("web", peerURL() + "/pictures/red.png"), true);
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), nullptr);  // the main thread does not wait
    ASSERT_TRUE(turnUntil([&] { return shownRed(button.get()) == 150; }));
    EXPECT_EQ(peer.requestCount("/pictures/red.png"), 1u);

    variant->stop();
    EXPECT_EQ(button->imageForState(host::ControlStateNormal), nullptr);
    auto again = base::make<TLVariant>();
    again->addActionFromJSONObject(byAddress("web again", peerURL() + "/pictures/red.png"), true);
    EXPECT_EQ(shownRed(button.get()), 150);
    EXPECT_EQ(peer.requestCount("/pictures/red.png"), 1u);
    again->stop();
}

// An action waiting for its picture holds back the actions of its variant that come after it: they apply once it
// did, in order, to the views there and to those that appear later, and stopping the variant puts back what was shown before any of them, whether the actions were
// added one by one (as the designer sends them) or run together.
TEST_F(TLVariantTest, ActionsApplyInOrderWhileAnEarlierOneFetchesItsPicture) {
    for (bool oneByOne : {true, false}) {
        SCOPED_TRACE(oneByOne ? "added one by one" : "run together");
        const std::string path = oneByOne ? "/pictures/first.png" : "/pictures/together.png";
        auto png = host::Image::imageWithPixels(1, 1, {150, 0, 0, 255}, host::ImageAlphaInfo::Last)->PNGRepresentation();
        peer.route(path, {.body = std::string(png.begin(), png.end()), .contentType = "image/png"});
        const std::string web = R"({"name": "web", "path": "/UIView/UIButton", "selector": "setImage:forState:", "args":
            [[{"images": [{"scale": 1, "url": ")" + peerURL() + path + R"("}]}, "UIImage"], [0, "NSUInteger"]]})";
        base::Ref<TLVariant> variant;
        if (oneByOne) {
            variant = base::make<TLVariant>();
            variant->addActionFromJSONObject(json(web), true);
            variant->addActionFromJSONObject(json(imageAction("data", 200)), true);
        } else {
            variant = TLVariant::variantWithJSONObject(
                json(R"({"id": 6, "experiment_id": 9, "tweaks": [], "actions": [)" + web + "," + imageAction("data", 200) + "]}"));
            ASSERT_TRUE(variant);
            variant->execute();
        }
        EXPECT_EQ(button->imageForState(host::ControlStateNormal), nullptr);  // the later action waits its turn
        // A matching view that appears meanwhile gets both in turn too, not the later one first.
        auto late = host::Button::buttonWithFrame({{50, 50}, {40, 40}});
        root()->addSubview(late);
        ASSERT_TRUE(turnUntil([&] { return shownRed(button.get()) == 200 && shownRed(late.get()) == 200; }));
        EXPECT_EQ(peer.requestCount(path), 1u);
        // So does one that appears afterwards: the actions follow it in their order.
        auto later = host::Button::buttonWithFrame({{50, 0}, {40, 40}});
        root()->addSubview(later);
        turn();
        EXPECT_EQ(shownRed(later.get()), 200);
        variant->stop();
        for (const auto& shown : {button, late, later}) EXPECT_EQ(shown->imageForState(host::ControlStateNormal), nullptr);
        late->removeFromSuperview();
        later->removeFromSuperview();
    }
}

// Original arguments naming a picture by address are fetched with the action's own: stopping the action puts
// that picture back rather than leaving the action's picture on show.
TEST_F(TLVariantTest, OriginalPicturesByAddressComeBackOnStop) {
    // Downloaded pictures may take one 1x1 picture's bytes together: each later one lets go of earlier ones
    // that nothing holds, never of those a running action is to show or to put back.
    TLSetDownloadedImagesBudgetForTesting(4);
    struct RestoreBudget {
        ~RestoreBudget() { TLSetDownloadedImagesBudgetForTesting(TLDownloadedImagesBudget); }
    } restoreBudget;
    const auto serve = [&](const std::string& path, uint8_t red) {
        auto png = host::Image::imageWithPixels(1, 1, {red, 0, 0, 255}, host::ImageAlphaInfo::Last)->PNGRepresentation();
        peer.route(path, {.body = std::string(png.begin(), png.end()), .contentType = "image/png"});
        return peerURL() + path;
    };
    const std::string before = serve("/pictures/before.png", 30), after = serve("/pictures/after.png", 60);
    auto variant = base::make<TLVariant>();
    variant->addActionFromJSONObject(json(R"({"name": "swap", "path": "/UIView/UIButton", "selector": "setImage:forState:",
        "args": [[{"images": [{"scale": 1, "url": ")" + after + R"("}]}, "UIImage"], [0, "NSUInteger"]],
        "original": [[{"images": [{"scale": 1, "url": ")" + before + R"("}]}, "UIImage"], [0, "NSUInteger"]]})"), true);
    ASSERT_TRUE(turnUntil([&] { return shownRed(button.get()) == 60; }));
    bool fetched = false;
    TLPrefetchImages({serve("/pictures/other.png", 90)}, [&] { fetched = true; });
    ASSERT_TRUE(turnUntil([&] { return fetched; }));
    variant->stop();
    EXPECT_EQ(shownRed(button.get()), 30);
}
