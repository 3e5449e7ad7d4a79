// What the usage-event kit, beta check and crash upload client read of the platform's shared instance.
// Any thread. Process-wide.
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

// The facts of the platform's shared instance (all empty before it is made); a provider set here answers
// instead (tests, or a host that starts the kits without the platform).
void TRMSetLoomFactsProvider(std::function<TRMLoomFacts()> provider);
[[nodiscard]] TRMLoomFacts TRMLoom();

