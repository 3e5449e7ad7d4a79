/*
 * Checks the property list reader and writer from outside, through the class's public static
 * functions alone. Round trips build a Value, write it, read the bytes back and compare. Refusal
 * tests run a table of inputs and look at the null Value or empty data together with the error
 * code or message. Lists the writer would not produce, such as cycles, shared objects and far
 * dates, are assembled byte by byte with binaryList, ref and dateObject, which must agree on how
 * wide a reference is. No state is shared between tests. Several tests reuse one Error, and where
 * an earlier step left it set it is cleared before the next expected failure.
 */
#include "base/value/PropertyListSerialization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace base {
namespace {

// The shared sample for the round trips and for the damaged input test. It puts near misses side
// by side: true beside 1 beside 1.0, empty text, data, array and dictionary, both ends of the
// 64-bit range, and a key outside ASCII. The date is a parameter because XML keeps whole seconds
// only, so each caller passes one that its format can return exactly.
Value everyKind(Date date) {
    Data bytes;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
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
    // A quarter second has an exact binary fraction, so the date can be compared with == after the
    // trip. A tenth would bring rounding into the comparison.
    const Value v = everyKind(Date(1700000000.25));
    Error error;
    const Data bytes = PropertyListSerialization::dataWithPropertyList(v, PropertyListFormat::Binary, &error);
    ASSERT_FALSE(error) << error.description();
    // Fatal on purpose: the next line takes eight bytes from the start and must not run on a
    // shorter result.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");

    // Starts as the other format, so the check below passes only if the reader really stored
    // Binary here.
    PropertyListFormat format = PropertyListFormat::XML;
    const Value back = PropertyListSerialization::propertyListWithData(bytes, &format, &error);
    ASSERT_FALSE(error) << error.description();
    EXPECT_EQ(format, PropertyListFormat::Binary);
    EXPECT_EQ(back, v) << back.description();
    // The kinds are checked one by one as well, so that the test does not depend on how Value's ==
    // treats true, 1 and 1.0.
    EXPECT_TRUE(back["bool"].isBoolean());
    EXPECT_TRUE(back["one"].isInteger());
    EXPECT_TRUE(back["oneReal"].isReal());
}

TEST(PropertyListSerialization, XMLRoundTripKeepsEveryKindAndWholeSecondDates) {
    // 1700000000 is a whole second, 2023-11-14T22:13:20Z, so nothing is rounded away and the
    // result can equal the input.
    const Value v = everyKind(Date(1700000000));
    Error error;
    const Data bytes = PropertyListSerialization::dataWithPropertyList(v, PropertyListFormat::XML, &error);
    ASSERT_FALSE(error) << error.description();
    const std::string text(bytes.begin(), bytes.end());
    // The key is sought in the raw text to show that readable XML came out, which the round trip
    // alone would not prove.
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
        // std::floor gives 1700000000 for the first value and -1 for -0.5. Cutting off the
        // fraction would give 0 for the second, so the negative case is what tells rounding down
        // from rounding towards zero.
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
    // The braces are plain text to the reader: the frame comes back as a string, not as numbers.
    EXPECT_EQ(v["frames"]["a.png"]["frame"], Value("{{0,0},{8,8}}"));
    EXPECT_EQ(v["frames"]["a.png"]["rotated"], Value(false));
    EXPECT_EQ(v["metadata"]["format"], Value(2));
    EXPECT_EQ(v["metadata"]["scale"], Value(0.5));
}

TEST(PropertyListSerialization, TopLevelKeysComeInWrittenOrder) {
    // Rainbow appears twice and must be listed once, at its first place. The keys b and a sit one
    // level down and must not show up. Sorted order would be Common, Dragon, Rainbow, so the
    // expected result cannot come from the dictionary's own order.
    const char* text = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Rainbow</key><dict/><key>Common</key><dict><key>b</key><true/><key>a</key><true/></dict>
  <key>Dragon</key><dict/><key>Rainbow</key><dict/>
</dict></plist>)";
    EXPECT_EQ(PropertyListSerialization::topLevelKeysInWrittenOrder(text),
              (std::vector<std::string>{"Rainbow", "Common", "Dragon"}));
    EXPECT_TRUE(PropertyListSerialization::topLevelKeysInWrittenOrder("<plist><array/></plist>").empty());
    // Unreadable and empty input give an empty list just as an array on top does; the function has
    // no error to tell these apart.
    EXPECT_TRUE(PropertyListSerialization::topLevelKeysInWrittenOrder("not a list").empty());
    EXPECT_TRUE(PropertyListSerialization::topLevelKeysInWrittenOrder("").empty());
}

// An Object with nothing added, used to put an object into a Value.
struct Probe : Object {};

TEST(PropertyListSerialization, WritingRefusesWhatAPropertyListCannotHold) {
    // One case for each kind of refusal, mostly inside an array or dictionary so that the check
    // has to go below the top. The NUL string is built with an explicit length, since a plain
    // literal would end at "a". The byte FF occurs nowhere in UTF-8, and C3 opens a two-byte
    // sequence that the key does not finish.
    const Value refused[] = {
        Value(),
        Value::array({nullptr}),
        Value::array({Value(make<Probe>())}),
        Value::array({Value::unsignedInteger(UINT64_MAX)}),
        Value::array({Date(std::numeric_limits<double>::infinity())}),
        Value::array({Date(std::numeric_limits<double>::quiet_NaN())}),
        Value::array({Value(std::string("a\0b", 3))}),
        Value::array({"\xff"}),
        Value::dictionary({{"\xc3", 1}}),
    };
    for (const Value& v : refused) {
        for (PropertyListFormat format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
            // A fresh Error for each format, so a code left by the previous write cannot satisfy
            // the check.
            Error error;
            EXPECT_TRUE(PropertyListSerialization::dataWithPropertyList(v, format, &error).empty()) << v.description();
            EXPECT_EQ(error.code(), SerializationWriteInvalidError) << v.description();
        }
        // Uses the default format, Binary, so this also shows that the validity check and the
        // writer agree on these values.
        EXPECT_FALSE(PropertyListSerialization::propertyListIsValid(v));
    }
}

TEST(PropertyListSerialization, MalformedInputGivesAnErrorAndNull) {
    std::vector<std::string> bad = {
        "", "garbage", "bplist00", "bplist00garbage-garbage-garbage-garbage",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1",
        "<plist><array><integer>1</integer></dict></plist>",
        // A second value after the first, beside it or in a second list.
        "<plist><integer>1</integer><integer>2</integer></plist>",
        "<?xml version=\"1.0\"?><plist><array><string>a</string></array><!-- x --><dict/></plist>",
        "<plist><dict><key>a</key><true/></dict></plist>\n<plist><string>b</string></plist>",
        "<string>a</string><string>b</string>",
    };
    // Remembers how many entries are bad by construction. The ones appended below may include a
    // list that still reads, so only the entries before this index are required to fail.
    const size_t refusedOutright = bad.size();
    // Every prefix of a good binary list, and the list with single bytes changed.
    const Data good = PropertyListSerialization::dataWithPropertyList(everyKind(Date(0)), PropertyListFormat::Binary);
    // Cuts the list at 1, 8, 15 and so on. The cut at 8 leaves the bare header, and the later ones
    // lose the end of the list, where a binary list keeps its trailer.
    for (size_t n = 1; n < good.size(); n += 7) bad.emplace_back(good.begin(), good.begin() + n);
    // Starts at 8 to leave the "bplist00" header whole, so the changed bytes still reach the
    // binary reader instead of being turned away as an unknown format.
    for (size_t i = 8; i < good.size(); i += 13) {
        std::string changed(good.begin(), good.end());
        // A XOR with a value other than zero changes the byte whatever it was, so no entry is an
        // accidental copy of the good list.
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
    // The stricter pass: these entries must come back null with an error, while the loop above
    // only asks that the Value and the error agree.
    for (size_t i = 0; i < refusedOutright; ++i) {
        Error error;
        EXPECT_TRUE(PropertyListSerialization::propertyListWithData(bad[i], nullptr, &error).isNull()) << bad[i];
        EXPECT_TRUE(error) << bad[i];
    }
}

TEST(PropertyListSerialization, XMLRealsReadAsWrittenOrAreRefused) {
    // An exponent too large for a double reads as infinity and is not refused, and hexadecimal is
    // taken. A number followed by anything but blanks is refused, as are blanks alone, two signs
    // and a bare 0x.
    const struct {
        const char* text;
        std::optional<double> value;  // none: refused
    } cases[] = {
        {"1.5", 1.5},   {" -2.5e3\n", -2500}, {"+0.25", 0.25}, {"1E+2", 100},  {"0x10", 16}, {".5", 0.5},
        {"1e400", INFINITY}, {"-infinity", -INFINITY}, {"+inf", INFINITY}, {"12abc", std::nullopt}, {"abc", std::nullopt},
        {"", std::nullopt}, {"  ", std::nullopt}, {"1.5 2", std::nullopt}, {"+-1", std::nullopt}, {"0x", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string xml = std::string("<plist><array><real>") + c.text + "</real></array></plist>";
        Error error;
        const Value v = PropertyListSerialization::propertyListWithData(xml, nullptr, &error);
        // Tests whether an expected value is present, not whether it differs from zero. The array
        // check is fatal because the next line indexes into the result.
        if (c.value) {
            ASSERT_TRUE(v.isArray()) << c.text << ": " << error.localizedDescription();
            EXPECT_EQ(v[0].doubleValue(), *c.value) << c.text;
        } else {
            EXPECT_TRUE(v.isNull()) << c.text;
            EXPECT_NE(error.localizedDescription().find("a real that is not a number"), std::string::npos) << c.text;
        }
    }
    Error error;
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(std::string("<plist><real/></plist>"), nullptr, &error).isNull());
    // NaN has a line of its own because it equals nothing, itself included, so the table's ==
    // comparison could not check it.
    EXPECT_TRUE(std::isnan(PropertyListSerialization::propertyListWithData(std::string("<plist><real>nan</real></plist>")).doubleValue()));
}

TEST(PropertyListSerialization, XMLDataReadsAsWrittenOrIsRefused) {
    // Blanks may stand anywhere, even within a group of four. Padding ends its group but not the
    // data: "Zm9vYg==Zg==" gives "foob" and then "f". A group left short, padding in the wrong
    // place, the "-" and "_" of the URL alphabet and character references are refused; "&#90;"
    // stands for Z, yet it does not count as one here.
    const struct {
        const char* text;
        std::optional<std::string> bytes;  // none: refused
    } cases[] = {
        {"", ""},           {"Zg==", "f"},      {"Zm9vYg==", "foob"},     {"\n\tZm9v\n\tYmFy\n", "foobar"},
        {"Zm9 vYm Fy", "foobar"}, {"Zm9vYg==Zg==", "foobf"}, {"Zm8=", "fo"},
        {"Zg", std::nullopt}, {"Zg=", std::nullopt}, {"Zm9vYg", std::nullopt}, {"Z", std::nullopt},
        {"=Zm9v", std::nullopt}, {"Zm9v=", std::nullopt}, {"Zm=9v", std::nullopt}, {"Z===", std::nullopt},
        {"Zm9v!Yg==", std::nullopt}, {"Zm9v-_", std::nullopt}, {"&#90;g==", std::nullopt}, {"!!!!", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string xml = std::string("<plist><array><data>") + c.text + "</data></array></plist>";
        Error error;
        const Value v = PropertyListSerialization::propertyListWithData(xml, nullptr, &error);
        // The first case expects an empty string, which is still a present value, so empty data
        // must be accepted and not taken for a refusal.
        if (c.bytes) {
            ASSERT_TRUE(v.isArray()) << c.text << ": " << error.localizedDescription();
            EXPECT_EQ(std::string(v[0].asData().begin(), v[0].asData().end()), *c.bytes) << c.text;
        } else {
            EXPECT_TRUE(v.isNull()) << c.text;
            EXPECT_NE(error.localizedDescription().find("data that is not base64"), std::string::npos) << c.text;
        }
    }
}

TEST(PropertyListSerialization, XMLDictionaryKeyWithoutAValueIsRefused) {
    // Blanks inside an end tag must not hide the missing value, and a key in a nested dictionary
    // counts too. On the readable side, a key element inside an array needs no value, and tags
    // within CDATA or a comment must not be taken for the end of the dictionary or for another
    // key.
    const struct {
        const char* xml;
        bool readable;
    } cases[] = {
        {"<plist><dict><key>a</key></dict></plist>", false},
        {"<plist><dict><key>a</key><integer>1</integer><key>b</key></dict></plist>", false},
        {"<plist><array><dict><key>a</key><dict><key>b</key></dict></dict></array></plist>", false},
        {"<plist><dict><key>a</key><dict/><key>b</key>\n\t</dict ></plist>", false},
        {"<?xml version=\"1.0\"?><!DOCTYPE plist><plist><dict><key>a</key><dict/><key>b</key><array><key>c</key>"
         "</array><key>d</key><true/></dict></plist>", true},
        {"<plist><dict><key>a</key><string><![CDATA[</dict>]]></string><!-- <key>x</key> --></dict></plist>", true},
        {"<plist><dict><key>a</key><dict><key>b</key><integer>1</integer></dict></dict></plist>", true},
    };
    for (const auto& c : cases) {
        Error error;
        const Value v = PropertyListSerialization::propertyListWithData(std::string(c.xml), nullptr, &error);
        EXPECT_EQ(!v.isNull(), c.readable) << c.xml << ": " << error.localizedDescription();
        if (!c.readable) {
            EXPECT_NE(error.localizedDescription().find("a key without a value"), std::string::npos) << c.xml;
        }
    }
}

// The property-list library aborts the process on such strings; they must come back as errors.
TEST(PropertyListSerialization, StringsHoldingNulAreRefusedNotFatal) {
    // Writes the value and turns its first "@" into U+0000.
    auto withNul = [](const Value& v, PropertyListFormat format, bool utf16 = false) {
        // The list is written with an ordinary character first because the writer refuses U+0000.
        // Swapping one byte afterwards leaves the lengths and offsets in a binary list correct, so
        // the NUL is the only thing wrong with it.
        Data d = PropertyListSerialization::dataWithPropertyList(v, format);
        std::string s(d.begin(), d.end());
        // In big-endian UTF-16 "@" is the pair 00 40. The search finds the pair and the added 1
        // steps to its second byte; zeroing that makes 00 00, which is U+0000.
        const size_t at = utf16 ? s.find(std::string("\0@", 2)) + 1 : s.find('@');
        // Guards the helper itself: if the writer stored the text in another form, no "@" would be
        // found and the case would test nothing.
        EXPECT_LT(at, s.size());
        s[at] = '\0';
        return s;
    };
    // NUL arrives here as a raw byte in both formats, as a UTF-16 unit, and as the decimal and
    // hexadecimal references &#0; and &#x00;, in strings as well as keys.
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
    // The counterpart to the refusals: other character references still work. &#10; is a newline,
    // &#65; is A and &#x42; is B.
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(
                  std::string_view("<plist><array><string>a&#10;&#65;&#x42;</string></array></plist>")),
              Value::array({"a\nAB"}));
}

// A damaged byte in a stored string must not make the whole list impossible to write back (a
// preferences file that could then never be saved again): malformed UTF-8 reads as U+FFFD.
TEST(PropertyListSerialization, MalformedUtf8InStringsAndKeysReadsAsReplacementCharacters) {
    // Both the key and the text carry an "@", so the single replacement below damages a key and a
    // value at once.
    Data binary = PropertyListSerialization::dataWithPropertyList(Value::dictionary({{"k@y", "caf@"}}),
                                                                  PropertyListFormat::Binary);
    // One byte takes the place of one byte, so the stored lengths and offsets still fit. E9 opens
    // a three-byte sequence in UTF-8 but nothing valid follows it, which makes both strings
    // malformed.
    std::replace(binary.begin(), binary.end(), std::uint8_t('@'), std::uint8_t(0xE9));  // one-byte strings
    const std::string cases[] = {
        std::string(binary.begin(), binary.end()),
        "<plist><dict><key>k\xE9y</key><string>caf\xE9</string></dict></plist>",
        "<plist><dict><key>k\xC3y</key><string>caf\xED\xA0\x80</string></dict></plist>",  // cut short, a surrogate
    };
    for (const std::string& text : cases) {
        Error error;
        const Value v = PropertyListSerialization::propertyListWithData(text, nullptr, &error);
        ASSERT_FALSE(error) << error.description();
        // Only the start and the end of the text are compared. The encoded surrogate ED A0 80 is
        // three bad bytes, and the test leaves open whether they become one replacement character
        // or several.
        EXPECT_EQ(v["k\uFFFDy"].asString().substr(0, 3), "caf") << v.description();
        EXPECT_TRUE(v["k\uFFFDy"].asString().ends_with("\uFFFD")) << v.description();
        EXPECT_TRUE(PropertyListSerialization::propertyListIsValid(v)) << v.description();
        EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(v, PropertyListFormat::Binary).empty());
    }
}

TEST(PropertyListSerialization, NestingDeeperThanTheLimitIsRefused) {
    Value deep = 1;
    // Wraps the integer in 512 arrays. With the integer itself that is 513 levels, one more than
    // MaximumDepth allows.
    for (int i = 0; i < PropertyListSerialization::MaximumDepth; ++i) deep = Value::array({deep});
    Error error;
    EXPECT_TRUE(PropertyListSerialization::dataWithPropertyList(deep, PropertyListFormat::Binary, &error).empty());
    EXPECT_TRUE(error);

    std::string xml = "<plist>";
    // The <= makes 513 arrays, so the text is too deep even though the innermost array is empty.
    // The second loop closes them all, which leaves depth as the only reason to refuse.
    for (int i = 0; i <= PropertyListSerialization::MaximumDepth; ++i) xml += "<array>";
    for (int i = 0; i <= PropertyListSerialization::MaximumDepth; ++i) xml += "</array>";
    xml += "</plist>";
    // The write above left an error behind; without this reset the last check would pass even if
    // reading reported nothing.
    error = Error();
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(xml, nullptr, &error).isNull());
    EXPECT_TRUE(error);
}

// A binary list written by hand: objects in order, the first one on top, references one byte wide
// when there are fewer than 256 objects and four bytes otherwise.
std::string binaryList(const std::vector<std::string>& objects) {
    // Must follow the same rule as ref, which writes the references inside the objects. If the two
    // differed, the reader would split the references at the wrong places.
    const size_t refSize = objects.size() < 256 ? 1 : 4;
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string& o : objects) {
        // Taken before the object is appended, so it is the object's distance from the start of
        // the file, header included. The first object is therefore at 8.
        offsets.push_back(out.size());
        out += o;
    }
    const std::uint64_t table = out.size();
    for (std::uint64_t at : offsets)
        for (int i = 3; i >= 0; --i) out += static_cast<char>(at >> (8 * i));
    // The fixed 32-byte trailer at the end of a binary list. Byte 6 is the width of an offset,
    // byte 7 the width of a reference, bytes 8 to 15 the object count and 24 to 31 the position of
    // the offset table, high byte first. Bytes 16 to 23 hold the index of the top object and stay
    // zero, which makes the first object the top.
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = static_cast<char>(refSize);
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<char>(static_cast<std::uint64_t>(objects.size()) >> (8 * (7 - i)));
        trailer[24 + i] = static_cast<char>(table >> (8 * (7 - i)));
    }
    return out + trailer;
}

// Encodes one object reference, high byte first. The count must be the number of objects in the
// finished list, since it decides the width: ref(1, 2) is the single byte 01, while ref(1, 522) is
// 00 00 00 01.
std::string ref(size_t index, size_t count) {
    std::string out;
    for (int i = count < 256 ? 0 : 3; i >= 0; --i) out += static_cast<char>(index >> (8 * i));
    return out;
}

// Builds a date object: the marker 33, then the eight bytes of a double, high byte first. The
// argument counts seconds from 2001, whereas Date counts from 1970, so callers move between the
// two with epoch2001.
std::string dateObject(double since2001) {
    std::uint64_t bits;
    // Copies the bits of the double unchanged; a cast to an integer would convert the number and
    // lose its fraction.
    std::memcpy(&bits, &since2001, 8);
    std::string out = "\x33";
    for (int i = 7; i >= 0; --i) out += static_cast<char>(bits >> (8 * i));
    return out;
}

TEST(PropertyListSerialization, BinaryDatesKeepTheirSignFractionAndRange) {
    constexpr double epoch2001 = 978307200.0;
    for (double since2001 : {-1.5, -0.25, 0.75, -1e10, 3e9, 1e11}) {
        Error error;
        // The first object is an array of one (A1) whose reference 01 names the date that follows
        // it. This bypasses the writer, so reading is tested on its own.
        const Value v = PropertyListSerialization::propertyListWithData(binaryList({"\xA1\x01", dateObject(since2001)}),
                                                                        nullptr, &error);
        ASSERT_FALSE(error) << since2001 << ": " << error.description();
        EXPECT_EQ(v[0].asDate().timeIntervalSince1970(), epoch2001 + since2001) << since2001;
    }
    // What we write comes back exactly, fractions before 2001 included.
    for (double seconds : {epoch2001 - 1.5, epoch2001 - 0.25, -1e9 + 0.5}) {
        const Data d = PropertyListSerialization::dataWithPropertyList(Value::array({Date(seconds)}), PropertyListFormat::Binary);
        EXPECT_EQ(PropertyListSerialization::propertyListWithData(d)[0].asDate().timeIntervalSince1970(), seconds);
    }
}

// The binary format holds a date as a double: whatever date a binary list was read with, it can be saved again,
// also where one such date shares its stand-in's whole second with an ordinary date or with another such date.
TEST(PropertyListSerialization, BinaryDatesOfAnyRangeAreWrittenBack) {
    constexpr double epoch2001 = 978307200.0;
    // Seconds from 1970, outside the range of 32-bit seconds from 2001 on both sides. The last one
    // misses the lower end by half a second, which catches a range check made after rounding.
    const double far[] = {-1e10, -2.5e9, 4e9, 1e11, 1e300, epoch2001 + INT32_MIN - 0.5};
    // Six dates in seconds from 2001. INT32_MIN and INT32_MIN + 0.5 lie just inside the range and
    // share one whole second, INT32_MIN - 0.5 lies just outside, and -1e10 appears twice, so equal
    // far dates have to survive as separate entries too.
    const std::string list = binaryList({"\xA6\x01\x02\x03\x04\x05\x06", dateObject(far[0]), dateObject(far[5] - epoch2001),
                                         dateObject(INT32_MIN), dateObject(INT32_MIN + 0.5), dateObject(far[0]),
                                         dateObject(1e11)});
    Error error;
    const Value read = PropertyListSerialization::propertyListWithData(list, nullptr, &error);
    ASSERT_FALSE(error) << error.description();
    ASSERT_EQ(read.size(), 6u);
    Value::Array dates = read.asArray();
    for (double seconds : far) dates.push_back(Date(seconds));
    // 1.25 seconds above the lower end of the range. It has to come back as itself and not be
    // mistaken for one of the far dates around it.
    dates.push_back(Date(epoch2001 + INT32_MIN + 1.25));  // an ordinary date beside the stand-ins
    const Value value(dates);
    EXPECT_TRUE(PropertyListSerialization::propertyListIsValid(value));
    const Data written = PropertyListSerialization::dataWithPropertyList(value, PropertyListFormat::Binary, &error);
    ASSERT_FALSE(error) << error.description();
    const Value back = PropertyListSerialization::propertyListWithData(written, nullptr, &error);
    ASSERT_FALSE(error) << error.description();
    // Fatal, because the loop below indexes both arrays with the same counter.
    ASSERT_EQ(back.size(), value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // Allows a few units in the last place, because moving a date between the 1970 and 2001
        // epochs can round a double. The index is printed to show which neighbour was mixed up.
        EXPECT_DOUBLE_EQ(back[i].asDate().timeIntervalSince1970(), value[i].asDate().timeIntervalSince1970()) << i;
    }

    // XML keeps whole seconds from 2001 in 32 bits: there such a date is still refused.
    const Data xml = PropertyListSerialization::dataWithPropertyList(read, PropertyListFormat::XML, &error);
    EXPECT_TRUE(xml.empty());
    EXPECT_EQ(error.code(), SerializationWriteInvalidError);
}

TEST(PropertyListSerialization, XMLDatesThatWouldWrapAreRefused) {
    // The limits are 978307200 - 2147483648 and 978307200 + 2147483647 seconds from 1970. The
    // first two dates sit exactly on them, the next two one second beyond. The very long years do
    // not fit 32 bits themselves, so they test that the year is not cut down to something that
    // looks valid.
    const struct {
        const char* date;
        bool read;
    } cases[] = {{"1932-12-13T20:45:52Z", true}, {"2069-01-19T03:14:07Z", true},  {"1932-12-13T20:45:51Z", false},
                 {"2069-01-19T03:14:08Z", false}, {"1900-01-01T00:00:00Z", false}, {"9999-12-31T23:59:59Z", false},
                 {"0000-01-01T00:00:00Z", false}, {"666666666666-01-01T00:00:00Z", false},
                 {"-999999999999-12-31T00:00:00Z", false}, {"1234567890123-01-01T00:00:00Z", false}};
    for (const auto& c : cases) {
        const std::string xml = std::string("<plist><array><date>") + c.date + "</date></array></plist>";
        Error error;
        const Value v = PropertyListSerialization::propertyListWithData(xml, nullptr, &error);
        EXPECT_EQ(v.isArray(), c.read) << c.date;
        if (!c.read) {
            EXPECT_EQ(error.code(), SerializationReadCorruptError) << c.date;
        }
    }
}

TEST(PropertyListSerialization, XMLDatesOfAnotherFormAreRefused) {
    // The accepted form is the full date and time with a T between them. Blanks around it are
    // allowed, and a missing Z still reads as UTC. Fractions of a second and other zones are
    // refused, and the day is checked against its month and year: 29 February passes in 2012 and
    // fails in 2010.
    const struct {
        const char* text;
        double read;  // seconds from 1970; NaN: refused
    } cases[] = {
        {"2010-06-15T12:30:45Z", 1276605045},
        {" 2001-01-01T00:00:00Z ", 978307200},
        {"2001-01-01T00:00:00", 978307200},
        {"", NAN},
        {"junk", NAN},
        {"2001-01-01", NAN},
        {"2001-13-01T00:00:00Z", NAN},
        {"2012-02-29T00:00:00Z", 1330473600},
        {"2010-02-29T00:00:00Z", NAN},  // the reader would make it 1 March
        {"2010-04-31T00:00:00Z", NAN},
        {"2001-01-01T24:00:00Z", NAN},
        {"2001-01-01T00:60:00Z", NAN},
        {"2001-01-01 00:00:00Z", NAN},
        {"2001/01/01T00:00:00Z", NAN},
        {"02010-06-15T12:30:45Z", NAN},  // the reader takes four digits for the year and made it 1932
        {"2010-01-01T00:00:00+05:00", NAN},  // the reader drops the zone: five hours off
        {"2010-01-01T00:00:00-0800", NAN},
        {"2010-01-01T00:00:00Zjunk", NAN},
        {"2010-01-01T00:00:00.5Z", NAN},
    };
    for (const auto& c : cases) {
        const std::string xml = std::string("<plist><array><date>") + c.text + "</date></array></plist>";
        Error error;
        const Value v = PropertyListSerialization::propertyListWithData(xml, nullptr, &error);
        // A refusal is marked with NaN, which has to be tested with isnan because a comparison
        // with == would be false even for two NaNs.
        if (std::isnan(c.read)) {
            EXPECT_TRUE(v.isNull()) << c.text << " read as " << v.description();
            EXPECT_EQ(error.code(), SerializationReadCorruptError) << c.text;
        } else {
            EXPECT_EQ(v[0].asDate().timeIntervalSince1970(), c.read) << c.text;
        }
    }
}

TEST(PropertyListSerialization, TagsInsideCommentsAndCDataAreLeftAlone) {
    const std::string xml =
        "<plist><array><!-- <integer>x</integer> <date>junk</date> --><integer>010</integer>"
        "<string><![CDATA[<integer>007</integer> <date>xx</date>]]></string></array></plist>";
    Error error;
    const Value v = PropertyListSerialization::propertyListWithData(xml, nullptr, &error);
    ASSERT_FALSE(v.isNull()) << error.localizedDescription();
    // The comment before it held an integer and a date that would both be refused, so getting this
    // far shows they were skipped. 010 is read as decimal 10, not as octal 8.
    EXPECT_EQ(v[0].intValue(), 10);
    EXPECT_EQ(v[1].asString(), "<integer>007</integer> <date>xx</date>");

    // Nesting is counted on markup alone: end tags in a string make no room for deeper arrays after it, and start
    // tags in a comment are no nesting.
    std::string ends, starts;
    // 200000 tags of each kind. If the end tags inside the CDATA were counted, the depth would
    // fall to about -200000, the start tags after it would only bring it back to around zero, and
    // the limit would not be noticed.
    for (int i = 0; i < 200000; ++i) ends += "</array>", starts += "<array>";
    // The arrays are left open, so the text is malformed as well. The check below asks for the
    // nesting message, which shows that depth is what stopped the read.
    const std::string deep = "<plist><array><string><![CDATA[" + ends + "]]></string>" + starts + "</plist>";
    error = Error();
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(deep, nullptr, &error).isNull());
    EXPECT_NE(error.localizedDescription().find("nesting"), std::string::npos) << error.description();
    // "<array>" is seven characters long, so this takes exactly 600 start tags, more than the 512
    // allowed if they counted.
    const std::string commented = "<plist><array><!-- " + starts.substr(0, 7 * 600) + " --></array></plist>";
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(commented).isArray());
}

TEST(PropertyListSerialization, XMLIntegersReadAsWrittenOrAreRefused) {
    // Leading zeros do not mean octal. Unsigned values up to 2^64 - 1 are accepted and keep their
    // bits, so the largest reads as -1; 2^64 is refused in decimal and in hexadecimal. On the
    // negative side the limit is INT64_MIN.
    const struct {
        const char* text;
        std::optional<std::int64_t> read;  // none: refused
    } cases[] = {
        {"10", 10},
        {"010", 10},
        {"-007", -7},
        {"000", 0},
        {" +12\n", 12},
        {"0x1F", 31},
        {"-0x10", -16},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"18446744073709551615", -1},  // another writer's unsigned value
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"-99999999999999999999", std::nullopt},
        {"0x10000000000000000", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        // The string beside the integer holds the digits 010 too. It must keep its zero, so
        // whatever is done about leading zeros may touch integers only.
        const std::string xml =
            std::string("<plist><dict><key>n</key><integer>") + c.text + "</integer><key>s</key><string>010</string></dict></plist>";
        Error error;
        const Value v = PropertyListSerialization::propertyListWithData(xml, nullptr, &error);
        // Asks whether a number is expected at all. The "000" case expects 0 and still takes this
        // branch.
        if (c.read) {
            EXPECT_TRUE(v["n"].isInteger()) << c.text;
            EXPECT_EQ(v["n"].integerValue(), *c.read) << c.text;
            EXPECT_EQ(v["s"], Value("010")) << c.text;
        } else {
            EXPECT_TRUE(v.isNull()) << c.text << " read as " << v.description();
            EXPECT_EQ(error.code(), SerializationReadCorruptError) << c.text;
        }
    }
}

TEST(PropertyListSerialization, IntegerAndDateChecksSeeTagsWithBlanksAttributesOrNoText) {
    // The reader takes a start tag with blanks or attributes before its '>', an end tag with blanks before its
    // own, and an empty element: the checks must see those forms too.
    const struct {
        const char* xml;
        std::optional<double> read;  // the first item's number (seconds from 1970 for a date); none: refused
    } cases[] = {
        {"<integer >010</integer>", 10},
        {"<integer\n>-007</integer\n>", -7},
        {"<integer a=\"1\">0100</integer >", 100},
        {"<integer >18446744073709551617</integer>", std::nullopt},
        {"<integer\t>12abc</integer>", std::nullopt},
        {"<integer/>", std::nullopt},
        {"<integer />", std::nullopt},
        {"<date >2010-06-15T12:30:45Z</date >", 1276605045},
        {"<date >5</date>", std::nullopt},
        {"<date a='b'>1900-01-01T00:00:00Z</date>", std::nullopt},
        {"<date/>", std::nullopt},
        {"<integerish>1</integerish>", std::nullopt},  // no element the reader knows, not an integer
    };
    for (const auto& c : cases) {
        // The trailing string shows that reading goes on correctly after an unusual tag, and that
        // its own 010 stays as written.
        const std::string xml = std::string("<plist><array>") + c.xml + "<string>010</string></array></plist>";
        Error error;
        const Value v = PropertyListSerialization::propertyListWithData(xml, nullptr, &error);
        if (c.read) {
            ASSERT_TRUE(v.isArray()) << c.xml << ": " << error.localizedDescription();
            // One table serves both kinds: a date is compared by its seconds from 1970, an integer
            // by its numeric value.
            EXPECT_EQ(v[0].isDate() ? v[0].asDate().timeIntervalSince1970() : v[0].doubleValue(), *c.read) << c.xml;
            EXPECT_EQ(v[1], Value("010")) << c.xml;
        } else {
            EXPECT_TRUE(v.isNull()) << c.xml << " read as " << v.description();
        }
    }
}

TEST(PropertyListSerialization, XMLKeepsNegativeZeroAndCarriageReturnsAndRefusesWhatXMLCannotCarry) {
    // An XML parser turns a raw carriage return, alone or before a newline, into a newline. These
    // therefore come back unchanged only if the writer puts them in another form, in keys as well
    // as in text.
    const Value kept = Value::dictionary({{"zero", -0.0}, {"plain", 0.0}, {"text\rkey", "a\rb\r\nc"}});
    const Data xml = PropertyListSerialization::dataWithPropertyList(kept, PropertyListFormat::XML);
    const Value back = PropertyListSerialization::propertyListWithData(xml);
    EXPECT_EQ(back, kept) << std::string(xml.begin(), xml.end());
    // The comparison above cannot show this, since -0.0 == 0.0 holds for doubles; only the sign
    // bit tells them apart. The plain zero is checked too, so that it does not gain a sign.
    EXPECT_TRUE(std::signbit(back["zero"].doubleValue()));
    EXPECT_FALSE(std::signbit(back["plain"].doubleValue()));
    // A list that holds the stand-in for -0.0 itself keeps that value.
    const Value standIn = Value::array({-std::numeric_limits<double>::denorm_min(), -0.0});
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(
                  PropertyListSerialization::dataWithPropertyList(standIn, PropertyListFormat::XML))[0],
              standIn[0]);

    // U+FFFF, U+FFFE, U+0001 and U+001F are characters that XML 1.0 does not allow, even though
    // their UTF-8 is valid. Only the XML writer may refuse them; the binary format has to return
    // them unchanged.
    for (const char* text : {"\xef\xbf\xbf", "\xef\xbf\xbe", "a\x01", "\x1f"}) {
        Error error;
        EXPECT_TRUE(PropertyListSerialization::dataWithPropertyList(Value::array({text}), PropertyListFormat::XML, &error).empty());
        EXPECT_EQ(error.code(), SerializationWriteInvalidError);
        const Data binary = PropertyListSerialization::dataWithPropertyList(Value::array({text}), PropertyListFormat::Binary);
        EXPECT_EQ(PropertyListSerialization::propertyListWithData(binary), Value::array({text}));
    }
}

TEST(PropertyListSerialization, DeepOrCyclicOrInflatingBinaryListsAreRefusedQuickly) {
    // A chain of arrays, each holding the next, with the integer 1 at the end. The total of arrays
    // + 1 goes to ref so that its width matches what binaryList chooses.
    auto nested = [](size_t arrays) {
        std::vector<std::string> objects;
        for (size_t i = 0; i < arrays; ++i) objects.push_back("\xA1" + ref(i + 1, arrays + 1));
        objects.push_back("\x10\x01");
        return binaryList(objects);
    };
    const int limit = PropertyListSerialization::MaximumDepth;
    Error error;
    // 511 arrays and the integer make 512 levels, the deepest list that still reads. One array
    // more is refused in the loop below.
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(nested(limit - 1), nullptr, &error).isArray())
        << error.description();
    // The first size is just over the limit. With 100000 arrays, a reader that recursed before
    // checking the depth could run out of stack.
    for (size_t arrays : {size_t(limit), size_t(100000)}) {
        error = Error();
        EXPECT_TRUE(PropertyListSerialization::propertyListWithData(nested(arrays), nullptr, &error).isNull());
        EXPECT_NE(error.localizedDescription().find("nesting"), std::string::npos) << error.description();
    }

    // Shared arrays are read once, and levels of [next, next] stand for twice as many values each: whatever walks
    // the value (writing it, comparing it) meets them all. Ten levels read; sixty, 2^60 leaves, are refused.
    auto shared = [](size_t levels) {
        std::vector<std::string> objects;
        // Both references name the same next object, so the file grows by one small object a level
        // while the number of values doubles. Sixty levels take 466 bytes in all.
        for (size_t i = 0; i < levels; ++i) objects.push_back("\xA2" + ref(i + 1, levels + 1) + ref(i + 1, levels + 1));
        objects.push_back("\x10\x07");
        return binaryList(objects);
    };
    // Ten levels stand for 1024 leaves, few enough to write out and compare. This shows that
    // sharing as such is accepted and only the size it unfolds to is refused.
    const Value read = PropertyListSerialization::propertyListWithData(shared(10));
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(
                  PropertyListSerialization::dataWithPropertyList(read, PropertyListFormat::Binary)),
              read);
    error = Error();
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(shared(60), nullptr, &error).isNull());
    EXPECT_NE(error.localizedDescription().find("too large"), std::string::npos) << error.localizedDescription();
    // A shared subtree counts its height wherever it is met: a chain read first within the limit,
    // then met again below 20 more arrays.
    std::vector<std::string> sharedDeep = {"\xA2" + ref(1, 522) + ref(502, 522)};
    // Objects 1 to 500 are the chain and 501 is the integer at its end. Reached from the top's
    // first reference, that makes 502 levels, which is within the limit.
    for (size_t i = 1; i <= 500; ++i) sharedDeep.push_back("\xA1" + ref(i + 1, 522));
    sharedDeep.push_back("\x10\x01");
    // Objects 502 to 521 are the 20 arrays of the second path, and the last one points back to
    // object 1. That path is 1 + 20 + 500 + 1 = 522 levels deep. A reader that remembers the chain
    // as already read without adding its height would let it through.
    for (size_t j = 502; j < 522; ++j) sharedDeep.push_back("\xA1" + ref(j + 1 < 522 ? j + 1 : 1, 522));
    error = Error();
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(binaryList(sharedDeep), nullptr, &error).isNull());
    EXPECT_NE(error.localizedDescription().find("nesting"), std::string::npos) << error.description();

    const std::string cycle = binaryList({"\xA1\x01", "\xA1\x00"});
    error = Error();
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(cycle, nullptr, &error).isNull());
    EXPECT_EQ(error.code(), SerializationReadCorruptError);

    // One long string, or one long piece of data, named by every entry of a large array would be copied for each
    // (data when the value is written).
    std::string refs;
    // With only two objects in the list a reference is one byte, so 4000 entries cost 4000 bytes.
    for (int i = 0; i < 4000; ++i) refs += ref(1, 2);
    // 5F marks a one-byte string and 4F data, both with the length following as an integer object.
    for (const char* marker : {"\x5F", "\x4F"}) {
        // The length is 12 00 10 00 00: a four-byte integer holding 0x100000, which is 1048576 and
        // equals 1 << 20. It needs an explicit size of 5, because its zero bytes would otherwise
        // end the string early.
        const std::string longObject = marker + std::string("\x12\x00\x10\x00\x00", 5) + std::string(1 << 20, 'x');
        error = Error();
        // AF 11 0F A0 is an array whose count follows in two bytes, 0x0FA0 = 4000. A file of about
        // one megabyte would thus unfold to nearly four gigabytes if each entry got its own copy.
        EXPECT_TRUE(PropertyListSerialization::propertyListWithData(binaryList({"\xAF\x11\x0F\xA0" + refs, longObject}),
                                                                    nullptr, &error)
                        .isNull());
        EXPECT_NE(error.localizedDescription().find("too large"), std::string::npos) << error.localizedDescription();
    }
}

}  // namespace
}  // namespace base
