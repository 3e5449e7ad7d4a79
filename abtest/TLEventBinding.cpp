/*
 * Turns a JSON object or an archived dictionary into a running binding that sends an analytics
 * event when the user acts on a matched view. The factories check the fields first, and execute()
 * then hooks methods through TLSwizzler under the binding's name, which stop() uses again to
 * unhook them. A control binding uses its hooks to add and remove control actions as controls
 * move, with weak lists of the controls it acts on and those it has verified. A table binding
 * hooks the delegate's row selection and reads the row from its arguments. Both kinds report
 * through track().
 */
#include "abtest/TLEventBinding.h"

#include <algorithm>

#include "abtest/TLSwizzler.h"
#include "abtest/TLViewHelpers.h"
#include "analytics/Tally.h"
#include "base/text/Format.h"
#include "base/text/Log.h"
#include "base/text/Uuid.h"
#include "host/TableView.h"
#include "host/Window.h"

using base::Value;

namespace {

// The factory's check, the hook and the unhook share this selector, so they stay in step.
constexpr const char* kRowSelected = "tableView:didSelectRowAtIndexPath:";

// A missing key, a number and an empty string are all refused alike.
bool nonEmptyString(const Value& value) { return value.isString() && !value.asString().empty(); }

// The path and event name every binding needs; false with the log line when one is missing.
bool hasPathAndEventName(const Value& object) {
    // The path is checked first, so an object lacking both fields logs only the path message.
    if (!nonEmptyString(object["path"])) {
        base::checkedLog("must supply a view path to bind by");
        return false;
    }
    if (!nonEmptyString(object["event_name"])) {
        base::checkedLog("binding requires an event name");
        return false;
    }
    return true;
}

template <class T>
bool holds(const std::vector<base::Weak<T>>& set, const T* object) {
    // An expired entry locks to null and so equals only a null object; pass a live one.
    return std::any_of(set.begin(), set.end(), [object](const auto& weak) { return weak.lock().get() == object; });
}

template <class T>
void removeFrom(std::vector<base::Weak<T>>& set, const T* object) {
    // Entries whose object is gone are dropped in the same pass, so dead controls don't pile up in
    // the list.
    std::erase_if(set, [object](const auto& weak) {
        auto held = weak.lock();
        return !held || held.get() == object;
    });
}

// Nothing reads this flag: its initializer exists to run the registrations once, during static
// initialization.
const bool actionNamesRegistered = [] {
    // The actions bindings add are not the app's own: the designer does not see them.
    TLViewHelpers::registerActionName(host::controlAction(&TLUIControlBinding::preVerify), "");
    TLViewHelpers::registerActionName(host::controlAction(&TLUIControlBinding::executeForEvent), "");
    return true;
}();

}  // namespace

// MARK: - Base

base::Ref<TLEventBinding> TLEventBinding::bindingWithJSONObject(const Value& object) {
    // Checked ahead of the field lookups so that a null entry gets its own message rather than a
    // complaint about a missing path.
    if (object.isNull()) {
        base::checkedLog("must supply an JSON object to initialize from");
        return nullptr;
    }
    if (object["event_type"] == Value("ui_table_view")) return TLUITableViewBinding::bindingWithJSONObject(object);
    return TLUIControlBinding::bindingWithJSONObject(object);
}

base::Ref<TLEventBinding> TLEventBinding::bindingWithArchive(const Value& archive) {
    if (!archive.isDictionary()) return nullptr;
    // The archive's keys differ from the JSON ones ("eventName" against "event_name"), so they are
    // translated and pass the same checks. An archived table binding therefore comes back null if
    // its delegate class is no longer registered.
    Value object = Value::dictionary({{"event_type", archive["event_type"]},
                                      {"path", archive["path"]},
                                      {"event_name", archive["eventName"]},
                                      {"control_event", archive["controlEvent"]},
                                      {"verify_event", archive["verifyEvent"]},
                                      {"table_delegate", archive["swizzleClass"]}});
    auto binding = bindingWithJSONObject(object);
    if (!binding) return nullptr;
    binding->setID(archive["ID"].unsignedIntegerValue());
    // Replaces the name the constructor generated. This has to happen before execute(), because
    // the hooks are filed under the name and stop() looks them up by it.
    if (nonEmptyString(archive["name"])) binding->setName(archive["name"].asString());
    return binding;
}

void TLEventBinding::track(const std::string& event, const Value& properties) {
    Value all = Value::dictionary({{"$from_binding", true}});
    for (const auto& [key, value] : properties.asDictionary()) all.set(key, value);
    // Without a shared instance the event is dropped, not kept for later.
    if (Tally* tally = Tally::sharedInstance()) tally->track(event, all);
}

// The name starts as a new UUID, so two bindings with the same path and event still hook and
// unhook independently.
TLEventBinding::TLEventBinding(Value JSONObject, std::string eventName, std::string path)
    : TallyEventBinding(std::move(JSONObject)),
      _name(base::uuidString()),
      _path(TLObjectSelector::objectSelectorWithString(std::move(path))),
      _eventName(std::move(eventName)) {}

// bindingWithArchive() reads these same keys, so a key renamed here must be renamed there too.
Value TLEventBinding::archiveValue() const {
    return Value::dictionary({{"event_type", typeName()},
                              {"ID", Value::unsignedInteger(_ID)},
                              {"name", _name},
                              {"path", _path->string()},
                              {"eventName", _eventName},
                              {"swizzleClass", _swizzleClass ? Value(_swizzleClass->name()) : Value()}});
}

// Looked up on each call, so matching follows a change of key window or root view controller. Null
// when there is no key window.
base::Object* TLEventBinding::root() {
    host::Window* window = host::Window::keyWindow();
    return window ? window->rootViewController() : nullptr;
}

// MARK: - Controls

base::Ref<TLUIControlBinding> TLUIControlBinding::bindingWithJSONObject(const Value& object) {
    if (!hasPathAndEventName(object)) return nullptr;
    const Value& control = object["control_event"];
    // The upper limit matters because the value is narrowed to 32 bits below: 2^32 + 64 would
    // otherwise turn into 64 and listen for a different event.
    if (!control.isNumber() || control.unsignedIntegerValue() == 0 || control.unsignedIntegerValue() > UINT32_MAX) {
        base::checkedLog("must supply a valid UIControlEvents value for control_event");
        return nullptr;
    }
    // Zero stands for "not given" and lets the constructor choose the default. There is no range
    // check here, as the full 64 bits are kept.
    const uint64_t verify = object["verify_event"].isNumber() ? object["verify_event"].unsignedIntegerValue() : 0;
    return base::make<TLUIControlBinding>(object, object["event_name"].asString(), object["path"].asString(),
                                          unsigned(control.unsignedIntegerValue()), verify);
}

// With no verify event, control event 64 has a touch bit and gets touch down, while 4096 has none
// and stays at 0, which means the path is checked when the event itself fires.
TLUIControlBinding::TLUIControlBinding(Value JSONObject, std::string eventName, std::string path, unsigned controlEvent,
                                       uint64_t verifyEvent)
    : TLEventBinding(std::move(JSONObject), std::move(eventName), std::move(path)),
      _controlEvent(controlEvent),
      _verifyEvent(verifyEvent != 0                                   ? verifyEvent
                   : (controlEvent & host::ControlEventAllTouchEvents) ? uint64_t(host::ControlEventTouchDown)
                                                                       : 0u) {
    // Fixed for control bindings, so the class name in an archive plays no part when one is
    // restored.
    setSwizzleClass(TLClass::named("UIControl"));
}

TLUIControlBinding::~TLUIControlBinding() {
    if (running()) {
        TLSwizzler::unswizzleSelector("didMoveToWindow", swizzleClass(), name());
        TLSwizzler::unswizzleSelector("didMoveToSuperview", swizzleClass(), name());
    }
}

void TLUIControlBinding::execute() {
    // A second run would hook the methods again and add the actions twice.
    if (running()) return;
    // Null means a search from the root, which covers the controls already on screen; the hooks
    // below cover those that move afterwards.
    apply(nullptr);
    // The swizzler keeps the block, so a strong reference here would keep the binding alive until
    // it was stopped.
    base::Weak<TLUIControlBinding> weak(this);
    auto block = [weak](base::Object* receiver, std::string_view, std::span<const Value>) {
        if (auto binding = weak.lock()) binding->apply(dynamic_cast<host::View*>(receiver));
    };
    TLSwizzler::swizzleSelector("didMoveToWindow", swizzleClass(), block, name());
    // One move can reach both hooks. The second call finds the control in _appliedTo and only
    // checks it again.
    TLSwizzler::swizzleSelector("didMoveToSuperview", swizzleClass(), block, name());
    setRunning(true);
}

// With a view, handles that one view after a move; with null, handles whatever the path selects
// from the root. The fuzzy match only decides which controls get the actions. Whether an event
// counts is decided by the exact match in verifyControlMatchesPath().
void TLUIControlBinding::apply(host::View* view) {
    if (view) {
        if (auto* control = dynamic_cast<host::Control*>(view); control && holds(_appliedTo, control)) {
            if (!path()->fuzzyIsLeafSelected(control, root())) {
                stopOnView(control);
                removeFrom(_appliedTo, control);
            }
            // A control that still matches keeps its actions as they are; going on would add them
            // again.
            return;
        }
    }
    TLObjectList candidates;
    if (!view) {
        candidates = path()->fuzzySelectFromRoot(root());
    } else if (path()->fuzzyIsLeafSelected(view, root())) {
        candidates.push_back(base::Ref<base::Object>(view));
    }
    for (const auto& candidate : candidates) {
        auto* control = dynamic_cast<host::Control*>(candidate.get());
        // A path can select a view that is not a control, and such a view has no actions to add.
        if (!control) continue;
        // Only the mask's events this platform has can verify (none may: then nothing is tracked).
        if (verifies() && unsigned(_verifyEvent) != 0)
            control->addTarget(this, host::controlAction(&TLUIControlBinding::preVerify), unsigned(_verifyEvent));
        control->addTarget(this, host::controlAction(&TLUIControlBinding::executeForEvent), _controlEvent);
        if (!holds(_appliedTo, control)) _appliedTo.push_back(base::Weak<host::Control>(control));
    }
}

void TLUIControlBinding::stop() {
    if (!running()) return;
    // The hooks go first, so no move can bring a control back in while the list is being emptied.
    TLSwizzler::unswizzleSelector("didMoveToWindow", swizzleClass(), name());
    TLSwizzler::unswizzleSelector("didMoveToSuperview", swizzleClass(), name());
    for (const auto& weak : _appliedTo) {
        if (auto control = weak.lock()) stopOnView(control.get());
    }
    _appliedTo.clear();
    // Forgets touches verified before the stop, so they cannot count after a later execute().
    _verified.clear();
    setRunning(false);
}

// The masks and conditions must mirror those in apply(), or an action would stay behind. The list
// entry is left to the caller, since stop() is looping over _appliedTo when it calls this.
void TLUIControlBinding::stopOnView(host::Control* control) {
    if (verifies() && unsigned(_verifyEvent) != 0)
        control->removeTarget(this, host::controlAction(&TLUIControlBinding::preVerify), unsigned(_verifyEvent));
    control->removeTarget(this, host::controlAction(&TLUIControlBinding::executeForEvent), _controlEvent);
}

bool TLUIControlBinding::verifyControlMatchesPath(host::Control* control) { return path()->isLeafSelected(control, root()); }

// Records whether the path matched at the verify event. An entry is not used up by tracking: it
// lasts until a later verify event finds no match, or stop() clears the list.
void TLUIControlBinding::preVerify(host::Control* sender, host::TouchEvent*) {
    if (verifyControlMatchesPath(sender)) {
        if (!holds(_verified, sender)) _verified.push_back(base::Weak<host::Control>(sender));
    } else {
        removeFrom(_verified, sender);
    }
}

void TLUIControlBinding::executeForEvent(host::Control* sender, host::TouchEvent*) {
    // When a separate verify event exists, the earlier result decides, so a path that changes
    // during the touch does not lose the event. Otherwise the path is checked now. A verify mask
    // of 2^32 narrows to 0, adds no preVerify action and leaves the list empty.
    const bool shouldTrack = verifies() ? holds(_verified, sender) : verifyControlMatchesPath(sender);
    if (shouldTrack) track(eventName());
}

Value TLUIControlBinding::archiveValue() const {
    Value archive = TLEventBinding::archiveValue();
    archive.set("controlEvent", Value::unsignedInteger(_controlEvent));
    // This is the resolved mask, so a default of touch down is archived as an explicit value.
    archive.set("verifyEvent", Value::unsignedInteger(_verifyEvent));
    return archive;
}

std::string TLUIControlBinding::description() const {
    return base::checkedFormat("Event Binding: '%s' for '%s'", eventName().c_str(), path()->string().c_str());
}

// MARK: - Tables

base::Ref<TLUITableViewBinding> TLUITableViewBinding::bindingWithJSONObject(const Value& object) {
    if (!hasPathAndEventName(object)) return nullptr;
    // A missing or non-string name ends in null just as an unknown class does, and gets the same
    // message.
    const TLClass* delegate = object["table_delegate"].isString() ? TLClass::named(object["table_delegate"].asString()) : nullptr;
    if (!delegate) {
        base::checkedLog("binding requires a table_delegate class");
        return nullptr;
    }
    // Executing it would raise: the class is there but never hears of a selected row.
    if (!TLSwizzler::canSwizzleSelector(kRowSelected, delegate)) {
        base::checkedLog("binding requires a table_delegate class that handles %s", kRowSelected);
        return nullptr;
    }
    return base::make<TLUITableViewBinding>(object, object["event_name"].asString(), object["path"].asString(), delegate);
}

TLUITableViewBinding::TLUITableViewBinding(Value JSONObject, std::string eventName, std::string path, const TLClass* delegateClass)
    : TLEventBinding(std::move(JSONObject), std::move(eventName), std::move(path)) {
    setSwizzleClass(delegateClass);
}

TLUITableViewBinding::~TLUITableViewBinding() {
    if (running()) TLSwizzler::unswizzleSelector(kRowSelected, swizzleClass(), name());
}

void TLUITableViewBinding::execute() {
    // The factory refuses a null class, but the public constructor does not, hence the second
    // test.
    if (running() || !swizzleClass()) return;
    base::Weak<TLUITableViewBinding> weak(this);
    TLSwizzler::swizzleSelector(
        kRowSelected, swizzleClass(),
        [weak](base::Object*, std::string_view, std::span<const Value> arguments) {
            auto binding = weak.lock();
            // The table comes first and the index path second, as a dictionary with "section" and
            // "row".
            if (!binding || arguments.size() < 2) return;
            auto table = arguments[0].objectAs<host::TableView>();
            // The hook sits on the delegate class, which may serve several tables; the path picks
            // out the one meant.
            if (!table || !binding->path()->isLeafSelected(table.get(), root())) return;
            const host::IndexPath indexPath{long(arguments[1]["section"].integerValue()), long(arguments[1]["row"].integerValue())};
            host::TableViewCell* cell = table->cellForRowAtIndexPath(indexPath);
            // A row with no cell or no label is still tracked, with an empty "Cell Label".
            host::Label* label = cell ? cell->textLabelIfMade() : nullptr;
            track(binding->eventName(), Value::dictionary({{"Cell Index", std::to_string(indexPath.row)},
                                                           {"Cell Section", std::to_string(indexPath.section)},
                                                           {"Cell Label", label ? label->text() : std::string()}}));
        },
        name());
    setRunning(true);
}

void TLUITableViewBinding::stop() {
    if (running() && swizzleClass()) TLSwizzler::unswizzleSelector(kRowSelected, swizzleClass(), name());
    // Reached even when nothing was hooked, so stopping a binding that never ran is harmless.
    setRunning(false);
}

std::string TLUITableViewBinding::description() const {
    return base::checkedFormat("UITableView Event Tracking: '%s' for '%s'", eventName().c_str(), path()->string().c_str());
}
