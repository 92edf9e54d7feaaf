// WriteBmp of one 1920 × 1080 X8R8G8B8 frame through a file stream, against the limit of
// capture_limit.h measured in the same iterations.
#include <benchmark/benchmark.h>

#include "bench/capture_limit.h"
#include "imagesave/writers/bmp_writer.h"

namespace {

// Each iteration writes the padded frame as a BMP to `path` and, in the same iteration, writes an
// equal count of filler bytes to `limitPath` for comparison.
void WriteBmpThroughFileStream(benchmark::State& state)
{
    constexpr UINT kWidth = 1920, kHeight = 1080;
    const UINT pitch = kWidth * 4 + 64;  // a surface's pitch is wider than its rows
    // The 0x5A fill also covers the 64 padding bytes at the end of each row.
    std::vector<BYTE> pixels(static_cast<std::size_t>(pitch) * kHeight, 0x5A);
    imagesave::ImageRecord record;
    record.format = D3DFMT_X8R8G8B8;
    record.data = pixels.data();
    record.width = kWidth, record.height = kHeight, record.depth = 1;
    record.box = {0, 0, kWidth, kHeight, 0, 1};
    record.rowPitch = pitch;

    // 54 + 1920 × 4 × 1080 + 2 = 8,294,456 bytes, the count the limit writes each iteration.
    const std::vector<char> sameBytes(54 + static_cast<std::size_t>(kWidth) * 4 * kHeight + 2, 'x');
    const std::string path = bench::BenchPath("writebmp"), limitPath = bench::BenchPath("writebmp-limit");
    bench::MeasureAgainstLimit(
        state,
        [&] {
            imagesave::OutputStream stream;
            HRESULT result = stream.Open(path.c_str(), imagesave::TargetKind::NarrowPath);
            // Each step runs only if the one before it succeeded, so Flush follows a completed
            // WriteBmp.
            if (SUCCEEDED(result)) result = imagesave::WriteBmp(record, stream);
            if (SUCCEEDED(result)) result = stream.Flush();
            if (FAILED(result)) state.SkipWithError("WriteBmp failed");
        },
        [&] {
            if (!bench::WriteReplacingFile(limitPath, sameBytes)) state.SkipWithError("the limit's write failed");
        });
    // Throughput is counted in the limit's byte count.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sameBytes.size()));
    unlink(path.c_str());
    unlink(limitPath.c_str());
}

// With UseManualTime, the reported time is the one the code sets for each iteration.
BENCHMARK(WriteBmpThroughFileStream)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
