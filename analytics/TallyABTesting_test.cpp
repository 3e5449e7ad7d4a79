#include "analytics/TallyABTesting.h"

#include <gtest/gtest.h>

#include "analytics/TallyArchive.h"
#include "analytics/detail/TallyJSON.h"

namespace {

using base::Value;

constexpr int kLimit = tally::detail::MaximumPropertyDepth;

// levels arrays, one inside the other.
Value nestedArrays(int levels) {
    Value inner;
    for (int i = 0; i < levels; ++i) inner = Value::array({std::move(inner)});
    return inner;
}

// levels dictionaries holding "$class", each of which the files wrap in a dictionary of their own.
Value nestedClassDictionaries(int levels) {
    Value inner;
    for (int i = 0; i < levels; ++i) inner = Value::dictionary({{"$class", std::move(inner)}});
    return inner;
}

Value variant(Value actions, Value tweaks = Value::array()) {
    return Value::dictionary({{"id", 1}, {"experiment_id", 2}, {"actions", std::move(actions)}, {"tweaks", std::move(tweaks)}});
}

Value binding(Value path) { return Value::dictionary({{"event_type", "ui_control"}, {"path", std::move(path)}}); }

// The files that keep variants and bindings refuse a whole file nested too deep, which kept every other
// variant of the reply out of it: one nested deeper than a property may be is refused, and what is made
// can be kept.
TEST(TallyABTesting, VariantsAndBindingsTooDeepForTheFilesAreRefused) {
    TallyABTestingHooks::install(nullptr);
    const struct {
        const char* what;
        Value object;
        bool made;
    } variants[] = {
        {"actions at the limit", variant(nestedArrays(kLimit)), true},
        {"actions past it", variant(nestedArrays(kLimit + 1)), false},
        {"tweaks past it", variant(Value::array(), nestedArrays(kLimit + 1)), false},
        // A reply holds the variant two levels down; a file holds it as deep, and its null as a dictionary.
        {"actions as deep as a reply may nest them", variant(nestedArrays(509)), false},
        {"dictionaries the files wrap, at the limit", variant(Value::array({nestedClassDictionaries(kLimit - 1)})), true},
    };
    for (const auto& [what, object, made] : variants) {
        const auto variant = TallyVariant::variantWithJSONObject(object);
        EXPECT_EQ(variant != nullptr, made) << what;
        if (variant) {
            EXPECT_FALSE(TallyArchive::dataWithRootObject(Value::array({variant->archiveValue()})).empty()) << what;
        }
    }
    const struct {
        const char* what;
        Value object;
        bool made;
    } bindings[] = {
        {"at the limit", binding(nestedArrays(kLimit - 1)), true},
        {"past it", binding(nestedArrays(kLimit)), false},
    };
    for (const auto& [what, object, made] : bindings) {
        const auto binding = TallyEventBinding::bindingWithJSONObject(object);
        EXPECT_EQ(binding != nullptr, made) << what;
        if (binding) {
            EXPECT_FALSE(TallyArchive::dataWithRootObject(Value::array({binding->archiveValue()})).empty()) << what;
        }
    }
}

}  // namespace
