// The analytics decide reply as the analytics instance reads it with the A/B library's hooks: surveys,
// in-app notifications, A/B variants (actions with selector paths and arguments, tweaks) and event
// bindings, each made from its JSON object without being applied. Variants and bindings are kept in the
// analytics files: what is kept must read back as it was.
#include "analytics/TLNotification.h"
#include "analytics/TLSurvey.h"
#include "analytics/TallyABTesting.h"
#include "base/value/JSONSerialization.h"
#include "fuzz/FuzzABTesting.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::installABTestingOnce();
    const base::Value reply = base::JSONSerialization::JSONObjectWithData(fuzz::text(data, size));
    if (!reply.isDictionary()) return 0;
    for (const auto& entry : reply["surveys"].asArray()) (void)TLSurvey::surveyWithJSONObject(entry);
    for (const auto& entry : reply["notifications"].asArray()) (void)TLNotification::notificationWithJSONObject(entry);
    for (const auto& entry : reply["variants"].asArray()) {
        const auto variant = TallyVariant::variantWithJSONObject(entry);
        if (!variant) continue;
        const base::Value archive = variant->archiveValue();
        const auto again = TallyVariant::variantWithArchive(fuzz::keptAndRead(archive));
        if (!again || again->archiveValue() != archive) fuzz::fail("a kept variant reads back otherwise");
    }
    for (const auto& entry : reply["event_bindings"].asArray()) {
        const auto binding = TallyEventBinding::bindingWithJSONObject(entry);
        if (!binding) continue;
        const base::Value archive = binding->archiveValue();
        const auto again = TallyEventBinding::bindingWithArchive(fuzz::keptAndRead(archive));
        if (!again || again->archiveValue() != archive) fuzz::fail("a kept event binding reads back otherwise");
    }
    return 0;
}
