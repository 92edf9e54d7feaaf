// The host's loader of 32-bit Windows modules, for the 32-bit build: it maps a DLL's image, applies
// its base relocations, binds its imports to the stand-in (windows_imports.h), calls its entry
// point for process attach and finds its exports, as the system's loader does, so that the host
// runs the very bytes that ship.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pe_image.h"
#include "platform/win32.h"

namespace host {

// True when the file at `path` begins as a Windows image does, with "MZ".
bool IsWindowsImage(const std::string& path);

class WindowsModule {
public:
    // The DLL at `path`, mapped and attached; null, with `error` naming the file and the reason,
    // for a file that is not a 32-bit x86 DLL, that the host cannot load, or whose entry point
    // refuses process attach or faults in it.
    static std::unique_ptr<WindowsModule> Load(const std::string& path, std::string* error);
    // The DLL in the `size` bytes at `file`, mapped, relocated, bound and protected but not attached:
    // its entry point is never called, so no byte of it runs. Null for a file the host cannot load,
    // with `error` set to what follows the file's name in Load's message. A 64-bit host maps it too,
    // as a check of the file; there the import slots hold the low halves of the stand-in's addresses.
    static std::unique_ptr<WindowsModule> Map(const std::uint8_t* file, std::size_t size, std::string* error);
    ~WindowsModule();  // calls the entry point for process detach, then unmaps the image
    WindowsModule(const WindowsModule&) = delete;
    WindowsModule& operator=(const WindowsModule&) = delete;

    HINSTANCE Instance() const { return reinterpret_cast<HINSTANCE>(base_); }
    // The address of the export `name`, or null when the module exports no such function.
    void* Export(const char* name) const;
    // The mapped image's headers and sections, as the loader checked them.
    const platform::pe::ImageView& Image() const { return image_; }

private:
    WindowsModule(std::uint8_t* base, std::size_t size) : base_(base), size_(size) {}
    std::string Relocate();
    std::string BindImports();
    std::string Protect();
    // Empty when the entry point accepts `reason`, else why not.
    std::string CallEntry(DWORD reason) const;
    // The 4 bytes at `rva` of the mapped image when one section holds them all, else null.
    std::uint8_t* SectionWord(std::uint64_t rva) const;

    std::uint8_t* base_;
    std::size_t size_;
    platform::pe::ImageView image_;
    bool attached_ = false;
};

// While alive, when `active`: the x87 control word of a Windows thread (0x027F: 53-bit precision),
// under which the host runs every call into a Windows module.
class WindowsFloatingPointState {
public:
    explicit WindowsFloatingPointState(bool active = true);
    ~WindowsFloatingPointState();
    WindowsFloatingPointState(const WindowsFloatingPointState&) = delete;
    WindowsFloatingPointState& operator=(const WindowsFloatingPointState&) = delete;

private:
    bool active_;
    std::uint16_t saved_ = 0;
};

}  // namespace host
