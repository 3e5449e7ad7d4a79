#include "base/value/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace base {
namespace {

TEST(Value, KindsStayApart) {
    EXPECT_TRUE(Value(true).isBoolean());
    EXPECT_TRUE(Value(1).isInteger());
    EXPECT_TRUE(Value(std::uint8_t(1)).isInteger());
    EXPECT_TRUE(Value(1.0).isReal());
    EXPECT_TRUE(Value(1.0f).isSinglePrecision());
    EXPECT_TRUE(Value("1").isString());
    EXPECT_TRUE(Value(nullptr).isNull());
    EXPECT_TRUE(Value(Data{1}).isData());
    EXPECT_TRUE(Value(Date(0)).isDate());

    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(true), Value(1));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value(1.5f), Value(1.5));
    EXPECT_EQ(Value::array({1, "a", Value::dictionary({{"k", false}})}),
              Value::array({1, "a", Value::dictionary({{"k", false}})}));
}

struct Coercion {
    Value value;
    int intValue;
    std::int64_t integerValue;
    double doubleValue;
    bool boolValue;
    std::string stringValue;
};

TEST(Value, CoercionsOfNumbersAndStrings) {
    const Coercion table[] = {
        {Value("42"), 42, 42, 42.0, true, "42"},
        {Value("  -17abc"), -17, -17, -17.0, true, "  -17abc"},
        {Value("+3.9"), 3, 3, 3.9, true, "+3.9"},
        {Value("1e3"), 1, 1, 1000.0, true, "1e3"},
        {Value(".5"), 0, 0, 0.5, false, ".5"},
        {Value("YES"), 0, 0, 0.0, true, "YES"},
        {Value("true"), 0, 0, 0.0, true, "true"},
        {Value("NO"), 0, 0, 0.0, false, "NO"},
        {Value("007"), 7, 7, 7.0, true, "007"},
        {Value("0"), 0, 0, 0.0, false, "0"},
        {Value("0.5"), 0, 0, 0.5, false, "0.5"},
        {Value("abc"), 0, 0, 0.0, false, "abc"},
        {Value(""), 0, 0, 0.0, false, ""},
        {Value("99999999999999999999"), INT32_MAX, INT64_MAX, 1e20, true, "99999999999999999999"},
        {Value("-99999999999999999999"), INT32_MIN, INT64_MIN, -1e20, true, "-99999999999999999999"},
        {Value(true), 1, 1, 1.0, true, "1"},
        {Value(false), 0, 0, 0.0, false, "0"},
        {Value(2.75), 2, 2, 2.75, true, "2.75"},
        {Value(-2.75), -2, -2, -2.75, true, "-2.75"},
        {Value(0.0), 0, 0, 0.0, false, "0"},
        {Value(0.1), 0, 0, 0.1, true, "0.1"},
        {Value(1e300), INT32_MAX, INT64_MAX, 1e300, true, "1e+300"},
        {Value(std::int64_t(5000000000)), INT32_MAX, 5000000000, 5e9, true, "5000000000"},
        {Value(std::int64_t(-5)), -5, -5, -5.0, true, "-5"},
        {Value::unsignedInteger(UINT64_MAX), INT32_MAX, INT64_MAX, 18446744073709551615.0, true, "18446744073709551615"},
        {Value::array({1}), 0, 0, 0.0, false, ""},
        {Value(), 0, 0, 0.0, false, ""},
    };
    for (const Coercion& c : table) {
        SCOPED_TRACE(c.value.description());
        EXPECT_EQ(c.value.intValue(), c.intValue);
        EXPECT_EQ(c.value.integerValue(), c.integerValue);
        EXPECT_DOUBLE_EQ(c.value.doubleValue(), c.doubleValue);
        EXPECT_EQ(c.value.boolValue(), c.boolValue);
        EXPECT_EQ(c.value.stringValue(), c.stringValue);
    }
    EXPECT_EQ(Value::unsignedInteger(UINT64_MAX).unsignedIntegerValue(), UINT64_MAX);
    EXPECT_EQ(Value(0.1f).stringValue(), "0.1");
    EXPECT_EQ(Value(0.1f).doubleValue(), static_cast<double>(0.1f));
    EXPECT_EQ(Value(std::nan("")).integerValue(), 0);
    EXPECT_TRUE(std::isinf(Value("1e999").doubleValue()));
    EXPECT_EQ(Value("1e-999").doubleValue(), 0.0);
}

TEST(Value, LookupsGiveNullWhenAbsentOrOfAnotherKind) {
    const Value v = Value::dictionary({
        {"list", Value::array({10, Value::dictionary({{"deep", "yes"}})})},
        {"count", 3.9},
        {"name", "cake"},
        {"on", true},
    });
    EXPECT_EQ(v["list"][1]["deep"], Value("yes"));
    EXPECT_EQ(v["list"][0], Value(10));
    EXPECT_EQ(v["list"][std::uint32_t(0)], Value(10));
    EXPECT_EQ(v["list"][size_t(0)], Value(10));
    EXPECT_TRUE(v["list"][2].isNull());
    EXPECT_TRUE(v["list"][-1].isNull());
    EXPECT_TRUE(v["missing"]["anything"][0].isNull());
    EXPECT_TRUE(v["name"]["x"].isNull());
    EXPECT_TRUE(v["list"]["x"].isNull());
    EXPECT_TRUE(v.contains("on"));
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v.keys(), (std::vector<std::string>{"count", "list", "name", "on"}));

    // Typed getters take numbers of any kind, never strings, and fall back otherwise.
    EXPECT_EQ(v.integerForKey("count"), 3);
    EXPECT_EQ(v.integerForKey("name", 7), 7);
    EXPECT_EQ(v.doubleForKey("missing", 2.5), 2.5);
    EXPECT_TRUE(v.boolForKey("on"));
    EXPECT_TRUE(v.boolForKey("name", true));
    EXPECT_EQ(v.stringForKey("name"), "cake");
    EXPECT_EQ(v.stringForKey("count", "none"), "none");
}

TEST(Value, CopiesShareStorageUntilWritten) {
    Value a = Value::dictionary({{"x", Value::array({1, 2})}});
    Value b = a;
    EXPECT_EQ(&a.asDictionary(), &b.asDictionary());

    b.set("y", "new");
    b.mutableDictionary()["x"].append(3);
    EXPECT_NE(&a.asDictionary(), &b.asDictionary());
    EXPECT_FALSE(a.contains("y"));
    EXPECT_EQ(a["x"].size(), 2u);
    EXPECT_EQ(b["x"].size(), 3u);

    b.remove("x");
    EXPECT_FALSE(b.contains("x"));
    EXPECT_TRUE(a.contains("x"));

    Value scalar = 5;
    scalar.append("first");  // a non-array becomes an array
    EXPECT_EQ(scalar, Value::array({"first"}));
}

struct Probe : Object {
    std::string description() const override { return "<probe>"; }
};

TEST(Value, ObjectValuesHoldAReference) {
    Ref<Probe> probe = make<Probe>();
    {
        Value v = probe;
        Value copy = v;
        EXPECT_TRUE(v.isObject());
        EXPECT_EQ(probe->retainCount(), 3u);  // ours and one per value
        EXPECT_EQ(copy.objectAs<Probe>(), probe);
        EXPECT_EQ(v.description(), "<probe>");
        EXPECT_EQ(v, copy);
        EXPECT_NE(v, Value(make<Probe>()));
    }
    EXPECT_EQ(probe->retainCount(), 1u);
    EXPECT_TRUE(Value(Ref<Probe>()).isNull());
    EXPECT_EQ(Value(probe.get()).objectAs<Probe>(), probe);  // a plain pointer is retained too, never a boolean
    EXPECT_TRUE(Value(static_cast<Probe*>(nullptr)).isNull());
}

TEST(Value, DescriptionReadsLikeAnOldStylePropertyList) {
    const Value v = Value::dictionary({
        {"a", 1},
        {"b", Value::array({"x y", "plain", Value::data("\x0a\x1b\x2c\x3d\x4e", 5)})},
        {"when", Date(0)},
        {"none", nullptr},
    });
    EXPECT_EQ(v.description(),
              "{\n"
              "    a = 1;\n"
              "    b = (\n"
              "        \"x y\",\n"
              "        plain,\n"
              "        <0a1b2c3d 4e>\n"
              "    );\n"
              "    none = <null>;\n"
              "    when = 1970-01-01 00:00:00 +0000;\n"
              "}");
    EXPECT_EQ(Value("top level strings are bare").description(), "top level strings are bare");
}

}  // namespace
}  // namespace base
