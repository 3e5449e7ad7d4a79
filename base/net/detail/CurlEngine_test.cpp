#include "base/net/detail/CurlEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>

#include "base/net/testing/TestHTTPServer.h"

namespace base::netdetail {
namespace {

using testing::TestHTTPServer;

// Waits for one transfer's end and keeps its status and body.
class Outcome final : public TransferEvents {
public:
    bool onServerTrust(Ref<ServerTrust>, TrustFailure*) override { return false; }
    void onResponseHead(ResponseHead head) override { _status = head.status; }
    void onData(const uint8_t* bytes, size_t length) override { _body.append(bytes, bytes + length); }
    void onBodySent(int64_t, int64_t, int64_t) override {}
    void onComplete(TransferResult result) override {
        std::lock_guard lock(_mutex);
        _result = std::move(result);
        _done = true;
        _changed.notify_all();
    }

    // The body when the transfer ended with 200; empty otherwise or on time-out.
    std::string wait() {
        std::unique_lock lock(_mutex);
        if (!_changed.wait_for(lock, std::chrono::seconds(20), [&] { return _done; })) return {};
        return _result.curlCode == 0 && _status == 200 ? _body : std::string();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _done = false;
    TransferResult _result;
    int _status = 0;  // network thread until _done
    std::string _body;
};

std::shared_ptr<Outcome> start(const URL& url, const std::shared_ptr<ConnectionPool>& pool) {
    auto outcome = std::make_shared<Outcome>();
    TransferOrder order;
    order.request = URLRequest(url);
    order.pool = pool;
    CurlEngine::shared().start(std::move(order), outcome);
    return outcome;
}

std::set<int> clientPorts(const TestHTTPServer& server) {
    std::set<int> ports;
    for (const auto& request : server.requests()) ports.insert(request.remotePort);
    return ports;
}

TEST(ConnectionPoolTest, KeepsAConnectionForTheNextRequestsAndClosesItWhenIdle) {
    // The server would keep an idle connection far longer than the pools do.
    TestHTTPServer server(60);
    server.route("/a", {.body = "a"});
    auto pool = std::make_shared<ConnectionPool>();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(start(server.url("/a"), pool)->wait(), "a");
    EXPECT_EQ(clientPorts(server).size(), 1u) << "three requests, one after another, on one connection";

    pool = std::make_shared<ConnectionPool>(0, 0.2);
    ASSERT_EQ(start(server.url("/a"), pool)->wait(), "a");
    EXPECT_TRUE(server.waitForOpenConnections(0, 20)) << "both pools' connections closed: one gone, one idle";
    ASSERT_EQ(start(server.url("/a"), pool)->wait(), "a") << "a pool goes on after closing its connections";
}

TEST(ConnectionPoolTest, PoolsNeverShareConnections) {
    TestHTTPServer server;
    server.route("/a", {.body = "a"});
    auto first = std::make_shared<ConnectionPool>();
    auto second = std::make_shared<ConnectionPool>();
    ASSERT_EQ(start(server.url("/a"), first)->wait(), "a");
    ASSERT_EQ(start(server.url("/a"), second)->wait(), "a");
    ASSERT_EQ(start(server.url("/a"), first)->wait(), "a");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].remotePort, requests[1].remotePort);
    EXPECT_EQ(requests[0].remotePort, requests[2].remotePort);
}

TEST(ConnectionPoolTest, HoldsTransfersBeyondItsLimitPerHostUntilOneEnds) {
    // Every answer takes a while, so that transfers started together overlap.
    TestHTTPServer server;
    server.route("/slow", {.body = "s", .delay = 0.1});
    auto pool = std::make_shared<ConnectionPool>(2);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 5; ++i) outcomes.push_back(start(server.url("/slow"), pool));
    // Another host (here: another name for the same server) has a limit of its own.
    auto other = start(server.url("/slow", "localhost"), pool);
    for (auto& outcome : outcomes) EXPECT_EQ(outcome->wait(), "s");
    EXPECT_EQ(other->wait(), "s");

    std::set<int> ports;
    for (const auto& request : server.requests())
        if (request.headers.value("Host") != "localhost:" + std::to_string(server.port())) ports.insert(request.remotePort);
    EXPECT_EQ(ports.size(), 2u) << "five requests to one host over no more than two connections";
}

TEST(ConnectionPoolTest, ACancelledTransferWaitingForItsTurnNeverStarts) {
    TestHTTPServer server;
    server.route("/slow", {.body = "s", .delay = 0.2});
    server.route("/never", {.body = "n"});
    auto pool = std::make_shared<ConnectionPool>(1);
    auto first = start(server.url("/slow"), pool);
    ASSERT_TRUE(server.waitForRequests(1, 10));
    auto held = std::make_shared<Outcome>();
    TransferOrder order;
    order.request = URLRequest(server.url("/never"));
    order.pool = pool;
    CurlEngine::shared().cancel(CurlEngine::shared().start(std::move(order), held));
    auto last = start(server.url("/slow"), pool);
    EXPECT_EQ(first->wait(), "s");
    EXPECT_EQ(last->wait(), "s");
    EXPECT_EQ(server.requestCount("/never"), 0u);
}

}  // namespace

TEST(CurlEngine, ConnectTimeoutTakesAnyRequestTimeout) {
    const double infinity = std::numeric_limits<double>::infinity();
    for (const auto& [seconds, milliseconds] : std::vector<std::pair<double, long>>{
             {60, 60000}, {0.0004, 1}, {0, 1}, {-5, 1}, {std::nan(""), 1}, {infinity, INT32_MAX}, {1e300, INT32_MAX}})
        EXPECT_EQ(connectTimeoutMilliseconds(seconds), milliseconds) << seconds;
}

}  // namespace base::netdetail
