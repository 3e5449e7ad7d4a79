#include "platform/census/TRMLoomFacts.h"

#include <mutex>

#include "base/fs/Bundle.h"
#include "platform/Loom.h"

namespace {
std::mutex gMutex;
std::function<TRMLoomFacts()> gProvider;  // Guarded by gMutex
}  // namespace

void TRMSetLoomFactsProvider(std::function<TRMLoomFacts()> provider) {
    std::lock_guard lock(gMutex);
    gProvider = std::move(provider);
}

TRMLoomFacts TRMLoom() {
    std::function<TRMLoomFacts()> provider;
    {
        std::lock_guard lock(gMutex);
        provider = gProvider;
    }
    if (provider) return provider();
    TRMLoomFacts facts;
    Loom* loom = Loom::sharedSDKIfMade();
    if (!loom) return facts;
    facts.APIKey = loom->APIKey();
    facts.installID = loom->installID();
    facts.executionIdentifier = loom->executionIdentifier();
    facts.instanceIdentifier = loom->instanceIdentifier();
    facts.isFirstInstall = loom->isFirstInstall();
    facts.settings = loom->settings();
    return facts;
}

std::string TRMDeveloperToken() {
    const base::Value& token = base::Bundle::mainBundle()->objectForInfoDictionaryKey("TremorDeveloperToken");
    if (token.isString() && !token.asString().empty()) return token.asString();
    return "3b9e4f1a7c2d8e5f0a6b3c9d2e7f4a1b8c5d0e6f";
}
