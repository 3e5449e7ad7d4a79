/*
 * Checks that JSON text read into a Value and written out again keeps its kinds and values, and
 * that both directions refuse what they cannot carry. A refused read gives a null Value, a refused
 * write an empty string, and the Error passed by pointer holds the reason. The tests share no
 * state.
 */
#include "base/value/JSONSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace base {
namespace {

TEST(JSONSerialization, RoundTripsEveryJSONKind) {
    const std::string text =
        R"({"big":18446744073709551615,"bool":true,"int":-9223372036854775808,"list":[1,1.5,[2,{}],[]],)"
        R"("null":null,"real":3.0,"text":"\u00fc\u20ac\ud83d\ude00 \"q\"\n"})";
    Error error;
    const Value v = JSONSerialization::JSONObjectWithData(text, 0, &error);
    ASSERT_FALSE(error) << error.description();
    EXPECT_TRUE(v["bool"].isBoolean());
    EXPECT_TRUE(v["int"].isInteger());
    EXPECT_EQ(v["int"].integerValue(), INT64_MIN);
    // 2^64 - 1 lies above INT64_MAX, so it must be held as unsigned and not wrap to -1 or turn
    // into a real.
    EXPECT_TRUE(v["big"].isUnsignedBig());
    EXPECT_EQ(v["big"].unsignedIntegerValue(), UINT64_MAX);
    EXPECT_TRUE(v["list"][0].isInteger());
    EXPECT_TRUE(v["list"][1].isReal());
    EXPECT_TRUE(v["real"].isReal());
    EXPECT_TRUE(v["null"].isNull());
    EXPECT_TRUE(v.contains("null"));
    // The surrogate pair joins into one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    EXPECT_EQ(v["text"].asString(), "\u00fc\u20ac\U0001F600 \"q\"\n");

    const std::string written = JSONSerialization::dataWithJSONObject(v, 0, &error);
    ASSERT_FALSE(error);
    EXPECT_EQ(written,
              R"({"big":18446744073709551615,"bool":true,"int":-9223372036854775808,"list":[1,1.5,[2,{}],[]],)"
              R"("null":null,"real":3.0,"text":"ü€😀 \"q\"\n"})");
    EXPECT_EQ(JSONSerialization::JSONObjectWithData(written), v);
}

TEST(JSONSerialization, NumbersPrintShortest) {
    // 1.234f widened to double is 1.2339999675750732, so printing 1.234 takes digits chosen at
    // float precision. The ".0" of 100.0f sets it apart from an integer such as 7.
    const Value v = Value::array({0.1, 1.234f, 1e300, -0.0, 100.0f, 7, 1.0 / 3});
    EXPECT_EQ(JSONSerialization::dataWithJSONObject(v), "[0.1,1.234,1e+300,-0.0,100.0,7,0.3333333333333333]");
}

TEST(JSONSerialization, PrettyPrinting) {
    const Value v = Value::dictionary({{"a", Value::array({1, 2})}, {"b", Value::dictionary()}});
    EXPECT_EQ(JSONSerialization::dataWithJSONObject(v, JSONSerialization::WritingPrettyPrinted),
              "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
}

TEST(JSONSerialization, TopLevelFragmentsOnlyWhenAllowed) {
    Error error;
    EXPECT_TRUE(JSONSerialization::JSONObjectWithData("3", 0, &error).isNull());
    EXPECT_EQ(error.code(), SerializationReadCorruptError);
    EXPECT_EQ(JSONSerialization::JSONObjectWithData(" \"x\" ", JSONSerialization::ReadingFragmentsAllowed), Value("x"));
    // This success equals the null of a failed read, so a caller that allows fragments needs the
    // error to tell them apart.
    EXPECT_EQ(JSONSerialization::JSONObjectWithData("null", JSONSerialization::ReadingFragmentsAllowed), Value());
    EXPECT_EQ(JSONSerialization::JSONObjectWithData("\xEF\xBB\xBF[1]"), Value::array({1}));

    // Clears the read error left above, so the code checked next can only come from the write.
    error = Error();
    EXPECT_EQ(JSONSerialization::dataWithJSONObject(Value("x"), 0, &error), "");
    EXPECT_EQ(error.code(), SerializationWriteInvalidError);
    EXPECT_EQ(JSONSerialization::dataWithJSONObject(Value("x"), JSONSerialization::WritingFragmentsAllowed), "\"x\"");
}

struct Probe : Object {};

TEST(JSONSerialization, WritingRefusesWhatJSONCannotHold) {
    // Each value sits inside a container, so the refusal is due to the content and not to the rule
    // on top-level fragments. The key "\xc3" opens a two-byte UTF-8 sequence and ends there.
    const Value refused[] = {
        Value::array({Value(Data{1, 2})}),
        Value::array({Date(0)}),
        Value::array({Value(make<Probe>())}),
        Value::array({std::nan("")}),
        Value::array({std::numeric_limits<double>::infinity()}),
        Value::dictionary({{"k", Value("\xff\xfe")}}),
        Value::dictionary({{"\xc3", 1}}),
    };
    for (const Value& v : refused) {
        Error error;
        EXPECT_EQ(JSONSerialization::dataWithJSONObject(v, 0, &error), "") << v.description();
        EXPECT_EQ(error.domain(), SerializationErrorDomain);
        EXPECT_EQ(error.code(), SerializationWriteInvalidError);
        EXPECT_FALSE(JSONSerialization::isValidJSONObject(v));
    }
    EXPECT_TRUE(JSONSerialization::isValidJSONObject(Value::dictionary({{"a", nullptr}})));
}

TEST(JSONSerialization, MalformedInputGivesAnErrorAndNull) {
    const std::string deep(JSONSerialization::MaximumDepth + 1, '[');
    // Explicit lengths keep the NUL bytes, where a plain C string would end. The balanced deep
    // entry is wrong only in its depth, and the last entry only in its length, MaximumLength + 2
    // bytes.
    const std::string bad[] = {
        "", " ", "{", "[1,]", "{\"a\":}", "{1:2}", "[1] x", "\xff", "[\"\xc3\"]", "[\"\\ud800\"]", "[01]",
        "[NaN]", "['a']", "[tru]", "{\"a\":1,}", std::string("[\"a\0b\"]", 7), deep, deep + std::string(deep.size(), ']'),
        std::string("123\0", 4), std::string("[1]\0garbage", 11), std::string("\0", 1),
        std::string(JSONSerialization::MaximumLength - 1, ' ') + "[1]",
    };
    for (const std::string& text : bad) {
        Error error;
        // With fragments allowed, "123" followed by NUL must fail for the NUL and not for lacking
        // a container.
        const Value v = JSONSerialization::JSONObjectWithData(text, JSONSerialization::ReadingFragmentsAllowed, &error);
        EXPECT_TRUE(v.isNull()) << text.substr(0, 20);
        EXPECT_TRUE(error) << text.substr(0, 20);
        EXPECT_EQ(error.code(), SerializationReadCorruptError);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    // The limit is inclusive: exactly MaximumDepth arrays are read, one more is refused.
    const std::string justDeepEnough = std::string(JSONSerialization::MaximumDepth, '[') +
                                       std::string(JSONSerialization::MaximumDepth, ']');
    EXPECT_TRUE(JSONSerialization::JSONObjectWithData(justDeepEnough).isArray());
}

TEST(JSONSerialization, WhatIsReadAtTheDeepestNestingIsWrittenBack) {
    const int depth = JSONSerialization::MaximumDepth;
    // A scalar innermost adds no level, so "1" still fits inside the full number of arrays.
    for (const std::string inner : {"", "1", "{\"a\":\"b\"}"}) {
        // An object innermost counts as one of the containers.
        const int arrays = inner.starts_with("{") ? depth - 1 : depth;
        const std::string text = std::string(arrays, '[') + inner + std::string(arrays, ']');
        Error error;
        const Value v = JSONSerialization::JSONObjectWithData(text, 0, &error);
        ASSERT_FALSE(error) << inner << ": " << error.description();
        EXPECT_EQ(JSONSerialization::dataWithJSONObject(v, 0, &error), text) << inner;
        EXPECT_FALSE(error) << inner << ": " << error.description();
    }
    Value tooDeep = 1;
    // The <= makes depth + 1 passes, one array more than the limit.
    for (int i = 0; i <= depth; ++i) tooDeep = Value::array({tooDeep});
    EXPECT_FALSE(JSONSerialization::isValidJSONObject(tooDeep));
}

}  // namespace
}  // namespace base
