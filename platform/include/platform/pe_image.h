// The layout of a 32-bit Windows image (PE32) as the host's loader and the stand-in's resource
// lookup read it, and the checks every reader makes before trusting an offset in it. Fields are
// little-endian; a relative virtual address (RVA) is an offset from the start of the mapped image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::pe {

inline constexpr std::uint16_t kDosMagic = 0x5A4D;          // "MZ"
inline constexpr std::uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kCharacteristicDll = 0x2000;
inline constexpr std::uint16_t kOptionalMagicPe32 = 0x010B;

enum Directory : unsigned {
    DirectoryExport = 0,
    DirectoryImport = 1,
    DirectoryResource = 2,
    DirectoryRelocation = 5,
    DirectoryTls = 9,
    DirectoryCount = 16,
};

inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

inline constexpr unsigned kRelocationAbsolute = 0;  // padding of a block
inline constexpr unsigned kRelocationHighLow = 3;   // a 32-bit address

inline constexpr std::uint32_t kImportByOrdinal = 0x80000000;
inline constexpr std::uint32_t kResourceSubdirectory = 0x80000000;

struct DosHeader {
    std::uint16_t magic;
    std::uint8_t unused[58];
    std::uint32_t ntHeadersOffset;
};

struct FileHeader {
    std::uint16_t machine;
    std::uint16_t sectionCount;
    std::uint32_t timeDateStamp;
    std::uint32_t symbolTable;
    std::uint32_t symbolCount;
    std::uint16_t optionalHeaderSize;
    std::uint16_t characteristics;
};

struct DataDirectory {
    std::uint32_t rva;
    std::uint32_t size;
};

struct OptionalHeader {
    std::uint16_t magic;
    std::uint8_t linkerMajor, linkerMinor;
    std::uint32_t codeSize, initializedDataSize, uninitializedDataSize;
    std::uint32_t entryPoint;  // RVA, 0 for none
    std::uint32_t codeBase, dataBase;
    std::uint32_t imageBase;  // where the image is linked to run; relocations move it elsewhere
    std::uint32_t sectionAlignment, fileAlignment;
    std::uint16_t osMajor, osMinor, imageMajor, imageMinor, subsystemMajor, subsystemMinor;
    std::uint32_t win32Version;
    std::uint32_t imageSize;  // bytes of the mapped image
    std::uint32_t headersSize;
    std::uint32_t checksum;
    std::uint16_t subsystem, dllCharacteristics;
    std::uint32_t stackReserve, stackCommit, heapReserve, heapCommit;
    std::uint32_t loaderFlags;
    std::uint32_t directoryCount;
    DataDirectory directories[DirectoryCount];
};

struct NtHeaders {
    std::uint32_t signature;
    FileHeader file;
    OptionalHeader optional;
};

struct SectionHeader {
    char name[8];
    std::uint32_t virtualSize;
    std::uint32_t rva;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;  // in the file
    std::uint32_t relocations, lineNumbers;
    std::uint16_t relocationCount, lineNumberCount;
    std::uint32_t characteristics;
};

struct ImportDescriptor {
    std::uint32_t lookupTable;  // RVA of the names' words, ended by 0
    std::uint32_t timeDateStamp;
    std::uint32_t forwarderChain;
    std::uint32_t dllName;       // RVA of the DLL's name
    std::uint32_t addressTable;  // RVA of the words the loader overwrites with the addresses
};

struct ExportDirectory {
    std::uint32_t characteristics, timeDateStamp;
    std::uint16_t major, minor;
    std::uint32_t dllName;
    std::uint32_t ordinalBase;
    std::uint32_t functionCount, nameCount;
    std::uint32_t functions;     // RVA of functionCount RVAs
    std::uint32_t names;         // RVA of nameCount RVAs of names, in ascending order
    std::uint32_t nameOrdinals;  // RVA of nameCount 16-bit indexes into the functions
};

struct RelocationBlock {
    std::uint32_t page;  // RVA of the 4 KiB page the entries below patch
    std::uint32_t size;  // bytes of the block, this header included; 16-bit entries follow
};

struct ResourceDirectory {
    std::uint32_t characteristics, timeDateStamp;
    std::uint16_t major, minor;
    std::uint16_t namedEntries, idEntries;  // named entries come first
};

struct ResourceDirectoryEntry {
    std::uint32_t name;    // an identifier, or with the high bit set the offset of a name
    std::uint32_t target;  // with kResourceSubdirectory a directory, else a data entry; from the section's start
};

struct ResourceDataEntry {
    std::uint32_t rva;
    std::uint32_t size;
    std::uint32_t codePage;
    std::uint32_t reserved;
};

static_assert(sizeof(DosHeader) == 64 && sizeof(FileHeader) == 20 && sizeof(OptionalHeader) == 224);
static_assert(sizeof(NtHeaders) == 248 && sizeof(SectionHeader) == 40 && sizeof(ImportDescriptor) == 20);
static_assert(sizeof(ExportDirectory) == 40 && sizeof(ResourceDirectory) == 16 && sizeof(ResourceDataEntry) == 16);

// Bytes the section spans once mapped, before alignment: old linkers leave the virtual size 0.
inline std::uint32_t MappedSpan(const SectionHeader& section)
{
    return section.virtualSize != 0 ? section.virtualSize : section.rawSize;
}

// An image's bytes, read either as the file (offsets through the section table) or as mapped
// (offsets are RVAs). Every read is checked against the bytes there are.
class ImageView {
public:
    // Empty text when `bytes` hold a 32-bit x86 DLL whose headers, section table, directories and
    // entry point all lie where they can be used, else what is wrong with them. Once it passes,
    // the sections are in ascending order, aligned and apart, each inside the image (and inside
    // the file, unless `mapped`), and every directory the host reads lies inside one section.
    static std::string Check(const std::uint8_t* bytes, std::size_t size, bool mapped, ImageView* view);

    const NtHeaders& Headers() const { return headers_; }
    const std::vector<SectionHeader>& Sections() const { return sections_; }
    // The section whose mapped span holds all `size` bytes at `rva`, or null.
    const SectionHeader* SectionHolding(std::uint32_t rva, std::uint32_t size) const;
    // `size` bytes at `rva`, or null when any of them lies outside the image's bytes.
    const std::uint8_t* At(std::uint32_t rva, std::size_t size) const;
    // The NUL-terminated text at `rva`, or null when it does not end inside the section it starts in.
    const char* TextAt(std::uint32_t rva) const;
    // The bytes of resource (type, id), first language; false when the image has none.
    bool FindResource(std::uint32_t type, std::uint32_t id, std::vector<std::uint8_t>* bytes) const;

private:
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    NtHeaders headers_{};
    std::vector<SectionHeader> sections_;
};

}  // namespace platform::pe
