// What the usage-event kit, beta check and crash upload client read of the platform's shared instance.
// Any thread. Process-wide provider, set by the platform at start (tests set their own).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/value/Value.h"

struct TRMLoomFacts {
    std::optional<std::string> APIKey;
    std::optional<std::string> installID;
    std::optional<std::string> executionIdentifier;
    std::optional<std::string> instanceIdentifier;
    bool isFirstInstall = false;
    base::Value settings;  // the downloaded settings dictionary, null when none
};

// The platform's shared instance hands its facts through this seam; without a provider every fact is empty.
void TRMSetLoomFactsProvider(std::function<TRMLoomFacts()> provider);
[[nodiscard]] TRMLoomFacts TRMLoom();

// The developer token sent with event uploads, beta checks and report uploads: the information dictionary's
// "TremorDeveloperToken" when present, else the kit's own value.
[[nodiscard]] std::string TRMDeveloperToken();
