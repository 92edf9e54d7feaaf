// The host's loader with the built Windows module: what it makes of the image (exports, instance,
// resources, every import the import libraries offer), the state calls into the module run under,
// and its refusal, with the reason, of files that are no 32-bit DLL or that it cannot load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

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
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowsModule, LoadsTheEffectModuleWithItsExportInstanceAndResources)
{
    std::string error;
    const std::unique_ptr<WindowsModule> module = WindowsModule::Load(RUZERIZ_WINDOWS_MODULE, &error);
    ASSERT_NE(module, nullptr) << error;
    void* exported = module->Export("DllGetClassObject");
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(module->Export("DllCanUnloadNow"), nullptr);
    EXPECT_EQ(platform::ModuleInstanceOf(exported), module->Instance());

    HBITMAP icon = LoadBitmapA(module->Instance(), MakeIntResourceA(100));
    platform::BitmapPixels pixels{};
    ASSERT_TRUE(platform::ReadBitmap(icon, &pixels));
    EXPECT_EQ(pixels.width, 64);
    EXPECT_EQ(pixels.height, 64);
    EXPECT_EQ(pixels.bitsPerPixel, 24);
    EXPECT_EQ(DeleteObject(icon), TRUE);
    EXPECT_EQ(LoadBitmapA(module->Instance(), MakeIntResourceA(101)), nullptr);
}

// Every function that the .def files of the import libraries offer has a binding, so that any
// import the module makes can be loaded.
TEST(WindowsModule, EveryFunctionOfTheImportLibrariesIsBound)
{
    unsigned checked = 0;
    for (const auto& entry : fs::directory_iterator(RUZERIZ_IMPORT_DEFINITIONS)) {
        const std::string dll = entry.path().stem().string() + ".dll";
        std::ifstream in(entry.path());
        bool exports = false;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == ';') continue;
            if (line == "EXPORTS") {
                exports = true;
                continue;
            }
            if (!exports) continue;
            const std::string name = line.substr(0, line.find('@'));
            EXPECT_NE(host::FindWindowsImport(dll.c_str(), name.c_str()), nullptr) << dll << "!" << name;
            ++checked;
        }
    }
    EXPECT_GE(checked, 30u) << "the .def files were found";
    EXPECT_NE(host::FindWindowsImport("KERNEL32.DLL", "CreateFileA"), nullptr) << "DLL names without regard to case";
    EXPECT_EQ(host::FindWindowsImport("kernel32.dll", "createfilea"), nullptr) << "function names with their case";
}

// The module's setlocale takes the Windows runtime's category numbers, not this system's.
TEST(WindowsModule, SetlocaleTakesTheWindowsCategoryNumbers)
{
    using SetLocale = char* (*)(int category, const char* name);
    const auto windowsSetLocale = reinterpret_cast<SetLocale>(host::FindWindowsImport("msvcrt.dll", "setlocale"));
    ASSERT_NE(windowsSetLocale, nullptr);
    if (std::setlocale(LC_NUMERIC, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    std::setlocale(LC_CTYPE, "C");
    struct Case {
        int windowsCategory;
        const char* name;  // null: no such category
    } cases[] = {{4, "C.UTF-8"}, {2, "C"}, {6, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowsCategory);
        const char* name = windowsSetLocale(c.windowsCategory, nullptr);
        EXPECT_EQ(name != nullptr ? std::string(name) : "(none)", c.name != nullptr ? std::string(c.name) : "(none)");
    }
    EXPECT_STREQ(windowsSetLocale(4, "C"), "C");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

std::uint16_t ControlWord()
{
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

TEST(WindowsModule, CallsIntoTheModuleRunWithTheWindowsControlWord)
{
    platform::ResetPlatform();
    host::HostSimulator host;
    std::string error;
    ASSERT_TRUE(host.LoadModule(RUZERIZ_WINDOWS_MODULE, &error)) << error;
    ASSERT_EQ(host.CreateDevice(16, 16), S_OK);
    ASSERT_EQ(host.CreateEffect(), S_OK);
    host.WriteHeader();
    host.Load();
    const std::uint16_t before = ControlWord();
    std::uint16_t during = 0;
    platform::SetMessageBoxResponder([&](const platform::MessageBoxCall&) {
        during = ControlWord();
        return IDOK;
    });
    host.SetSwitch("Save", 1);  // the warning, from inside ParameterChanged
    EXPECT_EQ(during, 0x027F);
    EXPECT_EQ(ControlWord(), before);
    platform::ResetPlatform();
}

// ---- Files the loader refuses ------------------------------------------------------------------

// The built module with one thing changed, for the loader to refuse.
class DamagedModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        bytes_ = ReadFile(RUZERIZ_WINDOWS_MODULE);
        ASSERT_TRUE(pe::ImageView::Check(bytes_.data(), bytes_.size(), false, &image_).empty());
        std::memcpy(&ntAt_, bytes_.data() + 60, 4);
        path_ = (fs::temp_directory_path() / ("damaged-" + std::to_string(getpid()) + ".dll")).string();
    }
    void TearDown() override { fs::remove(path_); }

    // Where the byte at `rva` lies in the file.
    std::size_t FileOffset(std::uint32_t rva) const
    {
        return static_cast<std::size_t>(image_.At(rva, 1) - image_.At(0, 1));
    }
    template <typename Value>
    void Put(std::size_t at, Value value)
    {
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }
    const pe::DataDirectory& Directory(pe::Directory which) const { return image_.Headers().optional.directories[which]; }

    std::string LoadError()
    {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        std::string error;
        EXPECT_EQ(WindowsModule::Load(path_, &error), nullptr);
        return error;
    }

    std::vector<std::uint8_t> bytes_;
    pe::ImageView image_;
    std::uint32_t ntAt_ = 0;
    std::string path_;
};

TEST_F(DamagedModule, HeadersThatAreNoThirtyTwoBitDllAreRefusedWithTheReason)
{
    const std::vector<std::uint8_t> original = bytes_;
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* reason;
    } cases[] = {
        {"a text file", [&] { bytes_.assign(80, 'a'); }, "no MZ header"},
        {"four bytes", [&] { bytes_.assign({'M', 'Z', 'a', 'b'}); }, "too short for a Windows image"},
        {"no PE header", [&] { Put<std::uint32_t>(ntAt_, 0x4C4C4548); }, "no PE header"},
        {"the PE header past the end", [&] { Put<std::uint32_t>(60, 0x7FFFFFF0); }, "no PE header"},
        {"a 64-bit machine", [&] { Put<std::uint16_t>(ntAt_ + 4, 0x8664); }, "built for machine 0x8664, not 32-bit x86"},
        {"a 64-bit optional header", [&] { Put<std::uint16_t>(ntAt_ + 24, 0x020B); }, "not a 32-bit (PE32) image"},
        {"an executable", [&] { Put<std::uint16_t>(ntAt_ + 22, 0x0102); }, "an executable, not a DLL"},
        {"cut short", [&] { bytes_.resize(bytes_.size() / 2); }, "a section past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes_ = original;
        c.damage();
        const std::string error = LoadError();
        EXPECT_THAT(error, HasSubstr(path_ + " is not a 32-bit Windows DLL"));
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
}

TEST_F(DamagedModule, AnImportTheHostDoesNotProvideIsNamed)
{
    const char name[] = "GetVersionExA";
    auto found = std::search(bytes_.begin(), bytes_.end(), name, name + sizeof name);
    ASSERT_NE(found, bytes_.end());
    found[sizeof name - 2] = 'Q';
    EXPECT_THAT(LoadError(), HasSubstr("imports kernel32.dll!GetVersionExQ, which the host does not provide"));
}

TEST_F(DamagedModule, AnImportByOrdinalIsRefused)
{
    pe::ImportDescriptor first{};
    std::memcpy(&first, bytes_.data() + FileOffset(Directory(pe::DirectoryImport).rva), sizeof first);
    Put<std::uint32_t>(FileOffset(first.lookupTable), 0x80000007);
    EXPECT_THAT(LoadError(), HasSubstr("imports ordinal 7 of"));
}

TEST_F(DamagedModule, ADamagedRelocationBlockIsRefused)
{
    Put<std::uint32_t>(FileOffset(Directory(pe::DirectoryRelocation).rva) + 4, 3);
    EXPECT_THAT(LoadError(), HasSubstr("a damaged base relocation block"));
}

TEST_F(DamagedModule, AnEntryPointThatRefusesAttachFailsTheLoad)
{
    // xor eax, eax; ret 12: FALSE, with the three arguments popped.
    const std::uint8_t refuse[] = {0x31, 0xC0, 0xC2, 0x0C, 0x00};
    std::memcpy(bytes_.data() + FileOffset(image_.Headers().optional.entryPoint), refuse, sizeof refuse);
    EXPECT_THAT(LoadError(), HasSubstr("its entry point refused process attach"));
}

}  // namespace
