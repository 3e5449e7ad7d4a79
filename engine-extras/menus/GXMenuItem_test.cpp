/*
 * Drives menu items directly, with no menu or touch input: tests build an item, call selected,
 * unselected, activate or setIsEnabled in the order a press would, then check its size, scale,
 * colours, children and action log. TextNode and image stand in for real labels and pictures, so
 * expected sizes follow from plain arithmetic. Tests that depend on zoom actions put the item in a
 * running scene and advance the action manager by hand, which makes the scales exact. The class
 * font and the shared file bundle are global state, so the tests that change them put them back.
 */
#include "engine-extras/menus/GXMenuItem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fs/Bundle.h"
#include "engine-extras/labels/GXLabelTTF.h"
#include "engine-extras/menus/GXMenuItemLabel.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "engine-extras/menus/GXMenuItemToggle.h"
#include "engine/scene/GXLabelProtocol.h"
#include "engine/scene/GXScene.h"
#include "engine/scene/testing/DirectorStage.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXSprite.h"
#include "host/Image.h"

namespace {

using Log = std::vector<std::string>;

// A target whose handler logs the sender's tag.
class Target : public base::Object {
public:
    void pressed(base::Object* sender) {
        // The cast is unchecked, so the sender has to be a GXNode; the items that use this handler
        // pass themselves.
        log.push_back("pressed " + std::to_string(static_cast<GXNode*>(sender)->tag()));
    }
    Log log;
};

// A label without fonts: 10 points wide per character, 20 high.
class TextNode : public GXNodeRGBA, public GXLabelProtocol {
public:
    static base::Ref<TextNode> make(const std::string& text) {
        auto node = base::make<TextNode>();
        node->init();
        // Setting the text also sets the content size, so the label already has its final size
        // when an item is built around it: "Play" gives 40 by 20.
        node->setString(text);
        return node;
    }
    void setString(const std::string& text) override {
        _text = text;
        // The size is updated with the text, so an item that changes its label's string can read
        // the new size at once. Empty text gives a width of 0 and still a height of 20.
        setContentSize(CGSize{10.0f * text.size(), 20});
    }
    const std::string& string() const override { return _text; }

private:
    std::string _text;
};

// A bare node with a size and no texture is enough here, since the sprite item is only checked for
// size, visibility and parentage.
base::Ref<GXNodeRGBA> image(float w, float h) {
    auto node = GXNodeRGBA::node();
    node->setContentSize(CGSize{w, h});
    return node;
}

TEST(GXMenuItem, TargetIsNotOwnedAndMayGoAway) {
    auto target = base::make<Target>();
    auto item = GXMenuItem::itemWithTarget(target.get(), gxSelector(&Target::pressed));
    // The count is still the one held by the local reference, so the item took none of its own. A
    // target that owns its menu would otherwise form a cycle.
    EXPECT_EQ(target->retainCount(), 1u);
    item->setTag(7);
    item->activate();
    EXPECT_EQ(target->log, Log{"pressed 7"});

    item->setIsEnabled(false);
    item->activate();
    EXPECT_EQ(target->log.size(), 1u);

    item->setIsEnabled(true);
    // This drops the only reference, so the target is destroyed while the item still has its
    // selector. Activating an enabled item must then notice that the target is gone.
    target = nullptr;
    item->activate();  // nothing to call, nothing happens
}

TEST(GXMenuItem, CleanupDropsTheBlockUnlessAskedToKeepIt) {
    int runs = 0;
    for (bool release : {true, false}) {
        SCOPED_TRACE(release);
        // The block counts through a reference to runs, so the count has to start from zero for
        // both settings.
        runs = 0;
        auto item = GXMenuItem::itemWithBlock([&runs](GXMenuItem*) { ++runs; });
        item->setReleaseBlockAtCleanup(release);
        item->cleanup();
        item->activate();
        // With release on, cleanup has dropped the block and activate finds nothing to run, giving
        // 0. With release off, the block survives cleanup and runs once.
        EXPECT_EQ(runs, release ? 0 : 1);
    }
}

TEST(GXMenuItem, ActiveAreaFollowsTheContentSizeAndOlderRectStaysZero) {
    auto item = GXMenuItem::itemWithBlock(nullptr);
    EXPECT_EQ(item->anchorPoint(), (CGPoint{0.5f, 0.5f}));
    item->setContentSize(CGSize{30, 20});
    EXPECT_EQ(item->activeArea(), (CGRect{{0, 0}, {30, 20}}));
    // The setter changes neither value: rect still reads as zero and the active area keeps the 30
    // by 20 taken from the content size.
    item->setRect(CGRect{{1, 1}, {2, 2}});
    EXPECT_EQ(item->rect(), CGRectZero);
    EXPECT_EQ(item->activeArea(), (CGRect{{0, 0}, {30, 20}}));
}

class GXMenuItemLabelTest : public DirectorStage {
protected:
    void SetUp() override {
        DirectorStage::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the code below would go on without a usable director.
        if (HasFatalFailure()) return;  // no view to stage on
        scene = GXScene::node();
        director->runWithScene(scene.get());
    }
    // Runs the actions for dt seconds.
    void step(float dt) { director->actionManager()->update(dt); }

    base::Ref<GXScene> scene;
};

TEST_F(GXMenuItemLabelTest, PressZoomsFromTheScaleBeforeTheFirstPress) {
    auto label = TextNode::make("Play");
    Log log;
    auto item = GXMenuItemLabel::itemWithLabel(label.get(), [&log](GXMenuItem*) { log.push_back("run"); });
    scene->addChild(item.get());
    EXPECT_EQ(item->contentSize(), (CGSize{40, 20}));
    EXPECT_EQ(label->anchorPoint(), CGPointZero);

    item->setScale(2);
    item->selected();
    step(0);
    step(0.1f);
    // The zoom goes to 1.2 times the resting scale in 0.1 seconds: 2 × 1.2 = 2.4.
    EXPECT_FLOAT_EQ(item->scale(), 2.4f);

    // Released half-way back, then pressed again: the zoom starts from 2, not from the scale now.
    item->unselected();
    step(0);
    step(0.05f);
    // Half of the 0.1 second way back from 2.4 to 2 leaves the scale at 2.2.
    EXPECT_FLOAT_EQ(item->scale(), 2.2f);
    item->selected();
    step(0);
    step(0.2f);
    // Had the second press taken the current 2.2 as its resting scale, the zoom would end at 2.2 ×
    // 1.2 = 2.64, and repeated quick presses would make the item grow.
    EXPECT_FLOAT_EQ(item->scale(), 2.4f);

    // Activation snaps back at once and stops the zoom.
    item->activate();
    EXPECT_FLOAT_EQ(item->scale(), 2.0f);
    EXPECT_EQ(item->numberOfRunningActions(), 0u);
    EXPECT_EQ(log, Log{"run"});

    // A disabled item neither zooms nor runs.
    item->setIsEnabled(false);
    item->selected();
    item->activate();
    EXPECT_EQ(item->getActionByTag(kGXZoomActionTag), nullptr);
    EXPECT_EQ(log.size(), 1u);
}

// Disabled while pressed (a game greys its buttons as one is pressed), an item still zooms back
// when the press ends: else it stayed enlarged, and its next press zoomed on from there.
TEST_F(GXMenuItemLabelTest, DisabledWhilePressedZoomsBackOnRelease) {
    auto item = GXMenuItemLabel::itemWithLabel(TextNode::make("Play").get());
    scene->addChild(item.get());
    item->selected();
    step(0);
    step(0.1f);
    ASSERT_FLOAT_EQ(item->scale(), 1.2f);

    item->setIsEnabled(false);
    // The release must be handled although the item is disabled by now. It brings the scale from
    // 1.2 back to 1 and clears the selected flag.
    item->unselected();
    step(0);
    step(0.1f);
    EXPECT_FLOAT_EQ(item->scale(), 1.0f);
    EXPECT_FALSE(item->isSelected());
    // Released once, it stays as it is: a disabled item that is not pressed neither zooms nor changes.
    item->unselected();
    EXPECT_EQ(item->getActionByTag(kGXZoomActionTag), nullptr);

    item->setIsEnabled(true);
    item->selected();
    step(0);
    step(0.1f);
    EXPECT_FLOAT_EQ(item->scale(), 1.2f);
}

// The states a toggle does not show are no children, so no cleanup reached them: a state swapped
// out while it zoomed back kept its paused zoom, and the action manager kept the state for good.
TEST_F(GXMenuItemLabelTest, AToggleCleansUpTheStatesItDoesNotShow) {
    // The vector holds its own references, so both states can still be inspected after the toggle
    // has let go of them.
    std::vector<base::Ref<GXMenuItem>> states{GXMenuItemLabel::itemWithLabel(TextNode::make("On").get()),
                                              GXMenuItemLabel::itemWithLabel(TextNode::make("Off").get())};
    auto toggle = GXMenuItemToggle::itemWithItems(states);
    scene->addChild(toggle.get());
    toggle->selected();
    toggle->unselected();
    // No step runs between the release and this call, so the zoom back of the first state is still
    // pending when the second state takes its place.
    toggle->activate();
    ASSERT_EQ(toggle->selectedItem(), states[1].get());
    // This is the precondition of the test: without an action left on the hidden state, the zero
    // counts after the cleanup would prove nothing.
    ASSERT_EQ(states[0]->numberOfRunningActions(), 1u) << "its zoom back, paused as it left";

    toggle->removeFromParentAndCleanup(true);
    EXPECT_EQ(states[0]->numberOfRunningActions(), 0u);
    EXPECT_EQ(states[1]->numberOfRunningActions(), 0u);
}

TEST_F(GXMenuItemLabelTest, DisabledLabelTurnsGreyAndGetsItsColourBack) {
    auto label = TextNode::make("Go");
    label->setColor(gxColor3B{10, 200, 30});
    auto item = GXMenuItemLabel::itemWithLabel(label.get());
    item->setIsEnabled(false);
    EXPECT_EQ(label->color(), (gxColor3B{126, 126, 126}));
    // Saving the colour again here would overwrite 10, 200, 30 with the grey 126, and enabling
    // would then leave the label grey.
    item->setIsEnabled(false);  // unchanged: the grey is not taken as the colour to restore
    item->setIsEnabled(true);
    EXPECT_EQ(label->color(), (gxColor3B{10, 200, 30}));

    // A colour set while disabled is lost on enabling.
    item->setDisabledColor(gxColor3B{1, 2, 3});
    item->setIsEnabled(false);
    EXPECT_EQ(label->color(), (gxColor3B{1, 2, 3}));
    label->setColor(gxColor3B{255, 0, 0});
    item->setIsEnabled(true);
    // The colour that comes back is the one saved at the moment of disabling, not the red set on
    // the label in between.
    EXPECT_EQ(label->color(), (gxColor3B{10, 200, 30}));
}

TEST_F(GXMenuItemLabelTest, NewTextOrLabelResizesTheItem) {
    auto item = GXMenuItemLabel::itemWithLabel(TextNode::make("ab").get());
    item->setString("abcdef");
    EXPECT_EQ(item->contentSize(), (CGSize{60, 20}));
    EXPECT_EQ(item->activeArea().size, (CGSize{60, 20}));

    // The extra reference keeps the old label alive after setLabel replaces it, so its parent can
    // still be read.
    base::Ref<GXNode> old(item->label());
    auto other = TextNode::make("x");
    item->setLabel(other.get());
    EXPECT_EQ(old->parent(), nullptr);
    EXPECT_EQ(item->childrenCount(), 1u);
    EXPECT_EQ(item->contentSize(), (CGSize{10, 20}));
}

TEST_F(GXMenuItemLabelTest, FontItemsTakeTheClassFontWhenMade) {
    auto before = GXMenuItemFont::itemWithString("Hello");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->fontSize(), 32u);
    EXPECT_EQ(before->fontName(), "Marker Felt");
    GXMenuItemFontDefaults::setFontSize(20);
    GXMenuItemFontDefaults::setFontName("DejaVu Sans");
    auto after = GXMenuItemFont::itemWithString("Hello");
    // The defaults are shared by the whole class. They are put back before any check on the new
    // item, as a failing ASSERT would leave the test early and pass the changed font on to later
    // tests.
    GXMenuItemFontDefaults::setFontSize(32);
    GXMenuItemFontDefaults::setFontName("Marker Felt");
    EXPECT_EQ(before->fontSize(), 32u);
    EXPECT_EQ(after->fontSize(), 20u);
    EXPECT_EQ(after->fontName(), "DejaVu Sans");
    auto* label = dynamic_cast<GXLabelTTF*>(after->label());
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->fontSize(), 20);
    EXPECT_GT(after->contentSize().width, 0);

    // A new size makes a new label with the same text.
    const float width = after->contentSize().width;
    after->setFontSize(40);
    // The label has to be fetched again, because the size change replaced it and the earlier
    // pointer may refer to a node that is gone.
    label = dynamic_cast<GXLabelTTF*>(after->label());
    EXPECT_EQ(label->string(), "Hello");
    EXPECT_FLOAT_EQ(label->fontSize(), 40);
    EXPECT_GT(after->contentSize().width, width);
}

TEST_F(GXMenuItemLabelTest, AtlasFontItemWithoutItsMapHasNoLabel) {
    // A missing map still yields an item, only one with no label and zero size, so callers cannot
    // take a non-null item as proof that the map loaded.
    auto item = GXMenuItemAtlasFont::itemWithString("12", "missing.png", 16, 16, '0');
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label(), nullptr);
    EXPECT_EQ(item->contentSize(), CGSizeZero);
}

// The table pins down the fallbacks. Without a selected or a disabled image, the normal one stays
// visible in that state, as in "1 - 0" while pressed. Without a normal image nothing shows when
// idle, but the other two still appear in their own states.
TEST(GXMenuItemSprite, ShowsOneImageForItsState) {
    // "N S D" visibility: 1 shown, 0 hidden, - absent.
    struct Case {
        bool hasNormal, hasSelected, hasDisabled;
        const char* idle;
        const char* pressed;
        const char* disabled;
    } cases[] = {
        {true, true, true, "1 0 0", "0 1 0", "0 0 1"},
        {true, false, true, "1 - 0", "1 - 0", "0 - 1"},
        {true, true, false, "1 0 -", "0 1 -", "1 0 -"},
        {true, false, false, "1 - -", "1 - -", "1 - -"},
        {false, true, true, "- 0 0", "- 1 0", "- 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("normal ") + (c.hasNormal ? "yes" : "no") + ", selected " +
                     (c.hasSelected ? "yes" : "no") + ", disabled " + (c.hasDisabled ? "yes" : "no"));
        auto n = c.hasNormal ? image(50, 30) : nullptr;
        auto s = c.hasSelected ? image(50, 30) : nullptr;
        auto d = c.hasDisabled ? image(50, 30) : nullptr;
        auto item = GXMenuItemSprite::itemWithNormalSprite(n.get(), s.get(), d.get(), GXMenuItemBlock());
        // The lambda reads the nodes' visible flags at each call, so the same line can be compared
        // after every change of state. A missing image prints as a dash.
        auto shown = [&] {
            auto one = [](GXNode* node) { return node ? (node->visible() ? "1" : "0") : "-"; };
            // The first piece is made a std::string because two C strings cannot be joined with +.
            return std::string(one(n.get())) + " " + one(s.get()) + " " + one(d.get());
        };
        EXPECT_EQ(shown(), c.idle);
        item->selected();
        EXPECT_EQ(shown(), c.pressed);
        item->unselected();
        EXPECT_EQ(shown(), c.idle);
        item->setIsEnabled(false);
        EXPECT_EQ(shown(), c.disabled);
        item->setIsEnabled(true);
        EXPECT_EQ(shown(), c.idle);
        // Disabled while pressed, it still looks disabled once the press ends.
        item->selected();
        // Here the press ends after the disabling, so unselected must not bring the normal image
        // back over the disabled one.
        item->setIsEnabled(false);
        item->unselected();
        EXPECT_EQ(shown(), c.disabled);
    }
}

TEST(GXMenuItemSprite, NormalImageGivesTheSizeAndReplacedImagesLeave) {
    auto target = base::make<Target>();
    auto n = image(50, 30), s = image(60, 60);
    auto item = GXMenuItemSprite::itemWithNormalSprite(n.get(), s.get(), target.get(), gxSelector(&Target::pressed));
    // The size comes from the normal image alone; the larger 60 by 60 selected image does not
    // count.
    EXPECT_EQ(item->contentSize(), (CGSize{50, 30}));
    EXPECT_EQ(n->anchorPoint(), CGPointZero);
    EXPECT_EQ(item->childrenCount(), 2u);

    auto bigger = image(80, 40);
    item->setNormalImage(bigger.get());
    EXPECT_EQ(n->parent(), nullptr);
    EXPECT_EQ(item->contentSize(), (CGSize{80, 40}));
    item->setSelectedImage(nullptr);
    EXPECT_EQ(s->parent(), nullptr);
    EXPECT_EQ(item->childrenCount(), 1u);
    item->activate();
    // The item was never given a tag, so the handler logs the default, -1.
    EXPECT_EQ(target->log, Log{"pressed -1"});
}

// Images and labels taken away by a plain removal are forgotten: the item never reaches a node
// that may be gone, and no longer shows or sizes itself by one it lost.
TEST(GXMenuItemSprite, ImagesRemovedFromOutsideAreForgotten) {
    // The images are temporaries whose references end with this statement, so the test keeps none
    // of its own and a removal below can really free them.
    auto item = GXMenuItemSprite::itemWithNormalSprite(image(50, 30).get(), image(50, 30).get(),
                                                       image(50, 30).get(), GXMenuItemBlock());
    item->normalImage()->removeFromParentAndCleanup(true);
    EXPECT_EQ(item->normalImage(), nullptr);
    EXPECT_NE(item->selectedImage(), nullptr);
    item->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(item->selectedImage(), nullptr);
    EXPECT_EQ(item->disabledImage(), nullptr);
    // Nothing of theirs is touched any more (under the sanitizer a freed image would be).
    item->selected();
    item->unselected();
    item->setIsEnabled(false);
    auto fresh = image(20, 10);
    item->setNormalImage(fresh.get());
    EXPECT_EQ(item->contentSize(), (CGSize{20, 10}));
}

TEST_F(GXMenuItemLabelTest, ALabelRemovedFromOutsideIsForgotten) {
    auto item = GXMenuItemLabel::itemWithLabel(TextNode::make("ab").get());
    item->label()->removeFromParentAndCleanup(true);
    EXPECT_EQ(item->label(), nullptr);
    item->setIsEnabled(false);
    // Without a label there is nothing to take the text, and the call must simply do nothing. The
    // item becomes usable again once setLabel gives it a new one: "x" makes it 10 by 20.
    item->setString("abc");
    item->setLabel(TextNode::make("x").get());
    EXPECT_EQ(item->contentSize(), (CGSize{10, 20}));
    item->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(item->label(), nullptr);
    item->setIsEnabled(true);
}

class GXMenuItemImageTest : public DirectorStage {};

TEST_F(GXMenuItemImageTest, LoadsItsImagesFromFiles) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const auto dir = std::filesystem::temp_directory_path() / ("menu-images-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (auto [name, w] : {std::pair{"up.png", 24}, std::pair{"down.png", 30}}) {
        // Four bytes per pixel, all 255, make an opaque white picture; for "up.png" that is 24 ×
        // 16 × 4 = 1536 bytes. The two widths differ so that the checks can tell which file became
        // which image.
        auto picture = host::Image::imageWithPixels(w, 16, std::vector<uint8_t>(size_t(w) * 16 * 4, 255),
                                                    host::ImageAlphaInfo::Last);
        ASSERT_TRUE(picture && picture->writePNG((dir / name).string()));
    }
    // The bare file names are looked up in this bundle, so it has to be set before the item is
    // made. It is reset and the directory deleted before the checks, so a failing one leaves
    // neither behind.
    GXFileUtils::sharedFileUtils()->setBundle(base::Bundle::bundleWithPath(dir));
    auto item = GXMenuItemImage::itemWithNormalImage("up.png", "down.png");
    GXFileUtils::sharedFileUtils()->setBundle(nullptr);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->contentSize(), (CGSize{24, 16}));
    ASSERT_NE(item->selectedImage(), nullptr);
    EXPECT_EQ(item->selectedImage()->contentSize(), (CGSize{30, 16}));
    EXPECT_EQ(item->disabledImage(), nullptr);
}

TEST(GXMenuItemToggle, ActivationShowsTheNextItemBeforeTheAction) {
    std::vector<base::Ref<GXMenuItem>> states;
    for (float w : {10.f, 20.f, 30.f}) {
        auto state = GXMenuItem::itemWithBlock(nullptr);
        // The sizes are 10 by 5, 20 by 10 and 30 by 15, all different, so the toggle's size shows
        // which state it took it from.
        state->setContentSize(CGSize{w, w / 2});
        states.push_back(state);
    }
    std::vector<uint32_t> seen;
    auto toggle = GXMenuItemToggle::itemWithItems(
        states, [&seen](GXMenuItem* sender) { seen.push_back(static_cast<GXMenuItemToggle*>(sender)->selectedIndex()); });
    EXPECT_EQ(toggle->selectedIndex(), 0u);
    EXPECT_EQ(toggle->contentSize(), (CGSize{10, 5}));

    toggle->setSelectedIndex(2);
    EXPECT_EQ(toggle->childrenCount(), 1u);
    EXPECT_EQ(toggle->currentItem(), states[2].get());
    // The shown state sits at the middle of its own 30 by 15 area, which is (15, 7.5).
    EXPECT_EQ(states[2]->position(), (CGPoint{15, 7.5f}));
    toggle->activate();
    // From index 2, the last of three, activation wraps round to 0. The action sees 0 and not 2,
    // and setSelectedIndex before it added no entry, so choosing a state from code runs no action.
    EXPECT_EQ(seen, std::vector<uint32_t>{0});
    EXPECT_EQ(toggle->selectedItem(), states[0].get());
    EXPECT_EQ(states[2]->parent(), nullptr);

    // Pressing passes on to the shown item.
    toggle->selected();
    EXPECT_TRUE(states[0]->isSelected());
    toggle->unselected();
    EXPECT_FALSE(states[0]->isSelected());

    // Past the end: nothing changes.
    toggle->setSelectedIndex(3);
    EXPECT_EQ(toggle->selectedIndex(), 0u);

    // Disabling reaches every state and stops the cycling.
    toggle->setIsEnabled(false);
    for (const auto& s : states) EXPECT_FALSE(s->isEnabled());
    toggle->activate();
    EXPECT_EQ(toggle->selectedIndex(), 0u);
    EXPECT_EQ(seen.size(), 1u);
    // One state is enabled behind the toggle's back as a probe: if the repeated disabling were
    // passed on, it would be switched off again.
    states[1]->setIsEnabled(true);
    toggle->setIsEnabled(false);  // unchanged: the states are left alone
    EXPECT_TRUE(states[1]->isEnabled());
}

}  // namespace
