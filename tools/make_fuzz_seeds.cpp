// Writes the fuzz harnesses' seed corpus and dictionary into the directory it is given: corpus/<harness>/
// with a few cases each, written through the harnesses' own reading of an input (tests/fuzz/fuzz_cases.h),
// a small DLL image built here for the loader, and ruzeriz.dict with every format code of the catalogue
// and the flag words. Its test checks that tests/fuzz holds what this writes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagesave/file_formats.h"
#include "platform/pe_image.h"
#include "tests/fuzz/fuzz_cases.h"

namespace {

namespace fs = std::filesystem;
using namespace fuzzcases;
using pixelconv::PixelBox;
namespace Flags = pixelconv::ConversionFlags;

bool WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A side of `format` over a width × height × depth image whose box is `box`.
Side MakeSide(DWORD format, UINT width, UINT height, UINT depth, PixelBox box, std::uint8_t palette = Side::NoPalette,
              DWORD colorKey = 0, UINT rowExtra = 0)
{
    Side side;
    side.format = format;
    side.imageWidth = width, side.imageHeight = height, side.imageDepth = depth;
    side.box = box;
    side.palette = palette;
    side.colorKey = colorKey;
    side.rowExtra = rowExtra;
    return side;
}
Side Whole(DWORD format, UINT width, UINT height, UINT depth = 1)
{
    return MakeSide(format, width, height, depth, {0, 0, width, height, 0, depth});
}

struct Conversion {
    const char* name;
    DWORD flags;
    Side dest, source;
};

std::vector<std::uint8_t> ConversionSeed(const Conversion& c)
{
    Writer out;
    out.Word(c.flags);
    out.Byte(1);  // the word as it is
    c.dest.Write(out);
    c.source.Write(out);
    out.Byte(0);  // the source box as it is
    return out.bytes;
}

struct CodecCase {
    const char* name;
    Side side;
    std::uint8_t options;  // bit 0 dither, 1 diffusion, 2 gamma, 3 partner gamma
    DWORD partner;
};

std::vector<std::uint8_t> CodecSeed(const CodecCase& c)
{
    Writer out;
    c.side.Write(out);
    out.Byte(c.options);
    out.Word(c.partner);
    // Decode every row, encode each with a channel changed, decode again; then the palette's bytes.
    const UINT rows = c.side.box.Height() * c.side.box.Depth();
    out.Byte(static_cast<std::uint8_t>(3 * rows));
    for (UINT pass = 0; pass < 3; ++pass)
        for (UINT r = 0; r < rows; ++r) {
            out.Byte(static_cast<std::uint8_t>(pass == 1 ? 1 + 2 * (r & 3) : 0));
            out.Byte(static_cast<std::uint8_t>(r % c.side.box.Height()));
            out.Byte(static_cast<std::uint8_t>(pass == 1 ? 0x3F : r / c.side.box.Height()));
        }
    return out.bytes;
}

struct RecordCase {
    std::uint8_t fileFormatRow;  // a row of the file format table, or its count for `code`
    DWORD code;
    std::vector<Side> records;
    std::vector<std::uint8_t> links;  // per record: 1 starts a new face
};

std::vector<std::uint8_t> RecordSeed(const RecordCase& c)
{
    Writer out;
    out.Byte(c.fileFormatRow);
    UINT count = 0;
    imagesave::FileFormatRows(&count);
    if (c.fileFormatRow == count) out.Word(c.code);
    out.Byte(static_cast<std::uint8_t>(c.records.size() - 1));
    for (std::size_t i = 0; i < c.records.size(); ++i) {
        c.records[i].Write(out);
        out.Byte(c.links[i]);
    }
    return out.bytes;
}

// ---- A small DLL for the loader: code with one relocated word, an import, an export, a bitmap ----

namespace pe = platform::pe;

constexpr std::uint32_t kFileAlignment = 0x200, kSectionAlignment = 0x1000, kImageBase = 0x10000000;

struct Image {
    std::vector<std::uint8_t> bytes;
    template <class T>
    void Put(std::size_t at, const T& value)
    {
        if (bytes.size() < at + sizeof value) bytes.resize(at + sizeof value);
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    void PutText(std::size_t at, const char* text)
    {
        if (bytes.size() < at + std::strlen(text) + 1) bytes.resize(at + std::strlen(text) + 1);
        std::memcpy(bytes.data() + at, text, std::strlen(text) + 1);
    }
};

std::vector<std::uint8_t> SmallDll()
{
    // Section i lies at RVA (i + 1) × 0x1000 and at file offset (i + 1) × 0x200, one file alignment each.
    enum { Text, Rdata, Rsrc, Reloc, SectionCount };
    const auto rva = [](int section) { return static_cast<std::uint32_t>((section + 1) * kSectionAlignment); };
    const auto raw = [](int section) { return static_cast<std::uint32_t>((section + 1) * kFileAlignment); };
    Image image;
    image.bytes.resize(raw(SectionCount));

    pe::DosHeader dos{};
    dos.magic = pe::kDosMagic;
    dos.ntHeadersOffset = sizeof dos;
    image.Put(0, dos);
    pe::NtHeaders nt{};
    nt.signature = pe::kNtSignature;
    nt.file = {pe::kMachineI386, SectionCount, 0, 0, 0, sizeof(pe::OptionalHeader), 0x2102};  // a 32-bit executable DLL
    pe::OptionalHeader& optional = nt.optional;
    optional.magic = pe::kOptionalMagicPe32;
    optional.entryPoint = rva(Text) + 5;
    optional.imageBase = kImageBase;
    optional.sectionAlignment = kSectionAlignment;
    optional.fileAlignment = kFileAlignment;
    optional.osMajor = optional.subsystemMajor = 5, optional.osMinor = optional.subsystemMinor = 1;
    optional.imageSize = rva(SectionCount);
    optional.headersSize = kFileAlignment;
    optional.subsystem = 2;
    optional.directoryCount = pe::DirectoryCount;

    // .text: the word at offset 1 holds an address (relocated); the entry point returns TRUE.
    const std::uint8_t code[] = {0xA1, 0x00, 0x20, 0x00, 0x10,  // mov eax, [0x10002000]
                                 0x31, 0xC0, 0x40, 0xC2, 0x0C, 0x00};  // xor eax, eax; inc eax; ret 12
    std::memcpy(image.bytes.data() + raw(Text), code, sizeof code);

    // .rdata: the import of kernel32.dll!GetLastError, then the export of DllGetClassObject.
    const std::uint32_t rdata = raw(Rdata), rdataRva = rva(Rdata);
    const std::uint32_t lookup = 0x40, addresses = 0x48, hintName = 0x50, dllName = 0x60;
    image.Put(rdata, pe::ImportDescriptor{rdataRva + lookup, 0, 0, rdataRva + dllName, rdataRva + addresses});
    image.Put(rdata + lookup, rdataRva + hintName);
    image.Put(rdata + addresses, rdataRva + hintName);
    image.PutText(rdata + hintName + 2, "GetLastError");
    image.PutText(rdata + dllName, "kernel32.dll");
    const std::uint32_t exports = 0x80, functions = 0xB0, names = 0xB4, ordinals = 0xB8, exportName = 0xBC, moduleName = 0xD0;
    image.Put(rdata + exports, pe::ExportDirectory{0, 0, 0, 0, rdataRva + moduleName, 1, 1, 1, rdataRva + functions,
                                                   rdataRva + names, rdataRva + ordinals});
    image.Put(rdata + functions, rva(Text) + 5);
    image.Put(rdata + names, rdataRva + exportName);
    image.Put(rdata + ordinals, std::uint16_t{0});
    image.PutText(rdata + exportName, "DllGetClassObject");
    image.PutText(rdata + moduleName, "seed.dll");
    optional.directories[pe::DirectoryImport] = {rdataRva, 2 * sizeof(pe::ImportDescriptor)};
    optional.directories[pe::DirectoryExport] = {rdataRva + exports, moduleName + 9 - exports};

    // .rsrc: type 2 (bitmap), id 100, one language, a 2 × 2 bitmap of 24 bits.
    const std::uint32_t rsrc = raw(Rsrc), rsrcRva = rva(Rsrc);
    const auto directory = [&](std::uint32_t at, std::uint32_t name, std::uint32_t target) {
        image.Put(rsrc + at, pe::ResourceDirectory{0, 0, 0, 0, 0, 1});
        image.Put(rsrc + at + sizeof(pe::ResourceDirectory), pe::ResourceDirectoryEntry{name, target});
    };
    directory(0x00, 2, pe::kResourceSubdirectory | 0x18);
    directory(0x18, 100, pe::kResourceSubdirectory | 0x30);
    directory(0x30, 0x409, 0x48);
    const std::uint32_t bitmap = 0x60, bitmapBytes = 40 + 2 * 8;
    image.Put(rsrc + 0x48, pe::ResourceDataEntry{rsrcRva + bitmap, bitmapBytes, 0, 0});
    const std::uint32_t header[10] = {40, 2, 2, 0x00180001, 0, 16, 2834, 2834, 0, 0};
    image.Put(rsrc + bitmap, header);
    optional.directories[pe::DirectoryResource] = {rsrcRva, bitmap + bitmapBytes};

    // .reloc: one block for the code's page, the word at offset 1, then padding.
    const std::uint32_t reloc = raw(Reloc);
    image.Put(reloc, pe::RelocationBlock{rva(Text), 12});
    image.Put(reloc + 8, std::uint16_t{(pe::kRelocationHighLow << 12) | 1});
    image.Put(reloc + 10, std::uint16_t{0});
    optional.directories[pe::DirectoryRelocation] = {rva(Reloc), 12};

    image.Put(dos.ntHeadersOffset, nt);
    const struct {
        const char* name;
        std::uint32_t used;
        std::uint32_t characteristics;
    } kSections[SectionCount] = {
        {".text", sizeof code, pe::kSectionRead | pe::kSectionExecute | 0x20},
        {".rdata", moduleName + 9, pe::kSectionRead | 0x40},
        {".rsrc", bitmap + bitmapBytes, pe::kSectionRead | 0x40},
        {".reloc", 12, pe::kSectionRead | 0x02000040},
    };
    for (int i = 0; i < SectionCount; ++i) {
        pe::SectionHeader section{};
        std::strncpy(section.name, kSections[i].name, sizeof section.name);
        section.virtualSize = kSections[i].used;
        section.rva = rva(i);
        section.rawSize = kFileAlignment;
        section.rawOffset = raw(i);
        section.characteristics = kSections[i].characteristics;
        image.Put(dos.ntHeadersOffset + sizeof nt + i * sizeof section, section);
    }
    return image.bytes;
}

// ---- The dictionary ----------------------------------------------------------------------------

std::string Entry(const char* name, std::uint32_t word)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s=\"\\x%02X\\x%02X\\x%02X\\x%02X\"\n", name, word & 0xFF, word >> 8 & 0xFF,
                  word >> 16 & 0xFF, word >> 24);
    return line;
}

std::string Dictionary()
{
    std::string text = "# Format codes of the catalogue and conversion flag words, as the harnesses read them: 32-bit, little-endian.\n";
    for (UINT i = 0; i < pixelconv::kPixelFormatCount; ++i)
        text += Entry(("format_" + std::to_string(i)).c_str(), pixelconv::kPixelFormats[i].format);
    const std::pair<const char*, DWORD> kFlags[] = {
        {"flags_none_dither", Flags::FilterNone | Flags::Dither},
        {"flags_point", Flags::FilterPoint},
        {"flags_linear_mirrored", Flags::FilterLinear | Flags::MirrorU | Flags::MirrorV | Flags::MirrorW},
        {"flags_triangle_diffused", Flags::FilterTriangle | Flags::Dither | Flags::DiffuseError},
        {"flags_box_gamma", Flags::FilterBox | Flags::SrgbIn | Flags::SrgbOut},
        {"flags_all_options", Flags::FilterBox | 0x7F0000},
        {"flags_reserved_bit", Flags::FilterNone | 0x800000},
    };
    for (const auto& [name, word] : kFlags) text += Entry(name, word);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const fs::path root = argv[1];
    bool written = true;

    constexpr DWORD kSaverFlags = Flags::FilterNone | Flags::Dither;
    const Conversion conversions[] = {
        {"saver_x8r8g8b8_to_r5g6b5", kSaverFlags, Whole(D3DFMT_R5G6B5, 8, 4), Whole(D3DFMT_X8R8G8B8, 8, 4)},
        {"box_halving_half_float", Flags::FilterBox, Whole(D3DFMT_A8R8G8B8, 8, 4), Whole(D3DFMT_A16B16G16R16F, 16, 8)},
        {"box_halving_volume", Flags::FilterBox | Flags::Dither, Whole(D3DFMT_A8R8G8B8, 4, 4, 2), Whole(D3DFMT_A8R8G8B8, 8, 8, 4)},
        {"blocks_at_the_edge", kSaverFlags, Whole(D3DFMT_A8R8G8B8, 8, 8),
         MakeSide(D3DFMT_DXT1, 13, 8, 1, {4, 0, 12, 8, 0, 1})},
        {"triangle_into_blocks", Flags::FilterTriangle | Flags::Dither, Whole(D3DFMT_DXT5, 8, 8), Whole(D3DFMT_A8R8G8B8, 10, 6)},
        {"point_pairs_into_palette", Flags::FilterPoint, MakeSide(D3DFMT_P8, 5, 3, 1, {0, 0, 5, 3, 0, 1}, Side::OwnPalette),
         MakeSide(D3DFMT_YUY2, 7, 3, 1, {1, 0, 7, 3, 0, 1})},
        {"linear_mirrored", Flags::FilterLinear | Flags::MirrorU | Flags::MirrorV, Whole(D3DFMT_A32B32G32R32F, 9, 7),
         MakeSide(D3DFMT_L8, 6, 6, 1, {1, 1, 6, 6, 0, 1}, Side::NoPalette, 0, 3)},
        {"linear_volume_gamma_diffused",
         Flags::FilterLinear | Flags::SrgbIn | Flags::SrgbOut | Flags::DiffuseError | Flags::Dither,
         Whole(D3DFMT_A2B10G10R10, 3, 3, 2), Whole(D3DFMT_Q8W8V8U8, 4, 4, 3)},
        {"palette_copy", kSaverFlags, MakeSide(D3DFMT_P8, 4, 4, 1, {0, 0, 4, 4, 0, 1}, Side::OtherSidesPalette),
         MakeSide(D3DFMT_P8, 4, 4, 1, {0, 0, 4, 4, 0, 1}, Side::OwnPalette)},
        {"unfiltered_into_pairs", Flags::FilterNone, Whole(D3DFMT_UYVY, 6, 2), Whole(D3DFMT_V16U16, 3, 5)},
        {"colour_key", kSaverFlags, Whole(D3DFMT_A8R8G8B8, 4, 2),
         MakeSide(D3DFMT_A8R8G8B8, 4, 2, 1, {0, 0, 4, 2, 0, 1}, Side::NoPalette, 0xFFA5B8CB)},
        {"triangle_volume", Flags::FilterTriangle | Flags::MirrorW, Whole(D3DFMT_A16B16G16R16, 3, 2, 3), Whole(D3DFMT_R16F, 5, 3, 2)},
    };
    for (const Conversion& c : conversions) written &= WriteFile(root / "corpus/convert_region" / c.name, ConversionSeed(c));

    const CodecCase codecs[] = {
        {"packed_diffused", Whole(D3DFMT_A8R8G8B8, 9, 3), 3, D3DFMT_A16B16G16R16F},
        {"half_float_gamma", Whole(D3DFMT_A16B16G16R16F, 5, 2), 4 | 8, D3DFMT_A8R8G8B8},
        {"pairs_cut_box", MakeSide(D3DFMT_YUY2, 9, 2, 1, {3, 0, 8, 2, 0, 1}), 0, D3DFMT_X8R8G8B8},
        {"blocks_cut_box", MakeSide(D3DFMT_DXT3, 10, 10, 2, {2, 1, 9, 7, 0, 2}), 1, D3DFMT_DXT3},
        {"palette", MakeSide(D3DFMT_A8P8, 4, 2, 1, {0, 0, 4, 2, 0, 1}, Side::OwnPalette), 0, D3DFMT_P8},
        {"signed_from_unsigned", Whole(D3DFMT_L6V5U5, 4, 4), 2, D3DFMT_A8R8G8B8},
        {"colour_key", MakeSide(D3DFMT_R5G6B5, 4, 1, 1, {0, 0, 4, 1, 0, 1}, Side::NoPalette, 0xFF00FF00), 0, 0},
    };
    for (const CodecCase& c : codecs) written &= WriteFile(root / "corpus/row_codec" / c.name, CodecSeed(c));

    UINT rowCount = 0;
    const imagesave::FileFormat* rows = imagesave::FileFormatRows(&rowCount);
    std::vector<RecordCase> records;
    // Every row of the table with a record it takes as it is and one it converts.
    for (UINT row = 0; row < rowCount; ++row) {
        records.push_back({static_cast<std::uint8_t>(row), 0, {Whole(rows[row].candidates[0], 5, 3)}, {0}});
        records.push_back({static_cast<std::uint8_t>(row), 0, {Whole(D3DFMT_A16B16G16R16, 3, 2)}, {0}});
    }
    // A code that names no format; a chain of two faces of two levels; a record boxed in its block.
    records.push_back({static_cast<std::uint8_t>(rowCount), 5, {Whole(D3DFMT_A8R8G8B8, 2, 2)}, {0}});
    records.push_back({0, 0,
                       {Whole(D3DFMT_DXT1, 8, 8), Whole(D3DFMT_DXT1, 4, 4), Whole(D3DFMT_DXT1, 8, 8), Whole(D3DFMT_DXT1, 4, 4)},
                       {0, 0, 1, 0}});
    records.push_back({0, 0, {MakeSide(D3DFMT_P8, 6, 4, 2, {1, 1, 5, 3, 1, 2}, Side::OwnPalette)}, {0}});
    for (std::size_t i = 0; i < records.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s_%02zu", i < 2 * rowCount ? rows[i / 2].name : "other", i);
        written &= WriteFile(root / "corpus/write_record" / name, RecordSeed(records[i]));
    }

    written &= WriteFile(root / "corpus/pe_loader/small_dll", SmallDll());
    // Sequences of steps: the first byte decides the delete-pending mark (0: none), then each step's
    // kind (saves 0-2, a kill 3, hold 4, release 5, another program's move 6, a read 7) and choices.
    const std::vector<std::uint8_t> everyStep = {1, 0, 1, 4, 0, 0, 1, 5, 2, 2, 0, 2, 3, 1, 2, 0,
                                                 3, 0, 3, 1, 6, 1, 7, 6, 0, 0, 2, 2, 5, 1, 1, 3};
    written &= WriteFile(root / "corpus/replacement/every_step", everyStep);
    written &= WriteFile(root / "corpus/replacement/without_the_mark", {0, 0, 1, 3, 2, 1, 0, 2, 0, 6, 2, 3, 1, 0, 1});
    const std::string dictionary = Dictionary();
    written &= WriteFile(root / "ruzeriz.dict", std::vector<std::uint8_t>(dictionary.begin(), dictionary.end()));
    return written ? 0 : 1;
}
