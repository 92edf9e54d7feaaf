// User interface: the message box and the Save As dialog, answered by a responder and recorded;
// lstrcpyA; LoadBitmapA over the resources of a mapped Windows image or of a shared object's file.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "internal.h"
#include "platform/module_resources.h"
#include "platform/pe_image.h"

namespace platform {
namespace {

// What LoadBitmapA hands out as an HBITMAP: a heap object holding the copied pixels, live while it
// is in bitmaps.
struct Bitmap {
    BitmapPixels pixels;
};

// The responders answer the dialogs, and the call lists record what was asked; ResetUserInterface
// clears all four.
MessageBoxResponder messageBoxResponder;
SaveDialogResponder saveDialogResponder;
std::vector<MessageBoxCall> messageBoxCalls;
std::vector<SaveDialogCall> saveDialogCalls;
// The live bitmap handles; ReadBitmap and DeleteObject accept only pointers found here.
std::set<Bitmap*> bitmaps;

// A null text is recorded as the empty string.
std::string CopyText(LPCSTR text) { return text != nullptr ? std::string(text) : std::string(); }

SaveDialogCall Record(const OPENFILENAMEA& dialog)
{
    SaveDialogCall call{dialog, {}, CopyText(dialog.lpstrInitialDir), CopyText(dialog.lpstrTitle),
                        CopyText(dialog.lpstrDefExt), {}};
    // The filter is a run of NUL-terminated pieces ended by an empty one, so "Text\0*.txt\0\0"
    // records "Text" and "*.txt".
    for (const char* piece = dialog.lpstrFilter; piece != nullptr && *piece != '\0'; piece += std::strlen(piece) + 1)
        call.filter.emplace_back(piece);
    // The whole nMaxFile-byte buffer is copied, not just the part up to its first NUL.
    if (dialog.lpstrFile != nullptr) call.fileBufferOnEntry.assign(dialog.lpstrFile, dialog.lpstrFile + dialog.nMaxFile);
    return call;
}

// Finds an ELF section by name in a file read whole, for either ELF class; offset and size are
// written only when the section is found and lies inside the file.
template <typename Header, typename Section>
bool FindSection(const std::vector<char>& file, const char* wanted, std::size_t* offset, std::size_t* size)
{
    if (file.size() < sizeof(Header)) return false;
    Header header;
    std::memcpy(&header, file.data(), sizeof header);
    const std::size_t table = header.e_shoff;
    const std::size_t count = header.e_shnum;
    // The section headers must have the expected entry size and lie wholly inside the file, and
    // the name table's index must be among them, before any header is read.
    if (header.e_shentsize != sizeof(Section) || table > file.size() ||
        count > (file.size() - table) / sizeof(Section) || header.e_shstrndx >= count)
        return false;
    auto section = [&](std::size_t i) {
        Section s;
        std::memcpy(&s, file.data() + table + i * sizeof(Section), sizeof s);
        return s;
    };
    const Section names = section(header.e_shstrndx);
    for (std::size_t i = 0; i < count; ++i) {
        const Section s = section(i);
        const std::size_t name = static_cast<std::size_t>(names.sh_offset) + s.sh_name;
        const std::size_t length = std::strlen(wanted) + 1;
        // The compared length includes the NUL, so ".rsrc" does not match a longer name that
        // starts with it. name is checked against the file size before the subtraction, so the
        // subtraction cannot wrap.
        if (name > file.size() || file.size() - name < length || std::memcmp(file.data() + name, wanted, length) != 0)
            continue;
        // A section with no bytes in the file, or one reaching past the file's end, ends the
        // search as not found.
        if (s.sh_type == SHT_NOBITS || s.sh_offset > file.size() || s.sh_size > file.size() - s.sh_offset)
            return false;
        *offset = s.sh_offset;
        *size = s.sh_size;
        return true;
    }
    return false;
}

// Carried through dl_iterate_phdr: the instance address to look for (in MainProgramInstance, the
// one found) and the file path of the match.
struct ModuleSearch {
    const void* instance;
    std::string path;
    bool found;
};

// A module's instance is its load bias plus its lowest PT_LOAD address, the first byte it maps.
// Returning 1 stops dl_iterate_phdr at the match.
int MatchModule(dl_phdr_info* info, std::size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    ElfW(Addr) lowest = ~ElfW(Addr){0};
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
    if (reinterpret_cast<const void*>(info->dlpi_addr + lowest) != search->instance) return 0;
    // An empty name is the main program, whose file is read through /proc/self/exe.
    search->path = info->dlpi_name != nullptr && *info->dlpi_name != '\0' ? info->dlpi_name : "/proc/self/exe";
    search->found = true;
    return 1;
}

// A resource of the module loaded at `instance`: from the image itself when the host's loader
// mapped it, else from the file of the shared object.
bool ReadInstanceResource(HINSTANCE instance, std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t>* bytes)
{
    detail::MappedImage mapped{};
    // An image that the host's loader mapped is searched in memory, and only when the handle is
    // its base. Otherwise the loaded ELF objects are searched, and the resource is read from the
    // matching file.
    if (detail::FindMappedImage(instance, &mapped)) {
        pe::ImageView image;
        return mapped.base == reinterpret_cast<const std::uint8_t*>(instance) &&
               pe::ImageView::Check(mapped.base, mapped.size, true, &image).empty() &&
               image.FindResource(type, id, bytes);
    }
    ModuleSearch search{instance, {}, false};
    dl_iterate_phdr(MatchModule, &search);
    return search.found && ReadModuleResource(search.path.c_str(), type, id, bytes);
}

}  // namespace

namespace detail {
// dl_iterate_phdr reports the program first, so the callback takes that object's first mapped
// address and returns 1 to stop the walk.
HINSTANCE MainProgramInstance()
{
    ModuleSearch search{nullptr, {}, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            ElfW(Addr) lowest = ~ElfW(Addr){0};
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD) lowest = std::min(lowest, info->dlpi_phdr[i].p_vaddr);
            static_cast<ModuleSearch*>(data)->instance = reinterpret_cast<const void*>(info->dlpi_addr + lowest);
            return 1;  // the program itself comes first
        },
        &search);
    return static_cast<HINSTANCE>(const_cast<void*>(search.instance));
}

// Bitmaps are left alone; only the responders and the call records are cleared.
void ResetUserInterface()
{
    messageBoxResponder = nullptr;
    saveDialogResponder = nullptr;
    messageBoxCalls.clear();
    saveDialogCalls.clear();
}
}  // namespace detail

// An empty responder makes MessageBoxA return IDOK.
void SetMessageBoxResponder(MessageBoxResponder responder)
{
    std::lock_guard guard(detail::TableLock());
    messageBoxResponder = std::move(responder);
}

// An empty responder makes GetSaveFileNameA return FALSE, as for a cancelled dialog.
void SetSaveDialogResponder(SaveDialogResponder responder)
{
    std::lock_guard guard(detail::TableLock());
    saveDialogResponder = std::move(responder);
}

std::vector<MessageBoxCall> MessageBoxCalls()
{
    std::lock_guard guard(detail::TableLock());
    // Returns a copy, so the caller can read it while other threads add calls.
    return messageBoxCalls;
}

std::vector<SaveDialogCall> SaveDialogCalls()
{
    std::lock_guard guard(detail::TableLock());
    return saveDialogCalls;
}

// Reads the whole file. It tries the file first as a Windows image, then as an ELF file whose
// resource section holds a ResourceDirectory followed by its entries, each with an offset from the
// section's start.
bool ReadModuleResource(const char* path, std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pe::ImageView image;
    if (pe::ImageView::Check(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), false, &image).empty())
        return image.FindResource(type, id, bytes);
    // Anything that is neither a valid Windows image nor an ELF file fails here.
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return false;
    std::size_t offset = 0;
    std::size_t size = 0;
    // Any class other than ELFCLASS32 is read with the 64-bit layouts.
    const bool found = file[EI_CLASS] == ELFCLASS32
                           ? FindSection<Elf32_Ehdr, Elf32_Shdr>(file, kResourceSectionName, &offset, &size)
                           : FindSection<Elf64_Ehdr, Elf64_Shdr>(file, kResourceSectionName, &offset, &size);
    if (!found || size < sizeof(ResourceDirectory)) return false;
    const char* section = file.data() + offset;
    ResourceDirectory directory;
    std::memcpy(&directory, section, sizeof directory);
    // The count is checked against the room left after the directory, so the entries never run
    // past the section.
    if (directory.magic != kResourceMagic ||
        directory.count > (size - sizeof directory) / sizeof(ResourceEntry))
        return false;
    for (std::uint32_t i = 0; i < directory.count; ++i) {
        ResourceEntry entry;
        std::memcpy(&entry, section + sizeof directory + i * sizeof entry, sizeof entry);
        if (entry.type != type || entry.id != id) continue;
        // The first entry with the wanted type and id decides the result: if it runs outside the
        // section, the result is false and later entries are not tried.
        if (entry.offset > size || entry.size > size - entry.offset) return false;
        bytes->assign(section + entry.offset, section + entry.offset + entry.size);
        return true;
    }
    return false;
}

// The base of a mapped Windows image that holds the address, else the base of the shared object
// that dladdr finds, else null.
HINSTANCE ModuleInstanceOf(const void* address)
{
    detail::MappedImage image{};
    if (detail::FindMappedImage(address, &image)) return reinterpret_cast<HINSTANCE>(const_cast<std::uint8_t*>(image.base));
    Dl_info info{};
    if (dladdr(address, &info) == 0) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// Copies the pixels of a live handle; it returns false for a handle not from LoadBitmapA or one
// already deleted.
bool ReadBitmap(HBITMAP handle, BitmapPixels* pixels)
{
    std::lock_guard guard(detail::TableLock());
    auto* bitmap = reinterpret_cast<Bitmap*>(handle);
    if (bitmaps.count(bitmap) == 0) return false;
    *pixels = bitmap->pixels;
    return true;
}

unsigned LiveBitmaps()
{
    std::lock_guard guard(detail::TableLock());
    return static_cast<unsigned>(bitmaps.size());
}

}  // namespace platform

using namespace platform;

extern "C" {

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    // Text and caption are copied before the responder runs, so the record stays as it was even
    // after the caller's strings change.
    MessageBoxCall call{owner, CopyText(text), CopyText(caption), style};
    MessageBoxResponder responder;
    {
        std::lock_guard guard(detail::TableLock());
        messageBoxCalls.push_back(call);
        // The responder is copied under the lock and called after release, so other threads are
        // not held up while it runs.
        responder = messageBoxResponder;
    }
    return responder ? responder(call) : IDOK;
}

BOOL WINAPI GetSaveFileNameA(OPENFILENAMEA* dialog)
{
    // The record must be one of the two sizes the system knows: 76 bytes, or 88 with the later fields.
    constexpr DWORD kLongerRecord = sizeof(OPENFILENAMEA) + 3 * sizeof(void*);
    // A record of any other size fails and is not recorded.
    if (dialog == nullptr || (dialog->lStructSize != sizeof(OPENFILENAMEA) && dialog->lStructSize != kLongerRecord))
        return FALSE;
    SaveDialogResponder responder;
    {
        std::lock_guard guard(detail::TableLock());
        saveDialogCalls.push_back(Record(*dialog));
        responder = saveDialogResponder;
    }
    // The responder may fill the dialog's buffers, and its return value is the result.
    return responder ? responder(*dialog) : FALSE;
}

LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source)
{
    // A null in either pointer returns null and copies nothing.
    if (destination == nullptr || source == nullptr) return nullptr;
    return std::strcpy(destination, source);
}

HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name)
{
    constexpr DWORD kResourceNotFound = 1814;
    // The name must be an integer id from 1 to 0xFFFF; a string pointer lies above that range and
    // fails.
    const auto id = reinterpret_cast<UINT_PTR>(name);
    std::vector<std::uint8_t> bytes;
    if (instance == nullptr || id == 0 || id >= 0x10000 ||
        !ReadInstanceResource(instance, kResourceTypeBitmap, static_cast<std::uint32_t>(id), &bytes) ||
        bytes.size() < 40) {
        SetLastError(kResourceNotFound);
        return nullptr;
    }
    // A bitmap resource is a 40-byte information header followed by the rows, bottom-up.
    auto field = [&](std::size_t at, std::size_t width) {
        std::int64_t value = 0;
        std::memcpy(&value, bytes.data() + at, width);
        // Four-byte fields are sign-extended, so a negative height, meaning a top-down bitmap,
        // fails the height check below.
        return width == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(value)) : value;
    };
    const auto headerSize = field(0, 4);
    const auto width = field(4, 4);
    const auto height = field(8, 4);
    const auto bits = field(14, 2);
    const auto compression = field(16, 4);
    // Only uncompressed 24- or 32-bit bitmaps up to 0x4000 pixels a side are taken, which keeps
    // stride times height far from overflow.
    if (headerSize != 40 || width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000 ||
        (bits != 24 && bits != 32) || compression != 0) {
        SetLastError(kResourceNotFound);
        return nullptr;
    }
    // Rows are padded to four bytes: width 10 at 24 bits is 30 bytes, rounded to 32, so 10 rows
    // need 320.
    const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) / 8 + 3) & ~std::size_t{3};
    const std::size_t pixelBytes = stride * static_cast<std::size_t>(height);
    // bytes.size() is at least 40 here, so this cannot wrap. Any bytes after the rows are dropped.
    if (bytes.size() - 40 < pixelBytes) {
        SetLastError(kResourceNotFound);
        return nullptr;
    }
    auto* bitmap = new Bitmap{{static_cast<int>(width), static_cast<int>(height), static_cast<int>(bits),
                               std::vector<std::uint8_t>(bytes.begin() + 40, bytes.begin() + 40 + static_cast<std::ptrdiff_t>(pixelBytes))}};
    std::lock_guard guard(detail::TableLock());
    // The handle stays live until DeleteObject; ResetPlatform does not free it.
    bitmaps.insert(bitmap);
    return reinterpret_cast<HBITMAP>(bitmap);
}

BOOL WINAPI DeleteObject(void* object)
{
    std::lock_guard guard(detail::TableLock());
    auto* bitmap = static_cast<Bitmap*>(object);
    // An object that is not a live bitmap returns FALSE and is not freed.
    if (bitmaps.erase(bitmap) == 0) return FALSE;
    delete bitmap;
    return TRUE;
}

}  // extern "C"
