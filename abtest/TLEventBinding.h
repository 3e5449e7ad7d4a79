// Codeless events: a control matched by a path that sends a control event, or a row chosen in a table
// whose delegate is of a named class, tracked as a named analytics event marked "$from_binding".
// Bindings come from the decide reply and the designer and are archived. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "abtest/TLObjectSelector.h"
#include "abtest/TLRuntime.h"
#include "analytics/TallyABTesting.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "host/Control.h"

class TLEventBinding : public TallyEventBinding {
public:
    // By "event_type" ("ui_control", "ui_table_view"; anything else a control binding); null, with a
    // log line, when the object does not make one.
    [[nodiscard]] static base::Ref<TLEventBinding> bindingWithJSONObject(const base::Value& object);
    [[nodiscard]] static base::Ref<TLEventBinding> bindingWithArchive(const base::Value& archive);
    // Tracks on the shared analytics instance with "$from_binding" true, then properties over it.
    static void track(const std::string& event, const base::Value& properties = {});

    TLEventBinding(base::Value JSONObject, std::string eventName, std::string path);

    [[nodiscard]] uint64_t ID() const { return _ID; }
    void setID(uint64_t ID) { _ID = ID; }
    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] TLObjectSelector* path() const { return _path.get(); }
    [[nodiscard]] const std::string& eventName() const { return _eventName; }
    [[nodiscard]] const TLClass* swizzleClass() const { return _swizzleClass; }
    [[nodiscard]] virtual std::string typeName() const = 0;

    // {"ID", "name", "path", "eventName", "swizzleClass", "event_type", …}.
    [[nodiscard]] base::Value archiveValue() const override;

protected:
    // Where paths are matched from: the key window's root view controller.
    [[nodiscard]] static base::Object* root();
    void setName(std::string name) { _name = std::move(name); }
    void setSwizzleClass(const TLClass* cls) { _swizzleClass = cls; }

private:
    uint64_t _ID = 0;
    std::string _name;
    base::Ref<TLObjectSelector> _path;
    std::string _eventName;
    const TLClass* _swizzleClass = nullptr;
};

class TLUIControlBinding : public TLEventBinding {
public:
    // Null unless "path", "event_name" and a non-zero "control_event" are given.
    [[nodiscard]] static base::Ref<TLUIControlBinding> bindingWithJSONObject(const base::Value& object);
    TLUIControlBinding(base::Value JSONObject, std::string eventName, std::string path, unsigned controlEvent,
                       uint64_t verifyEvent);
    ~TLUIControlBinding() override;

    [[nodiscard]] std::string typeName() const override { return "ui_control"; }
    [[nodiscard]] unsigned controlEvent() const { return _controlEvent; }
    // Touch down when not given and the control event has a touch bit. The mask is kept whole: bits past
    // the 32 this platform's control events use name events that never come.
    [[nodiscard]] uint64_t verifyEvent() const { return _verifyEvent; }

    // Applies to every control the path selects now and to controls that move into place later.
    void execute() override;
    void stop() override;
    void stopOnView(host::Control* control);
    [[nodiscard]] bool verifyControlMatchesPath(host::Control* control);
    // The control actions the binding adds.
    void preVerify(host::Control* sender, host::TouchEvent* event);
    void executeForEvent(host::Control* sender, host::TouchEvent* event);

    [[nodiscard]] base::Value archiveValue() const override;
    [[nodiscard]] std::string description() const override;

private:
    void apply(host::View* view);
    [[nodiscard]] bool verifies() const { return _verifyEvent != 0 && _verifyEvent != _controlEvent; }

    unsigned _controlEvent;
    uint64_t _verifyEvent;
    std::vector<base::Weak<host::Control>> _appliedTo;
    std::vector<base::Weak<host::Control>> _verified;
};

class TLUITableViewBinding : public TLEventBinding {
public:
    // Null unless "path", "event_name" and a registered "table_delegate" class are given.
    [[nodiscard]] static base::Ref<TLUITableViewBinding> bindingWithJSONObject(const base::Value& object);
    TLUITableViewBinding(base::Value JSONObject, std::string eventName, std::string path, const TLClass* delegateClass);
    ~TLUITableViewBinding() override;

    [[nodiscard]] std::string typeName() const override { return "ui_table_view"; }
    void execute() override;
    void stop() override;
    [[nodiscard]] std::string description() const override;
};
