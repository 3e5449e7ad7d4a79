// The full-screen screen of an in-app survey: a darkened, blurred picture of the application behind a
// header, the current question's screen and a footer with the page counter, previous, next and exit
// buttons. Question screens are made when first needed (one ahead), change with a card-like fly-out
// and fly-in, and each answer becomes one answer record; the delegate gets them all when it ends.
// Main thread only.
#pragma once

#include <map>
#include <vector>

#include "analytics/TLSurvey.h"
#include "analytics/TLSurveyQuestionViewController.h"
#include "host/Button.h"
#include "host/ImageView.h"
#include "host/Label.h"
#include "host/ViewController.h"

class TLSurveyNavigationController;

class TLSurveyNavigationControllerDelegate {
public:
    virtual ~TLSurveyNavigationControllerDelegate() = default;
    // One answer record per answered question, in no defined order.
    virtual void surveyController(TLSurveyNavigationController* controller, const base::Value::Array& answers) = 0;
};

class TLSurveyNavigationController : public host::ViewController, public TLSurveyQuestionViewControllerDelegate {
public:
    static constexpr double TransitionDuration = 0.25;

    [[nodiscard]] static base::Ref<TLSurveyNavigationController> controller();
    ~TLSurveyNavigationController() override;

    [[nodiscard]] TLSurvey* survey() const { return _survey.get(); }
    void setSurvey(base::Ref<TLSurvey> survey) { _survey = std::move(survey); }
    [[nodiscard]] host::Picture* backgroundImage() const { return _backgroundImage.get(); }
    void setBackgroundImage(base::Ref<host::Picture> image) { _backgroundImage = std::move(image); }
    // Borrowed: the delegate clears itself before it goes.
    [[nodiscard]] TLSurveyNavigationControllerDelegate* delegate() const { return _delegate; }
    void setDelegate(TLSurveyNavigationControllerDelegate* delegate) { _delegate = delegate; }
    [[nodiscard]] host::Color highlightColor() const { return _highlightColor; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void loadQuestion(size_t index);
    void updatePageNumber(size_t index);
    void updateButtons(size_t index);
    void showQuestionAtIndex(size_t index, bool forward);
    [[nodiscard]] size_t currentIndex() const;
    void showNextQuestion();
    void showPreviousQuestion();
    void dismiss();

    void questionController(TLSurveyQuestionViewController* controller, const base::Value& properties) override;

    // The question screen loaded for each slot (null: not yet), the one on screen and the records so far.
    [[nodiscard]] const std::vector<base::Ref<TLSurveyQuestionViewController>>& questionControllers() const {
        return _questionControllers;
    }
    [[nodiscard]] TLSurveyQuestionViewController* currentQuestionController() const { return _current; }
    [[nodiscard]] const std::map<uint64_t, base::Value>& answers() const { return _answers; }
    // Whether a change of question is running (the screen takes no touches meanwhile).
    [[nodiscard]] bool isTransitioning() const { return _transitioning; }

    [[nodiscard]] host::ImageView* imageView() const { return _root.get(); }
    [[nodiscard]] host::View* containerView() const { return _containerView.get(); }
    [[nodiscard]] host::Label* pageNumberLabel() const { return _pageNumberLabel.get(); }
    [[nodiscard]] host::Button* nextButton() const { return _nextButton.get(); }
    [[nodiscard]] host::Button* previousButton() const { return _previousButton.get(); }
    [[nodiscard]] host::Button* exitButton() const { return _exitButton.get(); }
    [[nodiscard]] host::View* header() const { return _header.get(); }
    [[nodiscard]] host::View* footer() const { return _footer.get(); }

private:
    [[nodiscard]] size_t questionCount() const { return _survey ? _survey->questions().size() : 0; }
    void constrainQuestionView(host::View* view);

    base::Ref<TLSurvey> _survey;
    base::Ref<host::Picture> _backgroundImage;
    TLSurveyNavigationControllerDelegate* _delegate = nullptr;
    host::Color _highlightColor = host::Color::whiteColor();
    base::Ref<host::ImageView> _root;
    base::Ref<host::View> _header;
    base::Ref<host::ImageView> _logo;
    base::Ref<host::View> _containerView;
    base::Ref<host::View> _footer;
    base::Ref<host::Label> _pageNumberLabel;
    base::Ref<host::Button> _nextButton;
    base::Ref<host::Button> _previousButton;
    base::Ref<host::Button> _exitButton;
    std::vector<base::Ref<TLSurveyQuestionViewController>> _questionControllers;
    TLSurveyQuestionViewController* _current = nullptr;  // one of _questionControllers
    std::map<uint64_t, base::Value> _answers;
    bool _transitioning = false;
};
