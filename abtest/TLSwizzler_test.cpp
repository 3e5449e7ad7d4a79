/*
 * Checks the swizzler by calling registered methods by name and comparing the recorded order of
 * the original and its blocks. Two view classes, one inheriting its method from the other, cover
 * shared and added methods; the last test uses moves reported by real views instead. Swizzles live
 * in a process-wide table, so each test takes its own off again before the next one runs.
 */
#include "abtest/TLSwizzler.h"

#include <gtest/gtest.h>

#include "abtest/TLInvocation.h"
#include "base/value/Exception.h"
#include "host/Button.h"
#include "host/Window.h"

namespace {

// Two test classes under UIView, each with a method that records its calls.
class Base : public host::View {};
// Registers no method of its own, so poke: is inherited until a test swizzles it here.
class Derived : public Base {};

// Written by the original method and by the recorder blocks alike, so its order is the order in
// which they ran.
std::vector<std::string> calls;

// Every test may call this; the static's initializer registers once per process. SwizzleBase comes
// first because SwizzleDerived names it as its superclass.
void registerClasses() {
    static bool done = [] {
        TLClass::registerType<Base>("SwizzleBase", "UIView");
        TLClass::registerType<Derived>("SwizzleDerived", "SwizzleBase");
        TLRuntime::registerMethod("SwizzleBase", "poke:", {"void", {"NSString"}}, [](base::Object*, const std::vector<base::Value>& a) {
            calls.push_back("poke " + a[0].asString());
            return base::Value();
        });
        // Three arguments plus receiver and selector make 5, one over the limit of 4.
        TLRuntime::registerMethod("SwizzleBase", "three:args:more:", {"void", {"id", "id", "id"}},
                                  [](base::Object*, const std::vector<base::Value>&) { return base::Value(); });
        return true;
    }();
    (void)done;
}

// The name is captured by value because the block outlives this call. It reads the first argument,
// so it suits only selectors that take one.
TLSwizzleBlock recorder(std::string name) {
    return [name](base::Object*, std::string_view, std::span<const base::Value> a) { calls.push_back(name + " " + a[0].asString()); };
}

// Clears the record first, so the result holds this one call: the original's entry, then one for
// each block that ran.
std::vector<std::string> poke(base::Object* object) {
    calls.clear();
    auto invocation = TLInvocation::invocationForObject(object, "poke:");
    EXPECT_TRUE(invocation && invocation->setArgumentsFromArray({base::Value("x")}) && invocation->invoke());
    return calls;
}

const TLClass* cls(const char* name) { return TLClass::named(name); }

}  // namespace

TEST(TLSwizzler, BlocksRunAfterTheOriginalInNameOrderAndUnswizzleRestores) {
    registerClasses();
    auto view = base::make<Base>();
    TLSwizzler::swizzleSelector("poke:", cls("SwizzleBase"), recorder("b"), "b");
    TLSwizzler::swizzleSelector("poke:", cls("SwizzleBase"), recorder("a"), "a");
    // Replacing keeps one block under "a", so "a x" must not appear. Blocks run in name order,
    // which puts "a2 x" before "b x" although "b" was added first.
    TLSwizzler::swizzleSelector("poke:", cls("SwizzleBase"), recorder("a2"), "a");  // replaces "a"
    EXPECT_EQ(poke(view.get()), (std::vector<std::string>{"poke x", "a2 x", "b x"}));
    TLSwizzler::unswizzleSelector("poke:", cls("SwizzleBase"), "a");
    EXPECT_EQ(poke(view.get()), (std::vector<std::string>{"poke x", "b x"}));
    // With the last block gone the whole record goes, hence the null looked up below.
    TLSwizzler::unswizzleSelector("poke:", cls("SwizzleBase"), "b");
    EXPECT_EQ(poke(view.get()), (std::vector<std::string>{"poke x"}));
    EXPECT_EQ(TLSwizzler::swizzleForMethod(TLRuntime::ownMethod(cls("SwizzleBase"), "poke:")), nullptr);
}

TEST(TLSwizzler, SubclassSwizzledAfterItsSuperclassKeepsEveryBaseBehaviour) {
    registerClasses();
    auto base = base::make<Base>();
    auto derived = base::make<Derived>();
    // Inherited only: a derived instance reaches the superclass's record.
    TLSwizzler::swizzleSelector("poke:", cls("SwizzleBase"), recorder("super"), "super");
    EXPECT_EQ(poke(derived.get()), (std::vector<std::string>{"poke x", "super x"}));
    // SwizzleDerived now has its own poke: and its own record, beside the one of SwizzleBase.
    TLSwizzler::swizzleSelector("poke:", cls("SwizzleDerived"), recorder("sub"), "sub");
    EXPECT_TRUE(TLSwizzler::isLocallyDefinedMethod("poke:", cls("SwizzleDerived")));
    struct Case {
        const char* step;
        base::Object* receiver;
        std::vector<std::string> expected;
    };
    // The original shows up once for the derived instance, though two methods are swizzled, and
    // "sub" stays away from the base instance.
    const Case swizzled[] = {
        {"base instance", base.get(), {"poke x", "super x"}},
        {"derived instance", derived.get(), {"poke x", "super x", "sub x"}},
    };
    for (const auto& c : swizzled) EXPECT_EQ(poke(c.receiver), c.expected) << c.step;

    // Removing the only block also removes the added method, so the derived instance is back on
    // the superclass's method and still gets "super".
    TLSwizzler::unswizzleSelector("poke:", cls("SwizzleDerived"), "sub");
    EXPECT_FALSE(TLSwizzler::isLocallyDefinedMethod("poke:", cls("SwizzleDerived")));
    EXPECT_EQ(poke(derived.get()), (std::vector<std::string>{"poke x", "super x"}));
    // Without a name, all blocks of the method go at once.
    TLSwizzler::unswizzleSelector("poke:", cls("SwizzleBase"));
    EXPECT_EQ(poke(derived.get()), (std::vector<std::string>{"poke x"}));
}

// Both cases raise before anything is stored, so there is nothing to unswizzle. The second reason
// says 5 because receiver and selector are counted.
TEST(TLSwizzler, RefusesMissingMethodsAndMoreThanTwoArguments) {
    registerClasses();
    const struct {
        const char* selector;
        const char* reason;
    } cases[] = {
        {"noSuchMethod", "Cannot find method for noSuchMethod on SwizzleBase"},
        {"three:args:more:", "Cannot swizzle method with 5 args"},
    };
    // Getting past the swizzle without an exception is itself a failure.
    for (const auto& c : cases) {
        try {
            TLSwizzler::swizzleSelector(c.selector, cls("SwizzleBase"), recorder("x"), "x");
            ADD_FAILURE() << c.selector;
        } catch (const base::Exception& e) {
            EXPECT_EQ(e.name(), "SwizzleException");
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

TEST(TLSwizzler, ViewLayerReportsMovesToWindowsAndSuperviews) {
    // Needed here because these moves are reported by the view layer, not made through an
    // invocation.
    TLSwizzler::install();
    std::vector<std::string> seen;
    // The block holds a reference to the local list, so it must be taken off before the test
    // returns.
    TLSwizzler::swizzleSelector("didMoveToWindow", cls("UIControl"), [&](base::Object* o, std::string_view s, auto) {
        seen.push_back(std::string(s) + (dynamic_cast<host::Button*>(o) ? " button" : " other"));
    }, "test");
    auto window = host::Window::windowWithFrame({{0, 0}, {100, 100}});
    // A plain view also enters the window but is no UIControl; a missing class check would show up
    // as an "other" entry.
    window->addSubview(host::View::viewWithFrame({{0, 0}, {10, 10}}));
    window->addSubview(base::make<host::Button>());
    EXPECT_EQ(seen, std::vector<std::string>{"didMoveToWindow button"});
    TLSwizzler::unswizzleSelector("didMoveToWindow", cls("UIControl"), "test");
}
