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
    // What is kept must read back as it was.
    const auto keptReadsBack = [](const auto& made, auto read, const char* otherwise) {
        if (!made) return;
        const base::Value archive = made->archiveValue();
        const auto again = read(fuzz::keptAndRead(archive));
        if (!again || again->archiveValue() != archive) fuzz::fail(otherwise);
    };
    for (const auto& entry : reply["variants"].asArray()) {
        keptReadsBack(TallyVariant::variantWithJSONObject(entry), TallyVariant::variantWithArchive,
                      "a kept variant reads back otherwise");
    }
    for (const auto& entry : reply["event_bindings"].asArray()) {
        keptReadsBack(TallyEventBinding::bindingWithJSONObject(entry), TallyEventBinding::bindingWithArchive,
                      "a kept event binding reads back otherwise");
    }
    return 0;
}
