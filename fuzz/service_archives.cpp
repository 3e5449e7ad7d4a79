// What the service clients read back from disk or from their servers: the attribution archives and
// reply, the analytics archives (with the A/B variants and event bindings the game's hooks make of their
// items, which must survive being stored and read back as the instance stores them) and the platform's
// settings file. The first byte picks which. An activity state read back holds only finite times, and
// stored again reads back as the same state.
#include <cmath>

#include "analytics/TallyABTesting.h"
#include "analytics/TallyArchive.h"
#include "attribution/TRLActivityPackage.h"
#include "attribution/TRLActivityState.h"
#include "attribution/TRLAttribution.h"
#include "base/value/JSONSerialization.h"
#include "base/value/PropertyListSerialization.h"
#include "fuzz/FuzzABTesting.h"
#include "fuzz/FuzzSupport.h"
#include "platform/LOMSettings.h"

namespace {

// The same archive, NaN included: compared as the bytes of the file that keeps it.
bool same(const base::Value& a, const base::Value& b) {
    return TallyArchive::dataWithRootObject(a) == TallyArchive::dataWithRootObject(b);
}

void checkActivityState(const TRLActivityState& state) {
    for (const double seconds : {state.sessionLength, state.timeSpent, state.lastActivity})
        if (!std::isfinite(seconds)) fuzz::fail("an activity state with a time that is no finite number");
    const auto again = TRLActivityState::decode(state.encode());
    if (!again || again->description() != state.description() || again->uuid != state.uuid ||
        again->transactionIds != state.transactionIds || again->enabled != state.enabled)
        fuzz::fail("a stored activity state reads back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = fuzz::text(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            const base::Value archive = base::PropertyListSerialization::propertyListWithData(rest);
            (void)TRLActivityPackage::decode(archive);
            if (const auto state = TRLActivityState::decode(archive)) checkActivityState(*state);
            (void)TRLAttribution::decode(archive);
            if (archive.isArray()) {
                for (const auto& item : archive.asArray()) (void)TRLActivityPackage::decode(item);
            }
            fuzz::installABTestingOnce();
            // The items of an analytics file, read as the instance reads its variant and binding files.
            const base::Value root =
                TallyArchive::rootObjectWithData(base::Data(rest.begin(), rest.end())).value_or(base::Value());
            for (const auto& item : root.asArray()) {
                if (auto variant = TallyVariant::variantWithArchive(item)) {
                    const auto again = TallyVariant::variantWithArchive(fuzz::keptAndRead(variant->archiveValue()));
                    if (!again || !same(again->archiveValue(), variant->archiveValue())) fuzz::fail("a stored variant reads back otherwise");
                }
                if (auto binding = TallyEventBinding::bindingWithArchive(item)) {
                    const auto again = TallyEventBinding::bindingWithArchive(fuzz::keptAndRead(binding->archiveValue()));
                    if (!again || !same(again->archiveValue(), binding->archiveValue())) fuzz::fail("a stored binding reads back otherwise");
                }
            }
            break;
        }
        case 1:
            (void)TRLAttribution::dataWithJsonDict(
                base::JSONSerialization::JSONObjectWithData(rest, base::JSONSerialization::ReadingFragmentsAllowed));
            break;
        default: {
            const fuzz::InputFile file(data + 1, size - 1);
            LOMSettings settings(file.path());
            (void)settings.settingsDictionary();
            (void)settings.appSettings();
            (void)settings.appNeedsOnboarding();
            (void)settings.appUpdateRequired();
            break;
        }
    }
    return 0;
}
