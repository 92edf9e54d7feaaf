// The geometry routines of the table at every processor level this machine can run, each against
// GLM's plain loop for the same work, measured in the same iterations: `ratio` is the routine's
// time over GLM's (0.5 is twice as fast). One table of (name, routine) per benchmark; a new
// routine is a new table and a Register call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "runtime/sse_arrays.h"
#include "runtime/vector_routines.h"

namespace {

using runtime::Matrix;
using runtime::Vector3;

constexpr UINT kPoints = 1u << 20;

enum class Needs { Nothing, Sse, Sse2 };

bool Runs(Needs needs)
{
    switch (needs) {
    case Needs::Nothing: return true;
    case Needs::Sse: return __builtin_cpu_supports("sse");
    case Needs::Sse2: return __builtin_cpu_supports("sse2");
    }
    return false;
}

template <typename Routine>
struct Variant {
    const char* name;
    Routine routine;
    Needs needs;
};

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

const Variant<PointArray> kTransformPoint3Array[] = {
    {"generic", runtime::geometry::TransformPoint3Array<runtime::ExtendedMath>, Needs::Nothing},
    {"3DNow! level (SSE group)", runtime::sse3dnow::TransformPoint3Array, Needs::Sse},
    {"SSE", runtime::sse::TransformPoint3Array, Needs::Sse},
    {"SSE2", runtime::sse2::TransformPoint3Array, Needs::Sse2},
    {"GLM", GlmTransformPoint3Array, Needs::Nothing},
};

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

// ---- Registration --------------------------------------------------------------------------------

template <typename Routine, size_t N>
void Register(const char* name, const Variant<Routine> (&table)[N],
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
    Register("TransformPoint3Array", kTransformPoint3Array, TransformPoint3Array);
    return true;
}();

}  // namespace
