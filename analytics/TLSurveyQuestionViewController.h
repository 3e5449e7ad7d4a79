// One screen per survey question, shown in the survey's container: a prompt whose font shrinks until it
// fits, then either the choices as a rounded list with an animated check mark, or a text box with a
// character counter that answers on return. Each reports one answer property, "$value", to its
// delegate (the survey's navigation controller). Main thread only.
#pragma once

#include <functional>
#include <string>

#include "analytics/TLSurvey.h"
#include "base/core/NotificationCenter.h"
#include "host/Button.h"
#include "host/GradientView.h"
#include "host/Label.h"
#include "host/ShapeView.h"
#include "host/TableView.h"
#include "host/TextView.h"
#include "host/ViewController.h"

class TLSurveyQuestionViewController;

class TLSurveyQuestionViewControllerDelegate {
public:
    virtual ~TLSurveyQuestionViewControllerDelegate() = default;
    virtual void questionController(TLSurveyQuestionViewController* controller, const base::Value& properties) = 0;
};

class TLSurveyQuestionViewController : public host::ViewController {
public:
    // The controller for the question's kind, or null for a kind without one.
    [[nodiscard]] static base::Ref<TLSurveyQuestionViewController> controllerForQuestion(const TLSurveyQuestion& question);

    // Borrowed: the navigation controller owns this one.
    [[nodiscard]] TLSurveyQuestionViewControllerDelegate* delegate() const { return _delegate; }
    void setDelegate(TLSurveyQuestionViewControllerDelegate* delegate) { _delegate = delegate; }
    [[nodiscard]] TLSurveyQuestion* question() const { return _question.get(); }
    void setQuestion(base::Ref<TLSurveyQuestion> question) { _question = std::move(question); }
    [[nodiscard]] host::Color highlightColor() const { return _highlightColor; }
    void setHighlightColor(host::Color color) { _highlightColor = color; }

    [[nodiscard]] host::Label* prompt() const { return _prompt.get(); }
    [[nodiscard]] float promptHeight() const { return _promptHeight; }

    void loadView() override;
    void viewDidLoad() override;
    // Fits the prompt: sizes 20 down to 9 until it is at most 72 points high (48 in landscape).
    void viewWillLayoutSubviews() override;

protected:
    [[nodiscard]] static bool isPortrait();
    [[nodiscard]] float promptBottom() const { return _promptTopSpace + _promptHeight; }
    // The top of the space below the prompt.
    [[nodiscard]] float contentTop() const { return promptBottom() + 12; }

    TLSurveyQuestionViewControllerDelegate* _delegate = nullptr;
    base::Ref<TLSurveyQuestion> _question;
    host::Color _highlightColor = host::Color::whiteColor();
    base::Ref<host::Label> _prompt;
    float _promptHeight = 0;
    float _promptTopSpace = 15;
};

// The plain and the checked look of a choice: a rounded piece of a grouped list. position: 0 the first
// of several rows, 1 a middle one, 2 the last of several, 3 the only one.
class TLSurveyTableViewCellBackground : public host::View {
public:
    [[nodiscard]] static base::Ref<TLSurveyTableViewCellBackground> viewWithFrame(host::Rect frame);
    [[nodiscard]] host::Color strokeColor() const { return _strokeColor; }
    void setStrokeColor(host::Color color);
    [[nodiscard]] host::Color fillColor() const { return _fillColor; }
    void setFillColor(host::Color color);
    [[nodiscard]] long position() const { return _position; }
    void setPosition(long position);
    void drawRect(cairo_t* cr, host::Rect rect) override;
    [[nodiscard]] bool hasContent() const override { return true; }

private:
    host::Color _strokeColor;
    host::Color _fillColor;
    long _position = 0;
};

class TLSurveyTableViewCell : public host::TableViewCell {
public:
    static constexpr const char* ReuseIdentifier = "TLSurveyTableViewCell";
    [[nodiscard]] static base::Ref<TLSurveyTableViewCell> cell();
    bool initWithReuseIdentifier(const std::string& identifier) override;

    [[nodiscard]] bool isChecked() const { return _checked; }
    // Stores the flag only; the look follows setCheckedAnimated.
    void setChecked(bool checked) { _checked = checked; }
    // Checking fades to the checked look, slides the check mark in, then the text right; unchecking
    // goes back at once. completion runs when the last animation ends.
    void setCheckedAnimated(bool checked, std::function<void()> completion);

    [[nodiscard]] host::Label* label() const { return _label.get(); }
    [[nodiscard]] host::Label* selectedLabel() const { return _selectedLabel.get(); }
    [[nodiscard]] host::ShapeView* checkmark() const { return _checkmark.get(); }
    [[nodiscard]] TLSurveyTableViewCellBackground* customBackgroundView() const { return _customBackgroundView.get(); }
    [[nodiscard]] TLSurveyTableViewCellBackground* customSelectedBackgroundView() const {
        return _customSelectedBackgroundView.get();
    }
    [[nodiscard]] float checkmarkLeadingSpace() const { return _checkmarkLeadingSpace; }
    [[nodiscard]] float selectedLabelLeadingSpace() const { return _selectedLabelLeadingSpace; }

    void layoutSubviews() override;
    // A reused cell starts unchecked.
    void prepareForReuse() override;

private:
    void layoutContent();
    // The plain label and background in front, the checkmark and selected look hidden.
    void showUnchecked();

    bool _checked = false;
    base::Ref<host::Label> _label;
    base::Ref<host::Label> _selectedLabel;
    base::Ref<host::ShapeView> _checkmark;
    base::Ref<TLSurveyTableViewCellBackground> _customBackgroundView;
    base::Ref<TLSurveyTableViewCellBackground> _customSelectedBackgroundView;
    float _checkmarkLeadingSpace = 15;
    float _selectedLabelLeadingSpace = 30;
};

class TLSurveyMultipleChoiceQuestionViewController : public TLSurveyQuestionViewController,
                                                     public host::TableViewDataSource,
                                                     public host::TableViewDelegate {
public:
    [[nodiscard]] static base::Ref<TLSurveyMultipleChoiceQuestionViewController> controller();
    ~TLSurveyMultipleChoiceQuestionViewController() override;

    // How a choice is shown: text as it is, booleans "Yes"/"No", numbers in decimal style, null "None".
    [[nodiscard]] static std::string labelForValue(const base::Value& value);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;

    long tableViewNumberOfRowsInSection(host::TableView*, long section) override;
    base::Ref<host::TableViewCell> tableViewCellForRowAtIndexPath(host::TableView*, host::IndexPath indexPath) override;
    float tableViewHeightForRowAtIndexPath(host::TableView*, host::IndexPath) override { return 44.0f; }
    void tableViewDidSelectRowAtIndexPath(host::TableView*, host::IndexPath indexPath) override;
    void tableViewDidDeselectRowAtIndexPath(host::TableView*, host::IndexPath indexPath) override;

    [[nodiscard]] host::TableView* tableView() const { return _tableView.get(); }
    [[nodiscard]] host::View* tableContainer() const { return _tableContainer.get(); }

private:
    [[nodiscard]] const base::Value::Array& choices() const;

    base::Ref<host::TableView> _tableView;
    base::Ref<host::View> _tableContainer;
    long _chosenRow = -1;  // The row last chosen and not deselected since: its check's end answers.
    unsigned _choices = 0;  // Choices made so far: only the last one's check answers (a row may be chosen twice).
};

class TLSurveyTextQuestionViewController : public TLSurveyQuestionViewController, public host::TextViewDelegate {
public:
    static constexpr size_t MaximumLength = 255;  // UTF-16 code units
    [[nodiscard]] static base::Ref<TLSurveyTextQuestionViewController> controller();
    ~TLSurveyTextQuestionViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void registerForKeyboardNotifications();
    void keyboardWillShow(base::Notification* notification);
    void keyboardWillHide(base::Notification* notification);
    // The text box gives up the keyboard.
    void hideKeyboard();

    // Return ("\n") answers with the whole text and inserts nothing; other changes are allowed up
    // to the limit and update the counter.
    bool textViewShouldChangeTextInRange(host::TextView* textView, host::TextRange range,
                                         const std::string& replacement) override;

    [[nodiscard]] host::TextView* textView() const { return _textView.get(); }
    [[nodiscard]] host::Label* charactersLeftLabel() const { return _charactersLeftLabel.get(); }
    [[nodiscard]] host::View* keyboardAccessory() const { return _keyboardAccessory.get(); }
    [[nodiscard]] float promptTopSpace() const { return _promptTopSpace; }
    [[nodiscard]] float textViewHeight() const { return _textViewHeight; }

private:
    void answer();

    base::Ref<host::TextView> _textView;
    base::Ref<host::View> _keyboardAccessory;
    base::Ref<host::Button> _doneButton;
    base::Ref<host::Label> _charactersLeftLabel;
    float _textViewHeight = 72;
};
