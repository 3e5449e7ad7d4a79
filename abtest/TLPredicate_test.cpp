/*
 * Checks predicates from text to result: one test evaluates conditions on a real view and lists
 * texts that must not parse, the other probes the nesting limit from both sides. Properties
 * registered here go into the process-wide registry and stay there for later tests.
 */
#include "abtest/TLPredicate.h"

#include <gtest/gtest.h>

#include "base/text/Log.h"

#include "abtest/TLRuntime.h"
#include "host/View.h"

TEST(TLPredicate, EvaluatesComparisonsOfKeyPathsAndConstants) {
    TLRuntime::registerProperty("UIView", "testTitle", [](base::Object*) { return base::Value("Play again"); });
    TLRuntime::registerProperty("UIView", "testInfo", [](base::Object*) {
        // A dictionary holding an integer and a real lets the cases cover a two-step key path and
        // mixed number types.
        return base::Value(base::Value::Dictionary{{"count", base::Value(4)}, {"ratio", base::Value(0.5)}});
    });
    auto view = host::View::viewWithFrame({{0, 0}, {1, 1}});
    view->setHidden(true);
    struct Case {
        const char* text;
        bool result;
    };
    const Case cases[] = {
        {"testTitle == \"Play again\"", true},
        {"testTitle = 'Play again'", true},
        {"testTitle != 'x'", true},
        {"testTitle BEGINSWITH 'Play'", true},
        {"testTitle endswith \"again\"", true},
        {"testTitle CONTAINS 'y a'", true},
        {"testTitle < 'Q'", true},
        {"testInfo.count == 4.0", true},
        {"testInfo.count > 4 OR testInfo.ratio <= 0.5", true},
        {"(testInfo.count >= 4) && !(hidden == NO)", true},
        {"testInfo.count IN testTitle", false},
        {"hidden == 1", true},
        {"missing == nil", true},
        {"missing == 0", false},
        {"missing < 1", false},  // null does not order
        {"TRUEPREDICATE", true},
        {"FALSEPREDICATE OR hidden == YES", true},
    };
    for (const auto& c : cases) {
        auto predicate = TLPredicate::parse(c.text);
        ASSERT_TRUE(predicate) << c.text;
        EXPECT_EQ(predicate->evaluate(view.get()), c.result) << c.text;
    }
    // Each text breaks one rule, such as a missing operand, operator, closing quote or
    // parenthesis; the last is a key path with no comparison.
    for (const char* bad : {"", "tag ==", "== 3", "tag == 'open", "tag 3", "(tag == 3", "tag == 3 AND", "tag ~ 3", "hidden"}) {
        EXPECT_FALSE(TLPredicate::parse(bad)) << bad;
    }
}

TEST(TLPredicate, NestingBeyondTheLimitIsRefusedBeforeItCostsStack) {
    auto repeat = [](const std::string& part, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += part;
        return out;
    };
    // n comparisons joined by n - 1 ANDs make a tree of height n, so 200 stays under the limit of
    // 256.
    auto chain = [&](int n) { return "tag == 1" + repeat(" AND tag == 1", n - 1); };
    const struct {
        std::string text;
        bool parses;
    } cases[] = {
        {repeat("(", 200) + "tag == 1" + repeat(")", 200), true},
        {repeat("NOT ", 200) + "tag == 1", true},
        {chain(200), true},
        {repeat("(", 20000) + "tag == 1" + repeat(")", 20000), false},
        {repeat("NOT ", 50000) + "tag == 1", false},
        {repeat("!", 50000) + "tag == 1", false},
        {chain(100000), false},
    };
    for (const auto& c : cases) {
        // A fresh capture per case keeps one refusal's log line from satisfying the next case.
        // Short inputs must parse without logging, so the check works in both directions.
        base::LogCapture log;
        EXPECT_EQ(static_cast<bool>(TLPredicate::parse(c.text)), c.parses) << c.text.substr(0, 40);
        EXPECT_EQ(log.contains("nesting deeper than"), !c.parses) << c.text.substr(0, 40);
    }
}
