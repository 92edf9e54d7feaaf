// The host simulator's module loading, header writing, table calls and parameter handling.
#include "host/host_simulator.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "host/pe_loader.h"
#include "host/test_pattern.h"
#include "platform/testing.h"

namespace host {
namespace {

// The callbacks carry no context, so the simulator that wrote the header last answers them.
HostSimulator* activeHost = nullptr;

// Values the host keeps in its own header words; the effect must leave them alone.
constexpr UINT_PTR kHostWords[5] = {0x486F7374, 0x576F7264, 0x34343434, 0x37373737, 0x38383838};

// The header sits kHostHeaderOffset bytes into the effect object, so `object` must be the live
// effect; a null object would be offset and then written through.
effect::HostHeader* HeaderOf(void* object)
{
    return reinterpret_cast<effect::HostHeader*>(static_cast<BYTE*>(object) + effect::kHostHeaderOffset);
}

}  // namespace

HostSimulator::HostSimulator() = default;

// The effect is released first, while its module is still mapped, because Release runs the
// module's own code. It may also still use the frame and the device. Clearing activeHost makes any
// later callback return E_FAIL instead of reaching a destroyed simulator.
HostSimulator::~HostSimulator()
{
    if (object_ != nullptr) Release();
    ReleaseFrame();
    if (device_ != nullptr) device_->Release();
    if (module_ != nullptr) dlclose(module_);
    if (activeHost == this) activeHost = nullptr;
}

// A Windows image goes to WindowsModule and anything else to dlopen. Either way, a failure leaves
// nothing loaded, so the destructor has nothing to unload. On success, instance_ becomes the
// handle that WriteHeader later hands to the effect.
bool HostSimulator::LoadModule(const std::string& path, std::string* error)
{
    if (IsWindowsImage(path)) {
        windowsModule_ = WindowsModule::Load(path, error);
        if (windowsModule_ == nullptr) return false;
        export_ = reinterpret_cast<effect::DllGetClassObjectFunction>(windowsModule_->Export(effect::kExportName));
        if (export_ == nullptr) {
            *error = "the module " + path + " does not export " + effect::kExportName;
            windowsModule_.reset();
            return false;
        }
        instance_ = windowsModule_->Instance();
        return true;
    }
    // RTLD_NOW resolves every symbol at load time, so an unresolved import fails here rather than
    // in the middle of a Draw. RTLD_LOCAL keeps the module's symbols away from later loads.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        // dlerror can return null when it has no message to give, hence the fallback text.
        const char* reason = dlerror();
        *error = "cannot load the module " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        return false;
    }
    export_ = reinterpret_cast<effect::DllGetClassObjectFunction>(dlsym(module_, effect::kExportName));
    if (export_ == nullptr) {
        *error = "the module " + path + " does not export " + effect::kExportName;
        // The module is closed and module_ cleared here, so the destructor does not close it a
        // second time.
        dlclose(module_);
        module_ = nullptr;
        return false;
    }
    // For a shared object, the instance handle is found from the address of its export.
    instance_ = platform::ModuleInstanceOf(reinterpret_cast<const void*>(export_));
    return true;
}

// Without a loaded module this answers E_FAIL and calls nothing. The floating-point state object
// lives for the length of the call, and it is told whether the callee is a Windows module.
HRESULT HostSimulator::CallExport(const CLSID* classId, const IID* interfaceId, void** object)
{
    if (export_ == nullptr) return E_FAIL;
    const WindowsFloatingPointState state(windowsModule_ != nullptr);
    return export_(classId, interfaceId, object);
}

HRESULT HostSimulator::CreateEffect(const CLSID& classId, const IID& interfaceId)
{
    void* object = nullptr;
    const HRESULT result = CallExport(&classId, &interfaceId, &object);
    // A success that returns no object is turned into E_OUTOFMEMORY, so object_ never becomes null
    // through a "successful" creation.
    if (SUCCEEDED(result) && object == nullptr) return E_OUTOFMEMORY;
    // object_ changes only on success, so a failed call leaves any earlier object in place.
    if (SUCCEEDED(result)) object_ = object;
    return result;
}

// The callbacks are static and receive no simulator, so this sets activeHost and the last
// simulator to write a header answers them. device_ is copied as it stands, so CreateDevice must
// come first if the effect is to see a device.
void HostSimulator::WriteHeader()
{
    activeHost = this;
    effect::HostHeader* header = HeaderOf(object_);
    header->hostWord0 = kHostWords[0];
    header->GetHostInfo = &AnswerHostInfo;
    header->DeclareParameter = &RecordDeclaration;
    header->instance = instance_;
    header->hostWord4 = kHostWords[1];
    header->hostWord5 = kHostWords[2];
    header->device = device_;
    header->hostWord7 = kHostWords[3];
    header->hostWord8 = kHostWords[4];
}

// Each of the five words is compared with the value WriteHeader stored, so a single overwritten
// word makes this false.
bool HostSimulator::HostWordsIntact() const
{
    const effect::HostHeader* header = HeaderOf(object_);
    return header->hostWord0 == kHostWords[0] && header->hostWord4 == kHostWords[1] &&
           header->hostWord5 == kHostWords[2] && header->hostWord7 == kHostWords[3] &&
           header->hostWord8 == kHostWords[4];
}

void HostSimulator::SetWindowAnswer(HWND window, HRESULT result)
{
    window_ = window;
    windowResult_ = result;
}

// Every query is recorded, including unknown ones, before it is answered. Only "hwnd" gets an
// answer, with the result chosen by SetWindowAnswer. The handle is copied into `result` only when
// that result is a success; any other query gets E_NOTIMPL.
HRESULT WINAPI HostSimulator::AnswerHostInfo(const char* query, void* result)
{
    HostSimulator* host = activeHost;
    if (host == nullptr || query == nullptr) return E_FAIL;
    host->queries_.emplace_back(query);
    if (std::strcmp(query, "hwnd") != 0) return E_NOTIMPL;
    if (SUCCEEDED(host->windowResult_)) std::memcpy(result, &host->window_, sizeof host->window_);
    return host->windowResult_;
}

// Declarations are appended in the order they are made. A parameter's position in parameters_ is
// the value ParameterChanged later passes for it.
HRESULT WINAPI HostSimulator::RecordDeclaration(void* storage, INT first, INT second, const char* label, INT last)
{
    HostSimulator* host = activeHost;
    if (host == nullptr || storage == nullptr || label == nullptr) return E_FAIL;
    host->parameters_.push_back({storage, first, second, label, last});
    return S_OK;
}

// The first pointer-sized word of the effect object points to its operation table.
void** HostSimulator::Table() const { return *static_cast<void***>(object_); }

// The slot's entry is cast to the operation's type and called with the object as its first
// argument, followed by the arguments passed by value.
template <typename Operation, typename... Arguments>
HRESULT HostSimulator::CallSlot(effect::Slot slot, Arguments... arguments) const
{
    const WindowsFloatingPointState state(windowsModule_ != nullptr);
    return reinterpret_cast<Operation>(Table()[slot])(object_, arguments...);
}

HRESULT HostSimulator::Load() { return CallSlot<effect::LoadOperation>(effect::SlotLoad); }

HRESULT HostSimulator::GetInfo(effect::EffectInfo* info)
{
    return CallSlot<effect::GetInfoOperation>(effect::SlotGetInfo, info);
}

HRESULT HostSimulator::ParameterChanged(INT value)
{
    return CallSlot<effect::ParameterChangedOperation>(effect::SlotParameterChanged, value);
}

HRESULT HostSimulator::HostRequest(INT value)
{
    return CallSlot<effect::HostRequestOperation>(effect::SlotHostRequest, value);
}

HRESULT HostSimulator::HostNoticeA()
{
    return CallSlot<effect::HostNoticeOperation>(effect::SlotHostNoticeA);
}

HRESULT HostSimulator::HostNoticeB()
{
    return CallSlot<effect::HostNoticeOperation>(effect::SlotHostNoticeB);
}

HRESULT HostSimulator::Start() { return CallSlot<effect::StartOperation>(effect::SlotStart); }
HRESULT HostSimulator::Stop() { return CallSlot<effect::StopOperation>(effect::SlotStop); }

HRESULT HostSimulator::Draw(IDirect3DTexture9* frame, INT value)
{
    return CallSlot<effect::DrawOperation>(effect::SlotDraw, frame, value);
}

// The recorded parameters are dropped along with the object, because their storage belongs to it.
// object_ is cleared so the destructor does not release the object again.
HRESULT HostSimulator::Release()
{
    const HRESULT result = CallSlot<effect::ReleaseOperation>(effect::SlotRelease);
    object_ = nullptr;
    parameters_.clear();
    return result;
}

const DeclaredParameter* HostSimulator::Find(const std::string& label) const
{
    // The pointer returned here points into parameters_, so it stops being valid once a later
    // declaration makes the vector grow.
    const int index = IndexOf(label);
    return index >= 0 ? &parameters_[static_cast<std::size_t>(index)] : nullptr;
}

// The first parameter with the label wins when labels repeat; the result is -1 when none matches.
int HostSimulator::IndexOf(const std::string& label) const
{
    const auto found = std::find_if(parameters_.begin(), parameters_.end(),
                                    [&](const DeclaredParameter& p) { return p.label == label; });
    return found == parameters_.end() ? -1 : static_cast<int>(found - parameters_.begin());
}

// The INT 1 is in storage only while ParameterChanged runs, and 0 is written back after it. The
// storage is written as an INT whatever was declared.
bool HostSimulator::PressButton(const std::string& label)
{
    const DeclaredParameter* parameter = Find(label);
    if (parameter == nullptr) return false;
    const INT pressed = 1, released = 0;
    std::memcpy(parameter->storage, &pressed, sizeof pressed);
    ParameterChanged(IndexOf(label));
    std::memcpy(parameter->storage, &released, sizeof released);
    return true;
}

bool HostSimulator::SetSwitch(const std::string& label, INT value)
{
    const DeclaredParameter* parameter = Find(label);
    if (parameter == nullptr) return false;
    std::memcpy(parameter->storage, &value, sizeof value);
    ParameterChanged(IndexOf(label));
    return true;
}

// A non-positive capacity is refused, since subtracting 1 from it would wrap. With last = 260, a
// 300-byte text keeps 259 bytes followed by the terminator.
bool HostSimulator::SetText(const std::string& label, const std::string& text)
{
    const DeclaredParameter* parameter = Find(label);
    if (parameter == nullptr || parameter->last <= 0) return false;
    // The declaration's last number is the storage's capacity, terminator included.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(parameter->last) - 1);
    std::memcpy(parameter->storage, text.data(), length);
    static_cast<char*>(parameter->storage)[length] = '\0';
    ParameterChanged(IndexOf(label));
    return true;
}

// strnlen stops at the capacity, so storage without a terminator is read for at most `last` bytes.
std::string HostSimulator::Text(const std::string& label) const
{
    const DeclaredParameter* parameter = Find(label);
    if (parameter == nullptr || parameter->last <= 0) return {};
    const char* text = static_cast<const char*>(parameter->storage);
    return std::string(text, strnlen(text, static_cast<std::size_t>(parameter->last)));
}

HRESULT HostSimulator::CreateDevice(UINT width, UINT height)
{
    // A second call keeps the first device and its size, and reports S_OK.
    if (device_ != nullptr) return S_OK;
    // A host has its device from the Direct3D 9 runtime, which is then loaded in its process, so the
    // effect's calls meet the runtime's exports (its debug-output mute) as they do on Windows.
    if (platform::GetModuleState("d3d9.dll") == platform::ModuleState::Absent)
        platform::SetModuleState("d3d9.dll", platform::ModuleState::Loaded);
    // The software device's back buffer is X8R8G8B8 at the requested size.
    return platform::CreateSoftwareDevice({width, height, D3DFMT_X8R8G8B8}, &device_);
}

HRESULT HostSimulator::CreateFrame(UINT width, UINT height, D3DFORMAT format)
{
    // A frame needs the device, so a call before CreateDevice returns D3DERR_INVALIDCALL.
    if (device_ == nullptr) return D3DERR_INVALIDCALL;
    // Any earlier frame is released first, so at most one frame exists at a time.
    ReleaseFrame();
    HRESULT result =
        device_->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &frame_, nullptr);
    // Only D3DERR_INVALIDCALL from the render-target attempt leads to the managed texture; any
    // other failure is returned as it is.
    if (result == D3DERR_INVALIDCALL)
        result = device_->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &frame_, nullptr);
    // The level is taken once, so that rendering makes no Direct3D calls that a test may be counting.
    if (SUCCEEDED(result)) result = frame_->GetSurfaceLevel(0, &frameSurface_);
    // On any failure both pointers end up null, so no half-made frame is left behind.
    if (FAILED(result)) ReleaseFrame();
    return result;
}

void HostSimulator::ReleaseFrame()
{
    if (frameSurface_ != nullptr) frameSurface_->Release();
    if (frame_ != nullptr) frame_->Release();
    frameSurface_ = nullptr;
    frame_ = nullptr;
}

HRESULT HostSimulator::RenderFrame(unsigned number)
{
    // Without a frame there is nothing to render into, so this returns D3DERR_INVALIDCALL.
    if (frameSurface_ == nullptr) return D3DERR_INVALIDCALL;
    // A render width of 0 means the pattern is drawn straight at the frame's size.
    if (renderWidth_ == 0) return RenderPattern(frameSurface_, number);
    return RenderResizedPattern(frameSurface_, number, renderWidth_, renderHeight_, filterFlags_);
}

// Passing a width of 0 returns RenderFrame to drawing at the frame's own size.
void HostSimulator::SetRenderSize(UINT width, UINT height, DWORD filterFlags)
{
    renderWidth_ = width;
    renderHeight_ = height;
    filterFlags_ = filterFlags;
}

}  // namespace host
