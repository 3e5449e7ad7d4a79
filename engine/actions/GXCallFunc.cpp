/*
 * Builds, copies, runs and describes instant actions that call a member function on a callback
 * object. Each factory hands its new action to initWithTarget and gives null when that fails.
 * Running goes through update(), which calls the virtual execute(), so a subclass changes the
 * arguments by overriding execute() and storing a selector of its own type. The inherited selector
 * then stays null, which is why execute(), copy() and selectorBits() have to be overridden
 * together.
 */
#include "engine/actions/GXCallFunc.h"

#include <cstdio>
#include <cstring>

namespace {

// A member pointer cannot be cast to an integer, so its leading bytes are copied out. The
// assertion keeps the copy from reading past the pointer; anything after the first word is
// dropped, so the result serves for display only.
template <class M>
uintptr_t firstWord(M method) {
    static_assert(sizeof(M) >= sizeof(uintptr_t));
    uintptr_t bits = 0;
    std::memcpy(&bits, &method, sizeof bits);
    return bits;
}

}  // namespace

base::Ref<GXCallFunc> GXCallFunc::actionWithTarget(base::Object* target, GXCallSelector selector) {
    auto a = base::make<GXCallFunc>();
    return a->initWithTarget(target, selector) ? a : nullptr;
}

bool GXCallFunc::initWithTarget(base::Object* target, GXCallSelector selector) {
    if (!GXActionInstant::init()) return false;
    setTargetCallback(target);
    _selector = selector;
    return true;
}

base::Ref<GXAction> GXCallFunc::copy() const { return actionWithTarget(_targetCallback.get(), _selector); }

void GXCallFunc::update(float) { execute(); }

void GXCallFunc::execute() {
    if (_targetCallback && _selector) (_targetCallback.get()->*_selector)();
}

uintptr_t GXCallFunc::selectorBits() const { return firstWord(_selector); }

std::string GXCallFunc::description() const {
    char rest[96];
    // The class name is joined outside the buffer, so a long name cannot cut off the tag or the
    // selector.
    std::snprintf(rest, sizeof rest, " = %p | Tag = %ld | selector = %#lx>", static_cast<const void*>(this),
                  static_cast<long>(_tag), static_cast<unsigned long>(selectorBits()));
    return "<" + className() + rest;
}

base::Ref<GXCallFuncN> GXCallFuncN::actionWithTarget(base::Object* target, GXObjectSelector selector) {
    auto a = base::make<GXCallFuncN>();
    return a->initWithTarget(target, selector) ? a : nullptr;
}

bool GXCallFuncN::initWithTarget(base::Object* target, GXObjectSelector selector) {
    if (!GXCallFunc::initWithTarget(target, GXCallSelector(nullptr))) return false;
    _nodeSelector = selector;
    return true;
}

base::Ref<GXAction> GXCallFuncN::copy() const { return actionWithTarget(_targetCallback.get(), _nodeSelector); }

void GXCallFuncN::execute() {
    if (_targetCallback && _nodeSelector) (_targetCallback.get()->*_nodeSelector)(_target);
}

uintptr_t GXCallFuncN::selectorBits() const { return firstWord(_nodeSelector); }

base::Ref<GXCallFuncND> GXCallFuncND::actionWithTarget(base::Object* target, GXNodeDataSelector selector,
                                                       void* data) {
    auto a = base::make<GXCallFuncND>();
    return a->initWithTarget(target, selector, data) ? a : nullptr;
}

bool GXCallFuncND::initWithTarget(base::Object* target, GXNodeDataSelector selector, void* data) {
    // The typed null is needed: GXCallFuncN has two overloads taking a target and a selector, and
    // a bare nullptr would fit both.
    if (!GXCallFuncN::initWithTarget(target, GXObjectSelector(nullptr))) return false;
    _dataSelector = selector;
    _data = data;
    // execute() calls through this field, which setCallbackMethod can change later; _dataSelector
    // keeps the selector given here.
    _callbackMethod = selector;
    return true;
}

base::Ref<GXAction> GXCallFuncND::copy() const {
    return actionWithTarget(_targetCallback.get(), _dataSelector, _data);
}

void GXCallFuncND::execute() {
    if (_targetCallback && _callbackMethod) (_targetCallback.get()->*_callbackMethod)(_target, _data);
}

uintptr_t GXCallFuncND::selectorBits() const { return firstWord(_dataSelector); }

base::Ref<GXCallFuncO> GXCallFuncO::actionWithTarget(base::Object* target, GXObjectSelector selector,
                                                     base::Object* object) {
    auto a = base::make<GXCallFuncO>();
    return a->initWithTarget(target, selector, object) ? a : nullptr;
}

bool GXCallFuncO::initWithTarget(base::Object* target, GXObjectSelector selector, base::Object* object) {
    if (!GXCallFunc::initWithTarget(target, GXCallSelector(nullptr))) return false;
    _objectSelector = selector;
    setObject(object);
    return true;
}

base::Ref<GXAction> GXCallFuncO::copy() const {
    return actionWithTarget(_targetCallback.get(), _objectSelector, _object.get());
}

void GXCallFuncO::execute() {
    // The object is not checked: an action made with a null object still makes the call and passes
    // null on.
    if (_targetCallback && _objectSelector) (_targetCallback.get()->*_objectSelector)(_object.get());
}

uintptr_t GXCallFuncO::selectorBits() const { return firstWord(_objectSelector); }
