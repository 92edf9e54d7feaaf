// The export, the effect's operations and its controls: the parameter declarations, the
// information record, the Save As dialog and the warning.
#include "effect/snapshot_effect.h"

#include "platform/crt.h"
#include "platform/memory.h"
#include "runtime/destroy_slot.h"
#include "runtime/freestanding.h"

namespace effect {
namespace {

constexpr char kName[] = "Ruzeriz";
constexpr char kAuthor[] = "Vezoziz";
constexpr char kDescription[] = "Make a ruzeriz of the video (the same size as your video screen)";
constexpr WORD kBitmapId = 100;
constexpr char kWarning[] = "You have to activate the plugin and select a file first.";
constexpr char kWarningTitle[] = "Ruzeriz plugin";
constexpr char kDialogFilter[] = "Bitmap Files\0*.bmp\0";  // the literal adds the second NUL

// Declaration numbers: the host's to interpret.
struct ParameterDeclaration {
    size_t storageOffset;
    INT first;
    INT second;
    const char* label;
    INT last;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const ParameterDeclaration kParameters[] = {
    {offsetof(SnapshotEffect, saveAsButton), 0, 0, "Save As...", 0},
    {offsetof(SnapshotEffect, saveSwitch), 0, 1, "Save", 0},
    {offsetof(SnapshotEffect, filePath), 3, 0, "Status", static_cast<INT>(kFilePathCapacity)},
};

// The host reaches these bytes directly; on the 32-bit host they are fixed.
#if defined(__i386__)
static_assert(offsetof(SnapshotEffect, header) == 4);
static_assert(offsetof(SnapshotEffect, saveAsButton) == 40);
static_assert(offsetof(SnapshotEffect, saveSwitch) == 44);
static_assert(offsetof(SnapshotEffect, filePath) == 48);
static_assert(offsetof(SnapshotEffect, active) == 308);
static_assert(offsetof(SnapshotEffect, ownerWindow) == 312);
static_assert(sizeof(SnapshotEffect) == 316);
#endif
static_assert(offsetof(SnapshotEffect, header) == kHostHeaderOffset);
#pragma GCC diagnostic pop

bool SameGuid(const GUID* given, const GUID& expected)
{
    return given != nullptr && memcmp(given, &expected, sizeof expected) == 0;
}

SnapshotEffect* Snapshot(void* object) { return static_cast<SnapshotEffect*>(static_cast<EffectBase*>(object)); }

// The destroy slot of each class's table.
template <class Effect>
void WINAPI DestroyEffect(void* object, UINT flags)
{
    runtime::DestroyObject(static_cast<Effect*>(static_cast<EffectBase*>(object)), flags);
}

// ---- The defaults of EffectBase and VideoEffectBase ---------------------------------------------

HRESULT WINAPI Succeed(void*) { return S_OK; }
HRESULT WINAPI SucceedWith(void*, INT) { return S_OK; }
HRESULT WINAPI NotImplemented(void*, EffectInfo*) { return E_NOTIMPL; }
HRESULT WINAPI NotImplementedWith(void*, INT) { return E_NOTIMPL; }

// One Release ends the object: there is no reference count.
HRESULT WINAPI Release(void* object)
{
    if (object != nullptr) static_cast<EffectBase*>(object)->operations->Destroy(object, runtime::kDestroyFreesMemory);
    return S_OK;
}

// A video effect without its own Draw has nothing to draw; only a class that defines Draw is
// ever handed out, so this entry is there only while a SnapshotEffect is being constructed.
HRESULT WINAPI NoDraw(void*, IDirect3DTexture9*, INT) { return E_NOTIMPL; }

class VideoEffectDefaults final : public VideoEffectBase {};

constexpr VideoEffectOperations kVideoEffectBaseOperations = {
    {Succeed, NotImplemented, Release, DestroyEffect<VideoEffectDefaults>, SucceedWith, NotImplementedWith},
    Succeed, Succeed, Succeed, Succeed, NoDraw,
};

// ---- SnapshotEffect -----------------------------------------------------------------------------

HRESULT WINAPI SnapshotLoad(void* object) { return Snapshot(object)->Load(); }
HRESULT WINAPI SnapshotGetInfo(void* object, EffectInfo* info) { return Snapshot(object)->GetInfo(info); }
HRESULT WINAPI SnapshotParameterChanged(void* object, INT) { return Snapshot(object)->ParameterChanged(); }
HRESULT WINAPI SnapshotDraw(void* object, IDirect3DTexture9* frame, INT) { return Snapshot(object)->Draw(frame); }

HRESULT WINAPI SnapshotStart(void* object)
{
    Snapshot(object)->active = 1;
    return S_OK;
}

HRESULT WINAPI SnapshotStop(void* object)
{
    Snapshot(object)->active = 0;
    return S_OK;
}

constexpr VideoEffectOperations kSnapshotOperations = {
    {SnapshotLoad, SnapshotGetInfo, Release, DestroyEffect<SnapshotEffect>, SnapshotParameterChanged,
     NotImplementedWith},
    Succeed, Succeed, SnapshotStart, SnapshotStop, SnapshotDraw,
};

}  // namespace

VideoEffectBase::VideoEffectBase() { operations = &kVideoEffectBaseOperations.effect; }

SnapshotEffect::SnapshotEffect() { operations = &kSnapshotOperations.effect; }

HRESULT SnapshotEffect::Load()
{
    // A host that cannot answer leaves the dialog and the warning without an owner.
    if (header.GetHostInfo == nullptr || FAILED(header.GetHostInfo("hwnd", &ownerWindow))) ownerWindow = nullptr;
    active = 0;
    if (header.DeclareParameter != nullptr) {
        for (const ParameterDeclaration& parameter : kParameters)
            header.DeclareParameter(reinterpret_cast<BYTE*>(this) + parameter.storageOffset, parameter.first,
                                    parameter.second, parameter.label, parameter.last);
    }
    return S_OK;
}

HRESULT SnapshotEffect::GetInfo(EffectInfo* info)
{
    if (info == nullptr) return E_POINTER;
    info->name = kName;
    info->author = kAuthor;
    info->description = kDescription;
    info->bitmap = LoadBitmapA(header.instance, MakeIntResourceA(kBitmapId));
    info->reserved = 0;
    return S_OK;
}

HRESULT SnapshotEffect::ParameterChanged()
{
    if (saveAsButton == 1) {
        ChooseOutputFile();
    } else if (saveSwitch == 1 && active == 0) {
        MessageBoxA(ownerWindow, kWarning, kWarningTitle, MB_ICONERROR);
    }
    return S_OK;
}

void SnapshotEffect::ChooseOutputFile()
{
    char chosen[kFilePathCapacity] = {};
    char initialDirectory[kFilePathCapacity] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;  // 76 on the 32-bit host: the record without the later fields
    dialog.hwndOwner = ownerWindow;
    dialog.hInstance = header.instance;
    dialog.lpstrFilter = kDialogFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = sizeof chosen;
    dialog.lpstrInitialDir = initialDirectory;
    dialog.lpstrTitle = "Save As...";
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    dialog.lpstrDefExt = "bmp";
    if (GetSaveFileNameA(&dialog) == 0) return;
    // The dialog never fills the whole buffer; the terminator keeps a faulty one from overrunning filePath.
    chosen[sizeof chosen - 1] = '\0';
    lstrcpyA(filePath, chosen);
}

}  // namespace effect

using effect::SnapshotEffect;

extern "C" __attribute__((visibility("default"))) HRESULT WINAPI DllGetClassObject(const CLSID* classId,
                                                                                   const IID* interfaceId,
                                                                                   void** object)
{
    if (!effect::SameGuid(classId, effect::EffectClassId) ||
        !effect::SameGuid(interfaceId, effect::VideoEffectInterfaceId))
        return CLASS_E_CLASSNOTAVAILABLE;
    if (object == nullptr) return E_POINTER;
    void* memory = AllocateMemory(sizeof(SnapshotEffect));
    if (memory == nullptr) {
        // Reported, not hidden behind S_OK: a host that tests the pointer keeps working either way.
        *object = nullptr;
        return E_OUTOFMEMORY;
    }
    *object = static_cast<effect::EffectBase*>(new (memory, runtime::kPlacement) SnapshotEffect());
    return S_OK;
}
