// The attribution SDK's entry point: configure once at launch, then track events, pass deep links and
// the push token, and switch the SDK on/off or online/offline. Any thread.
// One process-wide instance, which owns the activity handler.
#pragma once

#include <mutex>
#include <optional>

#include "attribution/TRLLogger.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/value/Value.h"

class TRLActivityHandler;
class TRLConfig;
class TRLEvent;

class Trail : public base::Object {
public:
    [[nodiscard]] static Trail* getInstance();

    // Creates the activity handler once; a refused config leaves none, so a later call may try again.
    static void appDidLaunch(TRLConfig* config);
    static void trackEvent(TRLEvent* event);
    static void trackSubsessionStart();
    static void trackSubsessionEnd();
    static void setEnabled(bool enabled);
    // NO (and logged) before appDidLaunch.
    [[nodiscard]] static bool isEnabled();
    static void appWillOpenUrl(const std::optional<base::URL>& url);
    static void setDeviceToken(const std::optional<base::Data>& deviceToken);
    static void setOfflineMode(bool offline);

    // The shared instance's handler (null before appDidLaunch); for tests and tools.
    [[nodiscard]] static base::Ref<TRLActivityHandler> activityHandler();
    // Tears the handler down and forgets it (tests).
    static void resetForTesting();

private:
    // Logs and answers false when there is no handler yet.
    base::Ref<TRLActivityHandler> checkActivityHandler();

    std::mutex _mutex;
    base::Ref<TRLActivityHandler> _activityHandler;  // Guarded by _mutex
    base::Ref<TRLLogger> _logger;  // held: an injected one may have no other owner later
};
