/*
 * Checks the conversion of values to declared type names, then whole calls on labels and buttons.
 * The first test runs a table through convert; the second looks methods up by selector, fills
 * their arguments, invokes them and reads the effect from the object or from returnValue.
 */
#include "abtest/TLInvocation.h"

#include <gtest/gtest.h>

#include "abtest/TLValueBox.h"
#include "host/Button.h"
#include "host/Label.h"

using base::Value;

TEST(TLInvocation, ConvertsArgumentsByValueAndRefusesWhatDoesNotFit) {
    // One boxed rectangle is both the fitting value for CGRect and the misfit for CGPoint, as a
    // box must hold the very structure asked for.
    const Value rect = TLValueBox::box(host::Rect{{1, 2}, {3, 4}});
    const struct {
        Value value;
        const char* type;
        std::optional<Value> expected;
    } cases[] = {
        {Value(2), "BOOL", Value(true)},
        {Value(0.0), "BOOL", Value(false)},
        {Value(1.5), "CGFloat", Value(1.5f)},
        {Value(1e300), "CGFloat", std::nullopt},  // beyond any float
        {Value(7.0), "NSInteger", Value(int64_t(7))},
        {Value(7.5), "NSInteger", std::nullopt},
        {Value(-1), "NSUInteger", std::nullopt},
        {Value(3), "NSUInteger", Value::unsignedInteger(3)},
        {Value("3"), "NSInteger", std::nullopt},
        {Value(1), "UIColor", std::nullopt},
        {Value(), "UIColor", Value()},
        {Value(), "CGRect", std::nullopt},
        {rect, "CGRect", rect},
        {rect, "CGPoint", std::nullopt},
        {Value("text"), "NSString", Value("text")},
        {Value(base::make<host::Label>()), "UIButton", std::nullopt},
        {Value(1), "unknownType", std::nullopt},
    };
    for (const auto& c : cases) {
        // Compares optionals, so a refusal (nullopt) differs from an accepted nil, which is an
        // optional holding an empty Value.
        EXPECT_EQ(TLInvocation::convert(c.value, c.type), c.expected) << c.type << " " << c.value.stringValue();
    }
}

TEST(TLInvocation, CallsRegisteredMethodsOnlyWithEveryArgumentSet) {
    auto label = base::make<host::Label>();
    label->initWithFrame({{0, 0}, {50, 20}});
    EXPECT_FALSE(TLInvocation::invocationForObject(label.get(), "setTitle:forState:"));  // not a button method

    auto setText = TLInvocation::invocationForObject(label.get(), "setText:");
    ASSERT_TRUE(setText);
    EXPECT_FALSE(setText->setArgumentsFromArray({}));  // too few
    EXPECT_FALSE(setText->invoke());
    // The number 5 is no string, so the only slot stays empty and the next invoke refuses again.
    EXPECT_FALSE(setText->setArgumentsFromArray({Value(5)}));
    EXPECT_FALSE(setText->invoke());
    EXPECT_TRUE(setText->setArgumentsFromArray({Value("Hello"), Value("ignored")}));
    EXPECT_TRUE(setText->invoke());
    EXPECT_EQ(label->text(), "Hello");

    // A getter has no slots to fill, so invoke can run straight away; the frame comes back boxed.
    auto frame = TLInvocation::invocationForObject(label.get(), "frame");
    ASSERT_TRUE(frame && frame->invoke());
    EXPECT_EQ(TLValueBox::unbox<host::Rect>(frame->returnValue()), (host::Rect{{0, 0}, {50, 20}}));
    // The designer's title of nil for a state gives that state the normal title back.
    auto button = base::make<host::Button>();
    button->setTitle("Play", host::ControlStateNormal);
    button->setTitle("Pressed", host::ControlStateHighlighted);
    auto setTitle = TLInvocation::invocationForObject(button.get(), "setTitle:forState:");
    // Nil goes in as the title and 1 as the state; the highlighted title then falls back to
    // "Play".
    ASSERT_TRUE(setTitle && setTitle->setArgumentsFromArray({Value(), Value(1)}) && setTitle->invoke());
    EXPECT_EQ(button->titleForState(host::ControlStateHighlighted), "Play");
    EXPECT_EQ(TLClass::hierarchyOf(base::make<host::Button>().get()),
              (std::vector<std::string>{"UIButton", "UIControl", "UIView", "UIResponder", "NSObject"}));
}
