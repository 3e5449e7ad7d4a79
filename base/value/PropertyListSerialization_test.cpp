#include "base/value/PropertyListSerialization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace base {
namespace {

Value everyKind(Date date) {
    Data bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return Value::dictionary({
        {"bool", true},
        {"false", false},
        {"one", 1},
        {"oneReal", 1.0},
        {"max", INT64_MAX},
        {"min", INT64_MIN},
        {"minusOne", -1},
        {"tenth", 0.1},
        {"tiny", 1e-300},
        {"text", "ü€😀 <&> \"quoted\"\n\ttab"},
        {"empty", ""},
        {"data", Value(bytes)},
        {"noData", Value(Data{})},
        {"date", date},
        {"list", Value::array({1, "two", Value::array({}), Value::dictionary({{"deep", Value::array({false})}})})},
        {"dict", Value::dictionary()},
        {"ünïcode key", "v"},
    });
}

TEST(PropertyListSerialization, BinaryRoundTripKeepsEveryKind) {
    const Value v = everyKind(Date(1700000000.25));
    Error error;
    const Data bytes = PropertyListSerialization::dataWithPropertyList(v, PropertyListFormat::Binary, &error);
    ASSERT_FALSE(error) << error.description();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");

    PropertyListFormat format = PropertyListFormat::XML;
    const Value back = PropertyListSerialization::propertyListWithData(bytes, &format, &error);
    ASSERT_FALSE(error) << error.description();
    EXPECT_EQ(format, PropertyListFormat::Binary);
    EXPECT_EQ(back, v) << back.description();
    EXPECT_TRUE(back["bool"].isBoolean());
    EXPECT_TRUE(back["one"].isInteger());
    EXPECT_TRUE(back["oneReal"].isReal());
}

TEST(PropertyListSerialization, XMLRoundTripKeepsEveryKindAndWholeSecondDates) {
    const Value v = everyKind(Date(1700000000));
    Error error;
    const Data bytes = PropertyListSerialization::dataWithPropertyList(v, PropertyListFormat::XML, &error);
    ASSERT_FALSE(error) << error.description();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("<key>oneReal</key>"), std::string::npos);
    EXPECT_NE(text.find("<date>2023-11-14T22:13:20Z</date>"), std::string::npos) << text;

    PropertyListFormat format = PropertyListFormat::Binary;
    const Value back = PropertyListSerialization::propertyListWithData(bytes, &format, &error);
    ASSERT_FALSE(error) << error.description();
    EXPECT_EQ(format, PropertyListFormat::XML);
    EXPECT_EQ(back, v) << back.description();

    // XML keeps whole seconds, rounding down, before 1970 too.
    for (double seconds : {1700000000.75, -0.5}) {
        const Data d = PropertyListSerialization::dataWithPropertyList(Value::array({Date(seconds)}), PropertyListFormat::XML);
        EXPECT_EQ(PropertyListSerialization::propertyListWithData(d)[0].asDate().timeIntervalSince1970(), std::floor(seconds));
    }
}

TEST(PropertyListSerialization, ReadsHandWrittenXML) {
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>frames</key><dict><key>a.png</key><dict><key>rotated</key><false/><key>frame</key><string>{{0,0},{8,8}}</string></dict></dict>
  <key>metadata</key><dict><key>format</key><integer>2</integer><key>scale</key><real>0.5</real></dict>
</dict></plist>)";
    const Value v = PropertyListSerialization::propertyListWithData(std::string_view(text));
    EXPECT_EQ(v["frames"]["a.png"]["frame"], Value("{{0,0},{8,8}}"));
    EXPECT_EQ(v["frames"]["a.png"]["rotated"], Value(false));
    EXPECT_EQ(v["metadata"]["format"], Value(2));
    EXPECT_EQ(v["metadata"]["scale"], Value(0.5));
}

TEST(PropertyListSerialization, TopLevelKeysComeInWrittenOrder) {
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Rainbow</key><dict/><key>Common</key><dict><key>b</key><true/><key>a</key><true/></dict>
  <key>Dragon</key><dict/><key>Rainbow</key><dict/>
</dict></plist>)";
    EXPECT_EQ(PropertyListSerialization::topLevelKeysInWrittenOrder(text),
              (std::vector<std::string>{"Rainbow", "Common", "Dragon"}));
    EXPECT_TRUE(PropertyListSerialization::topLevelKeysInWrittenOrder("<plist><array/></plist>").empty());
    EXPECT_TRUE(PropertyListSerialization::topLevelKeysInWrittenOrder("not a list").empty());
    EXPECT_TRUE(PropertyListSerialization::topLevelKeysInWrittenOrder("").empty());
}

struct Probe : Object {};

TEST(PropertyListSerialization, WritingRefusesWhatAPropertyListCannotHold) {
    const Value refused[] = {
        Value(),
        Value::array({nullptr}),
        Value::array({Value(make<Probe>())}),
        Value::array({Value::unsignedInteger(UINT64_MAX)}),
        Value::array({Date(-2.5e9)}),
        Value::array({Date(4e9)}),
        Value::array({Value(std::string("a\0b", 3))}),
        Value::array({"\xff"}),
        Value::dictionary({{"\xc3", 1}}),
    };
    for (const Value& v : refused) {
        for (PropertyListFormat format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
            Error error;
            EXPECT_TRUE(PropertyListSerialization::dataWithPropertyList(v, format, &error).empty()) << v.description();
            EXPECT_EQ(error.code(), SerializationWriteInvalidError) << v.description();
        }
        EXPECT_FALSE(PropertyListSerialization::propertyListIsValid(v));
    }
}

TEST(PropertyListSerialization, MalformedInputGivesAnErrorAndNull) {
    std::vector<std::string> bad = {
        "", "garbage", "bplist00", "bplist00garbage-garbage-garbage-garbage",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1",
        "<plist><array><integer>1</integer></dict></plist>",
    };
    const size_t refusedOutright = bad.size();
    // Every prefix of a good binary list, and the list with single bytes changed.
    const Data good = PropertyListSerialization::dataWithPropertyList(everyKind(Date(0)), PropertyListFormat::Binary);
    for (size_t n = 1; n < good.size(); n += 7) bad.emplace_back(good.begin(), good.begin() + n);
    for (size_t i = 8; i < good.size(); i += 13) {
        std::string changed(good.begin(), good.end());
        changed[i] = static_cast<char>(changed[i] ^ 0xA5);
        bad.push_back(changed);
    }
    for (const std::string& text : bad) {
        Error error;
        const Value v = PropertyListSerialization::propertyListWithData(text, nullptr, &error);
        // A changed byte may still leave a valid list; what matters is a clear answer and no crash.
        if (v.isNull()) {
            EXPECT_EQ(error.code(), SerializationReadCorruptError);
        } else {
            EXPECT_FALSE(error);
        }
    }
    for (size_t i = 0; i < refusedOutright; ++i) {
        Error error;
        EXPECT_TRUE(PropertyListSerialization::propertyListWithData(bad[i], nullptr, &error).isNull()) << bad[i];
        EXPECT_TRUE(error) << bad[i];
    }
}

// The property-list library aborts the process on such strings; they must come back as errors.
TEST(PropertyListSerialization, StringsHoldingNulAreRefusedNotFatal) {
    // Writes the value and turns its first "@" into U+0000.
    auto withNul = [](const Value& v, PropertyListFormat format, bool utf16 = false) {
        Data d = PropertyListSerialization::dataWithPropertyList(v, format);
        std::string s(d.begin(), d.end());
        const size_t at = utf16 ? s.find(std::string("\0@", 2)) + 1 : s.find('@');
        EXPECT_LT(at, s.size());
        s[at] = '\0';
        return s;
    };
    const std::string cases[] = {
        withNul(Value::array({"a@b"}), PropertyListFormat::Binary),
        withNul(Value::dictionary({{"k@y", 1}}), PropertyListFormat::Binary),
        withNul(Value::array({"\u00fc@\u00fc"}), PropertyListFormat::Binary, true),  // stored as UTF-16
        withNul(Value::array({"a@b"}), PropertyListFormat::XML),
        "<plist><array><string>a&#0;b</string></array></plist>",
        "<plist><dict><key>a&#x00;b</key><true/></dict></plist>",
    };
    for (const std::string& text : cases) {
        Error error;
        EXPECT_TRUE(PropertyListSerialization::propertyListWithData(text, nullptr, &error).isNull());
        EXPECT_EQ(error.code(), SerializationReadCorruptError);
    }
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(
                  std::string_view("<plist><array><string>a&#10;&#65;&#x42;</string></array></plist>")),
              Value::array({"a\nAB"}));
}

TEST(PropertyListSerialization, NestingDeeperThanTheLimitIsRefused) {
    Value deep = 1;
    for (int i = 0; i < PropertyListSerialization::MaximumDepth; ++i) deep = Value::array({deep});
    Error error;
    EXPECT_TRUE(PropertyListSerialization::dataWithPropertyList(deep, PropertyListFormat::Binary, &error).empty());
    EXPECT_TRUE(error);

    std::string xml = "<plist>";
    for (int i = 0; i <= PropertyListSerialization::MaximumDepth; ++i) xml += "<array>";
    for (int i = 0; i <= PropertyListSerialization::MaximumDepth; ++i) xml += "</array>";
    xml += "</plist>";
    error = Error();
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(xml, nullptr, &error).isNull());
    EXPECT_TRUE(error);
}

}  // namespace
}  // namespace base
