// The analytics instance's A/B glue: recording a started variant and opening the designer link with
// what happens when it connects and disconnects. Main thread. Process-wide hooks.
#pragma once

#include "analytics/Tally.h"
#include "analytics/TallyABTesting.h"

class TLABTestingHooks : public TallyABTestingHooks {
public:
    // People "$merge" of {"$experiments": {experiment: variant}} (when the profile has an id), the
    // super property "$experiments" updated on the instance's queue, and "$experiment_started".
    void markVariantRun(Tally* tally, TallyVariant* variant) override;
    // The designer's long press (4 touches, 3 s) plugs in here once host views recognise gestures.
};

namespace TLABTesting {

// Installs TLABTestingHooks for every analytics instance.
void install();

// Opens the designer link at "<switchboard>/connect?key=<token>&type=device", unless a connected one
// exists. reconnect: keep trying (up to 40 retries). While linked the upload interval is 1 s, the
// idle timer is off and the live variants and bindings are stopped; all comes back on disconnect.
void connectToABTestDesigner(Tally* tally, bool reconnect = false);

}  // namespace TLABTesting
