#include "xpromo/VDTextFieldYear.h"

#include <charconv>

#include <unicode/uloc.h>

#include "base/text/Utf16.h"
#include "net/http/HNPreferredLanguages.h"

std::string VDTextFieldYearDelegate::validCharactersForString(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

bool VDTextFieldYearDelegate::textFieldShouldChangeCharactersInRange(host::TextField* field, host::TextRange range,
                                                                     const std::string& replacement) {
    if (validCharactersForString(replacement) != replacement) return false;
    const size_t length = base::utf16Length(field->text());
    return length - range.length + base::utf16Length(replacement) < 5;
}

base::Ref<VDTextFieldYear> VDTextFieldYear::textFieldWithFrame(host::Rect frame) {
    auto field = base::make<VDTextFieldYear>();
    field->initWithFrame(frame);
    return field;
}

bool VDTextFieldYear::initWithFrame(host::Rect frame) {
    if (!TextField::initWithFrame(frame)) return false;
    setKeyboardType(host::KeyboardType::NumberPad);
    setDelegate(&_filter);
    // Text starts where the language starts a line: at the right for a right-to-left one.
    if (preferredLanguageIsRightToLeft()) setTextAlignment(host::TextAlignment::Right);
    return true;
}

std::optional<int> VDTextFieldYear::dateWithYearFromString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int year = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), year);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return year;
}

bool VDTextFieldYear::preferredLanguageIsRightToLeft() {
    // The direction of the language's script, likely script included: Kurdish is written in Latin
    // letters unless its tag says Arabic, Sorani in Arabic ones.
    return uloc_isRightToLeft(HNPreferredLanguages().front().c_str());
}

host::Rect VDTextFieldYear::textRectForBounds(host::Rect bounds) const {
    const float dx = preferredLanguageIsRightToLeft() ? -_contentPadding.width : _contentPadding.width;
    return {{bounds.origin.x + dx, bounds.origin.y + _contentPadding.height}, bounds.size};
}
