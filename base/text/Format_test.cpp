/*
 * Compares formatted strings with literal expectations: first a table of the standard conversions,
 * then "%@", long output, malformed directives and "%n". The object tests use a small class whose
 * description is chosen by the test, and one plain Object for the default description.
 */
#include "base/text/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "base/core/Ref.h"

namespace base {
namespace {

// Object is its only base, so a Named pointer can be passed for "%@" even where a test leaves out
// the cast.
class Named : public Object {
public:
    explicit Named(std::string name) : _name(std::move(name)) {}
    std::string description() const override { return _name; }

private:
    std::string _name;
};

TEST(Format, EveryConversionKind) {
    struct Case {
        std::string got;
        const char* want;
    };
    // The literal suffixes and casts matter: arguments are read by the type their conversion
    // names, and the compiler doesn't check that they agree. In the narrowing row 70000 becomes
    // 4464, which is 70000 - 65536. With "%.0f", 2.5 gives 2 while 3.5 gives 4, because ties round
    // to the even digit.
    const Case cases[] = {
        {format("%d %i %+d % d", -42, 7, 5, 5), "-42 7 +5  5"},
        {format("%u %o %x %X %#x %#o", 42u, 8u, 255u, 255u, 255u, 8u), "42 10 ff FF 0xff 010"},
        {format("%5d|%-5d|%05d|%.3d", 42, 42, 42, 7), "   42|42   |00042|007"},
        {format("%*d|%-*d|%.*f", 4, 1, 3, 2, 2, 3.14159), "   1|2  |3.14"},
        // A negative width from "*" left-justifies; a negative precision counts as none given.
        {format("%*d|%.*s|%.*f", -4, 1, -1, "whole", -3, 0.5), "1   |whole|0.500000"},
        {format("%hhd %hhu %hd %hu", 300, 300, 70000, 70000), "44 44 4464 4464"},
        {format("%ld %lu %lld %llu", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX),
         "-9223372036854775808 18446744073709551615 -9223372036854775808 18446744073709551615"},
        {format("%qd %qu", -1LL, 1ULL), "-1 1"},
        {format("%zu %zd %jd %td", SIZE_MAX, static_cast<ptrdiff_t>(-3), INTMAX_MIN, static_cast<ptrdiff_t>(-4)),
         "18446744073709551615 -3 -9223372036854775808 -4"},
        {format("%llx %02lx %08X %04X", 0xDEADBEEFCAFEULL, 0xaUL, 0xBEEFu, 0x500u), "deadbeefcafe 0a 0000BEEF 0500"},
        {format("%f %.2f %0.2f %.0f %0.f %.5f", 1.5, 2.346, 0.5, 2.5, 3.5, 1.0 / 3), "1.500000 2.35 0.50 2 4 0.33333"},
        {format("%e %E %g %G %0.1g", 12345.678, 0.00012, 0.0001, 1e20, 0.25), "1.234568e+04 1.200000E-04 0.0001 1E+20 0.2"},
        {format("%a %Lf", 1.0, 2.5L), "0x1p+0 2.500000"},
        {format("%c%c %3c", 'o', 'k', 'x'), "ok   x"},
        {format("%s|%-6s|%6s|%.2s", "abc", "ab", "ab", "abcdef"), "abc|ab    |    ab|ab"},
        {format("%s %s", static_cast<const char*>(nullptr), "x"), "(null) x"},
        {format("%ls %lc", L"wide", static_cast<wint_t>(L'w')), "wide w"},
        {format("100%% %d%%", 5), "100% 5%"},
        {format("no conversions"), "no conversions"},
        {format(""), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, ObjectConversionPrintsDescription) {
    const Ref<Named> cake = make<Named>("Cake");
    EXPECT_EQ(format("theme %@ chosen", static_cast<const Object*>(cake.get())), "theme Cake chosen");
    EXPECT_EQ(format("%@", static_cast<const Object*>(nullptr)), "(null)");
    // Width and precision apply to the description as to a string.
    EXPECT_EQ(format("[%6@][%-6@][%.2@]", cake.get(), cake.get(), cake.get()), "[  Cake][Cake  ][Ca]");
    // Arguments after an object are still read in order.
    EXPECT_EQ(format("%@ %d %s %@", cake.get(), 3, "x", nullptr), "Cake 3 x (null)");
}

TEST(Format, DefaultDescriptionNamesClassAndAddress) {
    const Ref<Object> plain = make<Object>();
    const std::string text = format("%@", plain.get());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text has this prefix.
    EXPECT_EQ(text.rfind("<Object: 0x", 0), 0u) << text;
    EXPECT_EQ(text.back(), '>');
}

TEST(Format, PointerAndLongOutput) {
    int x = 0;
    char expected[32];
    // The look of a printed pointer is up to the C library, so the expected text comes from
    // snprintf itself.
    std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(&x));
    EXPECT_EQ(format("%p", static_cast<void*>(&x)), expected);

    // Both this string and the width of 300 below exceed the formatter's 128-byte stack buffer,
    // which forces the second pass into the output string.
    const std::string big(5000, 'z');
    EXPECT_EQ(format("<%s>", big.c_str()), "<" + big + ">");
    EXPECT_EQ(format("%300d", 1).size(), 300u);
}

TEST(Format, MalformedConversionsAreShownAndTakeNoArgument) {
    EXPECT_EQ(format("50%"), "50%");
    EXPECT_EQ(format("%y then %d", 4), "%y then 4");
    // The space is read as a flag before 'w' turns out to be no conversion; both must reappear,
    // and 4 must still reach "%d".
    EXPECT_EQ(format("% w %d", 4), "% w 4");
    EXPECT_EQ(format(nullptr), "");
}

TEST(Format, CountConversionStoresNothing) {
    int count = -1;
    // 9 is printed only if "%n" has used up &count first.
    EXPECT_EQ(format("ab%n%d", &count, 9), "ab9");
    EXPECT_EQ(count, -1);
}

TEST(Format, CheckedFormatMatchesFormat) {
    EXPECT_EQ(checkedFormat("%s=%d", "n", 3), "n=3");
}

}  // namespace
}  // namespace base
