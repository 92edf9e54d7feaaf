// The read-back: rectangles, direct locks, lock rectangles aligned to blocks and pairs, the copy
// path with its level shift and its render-target road, the mute around the expected failures, and
// what is held after each failure.
#include <gtest/gtest.h>

#include <cstring>

#include "device_fixture.h"
#include "imagesave/surface_readback.h"
#include "runtime/testing.h"

namespace {

using imagesave::CopyPath;
using imagesave::ReadAccess;
using imagesave::SurfaceLock;
using pixelconv::ConversionRegion;
using pixelconv::PixelBox;
using platform::Call;
using platform::MuteCall;

// Compares the boxes byte for byte, so every field must agree, the depth pair included.
bool SameBox(const PixelBox& a, const PixelBox& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Takes the device, MakeSurface, StoredBytes and the census checks from DeviceTest without adding
// anything.
class ReadBack : public imagesave::testing::DeviceTest {};

TEST_F(ReadBack, ALockableSurfaceIsReadInPlace)
{
    IDirect3DSurface9* surface = MakeSurface(10, 6, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    INT pitch = 0;
    BYTE* storage = platform::SurfaceStorage(surface, &pitch);
    const pixelconv::PaletteEntry palette[256] = {};
    const RECT whole{0, 0, 10, 6};
    // Passing no rectangle and passing one that covers the whole surface must give the same
    // region: both lock without a rectangle, so the data starts at the surface's own storage.
    for (const RECT* rect : std::initializer_list<const RECT*>{nullptr, &whole}) {
        SurfaceLock lock;
        ConversionRegion region{};
        ASSERT_EQ(lock.ReadSurface(&region, surface, palette, rect, 0xFF00FF00, ReadAccess), S_OK);
        EXPECT_EQ(region.data, storage);  // whole: locked without a rectangle
        EXPECT_EQ(region.format, DWORD{D3DFMT_X8R8G8B8});
        EXPECT_EQ(region.rowPitch, static_cast<UINT>(pitch));
        // The fixture's pitch is wider than 10 pixels × 4 bytes = 40, so this shows the region
        // carries the lock's pitch and not a packed row width.
        EXPECT_GT(region.rowPitch, 40u);
        EXPECT_EQ(region.slicePitch, 0u);
        // Both boxes span the whole 10 × 6 surface, with depth 0 to 1: a single slice.
        EXPECT_TRUE(SameBox(region.imageBox, {0, 0, 10, 6, 0, 1}));
        EXPECT_TRUE(SameBox(region.box, {0, 0, 10, 6, 0, 1}));
        // With no rectangle-specific settings, the read dithers and is neither diffuse nor sRGB.
        EXPECT_EQ(region.dither, 1u);
        EXPECT_EQ(region.diffuse | region.srgb, 0u);
        // The colour key and the palette pointer pass through to the region untouched.
        EXPECT_EQ(region.colorKey, 0xFF00FF00u);
        EXPECT_EQ(region.palette, palette);
        EXPECT_EQ(lock.surface, surface);
        EXPECT_EQ(lock.accessFlags, ReadAccess);
        EXPECT_EQ(lock.copySurface, nullptr);
        // The lock is held from ReadSurface until Release, which unlocks and clears the surface
        // member.
        EXPECT_TRUE(platform::SurfaceIsLocked(surface));
        // No copy texture is made on the direct path.
        EXPECT_EQ(platform::CallCount(Call::CreateTexture), 1u);  // the fixture's own
        lock.Release();
        EXPECT_FALSE(platform::SurfaceIsLocked(surface));
        EXPECT_EQ(lock.surface, nullptr);
    }
    // The direct lock is muted, and nothing else is.
    EXPECT_EQ(platform::MuteCalls(), (std::vector<MuteCall>{{"d3d9.dll", 1}, {"d3d9.dll", 0},
                                                            {"d3d9.dll", 1}, {"d3d9.dll", 0}}));
}

// Each rectangle is widened to whole blocks or pairs before the lock. The region's box then places
// the caller's rectangle inside that lock.
TEST_F(ReadBack, PartialReadsLockAlignedRectangles)
{
    struct Case {
        const char* what;
        D3DFORMAT format;
        UINT width, height;
        RECT rect;
        // The aligned corner of the lock. Example, DXT1 {5, 5, 9, 9}: 4 × 4 blocks put it at (4,
        // 4), so the box is {1, 1, 5, 5}.
        UINT lockLeft, lockTop;  // in pixels
        // For YUY2 {3, 1, 7, 2}, pairs are two pixels wide, so the lock starts at column 2 and the
        // box is {1, 0, 5, 1}. For DXT3 {1, 1, 7, 7} on 8 × 8, the aligned rectangle is the whole
        // surface.
        PixelBox box;
    } cases[] = {
        {"plain", D3DFMT_R5G6B5, 10, 6, {3, 1, 7, 5}, 3, 1, {0, 0, 4, 4, 0, 1}},
        {"empty width", D3DFMT_R5G6B5, 10, 6, {4, 2, 4, 5}, 4, 2, {0, 0, 0, 3, 0, 1}},
        {"blocks", D3DFMT_DXT1, 16, 16, {5, 5, 9, 9}, 4, 4, {1, 1, 5, 5, 0, 1}},
        {"blocks at the edge", D3DFMT_DXT5, 16, 8, {13, 1, 16, 8}, 12, 0, {1, 1, 4, 8, 0, 1}},
        {"blocks covering everything", D3DFMT_DXT3, 8, 8, {1, 1, 7, 7}, 0, 0, {1, 1, 7, 7, 0, 1}},
        {"pairs", D3DFMT_YUY2, 10, 4, {3, 1, 7, 2}, 2, 1, {1, 0, 5, 1, 0, 1}},
        {"pairs to the edge", D3DFMT_G8R8_G8B8, 9, 4, {5, 0, 9, 4}, 4, 0, {1, 0, 5, 4, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DSurface9* surface = MakeSurface(c.width, c.height, c.format, D3DPOOL_SYSTEMMEM);
        const FormatStorage* layout = FindFormatStorage(c.format);
        INT pitch = 0;
        BYTE* storage = platform::SurfaceStorage(surface, &pitch);
        SurfaceLock lock;
        ConversionRegion region{};
        ASSERT_EQ(lock.ReadSurface(&region, surface, nullptr, &c.rect, 0, ReadAccess), S_OK);
        // Expected start: the block row times the pitch, plus the block column times
        // bytesPerBlock. For DXT1 at (4, 4) that is one pitch down and one 8-byte block across.
        EXPECT_EQ(region.data, storage + c.lockTop / layout->blockHeight * pitch +
                                   c.lockLeft / layout->blockWidth * layout->bytesPerBlock);
        EXPECT_TRUE(SameBox(region.box, c.box)) << region.box.left << "," << region.box.top << ","
                                                << region.box.right << "," << region.box.bottom;
        // Whatever the rectangle, imageBox always describes the full surface.
        EXPECT_TRUE(SameBox(region.imageBox, {0, 0, c.width, c.height, 0, 1}));
    }
}

TEST_F(ReadBack, RectanglesOutsideTheSurfaceOrInvertedAreRefused)
{
    IDirect3DSurface9* surface = MakeSurface(10, 6, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    // Negative edges, right or bottom past the surface, and left after right or top after bottom,
    // in that order.
    const RECT bad[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 11, 6}, {0, 0, 10, 7},
                        {6, 0, 5, 6},  {0, 4, 10, 3}, {0, 0, -1, 6}};
    // Taken once, then compared after every refusal: a refused rectangle must hold no reference
    // and no lock.
    const platform::D3DCensus census = platform::TakeD3DCensus();
    for (const RECT& rect : bad) {
        SurfaceLock lock;
        ConversionRegion region{};
        EXPECT_EQ(lock.ReadSurface(&region, surface, nullptr, &rect, 0, ReadAccess), D3DERR_INVALIDCALL)
            << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
        EXPECT_EQ(lock.surface, nullptr);
        EXPECT_EQ(platform::TakeD3DCensus(), census);
    }
    // Every refusal comes before any lock is tried.
    EXPECT_EQ(platform::CallCount(Call::LockRect), 0u);
}

// The host's frame: a render target in the default pool. The lock and the lock-to-lock copy are
// refused (muted), the device copies it into a lockable render target, and the system-memory copy
// is locked read-only.
TEST_F(ReadBack, ARenderTargetIsReadThroughTheWholeCopyPath)
{
    IDirect3DSurface9* frame = MakeSurface(12, 5, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    const platform::D3DCensus census = platform::TakeD3DCensus();
    SurfaceLock lock;
    ConversionRegion region{};
    ASSERT_EQ(lock.ReadSurface(&region, frame, nullptr, nullptr, 0, ReadAccess), S_OK);
    // The copy path adds CopyPath to the access flags, so Release knows to undo the copies as
    // well.
    EXPECT_EQ(lock.accessFlags, ReadAccess | CopyPath);
    // The lock still names the frame, while the data comes from the system-memory copy.
    EXPECT_EQ(lock.surface, frame);
    ASSERT_NE(lock.copySurface, nullptr);
    ASSERT_NE(lock.copyTexture, nullptr);
    // The lock keeps a reference to the device; the census at the end shows that it is given back.
    EXPECT_EQ(lock.copyDevice, device_);
    EXPECT_TRUE(platform::SurfaceIsLocked(lock.copySurface));
    D3DSURFACE_DESC desc{};
    lock.copySurface->GetDesc(&desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    // One lockable render target and one device copy into it make up the render-target road.
    EXPECT_EQ(platform::CallCount(Call::CreateRenderTarget), 1u);
    EXPECT_EQ(platform::CallCount(Call::StretchRect), 1u);
    // Two muted pairs: one for the refused direct lock and one for the refused lock-to-lock copy.
    EXPECT_EQ(platform::MuteCalls(), (std::vector<MuteCall>{{"d3d9.dll", 1}, {"d3d9.dll", 0},
                                                            {"d3d9.dll", 1}, {"d3d9.dll", 0}}));

    // Every pixel arrived.
    const BYTE* copy = static_cast<const BYTE*>(region.data);
    // Each row is 12 pixels × 4 bytes = 48 bytes. It is read at the copy's pitch and compared with
    // the frame's stored row.
    for (UINT row = 0; row < 5; ++row)
        EXPECT_EQ(std::vector<BYTE>(copy + row * region.rowPitch, copy + row * region.rowPitch + 48),
                  StoredBytes(frame, 0, row, 48, row + 1))
            << "row " << row;

    lock.Release();
    // Compared against the census taken before the read.
    EXPECT_EQ(platform::TakeD3DCensus(), census);  // the copies, the device reference and the lock are gone
}

TEST_F(ReadBack, ALockableCopyIsTakenWhenTheDirectLockIsRefused)
{
    // Only the first lock, the direct one, is refused. The copy's locks succeed.
    IDirect3DSurface9* surface = MakeSurface(8, 8, D3DFMT_R5G6B5, D3DPOOL_SCRATCH);
    platform::FailAt(Call::LockRect, 1);
    SurfaceLock lock;
    ConversionRegion region{};
    ASSERT_EQ(lock.ReadSurface(&region, surface, nullptr, nullptr, 0, ReadAccess), S_OK);
    ASSERT_NE(lock.copySurface, nullptr);
    D3DSURFACE_DESC desc{};
    lock.copySurface->GetDesc(&desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_SCRATCH);  // a scratch surface is copied to scratch memory
    EXPECT_EQ(platform::CallCount(Call::CreateRenderTarget), 0u);
    // 16 bytes is the first row: 8 pixels × 2 bytes of R5G6B5.
    EXPECT_EQ(std::memcmp(region.data, platform::SurfaceStorage(surface, nullptr), 16), 0);
}

// A 6 × 6 block surface that cannot be locked goes up one level: a 12 × 12 texture of two levels,
// level 1 read. Its lock-to-lock copy failing ends the read-back; block formats never take the
// render-target road.
TEST_F(ReadBack, BlockSurfacesOfOddSizesAreCopiedIntoALevelOfALargerTexture)
{
    // The level-1 surface of a two-level 12 × 12 DXT1 texture, which makes it 6 × 6.
    IDirect3DSurface9* readable = MakeSurface(12, 12, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, 0, 2, 1);
    platform::FailAt(Call::LockRect, 1);  // the direct lock
    {
        SurfaceLock lock;
        ConversionRegion region{};
        ASSERT_EQ(lock.ReadSurface(&region, readable, nullptr, nullptr, 0, ReadAccess), S_OK);
        ASSERT_NE(lock.copyTexture, nullptr);
        // The copy texture mirrors the source chain: two levels, with a 12 × 12 top, so that its
        // level 1 matches the 6 × 6 source.
        EXPECT_EQ(lock.copyTexture->GetLevelCount(), 2u);
        D3DSURFACE_DESC top{};
        lock.copyTexture->GetLevelDesc(0, &top);
        EXPECT_EQ(top.Width, 12u);
        EXPECT_EQ(top.Height, 12u);
        // The box covers the 6 × 6 level, not the 12 × 12 top.
        EXPECT_TRUE(SameBox(region.box, {0, 0, 6, 6, 0, 1}));
        // Two rows of 6 / 4 rounded up = 2 blocks of 8 bytes.
        const BYTE* copy = static_cast<const BYTE*>(region.data);
        EXPECT_EQ(std::vector<BYTE>(copy, copy + 16), StoredBytes(readable, 0, 0, 16, 1));
        EXPECT_EQ(std::vector<BYTE>(copy + region.rowPitch, copy + region.rowPitch + 16),
                  StoredBytes(readable, 0, 1, 16, 2));
    }

    // In the default pool the lock-to-lock copy is refused too. For a block format that ends the
    // read-back with D3DERR_INVALIDCALL.
    IDirect3DSurface9* unreadable = MakeSurface(12, 12, D3DFMT_DXT1, D3DPOOL_DEFAULT, 0, 2, 1);
    const platform::D3DCensus census = platform::TakeD3DCensus();
    SurfaceLock lock;
    ConversionRegion region{};
    EXPECT_EQ(lock.ReadSurface(&region, unreadable, nullptr, nullptr, 0, ReadAccess), D3DERR_INVALIDCALL);
    EXPECT_EQ(platform::CallCount(Call::CreateRenderTarget), 0u);
    EXPECT_EQ(lock.copyTexture, nullptr);
    // The copy texture made along the way has been released.
    EXPECT_EQ(platform::TakeD3DCensus(), census);
}

TEST_F(ReadBack, CopyPathFailuresReleaseTheCopies)
{
    struct Case {
        const char* what;
        Call call;
        unsigned nth;
        // How many calls in a row fail, starting from the nth.
        unsigned times;
        HRESULT expected;
    } cases[] = {
        {"copy texture not created", Call::CreateTexture, 1, 1, E_OUTOFMEMORY},
        {"copy level not taken", Call::GetSurfaceLevel, 1, 1, D3DERR_INVALIDCALL},
        {"render target not created", Call::CreateRenderTarget, 1, 1, D3DERR_OUTOFVIDEOMEMORY},
        {"device copy refused", Call::StretchRect, 1, 1, D3DERR_INVALIDCALL},
        // Locks: 1 direct (refused anyway), 2 the muted copy's source (refused anyway), 3 and 4 the
        // render target and the copy in the last copy.
        {"last copy's source lock refused", Call::LockRect, 3, 1, D3DERR_INVALIDCALL},
        {"last copy's destination lock refused", Call::LockRect, 4, 1, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the call counts so that each case's nth is counted from its own start.
        platform::ResetPlatform();
        IDirect3DSurface9* frame = MakeSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
        const platform::D3DCensus census = platform::TakeD3DCensus();
        platform::FailAt(c.call, c.nth, c.times);
        SurfaceLock lock;
        ConversionRegion region{};
        EXPECT_EQ(lock.ReadSurface(&region, frame, nullptr, nullptr, 0, ReadAccess), c.expected);
        // On every failure all four members return to null, and the census matches: nothing from
        // the copy path is kept.
        EXPECT_EQ(lock.copySurface, nullptr);
        EXPECT_EQ(lock.copyTexture, nullptr);
        EXPECT_EQ(lock.copyDevice, nullptr);
        EXPECT_EQ(lock.surface, nullptr);
        EXPECT_EQ(platform::TakeD3DCensus(), census);
    }
}

// The lock of the copy itself refused: that failure, and the copies released without an unlock of
// what was never locked.
TEST_F(ReadBack, ARefusedLockOfTheCopyReleasesTheCopiesWithoutUnlocking)
{
    IDirect3DSurface9* frame = MakeSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    const platform::D3DCensus census = platform::TakeD3DCensus();
    // The fifth lock is the one of the system-memory copy, after the four counted in the previous
    // test. Its own error must come back unchanged.
    platform::FailAt(Call::LockRect, 5, 1, D3DERR_NOTAVAILABLE);
    SurfaceLock lock;
    ConversionRegion region{};
    EXPECT_EQ(lock.ReadSurface(&region, frame, nullptr, nullptr, 0, ReadAccess), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(lock.copySurface, nullptr);
    EXPECT_EQ(lock.surface, nullptr);
    // Release on a lock that holds nothing leaves the census as it was.
    lock.Release();
    EXPECT_EQ(platform::TakeD3DCensus(), census) << "nothing held, nothing unlocked that was not locked";
}

TEST_F(ReadBack, CopySurfaceByLockCopiesRowsAtEachSidesPitch)
{
    // R8G8B8 at 9 pixels gives 27-byte rows, so the rows are copied at each side's own pitch
    // rather than as one block.
    IDirect3DSurface9* source = MakeSurface(9, 7, D3DFMT_R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* destination = MakeSurface(9, 7, D3DFMT_R8G8B8, D3DPOOL_SCRATCH);
    // Zeroing the destination's start shows that the copy really writes it.
    std::memset(platform::SurfaceStorage(destination, nullptr), 0, 8);
    ASSERT_EQ(imagesave::CopySurfaceByLock(source, destination), S_OK);
    EXPECT_EQ(StoredBytes(destination, 0, 0, 27, 7), StoredBytes(source, 0, 0, 27, 7));
    EXPECT_FALSE(platform::SurfaceIsLocked(source));
    EXPECT_FALSE(platform::SurfaceIsLocked(destination));

    // The second lock is the destination's. Its error is returned, and the source must be unlocked
    // again.
    platform::FailAt(Call::LockRect, 2, 1, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(imagesave::CopySurfaceByLock(source, destination), D3DERR_NOTAVAILABLE);
    EXPECT_FALSE(platform::SurfaceIsLocked(source));  // the source is unlocked again
}

TEST_F(ReadBack, NoMuteWhileTheSwitchSaysSo)
{
    // Sets the switch that turns muting off.
    platform::RegistrySetDword("Software\\Vuvedevur\\Direct3D", "D3ADDoNotMute", 1);
    // Clears the cached switch state so the registry value is read afresh by this read-back.
    runtime::testing::ResetSwitchState();
    IDirect3DSurface9* frame = MakeSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    SurfaceLock lock;
    ConversionRegion region{};
    ASSERT_EQ(lock.ReadSurface(&region, frame, nullptr, nullptr, 0, ReadAccess), S_OK);
    // With the switch on, the copy path runs without any mute call.
    EXPECT_TRUE(platform::MuteCalls().empty());
    lock.Release();
    // Clears the switch state again so the setting read here does not stay for later tests.
    runtime::testing::ResetSwitchState();
}

}  // namespace
