// Mapping, relocation, import binding, protection, entry and exports of a 32-bit Windows DLL.
// Every offset the file gives is checked before it is used: a damaged or hostile file is refused
// with a message, never followed out of its image.
#include "host/pe_loader.h"

#include <sys/mman.h>

#include <csetjmp>
#include <csignal>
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

std::uint32_t PageMultiple(std::uint32_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// Every section stays readable, whatever its flags: the host itself reads the image's tables (the
// exports, the resources) where the file puts them, and must not fault there. Writing and running
// follow the flags.
int Protection(std::uint32_t characteristics)
{
    return PROT_READ | ((characteristics & pe::kSectionWrite) ? PROT_WRITE : 0) | ((characteristics & pe::kSectionExecute) ? PROT_EXEC : 0);
}

// While alive: a fault (bad access, bad instruction, arithmetic trap, breakpoint) returns to
// `resume` with the signal's number instead of ending the process. The handler runs on a stack of
// its own, since the faulting code may have lost the thread's. One guard at a time: the host loads
// modules from one thread.
class EntryFaultGuard {
public:
    static inline sigjmp_buf resume;

    EntryFaultGuard()
    {
        const stack_t own{handlerStack_, 0, sizeof handlerStack_};
        sigaltstack(&own, &previousStack_);
        struct sigaction action {};
        action.sa_handler = [](int signal) { siglongjmp(resume, signal); };
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~EntryFaultGuard()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
        sigaltstack(&previousStack_, nullptr);
    }
    EntryFaultGuard(const EntryFaultGuard&) = delete;
    EntryFaultGuard& operator=(const EntryFaultGuard&) = delete;

private:
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
    alignas(16) static inline std::uint8_t handlerStack_[64 * 1024];
    stack_t previousStack_{};
    struct sigaction previous_[std::size(kSignals)] {};
};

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
    std::string why;
    std::unique_ptr<WindowsModule> module = Map(file.data(), file.size(), &why);
    if (module == nullptr) {
        *error = path + why;
        return nullptr;
    }
#if !defined(__i386__)
    *error = path + " is a 32-bit Windows DLL, which only the 32-bit host runs";
    return nullptr;
#else
    platform::RegisterMappedImage(module->Instance(), module->size_);
    const std::string failure = module->CallEntry(kProcessAttach);
    if (!failure.empty()) {
        *error = path + ": " + failure;
        return nullptr;
    }
    module->attached_ = true;
    return module;
#endif
}

std::unique_ptr<WindowsModule> WindowsModule::Map(const std::uint8_t* file, std::size_t size, std::string* error)
{
    pe::ImageView view;
    const std::string wrong = pe::ImageView::Check(file, size, false, &view);
    if (!wrong.empty()) {
        *error = " is not a 32-bit Windows DLL: " + wrong;
        return nullptr;
    }
    const pe::OptionalHeader& optional = view.Headers().optional;
    if (optional.sectionAlignment < kPage) {
        *error = ": sections aligned to less than a page cannot be protected apart";
        return nullptr;
    }
    // A 64-bit host maps the image in the low 2 GiB, where its 32-bit relocated addresses are its own.
    int placement = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(__x86_64__)
    placement |= MAP_32BIT;
#endif
    void* mapping = mmap(nullptr, optional.imageSize, PROT_READ | PROT_WRITE, placement, -1, 0);
    if (mapping == MAP_FAILED) {
        *error = ": no memory for its image";
        return nullptr;
    }
    std::unique_ptr<WindowsModule> module(new WindowsModule(static_cast<std::uint8_t*>(mapping), optional.imageSize));
    // The check placed the headers and every section's raw bytes inside the file and the image. Raw
    // bytes run to the file alignment, past the section's end, or stop short of it (the rest reads as zeros).
    std::memcpy(module->base_, file, optional.headersSize);
    for (const pe::SectionHeader& section : view.Sections())
        std::memcpy(module->base_ + section.rva, file + section.rawOffset, std::min(section.rawSize, pe::MappedSpan(section)));
    std::string failure = pe::ImageView::Check(module->base_, module->size_, true, &module->image_);
    if (failure.empty()) failure = module->Relocate();
    if (failure.empty()) failure = module->BindImports();
    if (failure.empty()) failure = module->Protect();
    if (!failure.empty()) {
        *error = ": " + failure;
        return nullptr;
    }
    return module;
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
    // The check placed the directory inside a section; each block covers one page, in whole 32-bit words.
    for (std::uint32_t offset = 0; offset < relocations.size;) {
        pe::RelocationBlock block{};
        if (!Read(image_, relocations.rva + offset, &block) || block.size < sizeof block || block.size % 4 != 0 ||
            block.size > relocations.size - offset || block.page % kPage != 0)
            return "a damaged base relocation block at offset " + std::to_string(offset) + " of the directory";
        for (std::uint32_t at = sizeof block; at < block.size; at += 2) {
            std::uint16_t entry = 0;
            Read(image_, relocations.rva + offset + at, &entry);  // inside the block, so inside the directory
            const unsigned type = entry >> 12;
            if (type == pe::kRelocationAbsolute) continue;
            if (type != pe::kRelocationHighLow) return "a base relocation of type " + std::to_string(type);
            std::uint8_t* word = SectionWord(std::uint64_t{block.page} + (entry & 0xFFF));
            if (word == nullptr) return "a base relocation of a word outside every section";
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
    if (imports.rva == 0) return {};
    // The descriptors end with an empty one inside the directory, which lies inside a section.
    for (std::uint32_t at = 0;; at += sizeof(pe::ImportDescriptor)) {
        pe::ImportDescriptor descriptor{};
        if (imports.size - at < sizeof descriptor || !Read(image_, imports.rva + at, &descriptor))
            return "an import directory without its closing entry";
        if (descriptor.dllName == 0 && descriptor.addressTable == 0) break;
        const char* dll = image_.TextAt(descriptor.dllName);
        if (dll == nullptr) return "an imported DLL's name that does not end inside its section";
        // Without a lookup table, the names are read from the address table before it is overwritten.
        const std::uint32_t lookup = descriptor.lookupTable != 0 ? descriptor.lookupTable : descriptor.addressTable;
        for (std::uint32_t i = 0;; ++i) {
            const std::uint8_t* entryWord = SectionWord(lookup + std::uint64_t{4} * i);
            std::uint8_t* slot = SectionWord(descriptor.addressTable + std::uint64_t{4} * i);
            if (entryWord == nullptr || slot == nullptr) return std::string("the imports of ") + dll + " run outside their section";
            std::uint32_t entry = 0;
            std::memcpy(&entry, entryWord, 4);
            if (entry == 0) break;
            if (entry & pe::kImportByOrdinal)
                return std::string("it imports ordinal ") + std::to_string(entry & 0xFFFF) + " of " + dll + ", and the host binds names only";
            const char* name = image_.TextAt(entry + 2);  // after the 16-bit hint
            if (name == nullptr) return std::string("an imported name of ") + dll + " that does not end inside its section";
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
    // The check keeps the headers and sections apart at multiples of the section alignment, which
    // the load made at least a page.
    if (mprotect(base_, PageMultiple(image_.Headers().optional.headersSize), PROT_READ) != 0) return "its headers cannot be protected";
    for (const pe::SectionHeader& section : image_.Sections()) {
        const std::uint32_t length = PageMultiple(pe::MappedSpan(section));
        if (length != 0 && mprotect(base_ + section.rva, length, Protection(section.characteristics)) != 0)
            return "a section cannot be protected";
    }
    return {};
}

std::uint8_t* WindowsModule::SectionWord(std::uint64_t rva) const
{
    const bool held = rva <= UINT32_MAX && image_.SectionHolding(static_cast<std::uint32_t>(rva), 4) != nullptr;
    return held ? base_ + rva : nullptr;
}

std::string WindowsModule::CallEntry(DWORD reason) const
{
    const std::uint32_t entry = image_.Headers().optional.entryPoint;
    if (entry == 0) return {};
    const char* const call = reason == kProcessAttach ? "process attach" : "process detach";
    // The system's loader fails a load whose entry point faults; an entry point moved inside the
    // code passes every check of the file and runs whatever lies there.
    const WindowsFloatingPointState state;
    const EntryFaultGuard guard;
    if (const int signal = sigsetjmp(EntryFaultGuard::resume, 1); signal != 0) {
        __asm__ volatile("fninit");  // empties the x87 stack the faulting code may have left full
        return std::string("its entry point faulted (") + strsignal(signal) + ") at " + call;
    }
    if (reinterpret_cast<EntryPoint>(base_ + entry)(Instance(), reason, nullptr) == FALSE)
        return std::string("its entry point refused ") + call;
    return {};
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
        const pe::SectionHeader* section = image_.SectionHolding(function, 1);
        const bool code = section != nullptr && (section->characteristics & pe::kSectionExecute) != 0;
        return !forwarded && code ? base_ + function : nullptr;
    }
    return nullptr;
}

}  // namespace host
