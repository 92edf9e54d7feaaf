// The 74 slots of the routine table, one row each: slot, name, result, parameters, arguments.
// Every routine takes its output pointer first and returns it, except MatrixDeterminant,
// DecomposeMatrix and AxisAngleFromQuaternion. Array routines take strides in bytes.
// BlendSkinnedVertices and EvaluateCurvedTriangle have no caller; their parameter layouts are
// this library's own (a vertex stream and its description, and sample points of a patch).
#pragma once

#include "runtime/geometry_types.h"

namespace runtime {

// Declares one vertex element for BlendSkinnedVertices: its usage code and byte offset.
struct VertexElement {
    // Sixteen bits, as offset is, so each element takes four bytes in the list. The list carries
    // no count of its own: a routine given it learns its length only from the entry whose usage
    // falls outside the codes listed here. Every list passed to BlendSkinnedVertices or
    // EvaluateCurvedTriangle therefore has to end with such an entry.
    WORD usage;   // 0 position, 3 normal, 6 and 7 tangent-like; any other ends the list
    // A count of bytes, like the strides the array routines take. As a WORD it holds at most
    // 65535, so an element can begin no further than that many bytes into the data it describes.
    WORD offset;
};

}  // namespace runtime

// clang-format off
#define RUNTIME_ROUTINE_SLOTS(ROUTINE) \
ROUTINE(0, TransformVector2, Vector4*, (Vector4* out, const Vector2* v, const Matrix* m), (out, v, m)) \
ROUTINE(1, TransformVector3, Vector4*, (Vector4* out, const Vector3* v, const Matrix* m), (out, v, m)) \
ROUTINE(2, TransformVector4, Vector4*, (Vector4* out, const Vector4* v, const Matrix* m), (out, v, m)) \
ROUTINE(3, MultiplyMatrices, Matrix*, (Matrix* out, const Matrix* a, const Matrix* b), (out, a, b)) \
ROUTINE(4, MultiplyMatricesTransposed, Matrix*, (Matrix* out, const Matrix* a, const Matrix* b), (out, a, b)) \
ROUTINE(5, TransformNormal2, Vector2*, (Vector2* out, const Vector2* v, const Matrix* m), (out, v, m)) \
ROUTINE(6, TransformNormal3, Vector3*, (Vector3* out, const Vector3* v, const Matrix* m), (out, v, m)) \
ROUTINE(7, NormalizeVector3, Vector3*, (Vector3* out, const Vector3* v), (out, v)) \
ROUTINE(8, NormalizeVector4, Vector4*, (Vector4* out, const Vector4* v), (out, v)) \
ROUTINE(9, TransformPoint2, Vector2*, (Vector2* out, const Vector2* v, const Matrix* m), (out, v, m)) \
ROUTINE(10, TransformPoint3, Vector3*, (Vector3* out, const Vector3* v, const Matrix* m), (out, v, m)) \
ROUTINE(11, MatrixDeterminant, float, (const Matrix* m), (m)) \
ROUTINE(12, DecomposeMatrix, HRESULT, (Vector3* scale, Quaternion* rotation, Vector3* translation, const Matrix* m), (scale, rotation, translation, m)) \
ROUTINE(13, PlaneFromPointNormal, Plane*, (Plane* out, const Vector3* point, const Vector3* normal), (out, point, normal)) \
ROUTINE(14, PlaneFromPoints, Plane*, (Plane* out, const Vector3* p1, const Vector3* p2, const Vector3* p3), (out, p1, p2, p3)) \
ROUTINE(15, ProjectVector3, Vector3*, (Vector3* out, const Vector3* v, const Viewport* viewport, const Matrix* projection, const Matrix* view, const Matrix* world), (out, v, viewport, projection, view, world)) \
ROUTINE(16, UnprojectVector3, Vector3*, (Vector3* out, const Vector3* v, const Viewport* viewport, const Matrix* projection, const Matrix* view, const Matrix* world), (out, v, viewport, projection, view, world)) \
ROUTINE(17, CrossVector4, Vector4*, (Vector4* out, const Vector4* u, const Vector4* v, const Vector4* w), (out, u, v, w)) \
ROUTINE(18, HermiteVector2, Vector2*, (Vector2* out, const Vector2* p1, const Vector2* t1, const Vector2* p2, const Vector2* t2, float s), (out, p1, t1, p2, t2, s)) \
ROUTINE(19, InvertMatrix, Matrix*, (Matrix* out, float* determinant, const Matrix* m), (out, determinant, m)) \
ROUTINE(20, MultiplyQuaternions, Quaternion*, (Quaternion* out, const Quaternion* q1, const Quaternion* q2), (out, q1, q2)) \
ROUTINE(21, NormalizeQuaternion, Quaternion*, (Quaternion* out, const Quaternion* q), (out, q)) \
ROUTINE(22, NormalizePlane, Plane*, (Plane* out, const Plane* p), (out, p)) \
ROUTINE(23, IntersectPlaneLine, Vector3*, (Vector3* out, const Plane* plane, const Vector3* p1, const Vector3* p2), (out, plane, p1, p2)) \
ROUTINE(24, AxisAngleFromQuaternion, void, (const Quaternion* q, Vector3* axis, float* angle), (q, axis, angle)) \
ROUTINE(25, QuaternionFromMatrix, Quaternion*, (Quaternion* out, const Matrix* m), (out, m)) \
ROUTINE(26, QuaternionFromYawPitchRoll, Quaternion*, (Quaternion* out, float yaw, float pitch, float roll), (out, yaw, pitch, roll)) \
ROUTINE(27, MakeTranslationMatrix, Matrix*, (Matrix* out, float x, float y, float z), (out, x, y, z)) \
ROUTINE(28, MakeShadowMatrix, Matrix*, (Matrix* out, const Vector4* light, const Plane* plane), (out, light, plane)) \
ROUTINE(29, MakeReflectionMatrix, Matrix*, (Matrix* out, const Plane* plane), (out, plane)) \
ROUTINE(30, QuaternionFromAxisAngle, Quaternion*, (Quaternion* out, const Vector3* axis, float angle), (out, axis, angle)) \
ROUTINE(31, MakeRotationXMatrix, Matrix*, (Matrix* out, float angle), (out, angle)) \
ROUTINE(32, MakeRotationYMatrix, Matrix*, (Matrix* out, float angle), (out, angle)) \
ROUTINE(33, MakeRotationZMatrix, Matrix*, (Matrix* out, float angle), (out, angle)) \
ROUTINE(34, MakeScalingMatrix, Matrix*, (Matrix* out, float x, float y, float z), (out, x, y, z)) \
ROUTINE(35, TransformPlane, Plane*, (Plane* out, const Plane* p, const Matrix* m), (out, p, m)) \
ROUTINE(36, SlerpQuaternions, Quaternion*, (Quaternion* out, const Quaternion* q1, const Quaternion* q2, float t), (out, q1, q2, t)) \
ROUTINE(37, BarycentricQuaternion, Quaternion*, (Quaternion* out, const Quaternion* q1, const Quaternion* q2, const Quaternion* q3, float f, float g), (out, q1, q2, q3, f, g)) \
ROUTINE(38, TransposeMatrix, Matrix*, (Matrix* out, const Matrix* m), (out, m)) \
ROUTINE(39, MakeRotationFromQuaternion, Matrix*, (Matrix* out, const Quaternion* q), (out, q)) \
ROUTINE(40, MakeTransformationMatrix, Matrix*, (Matrix* out, const Vector3* scalingCentre, const Quaternion* scalingRotation, const Vector3* scaling, const Vector3* rotationCentre, const Quaternion* rotation, const Vector3* translation), (out, scalingCentre, scalingRotation, scaling, rotationCentre, rotation, translation)) \
ROUTINE(41, MakeYawPitchRollMatrix, Matrix*, (Matrix* out, float yaw, float pitch, float roll), (out, yaw, pitch, roll)) \
ROUTINE(42, MakeAffineTransformationMatrix, Matrix*, (Matrix* out, float scale, const Vector3* rotationCentre, const Quaternion* rotation, const Vector3* translation), (out, scale, rotationCentre, rotation, translation)) \
ROUTINE(43, MakeAxisRotationMatrix, Matrix*, (Matrix* out, const Vector3* axis, float angle), (out, axis, angle)) \
ROUTINE(44, SquadQuaternions, Quaternion*, (Quaternion* out, const Quaternion* q1, const Quaternion* a, const Quaternion* b, const Quaternion* c, float t), (out, q1, a, b, c, t)) \
ROUTINE(45, InvertQuaternion, Quaternion*, (Quaternion* out, const Quaternion* q), (out, q)) \
ROUTINE(46, SetupSquadControlPoints, Quaternion*, (Quaternion* a, Quaternion* b, Quaternion* c, const Quaternion* q0, const Quaternion* q1, const Quaternion* q2, const Quaternion* q3), (a, b, c, q0, q1, q2, q3)) \
ROUTINE(47, NormalizeVector2, Vector2*, (Vector2* out, const Vector2* v), (out, v)) \
ROUTINE(48, CatmullRomVector2, Vector2*, (Vector2* out, const Vector2* p0, const Vector2* p1, const Vector2* p2, const Vector2* p3, float s), (out, p0, p1, p2, p3, s)) \
ROUTINE(49, BarycentricVector2, Vector2*, (Vector2* out, const Vector2* p1, const Vector2* p2, const Vector2* p3, float f, float g), (out, p1, p2, p3, f, g)) \
ROUTINE(50, HermiteVector3, Vector3*, (Vector3* out, const Vector3* p1, const Vector3* t1, const Vector3* p2, const Vector3* t2, float s), (out, p1, t1, p2, t2, s)) \
ROUTINE(51, CatmullRomVector3, Vector3*, (Vector3* out, const Vector3* p0, const Vector3* p1, const Vector3* p2, const Vector3* p3, float s), (out, p0, p1, p2, p3, s)) \
ROUTINE(52, BarycentricVector3, Vector3*, (Vector3* out, const Vector3* p1, const Vector3* p2, const Vector3* p3, float f, float g), (out, p1, p2, p3, f, g)) \
ROUTINE(53, HermiteVector4, Vector4*, (Vector4* out, const Vector4* p1, const Vector4* t1, const Vector4* p2, const Vector4* t2, float s), (out, p1, t1, p2, t2, s)) \
ROUTINE(54, CatmullRomVector4, Vector4*, (Vector4* out, const Vector4* p0, const Vector4* p1, const Vector4* p2, const Vector4* p3, float s), (out, p0, p1, p2, p3, s)) \
ROUTINE(55, BarycentricVector4, Vector4*, (Vector4* out, const Vector4* p1, const Vector4* p2, const Vector4* p3, float f, float g), (out, p1, p2, p3, f, g)) \
ROUTINE(56, QuaternionLogarithm, Quaternion*, (Quaternion* out, const Quaternion* q), (out, q)) \
ROUTINE(57, QuaternionExponential, Quaternion*, (Quaternion* out, const Quaternion* q), (out, q)) \
ROUTINE(58, FloatToHalfArray, WORD*, (WORD* out, const float* in, UINT count), (out, in, count)) \
ROUTINE(59, HalfToFloatArray, float*, (float* out, const WORD* in, UINT count), (out, in, count)) \
ROUTINE(60, TransformVector2Array, Vector4*, (Vector4* out, UINT outStride, const Vector2* in, UINT inStride, const Matrix* m, UINT count), (out, outStride, in, inStride, m, count)) \
ROUTINE(61, TransformPoint2Array, Vector2*, (Vector2* out, UINT outStride, const Vector2* in, UINT inStride, const Matrix* m, UINT count), (out, outStride, in, inStride, m, count)) \
ROUTINE(62, TransformNormal2Array, Vector2*, (Vector2* out, UINT outStride, const Vector2* in, UINT inStride, const Matrix* m, UINT count), (out, outStride, in, inStride, m, count)) \
ROUTINE(63, TransformVector3Array, Vector4*, (Vector4* out, UINT outStride, const Vector3* in, UINT inStride, const Matrix* m, UINT count), (out, outStride, in, inStride, m, count)) \
ROUTINE(64, TransformPoint3Array, Vector3*, (Vector3* out, UINT outStride, const Vector3* in, UINT inStride, const Matrix* m, UINT count), (out, outStride, in, inStride, m, count)) \
ROUTINE(65, TransformNormal3Array, Vector3*, (Vector3* out, UINT outStride, const Vector3* in, UINT inStride, const Matrix* m, UINT count), (out, outStride, in, inStride, m, count)) \
ROUTINE(66, TransformVector4Array, Vector4*, (Vector4* out, UINT outStride, const Vector4* in, UINT inStride, const Matrix* m, UINT count), (out, outStride, in, inStride, m, count)) \
ROUTINE(67, ProjectVector3Array, Vector3*, (Vector3* out, UINT outStride, const Vector3* in, UINT inStride, const Viewport* viewport, const Matrix* projection, const Matrix* view, const Matrix* world, UINT count), (out, outStride, in, inStride, viewport, projection, view, world, count)) \
ROUTINE(68, UnprojectVector3Array, Vector3*, (Vector3* out, UINT outStride, const Vector3* in, UINT inStride, const Viewport* viewport, const Matrix* projection, const Matrix* view, const Matrix* world, UINT count), (out, outStride, in, inStride, viewport, projection, view, world, count)) \
ROUTINE(69, TransformPlaneArray, Plane*, (Plane* out, UINT outStride, const Plane* in, UINT inStride, const Matrix* m, UINT count), (out, outStride, in, inStride, m, count)) \
ROUTINE(70, BlendSkinnedVertices, BYTE*, (BYTE* out, UINT outStride, const BYTE* in, UINT inStride, const VertexElement* elements, const Matrix* bones, const float* weights, UINT count), (out, outStride, in, inStride, elements, bones, weights, count)) \
ROUTINE(71, EvaluateCurvedTriangle, BYTE*, (BYTE* out, UINT outStride, const BYTE* corners, UINT cornerStride, const VertexElement* elements, const Vector2* samples, UINT count), (out, outStride, corners, cornerStride, elements, samples, count)) \
ROUTINE(72, MakeTransformationMatrix2D, Matrix*, (Matrix* out, const Vector2* scalingCentre, float scalingRotation, const Vector2* scaling, const Vector2* rotationCentre, float rotation, const Vector2* translation), (out, scalingCentre, scalingRotation, scaling, rotationCentre, rotation, translation)) \
ROUTINE(73, MakeAffineTransformationMatrix2D, Matrix*, (Matrix* out, float scale, const Vector2* rotationCentre, float rotation, const Vector2* translation), (out, scale, rotationCentre, rotation, translation))
// clang-format on

namespace runtime {

// The rows run from 0 to 73, so this is one past the highest slot number and must stay equal to
// the number of rows when one is added. SetRoutine and the test lookups TableRoutine and
// StubRoutine switch on the rows alone. For any slot at or above this value they find no case and
// return null. For example, SetRoutine(set, 74) yields null whatever the set holds.
inline constexpr unsigned kRoutineSlots = 74;

// Slot numbers by routine name.
enum RoutineSlot : unsigned {
// Each row becomes an enumerator named after its routine with the slot column as its explicit
// value. Two examples are SlotTransformVector2 = 0 and SlotInvertMatrix = 19. Because the value is
// written out rather than taken from the row's position, reordering rows in the list does not
// renumber slots. The trailing comma after the last row is allowed in an enumerator list.
#define RUNTIME_SLOT_ENUM(slot, name, result, parameters, arguments) Slot##name = slot,
    // Expanding the list here gives one enumerator per row, so a name appears in this enum only if
    // it has a row. Tests and benchmarks can therefore refer to a slot by name and pass it
    // wherever an unsigned slot number is expected, such as SetRoutine.
    RUNTIME_ROUTINE_SLOTS(RUNTIME_SLOT_ENUM)
#undef RUNTIME_SLOT_ENUM
};

// The signature of each slot's routine, as RoutineSignature<slot>.
template <unsigned Slot>
struct RoutineSignature;
// Each row specialises RoutineSignature with a function-pointer type built from its result and
// parenthesised parameter list. For example, row 11 gives RoutineSignature<11>::Type as float
// (*)(const Matrix* m), and row 24 gives void (*)(const Quaternion*, Vector3*, float*). The
// primary template is declared but never defined, so naming RoutineSignature for a number with no
// row fails to compile. RoutineSet, the table and LazyStub all take their member types from here,
// so changing a row's signature changes every one of them together.
#define RUNTIME_SLOT_SIGNATURE(slot, name, result, parameters, arguments) \
    template <>                                                           \
    struct RoutineSignature<slot> {                                       \
        using Type = result(*) parameters;                                \
    };
// Expanding the list here gives one explicit specialisation per row at namespace scope. Two rows
// with the same slot number would define the same specialisation twice and fail to compile, so
// slot numbers stay unique. A set's routine whose type differs from its row's signature is
// rejected where the set assigns it, since the set's member has exactly this pointer type.
RUNTIME_ROUTINE_SLOTS(RUNTIME_SLOT_SIGNATURE)
#undef RUNTIME_SLOT_SIGNATURE

// The dispatch entries: each calls whatever its slot holds at that moment, with the same
// arguments, and returns its result unchanged. Callers always come through these.
#define RUNTIME_SLOT_DECLARATION(slot, name, result, parameters, arguments) result name parameters;
RUNTIME_ROUTINE_SLOTS(RUNTIME_SLOT_DECLARATION)
#undef RUNTIME_SLOT_DECLARATION

}  // namespace runtime
