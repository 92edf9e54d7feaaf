// The Linux module's resources, built at compile time into its ".rsrc" section in the stand-in's
// layout: bitmap 100 and the version data. The Windows module compiles ruzeriz.rc instead.
#include "platform/module_resources.h"
#include "resources/snapshot_icon.h"
#include "resources/version.h"

namespace {

using platform::ResourceDirectory;
using platform::ResourceEntry;
using resources::PutLittleEndian;

// The section holds the directory, two entries, the bitmap bytes and then the version record, each
// offset counting from the section's start, as ReadModuleResource expects.
constexpr uint32_t kVersionId = 1;
constexpr uint32_t kVersionBytes = sizeof(resources::ModuleVersion);
constexpr uint32_t kBitmapOffset = sizeof(ResourceDirectory) + 2 * sizeof(ResourceEntry);
constexpr uint32_t kVersionOffset = kBitmapOffset + resources::kIconBytes;
constexpr uint32_t kSectionBytes = kVersionOffset + kVersionBytes;

using Section = runtime::Array<uint8_t, kSectionBytes>;

// Copies at most capacity bytes, stopping at the text's NUL.
constexpr void PutText(Section& out, size_t at, const char* text, size_t capacity)
{
    for (size_t i = 0; i < capacity && text[i] != '\0'; ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

constexpr Section BuildSection()
{
    Section out{};
    PutLittleEndian(out, 0, platform::kResourceMagic, 4);
    // The count of 2 must match both the entries written below and the two entries allowed for in
    // kBitmapOffset.
    PutLittleEndian(out, 4, 2, 4);
    const ResourceEntry entries[] = {
        {platform::kResourceTypeBitmap, resources::kIconId, kBitmapOffset, resources::kIconBytes},
        {platform::kResourceTypeVersion, kVersionId, kVersionOffset, kVersionBytes},
    };
    for (size_t i = 0; i < 2; ++i) {
        const size_t at = sizeof(ResourceDirectory) + i * sizeof(ResourceEntry);
        // Each entry is four 4-byte fields: type, id, offset and size.
        PutLittleEndian(out, at, entries[i].type, 4);
        PutLittleEndian(out, at + 4, entries[i].id, 4);
        PutLittleEndian(out, at + 8, entries[i].offset, 4);
        PutLittleEndian(out, at + 12, entries[i].size, 4);
    }

    const auto icon = resources::BuildIcon();
    for (size_t i = 0; i < icon.size(); ++i) out[kBitmapOffset + i] = icon[i];

    using resources::ModuleVersion;
    const size_t at = kVersionOffset;
    PutLittleEndian(out, at + offsetof(ModuleVersion, signature), resources::kVersionSignature, 4);
    // Two version parts are packed into each word, high part first, so {1, 2, 3, 4} gives
    // 0x00010002 and 0x00030004.
    PutLittleEndian(out, at + offsetof(ModuleVersion, fileVersionMS), resources::kFileVersion[0] << 16 | resources::kFileVersion[1], 4);
    PutLittleEndian(out, at + offsetof(ModuleVersion, fileVersionLS), resources::kFileVersion[2] << 16 | resources::kFileVersion[3], 4);
    PutLittleEndian(out, at + offsetof(ModuleVersion, productVersionMS), resources::kProductVersion[0] << 16 | resources::kProductVersion[1], 4);
    PutLittleEndian(out, at + offsetof(ModuleVersion, productVersionLS), resources::kProductVersion[2] << 16 | resources::kProductVersion[3], 4);
    // The capacity is one less than the field and the section starts zeroed, so the text always
    // ends in a NUL; longer text is cut.
    PutText(out, at + offsetof(ModuleVersion, description), resources::kFileDescription, sizeof(ModuleVersion::description) - 1);
    PutText(out, at + offsetof(ModuleVersion, productName), resources::kProductName, sizeof(ModuleVersion::productName) - 1);
    return out;
}

}  // namespace

// Kept by the linker though nothing refers to it: the platform's resource loader finds it by name.
[[gnu::section(".rsrc"), gnu::used]] extern const Section kModuleResources;
// constinit requires the value at compile time, so the section's bytes sit fixed in the file where
// ReadModuleResource looks for them.
constinit const Section kModuleResources = BuildSection();
