// The host's loader with the built Windows module: what it makes of the image (exports, instance,
// resources, every import the import libraries offer), the state calls into the module run under,
// and its refusal, with the reason, of files that are no 32-bit DLL or that it cannot load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <type_traits>

#include "host/host_simulator.h"
#include "host/pe_loader.h"
#include "host/windows_imports.h"
#include "platform/testing.h"

namespace {

namespace fs = std::filesystem;
namespace pe = platform::pe;
using host::WindowsModule;
using ::testing::HasSubstr;

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    // A path that cannot be opened leaves the stream failed, and the iterator range is then empty,
    // so the test sees zero bytes rather than an exception.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Renders a value the way the loader's refusals print addresses, such as 4096 as "0x1000", so that
// expected messages can be built from header fields.
std::string Hex(std::uint32_t value)
{
    std::ostringstream text;
    text << "0x" << std::uppercase << std::hex << value;
    return text.str();
}

TEST(WindowsModule, LoadsTheEffectModuleWithItsExportInstanceAndResources)
{
    std::string error;
    // RUZERIZ_WINDOWS_MODULE is the path of the built module, given by the build. The error text
    // is printed only when the load fails.
    const std::unique_ptr<WindowsModule> module = WindowsModule::Load(RUZERIZ_WINDOWS_MODULE, &error);
    ASSERT_NE(module, nullptr) << error;
    void* exported = module->Export("DllGetClassObject");
    ASSERT_NE(exported, nullptr);
    // A name the module does not export gives null, so Export answers only for names found in the
    // export table.
    EXPECT_EQ(module->Export("DllCanUnloadNow"), nullptr);
    // The exported address must lie inside the image mapped at the instance handle. Otherwise an
    // export would resolve to memory outside the module.
    EXPECT_EQ(platform::ModuleInstanceOf(exported), module->Instance());

    // Resource 100 is looked up through the instance handle, so this also checks that the handle
    // reaches the resource directory.
    HBITMAP icon = LoadBitmapA(module->Instance(), MakeIntResourceA(100));
    platform::BitmapPixels pixels{};
    ASSERT_TRUE(platform::ReadBitmap(icon, &pixels));
    EXPECT_EQ(pixels.width, 64);
    EXPECT_EQ(pixels.height, 64);
    EXPECT_EQ(pixels.bitsPerPixel, 24);
    EXPECT_EQ(DeleteObject(icon), TRUE);
    // An id with no resource gives null rather than a bitmap or a fault.
    EXPECT_EQ(LoadBitmapA(module->Instance(), MakeIntResourceA(101)), nullptr);
}

// Every function that the .def files of the import libraries offer has a binding, so that any
// import the module makes can be loaded.
TEST(WindowsModule, EveryFunctionOfTheImportLibrariesIsBound)
{
    // Counts every export line checked, so that an empty or missing directory shows up as a
    // failure below rather than as a silent pass.
    unsigned checked = 0;
    for (const auto& entry : fs::directory_iterator(RUZERIZ_IMPORT_DEFINITIONS)) {
        // The DLL name comes from the .def file's stem, so "kernel32.def" is looked up as
        // "kernel32.dll".
        const std::string dll = entry.path().stem().string() + ".dll";
        std::ifstream in(entry.path());
        bool exports = false;
        for (std::string line; std::getline(in, line);) {
            // Blank lines and lines starting with ';' (the .def comment sign) carry no export.
            if (line.empty() || line[0] == ';') continue;
            if (line == "EXPORTS") {
                exports = true;
                continue;
            }
            // Lines before the EXPORTS heading, such as a LIBRARY line, name no function.
            if (!exports) continue;
            // Drops any "@" suffix, so "Name@8" is looked up as "Name". A line without "@" is kept
            // whole, because find returns npos and substr then takes everything.
            const std::string name = line.substr(0, line.find('@'));
            EXPECT_NE(host::FindWindowsImport(dll.c_str(), name.c_str()), nullptr) << dll << "!" << name;
            ++checked;
        }
    }
    // Thirty is a lower bound on the exports across all .def files. Fewer means the files were not
    // read.
    EXPECT_GE(checked, 30u) << "the .def files were found";
    // The DLL name is matched without regard to case, but the function name must match exactly, as
    // the next line shows.
    EXPECT_NE(host::FindWindowsImport("KERNEL32.DLL", "CreateFileA"), nullptr) << "DLL names without regard to case";
    EXPECT_EQ(host::FindWindowsImport("kernel32.dll", "createfilea"), nullptr) << "function names with their case";
}

// The module's setlocale takes the Windows runtime's category numbers, not this system's.
TEST(WindowsModule, SetlocaleTakesTheWindowsCategoryNumbers)
{
    using SetLocale = char* (*)(int category, const char* name);
    // The binding is called through the Windows signature directly, as the module would call it.
    const auto windowsSetLocale = reinterpret_cast<SetLocale>(host::FindWindowsImport("msvcrt.dll", "setlocale"));
    ASSERT_NE(windowsSetLocale, nullptr);
    // The native numeric and ctype categories are set to different locales. The name a Windows
    // category number returns then shows which native category it reached.
    if (std::setlocale(LC_NUMERIC, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    std::setlocale(LC_CTYPE, "C");
    struct Case {
        int windowsCategory;
        const char* name;  // null: no such category
    } cases[] = {{4, "C.UTF-8"}, {2, "C"}, {6, nullptr}, {-1, nullptr}};
    // Windows category 4 must reach LC_NUMERIC ("C.UTF-8") and 2 must reach LC_CTYPE ("C").
    // Numbers 6 and -1 have no Windows category and give null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowsCategory);
        // A null name only queries the category, so the loop changes no locale.
        const char* name = windowsSetLocale(c.windowsCategory, nullptr);
        EXPECT_EQ(name != nullptr ? std::string(name) : "(none)", c.name != nullptr ? std::string(c.name) : "(none)");
    }
    // Setting Windows category 4 must change the process's real LC_NUMERIC, as the next line
    // checks. The test ends with LC_NUMERIC back at "C".
    EXPECT_STREQ(windowsSetLocale(4, "C"), "C");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

// Reads the x87 control word, which holds the rounding, precision and exception-mask settings.
std::uint16_t ControlWord()
{
    std::uint16_t word = 0;
    // fnstcw stores the control word to memory. volatile keeps the read where it stands relative
    // to the calls around it.
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

TEST(WindowsModule, CallsIntoTheModuleRunWithTheWindowsControlWord)
{
    // Clears platform state left by other tests before the host is built, and again at the end so
    // the message box responder does not outlive the test.
    platform::ResetPlatform();
    host::HostSimulator host;
    std::string error;
    ASSERT_TRUE(host.LoadModule(RUZERIZ_WINDOWS_MODULE, &error)) << error;
    ASSERT_EQ(host.CreateDevice(16, 16), S_OK);
    ASSERT_EQ(host.CreateEffect(), S_OK);
    host.WriteHeader();
    host.Load();
    // Taken before the call into the module, so that the check after it shows the host's own
    // control word is restored.
    const std::uint16_t before = ControlWord();
    std::uint16_t during = 0;
    // The responder runs while the module's code is on the stack. Here it records the control word
    // in force inside the module. It stays 0 if no message box is shown.
    platform::SetMessageBoxResponder([&](const platform::MessageBoxCall&) {
        during = ControlWord();
        return IDOK;
    });
    host.SetSwitch("Save", 1);  // the warning, from inside ParameterChanged
    // During the call the module must run with 0x027F, the control word the test expects for
    // Windows, whatever the host's own setting was.
    EXPECT_EQ(during, 0x027F);
    // After the call returns, the host's own control word is back.
    EXPECT_EQ(ControlWord(), before);
    platform::ResetPlatform();
}

// ---- Files the loader refuses ------------------------------------------------------------------

// The built module with one thing changed, for the loader to refuse.
class DamagedModule : public ::testing::Test {
protected:
    // Each test starts from a fresh copy of the built module. The image view and the header offset
    // are taken from it before any damage.
    void SetUp() override
    {
        bytes_ = ReadFile(RUZERIZ_WINDOWS_MODULE);
        // An empty result means the unchanged module passes the checks, so every refusal below
        // comes from the damage done.
        ASSERT_TRUE(pe::ImageView::Check(bytes_.data(), bytes_.size(), false, &image_).empty());
        // The four bytes at offset 60 of the MZ header give the file offset of the PE signature.
        // Every header offset below is counted from ntAt_.
        std::memcpy(&ntAt_, bytes_.data() + 60, 4);
        // The process id in the name keeps test processes running at the same time from writing
        // the same file.
        path_ = (fs::temp_directory_path() / ("damaged-" + std::to_string(getpid()) + ".dll")).string();
    }
    void TearDown() override { fs::remove(path_); }

    // Where the byte at `rva` lies in the file.
    std::size_t FileOffset(std::uint32_t rva) const
    {
        // Works only while image_ views the file bytes laid out as in the file. The difference of
        // the two pointers is then the file offset of `rva`.
        return static_cast<std::size_t>(image_.At(rva, 1) - image_.At(0, 1));
    }
    template <typename Value>
    void Put(std::size_t at, Value value)
    {
        // memcpy writes values at any offset, aligned or not, in host byte order. On x86 that is
        // the file's little-endian order.
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }
    template <typename Value>
    Value Get(std::size_t at) const
    {
        Value value;
        std::memcpy(&value, bytes_.data() + at, sizeof value);
        return value;
    }
    template <typename Header, typename Value>
    static std::size_t OffsetOf(Value Header::*field)
    {
        // offsetof cannot take a member pointer, so the offset is measured on a default-built
        // probe. This requires Header to be default-constructible.
        static const Header probe{};
        return static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*field)) - reinterpret_cast<const char*>(&probe));
    }
    template <typename Value>
    void SetOptional(Value pe::OptionalHeader::*field, std::type_identity_t<Value> value)
    {
        // The optional header starts 24 bytes after the PE signature: 4 signature bytes plus the
        // 20-byte file header.
        Put(ntAt_ + 24 + OffsetOf(field), value);
    }
    template <typename Value>
    void SetSection(std::size_t index, Value pe::SectionHeader::*field, std::type_identity_t<Value> value)
    {
        // The section table follows the optional header, whose size is read from the file header,
        // not taken from sizeof.
        Put(ntAt_ + 24 + image_.Headers().file.optionalHeaderSize + index * sizeof(pe::SectionHeader) + OffsetOf(field), value);
    }
    void SetDirectory(pe::Directory which, pe::DataDirectory value)
    {
        // The data directories are an array in the optional header. Entry `which` lies `which`
        // times a directory's size from its start.
        Put(ntAt_ + 24 + offsetof(pe::OptionalHeader, directories) + which * sizeof value, value);
    }
    const pe::DataDirectory& Directory(pe::Directory which) const { return image_.Headers().optional.directories[which]; }
    std::size_t SectionIndex(const char* name) const
    {
        const auto& sections = image_.Sections();
        const auto found = std::find_if(sections.begin(), sections.end(), [&](const pe::SectionHeader& section) {
            // Section names are fixed-width fields that need not end in a null, so the comparison
            // is bounded by the field's size.
            return std::strncmp(section.name, name, sizeof section.name) == 0;
        });
        // A missing name fails the test, but the index returned then equals the section count.
        EXPECT_NE(found, sections.end()) << name;
        return static_cast<std::size_t>(found - sections.begin());
    }
    const pe::SectionHeader& Section(const char* name) const { return image_.Sections()[SectionIndex(name)]; }
    // How refusals name the section: "section 2 (.rdata)".
    static std::string Label(std::size_t index, const char* name)
    {
        return "section " + std::to_string(index + 1) + " (" + name + ")";
    }

    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before the loader opens it.
    std::unique_ptr<WindowsModule> Load(std::string* error)
    {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        return WindowsModule::Load(path_, error);
    }
    std::string LoadError()
    {
        std::string error;
        // Every caller expects a refusal. A module that loads fails the test and leaves an empty
        // error.
        EXPECT_EQ(Load(&error), nullptr);
        return error;
    }

    // Each damage done to `original` makes the loader refuse the file as no DLL, with its reason.
    struct Damage {
        const char* what;
        std::function<void()> damage;
        std::string reason;
    };
    // Each damage starts from `original`, so no damage carries into the next case. Each refusal
    // must name both the file and the damage's own reason.
    void ExpectEachRefused(const std::vector<std::uint8_t>& original, const std::vector<Damage>& damages)
    {
        for (const Damage& c : damages) {
            SCOPED_TRACE(c.what);
            bytes_ = original;
            c.damage();
            const std::string error = LoadError();
            EXPECT_THAT(error, HasSubstr(path_ + " is not a 32-bit Windows DLL"));
            EXPECT_THAT(error, HasSubstr(c.reason));
        }
    }

    // Working copy of the file. Damages change it, and Load writes it to path_.
    std::vector<std::uint8_t> bytes_;
    // View over the unchanged module from SetUp. It supplies offsets, sections and directories for
    // placing damage.
    pe::ImageView image_;
    // File offset of the PE signature, read from offset 60.
    std::uint32_t ntAt_ = 0;
    std::string path_;
};

TEST_F(DamagedModule, HeadersThatAreNoThirtyTwoBitDllAreRefusedWithTheReason)
{
    // Kept so that each case restores the full file, including cases that resize or replace every
    // byte.
    const std::vector<std::uint8_t> original = bytes_;
    const std::vector<Damage> cases = {
        {"a text file", [&] { bytes_.assign(80, 'a'); }, "no MZ header"},
        {"four bytes", [&] { bytes_.assign({'M', 'Z', 'a', 'b'}); }, "too short for a Windows image"},
        {"no PE header", [&] { Put<std::uint32_t>(ntAt_, 0x4C4C4548); }, "no PE header"},
        {"the PE header past the end", [&] { Put<std::uint32_t>(60, 0x7FFFFFF0); }, "no PE header"},
        {"a 64-bit machine", [&] { Put<std::uint16_t>(ntAt_ + 4, 0x8664); }, "built for machine 0x8664, not 32-bit x86"},
        {"a 64-bit optional header", [&] { Put<std::uint16_t>(ntAt_ + 24, 0x020B); }, "not a 32-bit (PE32) image"},
        {"an executable", [&] { Put<std::uint16_t>(ntAt_ + 22, 0x0102); }, "an executable, not a DLL"},
        {"cut short", [&] { bytes_.resize(bytes_.size() / 2); }, "runs past the end of the file"},
    };
    // Cases overwrite, in order: the machine field at +4, the optional header's magic at +24, and
    // the characteristics at +22 with a value that lacks the DLL flag.
    ExpectEachRefused(original, cases);
}

TEST_F(DamagedModule, AnImportTheHostDoesNotProvideIsNamed)
{
    const char name[] = "CloseHandle";
    // sizeof name counts the terminating null, so only "CloseHandle" followed by a null matches,
    // and not a longer name starting with it.
    auto found = std::search(bytes_.begin(), bytes_.end(), name, name + sizeof name);
    ASSERT_NE(found, bytes_.end());
    // sizeof name is 12, so index 10 is the final 'e', turning the import into "CloseHandlQ".
    found[sizeof name - 2] = 'Q';
    EXPECT_THAT(LoadError(), HasSubstr("imports kernel32.dll!CloseHandlQ, which the host does not provide"));
}

TEST_F(DamagedModule, AnImportByOrdinalIsRefused)
{
    pe::ImportDescriptor first{};
    // Reads the first import descriptor at the start of the import directory, to find its lookup
    // table.
    std::memcpy(&first, bytes_.data() + FileOffset(Directory(pe::DirectoryImport).rva), sizeof first);
    // A set top bit makes the first lookup entry an import by ordinal. The low bits give ordinal
    // 7, which the refusal must name.
    Put<std::uint32_t>(FileOffset(first.lookupTable), 0x80000007);
    EXPECT_THAT(LoadError(), HasSubstr("imports ordinal 7 of"));
}

TEST_F(DamagedModule, ADamagedRelocationBlockIsRefused)
{
    // The second field of the first relocation block is its size. 3 is less than the block's own
    // header, so the block cannot hold itself.
    Put<std::uint32_t>(FileOffset(Directory(pe::DirectoryRelocation).rva) + 4, 3);
    EXPECT_THAT(LoadError(), HasSubstr("a damaged base relocation block"));
}

TEST_F(DamagedModule, AnEntryPointThatRefusesAttachFailsTheLoad)
{
    // xor eax, eax; ret 12: FALSE, with the three arguments popped.
    const std::uint8_t refuse[] = {0x31, 0xC0, 0xC2, 0x0C, 0x00};
    // The entry point is an RVA, so it is turned into a file offset before the code bytes are
    // written there.
    std::memcpy(bytes_.data() + FileOffset(image_.Headers().optional.entryPoint), refuse, sizeof refuse);
    EXPECT_THAT(LoadError(), HasSubstr("its entry point refused process attach"));
}

// A layout that cannot be mapped as it says: each fault is refused with its reason.
TEST_F(DamagedModule, ALayoutThatCannotBeMappedIsRefusedWithTheReason)
{
    const std::vector<std::uint8_t> original = bytes_;
    const pe::OptionalHeader& optional = image_.Headers().optional;
    // last is the final section, used where a section must reach past the image's end.
    const std::size_t text = SectionIndex(".text"), rdata = SectionIndex(".rdata"), last = image_.Sections().size() - 1;
    const pe::SectionHeader& textHeader = image_.Sections()[text];
    const pe::SectionHeader& rdataHeader = image_.Sections()[rdata];
    const std::string textLabel = Label(text, ".text"), rdataLabel = Label(rdata, ".rdata");
    const pe::DataDirectory imports = Directory(pe::DirectoryImport);
    // In the wrapping cases the sum overflows 32 bits. With .text at 0x1000, a virtual size of 0 -
    // 0x1000 = 0xFFFFF000 ends at 0x100000000, which wraps to 0 and would pass a naive end check.
    const std::vector<Damage> cases = {
        {"an odd image base", [&] { SetOptional(&pe::OptionalHeader::imageBase, 0x10000001); }, "an image base of 0x10000001"},
        {"an image base without room for the image", [&] { SetOptional(&pe::OptionalHeader::imageBase, 0xFFFF0000); },
         "an image base of 0xFFFF0000"},
        {"a file alignment that is no power of two", [&] { SetOptional(&pe::OptionalHeader::fileAlignment, 0x300); },
         "a file alignment of 768 bytes"},
        {"sections aligned more finely than the file", [&] { SetOptional(&pe::OptionalHeader::sectionAlignment, 0x100); },
         "a section alignment of 256 bytes"},
        {"an image size that is no multiple of the section alignment",
         [&] { SetOptional(&pe::OptionalHeader::imageSize, optional.imageSize + 0x200); }, "an image size of"},
        {"headers that end before their section table", [&] { SetOptional(&pe::OptionalHeader::headersSize, 0x200); },
         "end before their section table"},
        {"headers over the first section's file data",
         [&] { SetOptional(&pe::OptionalHeader::headersSize, textHeader.rawOffset + optional.fileAlignment); },
         textLabel + " has file data over the headers"},
        {"too many sections", [&] { Put<std::uint16_t>(ntAt_ + 6, 200); }, "200 sections"},
        {"a section placed over another", [&] { SetSection(rdata, &pe::SectionHeader::rva, textHeader.rva); },
         rdataLabel + " at " + Hex(textHeader.rva) + " overlaps the headers or the section before it"},
        {"a section at an unaligned address", [&] { SetSection(rdata, &pe::SectionHeader::rva, rdataHeader.rva + 0x800); },
         rdataLabel + " at " + Hex(rdataHeader.rva + 0x800) + ", not a multiple of the section alignment"},
        {"a section past the image's end", [&] { SetSection(last, &pe::SectionHeader::virtualSize, optional.imageSize); },
         "runs past the image's end"},
        {"a section size that wraps around 32 bits", [&] { SetSection(text, &pe::SectionHeader::virtualSize, 0u - textHeader.rva); },
         textLabel + " runs past the image's end"},
        {"file data at an unaligned offset", [&] { SetSection(text, &pe::SectionHeader::rawOffset, textHeader.rawOffset + 0x100); },
         textLabel + " has file data not aligned to the file alignment"},
        {"file data over another section's", [&] { SetSection(rdata, &pe::SectionHeader::rawOffset, textHeader.rawOffset); },
         rdataLabel + " has file data over that of " + textLabel},
        {"file data whose end wraps around 32 bits", [&] { SetSection(text, &pe::SectionHeader::rawOffset, 0xFFFFFE00); },
         textLabel + " runs past the end of the file"},
        {"an entry point in data", [&] { SetOptional(&pe::OptionalHeader::entryPoint, rdataHeader.rva); },
         "an entry point at " + Hex(rdataHeader.rva) + " outside the code"},
        {"an entry point past the image", [&] { SetOptional(&pe::OptionalHeader::entryPoint, 0xFFFFFFF0); },
         "an entry point at 0xFFFFFFF0 outside the code"},
        {"an import directory whose end wraps around 32 bits", [&] { SetDirectory(pe::DirectoryImport, {imports.rva, 0xFFFFFFFF}); },
         "the import directory at " + Hex(imports.rva) + " of 4294967295 bytes outside every section"},
        {"a base relocation directory in the headers", [&] { SetDirectory(pe::DirectoryRelocation, {0x100, 8}); },
         "the base relocation directory at 0x100 of 8 bytes outside every section"},
        {"a resource directory past the image", [&] { SetDirectory(pe::DirectoryResource, {optional.imageSize, 16}); },
         "the resource directory"},
        {"an export directory across two sections",
         [&] { SetDirectory(pe::DirectoryExport, {rdataHeader.rva + rdataHeader.virtualSize - 8, 0x54}); },
         "the export directory"},
    };
    // Each case is applied to a fresh copy, so every refusal is caused by that one change alone.
    ExpectEachRefused(original, cases);
}

// Relocations and imports whose offsets lead out of their sections: each is refused with its reason.
TEST_F(DamagedModule, RelocationsAndImportsThatLeadOutOfTheirSectionsAreRefusedWithTheReason)
{
    const std::vector<std::uint8_t> original = bytes_;
    // Relocation offsets below are counted from the first block. Its page RVA is at +0, its size
    // at +4 and its first 16-bit entry at +8.
    const std::size_t block = FileOffset(Directory(pe::DirectoryRelocation).rva);
    const auto firstBlock = Get<pe::RelocationBlock>(block);
    const std::size_t descriptorAt = FileOffset(Directory(pe::DirectoryImport).rva);
    const auto firstImport = Get<pe::ImportDescriptor>(descriptorAt);
    // Read before any damage, because the expected reasons name the first imported DLL.
    const std::string firstDll = image_.TextAt(firstImport.dllName);
    const pe::SectionHeader& text = Section(".text");
    const std::uint32_t textEnd = text.rva + text.virtualSize;
    // The last byte inside .rdata's virtual size. Anything placed here that needs a second byte
    // runs out of the section.
    const std::uint32_t rdataLastByte = Section(".rdata").rva + Section(".rdata").virtualSize - 1;
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string reason;
    } cases[] = {
        {"a relocation block for an unaligned page", [&] { Put<std::uint32_t>(block, firstBlock.page + 0x10); },
         "a damaged base relocation block at offset 0"},
        {"a relocation block of an odd length", [&] { Put<std::uint32_t>(block + 4, firstBlock.size + 2); },
         "a damaged base relocation block at offset 0"},
        {"a relocation of an unknown type", [&] { Put<std::uint16_t>(block + 8, 0xA000); }, "a base relocation of type 10"},
        {"a relocation past every section", [&] { Put<std::uint32_t>(block, image_.Headers().optional.imageSize); },
         "a base relocation of a word outside every section"},
        {"a relocation across the end of the code",
         [&] {
             // Picks the page of the word starting 2 bytes before .text ends. With textEnd 0x3000,
             // the word is at 0x2FFE and the page is 0x2000.
             Put<std::uint32_t>(block, (textEnd - 2) & ~0xFFFu);
             // An entry's top four bits hold the type (3 here, as 0xA000 above gives type 10) and
             // its low 12 bits the offset in the page. The 4-byte word then crosses the end of the
             // code.
             Put<std::uint16_t>(block + 8, static_cast<std::uint16_t>(0x3000 | ((textEnd - 2) & 0xFFF)));
         },
         "a base relocation of a word outside every section"},
        {"an import directory without its closing entry",
         [&] { SetDirectory(pe::DirectoryImport, {Directory(pe::DirectoryImport).rva, sizeof(pe::ImportDescriptor)}); },
         "an import directory without its closing entry"},
        {"an imported DLL's name past every section",
         [&] { Put<std::uint32_t>(descriptorAt + offsetof(pe::ImportDescriptor, dllName), 0x7FFFFFF0); },
         "an imported DLL's name that does not end inside its section"},
        {"an imported DLL's name that runs out of its section",
         [&] {
             // The DLL name now starts on .rdata's last byte.
             Put<std::uint32_t>(descriptorAt + offsetof(pe::ImportDescriptor, dllName), rdataLastByte);
             // A non-null last byte means the name has no terminator inside its section.
             Put<char>(FileOffset(rdataLastByte), 'x');
         },
         "an imported DLL's name that does not end inside its section"},
        {"a name table that runs out of its section",
         [&] { Put<std::uint32_t>(descriptorAt + offsetof(pe::ImportDescriptor, lookupTable), rdataLastByte - 1); },
         "the imports of " + firstDll + " run outside their section"},
        {"an imported name past every section", [&] { Put<std::uint32_t>(FileOffset(firstImport.lookupTable), 0x7FFFFFF0); },
         "an imported name of " + firstDll + " that does not end inside its section"},
    };
    // Unlike ExpectEachRefused, these reasons follow "path: " directly and are not preceded by the
    // "not a 32-bit Windows DLL" text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes_ = original;
        c.damage();
        // Each case fails the load, and the message must name this file with the case's reason.
        EXPECT_THAT(LoadError(), HasSubstr(path_ + ": " + c.reason));
    }
}

TEST_F(DamagedModule, AnExportOutsideTheCodeIsNotFound)
{
    const pe::DataDirectory& directory = Directory(pe::DirectoryExport);
    const auto exports = Get<pe::ExportDirectory>(FileOffset(directory.rva));
    // With one named export, the first name-ordinal entry indexes the function that
    // DllGetClassObject resolves to.
    ASSERT_EQ(exports.nameCount, 1u);
    const auto index = Get<std::uint16_t>(FileOffset(exports.nameOrdinals));
    // Each entry of the function table is a 4-byte RVA. The export is pointed at .rdata, outside
    // the code.
    Put<std::uint32_t>(FileOffset(exports.functions + 4 * index), Section(".rdata").rva);
    std::string error;
    const std::unique_ptr<WindowsModule> module = Load(&error);
    ASSERT_NE(module, nullptr) << error;
    // The load still succeeds, but Export refuses the address outside the code and returns null.
    EXPECT_EQ(module->Export("DllGetClassObject"), nullptr);
}

// Resources are read when asked for, not at load: damage there leaves the module loaded and the
// resource not found.
TEST_F(DamagedModule, AResourceWhoseOffsetsLeadOutOfTheImageIsNotFound)
{
    const std::vector<std::uint8_t> original = bytes_;
    const pe::DataDirectory& resources = Directory(pe::DirectoryResource);
    // The file offset of the entry named `name` (0: the first) in the resource directory at `offset`
    // from its start.
    const auto entryAt = [&](std::uint32_t offset, std::uint32_t name) -> std::size_t {
        // Resource offsets count from the start of the resource directory, not from the image.
        const std::size_t at = FileOffset(resources.rva + offset);
        const auto header = Get<pe::ResourceDirectory>(at);
        // Named entries precede id entries, and both are scanned.
        for (unsigned i = 0; i < header.namedEntries + header.idEntries; ++i) {
            const std::size_t entry = at + sizeof header + i * sizeof(pe::ResourceDirectoryEntry);
            // A name of 0 takes the first entry, which is how the single language entry is chosen
            // below.
            if (name == 0 || Get<pe::ResourceDirectoryEntry>(entry).name == name) return entry;
        }
        ADD_FAILURE() << "no resource entry " << name;
        return 0;
    };
    // The high flag marks a subdirectory. Masking it leaves the offset of the subdirectory or data
    // entry.
    const auto target = [&](std::size_t entry) { return Get<pe::ResourceDirectoryEntry>(entry).target & ~pe::kResourceSubdirectory; };
    const std::size_t typeEntry = entryAt(0, 2);  // bitmaps
    // Walks type 2 to the name directory, then to entry 100, then to its language directory and
    // that directory's first entry. That entry leads to the bitmap's data entry.
    const std::size_t languageEntry = entryAt(target(entryAt(target(typeEntry), 100)), 0);
    // The data entry holds the bitmap bytes' RVA at +0 and their size at +4. The last two cases
    // damage these fields.
    const std::size_t dataAt = FileOffset(resources.rva + target(languageEntry));
    // These cases carry no reason, since a damaged resource does not fail the load.
    struct Case {
        const char* what;
        std::function<void()> damage;
    } cases[] = {
        {"a name directory past the resource directory",
         [&] { Put<std::uint32_t>(typeEntry + 4, pe::kResourceSubdirectory | resources.size); }},
        {"a data entry past the resource directory", [&] { Put<std::uint32_t>(languageEntry + 4, 0x7FFFFFF0); }},
        {"bitmap bytes past the image", [&] { Put<std::uint32_t>(dataAt, image_.Headers().optional.imageSize); }},
        {"bitmap bytes whose end wraps around 32 bits", [&] { Put<std::uint32_t>(dataAt + 4, 0xFFFFFFF0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes_ = original;
        c.damage();
        std::string error;
        const std::unique_ptr<WindowsModule> module = Load(&error);
        ASSERT_NE(module, nullptr) << error;
        // Each damage must leave LoadBitmapA returning null rather than reading outside the image.
        EXPECT_EQ(LoadBitmapA(module->Instance(), MakeIntResourceA(100)), nullptr);
    }
}

// The host reads the exports and resources where the file puts them: a section without the read
// flag is still mapped readable, so that the lookups find what they look for instead of faulting.
TEST_F(DamagedModule, SectionsWithoutTheReadFlagAreStillReadByTheLookups)
{
    // Clears only the read flag on every section, keeping the other characteristics as they were.
    for (std::size_t i = 0; i < image_.Sections().size(); ++i)
        SetSection(i, &pe::SectionHeader::characteristics, image_.Sections()[i].characteristics & ~pe::kSectionRead);
    std::string error;
    const std::unique_ptr<WindowsModule> module = Load(&error);
    ASSERT_NE(module, nullptr) << error;
    // Both the export lookup and the bitmap lookup must still succeed with no section marked
    // readable.
    EXPECT_NE(module->Export("DllGetClassObject"), nullptr);
    HBITMAP icon = LoadBitmapA(module->Instance(), MakeIntResourceA(100));
    EXPECT_NE(icon, nullptr);
    DeleteObject(icon);
}

// The loader's fuzz seed, a DLL the seed generator builds, is one the host loads whole: its entry
// point runs, its export and its bitmap are found, so that the fuzzing starts past every check.
TEST(WindowsModule, LoadsTheFuzzSeedDll)
{
    std::string error;
    const std::unique_ptr<WindowsModule> module = WindowsModule::Load(RUZERIZ_FUZZ_SEED_DLL, &error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_NE(module->Export("DllGetClassObject"), nullptr);
    HBITMAP bitmap = LoadBitmapA(module->Instance(), MakeIntResourceA(100));
    platform::BitmapPixels pixels{};
    ASSERT_TRUE(platform::ReadBitmap(bitmap, &pixels));
    // The seed's bitmap is 2 by 2, unlike the 64-by-64 bitmap of the built module.
    EXPECT_EQ(pixels.width, 2);
    EXPECT_EQ(pixels.height, 2);
    EXPECT_EQ(DeleteObject(bitmap), TRUE);
}

// Code at the entry point that faults fails the load, as the system's loader fails it; the host
// goes on with its own state intact and loads the next module.
TEST_F(DamagedModule, AnEntryPointThatFaultsFailsTheLoad)
{
    const std::vector<std::uint8_t> original = bytes_;
    // Taken once before any fault, so each case also checks that a fault inside the module leaves
    // the host's control word as it was.
    const std::uint16_t controlWord = ControlWord();
    struct Case {
        std::vector<std::uint8_t> code;
        const char* reason;
    } cases[] = {
        {{0x0F, 0x0B}, "Illegal instruction"},                 // ud2
        {{0xA1, 0x00, 0x00, 0x00, 0x00}, "Segmentation fault"},  // mov eax, [0]
        {{0xCC}, "Trace/breakpoint trap"},                     // int3
        {{0x31, 0xC9, 0xF7, 0xF1}, "Floating point exception"},  // xor ecx, ecx; div ecx
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        bytes_ = original;
        // The faulting code replaces the entry point's first bytes. The rest of the function is
        // never reached.
        std::copy(c.code.begin(), c.code.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(FileOffset(image_.Headers().optional.entryPoint)));
        // The signal's description must appear in the refusal.
        EXPECT_THAT(LoadError(), HasSubstr(std::string("its entry point faulted (") + c.reason + ") at process attach"));
        EXPECT_EQ(ControlWord(), controlWord);
    }
    // After all the faults, the unchanged module must still load, which shows the host was left
    // able to go on.
    bytes_ = original;
    std::string error;
    const std::unique_ptr<WindowsModule> module = Load(&error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_NE(module->Export("DllGetClassObject"), nullptr);
}

// Many seeded random changes to the headers and section table: each load is refused with a reason
// or succeeds, and never takes the process down. Each load runs in a child process, so that a
// crash is reported with its changes. The entry point's field is left alone: moved inside the
// code, it passes every check of the file and runs whatever code lies there.
TEST_F(DamagedModule, RandomChangesToTheFirstKilobyteAreRefusedOrLoadCleanly)
{
    const std::vector<std::uint8_t> original = bytes_;
    // File offset of the entry point field. Random changes skip these four bytes.
    const std::size_t entryField = ntAt_ + 24 + offsetof(pe::OptionalHeader, entryPoint);
    constexpr int kTrials = 300;
    // Exit codes from the child process. 0 is used for a successful load.
    constexpr int kRefused = 1, kRefusedWithoutReason = 2;
    std::mt19937 random(20240611);  // mt19937's sequence is fixed by the standard: the same cases everywhere
    unsigned refused = 0, loaded = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        bytes_ = original;
        std::ostringstream changes;
        // Makes one to four changes. A skipped offset does not count down, so every trial still
        // makes its full count of changes.
        for (unsigned count = 1 + random() % 4; count > 0;) {
            const std::size_t at = random() % 1024;
            const auto value = static_cast<std::uint8_t>(random());
            // Changing the entry point could send it to any code inside .text, which the checks
            // accept and the load would then run.
            if (at >= entryField && at < entryField + sizeof(std::uint32_t)) continue;
            changes << " [" << at << "] " << int{bytes_[at]} << "->" << int{value};
            bytes_[at] = value;
            --count;
        }
        // A crash in the child ends only the child, and the parent reports it with the bytes that
        // caused it.
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::string error;
            // The returned module is destroyed at the end of the statement, so unloading runs in
            // the child too.
            const bool ok = Load(&error) != nullptr;  // and unloaded again
            // _exit ends the child without running atexit handlers or test-framework teardown,
            // which belong to the parent.
            _exit(ok ? 0 : error.empty() ? kRefusedWithoutReason : kRefused);
        }
        int status = 0;
        // The parent waits for each child before the next trial. path_ is then never rewritten
        // while a child still reads it.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const bool exited = WIFEXITED(status) != 0;
        // Fails for a child ended by a signal or a refusal with an empty reason. The message lists
        // each changed byte as offset, old value and new value.
        EXPECT_TRUE(exited && WEXITSTATUS(status) != kRefusedWithoutReason)
            << "trial " << trial << ", bytes" << changes.str() << ": "
            << (exited ? "refused without a reason" : std::string("ended by signal ") + std::to_string(WTERMSIG(status)));
        // The conditional yields an lvalue, so either counter is incremented in place. Exit status
        // 0 counts as loaded, any other as refused.
        if (exited) ++(WEXITSTATUS(status) == 0 ? loaded : refused);
    }
    // Both outcomes must occur, so the changes neither all miss the checks nor all break the file.
    EXPECT_GT(refused, 0u);
    EXPECT_GT(loaded, 0u);
}

}  // namespace
