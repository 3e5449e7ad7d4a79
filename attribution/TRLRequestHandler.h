// Turns an activity package into a form POST to the attribution server. Requests are built on
// "io.trail.RequestQueue"; replies come back on the URL session's thread. Owned by the package
// handler, which it references weakly.
#pragma once

#include "attribution/TRLActivityPackage.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLRequest.h"
#include "base/thread/DispatchQueue.h"

class TRLPackageHandler;

class TRLRequestHandler : public base::Object {
public:
    [[nodiscard]] static base::Ref<TRLRequestHandler> handlerWithPackageHandler(TRLPackageHandler* packageHandler);
    virtual void initWithPackageHandler(TRLPackageHandler* packageHandler);

    // Queued. A JSON reply tells the package handler it was delivered; anything else (no answer,
    // no JSON, or a server error 5xx) leaves the package first for the next try.
    virtual void sendPackage(base::Ref<TRLActivityPackage> package);

    // POST <base>/<path>, form body of the parameters plus "sent_at", "Client-Sdk" header.
    [[nodiscard]] static base::URLRequest requestForPackage(const TRLActivityPackage& package);

private:
    void sendInternal(base::Ref<TRLActivityPackage> package);

    base::Ref<base::DispatchQueue> _internalQueue;
    base::Weak<TRLPackageHandler> _packageHandler;
};
