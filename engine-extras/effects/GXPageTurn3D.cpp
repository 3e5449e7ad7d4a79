/*
 * Bends the page by recomputing every grid point from its original position, so frames do not
 * build on each other. Time sets the cone's apex and half-angle, and each point is then wrapped
 * around that cone.
 */
#include "engine-extras/effects/GXPageTurn3D.h"

#include <cmath>

base::Ref<GXPageTurn3D> GXPageTurn3D::actionWithDuration(float duration, CGSize size) {
    auto a = base::make<GXPageTurn3D>();
    return a->initWithDuration(duration, size) ? a : nullptr;
}

base::Ref<GXAction> GXPageTurn3D::copy() const { return actionWithDuration(_duration, _gridSize); }

void GXPageTurn3D::update(float time) {
    // The apex stays at y = -100 for the first quarter, then sinks to -381.25 at time 1.
    const float tt = std::max(time - 0.25f, 0.0f);
    const float deltaAy = tt * tt * 500;
    const float ay = -100 - deltaAy;
    const float deltaTheta = -1.5707964f * sqrtf(time);
    const float theta = 1.5707964f + deltaTheta;
    const float sinTheta = sinf(theta);
    const float cosTheta = cosf(theta);
    const auto w = int(_gridSize.width), h = int(_gridSize.height);
    for (int i = 0; i <= w; ++i) {
        for (int j = 0; j <= h; ++j) {
            const CGPoint pos{float(i), float(j)};
            const gxVertex3F p = originalVertex(pos);
            // At least 100 for a mesh with y ≥ 0, so dividing by R below is sound.
            const float R = sqrtf(p.x * p.x + (p.y - ay) * (p.y - ay));
            gxVertex3F v;
            if (sinTheta == 0) {
                // Fully turned: the cone has closed to its axis, the limit of the formulas below.
                v = {0, R + ay, 0.5f};
            } else {
                const float r = R * sinTheta;
                const float alpha = asinf(p.x / R);
                const float beta = alpha / sinTheta;
                const float cosBeta = cosf(beta);
                // Points wrapped past half a turn are held at x = 0.
                v.x = double(beta) <= 3.141592653589793 ? r * sinf(beta) : 0;
                v.y = R + ay - r * (1 - cosBeta) * sinTheta;
                v.z = r * (1 - cosBeta) * cosTheta / 7;
                if (v.z < 0.5f) v.z = 0.5f;
            }
            setVertex(pos, v);
        }
    }
}
