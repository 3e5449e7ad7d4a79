// The parental lock's year field: at most four digits, its text moved by a padding (mirrored for
// right-to-left languages), and the year it holds. Main thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/core/Ref.h"
#include "host/TextField.h"

// Lets only digits in, four at the most.
class VDTextFieldYearDelegate : public host::TextFieldDelegate {
public:
    // The decimal digits of the text, of any script ("١٩" as well as "19"), in order.
    [[nodiscard]] static std::string validCharactersForString(std::string_view text);
    bool textFieldShouldChangeCharactersInRange(host::TextField* field, host::TextRange range,
                                                const std::string& replacement) override;
};

class VDTextFieldYear : public host::TextField {
public:
    [[nodiscard]] static base::Ref<VDTextFieldYear> textFieldWithFrame(host::Rect frame);
    bool initWithFrame(host::Rect frame) override;

    // Offset of the text inside the field, away from the edge where its lines start: its width is
    // negated for a right-to-left language, whose text stands at the right.
    [[nodiscard]] host::Size contentPadding() const { return _contentPadding; }
    void setContentPadding(host::Size padding) { _contentPadding = padding; }

    // The year typed, absent for an empty field; text that is not all digits reads as year 0.
    [[nodiscard]] std::optional<int> yearDate() const { return dateWithYearFromString(text()); }
    [[nodiscard]] static std::optional<int> dateWithYearFromString(std::string_view text);
    // Whether the first preferred language is written right to left.
    [[nodiscard]] static bool preferredLanguageIsRightToLeft();

    [[nodiscard]] host::Rect textRectForBounds(host::Rect bounds) const override;

private:
    VDTextFieldYearDelegate _filter;
    host::Size _contentPadding;
};
