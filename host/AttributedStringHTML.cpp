/*
 * Turns attributed text into an HTML document and back. Export writes one styled span for each run
 * inside a whitespace-preserving block. Import lets libxml2 build a tree, then walks it with an
 * explicit stack of styles: an element's style starts as a copy of its parent's, changed first by
 * the tag and then by its style attribute. Text goes with the current style to a collector, which
 * collapses whitespace and puts blocks on lines of their own. Values that cannot be read leave the
 * inherited style as it was.
 */
#include "host/AttributedStringHTML.h"

#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/text/StringUtils.h"
#include "base/thread/Once.h"

namespace host {

namespace {

// The parser library's shared tables are set up once, before any thread parses, as the library asks of programs
// that parse on several threads at once.
void initialiseParserOnce() {
    static base::OnceToken token;
    base::dispatchOnce(token, [] { xmlInitParser(); });
}

// ---- Export ----

void appendEscaped(std::string& out, std::string_view text) {
    // Serves both text and quoted attribute values, which is why the double quote is escaped too.
    // Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\n': out += "<br>"; break;
            default: out += c;
        }
    }
}

std::string cssColor(const Color& c) {
    // Clamps before scaling, so components outside 0 to 1 still give a valid channel: 0.5 becomes
    // 128, and 1.7 becomes 255.
    auto channel = [](float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "rgba(%d, %d, %d, %.3g)", channel(c.red), channel(c.green), channel(c.blue),
                  double(std::clamp(c.alpha, 0.f, 1.f)));
    return buffer;
}

std::string cssStyle(const TextAttributes& a) {
    std::string family;
    // Quotes, backslashes and separators have no place in a family name and would end the value;
    // control characters (a line break would be written as a tag) are not part of one either.
    for (char c : a.font.familyName) {
        if (c != '\'' && c != '"' && c != '\\' && c != ';' && static_cast<unsigned char>(c) >= 0x20) family += c;
    }
    char size[32];
    std::snprintf(size, sizeof size, "%gpx", double(a.font.pointSize));
    std::string style = "font-family: '" + family + "'; font-size: " + size +
                        "; font-weight: " + (a.font.bold ? "bold" : "normal") +
                        "; font-style: " + (a.font.italic ? "italic" : "normal") + "; color: " + cssColor(a.foregroundColor);
    if (a.backgroundColor) style += "; background-color: " + cssColor(*a.backgroundColor);
    style += "; text-decoration: ";
    // The two decorations share one property, so both together are written as "underline
    // line-through"; a second declaration would replace the first.
    if (!a.underline && !a.strikethrough) style += "none";
    if (a.underline) style += "underline";
    if (a.strikethrough) style += a.underline ? " line-through" : "line-through";
    return style;
}

// ---- Import: CSS values ----

std::string lower(std::string_view text) { return base::asciiLowercase(text); }

// The cast to unsigned char is needed because isspace() is undefined for negative values, which
// bytes above 127 may be.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Reads the number at the start and gives what follows, trimmed, as rest: "1.5em" yields 1.5 and
// "em", since an e without digits is no exponent. On failure rest is left untouched.
std::optional<double> leadingNumber(std::string_view text, std::string_view* rest = nullptr) {
    text = trim(text);
    // from_chars does not accept a plus sign, so it is taken off first; a minus sign is left for
    // it to read.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which would pass through later arithmetic, so they
    // are refused along with overflow.
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    if (rest) *rest = trim(std::string_view(end, size_t(text.data() + text.size() - end)));
    return value;
}

// Matches exactly, so the caller must pass the name in lower case.
std::optional<Color> namedColor(std::string_view name) {
    struct Named {
        const char* name;
        unsigned rgb;
    };
    static constexpr std::array<Named, 18> kNames{{{"black", 0x000000},  {"white", 0xffffff},  {"red", 0xff0000},
                                                   {"green", 0x008000},  {"blue", 0x0000ff},   {"yellow", 0xffff00},
                                                   {"gray", 0x808080},   {"grey", 0x808080},   {"silver", 0xc0c0c0},
                                                   {"maroon", 0x800000}, {"purple", 0x800080}, {"fuchsia", 0xff00ff},
                                                   {"lime", 0x00ff00},   {"olive", 0x808000},  {"navy", 0x000080},
                                                   {"teal", 0x008080},   {"aqua", 0x00ffff},   {"orange", 0xffa500}}};
    for (const auto& named : kNames) {
        if (name == named.name) {
            // Splits the packed value into its bytes: green, 0x008000, gives 0, 128 and 0, thus a
            // green component of about 0.5.
            return Color::colorWithRGBA(float(named.rgb >> 16) / 255, float((named.rgb >> 8) & 0xff) / 255,
                                        float(named.rgb & 0xff) / 255, 1);
        }
    }
    return std::nullopt;
}

std::optional<Color> parseColor(std::string_view text) {
    const std::string value = lower(trim(text));
    if (value.size() > 1 && value[0] == '#') {
        std::string hex = value.substr(1);
        // The short form doubles each digit: fa0 becomes ffaa00.
        if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        // Must come before the conversion, as stoul() throws when it finds no digits and would
        // accept trailing rubbish.
        if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
        const unsigned rgb = unsigned(std::stoul(hex, nullptr, 16));
        return Color::colorWithRGBA(float(rgb >> 16) / 255, float((rgb >> 8) & 0xff) / 255, float(rgb & 0xff) / 255, 1);
    }
    if (value.starts_with("rgb(") || value.starts_with("rgba(")) {
        std::string_view rest = std::string_view(value).substr(value.find('(') + 1);
        // Alpha starts at 1, so three components make an opaque colour.
        std::array<float, 4> parts{0, 0, 0, 1};
        size_t count = 0;
        // Separators are optional, which covers the comma and the space syntax alike. From "50%, 0
        // 0 / 25%)" come 127.5, 0, 0 and 0.25; the closing bracket is no number and would end the
        // loop if it came sooner.
        while (count < 4) {
            std::string_view after;
            auto number = leadingNumber(rest, &after);
            if (!number) break;
            float part = float(*number);
            // A percentage: of 255 for a channel, of one for the alpha.
            if (after.starts_with('%')) {
                part = count < 3 ? part * 255 / 100 : part / 100;
                after = trim(after.substr(1));
            }
            parts[count++] = part;
            rest = after;
            if (!rest.empty() && (rest.front() == ',' || rest.front() == '/')) rest.remove_prefix(1);
        }
        if (count < 3) return std::nullopt;
        // Channels are still on the scale of 0 to 255 here, while alpha is already on that of 0 to
        // 1, hence the different treatment.
        auto channel = [](float v) { return std::clamp(v / 255, 0.f, 1.f); };
        return Color::colorWithRGBA(channel(parts[0]), channel(parts[1]), channel(parts[2]), std::clamp(parts[3], 0.f, 1.f));
    }
    return namedColor(value);
}

// Sizes from outside stay within what text is drawn at.
constexpr float kSmallestSize = 1, kLargestSize = 1000;

// The size that em and % refer to is current, the inherited one: at 20, "1.5em" gives 30 and "80%"
// gives 16. Independently of it, "12pt" gives 16. A bare number counts as pixels.
std::optional<float> parseFontSize(std::string_view text, float current) {
    const std::string value = lower(trim(text));
    static constexpr std::array<std::pair<const char*, float>, 7> kKeywords{
        {{"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16}, {"large", 18}, {"x-large", 24}, {"xx-large", 32}}};
    for (const auto& [name, size] : kKeywords) {
        if (value == name) return size;
    }
    std::string_view unit;
    auto number = leadingNumber(value, &unit);
    // Zero and negative sizes are refused, so the inherited size stays, instead of being raised to
    // the smallest one.
    if (!number || *number <= 0) return std::nullopt;
    double size = *number;
    if (unit == "pt") size *= 4.0 / 3;
    else if (unit == "em") size *= current;
    else if (unit == "%") size *= current / 100;
    else if (!unit.empty() && unit != "px") return std::nullopt;
    return float(std::clamp(size, double(kSmallestSize), double(kLargestSize)));
}

// <font size="1"> to "7", or relative to 3 with a sign.
std::optional<float> htmlFontSize(std::string_view text) {
    static constexpr std::array<float, 7> kSizes{10, 13, 16, 18, 24, 32, 48};
    text = trim(text);
    // The sign has to be looked at here, because leadingNumber() drops a plus and the caller could
    // not tell "+2" from "2".
    const bool relative = !text.empty() && (text.front() == '+' || text.front() == '-');
    auto number = leadingNumber(text);
    if (!number) return std::nullopt;
    // "+2" becomes step 5 and so size 24; "-5" becomes -2, is held at step 1 and gives 10. The
    // clamp also keeps the table index in range.
    const long step = std::clamp(std::lround(relative ? 3 + *number : *number), 1L, 7L);
    return kSizes[size_t(step - 1)];
}

// Takes the first name of a list without its quotes, so "'Foo Bar', serif" gives Foo Bar. The
// result may be empty, which callers take as no family.
std::string firstFamily(std::string_view text) {
    std::string_view first = trim(text.substr(0, text.find(',')));
    if (first.size() >= 2 && (first.front() == '\'' || first.front() == '"') && first.back() == first.front()) {
        first = first.substr(1, first.size() - 2);
    }
    return std::string(trim(first));
}

struct Style {
    TextAttributes attributes;
    // Inherited like the attributes, but used only while collecting; it does not end up in the
    // result.
    bool preserveWhitespace = false;
};

// Expects the property in lower case. Unknown properties and unreadable values change nothing, so
// the inherited style shows through.
void applyDeclaration(Style& style, std::string_view property, std::string_view value) {
    TextAttributes& a = style.attributes;
    const std::string v = lower(trim(value));
    if (property == "font-family") {
        // Uses the value as written, not its lower-case copy, to keep the spelling of the family
        // name.
        if (std::string family = firstFamily(value); !family.empty()) a.font.familyName = family;
    } else if (property == "font-size") {
        if (auto size = parseFontSize(value, a.font.pointSize)) a.font.pointSize = *size;
    } else if (property == "font-weight") {
        // Numbers count as bold from 600 up: 700 is bold and 500 is not. Other words leave the
        // weight alone.
        if (v == "bold" || v == "bolder") a.font.bold = true;
        else if (v == "normal" || v == "lighter") a.font.bold = false;
        else if (auto weight = leadingNumber(v)) a.font.bold = *weight >= 600;
    } else if (property == "font-style") {
        if (v == "italic" || v == "oblique") a.font.italic = true;
        else if (v == "normal") a.font.italic = false;
    } else if (property == "color") {
        if (auto color = parseColor(v)) a.foregroundColor = *color;
    } else if (property == "background-color" || property == "background") {
        if (v == "transparent" || v == "none") a.backgroundColor.reset();
        else if (auto color = parseColor(v)) a.backgroundColor = *color;
    } else if (property == "text-decoration" || property == "text-decoration-line") {
        // Handled first, so that it clears what was inherited before the other words add to it.
        // Without "none", a decoration joins the inherited ones: underline inside struck-out text
        // gives both.
        if (v.find("none") != std::string::npos) a.underline = a.strikethrough = false;
        if (v.find("underline") != std::string::npos) a.underline = true;
        if (v.find("line-through") != std::string::npos) a.strikethrough = true;
    } else if (property == "white-space") {
        // Any other value, such as "normal", switches collapsing back on inside a preserving
        // parent.
        style.preserveWhitespace = v.starts_with("pre") || v == "break-spaces";
    }
}

void applyStyleAttribute(Style& style, std::string_view css) {
    while (!css.empty()) {
        const size_t end = std::min(css.find(';'), css.size());
        const std::string_view declaration = css.substr(0, end);
        // The last declaration may lack its semicolon; then end is already the size, and removing
        // one more than that would be undefined. Advancing before the checks below lets them use
        // continue without looping forever.
        css.remove_prefix(std::min(end + 1, css.size()));
        const size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        applyDeclaration(style, lower(trim(declaration.substr(0, colon))), declaration.substr(colon + 1));
    }
}

std::optional<std::string> attribute(xmlNode* node, const char* name) {
    // The library returns an allocated copy, which is copied again and must be released with
    // xmlFree().
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements whose content is not text to show.
bool isSkipped(std::string_view name) {
    return isOneOf(name, {"script", "style", "head", "title", "template", "noscript", "iframe", "object", "svg", "math"});
}

bool isBlock(std::string_view name) {
    return isOneOf(name, {"p", "div", "pre", "blockquote", "li", "ul", "ol", "tr", "table", "h1", "h2", "h3", "h4",
                          "h5", "h6", "hr", "section", "article", "header", "footer"});
}

// Takes the parent's style by value, so changes stay within this element and the caller's entry is
// untouched.
Style styleOf(xmlNode* element, std::string_view name, Style style) {
    TextAttributes& a = style.attributes;
    if (isOneOf(name, {"b", "strong"})) a.font.bold = true;
    if (isOneOf(name, {"i", "em", "cite", "var", "dfn"})) a.font.italic = true;
    if (isOneOf(name, {"u", "ins"})) a.underline = true;
    if (isOneOf(name, {"s", "strike", "del"})) a.strikethrough = true;
    if (name == "pre") style.preserveWhitespace = true;
    if (name == "font") {
        if (auto face = attribute(element, "face"); face && !firstFamily(*face).empty()) a.font.familyName = firstFamily(*face);
        if (auto size = attribute(element, "size")) {
            if (auto points = htmlFontSize(*size)) a.font.pointSize = *points;
        }
        if (auto color = attribute(element, "color")) {
            if (auto parsed = parseColor(*color)) a.foregroundColor = *parsed;
        }
    }
    // Comes last so that it wins over the tag: a b element with "font-weight: normal" is not bold.
    if (auto css = attribute(element, "style")) applyStyleAttribute(style, *css);
    return style;
}

// Collects the text of a document with the styles around it, collapsing whitespace as browsers do
// outside preserving elements.
class TextCollector {
public:
    // Called once for each text node, with pending state carried over between calls: a space at
    // the end of one node is written only when visible text follows in another, so trailing space
    // is dropped.
    void text(std::string_view content, const Style& style) {
        if (style.preserveWhitespace) {
            if (content.empty()) return;
            flushBreak(style);
            // The space that collapsed before it stands between the two.
            if (_pendingSpace) _out.append(" ", *_pendingSpace);
            _pendingSpace.reset();
            _out.append(content, style.attributes);
            return;
        }
        std::string chunk;
        for (char c : content) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                // A run of whitespace is one space, in the style where it starts, and none at a line's start.
                if (!_pendingSpace && !(chunk.empty() && atLineStart())) {
                    // The word so far goes out before the space is noted, since the space may be
                    // written later in a style of its own.
                    if (!chunk.empty()) {
                        _out.append(chunk, style.attributes);
                        chunk.clear();
                    }
                    _pendingSpace = style.attributes;
                }
                continue;
            }
            // A pending line break is written only at the first visible character, so whitespace
            // between two blocks adds no line. Later words find nothing pending.
            if (chunk.empty()) flushBreak(style);
            if (_pendingSpace) {
                _out.append(" ", *_pendingSpace);
                _pendingSpace.reset();
            }
            chunk += c;
        }
        _out.append(chunk, style.attributes);
    }
    // A br after a block makes an empty line: for a paragraph "a", a br and then "b", the pending
    // break and this one give "a", a blank line and "b". A space before the break is dropped.
    void lineBreak(const Style& style) {
        flushBreak(style);
        _out.append("\n", style.attributes);
        _pendingSpace.reset();
    }
    // Blocks start on a line of their own.
    void blockBoundary() {
        // Calling it again before any text has no effect, because a pending break already counts
        // as a line start. Nested blocks that end together therefore cause one break, and the last
        // block leaves no trailing one.
        if (!_out.empty() && !atLineStart()) _pendingBreak = true;
        _pendingSpace.reset();
    }
    AttributedString take() { return std::move(_out); }

private:
    // A block that ended has put its text on a line of its own: what follows starts the next line.
    bool atLineStart() const { return _pendingBreak || _out.empty() || _out.string().back() == '\n'; }
    // The line break takes the style of the text that follows it, not of the block that ended.
    void flushBreak(const Style& style) {
        if (!_pendingBreak) return;
        _pendingBreak = false;
        _out.append("\n", style.attributes);
    }

    AttributedString _out;
    // Holds the style where the whitespace began. It is not set together with a pending break: a
    // block boundary clears it, and none is noted at a line start.
    std::optional<TextAttributes> _pendingSpace;
    bool _pendingBreak = false;
};

// A text node's content, less the line break written right after a <pre> start tag: that one belongs
// to the markup, as in a browser, and is no line of the text.
std::string_view withoutMarkupBreak(const xmlNode* text) {
    // Reads the content without a null check, so the caller tests for null first.
    std::string_view content = reinterpret_cast<const char*>(text->content);
    const xmlNode* parent = text->parent;
    // Only the first child can directly follow the start tag; a text with an earlier sibling keeps
    // its line break.
    if (text->prev || !parent || parent->type != XML_ELEMENT_NODE ||
        lower(reinterpret_cast<const char*>(parent->name)) != "pre") {
        return content;
    }
    if (content.starts_with("\r\n")) content.remove_prefix(2);
    else if (content.starts_with('\n') || content.starts_with('\r')) content.remove_prefix(1);
    return content;
}

// Nesting deeper than this keeps the style it had there: the stack stays small for hostile input.
constexpr size_t kDeepestStyle = 256;

AttributedString collect(xmlNode* top, const TextAttributes& defaults) {
    TextCollector collector;
    // The first entry holds the defaults and stays; each further one belongs to an open element,
    // the innermost last.
    std::vector<Style> styles{Style{defaults, false}};
    // Counts the open elements that got no entry of their own because the stack was full.
    size_t unstyledDepth = 0;
    auto leave = [&](xmlNode* element) {
        // Elements close from the inside out, so those without an entry are used up before any
        // style is popped. Mixing this order up would unbalance the stack.
        if (unstyledDepth > 0) --unstyledDepth;
        else styles.pop_back();
        if (isBlock(lower(reinterpret_cast<const char*>(element->name)))) collector.blockBoundary();
    };
    // Walks the tree without recursion: documents may nest as deep as they like.
    xmlNode* node = top->children;
    while (node) {
        bool descend = false;
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) collector.text(withoutMarkupBreak(node), styles.back());
        } else if (node->type == XML_ELEMENT_NODE) {
            const std::string name = lower(reinterpret_cast<const char*>(node->name));
            if (name == "br") {
                collector.lineBreak(styles.back());
            } else if (!isSkipped(name)) {
                if (isBlock(name)) collector.blockBoundary();
                // Only an element that is descended into gets an entry, and only such elements are
                // left later, which keeps pushes and pops paired.
                if (node->children) {
                    if (styles.size() < kDeepestStyle) styles.push_back(styleOf(node, name, styles.back()));
                    else ++unstyledDepth;
                    descend = true;
                } else if (isBlock(name)) {
                    // An element without children is not climbed out of, so its closing boundary
                    // is set here.
                    collector.blockBoundary();
                }
            }
        }
        if (descend) {
            node = node->children;
            continue;
        }
        // After a last child, climbs until an ancestor has a next sibling, leaving each element on
        // the way. The top itself was not entered, so it is not left, and reaching it ends the
        // walk.
        while (node && !node->next) {
            node = node->parent;
            if (node == top || !node) {
                node = nullptr;
                break;
            }
            leave(node);
        }
        if (node) node = node->next;
    }
    return collector.take();
}

}  // namespace

std::optional<std::string> htmlOfAttributedString(const AttributedString& text) {
    // Invalid UTF-8 is refused as a whole, and so is text with a zero byte, which
    // g_utf8_validate() rejects when given a length.
    if (!g_utf8_validate(text.string().data(), gssize(text.string().size()), nullptr)) return std::nullopt;
    // With pre-wrap, repeated and leading spaces survive reading back, since the import takes it
    // as preserving whitespace.
    std::string html =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
        "</head>\n<body>\n<div style=\"white-space: pre-wrap\">";
    for (const AttributedRun& run : text.runs()) {
        html += "<span style=\"";
        // The style needs escaping as well: a family name may contain an ampersand or an angle
        // bracket, which cssStyle() lets through.
        appendEscaped(html, cssStyle(run.attributes));
        html += "\">";
        appendEscaped(html, std::string_view(text.string()).substr(run.start, run.length));
        html += "</span>";
    }
    // The line breaks around the block do not come back as text: on import they fall at a line
    // start outside it and collapse to nothing.
    html += "</div>\n</body>\n</html>\n";
    return html;
}

std::optional<AttributedString> attributedStringOfHTML(std::string_view html, const TextAttributes& defaults) {
    if (html.size() > kMaximumHTMLBytes) return std::nullopt;
    // Empty input is a valid empty text; no result means that the input was too large or gave no
    // document.
    if (html.empty()) return AttributedString();
    initialiseParserOnce();
    // No network, no error output, recovery from broken markup. The parser's own nesting limit would
    // drop all text below 256 elements; the size bound above and the walk without recursion below
    // keep deep documents safe, so that limit is lifted.
    htmlDocPtr document = htmlReadMemory(html.data(), int(html.size()), nullptr, "UTF-8",
                                         HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                             HTML_PARSE_RECOVER | XML_PARSE_HUGE);
    if (!document) return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(document);
    // The body when there is one; a fragment's text otherwise.
    xmlNode* top = reinterpret_cast<xmlNode*>(document);
    for (xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && lower(reinterpret_cast<const char*>(child->name)) == "body") top = child;
    }
    // The result holds its own copy of the text, so the tree can be released before returning.
    AttributedString text = collect(top, defaults);
    xmlFreeDoc(document);
    return text;
}

}  // namespace host
