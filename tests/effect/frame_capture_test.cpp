// Frame capture through the built module, driven by the host simulator: the file receives every
// frame, byte for byte, while "Save" is 1, a file is chosen and the effect is started, and is left
// alone otherwise, in the file format its name's extension chooses; failures come back from Draw
// with nothing held.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "capture_fixture.h"
#include "imagesave/save_surface.h"
#include "platform/d3d_formats.h"

namespace {

namespace fs = std::filesystem;

constexpr HRESULT IMGERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59);

using effect_test::Capture;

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

// The host has the Direct3D 9 runtime loaded, as every host with a device has: the read-back of the
// render-target frame mutes the runtime's debug output around the lock it expects to fail. Every
// other capture meets the runtime's own export, which removes nothing from the stack; this one meets
// the other form, which removes the argument. A wrong call would crash either.
TEST_F(Capture, ACaptureMutesTheLoadedRuntimeAroundTheRefusedLock)
{
    ASSERT_EQ(platform::GetModuleState("d3d9.dll"), platform::ModuleState::Loaded);
    platform::SetMuteExport(platform::MuteExport::CalleeRemovesArgument);
    ASSERT_EQ(host_.CreateFrame(16, 8, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(host_.RenderFrame(0), S_OK);
    StartCapturing(path_);
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(host_.Draw(host_.Frame(), frame), S_FALSE);
    // At least one bracket per frame, each a 1 then a 0.
    const std::vector<platform::MuteCall> calls = platform::MuteCalls();
    ASSERT_GE(calls.size(), 6u);
    ASSERT_EQ(calls.size() % 2, 0u);
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], (platform::MuteCall{"d3d9.dll", i % 2 == 0 ? 1u : 0u}));
    EXPECT_TRUE(Contents() == ExpectedFile(16, 8));
}

TEST_F(Capture, NothingIsWrittenUnlessAllThreeConditionsHold)
{
    ASSERT_EQ(host_.CreateFrame(16, 8, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(host_.RenderFrame(0), S_OK);
    StartCapturing(path_);
    ASSERT_EQ(host_.Draw(host_.Frame(), 0), S_FALSE);
    const std::vector<BYTE> captured = Contents();
    ASSERT_FALSE(captured.empty());
    const unsigned opened = platform::CallCount(platform::Call::CreateFile);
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
        EXPECT_EQ(platform::CallCount(platform::Call::CreateFile), opened) << "only the first capture opened a file";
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
    StartCapturing(directory_.PathOf("missing/capture.bmp"));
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

// Another program (a viewer, a thumbnailer) holding the previous capture open makes the platform
// refuse the new file's taking its place, whatever the holder shares: Draw says so with the
// platform's reason on every such frame, the previous capture stays, nothing is left beside it,
// and the first frame after the holder lets go is captured.
TEST_F(Capture, AReaderHoldingThePreviousCaptureFailsThoseFramesOnly)
{
    constexpr HRESULT kReplacedFileHeld = static_cast<HRESULT>(0x80070497);  // ERROR_UNABLE_TO_REMOVE_REPLACED
    ASSERT_EQ(host_.CreateFrame(16, 8, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(host_.RenderFrame(0), S_OK);
    StartCapturing(path_);
    ASSERT_EQ(host_.Draw(host_.Frame(), 0), S_FALSE);
    const std::vector<BYTE> first = Contents();
    ASSERT_EQ(host_.RenderFrame(1), S_OK);

    const HANDLE viewer = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    const platform::D3DCensus before = platform::TakeD3DCensus();
    for (int frame = 1; frame <= 2; ++frame) {
        EXPECT_EQ(host_.Draw(host_.Frame(), frame), kReplacedFileHeld);
        EXPECT_EQ(platform::TakeD3DCensus(), before);
        EXPECT_EQ(Contents(), first);
        EXPECT_EQ(directory_.Names(), std::vector<std::string>{"capture.bmp"}) << "no temporary file is left";
    }
    CloseHandle(viewer);
    EXPECT_EQ(host_.Draw(host_.Frame(), 3), S_FALSE);
    EXPECT_NE(Contents(), first);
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

// The extension of the chosen name, in any case, picks the writer: each capture is the file that the
// save front end writes for the frame with that code, beginning as its format does; any other
// extension, or none, captures BMP. A frame the chosen writer cannot take fails as the save front
// end refuses it, and writes nothing.
TEST_F(Capture, TheFilesNameChoosesItsFormat)
{
    struct Case {
        const char* name;
        DWORD code;
        const char* magic;
    } cases[] = {
        {"frame.bmp", 0, "BM"},          {"frame.DIB", 6, "BM"},        {"frame.gif", 0, "BM"},
        {"frame", 0, "BM"},              {"frame.tga", 2, ""},          {"frame.Dds", 4, "DDS "},
        {"frame.hdr", 7, "#?RADIANCE"},  {"frame.pfm", 8, "PF\n"},      {"frame.jpg", 1, "\xFF\xD8\xFF"},
        {"frame.JPEG", 1, "\xFF\xD8\xFF"}, {"frame.png", 3, "\x89PNG"},
    };
    ASSERT_EQ(host_.CreateFrame(17, 9, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(host_.RenderFrame(1), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = directory_.PathOf(c.name);
        StartCapturing(path);
        EXPECT_EQ(host_.Draw(host_.Frame(), 1), S_FALSE);
        host_.SetSwitch("Save", 0);
        host_.Stop();
        const std::string expectedPath = directory_.PathOf("expected");
        ASSERT_EQ(imagesave::SaveSurfaceImage(expectedPath.c_str(), c.code, host_.FrameSurface(), nullptr, nullptr), S_OK);
        const std::vector<BYTE> file = testsupport::ReadBytes(path);
        EXPECT_TRUE(file == testsupport::ReadBytes(expectedPath));
        const std::string magic = c.magic;
        ASSERT_GE(file.size(), magic.size());
        EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(magic.size())), magic);
    }

    // No JPEG format holds alpha alone.
    ASSERT_EQ(host_.CreateFrame(8, 8, D3DFMT_A8), S_OK);
    ASSERT_EQ(host_.RenderFrame(1), S_OK);
    const std::string path = directory_.PathOf("alpha.jpg");
    StartCapturing(path);
    EXPECT_EQ(host_.Draw(host_.Frame(), 1), D3DERR_INVALIDCALL);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
