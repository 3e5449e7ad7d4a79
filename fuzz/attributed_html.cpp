// HTML documents read as attributed text (a designer's or a variant's attributed strings): runs that
// cover the text in order, and text that exports again and reads back as the same text.
#include "fuzz/FuzzSupport.h"
#include "host/AttributedStringHTML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto text = host::attributedStringOfHTML(fuzz::text(data, size));
    if (!text) return 0;
    size_t next = 0;
    for (const auto& run : text->runs()) {
        if (run.start != next || run.length == 0) fuzz::fail("runs with gaps or empty runs");
        next = run.start + run.length;
    }
    if (next != text->length()) fuzz::fail("runs that do not cover the text");
    const auto html = host::htmlOfAttributedString(*text);
    if (!html) return 0;
    const auto again = host::attributedStringOfHTML(*html);
    if (!again || again->string() != text->string()) fuzz::fail("exported text reads back otherwise");
    return 0;
}
