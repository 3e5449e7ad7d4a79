#include "abtest/TLABTesting.h"

#include <memory>

#include "abtest/TLABTestDesignerConnection.h"
#include "analytics/TallyPeople.h"
#include "base/net/URL.h"
#include "host/Application.h"

namespace {

// The upload interval saved while the designer is linked. Main thread only.
unsigned savedFlushInterval = 60;

void setIdleTimerDisabled(bool disabled) {
    if (auto* application = host::Application::sharedApplication()) application->setIdleTimerDisabled(disabled);
}

}  // namespace

void TLABTestingHooks::markVariantRun(Tally* tally, TallyVariant* variant) {
    const std::string experiment = std::to_string(variant->experimentID());
    const base::Value runs = base::Value::dictionary({{experiment, base::Value::unsignedInteger(variant->ID())}});
    // The distinct id belongs to the analytics queue: it is checked there.
    if (tally->people()) tally->people()->mergeIfIdentified(base::Value::dictionary({{"$experiments", runs}}));
    base::Ref<Tally> keep(tally);
    tally->serialQueue()->async([keep, runs] {
        base::Value properties = keep->superProperties();
        base::Value experiments = properties["$experiments"].isDictionary() ? properties["$experiments"] : base::Value::dictionary();
        for (const auto& [key, value] : runs.asDictionary()) experiments.set(key, value);
        properties.set("$experiments", experiments);
        keep->setSuperProperties(std::move(properties));
        if (Tally::inBackground()) keep->archiveProperties();
    });
    tally->track("$experiment_started",
                 base::Value::dictionary({{"$experiment_id", base::Value::unsignedInteger(variant->experimentID())},
                                          {"$variant_id", base::Value::unsignedInteger(variant->ID())}}));
}

namespace TLABTesting {

void install() { TallyABTestingHooks::install(std::make_shared<TLABTestingHooks>()); }

void connectToABTestDesigner(Tally* tally, bool reconnect) {
    if (!tally) return;
    if (auto* existing = dynamic_cast<TLABTestDesignerConnection*>(tally->abtestDesignerConnection())) {
        if (existing->connected()) return;
    }
    auto url = base::URL::fromString(tally->switchboardURL() + "/connect?key=" + base::percentEscape(tally->apiToken()) +
                                     "&type=device");
    if (!url) return;
    base::Weak<Tally> weak(tally);
    auto connected = [weak] {
        auto instance = weak.lock();
        if (!instance) return;
        savedFlushInterval = instance->flushInterval();
        instance->setFlushInterval(1);
        setIdleTimerDisabled(true);
        // The designer sees the app without the live experiments.
        for (const auto& variant : instance->variants()) variant->stop();
        for (const auto& binding : instance->eventBindings()) binding->stop();
        // Mirroring of tracked events ("track_message") joins here with the method hooks.
    };
    auto disconnected = [weak] {
        setIdleTimerDisabled(false);
        auto instance = weak.lock();
        if (!instance) return;
        instance->setFlushInterval(savedFlushInterval);
        for (const auto& variant : instance->variants()) variant->execute();
        for (const auto& binding : instance->eventBindings()) binding->execute();
    };
    tally->setAbtestDesignerConnection(TLABTestDesignerConnection::create(*url, reconnect, connected, disconnected));
}

}  // namespace TLABTesting
