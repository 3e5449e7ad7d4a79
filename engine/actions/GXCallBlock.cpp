/*
 * Wraps callables as instant actions: update ignores its time and calls execute(), which runs the
 * stored block. The three classes differ only in what they hand to it. Nothing here remembers that
 * a block has run, so each update call runs it again.
 */
#include "engine/actions/GXCallBlock.h"

#include "engine/scene/GXNode.h"

base::Ref<GXCallBlock> GXCallBlock::actionWithBlock(std::function<void()> block) {
    auto a = base::make<GXCallBlock>();
    return a->initWithBlock(std::move(block)) ? a : nullptr;
}

bool GXCallBlock::initWithBlock(std::function<void()> block) {
    if (!GXActionInstant::init()) return false;
    _block = std::move(block);
    return true;
}

// Copies the callable with its captures, so captured pointers still lead to the same objects. A
// subclass needs its own copy() to keep its type.
base::Ref<GXAction> GXCallBlock::copy() const { return actionWithBlock(_block); }

void GXCallBlock::update(float) { execute(); }

void GXCallBlock::execute() {
    // Calling an empty std::function would throw, so an action without a block does nothing.
    if (_block) _block();
}

base::Ref<GXCallBlockN> GXCallBlockN::actionWithBlock(std::function<void(GXNode*)> block) {
    auto a = base::make<GXCallBlockN>();
    return a->initWithBlock(std::move(block)) ? a : nullptr;
}

bool GXCallBlockN::initWithBlock(std::function<void(GXNode*)> block) {
    if (!GXActionInstant::init()) return false;
    _block = std::move(block);
    return true;
}

base::Ref<GXAction> GXCallBlockN::copy() const { return actionWithBlock(_block); }

void GXCallBlockN::update(float) { execute(); }

void GXCallBlockN::execute() {
    // The cast is made at each run, so the block follows the current target and must be ready for
    // null.
    if (_block) _block(dynamic_cast<GXNode*>(_target));
}

base::Ref<GXCallBlockO> GXCallBlockO::actionWithBlock(std::function<void(base::Object*)> block,
                                                      base::Object* object) {
    auto a = base::make<GXCallBlockO>();
    return a->initWithBlock(std::move(block), object) ? a : nullptr;
}

bool GXCallBlockO::initWithBlock(std::function<void(base::Object*)> block, base::Object* object) {
    if (!GXActionInstant::init()) return false;
    _block = std::move(block);
    setObject(object);
    return true;
}

// The copy shares the object rather than duplicating it, and both actions retain it.
base::Ref<GXAction> GXCallBlockO::copy() const { return actionWithBlock(_block, _object.get()); }

void GXCallBlockO::update(float) { execute(); }

void GXCallBlockO::execute() {
    if (_block) _block(_object.get());
}
