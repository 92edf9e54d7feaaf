// The capture of one frame with SaveSurfaceImage, (a) from a lockable surface and (b) from a render
// target in the default pool through the copy path: X8R8G8B8 frames, written as they are, and
// A16B16G16R16F and A16B16G16R16 frames, converted to A8R8G8B8 before writing. Each against the limit
// of capture_limit.h for the bytes it writes, measured in the same iterations.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "bench/capture_limit.h"
#include "imagesave/save_surface.h"
#include "platform/d3d_formats.h"
#include "platform/testing.h"

namespace {

// A rendered frame: every page of the surface written, with values that change along the row; the
// half floats lie in [0.5, 1], as a frame's colours lie in [0, 1].
void FillFrame(IDirect3DSurface9* surface, UINT width, UINT height, D3DFORMAT format)
{
    INT pitch = 0;
    BYTE* bits = platform::SurfaceStorage(surface, &pitch);
    const std::size_t rowBytes = std::size_t{width} * FindFormatStorage(format)->bytesPerBlock;
    for (UINT y = 0; y < height; ++y) {
        BYTE* row = bits + static_cast<std::size_t>(y) * pitch;
        if (format == D3DFMT_X8R8G8B8) {
            std::memset(row, y & 0xFF, rowBytes);
            continue;
        }
        for (std::size_t i = 0; i < rowBytes / 2; ++i) {
            const auto word = static_cast<std::uint16_t>(format == D3DFMT_A16B16G16R16F ? 0x3800 + ((i + y) & 0x3FF)
                                                                                          : i * 97 + y * 31);
            std::memcpy(row + 2 * i, &word, 2);
        }
    }
}

void CaptureFrame(benchmark::State& state)
{
    const auto width = static_cast<UINT>(state.range(0)), height = static_cast<UINT>(state.range(1));
    const bool renderTarget = state.range(2) != 0;
    const auto format = static_cast<D3DFORMAT>(state.range(3));
    platform::SetMemoryGuards(false);
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(platform::CreateSoftwareDevice({64, 64, D3DFMT_X8R8G8B8}, &device)) ||
        FAILED(device->CreateTexture(width, height, 1, renderTarget ? D3DUSAGE_RENDERTARGET : 0, format,
                                     renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM, &texture, nullptr)) ||
        FAILED(texture->GetSurfaceLevel(0, &surface))) {
        state.SkipWithError("no surface");
        return;
    }
    state.SetLabel(std::string(FindFormatStorage(format)->name + 7) +
                   (renderTarget ? ", render target, copy path" : ", lockable surface"));
    FillFrame(surface, width, height, format);

    const std::string path = bench::BenchPath("capture"), limitPath = bench::BenchPath("capture-limit");
    // The first capture takes fresh pages for the copies, which the device then recycles: a show
    // pays for them once, so the measure is of the frames after it. It also says how many bytes a
    // capture writes.
    struct stat written {};
    if (FAILED(imagesave::SaveSurfaceImage(path.c_str(), 0, surface, nullptr, nullptr)) || stat(path.c_str(), &written) != 0)
        state.SkipWithError("warm-up");
    const std::vector<char> sameBytes(static_cast<std::size_t>(written.st_size), 'x');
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
    ->ArgNames({"width", "height", "rt", "format"})
    ->Args({1920, 1080, 0, D3DFMT_X8R8G8B8})
    ->Args({1920, 1080, 1, D3DFMT_X8R8G8B8})
    ->Args({3840, 2160, 0, D3DFMT_X8R8G8B8})
    ->Args({3840, 2160, 1, D3DFMT_X8R8G8B8})
    ->Args({1920, 1080, 1, D3DFMT_A16B16G16R16F})
    ->Args({1920, 1080, 0, D3DFMT_A16B16G16R16})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
