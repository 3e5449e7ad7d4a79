// Instant actions that run a block: without arguments, with the node, or with an
// object. Main thread only; each keeps its own copy of the block and retains the object.
#pragma once

#include <functional>

#include "engine/actions/GXActionInstant.h"

class GXNode;

class GXCallBlock : public GXActionInstant {
public:
    static base::Ref<GXCallBlock> actionWithBlock(std::function<void()> block);
    virtual bool initWithBlock(std::function<void()> block);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    // Runs execute(); the time does not matter.
    void update(float time) override;
    virtual void execute();

protected:
    std::function<void()> _block;
};

// The block receives the node the action runs on (null when the target is no node).
class GXCallBlockN : public GXActionInstant {
public:
    static base::Ref<GXCallBlockN> actionWithBlock(std::function<void(GXNode*)> block);
    virtual bool initWithBlock(std::function<void(GXNode*)> block);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    virtual void execute();

protected:
    std::function<void(GXNode*)> _block;
};

class GXCallBlockO : public GXActionInstant {
public:
    static base::Ref<GXCallBlockO> actionWithBlock(std::function<void(base::Object*)> block, base::Object* object);
    virtual bool initWithBlock(std::function<void(base::Object*)> block, base::Object* object);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    virtual void execute();

    [[nodiscard]] base::Object* object() const { return _object.get(); }
    void setObject(base::Object* object) { _object = object; }

protected:
    std::function<void(base::Object*)> _block;
    base::Ref<base::Object> _object;
};
