/*
 * Plays the designer's side of the link over a local web socket and checks what its requests do to
 * a real window with a label and a button. The fixture builds the views, connect() opens the link,
 * send() writes a request as a server frame, and receive() turns the main queue until the wanted
 * message arrives. A test has to call connect() before it sends. The last test builds request
 * messages itself and starts their operations on a worker thread, so that they run after the link
 * went down.
 */
#include "abtest/TLABTestDesignerMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "abtest/TLABTestDesignerConnection.h"
#include "abtest/TLABTesting.h"
#include "abtest/TLEventBinding.h"
#include "abtest/TLTweak.h"
#include "abtest/TLWebSocketFrame.h"
#include "abtest/testing/TLWebSocketTestPeer.h"
#include "analytics/testing/TallyTestSupport.h"
#include "base/text/Base64.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/value/JSONSerialization.h"
#include "host/Button.h"
#include "host/Label.h"
#include "host/TouchTracker.h"
#include "host/ViewController.h"
#include "host/ViewRenderer.h"
#include "host/Window.h"
#include "host/testing/GoldenPicture.h"

using base::Value;
using base::testing::turnUntil;

namespace {

// Keeps each value it is told of, so a test can check how often it was notified as well as with
// what.
class Observer : public base::Object, public TLTweakObserver {
public:
    void tweakDidChange(TLTweak* tweak) override { values.push_back(tweak->currentValue()); }
    std::vector<Value> values;
};

// A designer played by the test over a local web socket, linked to a window of real views.
class DesignerSession : public tallytest::TallyTest {
protected:
    void SetUp() override {
        TallyTest::SetUp();
        TLABTesting::install();
        window = host::Window::windowWithFrame({{0, 0}, {120, 80}});
        auto controller = base::make<host::ViewController>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        host::View* root = controller->view();
        root->setBackgroundColor(host::Color::whiteColor());
        // The frames fix the points the tests use: the label covers x 10 to 70 and y 10 to 30, the
        // button x 10 to 70 and y 40 to 70, so (30, 20) lies in the label and (30, 50) in the
        // button.
        label = host::Label::labelWithFrame({{10, 10}, {60, 20}});
        label->setText("Hi");
        label->setBackgroundColor(host::Color::blueColor());
        root->addSubview(label);
        button = host::Button::buttonWithFrame({{10, 40}, {60, 30}});
        button->setTitle("Go", host::ControlStateNormal);
        button->setBackgroundColor(host::Color::greenColor());
        root->addSubview(button);
    }
    void TearDown() override {
        // The link closes first, while the window and the hooks are still there. connection is
        // null when a test did not get as far as connecting.
        if (connection) connection->close();
        connection = nullptr;
        window = nullptr;
        TallyABTestingHooks::install(nullptr);
        TallyTest::TearDown();
    }

    void send(const std::string& text) {
        designer.sendRaw(tlws::encodeServerFrame(tlws::OpcodeText, std::vector<uint8_t>(text.begin(), text.end())));
    }
    // The next message of that type the device sends.
    Value receive(const std::string& type) {
        Value found;
        // The device's commands need the main thread, so waiting has to keep turning it. Messages
        // of other types met on the way are moved to other, and a later receive() for such a type
        // does not look there. On a timeout the type is named and a null value comes back.
        EXPECT_TRUE(turnUntil([&] {
            while (auto frame = designer.nextFrame(0)) {
                Value message = base::JSONSerialization::JSONObjectWithData(frame->text());
                if (message["type"] == Value(type)) {
                    found = message["payload"];
                    return true;
                }
                other.push_back(message);
            }
            return false;
        })) << type;
        return found;
    }
    void connect() {
        tally = makeTally("tok");
        // Must be set before connecting, so that the link goes to the local peer.
        tally->setSwitchboardURL("ws://127.0.0.1:" + std::to_string(designer.port()));
        TLABTesting::connectToABTestDesigner(tally.get());
        connection = dynamic_cast<TLABTestDesignerConnection*>(tally->abtestDesignerConnection());
        ASSERT_TRUE(connection);
        // An ASSERT here ends only this helper, not the test that called it. Waiting for Open
        // keeps a test from sending before the handshake is done.
        ASSERT_TRUE(turnUntil([&] { return connection->webSocket()->readyState() == TLReadyState::Open; }));
    }

    tltest::TLWebSocketTestPeer designer{tltest::TLWebSocketTestPeer::scripted()};
    base::Ref<Tally> tally;
    base::Ref<TLABTestDesignerConnection> connection;
    base::Ref<host::Window> window;
    base::Ref<host::Label> label;
    base::Ref<host::Button> button;
    std::vector<Value> other;
};

// UILabel takes over the UIView properties through superclass and adds text. hidden is marked
// nofollow, and the first test expects it to be missing from the tree. UIButton has no entry of
// its own, yet the button is still listed.
const char* const kSnapshotConfig = R"({"type": "snapshot_request", "payload": {"config": {
    "enums": [],
    "classes": [
      {"name": "UIView", "properties": [
        {"name": "frame", "type": "CGRect"},
        {"name": "backgroundColor", "type": "UIColor"},
        {"name": "subviews", "type": "NSArray", "readonly": true},
        {"name": "hidden", "type": "BOOL", "nofollow": true}]},
      {"name": "UILabel", "superclass": "UIView", "properties": [{"name": "text", "type": "NSString"}]},
      {"name": "UIViewController", "properties": [{"name": "view", "type": "UIView", "readonly": true}]},
      {"name": "UIWindow", "superclass": "UIView", "properties": [
        {"name": "rootViewController", "type": "UIViewController", "readonly": true}]}]}}})";

const Value* objectOfClass(const Value& serialized, const std::string& cls) {
    for (const auto& object : serialized["objects"].asArray()) {
        // Entry 0 is the object's own class and the rest are its ancestors: a label listed as
        // UILabel, UIView, UIResponder, NSObject is found as UILabel, not as UIView. The result
        // points into serialized, which must outlive it.
        if (object["class"][0] == Value(cls)) return &object;
    }
    return nullptr;
}

}  // namespace

// Runs as one session because later steps build on earlier ones: the repeated snapshot needs the
// first one's hash and configuration, and the clear needs the name given in the change.
TEST_F(DesignerSession, DeviceInfoSnapshotChangeClearAndTweak) {
    connect();
    send(R"({"type": "device_info_request", "payload": {}})");
    Value info = receive("device_info_response");
    // Counts the keys of deviceInfo(); a key added there changes this number.
    EXPECT_EQ(info.asDictionary().size(), 10u);
    EXPECT_EQ(info["lib_version"], Value(std::string(Tally::libVersion())));
    EXPECT_FALSE(info["available_font_families"].asArray().empty());

    // The snapshot: the view tree as configured and a picture of the window.
    send(kSnapshotConfig);
    Value snapshot = receive("snapshot_response");
    const Value& tree = snapshot["serialized_objects"];
    ASSERT_TRUE(tree["rootObject"].isString());
    const Value* shown = objectOfClass(tree, "UILabel");
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["class"], Value::array({"UILabel", "UIView", "UIResponder", "NSObject"}));
    EXPECT_EQ((*shown)["properties"]["text"]["values"][0]["value"], Value("Hi"));
    EXPECT_EQ((*shown)["properties"]["backgroundColor"]["values"][0]["value"], Value("rgba(0, 0, 255, 1.00)"));
    EXPECT_FALSE((*shown)["properties"].asDictionary().contains("hidden"));
    // The window, its controller, the controller's view, the label, the button and the connected bar.
    EXPECT_EQ(tree["objects"].asArray().size(), 6u);
    EXPECT_TRUE(objectOfClass(tree, "UIButton"));
    ASSERT_TRUE(snapshot["image_hash"].isString());
    EXPECT_EQ(snapshot["image_hash"].asString().size(), 32u);
    auto jpeg = base::base64Decode(snapshot["screenshot"].asString());
    ASSERT_TRUE(jpeg);
    auto picture = host::Image::imageWithData(*jpeg);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 120);
    // Row 20, column 30 at 120 pixels a row and 4 bytes a pixel gives offset (2400 + 30) * 4 =
    // 9720. The limits below are loose because JPEG does not keep colours exactly.
    const uint8_t* pixel = &picture->pixels()[(20 * 120 + 30) * 4];  // inside the blue label
    EXPECT_LT(pixel[0], 60);
    EXPECT_GT(pixel[2], 200);

    // The same screen again: same picture and the stored tree with the same ids.
    send(R"({"type": "snapshot_request", "payload": {"image_hash": ")" + snapshot["image_hash"].asString() + R"("}})");
    Value again = receive("snapshot_response");
    EXPECT_EQ(again["image_hash"], snapshot["image_hash"]);
    // This request brought no configuration, so the device used the session's own and could answer
    // with the stored tree.
    EXPECT_EQ(again["serialized_objects"], tree);

    // A change shows on screen; clearing it puts the view back.
    send(R"J({"type": "change_request", "payload": {"actions": [{"name": "paint", "path": "/UIView/UILabel",
         "selector": "setBackgroundColor:", "args": [["rgba(255, 0, 0, 1.00)", "UIColor"]],
         "original": [["rgba(0, 0, 255, 1.00)", "UIColor"]]}]}})J");
    EXPECT_EQ(receive("change_response"), Value::dictionary({{"status", "OK"}}));
    // The reply is sent only after the main-thread block has applied the change, so no further
    // waiting is needed.
    EXPECT_EQ(label->backgroundColor(), host::Color::redColor());
    auto frame = host::ViewRenderer::imageOfView(*window, 1, true);
    EXPECT_EQ(hosttest::goldenPixelsDiffering(frame->pixels(), frame->width(), frame->height(),
                                              std::string(ABTEST_TESTDATA) + "/designer_change.png"),
              0);
    send(R"({"type": "clear_request", "payload": {"actions": ["paint"]}})");
    EXPECT_EQ(receive("clear_response"), Value::dictionary({{"status", "OK"}}));
    EXPECT_EQ(label->backgroundColor(), host::Color::blueColor());

    // A tweak reaches its observers.
    auto tweak = base::make<TLTweak>("session.speed", "f");
    tweak->setDefaultValue(Value(1.0));
    auto observer = base::make<Observer>();
    tweak->addObserver(observer.get());
    TLTweakStore::sharedInstance()->addTweak(tweak);
    send(R"({"type": "tweak_request", "payload": {"tweaks": [{"name": "session.speed", "encoding": "f", "value": 2.5}]}})");
    EXPECT_EQ(receive("tweak_response"), Value::dictionary({{"status", "OK"}}));
    EXPECT_EQ(observer->values, std::vector<Value>{Value(2.5)});

    // Disconnecting takes the designer's changes back and ends the session for good.
    send(R"({"type": "disconnect", "payload": {}})");
    // The disconnect command marks the session ended only after stopping the variant, so the tweak
    // checked below has its default back once this wait is over.
    ASSERT_TRUE(turnUntil([&] { return connection->sessionEnded(); }));
    std::optional<tltest::ReceivedFrame> closing;  // the close frame, and no reply before it
    ASSERT_TRUE(turnUntil([&] { return (closing = designer.nextFrame(0)).has_value(); }));
    EXPECT_EQ(closing->opcode, tlws::OpcodeClose);
    EXPECT_EQ(tweak->currentValue(), Value(1.0));
    // The store is shared, so a tweak left in it would still be there for later tests. The
    // observer is detached before it goes out of scope.
    tweak->removeObserver(observer.get());
    TLTweakStore::sharedInstance()->removeTweak(tweak.get());
}

// A stored tree is reused only for the configuration it was read with: a request bringing its own is walked.
TEST_F(DesignerSession, ASnapshotWithANewConfigurationReadsTheScreenAgain) {
    connect();
    send(kSnapshotConfig);
    const Value first = receive("snapshot_response");
    ASSERT_TRUE(first["image_hash"].isString());
    // The hash matches the screen, so only the new configuration can cause a fresh walk. It swaps
    // the label's text for its frame, which shows which configuration the tree was read with.
    send(R"({"type": "snapshot_request", "payload": {"image_hash": ")" + first["image_hash"].asString() +
         R"(", "config": {"classes": [
           {"name": "UIView", "properties": [{"name": "subviews", "type": "NSArray", "readonly": true}]},
           {"name": "UILabel", "superclass": "UIView", "properties": [{"name": "frame", "type": "CGRect"}]},
           {"name": "UIViewController", "properties": [{"name": "view", "type": "UIView", "readonly": true}]},
           {"name": "UIWindow", "superclass": "UIView", "properties": [
             {"name": "rootViewController", "type": "UIViewController", "readonly": true}]}]}}})");
    const Value second = receive("snapshot_response");
    EXPECT_EQ(second["image_hash"], first["image_hash"]);
    const Value* shown = objectOfClass(second["serialized_objects"], "UILabel");
    ASSERT_TRUE(shown);
    EXPECT_FALSE((*shown)["properties"].asDictionary().contains("text"));
    EXPECT_TRUE((*shown)["properties"].asDictionary().contains("frame"));
}

TEST_F(DesignerSession, EventBindingTracksATapAndMirrorsIt) {
    // The tap is looked for in this shared instance's queue, not in that of the linked tally.
    Tally* shared = Tally::sharedInstanceWithToken("designer-session");
    connect();
    send(R"({"type": "event_binding_request", "payload": {"events": [{"event_type": "ui_control",
         "path": "/UIView/UIButton", "event_name": "Go pressed", "control_event": 64}]}})");
    EXPECT_EQ(receive("event_binding_response"), Value::dictionary({{"status", "OK"}}));

    host::TouchTracker fingers(window.get());
    fingers.began(1, {30, 50}, 1.0);
    fingers.ended(1, {30, 50}, 1.1);
    // One tap shows up twice: as a track message to the designer and as an event in the queue.
    EXPECT_EQ(receive("track_message"), Value::dictionary({{"event_name", "Go pressed"}}));
    drain(shared);
    auto events = shared->eventsQueue();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], Value("Go pressed"));
    EXPECT_EQ(events.back()["properties"]["$from_binding"], Value(true));

    // Closing the link stops the designer's bindings.
    connection->close();
    fingers.began(2, {30, 50}, 2.0);
    fingers.ended(2, {30, 50}, 2.1);
    drain(shared);
    // events is the copy taken before the close, so equal sizes mean the second tap was not
    // tracked.
    EXPECT_EQ(shared->eventsQueue().size(), events.size());
}

// A request already under way when the link goes down, or after the session closed, changes nothing: no
// one would be left to take its changes back.
TEST_F(DesignerSession, RequestsRunAfterTheLinkWentDownChangeNothing) {
    connect();
    send(R"({"type": "device_info_request", "payload": {}})");
    receive("device_info_response");
    // Holds the payload alone, without the type envelope, because the messages are built directly.
    const auto request = [](const char* json) { return base::JSONSerialization::JSONObjectWithData(std::string(json)); };
    const Value paint = request(R"J({"actions": [{"name": "paint", "path": "/UIView/UILabel", "selector": "setBackgroundColor:",
        "args": [["rgba(255, 0, 0, 1.00)", "UIColor"]], "original": [["rgba(0, 0, 255, 1.00)", "UIColor"]]}]})J");
    const Value bind = request(R"({"events": [{"event_type": "ui_control", "path": "/UIView/UIButton",
        "event_name": "Go pressed", "control_event": 64}]})");
    // The command blocks until the main thread has run its block. It therefore gets its own thread
    // while this one keeps turning the queue; joining at once would leave both waiting for each
    // other.
    const auto runOffMain = [](const base::Ref<base::Operation>& command) {
        std::atomic<bool> done = false;
        std::thread worker([&] {
            command->start();
            done = true;
        });
        EXPECT_TRUE(turnUntil([&] { return done.load(); }));
        worker.join();
    };

    const size_t targetsBefore = button->targetActions().size();
    for (const bool linkDropped : {true, false}) {
        SCOPED_TRACE(linkDropped ? "link dropped" : "session closed");
        auto change = TLABTestDesignerChangeRequestMessage(paint.asDictionary()).responseCommandWithConnection(connection.get());
        auto binding = TLDesignerEventBindingRequestMessage(bind.asDictionary()).responseCommandWithConnection(connection.get());
        if (linkDropped) {
            designer.dropConnection();
            ASSERT_TRUE(turnUntil([&] { return !connection->connected(); }));
        } else {
            connection->close();
        }
        // The fixture still holds the connection, so the weak reference can be locked and the work
        // does run; acceptsChanges() is what has to refuse it.
        runOffMain(change);
        runOffMain(binding);
        EXPECT_EQ(label->backgroundColor(), host::Color::blueColor());
        EXPECT_EQ(button->targetActions().size(), targetsBefore);
    }
}
