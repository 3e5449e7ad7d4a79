// What the service clients read back from disk or from their servers: the attribution archives and
// reply, the analytics archives (with the A/B variants and event bindings the game's hooks make of their
// items) and the platform's settings file. The first byte picks which.
#include "abtest/TLABTesting.h"
#include "analytics/TallyABTesting.h"
#include "analytics/TallyArchive.h"
#include "attribution/TRLActivityPackage.h"
#include "attribution/TRLActivityState.h"
#include "attribution/TRLAttribution.h"
#include "base/value/JSONSerialization.h"
#include "base/value/PropertyListSerialization.h"
#include "fuzz/FuzzSupport.h"
#include "platform/LOMSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view rest = fuzz::text(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            const base::Value archive = base::PropertyListSerialization::propertyListWithData(rest);
            (void)TRLActivityPackage::decode(archive);
            (void)TRLActivityState::decode(archive);
            (void)TRLAttribution::decode(archive);
            if (archive.isArray()) {
                for (const auto& item : archive.asArray()) (void)TRLActivityPackage::decode(item);
            }
            static const bool hooked = [] {
                TallyABTestingHooks::install(std::make_shared<TLABTestingHooks>());
                return true;
            }();
            (void)hooked;
            const base::Value decoded = TallyArchive::decode(archive);
            for (const auto& item : decoded["$top"].asArray()) {
                (void)TallyVariant::variantWithArchive(item);
                (void)TallyEventBinding::bindingWithArchive(item);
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
