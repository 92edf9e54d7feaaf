// The built effect module, driven through its export and operation table only, as the host does:
// identifiers, declarations, information, dialog, warning, start and stop, draw and release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "host/host_simulator.h"
#include "module_under_test.h"
#include "platform/memory.h"
#include "platform/module_resources.h"
#include "platform/testing.h"
#include "resources/version.h"

namespace {

using effect::EffectInfo;
using host::HostSimulator;
using platform::Call;

// Every test gets a platform reset to its initial state and a module loaded through the host
// simulator; most tests then call Loaded() before driving the operation table.
class Effect : public ::testing::Test {
protected:
    // ResetPlatform comes first so that call counts, injected failures and recorded dialogs or
    // message boxes from an earlier test do not carry over. The census is taken after it, and a
    // module that fails to load stops the test with the loader's error text.
    void SetUp() override
    {
        platform::ResetPlatform();
        census_ = platform::TakeD3DCensus();
        std::string error;
        ASSERT_TRUE(host_.LoadModule(ModuleUnderTest(), &error)) << error;
    }

    // Created, header written and loaded, as the host starts every effect.
    void Loaded()
    {
        // The order follows the host: a device, then the object, then its header, and only then
        // Load, which asks for the window and declares the parameters into storage placed after
        // the header.
        ASSERT_EQ(host_.CreateDevice(64, 32), S_OK);
        ASSERT_EQ(host_.CreateEffect(), S_OK);
        host_.WriteHeader();
        ASSERT_EQ(host_.Load(), S_OK);
    }

    // Returns the host's object as bytes, so tests can measure field offsets from its start.
    BYTE* Object() const { return static_cast<BYTE*>(host_.Object()); }

    platform::D3DCensus census_;
    HostSimulator host_;
};

// ---- The export ---------------------------------------------------------------------------------

TEST_F(Effect, ExportRefusesOtherIdentifiersAndLeavesTheResultAlone)
{
    // Each wrong identifier is a copy of a real one with a single bit flipped, so it differs from
    // the real one by the smallest possible change.
    CLSID otherClass = effect::EffectClassId;
    otherClass.Data4[7] ^= 1;
    IID otherInterface = effect::VideoEffectInterfaceId;
    otherInterface.Data1 ^= 0x80000000;
    struct Case {
        const char* what;
        const CLSID* classId;
        const IID* interfaceId;
    } cases[] = {
        {"other class", &otherClass, &effect::VideoEffectInterfaceId},
        {"other interface", &effect::EffectClassId, &otherInterface},
        {"interface as class", &effect::VideoEffectInterfaceId, &effect::EffectClassId},
        {"no class", nullptr, &effect::VideoEffectInterfaceId},
        {"no interface", &effect::EffectClassId, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sentinel shows whether the export wrote to the result; a refused identifier must
        // leave it as it was.
        void* result = reinterpret_cast<void*>(0x5A5A);
        EXPECT_EQ(host_.CallExport(c.classId, c.interfaceId, &result), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(result, reinterpret_cast<void*>(0x5A5A));
    }
    // No allocation at all means the identifiers are checked before anything is created.
    EXPECT_EQ(platform::CallCount(Call::Allocate), 0u) << "nothing created";
}

TEST_F(Effect, ExportReportsAllocationFailure)
{
    // The first allocation is made to fail. The export must then report E_OUTOFMEMORY and null the
    // result, unlike a refusal, which leaves the result alone.
    platform::FailAt(Call::Allocate, 1);
    void* result = reinterpret_cast<void*>(0x5A5A);
    EXPECT_EQ(host_.CallExport(&effect::EffectClassId, &effect::VideoEffectInterfaceId, &result), E_OUTOFMEMORY);
    EXPECT_EQ(result, nullptr);
    // A null result pointer is answered with E_POINTER.
    EXPECT_EQ(host_.CallExport(&effect::EffectClassId, &effect::VideoEffectInterfaceId, nullptr), E_POINTER);
}

TEST_F(Effect, EachCallOfTheExportMakesANewObjectThatReleaseFrees)
{
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(host_.CallExport(&effect::EffectClassId, &effect::VideoEffectInterfaceId, &first), S_OK);
    ASSERT_EQ(host_.CallExport(&effect::EffectClassId, &effect::VideoEffectInterfaceId, &second), S_OK);
    EXPECT_NE(first, second);
    using Release = effect::ReleaseOperation;
    // Leak detection of the sanitizer build shows that each release frees its object.
    EXPECT_EQ(reinterpret_cast<Release>((*static_cast<void***>(first))[effect::SlotRelease])(first), S_OK);
    EXPECT_EQ(reinterpret_cast<Release>((*static_cast<void***>(second))[effect::SlotRelease])(second), S_OK);
}

// Release is a plain function of the table: a host may call it with a null object (after a failed
// creation, say), and it answers S_OK without touching anything.
TEST_F(Effect, ReleaseOfANullObjectSucceedsAndTouchesNothing)
{
    Loaded();
    // The release entry is borrowed from a live object's table so that it can be called with null.
    const auto release = reinterpret_cast<effect::ReleaseOperation>(
        (*static_cast<void***>(host_.Object()))[effect::SlotRelease]);
    const unsigned allocations = platform::CallCount(Call::Allocate);
    EXPECT_EQ(release(nullptr), S_OK);
    // An unchanged allocation count is the shown evidence that a null release did nothing.
    EXPECT_EQ(platform::CallCount(Call::Allocate), allocations);
    EXPECT_EQ(host_.Start(), S_OK) << "the object that lent its table lives on";
}

// ---- Load and the parameters ---------------------------------------------------------------------

TEST_F(Effect, LoadAsksForTheWindowThenDeclaresThreeParameters)
{
    Loaded();
    // Load makes exactly one host query, for the window.
    EXPECT_EQ(host_.HostInfoQueries(), std::vector<std::string>{"hwnd"});
    const auto& parameters = host_.Parameters();
    ASSERT_EQ(parameters.size(), 3u);
    struct Expected {
        const char* label;
        INT first, second, last;
    } expected[] = {{"Save As...", 0, 0, 0}, {"Save", 0, 1, 0}, {"Status", 3, 0, 260}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(parameters[i].label, expected[i].label);
        EXPECT_EQ(parameters[i].first, expected[i].first);
        EXPECT_EQ(parameters[i].second, expected[i].second);
        EXPECT_EQ(parameters[i].last, expected[i].last);
    }
    // The storage lies inside the object, after the header, in declaration order.
    const auto offset = [&](std::size_t i) { return static_cast<BYTE*>(parameters[i].storage) - Object(); };
    // The first storage begins right after the header, and each later one begins 4 bytes on, so
    // Save As and Save each take one 4-byte word.
    EXPECT_EQ(offset(0), static_cast<std::ptrdiff_t>(effect::kHostHeaderOffset + sizeof(effect::HostHeader)));
    EXPECT_EQ(offset(1), offset(0) + 4);
    EXPECT_EQ(offset(2), offset(1) + 4);
#if defined(__i386__)
    // On the 32-bit build the header ends at 40: the table pointer is at 0 and the header words
    // run from 4 to 39.
    EXPECT_EQ(offset(0), 40);
    EXPECT_EQ(offset(1), 44);
    EXPECT_EQ(offset(2), 48);
#endif
    EXPECT_EQ(host_.Text("Status"), "") << "an empty path until the user chooses one";
    // The declarations must not overwrite any of the words the host wrote.
    EXPECT_TRUE(host_.HostWordsIntact());
}

#if defined(__i386__)
TEST_F(Effect, ObjectLayoutIsTheHostsOnThe32BitBuild)
{
    Loaded();
    // The operation table at 0, the header words at 4 to 39.
    void** table = *reinterpret_cast<void***>(Object());
    EXPECT_NE(table, nullptr);
    effect::HostHeader header;
    // The header is copied out rather than cast, so that its fields are read without relying on
    // alignment at offset 4.
    std::memcpy(&header, Object() + 4, sizeof header);
    EXPECT_EQ(header.device, host_.Device());
    EXPECT_EQ(header.instance, host_.ModuleInstance());
    // active at 308 and ownerWindow at 312.
    host_.Start();
    // The byte at 308 follows Start and Stop: it is 1 while started and 0 after stopping.
    EXPECT_EQ(Object()[308], 1);
    host_.Stop();
    EXPECT_EQ(Object()[308], 0);
    HWND owner = nullptr;
    // The owner must be the window the host answered during Load, which is the same window the
    // warnings use.
    std::memcpy(&owner, Object() + 312, 4);
    EXPECT_EQ(owner, reinterpret_cast<HWND>(0x1234));
}
#endif

// ---- GetInfo ---------------------------------------------------------------------------------------

TEST_F(Effect, GetInfoFillsTheRecordAndLoadsTheIcon)
{
    Loaded();
    EffectInfo info;
    // Filling the record with 0xAB means every field the test checks must have been written by
    // GetInfo rather than left at zero.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(host_.GetInfo(&info), S_OK);
    EXPECT_STREQ(info.name, "Ruzeriz");
    EXPECT_STREQ(info.author, "Vezoziz");
    EXPECT_STREQ(info.description, "Make a ruzeriz of the video (the same size as your video screen)");
    EXPECT_EQ(info.reserved, 0u);
    platform::BitmapPixels icon{};
    ASSERT_TRUE(platform::ReadBitmap(info.bitmap, &icon));
    EXPECT_EQ(icon.width, 64);
    EXPECT_EQ(icon.height, 64);
    EXPECT_EQ(icon.bitsPerPixel, 24);
    // 64 rows of 64 pixels at 3 bytes each give 192 bytes per row, which is already a multiple of
    // 4, so the rows carry no padding.
    EXPECT_EQ(icon.rows.size(), 64u * 192u);
    // A picture, not a blank: many distinct colours.
    std::set<std::uint32_t> colours;
    // Each group of three consecutive bytes is one pixel, combined into a single value so that
    // distinct colours can be counted.
    for (std::size_t i = 0; i + 2 < icon.rows.size(); i += 3)
        colours.insert(icon.rows[i] | icon.rows[i + 1] << 8 | icon.rows[i + 2] << 16);
    EXPECT_GT(colours.size(), 8u);
    // A successful delete shows the handle is a real bitmap that the caller owns.
    EXPECT_EQ(DeleteObject(info.bitmap), TRUE);
}

TEST_F(Effect, GetInfoWithoutTheBitmapStillSucceeds)
{
    Loaded();
    // A header whose instance is not the module: the icon cannot be found.
    reinterpret_cast<effect::HostHeader*>(Object() + effect::kHostHeaderOffset)->instance = nullptr;
    EffectInfo info{};
    EXPECT_EQ(host_.GetInfo(&info), S_OK);
    EXPECT_EQ(info.bitmap, nullptr);
    EXPECT_STREQ(info.name, "Ruzeriz");
}

// The version a module file carries, from the stand-in's record in a shared object or from the
// system's version resource in a Windows DLL.
struct CarriedVersion {
    std::uint32_t fileMS = 0, fileLS = 0, productMS = 0, productLS = 0;
    std::string description;
};

bool ReadCarriedVersion(const char* path, CarriedVersion* version)
{
    std::vector<std::uint8_t> bytes;
    if (!platform::ReadModuleResource(path, platform::kResourceTypeVersion, 1, &bytes)) return false;
    // Reads a 32-bit word and gives 0 when the word would run past the end, so no read overruns
    // the resource.
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    if (bytes.size() == sizeof(resources::ModuleVersion)) {
        resources::ModuleVersion record;
        std::memcpy(&record, bytes.data(), sizeof record);
        *version = {record.fileVersionMS, record.fileVersionLS, record.productVersionMS, record.productVersionLS,
                    std::string(record.description, strnlen(record.description, sizeof record.description))};
        // The fields are filled before the signature is checked, so a false return can still leave
        // values in the output.
        return record.signature == resources::kVersionSignature;
    }
    // The system's form: the fixed record (signature, structure version, then the four words) after
    // the "VS_VERSION_INFO" key, and the texts as UTF-16 values after their keys, 32-bit aligned.
    std::size_t fixed = 0;
    while (fixed + 24 <= bytes.size() && word(fixed) != resources::kVersionSignature) fixed += 4;
    if (fixed + 24 > bytes.size()) return false;
    *version = {word(fixed + 8), word(fixed + 12), word(fixed + 16), word(fixed + 20), {}};
    const std::u16string key = u"FileDescription";
    const auto* units = reinterpret_cast<const char16_t*>(bytes.data());
    // The whole resource is viewed as UTF-16 units; an odd trailing byte is dropped.
    const std::u16string all(units, bytes.size() / 2);
    // Searching for the key together with its terminator matches only the whole key, not a longer
    // name that begins with it.
    std::size_t at = all.find(key + u'\0');
    if (at == std::u16string::npos) return false;
    at += key.size() + 1;
    if (at % 2 != 0) ++at;  // 32-bit alignment, counted in 16-bit units
    // Each unit is narrowed to its low byte, which keeps ASCII descriptions intact.
    for (; at < all.size() && all[at] != u'\0'; ++at) version->description += static_cast<char>(all[at]);
    return true;
}

TEST_F(Effect, TheModuleCarriesItsVersion)
{
    CarriedVersion version;
    ASSERT_TRUE(ReadCarriedVersion(ModuleUnderTest(), &version));
    // By the fixed-record convention, the high and low halves of each MS word hold the first two
    // version parts, so the file version is 1.0 and the product version is 4.0, with zero LS
    // words.
    EXPECT_EQ(version.fileMS, 0x00010000u);
    EXPECT_EQ(version.fileLS, 0u);
    EXPECT_EQ(version.productMS, 0x00040000u);
    EXPECT_EQ(version.productLS, 0u);
    EXPECT_THAT(version.description, ::testing::HasSubstr("video effect"));
    EXPECT_THAT(version.description, ::testing::HasSubstr("Turnvale"));
}

// ---- ParameterChanged: the dialog and the warning -----------------------------------------------

TEST_F(Effect, ParameterChangedOpensTheDialogOrWarns)
{
    struct Case {
        const char* what;
        INT saveAs;
        INT save;
        bool started;
        size_t dialogs;
        size_t warnings;
    } cases[] = {
        {"nothing raised", 0, 0, false, 0, 0},
        {"Save on a stopped effect", 0, 1, false, 0, 1},
        {"Save on a started effect", 0, 1, true, 0, 0},
        {"Save As pressed", 1, 0, false, 1, 0},
        {"both raised: the dialog wins", 1, 1, false, 1, 0},
        {"Save of 2 is no request", 0, 2, false, 0, 0},
    };
    Loaded();
    const auto& p = host_.Parameters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset makes the dialog and message-box counts those of this case alone.
        platform::ResetPlatform();
        // The values are written straight into storage rather than through SetSwitch, which itself
        // sends a change; only the single explicit call below is counted.
        std::memcpy(p[0].storage, &c.saveAs, 4);
        std::memcpy(p[1].storage, &c.save, 4);
        c.started ? host_.Start() : host_.Stop();
        // The argument is not one of the three declared indices, yet each case expects the outcome
        // to follow the stored values.
        EXPECT_EQ(host_.ParameterChanged(7), S_OK);
        EXPECT_EQ(platform::SaveDialogCalls().size(), c.dialogs);
        const auto boxes = platform::MessageBoxCalls();
        ASSERT_EQ(boxes.size(), c.warnings);
        if (c.warnings != 0) {
            EXPECT_EQ(boxes[0].text, "You have to activate the plugin and select a file first.");
            EXPECT_EQ(boxes[0].caption, "Ruzeriz plugin");
            EXPECT_EQ(boxes[0].style, MB_ICONERROR);
            EXPECT_EQ(boxes[0].owner, reinterpret_cast<HWND>(0x1234));
        }
    }
}

TEST_F(Effect, TheWarningComesOnEveryChangeAndHasNoOwnerWhenTheHostHasNoWindow)
{
    // The host answers the window query with a window but a failing result, and the warning is
    // then expected to have no owner.
    host_.SetWindowAnswer(reinterpret_cast<HWND>(0x77), E_FAIL);
    Loaded();
    host_.SetSwitch("Save", 1);
    // Two identical changes give two warnings; repeats are not suppressed.
    host_.SetSwitch("Save", 1);
    const auto boxes = platform::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST_F(Effect, TheDialogIsSetUpAsTheSystemExpects)
{
    Loaded();
    host_.PressButton("Save As...");
    const auto dialogs = platform::SaveDialogCalls();
    ASSERT_EQ(dialogs.size(), 1u);
    const OPENFILENAMEA& d = dialogs[0].record;
    // The record's size field must equal the structure as compiled, which is 76 bytes on the
    // 32-bit build.
    EXPECT_EQ(d.lStructSize, sizeof(OPENFILENAMEA));
#if defined(__i386__)
    EXPECT_EQ(d.lStructSize, 76u);
#endif
    EXPECT_EQ(d.hwndOwner, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(d.hInstance, host_.ModuleInstance());
    EXPECT_EQ(dialogs[0].filter, (std::vector<std::string>{"Bitmap Files", "*.bmp"}));
    EXPECT_EQ(d.lpstrCustomFilter, nullptr);
    EXPECT_EQ(d.nMaxCustFilter, 0u);
    EXPECT_EQ(d.nFilterIndex, 1u);
    EXPECT_EQ(d.nMaxFile, 260u);
    // The file buffer is all zeros when the dialog opens, so no name is proposed.
    EXPECT_EQ(dialogs[0].fileBufferOnEntry, std::vector<char>(260, 0));
    EXPECT_EQ(d.lpstrFileTitle, nullptr);
    EXPECT_EQ(d.nMaxFileTitle, 0u);
    // The initial directory pointer is set, but it points to an empty string.
    EXPECT_NE(d.lpstrInitialDir, nullptr);
    EXPECT_EQ(dialogs[0].initialDir, "");
    EXPECT_EQ(dialogs[0].title, "Save As...");
    EXPECT_EQ(d.Flags, 0x806u);
    EXPECT_EQ(d.nFileOffset, 0);
    EXPECT_EQ(d.nFileExtension, 0);
    EXPECT_EQ(dialogs[0].defaultExtension, "bmp");
    EXPECT_EQ(d.lCustData, 0);
    EXPECT_EQ(d.lpfnHook, nullptr);
    EXPECT_EQ(d.lpTemplateName, nullptr);
}

TEST_F(Effect, OnlyAnAcceptedDialogChangesThePath)
{
    Loaded();
    // The cases run in order and share one object, so each expected path is whatever the last
    // accepted case left.
    struct Case {
        const char* what;
        BOOL answer;
        const char* written;
        std::string expected;
    } cases[] = {
        {"accepted", TRUE, "/captures/first.bmp", "/captures/first.bmp"},
        {"cancelled", FALSE, "", "/captures/first.bmp"},
        {"failed with a name written", FALSE, "/other.bmp", "/captures/first.bmp"},
        // The platform promises a nonzero answer for an accepted dialog, not 1.
        {"accepted with an answer other than 1", 2, "/other.bmp", "/other.bmp"},
        {"accepted again", TRUE, "/captures/second.bmp", "/captures/second.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The responder writes a name even when it refuses; only a nonzero answer may let that
        // name reach Status.
        platform::SetSaveDialogResponder([&](OPENFILENAMEA& d) {
            std::strcpy(d.lpstrFile, c.written);
            return c.answer;
        });
        host_.PressButton("Save As...");
        EXPECT_EQ(host_.Text("Status"), c.expected);
    }
}

TEST_F(Effect, AnOverlongAnswerIsCutAtTheBuffersEnd)
{
    Loaded();
    platform::SetSaveDialogResponder([](OPENFILENAMEA& d) {
        // All 260 bytes are filled. The expected 259 characters show that the last byte is given
        // up to a terminator.
        std::memset(d.lpstrFile, 'a', d.nMaxFile);  // no terminator at all
        return TRUE;
    });
    host_.PressButton("Save As...");
    EXPECT_EQ(host_.Text("Status"), std::string(259, 'a'));
}

// ---- The remaining operations ----------------------------------------------------------------------

TEST_F(Effect, RemainingOperationsAnswerAsTheTableSays)
{
    Loaded();
    // A host request is answered with E_NOTIMPL; the other operations succeed and leave the host's
    // header words untouched.
    EXPECT_EQ(host_.HostRequest(5), E_NOTIMPL);
    EXPECT_EQ(host_.HostNoticeA(), S_OK);
    EXPECT_EQ(host_.HostNoticeB(), S_OK);
    EXPECT_EQ(host_.Start(), S_OK);
    EXPECT_EQ(host_.Stop(), S_OK);
    EXPECT_TRUE(host_.HostWordsIntact());
    EXPECT_EQ(host_.Release(), S_OK);
}

TEST_F(Effect, DrawClearsTheTargetAndReleasesTheFrameLevel)
{
    Loaded();
    ASSERT_EQ(host_.CreateFrame(16, 8, D3DFMT_X8R8G8B8), S_OK);
    ASSERT_EQ(host_.RenderFrame(0), S_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    host_.Device()->GetRenderTarget(0, &backBuffer);
    INT pitch = 0;
    BYTE* bits = platform::SurfaceStorage(backBuffer, &pitch);
    // The first back-buffer pixel is marked so that the clear is visible.
    std::memset(bits, 0x55, 4);
    const platform::D3DCensus before = platform::TakeD3DCensus();

    EXPECT_EQ(host_.Draw(host_.Frame(), 0), S_FALSE);
    DWORD pixel = 0;
    std::memcpy(&pixel, bits, 4);
    EXPECT_EQ(pixel, 0xFF000000u) << "cleared to opaque black";
    // An unchanged census shows that the level-0 surface reference Draw takes is released before
    // it returns.
    EXPECT_EQ(platform::TakeD3DCensus(), before) << "the level-0 reference is released";
    EXPECT_EQ(platform::CallCount(Call::Clear), 1u);

    // The next GetSurfaceLevel fails with D3DERR_NOTAVAILABLE, and Draw must pass that code back
    // while still holding no references.
    platform::FailAt(Call::GetSurfaceLevel, 1, 1, static_cast<std::uint32_t>(D3DERR_NOTAVAILABLE));
    EXPECT_EQ(host_.Draw(host_.Frame(), 1), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(platform::CallCount(Call::Clear), 2u) << "the clear comes first, whatever follows";
    EXPECT_EQ(platform::TakeD3DCensus(), before);
    // A null frame is refused with D3DERR_INVALIDCALL.
    EXPECT_EQ(host_.Draw(nullptr, 2), D3DERR_INVALIDCALL);
    // GetRenderTarget added a reference that the test itself must drop.
    backBuffer->Release();
}

// This test uses no fixture, so it runs on whatever platform state already exists. It checks that
// each load failure names its cause: a path that cannot be opened, and a module that lacks the
// effect export.
TEST(HostSimulator, SaysWhichModuleCannotBeUsed)
{
    HostSimulator host;
    std::string error;
    EXPECT_FALSE(host.LoadModule("/nonexistent/module.so", &error));
    EXPECT_THAT(error, ::testing::HasSubstr("cannot load the module /nonexistent/module.so"));
    EXPECT_FALSE(host.LoadModule(RUZERIZ_NO_EXPORT_MODULE, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("does not export DllGetClassObject"));
}

}  // namespace
