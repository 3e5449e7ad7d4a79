#include "engine/actions/GXActionTween.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <string>

#include "engine/actions/GXActionCamera.h"
#include "engine/actions/GXReverseTime.h"
#include "engine/scene/GXCamera.h"
#include "engine/scene/GXNode.h"
#include "engine/scene/GXNodeRGBA.h"

namespace {

class Gauges : public base::Object, public GXTweenable {
public:
    void setFloatForKey(const std::string& key, float value) override { values[key] = value; }
    std::map<std::string, float> values;
};

void runTo(GXAction* action, base::Object* target, float time) {
    action->startWithTarget(target);
    action->step(0);
    action->step(time);
}

}  // namespace

TEST(GXActionTween, SetsTheNamedPropertyAndReverses) {
    auto gauges = base::make<Gauges>();
    auto tween = GXActionTween::actionWithDuration(1, "level", 0, 100);
    runTo(tween.get(), gauges.get(), 0.5f);
    EXPECT_FLOAT_EQ(gauges->values["level"], 50);
    runTo(tween.get(), gauges.get(), 1);
    EXPECT_EQ(gauges->values["level"], 100) << "exactly the end value";
    runTo(tween->reverse().get(), gauges.get(), 0.25f);
    EXPECT_FLOAT_EQ(gauges->values["level"], 75);

    // Nodes answer their geometry and opacity; unknown keys leave them alone.
    auto node = GXNodeRGBA::node();
    const struct {
        const char* key;
        float (*read)(GXNodeRGBA*);
    } keys[] = {
        {"scaleX", [](GXNodeRGBA* n) { return n->scaleX(); }},
        {"rotation", [](GXNodeRGBA* n) { return n->rotation(); }},
        {"positionY", [](GXNodeRGBA* n) { return n->position().y; }},
        {"opacity", [](GXNodeRGBA* n) { return float(n->opacity()); }},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        runTo(GXActionTween::actionWithDuration(2, k.key, 10, 30).get(), node.get(), 1);
        EXPECT_FLOAT_EQ(k.read(node.get()), 20);
    }
    // An opacity beyond a byte (a tween under an overshooting ease) stops at the end it passed.
    ASSERT_TRUE(GXActionTween::setFloatForKey(node.get(), "opacity", 300));
    EXPECT_EQ(node->opacity(), 255);
    ASSERT_TRUE(GXActionTween::setFloatForKey(node.get(), "opacity", -20));
    EXPECT_EQ(node->opacity(), 0);
    EXPECT_FALSE(GXActionTween::setFloatForKey(node.get(), "nonsense", 1));
    EXPECT_FALSE(GXActionTween::setFloatForKey(GXNode::node().get(), "opacity", 1));
    EXPECT_FALSE(GXActionTween::setFloatForKey(nullptr, "scale", 1));
}

TEST(GXOrbitCamera, MovesTheEyeOverASphereAroundTheCentre) {
    auto node = GXNode::node();
    node->camera()->setCenter(1, 2, 3);
    const float zEye = GXCamera::getZEye();
    EXPECT_EQ(zEye, FLT_EPSILON);

    // angleZ 0: straight above the centre at radius × zEye.
    auto above = GXOrbitCamera::actionWithDuration(1, 10, 0, 0, 0, 0, 0);
    runTo(above.get(), node.get(), 0);
    float x = 0, y = 0, z = 0;
    node->camera()->eye(&x, &y, &z);
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(y, 2);
    EXPECT_FLOAT_EQ(z, 3 + 10 * zEye);

    // angleZ 90 and deltaAngleX 360: once around the z axis in the centre's plane. (About the
    // origin: an eye distance of one epsilon does not show beside a centre at 2.)
    node->camera()->setCenter(0, 0, 0);
    auto around = GXOrbitCamera::actionWithDuration(1, 1, 0, 90, 0, 0, 360);
    const struct {
        float time, x, y;
    } turns[] = {{0, 1, 0}, {0.25f, 0, 1}, {0.5f, -1, 0}, {1, 1, 0}};
    for (const auto& turn : turns) {
        runTo(around.get(), node.get(), turn.time);
        node->camera()->eye(&x, &y, &z);
        EXPECT_NEAR(x / zEye, turn.x, 1e-3f) << turn.time;
        EXPECT_NEAR(y / zEye, turn.y, 1e-3f) << turn.time;
    }
    float radius = 0, zenith = 0, azimuth = 0;
    runTo(around.get(), node.get(), 0.5f);
    around->sphericalRadius(&radius, &zenith, &azimuth);
    EXPECT_NEAR(zenith, float(M_PI) / 2, 1e-3f);
    EXPECT_NEAR(azimuth, float(M_PI), 1e-3f);

    // The reverse runs the orbit backwards; a copy has the same seven values.
    auto back = base::dynamic_ref_cast<GXReverseTime>(around->reverse());
    ASSERT_TRUE(back);
    runTo(back.get(), node.get(), 0.75f);
    node->camera()->eye(&x, &y, &z);
    EXPECT_NEAR(y / zEye, 1, 1e-3f);
    auto copy = base::dynamic_ref_cast<GXOrbitCamera>(around->copy());
    ASSERT_TRUE(copy);
    runTo(copy.get(), node.get(), 0.25f);
    node->camera()->eye(&x, &y, &z);
    EXPECT_NEAR(y / zEye, 1, 1e-3f);
}
