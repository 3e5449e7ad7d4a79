/*
 * Keeps text and attribute runs in step: appending extends the last run or adds one before the
 * text grows, while the font and colour setters rewrite the runs and then join neighbours that
 * became equal.
 */
#include "host/AttributedString.h"

#include <algorithm>

namespace host {

AttributedString::AttributedString(std::string text, const TextAttributes& attributes) {
    append(text, attributes);
}

const TextAttributes* AttributedString::attributesAt(size_t offset) const {
    // Searches for the first run that ends past the offset: with runs covering 0 to 3 and 3 to 8,
    // offset 3 gives the second.
    auto it = std::upper_bound(_runs.begin(), _runs.end(), offset,
                               [](size_t at, const AttributedRun& run) { return at < run.start + run.length; });
    return it == _runs.end() ? nullptr : &it->attributes;
}

void AttributedString::append(std::string_view text, const TextAttributes& attributes) {
    if (text.empty()) return;
    if (!_runs.empty() && _runs.back().attributes == attributes) {
        _runs.back().length += text.size();
    } else {
        // The run starts at the old text size, so the text must grow afterwards.
        _runs.push_back({_text.size(), text.size(), attributes});
    }
    _text.append(text);
}

namespace {

// Joins neighbours that became equal.
void coalesce(std::vector<AttributedRun>& runs) {
    std::vector<AttributedRun> out;
    for (auto& run : runs) {
        if (!out.empty() && out.back().attributes == run.attributes) {
            out.back().length += run.length;
        } else {
            out.push_back(std::move(run));
        }
    }
    runs = std::move(out);
}

}  // namespace

void AttributedString::setFont(const Font& font) {
    for (auto& run : _runs) run.attributes.font = font;
    coalesce(_runs);
}

void AttributedString::setForegroundColor(Color color) {
    for (auto& run : _runs) run.attributes.foregroundColor = color;
    coalesce(_runs);
}

}  // namespace host
