/*
 * Drives event bindings end to end: each test makes bindings from JSON, and most then send touches
 * to a real window and look at the events that reached the shared analytics instance. The fixture
 * supplies a 200 by 200 window with one button in its corner, a finger to tap with, and tracked(),
 * which returns only the events added since its last call. Tests therefore read as a series of
 * actions with a check after each, and a skipped tracked() call would carry events into the next
 * check.
 */
#include "abtest/TLEventBinding.h"

#include <gtest/gtest.h>

#include "abtest/TLABTesting.h"
#include "abtest/TLSwizzler.h"
#include "analytics/testing/TallyTestSupport.h"
#include "base/text/Log.h"
#include "base/value/JSONSerialization.h"
#include "host/Button.h"
#include "host/TableView.h"
#include "host/TouchTracker.h"
#include "host/ViewController.h"
#include "host/Window.h"

using base::Value;

namespace {

Value json(const std::string& text) { return base::JSONSerialization::JSONObjectWithData(text); }

// A table delegate the app registers under its class name.
class PartyMenu : public base::Object, public host::TableViewDelegate, public host::TableViewDataSource {
public:
    long tableViewNumberOfRowsInSection(host::TableView*, long) override { return 3; }
    base::Ref<host::TableViewCell> tableViewCellForRowAtIndexPath(host::TableView*, host::IndexPath path) override {
        auto cell = host::TableViewCell::cellWithReuseIdentifier("row");
        // Only row 1 gets text, so one table covers both a labelled row and one reported with an
        // empty label.
        if (path.row == 1) cell->textLabel()->setText("Cake");
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(host::TableView*, host::IndexPath) override { ++selections; }
    // Shows that the delegate's own method still runs while the binding has its selector hooked.
    int selections = 0;
};

class TLEventBindingTest : public tallytest::TallyTest {
protected:
    void SetUp() override {
        TallyTest::SetUp();
        // Needed before a binding is made through TallyEventBinding, which reaches the classes
        // here by the installed hooks.
        TLABTesting::install();
        shared = Tally::sharedInstanceWithToken("bindings");
        window = host::Window::windowWithFrame({{0, 0}, {200, 200}});
        window->setRootViewController(base::make<host::ViewController>());
        window->makeKeyAndVisible();
        button = host::Button::buttonWithFrame({{0, 0}, {50, 50}});
        root()->addSubview(button);
        tracked();  // what the shared instance held before
    }
    void TearDown() override {
        window = nullptr;
        // The hooks are global, so they are taken out again for tests that run without them.
        TallyABTestingHooks::install(nullptr);
        TallyTest::TearDown();
    }
    host::View* root() { return window->rootViewController()->view(); }
    // The events tracked since the last call.
    std::vector<Value> tracked() {
        // Events are tracked asynchronously, so pending work has to finish before the queue is
        // read.
        drain(shared);
        auto events = shared->eventsQueue();
        // The min() covers a queue that has become shorter: with seen at 3 and one event left, the
        // range starts at 1 and is empty rather than running past the end.
        std::vector<Value> fresh(events.begin() + long(std::min(seen, events.size())), events.end());
        seen = events.size();
        return fresh;
    }
    // Touch down and touch up at the same point, 0.1 apart, which gives a button both its verify
    // event and control event 64.
    void tap(host::Point at, double time) {
        fingers.began(1, at, time);
        fingers.ended(1, at, time + 0.1);
    }

    Tally* shared = nullptr;
    size_t seen = 0;
    base::Ref<host::Window> window;
    base::Ref<host::Button> button;
    host::TouchTracker fingers;
};

}  // namespace

TEST_F(TLEventBindingTest, BuildingFromJSON) {
    const struct {
        const char* object;
        const char* made;  // the description, or the log line when none is made
    } cases[] = {
        {R"({"path": "/UIView/UIButton", "event_name": "Go", "control_event": 64})", "Event Binding: 'Go' for '/UIView/UIButton'"},
        {R"({"event_type": "other", "path": "/UIView/UIButton", "event_name": "Go", "control_event": 64})",
         "Event Binding: 'Go' for '/UIView/UIButton'"},
        {R"({"event_name": "Go", "control_event": 64})", "must supply a view path to bind by"},
        {R"({"path": "/UIView/UIButton", "event_name": "", "control_event": 64})", "binding requires an event name"},
        {R"({"path": "/UIView/UIButton", "event_name": "Go", "control_event": 0})",
         "must supply a valid UIControlEvents value for control_event"},
        {R"({"event_type": "ui_table_view", "path": "/UIView/UITableView", "event_name": "Row", "table_delegate": "NoSuchClass"})",
         "binding requires a table_delegate class"},
        // A class that never hears of a selected row could not be followed: executing it would raise.
        {R"({"event_type": "ui_table_view", "path": "/UIView/UITableView", "event_name": "Row", "table_delegate": "UIView"})",
         "binding requires a table_delegate class that handles tableView:didSelectRowAtIndexPath:"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so the first message is the one this case logged.
        base::LogCapture log;
        auto binding = TLEventBinding::bindingWithJSONObject(json(c.object));
        const std::string result = binding ? binding->description() : (log.messages().empty() ? "" : log.messages()[0]);
        EXPECT_EQ(result, c.made) << c.object;
    }
    // 64 is a touch event, so the missing verify event becomes touch down.
    auto touchUp = TLUIControlBinding::bindingWithJSONObject(json(R"({"path": "/UIView/UIButton", "event_name": "Go", "control_event": 64})"));
    EXPECT_EQ(touchUp->verifyEvent(), unsigned(host::ControlEventTouchDown));
    // 4096 has no touch bit, so there is no default and the path is checked when the event fires.
    auto changed = TLUIControlBinding::bindingWithJSONObject(json(R"({"path": "/UIView/UIButton", "event_name": "Go", "control_event": 4096})"));
    EXPECT_EQ(changed->verifyEvent(), 0u);
    auto restored = TLEventBinding::bindingWithArchive(touchUp->archiveValue());
    ASSERT_TRUE(restored);
    // Every new binding generates its own name, so equal names show that the archived one was put
    // back.
    EXPECT_EQ(restored->name(), touchUp->name());
    EXPECT_EQ(restored->description(), touchUp->description());
}

// A verify mask wider than 32 bits is kept whole, in the archive too; cut to 32 bits, 2^32 + 1 would verify on
// touch down, and 2^32 (events this platform never sends) would fall back to touch down. Nothing verifies
// such a binding, so it tracks nothing.
TEST_F(TLEventBindingTest, AVerifyMaskBeyond32BitsIsKeptWhole) {
    // This is 4294967297, whose low 32 bits are 1, the touch down bit. Any narrowing on the way
    // would show up as 1.
    const uint64_t wide = (uint64_t(1) << 32) + 1;
    auto kept = TLUIControlBinding::bindingWithJSONObject(json(
        R"({"path": "/UIView/UIButton", "event_name": "Go", "control_event": 64, "verify_event": )" + std::to_string(wide) + "}"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->verifyEvent(), wide);
    auto restored = base::dynamic_ref_cast<TLUIControlBinding>(TLEventBinding::bindingWithArchive(kept->archiveValue()));
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->verifyEvent(), wide);

    // 4294967296 has 32 zero low bits. The button gets the tracking action but no verifying one,
    // so the tap finds nothing verified.
    auto never = TLEventBinding::bindingWithJSONObject(
        json(R"({"path": "/UIView/UIButton", "event_name": "Go", "control_event": 64, "verify_event": 4294967296})"));
    never->execute();
    tap({10, 10}, 1);
    EXPECT_TRUE(tracked().empty());
    never->stop();
    // Stopping has to remove the tracking action even though no verify action was ever added.
    EXPECT_TRUE(button->targetActions().empty());
}

TEST_F(TLEventBindingTest, ATouchVerifiedOnTouchDownIsTrackedEvenIfThePathStopsMatching) {
    // The tag condition lets the test break the match without moving the button, so no move hook
    // runs and the actions stay in place.
    auto binding = TLEventBinding::bindingWithJSONObject(json(R"({"path": "/UIView/UIButton[tag == 0]", "event_name": "Go", "control_event": 64})"));
    binding->execute();
    tap({10, 10}, 1);
    auto events = tracked();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], Value("Go"));
    EXPECT_EQ(events[0]["properties"]["$from_binding"], Value(true));

    // Verified at touch down, then changed: still tracked.
    fingers.began(1, {10, 10}, 2);
    // Changed between touch down and touch up, when the button has already been verified.
    button->setTag(5);
    fingers.ended(1, {10, 10}, 2.1);
    EXPECT_EQ(tracked().size(), 1u);
    // Not matching at touch down: not tracked.
    tap({10, 10}, 3);
    EXPECT_TRUE(tracked().empty());

    // A control that moves where the path no longer matches loses the binding's actions.
    button->setTag(0);
    auto elsewhere = host::View::viewWithFrame({{0, 100}, {50, 50}});
    root()->addSubview(elsewhere);
    // The move sets off the binding's hook, which finds the control in its list, sees that it no
    // longer matches and takes the actions off.
    elsewhere->addSubview(button);
    EXPECT_TRUE(button->targetActions().empty());
    binding->stop();
}

// The decide reply's entries reach the bindings as they are: no "event_type" (or another one) means a
// control, and a null entry is logged.
TEST_F(TLEventBindingTest, DecideEntriesWithoutAnEventTypeAreControlBindings) {
    // Goes through the base class as the decide reply does, and the cast below checks that a
    // control binding came back.
    auto binding = TallyEventBinding::bindingWithJSONObject(json(R"({"path": "/UIView/UIButton", "event_name": "Go", "control_event": 64})"));
    ASSERT_TRUE(base::dynamic_ref_cast<TLUIControlBinding>(binding));
    binding->execute();
    tap({10, 10}, 1);
    EXPECT_EQ(tracked().size(), 1u);
    binding->stop();
    base::LogCapture log;
    EXPECT_FALSE(TallyEventBinding::bindingWithJSONObject(Value()));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"must supply an JSON object to initialize from"});
}

TEST_F(TLEventBindingTest, TableSelectionIsTrackedWithTheRow) {
    TLClass::registerType<PartyMenu>("PartyMenu", "NSObject");
    // The factory asks whether the class can have this selector hooked, so registering the class
    // alone would not be enough. The body does nothing: selections are counted by the C++
    // override.
    TLRuntime::registerMethod("PartyMenu", "tableView:didSelectRowAtIndexPath:", {"void", {"UITableView", "NSDictionary"}},
                              [](base::Object*, const std::vector<Value>&) { return Value(); });
    auto menu = base::make<PartyMenu>();
    // Starts at x = 60, clear of the 50 wide button, so taps at x = 80 land on the table.
    auto table = host::TableView::tableViewWithFrame({{60, 0}, {100, 200}});
    // Rows of 40 put y = 60 in row 1 (40 to 80) and y = 20 in row 0.
    table->setRowHeight(40);
    table->setDataSource(menu.get());
    table->setDelegate(menu.get());
    root()->addSubview(table);
    table->reloadData();
    window->layoutIfNeeded();
    auto binding = TLEventBinding::bindingWithJSONObject(
        json(R"({"event_type": "ui_table_view", "path": "/UIView/UITableView", "event_name": "Menu", "table_delegate": "PartyMenu"})"));
    ASSERT_TRUE(binding);
    binding->execute();
    tap({80, 60}, 1);  // row 1, "Cake"
    tap({80, 20}, 2);  // row 0, no label
    // Both taps reached the delegate, so the hook adds to its method rather than replacing it.
    EXPECT_EQ(menu->selections, 2);
    auto events = tracked();
    ASSERT_EQ(events.size(), 2u);
    // Row and section are sent as strings, not numbers.
    EXPECT_EQ(events[0]["properties"]["Cell Index"], Value("1"));
    EXPECT_EQ(events[0]["properties"]["Cell Section"], Value("0"));
    EXPECT_EQ(events[0]["properties"]["Cell Label"], Value("Cake"));
    EXPECT_EQ(events[1]["properties"]["Cell Label"], Value(""));
    binding->stop();
    // The same row as the first tap, so the missing event can only come from the stop.
    tap({80, 60}, 3);
    EXPECT_TRUE(tracked().empty());
}
