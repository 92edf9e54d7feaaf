// The host simulator: the stand-in for the Turnvale host. It loads an effect module, obtains the
// effect through its export, writes the header words, keeps the declared parameters up to date and
// calls the operations only through the operation table, on a software Direct3D device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effect/host_contract.h"

namespace host {

class WindowsModule;

struct DeclaredParameter {
    void* storage;
    INT first;
    INT second;
    std::string label;
    INT last;
};

class HostSimulator {
public:
    HostSimulator();
    ~HostSimulator();  // releases the effect, the frame and the device, and unloads the module
    HostSimulator(const HostSimulator&) = delete;
    HostSimulator& operator=(const HostSimulator&) = delete;

    // ---- The module and the effect object ----
    // A shared object, or in the 32-bit build a Windows DLL, which is then called as on Windows
    // (WindowsFloatingPointState). False with a message naming the module and what went wrong.
    bool LoadModule(const std::string& path, std::string* error);
    HINSTANCE ModuleInstance() const { return instance_; }
    // DllGetClassObject with the given identifiers; on success the simulator owns the object.
    HRESULT CreateEffect(const CLSID& classId = effect::EffectClassId,
                         const IID& interfaceId = effect::VideoEffectInterfaceId);
    HRESULT CallExport(const CLSID* classId, const IID* interfaceId, void** object);
    void* Object() const { return object_; }
    // Writes the header: the callbacks, the instance handle, the device and the host's own words.
    void WriteHeader();
    bool HostWordsIntact() const;  // the five host words still hold what WriteHeader put there
    // How the host answers the "hwnd" query.
    void SetWindowAnswer(HWND window, HRESULT result);

    // ---- Operations, through the table only ----
    HRESULT Load();
    HRESULT GetInfo(effect::EffectInfo* info);
    HRESULT ParameterChanged(INT value);
    HRESULT HostRequest(INT value);
    HRESULT HostNoticeA();
    HRESULT HostNoticeB();
    HRESULT Start();
    HRESULT Stop();
    HRESULT Draw(IDirect3DTexture9* frame, INT value);
    HRESULT Release();  // the object is gone afterwards

    // ---- Parameters as the user moves them; each change is followed by ParameterChanged ----
    const std::vector<DeclaredParameter>& Parameters() const { return parameters_; }
    std::vector<std::string> HostInfoQueries() const { return queries_; }
    bool PressButton(const std::string& label);  // 1 while pressed, back to 0 after the notice
    bool SetSwitch(const std::string& label, INT value);
    bool SetText(const std::string& label, const std::string& text);
    std::string Text(const std::string& label) const;

    // ---- Device and frames ----
    // Loads the stand-in's "d3d9.dll" first unless a test has set its state: a real host's device
    // comes from it.
    HRESULT CreateDevice(UINT width, UINT height);
    IDirect3DDevice9* Device() const { return device_; }
    // A render-target texture in the default pool, as the host's frames are; in a format the device
    // cannot render to, a managed texture, as the host receives frames it decodes rather than draws.
    HRESULT CreateFrame(UINT width, UINT height, D3DFORMAT format);
    IDirect3DTexture9* Frame() const { return frame_; }
    IDirect3DSurface9* FrameSurface() const { return frameSurface_; }
    void ReleaseFrame();
    // Renders the test pattern of frame `number` into level 0 of the frame: drawn at the render size
    // when one is set and converted to the frame's size with the filter word, else at the frame's.
    HRESULT RenderFrame(unsigned number);
    void SetRenderSize(UINT width, UINT height, DWORD filterFlags);

private:
    static HRESULT WINAPI AnswerHostInfo(const char* query, void* result);
    static HRESULT WINAPI RecordDeclaration(void* storage, INT first, INT second, const char* label, INT last);
    void** Table() const;
    template <typename Operation, typename... Arguments>
    HRESULT CallSlot(effect::Slot slot, Arguments... arguments) const;
    const DeclaredParameter* Find(const std::string& label) const;
    int IndexOf(const std::string& label) const;

    void* module_ = nullptr;
    std::unique_ptr<WindowsModule> windowsModule_;
    effect::DllGetClassObjectFunction export_ = nullptr;
    HINSTANCE instance_ = nullptr;
    void* object_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DTexture9* frame_ = nullptr;
    IDirect3DSurface9* frameSurface_ = nullptr;
    UINT renderWidth_ = 0, renderHeight_ = 0;  // 0: the frame's own size
    DWORD filterFlags_ = 0;
    HWND window_ = reinterpret_cast<HWND>(0x1234);
    HRESULT windowResult_ = S_OK;
    std::vector<DeclaredParameter> parameters_;
    std::vector<std::string> queries_;
};

}  // namespace host
