// Mapping, relocation, import binding, protection, entry and exports of a 32-bit Windows DLL.
// Every offset the file gives is checked before it is used: a damaged or hostile file is refused
// with a message, never followed out of its image.
#include "host/pe_loader.h"

#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/windows_imports.h"
#include "platform/testing.h"

namespace host {
namespace {

namespace pe = platform::pe;

constexpr std::uint32_t kPage = 4096;
constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;
constexpr std::uint16_t kWindowsControlWord = 0x027F;

using EntryPoint = BOOL(WINAPI*)(HINSTANCE instance, DWORD reason, void* reserved);

template <typename Record>
bool Read(const pe::ImageView& image, std::uint32_t rva, Record* record)
{
    const std::uint8_t* at = image.At(rva, sizeof(Record));
    if (at == nullptr) return false;
    std::memcpy(record, at, sizeof(Record));
    return true;
}

int Protection(std::uint32_t characteristics)
{
    return ((characteristics & pe::kSectionRead) ? PROT_READ : 0) | ((characteristics & pe::kSectionWrite) ? PROT_WRITE : 0) |
           ((characteristics & pe::kSectionExecute) ? PROT_EXEC : 0);
}

}  // namespace

bool IsWindowsImage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

WindowsFloatingPointState::WindowsFloatingPointState(bool active) : active_(active)
{
    if (!active_) return;
    __asm__ volatile("fnstcw %0" : "=m"(saved_)::"memory");
    __asm__ volatile("fldcw %0" ::"m"(kWindowsControlWord) : "memory");
}

WindowsFloatingPointState::~WindowsFloatingPointState()
{
    if (active_) __asm__ volatile("fldcw %0" ::"m"(saved_) : "memory");
}

std::unique_ptr<WindowsModule> WindowsModule::Load(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return nullptr;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pe::ImageView view;
    const std::string wrong = pe::ImageView::Check(file.data(), file.size(), false, &view);
    if (!wrong.empty()) {
        *error = path + " is not a 32-bit Windows DLL: " + wrong;
        return nullptr;
    }
#if !defined(__i386__)
    *error = path + " is a 32-bit Windows DLL, which only the 32-bit host runs";
    return nullptr;
#else
    const pe::OptionalHeader& optional = view.Headers().optional;
    if (optional.sectionAlignment < kPage) {
        *error = path + ": sections aligned to less than a page cannot be protected apart";
        return nullptr;
    }
    void* mapping = mmap(nullptr, optional.imageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        *error = path + ": no memory for its image";
        return nullptr;
    }
    std::unique_ptr<WindowsModule> module(new WindowsModule(static_cast<std::uint8_t*>(mapping), optional.imageSize));
    std::memcpy(module->base_, file.data(), std::min<std::size_t>(optional.headersSize, file.size()));
    for (const pe::SectionHeader& section : view.Sections()) {
        // Raw bytes run to the file alignment; the section may be shorter, and ends in the image.
        const std::uint32_t room = optional.imageSize - section.rva;
        const std::uint32_t length = std::min({section.rawSize, section.virtualSize != 0 ? section.virtualSize : room, room});
        std::memcpy(module->base_ + section.rva, file.data() + section.rawOffset, length);
    }
    std::string failure = pe::ImageView::Check(module->base_, module->size_, true, &module->image_);
    if (failure.empty()) failure = module->Relocate();
    if (failure.empty()) failure = module->BindImports();
    if (failure.empty()) failure = module->Protect();
    if (!failure.empty()) {
        *error = path + ": " + failure;
        return nullptr;
    }
    platform::RegisterMappedImage(module->Instance(), module->size_);
    if (!module->CallEntry(kProcessAttach)) {
        *error = path + ": its entry point refused process attach";
        return nullptr;
    }
    module->attached_ = true;
    return module;
#endif
}

WindowsModule::~WindowsModule()
{
    if (attached_) CallEntry(kProcessDetach);
    platform::UnregisterMappedImage(Instance());
    munmap(base_, size_);
}

std::string WindowsModule::Relocate()
{
    const pe::OptionalHeader& optional = image_.Headers().optional;
    const std::uint32_t delta = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base_)) - optional.imageBase;
    const pe::DataDirectory& relocations = optional.directories[pe::DirectoryRelocation];
    if (delta == 0) return {};
    if (relocations.rva == 0 || relocations.size == 0) return "no base relocations, and it cannot run at its own base";
    if (image_.At(relocations.rva, relocations.size) == nullptr) return "base relocations outside the image";
    for (std::uint32_t offset = 0; offset < relocations.size;) {
        pe::RelocationBlock block{};
        if (!Read(image_, relocations.rva + offset, &block) || block.size < sizeof block ||
            block.size > relocations.size - offset)
            return "a damaged base relocation block";
        for (std::uint32_t at = sizeof block; at + 2 <= block.size; at += 2) {
            std::uint16_t entry = 0;
            Read(image_, relocations.rva + offset + at, &entry);
            const unsigned type = entry >> 12;
            if (type == pe::kRelocationAbsolute) continue;
            std::uint8_t* word = const_cast<std::uint8_t*>(image_.At(block.page + (entry & 0xFFF), 4));
            if (type != pe::kRelocationHighLow) return "a base relocation of type " + std::to_string(type);
            if (word == nullptr) return "a base relocation outside the image";
            std::uint32_t address = 0;
            std::memcpy(&address, word, 4);
            address += delta;
            std::memcpy(word, &address, 4);
        }
        offset += block.size;
    }
    return {};
}

std::string WindowsModule::BindImports()
{
    const pe::DataDirectory& imports = image_.Headers().optional.directories[pe::DirectoryImport];
    for (std::uint32_t at = imports.rva; imports.rva != 0; at += sizeof(pe::ImportDescriptor)) {
        pe::ImportDescriptor descriptor{};
        if (!Read(image_, at, &descriptor)) return "an import table outside the image";
        if (descriptor.dllName == 0 && descriptor.addressTable == 0) break;
        const char* dll = image_.TextAt(descriptor.dllName);
        if (dll == nullptr) return "an imported DLL's name outside the image";
        // Without a lookup table, the names are read from the address table before it is overwritten.
        const std::uint32_t lookup = descriptor.lookupTable != 0 ? descriptor.lookupTable : descriptor.addressTable;
        for (std::uint32_t i = 0;; ++i) {
            std::uint32_t entry = 0;
            std::uint8_t* slot = const_cast<std::uint8_t*>(image_.At(descriptor.addressTable + 4 * i, 4));
            if (!Read(image_, lookup + 4 * i, &entry) || slot == nullptr) return std::string("the imports of ") + dll + " run outside the image";
            if (entry == 0) break;
            if (entry & pe::kImportByOrdinal)
                return std::string("it imports ordinal ") + std::to_string(entry & 0xFFFF) + " of " + dll + ", and the host binds names only";
            const char* name = image_.TextAt(entry + 2);  // after the 16-bit hint
            if (name == nullptr) return std::string("an imported name of ") + dll + " outside the image";
            void* address = FindWindowsImport(dll, name);
            if (address == nullptr) return std::string("it imports ") + dll + "!" + name + ", which the host does not provide";
            const auto word = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
            std::memcpy(slot, &word, 4);
        }
    }
    return {};
}

std::string WindowsModule::Protect()
{
    const std::uint32_t headers = (image_.Headers().optional.headersSize + kPage - 1) / kPage * kPage;
    if (mprotect(base_, headers, PROT_READ) != 0) return "its headers cannot be protected";
    for (const pe::SectionHeader& section : image_.Sections()) {
        const std::uint32_t length = (std::max(section.virtualSize, section.rawSize) + kPage - 1) / kPage * kPage;
        if (section.rva % kPage != 0 || length > size_ - section.rva) return "a section that does not fill whole pages";
        if (length != 0 && mprotect(base_ + section.rva, length, Protection(section.characteristics)) != 0)
            return "a section cannot be protected";
    }
    return {};
}

bool WindowsModule::CallEntry(DWORD reason) const
{
    const std::uint32_t entry = image_.Headers().optional.entryPoint;
    if (entry == 0) return true;
    const WindowsFloatingPointState state;
    return reinterpret_cast<EntryPoint>(base_ + entry)(Instance(), reason, nullptr) != FALSE;
}

void* WindowsModule::Export(const char* name) const
{
    const pe::DataDirectory& directory = image_.Headers().optional.directories[pe::DirectoryExport];
    pe::ExportDirectory exports{};
    if (directory.rva == 0 || !Read(image_, directory.rva, &exports)) return nullptr;
    for (std::uint32_t i = 0; i < exports.nameCount; ++i) {
        std::uint32_t nameRva = 0;
        std::uint16_t index = 0;
        if (!Read(image_, exports.names + 4 * i, &nameRva) || !Read(image_, exports.nameOrdinals + 2 * i, &index)) return nullptr;
        const char* exported = image_.TextAt(nameRva);
        if (exported == nullptr || std::strcmp(exported, name) != 0) continue;
        std::uint32_t function = 0;
        if (index >= exports.functionCount || !Read(image_, exports.functions + 4 * index, &function)) return nullptr;
        // An address inside the export directory names another DLL's function: a forwarder.
        const bool forwarded = function >= directory.rva && function - directory.rva < directory.size;
        return function != 0 && !forwarded && image_.At(function, 1) != nullptr ? base_ + function : nullptr;
    }
    return nullptr;
}

}  // namespace host
