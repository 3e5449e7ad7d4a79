// Interval actions that deform a node through a grid: starting one installs a fresh grid on the
// node (or, when asked by GXReuseGrid, carries on with the deformed one), and each update moves the
// grid's vertices or tiles. Also the amplitude wrappers that ramp an effect's strength over time,
// and the instant actions that stop or reuse a grid. Main thread only; the node is borrowed.
#pragma once

#include <utility>

#include "engine-extras/effects/GXGridBase.h"
#include "engine/actions/GXActionInstant.h"
#include "engine/actions/GXActionInterval.h"
#include "engine/math/CGGeometry.h"

class GXNode;

class GXGridAction : public GXActionInterval {
public:
    // size: tiles across and up (whole numbers).
    static base::Ref<GXGridAction> actionWithDuration(float duration, CGSize size);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    // A new grid of the kind this action draws with; raises base::Exception "GridBase" here.
    [[nodiscard]] virtual base::Ref<GXGridBase> grid() const;
    // Installs the grid on the node, or reuses the node's one when GXReuseGrid asked for that
    // (raising "GridBase" / "Cannot reuse grid" when it does not fit).
    void startWithTarget(base::Object* target) override;
    // The same effect (a copy) with time running backwards; it passes an amplitude rate on to the effect.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    [[nodiscard]] CGSize gridSize() const { return _gridSize; }
    void setGridSize(CGSize size) { _gridSize = size; }

    // Older names.
    static base::Ref<GXGridAction> actionWithSize(CGSize size, float duration) {
        return actionWithDuration(duration, size);
    }
    bool initWithSize(CGSize size, float duration) { return initWithDuration(duration, size); }

protected:
    // A new T initialised by T's initWithDuration(args…); empty when that refuses.
    template <class T, class... Args>
    static base::Ref<T> made(Args&&... args) {
        auto a = base::make<T>();
        return a->initWithDuration(std::forward<Args>(args)...) ? a : nullptr;
    }

    // The grid of the target node, when it has one of this action's kind.
    [[nodiscard]] GXGridBase* targetGrid() const;
    // Whether an existing grid is of the kind this action draws with.
    [[nodiscard]] virtual bool isGridOfMyKind(const GXGridBase* grid) const;

    CGSize _gridSize{0, 0};
};

// Effects over a continuous mesh (GXGrid3D).
class GXGrid3DAction : public GXGridAction {
public:
    static base::Ref<GXGrid3DAction> actionWithDuration(float duration, CGSize size);
    // Older name.
    static base::Ref<GXGrid3DAction> actionWithSize(CGSize size, float duration) {
        return actionWithDuration(duration, size);
    }
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] base::Ref<GXGridBase> grid() const override;

    // The target grid's points; zeros without a grid.
    [[nodiscard]] gxVertex3F vertex(CGPoint pos) const;
    [[nodiscard]] gxVertex3F originalVertex(CGPoint pos) const;
    void setVertex(CGPoint pos, gxVertex3F vertex);

protected:
    [[nodiscard]] bool isGridOfMyKind(const GXGridBase* grid) const override;
    [[nodiscard]] GXGrid3D* mesh() const;
};

// Effects over tiles that move on their own (GXTiledGrid3D).
class GXTiledGrid3DAction : public GXGridAction {
public:
    static base::Ref<GXTiledGrid3DAction> actionWithDuration(float duration, CGSize size);
    // Older name.
    static base::Ref<GXTiledGrid3DAction> actionWithSize(CGSize size, float duration) {
        return actionWithDuration(duration, size);
    }
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] base::Ref<GXGridBase> grid() const override;

    // The target grid's tiles; zeros without a grid.
    [[nodiscard]] gxQuad3 tile(CGPoint pos) const;
    [[nodiscard]] gxQuad3 originalTile(CGPoint pos) const;
    void setTile(CGPoint pos, const gxQuad3& coords);

protected:
    [[nodiscard]] bool isGridOfMyKind(const GXGridBase* grid) const override;
    [[nodiscard]] GXTiledGrid3D* tiles() const;
};

// An effect over Grid (a GXGrid3DAction or a GXTiledGrid3DAction) whose strength the amplitude
// wrappers can ramp.
template <class Grid>
class GXAmplitudeAction : public Grid {
public:
    [[nodiscard]] float amplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    [[nodiscard]] float amplitudeRate() const { return _amplitudeRate; }
    void setAmplitudeRate(float rate) override { _amplitudeRate = rate; }
    [[nodiscard]] float getAmplitudeRate() const override { return _amplitudeRate; }

protected:
    // A fresh start at full rate, for initWithDuration.
    void initAmplitude(float amplitude) {
        _amplitude = amplitude;
        _amplitudeRate = 1;
    }
    // The strength of this update.
    [[nodiscard]] float strength() const { return _amplitude * _amplitudeRate; }

    float _amplitude = 0;
    float _amplitudeRate = 1;
};

// Wraps an effect with an amplitude and sets its amplitude rate from the time before each update:
// the base raises for steps it does not know. Subclasses pick the curve.
class GXAmplitudeWrapper : public GXActionInterval {
public:
    using GXActionInterval::initWithDuration;
    virtual bool initWithAction(GXActionInterval* action, float duration);

    void startWithTarget(base::Object* target) override;
    void update(float time) override;
    // Stops the wrapped effect too.
    void stop() override;

    // The exponent of the curve; 1 on creation.
    [[nodiscard]] float rate() const { return _rate; }
    void setRate(float rate) { _rate = rate; }
    [[nodiscard]] GXActionInterval* inner() const { return _other.get(); }

protected:
    [[nodiscard]] virtual float factor(float time) const = 0;
    // A wrapper of this class around a copy (or the reverse) of the wrapped effect, same duration and rate.
    template <class W>
    base::Ref<GXAction> wrapped(base::Ref<GXAction> inner) const {
        auto action = base::dynamic_ref_cast<GXActionInterval>(std::move(inner));
        if (!action) return nullptr;
        auto w = base::make<W>();
        if (!w->initWithAction(action.get(), _duration)) return nullptr;
        w->setRate(_rate);
        return w;
    }

    float _rate = 1;
    base::Ref<GXActionInterval> _other;
};

// Strength rising from 0 to full: t^rate.
class GXAccelAmplitude : public GXAmplitudeWrapper {
public:
    static base::Ref<GXAccelAmplitude> actionWithAction(GXActionInterval* action, float duration);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    [[nodiscard]] float factor(float time) const override;
};

// Strength falling from full to 0: (1 − t)^rate.
class GXDeccelAmplitude : public GXAmplitudeWrapper {
public:
    static base::Ref<GXDeccelAmplitude> actionWithAction(GXActionInterval* action, float duration);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    [[nodiscard]] float factor(float time) const override;
};

// Strength rising to full at half time and falling back to 0.
class GXAccelDeccelAmplitude : public GXAmplitudeWrapper {
public:
    static base::Ref<GXAccelDeccelAmplitude> actionWithAction(GXActionInterval* action, float duration);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    [[nodiscard]] float factor(float time) const override;
};

// Switches the target's active grid off, so the node draws normally again.
class GXStopGrid : public GXActionInstant {
public:
    static base::Ref<GXStopGrid> action();
    [[nodiscard]] base::Ref<GXAction> copy() const override { return action(); }
    void startWithTarget(base::Object* target) override;
};

// Lets the next `times` grid actions carry on with the target's deformed grid.
class GXReuseGrid : public GXActionInstant {
public:
    static base::Ref<GXReuseGrid> actionWithTimes(int32_t times);
    virtual bool initWithTimes(int32_t times);
    [[nodiscard]] base::Ref<GXAction> copy() const override { return actionWithTimes(_times); }
    void startWithTarget(base::Object* target) override;

private:
    int32_t _times = 0;
};
