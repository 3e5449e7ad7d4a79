/*
 * Holds one process-wide services object behind a mutex, creating the default on first use or
 * after a null install.
 */
#include "attribution/TRLAdServices.h"

#include <mutex>

namespace {
std::mutex gMutex;
base::Ref<TRLAdServices>& gServices() {  // Guarded by gMutex
    // Allocated once and never destroyed, so it outlives other statics.
    static auto& value = *new base::Ref<TRLAdServices>;
    return value;
}
}  // namespace

base::Ref<TRLAdServices> TRLAdServices::current() {
    std::lock_guard<std::mutex> guard(gMutex);
    if (!gServices()) gServices() = base::make<TRLAdServices>();
    return gServices();
}

void TRLAdServices::install(base::Ref<TRLAdServices> services) {
    std::lock_guard<std::mutex> guard(gMutex);
    gServices() = std::move(services);
}
