/*
 * Checks tweaks from declaration to binding. The constants below place real entries in the
 * section, so the shared store loads them when a test first asks for it. Tests of clamping,
 * replacement and bindings build their own tweaks, while the variant test has to register one in
 * the shared store, because that is where variants look up names.
 */
#include "abtest/TLTweak.h"

#include <gtest/gtest.h>

#include "abtest/TLTweakDeclaration.h"
#include "base/value/JSONSerialization.h"
#include "host/View.h"

namespace {

// Declarations as a program would place them.
const char* const kSpeedName = "test.speed";
const char* const kFloat = "f";
const float kSpeedDefault = 1.5f, kSpeedMin = 0, kSpeedMax = 10;
const char* const kLivesName = "test.lives";
const char* const kInt = "i";
// There is a minimum but no maximum, to show that a single bound is dropped.
const int32_t kLivesDefault = 3, kLivesMin = 1;
const char* const kSoundName = "test.sound";
const char* const kBool = "c";
const char kSoundDefault = 1;
const char* const kTitleName = "test.title";
const char* const kText = "[6c]";
// Five letters and the terminating NUL fill the six chars that "[6c]" announces.
const char kTitleDefault[6] = "Hello";
const char* const kOddName = "test.odd";
const char* const kOdd = "{CGPoint=dd}";
const double kPoint[2] = {1, 2};
const int32_t kOtherLives = 99;

TL_TWEAK_SECTION const TLTweakDeclaration speed{&kSpeedName, &kSpeedDefault, &kSpeedMin, &kSpeedMax, &kFloat};
TL_TWEAK_SECTION const TLTweakDeclaration lives{&kLivesName, &kLivesDefault, &kLivesMin, nullptr, &kInt};
TL_TWEAK_SECTION const TLTweakDeclaration sound{&kSoundName, &kSoundDefault, nullptr, nullptr, &kBool};
TL_TWEAK_SECTION const TLTweakDeclaration title{&kTitleName, kTitleDefault, nullptr, nullptr, &kText};
TL_TWEAK_SECTION const TLTweakDeclaration odd{&kOddName, kPoint, nullptr, nullptr, &kOdd};
// Repeats the name "test.lives" with 99; the default must stay 3, from the earlier entry.
TL_TWEAK_SECTION const TLTweakDeclaration livesAgain{&kLivesName, &kOtherLives, nullptr, nullptr, &kInt};

// Counts notifications and keeps the value the tweak held when the latest one arrived.
class Counter : public base::Object, public TLTweakObserver {
public:
    void tweakDidChange(TLTweak* tweak) override {
        ++calls;
        last = tweak->currentValue();
    }
    int calls = 0;
    base::Value last;
};

// An integer tweak with default 5 and bounds 0 to 10, which the expected numbers in the tests
// below rely on.
base::Ref<TLTweak> boundedTweak(const std::string& name) {
    auto tweak = base::make<TLTweak>(name, "i");
    tweak->setDefaultValue(base::Value(5));
    tweak->setMinimumValue(base::Value(0));
    tweak->setMaximumValue(base::Value(10));
    return tweak;
}

}  // namespace

TEST(TLTweak, DeclaredTweaksAreLoadedOnceInOrder) {
    auto* store = TLTweakStore::sharedInstance();
    std::vector<std::string> names;
    for (const auto& t : store->tweaks()) {
        // The prefix filter keeps out tweaks that other tests or linked code put into the shared
        // store.
        if (t->name().starts_with("test.")) names.push_back(t->name());
    }
    // The unknown encoding makes no tweak; the second "test.lives" is ignored.
    EXPECT_EQ(names, (std::vector<std::string>{"test.speed", "test.lives", "test.sound", "test.title"}));
    TLTweak* s = store->tweakWithName("test.speed");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->encoding(), "f");
    EXPECT_EQ(s->defaultValue(), base::Value(1.5f));
    EXPECT_EQ(s->minimumValue(), base::Value(0.0f));
    EXPECT_EQ(s->maximumValue(), base::Value(10.0f));
    EXPECT_TRUE(s->currentValue().isNull());
    TLTweak* l = store->tweakWithName("test.lives");
    EXPECT_EQ(l->defaultValue(), base::Value(3));
    EXPECT_TRUE(l->minimumValue().isNull() && l->maximumValue().isNull());  // bounds need both ends
    EXPECT_EQ(store->tweakWithName("test.sound")->defaultValue(), base::Value(true));
    EXPECT_EQ(store->tweakWithName("test.title")->defaultValue(), base::Value("Hello"));
    // All usable names are already held, so loading again adds none.
    EXPECT_EQ(TLLoadDeclaredTweaks(store), 0);
}

TEST(TLTweak, CurrentValueIsClampedAndObserversHearRealChanges) {
    auto tweak = boundedTweak("clamp");
    auto counter = base::make<Counter>();
    tweak->addObserver(counter.get());
    // The second registration must be ignored, or the first change would count as two calls.
    tweak->addObserver(counter.get());
    tweak->setCurrentValue(base::Value(15));
    EXPECT_EQ(tweak->currentValue(), base::Value(10));
    EXPECT_EQ(counter->calls, 1);
    // Both 15, clamped to 10, and 10 itself equal the held value, so neither notifies.
    tweak->setCurrentValue(base::Value(15));
    tweak->setCurrentValue(base::Value(10));
    EXPECT_EQ(counter->calls, 1);
    // A fraction against an integer bound is compared as doubles, and the stored result is the
    // bound itself, 0.
    tweak->setCurrentValue(base::Value(-2.5));
    EXPECT_EQ(tweak->currentValue(), base::Value(0));
    tweak->setCurrentValue(base::Value(7));
    EXPECT_EQ(tweak->currentValue(), base::Value(7));
    tweak->setCurrentValue(base::Value());
    EXPECT_TRUE(tweak->currentValue().isNull());
    // The four changes are to 10, 0, 7 and null.
    EXPECT_EQ(counter->calls, 4);

    tweak->removeObserver(counter.get());
    tweak->setCurrentValue(base::Value(1));
    EXPECT_EQ(counter->calls, 4);
    {
        auto gone = base::make<Counter>();
        tweak->addObserver(gone.get());
    }
    tweak->setCurrentValue(base::Value(2));  // a dead observer is skipped

    // The two numbers differ by one at the top of the 64-bit range, where a comparison as doubles
    // would see them as equal and leave the value unclamped.
    auto huge = base::make<TLTweak>("huge", "Q");
    huge->setMaximumValue(base::Value::unsignedInteger(UINT64_MAX - 1));
    huge->setCurrentValue(base::Value::unsignedInteger(UINT64_MAX));
    EXPECT_EQ(huge->currentValue(), base::Value::unsignedInteger(UINT64_MAX - 1));
}

TEST(TLTweak, StoreReplacesByNameButKeepsOrder) {
    TLTweakStore store;
    auto first = boundedTweak("a");
    auto second = boundedTweak("a");
    store.addTweak(first);
    store.addTweak(second);
    EXPECT_EQ(store.tweakWithName("a"), second.get());
    EXPECT_EQ(store.tweaks().size(), 2u);
    second->setCurrentValue(base::Value(4));
    store.reset();
    EXPECT_TRUE(second->currentValue().isNull());
    // Removing the newer tweak does not give the name back to the older one, which remains in the
    // ordered list alone.
    store.removeTweak(second.get());
    EXPECT_EQ(store.tweakWithName("a"), nullptr);
    EXPECT_EQ(store.tweaks().size(), 1u);
}

TEST(TLTweak, VariantTweaks) {
    auto store = TLTweakStore::sharedInstance();
    auto tweak = boundedTweak("variant.volume");
    store->addTweak(tweak);

    // Goes through the JSON parser, so the variants are built from the same kind of value that
    // parsed data gives.
    auto parse = [](const char* json) {
        base::Error error;
        auto value = base::JSONSerialization::JSONObjectWithData(json, {}, &error);
        return TLVariantTweak::tweakWithJSONObject(value);
    };
    EXPECT_FALSE(parse(R"({"name": "variant.volume", "encoding": "i"})"));
    EXPECT_FALSE(parse(R"({"name": 3, "encoding": "i", "value": 1})"));
    EXPECT_FALSE(parse(R"({"encoding": "i", "value": 1})"));
    EXPECT_FALSE(parse(R"([1])"));

    auto set = parse(R"({"name": "variant.volume", "encoding": "i", "value": 42})");
    ASSERT_TRUE(set);
    set->execute();
    // 42 is clamped to the maximum, 10.
    EXPECT_EQ(tweak->currentValue(), base::Value(10));
    set->stop();
    EXPECT_EQ(tweak->currentValue(), base::Value(5));
    // Moves the value away from 5, so that the next check proves the null variant wrote the
    // default.
    tweak->setCurrentValue(base::Value(1));
    auto toDefault = parse(R"({"name": "variant.volume", "encoding": "i", "value": null})");
    ASSERT_TRUE(toDefault);
    toDefault->execute();
    EXPECT_EQ(tweak->currentValue(), base::Value(5));
    // Equality looks at the name alone: the values here are 42 and null.
    EXPECT_TRUE(set->isEqual(*toDefault));
    EXPECT_EQ(set->description(), "Tweak: variant.volume = 42");

    // A variant whose name is not in the store must do nothing and create no tweak.
    auto unknown = parse(R"({"name": "variant.none", "encoding": "i", "value": 1})");
    unknown->execute();
    unknown->stop();
    EXPECT_EQ(store->tweakWithName("variant.none"), nullptr);

    auto back = TLVariantTweak::tweakWithArchive(set->archiveValue());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value(), base::Value(42));
    EXPECT_EQ(back->encoding(), "i");
    // The store outlives this test, so the tweak is taken out again.
    store->removeTweak(tweak.get());
}

TEST(TLTweak, BindingLivesAsLongAsTheView) {
    auto tweak = boundedTweak("bound");
    int calls = 0;
    {
        auto view = host::View::viewWithFrame({{0, 0}, {1, 1}});
        auto binding = base::make<TLTweakBindObserver>(tweak, [&](host::View* v) {
            EXPECT_EQ(v, view.get());
            ++calls;
        });
        // From here the view also holds the binding. At the end of the scope the local reference
        // goes first and the view then releases the last one, so the change to 4 below reaches
        // nobody.
        binding->attachToView(view.get());
        tweak->setCurrentValue(base::Value(3));
        EXPECT_EQ(calls, 1);
    }
    tweak->setCurrentValue(base::Value(4));
    EXPECT_EQ(calls, 1);
}
