// JSON POST round trips per second on loopback: through the request-operation manager (request
// serializer, operation on the network thread, JSON parsing off the main thread, delivery on the
// main queue), through the HTTP session manager (the same, as tasks of one URL session), beside
// the same requests made with libcurl directly.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>

#include "base/net/testing/TestHTTPServer.h"
#include "base/thread/RunLoop.h"
#include "base/value/JSONSerialization.h"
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

void ManagerJSONPost(benchmark::State& state) {
    auto manager = base::make<HNHTTPRequestOperationManager>(server().url("/"));
    manager->setRequestSerializer(HNJSONRequestSerializer::serializer());
    for (auto _ : state) {
        bool done = false, ok = false;
        manager->POST(
            "applist", kParameters,
            [&](HNHTTPRequestOperation*, const base::Value& object) { done = ok = object.isDictionary(); },
            [&](HNHTTPRequestOperation*, const base::Error&) { done = true; });
        while (!done) base::RunLoop::main()->runOnce(0.01);
        if (!ok) state.SkipWithError("request failed");
    }
    server().clearRequests();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ManagerJSONPost)->UseRealTime();

void SessionManagerJSONPost(benchmark::State& state) {
    auto manager = base::make<HNHTTPSessionManager>(server().url("/"));
    auto serializer = HNJSONRequestSerializer::serializer();
    // A fresh connection per request, as the others have: the session would keep it alive, and
    // the loopback peer answers a reused connection only after its keep-alive poll.
    serializer->setValue("close", "Connection");
    manager->setRequestSerializer(serializer);
    for (auto _ : state) {
        bool done = false, ok = false;
        manager->POST(
            "applist", kParameters,
            [&](base::URLSessionDataTask*, const base::Value& object) { done = ok = object.isDictionary(); },
            [&](base::URLSessionDataTask*, const base::Error&) { done = true; });
        while (!done) base::RunLoop::main()->runOnce(0.01);
        if (!ok) state.SkipWithError("request failed");
    }
    std::atomic<bool> invalid = false;
    manager->sessionDidBecomeInvalid = [&](base::URLSession*, const base::Error&) { invalid = true; };
    manager->invalidateSessionCancelingTasks(true);
    while (!invalid) base::RunLoop::main()->runOnce(0.01);
    server().clearRequests();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SessionManagerJSONPost)->UseRealTime();

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void CurlJSONPost(benchmark::State& state) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::string url = server().url("/applist").absoluteString();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // A fresh connection per request, as each operation of the manager has: the loopback peer
    // answers a reused connection only after its keep-alive poll, which would measure the peer.
    curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
    for (auto _ : state) {
        const std::string body = base::JSONSerialization::dataWithJSONObject(kParameters);
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
        reply.clear();
        if (curl_easy_perform(curl.get()) != CURLE_OK) state.SkipWithError("request failed");
        benchmark::DoNotOptimize(base::JSONSerialization::JSONObjectWithData(reply));
    }
    curl_slist_free_all(headers);
    server().clearRequests();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CurlJSONPost)->UseRealTime();

}  // namespace
