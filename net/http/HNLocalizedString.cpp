#include "net/http/HNLocalizedString.h"

#include "base/fs/Bundle.h"

std::string HNLocalizedString(std::string_view text) {
    auto bundle = base::Bundle::mainBundle();
    if (!bundle) return std::string(text);
    return bundle->localizedStringForKey(text, text, "HNNetworking");
}
