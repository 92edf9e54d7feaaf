// The software device behaves as the read-back relies on: who may lock, pitches, levels, copies,
// clears, injected faults and the census of objects and references.
#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d_formats.h"
#include "platform/testing.h"

namespace {

using platform::Call;

// Fixture for the device tests. Each test gets a fresh 64 × 32 X8R8G8B8 device and must release
// and unlock everything it makes, because TearDown compares the census with the one taken before
// the device existed.
class SoftwareDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting first clears call counts and injected faults, so counts seen by a test start
        // from this device's creation.
        platform::ResetPlatform();
        // This baseline is taken before the device exists. The device's own objects must therefore
        // be gone by TearDown for the two censuses to match.
        before_ = platform::TakeD3DCensus();
        ASSERT_EQ(platform::CreateSoftwareDevice({64, 32, D3DFMT_X8R8G8B8}, &device_), S_OK);
    }
    void TearDown() override
    {
        // A count of 0 means no test left a reference to the device, for example from GetDevice,
        // GetRenderTarget or QueryInterface.
        EXPECT_EQ(device_->Release(), 0u);
        EXPECT_EQ(platform::TakeD3DCensus(), before_);
    }

    // Uses EXPECT rather than ASSERT because an ASSERT can only appear in a function returning
    // void. A failed creation is recorded and the texture returned stays null.
    IDirect3DTexture9* MakeTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(w, h, levels, usage, format, pool, &texture, nullptr), S_OK);
        return texture;
    }

    // The surface comes back with a reference the caller must release. Otherwise TearDown's census
    // shows it.
    static IDirect3DSurface9* Level(IDirect3DTexture9* texture, UINT level)
    {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(level, &surface), S_OK);
        return surface;
    }

    platform::D3DCensus before_;
    IDirect3DDevice9* device_ = nullptr;
};

// One row of the lock table: the usage and pool a texture is created with, and whether its level 0
// may be locked.
struct LockCase {
    const char* what;
    DWORD usage;
    D3DPOOL pool;
    bool lockable;
};

TEST_F(SoftwareDevice, LocksWhatTheRuntimeLetsLock)
{
    const LockCase cases[] = {
        {"render-target texture, default pool", D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, false},
        {"plain texture, default pool", 0, D3DPOOL_DEFAULT, false},
        {"dynamic texture, default pool", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true},
        {"system memory", 0, D3DPOOL_SYSTEMMEM, true},
        {"scratch", 0, D3DPOOL_SCRATCH, true},
        {"managed", 0, D3DPOOL_MANAGED, true},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DTexture9* texture = MakeTexture(16, 8, 1, c.usage, D3DFMT_A8R8G8B8, c.pool);
        IDirect3DSurface9* surface = Level(texture, 0);
        D3DLOCKED_RECT locked{};
        // Read-only with NOSYSLOCK, the mildest lock, so that a refusal here comes from the pool
        // and usage alone.
        const HRESULT result = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK);
        EXPECT_EQ(result, c.lockable ? S_OK : D3DERR_INVALIDCALL);
        if (c.lockable) {
            // 16 pixels × 4 bytes = 64. A pitch equal to the row width would hide code that steps
            // rows by width instead of pitch.
            EXPECT_GT(locked.Pitch, 16 * 4) << "the pitch must exceed the row so that pitch mistakes show";
            EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "locking a locked surface";
            EXPECT_EQ(surface->UnlockRect(), S_OK);
        } else {
            // A refused lock leaves the zero-initialised pBits untouched.
            EXPECT_EQ(locked.pBits, nullptr);
        }
        // Read just before the deliberate unlock of a surface that is not locked, so the census
        // can be seen to count exactly one more.
        const unsigned strayUnlocks = platform::TakeD3DCensus().strayUnlocks;
        EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL) << "nothing left to unlock";
        EXPECT_EQ(platform::TakeD3DCensus().strayUnlocks, strayUnlocks + 1) << "the census counts it";
        surface->Release();
        texture->Release();
    }
    // The six stray unlocks made on purpose above are folded into the baseline so TearDown's
    // census comparison still holds.
    before_.strayUnlocks = platform::TakeD3DCensus().strayUnlocks;  // the ones asked for above
}

TEST_F(SoftwareDevice, RenderTargetsLockOnlyWhenCreatedLockable)
{
    // The lockable argument of CreateRenderTarget alone decides whether LockRect succeeds.
    for (BOOL lockable : {FALSE, TRUE}) {
        IDirect3DSurface9* target = nullptr;
        ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, lockable, &target, nullptr), S_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(target->LockRect(&locked, nullptr, 0), lockable ? S_OK : D3DERR_INVALIDCALL);
        if (lockable) target->UnlockRect();
        target->Release();
    }
}

TEST_F(SoftwareDevice, RenderTargetsTakeOnlyFormatsThatCanBeRendered)
{
    // Block, pair, depth, signed and A4L4 formats cannot be render targets. A refusal also leaves
    // the output pointer null.
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_YUY2, D3DFMT_D24S8, D3DFMT_V8U8, D3DFMT_A4L4}) {
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(device_->CreateRenderTarget(8, 8, format, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(target, nullptr);
    }
    // The host renders floating-point frames with its own writes.
    for (D3DFORMAT format : {D3DFMT_R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}) {
        IDirect3DSurface9* target = nullptr;
        EXPECT_EQ(device_->CreateRenderTarget(8, 8, format, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr), S_OK);
        if (target != nullptr) target->Release();
    }
}

TEST_F(SoftwareDevice, TexturesHaveHalvingLevels)
{
    // A level count of 0 asks for the whole chain. Each step halves both sides, rounding down and
    // never below 1: 12×5, 6×2, 3×1, 1×1, which is four levels.
    IDirect3DTexture9* texture = MakeTexture(12, 5, 0, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    const UINT widths[] = {12, 6, 3, 1};
    const UINT heights[] = {5, 2, 1, 1};
    for (UINT level = 0; level < 4; ++level) {
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), S_OK);
        EXPECT_EQ(desc.Width, widths[level]);
        EXPECT_EQ(desc.Height, heights[level]);
        EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
        EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    }
    IDirect3DSurface9* surface = nullptr;
    // Level 4 is past the chain and is refused with a null surface.
    EXPECT_EQ(texture->GetSurfaceLevel(4, &surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
    IDirect3DTexture9* tooMany = nullptr;
    // Five levels cannot be had from 12 × 5, so creation is refused.
    EXPECT_EQ(device_->CreateTexture(12, 5, 5, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &tooMany, nullptr), D3DERR_INVALIDCALL);
    texture->Release();
}

// Six faces of the same halving levels, each face's surfaces its own memory; a surface handed out
// keeps its cube alive, and each object names its own type.
TEST_F(SoftwareDevice, CubeTexturesHaveSixFacesOfHalvingLevels)
{
    // Baseline for the live-object count checked after the cube is built.
    const unsigned live = platform::TakeD3DCensus().liveObjects;
    IDirect3DCubeTexture9* cube = nullptr;
    // Side 8 with a full chain gives 8, 4, 2 and 1, that is four levels per face.
    ASSERT_EQ(device_->CreateCubeTexture(8, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &cube, nullptr), S_OK);
    EXPECT_EQ(cube->GetType(), D3DRTYPE_CUBETEXTURE);
    ASSERT_EQ(cube->GetLevelCount(), 4u);
    std::vector<BYTE*> storage;
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < 4; ++level) {
            IDirect3DSurface9* surface = nullptr;
            ASSERT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &surface), S_OK);
            D3DSURFACE_DESC desc{};
            ASSERT_EQ(surface->GetDesc(&desc), S_OK);
            EXPECT_EQ(desc.Width, 8u >> level);
            EXPECT_EQ(desc.Height, 8u >> level);
            EXPECT_EQ(desc.Format, D3DFMT_DXT1);
            EXPECT_EQ(surface->GetType(), D3DRTYPE_SURFACE);
            // Storage addresses of all 24 face surfaces are collected. After sorting,
            // adjacent_find finding no equal neighbours shows that no two surfaces share memory.
            storage.push_back(platform::SurfaceStorage(surface, nullptr));
            surface->Release();
        }
    std::sort(storage.begin(), storage.end());
    EXPECT_EQ(std::adjacent_find(storage.begin(), storage.end()), storage.end());

    IDirect3DSurface9* surface = nullptr;
    // Face 6 is past the six faces, and level 4 is past the chain. Both are refused and leave the
    // pointer null.
    EXPECT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(6), 0, &surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 4, &surface), D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
    void* object = nullptr;
    // A successful QueryInterface adds a reference, dropped on the next line, and yields the same
    // object.
    EXPECT_EQ(cube->QueryInterface(IID_IDirect3DCubeTexture9, &object), S_OK);
    EXPECT_EQ(object, cube);
    cube->Release();
    // A cube is not a 2D texture, so QueryInterface for the texture interface is refused.
    EXPECT_EQ(cube->QueryInterface(IID_IDirect3DTexture9, &object), E_NOINTERFACE);

    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Y, 1, &surface), S_OK);
    // The surface taken just before keeps the cube alive, so releasing the test's reference leaves
    // 1.
    EXPECT_EQ(cube->Release(), 1u) << "the surface holds its cube";
    // The cube plus its 24 surfaces, which stay alive as long as the cube does.
    EXPECT_EQ(platform::TakeD3DCensus().liveObjects, live + 1 + 24);
    surface->Release();

    IDirect3DCubeTexture9* refused = nullptr;
    // Side 6 is not a whole number of DXT5 blocks, and 5 levels is more than a side of 8 allows.
    EXPECT_EQ(device_->CreateCubeTexture(6, 0, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &refused, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateCubeTexture(8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refused, nullptr), D3DERR_INVALIDCALL);
    // The next CreateCubeTexture call is made to fail. It answers E_OUTOFMEMORY and leaves the
    // output null.
    platform::FailAt(Call::CreateCubeTexture, 1);
    EXPECT_EQ(device_->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refused, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(refused, nullptr);
    IDirect3DTexture9* texture = MakeTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    EXPECT_EQ(texture->GetType(), D3DRTYPE_TEXTURE);
    texture->Release();
}

TEST_F(SoftwareDevice, BlockAndPairFormatsLockWholeElements)
{
    // A 12 × 12 DXT1 texture with two levels: level 1 is 6 × 6, two blocks across.
    IDirect3DTexture9* blocks = MakeTexture(12, 12, 2, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM);
    // Level 1 is 6 × 6 DXT1, two blocks across at 8 bytes each. Its pitch must exceed those 16
    // bytes.
    IDirect3DSurface9* level1 = Level(blocks, 1);
    D3DLOCKED_RECT whole{};
    ASSERT_EQ(level1->LockRect(&whole, nullptr, 0), S_OK);
    EXPECT_GT(whole.Pitch, 2 * 8);
    level1->UnlockRect();
    level1->Release();

    IDirect3DSurface9* level0 = Level(blocks, 0);
    ASSERT_EQ(level0->LockRect(&whole, nullptr, 0), S_OK);
    level0->UnlockRect();
    // Left and top 4 are one block in on each axis. The address is therefore one block row (Pitch)
    // plus one 8-byte block past the start.
    const RECT aligned{4, 4, 12, 12};
    D3DLOCKED_RECT part{};
    ASSERT_EQ(level0->LockRect(&part, &aligned, 0), S_OK);
    // whole.pBits is only compared as an address here. The storage is not read after its unlock.
    EXPECT_EQ(static_cast<BYTE*>(part.pBits), static_cast<BYTE*>(whole.pBits) + whole.Pitch + 8);
    level0->UnlockRect();
    const RECT unaligned{5, 5, 9, 9};
    // Edges at 5 fall inside a 4 × 4 block, so the lock is refused.
    EXPECT_EQ(level0->LockRect(&part, &unaligned, 0), D3DERR_INVALIDCALL);
    level0->Release();
    blocks->Release();

    IDirect3DTexture9* odd = nullptr;
    // A 6 × 6 top level is not a whole number of 4 × 4 blocks, so creation is refused. Level 1 of
    // the 12 × 12 texture above may still be 6 × 6.
    EXPECT_EQ(device_->CreateTexture(6, 6, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &odd, nullptr), D3DERR_INVALIDCALL);

    IDirect3DTexture9* pairs = MakeTexture(8, 2, 1, 0, D3DFMT_YUY2, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* surface = Level(pairs, 0);
    // YUY2 stores pixels in pairs. A left edge at 2 starts a pair, and 3 splits one.
    const RECT pairAligned{2, 0, 6, 2};
    const RECT pairUnaligned{3, 0, 6, 2};
    ASSERT_EQ(surface->LockRect(&part, &pairAligned, 0), S_OK);
    surface->UnlockRect();
    EXPECT_EQ(surface->LockRect(&part, &pairUnaligned, 0), D3DERR_INVALIDCALL);
    surface->Release();
    pairs->Release();
}

TEST_F(SoftwareDevice, LockRectanglesOutsideTheSurfaceAreRefused)
{
    IDirect3DTexture9* texture = MakeTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* surface = Level(texture, 0);
    // In order: negative left, right past the width, bottom past the height, right before left,
    // bottom above top.
    const RECT bad[] = {{-1, 0, 4, 4}, {0, 0, 9, 4}, {0, 0, 4, 9}, {4, 0, 3, 4}, {0, 5, 4, 4}};
    for (const RECT& rect : bad) {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, &rect, 0), D3DERR_INVALIDCALL);
    }
    const RECT empty{3, 0, 3, 8};  // an empty width is a valid rectangle
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, &empty, 0), S_OK);
    surface->UnlockRect();
    surface->Release();
    texture->Release();
}

// Jump target shared by OnFault and WriteFaults. It is global because a signal handler receives
// only the signal number.
sigjmp_buf faultJump;
// Leaves the faulting write by jumping back into WriteFaults instead of returning to the store
// that would fault again.
void OnFault(int) { siglongjmp(faultJump, 1); }

// Writing through a read-only lock, or into a released surface's memory, faults.
bool WriteFaults(BYTE* address)
{
    // The previous SIGSEGV action is kept so that it can be put back once the probe is done.
    struct sigaction action {}, previous{};
    action.sa_handler = OnFault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous);
    bool faulted = false;
    // sigsetjmp with a nonzero second argument saves the signal mask. The jump then restores it,
    // so SIGSEGV is not left blocked after the handler is abandoned.
    if (sigsetjmp(faultJump, 1) == 0)
        *static_cast<volatile BYTE*>(address) = 1;
    else
        faulted = true;
    // Restores the earlier handler on both paths, faulted or not.
    sigaction(SIGSEGV, &previous, nullptr);
    return faulted;
}

TEST_F(SoftwareDevice, ReadOnlyLocksAreWriteProtected)
{
    IDirect3DTexture9* texture = MakeTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* surface = Level(texture, 0);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    // Under a read-only lock the storage is write-protected. Under a plain lock at 558 it is
    // writable again.
    EXPECT_TRUE(WriteFaults(static_cast<BYTE*>(locked.pBits)));
    surface->UnlockRect();
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    EXPECT_FALSE(WriteFaults(static_cast<BYTE*>(locked.pBits)));
    surface->UnlockRect();
    // Taken before the release, so the address can be probed once the memory has been given back.
    BYTE* storage = platform::SurfaceStorage(surface, nullptr);
    surface->Release();
    texture->Release();
    EXPECT_TRUE(WriteFaults(storage)) << "released memory must not stay writable";
}

TEST_F(SoftwareDevice, WithoutGuardsNothingIsProtected)
{
    // With guards off, even a read-only lock leaves the memory writable.
    platform::SetMemoryGuards(false);
    IDirect3DTexture9* texture = MakeTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* surface = Level(texture, 0);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    EXPECT_FALSE(WriteFaults(static_cast<BYTE*>(locked.pBits)));
    surface->UnlockRect();
    surface->Release();
    texture->Release();
    // A block released without guards is made accessible again when it is reused with them.
    platform::ResetPlatform();
    texture = MakeTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    surface = Level(texture, 0);
    EXPECT_FALSE(WriteFaults(platform::SurfaceStorage(surface, nullptr)));
    surface->Release();
    texture->Release();
}

TEST_F(SoftwareDevice, ReleasedMemoryIsRecycledForTheSameSize)
{
    // A released 32 × 32 X8R8G8B8 surface's memory is handed to the next surface of the same size.
    IDirect3DTexture9* first = MakeTexture(32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* surface = Level(first, 0);
    BYTE* storage = platform::SurfaceStorage(surface, nullptr);
    surface->Release();
    first->Release();
    IDirect3DTexture9* second = MakeTexture(32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    surface = Level(second, 0);
    EXPECT_EQ(platform::SurfaceStorage(surface, nullptr), storage);
    surface->Release();
    second->Release();
}

TEST_F(SoftwareDevice, StretchRectCopiesWholeDefaultPoolSurfacesIntoRenderTargets)
{
    IDirect3DTexture9* frame = MakeTexture(8, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
    IDirect3DSurface9* source = Level(frame, 0);
    INT pitch = 0;
    // Default-pool render-target textures cannot be locked, as the first test shows. The source is
    // therefore filled through its storage directly, each byte naming its row and column.
    BYTE* bits = platform::SurfaceStorage(source, &pitch);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 32; ++x) bits[y * pitch + x] = static_cast<BYTE>(y * 32 + x);

    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device_->CreateRenderTarget(8, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr), S_OK);
    ASSERT_EQ(device_->StretchRect(source, nullptr, target, nullptr, D3DTEXF_NONE), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, bits + y * pitch, 32), 0);
    target->UnlockRect();

    IDirect3DTexture9* system = MakeTexture(8, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* systemSurface = Level(system, 0);
    // StretchRect takes only default-pool sources and render-target destinations. It also takes
    // only whole surfaces, so a source rectangle covering half is refused.
    EXPECT_EQ(device_->StretchRect(systemSurface, nullptr, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
        << "only default-pool sources";
    EXPECT_EQ(device_->StretchRect(source, nullptr, systemSurface, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL)
        << "only render-target targets";
    const RECT part{0, 0, 4, 4};
    EXPECT_EQ(device_->StretchRect(source, &part, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);

    systemSurface->Release();
    system->Release();
    target->Release();
    source->Release();
    frame->Release();
}

TEST_F(SoftwareDevice, ClearFillsTheCurrentRenderTarget)
{
    IDirect3DSurface9* backBuffer = nullptr;
    // GetRenderTarget adds a reference to the back buffer, dropped at the end.
    ASSERT_EQ(device_->GetRenderTarget(0, &backBuffer), S_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), S_OK);
    INT pitch = 0;
    const BYTE* bits = platform::SurfaceStorage(backBuffer, &pitch);
    // The four corners of the 64 × 32 back buffer made in SetUp.
    for (int y : {0, 31})
        for (int x : {0, 63}) {
            DWORD pixel = 0;
            std::memcpy(&pixel, bits + y * pitch + x * 4, 4);
            EXPECT_EQ(pixel, 0xFF102030u);
        }
    // The device has no depth buffer, so asking to clear one refuses the whole call.
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL)
        << "there is no depth buffer";
    backBuffer->Release();
}

TEST(PackClearColor, WritesEachChannelAtItsPlace)
{
    BYTE pixel[8]{};
    // Red 0xFF fills all five red bits: 0xF800.
    ASSERT_TRUE(platform::PackClearColor(D3DFMT_R5G6B5, 0xFFFF0000, pixel));
    EXPECT_EQ(pixel[0] | pixel[1] << 8, 0xF800);
    ASSERT_TRUE(platform::PackClearColor(D3DFMT_A2B10G10R10, 0xFF0000FF, pixel));
    DWORD value = 0;
    std::memcpy(&value, pixel, 4);
    // Alpha 0xFF becomes 2 bits (0xC0000000), and blue 0xFF becomes 0x3FF in bits 20 to 29. Red
    // and green are zero.
    EXPECT_EQ(value, 0xC0000000u | 0x3FFu << 20);
    ASSERT_TRUE(platform::PackClearColor(D3DFMT_A16B16G16R16, 0x80FF0000, pixel));
    // Red 0xFF widens to 0xFFFF in bytes 0 and 1. Alpha 0x80 widens to 0x8080 by repeating the
    // byte, in bytes 6 and 7.
    EXPECT_EQ(pixel[0] | pixel[1] << 8, 0xFFFF);
    EXPECT_EQ(pixel[6] | pixel[7] << 8, 0x8080);
    // A block format has no per-pixel colour to pack, so it answers false.
    EXPECT_FALSE(platform::PackClearColor(D3DFMT_DXT1, 0, pixel));
}

TEST_F(SoftwareDevice, InjectedFaultsHitTheNthCall)
{
    // Only the second CreateTexture fails. The one inside MakeTexture is the first and succeeds.
    platform::FailAt(Call::CreateTexture, 2);
    IDirect3DTexture9* texture = MakeTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture9* refused = nullptr;
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &refused, nullptr), E_OUTOFMEMORY);
    EXPECT_EQ(refused, nullptr);

    IDirect3DSurface9* surface = Level(texture, 0);
    // As the next three lines show, the first two LockRect calls fail with the given code and the
    // third succeeds.
    platform::FailAt(Call::LockRect, 1, 2, static_cast<std::uint32_t>(D3DERR_NOTAVAILABLE));
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    surface->UnlockRect();

    platform::FailAt(Call::GetSurfaceLevel, 1);
    IDirect3DSurface9* none = nullptr;
    // An injected GetSurfaceLevel failure answers INVALIDCALL and leaves the output null.
    EXPECT_EQ(texture->GetSurfaceLevel(0, &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);

    platform::FailAt(Call::CreateRenderTarget, 1);
    EXPECT_EQ(device_->CreateRenderTarget(4, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &none, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    // Failed calls are counted too: 2 CreateTexture calls and 3 LockRect calls since SetUp reset
    // the counts.
    EXPECT_EQ(platform::CallCount(Call::CreateTexture), 2u);
    EXPECT_EQ(platform::CallCount(Call::LockRect), 3u);
    surface->Release();
    texture->Release();
}

TEST_F(SoftwareDevice, CensusCountsObjectsReferencesAndLocks)
{
    const platform::D3DCensus start = platform::TakeD3DCensus();
    IDirect3DTexture9* texture = MakeTexture(8, 8, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* surface = Level(texture, 1);
    // The level taken at 702 holds its texture, so the texture's release leaves 1.
    EXPECT_EQ(texture->Release(), 1u) << "the referenced level keeps its texture alive";
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), S_OK);
    EXPECT_EQ(platform::TakeD3DCensus().lockedSurfaces, start.lockedSurfaces + 1);
    EXPECT_GT(platform::TakeD3DCensus().references, start.references);
    surface->UnlockRect();

    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference to the device, released at once. Otherwise TearDown would see the
    // device still referenced.
    ASSERT_EQ(surface->GetDevice(&device), S_OK);
    EXPECT_EQ(device, device_);
    device->Release();
    surface->Release();
    // Once every reference and lock is gone, objects, references and locks are back to where they
    // started.
    EXPECT_EQ(platform::TakeD3DCensus(), start);
}

TEST_F(SoftwareDevice, LostDeviceAnswersTestCooperativeLevel)
{
    EXPECT_EQ(device_->TestCooperativeLevel(), S_OK);
    platform::SetDeviceLost(device_, true);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Both calls count, the one before the device was marked lost and the one after.
    EXPECT_EQ(platform::CallCount(Call::TestCooperativeLevel), 2u);
}

TEST_F(SoftwareDevice, QueryInterfaceAnswersOnlyItsOwnInterfaces)
{
    void* object = nullptr;
    // A successful QueryInterface adds a reference, dropped on the next line. A refused one sets
    // the output to null.
    EXPECT_EQ(device_->QueryInterface(IID_IDirect3DDevice9, &object), S_OK);
    EXPECT_EQ(object, device_);
    device_->Release();
    EXPECT_EQ(device_->QueryInterface(IID_IDirect3DSurface9, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST(FormatStorageTable, NamesAndElementSizes)
{
    // The name lookup takes names with or without the D3DFMT_ prefix and in either case. An
    // unknown name gives D3DFMT_UNKNOWN.
    EXPECT_EQ(D3DFormatFromName("X8R8G8B8"), D3DFMT_X8R8G8B8);
    EXPECT_EQ(D3DFormatFromName("D3DFMT_a2r10g10b10"), D3DFMT_A2R10G10B10);
    EXPECT_EQ(D3DFormatFromName("NOPE"), D3DFMT_UNKNOWN);
    // Elements are whole blocks: 8 bytes for DXT1, 16 for DXT5, 2 pixels wide for UYVY. A 16-byte
    // element for A32B32G32R32F holds a single pixel.
    EXPECT_EQ(FindFormatStorage(D3DFMT_DXT1)->bytesPerBlock, 8u);
    EXPECT_EQ(FindFormatStorage(D3DFMT_DXT5)->bytesPerBlock, 16u);
    EXPECT_EQ(FindFormatStorage(D3DFMT_UYVY)->blockWidth, 2u);
    EXPECT_EQ(FindFormatStorage(D3DFMT_A32B32G32R32F)->bytesPerBlock, 16u);
    // A format missing from the table gives nullptr.
    EXPECT_EQ(FindFormatStorage(D3DFMT_A1), nullptr);
}

// ---- The operation tables ---------------------------------------------------------------------

// The raw address in slot `slot` of an object's table, called as the platform's method of that slot.
template <typename Function>
Function Slot(void* object, unsigned slot)
{
    // Treats the object's first word as a pointer to its table of function addresses and reads
    // entry `slot`. The caller passes the object itself as the first argument.
    return reinterpret_cast<Function>((*static_cast<void***>(object))[slot]);
}

TEST_F(SoftwareDevice, TheSlotsTheCaptureCallsHoldThosePlatformMethods)
{
    IDirect3DTexture9* texture = MakeTexture(8, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
    using GetSurfaceLevel = HRESULT(STDMETHODCALLTYPE*)(void*, UINT, IDirect3DSurface9**);
    IDirect3DSurface9* surface = nullptr;
    // Each index here is checked by its effect: calling the slot must behave as the named method,
    // here giving a surface whose width is 8.
    ASSERT_EQ(Slot<GetSurfaceLevel>(texture, 18)(texture, 0, &surface), S_OK);

    using GetDesc = HRESULT(STDMETHODCALLTYPE*)(void*, D3DSURFACE_DESC*);
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(Slot<GetDesc>(surface, 12)(surface, &desc), S_OK);
    EXPECT_EQ(desc.Width, 8u);
    using LockRect = HRESULT(STDMETHODCALLTYPE*)(void*, D3DLOCKED_RECT*, const RECT*, DWORD);
    using UnlockRect = HRESULT(STDMETHODCALLTYPE*)(void*);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(Slot<LockRect>(surface, 13)(surface, &locked, nullptr, 0), S_OK);
    // The lock and unlock made through slots 13 and 14 show in the platform's lock state.
    EXPECT_TRUE(platform::SurfaceIsLocked(surface));
    EXPECT_EQ(Slot<UnlockRect>(surface, 14)(surface), S_OK);
    EXPECT_FALSE(platform::SurfaceIsLocked(surface));

    using Clear = HRESULT(STDMETHODCALLTYPE*)(void*, DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD);
    // Called through the device's table, Clear is still counted as a Clear call.
    EXPECT_EQ(Slot<Clear>(device_, 43)(device_, 0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
    EXPECT_EQ(platform::CallCount(Call::Clear), 1u);
    using TestCooperativeLevel = HRESULT(STDMETHODCALLTYPE*)(void*);
    platform::SetDeviceLost(device_, true);
    EXPECT_EQ(Slot<TestCooperativeLevel>(device_, 3)(device_), D3DERR_DEVICELOST);
    // The device is marked found again before the test ends.
    platform::SetDeviceLost(device_, false);
    surface->Release();
    texture->Release();
}

TEST_F(SoftwareDevice, SlotsItDoesNotServeRefuseTheCall)
{
    IDirect3DTexture9* texture = MakeTexture(8, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* surface = Level(texture, 0);
    // Methods the device does not serve answer a refusal or a zero value, and leave output
    // pointers null.
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->GetAvailableTextureMem(), 0u);
    EXPECT_EQ(device_->ShowCursor(TRUE), FALSE);
    EXPECT_EQ(texture->AddDirtyRect(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->GetPriority(), 0u);
    HDC dc = nullptr;
    EXPECT_EQ(surface->GetDC(&dc), D3DERR_INVALIDCALL);
    EXPECT_EQ(dc, nullptr);
    surface->Release();
    texture->Release();
}

}  // namespace
