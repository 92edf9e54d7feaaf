// Direct3D 9 stand-in: format codes with their platform names, the resource enumerations, and the
// device, texture and surface interfaces with every slot of their operation tables in the
// platform's order, so that the module's calls reach the same methods on the real platform;
// libplatform's software device answers them.
#pragma once

#include "platform/win32.h"

// Packs four characters into a DWORD with the first in the lowest byte, so the code's bytes in
// little-endian memory read as the characters in order. For example, MakeFourCC('D', 'X', 'T',
// '1') puts 'D' (0x44) in bits 0–7 and '1' (0x31) in bits 24–31, giving 0x31545844.
constexpr DWORD MakeFourCC(char a, char b, char c, char d)
{
    // Each char goes through BYTE first so that a char above 0x7F, where char is signed, is not
    // sign-extended into the higher bytes before the shifts and ORs.
    return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(c)) << 16 | static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

// The DWORD base fixes the enum at four bytes, which D3DSURFACE_DESC's layout and the slots that
// pass a format by value rely on. Small numbered codes and four-character codes share this one
// value space.
enum D3DFORMAT : DWORD {
    // Zero, so a zero-filled D3DSURFACE_DESC reads as an unknown format; D3DFormatFromName also
    // returns this for a name it does not know.
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_R3G3B2 = 27,
    D3DFMT_A8 = 28,
    D3DFMT_A8R3G3B2 = 29,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_G16R16 = 34,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_A8P8 = 40,
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,
    D3DFMT_V8U8 = 60,
    D3DFMT_L6V5U5 = 61,
    D3DFMT_X8L8V8U8 = 62,
    D3DFMT_Q8W8V8U8 = 63,
    D3DFMT_V16U16 = 64,
    D3DFMT_A2W10V10U10 = 67,
    // The four-character codes are computed at compile time by the constexpr MakeFourCC, so they
    // stay constant expressions that are valid as enumerators.
    D3DFMT_UYVY = MakeFourCC('U', 'Y', 'V', 'Y'),
    D3DFMT_R8G8_B8G8 = MakeFourCC('R', 'G', 'B', 'G'),
    D3DFMT_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),
    D3DFMT_G8R8_G8B8 = MakeFourCC('G', 'R', 'G', 'B'),
    D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    D3DFMT_L16 = 81,
    D3DFMT_D32F_LOCKABLE = 82,
    D3DFMT_D24FS8 = 83,
    D3DFMT_D32_LOCKABLE = 84,
    D3DFMT_S8_LOCKABLE = 85,
    // The index formats are passed as the format of CreateIndexBuffer and as the indexFormat of
    // DrawIndexedPrimitiveUP.
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_Q16W16V16U16 = 110,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    D3DFMT_CxV8U8 = 117,
    D3DFMT_A1 = 118,
    // Pins the enum's largest value at 0x7fffffff, whichever codes are listed above.
    D3DFMT_FORCE_DWORD = 0x7fffffff,
};

// Where a resource lives; the Create slots below take it by value in their pool argument.
enum D3DPOOL : DWORD {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
};

// Returned by the resource table's GetType slot and stored in D3DSURFACE_DESC::Type. The values
// start at 1, so 0 names no type.
enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
};

// The faces of a cube texture, in the order a DDS file stores them.
enum D3DCUBEMAP_FACES : DWORD {
    // The values are consecutive from 0, so a face can index a six-entry per-face array directly.
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

// Only the no-multisampling value is named; CreateRenderTarget and CreateDepthStencilSurface take
// this type with a quality DWORD beside it.
enum D3DMULTISAMPLE_TYPE : DWORD {
    D3DMULTISAMPLE_NONE = 0,
};

// The filter that StretchRect takes, and that a base texture's SetAutoGenFilterType and
// GetAutoGenFilterType carry for mip generation.
enum D3DTEXTUREFILTERTYPE : DWORD {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
};

using D3DCOLOR = DWORD;

// Usage bits are independent flags combined with OR; the Create slots take them in their usage
// argument.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;

// Flags for the LockRect slots' flags argument, combinable with OR.
constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;

// Clear's flags select which of the colour, depth and stencil buffers it clears. For example,
// D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER is 0x3 and leaves stencil untouched.
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// Failure results that slots return. Each has its high bit set, so each is negative when read as a
// signed HRESULT.
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017C);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C);

// What GetDesc and GetLevelDesc fill in: eight four-byte fields, which the static_assert below
// checks as 32 bytes in all.
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

// Filled by the LockRect slots and valid until the matching UnlockRect.
struct D3DLOCKED_RECT {
    // Signed byte distance from one locked row to the next. A reader steps by Pitch rather than
    // assuming rows are packed.
    INT Pitch;
    void* pBits;
};

// A rectangle by its two corners; Clear takes an array of these together with their count.
struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

// Ties the struct to the layout the platform writes through GetDesc. Padding or a changed field
// size would shift every later field.
static_assert(sizeof(D3DSURFACE_DESC) == 32);
#if defined(__i386__)
// Checked only on 32-bit x86, where INT and a pointer are four bytes each. On a 64-bit target, the
// pointer's alignment adds padding and the size differs.
static_assert(sizeof(D3DLOCKED_RECT) == 8);
#endif

// Types that only the signatures of slots nobody here calls mention.
struct IDirect3D9;
// Left incomplete: the slots mention these only through pointers or references, which an
// incomplete type allows.
struct IDirect3DSwapChain9;
struct IDirect3DVolumeTexture9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DStateBlock9;
struct IDirect3DVertexDeclaration9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;
struct IDirect3DQuery9;
struct D3DCAPS9;
struct D3DDISPLAYMODE;
struct D3DDEVICE_CREATION_PARAMETERS;
struct D3DPRESENT_PARAMETERS;
struct D3DRASTER_STATUS;
struct D3DGAMMARAMP;
struct D3DMATRIX;
struct D3DVIEWPORT9;
struct D3DMATERIAL9;
struct D3DLIGHT9;
struct D3DCLIPSTATUS9;
struct D3DVERTEXELEMENT9;
struct D3DRECTPATCH_INFO;
struct D3DTRIPATCH_INFO;
struct RGNDATA;
// An opaque enum declaration needs its DWORD base, so that the type has a known four-byte size
// without its enumerators and can be passed by value.
enum D3DBACKBUFFER_TYPE : DWORD;
enum D3DTRANSFORMSTATETYPE : DWORD;
enum D3DRENDERSTATETYPE : DWORD;
enum D3DSTATEBLOCKTYPE : DWORD;
enum D3DTEXTURESTAGESTATETYPE : DWORD;
enum D3DSAMPLERSTATETYPE : DWORD;
enum D3DPRIMITIVETYPE : DWORD;
enum D3DQUERYTYPE : DWORD;

// Declared ahead because the device's rows take and return these before their interfaces are
// defined further down.
struct IDirect3DDevice9;
struct IDirect3DBaseTexture9;
struct IDirect3DTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DSurface9;

// The operation tables, one row per slot: slot, result, method, parameters. Each interface's
// table continues its base's. Every method is stdcall with the object as its first argument.
// clang-format off
#define D3D9_UNKNOWN_SLOTS(SLOT) \
SLOT(0, HRESULT, QueryInterface, (const IID& iid, void** object)) \
SLOT(1, ULONG, AddRef, ()) \
SLOT(2, ULONG, Release, ())

// Rows 3 to 118 continue the IUnknown rows, so the device table holds 119 entries. Adding,
// removing or reordering a row moves every later slot and trips the position checks below.
#define D3D9_DEVICE_SLOTS(SLOT) \
SLOT(3, HRESULT, TestCooperativeLevel, ())  /* 0 while usable, D3DERR_DEVICELOST otherwise */ \
SLOT(4, UINT, GetAvailableTextureMem, ()) \
SLOT(5, HRESULT, EvictManagedResources, ()) \
SLOT(6, HRESULT, GetDirect3D, (IDirect3D9** direct3D)) \
SLOT(7, HRESULT, GetDeviceCaps, (D3DCAPS9* caps)) \
SLOT(8, HRESULT, GetDisplayMode, (UINT swapChain, D3DDISPLAYMODE* mode)) \
SLOT(9, HRESULT, GetCreationParameters, (D3DDEVICE_CREATION_PARAMETERS* parameters)) \
SLOT(10, HRESULT, SetCursorProperties, (UINT hotSpotX, UINT hotSpotY, IDirect3DSurface9* bitmap)) \
SLOT(11, void, SetCursorPosition, (INT x, INT y, DWORD flags)) \
SLOT(12, BOOL, ShowCursor, (BOOL show)) \
SLOT(13, HRESULT, CreateAdditionalSwapChain, (D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain)) \
SLOT(14, HRESULT, GetSwapChain, (UINT index, IDirect3DSwapChain9** swapChain)) \
SLOT(15, UINT, GetNumberOfSwapChains, ()) \
SLOT(16, HRESULT, Reset, (D3DPRESENT_PARAMETERS* parameters)) \
SLOT(17, HRESULT, Present, (const RECT* sourceRect, const RECT* destRect, HWND destWindow, const RGNDATA* dirtyRegion)) \
SLOT(18, HRESULT, GetBackBuffer, (UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer)) \
SLOT(19, HRESULT, GetRasterStatus, (UINT swapChain, D3DRASTER_STATUS* status)) \
SLOT(20, HRESULT, SetDialogBoxMode, (BOOL enable)) \
SLOT(21, void, SetGammaRamp, (UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp)) \
SLOT(22, void, GetGammaRamp, (UINT swapChain, D3DGAMMARAMP* ramp)) \
/* levels 0 makes the whole chain down to 1 x 1; sharedHandle must be null */ \
SLOT(23, HRESULT, CreateTexture, (UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle)) \
SLOT(24, HRESULT, CreateVolumeTexture, (UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle)) \
SLOT(25, HRESULT, CreateCubeTexture, (UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** texture, HANDLE* sharedHandle)) \
SLOT(26, HRESULT, CreateVertexBuffer, (UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle)) \
SLOT(27, HRESULT, CreateIndexBuffer, (UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle)) \
SLOT(28, HRESULT, CreateRenderTarget, (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle)) \
SLOT(29, HRESULT, CreateDepthStencilSurface, (UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle)) \
SLOT(30, HRESULT, UpdateSurface, (IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* target, const POINT* targetPoint)) \
SLOT(31, HRESULT, UpdateTexture, (IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* target)) \
SLOT(32, HRESULT, GetRenderTargetData, (IDirect3DSurface9* renderTarget, IDirect3DSurface9* target)) \
SLOT(33, HRESULT, GetFrontBufferData, (UINT swapChain, IDirect3DSurface9* target)) \
SLOT(34, HRESULT, StretchRect, (IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* target, const RECT* targetRect, D3DTEXTUREFILTERTYPE filter)) \
SLOT(35, HRESULT, ColorFill, (IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)) \
SLOT(36, HRESULT, CreateOffscreenPlainSurface, (UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface, HANDLE* sharedHandle)) \
SLOT(37, HRESULT, SetRenderTarget, (DWORD index, IDirect3DSurface9* surface)) \
SLOT(38, HRESULT, GetRenderTarget, (DWORD index, IDirect3DSurface9** surface)) \
SLOT(39, HRESULT, SetDepthStencilSurface, (IDirect3DSurface9* surface)) \
SLOT(40, HRESULT, GetDepthStencilSurface, (IDirect3DSurface9** surface)) \
SLOT(41, HRESULT, BeginScene, ()) \
SLOT(42, HRESULT, EndScene, ()) \
SLOT(43, HRESULT, Clear, (DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)) \
SLOT(44, HRESULT, SetTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)) \
SLOT(45, HRESULT, GetTransform, (D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)) \
SLOT(46, HRESULT, MultiplyTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)) \
SLOT(47, HRESULT, SetViewport, (const D3DVIEWPORT9* viewport)) \
SLOT(48, HRESULT, GetViewport, (D3DVIEWPORT9* viewport)) \
SLOT(49, HRESULT, SetMaterial, (const D3DMATERIAL9* material)) \
SLOT(50, HRESULT, GetMaterial, (D3DMATERIAL9* material)) \
SLOT(51, HRESULT, SetLight, (DWORD index, const D3DLIGHT9* light)) \
SLOT(52, HRESULT, GetLight, (DWORD index, D3DLIGHT9* light)) \
SLOT(53, HRESULT, LightEnable, (DWORD index, BOOL enable)) \
SLOT(54, HRESULT, GetLightEnable, (DWORD index, BOOL* enable)) \
SLOT(55, HRESULT, SetClipPlane, (DWORD index, const float* plane)) \
SLOT(56, HRESULT, GetClipPlane, (DWORD index, float* plane)) \
SLOT(57, HRESULT, SetRenderState, (D3DRENDERSTATETYPE state, DWORD value)) \
SLOT(58, HRESULT, GetRenderState, (D3DRENDERSTATETYPE state, DWORD* value)) \
SLOT(59, HRESULT, CreateStateBlock, (D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block)) \
SLOT(60, HRESULT, BeginStateBlock, ()) \
SLOT(61, HRESULT, EndStateBlock, (IDirect3DStateBlock9** block)) \
SLOT(62, HRESULT, SetClipStatus, (const D3DCLIPSTATUS9* status)) \
SLOT(63, HRESULT, GetClipStatus, (D3DCLIPSTATUS9* status)) \
SLOT(64, HRESULT, GetTexture, (DWORD stage, IDirect3DBaseTexture9** texture)) \
SLOT(65, HRESULT, SetTexture, (DWORD stage, IDirect3DBaseTexture9* texture)) \
SLOT(66, HRESULT, GetTextureStageState, (DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)) \
SLOT(67, HRESULT, SetTextureStageState, (DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)) \
SLOT(68, HRESULT, GetSamplerState, (DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)) \
SLOT(69, HRESULT, SetSamplerState, (DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)) \
SLOT(70, HRESULT, ValidateDevice, (DWORD* passes)) \
SLOT(71, HRESULT, SetPaletteEntries, (UINT palette, const PALETTEENTRY* entries)) \
SLOT(72, HRESULT, GetPaletteEntries, (UINT palette, PALETTEENTRY* entries)) \
SLOT(73, HRESULT, SetCurrentTexturePalette, (UINT palette)) \
SLOT(74, HRESULT, GetCurrentTexturePalette, (UINT* palette)) \
SLOT(75, HRESULT, SetScissorRect, (const RECT* rect)) \
SLOT(76, HRESULT, GetScissorRect, (RECT* rect)) \
SLOT(77, HRESULT, SetSoftwareVertexProcessing, (BOOL software)) \
SLOT(78, BOOL, GetSoftwareVertexProcessing, ()) \
SLOT(79, HRESULT, SetNPatchMode, (float segments)) \
SLOT(80, float, GetNPatchMode, ()) \
SLOT(81, HRESULT, DrawPrimitive, (D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)) \
SLOT(82, HRESULT, DrawIndexedPrimitive, (D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount, UINT startIndex, UINT primitiveCount)) \
SLOT(83, HRESULT, DrawPrimitiveUP, (D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)) \
SLOT(84, HRESULT, DrawIndexedPrimitiveUP, (D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount, const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride)) \
SLOT(85, HRESULT, ProcessVertices, (UINT sourceStart, UINT targetIndex, UINT vertexCount, IDirect3DVertexBuffer9* target, IDirect3DVertexDeclaration9* declaration, DWORD flags)) \
SLOT(86, HRESULT, CreateVertexDeclaration, (const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration)) \
SLOT(87, HRESULT, SetVertexDeclaration, (IDirect3DVertexDeclaration9* declaration)) \
SLOT(88, HRESULT, GetVertexDeclaration, (IDirect3DVertexDeclaration9** declaration)) \
SLOT(89, HRESULT, SetFVF, (DWORD fvf)) \
SLOT(90, HRESULT, GetFVF, (DWORD* fvf)) \
SLOT(91, HRESULT, CreateVertexShader, (const DWORD* function, IDirect3DVertexShader9** shader)) \
SLOT(92, HRESULT, SetVertexShader, (IDirect3DVertexShader9* shader)) \
SLOT(93, HRESULT, GetVertexShader, (IDirect3DVertexShader9** shader)) \
SLOT(94, HRESULT, SetVertexShaderConstantF, (UINT start, const float* values, UINT count)) \
SLOT(95, HRESULT, GetVertexShaderConstantF, (UINT start, float* values, UINT count)) \
SLOT(96, HRESULT, SetVertexShaderConstantI, (UINT start, const INT* values, UINT count)) \
SLOT(97, HRESULT, GetVertexShaderConstantI, (UINT start, INT* values, UINT count)) \
SLOT(98, HRESULT, SetVertexShaderConstantB, (UINT start, const BOOL* values, UINT count)) \
SLOT(99, HRESULT, GetVertexShaderConstantB, (UINT start, BOOL* values, UINT count)) \
SLOT(100, HRESULT, SetStreamSource, (UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)) \
SLOT(101, HRESULT, GetStreamSource, (UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)) \
SLOT(102, HRESULT, SetStreamSourceFreq, (UINT stream, UINT setting)) \
SLOT(103, HRESULT, GetStreamSourceFreq, (UINT stream, UINT* setting)) \
SLOT(104, HRESULT, SetIndices, (IDirect3DIndexBuffer9* indices)) \
SLOT(105, HRESULT, GetIndices, (IDirect3DIndexBuffer9** indices)) \
SLOT(106, HRESULT, CreatePixelShader, (const DWORD* function, IDirect3DPixelShader9** shader)) \
SLOT(107, HRESULT, SetPixelShader, (IDirect3DPixelShader9* shader)) \
SLOT(108, HRESULT, GetPixelShader, (IDirect3DPixelShader9** shader)) \
SLOT(109, HRESULT, SetPixelShaderConstantF, (UINT start, const float* values, UINT count)) \
SLOT(110, HRESULT, GetPixelShaderConstantF, (UINT start, float* values, UINT count)) \
SLOT(111, HRESULT, SetPixelShaderConstantI, (UINT start, const INT* values, UINT count)) \
SLOT(112, HRESULT, GetPixelShaderConstantI, (UINT start, INT* values, UINT count)) \
SLOT(113, HRESULT, SetPixelShaderConstantB, (UINT start, const BOOL* values, UINT count)) \
SLOT(114, HRESULT, GetPixelShaderConstantB, (UINT start, BOOL* values, UINT count)) \
SLOT(115, HRESULT, DrawRectPatch, (UINT handle, const float* segments, const D3DRECTPATCH_INFO* info)) \
SLOT(116, HRESULT, DrawTriPatch, (UINT handle, const float* segments, const D3DTRIPATCH_INFO* info)) \
SLOT(117, HRESULT, DeletePatch, (UINT handle)) \
SLOT(118, HRESULT, CreateQuery, (D3DQUERYTYPE type, IDirect3DQuery9** query))

// The base of textures and surfaces.
#define D3D9_RESOURCE_SLOTS(SLOT) \
SLOT(3, HRESULT, GetDevice, (IDirect3DDevice9** device)) \
SLOT(4, HRESULT, SetPrivateData, (const GUID& tag, const void* data, DWORD size, DWORD flags)) \
SLOT(5, HRESULT, GetPrivateData, (const GUID& tag, void* data, DWORD* size)) \
SLOT(6, HRESULT, FreePrivateData, (const GUID& tag)) \
SLOT(7, DWORD, SetPriority, (DWORD priority)) \
SLOT(8, DWORD, GetPriority, ()) \
SLOT(9, void, PreLoad, ()) \
SLOT(10, D3DRESOURCETYPE, GetType, ())

// Rows 11 to 16 follow the resource rows 3 to 10; both 2D and cube textures continue from here.
#define D3D9_BASE_TEXTURE_SLOTS(SLOT) \
SLOT(11, DWORD, SetLOD, (DWORD level)) \
SLOT(12, DWORD, GetLOD, ()) \
SLOT(13, DWORD, GetLevelCount, ()) \
SLOT(14, HRESULT, SetAutoGenFilterType, (D3DTEXTUREFILTERTYPE filter)) \
SLOT(15, D3DTEXTUREFILTERTYPE, GetAutoGenFilterType, ()) \
SLOT(16, void, GenerateMipSubLevels, ())

// The 2D texture's own rows, 17 to 21. Each of the first four takes the mip level it acts on as
// its first argument.
#define D3D9_TEXTURE_SLOTS(SLOT) \
SLOT(17, HRESULT, GetLevelDesc, (UINT level, D3DSURFACE_DESC* desc)) \
SLOT(18, HRESULT, GetSurfaceLevel, (UINT level, IDirect3DSurface9** surface)) \
SLOT(19, HRESULT, LockRect, (UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)) \
SLOT(20, HRESULT, UnlockRect, (UINT level)) \
SLOT(21, HRESULT, AddDirtyRect, (const RECT* rect))

// Uses the same slot numbers, 17 to 21, as the 2D texture rows but puts a face before the level.
// The two tables are the same size with different signatures, so a call through the wrong
// interface passes mismatched arguments.
#define D3D9_CUBE_TEXTURE_SLOTS(SLOT) \
/* a face above 5 or a level past the last gives D3DERR_INVALIDCALL */ \
SLOT(17, HRESULT, GetLevelDesc, (UINT level, D3DSURFACE_DESC* desc)) \
SLOT(18, HRESULT, GetCubeMapSurface, (D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)) \
SLOT(19, HRESULT, LockRect, (D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)) \
SLOT(20, HRESULT, UnlockRect, (D3DCUBEMAP_FACES face, UINT level)) \
SLOT(21, HRESULT, AddDirtyRect, (D3DCUBEMAP_FACES face, const RECT* rect))

// A surface continues the resource rows directly at 11, with no base-texture rows between, so its
// table ends at slot 16.
#define D3D9_SURFACE_SLOTS(SLOT) \
SLOT(11, HRESULT, GetContainer, (const IID& iid, void** container)) \
SLOT(12, HRESULT, GetDesc, (D3DSURFACE_DESC* desc)) \
/* a null rectangle locks the whole surface; the bits point at the rectangle's first pixel or block */ \
SLOT(13, HRESULT, LockRect, (D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)) \
SLOT(14, HRESULT, UnlockRect, ()) \
SLOT(15, HRESULT, GetDC, (HDC* dc)) \
SLOT(16, HRESULT, ReleaseDC, (HDC dc))
// clang-format on

#define D3D9_DECLARE_METHOD(slot, result, method, parameters) virtual result STDMETHODCALLTYPE method parameters = 0;

// Interfaces hold no data and are reached only through their tables; nothing here is virtual but
// the methods of the rows, so that each table is exactly its rows on both compilers' ABI.
struct IUnknown {
    // Expands the three rows into pure virtual methods. They become the first three entries of
    // every interface's table, in row order.
    D3D9_UNKNOWN_SLOTS(D3D9_DECLARE_METHOD)

protected:
    // Protected so that code holding an interface pointer cannot delete through it; the object's
    // lifetime goes through Release instead.
    ~IUnknown() = default;
};

// Builds one interface from a base and its rows. The pure virtuals extend the base's table in row
// order, which is why each row list must start where its base's list ends.
#define D3D9_INTERFACE(Interface, Base, SLOTS) \
    struct Interface : Base {                  \
        SLOTS(D3D9_DECLARE_METHOD)             \
                                               \
    protected:                                 \
        ~Interface() = default;                \
    };

// The derivation follows the tables: 2D and cube textures derive from the base texture, while a
// surface derives straight from the resource.
D3D9_INTERFACE(IDirect3DDevice9, IUnknown, D3D9_DEVICE_SLOTS)
D3D9_INTERFACE(IDirect3DResource9, IUnknown, D3D9_RESOURCE_SLOTS)
D3D9_INTERFACE(IDirect3DBaseTexture9, IDirect3DResource9, D3D9_BASE_TEXTURE_SLOTS)
D3D9_INTERFACE(IDirect3DTexture9, IDirect3DBaseTexture9, D3D9_TEXTURE_SLOTS)
D3D9_INTERFACE(IDirect3DCubeTexture9, IDirect3DBaseTexture9, D3D9_CUBE_TEXTURE_SLOTS)
D3D9_INTERFACE(IDirect3DSurface9, IDirect3DResource9, D3D9_SURFACE_SLOTS)

#undef D3D9_INTERFACE
#undef D3D9_DECLARE_METHOD

// The tables as records of addresses, built from the same rows: each row's slot number must be its
// position, which ties the rows (and so the interfaces above) to the platform's numbering.
namespace d3d9_tables {
// Each row becomes one pointer-sized field named after its method. When the rows are consecutive,
// a field's offset is its slot number times the pointer size.
#define D3D9_TABLE_ENTRY(slot, result, method, parameters) void* method;
// Unknown rows, then device rows: slots 0 to 118.
struct DeviceTable {
    D3D9_UNKNOWN_SLOTS(D3D9_TABLE_ENTRY)
    D3D9_DEVICE_SLOTS(D3D9_TABLE_ENTRY)
};
// Unknown, resource, base-texture and 2D texture rows: slots 0 to 21.
struct TextureTable {
    D3D9_UNKNOWN_SLOTS(D3D9_TABLE_ENTRY)
    D3D9_RESOURCE_SLOTS(D3D9_TABLE_ENTRY)
    D3D9_BASE_TEXTURE_SLOTS(D3D9_TABLE_ENTRY)
    D3D9_TEXTURE_SLOTS(D3D9_TABLE_ENTRY)
};
// The same row counts as TextureTable, but with the cube rows at 17 to 21. The method names
// repeat, so offsetof by name here finds the cube row.
struct CubeTextureTable {
    D3D9_UNKNOWN_SLOTS(D3D9_TABLE_ENTRY)
    D3D9_RESOURCE_SLOTS(D3D9_TABLE_ENTRY)
    D3D9_BASE_TEXTURE_SLOTS(D3D9_TABLE_ENTRY)
    D3D9_CUBE_TEXTURE_SLOTS(D3D9_TABLE_ENTRY)
};
// Unknown, resource and surface rows: slots 0 to 16.
struct SurfaceTable {
    D3D9_UNKNOWN_SLOTS(D3D9_TABLE_ENTRY)
    D3D9_RESOURCE_SLOTS(D3D9_TABLE_ENTRY)
    D3D9_SURFACE_SLOTS(D3D9_TABLE_ENTRY)
};
#undef D3D9_TABLE_ENTRY

// For each row, asserts that its field sits at slot times pointer size in the table that
// D3D9_CHECKED_TABLE names where the macro expands. The message names the method whose position is
// off.
#define D3D9_CHECK_POSITION(slot, result, method, parameters) \
    static_assert(offsetof(D3D9_CHECKED_TABLE, method) == (slot) * sizeof(void*), "slot of " #method);
// Redefined before each group, because D3D9_CHECK_POSITION reads the name afresh at every
// expansion.
#define D3D9_CHECKED_TABLE DeviceTable
// The unknown rows are checked only in the device table. In the other tables, the check that
// GetDevice sits at slot 3 already proves that exactly three pointer fields fill slots 0 to 2.
D3D9_UNKNOWN_SLOTS(D3D9_CHECK_POSITION)
D3D9_DEVICE_SLOTS(D3D9_CHECK_POSITION)
#undef D3D9_CHECKED_TABLE
#define D3D9_CHECKED_TABLE TextureTable
D3D9_RESOURCE_SLOTS(D3D9_CHECK_POSITION)
D3D9_BASE_TEXTURE_SLOTS(D3D9_CHECK_POSITION)
D3D9_TEXTURE_SLOTS(D3D9_CHECK_POSITION)
#undef D3D9_CHECKED_TABLE
#define D3D9_CHECKED_TABLE CubeTextureTable
D3D9_RESOURCE_SLOTS(D3D9_CHECK_POSITION)
D3D9_BASE_TEXTURE_SLOTS(D3D9_CHECK_POSITION)
D3D9_CUBE_TEXTURE_SLOTS(D3D9_CHECK_POSITION)
#undef D3D9_CHECKED_TABLE
#define D3D9_CHECKED_TABLE SurfaceTable
D3D9_SURFACE_SLOTS(D3D9_CHECK_POSITION)
#undef D3D9_CHECKED_TABLE
#undef D3D9_CHECK_POSITION

static_assert(sizeof(DeviceTable) == 119 * sizeof(void*));
// With every row's position checked, the size checks catch a stray field after the last row: 22
// pointers for slots 0 to 21.
static_assert(sizeof(TextureTable) == 22 * sizeof(void*));
// The cube table must match the 2D table's 22 entries, since both end with their own rows at slot
// 21.
static_assert(sizeof(CubeTextureTable) == 22 * sizeof(void*));
// 17 pointers, for slots 0 to 16.
static_assert(sizeof(SurfaceTable) == 17 * sizeof(void*));
// The slots the capture road and the host call, by their byte offsets on the 32-bit ABI.
#if defined(__i386__)
static_assert(offsetof(DeviceTable, TestCooperativeLevel) == 12 && offsetof(DeviceTable, CreateTexture) == 92);
// On i386 a slot's byte offset is its number times 4. CreateRenderTarget is slot 28 at 112, and
// StretchRect is slot 34 at 136.
static_assert(offsetof(DeviceTable, CreateRenderTarget) == 112 && offsetof(DeviceTable, StretchRect) == 136);
// SetRenderTarget is slot 37 at 148, and GetRenderTarget, the next row, is at 152.
static_assert(offsetof(DeviceTable, SetRenderTarget) == 148 && offsetof(DeviceTable, GetRenderTarget) == 152);
// Clear is slot 43, so 43 × 4 = 172.
static_assert(offsetof(DeviceTable, Clear) == 172);
// GetLevelDesc is slot 17 at 68, and GetSurfaceLevel is slot 18 at 72.
static_assert(offsetof(TextureTable, GetLevelDesc) == 68 && offsetof(TextureTable, GetSurfaceLevel) == 72);
// GetType, the last resource row at slot 10, sits at 40; GetLevelCount, slot 13, sits at 52.
static_assert(offsetof(TextureTable, GetType) == 40 && offsetof(TextureTable, GetLevelCount) == 52);
// The face-taking GetCubeMapSurface sits at 72, the same offset as the 2D GetSurfaceLevel.
static_assert(offsetof(CubeTextureTable, GetCubeMapSurface) == 72);
// GetDevice is the first resource row at 12; GetDesc is surface slot 12 at 48.
static_assert(offsetof(SurfaceTable, GetDevice) == 12 && offsetof(SurfaceTable, GetDesc) == 48);
// LockRect is surface slot 13 at 52, and UnlockRect is slot 14 at 56.
static_assert(offsetof(SurfaceTable, LockRect) == 52 && offsetof(SurfaceTable, UnlockRect) == 56);
#endif
}  // namespace d3d9_tables

extern "C" {
// Declared with C linkage, so the symbol names carry no C++ mangling. These are the identifiers
// that QueryInterface and GetContainer take in their iid argument.
extern const IID IID_IDirect3DDevice9;
extern const IID IID_IDirect3DTexture9;
extern const IID IID_IDirect3DCubeTexture9;
extern const IID IID_IDirect3DSurface9;
}
