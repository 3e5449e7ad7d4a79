// The survey's screens on their own: paging, answer records and the text box's limits.
#include "analytics/TLSurveyNavigationController.h"

#include <gtest/gtest.h>

#include "analytics/testing/TallyScreenStage.h"
#include "base/value/JSONSerialization.h"
#include "host/Keyboard.h"

namespace {

using base::Value;

struct RecordingDelegate : TLSurveyNavigationControllerDelegate {
    void surveyController(TLSurveyNavigationController*, const Value::Array& answers) override {
        calls.push_back(answers);
    }
    std::vector<Value::Array> calls;
};

// A survey of the questions given as JSON text, collection 40.
base::Ref<TLSurvey> surveyOf(const std::string& questions) {
    return TLSurvey::surveyWithJSONObject(base::JSONSerialization::JSONObjectWithData(
        R"({"id": 4, "name": "Party", "collections": [{"id": 40}], "questions": [)" + questions + "]}"));
}

std::string textQuestion(int id) {
    return R"({"id": )" + std::to_string(id) + R"(, "type": "text", "prompt": "Why?", "extra_data": {}})";
}

class TLSurveyScreens : public tallytest::TallyScreenStage {
protected:
    void TearDown() override {
        if (survey) survey->setDelegate(nullptr);
        TallyScreenStage::TearDown();
    }
    void present(base::Ref<TLSurvey> model) {
        ASSERT_TRUE(model);
        survey = TLSurveyNavigationController::controller();
        survey->setSurvey(std::move(model));
        survey->setDelegate(&delegate);
        director->presentViewController(survey, false);
        advance(0.5);
        window->layoutIfNeeded();
    }
    // The table of the multiple-choice page shown, laid out; null on another page.
    host::TableView* choicesTable() {
        auto* choices = dynamic_cast<TLSurveyMultipleChoiceQuestionViewController*>(survey->currentQuestionController());
        if (!choices) return nullptr;
        window->layoutIfNeeded();
        return choices->tableView();
    }
    void tapRow(host::TableView* table, long row) {
        const host::Rect r = table->convertRectToView(table->rectForRowAtIndexPath({0, row}), nullptr);
        tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
    }
    void answer(const Value& value) {
        survey->questionController(survey->currentQuestionController(), Value::dictionary({{"$value", value}}));
    }

    base::Ref<TLSurveyNavigationController> survey;
    RecordingDelegate delegate;
};

TEST_F(TLSurveyScreens, PagesAreMadeOneAheadAndAnAnswerGivenAgainReplacesTheFirst) {
    present(surveyOf(textQuestion(1) + R"(, {"id": 2, "type": "multiple_choice", "prompt": "Which?", "extra_data": {"$choices": ["a", "b"]}}, )" +
                     textQuestion(3)));
    const auto& made = survey->questionControllers();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_TRUE(made[0] && made[1]);
    EXPECT_FALSE(made[2]);
    EXPECT_EQ(survey->pageNumberLabel()->text(), "1 of 3");
    EXPECT_FALSE(survey->previousButton()->isEnabled());
    EXPECT_TRUE(survey->nextButton()->isEnabled());

    answer("first");
    EXPECT_TRUE(survey->isTransitioning());
    // Touches during the change go nowhere: the exit button does not end the survey.
    const host::Rect exit = survey->exitButton()->convertRectToView(survey->exitButton()->bounds(), nullptr);
    tap({exit.origin.x + exit.size.width / 2, exit.origin.y + exit.size.height / 2});
    EXPECT_TRUE(delegate.calls.empty());
    advance(0.3);
    EXPECT_FALSE(survey->isTransitioning());
    EXPECT_EQ(survey->currentIndex(), 1u);
    EXPECT_EQ(survey->pageNumberLabel()->text(), "2 of 3");
    EXPECT_TRUE(made[2]);  // made ahead of time
    EXPECT_TRUE(survey->previousButton()->isEnabled());

    // Back to the first question and answered again: still one record for it, the newer one.
    survey->showPreviousQuestion();
    advance(0.3);
    EXPECT_EQ(survey->pageNumberLabel()->text(), "1 of 3");
    answer("again");
    advance(0.3);
    answer(true);
    advance(0.3);
    EXPECT_EQ(survey->pageNumberLabel()->text(), "3 of 3");
    EXPECT_FALSE(survey->nextButton()->isEnabled());
    EXPECT_TRUE(delegate.calls.empty());
    answer("last");
    ASSERT_EQ(delegate.calls.size(), 1u);
    std::map<int64_t, Value> records;
    for (const Value& record : delegate.calls[0]) records[record["$question_id"].integerValue()] = record;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1]["$value"], Value("again"));
    EXPECT_EQ(records[2]["$question_type"], Value("multiple_choice"));
    const Value& text = records[3];
    EXPECT_EQ(text["$value"], Value("last"));
    EXPECT_EQ(text["$question_type"], Value("text"));
    EXPECT_EQ(text["$collection_id"], Value(40));
    EXPECT_EQ(text["$survey_id"], Value(4));
    EXPECT_TRUE(text["$time"].isDate() || text["$time"].isString());
}

// The footer's buttons page forward and back, and the exit button ends the survey with what was answered.
TEST_F(TLSurveyScreens, FooterButtonsPageAndExitWithTheAnswersSoFar) {
    present(surveyOf(textQuestion(1) + ", " + textQuestion(2) + ", " + textQuestion(3)));
    const auto press = [&](host::Button* button) {
        window->layoutIfNeeded();
        const host::Rect r = button->convertRectToView(button->bounds(), nullptr);
        tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        advance(0.5);
    };
    press(survey->nextButton());
    EXPECT_EQ(survey->pageNumberLabel()->text(), "2 of 3");
    answer("second");
    advance(0.5);
    EXPECT_EQ(survey->pageNumberLabel()->text(), "3 of 3");
    press(survey->previousButton());
    EXPECT_EQ(survey->pageNumberLabel()->text(), "2 of 3");
    EXPECT_TRUE(delegate.calls.empty());
    press(survey->exitButton());
    ASSERT_EQ(delegate.calls.size(), 1u);
    ASSERT_EQ(delegate.calls[0].size(), 1u);
    EXPECT_EQ(delegate.calls[0][0]["$question_id"], Value(2));
    EXPECT_EQ(delegate.calls[0][0]["$value"], Value("second"));
}

TEST_F(TLSurveyScreens, OneQuestionEndsWithItsAnswer) {
    present(surveyOf(textQuestion(1)));
    EXPECT_EQ(survey->pageNumberLabel()->text(), "1 of 1");
    EXPECT_FALSE(survey->previousButton()->isEnabled());
    EXPECT_FALSE(survey->nextButton()->isEnabled());
    // Return in the empty box answers "" and types nothing.
    auto* text = dynamic_cast<TLSurveyTextQuestionViewController*>(survey->currentQuestionController());
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->textView()->becomeFirstResponder());
    host::Keyboard::pressReturn();
    EXPECT_EQ(text->textView()->text(), "");
    ASSERT_EQ(delegate.calls.size(), 1u);
    ASSERT_EQ(delegate.calls[0].size(), 1u);
    EXPECT_EQ(delegate.calls[0][0]["$value"], Value(""));
}

TEST_F(TLSurveyScreens, TheKeyboardAccessoryShowsOnlyWithTheKeyboardAndItsButtonHidesBoth) {
    present(surveyOf(textQuestion(1)));
    auto* text = dynamic_cast<TLSurveyTextQuestionViewController*>(survey->currentQuestionController());
    ASSERT_NE(text, nullptr);
    host::View* accessory = text->keyboardAccessory();
    EXPECT_TRUE(accessory->isHidden());  // landscape: no keyboard until the box is tapped

    const host::Rect box = text->textView()->convertRectToView(text->textView()->bounds(), nullptr);
    tap({box.minX() + box.size.width / 2, box.minY() + box.size.height / 2});
    advance(0.5);
    ASSERT_TRUE(host::Keyboard::isVisible());
    EXPECT_FALSE(accessory->isHidden());

    window->layoutIfNeeded();
    host::View* hide = accessory->subviews().back().get();
    const host::Rect button = hide->convertRectToView(hide->bounds(), nullptr);
    tap({button.minX() + button.size.width / 2, button.minY() + button.size.height / 2});
    advance(0.5);
    EXPECT_FALSE(host::Keyboard::isVisible());
    EXPECT_TRUE(accessory->isHidden());
    EXPECT_TRUE(delegate.calls.empty());
}

TEST_F(TLSurveyScreens, UprightTheNextTextPageOpensWithTheKeyboardAndItsAccessory) {
    const host::DeviceProfile saved = host::DeviceProfile::current();
    host::DeviceProfile profile = saved;
    profile.orientation = host::InterfaceOrientation::Portrait;
    host::DeviceProfile::setCurrent(profile);
    window->setFrame({{0, 0}, {320, 480}});
    view->setFrame({{0, 0}, {320, 480}});
    present(surveyOf(textQuestion(1) + ", " + textQuestion(2)));
    auto* first = dynamic_cast<TLSurveyTextQuestionViewController*>(survey->currentQuestionController());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->textView()->isFirstResponder());
    EXPECT_FALSE(first->keyboardAccessory()->isHidden());
    host::Keyboard::typeText("Cake");
    host::Keyboard::pressReturn();
    advance(1);
    auto* second = dynamic_cast<TLSurveyTextQuestionViewController*>(survey->currentQuestionController());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->textView()->isFirstResponder());
    EXPECT_TRUE(host::Keyboard::isVisible());
    EXPECT_FALSE(second->keyboardAccessory()->isHidden());
    host::DeviceProfile::setCurrent(saved);
    window->setFrame({{0, 0}, {480, 320}});
    view->setFrame({{0, 0}, {480, 320}});
}

TEST_F(TLSurveyScreens, ChoicesScrolledUpNeverShowBehindTheQuestion) {
    present(surveyOf(R"({"id": 2, "type": "multiple_choice", "prompt": "Which game was the best?", "extra_data": )"
                     R"({"$choices": ["a", "b", "c", "d", "e", "f", "g", "h"]}})"));
    host::Label* prompt = survey->currentQuestionController()->prompt();
    const host::Rect question = prompt->convertRectToView(prompt->bounds(), nullptr);
    // The rows of the window the question stands on, as drawn.
    auto questionRows = [&] {
        const std::vector<uint8_t> pixels = frame();
        const size_t row = 480 * 4;
        return std::vector<uint8_t>(pixels.begin() + ptrdiff_t(size_t(question.minY()) * row),
                                    pixels.begin() + ptrdiff_t(size_t(question.maxY()) * row));
    };
    const std::vector<uint8_t> before = questionRows();
    for (const float to : {120.f, 20.f}) {  // partly, then to the end of the list
        drag({240, 250}, {240, to}, 10);
        advance(3);
        EXPECT_EQ(hosttest::pixelsDiffering(questionRows(), before), 0u) << to;
    }
}

TEST_F(TLSurveyScreens, APromptTooLongEvenAtNinePointsIsCutToItsHeight) {
    std::string prompt;
    for (int i = 0; i < 8; ++i) prompt += "Did you like the cake, the candles, the juice and the gifts at the party? ";
    present(surveyOf(R"({"id": 1, "type": "multiple_choice", "prompt": ")" + prompt +
                     R"(", "extra_data": {"$choices": ["Yes", "No"]}})"));
    const TLSurveyQuestionViewController* question = survey->currentQuestionController();
    EXPECT_EQ(question->prompt()->font().pointSize, 9);
    EXPECT_EQ(question->promptHeight(), 48);  // landscape
    // Only the lines that fit show: none runs into the list below.
    EXPECT_EQ(golden("survey_long_prompt.png"), 0);
}

TEST_F(TLSurveyScreens, ReturnAnswersWithTheWholeTextWhereverTheCaretIs) {
    struct Case {
        const char* typed;
        int caretLeft;  // left-arrow presses before return
    };
    for (const Case c : {Case{"Cake", 0}, Case{"Two lines\nof cake \u00E9", 5}, Case{"Gifts", 5}}) {
        delegate.calls.clear();
        present(surveyOf(textQuestion(1)));
        auto* text = dynamic_cast<TLSurveyTextQuestionViewController*>(survey->currentQuestionController());
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(text->textView()->becomeFirstResponder());
        host::Keyboard::typeText(c.typed);  // pasted at once: a line break within is kept
        for (int i = 0; i < c.caretLeft; ++i) host::Keyboard::pressMovement(host::CaretMovement::Left);
        host::Keyboard::pressReturn();
        EXPECT_EQ(text->textView()->text(), c.typed);
        ASSERT_EQ(delegate.calls.size(), 1u) << c.typed;
        EXPECT_EQ(delegate.calls[0][0]["$value"], Value(c.typed));
        survey->setDelegate(nullptr);
        text->textView()->resignFirstResponder();
        director->dismissViewControllerAnimated(false);
        advance(0.5);
    }
}

TEST_F(TLSurveyScreens, TextBoxCountsDownTheLastHundredCharactersAndStopsAtTheLimit) {
    present(surveyOf(textQuestion(1)));
    auto* text = dynamic_cast<TLSurveyTextQuestionViewController*>(survey->currentQuestionController());
    ASSERT_NE(text, nullptr);
    host::TextView* field = text->textView();
    struct Case {
        size_t length;  // characters in the box after the change
        bool accepted;
        const char* counter;  // null: hidden
    };
    for (const Case c : {Case{155, true, nullptr}, Case{156, true, "99 characters left"}, Case{254, true, "1 character left"},
                         Case{255, true, "0 characters left"}, Case{256, false, nullptr}}) {
        field->setText(std::string(c.length - 1, 'a'));
        // One more character, counted in UTF-16 units: "é" is one.
        const bool accepted = text->textViewShouldChangeTextInRange(field, {c.length - 1, 0}, "\u00E9");
        EXPECT_EQ(accepted, c.accepted) << c.length;
        advance(0.5);
        if (!c.accepted) continue;
        if (c.counter) {
            EXPECT_EQ(text->charactersLeftLabel()->text(), c.counter);
            EXPECT_EQ(text->charactersLeftLabel()->alpha(), 1) << c.length;
        } else {
            EXPECT_EQ(text->charactersLeftLabel()->alpha(), 0) << c.length;
        }
    }
    EXPECT_TRUE(delegate.calls.empty());
}

// Back on a choice page, another row takes the check mark from the first and its answer replaces it.
TEST_F(TLSurveyScreens, ChoosingAnotherRowOnReturnMovesTheCheckAndTheAnswer) {
    present(surveyOf(R"({"id": 1, "type": "multiple_choice", "prompt": "Which?", "extra_data": {"$choices": ["a", "b"]}}, )" +
                     textQuestion(2)));
    auto* choices = dynamic_cast<TLSurveyMultipleChoiceQuestionViewController*>(survey->currentQuestionController());
    ASSERT_NE(choices, nullptr);
    host::TableView* table = choices->tableView();
    const auto tapRow = [&](long row) {
        window->layoutIfNeeded();
        const host::Rect r = table->convertRectToView(table->rectForRowAtIndexPath({0, row}), nullptr);
        tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
        advance(1);
    };
    const auto checked = [&](long row) {
        auto* cell = dynamic_cast<TLSurveyTableViewCell*>(table->cellForRowAtIndexPath({0, row}));
        return cell && cell->isChecked() && cell->selectedLabel()->alpha() == 1 && cell->label()->alpha() == 0;
    };
    tapRow(0);
    EXPECT_EQ(survey->currentIndex(), 1u);
    survey->showPreviousQuestion();
    advance(0.5);
    EXPECT_TRUE(checked(0));
    tapRow(1);
    EXPECT_TRUE(checked(1));
    EXPECT_FALSE(checked(0));
    auto* first = dynamic_cast<TLSurveyTableViewCell*>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->label()->alpha(), 1);  // the row reads as unchosen again
    EXPECT_EQ(survey->currentIndex(), 1u);
    answer("why");
    ASSERT_EQ(delegate.calls.size(), 1u);
    std::map<int64_t, Value> records;
    for (const Value& record : delegate.calls[0]) records[record["$question_id"].integerValue()] = record;
    EXPECT_EQ(records[1]["$value"], Value("b"));
}

TEST_F(TLSurveyScreens, ChoiceRowsAreRoundedByPlaceAndAnswerOnce) {
    // One row is rounded all round; of three, the first at the top, the last at the bottom.
    struct Case {
        const char* choices;
        std::vector<long> positions;
    };
    for (const Case& c : {Case{R"(["only"])", {3}}, Case{R"(["a", "b", "c"])", {0, 1, 2}}}) {
        present(surveyOf(R"({"id": 1, "type": "multiple_choice", "prompt": "Which?", "extra_data": {"$choices": )" +
                         std::string(c.choices) + "}}"));
        auto* choices = dynamic_cast<TLSurveyMultipleChoiceQuestionViewController*>(survey->currentQuestionController());
        ASSERT_NE(choices, nullptr);
        window->layoutIfNeeded();
        for (size_t row = 0; row < c.positions.size(); ++row) {
            auto* cell = dynamic_cast<TLSurveyTableViewCell*>(choices->tableView()->cellForRowAtIndexPath({0, long(row)}));
            ASSERT_NE(cell, nullptr) << c.choices;
            EXPECT_EQ(cell->customBackgroundView()->position(), c.positions[row]) << c.choices << " row " << row;
        }
        // A row chosen twice answers once.
        choices->tableViewDidSelectRowAtIndexPath(choices->tableView(), {0, 0});
        choices->tableViewDidSelectRowAtIndexPath(choices->tableView(), {0, 0});
        advance(1);
        ASSERT_EQ(delegate.calls.size(), 1u) << c.choices;
        EXPECT_EQ(delegate.calls[0][0]["$value"], Value(c.positions.size() == 1 ? "only" : "a"));
        delegate.calls.clear();
        survey->setDelegate(nullptr);
        director->dismissViewControllerAnimated(false);
    }
}

// A child changing its mind: a second row chosen while the first one's check is still sliding in. The
// survey ends with the row chosen last, and only it is sent.
TEST_F(TLSurveyScreens, ARowChosenWhileAnotherIsBeingCheckedIsTheAnswer) {
    present(surveyOf(R"({"id": 1, "type": "multiple_choice", "prompt": "Which?", "extra_data": {"$choices": ["a", "b"]}})"));
    host::TableView* table = choicesTable();
    ASSERT_NE(table, nullptr);
    tapRow(table, 0);
    advance(0.1);
    tapRow(table, 1);
    advance(1);
    ASSERT_GE(delegate.calls.size(), 1u);
    ASSERT_EQ(delegate.calls[0].size(), 1u);
    EXPECT_EQ(delegate.calls[0][0]["$value"], Value("b"));
    EXPECT_EQ(delegate.calls.size(), 1u);
}

// Row a, then b, then a again, all within one check's slide: a answers once (both of a's checks end while a is
// the row chosen, and the first one's end must not count).
TEST_F(TLSurveyScreens, ARowChosenAgainWithinTheSlideAnswersOnce) {
    present(surveyOf(R"({"id": 1, "type": "multiple_choice", "prompt": "Which?", "extra_data": {"$choices": ["a", "b"]}})"));
    host::TableView* table = choicesTable();
    ASSERT_NE(table, nullptr);
    for (const long row : {0, 1, 0}) {
        tapRow(table, row);
        advance(0.05);
    }
    advance(1);
    ASSERT_EQ(delegate.calls.size(), 1u);
    ASSERT_EQ(delegate.calls[0].size(), 1u);
    EXPECT_EQ(delegate.calls[0][0]["$value"], Value("a"));
}

// A quick child: a row chosen and the list flicked on at once, so the row's cell goes to another row while its
// check is still sliding in. The choice still counts.
TEST_F(TLSurveyScreens, ARowScrolledAwayWhileItsCheckSlidesInIsStillTheAnswer) {
    present(surveyOf(R"({"id": 1, "type": "multiple_choice", "prompt": "Which?", "extra_data": )"
                     R"({"$choices": ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"]}})"));
    host::TableView* table = choicesTable();
    ASSERT_NE(table, nullptr);
    const base::Ref<host::TableViewCell> chosen(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(chosen);
    tapRow(table, 0);
    advance(0.05);
    drag({240, 250}, {240, 20}, 10);
    window->layoutIfNeeded();
    ASSERT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
    const std::vector<host::IndexPath> rows = table->indexPathsForVisibleRows();
    ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [&](host::IndexPath p) {
        return table->cellForRowAtIndexPath(p) == chosen.get();
    })) << "the chosen row's cell shows another row now";
    advance(1);
    ASSERT_EQ(delegate.calls.size(), 1u);
    ASSERT_EQ(delegate.calls[0].size(), 1u);
    EXPECT_EQ(delegate.calls[0][0]["$value"], Value("a"));
}

// A row chosen and the page turned at the same moment (two fingers), so the check finishes sliding in
// after the new page is up: the answer is kept, but the survey stays on the page turned to, neither
// skipping it nor ending before it is answered.
TEST_F(TLSurveyScreens, AnAnswerArrivingFromAPageLeftMovesNothing) {
    const std::string choice =
        R"({"id": 1, "type": "multiple_choice", "prompt": "Which?", "extra_data": {"$choices": ["a", "b"]}})";
    for (const int questions : {2, 3}) {
        std::string list = choice;
        for (int id = 2; id <= questions; ++id) list += ", " + textQuestion(id);
        present(surveyOf(list));
        auto* choices = dynamic_cast<TLSurveyMultipleChoiceQuestionViewController*>(survey->currentQuestionController());
        ASSERT_NE(choices, nullptr);
        window->layoutIfNeeded();
        choices->tableViewDidSelectRowAtIndexPath(choices->tableView(), {0, 0});
        survey->showNextQuestion();
        advance(1);
        EXPECT_EQ(survey->currentIndex(), 1u) << questions;
        EXPECT_EQ(survey->pageNumberLabel()->text(), "2 of " + std::to_string(questions));
        EXPECT_TRUE(delegate.calls.empty()) << questions;
        ASSERT_EQ(survey->answers().count(1), 1u) << questions;
        EXPECT_EQ(survey->answers().at(1)["$value"], Value("a"));
        survey->setDelegate(nullptr);
        director->dismissViewControllerAnimated(false);
        advance(0.5);
    }
}

// A survey closed while a chosen row's check is still sliding in: the choice has nobody left to tell.
TEST_F(TLSurveyScreens, ARowChosenAsTheSurveyGoesAnswersNobody) {
    present(surveyOf(R"({"id": 1, "type": "multiple_choice", "prompt": "Which?", "extra_data": {"$choices": ["a", "b"]}})"));
    auto* choices = dynamic_cast<TLSurveyMultipleChoiceQuestionViewController*>(survey->currentQuestionController());
    ASSERT_NE(choices, nullptr);
    window->layoutIfNeeded();
    choices->tableViewDidSelectRowAtIndexPath(choices->tableView(), {0, 0});
    advance(0.05);
    director->dismissViewControllerAnimated(false);
    survey = nullptr;
    advance(1);
    EXPECT_TRUE(delegate.calls.empty());
}

}  // namespace
