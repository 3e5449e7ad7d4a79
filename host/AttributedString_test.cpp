/*
 * Exercises attributed text at three points: the joining of runs, the trip to HTML and back, and
 * its display in a label and a button. Most import cases go through imported(), which parses the
 * markup and hands the result to describe(), so one short string compares text, run borders and
 * attributes together. The export case compares runs field by field because colours come back
 * rounded. The label and button cases mix plain and attributed setters to show which one wins,
 * then render the view and look at its pixels.
 */
#include "host/AttributedString.h"

#include <gtest/gtest.h>

#include <string>

#include "host/AttributedStringHTML.h"
#include "host/Button.h"
#include "host/Label.h"
#include "host/ViewRenderer.h"
#include "host/testing/GoldenPicture.h"

namespace host {
namespace {

// Works on its own copy and changes one flag, so a run made with bold() differs from a default one
// in weight alone.
TextAttributes bold(TextAttributes a = {}) {
    a.font.bold = true;
    return a;
}

// Every run's text with a short description of its attributes.
std::string describe(const AttributedString& text) {
    std::string out;
    for (const AttributedRun& run : text.runs()) {
        const TextAttributes& a = run.attributes;
        out += "[" + text.string().substr(run.start, run.length) + "|";
        // Only what differs from the defaults is written, so a plain run prints as "[text|]" and
        // an expected string lists just what the markup changed.
        if (a.font.bold) out += "b";
        if (a.font.italic) out += "i";
        if (a.underline) out += "u";
        if (a.strikethrough) out += "s";
        if (a.font.familyName != TextAttributes{}.font.familyName) out += " " + a.font.familyName;
        // The cast drops the fraction: 21.5 would print as 21, so sizes that need their fraction
        // are compared directly instead.
        if (a.font.pointSize != TextAttributes{}.font.pointSize) out += " " + std::to_string(int(a.font.pointSize));
        if (a.foregroundColor != Color::blackColor()) {
            // Adding 0.5 before the cast rounds to the nearest step: a green of 0.5 gives 127.5 +
            // 0.5 and prints 128, where a bare cast would print 127.
            out += " #" + std::to_string(int(a.foregroundColor.red * 255 + 0.5f)) + "," +
                   std::to_string(int(a.foregroundColor.green * 255 + 0.5f)) + "," +
                   std::to_string(int(a.foregroundColor.blue * 255 + 0.5f));
        }
        if (a.backgroundColor) out += " bg";
        out += "]";
    }
    return out;
}

// Keeps two outcomes apart: "none" means no document resulted, while a document without text gives
// the empty string.
std::string imported(const std::string& html) {
    auto text = attributedStringOfHTML(html);
    return text ? describe(*text) : "none";
}

// "Happy " fills positions 0 to 5, "birthday" 6 to 13 and "!" 14. The lookups at 6, 14 and 15
// therefore hit the first position of the bold run, the last position of the text and the one just
// past its end, which has no attributes.
TEST(AttributedString, RunsJoinWhenEqualAndSettersApplyToAll) {
    AttributedString text("Happy ", {});
    // An empty piece must leave no run behind; otherwise describe() would show an extra "[|b]".
    text.append("", bold());
    text.append("birth", bold());
    text.append("day", bold());
    text.append("!", {});
    EXPECT_EQ(text.string(), "Happy birthday!");
    EXPECT_EQ(describe(text), "[Happy |][birthday|b][!|]");
    EXPECT_TRUE(text.attributesAt(6)->font.bold);
    EXPECT_FALSE(text.attributesAt(14)->font.bold);
    EXPECT_EQ(text.attributesAt(15), nullptr);
    // Replacing the font removes the bold that kept the middle run apart. All three are then equal
    // and must merge into one.
    text.setFont(Font::systemFontOfSize(17));
    EXPECT_EQ(describe(text), "[Happy birthday!|]");
}

// The three runs cover what a round trip could lose: characters with a meaning in HTML, whitespace
// that a parser would normally collapse, and letters that take several bytes in UTF-8. Comparing
// the run starts also catches a border that moved while the text stayed the same.
TEST(AttributedStringHTML, ExportReadsBackTheSameRuns) {
    TextAttributes serif;
    serif.font = Font::fontWithName("DejaVu Serif-Italic", 21.5f);
    serif.foregroundColor = Color::colorWithRGBA(0.2f, 0.4f, 0.6f, 0.5f);
    serif.backgroundColor = Color::colorWithRGBA(1, 1, 0, 1);
    serif.underline = serif.strikethrough = true;
    AttributedString text("Cake <for> \"all\" & ", {});
    text.append("two  spaces\nnext line", serif);
    text.append(" ünïcode 🎂", bold());
    auto html = htmlOfAttributedString(text);
    ASSERT_TRUE(html);
    // The whole style is matched, so the order of its properties counts too. Colour channels are
    // written as bytes, 0.2 * 255 = 51 and 0.6 * 255 = 153, while alpha stays a fraction. The
    // italic asked for through the font's name comes out as a style, apart from the family.
    EXPECT_NE(html->find("<span style=\"font-family: 'DejaVu Serif'; font-size: 21.5px; font-weight: normal; "
                         "font-style: italic; color: rgba(51, 102, 153, 0.5); background-color: rgba(255, 255, 0, 1); "
                         "text-decoration: underline line-through\">"),
              std::string::npos)
        << *html;
    auto back = attributedStringOfHTML(*html);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string(), text.string());
    ASSERT_EQ(back->runs().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const TextAttributes &got = back->runs()[i].attributes, &want = text.runs()[i].attributes;
        EXPECT_EQ(back->runs()[i].start, text.runs()[i].start);
        EXPECT_EQ(got.font, want.font);
        // A channel rounded to a byte can be off by up to half a step, hence 0.5 / 255. Alpha is
        // not rounded to a byte and gets its own tolerance.
        EXPECT_NEAR(got.foregroundColor.green, want.foregroundColor.green, 0.5 / 255);
        EXPECT_NEAR(got.foregroundColor.alpha, want.foregroundColor.alpha, 0.001);
        EXPECT_EQ(got.backgroundColor.has_value(), want.backgroundColor.has_value());
        EXPECT_EQ(got.underline, want.underline);
        EXPECT_EQ(got.strikethrough, want.strikethrough);
    }
    // The byte 0xff cannot occur in UTF-8, so export must give nothing rather than a damaged
    // document.
    EXPECT_FALSE(htmlOfAttributedString(AttributedString("bad \xff byte", {})));

    // A family name with a line break or tab in it reads back without them, not with a tag inside.
    TextAttributes odd;
    odd.font.familyName = "Party\n\tSans";
    auto oddBack = attributedStringOfHTML(*htmlOfAttributedString(AttributedString("x", odd)));
    ASSERT_TRUE(oddBack);
    EXPECT_EQ(oddBack->runs().at(0).attributes.font.familyName, "PartySans");
}

TEST(AttributedStringHTML, ImportReadsStyledTextTags) {
    // Each pair is markup and the describe() text it should give. In the long style, 12pt becomes
    // 16 because a point in CSS is 4/3 of a pixel and a pixel is read as one point here. A
    // background shows just as "bg", so its colour is not compared. In the percent case 50% of 255
    // is 127.5, printed as 128.
    const std::pair<const char*, const char*> cases[] = {
        {"<b>Cake</b> and <i>juice</i>", "[Cake|b][ and |][juice|i]"},
        {"<strong><em>x</em></strong><u>y</u><s>z</s><del>w</del>", "[x|bi][y|u][zw|s]"},
        {"<font face=\"DejaVu Serif, serif\" size=\"5\" color=\"#f00\">big</font>", "[big|b]"},
        {"<span style=\"font-family: 'Mono'; font-size: 12pt; font-weight: 700; font-style: oblique; "
         "color: rgb(0, 128, 255); background-color: teal; text-decoration: underline\">s</span>",
         "[s|biu Mono 16 #0,128,255 bg]"},
        {"<p>One</p><p>Two<br>Three</p>", "[One\nTwo\nThree|]"},
        // Text after a block starts its line without the space its whitespace collapses to.
        {"<div>One</div>\n  Two <b>\n three</b>", "[One\nTwo |][three|b]"},
        {"  many   spaces \n\t collapse  ", "[many spaces collapse|]"},
        {"<pre>  kept\n  </pre>", "[  kept\n  |]"},
        // The line break written right after <pre> is the markup's, not the text's.
        {"<pre>\nfirst</pre><pre>\r\nsecond</pre><pre>\n\nthird</pre>", "[first\nsecond\n\nthird|]"},
        {"Cake <span style=\"white-space: pre\">and</span>", "[Cake and|]"},
        {"<blink>unknown</blink> <custom-tag>tags</custom-tag>", "[unknown tags|]"},
        {"<script>alert(1)</script><style>b{}</style>shown", "[shown|]"},
        {"<span style=\"font-size: -3px; color: nonsense; font-size: 1e9px\">clamped</span>", "[clamped| 1000]"},
        {"<span style=\"color: rgb(100%, 50%, 0%)\">percent</span>", "[percent| #255,128,0]"},
        {"", ""},
    };
    for (const auto& [html, expected] : cases) {
        // The table entry for <font> is a placeholder that the next test replaces; the other
        // entries are used as they stand.
        std::string want = expected;
        // <font size=5> is 24 points in the serif family, red.
        if (std::string(html).starts_with("<font")) want = "[big| DejaVu Serif 24 #255,0,0]";
        EXPECT_EQ(imported(html), want) << html;
    }
    // An alpha in percent is a fraction of one, not a number clamped to one.
    const auto faint = attributedStringOfHTML("<span style=\"color: rgba(0, 0, 255, 25%)\">faint</span>");
    ASSERT_TRUE(faint);
    EXPECT_FLOAT_EQ(faint->runs().at(0).attributes.foregroundColor.alpha, 0.25f);
}

TEST(AttributedStringHTML, HostileInputIsBoundedAndSafe) {
    // Elements still open at the end of the input apply up to its last character, so the styles
    // add up from b to bi to biu.
    EXPECT_EQ(imported("<b>unclosed <i>tags <u>everywhere"), "[unclosed |b][tags |bi][everywhere|biu]");
    EXPECT_EQ(imported("<span style=\"color:"), "");
    std::string deep;
    // Each round opens two elements, 40,000 levels in all. At 33 bytes a round that is about 660
    // KB, well under the size limit, so it is the depth that is tested and not the length.
    for (int i = 0; i < 20000; ++i) deep += "<span style=\"font-size: 20px\"><b>";
    deep += "bottom";
    EXPECT_NE(imported(deep).find("bottom"), std::string::npos);
    // One byte past the limit is enough to be refused, even for plain letters.
    EXPECT_EQ(imported(std::string(kMaximumHTMLBytes + 1, 'a')), "none");
    std::string binary(4096, '\0');
    // 131 is odd, so every stretch of 256 bytes holds each byte value once, zero included. The
    // text that results is left open; a document must merely come back.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = char(i * 131 % 256);
    EXPECT_TRUE(attributedStringOfHTML(binary));
}

TEST(LabelAttributedText, PlainSettersKeepItConsistent) {
    auto label = Label::labelWithFrame({{0, 0}, {100, 20}});
    label->setText("Hi");
    label->setTextColor(Color::redColor());
    EXPECT_EQ(label->attributedText().runs().size(), 1u);
    EXPECT_EQ(label->attributedText().runs()[0].attributes.foregroundColor, Color::redColor());

    AttributedString styled("A", {});
    styled.append("B", bold());
    // Attributed text replaces the plain text as well, so text() has to return the joined
    // characters of both runs.
    label->setAttributedText(styled);
    EXPECT_EQ(label->text(), "AB");
    EXPECT_EQ(label->attributedText(), styled);
    // The font and colour setters reach every run; the runs stay.
    label->setFont(Font::systemFontOfSize(30));
    // The font is replaced whole, so the bold of "B" goes along with its size.
    label->setTextColor(Color::blueColor());
    const AttributedString restyled = label->attributedText();
    for (const auto& run : restyled.runs()) {
        EXPECT_EQ(run.attributes.font, Font::systemFontOfSize(30));
        EXPECT_EQ(run.attributes.foregroundColor, Color::blueColor());
    }
    // Setting the same text again still drops the attributes.
    label->setText("AB");
    // The font and colour set earlier belong to the label and carry over to new plain text, which
    // is why the expected run has size 30 and blue.
    EXPECT_EQ(label->attributedText(), AttributedString("AB", {Font::systemFontOfSize(30), Color::blueColor()}));
}

TEST(LabelAttributedText, DrawsEachRunsStyle) {
    auto root = View::viewWithFrame({{0, 0}, {240, 90}});
    root->setBackgroundColor(Color::whiteColor());
    auto label = Label::labelWithFrame({{6, 6}, {228, 78}});
    label->setNumberOfLines(0);
    auto text = attributedStringOfHTML(
        "Make a <b>wish</b>, <i style=\"color: #c02080\">blow</i> the <span style=\"font-size: 24px; "
        "background-color: #ffe070\">candles</span><br><u>and</u> <s>cut</s> <font face=\"DejaVu Serif\" "
        "color=\"green\">the cake</font>",
        {Font::systemFontOfSize(15), Color::blackColor()});
    ASSERT_TRUE(text);
    label->setAttributedText(*text);
    root->addSubview(label);
    // The text has a <br>, so there are at least two lines: one tall enough for the 24-point word
    // and one of 15-point text.
    EXPECT_GT(label->sizeThatFits({228, 1000}).height, 24 + Font::systemFontOfSize(15).lineHeight());
    auto image = ViewRenderer::imageOfView(*root, 2, true);
    ASSERT_TRUE(image);
    // Not a single pixel may differ from the stored picture, so a change in fonts or text drawing
    // shows up here as well.
    EXPECT_EQ(hosttest::goldenPixelsDiffering(image->pixels(), image->width(), image->height(),
                                              std::string(HOST_TESTDATA) + "/label_attributed_text.png"),
              0);
}

TEST(ButtonAttributedTitle, ShownInPlaceOfThePlainTitle) {
    auto button = Button::buttonWithFrame({{0, 0}, {120, 40}});
    button->setTitle("i", ControlStateNormal);
    const float plainWidth = button->sizeThatFits({}).width;
    TextAttributes red;
    red.foregroundColor = Color::redColor();
    red.font = Font::boldSystemFontOfSize(24);
    button->setAttributedTitle(AttributedString("WIDE", red), ControlStateNormal);
    // The title was set for the normal state alone; asking for the highlighted one must fall back
    // to it.
    EXPECT_EQ(button->attributedTitleForState(ControlStateHighlighted)->string(), "WIDE");
    EXPECT_GT(button->sizeThatFits({}).width, plainWidth + 30);
    auto image = ViewRenderer::imageOfView(*button, 1, true);
    ASSERT_TRUE(image);
    size_t redPixels = 0;
    for (size_t i = 0; i < image->pixels().size(); i += 4) {
        const uint8_t* p = &image->pixels()[i];
        // A pixel takes four bytes with red first. The thresholds leave out the paler pixels at
        // the edges of the letters.
        if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++redPixels;
    }
    EXPECT_GT(redPixels, 50u);
    button->setAttributedTitle(std::nullopt, ControlStateNormal);
    EXPECT_EQ(button->attributedTitleForState(ControlStateNormal), nullptr);
    // The plain width returns exactly, which also shows that removing the title drops the size
    // measured for it.
    EXPECT_EQ(button->sizeThatFits({}).width, plainWidth);
}

}  // namespace
}  // namespace host
