// The contract between the Turnvale host and a video effect module: the export, the class
// identifiers, the header words the host writes into the object, the information record and the
// operation table in slot order. The host simulator and the effect both build on this one header.
#pragma once

#include "platform/d3d9.h"

namespace effect {

// {2E1480FE-4FF4-4539-90B3-645F5D86F93B}
inline constexpr CLSID EffectClassId = {0x2E1480FE, 0x4FF4, 0x4539, {0x90, 0xB3, 0x64, 0x5F, 0x5D, 0x86, 0xF9, 0x3B}};
// {9AD1E934-31CE-4BE8-B3EE-1E1F1C945510}
inline constexpr IID VideoEffectInterfaceId = {0x9AD1E934, 0x31CE, 0x4BE8, {0xB3, 0xEE, 0x1E, 0x1F, 0x1C, 0x94, 0x55, 0x10}};

// Host callbacks. Both use the stdcall convention on the 32-bit host.
// Answers a named query into the caller's storage; the effect asks only for "hwnd" (an HWND).
using GetHostInfoFunction = HRESULT(WINAPI*)(const char* query, void* result);
// Declares one parameter: its storage, two numbers, its label and a last number, all the host's to
// interpret; the result is not looked at.
using DeclareParameterFunction = HRESULT(WINAPI*)(void* storage, INT first, INT second, const char* label, INT last);

// The nine words after the operation table pointer, written by the host. The effect uses four of
// them; the other five belong to the host and are never read or written by the effect.
struct HostHeader {
    UINT_PTR hostWord0;
    GetHostInfoFunction GetHostInfo;
    DeclareParameterFunction DeclareParameter;
    HINSTANCE instance;  // the effect module's own instance handle
    UINT_PTR hostWord4;
    UINT_PTR hostWord5;
    IDirect3DDevice9* device;  // borrowed: the effect never adds or releases a reference
    UINT_PTR hostWord7;
    UINT_PTR hostWord8;
};

// Filled by GetInfo. The texts are constants inside the module; the bitmap handle passes to the host.
struct EffectInfo {
    const char* name;
    const char* author;
    const char* description;
    HBITMAP bitmap;
    UINT_PTR reserved;
};

// Operation table slots. Every operation but Destroy takes the object first and uses stdcall.
enum Slot : unsigned {
    SlotLoad = 0,
    SlotGetInfo = 1,
    SlotRelease = 2,
    SlotDestroy = 3,  // the destructor; bit 0 of its flag word frees the memory. Only the effect calls it.
    SlotParameterChanged = 4,
    SlotHostRequest = 5,
    SlotHostNoticeA = 6,
    SlotHostNoticeB = 7,
    SlotStart = 8,
    SlotStop = 9,
    SlotDraw = 10,
    SlotCount = 11,
};

// The signatures of the slots as the host calls them, object first.
using LoadOperation = HRESULT(WINAPI*)(void* object);
using DestroyOperation = void(WINAPI*)(void* object, UINT flags);
using GetInfoOperation = HRESULT(WINAPI*)(void* object, EffectInfo* info);
using ReleaseOperation = HRESULT(WINAPI*)(void* object);
using ParameterChangedOperation = HRESULT(WINAPI*)(void* object, INT value);
using HostRequestOperation = HRESULT(WINAPI*)(void* object, INT value);
using HostNoticeOperation = HRESULT(WINAPI*)(void* object);
using StartOperation = HRESULT(WINAPI*)(void* object);
using StopOperation = HRESULT(WINAPI*)(void* object);
using DrawOperation = HRESULT(WINAPI*)(void* object, IDirect3DTexture9* frame, INT value);

// The table at the start of every effect object. Slots 0 to 5 are the base contract; video effects
// add slots 6 to 10.
struct EffectOperations {
    LoadOperation Load;
    GetInfoOperation GetInfo;
    ReleaseOperation Release;  // a plain function, so that a null object can be answered
    DestroyOperation Destroy;
    ParameterChangedOperation ParameterChanged;
    HostRequestOperation HostRequest;
};

struct VideoEffectOperations {
    EffectOperations effect;
    HostNoticeOperation HostNoticeA;
    HostNoticeOperation HostNoticeB;
    StartOperation Start;
    StopOperation Stop;
    DrawOperation Draw;
};

static_assert(offsetof(VideoEffectOperations, effect.HostRequest) == SlotHostRequest * sizeof(void*));
static_assert(offsetof(VideoEffectOperations, Draw) == SlotDraw * sizeof(void*));
static_assert(sizeof(VideoEffectOperations) == SlotCount * sizeof(void*));

// The module's one export.
using DllGetClassObjectFunction = HRESULT(WINAPI*)(const CLSID* classId, const IID* interfaceId, void** object);
inline constexpr char kExportName[] = "DllGetClassObject";

// Byte offsets that the host relies on; on the 32-bit host the header spans bytes 4 to 39.
inline constexpr size_t kHostHeaderOffset = sizeof(void*);
inline constexpr size_t kFilePathCapacity = 260;

#if defined(__i386__)
static_assert(sizeof(HostHeader) == 36);
static_assert(offsetof(HostHeader, GetHostInfo) == 8 - 4 && offsetof(HostHeader, DeclareParameter) == 12 - 4);
static_assert(offsetof(HostHeader, instance) == 16 - 4 && offsetof(HostHeader, device) == 28 - 4);
static_assert(sizeof(EffectInfo) == 20 && offsetof(EffectInfo, bitmap) == 12);
#endif
static_assert(sizeof(HostHeader) == 9 * sizeof(void*));

}  // namespace effect
