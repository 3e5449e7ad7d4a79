/*
 * Answers with a snapshot of facts, from the installed provider if there is one and otherwise from
 * the shared Loom; gMutex guards only the provider.
 */
#include "platform/census/TRMLoomFacts.h"

#include <mutex>

#include "platform/Loom.h"

namespace {
std::mutex gMutex;
std::function<TRMLoomFacts()>& gProvider() {  // Guarded by gMutex
    // Never freed, so it is still there for calls made during static destruction.
    static auto& value = *new std::function<TRMLoomFacts()>;
    return value;
}
}  // namespace

void TRMSetLoomFactsProvider(std::function<TRMLoomFacts()> provider) {
    std::lock_guard lock(gMutex);
    gProvider() = std::move(provider);
}

TRMLoomFacts TRMLoom() {
    std::function<TRMLoomFacts()> provider;
    {
        // Copied under the lock but called outside it, so a provider may itself call
        // TRMSetLoomFactsProvider without deadlock.
        std::lock_guard lock(gMutex);
        provider = gProvider();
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

