/*
 * Checks snapshots end to end: each test builds a configuration from JSON or values, makes live
 * host objects, runs a serializer and looks into the resulting value. Records are found through
 * byId and the "rootObject" id, since neither the order of the records nor the numbers in the ids
 * are fixed by the tests. Classes and methods registered with the runtime are set up before the
 * walk that needs them. Two tests go beyond single snapshots, one to the limit on superclass
 * chains and one to the lookup of windows by index.
 */
#include "abtest/TLObjectSerializer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "abtest/TLRuntime.h"
#include "base/value/JSONSerialization.h"
#include "host/AttributedStringHTML.h"
#include "host/Button.h"
#include "host/Label.h"
#include "host/Picture.h"
#include "host/TableView.h"

using base::Value;

namespace {

Value json(const std::string& text) { return base::JSONSerialization::JSONObjectWithData(text); }

// Indexes the records by id so that a test can follow references. Two records with one id would
// collapse into one here, so a size check on the map counts distinct ids.
std::map<std::string, Value> byId(const Value& serialized) {
    std::map<std::string, Value> objects;
    for (const auto& object : serialized["objects"].asArray()) objects[object["id"].asString()] = object;
    return objects;
}

// A C++ type of its own, so that it can be registered under its own class name and given a method
// that plain views lack.
class Gauge : public host::View {};

// Has no members of its own; the method the test looks for is registered with the runtime by name.
class SnapshotMenu : public base::Object, public host::TableViewDelegate {};

}  // namespace

// Covers one small tree: a root with tag 7 holding a button and a gauge. The superview links make
// it cyclic, so the walk ends only if repeats are recognised.
TEST(TLObjectSerializer, WalksEachObjectOnceAndReadsWhatTheConfigurationAsks) {
    TLClass::registerType<Gauge>("SerializerGauge", "UIView");
    // The superclass name places the gauge under UIView, and its own configuration entry inherits
    // the UIView properties besides adding "level".
    TLRuntime::registerMethod("SerializerGauge", "level", {"CGFloat", {}}, [](base::Object*, const std::vector<Value>&) {
        return Value(std::nanf(""));
    });
    // The properties take different routes: "subviews" and "superview" are read by key, "title" by
    // one call per state because its getter has a parameter, "tag" only where the predicate holds,
    // and "hidden" not at all.
    auto config = base::make<TLObjectSerializerConfig>(json(R"({
      "enums": [{"name": "UIControlState", "flag_set": true, "base_type": "NSUInteger",
                 "values": [{"value": 0, "display_name": "Normal"}, {"value": 1, "display_name": "Highlighted"},
                            {"value": 4, "display_name": "Selected"}]}],
      "classes": [
        {"name": "UIView", "properties": [
          {"name": "subviews", "type": "NSArray"},
          {"name": "superview", "type": "UIView"},
          {"name": "tag", "type": "NSInteger", "predicate": "tag == 7"},
          {"name": "hidden", "type": "BOOL", "nofollow": true}]},
        {"name": "UIButton", "superclass": "UIView", "properties": [
          {"name": "title", "type": "NSString", "readonly": true,
           "get": {"selector": "titleForState:", "parameters": [{"name": "state", "type": "UIControlState"}],
                   "result": {"type": "NSString"}}}]},
        {"name": "SerializerGauge", "superclass": "UIView", "properties": [{"name": "level", "type": "CGFloat"}]}]})"));
    // Kept outside the serializer because the second snapshot below must draw on the same ids.
    auto provider = base::make<TLObjectIdentityProvider>();
    auto rootView = host::View::viewWithFrame({{0, 0}, {10, 10}});
    rootView->setTag(7);
    auto button = host::Button::buttonWithFrame({{0, 0}, {5, 5}});
    button->setTitle("Play", host::ControlStateNormal);
    button->setTitle("Pressed", host::ControlStateHighlighted);
    rootView->addSubview(button);
    rootView->addSubview(base::make<Gauge>());

    TLObjectSerializer serializer(config, provider);
    const Value first = serializer.serializedObjectsWithRootObject(rootView.get());
    auto objects = byId(first);
    ASSERT_EQ(objects.size(), 3u);  // superview links back: each view once
    // The root is not "$1" here: its id is asked for after its properties are read, and by then
    // the two subviews have taken "$1" and "$2".
    const Value& root = objects[first["rootObject"].asString()];
    EXPECT_EQ(root["class"], Value::array({"UIView", "UIResponder", "NSObject"}));
    EXPECT_EQ(root["properties"]["tag"]["values"][0]["value"], Value(7));
    EXPECT_FALSE(root["properties"].asDictionary().contains("hidden"));
    const Value& subviews = root["properties"]["subviews"]["values"][0]["value"];
    ASSERT_EQ(subviews.asArray().size(), 2u);
    const Value& shown = objects[subviews[0].asString()];
    EXPECT_FALSE(shown["properties"].asDictionary().contains("tag"));  // the predicate does not hold for it
    // The button's link back to the root is an id, not a nested copy of the root's record.
    EXPECT_EQ(shown["properties"]["superview"]["values"][0]["value"], first["rootObject"]);
    const Value& titles = shown["properties"]["title"]["values"];
    ASSERT_EQ(titles.asArray().size(), 3u);  // one per enum value
    // State 0 comes first because enumeration values are tried in ascending order. The whole entry
    // is compared, so the "where" part that ties a title to its state is checked too.
    EXPECT_EQ(titles[0], json(R"({"where": {"parameters": [0]}, "value": "Play"})"));
    EXPECT_EQ(titles[1]["value"], Value("Pressed"));
    // A NaN is reported as null, not an empty snapshot.
    EXPECT_TRUE(objects[subviews[1].asString()]["properties"]["level"]["values"][0]["value"].isNull());
    // One NaN left in the tree would keep the writer from producing the reply, so this covers the
    // values not looked at singly above.
    EXPECT_FALSE(base::JSONSerialization::dataWithJSONObject(first).empty());

    // The same objects keep their ids in the next snapshot of the link.
    EXPECT_EQ(TLObjectSerializer(config, provider).serializedObjectsWithRootObject(rootView.get()), first);
    // Strings pass through unchanged and take no number.
    EXPECT_EQ(provider->identifierForObject(Value("a string")), "a string");
}

// The designer learns which of the listed delegate methods a table's delegate has, to bind its rows.
TEST(TLObjectSerializer, NamesTheDelegateAndTheListedMethodsItHas) {
    TLClass::registerType<SnapshotMenu>("SnapshotMenu", "NSObject");
    // Only the first of the two selectors listed in the configuration is registered, so the second
    // must be missing from the result.
    TLRuntime::registerMethod("SnapshotMenu", "tableView:didSelectRowAtIndexPath:", {"void", {"UITableView", "NSDictionary"}},
                              [](base::Object*, const std::vector<Value>&) { return Value(); });
    auto config = base::make<TLObjectSerializerConfig>(json(R"({"classes": [{"name": "UITableView", "properties": [],
        "delegateImplements": [{"selector": "tableView:didSelectRowAtIndexPath:"}, {"selector": "tableView:didDeselectRowAtIndexPath:"}]}]})"));
    auto menu = base::make<SnapshotMenu>();
    auto table = host::TableView::tableViewWithFrame({{0, 0}, {100, 100}});
    // Takes a new snapshot at each call, with a new provider, so the result reflects the table's
    // delegate at that moment. The root id is looked up afresh because nothing carries over
    // between calls.
    const auto delegateOf = [&] {
        TLObjectSerializer serializer(config, base::make<TLObjectIdentityProvider>());
        const Value serialized = serializer.serializedObjectsWithRootObject(table.get());
        return byId(serialized)[serialized["rootObject"].asString()]["delegate"];
    };
    // Without a delegate the record still has the key, with an empty class and no selectors.
    EXPECT_EQ(delegateOf(), json(R"({"class": "", "selectors": []})"));
    table->setDelegate(menu.get());
    EXPECT_EQ(delegateOf(), json(R"({"class": "SnapshotMenu", "selectors": ["tableView:didSelectRowAtIndexPath:"]})"));
    table->setDelegate(nullptr);
}

// A snapshot only reads: a configuration naming a method that returns nothing (a setter, a move) as a
// property's getter calls nothing and reports no value.
TEST(TLObjectSerializer, GettersThatReturnNothingAreNotCalled) {
    // Both setters take a parameter of the type Flag, whose single value 1 would give one call
    // each: hiding the view and setting its tag to 1. The parameter alone rules out reading by key
    // for "hidden", while "tag" and "alpha" also switch it off outright. "alpha" is the
    // counterpart, a getter without parameters that must be called.
    auto config = base::make<TLObjectSerializerConfig>(json(R"({
      "enums": [{"name": "Flag", "values": [{"value": 1, "display_name": "on"}]}],
      "classes": [{"name": "UIView", "properties": [
        {"name": "hidden", "type": "BOOL", "get": {"selector": "setHidden:", "parameters": [{"name": "v", "type": "Flag"}]}},
        {"name": "tag", "type": "NSInteger", "use_kvc": false,
         "get": {"selector": "setTag:", "parameters": [{"name": "v", "type": "Flag"}]}},
        {"name": "alpha", "type": "CGFloat", "use_kvc": false}]}]})"));
    auto view = host::View::viewWithFrame({{0, 0}, {10, 10}});
    view->setAlpha(0.5f);
    TLObjectSerializer serializer(config, base::make<TLObjectIdentityProvider>());
    const Value serialized = serializer.serializedObjectsWithRootObject(view.get());
    const Value& properties = byId(serialized)[serialized["rootObject"].asString()]["properties"];
    // The view itself is checked first, since an empty "values" alone would not show that the
    // setters were left uncalled.
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->tag(), 0);
    EXPECT_EQ(properties["hidden"], json(R"({"values": []})"));
    EXPECT_EQ(properties["tag"], json(R"({"values": []})"));
    // The value 0.5 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(properties["alpha"]["values"][0]["value"], Value(0.5f));  // a getter by method is still read
}

// Each class names the one before as its superclass: a chain far deeper than any class tree. It is cut off
// where real trees end instead of costing stack as the descriptions are read and let go of.
TEST(TLObjectSerializerConfig, SuperclassChainsAreCutOffAtAnyRealDepth) {
    // Every entry has the same name, so each finds the one before it in the map and then takes its
    // place. Depth runs from 1 to 256 and starts over, so entry i has depth i % 256 + 1; the last,
    // 399999, ends at 128.
    Value::Array classes;
    for (int i = 0; i < 400000; ++i) {
        classes.push_back(Value::dictionary({{"name", "UIView"}, {"superclass", "UIView"}}));
    }
    auto config = base::make<TLObjectSerializerConfig>(Value::dictionary({{"classes", Value(std::move(classes))}}));
    size_t depth = 0;
    // Counts by following the links and not by asking depth(), so the real length of the chain is
    // measured.
    for (const TLClassDescription* c = config->classWithName("UIView"); c; c = c->superclassDescription()) ++depth;
    EXPECT_LE(depth, TLObjectSerializerConfig::MaximumClassDepth);
    // Let go of inside the test, so that releasing the chain is part of what is tried.
    config = nullptr;
}

// NSAttributedString is not a configured class, so the text is not followed as an object but goes
// through the transformer for its type, which gives a dictionary with a MIME type and the data.
TEST(TLObjectSerializer, LabelsAttributedTextAsHTML) {
    auto config = base::make<TLObjectSerializerConfig>(json(R"({"classes": [
        {"name": "UILabel", "properties": [{"name": "attributedText", "type": "NSAttributedString"}]}]})"));
    auto label = host::Label::labelWithFrame({{0, 0}, {50, 20}});
    host::TextAttributes bold;
    bold.font.bold = true;
    label->setAttributedText(host::AttributedString("Hooray", bold));
    TLObjectSerializer serializer(config, base::make<TLObjectIdentityProvider>());
    const Value serialized = serializer.serializedObjectsWithRootObject(label.get());
    const Value& value = byId(serialized)[serialized["rootObject"].asString()]["properties"]["attributedText"]["values"][0]["value"];
    EXPECT_EQ(value["mime_type"], Value("text/html"));
    auto read = host::attributedStringOfHTML(value["data"].asString());
    ASSERT_TRUE(read);
    // Reading the HTML back and comparing it with the label's text shows that the bold attribute
    // survives along with the characters, without fixing the exact markup.
    EXPECT_EQ(*read, label->attributedText());
}

TEST(TLApplicationStateSerializer, WindowsByIndex) {
    auto config = base::make<TLObjectSerializerConfig>(json(R"({"classes": []})"));
    TLApplicationStateSerializer serializer(config, base::make<TLObjectIdentityProvider>());
    // Counted before the test makes its window, as other windows may be alive. With 2 of them,
    // index 2 is beyond the end now and names the new window once it exists.
    const size_t beyond = host::Window::windows().size();
    EXPECT_EQ(serializer.objectHierarchyForWindowAtIndex(beyond), Value::dictionary());
    auto empty = host::Window::windowWithFrame({});
    // The index is valid by now, so the null comes from the window's zero frame.
    EXPECT_EQ(TLApplicationStateSerializer::screenshotImageForWindowAtIndex(beyond, 1), nullptr);
    // A zero frame does not stop the walk, and with no classes configured nothing leads on from
    // the window, so its own record is the only one.
    EXPECT_EQ(serializer.objectHierarchyForWindowAtIndex(beyond)["objects"].asArray().size(), 1u);
}
