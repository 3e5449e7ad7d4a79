// Test support for analytics: a private home and main bundle, a fake network monitor, a local tracking
// and decide peer whose captured batches decode back to JSON, and instances pointed at it. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/Tally.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/testing/TestHTTPServer.h"
#include "host/Application.h"

namespace tallytest {

// The process's application, launched once and shared by every test.
host::Application* application();

// The records of one captured "/track/" or "/engage/" request.
base::Value decodeBatch(const base::testing::CapturedRequest& request);

class TallyTest : public ::testing::Test {
protected:
    // Checks that no instance an earlier test made is alive: it would answer this test's activation.
    void SetUp() override;
    // Runs the work still queued on the instances' queues and the main thread: it may hold them.
    void TearDown() override;

    // A new instance sending to the local peer (flush interval 0: no timer).
    base::Ref<Tally> makeTally(std::string_view token = "token-1");
    // Waits until everything queued so far on the instance's serial queue has run.
    static void drain(Tally* tally);
    // The records of every captured request to path, in order, one array per request.
    std::vector<base::Value> batches(std::string_view path) const;
    // Makes the peer's "/decide" answer this JSON text.
    void reply(std::string json);
    // Until the test ends, activations' decide checks take no time however slowly a loaded machine answers
    // them: a survey offered on activation shows at once, never through the alert of a slow check.
    static void stopTheDecideClock();
    // The URL of the peer without a trailing "/".
    std::string peerURL() const;

    base::testing::TemporaryDirectory home;
    base::testing::TestHTTPServer peer;
    std::shared_ptr<base::FakeReachabilityMonitor> reachability;

private:
    // Every instance makeTally made since the last test started.
    static std::vector<base::Weak<Tally>>& madeTallies();
};

}  // namespace tallytest
