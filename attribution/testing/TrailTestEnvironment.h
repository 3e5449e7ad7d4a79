// Test set-up for the attribution SDK: a fresh home folder, a manual clock, a local attribution
// server with ready answers, and everything put back afterwards. The test's thread; one per test.
#pragma once

#include <string>

#include "attribution/TRLActivityHandler.h"
#include "attribution/TRLAdServices.h"
#include "attribution/TRLAttributionHandler.h"
#include "attribution/TRLPackageHandler.h"
#include "attribution/TRLTrailFactory.h"
#include "attribution/TRLUtil.h"
#include "attribution/Trail.h"
#include "attribution/testing/TRLManualClock.h"
#include "base/fs/Directories.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/testing/TestHome.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"

class TrailTestEnvironment {
public:
    static constexpr double kStart = 1.7e9;  // the clock's start, seconds since 1970

    TrailTestEnvironment() {
        base::testing::useTestHome(home.path());
        TRLTrailFactory::reset();
        clock = base::make<TRLManualClock>(kStart);
        TRLClock::install(clock);
        TRLUtil::setBaseUrl(server.url(""));
        for (const char* path : {"/session", "/event", "/sdk_click", "/attribution"}) {
            answer(path, R"({"message":"ok"})");
        }
    }
    ~TrailTestEnvironment() {
        Trail::resetForTesting();
        TRLClock::install(nullptr);
        TRLAdServices::install(nullptr);
        TRLTrailFactory::reset();
        // Work still under way writes into the process's own test home from here on, not into this one
        // after it is removed.
        base::testing::useTestHome({});
    }
    TrailTestEnvironment(const TrailTestEnvironment&) = delete;
    TrailTestEnvironment& operator=(const TrailTestEnvironment&) = delete;

    void answer(const std::string& path, std::string json, int status = 200) {
        base::testing::TestRoute route;
        route.status = status;
        route.body = std::move(json);
        route.contentType = "application/json";
        server.route(path, route);
    }

    // Waits until the handler's queues have run what was queued so far (twice round, since work on
    // one queue queues more on the others).
    static void drain(TRLActivityHandler* handler) {
        for (int i = 0; i < 2; ++i) {
            handler->internalQueue()->sync([] {});
            if (auto p = handler->packageHandler()) p->internalQueue()->sync([] {});
            if (auto a = handler->attributionHandler()) a->internalQueue()->sync([] {});
        }
    }

    // Waits until what was tracked so far is delivered: first until it has reached the package queue
    // (tracking goes through the activity handler's queue, and until then the package queue may be
    // empty already), then until that queue is empty (replies arrive on another thread).
    static bool waitUntilSent(TRLActivityHandler* handler) {
        drain(handler);
        return base::testing::spinUntil([&] { return handler->packageHandler()->packages().empty(); });
    }

    base::testing::TemporaryDirectory home;
    base::Ref<TRLManualClock> clock;
    base::testing::TestHTTPServer server;
};
