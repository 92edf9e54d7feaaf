// The geometry routines of the table in every family of the routine registry that this machine can
// run, each against GLM's plain loop for the same work, measured in the same iterations: `ratio`
// is the routine's time over GLM's (0.5 is twice as fast). A new routine is a slot, a GLM
// counterpart and a Register call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "runtime/routine_sets.h"

namespace {

using runtime::Matrix;
using runtime::Vector3;

constexpr UINT kPoints = 1u << 20;

bool Runs(runtime::FamilyNeeds needs)
{
    switch (needs) {
    case runtime::FamilyNeeds::Nothing: return true;
    case runtime::FamilyNeeds::Sse: return __builtin_cpu_supports("sse");
    case runtime::FamilyNeeds::Sse2: return __builtin_cpu_supports("sse2");
    }
    return false;
}

template <typename Routine>
struct Variant {
    std::string name;
    Routine routine;
    runtime::FamilyNeeds needs;
};

// Every family's routine for one slot, and GLM's last.
template <typename Routine>
std::vector<Variant<Routine>> Variants(Routine runtime::RoutineSet::*slot, Routine glm)
{
    std::vector<Variant<Routine>> variants;
    for (const runtime::RoutineFamily& family : runtime::kRoutineFamilies)
        if (family.routines->*slot != nullptr) variants.push_back({family.name, family.routines->*slot, family.needs});
    variants.push_back({"GLM", glm, runtime::FamilyNeeds::Nothing});
    return variants;
}

// A perspective-like transform: w' = 1 + z/4 varies from point to point.
const Matrix& SomeMatrix()
{
    static const Matrix m = {{{0.9f, 0.1f, -0.2f, 0.0f},
                              {-0.1f, 1.1f, 0.3f, 0.0f},
                              {0.2f, -0.3f, 0.8f, 0.25f},
                              {5.0f, -3.0f, 2.0f, 1.0f}}};
    return m;
}

// Points in [1, 100)³, so that w' stays away from 0.
const std::vector<Vector3>& SomePoints()
{
    static const std::vector<Vector3> points = [] {
        std::vector<Vector3> values(kPoints);
        std::uint32_t state = 2463534242u;
        const auto next = [&] {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            return 1.0f + static_cast<float>(state >> 8) * (99.0f / 16777216.0f);
        };
        for (Vector3& v : values) v = {next(), next(), next()};
        return values;
    }();
    return points;
}

// ---- TransformPoint3Array ------------------------------------------------------------------------

using PointArray = Vector3* (*)(Vector3*, UINT, const Vector3*, UINT, const Matrix*, UINT);

// GLM's row vector × matrix with the division by w, element by element. GLM's matrices are
// column-major, so the row-major matrix loads as its transpose and is transposed back.
Vector3* GlmTransformPoint3Array(Vector3* out, UINT outStride, const Vector3* in, UINT inStride, const Matrix* m,
                                 UINT count)
{
    const glm::mat4 matrix = glm::transpose(glm::make_mat4(&m->m[0][0]));
    auto* to = reinterpret_cast<unsigned char*>(out);
    auto* from = reinterpret_cast<const unsigned char*>(in);
    for (UINT i = 0; i < count; ++i, to += outStride, from += inStride) {
        glm::vec3 p;
        std::memcpy(&p, from, sizeof p);
        const glm::vec4 r = glm::vec4(p, 1.0f) * matrix;
        const glm::vec3 q = glm::vec3(r) / r.w;
        std::memcpy(to, &q, sizeof q);
    }
    return out;
}

void TransformPoint3Array(benchmark::State& state, const Variant<PointArray>& variant)
{
    if (!Runs(variant.needs)) return state.SkipWithError("processor lacks the instructions");
    const std::vector<Vector3>& in = SomePoints();
    std::vector<Vector3> out(kPoints), reference(kPoints);
    const auto run = [&](PointArray routine, std::vector<Vector3>& to) {
        benchmark::DoNotOptimize(
            routine(to.data(), sizeof(Vector3), in.data(), sizeof(Vector3), &SomeMatrix(), kPoints));
        benchmark::ClobberMemory();
    };
    // Both must compute the same transform, within the estimate's error, or the times compare nothing.
    run(variant.routine, out);
    run(GlmTransformPoint3Array, reference);
    for (UINT i = 0; i < kPoints; i += 4099)
        if (std::fabs(out[i].x - reference[i].x) > 1e-4f * (1 + std::fabs(reference[i].x)))
            return state.SkipWithError("differs from GLM's result");

    bench::MeasureAgainstLimit(
        state, [&] { run(variant.routine, out); }, [&] { run(GlmTransformPoint3Array, reference); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPoints);
}

// ---- MultiplyMatrices and InvertMatrix ------------------------------------------------------------

constexpr int kMatrices = 4096;

using MatrixProduct = Matrix* (*)(Matrix*, const Matrix*, const Matrix*);
using MatrixInverse = Matrix* (*)(Matrix*, float*, const Matrix*);

// Row-major matrices load into GLM's column-major ones as their transposes, so the row-major
// product a × b is GLM's bᵀ·aᵀ read back the same way; the inverse of a transpose is the transpose
// of the inverse.
Matrix* GlmMultiplyMatrices(Matrix* out, const Matrix* a, const Matrix* b)
{
    const glm::mat4 product = glm::make_mat4(&b->m[0][0]) * glm::make_mat4(&a->m[0][0]);
    std::memcpy(out, glm::value_ptr(product), sizeof *out);
    return out;
}

Matrix* GlmInvertMatrix(Matrix* out, float* determinant, const Matrix* m)
{
    const glm::mat4 matrix = glm::make_mat4(&m->m[0][0]);
    if (determinant != nullptr) *determinant = glm::determinant(matrix);
    const glm::mat4 inverse = glm::inverse(matrix);
    std::memcpy(out, glm::value_ptr(inverse), sizeof *out);
    return out;
}

const std::vector<Matrix>& SomeMatrices()
{
    static const std::vector<Matrix> matrices = [] {
        std::vector<Matrix> values(kMatrices + 1);
        std::uint32_t state = 88172645u;
        for (Matrix& m : values) {
            for (auto& row : m.m)
                for (float& e : row) {
                    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                    e = static_cast<float>(state >> 8) * 0x1p-23f - 1.0f;
                }
            for (int i = 0; i < 4; ++i) m.m[i][i] += 4;  // well conditioned
        }
        return values;
    }();
    return matrices;
}

void MultiplyMatrices(benchmark::State& state, const Variant<MatrixProduct>& variant)
{
    if (!Runs(variant.needs)) return state.SkipWithError("processor lacks the instructions");
    const std::vector<Matrix>& in = SomeMatrices();
    std::vector<Matrix> out(kMatrices), reference(kMatrices);
    const auto run = [&](MatrixProduct routine, std::vector<Matrix>& to) {
        for (int i = 0; i < kMatrices; ++i) routine(&to[i], &in[i], &in[i + 1]);
        benchmark::ClobberMemory();
    };
    run(variant.routine, out);
    run(GlmMultiplyMatrices, reference);
    if (std::fabs(out[7].m[1][2] - reference[7].m[1][2]) > 1e-4f * (1 + std::fabs(reference[7].m[1][2])))
        return state.SkipWithError("differs from GLM's result");
    bench::MeasureAgainstLimit(
        state, [&] { run(variant.routine, out); }, [&] { run(GlmMultiplyMatrices, reference); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMatrices);
}

void InvertMatrix(benchmark::State& state, const Variant<MatrixInverse>& variant)
{
    if (!Runs(variant.needs)) return state.SkipWithError("processor lacks the instructions");
    const std::vector<Matrix>& in = SomeMatrices();
    std::vector<Matrix> out(kMatrices), reference(kMatrices);
    std::vector<float> determinants(kMatrices);
    const auto run = [&](MatrixInverse routine, std::vector<Matrix>& to) {
        for (int i = 0; i < kMatrices; ++i) routine(&to[i], &determinants[i], &in[i]);
        benchmark::ClobberMemory();
    };
    run(variant.routine, out);
    run(GlmInvertMatrix, reference);
    if (std::fabs(out[7].m[1][2] - reference[7].m[1][2]) > 1e-4f * (1 + std::fabs(reference[7].m[1][2])))
        return state.SkipWithError("differs from GLM's result");
    bench::MeasureAgainstLimit(
        state, [&] { run(variant.routine, out); }, [&] { run(GlmInvertMatrix, reference); });
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMatrices);
}

// ---- Registration --------------------------------------------------------------------------------

template <typename Routine>
void Register(const char* name, const std::vector<Variant<Routine>>& table,
              void (*measure)(benchmark::State&, const Variant<Routine>&))
{
    for (const Variant<Routine>& variant : table) {
        // This machine's timings drift between runs, so every case is repeated and summarised.
        benchmark::RegisterBenchmark((std::string(name) + "/" + variant.name).c_str(), measure, variant)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
}

const bool kRegistered = [] {
    using runtime::RoutineSet;
    Register("TransformPoint3Array", Variants(&RoutineSet::TransformPoint3Array, PointArray{GlmTransformPoint3Array}),
             TransformPoint3Array);
    Register("MultiplyMatrices", Variants(&RoutineSet::MultiplyMatrices, MatrixProduct{GlmMultiplyMatrices}),
             MultiplyMatrices);
    Register("InvertMatrix", Variants(&RoutineSet::InvertMatrix, MatrixInverse{GlmInvertMatrix}), InvertMatrix);
    return true;
}();

}  // namespace
