// The save front end: every failure of the save with what it leaves behind (no Direct3D object
// locked or referenced, no handle open, LC_NUMERIC under its old name), the writer table by file
// format code, the device check, and the targets agreeing byte for byte.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "device_fixture.h"
#include "imagesave/save_surface.h"
#include "support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;
using imagesave::ByteBuffer;
using imagesave::IMGERR_INVALIDDATA;
using imagesave::SaveSurfaceImage;
using imagesave::SaveSurfaceToTarget;
using imagesave::TargetKind;
using platform::Call;

class Save : public imagesave::testing::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A numeric locale other than "C", so that a save that forgets to restore it shows.
        const char* chosen = std::setlocale(LC_NUMERIC, "C.UTF-8");
        locale_ = chosen != nullptr ? chosen : "C";
    }
    void TearDown() override
    {
        std::setlocale(LC_NUMERIC, "C");
        DeviceTest::TearDown();
    }

    // What every save must leave: the census as before, no file handle, the numeric locale's name.
    void ExpectNothingLeft(const platform::D3DCensus& census)
    {
        EXPECT_EQ(platform::TakeD3DCensus(), census);
        EXPECT_EQ(platform::OpenFileHandles(), 0u);
        EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), locale_);
    }

    static std::vector<BYTE> Contents(const std::string& path) { return testsupport::ReadBytes(path); }

    testsupport::TemporaryDirectory directory_;
    const std::string path_ = directory_.PathOf("frame.bmp");
    std::string locale_;
};

TEST_F(Save, FailuresAndWhatTheyLeave)
{
    IDirect3DSurface9* frame = MakeSurface(16, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9* bump = MakeSurface(4, 4, D3DFMT_V8U8, D3DPOOL_SYSTEMMEM);
    const std::string missing = directory_.PathOf("missing/frame.bmp");
    const RECT outside{0, 0, 17, 8};
    HANDLE locker = INVALID_HANDLE_VALUE;

    struct Case {
        const char* what;
        const char* path;
        DWORD format;
        IDirect3DSurface9* surface;
        const RECT* rect;
        std::function<void()> arrange;
        HRESULT expected;
        bool readsBack;  // whether the surface is read before the failure
    } cases[] = {
        {"null path", nullptr, 0, frame, nullptr, {}, D3DERR_INVALIDCALL, false},
        {"null surface", path_.c_str(), 0, nullptr, nullptr, {}, D3DERR_INVALIDCALL, false},
        {"rectangle outside", path_.c_str(), 0, frame, &outside, {}, D3DERR_INVALIDCALL, false},
        {"format code 5", path_.c_str(), 5, frame, nullptr, {}, D3DERR_INVALIDCALL, true},
        {"format code 9", path_.c_str(), 9, frame, nullptr, {}, D3DERR_INVALIDCALL, true},
        {"no acceptable format", path_.c_str(), 0, bump, nullptr, {}, D3DERR_INVALIDCALL, true},
        {"empty path", "", 0, frame, nullptr, {}, IMGERR_INVALIDDATA, true},
        {"missing directory", missing.c_str(), 0, frame, nullptr, {}, IMGERR_INVALIDDATA, true},
        {"file held by another open without sharing: the replacement is refused", path_.c_str(), 0, frame, nullptr,
         [&] { locker = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr); },
         imagesave::HResultFromWin32(ERROR_UNABLE_TO_REMOVE_REPLACED), true},
        {"write failure at the flush", path_.c_str(), 0, frame, nullptr,
         [] { platform::FailAt(Call::WriteFile, 1, 1, ERROR_DISK_FULL); }, E_FAIL, true},
        {"short write at the flush", path_.c_str(), 0, frame, nullptr,
         [] { platform::FailAt(Call::WriteFilePartly, 1); }, E_FAIL, true},
        {"the new file cannot take the old one's place", path_.c_str(), 0, frame, nullptr,
         [] { platform::FailAt(Call::MoveFile, 1); }, imagesave::HResultFromWin32(ERROR_ACCESS_DENIED), true},
        {"staging buffer not allocated", path_.c_str(), 0, frame, nullptr,
         [] { platform::FailAt(Call::Allocate, 1); }, E_OUTOFMEMORY, true},
        {"lock of the copy refused", path_.c_str(), 0, frame, nullptr,
         [] { platform::FailAt(Call::LockRect, 5, 1, D3DERR_NOTAVAILABLE); }, D3DERR_NOTAVAILABLE, true},
        {"both copies refused", path_.c_str(), 0, frame, nullptr,
         [] { platform::FailAt(Call::StretchRect, 1); }, D3DERR_INVALIDCALL, true},
        {"copy texture not created", path_.c_str(), 0, frame, nullptr,
         [] { platform::FailAt(Call::CreateTexture, 1); }, E_OUTOFMEMORY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ResetPlatform();
        const platform::D3DCensus census = platform::TakeD3DCensus();
        if (c.arrange) c.arrange();
        const HANDLE lockerAtStart = locker;
        EXPECT_EQ(SaveSurfaceImage(c.path, c.format, c.surface, nullptr, c.rect), c.expected);
        EXPECT_EQ(platform::CallCount(Call::LockRect) > 0, c.readsBack);
        if (locker != INVALID_HANDLE_VALUE && locker == lockerAtStart) {
            CloseHandle(locker);
            locker = INVALID_HANDLE_VALUE;
            fs::remove(path_);
        }
        ExpectNothingLeft(census);
        EXPECT_FALSE(fs::exists(path_));
        EXPECT_FALSE(fs::exists(missing));
        EXPECT_TRUE(directory_.Names().empty());
    }
}

// Every allocation of a save into memory and into a file, made to fail in turn: E_OUTOFMEMORY or a
// complete save, and nothing left behind either way.
TEST_F(Save, EveryAllocationFailureIsReportedOrSurvived)
{
    IDirect3DSurface9* surface = MakeSurface(300, 100, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    ByteBuffer* good = nullptr;
    ASSERT_EQ(SaveSurfaceToTarget(&good, 0, surface, nullptr, nullptr, TargetKind::MemoryBuffer), S_OK);
    const std::vector<BYTE> expected(static_cast<BYTE*>(good->GetData()),
                                     static_cast<BYTE*>(good->GetData()) + good->GetSize());
    good->Release();
    for (TargetKind kind : {TargetKind::MemoryBuffer, TargetKind::NarrowPath}) {
        platform::ResetPlatform();
        ByteBuffer* buffer = nullptr;
        const void* target = kind == TargetKind::MemoryBuffer ? static_cast<const void*>(&buffer) : path_.c_str();
        ASSERT_EQ(SaveSurfaceToTarget(target, 0, surface, nullptr, nullptr, kind), S_OK);
        if (buffer != nullptr) buffer->Release();
        const unsigned allocations = platform::CallCount(Call::Allocate);
        ASSERT_GT(allocations, 1u);
        for (unsigned nth = 1; nth <= allocations; ++nth) {
            SCOPED_TRACE(std::to_string(static_cast<unsigned>(kind)) + ": allocation " + std::to_string(nth));
            platform::ResetPlatform();
            fs::remove(path_);
            const platform::D3DCensus census = platform::TakeD3DCensus();
            platform::FailAt(Call::Allocate, nth);
            buffer = nullptr;
            const HRESULT result = SaveSurfaceToTarget(target, 0, surface, nullptr, nullptr, kind);
            EXPECT_TRUE(result == S_OK || result == E_OUTOFMEMORY) << result;
            if (kind == TargetKind::MemoryBuffer) {
                EXPECT_EQ(buffer != nullptr, result == S_OK);
                if (buffer != nullptr) {
                    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(buffer->GetData()),
                                                static_cast<BYTE*>(buffer->GetData()) + buffer->GetSize()),
                              expected);
                    buffer->Release();
                }
            } else if (result == S_OK) {
                EXPECT_EQ(Contents(path_), expected);
            }
            ExpectNothingLeft(census);
        }
    }
}

TEST_F(Save, TheDeviceIsCheckedOnlyForDefaultPoolSurfacesAfterAGoodWrite)
{
    IDirect3DSurface9* frame = MakeSurface(16, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9* system = MakeSurface(16, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);

    EXPECT_EQ(SaveSurfaceImage(path_.c_str(), 0, system, nullptr, nullptr), S_OK);
    EXPECT_EQ(platform::CallCount(Call::TestCooperativeLevel), 0u);
    EXPECT_EQ(SaveSurfaceImage(path_.c_str(), 0, frame, nullptr, nullptr), S_OK);
    EXPECT_EQ(platform::CallCount(Call::TestCooperativeLevel), 1u);
    const std::vector<BYTE> written = Contents(path_);

    // Lost after a good write: the file is complete, the result says the device is gone.
    fs::remove(path_);
    const platform::D3DCensus census = platform::TakeD3DCensus();
    platform::SetDeviceLost(device_, true);
    EXPECT_EQ(SaveSurfaceImage(path_.c_str(), 0, frame, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(Contents(path_), written);
    EXPECT_EQ(SaveSurfaceImage(path_.c_str(), 0, system, nullptr, nullptr), S_OK);
    // A failed write never asks the device.
    platform::FailAt(Call::WriteFile, 1);
    EXPECT_EQ(SaveSurfaceImage(path_.c_str(), 0, frame, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(platform::CallCount(Call::TestCooperativeLevel), 2u);
    platform::SetDeviceLost(device_, false);
    ExpectNothingLeft(census);
}

TEST_F(Save, TargetsAndCodesAgreeByteForByte)
{
    IDirect3DSurface9* frame = MakeSurface(13, 7, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    std::ofstream(path_, std::ios::binary) << std::string(100000, 'x');  // replaced, not appended to
    ASSERT_EQ(SaveSurfaceImage(path_.c_str(), 0, frame, nullptr, nullptr), S_OK);
    const std::vector<BYTE> bmp = Contents(path_);
    ASSERT_EQ(bmp.size(), 54u + 13 * 4 * 7 + 2);
    // The rows are the surface's own bytes, bottom up: no conversion for a format the list holds.
    for (UINT row = 0; row < 7; ++row)
        EXPECT_EQ(std::vector<BYTE>(bmp.begin() + 54 + row * 52, bmp.begin() + 54 + (row + 1) * 52),
                  StoredBytes(frame, 0, 6 - row, 52, 7 - row));

    const std::string dib = directory_.PathOf("frame.dib");
    ASSERT_EQ(SaveSurfaceImage(dib.c_str(), 6, frame, nullptr, nullptr), S_OK);
    EXPECT_EQ(Contents(dib), bmp);

    const std::u16string widePath = (directory_.Path() / "wide.bmp").u16string();
    ASSERT_EQ(SaveSurfaceToTarget(widePath.c_str(), 0, frame, nullptr, nullptr, TargetKind::WidePath), S_OK);
    EXPECT_EQ(Contents(directory_.PathOf("wide.bmp")), bmp);

    ByteBuffer* buffer = nullptr;
    ASSERT_EQ(SaveSurfaceToTarget(&buffer, 0, frame, nullptr, nullptr, TargetKind::MemoryBuffer), S_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(buffer->GetData()),
                                static_cast<BYTE*>(buffer->GetData()) + buffer->GetSize()),
              bmp);
    EXPECT_EQ(buffer->Release(), 0u);
}

TEST_F(Save, ARectangleSavesOnlyItsPixels)
{
    IDirect3DSurface9* surface = MakeSurface(10, 6, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM);
    const RECT rect{3, 1, 8, 4};
    ASSERT_EQ(SaveSurfaceImage(path_.c_str(), 0, surface, nullptr, &rect), S_OK);
    const std::vector<BYTE> bmp = Contents(path_);
    const std::size_t offset = 14 + 108, stride = 12;  // 5 pixels of 2 bytes, filled to 12
    ASSERT_EQ(bmp.size(), offset + 3 * stride + 2);
    for (UINT row = 0; row < 3; ++row)
        EXPECT_EQ(std::vector<BYTE>(bmp.begin() + offset + row * stride, bmp.begin() + offset + row * stride + 10),
                  StoredBytes(surface, 6, 3 - row, 16, 4 - row));
}

TEST_F(Save, APaletteSurfaceWithItsPaletteKeepsItsIndices)
{
    IDirect3DSurface9* surface = MakeSurface(4, 2, D3DFMT_P8, D3DPOOL_SYSTEMMEM);
    pixelconv::PaletteEntry palette[256];
    for (unsigned i = 0; i < 256; ++i) palette[i] = {BYTE(i), BYTE(i / 2), BYTE(255 - i), 0x80};
    ASSERT_EQ(SaveSurfaceImage(path_.c_str(), 0, surface, palette, nullptr), S_OK);
    const std::vector<BYTE> bmp = Contents(path_);
    ASSERT_EQ(bmp.size(), 1078u + 2 * 4 + 2);
    EXPECT_EQ(bmp[54 + 4 * 9], 255 - 9);
    EXPECT_EQ(std::vector<BYTE>(bmp.begin() + 1078, bmp.begin() + 1082), StoredBytes(surface, 0, 1, 4, 2));
}

// An A8P8 image goes to BMP as P8, which keeps no alpha: each pixel keeps its index, so its colour,
// whatever its own alpha and its entry's; the entries' alphas vary, and some repeat a colour.
TEST_F(Save, AnA8P8SurfaceWithItsPaletteKeepsEveryIndexAndColour)
{
    constexpr UINT kSide = 16;  // every index once
    IDirect3DSurface9* surface = MakeSurface(kSide, kSide, D3DFMT_A8P8, D3DPOOL_SYSTEMMEM);
    INT pitch = 0;
    BYTE* bits = platform::SurfaceStorage(surface, &pitch);
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x) {
            const UINT index = (y * kSide + x) * 7 % 256;
            bits[y * pitch + x * 2] = static_cast<BYTE>(index);
            bits[y * pitch + x * 2 + 1] = static_cast<BYTE>(x * 31 + y * 11);  // its own alpha
        }
    pixelconv::PaletteEntry palette[256];
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned colour = i % 200;  // entries 200 to 255 repeat the colours of 0 to 55
        palette[i] = {BYTE(colour), BYTE(colour * 5), BYTE(255 - colour), BYTE(i * 53)};
    }
    ASSERT_EQ(SaveSurfaceImage(path_.c_str(), 0, surface, palette, nullptr), S_OK);
    const std::vector<BYTE> bmp = Contents(path_);
    ASSERT_EQ(bmp.size(), 1078u + kSide * kSide + 2);
    EXPECT_EQ(bmp[28], 8);
    for (unsigned i = 0; i < 256; ++i)
        EXPECT_EQ(std::vector<BYTE>(bmp.begin() + 54 + 4 * i, bmp.begin() + 58 + 4 * i),
                  (std::vector<BYTE>{palette[i].blue, palette[i].green, palette[i].red, 0}))
            << "entry " << i;
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x)
            EXPECT_EQ(bmp[1078 + (kSide - 1 - y) * kSide + x], bits[y * pitch + x * 2]) << x << ", " << y;
}

// ---- Conversion before writing -------------------------------------------------------------------

// The pixel rows of a BMP of 32 bits per pixel, top row first.
std::vector<std::vector<std::uint32_t>> Pixels32(const std::vector<BYTE>& bmp, UINT width, UINT height)
{
    std::vector<std::vector<std::uint32_t>> rows(height, std::vector<std::uint32_t>(width));
    const std::size_t offset = bmp[10] | bmp[11] << 8;
    EXPECT_EQ(bmp[28], 32);
    EXPECT_EQ(bmp.size(), offset + std::size_t{width} * 4 * height + 2);
    for (UINT y = 0; y < height && bmp.size() >= offset + std::size_t{width} * 4 * height; ++y)
        std::memcpy(rows[y].data(), &bmp[offset + std::size_t{height - 1 - y} * width * 4], width * 4);
    return rows;
}

// A palette surface saved without its palette is converted as a missing palette reads: opaque white.
TEST_F(Save, APaletteSurfaceWithoutItsPaletteIsWrittenOpaqueWhite)
{
    IDirect3DSurface9* surface = MakeSurface(4, 2, D3DFMT_P8, D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(SaveSurfaceImage(path_.c_str(), 0, surface, nullptr, nullptr), S_OK);
    EXPECT_EQ(Pixels32(Contents(path_), 4, 2), std::vector<std::vector<std::uint32_t>>(2, std::vector<std::uint32_t>(4, 0xFFFFFFFF)));
}

// 16-bit channels go to A8R8G8B8 under the ordered-dither thresholds: 0x8000 lies at 127.5 of 255,
// so a pixel takes 128 where its threshold is above 0.4981 and 127 elsewhere; whole 8-bit steps
// (k × 257) keep their value.
TEST_F(Save, SixteenBitChannelsAreDitheredTo8Bits)
{
    IDirect3DSurface9* surface = MakeSurface(5, 5, D3DFMT_A16B16G16R16, D3DPOOL_SYSTEMMEM);
    INT pitch = 0;
    BYTE* bits = platform::SurfaceStorage(surface, &pitch);
    for (UINT y = 0; y < 5; ++y)
        for (UINT x = 0; x < 5; ++x) {
            const std::uint64_t pixel = 0xFFFFull << 48 | std::uint64_t{x * 257} << 32 | std::uint64_t{0x4040} << 16 | 0x8000;
            std::memcpy(bits + y * pitch + x * 8, &pixel, 8);
        }
    ASSERT_EQ(SaveSurfaceImage(path_.c_str(), 0, surface, nullptr, nullptr), S_OK);
    // Even rows run from the left, odd rows from the right, so the pattern turns over between them.
    const BYTE red[5][5] = {{128, 127, 128, 127, 128},
                            {127, 128, 127, 128, 127},
                            {128, 127, 128, 127, 128},
                            {127, 128, 127, 128, 127},
                            {128, 127, 128, 127, 128}};
    const auto rows = Pixels32(Contents(path_), 5, 5);
    for (UINT y = 0; y < 5; ++y)
        for (UINT x = 0; x < 5; ++x)
            EXPECT_EQ(rows[y][x], 0xFF000000u | red[y][x] << 16 | 0x40u << 8 | x) << x << ", " << y;
}

// A format of the BMP list is written from the surface's own bytes.
TEST_F(Save, A2R10G10B10IsWrittenUnchanged)
{
    IDirect3DSurface9* surface = MakeSurface(5, 3, D3DFMT_A2R10G10B10, D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(SaveSurfaceImage(path_.c_str(), 0, surface, nullptr, nullptr), S_OK);
    const std::vector<BYTE> bmp = Contents(path_);
    const std::size_t offset = 14 + 108;
    ASSERT_EQ(bmp.size(), offset + 5 * 4 * 3 + 2);
    for (UINT row = 0; row < 3; ++row)
        EXPECT_EQ(std::vector<BYTE>(bmp.begin() + offset + row * 20, bmp.begin() + offset + (row + 1) * 20),
                  StoredBytes(surface, 0, 2 - row, 20, 3 - row));
}

// Every allocation of a save that converts a render target, made to fail in turn: the allocation's
// failure (E_FAIL where the conversion driver cannot make a codec or its row) and no file, or a
// complete save, and nothing held either way.
TEST_F(Save, EveryAllocationFailureOfAConversionIsReportedOrSurvived)
{
    IDirect3DSurface9* frame = MakeSurface(8, 4, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    ASSERT_EQ(SaveSurfaceImage(path_.c_str(), 0, frame, nullptr, nullptr), S_OK);
    const std::vector<BYTE> expected = Contents(path_);
    const unsigned allocations = platform::CallCount(Call::Allocate);
    for (unsigned nth = 1; nth <= allocations; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        platform::ResetPlatform();
        fs::remove(path_);
        const platform::D3DCensus census = platform::TakeD3DCensus();
        platform::FailAt(Call::Allocate, nth);
        const HRESULT result = SaveSurfaceImage(path_.c_str(), 0, frame, nullptr, nullptr);
        EXPECT_TRUE(result == S_OK || result == E_OUTOFMEMORY || result == E_FAIL) << result;
        if (result == S_OK)
            EXPECT_EQ(Contents(path_), expected);
        else
            EXPECT_FALSE(fs::exists(path_));
        ExpectNothingLeft(census);
    }
}

}  // namespace
