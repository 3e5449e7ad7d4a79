#include "base/net/detail/Loader.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/net/NetworkReachability.h"
#include "base/net/URLError.h"
#include "base/net/testing/TestHTTPServer.h"

namespace base::netdetail {
namespace {

using testing::TestHTTPServer;

// What a client saw, kept apart from the client so that it can be read after the client is gone.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    bool inResponse = false;
    bool letGo = false;
    bool destroyed = false;
    bool destroyedDuringCall = false;
    bool callReturned = false;
};

// Holds the network thread inside its response call until the test lets it go.
class HoldingClient final : public LoadClient {
public:
    explicit HoldingClient(std::shared_ptr<Seen> seen) : _seen(std::move(seen)) {}
    ~HoldingClient() override {
        std::lock_guard lock(_seen->mutex);
        _seen->destroyed = true;
        _seen->changed.notify_all();
    }

    void loadChallenge(Ref<URLAuthenticationChallenge> challenge) override { challenge->performDefaultHandling(); }
    void loadRedirect(URLRequest proposed, Ref<HTTPURLResponse>,
                      std::function<void(std::optional<URLRequest>)> reply) override {
        reply(std::move(proposed));
    }
    Ref<InputStream> loadNeedNewBodyStream(const URLRequest&) override { return nullptr; }
    void loadBodySent(int64_t, int64_t, int64_t) override {}
    void loadResponse(Ref<URLResponse>) override {
        const std::shared_ptr<Seen> seen = _seen;  // no member is touched once held
        std::unique_lock lock(seen->mutex);
        seen->inResponse = true;
        seen->changed.notify_all();
        seen->changed.wait_for(lock, base::testing::kHang, [&] { return seen->letGo; });
        if (seen->destroyed) seen->destroyedDuringCall = true;
        seen->callReturned = true;
        seen->changed.notify_all();
    }
    void loadData(const Data&) override {}
    Ref<CachedURLResponse> loadWillCache(Ref<CachedURLResponse> proposed) override { return proposed; }
    void loadFinished(Error) override {}

private:
    std::shared_ptr<Seen> _seen;
};

// A blocking request runs its client's calls on the network thread, and another thread may cancel it
// (analytics' requests at exit) and drop the client while one of those calls is under way.
TEST(Loader, ClientItOwnsOutlivesACallUnderWayWhenCancelledFromAnotherThread) {
    TestHTTPServer server;
    server.route("/", {.body = "hello"});
    auto seen = std::make_shared<Seen>();
    auto client = std::make_shared<HoldingClient>(seen);
    LoadOptions options;
    options.pool = std::make_shared<ConnectionPool>();
    auto loader = Loader::create(URLRequest(server.url("/")), std::move(options), Delivery::inlined(), client);
    loader->start();
    {
        std::unique_lock lock(seen->mutex);
        ASSERT_TRUE(seen->changed.wait_for(lock, base::testing::kHang, [&] { return seen->inResponse; }));
    }

    loader->cancel();
    client.reset();
    {
        std::lock_guard lock(seen->mutex);
        seen->letGo = true;
        seen->changed.notify_all();
    }

    std::unique_lock lock(seen->mutex);
    EXPECT_TRUE(seen->changed.wait_for(lock, base::testing::kHang,
                                       [&] { return seen->callReturned && seen->destroyed; }));
    EXPECT_FALSE(seen->destroyedDuringCall);
}

// A name that cannot be looked up while no network is up says nothing about the host: it reports not
// connected, a failure worth trying again (the web images refuse a host that cannot be found until restart).
// The proxy's name is a host the load needs as much as the server's.
TEST(Loader, FailedNameLookupIsNotConnectedOnlyWhileNoNetworkIsUp) {
    const struct {
        const char* name;
        CURLcode lookup;
        std::optional<uint32_t> flags;
        int code;
    } cases[] = {
        {"offline", CURLE_COULDNT_RESOLVE_HOST, 0u, NSURLErrorNotConnectedToInternet},
        {"online", CURLE_COULDNT_RESOLVE_HOST, uint32_t(NetworkReachabilityFlagsReachable), NSURLErrorCannotFindHost},
        {"unknown", CURLE_COULDNT_RESOLVE_HOST, std::nullopt, NSURLErrorCannotFindHost},
        {"proxy offline", CURLE_COULDNT_RESOLVE_PROXY, 0u, NSURLErrorNotConnectedToInternet},
        {"proxy online", CURLE_COULDNT_RESOLVE_PROXY, uint32_t(NetworkReachabilityFlagsReachable),
         NSURLErrorCannotFindHost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto monitor = std::make_shared<FakeReachabilityMonitor>();
        if (c.flags) monitor->setFlags(*c.flags);
        else monitor->setUnknown();
        ReachabilityMonitor::install(monitor);
        TransferResult result;
        result.curlCode = c.lookup;
        const auto url = URL::fromString("http://images.example/a.png");
        const Error error = errorForTransfer(result, url);
        ReachabilityMonitor::install(nullptr);
        EXPECT_EQ(error.domain(), NSURLErrorDomain);
        EXPECT_EQ(error.code(), c.code);
    }
}

}  // namespace
}  // namespace base::netdetail
