// The SSE array transforms of the three families against the single-value routines: bit for bit
// where nothing is divided, and against a scalar model of the refined reciprocal where a point is
// formed four-wide; packed, strided and unaligned arrays; the grouping of each family.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/geometry_routines.h"
#include "runtime/sse_arrays.h"
#include "support/processor.h"

namespace {

using namespace runtime;

enum class Family { Sse, Sse2, Sse3DNow };
constexpr Family kFamilies[] = {Family::Sse, Family::Sse2, Family::Sse3DNow};

const char* Name(Family family)
{
    return family == Family::Sse ? "sse" : family == Family::Sse2 ? "sse2" : "sse3dnow";
}

bool Runs(Family family)
{
    return family == Family::Sse2 ? testsupport::ProcessorHasSse2() : testsupport::ProcessorHasSse();
}

// Whether the family forms element i of `count` four-wide rather than by a single-value routine.
bool FourWide(Family family, UINT count, UINT i)
{
    if (family == Family::Sse3DNow) return count >= 4;
    return count > 12 && i < count / 4 * 4;
}

// A point as a lane of the four-wide kernel forms it: (v, 1) × M in the single-value order, then
// x', y' (, z') times the reciprocal estimate of w' refined by one Newton step.
template <class V>
V* PointModel(V* out, const V* v, const Matrix* m)
{
    constexpr int N = sizeof(V) / sizeof(float);
    float in[4] = {};
    std::memcpy(in, v, sizeof(V));
    in[3] = 1;
    Single r[4];
    geometry::RowTimesMatrix<SseMath, 4, 4>(r, in, *m, 0);
    const Single refined = SseMath::ReciprocalEstimateRefined(r[3]);
    float result[N];
    for (int i = 0; i < N; ++i) result[i] = ToFloat(r[i] * refined);
    std::memcpy(out, result, sizeof(V));
    return out;
}

template <class Out, class In>
struct Routine {
    using Array = Out* (*)(Out*, UINT, const In*, UINT, const Matrix*, UINT);
    using Single = Out* (*)(Out*, const In*, const Matrix*);
    const char* name;
    Array families[3];  // in the order of Family
    Single sse;         // the single-value routines the families fall back on
    Single threeDNow;
    Single fourWide;  // the model of a lane of the four-wide kernel
};

#define ROUTINE(name, Out, In, fourWide)                                                                    \
    Routine<Out, In>{#name, {sse::name##Array, sse2::name##Array, sse3dnow::name##Array}, geometry::name<SseMath>, \
                     geometry::name<ThreeDNowMath>, fourWide}
const auto kVector2 = ROUTINE(TransformVector2, Vector4, Vector2, geometry::TransformVector2<SseMath>);
const auto kPoint2 = ROUTINE(TransformPoint2, Vector2, Vector2, PointModel<Vector2>);
const auto kNormal2 = ROUTINE(TransformNormal2, Vector2, Vector2, geometry::TransformNormal2<SseMath>);
const auto kVector3 = ROUTINE(TransformVector3, Vector4, Vector3, geometry::TransformVector3<SseMath>);
const auto kPoint3 = ROUTINE(TransformPoint3, Vector3, Vector3, PointModel<Vector3>);
const auto kNormal3 = ROUTINE(TransformNormal3, Vector3, Vector3, geometry::TransformNormal3<SseMath>);
const auto kVector4 = ROUTINE(TransformVector4, Vector4, Vector4, geometry::TransformVector4<SseMath>);
const auto kPlane = ROUTINE(TransformPlane, Plane, Plane, geometry::TransformPlane<SseMath>);
#undef ROUTINE

// Byte offsets from a 16-byte boundary and padding between elements, in bytes.
struct Layout {
    const char* name;
    size_t inOffset, outOffset, matrixOffset;
    UINT inPadding, outPadding;
};
constexpr Layout kLayouts[] = {
    {"packed", 0, 0, 0, 0, 0},
    {"packed at odd addresses", 1, 6, 3, 0, 0},
    {"strided", 0, 0, 0, 4, 16},
    {"strided at odd addresses", 5, 2, 9, 7, 3},
};

constexpr UINT kCounts[] = {0, 1, 3, 4, 5, 12, 13, 16, 17};
constexpr unsigned char kUntouched = 0xA5;

// A byte buffer whose `offset`-th byte lies `offset` bytes past a 16-byte boundary.
class Buffer {
public:
    Buffer(size_t size, size_t offset) : bytes_(size + offset + 16, kUntouched), offset_(offset) {}
    unsigned char* data()
    {
        const auto base = reinterpret_cast<std::uintptr_t>(bytes_.data());
        return bytes_.data() + ((16 - base % 16) % 16) + offset_;
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    size_t offset_;
};

Matrix RandomMatrix(std::mt19937& random)
{
    std::uniform_real_distribution<float> element(-2, 2), wColumn(-0.25f, 0.25f);
    Matrix m;
    for (auto& row : m.m)
        for (float& value : row) value = element(random);
    // w' stays between about 1 and 4 over the inputs, far from 0 and rarely NearlyEqual to 1.
    for (int r = 0; r < 3; ++r) m.m[r][3] = wColumn(random);
    m.m[3][3] = 2.5f;
    return m;
}

template <class T>
T RandomElement(std::mt19937& random)
{
    std::uniform_real_distribution<float> component(-2, 2);
    float values[sizeof(T) / sizeof(float)];
    for (float& value : values) value = component(random);
    T element;
    std::memcpy(&element, values, sizeof element);
    return element;
}

// Runs the family's routine over a fresh array in `layout` and checks every output byte: each
// element as its model gives it, every byte between and after the elements unwritten.
template <class Out, class In>
void CheckArray(const Routine<Out, In>& routine, Family family, const Layout& layout, UINT count, std::mt19937& random)
{
    const UINT inStride = sizeof(In) + layout.inPadding, outStride = sizeof(Out) + layout.outPadding;
    Buffer input(size_t{inStride} * count, layout.inOffset), output(size_t{outStride} * count, layout.outOffset),
        matrixBuffer(sizeof(Matrix), layout.matrixOffset);
    std::vector<In> elements;
    for (UINT i = 0; i < count; ++i) {
        elements.push_back(RandomElement<In>(random));
        std::memcpy(input.data() + size_t{inStride} * i, &elements.back(), sizeof(In));
    }
    const Matrix matrix = RandomMatrix(random);
    std::memcpy(matrixBuffer.data(), &matrix, sizeof matrix);

    // The expected output, byte for byte, in the output buffer's own place.
    std::vector<unsigned char> want = output.bytes();
    const size_t start = static_cast<size_t>(output.data() - output.bytes().data());
    for (UINT i = 0; i < count; ++i) {
        const auto single = family == Family::Sse3DNow ? routine.threeDNow : routine.sse;
        Out element;
        (FourWide(family, count, i) ? routine.fourWide : single)(&element, &elements[i], &matrix);
        std::memcpy(want.data() + start + size_t{outStride} * i, &element, sizeof element);
    }

    auto* out = reinterpret_cast<Out*>(output.data());
    const Out* result = routine.families[static_cast<int>(family)](
        out, outStride, reinterpret_cast<const In*>(input.data()), inStride,
        reinterpret_cast<const Matrix*>(matrixBuffer.data()), count);
    EXPECT_EQ(result, out);
    const std::vector<unsigned char>& got = output.bytes();
    for (size_t b = 0; b < got.size(); ++b) {
        if (got[b] != want[b]) {
            const auto at = static_cast<std::ptrdiff_t>(b - start);
            ADD_FAILURE() << Name(family) << " " << routine.name << "Array, " << layout.name << ", count " << count
                          << ": first wrong byte in element " << at / outStride << " (byte " << at % outStride << ")";
            return;
        }
    }
}

template <class Out, class In>
void CheckEveryCase(const Routine<Out, In>& routine)
{
    std::mt19937 random(20240611);
    for (Family family : kFamilies) {
        if (!Runs(family)) continue;
        for (const Layout& layout : kLayouts)
            for (UINT count : kCounts) CheckArray(routine, family, layout, count, random);
    }
}

TEST(SseArrays, EveryRoutineOfEveryFamilyMatchesItsModelInEveryLayout)
{
    if (!testsupport::ProcessorHasSse()) GTEST_SKIP() << "no SSE";
    CheckEveryCase(kVector2);
    CheckEveryCase(kPoint2);
    CheckEveryCase(kNormal2);
    CheckEveryCase(kVector3);
    CheckEveryCase(kPoint3);
    CheckEveryCase(kNormal3);
    CheckEveryCase(kVector4);
    CheckEveryCase(kPlane);
}

TEST(SseArrays, PlanesTransformAsFourVectors)
{
    EXPECT_EQ(sse::TransformPlaneArray, sse::TransformVector4Array);
    EXPECT_EQ(sse2::TransformPlaneArray, sse2::TransformVector4Array);
    EXPECT_EQ(sse3dnow::TransformPlaneArray, sse3dnow::TransformVector4Array);
}

// 13 points at an SSE level: three groups of four with the estimate, then one by the single-value
// routine, which copies x', y', z' when w' is NearlyEqual to 1.
TEST(SseArrays, ThirteenPointsAreThreeGroupsAndOneAlone)
{
    std::mt19937 random(7);
    Matrix m = RandomMatrix(random);
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0;
    m.m[3][3] = 1 + 0x1p-23f;  // w' = 1 + 2^-23, within NearlyEqual of 1

    Vector3 in[13], out[13];
    for (Vector3& v : in) v = RandomElement<Vector3>(random);
    for (Family family : {Family::Sse, Family::Sse2}) {
        if (!Runs(family)) continue;
        SCOPED_TRACE(Name(family));
        kPoint3.families[static_cast<int>(family)](out, sizeof(Vector3), in, sizeof(Vector3), &m, 13);
        bool someDivided = false;
        for (int i = 0; i < 13; ++i) {
            Vector4 undivided;
            geometry::TransformVector3<SseMath>(&undivided, &in[i], &m);
            const Vector3 copy = {undivided.x, undivided.y, undivided.z};
            Vector3 expected;
            if (i < 12) {
                PointModel(&expected, &in[i], &m);
                someDivided |= std::memcmp(&out[i], &copy, sizeof copy) != 0;
            } else {
                geometry::TransformPoint3<SseMath>(&expected, &in[i], &m);
                EXPECT_EQ(std::memcmp(&expected, &copy, sizeof copy), 0) << "the single routine divided";
            }
            EXPECT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0) << "element " << i;
        }
        EXPECT_TRUE(someDivided) << "the groups copied instead of multiplying by the estimate";
    }
}

// Five elements at the 3DNow! level are two groups, 0-3 and 1-4. Transformed in place (which the
// routines' contract forbids), elements 1-3 show that the second group read them after the first
// had written them.
TEST(SseArrays, ThreeDNowLevelEndsWithTheLastFourElements)
{
    if (!testsupport::ProcessorHasSse()) GTEST_SKIP() << "no SSE";
    std::mt19937 random(11);
    const Matrix m = RandomMatrix(random);
    Vector4 data[5], expected[5];
    for (int i = 0; i < 5; ++i) {
        data[i] = RandomElement<Vector4>(random);
        geometry::TransformVector4<SseMath>(&expected[i], &data[i], &m);
        if (i >= 1 && i <= 3) geometry::TransformVector4<SseMath>(&expected[i], &expected[i], &m);
    }
    sse3dnow::TransformVector4Array(data, sizeof(Vector4), data, sizeof(Vector4), &m, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(&data[i], &expected[i], sizeof(Vector4)), 0) << "element " << i;
}

}  // namespace
