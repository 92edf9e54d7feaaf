// The snapshot effect: the host-facing class hierarchy whose operation table and field layout are
// the contract of host_contract.h. While "Save" is raised and the effect is started, every Draw
// writes the current frame to the chosen file.
#pragma once

#include "effect/host_contract.h"

namespace effect {

// The host's base contract: slots 0 to 5. Destructors are not virtual on purpose: a virtual
// destructor would take two table slots in this compiler's layout, and slot 3 must be one.
class EffectBase {
public:
    virtual HRESULT WINAPI Load();
    virtual HRESULT WINAPI GetInfo(EffectInfo* info);
    virtual HRESULT WINAPI Release();
    // Destroys the object; bit 0 of `flags` also frees its memory. Called only from Release.
    virtual void Destroy(UINT flags);
    virtual HRESULT WINAPI ParameterChanged(INT value);
    virtual HRESULT WINAPI HostRequest(INT value);

    HostHeader header;

protected:
    EffectBase() = default;
    ~EffectBase() = default;
};

// Video effects: slots 6 to 10.
class VideoEffectBase : public EffectBase {
public:
    void Destroy(UINT flags) override;
    virtual HRESULT WINAPI HostNoticeA();
    virtual HRESULT WINAPI HostNoticeB();
    virtual HRESULT WINAPI Start();
    virtual HRESULT WINAPI Stop();
    virtual HRESULT WINAPI Draw(IDirect3DTexture9* frame, INT value) = 0;

protected:
    VideoEffectBase() = default;
    ~VideoEffectBase() = default;
};

class SnapshotEffect final : public VideoEffectBase {
public:
    SnapshotEffect() = default;

    HRESULT WINAPI Load() override;
    HRESULT WINAPI GetInfo(EffectInfo* info) override;
    void Destroy(UINT flags) override;
    HRESULT WINAPI ParameterChanged(INT value) override;
    HRESULT WINAPI Start() override;
    HRESULT WINAPI Stop() override;
    HRESULT WINAPI Draw(IDirect3DTexture9* frame, INT value) override;

    // Parameter storage, kept up to date by the host through the addresses Load declares.
    // Zero until the host writes them: no button pressed, no capture requested, an empty path.
    INT saveAsButton = 0;  // 1: "Save As..." pressed
    INT saveSwitch = 0;    // 1: capture requested
    char filePath[kFilePathCapacity] = {};  // the "Status" parameter: the output file
    BYTE active = 0;       // nonzero between Start and Stop
    HWND ownerWindow = nullptr;

private:
    ~SnapshotEffect() = default;
    void ChooseOutputFile();
};

}  // namespace effect

extern "C" HRESULT WINAPI DllGetClassObject(const CLSID* classId, const IID* interfaceId, void** object);
