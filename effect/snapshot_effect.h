// The snapshot effect: the host-facing class hierarchy whose operation table and field layout are
// the contract of host_contract.h. While "Save" is raised and the effect is started, every Draw
// writes the current frame to the chosen file.
#pragma once

#include "effect/host_contract.h"

namespace effect {

// The host's base contract. Each class has its own operation table of plain stdcall functions
// (snapshot_effect.cpp), not a compiler-made one, so that every slot is defined behaviour on every
// compiler that builds the module, Release with a null object included.
class EffectBase {
public:
    const EffectOperations* operations;
    HostHeader header;

protected:
    EffectBase() = default;
    ~EffectBase() = default;
};

// Video effects: slots 6 to 10.
class VideoEffectBase : public EffectBase {
protected:
    VideoEffectBase();
    ~VideoEffectBase() = default;
};

class SnapshotEffect final : public VideoEffectBase {
public:
    SnapshotEffect();
    ~SnapshotEffect() = default;

    // The operations behind the table's slots.
    HRESULT Load();
    HRESULT GetInfo(EffectInfo* info);
    HRESULT ParameterChanged();
    HRESULT Draw(IDirect3DTexture9* frame);

    // Parameter storage, kept up to date by the host through the addresses Load declares.
    // Zero until the host writes them: no button pressed, no capture requested, an empty path.
    INT saveAsButton = 0;  // 1: "Save As..." pressed
    INT saveSwitch = 0;    // 1: capture requested
    char filePath[kFilePathCapacity] = {};  // the "Status" parameter: the output file
    BYTE active = 0;       // nonzero between Start and Stop
    HWND ownerWindow = nullptr;

private:
    void ChooseOutputFile();
};

}  // namespace effect

extern "C" HRESULT WINAPI DllGetClassObject(const CLSID* classId, const IID* interfaceId, void** object);
