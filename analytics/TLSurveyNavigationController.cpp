/*
 * Shows a survey one question at a time between a header and a footer and collects the answers.
 * Question controllers are made on demand into slots that match the survey's questions, with the
 * neighbours of the shown one loaded ahead. An answer arrives through questionController, is
 * stored under its question's ID and moves on to the next question, or after the last one to
 * dismiss, which hands the records to the delegate. While two cards change places, _transitioning
 * blocks further turns, and _current names the outgoing card until the change completes.
 */
#include "analytics/TLSurveyNavigationController.h"

#include <cmath>
#include <functional>

#include "analytics/TLImageEffects.h"
#include "host/DeviceProfile.h"

namespace {

constexpr float BarHeight = 44;  // header and footer
// With ten steps the bends used below, at 0.3, 0.4 and 0.6 of the time, fall exactly on a
// keyframe, so none is cut off.
constexpr int CardSteps = 10;    // keyframes of a card's flight

// Animates view's transform through transformAt(0 … 1) over duration seconds, linearly.
void animateTransform(host::View* view, double duration, const std::function<host::AffineTransform(float)>& transformAt) {
    // Puts the view at its starting point at once; otherwise the first keyframe would set out from
    // wherever the view was.
    host::View::performWithoutAnimation([&] { view->setTransform(transformAt(0)); });
    host::View::animateKeyframesWithDuration(duration, 0, host::AnimationOptionCurveLinear, [&] {
        for (int i = 1; i <= CardSteps; ++i) {
            // Step i runs from (i - 1) / 10 to i / 10 and ends at its own value: step 4 starts at
            // 0.3 and arrives at transformAt(0.4).
            host::View::addKeyframeWithRelativeStartTime(double(i - 1) / CardSteps, 1.0 / CardSteps, [&, i] {
                view->setTransform(transformAt(float(i) / CardSteps));
            });
        }
    });
}

// Linear through values at key times (both ascending, the same length).
float keyframed(float u, std::initializer_list<float> times, std::initializer_list<float> values) {
    const float* t = times.begin();
    const float* v = values.begin();
    for (size_t i = 1; i < times.size(); ++i) {
        if (u <= t[i]) {
            const float span = t[i] - t[i - 1];
            // Two equal key times make a jump to the later value instead of a division by zero.
            // For u = 0.7, times 0, 0.4, 1 and values 1, 1, 0.8, the result is 1 - 0.2 * 0.3 / 0.6
            // = 0.9.
            return span <= 0 ? v[i] : v[i - 1] + (v[i] - v[i - 1]) * (u - t[i - 1]) / span;
        }
    }
    return v[times.size() - 1];
}

// Scale, then rotation, then translation, as the components of a layer's transform.
host::AffineTransform card(float tx, float ty, float rotation, float scale) {
    // The translation comes last so that tx and ty stay plain points, neither scaled nor turned.
    return host::AffineTransform::scale(scale, scale)
        .concat(host::AffineTransform::rotation(rotation))
        .concat(host::AffineTransform::translation(tx, ty));
}

base::Ref<host::Button> footerButton(const std::string& title) {
    auto button = host::Button::buttonWithFrame({});
    button->setTitle(title, host::ControlStateNormal);
    button->setTitleColor(host::Color::whiteColor(), host::ControlStateNormal);
    button->setTitleColor(host::Color::colorWithWhite(1, 0.5f), host::ControlStateHighlighted);
    button->setTitleColor(host::Color::colorWithWhite(1, 0.25f), host::ControlStateDisabled);
    return button;
}

}  // namespace

base::Ref<TLSurveyNavigationController> TLSurveyNavigationController::controller() {
    return base::make<TLSurveyNavigationController>();
}

TLSurveyNavigationController::~TLSurveyNavigationController() {
    // A question's check mark still sliding in keeps its controller alive past this one: it must not
    // report its answer here.
    for (const auto& controller : _questionControllers) {
        // A slot is null while its question has not been loaded or when no screen could be made
        // for it.
        if (controller) controller->setDelegate(nullptr);
    }
}

void TLSurveyNavigationController::loadView() {
    _root = host::ImageView::imageViewWithImage(nullptr);
    _root->setFrame({{0, 0}, host::DeviceProfile::current().screenSize});
    _root->setBackgroundColor(host::Color::blackColor());
    // The survey takes every touch on the screen, none falls through to the application.
    _root->setUserInteractionEnabled(true);
    // The bars, the container and their contents start with empty frames; viewWillLayoutSubviews
    // places them.
    _header = host::View::viewWithFrame({});
    _logo = host::ImageView::imageViewWithImage(nullptr);
    _header->addSubview(_logo);
    _containerView = host::View::viewWithFrame({});
    _footer = host::View::viewWithFrame({});
    _pageNumberLabel = host::Label::labelWithFrame({});
    _pageNumberLabel->setTextColor(host::Color::whiteColor());
    _pageNumberLabel->setFont(host::Font::systemFontOfSize(14));
    _pageNumberLabel->setTextAlignment(host::TextAlignment::Center);
    _previousButton = footerButton("\u2039");
    _nextButton = footerButton("\u203A");
    for (host::Button* arrow : {_previousButton.get(), _nextButton.get()}) arrow->setTitleFont(host::Font::systemFontOfSize(30));
    _exitButton = footerButton("Done");
    for (host::View* v : std::initializer_list<host::View*>{_pageNumberLabel.get(), _previousButton.get(),
                                                            _nextButton.get(), _exitButton.get()}) {
        _footer->addSubview(base::Ref<host::View>(v));
    }
    _root->addSubview(_header);
    _root->addSubview(_containerView);
    _root->addSubview(_footer);
    setView(_root);
}

void TLSurveyNavigationController::viewDidLoad() {
    if (_backgroundImage) {
        _root->setImage(tl_applyDarkEffect(*_backgroundImage));
        // Must be set before the first loadQuestion, which hands the colour to each controller as
        // it makes it.
        _highlightColor = colorWithSaturationComponent(tl_averageColor(*_backgroundImage), 0.8f);
    }
    // One empty slot per question, needed before loadQuestion, which indexes this list.
    _questionControllers.assign(questionCount(), nullptr);
    _answers.clear();
    loadQuestion(0);
    // Loaded ahead so that the first turn finds its card ready. In a survey of one question the
    // index is past the end and nothing happens.
    loadQuestion(1);
    if (!_questionControllers.empty() && _questionControllers[0]) {
        TLSurveyQuestionViewController* first = _questionControllers[0].get();
        addChildViewController(base::Ref<host::ViewController>(first));
        _containerView->addSubview(base::Ref<host::View>(first->view()));
        constrainQuestionView(first->view());
        first->didMoveToParentViewController(this);
        // Without a current question showQuestionAtIndex refuses to turn, so this is what makes
        // the arrows work.
        _current = first;
        first->view()->setNeedsLayout();
    }
    updatePageNumber(0);
    updateButtons(0);

    // The buttons belong to this controller, so a strong reference in their actions would form a
    // cycle and keep it alive for good. The lock holds it for the length of the call.
    base::Weak<TLSurveyNavigationController> weak(this);
    const auto wire = [&](host::Button* button, void (TLSurveyNavigationController::*action)()) {
        button->addAction([weak, action](host::Control*, host::TouchEvent*) {
            if (auto self = weak.lock()) (self.get()->*action)();
        }, host::ControlEventTouchUpInside);
    };
    wire(_nextButton.get(), &TLSurveyNavigationController::showNextQuestion);
    wire(_previousButton.get(), &TLSurveyNavigationController::showPreviousQuestion);
    wire(_exitButton.get(), &TLSurveyNavigationController::dismiss);
}

void TLSurveyNavigationController::viewWillLayoutSubviews() {
    const host::Rect b = _root->bounds();
    const float W = b.size.width, H = b.size.height;
    _header->setFrame({{0, 0}, {W, BarHeight}});
    _logo->setFrame({{W / 2 - 16, 6}, {32, 32}});
    _footer->setFrame({{0, H - BarHeight}, {W, BarHeight}});
    // On a screen 568 points high the container gets 568 - 88 = 480. The maximum keeps the height
    // from going negative when the bars do not fit.
    _containerView->setFrame({{0, BarHeight}, {W, std::max(H - 2 * BarHeight, 0.0f)}});
    _previousButton->setFrame({{6, 0}, {44, BarHeight}});
    _nextButton->setFrame({{54, 0}, {44, BarHeight}});
    _pageNumberLabel->setFrame({{W / 2 - 60, 0}, {120, BarHeight}});
    _exitButton->setFrame({{W - 76, 0}, {70, BarHeight}});
    // Left alone during a transition, when the cards carry transforms and the transition sets the
    // incoming card's frame itself.
    if (_current && !_transitioning) constrainQuestionView(_current->view());
}

void TLSurveyNavigationController::constrainQuestionView(host::View* view) { view->setFrame(_containerView->bounds()); }

void TLSurveyNavigationController::loadQuestion(size_t index) {
    // A loaded controller is kept, so turning back shows the same screen again rather than a new
    // one.
    if (index >= questionCount() || _questionControllers[index]) return;
    const base::Ref<TLSurveyQuestion>& question = _survey->questions()[index];
    base::Ref<TLSurveyQuestionViewController> controller = TLSurveyQuestionViewController::controllerForQuestion(*question);
    // The slot stays null, so a later call tries again.
    if (!controller) return;
    controller->setDelegate(this);
    controller->setQuestion(question);
    controller->setHighlightColor(_highlightColor);
    _questionControllers[index] = std::move(controller);
}

void TLSurveyNavigationController::updatePageNumber(size_t index) {
    _pageNumberLabel->setText(std::to_string(index + 1) + " of " + std::to_string(questionCount()));
}

void TLSurveyNavigationController::updateButtons(size_t index) {
    _previousButton->setEnabled(index > 0);
    _nextButton->setEnabled(index + 1 < questionCount());
}

size_t TLSurveyNavigationController::currentIndex() const {
    for (size_t i = 0; i < _questionControllers.size(); ++i) {
        if (_questionControllers[i].get() == _current) return i;
    }
    return 0;
}

void TLSurveyNavigationController::showQuestionAtIndex(size_t index, bool forward) {
    if (index >= questionCount() || _transitioning || !_current) return;
    // Strong references, because the completion below still needs both controllers after this
    // method has returned.
    base::Ref<TLSurveyQuestionViewController> from(_current);
    loadQuestion(index);
    base::Ref<TLSurveyQuestionViewController> to = _questionControllers[index];
    // A question whose screen could not be made cannot be shown.
    if (!to || to == from) return;
    // The outgoing controller is told before it leaves and removed in the completion; the incoming
    // one is added now and told there that it has arrived.
    from->willMoveToParentViewController(nullptr);
    addChildViewController(to);
    to->view()->setAlpha(1);

    // No touches until the cards have changed places.
    _transitioning = true;
    for (host::View* v : {_header.get(), _containerView.get(), _footer.get()}) v->setUserInteractionEnabled(false);
    // Keeps this controller alive until the completion has run, even if its owner lets go of it
    // during the flight.
    base::Ref<TLSurveyNavigationController> self(this);
    transitionFromViewController(from.get(), to.get(), TransitionDuration, host::AnimationOptionCurveEaseIn, [&] {
        constrainQuestionView(to->view());
        from->view()->setAlpha(0);
    }, [self, from, to](bool) {
        to->didMoveToParentViewController(self.get());
        from->removeFromParentViewController();
        // The outgoing screen is whole again for when it comes back.
        host::View::performWithoutAnimation([&] {
            from->view()->setTransform(host::AffineTransform::identity());
            from->view()->setAlpha(1);
            to->view()->setTransform(host::AffineTransform::identity());
        });
        // Switched before the flag is cleared, so that the next turn starts from the card now on
        // screen.
        self->_current = to.get();
        self->_transitioning = false;
        for (host::View* v : {self->_header.get(), self->_containerView.get(), self->_footer.get()}) {
            v->setUserInteractionEnabled(true);
        }
    });

    const host::Size container = _containerView->bounds().size;
    // In a container of 320 by 480, X is 416 and Y is 120: going forward, the new card starts that
    // far to the right and below, turned by 45 degrees.
    const float X = container.width * 1.3f, Y = container.height * 0.25f;
    constexpr float Quarter = float(M_PI / 4);
    if (forward) {
        animateTransform(from->view(), TransitionDuration, [=](float u) {
            // The old card slides left upright for the first 40 % of the time, then tilts and
            // shrinks. At u = 0.7 and X = 416 it is 291.2 to the left, turned by -22.5 degrees, at
            // scale 0.9.
            return card(-X * u, 0, keyframed(u, {0, 0.4f, 1}, {0, 0, -Quarter}), keyframed(u, {0, 0.4f, 1}, {1, 1, 0.8f}));
        });
        animateTransform(to->view(), TransitionDuration,
                         [=](float u) { return card(X - X * u, Y - Y * u, Quarter - Quarter * u, 1); });
    } else {
        // Going back is the forward flight run in reverse: both cards are at u where their
        // counterparts were at 1 - u, which is why the bend moves from 0.4 to 0.6.
        animateTransform(from->view(), TransitionDuration, [=](float u) { return card(X * u, Y * u, Quarter * u, 1); });
        animateTransform(to->view(), TransitionDuration, [=](float u) {
            return card(-X + X * u, 0, keyframed(u, {0, 0.6f, 1}, {-Quarter, 0, 0}), keyframed(u, {0, 0.6f, 1}, {0.8f, 1, 1}));
        });
    }

    updatePageNumber(index);
    updateButtons(index);
    loadQuestion(index - 1);  // wraps past the first question: nothing
    loadQuestion(index + 1);
}

void TLSurveyNavigationController::showNextQuestion() {
    const size_t i = currentIndex();
    // Adding to the index avoids questionCount() - 1, which would wrap to a huge number for an
    // empty survey.
    if (i + 1 < questionCount()) showQuestionAtIndex(i + 1, true);
}

void TLSurveyNavigationController::showPreviousQuestion() {
    const size_t i = currentIndex();
    if (i > 0) showQuestionAtIndex(i - 1, false);
}

void TLSurveyNavigationController::dismiss() {
    // Without a delegate the answers stay where they are and nothing is reported.
    if (!_delegate) return;
    base::Value::Array records;
    // Questions left unanswered have no record, so closing the survey at once reports an empty
    // array.
    for (const auto& [id, record] : _answers) records.push_back(record);
    _delegate->surveyController(this, records);
}

void TLSurveyNavigationController::questionController(TLSurveyQuestionViewController* controller,
                                                      const base::Value& properties) {
    if (!controller || !controller->question() || !_survey) return;
    // An answer whose properties are no dictionary is still recorded, with just the keys set
    // below. Those are set afterwards and so replace any of the same name in the properties.
    base::Value record = properties.isDictionary() ? properties : base::Value::dictionary();
    const TLSurveyQuestion& question = *controller->question();
    record.set("$collection_id", base::Value(_survey->collectionID()));
    record.set("$question_id", base::Value(question.ID()));
    record.set("$question_type", question.type());
    record.set("$survey_id", base::Value(_survey->ID()));
    record.set("$time", base::Date::now());
    // Keyed by question, so answering again after turning back replaces the earlier record instead
    // of adding a second.
    _answers[question.ID()] = std::move(record);
    // A page the player has turned away from (its check mark was still sliding in) keeps its answer but
    // moves nothing: going on from the page now shown would skip it, or end the survey before it.
    if (controller != _current) return;
    // With three questions, an answer at index 1 moves on to index 2, and an answer there ends the
    // survey.
    if (currentIndex() + 1 < questionCount()) {
        showNextQuestion();
    } else {
        dismiss();
    }
}

void TLSurveyNavigationController::viewWillAppear(bool) {
    // Hidden until viewDidAppear puts them at their starting offsets, or they would show in place
    // before flying in.
    for (host::View* v : {_header.get(), _containerView.get(), _footer.get()}) v->setAlpha(0);
}

void TLSurveyNavigationController::viewDidAppear(bool) {
    for (host::View* v : {_header.get(), _containerView.get(), _footer.get()}) v->setAlpha(1);
    // The header drops in from above, in place at 30 % of the time; the question and the footer wait
    // below the screen until then and rise into place.
    const float headerHeight = _header->bounds().size.height;
    // With a container of 480 and a footer of 44 this is 524, which takes the container's top from
    // 44 to 568, the bottom edge of a screen that high. The footer, lower to begin with, ends up
    // further below.
    const float below = _containerView->bounds().size.height + _footer->bounds().size.height;
    animateTransform(_header.get(), TransitionDuration, [=](float u) {
        return host::AffineTransform::translation(0, keyframed(u, {0, 0.3f, 1}, {-headerHeight, 0, 0}));
    });
    for (host::View* v : {_containerView.get(), _footer.get()}) {
        animateTransform(v, TransitionDuration, [=](float u) {
            return host::AffineTransform::translation(0, keyframed(u, {0, 0.3f, 1}, {below, below, 0}));
        });
    }
}
