// The capture of one X8R8G8B8 frame with SaveSurfaceImage, (a) from a lockable surface and (b) from
// a render target in the default pool through the copy path, against the limit of capture_limit.h
// measured in the same iterations.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/capture_limit.h"
#include "imagesave/save_surface.h"
#include "platform/testing.h"

namespace {

void CaptureFrame(benchmark::State& state)
{
    const auto width = static_cast<UINT>(state.range(0)), height = static_cast<UINT>(state.range(1));
    const bool renderTarget = state.range(2) != 0;
    platform::SetMemoryGuards(false);
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(platform::CreateSoftwareDevice({64, 64, D3DFMT_X8R8G8B8}, &device)) ||
        FAILED(device->CreateTexture(width, height, 1, renderTarget ? D3DUSAGE_RENDERTARGET : 0, D3DFMT_X8R8G8B8,
                                     renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM, &texture, nullptr)) ||
        FAILED(texture->GetSurfaceLevel(0, &surface))) {
        state.SkipWithError("no surface");
        return;
    }
    state.SetLabel(renderTarget ? "render target, copy path" : "lockable surface");
    // A rendered frame: every page of the surface written.
    INT pitch = 0;
    BYTE* bits = platform::SurfaceStorage(surface, &pitch);
    for (UINT row = 0; row < height; ++row) std::memset(bits + static_cast<std::size_t>(row) * pitch, row & 0xFF, width * 4);

    const std::vector<char> sameBytes(54 + static_cast<std::size_t>(width) * 4 * height + 2, 'x');
    const std::string path = bench::BenchPath("capture"), limitPath = bench::BenchPath("capture-limit");
    // The first capture takes fresh pages for the copies, which the device then recycles: a show
    // pays for them once, so the measure is of the frames after it.
    if (FAILED(imagesave::SaveSurfaceImage(path.c_str(), 0, surface, nullptr, nullptr))) state.SkipWithError("warm-up");
    bench::MeasureAgainstLimit(
        state,
        [&] {
            if (FAILED(imagesave::SaveSurfaceImage(path.c_str(), 0, surface, nullptr, nullptr)))
                state.SkipWithError("the capture failed");
        },
        [&] {
            if (!bench::WriteReplacingFile(limitPath, sameBytes)) state.SkipWithError("the limit's write failed");
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sameBytes.size()));
    surface->Release();
    texture->Release();
    device->Release();
    unlink(path.c_str());
    unlink(limitPath.c_str());
}

BENCHMARK(CaptureFrame)
    ->ArgNames({"width", "height", "rt"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
