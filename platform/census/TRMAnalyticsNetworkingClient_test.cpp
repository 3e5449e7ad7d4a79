/*
 * Covers both outcomes of an upload: the body built from readable files, and the failure when a
 * file is missing. The first test builds the request and takes its body apart without sending it.
 * The second runs the whole transmit path against a local server and checks that no request
 * arrives.
 */
#include "platform/census/TRMAnalyticsNetworkingClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/testing/TestHTTPServer.h"
#include "platform/census/testing/MultipartParts.h"

namespace {

// The test server keeps no multipart body, so the parts are read from the request that would be sent.
TEST(TRMAnalyticsNetworkingClient, OneFilePartPerPackagedFileNamedAfterIt) {
    base::testing::TemporaryDirectory dir;
    std::vector<std::filesystem::path> files;
    for (const char* name : {"0.log.zip", "1.log.zip", "2.log.zip"}) {
        files.push_back(dir / name);
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before the request reads it.
        std::ofstream(files.back()) << base::testing::TestHTTPServer::gzip(std::string("lines of ") + name);
    }
    const base::URL url = *base::URL::fromString("https://collector.invalid/events");
    const auto request = TRMAnalyticsNetworkingClient::requestForLogFilesAtURLs(files, url, "KEY");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->HTTPMethod(), "POST");
    EXPECT_EQ(request->timeoutInterval(), 20);
    EXPECT_EQ(request->valueForHTTPHeaderField("X-TREMOR-API-CLIENT-TYPE"), "Census iOS SDK");
    EXPECT_EQ(request->valueForHTTPHeaderField("X-TREMOR-API-KEY"), "KEY");
    const auto& body = *request->HTTPBody();
    // The boundary comes from the request's own header, so the parts are found only if header and
    // body agree on it.
    const auto parts = censustest::parseMultipart(std::string(body.begin(), body.end()),
                                                  censustest::boundaryOf(*request->valueForHTTPHeaderField("Content-Type")));
    // Stops the test here on a mismatch, because the loop below indexes three parts.
    ASSERT_EQ(parts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const std::string name = files[i].filename().string();
        EXPECT_EQ(parts[i].name, name);
        EXPECT_EQ(parts[i].filename, name);
        EXPECT_NE(parts[i].headers.find("Content-Type: application/vnd.tremor.ios.events"), std::string::npos);
        // Unzipping back to the original text shows that the compressed bytes went into the body
        // unchanged.
        EXPECT_EQ(base::testing::TestHTTPServer::gunzip(parts[i].body), "lines of " + name);
    }
}

TEST(TRMAnalyticsNetworkingClient, AnUnreadableFileSendsNothing) {
    base::testing::TemporaryDirectory dir;
    base::testing::TestHTTPServer server;
    // The route would answer 202, so an error can only come from the client's side.
    server.route("/events", base::testing::TestRoute{.status = 202, .body = "{}", .contentType = "application/json"});
    auto client = base::make<TRMAnalyticsNetworkingClient>();
    std::atomic<bool> failed{false};
    client->transmitLogFilesAtURLs({dir / "missing.log.zip"}, server.url("/events"), "KEY",
                                   [&](const base::Error& error) { failed = static_cast<bool>(error); });
    // Needs no waiting, since a failed build calls the completion before the transmit call
    // returns.
    EXPECT_TRUE(failed);
    EXPECT_EQ(server.requestCount("/events"), 0u);
}

}  // namespace
