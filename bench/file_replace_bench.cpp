// What rewriting one captured frame's worth of bytes costs here: through the stand-in's calls, as the
// module replaces a file (imagesave::FileReplacement: a temporary file of its own, delete-pending
// while written, put in the old one's place with ReplaceFileA), against a plain truncating rewrite in
// place. The first is near the limit a capture is measured against.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "imagesave/file_replacement.h"

namespace {

constexpr std::size_t kPiece = 65536;

std::size_t FrameBytes(const benchmark::State& state)
{
    return static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1)) * 4 + 56;
}

std::string Target(const char* name) { return std::string("/tmp/") + name + "-" + std::to_string(getpid()); }

void ReplacingThroughTheStandIn(benchmark::State& state)
{
    const std::vector<char> bytes(FrameBytes(state), 'x');
    const std::string path = Target("replace");
    for (auto _ : state) {
        imagesave::FileReplacement file;
        if (FAILED(file.Open(path.c_str(), false))) state.SkipWithError("the file could not be created");
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
            DWORD written = 0;
            const auto count = static_cast<DWORD>(std::min(kPiece, bytes.size() - at));
            WriteFile(file.file, bytes.data() + at, count, &written, nullptr);
        }
        if (FAILED(file.Finish())) state.SkipWithError("the replacement failed");
    }
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void TruncatingRewrite(benchmark::State& state)
{
    const std::vector<char> bytes(FrameBytes(state), 'x');
    const std::string path = Target("truncate");
    for (auto _ : state) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t at = 0; at < bytes.size(); at += kPiece)
            if (write(file, bytes.data() + at, std::min(kPiece, bytes.size() - at)) < 0) state.SkipWithError("write");
        close(file);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(ReplacingThroughTheStandIn)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TruncatingRewrite)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
