// A software device for the read-back and save tests, surfaces filled with recognisable bytes, and
// the check that every test leaves the Direct3D objects as it found them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/d3d_formats.h"
#include "platform/testing.h"
#include "runtime/testing.h"

namespace imagesave::testing {

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        runtime::testing::ResetSwitchState();  // the mute looks for the runtime's functions afresh
        platform::SetModuleState("d3d9.dll", platform::ModuleState::Loaded);
        before_ = platform::TakeD3DCensus();
        ASSERT_EQ(platform::CreateSoftwareDevice({64, 32, D3DFMT_X8R8G8B8}, &device_), S_OK);
    }
    void TearDown() override
    {
        for (IDirect3DSurface9* surface : surfaces_) surface->Release();
        for (IDirect3DTexture9* texture : textures_) texture->Release();
        EXPECT_EQ(device_->Release(), 0u);
        EXPECT_EQ(platform::TakeD3DCensus(), before_);
    }

    // Level `level` of a new texture, filled with bytes that differ from pixel to pixel (through the
    // device's own storage, so that unlockable surfaces can be filled too). Owned by the fixture.
    IDirect3DSurface9* MakeSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage = 0,
                                   UINT levels = 1, UINT level = 0)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr), S_OK);
        if (texture == nullptr) return nullptr;
        textures_.push_back(texture);
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(level, &surface), S_OK);
        surfaces_.push_back(surface);
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        const FormatStorage* layout = FindFormatStorage(format);
        INT pitch = 0;
        BYTE* bits = platform::SurfaceStorage(surface, &pitch);
        const UINT rowBytes = (desc.Width + layout->blockWidth - 1) / layout->blockWidth * layout->bytesPerBlock;
        const UINT rows = (desc.Height + layout->blockHeight - 1) / layout->blockHeight;
        for (UINT row = 0; row < rows; ++row)
            for (UINT i = 0; i < rowBytes; ++i) bits[row * pitch + i] = static_cast<BYTE>(row * 31 + i * 7 + 1);
        return surface;
    }

    // The bytes of rows [top, bottom) and byte columns [left, right) of the surface's storage.
    static std::vector<BYTE> StoredBytes(IDirect3DSurface9* surface, UINT left, UINT top, UINT right, UINT bottom)
    {
        INT pitch = 0;
        const BYTE* bits = platform::SurfaceStorage(surface, &pitch);
        std::vector<BYTE> bytes;
        for (UINT row = top; row < bottom; ++row) bytes.insert(bytes.end(), bits + row * pitch + left, bits + row * pitch + right);
        return bytes;
    }

    platform::D3DCensus before_;
    IDirect3DDevice9* device_ = nullptr;
    std::vector<IDirect3DTexture9*> textures_;
    std::vector<IDirect3DSurface9*> surfaces_;
};

}  // namespace imagesave::testing
