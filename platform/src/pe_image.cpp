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
// Check turns down a section count above this before it sizes the section table, which also bounds
// the pairwise overlap loop over the sections.
constexpr std::uint16_t kMostSections = 96;
// The largest resource FindResource will copy, 16 MiB; a data entry declaring more is treated as
// not found.
constexpr std::uint32_t kLargestResource = 1u << 24;
// Check accepts a file alignment only as a power of two from this value up to
// kLargestFileAlignment, that is, from 512 to 65536 bytes.
constexpr std::uint32_t kSmallestFileAlignment = 512;
constexpr std::uint32_t kLargestFileAlignment = 1u << 16;
constexpr std::uint32_t kImageBaseGranule = 1u << 16;  // the system maps images at 64 KiB boundaries

// Copies a record only when all sizeof(Record) bytes lie inside the buffer. Writing the test as
// size - at avoids the wrap that at + sizeof could cause. Example: with size 64 and a 4-byte
// record, at 60 fits and at 61 fails. memcpy makes unaligned offsets fine.
template <typename Record>
bool ReadRecord(const std::uint8_t* bytes, std::size_t size, std::size_t at, Record* record)
{
    if (at > size || size - at < sizeof(Record)) return false;
    std::memcpy(record, bytes + at, sizeof(Record));
    return true;
}

// Upper-case hexadecimal with a 0x prefix, e.g. 332 gives "0x14C"; the buffer holds the prefix,
// eight digits and the terminator.
std::string Hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Subtracting 1 flips the lowest set bit and the bits below it, so the AND is zero only for a
// single set bit. Example: 512 & 511 is 0, but 768 & 767 is 512. Zero is excluded on its own
// because it would pass the AND.
bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Rounds up to a multiple of a nonzero alignment in 64 bits, so values near 4 GiB do not wrap.
// Example: 0x400 with 0x1000 gives 0x1000, and 0x1000 stays 0x1000.
std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// "section 2 (.rdata)", counted from 1, with what is not printable in the name shown as '?'.
std::string SectionLabel(std::size_t index, const SectionHeader& section)
{
    std::string name;
    for (const char c : section.name) {
        if (c == '\0') break;
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return "section " + std::to_string(index + 1) + " (" + name + ")";
}

}  // namespace

// Runs the checks in a fixed order and returns the first problem as a readable reason, or an empty
// string once every check passes. `view` is written only on success. With `mapped`, the bytes are
// laid out at their RVAs rather than as the file.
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
    // The optional header must at least reach its directory array, so the copy below always
    // includes every field read before the directories.
    if (file.optionalHeaderSize < offsetof(OptionalHeader, directories) ||
        !ReadRecord(bytes, size, ntAt + 24, &magic) || magic != kOptionalMagicPe32)
        return "not a 32-bit (PE32) image";
    if ((file.characteristics & kCharacteristicDll) == 0) return "an executable, not a DLL";

    ImageView image;
    image.bytes_ = bytes;
    image.size_ = size;
    image.mapped_ = mapped;
    NtHeaders& headers = image.headers_;
    headers.signature = signature;
    headers.file = file;
    const std::size_t optionalBytes = std::min<std::size_t>(file.optionalHeaderSize, sizeof(OptionalHeader));
    // No underflow here: reading the magic at ntAt + 24 already proved that size exceeds ntAt +
    // 24.
    if (size - ntAt - 24 < optionalBytes) return "truncated headers";
    std::memcpy(&headers.optional, bytes + ntAt + 24, optionalBytes);
    // Directories past the ones the header holds are absent.
    const std::size_t held = (optionalBytes - offsetof(OptionalHeader, directories)) / sizeof(DataDirectory);
    for (std::size_t i = std::min<std::size_t>(held, headers.optional.directoryCount); i < DirectoryCount; ++i)
        headers.optional.directories[i] = {};
    const OptionalHeader& optional = headers.optional;
    const std::uint32_t fileAlignment = optional.fileAlignment;
    const std::uint32_t sectionAlignment = optional.sectionAlignment;
    // These bounds keep the modulo and AlignUp below well defined, because neither alignment can
    // be zero.
    if (!IsPowerOfTwo(fileAlignment) || fileAlignment < kSmallestFileAlignment || fileAlignment > kLargestFileAlignment)
        return "a file alignment of " + std::to_string(fileAlignment) + " bytes";
    if (!IsPowerOfTwo(sectionAlignment) || sectionAlignment < fileAlignment)
        return "a section alignment of " + std::to_string(sectionAlignment) + " bytes";
    if (optional.imageSize == 0 || optional.imageSize > kLargestImage || optional.imageSize % sectionAlignment != 0)
        return "an image size of " + std::to_string(optional.imageSize) + " bytes";
    // The image must start on a 64 KiB boundary and end at or below 4 GiB. The sum is taken in 64
    // bits so that a base near the top cannot wrap past the test.
    if (optional.imageBase == 0 || optional.imageBase % kImageBaseGranule != 0 ||
        std::uint64_t{optional.imageBase} + optional.imageSize > std::uint64_t{1} << 32)
        return "an image base of " + Hex(optional.imageBase) + ", not a 64 KiB boundary with room for the image";

    if (file.sectionCount > kMostSections) return std::to_string(file.sectionCount) + " sections";
    // The section table follows the optional header by its declared size, not by the shorter
    // copied size.
    const std::uint64_t tableAt = std::uint64_t{ntAt} + 24 + file.optionalHeaderSize;
    const std::uint64_t tableEnd = tableAt + std::uint64_t{file.sectionCount} * sizeof(SectionHeader);
    // Requiring the headers to cover the table, and the headers to fit in the file or the mapping,
    // keeps the memcpy of each section header below in bounds.
    if (optional.headersSize < tableEnd)
        return "headers of " + std::to_string(optional.headersSize) + " bytes that end before their section table";
    if (optional.headersSize > optional.imageSize || optional.headersSize % fileAlignment != 0 || (!mapped && optional.headersSize > size))
        return "a headers size of " + std::to_string(optional.headersSize) + " bytes";
    // For a mapping, the buffer is exactly the image, so At's mapped branch bounds reads by the
    // image size.
    if (mapped && size != optional.imageSize) return "a mapping of the wrong size";

    std::vector<SectionHeader>& sections = image.sections_;
    sections.resize(file.sectionCount);
    // Sections follow the headers and one another in the image, each at a multiple of the alignment.
    std::uint64_t mappedEnd = AlignUp(optional.headersSize, sectionAlignment);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SectionHeader& section = sections[i];
        std::memcpy(&section, bytes + tableAt + i * sizeof(SectionHeader), sizeof section);  // the headers hold the table
        const std::string label = SectionLabel(i, section);
        if (section.rva % sectionAlignment != 0) return label + " at " + Hex(section.rva) + ", not a multiple of the section alignment";
        if (section.rva < mappedEnd) return label + " at " + Hex(section.rva) + " overlaps the headers or the section before it";
        // Advancing mappedEnd past each section makes sections ascend without overlap. Every later
        // check compares against this running end.
        mappedEnd = section.rva + AlignUp(MappedSpan(section), sectionAlignment);
        if (mappedEnd > optional.imageSize) return label + " runs past the image's end";
        // A section without file data exists only once mapped, so it needs none of the raw-offset
        // checks.
        if (section.rawSize == 0) continue;
        const std::uint64_t rawEnd = std::uint64_t{section.rawOffset} + section.rawSize;
        if (section.rawOffset % fileAlignment != 0 || section.rawSize % fileAlignment != 0)
            return label + " has file data not aligned to the file alignment";
        if (section.rawOffset < optional.headersSize) return label + " has file data over the headers";
        if (!mapped && rawEnd > size) return label + " runs past the end of the file";
        // Compares each section with every earlier one as half-open byte ranges, skipping sections
        // without file data.
        for (std::size_t j = 0; j < i; ++j) {
            const SectionHeader& other = sections[j];
            if (other.rawSize != 0 && section.rawOffset < std::uint64_t{other.rawOffset} + other.rawSize && other.rawOffset < rawEnd)
                return label + " has file data over that of " + SectionLabel(j, other);
        }
    }

    // The entry point starts code the file holds.
    if (optional.entryPoint != 0) {
        // The entry point must fall in an executable section and within that section's raw bytes,
        // so the file itself holds the code it starts.
        const SectionHeader* code = image.SectionHolding(optional.entryPoint, 1);
        if (code == nullptr || (code->characteristics & kSectionExecute) == 0 || optional.entryPoint - code->rva >= code->rawSize)
            return "an entry point at " + Hex(optional.entryPoint) + " outside the code";
    }
    static constexpr struct {
        Directory which;
        const char* name;
    } kReadDirectories[] = {
        {DirectoryExport, "export"}, {DirectoryImport, "import"}, {DirectoryResource, "resource"}, {DirectoryRelocation, "base relocation"}};
    for (const auto& [which, name] : kReadDirectories) {
        const DataDirectory& directory = optional.directories[which];
        // Each read directory must lie wholly inside one section's mapped span, so later reads of
        // it start from a known section.
        if (directory.rva != 0 && image.SectionHolding(directory.rva, directory.size) == nullptr)
            return std::string("the ") + name + " directory at " + Hex(directory.rva) + " of " + std::to_string(directory.size) +
                   " bytes outside every section";
    }
    *view = std::move(image);
    return {};
}

// Returns the first section whose mapped span holds all of [rva, rva + size). The subtractions,
// made only after rva >= section.rva, cannot wrap; a size of 0 still needs rva inside the span.
const SectionHeader* ImageView::SectionHolding(std::uint32_t rva, std::uint32_t size) const
{
    for (const SectionHeader& section : sections_) {
        const std::uint32_t span = MappedSpan(section);
        if (rva >= section.rva && rva - section.rva < span && size <= span - (rva - section.rva)) return &section;
    }
    return nullptr;
}

const std::uint8_t* ImageView::At(std::uint32_t rva, std::size_t size) const
{
    // The mapped case is a plain offset. It is written as size <= size_ - rva so the sum cannot
    // overflow.
    if (mapped_) return rva <= size_ && size <= size_ - rva ? bytes_ + rva : nullptr;
    // In the file, the headers lie at their RVAs and each section's bytes at its raw offset; what a
    // section has beyond its raw bytes exists only once mapped.
    if (rva < headers_.optional.headersSize)
        return size <= headers_.optional.headersSize - rva && rva + size <= size_ ? bytes_ + rva : nullptr;
    // Only the section whose raw bytes hold rva can answer, and the read may not cross into
    // another section's file data. An RVA in a section's tail beyond its raw bytes returns null.
    for (const SectionHeader& section : sections_) {
        if (rva < section.rva || rva - section.rva >= section.rawSize) continue;
        const std::uint32_t into = rva - section.rva;
        return size <= section.rawSize - into ? bytes_ + section.rawOffset + into : nullptr;
    }
    return nullptr;
}

const char* ImageView::TextAt(std::uint32_t rva) const
{
    // Grows the read until it holds the terminator, which lies in the section that holds the
    // text's start; texts in an image are short.
    for (std::uint32_t length = 1; length <= 4096; ++length) {
        // Requiring SectionHolding keeps every byte of the read in one section. A text without a
        // terminator within 4096 bytes yields null.
        const std::uint8_t* text = SectionHolding(rva, length) != nullptr ? At(rva, length) : nullptr;
        if (text == nullptr) return nullptr;
        if (text[length - 1] == 0) return reinterpret_cast<const char*>(text);
    }
    return nullptr;
}

// Walks type, then name, then language, taking the first language entry it finds, and copies the
// data into `bytes` so the result outlives the view.
bool ImageView::FindResource(std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t>* bytes) const
{
    const DataDirectory& directory = headers_.optional.directories[DirectoryResource];
    if (directory.rva == 0) return false;
    // The entry named `wanted` (any entry when `wanted` is null) of the directory at `offset`, as
    // its target; offsets run from the directory's start and stay inside it.
    const auto find = [&](std::uint32_t offset, const std::uint32_t* wanted, std::uint32_t* target) {
        ResourceDirectory header{};
        if (offset >= directory.size) return false;
        const std::uint8_t* at = At(directory.rva + offset, sizeof header);
        if (at == nullptr) return false;
        std::memcpy(&header, at, sizeof header);
        // Named entries come first, then ID entries; the loop searches both.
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
    // The type and name levels must point to subdirectories; the flag bit is cleared to get the
    // offset from the directory's start.
    if (!find(0, &type, &names) || (names & kResourceSubdirectory) == 0) return false;
    if (!find(names & ~kResourceSubdirectory, &id, &languages) || (languages & kResourceSubdirectory) == 0) return false;
    // The language level must point to a data entry, not to yet another subdirectory.
    if (!find(languages & ~kResourceSubdirectory, nullptr, &data) || (data & kResourceSubdirectory) != 0) return false;
    ResourceDataEntry entry{};
    const std::uint8_t* at = data < directory.size ? At(directory.rva + data, sizeof entry) : nullptr;
    if (at == nullptr) return false;
    std::memcpy(&entry, at, sizeof entry);
    // A data entry's rva is an image RVA, not relative to the directory, so it is read through At
    // directly.
    const std::uint8_t* resource = entry.size <= kLargestResource ? At(entry.rva, entry.size) : nullptr;
    if (resource == nullptr) return false;
    bytes->assign(resource, resource + entry.size);
    return true;
}

}  // namespace platform::pe
