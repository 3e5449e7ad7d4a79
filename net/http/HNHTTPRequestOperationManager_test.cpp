/*
 * Drives the request manager through URL joining, parameter and reply serializers, the bound on
 * reply size, multipart bodies, redirects, copying and operation lifetime. Tests that need an
 * answer set routes on a TestHTTPServer, build the manager on its URL and send a request. The
 * callbacks write into locals captured by reference, and spinUntil waits for a flag they set
 * before the results are checked. Tests that need no answer use a base URL with nothing set up
 * behind it, since their operation is never queued or never made.
 */
#include "net/http/HNHTTPRequestOperationManager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/URLError.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/thread/Thread.h"
#include "net/http/testing/BaseURLCases.h"
#include "net/http/testing/SilentSerializer.h"

using base::Error;
using base::Ref;
using base::Value;
using base::testing::spinUntil;
using base::testing::TestHTTPServer;
using base::testing::TestRoute;

namespace {

TEST(HNHTTPRequestOperationManager, BaseURLGetsATrailingSlashWhenItHasAPath) {
    for (const auto& c : hntest::kBaseURLCases) {
        auto manager = base::make<HNHTTPRequestOperationManager>(base::URL::fromString(c.base));
        // This call makes the operation without queuing it, so the joined URL can be read with no
        // server. Both callbacks may be null.
        auto operation = manager->HTTPRequestOperationWithHTTPMethod("GET", c.relative, Value(), nullptr, nullptr);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->request().url()->absoluteString(), c.resolved) << c.base << " + " << c.relative;
    }
    // A base that already ends in a slash must not gain a second one.
    EXPECT_EQ(base::make<HNHTTPRequestOperationManager>(base::URL::fromString("http://h/v1/"))->baseURL()->absoluteString(),
              "http://h/v1/");
}

TEST(HNHTTPRequestOperationManager, JSONPostSendsOneContentTypeAndDeliversOnMainQueue) {
    TestHTTPServer server;
    server.route("POST", "/api/applist", TestRoute{.body = "{\"ok\":true}", .contentType = "application/json"});
    // The base has no trailing slash. The route is hit only if the manager adds one, since plain
    // relative resolution of "applist" against "/api" would replace the last segment and give
    // "/applist".
    auto manager = base::make<HNHTTPRequestOperationManager>(server.url("/api"));
    auto serializer = HNJSONRequestSerializer::serializer();
    // Set in lower case on purpose: header names match without regard to case, so this value has
    // to stand in for the serializer's own Content-Type and not be sent beside it.
    serializer->setValue("application/json", "content-type");
    manager->setRequestSerializer(serializer);

    bool done = false, onMain = false;
    Value object;
    std::string text;
    // Both callbacks set done, so a failed request ends the wait at once and then shows up in the
    // checks on the object and text.
    auto operation = manager->POST(
        "applist", Value::dictionary({{"device", "phone"}, {"n", 2}}),
        [&](HNHTTPRequestOperation* op, const Value& o) {
            object = o;
            text = op->responseString().value_or("");
            onMain = base::Thread::isMainThread();
            done = true;
        },
        [&](HNHTTPRequestOperation*, const Error&) { done = true; });
    ASSERT_TRUE(operation);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(object, Value::dictionary({{"ok", true}}));
    EXPECT_EQ(text, "{\"ok\":true}");
    const auto request = server.requests().at(0);
    // Compared as text, so the key order and the absence of spaces count too.
    EXPECT_EQ(request.body, "{\"device\":\"phone\",\"n\":2}");
    EXPECT_EQ(request.headers.value("Content-Type"), "application/json");
    // Counts over the raw fields, because a lookup by name yields one value and would not reveal a
    // second Content-Type.
    size_t contentTypes = 0;
    for (const auto& [name, value] : request.headers.fields())
        if (base::HTTPHeaders::namesEqual(name, "Content-Type")) ++contentTypes;
    EXPECT_EQ(contentTypes, 1u);
    EXPECT_TRUE(request.headers.value("User-Agent"));
    EXPECT_TRUE(request.headers.value("Accept-Language"));
}

// The bound is inclusive: with a maximum of 1000, a body of 1000 bytes arrives whole and one of
// 1001 fails with the length error.
TEST(HNHTTPRequestOperationManager, AReplyPastTheBoundFailsAndOneAtTheBoundArrives) {
    TestHTTPServer server;
    server.route("GET", "/at", TestRoute{.body = std::string(1000, 'a'), .contentType = "text/plain"});
    server.route("GET", "/past", TestRoute{.body = std::string(1001, 'a'), .contentType = "text/plain"});
    auto manager = base::make<HNHTTPRequestOperationManager>(server.url("/"));
    // The manager parses replies as JSON by default, and a run of letters would be refused for
    // that reason. The plain serializer leaves the size as the only thing that can fail.
    manager->setResponseSerializer(HNHTTPResponseSerializer::serializer());
    manager->setMaximumResponseBytes(1000);
    for (const char* path : {"at", "past"}) {
        // Declared anew for each path, so that the first reply's flag cannot end the wait for the
        // second.
        bool done = false;
        Error error;
        size_t received = 0;
        auto operation = manager->GET(
            path, Value(),
            [&](HNHTTPRequestOperation* op, const Value&) {
                received = op->responseData() ? op->responseData()->size() : 0;
                done = true;
            },
            [&](HNHTTPRequestOperation*, const Error& e) {
                error = e;
                done = true;
            });
        ASSERT_TRUE(operation);
        ASSERT_TRUE(spinUntil([&] { return done; })) << path;
        // Wrapped in a string_view to compare the characters; == on two const char* would compare
        // addresses.
        if (std::string_view(path) == "at") {
            EXPECT_FALSE(error) << error.localizedDescription();
            EXPECT_EQ(received, 1000u);
        } else {
            EXPECT_EQ(error.code(), base::NSURLErrorDataLengthExceedsMaximum);
        }
    }
}

// Raw bytes have no JSON form, so the body cannot be written. The caller gets a null operation
// back and learns the reason from the failure block alone.
TEST(HNHTTPRequestOperationManager, UnwritableParametersFailWithoutAnOperation) {
    auto manager = base::make<HNHTTPRequestOperationManager>(base::URL::fromString("http://127.0.0.1:1/"));
    manager->setRequestSerializer(HNJSONRequestSerializer::serializer());
    bool failed = false, onMain = false, nullOperation = false;
    Error error;
    auto operation = manager->POST("x", Value::dictionary({{"bad", Value(base::Data{1})}}), nullptr,
                                   [&](HNHTTPRequestOperation* op, const Error& e) {
                                       nullOperation = op == nullptr;
                                       onMain = base::Thread::isMainThread();
                                       error = e;
                                       failed = true;
                                   });
    EXPECT_FALSE(operation);
    // Nothing may be left in the queue for a request that could not be built.
    EXPECT_EQ(manager->operationQueue()->operationCount(), 0u);
    // The wait allows the failure block to run after POST has returned, so its flags are read only
    // from here on.
    ASSERT_TRUE(spinUntil([&] { return failed; }));
    EXPECT_TRUE(nullOperation);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(error.domain(), base::SerializationErrorDomain);
}

// A serializer that makes nothing and says nothing still leaves the caller an error that tells what failed.
TEST(HNHTTPRequestOperationManager, NoRequestWithoutAReasonFailsAsABadURL) {
    auto manager = base::make<HNHTTPRequestOperationManager>(base::URL::fromString("http://127.0.0.1:1/v1/"));
    manager->setRequestSerializer(base::make<hntest::SilentSerializer>());
    bool failed = false;
    Error error;
    auto operation = manager->GET("items", Value(), nullptr, [&](HNHTTPRequestOperation* op, const Error& e) {
        // EXPECT rather than ASSERT: a fatal check would return from the lambda before failed is
        // set, and the wait below would run out.
        EXPECT_EQ(op, nullptr);
        error = e;
        failed = true;
    });
    EXPECT_FALSE(operation);
    ASSERT_TRUE(spinUntil([&] { return failed; }));
    EXPECT_EQ(error.domain(), base::NSURLErrorDomain);
    EXPECT_EQ(error.code(), base::NSURLErrorBadURL);
    EXPECT_FALSE(error.localizedDescription().empty());
    EXPECT_EQ(error.userInfo()[base::NSURLErrorFailingURLErrorKey].asString(), "http://127.0.0.1:1/v1/items");
}

TEST(HNHTTPRequestOperationManager, MethodsReachTheServerAndHeadGetsTheOperationOnly) {
    TestHTTPServer server;
    // Registered without a method, so the one route answers all five requests.
    server.route("/r", TestRoute{.body = "{}", .contentType = "application/json"});
    auto manager = base::make<HNHTTPRequestOperationManager>(server.url("/"));
    int done = 0;
    auto success = [&](HNHTTPRequestOperation*, const Value&) { ++done; };
    auto failure = [&](HNHTTPRequestOperation*, const Error&) { ++done; };
    manager->GET("r", Value::dictionary({{"q", "1"}}), success, failure);
    manager->PUT("r", Value::dictionary({{"q", "1"}}), success, failure);
    manager->PATCH("r", Value(), success, failure);
    manager->DELETE("r", Value::dictionary({{"q", "1"}}), success, failure);
    bool headCalled = false;
    // HEAD's success block takes no object and does not touch done. The count of 4 stands for the
    // other four requests, and a failed HEAD leaves headCalled false, so the wait fails.
    manager->HEAD("r", Value(), [&](HNHTTPRequestOperation* op) { headCalled = op != nullptr; }, failure);
    ASSERT_TRUE(spinUntil([&] { return done == 4 && headCalled; }));
    // The requests are sent without waiting for one another, so their order of arrival is not
    // fixed. A multiset ignores order yet still shows a request sent twice.
    std::multiset<std::string> seen;
    for (const auto& r : server.requests()) seen.insert(r.method + " " + r.target + " " + r.body);
    // GET and DELETE carry their parameters in the query, PUT carries them form-encoded in the
    // body. The entries ending in a space had an empty body.
    EXPECT_EQ(seen, (std::multiset<std::string>{"GET /r?q=1 ", "PUT /r q=1", "PATCH /r ", "DELETE /r?q=1 ", "HEAD /r "}));
}

TEST(HNHTTPRequestOperationManager, MultipartPostUploadsTheParts) {
    TestHTTPServer server;
    server.route("POST", "/upload", TestRoute{.body = "{}", .contentType = "application/json"});
    auto manager = base::make<HNHTTPRequestOperationManager>(server.url("/"));
    bool done = false, succeeded = false;
    auto operation = manager->POST(
        "upload", Value::dictionary({{"a", 1}}),
        [](HNMultipartFormData* form) { form->appendPartWithFileData({'x', 'y'}, "f", "f.bin", "application/x-test"); },
        [&](HNHTTPRequestOperation*, const Value&) { done = succeeded = true; },
        [&](HNHTTPRequestOperation*, const Error&) { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(succeeded);
    const auto request = server.requests().at(0);
    const std::string type = request.headers.value("Content-Type").value_or("");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=Boundary+"));
    const std::string boundary = type.substr(type.find('=') + 1);
    // The test peer takes multipart bodies apart itself, so the bytes are checked where they are made
    // (HNMultipartFormData_test); here the length announced must be the length of the stream sent.
    EXPECT_EQ(request.headers.value("Content-Length"), std::to_string(operation->request().HTTPBodyStream()->length()));
}

}  // namespace

namespace {

// Real blocks are passed instead of null ones, so that a completion handler keeping its own
// operation alive would show. Once the inner scope drops the only strong reference here, the weak
// one must be empty.
TEST(HNHTTPRequestOperationManager, AnOperationNeverQueuedIsFreed) {
    auto manager = base::make<HNHTTPRequestOperationManager>(base::URL::fromString("http://h/"));
    base::Weak<HNHTTPRequestOperation> weak;
    {
        auto operation = manager->HTTPRequestOperationWithHTTPMethod(
            "GET", "x", Value(), [](HNHTTPRequestOperation*, const Value&) {}, [](HNHTTPRequestOperation*, const Error&) {});
        weak = operation;
    }
    EXPECT_FALSE(weak.lock());
}

}  // namespace

namespace {

// The base gets its slash when the manager is made, and copying must leave it at one.
TEST(HNHTTPRequestOperationManager, CopiesCarrySerializersAndOperationBlocks) {
    auto manager = base::make<HNHTTPRequestOperationManager>(base::URL::fromString("http://h/v1"));
    auto serializer = HNJSONRequestSerializer::serializer();
    serializer->setValue("t", "X-Token");
    manager->setRequestSerializer(serializer);
    auto copy = manager->copy();
    EXPECT_EQ(copy->baseURL()->absoluteString(), "http://h/v1/");
    // The copy owns a separate serializer, of the same class and with the same headers, so a later
    // change to one manager's headers does not reach the other's requests.
    EXPECT_NE(copy->requestSerializer().get(), serializer.get());
    EXPECT_TRUE(base::dynamic_ref_cast<HNJSONRequestSerializer>(copy->requestSerializer()));
    EXPECT_EQ(copy->requestSerializer()->valueForHTTPHeaderField("X-Token"), "t");
    EXPECT_TRUE(base::dynamic_ref_cast<HNJSONResponseSerializer>(copy->responseSerializer()));

    auto operation = manager->HTTPRequestOperationWithHTTPMethod("GET", "a", Value(), nullptr, nullptr);
    auto operationCopy = base::dynamic_ref_cast<HNHTTPRequestOperation>(operation->copy());
    ASSERT_TRUE(operationCopy);
    EXPECT_EQ(operationCopy->request().url(), operation->request().url());
    EXPECT_TRUE(operationCopy->isReady());
    EXPECT_TRUE(base::dynamic_ref_cast<HNJSONResponseSerializer>(operationCopy->responseSerializer()));
}

}  // namespace

namespace {

// A 307 keeps the method and the body, so the form stream that the first request has read must be
// sent again from its start. One part comes from a file and one from memory, to cover both
// sources.
TEST(HNHTTPRequestOperationManager, MultipartPostFollowsA307WithTheWholeBodyAgain) {
    TestHTTPServer server;
    server.route("POST", "/old", TestRoute{.status = 307, .location = "/upload"});
    server.route("POST", "/upload", TestRoute{.body = "{}", .contentType = "application/json"});
    const base::testing::TemporaryDirectory directory;
    const std::string path = directory / "multipart-redirect.bin";
    { std::ofstream(path) << std::string(3000, 'f'); }
    auto manager = base::make<HNHTTPRequestOperationManager>(server.url("/"));
    bool done = false, succeeded = false;
    // Kept only so that a failed run prints the reason.
    Error failure;
    auto operation = manager->POST(
        "old", Value::dictionary({{"a", 1}}),
        [&](HNMultipartFormData* form) {
            form->appendPartWithFileURL(base::URL::fileURLWithPath(path), "file");
            form->appendPartWithFileData({'x', 'y'}, "f", "f.bin", "application/x-test");
        },
        [&](HNHTTPRequestOperation*, const Value&) { done = succeeded = true; },
        [&](HNHTTPRequestOperation*, const Error& e) { done = true; failure = e; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(succeeded) << failure.localizedDescription();
    const auto requests = server.requests();
    // Fatal, because the checks below index the second request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/upload");
    EXPECT_EQ(requests[1].headers.value("Content-Length"), requests[0].headers.value("Content-Length"));
    // Taken after the transfer, so length() has to give the size of the whole form and not what is
    // left to read.
    EXPECT_EQ(requests[1].headers.value("Content-Length"), std::to_string(operation->request().HTTPBodyStream()->length()));
}

}  // namespace
