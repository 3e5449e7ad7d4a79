// The analytics decide reply: surveys, in-app notifications, A/B variants (actions with selector paths
// and arguments, tweaks) and event bindings, each made from its JSON object without being applied.
#include "abtest/TLEventBinding.h"
#include "abtest/TLVariant.h"
#include "analytics/TLNotification.h"
#include "analytics/TLSurvey.h"
#include "base/value/JSONSerialization.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const base::Value reply = base::JSONSerialization::JSONObjectWithData(fuzz::text(data, size));
    if (!reply.isDictionary()) return 0;
    for (const auto& entry : reply["surveys"].asArray()) (void)TLSurvey::surveyWithJSONObject(entry);
    for (const auto& entry : reply["notifications"].asArray()) (void)TLNotification::notificationWithJSONObject(entry);
    for (const auto& entry : reply["variants"].asArray()) {
        if (auto variant = TLVariant::variantWithJSONObject(entry)) (void)variant->archiveValue();
    }
    for (const auto& entry : reply["event_bindings"].asArray()) (void)TLEventBinding::bindingWithJSONObject(entry);
    return 0;
}
