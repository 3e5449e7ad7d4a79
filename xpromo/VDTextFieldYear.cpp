#include "xpromo/VDTextFieldYear.h"

#include <algorithm>
#include <climits>

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utf8.h>

#include "base/text/Utf16.h"
#include "net/http/HNPreferredLanguages.h"

namespace {

// Calls digit(value, start, length) for each decimal digit of the UTF-8 text, of whatever script (a
// Persian keyboard types Eastern Arabic digits), and other() for anything else.
template <class Digit, class Other>
void forEachCharacter(std::string_view text, Digit&& digit, Other&& other) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER)
            digit(u_charDigitValue(c), size_t(start), size_t(i - start));
        else
            other();
    }
}

}  // namespace

std::string VDTextFieldYearDelegate::validCharactersForString(std::string_view text) {
    std::string digits;
    forEachCharacter(
        text, [&](int, size_t start, size_t length) { digits += text.substr(start, length); }, [] {});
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
    long year = 0;
    bool number = true;
    forEachCharacter(
        text, [&](int value, size_t, size_t) { year = std::min(year * 10 + value, long(INT_MAX)); },
        [&] { number = false; });
    return number ? int(year) : 0;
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
