/*
 * Lays out the birth-year panel and runs it to a single outcome. displayWithCompletion wraps the
 * caller's two blocks, adds the instruction lines, listens for the keyboard and puts the lock on a
 * window. From then on Enter, touches and keyboard notifications lead to one of the wrapped
 * blocks, which takes the lock away before the caller hears of it. A wrong year goes through a
 * shake, which waits in _keyboardHiddenBlock while the panel is still moving back from the
 * keyboard. The wrapped blocks are stored in the lock itself, so they hold it weakly.
 */
#include "xpromo/VDParentalLock.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "base/fs/Bundle.h"
#include "base/value/Date.h"
#include "host/AlertView.h"
#include "host/DeviceProfile.h"
#include "host/Drawing.h"
#include "host/ImageView.h"
#include "host/Keyboard.h"
#include "host/Label.h"
#include "host/ViewController.h"
#include "host/Window.h"
#include "xpromo/VDUtils.h"

namespace {

std::optional<int> gCurrentYearForTesting;

// Points before the tablet's doubling.
constexpr float kCaptionFontSize = 20;
constexpr float kInstructionFontSize = 16;
constexpr float kDisclaimerFontSize = 11;
constexpr float kContentPadding = 16;
constexpr float kInnerContentPadding = 8;
constexpr float kInstructionsHeight = 60;
constexpr float kWidth = 276;
constexpr float kYearFieldWidth = 188;
constexpr float kYearHeight = 52;
constexpr float kDisclaimerHeight = 68;
constexpr float kPrivacyLabelWidth = 145;
constexpr float kMinimumButtonHeight = 44;
// Where the library's tile pictures are missing, the panel keeps these heights.
constexpr float kHeaderFallbackHeight = 44;
constexpr float kFooterFallbackHeight = 12;
constexpr float kArrowFallbackSide = 24;
constexpr float kCloseFallbackSide = 14;

constexpr host::Color kBackdropColor{0, 0, 0, 0.7f};
constexpr host::Color kButtonColor{0, 0.725f, 0.008f, 1};
constexpr host::Color kPlaceholderColor{192 / 255.f, 196 / 255.f, 197 / 255.f, 1};
constexpr host::Color kYearTextColor{58 / 255.f, 73 / 255.f, 80 / 255.f, 1};
constexpr host::Color kYearStripColor{237 / 255.f, 237 / 255.f, 230 / 255.f, 1};
constexpr host::Color kPanelFallbackColor{1, 1, 1, 1};

// Also the key of the translation, so rewording it here loses the translated text. The line break
// decides where buildInstructions starts a new row.
constexpr const char* kInstruction = "Please enter your\nyear of birth to continue.";
// Split at blanks and compared word by word with the instruction: a translation has to use the
// very words that its instruction uses, or nothing is highlighted.
constexpr const char* kKeywords = "year of birth";

int yearNow() {
    if (gCurrentYearForTesting) return *gCurrentYearForTesting;
    // The parent's calendar, not UTC's: near New Year the two differ by a year for some hours.
    return std::atoi(base::Date::now().format("yyyy", base::TimeZone::local()).c_str());
}

// Gives one part more than there are separators: "a  b" split at blanks gives "a", "" and "b", and
// an empty text gives one empty part. At the last part end is npos, and substr cuts the huge count
// down to what is left.
std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// The keyboard's begin frame from a notification's user info ("{{x, y}, {w, h}}").
host::Rect keyboardFrame(const base::Notification* notification) {
    host::Rect frame;
    const std::string text = notification->userInfo()[host::UIKeyboardFrameBeginUserInfoKey].stringValue();
    // Numbers that do not parse keep the values of the default frame.
    std::sscanf(text.c_str(), "{{%f, %f}, {%f, %f}}", &frame.origin.x, &frame.origin.y, &frame.size.width,
                &frame.size.height);
    return frame;
}

// A view whose background is a picture stretched over it, or a plain colour without the picture.
base::Ref<host::View> tiledView(host::Rect frame, const char* pictureName, host::Color fallback) {
    auto view = host::View::viewWithFrame(frame);
    if (auto picture = bundleImageNamed(pictureName)) {
        auto background = host::ImageView::imageViewWithImage(picture);
        background->setFrame({{0, 0}, frame.size});
        background->setContentMode(host::ContentMode::ScaleToFill);
        view->addSubview(background);
    } else {
        view->setBackgroundColor(fallback);
    }
    return view;
}

// A white line mark, side points square, drawn at the screen's scale: stands in for the library's
// pictures of the Enter button's arrow and the header's close mark where they are missing, so that
// both say what they do. strokes draws the lines in a unit square.
base::Ref<host::Picture> drawnMark(float side, void (*strokes)(cairo_t*)) {
    // A scale below 1 counts as 1, so the mark has at least one pixel for each point.
    const float scale = std::max(host::DeviceProfile::current().scale, 1.f);
    const int pixels = int(std::ceil(side * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    cairo_t* cr = cairo_create(surface);
    // From here the strokes count in fractions of the side: the line width 0.14 is 3.36 points on
    // a 24 point arrow.
    cairo_scale(cr, pixels, pixels);
    cairo_set_line_width(cr, 0.14);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    host::setSourceColor(cr, host::Color::whiteColor());
    strokes(cr);
    cairo_stroke(cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing; flushing finishes it before the pixels are read.
    cairo_surface_flush(surface);
    // The scale comes from the rounded pixel count, so the mark keeps its size in points: side 14
    // at scale 1.25 is 17.5, drawn as 18 pixels, and 18 pixels at scale 18 / 14 are 14 points
    // again.
    base::Ref<host::Picture> mark = host::Picture::pictureWithImage(host::imageOfSurface(surface), float(pixels) / side);
    cairo_surface_destroy(surface);
    return mark;
}

// The shaft, then the head as one line through the tip. The round caps reach 0.07 past the ends,
// so the tip at 0.86 stays inside the unit square.
void arrowStrokes(cairo_t* cr) {
    cairo_move_to(cr, 0.12, 0.5);
    cairo_line_to(cr, 0.86, 0.5);
    cairo_move_to(cr, 0.54, 0.18);
    cairo_line_to(cr, 0.86, 0.5);
    cairo_line_to(cr, 0.54, 0.82);
}

void crossStrokes(cairo_t* cr) {
    cairo_move_to(cr, 0.15, 0.15);
    cairo_line_to(cr, 0.85, 0.85);
    cairo_move_to(cr, 0.85, 0.15);
    cairo_line_to(cr, 0.15, 0.85);
}

// A picture's own height is used as it is, without the tablet's doubling; the callers double the
// fallback before passing it.
float pictureHeight(const char* name, float fallback) {
    auto picture = bundleImageNamed(name);
    return picture ? picture->size().height : fallback;
}

}  // namespace

base::Ref<VDBlockingView> VDBlockingView::viewWithFrame(host::Rect frame) {
    auto view = base::make<VDBlockingView>();
    view->initWithFrame(frame);
    return view;
}

// Sorts the two screen sides and puts them in the order the orientation asks for, so a profile
// giving 480 x 320 in portrait still makes a lock of 320 x 480. Any orientation other than the two
// portrait ones counts as landscape.
base::Ref<VDParentalLock> VDParentalLock::view() {
    const host::DeviceProfile profile = host::DeviceProfile::current();
    const float shorter = std::min(profile.screenSize.width, profile.screenSize.height);
    const float longer = std::max(profile.screenSize.width, profile.screenSize.height);
    const bool portrait = profile.orientation == host::InterfaceOrientation::Portrait ||
                          profile.orientation == host::InterfaceOrientation::PortraitUpsideDown;
    auto lock = base::make<VDParentalLock>();
    lock->initWithFrame({{0, 0}, portrait ? host::Size{shorter, longer} : host::Size{longer, shorter}});
    return lock;
}

float VDParentalLock::metric(float value) const { return _pad ? value * 2 : value; }

// Without the library's bundle the key itself is shown, which is why the keys are the full English
// texts.
std::string VDParentalLock::localized(const char* key) const {
    auto bundle = VDUtils::frameworkBundle();
    return bundle ? bundle->localizedStringForKey(key, "", "ParentalLock") : key;
}

// Stacks header, body and footer into a centred container; the instruction lines are added later,
// at display. On a phone without pictures the heights are 44 + (60 + 52 + 68) + 12 = 236, so on a
// 480 x 320 screen the 276 point wide panel starts at (102, 42).
bool VDParentalLock::initWithFrame(host::Rect frame) {
    if (!View::initWithFrame(frame)) return false;
    // Set before the first metric() call, which reads it; later, the sizes already computed would
    // stay at phone scale.
    _pad = host::DeviceProfile::current().idiom == host::UserInterfaceIdiom::Pad;
    _lightFont = host::Font::fontWithName("VAGRoundedStd-Light", metric(kInstructionFontSize));
    _instructionFont = host::Font::fontWithName("VAGRoundedStd-Black", metric(kInstructionFontSize));
    setBackgroundColor(host::Color::clearColor());

    _backdrop = host::View::viewWithFrame(bounds());
    _backdrop->setBackgroundColor(kBackdropColor);
    addSubview(_backdrop);

    const float width = metric(kWidth);
    const float headerHeight = pictureHeight("header_tile", metric(kHeaderFallbackHeight));
    const float bodyHeight = metric(kInstructionsHeight) + metric(kYearHeight) + metric(kDisclaimerHeight);
    // Half a point comes off a picture's height. The fallback gets that half added beforehand, so
    // it still ends at 12 points, or 24 on a tablet.
    const float footerHeight = pictureHeight("footer_tile", metric(kFooterFallbackHeight) + 0.5f) - 0.5f;
    const float height = headerHeight + bodyHeight + footerHeight;
    _container = host::View::viewWithFrame(
        {{(frame.size.width - width) / 2, (frame.size.height - height) / 2}, {width, height}});
    _container->setBackgroundColor(host::Color::clearColor());
    addSubview(_container);

    _header = tiledView({{0, 0}, {width, headerHeight}}, "header_tile", kButtonColor);
    auto caption = host::Label::labelWithFrame({});
    caption->setText(localized("Hi there!"));
    caption->setFont(host::Font::fontWithName("VAGRoundedStd-Black", metric(kCaptionFontSize)));
    caption->setTextColor(host::Color::whiteColor());
    caption->setTextAlignment(host::TextAlignment::Center);
    caption->setBackgroundColor(host::Color::clearColor());
    // Text and font have to be set before the label is measured, and it is centred last because
    // measuring changes its size.
    caption->sizeToFit();
    caption->setCenter({width / 2, headerHeight / 2});
    _header->addSubview(caption);
    {
        auto close = bundleImageNamed("close_button_parental");
        if (!close) close = drawnMark(metric(kCloseFallbackSide), crossStrokes);
        // A plain picture with no action: a touch on it ends in the lock's own touchesEnded and
        // fails the lock, as one on the backdrop does.
        auto closeView = host::ImageView::imageViewWithImage(close);
        const host::Size size = close->size();
        closeView->setFrame({{width - size.width - metric(kInnerContentPadding), (headerHeight - size.height) / 2}, size});
        _header->addSubview(closeView);
    }
    _container->addSubview(_header);

    _body = tiledView({{0, headerHeight}, {width, bodyHeight}}, "main_tile", kPanelFallbackColor);
    _container->addSubview(_body);
    _footer = tiledView({{0, headerHeight + bodyHeight}, {width, footerHeight}}, "footer_tile", kPanelFallbackColor);
    _container->addSubview(_footer);

    // The year strip: the field on the right, "Year" before it.
    const float yearHeight = metric(kYearHeight);
    _yearView = host::View::viewWithFrame({{0, metric(kInstructionsHeight)}, {width, yearHeight}});
    _yearView->setBackgroundColor(kYearStripColor);
    const float fieldWidth = metric(kYearFieldWidth);
    _yearTextView = VDTextFieldYear::textFieldWithFrame(
        {{width - fieldWidth - metric(kContentPadding), metric(kInnerContentPadding) / 2},
         {fieldWidth, yearHeight - metric(kInnerContentPadding)}});
    _yearTextView->setPlaceholder(localized("YYYY"));
    _yearTextView->setPlaceholderColor(kPlaceholderColor);
    _yearTextView->setFont(_lightFont);
    _yearTextView->setTextColor(kYearTextColor);
    _yearTextView->setBackgroundColor(host::Color::whiteColor());
    // The field mirrors the padding for a right-to-left language itself; mirrored here as well, the
    // text would sit against the field's edge.
    _yearTextView->setContentPadding({metric(14), metric(1)});
    _yearView->addSubview(_yearTextView);
    // On a phone 276 - 188 - 16 - 12 = 60 points wide. The field starts at 72, so the
    // right-aligned word stops 12 points before it.
    auto yearLabel = host::Label::labelWithFrame(
        {{0, metric(1)}, {width - fieldWidth - metric(kContentPadding) - metric(12), yearHeight}});
    yearLabel->setText(localized("Year"));
    yearLabel->setTextAlignment(host::TextAlignment::Right);
    yearLabel->setTextColor(kYearTextColor);
    yearLabel->setFont(_lightFont);
    yearLabel->setBackgroundColor(host::Color::clearColor());
    _yearView->addSubview(yearLabel);
    _body->addSubview(_yearView);

    // The disclaimer with the Enter button beside it.
    const float disclaimerHeight = metric(kDisclaimerHeight);
    _disclaimerView = host::View::viewWithFrame({{0, metric(kInstructionsHeight) + yearHeight}, {width, disclaimerHeight}});
    _disclaimerView->setBackgroundColor(host::Color::clearColor());
    // On a phone 68 - 16 - 8 = 44, exactly the minimum: lowering kDisclaimerHeight alone would no
    // longer make the button lower, only the strip around it.
    const float buttonHeight =
        std::max(disclaimerHeight - metric(kContentPadding) - metric(kInnerContentPadding), metric(kMinimumButtonHeight));
    // Past the disclaimer text and the padding on both its sides: 16 + 145 + 16 = 177, which
    // leaves the button 276 - 177 - 16 = 83 points on a phone.
    const float buttonX = metric(kContentPadding) + metric(kPrivacyLabelWidth) + metric(kContentPadding);
    _enterButton = host::Button::buttonWithFrame(
        {{buttonX, metric(kInnerContentPadding)}, {width - buttonX - metric(kContentPadding), buttonHeight}});
    _enterButton->setBackgroundColor(kButtonColor);
    _enterButton->setCornerRadius(buttonHeight / 2);
    auto arrow = bundleImageNamed("arrow");
    _enterButton->setImage(arrow ? arrow : drawnMark(metric(kArrowFallbackSide), arrowStrokes), host::ControlStateNormal);
    // A plain this, because the lock owns the button: a Ref held by the action would be a cycle
    // and keep the lock from being freed.
    _enterButton->addAction([this](host::Control*, host::TouchEvent*) { done(); }, host::ControlEventTouchUpInside);
    _disclaimerView->addSubview(_enterButton);
    auto disclaimer = host::Label::labelWithFrame(
        {{metric(kContentPadding), metric(kInnerContentPadding)}, {metric(kPrivacyLabelWidth), buttonHeight}});
    disclaimer->setFont(host::Font::fontWithName("VAGRoundedStd-Light", metric(kDisclaimerFontSize)));
    disclaimer->setTextColor(kPlaceholderColor);
    disclaimer->setNumberOfLines(4);
    disclaimer->setBackgroundColor(host::Color::clearColor());
    disclaimer->setText(localized("This information is not stored and is only used for age verification."));
    _disclaimerView->addSubview(disclaimer);
    _body->addSubview(_disclaimerView);
    return true;
}

// Covers a lock that goes away without having ended, which is still registered with the centre.
VDParentalLock::~VDParentalLock() {
    base::NotificationCenter::defaultCenter()->removeObserver(this);
}

void VDParentalLock::displayWithCompletion(std::function<void()> completion, std::function<void()> failure) {
    // Each block first takes the lock away (and the keyboard with it), then runs the caller's. The
    // lock ends once: a touch or a second Enter during the shake, and the shake's end after them,
    // find it ended already.
    auto ended = std::make_shared<bool>(false);
    // Both wrapped blocks share one flag, so whichever runs first also disarms the other. The lock
    // is held weakly because it stores these blocks itself.
    auto wrap = [weak = base::Weak<VDParentalLock>(this), ended](std::function<void()> block) {
        return [weak, ended, block = std::move(block)] {
            // The flag is set before anything else happens, so whatever the keyboard's leaving or
            // the caller's block sets off cannot end the lock a second time.
            if (std::exchange(*ended, true)) return;
            if (auto lock = weak.lock()) {
                if (lock->_yearTextView->isFirstResponder()) lock->_yearTextView->resignFirstResponder();
                lock->removeFromSuperview();
                // Taken away, it no longer follows the keyboard, however long someone keeps it.
                base::NotificationCenter::defaultCenter()->removeObserver(lock.get());
                // Alive until this turn ends: the button or touch that got here is still at work.
                lock.autorelease();
            }
            // Outside the test of the weak reference: the caller hears the outcome even when the
            // lock itself is gone by then.
            if (block) block();
        };
    };
    _completionBlock = wrap(std::move(completion));
    _failureBlock = wrap(std::move(failure));
    buildInstructions();
    registerForKeyboardNotifications();
    attachToWindowAndMakeTopmostSubview();
}

// Breaks the text into rows and each row into labels, centred in the body. On a phone the first
// row starts at 16 and is 16 high, so the next starts at 16 + 16 + 2 = 34 and ends at 50, inside
// the 60 points above the year strip. A third row would run into the strip. Each call adds another
// set of rows, so a lock is meant for one display.
void VDParentalLock::buildInstructions() {
    std::string text = localized(kInstruction);
    // A full stop would stick to its word, and "birth." is not the keyword "birth". All of them go
    // here, and the last row gets one back as a part of its own.
    std::erase(text, '.');
    const std::vector<std::string> keywords = splitAt(localized(kKeywords), ' ');
    const std::vector<std::string> lines = splitAt(text, '\n');
    float y = metric(kContentPadding);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> parts = getPartsOfString(lines[i], keywords);
        if (i + 1 == lines.size()) parts.push_back(".");
        auto line = lineView(parts, keywords);
        line->setFrame({{(_body->bounds().size.width - line->bounds().size.width) / 2, y}, line->bounds().size});
        _body->addSubview(line);
        y = line->frame().maxY() + 2;
    }
}

// Sets one label after another, each starting where the measured width of the one before ends. The
// blanks inside the parts are the only gaps. A part is coloured when the whole of it equals a
// keyword, so a phrase with its blanks stays in the default colour.
base::Ref<host::View> VDParentalLock::lineView(const std::vector<std::string>& parts,
                                               const std::vector<std::string>& keywords) {
    auto line = host::View::viewWithFrame({});
    line->setBackgroundColor(host::Color::clearColor());
    float x = 0;
    for (const std::string& part : parts) {
        auto label = host::Label::labelWithFrame({});
        label->setText(part);
        label->setFont(_instructionFont);
        label->setBackgroundColor(host::Color::clearColor());
        if (std::find(keywords.begin(), keywords.end(), part) != keywords.end()) label->setTextColor(kButtonColor);
        label->sizeToFit();
        label->setFrame({{x, 0}, label->bounds().size});
        x += label->bounds().size.width;
        line->addSubview(label);
    }
    line->setBounds({{0, 0}, {x, _instructionFont.pointSize}});
    return line;
}

// Gathers ordinary words in phrase until a keyword or the end of the line closes it. For "year and
// date of birth", "year" is a part at once; "and date" is gathered and closed by "of" as " and
// date "; then "birth" directly follows a keyword, so a lone " " goes in before it.
std::vector<std::string> VDParentalLock::getPartsOfString(const std::string& text, const std::vector<std::string>& keywords) {
    std::vector<std::string> parts;
    std::string phrase;
    bool lastWasKeyword = false;
    for (const std::string& word : splitAt(text, ' ')) {
        if (std::find(keywords.begin(), keywords.end(), word) == keywords.end()) {
            phrase += (phrase.empty() ? "" : " ") + word;
            continue;
        }
        if (!phrase.empty()) {
            // After a keyword the phrase keeps the blank before it too.
            parts.push_back((lastWasKeyword ? " " : "") + phrase + " ");
            lastWasKeyword = false;
        }
        if (lastWasKeyword) parts.push_back(" ");
        parts.push_back(word);
        lastWasKeyword = true;
        phrase.clear();
    }
    // No blank at the end: the row stops here, or the full stop follows directly, as in " to
    // continue" and ".".
    if (!phrase.empty()) parts.push_back(lastWasKeyword ? " " + phrase : phrase);
    return parts;
}

// Takes the first window whose topmost subview is not an alert, so the lock does not cover one.
// The root controller's view is preferred to the window itself. Being added last puts the lock
// above its siblings, and the parent's reference then keeps it alive while it is shown.
void VDParentalLock::attachToWindowAndMakeTopmostSubview() {
    for (host::Window* window : host::Window::windows()) {
        const auto& subviews = window->subviews();
        if (!subviews.empty() && dynamic_cast<host::AlertView*>(subviews.back().get())) continue;
        host::ViewController* root = window->rootViewController();
        (root ? root->view() : static_cast<host::View*>(window))->addSubview(base::Ref<host::View>(this));
        return;
    }
}

// The null object accepts any sender, so the keyboard of some other field moves the panel too for
// as long as the lock is registered.
void VDParentalLock::registerForKeyboardNotifications() {
    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &VDParentalLock::keyboardWillShow, host::UIKeyboardWillShowNotification, nullptr);
    center->addObserver(this, &VDParentalLock::keyboardDidShow, host::UIKeyboardDidShowNotification, nullptr);
    center->addObserver(this, &VDParentalLock::keyboardWillHide, host::UIKeyboardWillHideNotification, nullptr);
    center->addObserver(this, &VDParentalLock::keyboardDidHide, host::UIKeyboardDidHideNotification, nullptr);
}

// Compares calendar years alone, without month or day. In 2026 the years 1927 to 2008 pass (ages
// 99 to 18), while 1926 and 2009 fail. A year in the future gives a negative age, and the 0 of an
// unreadable text an age of 2026; both fail by the same range.
bool VDParentalLock::acceptedBirthYear(std::optional<int> birthYear, std::optional<int> currentYear) {
    if (!birthYear) return false;
    const int age = currentYear.value_or(yearNow()) - *birthYear;
    return age >= kVDMinimumAge && age < kVDMaximumAge;
}

void VDParentalLock::setCurrentYearForTesting(std::optional<int> year) { gCurrentYearForTesting = year; }

// Reads the field anew at each press, so a right year entered while a wrong one is still shaking
// the panel passes.
void VDParentalLock::done() {
    const std::optional<int> year = _yearTextView->yearDate();
    if (acceptedBirthYear(year)) {
        success();
        return;
    }
    // Nothing typed and no keyboard: fail at once, without the shake.
    failureWithAnimation(year.has_value() || _yearTextView->isFirstResponder());
}

void VDParentalLock::success() {
    // Runs a copy, so the function object lasts through its own call whatever happens to the
    // member. The other calls of a stored block do the same.
    if (auto block = _completionBlock) block();
}

void VDParentalLock::failureWithAnimation(bool animated) {
    // Has to come before _keyboardHiding is looked at: giving up the field sets off
    // keyboardWillHide, which raises that flag.
    if (_yearTextView->isFirstResponder()) _yearTextView->resignFirstResponder();
    if (animated) {
        // Weak, because this may be stored in _keyboardHiddenBlock of the same lock. The failure
        // block is looked up when the shake starts.
        auto shake = [weak = base::Weak<VDParentalLock>(this)] {
            if (auto lock = weak.lock()) lock->shakeWithCompletion(lock->_failureBlock);
        };
        // The shake waits for the keyboard to go; with no keyboard going it starts now.
        if (_keyboardHiding)
            _keyboardHiddenBlock = shake;
        else
            shake();
        return;
    }
    // The keyboard may still be leaving after an earlier hide, so the failure without a shake
    // waits for it as well.
    if (_keyboardHiding)
        _keyboardHiddenBlock = _failureBlock;
    else if (auto block = _failureBlock)
        block();
}

// Moves the panel through its transform, not its frame, so the shake does not disturb the position
// that moveContainer adds its offsets to. The swing is 5% of the width, 13.8 points on a phone.
void VDParentalLock::shakeWithCompletion(std::function<void()> completion) {
    const float amplitude = _container->bounds().size.width * 0.05f;
    host::View* container = _container.get();
    // A second Enter during a shake starts it over, so two shakes do not run on top of each other.
    _container->removeAllAnimations();
    // Twice out and back, 0.07 s each way.
    host::View::animateKeyframesWithDuration(
        0.28, 0, 0,
        [container, amplitude] {
            // Each offset gets a fifth of the time. The last is 0, which leaves the panel where it
            // stood.
            const float offsets[] = {-amplitude, amplitude, -amplitude, amplitude, 0};
            for (int i = 0; i < 5; ++i)
                host::View::addKeyframeWithRelativeStartTime(i / 5.0, 1 / 5.0, [container, x = offsets[i]] {
                    container->setTransform(host::AffineTransform::translation(x, 0));
                });
        },
        [completion = std::move(completion)](bool) {
            // The finished flag is ignored: a shake that is cut short must still report the
            // failure.
            if (completion) completion();
        });
}

// Fails at once, with no shake and no wait for the keyboard. Before display the block is empty and
// a touch does nothing.
void VDParentalLock::touchesEnded(const host::TouchSet& touches, host::TouchEvent* event) {
    if (auto block = _failureBlock) block();
}

// Shifts the panel by offset from wherever it stands, using the keyboard's own duration and curve
// so that both move together. Since shifts add up, the way back has to use exactly the opposite of
// the way out.
void VDParentalLock::moveContainer(float offset, base::Notification* notification, std::function<void()> completion) {
    const double duration = notification->userInfo()[host::UIKeyboardAnimationDurationUserInfoKey].doubleValue();
    const int curve = notification->userInfo()[host::UIKeyboardAnimationCurveUserInfoKey].intValue();
    // The animation options keep the curve in the bits from 16 up, so curve 1 becomes 65536. A
    // curve outside 0 to 3 would spill into other option bits and is replaced by 0.
    const unsigned options = curve >= 0 && curve < 4 ? unsigned(curve) << 16 : 0;
    host::View* container = _container.get();
    host::View::animateWithDuration(
        duration, 0.2, options,
        [container, offset] {
            host::Rect frame = container->frame();
            frame.origin.y += offset;
            container->setFrame(frame);
        },
        [completion = std::move(completion)](bool) {
            if (completion) completion();
        });
}

// Lifts the panel until the Enter button's bottom is 8 points above the keyboard. On a 320 point
// high phone screen without pictures that bottom is at 42 + 44 + 112 + 52 = 250; a keyboard of 162
// leaves 158 visible, so the offset is 158 - 250 - 8 = -100. If the button is visible anyway, a
// phone's panel stays put and a tablet's still rises by 100.
void VDParentalLock::keyboardWillShow(base::Notification* notification) {
    const host::Rect keyboard = keyboardFrame(notification);
    const float visibleHeight = frame().size.height - keyboard.size.height;
    const host::Rect button = _enterButton->frame();
    // The button's frame is in the disclaimer view's coordinates, so the conversion to the lock's
    // has to start from that view.
    const host::Point corner = _disclaimerView->convertPointToView({button.minX(), button.maxY()}, this);
    if (corner.y <= visibleHeight) {
        if (!_pad) return;
        _keyboardOffset = -100;
    } else {
        _keyboardOffset = std::abs(visibleHeight) - corner.y - metric(kInnerContentPadding);
    }
    moveContainer(_keyboardOffset, notification, nullptr);
}

void VDParentalLock::keyboardWillHide(base::Notification* notification) {
    // The panel always goes back, and whatever waited for the keyboard runs once it is there, so a
    // lock is never left waiting.
    _keyboardHiding = true;
    // Taking the offset leaves 0 behind. When the show moved nothing, the shift is 0 too, but the
    // animation still runs, since its completion lowers the flag and releases the waiting block.
    const float offset = -std::exchange(_keyboardOffset, 0.f);
    moveContainer(offset, notification, [weak = base::Weak<VDParentalLock>(this)] {
        auto lock = weak.lock();
        if (!lock) return;
        lock->_keyboardHiding = false;
        // The flag is down and the member emptied before the block runs, so a failure or another
        // hide that it sets off starts from a settled state.
        if (auto block = std::exchange(lock->_keyboardHiddenBlock, nullptr)) block();
    });
}
