/*
 * Checks the view helpers against values worked out by hand or rebuilt from the hash and Base64
 * primitives. Each test builds a small view, sets one trait at a time and reads it back, first
 * without the trait where absence matters. Types, methods, variables and action names go into
 * process-wide registries that the tests do not clear, so a new test should use its own class
 * names.
 */
#include "abtest/TLViewHelpers.h"

#include <gtest/gtest.h>

#include "abtest/TLRuntime.h"
#include "base/text/Base64.h"
#include "base/text/Digest.h"
#include "base/text/Hex.h"
#include "host/Button.h"
#include "host/Label.h"
#include "host/Picture.h"
#include "host/TextField.h"
#include "host/ViewController.h"
#include "host/Window.h"

using namespace TLViewHelpers;

namespace {

// A class of its own, so the variables registered below belong to it and not to the base
// controller.
class HelpersController : public host::ViewController {};
class TitledView : public host::View {};

// Supplies two distinct member functions to use as actions. The bodies are empty because the tests
// only list target-actions and fire no event.
class Target : public base::Object {
public:
    void tapped(host::Control*, host::TouchEvent*) {}
    void hidden(host::Control*, host::TouchEvent*) {}
};

// Builds a picture of one colour from width * height copies of the RGBA bytes. Alpha is given as
// not premultiplied, which makes no difference for the fully opaque and fully transparent colours
// used here.
base::Ref<host::Picture> solid(int width, int height, std::array<uint8_t, 4> rgba) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    return host::Picture::pictureWithImage(host::Image::imageWithPixels(width, height, std::move(pixels), host::ImageAlphaInfo::Last,
                                                                        host::ImageColorSpace::RGB));
}

}  // namespace

TEST(TLViewHelpers, FingerprintsAreSaltedTruncatedSha256) {
    // The salt is written out again rather than shared, so an accidental change to the one in the
    // code fails here.
    const std::string expected = base::hexEncode(
        std::span<const uint8_t>(base::sha256("Play" + std::string("q8r2t6y0u4i7o1p5a9s3d6f0g2h8j4k1l7z3x9c5v0b2n")).data(), 20));
    EXPECT_EQ(fingerprint("Play"), expected);
    EXPECT_EQ(fingerprint("Play")->size(), 40u);
    EXPECT_EQ(fingerprint(std::nullopt), std::nullopt);
    // Text that is not ASCII hashes as empty input: every such text looks the same.
    const std::string empty = base::hexEncode(std::span<const uint8_t>(base::sha256("").data(), 20));
    auto label = base::make<host::Label>();
    label->setText("Fête");
    // The "ê" is two UTF-8 bytes above 0x7F, enough to discard the whole text along with the salt.
    EXPECT_EQ(varE(label.get()), base::Value(empty));

    // Other views give the text of their class's "title" method; a text field has none, so what is typed
    // into it (a birth year) is never fingerprinted.
    auto field = host::TextField::textFieldWithFrame({{0, 0}, {40, 20}});
    field->setText("1999");
    // The field is neither label nor button, so text falls through to the "title" lookup and ends
    // with nothing.
    EXPECT_TRUE(varE(field.get()).isNull());
    TLClass::registerType<TitledView>("TitledView", "UIView");
    TLRuntime::registerMethod("TitledView", "title", {"NSString", {}}, [](base::Object*, const std::vector<base::Value>&) {
        return base::Value("Party");
    });
    EXPECT_EQ(varE(base::make<TitledView>().get()), base::Value(*fingerprint("Party")));

    auto view = host::View::viewWithFrame({});
    // A view without an identifier gives null, not the hash of empty input, so the two cases stay
    // distinct.
    EXPECT_TRUE(varA(view.get()).isNull());
    setTallyViewId(view.get(), "cake-button");
    EXPECT_EQ(varA(view.get()), base::Value(*fingerprint("cake-button")));
    // The same value must also come back when asked for by key.
    EXPECT_EQ(TLRuntime::valueForKey(view.get(), "tl_varA"), varA(view.get()));
}

TEST(TLViewHelpers, TargetActionsAndControllerVariable) {
    TLClass::registerType<HelpersController>("HelpersController", "UIViewController");
    TLViewHelpers::registerActionName(host::controlAction(&Target::tapped), "tapped:");
    TLViewHelpers::registerActionName(host::controlAction(&Target::hidden), "");
    auto target = base::make<Target>();
    auto button = base::make<host::Button>();
    button->initWithFrame({{0, 0}, {20, 20}});
    button->addTarget(target.get(), host::controlAction(&Target::hidden), host::ControlEventTouchDown);
    // The button does have a target here; the list is empty because this action's registration
    // leaves it out.
    EXPECT_TRUE(targetActions(button.get()).empty());
    button->addTarget(target.get(), host::controlAction(&Target::tapped),
                      host::ControlEventTouchUpInside | host::ControlEventValueChanged | host::ControlEventEditingChanged);
    // Touch-up-inside is 64 (bit 6) and editing-changed is 131072 (bit 17). Value-changed was
    // added too but falls outside the listed ranges, and the hidden touch-down action still adds
    // nothing.
    EXPECT_EQ(targetActions(button.get()), (std::vector<std::string>{"64/tapped:", "131072/tapped:"}));
    EXPECT_EQ(varSetD(button.get()).asArray().size(), 2u);

    auto controller = base::make<HelpersController>();
    controller->view()->addSubview(button);
    // The controller is already found through the responder chain, but it has no registered
    // variable to match yet.
    EXPECT_EQ(controllerVariable(button.get()), std::nullopt);
    // The first two variables are decoys: "_title" is of object type but holds null, and "_count"
    // is an integer to be skipped by its encoding. Only "_playButton" returns this very button.
    TLRuntime::registerIvar("HelpersController", {"_title", "@", [](base::Object*) { return base::Value(); }});
    TLRuntime::registerIvar("HelpersController", {"_count", "i", [](base::Object*) { return base::Value(1); }});
    TLRuntime::registerIvar("HelpersController", {"_playButton", "@", [button](base::Object*) { return base::Value(button); }});
    EXPECT_EQ(controllerVariable(button.get()), "_playButton");
}

TEST(TLViewHelpers, ImageFingerprintKeepsTheTopBitsOfAnEightByEightDrawing) {
    auto button = base::make<host::Button>();
    button->initWithFrame({{0, 0}, {20, 20}});
    EXPECT_EQ(imageFingerprint(button.get()), std::nullopt);
    button->setImage(solid(16, 16, {0, 0, 0, 0}), host::ControlStateNormal);
    // A fully transparent image still gives a fingerprint, 32 zero bytes, unlike the missing image
    // above, which gives nothing.
    EXPECT_EQ(imageFingerprint(button.get()), base::base64Encode(std::vector<uint8_t>(32, 0)));
    // Opaque red: R and A bits set, G and B clear, for both pixels of every byte.
    button->setImage(solid(3, 5, {255, 0, 0, 255}), host::ControlStateNormal);
    // Red and alpha set give 1001, or 9, for each pixel, hence 0x99. The 3 x 5 size also checks
    // that an image smaller than the grid and not square is stretched over all 64 pixels.
    EXPECT_EQ(imageFingerprint(button.get()), base::base64Encode(std::vector<uint8_t>(32, 0x99)));
    EXPECT_TRUE(varC(button.get()).isString());
}

TEST(TLViewHelpers, SnapshotIsThePictureOfTheView) {
    auto view = host::View::viewWithFrame({{0, 0}, {4, 3}});
    view->setBackgroundColor(host::Color::blueColor());
    auto image = snapshotImage(view.get());
    ASSERT_TRUE(image);
    // At one pixel per point, the 4 x 3 frame gives exactly 4 x 3 pixels.
    EXPECT_EQ(image->width(), 4);
    EXPECT_EQ(image->height(), 3);
    auto blurred = snapshotForBlur(view.get());
    ASSERT_TRUE(blurred);
    // Index 2 is the blue byte of the first pixel. JPEG is lossy, so the test asks for a high
    // value, not exactly 255.
    EXPECT_GT(blurred->pixels()[2], 200);  // still blue after JPEG
}
