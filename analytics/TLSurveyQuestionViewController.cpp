/*
 * Builds the screens that put a survey question to the user, chosen by the question's dynamic
 * type, and hands the raw answer to a borrowed delegate. The base class measures the prompt during
 * layout, and the subclasses place their content from the resulting contentTop(), so their layout
 * methods call the base version first. In the list, a tap starts a chain of cell animations and
 * the answer leaves only when the last one ends, guarded by the chosen row and a running choice
 * number. In the text screen, keyboard notifications move _promptTopSpace and force a layout
 * inside an animation, which carries prompt, text box and accessory along together.
 */
#include "analytics/TLSurveyQuestionViewController.h"

#include <cfloat>
#include <cmath>

#include "base/text/Format.h"
#include "base/text/Utf16.h"
#include "host/Application.h"
#include "host/DeviceProfile.h"
#include "host/Drawing.h"
#include "host/Keyboard.h"

// --- base

base::Ref<TLSurveyQuestionViewController> TLSurveyQuestionViewController::controllerForQuestion(
    const TLSurveyQuestion& question) {
    // The dynamic type decides, so a question of neither kind falls through to null and the caller
    // has to handle that.
    if (dynamic_cast<const TLSurveyMultipleChoiceQuestion*>(&question)) {
        return TLSurveyMultipleChoiceQuestionViewController::controller();
    }
    if (dynamic_cast<const TLSurveyTextQuestion*>(&question)) return TLSurveyTextQuestionViewController::controller();
    return nullptr;
}

bool TLSurveyQuestionViewController::isPortrait() {
    host::Application* app = host::Application::sharedApplication();
    // Without an application object the device profile supplies the orientation, so layout also
    // works before or without one.
    const host::InterfaceOrientation orientation =
        app ? app->statusBarOrientation() : host::DeviceProfile::current().orientation;
    // Upside down counts as portrait; every other value gets the tighter landscape measures.
    return orientation == host::InterfaceOrientation::Portrait ||
           orientation == host::InterfaceOrientation::PortraitUpsideDown;
}

void TLSurveyQuestionViewController::loadView() {
    // The size is only a start: the frames of the subviews are worked out from the view's real
    // bounds in viewWillLayoutSubviews.
    auto root = host::View::viewWithFrame({{0, 0}, {320, 320}});
    _prompt = host::Label::labelWithFrame({});
    _prompt->setFont(host::Font::boldSystemFontOfSize(20));
    _prompt->setTextColor(host::Color::whiteColor());
    _prompt->setTextAlignment(host::TextAlignment::Center);
    _prompt->setLineBreakMode(host::LineBreakMode::WordWrap);
    // Zero lifts the limit on lines, as in UIKit. The fitting loop depends on it, since it
    // compares the height of the wrapped text with the limit.
    _prompt->setNumberOfLines(0);
    root->addSubview(_prompt);
    setView(root);
}

void TLSurveyQuestionViewController::viewDidLoad() {
    // The text is copied from the question only here, so setQuestion has to come before the view
    // loads; a later call does not change the prompt on screen.
    if (_question) _prompt->setText(_question->prompt());
}

void TLSurveyQuestionViewController::viewWillLayoutSubviews() {
    // 15 points of margin on each side.
    const float width = view()->bounds().size.width - 30;
    const float limit = isPortrait() ? 72 : 48;
    float height = 0;
    // Every layout pass starts again at 20, so a prompt that shrank in landscape can grow back
    // after a rotation. If a prompt measures 80 points at size 18 and 71.2 at size 17, the
    // portrait loop stops at 17 and the height is rounded up to 72.
    for (int size = 20; size >= 9; --size) {
        _prompt->setFont(_prompt->font().fontWithSize(float(size)));
        height = _prompt->sizeThatFits({width, FLT_MAX}).height;
        if (height <= limit) break;
    }
    // Text still too tall at size 9 is held to the limit, so the content below never moves down
    // further than a full prompt allows.
    _promptHeight = std::ceil(std::min(height, limit));
    _prompt->setFrame({{15, _promptTopSpace}, {width, _promptHeight}});
}

// --- cell background

base::Ref<TLSurveyTableViewCellBackground> TLSurveyTableViewCellBackground::viewWithFrame(host::Rect frame) {
    auto view = base::make<TLSurveyTableViewCellBackground>();
    view->initWithFrame(frame);
    return view;
}

void TLSurveyTableViewCellBackground::setStrokeColor(host::Color color) {
    _strokeColor = color;
    setNeedsDisplay();
}

void TLSurveyTableViewCellBackground::setFillColor(host::Color color) {
    _fillColor = color;
    setNeedsDisplay();
}

void TLSurveyTableViewCellBackground::setPosition(long position) {
    // Cells set the position each time they are filled, so an unchanged one skips the redraw.
    if (position == _position) return;
    _position = position;
    setNeedsDisplay();
}

// Strokes and fills one row's piece of the list outline. Position 3 matches none of the cases
// below and keeps all four corners round.
void TLSurveyTableViewCellBackground::drawRect(cairo_t* cr, host::Rect rect) {
    unsigned corners = host::RectCornerAllCorners;
    if (_position == 0) corners = host::RectCornerTopLeft | host::RectCornerTopRight;
    if (_position == 1) corners = 0;
    if (_position == 2) corners = host::RectCornerBottomLeft | host::RectCornerBottomRight;
    // Only the last row pulls its bottom edge inside its bounds. In a 44 point row that is not the
    // last, the bottom edge lies at 44.5, exactly where the next row draws its top edge at 0.5, so
    // the two make one divider instead of a double line.
    const float height = _position == 2 ? rect.size.height - 1 : rect.size.height;
    // The half point offset centres the 1 point line on a pixel row at scale 1, which keeps it
    // sharp.
    host::addRoundedRect(cr, {{rect.origin.x + 0.5f, rect.origin.y + 0.5f}, {rect.size.width - 1, height}}, 5, corners);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_width(cr, 1);
    host::setSourceColor(cr, _strokeColor);
    // Preserving the path lets the fill below use the same outline. The fill comes second, so it
    // also tints the inner half of the line.
    cairo_stroke_preserve(cr);
    host::setSourceColor(cr, _fillColor);
    cairo_fill(cr);
}

// --- cell

namespace {
constexpr float CellInset = 15;  // the list's margin on both sides
// Counted from the inset, so the plain text starts 45 points into the content view. It equals the
// starting value of _selectedLabelLeadingSpace, which makes the two labels coincide while one
// fades into the other.
constexpr float LabelLeadingSpace = 30;
}  // namespace

base::Ref<TLSurveyTableViewCell> TLSurveyTableViewCell::cell() {
    auto cell = base::make<TLSurveyTableViewCell>();
    cell->initWithReuseIdentifier(ReuseIdentifier);
    return cell;
}

// Builds both looks at once, stacked in the same place; checking later changes only alphas and
// frames. Frames stay empty until layoutContent runs.
bool TLSurveyTableViewCell::initWithReuseIdentifier(const std::string& identifier) {
    if (!TableViewCell::initWithReuseIdentifier(identifier)) return false;
    // The cell draws its own selected look, so the table's built-in one is turned off.
    setSelectionStyle(host::TableViewCellSelectionStyle::None);
    _customBackgroundView = TLSurveyTableViewCellBackground::viewWithFrame({});
    _customSelectedBackgroundView = TLSurveyTableViewCellBackground::viewWithFrame({});
    _label = host::Label::labelWithFrame({});
    _selectedLabel = host::Label::labelWithFrame({});
    for (host::Label* label : {_label.get(), _selectedLabel.get()}) {
        label->setTextColor(host::Color::whiteColor());
        label->setFont(host::Font::systemFontOfSize(16));
    }
    _selectedLabel->setFont(host::Font::boldSystemFontOfSize(16));
    _checkmark = host::ShapeView::shapeWithFrame({{0, 0}, {16, 16}});
    host::BezierPath tick;
    tick.moveToPoint({2, 8.5f});
    tick.addLineToPoint({6.5f, 13});
    tick.addLineToPoint({14, 3});
    _checkmark->setPath(tick);
    _checkmark->setFillColor(host::Color::clearColor());
    _checkmark->setStrokeColor(host::Color::whiteColor());
    _checkmark->setLineWidth(2.5f);
    // The order is the stacking order: both backgrounds go in first so that the labels and the
    // check mark are drawn over them.
    for (host::View* v : std::initializer_list<host::View*>{_customBackgroundView.get(), _customSelectedBackgroundView.get(),
                                                            _label.get(), _selectedLabel.get(), _checkmark.get()}) {
        contentView()->addSubview(base::Ref<host::View>(v));
    }
    _checkmark->setAlpha(0);
    _selectedLabel->setAlpha(0);
    _customSelectedBackgroundView->setAlpha(0);
    return true;
}

void TLSurveyTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    layoutContent();
}

// The leading spaces are reset before showUnchecked because that call lays the cell out from them.
void TLSurveyTableViewCell::prepareForReuse() {
    _checked = false;
    _checkmarkLeadingSpace = 15;
    _selectedLabelLeadingSpace = 30;
    // A row scrolling into view must not be seen fading out the check of the row the cell showed
    // before.
    host::View::performWithoutAnimation([&] { showUnchecked(); });
}

void TLSurveyTableViewCell::showUnchecked() {
    _checkmark->setAlpha(0);
    _selectedLabel->setAlpha(0);
    _customSelectedBackgroundView->setAlpha(0);
    _label->setAlpha(1);
    _customBackgroundView->setAlpha(1);
    layoutContent();
}

// Places everything from the two leading spaces, so changing one and calling this inside an
// animation block makes that part slide. In a content view 320 wide and 44 high, the backgrounds
// span 15 to 305, the plain label 45 to 295, and the check mark starts at x 30, y 14.
void TLSurveyTableViewCell::layoutContent() {
    const host::Rect b = contentView()->bounds();
    const float w = b.size.width - 2 * CellInset, h = b.size.height;
    _customBackgroundView->setFrame({{CellInset, 0}, {w, h}});
    _customSelectedBackgroundView->setFrame({{CellInset, 0}, {w, h}});
    _label->setFrame({{CellInset + LabelLeadingSpace, 0}, {w - LabelLeadingSpace - 10, h}});
    _selectedLabel->setFrame({{CellInset + _selectedLabelLeadingSpace, 0}, {w - _selectedLabelLeadingSpace - 10, h}});
    _checkmark->setFrame({{CellInset + _checkmarkLeadingSpace, (h - 16) / 2}, {16, 16}});
}

void TLSurveyTableViewCell::setCheckedAnimated(bool checked, std::function<void()> completion) {
    // The flag changes before any animation, so isChecked() is already true during the slide and a
    // second tap on the row is ignored.
    _checked = checked;
    // The completion handler of the fade holds this reference, so the cell outlives a table that
    // lets go of it midway.
    base::Ref<TLSurveyTableViewCell> self(this);
    if (checked) {
        // The requested times add up to a quarter of a second: 0.125 for the fade, then 0.125 for
        // the check mark, with the text starting halfway through that slide and taking 0.0625.
        // Unchecking asks for the same total in one step.
        host::View::animateWithDuration(0.125, 0, host::AnimationOptionCurveEaseOut, [&] {
            _label->setAlpha(0);
            _customBackgroundView->setAlpha(0);
            _checkmark->setAlpha(1);
            _selectedLabel->setAlpha(1);
            _customSelectedBackgroundView->setAlpha(1);
        }, [self, completion = std::move(completion)](bool) mutable {
            // Changed only once the fade is over, so the check mark appears at 15 and then moves
            // to 20.
            self->_checkmarkLeadingSpace = 20;
            host::View::animateWithDuration(0.125, 0, host::AnimationOptionCurveEaseOut, [&] {
                self->layoutContent();
                // Set after the first layout, so that pass moves the check mark alone and the
                // nested one moves the text. At 320 points wide the mark then ends at x 51 and the
                // text begins at 61.
                self->_selectedLabelLeadingSpace = 46;
                host::View::animateWithDuration(0.0625, 0.0625, 0, [&] { self->layoutContent(); },
                                                [completion = std::move(completion)](bool) {
                                                    if (completion) completion();
                                                });
            });
        });
        return;
    }
    // Both spaces go back first, since showUnchecked lays out from them; the mark and bold text
    // slide back while they fade.
    _checkmarkLeadingSpace = 15;
    _selectedLabelLeadingSpace = 30;
    host::View::animateWithDuration(0.25, 0, host::AnimationOptionCurveEaseOut, [&] { showUnchecked(); }, [completion = std::move(completion)](bool) {
        if (completion) completion();
    });
}

// --- multiple choice

base::Ref<TLSurveyMultipleChoiceQuestionViewController> TLSurveyMultipleChoiceQuestionViewController::controller() {
    return base::make<TLSurveyMultipleChoiceQuestionViewController>();
}

TLSurveyMultipleChoiceQuestionViewController::~TLSurveyMultipleChoiceQuestionViewController() {
    // The table is null if the view was never loaded. Otherwise it holds plain pointers to this
    // controller, which must be cleared in case someone else keeps the table alive.
    if (_tableView) {
        _tableView->setDataSource(nullptr);
        _tableView->setDelegate(nullptr);
    }
}

namespace {

// Decimal style: grouped thousands, at most three decimals.
std::string decimalStyle(const base::Value& number) {
    std::string digits;
    bool negative = false;
    // Asked first, so that such a number is read as unsigned and not through the signed accessor.
    if (number.isUnsignedBig()) {
        digits = std::to_string(number.unsignedIntegerValue());
    } else if (number.isInteger()) {
        const int64_t v = number.integerValue();
        negative = v < 0;
        // Negating the smallest int64_t directly would overflow. Adding 1 first gives
        // -9223372036854775807, which negates cleanly, and the unsigned 1 then restores
        // 9223372036854775808.
        digits = std::to_string(negative ? -(v + 1) + 1ull : uint64_t(v));
    } else {
        const double v = number.doubleValue();
        // Infinities and NaN have no digits to group.
        if (!std::isfinite(v)) return number.description();
        // Every digit: the largest finite double has 309 before the point.
        digits = base::checkedFormat("%.3f", std::fabs(v));
        while (digits.back() == '0') digits.pop_back();
        // Three decimals are always printed, so stripping zeros stops at the point at the latest:
        // 1234.500 becomes 1234.5, while 10.000 becomes "10." and loses its point here.
        if (digits.back() == '.') digits.pop_back();
        // The sign is decided after rounding: -0.0004 prints as 0.000, shrinks to 0 and is shown
        // without a minus.
        negative = v < 0 && digits != "0";
    }
    // Without a point, find returns npos and the size of the string takes its place, so grouping
    // starts at the end of the whole part.
    const size_t dot = std::min(digits.find('.'), digits.size());
    // Works from right to left, so an inserted comma never shifts the places still to come.
    // 1234567.5 has its point at 7: commas go in at 4 and then at 1, giving 1,234,567.5.
    for (size_t i = dot; i > 3; i -= 3) digits.insert(i - 3, ",");
    return negative ? "-" + digits : digits;
}

}  // namespace

std::string TLSurveyMultipleChoiceQuestionViewController::labelForValue(const base::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isBoolean()) return value.boolValue() ? "Yes" : "No";
    if (value.isNumber()) return decimalStyle(value);
    if (value.isNull()) return "None";
    return value.description();
}

const base::Value::Array& TLSurveyMultipleChoiceQuestionViewController::choices() const {
    // A lasting empty array, so that a reference can be returned even when the question is missing
    // or of another kind.
    static const base::Value::Array none;
    const auto* question = dynamic_cast<const TLSurveyMultipleChoiceQuestion*>(_question.get());
    return question ? question->choices() : none;
}

void TLSurveyMultipleChoiceQuestionViewController::loadView() {
    TLSurveyQuestionViewController::loadView();
    // The container stays still while the table scrolls inside it. The fading mask sits on the
    // container, so it does not travel with the rows.
    _tableContainer = host::View::viewWithFrame({});
    _tableView = host::TableView::tableViewWithFrame({});
    _tableView->setBackgroundColor(host::Color::clearColor());
    _tableView->registerCellFactory(TLSurveyTableViewCell::ReuseIdentifier,
                                    [] { return base::Ref<host::TableViewCell>(TLSurveyTableViewCell::cell()); });
    _tableContainer->addSubview(_tableView);
    view()->addSubview(_tableContainer);
}

void TLSurveyMultipleChoiceQuestionViewController::viewDidLoad() {
    TLSurveyQuestionViewController::viewDidLoad();
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    // The same 44 points by which the container starts above contentTop(), and the depth of the
    // fade: at rest the first row lies just clear of it, and the last can be scrolled clear too.
    _tableView->setContentInset({44, 0, 44, 0});
    // The list starts below its top inset, as a table does.
    _tableView->setContentOffset({0, -44});
}

void TLSurveyMultipleChoiceQuestionViewController::viewWillLayoutSubviews() {
    TLSurveyQuestionViewController::viewWillLayoutSubviews();
    const host::Rect b = view()->bounds();
    // With a prompt 24 points high, contentTop() is 15 + 24 + 12 = 51 and the container starts at
    // 7; the 44 point inset brings the first row back to 51.
    const float top = contentTop() - 44;
    _tableContainer->setFrame({{0, top}, {b.size.width, std::max(b.size.height - top, 0.0f)}});
    _tableView->setFrame(_tableContainer->bounds());
}

void TLSurveyMultipleChoiceQuestionViewController::viewDidLayoutSubviews() {
    // The list fades out over its first and last 44 points. Its first points lie behind the prompt:
    // there nothing shows, so rows scrolled up never cross the question.
    const host::Rect b = _tableContainer->bounds();
    // Locations are fractions of the height. The cap of 0.5 keeps them in ascending order when the
    // container is under 88 points high, and a height of zero avoids the division.
    const float f = b.size.height > 0 ? std::min(44 / b.size.height, 0.5f) : 0;
    // Runs after the frames are set, because it reads the container's. It starts 44 points above
    // contentTop(), itself 12 below the prompt, so 32 points are fully clear and the fade in takes
    // the remaining 12.
    const float behindPrompt = std::clamp(promptBottom() - _tableContainer->frame().minY(), 0.0f, 44.0f);
    const float g = b.size.height > 0 ? std::min(behindPrompt / b.size.height, f) : 0;
    auto mask = host::GradientView::gradientWithFrame(b);
    const host::Color clear = host::Color::colorWithWhite(1, 0), white = host::Color::whiteColor();
    mask->setColors({clear, clear, white, white, clear});
    mask->setLocations({0, g, f, 1 - f, 1});
    // Built anew on each layout, since the fractions depend on the current height.
    _tableContainer->setMaskView(mask);
}

long TLSurveyMultipleChoiceQuestionViewController::tableViewNumberOfRowsInSection(host::TableView*, long) {
    return long(choices().size());
}

// Cells are reused, so text, colours and position are all set again for each row. The highlight
// colour is read here too, so a change to it shows on rows filled afterwards.
base::Ref<host::TableViewCell> TLSurveyMultipleChoiceQuestionViewController::tableViewCellForRowAtIndexPath(
    host::TableView* table, host::IndexPath indexPath) {
    base::Ref<host::TableViewCell> dequeued = table->dequeueReusableCellWithIdentifier(TLSurveyTableViewCell::ReuseIdentifier);
    auto* cell = dynamic_cast<TLSurveyTableViewCell*>(dequeued.get());
    if (!cell) return dequeued;
    const auto& values = choices();
    const long n = long(values.size()), r = indexPath.row;
    const std::string text = r < n ? labelForValue(values[size_t(r)]) : std::string();
    cell->label()->setText(text);
    // Both labels carry the same text, so the fade between them changes only the weight.
    cell->selectedLabel()->setText(text);
    cell->setBackgroundColor(host::Color::clearColor());
    for (TLSurveyTableViewCellBackground* background : {cell->customBackgroundView(), cell->customSelectedBackgroundView()}) {
        background->setStrokeColor(host::Color::colorWithWhite(1, 0.5f));
        // Three rows get 0, 1 and 2; two rows get 0 and 2; a single row gets 3.
        background->setPosition(r == 0 ? (n == 1 ? 3 : 0) : (r == n - 1 ? 2 : 1));
    }
    cell->customBackgroundView()->setFillColor(host::Color::clearColor());
    cell->customSelectedBackgroundView()->setFillColor(_highlightColor.colorWithAlphaComponent(0.3f));
    return dequeued;
}

void TLSurveyMultipleChoiceQuestionViewController::tableViewDidSelectRowAtIndexPath(host::TableView* table,
                                                                                    host::IndexPath indexPath) {
    auto* cell = dynamic_cast<TLSurveyTableViewCell*>(table->cellForRowAtIndexPath(indexPath));
    if (!cell || cell->isChecked()) return;
    const long r = indexPath.row;
    _chosenRow = r;
    // Each choice takes its own number. Choosing row 2, row 4 and row 2 again gives 1, 2 and 3:
    // when the first check ends, the row matches once more but 1 is not 3, so only the third
    // answers.
    const unsigned choice = ++_choices;
    // Keeps the controller alive until the animation has reported back.
    base::Ref<TLSurveyMultipleChoiceQuestionViewController> self(this);
    cell->setCheckedAnimated(true, [self, r, choice] {
        // Another choice made while this check slid in is the answer, not this one (even of this same row, whose
        // later check answers). The cell is no witness: scrolled away meanwhile, it may show another row by now.
        if (self->_chosenRow != r || self->_choices != choice) return;
        const auto& values = self->choices();
        // The delegate and the choices are read at the end of the animation, so a delegate cleared
        // meanwhile gets nothing and a shorter list cannot be overrun.
        if (self->_delegate && r < long(values.size())) {
            // The choice's own value is sent, not its label: a row showing "Yes" answers with
            // true.
            self->_delegate->questionController(self.get(), base::Value::dictionary({{"$value", values[size_t(r)]}}));
        }
    });
}

void TLSurveyMultipleChoiceQuestionViewController::tableViewDidDeselectRowAtIndexPath(host::TableView* table,
                                                                                      host::IndexPath indexPath) {
    // Clears the choice only if it is still this row, so deselecting the old row after a new one
    // was chosen does not lose the new answer. A check still sliding in on this row then ends
    // without answering.
    if (_chosenRow == indexPath.row) _chosenRow = -1;
    auto* cell = dynamic_cast<TLSurveyTableViewCell*>(table->cellForRowAtIndexPath(indexPath));
    if (cell && cell->isChecked()) cell->setCheckedAnimated(false, nullptr);
}

// --- text

base::Ref<TLSurveyTextQuestionViewController> TLSurveyTextQuestionViewController::controller() {
    return base::make<TLSurveyTextQuestionViewController>();
}

TLSurveyTextQuestionViewController::~TLSurveyTextQuestionViewController() {
    // Covers a controller destroyed without viewWillDisappear, which would otherwise leave its
    // observers registered.
    base::NotificationCenter::defaultCenter()->removeObserver(this);
    if (_textView) _textView->setDelegate(nullptr);
}

void TLSurveyTextQuestionViewController::loadView() {
    TLSurveyQuestionViewController::loadView();
    _textView = host::TextView::textViewWithFrame({});
    _textView->setTextColor(host::Color::whiteColor());
    _textView->setFont(host::Font::systemFontOfSize(16));
    _keyboardAccessory = host::View::viewWithFrame({});
    // It stands above the keyboard, so it shows only while the keyboard does.
    _keyboardAccessory->setHidden(true);
    _charactersLeftLabel = host::Label::labelWithFrame({});
    _charactersLeftLabel->setTextColor(host::Color::colorWithWhite(1, 0.7f));
    _charactersLeftLabel->setFont(host::Font::systemFontOfSize(13));
    // Stays invisible until textViewShouldChangeTextInRange finds the text near its limit.
    _charactersLeftLabel->setAlpha(0);
    _doneButton = host::Button::buttonWithFrame({});
    _doneButton->setTitle("Hide keyboard", host::ControlStateNormal);
    _doneButton->setTitleFont(host::Font::systemFontOfSize(13));
    _doneButton->setTitleColor(host::Color::whiteColor(), host::ControlStateNormal);
    _doneButton->setTitleColor(host::Color::colorWithWhite(1, 0.5f), host::ControlStateHighlighted);
    // The controller owns the button and the button owns this action, so a strong reference would
    // keep both alive forever.
    base::Weak<TLSurveyTextQuestionViewController> weak(this);
    _doneButton->addAction([weak](host::Control*, host::TouchEvent*) {
        if (auto self = weak.lock()) self->hideKeyboard();
    }, host::ControlEventTouchUpInside);
    _keyboardAccessory->addSubview(_charactersLeftLabel);
    _keyboardAccessory->addSubview(_doneButton);
    view()->addSubview(_textView);
    view()->addSubview(_keyboardAccessory);
}

void TLSurveyTextQuestionViewController::viewDidLoad() {
    TLSurveyQuestionViewController::viewDidLoad();
    // Taken once, so the highlight colour has to be set before the view loads.
    _textView->setBackgroundColor(_highlightColor.colorWithAlphaComponent(0.3f));
    _textView->setDelegate(this);
    _textView->setBorderColor(host::Color::colorWithWhite(1, 0.5f));
    _textView->setBorderWidth(1);
    _textView->setCornerRadius(5);
}

void TLSurveyTextQuestionViewController::viewWillAppear(bool) {
    // Registered before the text box asks for the keyboard, so the notification that follows finds
    // its observer. In landscape the keyboard waits for a tap.
    registerForKeyboardNotifications();
    if (isPortrait()) _textView->becomeFirstResponder();
}

void TLSurveyTextQuestionViewController::viewWillDisappear(bool) {
    // Gives up the keyboard while still observing, so a hide notification posted right away can
    // restore the prompt.
    _textView->resignFirstResponder();
    base::NotificationCenter::defaultCenter()->removeObserver(this);
}

void TLSurveyTextQuestionViewController::viewWillLayoutSubviews() {
    TLSurveyQuestionViewController::viewWillLayoutSubviews();
    const float width = view()->bounds().size.width;
    // The same limits the prompt has, 72 and 48.
    _textViewHeight = isPortrait() ? 72 : 48;
    const float top = contentTop();
    _textView->setFrame({{15, top}, {width - 30, _textViewHeight}});
    _keyboardAccessory->setFrame({{0, top + _textViewHeight + 6}, {width, 30}});
    // Label and button share the row without overlap: at a width of 320 the label spans 15 to 195
    // and the button 195 to 305.
    _charactersLeftLabel->setFrame({{15, 0}, {width - 140, 30}});
    _doneButton->setFrame({{width - 125, 0}, {110, 30}});
}

void TLSurveyTextQuestionViewController::registerForKeyboardNotifications() {
    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &TLSurveyTextQuestionViewController::keyboardWillShow, host::UIKeyboardWillShowNotification,
                        nullptr);
    center->addObserver(this, &TLSurveyTextQuestionViewController::keyboardWillHide, host::UIKeyboardWillHideNotification,
                        nullptr);
}

namespace {
double animationDuration(base::Notification* notification) {
    // Without a notification the duration is 0, so the change is not spread over time.
    return notification ? notification->userInfo()[host::UIKeyboardAnimationDurationUserInfoKey].doubleValue() : 0;
}
}  // namespace

void TLSurveyTextQuestionViewController::keyboardWillShow(base::Notification* notification) {
    float alpha = 1;
    if (isPortrait()) {
        _promptTopSpace = 15;
    } else {
        // The prompt moves out above to leave the room to the text.
        _promptTopSpace = -(_prompt->bounds().size.height + 15);
        alpha = 0;
    }
    _keyboardAccessory->setHidden(false);
    // Starting from the current state avoids a jump when the keyboard reverses before the last
    // animation is done.
    host::View::animateWithDuration(animationDuration(notification), 0, host::AnimationOptionBeginFromCurrentState, [&] {
        _prompt->setAlpha(alpha);
        view()->setNeedsLayout();
        // The layout has to run inside the block: it calls viewWillLayoutSubviews, whose frame
        // changes are then animated along with the alpha.
        view()->layoutIfNeeded();
    });
}

void TLSurveyTextQuestionViewController::keyboardWillHide(base::Notification* notification) {
    // Undoes both changes of keyboardWillShow whatever the orientation is now, so a rotation while
    // the keyboard was up cannot leave the prompt hidden.
    _promptTopSpace = 15;
    _keyboardAccessory->setHidden(true);
    host::View::animateWithDuration(animationDuration(notification), 0, host::AnimationOptionBeginFromCurrentState, [&] {
        _prompt->setAlpha(1);
        view()->setNeedsLayout();
        view()->layoutIfNeeded();
    });
}

void TLSurveyTextQuestionViewController::hideKeyboard() { _textView->resignFirstResponder(); }

void TLSurveyTextQuestionViewController::answer() {
    // The text is sent as it stands, even when empty.
    if (_delegate) _delegate->questionController(this, base::Value::dictionary({{"$value", _textView->text()}}));
}

bool TLSurveyTextQuestionViewController::textViewShouldChangeTextInRange(host::TextView*, host::TextRange range,
                                                                         const std::string& replacement) {
    // Only a lone newline answers. Pasted text that merely contains one is treated as an ordinary
    // change.
    if (replacement == "\n") {
        answer();
        return false;
    }
    // The length the text would have after the change, in UTF-16 units because the limit is in
    // them; an emoji outside the basic plane counts as 2. The range has to lie within the text, as
    // the subtraction is unsigned. Replacing 2 of 150 units with 8 gives 156.
    const size_t n = base::utf16Length(_textView->text()) + base::utf16Length(replacement) - range.length;
    // Exactly 255 is still allowed. A refused change leaves the counter as it was, and the check
    // keeps the subtraction below from wrapping.
    if (n > MaximumLength) return false;
    const size_t left = MaximumLength - n;
    // Singular only at 254, where one is left; 255 reads "0 characters left".
    const std::string text = std::to_string(left) + " character" + (n == MaximumLength - 1 ? "" : "s") + " left";
    host::View::animateWithDuration(0.3, [&] {
        _charactersLeftLabel->setText(text);
        // From 156 on, at most 99 are left, so the counter appears with two digits and fades out
        // again when the text gets shorter.
        _charactersLeftLabel->setAlpha(n >= 156 ? 1 : 0);
    });
    return true;
}
