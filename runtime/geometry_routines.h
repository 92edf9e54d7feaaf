// Every routine template of the table, by group. Each slot's template is named as its slot and
// takes the family's arithmetic M (math_policy.h).
#pragma once

#include "runtime/projection_routines.h"
#include "runtime/quaternion_routines.h"
#include "runtime/vector_routines.h"
#include "runtime/vertex_routines.h"
#include "runtime/unwritten_routines.h"

namespace runtime::geometry {

// The half conversions are not templates; each family file names its own.
template <class M>
WORD* FloatToHalfArray(WORD* out, const float* in, UINT count);
template <class M>
float* HalfToFloatArray(float* out, const WORD* in, UINT count);

// TEMPORARY until the matrix, quaternion, plane, projection and vertex groups land.
template <class M>
Matrix* MultiplyMatrices(Matrix* out, const Matrix* a, const Matrix* b) { return NotYetWritten<0, 3>::Routine(out, a, b); }
template <class M>
Matrix* MultiplyMatricesTransposed(Matrix* out, const Matrix* a, const Matrix* b) { return NotYetWritten<0, 4>::Routine(out, a, b); }
template <class M>
float MatrixDeterminant(const Matrix* m) { return NotYetWritten<0, 11>::Routine(m); }
template <class M>
HRESULT DecomposeMatrix(Vector3* scale, Quaternion* rotation, Vector3* translation, const Matrix* m) { return NotYetWritten<0, 12>::Routine(scale, rotation, translation, m); }
template <class M>
Plane* PlaneFromPointNormal(Plane* out, const Vector3* point, const Vector3* normal) { return NotYetWritten<0, 13>::Routine(out, point, normal); }
template <class M>
Plane* PlaneFromPoints(Plane* out, const Vector3* p1, const Vector3* p2, const Vector3* p3) { return NotYetWritten<0, 14>::Routine(out, p1, p2, p3); }
template <class M>
Matrix* InvertMatrix(Matrix* out, float* determinant, const Matrix* m) { return NotYetWritten<0, 19>::Routine(out, determinant, m); }
template <class M>
Plane* NormalizePlane(Plane* out, const Plane* p) { return NotYetWritten<0, 22>::Routine(out, p); }
template <class M>
Vector3* IntersectPlaneLine(Vector3* out, const Plane* plane, const Vector3* p1, const Vector3* p2) { return NotYetWritten<0, 23>::Routine(out, plane, p1, p2); }
template <class M>
Quaternion* QuaternionFromMatrix(Quaternion* out, const Matrix* m) { return NotYetWritten<0, 25>::Routine(out, m); }
template <class M>
Quaternion* QuaternionFromYawPitchRoll(Quaternion* out, float yaw, float pitch, float roll) { return NotYetWritten<0, 26>::Routine(out, yaw, pitch, roll); }
template <class M>
Matrix* MakeTranslationMatrix(Matrix* out, float x, float y, float z) { return NotYetWritten<0, 27>::Routine(out, x, y, z); }
template <class M>
Matrix* MakeShadowMatrix(Matrix* out, const Vector4* light, const Plane* plane) { return NotYetWritten<0, 28>::Routine(out, light, plane); }
template <class M>
Matrix* MakeReflectionMatrix(Matrix* out, const Plane* plane) { return NotYetWritten<0, 29>::Routine(out, plane); }
template <class M>
Matrix* MakeRotationXMatrix(Matrix* out, float angle) { return NotYetWritten<0, 31>::Routine(out, angle); }
template <class M>
Matrix* MakeRotationYMatrix(Matrix* out, float angle) { return NotYetWritten<0, 32>::Routine(out, angle); }
template <class M>
Matrix* MakeRotationZMatrix(Matrix* out, float angle) { return NotYetWritten<0, 33>::Routine(out, angle); }
template <class M>
Matrix* MakeScalingMatrix(Matrix* out, float x, float y, float z) { return NotYetWritten<0, 34>::Routine(out, x, y, z); }
template <class M>
Matrix* TransposeMatrix(Matrix* out, const Matrix* m) { return NotYetWritten<0, 38>::Routine(out, m); }
template <class M>
Matrix* MakeRotationFromQuaternion(Matrix* out, const Quaternion* q) { return NotYetWritten<0, 39>::Routine(out, q); }
template <class M>
Matrix* MakeTransformationMatrix(Matrix* out, const Vector3* scalingCentre, const Quaternion* scalingRotation, const Vector3* scaling, const Vector3* rotationCentre, const Quaternion* rotation, const Vector3* translation) { return NotYetWritten<0, 40>::Routine(out, scalingCentre, scalingRotation, scaling, rotationCentre, rotation, translation); }
template <class M>
Matrix* MakeYawPitchRollMatrix(Matrix* out, float yaw, float pitch, float roll) { return NotYetWritten<0, 41>::Routine(out, yaw, pitch, roll); }
template <class M>
Matrix* MakeAffineTransformationMatrix(Matrix* out, float scale, const Vector3* rotationCentre, const Quaternion* rotation, const Vector3* translation) { return NotYetWritten<0, 42>::Routine(out, scale, rotationCentre, rotation, translation); }
template <class M>
Matrix* MakeAxisRotationMatrix(Matrix* out, const Vector3* axis, float angle) { return NotYetWritten<0, 43>::Routine(out, axis, angle); }
template <class M>
Matrix* MakeTransformationMatrix2D(Matrix* out, const Vector2* scalingCentre, float scalingRotation, const Vector2* scaling, const Vector2* rotationCentre, float rotation, const Vector2* translation) { return NotYetWritten<0, 72>::Routine(out, scalingCentre, scalingRotation, scaling, rotationCentre, rotation, translation); }
template <class M>
Matrix* MakeAffineTransformationMatrix2D(Matrix* out, float scale, const Vector2* rotationCentre, float rotation, const Vector2* translation) { return NotYetWritten<0, 73>::Routine(out, scale, rotationCentre, rotation, translation); }

}  // namespace runtime::geometry
