// The texture entry: every level of a texture and of each cube face reaches the DDS file in order,
// the other writers get the top level of the first face as a surface save writes it, and every
// failure releases what it took and keeps the previous file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "device_fixture.h"
#include "imagesave/save_surface.h"
#include "imagesave/save_texture.h"
#include "support/temporary_directory.h"

namespace {

using imagesave::ByteBuffer;
using imagesave::SaveTextureToTarget;
using imagesave::TargetKind;
using imagesave::testing::Field;
using platform::Call;

constexpr DWORD kBmp = 0, kDds = 4;
constexpr std::size_t kHeader = 128;

class SaveTexture : public imagesave::testing::DeviceTest {
protected:
    void TearDown() override
    {
        for (IDirect3DBaseTexture9* texture : owned_) texture->Release();
        DeviceTest::TearDown();
    }

    // Fills every level surface of every face with bytes of its own and returns the packed rows of
    // elements of each, faces outer, levels inner: what a DDS file holds after its header.
    std::vector<BYTE> Fill(IDirect3DBaseTexture9* texture)
    {
        std::vector<BYTE> packed;
        const bool cube = texture->GetType() == D3DRTYPE_CUBETEXTURE;
        for (UINT face = 0; face < (cube ? 6u : 1u); ++face)
            for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
                IDirect3DSurface9* surface = nullptr;
                if (cube)
                    EXPECT_EQ(static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(
                                  static_cast<D3DCUBEMAP_FACES>(face), level, &surface),
                              S_OK);
                else
                    EXPECT_EQ(static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(level, &surface), S_OK);
                D3DSURFACE_DESC desc{};
                surface->GetDesc(&desc);
                const FormatStorage& layout = *FindFormatStorage(desc.Format);
                const UINT rowBytes = (desc.Width + layout.blockWidth - 1) / layout.blockWidth * layout.bytesPerBlock;
                const UINT rows = (desc.Height + layout.blockHeight - 1) / layout.blockHeight;
                INT pitch = 0;
                BYTE* bits = platform::SurfaceStorage(surface, &pitch);
                for (UINT row = 0; row < rows; ++row)
                    for (UINT i = 0; i < rowBytes; ++i) bits[row * pitch + i] = static_cast<BYTE>(face * 50 + level * 13 + row * 7 + i);
                const std::vector<BYTE> stored = StoredBytes(surface, 0, 0, rowBytes, rows);
                packed.insert(packed.end(), stored.begin(), stored.end());
                surface->Release();
            }
        return packed;
    }

    IDirect3DTexture9* MakeTexture(UINT width, UINT height, UINT levels, D3DFORMAT format, D3DPOOL pool, DWORD usage = 0)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr), S_OK);
        owned_.push_back(texture);
        return texture;
    }
    IDirect3DCubeTexture9* MakeCube(UINT edge, UINT levels, D3DFORMAT format, D3DPOOL pool, DWORD usage = 0)
    {
        IDirect3DCubeTexture9* texture = nullptr;
        EXPECT_EQ(device_->CreateCubeTexture(edge, levels, usage, format, pool, &texture, nullptr), S_OK);
        owned_.push_back(texture);
        return texture;
    }

    // The file that a save to memory produces, after checking the save's result.
    static std::vector<BYTE> SaveToMemory(IDirect3DBaseTexture9* texture, DWORD code, HRESULT expected = S_OK)
    {
        ByteBuffer* buffer = nullptr;
        EXPECT_EQ(SaveTextureToTarget(&buffer, code, texture, nullptr, TargetKind::MemoryBuffer), expected);
        if (buffer == nullptr) return {};
        const auto* bytes = static_cast<const BYTE*>(buffer->GetData());
        std::vector<BYTE> file(bytes, bytes + buffer->GetSize());
        buffer->Release();
        return file;
    }

    std::vector<IDirect3DBaseTexture9*> owned_;
};

// Managed and default-pool textures (the latter read through copies), block and pixel formats:
// the level and face counts in the header, and every level's elements after it in order.
TEST_F(SaveTexture, EveryLevelOfEveryFaceReachesTheDdsFile)
{
    struct Case {
        const char* what;
        bool cube;
        UINT size, levels;
        D3DFORMAT format;
        D3DPOOL pool;
        DWORD usage;
        UINT expectedLevels;
        DWORD caps2;
    } cases[] = {
        {"texture, whole chain", false, 16, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 5, 0},
        {"texture of blocks, three levels", false, 8, 3, D3DFMT_DXT5, D3DPOOL_SYSTEMMEM, 0, 3, 0},
        {"render-target texture", false, 8, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, 4, 0},
        {"cube of blocks, whole chain", true, 8, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, 0, 4, 0xFE00},
        {"render-target cube", true, 4, 2, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, 2, 0xFE00},
        {"cube of pairs, one level", true, 6, 1, D3DFMT_YUY2, D3DPOOL_SCRATCH, 0, 1, 0xFE00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DBaseTexture9* texture = c.cube ? static_cast<IDirect3DBaseTexture9*>(MakeCube(c.size, c.levels, c.format, c.pool, c.usage))
                                                : MakeTexture(c.size, c.size, c.levels, c.format, c.pool, c.usage);
        ASSERT_NE(texture, nullptr);
        const std::vector<BYTE> data = Fill(texture);
        const std::vector<BYTE> file = SaveToMemory(texture, kDds);
        ASSERT_EQ(file.size(), kHeader + data.size());
        EXPECT_EQ(Field(file, 12, 4), c.size);
        EXPECT_EQ(Field(file, 16, 4), c.size);
        EXPECT_EQ(Field(file, 28, 4), c.expectedLevels > 1 ? c.expectedLevels : 0u);
        EXPECT_EQ(Field(file, 84, 4), c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT5 || c.format == D3DFMT_YUY2 ? DWORD(c.format) : 0u);
        EXPECT_EQ(Field(file, 112, 4), c.caps2);
        EXPECT_TRUE(std::vector<BYTE>(file.begin() + kHeader, file.end()) == data);
        EXPECT_EQ(platform::TakeD3DCensus().lockedSurfaces, 0u);
    }
}

// The other writers receive only the top level of the first face, which alone is read back: the
// file is the one a save of that surface writes.
TEST_F(SaveTexture, OtherWritersGetTheTopLevelOfTheFirstFace)
{
    IDirect3DCubeTexture9* cube = MakeCube(8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    Fill(cube);
    platform::ResetPlatform();
    const std::vector<BYTE> file = SaveToMemory(cube, kBmp);
    EXPECT_EQ(platform::CallCount(Call::GetCubeMapSurface), 1u);
    IDirect3DSurface9* positiveX = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &positiveX), S_OK);
    ByteBuffer* buffer = nullptr;
    ASSERT_EQ(imagesave::SaveSurfaceToTarget(&buffer, kBmp, positiveX, nullptr, nullptr, TargetKind::MemoryBuffer), S_OK);
    const auto* bytes = static_cast<const BYTE*>(buffer->GetData());
    EXPECT_TRUE(file == std::vector<BYTE>(bytes, bytes + buffer->GetSize()));
    buffer->Release();
    positiveX->Release();
}

TEST_F(SaveTexture, RefusalsAndTheDeviceCheck)
{
    IDirect3DTexture9* texture = MakeTexture(4, 4, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    ByteBuffer* buffer = nullptr;
    EXPECT_EQ(SaveTextureToTarget(nullptr, kDds, texture, nullptr, TargetKind::MemoryBuffer), D3DERR_INVALIDCALL);
    EXPECT_EQ(SaveTextureToTarget(&buffer, kDds, nullptr, nullptr, TargetKind::MemoryBuffer), D3DERR_INVALIDCALL);
    EXPECT_EQ(SaveTextureToTarget(&buffer, 5, texture, nullptr, TargetKind::MemoryBuffer), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer, nullptr);

    platform::SetDeviceLost(device_, true);
    SaveToMemory(texture, kDds, D3DERR_DEVICELOST);
    platform::SetDeviceLost(device_, false);
    IDirect3DTexture9* managed = MakeTexture(4, 4, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED);
    platform::ResetPlatform();
    SaveToMemory(managed, kDds);
    EXPECT_EQ(platform::CallCount(Call::TestCooperativeLevel), 0u) << "only default-pool textures are checked";
}

// A surface that cannot be had, each allocation failing in turn, and file writes failing first and
// in the middle: the failure's result, the previous file kept, and (the fixture checks) every
// Direct3D reference and lock given back.
TEST_F(SaveTexture, EveryFailureReleasesWhatItTookAndKeepsThePreviousFile)
{
    IDirect3DCubeTexture9* cube = MakeCube(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    Fill(cube);
    const testsupport::TemporaryDirectory directory;
    const std::string path = directory.PathOf("cube.dds");
    platform::ResetPlatform();
    ASSERT_EQ(imagesave::SaveTextureImage(path.c_str(), kDds, cube, nullptr), S_OK);
    const std::string good = testsupport::ReadFile(path);
    const unsigned allocations = platform::CallCount(Call::Allocate);
    const unsigned writes = platform::CallCount(Call::WriteFile);
    ASSERT_GE(writes, 3u);

    struct Case {
        std::string what;
        Call call;
        unsigned nth;
        HRESULT expected;  // 0: E_OUTOFMEMORY, or S_OK for an allocation that the save survives
    };
    std::vector<Case> cases = {
        {"first face surface", Call::GetCubeMapSurface, 1, D3DERR_INVALIDCALL},
        {"a surface of the fourth face", Call::GetCubeMapSurface, 3 * 7 + 2, D3DERR_INVALIDCALL},
        {"a copy texture", Call::CreateTexture, 9, E_OUTOFMEMORY},
        {"first file write", Call::WriteFile, 1, E_FAIL},
        {"middle file write", Call::WriteFile, writes / 2 + 1, E_FAIL},
    };
    for (unsigned nth = 1; nth <= allocations; ++nth) cases.push_back({"allocation " + std::to_string(nth), Call::Allocate, nth, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(path, "earlier content");
        platform::ResetPlatform();
        platform::FailAt(c.call, c.nth);
        const HRESULT result = imagesave::SaveTextureImage(path.c_str(), kDds, cube, nullptr);
        if (c.expected == 0)
            EXPECT_TRUE(result == S_OK || result == E_OUTOFMEMORY) << std::hex << result;
        else
            EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(testsupport::ReadFile(path) == (result == S_OK ? good : "earlier content"));
        EXPECT_EQ(directory.Names(), std::vector<std::string>{"cube.dds"});
        EXPECT_EQ(platform::OpenFileHandles(), 0u);
        EXPECT_EQ(platform::TakeD3DCensus().lockedSurfaces, 0u);
    }
    platform::ResetPlatform();
}

}  // namespace
