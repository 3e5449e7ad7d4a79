#include "host/TextEditing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/TextLayout.h"

namespace host {
namespace {

// "Cafe" with a combining acute accent, a space, a two-person emoji sequence (two surrogate pairs
// joined by U+200D) and "!": UTF-16 units C0 a1 f2 e3 ◌́4 ␠5 👩6,7 ZWJ8 👧9,10 !11.
const std::string kMixed = "Cafe\u0301 \U0001F469\u200D\U0001F467!";

TEST(TextEditing, CursorPositionsAreGraphemeBoundaries) {
    struct Case {
        std::string text;
        std::vector<size_t> positions;  // bytes
    };
    for (const Case& c : {Case{"", {0}}, Case{"ab", {0, 1, 2}}, Case{"\u00E9t\u00E9", {0, 2, 3, 5}},
                          Case{kMixed, {0, 1, 2, 3, 6, 7, 18, 19}}, Case{"a\r\nb", {0, 1, 3, 4}},
                          Case{"a\xFF" "b", {0, 1, 2, 3}}}) {  // not UTF-8: by code point
        EXPECT_EQ(cursorPositions(c.text), c.positions) << c.text;
    }
    EXPECT_EQ(utf16RangeOfBytes(kMixed, 7, 18), (TextRange{6, 5}));
}

TEST(TextEditing, EditsAtTheCaretAskFirstWithTheirUtf16Range) {
    TextEditor editor;
    std::vector<std::string> asked;
    bool allow = true;
    editor.shouldChange = [&](TextRange r, const std::string& s) {
        asked.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + " '" + s + "'");
        return allow;
    };
    editor.setText(kMixed);
    editor.moveLeft();  // before "!"
    EXPECT_TRUE(editor.deleteBackward());  // the whole emoji sequence
    EXPECT_EQ(editor.text(), "Cafe\u0301 !");
    editor.setCaret(4);  // inside the accented letter: back to its start
    EXPECT_EQ(editor.caret(), 3u);
    EXPECT_TRUE(editor.deleteForward());  // the letter and its accent
    EXPECT_EQ(editor.text(), "Caf !");
    EXPECT_TRUE(editor.insert("\u00E9"));
    EXPECT_EQ(editor.caret(), 5u);
    allow = false;
    EXPECT_FALSE(editor.insert("x"));
    EXPECT_EQ(editor.text(), "Caf\u00E9 !");
    EXPECT_EQ(editor.caret(), 5u);
    editor.setCaret(0);
    EXPECT_FALSE(editor.deleteBackward());  // nothing before: not even asked
    EXPECT_FALSE(editor.moveLeft());
    EXPECT_EQ(asked, (std::vector<std::string>{"6+5 ''", "3+2 ''", "3+0 '\u00E9'", "4+0 'x'"}));
}

// Typed text that joins the character after it into one (a regional indicator before another makes a flag,
// a letter before a combining accent takes it) leaves the caret after it, where the next key goes.
TEST(TextEditing, TextTypedBeforeACharacterItJoinsLeavesTheCaretAfterIt) {
    struct Case {
        std::string text, typed, next;
    };
    const std::string flagF = "\U0001F1EB", flagR = "\U0001F1F7";
    for (const Case& c : {Case{flagR + "x", flagF, flagF + flagR + "ax"}, Case{"\u0301x", "e", "e\u0301ax"},
                          Case{"bc", "d", "dabc"}}) {
        TextEditor editor;
        editor.setText(c.text);
        editor.setCaret(0);
        EXPECT_TRUE(editor.insert(c.typed));
        EXPECT_EQ(editor.caret(), c.next.find('a')) << c.text;
        EXPECT_TRUE(editor.insert("a"));
        EXPECT_EQ(editor.text(), c.next) << c.text;
    }
}

TEST(TextEditing, AnOwnerThatChangesTheTextWhileAskedKeepsItsChange) {
    TextEditor editor;
    editor.setText("abc");
    editor.shouldChange = [&](TextRange, const std::string&) {
        editor.setText("x");
        return true;
    };
    EXPECT_FALSE(editor.insert("d"));
    EXPECT_EQ(editor.text(), "x");
}

TEST(TextEditing, APointInTheLayoutFindsTheNearestCursorPosition) {
    const TextStyle style{Font::systemFontOfSize(17), TextAlignment::Left, LineBreakMode::WordWrap, 0};
    TextLayout layout(kMixed, style, 0);
    const std::vector<size_t> positions = cursorPositions(kMixed);
    // Every caret position maps back to itself, and no point lands inside a cluster.
    for (size_t index : positions) {
        const Rect caret = layout.caretRect(index);
        EXPECT_EQ(layout.indexAtPoint({caret.origin.x + 0.5f, caret.origin.y + 5}), index);
        EXPECT_EQ(layout.indexAtPoint({caret.origin.x - 0.5f, caret.origin.y + 5}), index);
    }
    for (float x = -5; x < layout.size().width + 5; x += 0.5f) {
        const size_t index = layout.indexAtPoint({x, 5});
        EXPECT_TRUE(std::find(positions.begin(), positions.end(), index) != positions.end()) << x;
    }
    EXPECT_EQ(layout.indexAtPoint({-20, 5}), 0u);
    EXPECT_EQ(layout.indexAtPoint({1000, 5}), kMixed.size());
}

// The text engine shows text only up to a NUL byte: places past it stand at its end instead of
// coming from memory the engine never wrote.
TEST(TextEditing, PlacesPastANulByteStandAtTheEndOfWhatIsShown) {
    const std::string text("ab\0cd", 5);
    const TextLayout layout(text, {Font::systemFontOfSize(17), TextAlignment::Left, LineBreakMode::WordWrap, 0}, 0);
    const Rect shownEnd = layout.caretRect(2);
    EXPECT_GT(shownEnd.size.height, 0);
    for (size_t index : {3u, 5u}) {
        EXPECT_EQ(layout.caretRect(index), shownEnd) << index;
        EXPECT_EQ(layout.lineBounds(index), (std::pair<size_t, size_t>{0, 2})) << index;
        EXPECT_EQ(layout.indexOnOtherLine(index, -1, 0), 0u) << index;
    }
}

}  // namespace
}  // namespace host
