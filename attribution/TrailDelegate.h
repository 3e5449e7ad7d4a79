// What the application implements to hear about attribution changes. Called on the main thread.
// Implemented by a base::Object subclass; the SDK holds it weakly.
#pragma once

class TRLAttribution;

class TrailDelegate {
public:
    virtual ~TrailDelegate() = default;
    // The install's attribution changed; the record is the SDK's current one.
    virtual void trailAttributionChanged(TRLAttribution* attribution) = 0;
};
