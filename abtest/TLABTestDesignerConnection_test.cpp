/*
 * Runs the connection against a scripted web socket peer over local sockets. A typical test
 * creates the link, waits for the socket to open and has the peer send a message, since opening
 * alone does not make the link connected. From there the tests lose, end or close the link and
 * read the callback counts, the number of attempts and the state of the session objects. Socket
 * events come on the main thread, so the tests wait for them with turnUntil() rather than block
 * it.
 */
#include "abtest/TLABTestDesignerConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "abtest/TLTweak.h"
#include "abtest/TLVariant.h"
#include "abtest/TLWebSocketFrame.h"
#include "analytics/Tally.h"
#include "abtest/testing/TLWebSocketTestPeer.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/value/JSONSerialization.h"

using base::testing::turnUntil;
using tltest::TLWebSocketTestPeer;

namespace {

// A request whose command answers with its "n" and a null under "device_info_response".
class EchoRequest : public TLAbstractABTestDesignerMessage {
public:
    using TLAbstractABTestDesignerMessage::TLAbstractABTestDesignerMessage;
    base::Ref<base::Operation> responseCommandWithConnection(TLABTestDesignerConnection* connection) override {
        // The connection owns the queue that will hold this operation, so a strong reference in
        // the block would tie the two into a cycle.
        base::Weak<TLABTestDesignerConnection> weak(connection);
        base::Value payload = payloadObjectForKey("n");
        return base::BlockOperation::blockOperationWithBlock([weak, payload] {
            auto reply = base::make<TLAbstractABTestDesignerMessage>("device_info_response");
            reply->setPayloadObject(payload, "n");
            // A null entry, to see that it travels as JSON null and is not left out.
            reply->setPayloadObject(base::Value(), "none");
            if (auto link = weak.lock()) link->sendMessage(*reply);
        });
    }
};

// Counts the calls a session object gets, which shows how often the link suspended, resumed or
// closed its session.
class Collection : public base::Object, public TLDesignerSessionCollection {
public:
    void cleanup() override { ++cleanups; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    int cleanups = 0;
    int suspends = 0;
    int resumes = 0;
};

void sendText(TLWebSocketTestPeer& peer, std::string_view text) {
    peer.sendRaw(tlws::encodeServerFrame(tlws::OpcodeText, std::vector<uint8_t>(text.begin(), text.end())));
}

// A port on which nothing listens.
uint16_t closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so bind() picks a free port and getsockname() reads back which; closing
    // the descriptor leaves it without a listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// connection is the last member and so the first destroyed: its destructor may still call the
// disconnect callback, which counts in the members above.
struct Link {
    int connects = 0;
    int disconnects = 0;
    base::Ref<TLABTestDesignerConnection> connection;
};

}  // namespace

TEST(TLABTestDesignerConnection, RequestsRunAndRepliesGoBackOnceConnected) {
    // The type must be one of the names the connection accepts, as others are ignored. The factory
    // stays registered after this test.
    TLABTestDesignerConnection::registerRequestType("tweak_request", [](std::string type, base::Value payload) {
        return base::Ref<TLAbstractABTestDesignerMessage>(base::make<EchoRequest>(type, payload.asDictionary()));
    });
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    Link link;
    link.connection = TLABTestDesignerConnection::create(*base::URL::fromString(peer.url("/connect?key=k&type=device")), false,
                                                         [&] { ++link.connects; }, [&] { ++link.disconnects; });
    ASSERT_TRUE(peer.requestHead());
    EXPECT_TRUE(peer.requestHead()->starts_with("GET /connect?key=k&type=device "));
    // Open but silent: nothing changes, replies would be dropped.
    ASSERT_TRUE(turnUntil([&] { return link.connection->webSocket()->readyState() == TLReadyState::Open; }));
    // Dropped, not kept for later: the first reply read below is the echo of n = 1 and not this
    // event.
    link.connection->sendMessage(TLDesignerTrackMessage(base::Value::Dictionary{{"event_name", base::Value("x")}}));
    EXPECT_FALSE(link.connection->connected());

    // These three give no reply: the first is not JSON, the second names a type without a factory,
    // the third is an array. The first still marks the link connected, as any message does.
    sendText(peer, "not json");
    sendText(peer, R"({"type": "unknown_request", "payload": {}})");
    sendText(peer, R"(["tweak_request"])");
    sendText(peer, R"({"type": "tweak_request", "payload": {"n": 1}})");
    sendText(peer, R"({"type": "tweak_request", "payload": {"n": 2}})");
    // A request in a binary frame is read as the same JSON.
    const std::string binary = R"({"type": "tweak_request", "payload": {"n": 3}})";
    peer.sendRaw(tlws::encodeServerFrame(tlws::OpcodeBinary, std::vector<uint8_t>(binary.begin(), binary.end())));
    std::vector<base::Value> replies;
    // Of six messages three are answered, and in the order of the requests, because the command
    // queue runs one operation at a time.
    ASSERT_TRUE(turnUntil([&] {
        if (auto frame = peer.nextFrame(0)) replies.push_back(base::JSONSerialization::JSONObjectWithData(frame->text()));
        return replies.size() == 3;
    }));
    EXPECT_EQ(replies[0], base::Value::dictionary({{"type", "device_info_response"},
                                                   {"payload", base::Value::dictionary({{"n", 1}, {"none", nullptr}})}}));
    EXPECT_EQ(replies[1]["payload"]["n"], base::Value(2));
    EXPECT_EQ(replies[2]["payload"]["n"], base::Value(3));
    EXPECT_TRUE(link.connection->connected());
    EXPECT_EQ(link.connects, 1);
    EXPECT_EQ(link.disconnects, 0);

    // An envelope with no JSON form is not sent as an empty text; what follows it still goes.
    link.connection->sendMessage(TLDesignerTrackMessage(base::Value::Dictionary{{"event_name", base::Value("\xff")}}));
    // The byte 0xff cannot occur in UTF-8, so the message before this one has no JSON text.
    // Reading "after" as the next frame shows that nothing was sent for it.
    link.connection->sendMessage(TLDesignerTrackMessage(base::Value::Dictionary{{"event_name", base::Value("after")}}));
    auto frame = peer.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(base::JSONSerialization::JSONObjectWithData(frame->text())["payload"]["event_name"], base::Value("after"));
}

// keepTrying is false here, yet the lost link is taken up again: socketEnded() starts a loop of
// its own once a link has been connected.
TEST(TLABTestDesignerConnection, LostLinkCallsBackAndReconnects) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    Link link;
    link.connection = TLABTestDesignerConnection::create(*base::URL::fromString(peer.url()), false,
                                                         [&] { ++link.connects; }, [&] { ++link.disconnects; });
    ASSERT_TRUE(turnUntil([&] { return link.connection->webSocket()->readyState() == TLReadyState::Open; }));
    // No factory is registered for this type; the message serves only to mark the link connected.
    sendText(peer, R"({"type": "nothing", "payload": {}})");
    ASSERT_TRUE(turnUntil([&] { return link.connection->connected(); }));
    peer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return link.disconnects == 1; }));
    EXPECT_FALSE(link.connection->connected());
    ASSERT_TRUE(turnUntil([&] { return link.connection->attempts() == 2; }));
    // The second socket has had no message yet, so the connect callback has not run again.
    EXPECT_EQ(link.connects, 1);
}

// A link lost again after it came back on the last retry of its reconnection loop, while that retry's time had
// not run out, starts reconnecting anew: the used-up loop no longer stands in the way of the new one.
TEST(TLABTestDesignerConnection, ALinkLostAgainAfterTheLastRetryReconnects) {
    std::vector<std::function<void()>> retries;
    // Retries are collected instead of timed, so the test decides when each one runs.
    TLABTestDesignerConnection::setRetrySchedulerForTesting(
        [&](double, std::function<void()> retry) { retries.push_back(std::move(retry)); });
    // Declared after retries, so it takes the scheduler back before the vector it writes to is
    // destroyed, also when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { TLABTestDesignerConnection::setRetrySchedulerForTesting(nullptr); }
    } restore;
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    Link link;
    link.connection = TLABTestDesignerConnection::create(*base::URL::fromString(peer.url()), false,
                                                         [&] { ++link.connects; }, [&] { ++link.disconnects; });
    auto linkUp = [&] {
        if (!turnUntil([&] { return link.connection->webSocket()->readyState() == TLReadyState::Open; })) return false;
        sendText(peer, R"({"type": "nothing", "payload": {}})");
        return turnUntil([&] { return link.connection->connected(); });
    };
    ASSERT_TRUE(linkUp());
    peer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return link.disconnects == 1 && link.connection->attempts() == 2; }));
    // The loop's retries come and go while its new socket waits for the designer's first message; the tenth and
    // last waits still when the designer is back.
    ASSERT_TRUE(turnUntil([&] { return link.connection->webSocket()->readyState() == TLReadyState::Open; }));
    // The loss scheduled one retry and set the counter to 1. Each of the nine runs finds a socket
    // in place, opens none and schedules the next, which takes the counter from 1 to 10.
    for (size_t i = 0; i < 9; ++i) {
        ASSERT_EQ(retries.size(), i + 1);
        // Moved out first, because running it adds the next retry to the same vector, which may
        // relocate its elements while the function still runs.
        auto retry = std::move(retries[i]);
        retry();
    }
    ASSERT_EQ(retries.size(), 10u);
    EXPECT_EQ(link.connection->attempts(), 2);
    ASSERT_TRUE(linkUp());

    // The counter stands at 10 of 10, so this loss starts a loop with a new number and opens the
    // third socket at once.
    peer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return link.disconnects == 2; }));
    // Belongs to loop 0 while the connection is now on loop 1, so it returns without touching the
    // new counter.
    auto last = std::move(retries[9]);
    last();
    for (size_t i = 10; i < retries.size() && link.connection->attempts() == 2; ++i) {
        auto retry = std::move(retries[i]);
        retry();
    }
    ASSERT_EQ(link.connection->attempts(), 3);
    EXPECT_TRUE(linkUp());
    EXPECT_EQ(link.connects, 3);
}

TEST(TLABTestDesignerConnection, ALostLinkTakesTheDesignersChangesBackUntilTheDesignerReturns) {
    auto tweak = base::make<TLTweak>("designer.lost", "i");
    // The tweak falls back to this default whenever the variant is stopped, so 1 means the
    // designer's changes are off and 5 that they are on.
    tweak->setDefaultValue(base::Value(1));
    TLTweakStore::sharedInstance()->addTweak(tweak);
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    Link link;
    link.connection = TLABTestDesignerConnection::create(*base::URL::fromString(peer.url()), false,
                                                         [&] { ++link.connects; }, [&] { ++link.disconnects; });
    // What the designer changed during the link: a tweak value and its bindings.
    auto variant = base::make<TLVariant>();
    variant->addTweakFromJSONObject(base::JSONSerialization::JSONObjectWithData(
                                        R"({"name": "designer.lost", "encoding": "i", "value": 5})"),
                                    true);
    auto collection = base::make<Collection>();
    link.connection->setSessionObject(base::Value(variant), "session_variant");
    link.connection->setSessionObject(base::Value(collection), "event_bindings");
    ASSERT_TRUE(turnUntil([&] { return link.connection->webSocket()->readyState() == TLReadyState::Open; }));
    sendText(peer, R"({"type": "nothing", "payload": {}})");
    ASSERT_TRUE(turnUntil([&] { return link.connection->connected(); }));
    EXPECT_EQ(tweak->currentValue(), base::Value(5));
    // A first connect has no suspended session to resume.
    EXPECT_EQ(collection->resumes, 0);

    peer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return link.disconnects == 1; }));
    // The session is suspended before the disconnect callback counts, so both effects can be
    // checked right after the wait.
    EXPECT_EQ(tweak->currentValue(), base::Value(1));
    EXPECT_EQ(collection->suspends, 1);

    // The designer comes back on the new socket: its changes are back.
    ASSERT_TRUE(turnUntil([&] {
        // The loss puts a new socket in place of the old one, so the connection is asked for it
        // afresh at each turn.
        auto socket = link.connection->webSocket();
        return link.connection->attempts() == 2 && socket && socket->readyState() == TLReadyState::Open;
    }, 20));
    sendText(peer, R"({"type": "nothing", "payload": {}})");
    ASSERT_TRUE(turnUntil([&] { return link.connection->connected(); }));
    EXPECT_EQ(link.connects, 2);
    // The variant kept in the store is executed again; the designer did not have to send its
    // change anew.
    EXPECT_EQ(tweak->currentValue(), base::Value(5));
    EXPECT_EQ(collection->resumes, 1);

    // Closing ends the session and leaves nothing of it applied.
    link.connection->close();
    // Checked without turning the loop: on the main thread close() cleans up before it returns.
    EXPECT_EQ(tweak->currentValue(), base::Value(1));
    EXPECT_EQ(collection->cleanups, 1);
    // The tweak store is shared, so the tweak must not stay behind for other tests.
    TLTweakStore::sharedInstance()->removeTweak(tweak.get());
}

TEST(TLABTestDesignerConnection, DisconnectRequestEndsTheSession) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    Link link;
    // keepTrying is on, so create() has scheduled a retry; the ended session has to keep it from
    // opening another socket.
    link.connection = TLABTestDesignerConnection::create(*base::URL::fromString(peer.url()), true, nullptr,
                                                         [&] { ++link.disconnects; });
    auto collection = base::make<Collection>();
    link.connection->setSessionObject(base::Value(collection), "event_bindings");
    // A key can hold a null, and closing must cope with a session that has no variant.
    link.connection->setSessionObject(base::Value(), "session_variant");
    EXPECT_TRUE(link.connection->sessionObjectForKey("session_variant").isNull());
    ASSERT_TRUE(turnUntil([&] { return link.connection->webSocket()->readyState() == TLReadyState::Open; }));
    sendText(peer, R"({"type": "disconnect", "payload": {}})");
    std::optional<tltest::ReceivedFrame> frame;
    ASSERT_TRUE(turnUntil([&] { return (frame = peer.nextFrame(0)).has_value(); }));
    EXPECT_EQ(frame->opcode, tlws::OpcodeClose);
    EXPECT_TRUE(link.connection->sessionEnded());
    // The collection was cleaned up by the same close() that sent the frame, and the emptied store
    // reads back null.
    EXPECT_EQ(collection->cleanups, 1);
    EXPECT_TRUE(link.connection->sessionObjectForKey("event_bindings").isNull());
    // The peer ends the connection: the link reports the loss and no new attempt follows.
    peer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return link.disconnects == 1; }));
    // The condition is never true, so the loop turns for the full 1.5 s, longer than the 1 s delay
    // of the first retry.
    base::testing::turnUntil([] { return false; }, 1.5);
    EXPECT_EQ(link.connection->attempts(), 1);
}

TEST(TLABTestDesignerConnection, RetriesOnlyWhenAskedTo) {
    const std::string url = "ws://127.0.0.1:" + std::to_string(closedPort()) + "/";
    // Neither link ever connects, so socketEnded() starts no loop for them. The first has limits
    // of 0 and stays at one socket, while the second lives off the loop begun in create().
    auto once = TLABTestDesignerConnection::create(*base::URL::fromString(url), false);
    auto keeps = TLABTestDesignerConnection::create(*base::URL::fromString(url), true);
    // Retries come after 1 s, then 1.4 s more.
    EXPECT_TRUE(turnUntil([&] { return keeps->attempts() >= 3; }));
    EXPECT_EQ(once->attempts(), 1);
    EXPECT_FALSE(keeps->connected());
}

TEST(TLABTestDesignerConnection, DeviceInfoRequestIsAnsweredWithTenFields) {
    auto tweak = base::make<TLTweak>("designer.test", "i");
    tweak->setDefaultValue(base::Value(2));
    TLTweakStore::sharedInstance()->addTweak(tweak);
    // An object tweak's values have no JSON form: they are listed as null, and the rest is answered all the same.
    auto objectTweak = base::make<TLTweak>("designer.object", "@");
    objectTweak->setDefaultValue(base::Value(base::make<base::Object>()));
    TLTweakStore::sharedInstance()->addTweak(objectTweak);
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    auto connection = TLABTestDesignerConnection::create(*base::URL::fromString(peer.url()));
    ASSERT_TRUE(turnUntil([&] { return connection->webSocket()->readyState() == TLReadyState::Open; }));
    sendText(peer, R"({"type": "device_info_request", "payload": {}})");
    std::optional<tltest::ReceivedFrame> frame;
    ASSERT_TRUE(turnUntil([&] { return (frame = peer.nextFrame(0)).has_value(); }));
    auto reply = base::JSONSerialization::JSONObjectWithData(frame->text());
    EXPECT_EQ(reply["type"], base::Value("device_info_response"));
    const auto& payload = reply["payload"].asDictionary();
    // Ten entries together with the ten names below fix the set exactly, with no extra field.
    EXPECT_EQ(payload.size(), 10u);
    for (const char* key : {"system_name", "system_version", "device_name", "device_model", "app_version", "app_release",
                            "lib_version", "main_bundle_identifier", "available_font_families", "tweaks"}) {
        EXPECT_TRUE(payload.contains(key)) << key;
    }
    EXPECT_EQ(reply["payload"]["lib_version"], base::Value(std::string(Tally::libVersion())));
    int found = 0;
    // The shared store may list other tweaks too, so entries with other names are passed over.
    for (const auto& t : reply["payload"]["tweaks"].asArray()) {
        if (t["name"] == base::Value("designer.test")) {
            ++found;
            // No value was set, so value is null while the default of 2 is listed on its own.
            EXPECT_EQ(t, base::Value::dictionary({{"name", "designer.test"}, {"encoding", "i"}, {"value", nullptr},
                                                  {"default", 2}, {"minimum", nullptr}, {"maximum", nullptr}}));
        } else if (t["name"] == base::Value("designer.object")) {
            ++found;
            EXPECT_EQ(t, base::Value::dictionary({{"name", "designer.object"}, {"encoding", "@"}, {"value", nullptr},
                                                  {"default", nullptr}, {"minimum", nullptr}, {"maximum", nullptr}}));
        }
    }
    // Without this count the loop would pass even if the tweaks were missing from the reply.
    EXPECT_EQ(found, 2);
    TLTweakStore::sharedInstance()->removeTweak(tweak.get());
    TLTweakStore::sharedInstance()->removeTweak(objectTweak.get());
}
