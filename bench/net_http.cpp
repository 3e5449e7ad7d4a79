// JSON POST round trips on loopback: through the request-operation manager (request serializer,
// operation on the network thread, JSON parsing off the main thread, delivery on the main queue),
// through the HTTP session manager (the same, as tasks of one URL session), beside the same
// requests made with libcurl directly. Every side keeps its connection alive between requests, as
// a client talking to one service does.
//
// The *JSONPost cases give each side's rate alone; RoundTripRatio runs a manager's round trip and
// libcurl's in turn in every iteration (wall time: the work spans threads) and reports the medians
// of both, the median of the per-iteration ratios and its quartiles.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/net/testing/TestHTTPServer.h"
#include "base/thread/RunLoop.h"
#include "base/value/JSONSerialization.h"
#include "bench/SideBySide.h"
#include "net/http/HNHTTPRequestOperationManager.h"
#include "net/http/HNHTTPSessionManager.h"

namespace {

const base::Value kParameters = base::Value::dictionary({{"device", "phone"}, {"locale", "en"}, {"launches", 12}});
const std::string kReply = R"({"apps":[{"id":1,"title":"Party"},{"id":2,"title":"Cake"}],"tile":"https://x/t.png"})";

base::testing::TestHTTPServer& server() {
    static auto* s = [] {
        auto* peer = new base::testing::TestHTTPServer();
        peer->route("POST", "/applist", base::testing::TestRoute{.body = kReply, .contentType = "application/json"});
        return peer;
    }();
    return *s;
}

// One round trip through either manager, answered on the main run loop.
template <class Manager>
bool post(Manager& manager) {
    bool done = false, ok = false;
    manager.POST(
        "applist", kParameters, [&](auto*, const base::Value& object) { done = ok = object.isDictionary(); },
        [&](auto*, const base::Error&) { done = true; });
    while (!done) base::RunLoop::main()->runOnce(0.01);
    return ok;
}

template <class Manager>
base::Ref<Manager> makeManager() {
    auto manager = base::make<Manager>(server().url("/"));
    manager->setRequestSerializer(HNJSONRequestSerializer::serializer());
    return manager;
}

void invalidate(HNHTTPSessionManager& manager) {
    std::atomic<bool> invalid = false;
    manager.sessionDidBecomeInvalid = [&](base::URLSession*, const base::Error&) { invalid = true; };
    manager.invalidateSessionCancelingTasks(true);
    while (!invalid) base::RunLoop::main()->runOnce(0.01);
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The same request made with libcurl directly on the calling thread, its reply parsed there.
class CurlClient {
public:
    CurlClient() : _curl(curl_easy_init(), curl_easy_cleanup), _url(server().url("/applist").absoluteString()) {
        _headers = curl_slist_append(nullptr, "Content-Type: application/json");
        curl_easy_setopt(_curl.get(), CURLOPT_URL, _url.c_str());
        curl_easy_setopt(_curl.get(), CURLOPT_HTTPHEADER, _headers);
        curl_easy_setopt(_curl.get(), CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(_curl.get(), CURLOPT_WRITEDATA, &_reply);
        curl_easy_setopt(_curl.get(), CURLOPT_NOPROXY, "*");
    }
    ~CurlClient() { curl_slist_free_all(_headers); }
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    bool post() {
        const std::string body = base::JSONSerialization::dataWithJSONObject(kParameters);
        curl_easy_setopt(_curl.get(), CURLOPT_POSTFIELDS, body.c_str());
        _reply.clear();
        if (curl_easy_perform(_curl.get()) != CURLE_OK) return false;
        return base::JSONSerialization::JSONObjectWithData(_reply).isDictionary();
    }

private:
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> _curl;
    std::string _url;
    curl_slist* _headers = nullptr;
    std::string _reply;
};

void ManagerJSONPost(benchmark::State& state) {
    auto manager = makeManager<HNHTTPRequestOperationManager>();
    for (auto _ : state)
        if (!post(*manager)) state.SkipWithError("request failed");
    server().clearRequests();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ManagerJSONPost)->UseRealTime();

void SessionManagerJSONPost(benchmark::State& state) {
    auto manager = makeManager<HNHTTPSessionManager>();
    for (auto _ : state)
        if (!post(*manager)) state.SkipWithError("request failed");
    invalidate(*manager);
    server().clearRequests();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SessionManagerJSONPost)->UseRealTime();

void CurlJSONPost(benchmark::State& state) {
    CurlClient curl;
    for (auto _ : state)
        if (!curl.post()) state.SkipWithError("request failed");
    server().clearRequests();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CurlJSONPost)->UseRealTime();

// Voluntary context switches of the whole process so far: each is a thread going to sleep to
// wait, so their count per round trip counts the hand-overs whatever the machine's load.
double processSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_nvcsw);
}

double wallMicroseconds() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Arg 0: the operation manager; 1: the session manager. Either beside libcurl, in turn.
void RoundTripRatio(benchmark::State& state) {
    const bool session = state.range(0) == 1;
    auto operationManager = makeManager<HNHTTPRequestOperationManager>();
    auto sessionManager = makeManager<HNHTTPSessionManager>();
    CurlClient curl;
    // Both sides open their connection before the timing starts.
    if (!(session ? post(*sessionManager) : post(*operationManager)) || !curl.post())
        state.SkipWithError("request failed");
    std::vector<double> projectTimes, floorTimes, ratios, projectSwitches, floorSwitches;
    bool projectFirst = true;
    for (auto _ : state) {
        double p = 0, f = 0, ps = 0, fs = 0;
        for (int side = 0; side < 2; ++side) {
            const bool runProject = (side == 0) == projectFirst;
            const double switches = processSwitches();
            const double start = wallMicroseconds();
            const bool ok = runProject ? (session ? post(*sessionManager) : post(*operationManager))
                                       : curl.post();
            (runProject ? p : f) = wallMicroseconds() - start;
            (runProject ? ps : fs) = processSwitches() - switches;
            if (!ok) state.SkipWithError("request failed");
        }
        projectFirst = !projectFirst;
        projectTimes.push_back(p);
        floorTimes.push_back(f);
        projectSwitches.push_back(ps);
        floorSwitches.push_back(fs);
        ratios.push_back(f > 0 ? p / f : 0);
    }
    invalidate(*sessionManager);
    server().clearRequests();
    state.counters["project_us"] = bench::quantile(projectTimes, 0.5);
    state.counters["floor_us"] = bench::quantile(floorTimes, 0.5);
    state.counters["ratio"] = bench::quantile(ratios, 0.5);
    state.counters["ratio_q1"] = bench::quantile(ratios, 0.25);
    state.counters["ratio_q3"] = bench::quantile(ratios, 0.75);
    // Sleeps per round trip in the whole process (the test server's threads included, on both sides).
    state.counters["project_sleeps"] = bench::quantile(projectSwitches, 0.5);
    state.counters["floor_sleeps"] = bench::quantile(floorSwitches, 0.5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RoundTripRatio)->ArgName("session")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
