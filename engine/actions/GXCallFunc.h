// Instant actions that call a member function of a callback object: without
// arguments, with the node, with the node and a data pointer, or with an object.
// Main thread only; retains the callback object (and the object), never the data.
#pragma once

#include "engine/actions/GXActionInstant.h"
#include "engine/timing/GXSelector.h"

// Receives the node the action runs on and the caller's data pointer.
using GXNodeDataSelector = void (base::Object::*)(base::Object*, void*);

// Calls targetCallback->selector().
class GXCallFunc : public GXActionInstant {
public:
    // selector: gxSelector(&Class::method) of a `void method()` of target's class.
    static base::Ref<GXCallFunc> actionWithTarget(base::Object* target, GXCallSelector selector);
    virtual bool initWithTarget(base::Object* target, GXCallSelector selector);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    // Runs execute(); the time does not matter.
    void update(float time) override;
    // Makes the call; nothing without a callback object.
    virtual void execute();

    [[nodiscard]] base::Object* targetCallback() const { return _targetCallback.get(); }
    void setTargetCallback(base::Object* target) { _targetCallback = target; }

    // "<Class = 0x… | Tag = n | selector = 0x…>": C++ keeps no method names, so
    // the selector shows as the bits of its member pointer.
    [[nodiscard]] std::string description() const override;

protected:
    // The first word of whichever member pointer the class stores.
    [[nodiscard]] virtual uintptr_t selectorBits() const;

    base::Ref<base::Object> _targetCallback;
    GXCallSelector _selector = nullptr;
};

// Calls targetCallback->selector(node), node being the action's target.
class GXCallFuncN : public GXCallFunc {
public:
    static base::Ref<GXCallFuncN> actionWithTarget(base::Object* target, GXObjectSelector selector);
    using GXCallFunc::initWithTarget;
    virtual bool initWithTarget(base::Object* target, GXObjectSelector selector);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void execute() override;

protected:
    [[nodiscard]] uintptr_t selectorBits() const override;

    GXObjectSelector _nodeSelector = nullptr;
};

// Calls targetCallback->callbackMethod(node, data); data is the caller's, never owned.
class GXCallFuncND : public GXCallFuncN {
public:
    static base::Ref<GXCallFuncND> actionWithTarget(base::Object* target, GXNodeDataSelector selector, void* data);
    using GXCallFuncN::initWithTarget;
    virtual bool initWithTarget(base::Object* target, GXNodeDataSelector selector, void* data);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void execute() override;

    // The method called; starts as the selector given at creation.
    [[nodiscard]] GXNodeDataSelector callbackMethod() const { return _callbackMethod; }
    void setCallbackMethod(GXNodeDataSelector method) { _callbackMethod = method; }

protected:
    [[nodiscard]] uintptr_t selectorBits() const override;

    GXNodeDataSelector _dataSelector = nullptr;
    void* _data = nullptr;
    GXNodeDataSelector _callbackMethod = nullptr;
};

// Calls targetCallback->selector(object).
class GXCallFuncO : public GXCallFunc {
public:
    static base::Ref<GXCallFuncO> actionWithTarget(base::Object* target, GXObjectSelector selector,
                                                   base::Object* object);
    using GXCallFunc::initWithTarget;
    virtual bool initWithTarget(base::Object* target, GXObjectSelector selector, base::Object* object);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void execute() override;

    [[nodiscard]] base::Object* object() const { return _object.get(); }
    void setObject(base::Object* object) { _object = object; }

protected:
    [[nodiscard]] uintptr_t selectorBits() const override;

    GXObjectSelector _objectSelector = nullptr;
    base::Ref<base::Object> _object;
};
