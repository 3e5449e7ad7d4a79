// Where the attribution SDK's handlers, logger, intervals and URL opener come from; each can be
// replaced (tests). Any thread; process-wide, guarded by a lock.
#pragma once

#include <cstddef>
#include <functional>

#include "base/core/Ref.h"
#include "base/net/URL.h"

class TRLActivityHandler;
class TRLActivityPackage;
class TRLAttributionHandler;
class TRLConfig;
class TRLLogger;
class TRLPackageHandler;
class TRLRequestHandler;

class TRLTrailFactory {
public:
    // A new handler, or the injected one re-initialised.
    [[nodiscard]] static base::Ref<TRLPackageHandler> packageHandlerForActivityHandler(TRLActivityHandler* handler,
                                                                                       bool startPaused);
    [[nodiscard]] static base::Ref<TRLRequestHandler> requestHandlerForPackageHandler(TRLPackageHandler* handler);
    // Null for a refused config.
    [[nodiscard]] static base::Ref<TRLActivityHandler> activityHandlerWithConfig(TRLConfig* config);
    [[nodiscard]] static base::Ref<TRLAttributionHandler> attributionHandlerForActivityHandler(
        TRLActivityHandler* handler, base::Ref<TRLActivityPackage> attributionPackage, bool startPaused,
        bool hasDelegate);
    // The shared logger (made on first use) or the injected one. Lives as long as the process.
    [[nodiscard]] static TRLLogger* logger();

    // Seconds: 1800, 1, 60 and 0 unless set (-1.0 means not set).
    [[nodiscard]] static double sessionInterval();
    [[nodiscard]] static double subsessionInterval();
    [[nodiscard]] static double timerInterval();
    [[nodiscard]] static double timerStart();
    // How long termination waits for what the handlers were given to be stored: 1 s unless set.
    [[nodiscard]] static double terminationWait();
    // How many events wait in memory while the activity state cannot be read: 500 unless set (0 means not set).
    [[nodiscard]] static size_t heldEventsLimit();

    static void setPackageHandler(base::Ref<TRLPackageHandler> handler);
    static void setRequestHandler(base::Ref<TRLRequestHandler> handler);
    static void setActivityHandler(base::Ref<TRLActivityHandler> handler);
    static void setAttributionHandler(base::Ref<TRLAttributionHandler> handler);
    static void setLogger(base::Ref<TRLLogger> logger);
    static void setSessionInterval(double seconds);
    static void setSubsessionInterval(double seconds);
    static void setTimerInterval(double seconds);
    static void setTimerStart(double seconds);
    static void setTerminationWait(double seconds);
    static void setHeldEventsLimit(size_t events);

    // Opens a deep link the server returned; true when it was opened. Without an opener of the
    // application's, the platform's opens it (host::URLOpener: web addresses only, so an app's own
    // scheme is refused). Any thread.
    using URLOpener = std::function<bool(const base::URL& url)>;
    static void setURLOpener(URLOpener opener);
    [[nodiscard]] static bool openURL(const base::URL& url);

    // Everything back to its start value (tests).
    static void reset();
};
