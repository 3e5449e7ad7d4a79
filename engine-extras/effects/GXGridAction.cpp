/*
 * Runs grid effects on a node: starting one gives the node a mesh to deform, and the accessors
 * then read and move that mesh. The action keeps no pointer to the grid; targetGrid looks it up on
 * the target at each access, so an effect whose grid is gone or of another kind reads zeros and
 * writes nothing. The reuse count lives on the grid: GXReuseGrid raises it and a later effect's
 * start spends it, so GXReuseGrid has to run between the two effects.
 */
#include "engine-extras/effects/GXGridAction.h"

#include <cmath>

#include "base/value/Exception.h"
#include "engine/actions/GXReverseTime.h"
#include "engine/scene/GXNode.h"

namespace {

// Null for a target that is not a node, has no grid, or has one that is switched off; the instant
// actions below then leave it alone.
GXGridBase* activeGridOf(base::Object* target) {
    auto* node = dynamic_cast<GXNode*>(target);
    auto* grid = node ? dynamic_cast<GXGridBase*>(node->grid()) : nullptr;
    return grid && grid->active() ? grid : nullptr;
}

// An effect running backwards that still takes an amplitude rate: the amplitude wrappers' reverses
// ramp the reversed effect as they ramp the effect.
class GXReversedGridEffect : public GXReverseTime {
public:
    // Taking a GXGridAction here is what makes the static_cast in effect() valid.
    static base::Ref<GXReversedGridEffect> actionWithAction(GXGridAction* effect) {
        auto a = base::make<GXReversedGridEffect>();
        return a->initWithAction(effect) ? a : nullptr;
    }
    [[nodiscard]] base::Ref<GXAction> copy() const override {
        auto effect = base::dynamic_ref_cast<GXGridAction>(_other->copy());
        return effect ? actionWithAction(effect.get()) : nullptr;
    }
    void setAmplitudeRate(float rate) override { effect()->setAmplitudeRate(rate); }
    [[nodiscard]] float getAmplitudeRate() const override { return effect()->getAmplitudeRate(); }

private:
    [[nodiscard]] GXGridAction* effect() const { return static_cast<GXGridAction*>(_other.get()); }
};

}  // namespace

// GXGridAction

base::Ref<GXGridAction> GXGridAction::actionWithDuration(float duration, CGSize size) {
    auto a = base::make<GXGridAction>();
    return a->initWithDuration(duration, size) ? a : nullptr;
}

// The size is not checked here: an impossible one comes to light in startWithTarget, when the grid
// cannot be made.
bool GXGridAction::initWithDuration(float duration, CGSize size) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _gridSize = size;
    return true;
}

base::Ref<GXAction> GXGridAction::copy() const { return actionWithDuration(_duration, _gridSize); }

base::Ref<GXGridBase> GXGridAction::grid() const {
    base::Exception::raise("GridBase", "Abstract class needs implementation");
}

// False here, so a plain GXGridAction finds no target grid and can reuse none; the mesh and tile
// subclasses answer by dynamic_cast.
bool GXGridAction::isGridOfMyKind(const GXGridBase*) const { return false; }

void GXGridAction::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    base::Ref<GXGridBase> newGrid = grid();
    auto* node = dynamic_cast<GXNode*>(target);
    if (!node) return;
    auto* existing = dynamic_cast<GXGridBase*>(node->grid());
    // A pending reuse is binding: the grid must be active and of the same size and kind, or the
    // start raises rather than fall back to a fresh one. With a count of 1, a 15 by 10 effect
    // takes over a 15 by 10 grid and leaves 0, so the effect after it gets a new grid.
    if (existing && existing->reuseGrid() >= 1) {
        const CGSize size = existing->gridSize();
        if (existing->active() && size.width == _gridSize.width && size.height == _gridSize.height &&
            isGridOfMyKind(existing)) {
            existing->reuse();
            return;
        }
        base::Exception::raise("GridBase", "Cannot reuse grid");
    }
    // A grid that cannot be made (no GL, an impossible size) leaves the node drawing as it was.
    if (!newGrid) return;
    // The old grid is switched off while the node still holds it, which for a GXGridBase also
    // re-applies the director's projection.
    if (node->grid() && node->grid()->active()) node->grid()->setActive(false);
    node->setGrid(newGrid.get());
    newGrid->setActive(true);
}

// copy() is virtual, so the reverse wraps the subclass's own effect; a subclass that does not
// override it would be reversed as its parent class.
base::Ref<GXAction> GXGridAction::reverse() const {
    // Over a copy, so that the effect and its reverse never share one running action.
    auto effect = base::dynamic_ref_cast<GXGridAction>(copy());
    return effect ? GXReversedGridEffect::actionWithAction(effect.get()) : nullptr;
}

// The kind check is what lets mesh() and tiles() use static_cast. An inactive grid still counts
// here.
GXGridBase* GXGridAction::targetGrid() const {
    auto* node = dynamic_cast<GXNode*>(_target);
    auto* grid = node ? dynamic_cast<GXGridBase*>(node->grid()) : nullptr;
    return grid && isGridOfMyKind(grid) ? grid : nullptr;
}

// GXGrid3DAction

base::Ref<GXGrid3DAction> GXGrid3DAction::actionWithDuration(float duration, CGSize size) {
    auto a = base::make<GXGrid3DAction>();
    return a->initWithDuration(duration, size) ? a : nullptr;
}

base::Ref<GXAction> GXGrid3DAction::copy() const { return actionWithDuration(_duration, _gridSize); }

base::Ref<GXGridBase> GXGrid3DAction::grid() const { return GXGrid3D::gridWithSize(_gridSize); }

bool GXGrid3DAction::isGridOfMyKind(const GXGridBase* grid) const {
    return dynamic_cast<const GXGrid3D*>(grid) != nullptr;
}

GXGrid3D* GXGrid3DAction::mesh() const { return static_cast<GXGrid3D*>(targetGrid()); }

gxVertex3F GXGrid3DAction::vertex(CGPoint pos) const {
    GXGrid3D* g = mesh();
    return g ? g->vertex(pos) : gxVertex3F{0, 0, 0};
}

gxVertex3F GXGrid3DAction::originalVertex(CGPoint pos) const {
    GXGrid3D* g = mesh();
    return g ? g->originalVertex(pos) : gxVertex3F{0, 0, 0};
}

void GXGrid3DAction::setVertex(CGPoint pos, gxVertex3F vertex) {
    if (GXGrid3D* g = mesh()) g->setVertex(pos, vertex);
}

// GXTiledGrid3DAction

base::Ref<GXTiledGrid3DAction> GXTiledGrid3DAction::actionWithDuration(float duration, CGSize size) {
    auto a = base::make<GXTiledGrid3DAction>();
    return a->initWithDuration(duration, size) ? a : nullptr;
}

base::Ref<GXAction> GXTiledGrid3DAction::copy() const { return actionWithDuration(_duration, _gridSize); }

base::Ref<GXGridBase> GXTiledGrid3DAction::grid() const { return GXTiledGrid3D::gridWithSize(_gridSize); }

bool GXTiledGrid3DAction::isGridOfMyKind(const GXGridBase* grid) const {
    return dynamic_cast<const GXTiledGrid3D*>(grid) != nullptr;
}

GXTiledGrid3D* GXTiledGrid3DAction::tiles() const { return static_cast<GXTiledGrid3D*>(targetGrid()); }

gxQuad3 GXTiledGrid3DAction::tile(CGPoint pos) const {
    GXTiledGrid3D* g = tiles();
    return g ? g->tile(pos) : gxQuad3{};
}

gxQuad3 GXTiledGrid3DAction::originalTile(CGPoint pos) const {
    GXTiledGrid3D* g = tiles();
    return g ? g->originalTile(pos) : gxQuad3{};
}

void GXTiledGrid3DAction::setTile(CGPoint pos, const gxQuad3& coords) {
    if (GXTiledGrid3D* g = tiles()) g->setTile(pos, coords);
}

// Amplitude wrappers

bool GXAmplitudeWrapper::initWithAction(GXActionInterval* action, float duration) {
    if (!action || !GXActionInterval::initWithDuration(duration)) return false;
    _rate = 1;
    _other = action;
    return true;
}

void GXAmplitudeWrapper::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _other->startWithTarget(target);
}

// The rate is set first because an amplitude effect multiplies it into its strength while it
// updates. The inner effect gets the wrapper's time, so the wrapper's duration sets the pace, not
// the inner one's.
void GXAmplitudeWrapper::update(float time) {
    _other->setAmplitudeRate(factor(time));
    _other->update(time);
}

void GXAmplitudeWrapper::stop() {
    _other->stop();
    GXActionInterval::stop();
}

base::Ref<GXAccelAmplitude> GXAccelAmplitude::actionWithAction(GXActionInterval* action, float duration) {
    auto a = base::make<GXAccelAmplitude>();
    return a->initWithAction(action, duration) ? a : nullptr;
}

base::Ref<GXAction> GXAccelAmplitude::copy() const { return wrapped<GXAccelAmplitude>(_other->copy()); }

// The curve is not mirrored: strength still rises from 0 to full while the wrapped effect runs in
// reverse.
base::Ref<GXAction> GXAccelAmplitude::reverse() const { return wrapped<GXAccelAmplitude>(_other->reverse()); }

// At rate 2 half time gives 0.5 × 0.5 = 0.25; a rate of 0 gives 1 throughout, as powf(0, 0) is 1.
float GXAccelAmplitude::factor(float time) const { return powf(time, _rate); }

base::Ref<GXDeccelAmplitude> GXDeccelAmplitude::actionWithAction(GXActionInterval* action, float duration) {
    auto a = base::make<GXDeccelAmplitude>();
    return a->initWithAction(action, duration) ? a : nullptr;
}

base::Ref<GXAction> GXDeccelAmplitude::copy() const { return wrapped<GXDeccelAmplitude>(_other->copy()); }

base::Ref<GXAction> GXDeccelAmplitude::reverse() const { return wrapped<GXDeccelAmplitude>(_other->reverse()); }

float GXDeccelAmplitude::factor(float time) const { return powf(1 - time, _rate); }

base::Ref<GXAccelDeccelAmplitude> GXAccelDeccelAmplitude::actionWithAction(GXActionInterval* action,
                                                                           float duration) {
    auto a = base::make<GXAccelDeccelAmplitude>();
    return a->initWithAction(action, duration) ? a : nullptr;
}

base::Ref<GXAction> GXAccelDeccelAmplitude::copy() const {
    return wrapped<GXAccelDeccelAmplitude>(_other->copy());
}

base::Ref<GXAction> GXAccelDeccelAmplitude::reverse() const {
    return wrapped<GXAccelDeccelAmplitude>(_other->reverse());
}

float GXAccelDeccelAmplitude::factor(float time) const {
    float f = time * 2;
    // Folds the second half back onto the first: time 0.75 gives 1.5, then 1 − 0.5 = 0.5, the same
    // as time 0.25, and rate 2 makes both 0.25.
    if (f > 1) f = 1 - (f - 1);
    return powf(f, _rate);
}

// Instant grid actions

base::Ref<GXStopGrid> GXStopGrid::action() { return made<GXStopGrid>(); }

void GXStopGrid::startWithTarget(base::Object* target) {
    GXActionInstant::startWithTarget(target);
    // The grid is not taken off the node, only made inactive, so a later GXReuseGrid passes over
    // it.
    if (GXGridBase* grid = activeGridOf(target)) grid->setActive(false);
}

base::Ref<GXReuseGrid> GXReuseGrid::actionWithTimes(int32_t times) {
    auto a = base::make<GXReuseGrid>();
    return a->initWithTimes(times) ? a : nullptr;
}

bool GXReuseGrid::initWithTimes(int32_t times) {
    if (!GXActionInstant::init()) return false;
    _times = times;
    return true;
}

void GXReuseGrid::startWithTarget(base::Object* target) {
    GXActionInstant::startWithTarget(target);
    // Added, not set, so requests pile up: 1 left over and 2 more allow 3 reuses. Without an
    // active grid the request is dropped.
    if (GXGridBase* grid = activeGridOf(target)) grid->setReuseGrid(grid->reuseGrid() + _times);
}
