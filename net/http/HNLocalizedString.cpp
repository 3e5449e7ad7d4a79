/*
 * Looks a text up in the main bundle, falling back to the text itself without a bundle, and fills
 * a format in one left-to-right scan. Inserted texts are not scanned again, so a percent sign
 * inside one stays as it is.
 */
#include "net/http/HNLocalizedString.h"

#include "base/fs/Bundle.h"

std::string HNLocalizedString(std::string_view text) {
    auto bundle = base::Bundle::mainBundle();
    if (!bundle) return std::string(text);
    return bundle->localizedStringForKey(text, text, "HNNetworking");
}

std::string HNFillFormat(std::string_view format, std::initializer_list<std::string_view> texts) {
    std::string out;
    auto next = texts.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < format.size() && (format[end] == 'l' || format[end] == 'q')) ++end;
        const bool known = end < format.size() &&
                           (format[end] == '@' || format[end] == 'd' || format[end] == 'u' || format[end] == 'i');
        if (!known || next == texts.end()) {
            // Copies the percent sign alone; the loop then copies the rest of the placeholder as
            // plain characters.
            out += format[i];
            continue;
        }
        out += *next++;
        i = end;
    }
    return out;
}
