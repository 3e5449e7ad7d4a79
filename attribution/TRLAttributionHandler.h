// Reads the attribution out of every server reply and queries "/attribution" when asked or when a
// reply carries "ask_in". Work runs on "com.trail.AttributionQueue"; calls come from any thread.
// Owned by the activity handler, which it references weakly.
#pragma once

#include <atomic>

#include "attribution/TRLActivityPackage.h"
#include "attribution/TRLTimerOnce.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLRequest.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/Value.h"

class TRLActivityHandler;

class TRLAttributionHandler : public base::Object {
public:
    [[nodiscard]] static base::Ref<TRLAttributionHandler> handlerWithActivityHandler(
        TRLActivityHandler* activityHandler, base::Ref<TRLActivityPackage> attributionPackage, bool startPaused,
        bool hasDelegate);
    virtual void initWithActivityHandler(TRLActivityHandler* activityHandler,
                                         base::Ref<TRLActivityPackage> attributionPackage, bool startPaused,
                                         bool hasDelegate);

    // Queued: a reply's "ask_in" (milliseconds) arms the query; otherwise its attribution is stored.
    virtual void checkAttribution(const base::Value& response);
    virtual void getAttribution() { getAttributionWithDelay(0); }
    // Arms the query in whole seconds (truncated) unless one is already due later. The answer goes
    // to checkAttribution; no answer or a server error (5xx) changes nothing.
    virtual void getAttributionWithDelay(int milliseconds);
    virtual void pauseSending() { _paused = true; }
    virtual void resumeSending() { _paused = false; }
    [[nodiscard]] bool paused() const { return _paused; }

    [[nodiscard]] base::DispatchQueue* internalQueue() const { return _internalQueue.get(); }
    // Seconds until the pending query (see TRLTimerOnce::fireIn).
    [[nodiscard]] double timerFireIn() const { return _timer->fireIn(); }
    // GET <base>/attribution?<parameters>&sent_at=…
    [[nodiscard]] base::URLRequest request() const;

private:
    void checkAttributionInternal(const base::Value& response);
    void getAttributionInternal();

    std::atomic<bool> _paused{false};
    std::atomic<bool> _hasDelegate{false};
    base::Ref<base::DispatchQueue> _internalQueue;
    base::Weak<TRLActivityHandler> _activityHandler;
    base::Ref<TRLTimerOnce> _timer;
    base::Ref<TRLActivityPackage> _attributionPackage;
};
