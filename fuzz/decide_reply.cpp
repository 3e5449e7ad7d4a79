// The analytics decide reply as the analytics instance reads it with the A/B library's hooks: surveys,
// in-app notifications, A/B variants (actions with selector paths and arguments, tweaks) and event
// bindings, each made from its JSON object without being applied. Variants and bindings are kept in the
// analytics files: what is kept must read back as it was.
#include "abtest/TLABTesting.h"
#include "analytics/TLNotification.h"
#include "analytics/TLSurvey.h"
#include "analytics/TallyABTesting.h"
#include "analytics/TallyArchive.h"
#include "base/value/JSONSerialization.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The archive as a file of the analytics instance gives it back; null when no file could hold it.
base::Value keptAndRead(const base::Value& archive) {
    const base::Data bytes = TallyArchive::dataWithRootObject(archive);
    if (bytes.empty()) return {};
    return TallyArchive::rootObjectWithData(bytes).value_or(base::Value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool hooked = [] {
        TallyABTestingHooks::install(std::make_shared<TLABTestingHooks>());
        return true;
    }();
    (void)hooked;
    const base::Value reply = base::JSONSerialization::JSONObjectWithData(fuzz::text(data, size));
    if (!reply.isDictionary()) return 0;
    for (const auto& entry : reply["surveys"].asArray()) (void)TLSurvey::surveyWithJSONObject(entry);
    for (const auto& entry : reply["notifications"].asArray()) (void)TLNotification::notificationWithJSONObject(entry);
    for (const auto& entry : reply["variants"].asArray()) {
        const auto variant = TallyVariant::variantWithJSONObject(entry);
        if (!variant) continue;
        const base::Value archive = variant->archiveValue();
        const auto again = TallyVariant::variantWithArchive(keptAndRead(archive));
        if (!again || again->archiveValue() != archive) fuzz::fail("a kept variant reads back otherwise");
    }
    for (const auto& entry : reply["event_bindings"].asArray()) {
        const auto binding = TallyEventBinding::bindingWithJSONObject(entry);
        if (!binding) continue;
        const base::Value archive = binding->archiveValue();
        const auto again = TallyEventBinding::bindingWithArchive(keptAndRead(archive));
        if (!again || again->archiveValue() != archive) fuzz::fail("a kept event binding reads back otherwise");
    }
    return 0;
}
