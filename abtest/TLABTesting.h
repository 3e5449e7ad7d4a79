// The analytics instance's A/B glue: variants and bindings built from the decide reply and archives,
// recording a started variant, joining new experiments, the designer's four-finger press and the
// link's connect and disconnect. Main thread. Process-wide hooks.
#pragma once

#include <functional>

#include "analytics/Tally.h"
#include "analytics/TallyABTesting.h"

class TLABTestingHooks : public TallyABTestingHooks {
public:
    base::Ref<TallyVariant> makeVariant(const base::Value& object, uint64_t ID, uint64_t experimentID) override;
    base::Ref<TallyEventBinding> makeBinding(const base::Value& object) override;
    base::Ref<TallyEventBinding> makeBindingFromArchive(const base::Value& archive) override;
    // People "$merge" of {"$experiments": {experiment: variant}} (when the profile has an id), the
    // super property "$experiments" updated on the instance's queue, and "$experiment_started".
    void markVariantRun(Tally* tally, TallyVariant* variant) override;
    // A press of four fingers held 3 s on the key window opens the designer link.
    void installDesignerGesture(Tally* tally) override;
};

namespace TLABTesting {

// Installs TLABTestingHooks for every analytics instance, the designer's requests and the method hooks.
void install();

// Opens the designer link at "<switchboard>/connect?key=<token>&type=device", unless a connected one
// exists. reconnect: keep trying (up to 40 retries). While linked the upload interval is 1 s, the
// idle timer is off, the live variants and bindings are stopped and every tracked event is mirrored
// to the designer; all comes back on disconnect.
void connectToABTestDesigner(Tally* tally, bool reconnect = false);

// Fetches the variants new to the instance, runs and records each, then calls callback on the main queue.
void joinExperiments(Tally* tally, std::function<void()> callback = nullptr);

}  // namespace TLABTesting
