// Sequences of saves through the output stream to one target, chosen by the fuzzer: faults injected
// into the platform's calls, kills at any call, and another program holding, reading, deleting and
// renaming the target (tests/support/replacement_fault_model.h); any broken guarantee aborts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imagesave/output_stream.h"
#include "platform/testing.h"
#include "support/replacement_fault_model.h"
#include "support/temporary_directory.h"

namespace {

// The model saves three distinct frames, numbered 0 to 2.
constexpr unsigned kFrames = 3;
constexpr int kMostSteps = 48;

class FuzzedChoices : public testsupport::Choices {
public:
    FuzzedChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Each choice takes one byte modulo the bound (byte 7 below 4 gives 3); past the end every
    // choice is 0.
    std::uint32_t Below(std::uint32_t bound) override { return at_ < size_ ? data_[at_++] % bound : 0; }
    bool Exhausted() const override { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string FrameBytes(unsigned frame)
{
    // Frames 0, 1 and 2 are 500, 70500 and 140500 bytes, so a file holding one frame's bytes
    // cannot pass for another's.
    std::string bytes(500 + frame * 70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 29 + frame * 11) ^ (i >> 8));
    return bytes;
}

HRESULT Save(const std::string& path, unsigned frame)
{
    const std::string bytes = FrameBytes(frame);
    imagesave::OutputStream stream;
    HRESULT result = stream.Open(path.c_str(), imagesave::TargetKind::NarrowPath);
    // Write runs only after a successful open, and Close only after both succeed; the first
    // failure is returned.
    if (SUCCEEDED(result)) result = stream.Write(bytes.data(), static_cast<UINT>(bytes.size()), nullptr);
    if (FAILED(result)) return result;
    return stream.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Each input starts from a reset platform, so faults and module states from the previous input
    // do not carry over.
    platform::ResetPlatform();
    FuzzedChoices choices(data, size);
    // When the first byte is a multiple of 4, the case runs with ntdll.dll absent, and the model
    // is told so.
    const bool marks = choices.Below(4) != 0;
    if (!marks) platform::SetModuleState("ntdll.dll", platform::ModuleState::Absent);
    testsupport::TemporaryDirectory directory;
    const std::string target = directory.PathOf("capture.bin");
    {
        testsupport::ReplacementFaultModel model(
            directory.Path(), "capture.bin", kFrames, [&](unsigned frame) { return Save(target, frame); }, FrameBytes,
            marks);
        // A case ends after 48 steps or when the input is used up.
        for (int step = 0; step < kMostSteps && !choices.Exhausted(); ++step) {
            const std::string broken = model.Step(choices);
            if (!broken.empty()) {
                std::fprintf(stderr, "step %d: %s\n", step, broken.c_str());
                std::abort();
            }
        }
    }
    // The model's scope has closed by now, so any handle still open was leaked.
    if (platform::OpenFileHandles() != 0) {
        std::fprintf(stderr, "file handles left open\n");
        std::abort();
    }
    return 0;
}
