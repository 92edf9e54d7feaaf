// The value types of the table routines: vectors, quaternions, planes, row-major matrices (vectors
// are rows multiplied on the left; translation in row 3) and the projection viewport.
#pragma once

#include "platform/win32.h"

namespace runtime {

struct Vector2 {
    float x, y;
};
struct Vector3 {
    float x, y, z;
};
struct Vector4 {
    float x, y, z, w;
};
// Quaternions (w the scalar part) and planes (a, b, c, d as x, y, z, w: a point p lies on the plane
// when a·p.x + b·p.y + c·p.z + d = 0) are 4-vectors, so that one routine serves a 4-vector slot
// and its quaternion or plane twin, as the table's slot map requires.
using Quaternion = Vector4;
using Plane = Vector4;
struct Matrix {
    float m[4][4];
};
struct Viewport {
    DWORD x, y, width, height;
    float minZ, maxZ;
};

static_assert(sizeof(Vector3) == 12 && sizeof(Quaternion) == 16 && sizeof(Plane) == 16);
static_assert(sizeof(Matrix) == 64 && sizeof(Viewport) == 24);

}  // namespace runtime
