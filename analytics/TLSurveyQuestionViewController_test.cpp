#include "analytics/TLSurveyQuestionViewController.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using base::Value;

// What a choice row shows for each kind of value the reply may give.
TEST(TLSurveyQuestion, ChoiceLabelsNameBooleansAndNullAndGroupNumbers) {
    const std::pair<Value, const char*> cases[] = {
        {Value("Chocolate"), "Chocolate"},
        {Value(true), "Yes"},
        {Value(false), "No"},
        {Value(), "None"},
        {Value(3), "3"},
        {Value(-1234567), "-1,234,567"},
        {Value(std::numeric_limits<int64_t>::min()), "-9,223,372,036,854,775,808"},
        {Value::unsignedInteger(std::numeric_limits<uint64_t>::max()), "18,446,744,073,709,551,615"},
        {Value(2.5), "2.5"},
        {Value(1234.5678), "1,234.568"},
        {Value(-0.25), "-0.25"},
        {Value(100.0), "100"},
        // A real too long for a short buffer keeps all its digits, not a cut-off (and so other) number.
        {Value(1e70), "10,000,000,000,000,000,725,314,363,815,292,351,261,583,744,096,465,219,555,182,101,554,790,400"},
    };
    for (const auto& [value, label] : cases) {
        EXPECT_EQ(TLSurveyMultipleChoiceQuestionViewController::labelForValue(value), label) << value.description();
    }
}

}  // namespace
