// Frame capture through the built module, driven by the host simulator: the file receives every
// frame, byte for byte, while "Save" is 1, a file is chosen and the effect is started, and is left
// alone otherwise; failures come back from Draw with nothing held.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/host_simulator.h"
#include "module_under_test.h"
#include "platform/d3d_formats.h"
#include "platform/testing.h"

namespace {

namespace fs = std::filesystem;
using host::HostSimulator;

constexpr HRESULT IMGERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59);

class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        census_ = platform::TakeD3DCensus();
        directory_ = fs::temp_directory_path() / ("capture-test-" + std::to_string(getpid()));
        fs::create_directories(directory_);
        path_ = (directory_ / "capture.bmp").string();
        std::string error;
        ASSERT_TRUE(host_.LoadModule(ModuleUnderTest(), &error)) << error;
        ASSERT_EQ(host_.CreateDevice(64, 32), S_OK);
        ASSERT_EQ(host_.CreateEffect(), S_OK);
        host_.WriteHeader();
        ASSERT_EQ(host_.Load(), S_OK);
    }
    void TearDown() override
    {
        host_.Release();
        fs::remove_all(directory_);
    }

    // Chooses `path` through the Save As dialog, starts the effect and raises "Save".
    void StartCapturing(const std::string& path)
    {
        platform::SetSaveDialogResponder([path](OPENFILENAMEA& dialog) {
            std::memcpy(dialog.lpstrFile, path.c_str(), path.size() + 1);
            return TRUE;
        });
        host_.PressButton("Save As...");
        ASSERT_EQ(host_.Start(), S_OK);
        host_.SetSwitch("Save", 1);
    }

    std::vector<BYTE> Contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The BMP that a capture of the current frame must be: its headers, then the frame's own pixel
    // bytes, bottom row first.
    std::vector<BYTE> ExpectedFile(UINT width, UINT height) const
    {
        const UINT rowBytes = width * 4;
        const UINT size = 54 + rowBytes * height + 2;
        std::vector<BYTE> file(54, 0);
        const auto put = [&](std::size_t at, std::uint32_t value, unsigned bytes) {
            for (unsigned i = 0; i < bytes; ++i) file[at + i] = static_cast<BYTE>(value >> (8 * i));
        };
        put(0, 'B' | 'M' << 8, 2), put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, width, 4);
        put(22, height, 4), put(26, 1, 2), put(28, 32, 2), put(38, 2834, 4), put(42, 2834, 4);
        INT pitch = 0;
        const BYTE* frame = platform::SurfaceStorage(host_.FrameSurface(), &pitch);
        for (UINT row = height; row-- > 0;) file.insert(file.end(), frame + row * pitch, frame + row * pitch + rowBytes);
        file.insert(file.end(), {0, 0});
        return file;
    }

    platform::D3DCensus census_;
    HostSimulator host_;
    fs::path directory_;
    std::string path_;
};

TEST_F(Capture, EveryFrameReplacesTheFileByteForByte)
{
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
        SCOPED_TRACE(FindFormatStorage(format)->name);
        ASSERT_EQ(host_.CreateFrame(37, 21, format), S_OK);
        StartCapturing(path_);
        std::vector<BYTE> previous;
        for (unsigned frame = 0; frame < 3; ++frame) {
            ASSERT_EQ(host_.RenderFrame(frame), S_OK);
            const platform::D3DCensus before = platform::TakeD3DCensus();
            ASSERT_EQ(host_.Draw(host_.Frame(), static_cast<INT>(frame)), S_FALSE);
            EXPECT_EQ(platform::TakeD3DCensus(), before);
            const std::vector<BYTE> file = Contents();
            EXPECT_TRUE(file == ExpectedFile(37, 21)) << "frame " << frame;
            EXPECT_NE(file, previous) << "the pattern moves, so each capture differs";
            previous = file;
        }
        host_.SetSwitch("Save", 0);
        host_.Stop();
    }
}

TEST_F(Capture, NothingIsWrittenUnlessAllThreeConditionsHold)
{
    ASSERT_EQ(host_.CreateFrame(16, 8, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(host_.RenderFrame(0), S_OK);
    StartCapturing(path_);
    ASSERT_EQ(host_.Draw(host_.Frame(), 0), S_FALSE);
    const std::vector<BYTE> captured = Contents();
    ASSERT_FALSE(captured.empty());
    ASSERT_EQ(host_.RenderFrame(1), S_OK);  // a capture now would differ

    struct Case {
        const char* what;
        std::function<void()> arrange, restore;
    } cases[] = {
        {"Save is 0", [&] { host_.SetSwitch("Save", 0); }, [&] { host_.SetSwitch("Save", 1); }},
        {"Save is 2", [&] { host_.SetSwitch("Save", 2); }, [&] { host_.SetSwitch("Save", 1); }},
        {"stopped", [&] { host_.Stop(); }, [&] { host_.Start(); }},
        {"empty path", [&] { host_.SetText("Status", ""); }, [&] { host_.SetText("Status", path_); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const platform::D3DCensus before = platform::TakeD3DCensus();
        EXPECT_EQ(host_.Draw(host_.Frame(), 1), S_FALSE);
        EXPECT_EQ(platform::TakeD3DCensus(), before);
        EXPECT_EQ(platform::CallCount(platform::Call::CreateFile), 1u) << "only the first capture opened a file";
        EXPECT_EQ(Contents(), captured);
        c.restore();
    }
    EXPECT_EQ(host_.Draw(host_.Frame(), 1), S_FALSE);
    EXPECT_NE(Contents(), captured);
}

TEST_F(Capture, FailuresComeBackFromDrawOnEveryFrame)
{
    ASSERT_EQ(host_.CreateFrame(16, 8, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(host_.RenderFrame(0), S_OK);
    StartCapturing((directory_ / "missing" / "capture.bmp").string());
    const platform::D3DCensus before = platform::TakeD3DCensus();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(host_.Draw(host_.Frame(), frame), IMGERR_INVALIDDATA);
        EXPECT_EQ(platform::TakeD3DCensus(), before);
    }
    EXPECT_EQ(platform::CallCount(platform::Call::Clear), 3u);

    // A device lost after a good write: the file is complete, Draw says so.
    host_.SetText("Status", path_);
    platform::SetDeviceLost(host_.Device(), true);
    EXPECT_EQ(host_.Draw(host_.Frame(), 3), D3DERR_DEVICELOST);
    EXPECT_TRUE(Contents() == ExpectedFile(16, 8));
    EXPECT_EQ(platform::TakeD3DCensus(), before);
    platform::SetDeviceLost(host_.Device(), false);
}

// A host that fills the whole path storage without a terminator gets a refusal, not a read past it.
TEST_F(Capture, AnUnterminatedPathIsRefused)
{
    ASSERT_EQ(host_.CreateFrame(16, 8, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(host_.RenderFrame(0), S_OK);
    StartCapturing(path_);
    const host::DeclaredParameter& status = host_.Parameters().at(2);
    ASSERT_EQ(status.label, "Status");
    std::memset(status.storage, 'a', static_cast<std::size_t>(status.last));
    const platform::D3DCensus before = platform::TakeD3DCensus();
    EXPECT_EQ(host_.Draw(host_.Frame(), 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(platform::TakeD3DCensus(), before);
    EXPECT_EQ(platform::CallCount(platform::Call::CreateFile), 0u);
}

// The frame formats of the BMP list that need no conversion are captured as they are stored.
TEST_F(Capture, FramesInOtherBmpFormatsKeepTheirBytes)
{
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_A2R10G10B10, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_R3G3B2}) {
        SCOPED_TRACE(FindFormatStorage(format)->name);
        ASSERT_EQ(host_.CreateFrame(6, 4, format), S_OK);
        ASSERT_EQ(host_.RenderFrame(2), S_OK);
        StartCapturing(path_);
        ASSERT_EQ(host_.Draw(host_.Frame(), 0), S_FALSE);
        const std::vector<BYTE> file = Contents();
        ASSERT_GE(file.size(), 54u);
        const UINT offset = file[10] | file[11] << 8;
        const UINT bytes = FindFormatStorage(format)->bytesPerBlock;
        const UINT stride = (6 * bytes + 3) / 4 * 4;
        INT pitch = 0;
        const BYTE* frame = platform::SurfaceStorage(host_.FrameSurface(), &pitch);
        for (UINT row = 0; row < 4; ++row)
            EXPECT_EQ(std::vector<BYTE>(file.begin() + offset + row * stride, file.begin() + offset + row * stride + 6 * bytes),
                      std::vector<BYTE>(frame + (3 - row) * pitch, frame + (3 - row) * pitch + 6 * bytes));
        host_.Stop();
    }
}

}  // namespace
