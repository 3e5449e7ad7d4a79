/*
 * Implements 4x4 matrices and small vectors of floats, with matrices stored column by column, so a
 * translation sits in mat[12] to mat[14]. Results are written through out, and the same pointer is
 * returned so calls can be chained. mat4Perspective and mat4Inverse return null instead when there
 * is no usable result, leaving out untouched. The camera matrix is assembled from the vector
 * helpers and mat4Multiply.
 */
#include "engine/math/MatrixMath.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

inline float& at(mxMat4& m, int row, int col) { return m.mat[row + 4 * col]; }

}  // namespace

mxMat4* mat4Identity(mxMat4* out) {
    *out = mxMat4{};
    out->mat[0] = out->mat[5] = out->mat[10] = out->mat[15] = 1.0f;
    return out;
}

mxMat4* mat4Assign(mxMat4* out, const mxMat4* in) {
    if (out != in) std::memcpy(out->mat, in->mat, sizeof out->mat);
    return out;
}

mxMat4* mat4Multiply(mxMat4* out, const mxMat4* a, const mxMat4* b) {
    const float* m1 = a->mat;
    const float* m2 = b->mat;
    // Built in a local so that out may also be a or b, as in mat4LookAt; writing directly would
    // overwrite elements still to be read. The product applies b first, then a.
    mxMat4 product;
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            product.mat[row + 4 * col] = m1[row] * m2[4 * col] + m1[row + 4] * m2[1 + 4 * col] +
                                         m1[row + 8] * m2[2 + 4 * col] + m1[row + 12] * m2[3 + 4 * col];
        }
    }
    *out = product;
    return out;
}

mxMat4* mat4Translation(mxMat4* out, float x, float y, float z) {
    mat4Identity(out);
    out->mat[12] = x;
    out->mat[13] = y;
    out->mat[14] = z;
    return out;
}

mxMat4* mat4OrthographicProjection(mxMat4* out, float left, float right, float bottom, float top, float nearVal,
                                   float farVal) {
    *out = mxMat4{};
    // Maps left..right to -1..1, so the two must differ. With 0 and 480, x = 480 gives 2 - 1 = 1.
    out->mat[0] = 2 / (right - left);
    out->mat[5] = 2 / (top - bottom);
    // The minus sign flips depth: z = -nearVal lands on -1 and z = -farVal on 1.
    out->mat[10] = -2 / (farVal - nearVal);
    out->mat[12] = -((right + left) / (right - left));
    out->mat[13] = -((top + bottom) / (top - bottom));
    out->mat[14] = -((farVal + nearVal) / (farVal - nearVal));
    out->mat[15] = 1;
    return out;
}

mxMat4* mat4Perspective(mxMat4* out, float fovY, float aspect, float zNear, float zFar) {
    const float r = degreesToRadians(fovY / 2);
    const float deltaZ = zFar - zNear;
    const float s = std::sin(r);
    // These three are divisors below, so a zero is refused before out is written.
    if (deltaZ == 0 || s == 0 || aspect == 0) return nullptr;
    const float cotangent = std::cos(r) / s;
    *out = mxMat4{};
    out->mat[0] = cotangent / aspect;
    out->mat[5] = cotangent;
    out->mat[10] = -(zFar + zNear) / deltaZ;
    // Puts -z into w, so the divide by w shrinks distant points. With zNear 1 and zFar 3, mat[10]
    // is -2 and mat[14] is -3: z = -1 gives -1 / 1 and z = -3 gives 3 / 3.
    out->mat[11] = -1;
    out->mat[14] = -2 * zNear * zFar / deltaZ;
    out->mat[15] = 0;
    return out;
}

mxMat4* mat4LookAt(mxMat4* out, const mxVec3* eye, const mxVec3* center, const mxVec3* up) {
    mxVec3 f, u0, s, u;
    vec3Subtract(&f, center, eye);
    vec3Normalize(&f, &f);
    vec3Assign(&u0, up);
    vec3Normalize(&u0, &u0);
    // s is the sideways axis. u is then derived from s and f, so up need not be perpendicular to
    // the view, but it must not be parallel to it.
    vec3Cross(&s, &f, &u0);
    vec3Normalize(&s, &s);
    vec3Cross(&u, &s, &f);

    mat4Identity(out);
    // The axes fill the rows, so multiplying measures a point along each one; f is negated because
    // the view looks down -z.
    out->mat[0] = s.x;
    out->mat[4] = s.y;
    out->mat[8] = s.z;
    out->mat[1] = u.x;
    out->mat[5] = u.y;
    out->mat[9] = u.z;
    out->mat[2] = -f.x;
    out->mat[6] = -f.y;
    out->mat[10] = -f.z;

    mxMat4 translate;
    mat4Translation(&translate, -eye->x, -eye->y, -eye->z);
    // With the translation on the right, the eye moves to the origin before the rotation applies.
    return mat4Multiply(out, out, &translate);
}

mxMat4* mat4Inverse(mxMat4* out, const mxMat4* m) {
    // Gauss-Jordan elimination with full pivoting, in place on a copy.
    mxMat4 a = *m;
    int indxc[4], indxr[4], ipiv[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        float big = 0;
        int irow = 0, icol = 0;
        for (int j = 0; j < 4; ++j) {
            // ipiv marks the rows and columns already used as pivots. Taking the largest element
            // left limits rounding error.
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < 4; ++k) {
                // A later candidate of equal size wins.
                if (ipiv[k] == 0 && std::fabs(at(a, j, k)) >= big) {
                    big = std::fabs(at(a, j, k));
                    irow = j;
                    icol = k;
                }
            }
        }
        ++ipiv[icol];
        // Brings the pivot onto the diagonal; the swap is recorded so that it can be undone at the
        // end.
        if (irow != icol) {
            for (int l = 0; l < 4; ++l) std::swap(at(a, irow, l), at(a, icol, l));
        }
        indxr[i] = irow;
        indxc[i] = icol;
        // For finite input the largest element left is 0, so the matrix has no inverse.
        if (at(a, icol, icol) == 0) return nullptr;
        const float pivinv = 1 / at(a, icol, icol);
        // Writing 1 before scaling leaves 1 / pivot in this cell, 0.25 for a pivot of 4, so the
        // inverse builds up in the storage of the matrix being eliminated.
        at(a, icol, icol) = 1;
        for (int l = 0; l < 4; ++l) at(a, icol, l) *= pivinv;
        for (int ll = 0; ll < 4; ++ll) {
            if (ll == icol) continue;
            const float dum = at(a, ll, icol);
            at(a, ll, icol) = 0;
            for (int l = 0; l < 4; ++l) at(a, ll, l) -= at(a, icol, l) * dum;
        }
    }
    // Row swaps of the input become column swaps of the inverse, undone last to first.
    for (int l = 3; l >= 0; --l) {
        if (indxr[l] == indxc[l]) continue;
        for (int k = 0; k < 4; ++k) std::swap(at(a, k, indxr[l]), at(a, k, indxc[l]));
    }
    *out = a;
    return out;
}

mxVec3* vec3Fill(mxVec3* out, float x, float y, float z) {
    *out = {x, y, z};
    return out;
}

float vec3Length(const mxVec3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

mxVec3* vec3Normalize(mxVec3* out, const mxVec3* in) {
    // The length must not be 0. (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    const float l = 1.0f / vec3Length(in);
    *out = {in->x * l, in->y * l, in->z * l};
    return out;
}

mxVec3* vec3Cross(mxVec3* out, const mxVec3* a, const mxVec3* b) {
    *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return out;
}

mxVec3* vec3Subtract(mxVec3* out, const mxVec3* a, const mxVec3* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z};
    return out;
}

mxVec3* vec3Assign(mxVec3* out, const mxVec3* in) {
    if (out != in) *out = *in;
    return out;
}

mxVec3* vec3TransformCoord(mxVec3* out, const mxVec3* v, const mxMat4* m) {
    mxVec4 in, result;
    // A w of 1 lets the translation take effect; dividing by the resulting w then applies the
    // perspective.
    fillVector4(&in, v->x, v->y, v->z, 1);
    transformVector4(&result, &in, m);
    *out = {result.x / result.w, result.y / result.w, result.z / result.w};
    return out;
}

mxVec4* fillVector4(mxVec4* out, float x, float y, float z, float w) {
    *out = {x, y, z, w};
    return out;
}

mxVec4* transformVector4(mxVec4* out, const mxVec4* v, const mxMat4* m) {
    const float* p = m->mat;
    *out = {p[0] * v->x + p[4] * v->y + p[8] * v->z + p[12] * v->w,
            p[1] * v->x + p[5] * v->y + p[9] * v->z + p[13] * v->w,
            p[2] * v->x + p[6] * v->y + p[10] * v->z + p[14] * v->w,
            p[3] * v->x + p[7] * v->y + p[11] * v->z + p[15] * v->w};
    return out;
}

mxMat4* affineToMat4(const CGAffineTransform* t, mxMat4* out) {
    *out = mxMat4{};
    // a and b form the first column, c and d the second; z passes through unchanged.
    out->mat[0] = t->a;
    out->mat[1] = t->b;
    out->mat[4] = t->c;
    out->mat[5] = t->d;
    out->mat[12] = t->tx;
    out->mat[13] = t->ty;
    out->mat[10] = 1;
    out->mat[15] = 1;
    return out;
}
