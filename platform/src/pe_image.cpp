// Reading a 32-bit Windows image: the header checks, bounded reads by RVA in the file or in the
// mapped image, and the three-level resource directory (type, name, language).
#include "platform/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::pe {
namespace {

// Far above any module's: keeps every sum of sizes below in range.
constexpr std::uint32_t kLargestImage = 1u << 28;
constexpr std::uint16_t kMostSections = 96;
constexpr std::uint32_t kLargestResource = 1u << 24;

template <typename Record>
bool ReadRecord(const std::uint8_t* bytes, std::size_t size, std::size_t at, Record* record)
{
    if (at > size || size - at < sizeof(Record)) return false;
    std::memcpy(record, bytes + at, sizeof(Record));
    return true;
}

std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

std::string ImageView::Check(const std::uint8_t* bytes, std::size_t size, bool mapped, ImageView* view)
{
    DosHeader dos{};
    if (!ReadRecord(bytes, size, 0, &dos)) return "too short for a Windows image";
    if (dos.magic != kDosMagic) return "no MZ header: not a Windows image";
    std::uint32_t signature = 0;
    FileHeader file{};
    const std::size_t ntAt = dos.ntHeadersOffset;
    if (!ReadRecord(bytes, size, ntAt, &signature) || signature != kNtSignature ||
        !ReadRecord(bytes, size, ntAt + 4, &file))
        return "no PE header: not a Windows image";
    if (file.machine != kMachineI386) return "built for machine " + Hex(file.machine) + ", not 32-bit x86 (0x14C)";
    std::uint16_t magic = 0;
    if (file.optionalHeaderSize < offsetof(OptionalHeader, directories) ||
        !ReadRecord(bytes, size, ntAt + 24, &magic) || magic != kOptionalMagicPe32)
        return "not a 32-bit (PE32) image";
    if ((file.characteristics & kCharacteristicDll) == 0) return "an executable, not a DLL";

    NtHeaders headers{};
    headers.signature = signature;
    headers.file = file;
    const std::size_t optionalBytes = std::min<std::size_t>(file.optionalHeaderSize, sizeof(OptionalHeader));
    if (size - ntAt - 24 < optionalBytes) return "truncated headers";
    std::memcpy(&headers.optional, bytes + ntAt + 24, optionalBytes);
    // Directories past the ones the header holds are absent.
    const std::size_t held = (optionalBytes - offsetof(OptionalHeader, directories)) / sizeof(DataDirectory);
    for (std::size_t i = std::min<std::size_t>(held, headers.optional.directoryCount); i < DirectoryCount; ++i)
        headers.optional.directories[i] = {};
    const OptionalHeader& optional = headers.optional;
    if (optional.imageSize == 0 || optional.imageSize > kLargestImage || optional.headersSize > optional.imageSize)
        return "an image size of " + std::to_string(optional.imageSize) + " bytes";
    if (mapped && size != optional.imageSize) return "a mapping of the wrong size";

    if (file.sectionCount > kMostSections) return std::to_string(file.sectionCount) + " sections";
    std::vector<SectionHeader> sections(file.sectionCount);
    const std::size_t tableAt = ntAt + 24 + file.optionalHeaderSize;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SectionHeader& section = sections[i];
        if (!ReadRecord(bytes, size, tableAt + i * sizeof(SectionHeader), &section)) return "truncated section table";
        if (section.rva > optional.imageSize || section.virtualSize > optional.imageSize - section.rva ||
            section.rawSize > kLargestImage)
            return "a section outside the image";
        if (!mapped && (section.rawOffset > size || section.rawSize > size - section.rawOffset))
            return "a section past the end of the file";
    }
    view->bytes_ = bytes;
    view->size_ = size;
    view->mapped_ = mapped;
    view->headers_ = headers;
    view->sections_ = std::move(sections);
    return {};
}

const std::uint8_t* ImageView::At(std::uint32_t rva, std::size_t size) const
{
    if (mapped_) return rva <= size_ && size <= size_ - rva ? bytes_ + rva : nullptr;
    // In the file, the headers lie at their RVAs and each section's bytes at its raw offset; what a
    // section has beyond its raw bytes exists only once mapped.
    if (rva < headers_.optional.headersSize)
        return size <= headers_.optional.headersSize - rva && rva + size <= size_ ? bytes_ + rva : nullptr;
    for (const SectionHeader& section : sections_) {
        if (rva < section.rva || rva - section.rva >= section.rawSize) continue;
        const std::uint32_t into = rva - section.rva;
        return size <= section.rawSize - into ? bytes_ + section.rawOffset + into : nullptr;
    }
    return nullptr;
}

const char* ImageView::TextAt(std::uint32_t rva) const
{
    // Grows the read until it holds the terminator; texts in an image are short.
    for (std::size_t length = 1; length <= 4096; ++length) {
        const std::uint8_t* text = At(rva, length);
        if (text == nullptr) return nullptr;
        if (text[length - 1] == 0) return reinterpret_cast<const char*>(text);
    }
    return nullptr;
}

bool ImageView::FindResource(std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t>* bytes) const
{
    const DataDirectory& directory = headers_.optional.directories[DirectoryResource];
    if (directory.rva == 0) return false;
    // The entry named `wanted` (any entry when `wanted` is null) of the directory at `offset`, as
    // its target; offsets run from the directory's start.
    const auto find = [&](std::uint32_t offset, const std::uint32_t* wanted, std::uint32_t* target) {
        ResourceDirectory header{};
        const std::uint8_t* at = At(directory.rva + offset, sizeof header);
        if (at == nullptr) return false;
        std::memcpy(&header, at, sizeof header);
        const unsigned count = header.namedEntries + header.idEntries;
        for (unsigned i = 0; i < count; ++i) {
            ResourceDirectoryEntry entry{};
            at = At(directory.rva + offset + sizeof header + i * sizeof entry, sizeof entry);
            if (at == nullptr) return false;
            std::memcpy(&entry, at, sizeof entry);
            if (wanted == nullptr || entry.name == *wanted) {
                *target = entry.target;
                return true;
            }
        }
        return false;
    };
    std::uint32_t names = 0, languages = 0, data = 0;
    if (!find(0, &type, &names) || (names & kResourceSubdirectory) == 0) return false;
    if (!find(names & ~kResourceSubdirectory, &id, &languages) || (languages & kResourceSubdirectory) == 0) return false;
    if (!find(languages & ~kResourceSubdirectory, nullptr, &data) || (data & kResourceSubdirectory) != 0) return false;
    ResourceDataEntry entry{};
    const std::uint8_t* at = At(directory.rva + data, sizeof entry);
    if (at == nullptr) return false;
    std::memcpy(&entry, at, sizeof entry);
    const std::uint8_t* resource = entry.size <= kLargestResource ? At(entry.rva, entry.size) : nullptr;
    if (resource == nullptr) return false;
    bytes->assign(resource, resource + entry.size);
    return true;
}

}  // namespace platform::pe
