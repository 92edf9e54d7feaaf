// turnvale-host: loads an effect module as the Turnvale host does, shows its information and
// parameters, answers its dialogs from the command line and draws test-pattern frames through it.
#include <algorithm>
#include <iterator>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/failure_report.h"
#include "host/host_simulator.h"
#include "host/result_names.h"
#include "host/test_pattern.h"
#include "imagesave/file_formats.h"
#include "imagesave/save_surface.h"
#include "pixelconv/catalogue/conversion_region.h"
#include "pixelconv/catalogue/pixel_format.h"
#include "platform/d3d_formats.h"
#include "platform/testing.h"

#ifndef RUZERIZ_DEFAULT_MODULE
// This name is used when the build defines no default module.
#define RUZERIZ_DEFAULT_MODULE "ruzeriz.so"
#endif

namespace {

constexpr char kUsage[] =
    "usage: turnvale-host [options]\n"
    "  --module PATH          the effect module, a shared object or (32-bit build) ruzeriz.dll\n"
    "                         (default: the shared object built with this program)\n"
    "  --size WxH             frame size (default 1920x1080)\n"
    "  --format NAME          frame format without its D3DFMT_ prefix (default X8R8G8B8): any format\n"
    "                         that the image library has a codec for, the pair (YUY2, UYVY,\n"
    "                         R8G8_B8G8, G8R8_G8B8) and block (DXT1 to DXT5) formats among them,\n"
    "                         encoded by its conversion driver (a name it does not take lists those;\n"
    "                         a block format's --size is multiples of 4)\n"
    "  --render-size WxH      draw the pattern at this size and let the image library's conversion\n"
    "                         driver bring it to the frame's size with --filter (default: drawn at\n"
    "                         the frame's size)\n"
    "  --filter NAME          how the driver resizes, always with ordered dithering (default box):\n"
    "                           none      the overlapping top-left part; the rest transparent black\n"
    "                           point     the nearest source pixel, no smoothing\n"
    "                           linear    the four nearest source pixels, weighted by distance\n"
    "                           triangle  every source pixel under a tent one pixel wide each side:\n"
    "                                     smooth at any ratio\n"
    "                           box       the average of each 2 x 2 (or 2 x 2 x 2) when the size\n"
    "                                     halves exactly, the triangle filter otherwise\n"
    "  --file-format NAME     bmp (default): the effect captures each frame in the format its file's\n"
    "                         name says (.jpg or .jpeg, .tga, .png, .dds, .hdr, .pfm; BMP for any\n"
    "                         other); jpg, tga, png, dds, hdr or pfm: the host saves each frame drawn\n"
    "                         with \"Save\" raised through the image library's save front end itself,\n"
    "                         in that format, to the --save-as file (without one, the default file\n"
    "                         with the format's extension), and the effect's Save As dialog is\n"
    "                         cancelled\n"
    "  --frames N             frames to draw with \"Save\" raised (default 180, at most 100000000)\n"
    "  --idle-frames N        frames to draw first, without capture (default 30, at most 100000000)\n"
    "  --save-as PATH         the answer to the Save As dialog; an empty PATH cancels it\n"
    "  --default-save-as PATH the answer when --save-as is not given (scripts/run gives\n"
    "                         ruzeriz-capture.bmp in its working directory); without either, the\n"
    "                         dialog is cancelled\n"
    "  --save-before-start    raise \"Save\" before Start, which the effect warns of, and draw the\n"
    "                         idle frames before Start (otherwise after it, with \"Save\" low)\n"
    "  --reg NAME=VALUE       a REG_DWORD switch under the Direct3D key (repeatable)\n"
    "  --quiet                print only the summary\n"
    "  --help                 this text\n";

// --reg writes its REG_DWORD values under this key, while the options are being parsed.
constexpr char kSwitchKey[] = "Software\\Vuvedevur\\Direct3D";

// Frame counts beyond this are refused: the host keeps every Draw's time, and the frame number
// goes to Draw as a signed 32-bit value.
constexpr std::uint32_t kMaxFrames = 100000000;

// These fields start at the defaults the usage text gives. A repeated option overwrites the value
// set by the earlier one.
struct Options {
    std::string module = RUZERIZ_DEFAULT_MODULE;
    UINT width = 1920;
    UINT height = 1080;
    UINT renderWidth = 0;  // 0: the frame's size
    UINT renderHeight = 0;
    DWORD filter = pixelconv::ConversionFlags::FilterBox;
    DWORD fileFormat = 0;  // the save front end's code; 0: the effect's own BMP capture
    D3DFORMAT format = D3DFMT_X8R8G8B8;
    unsigned frames = 180;
    unsigned idleFrames = 30;
    std::string saveAs;
    bool saveAsGiven = false;
    std::string defaultSaveAs;
    bool saveBeforeStart = false;
    bool quiet = false;
};

// Decimal digits only (a leading zero is not octal, and no sign or space), at most 32 bits.
bool ParseNumber(std::string_view text, std::uint32_t* value)
{
    // Ten digits at most means the 64-bit sum cannot overflow. "4294967295" passes, while
    // "4294967296" has ten digits but is over 32 bits and is refused. An empty text or any sign is
    // refused as well.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number > 0xFFFFFFFFu) return false;
    *value = static_cast<std::uint32_t>(number);
    return true;
}

// The names --format takes, without their D3DFMT_ prefix, in lines of about 96 columns.
std::string DrawnFormatNames()
{
    constexpr char kPrefix[] = "D3DFMT_";
    std::string names, line;
    // Only formats that host::DrawsFormat accepts are listed. A name that would push the line past
    // 96 columns starts a new line, and every line begins with two spaces.
    for (UINT i = 0; i < pixelconv::kPixelFormatCount; ++i) {
        const D3DFORMAT format = static_cast<D3DFORMAT>(pixelconv::kPixelFormats[i].format);
        if (!host::DrawsFormat(format)) continue;
        std::string_view name = FindFormatStorage(format)->name;
        // A name that lacks the prefix is kept whole.
        if (name.substr(0, sizeof kPrefix - 1) == kPrefix) name.remove_prefix(sizeof kPrefix - 1);
        if (!line.empty() && line.size() + 1 + name.size() > 96) names += line + "\n", line.clear();
        line += line.empty() ? "  " : " ";
        line += name;
    }
    return names + line + "\n";
}

// The default file for the host's own saves in `fileFormat`: its name's extension replaced by the
// format's, so that a PNG is not named .bmp (nor replaces a BMP capture). The effect's capture (0)
// keeps the name, whose extension chooses its format.
std::string WithFormatsExtension(const std::string& path, DWORD fileFormat)
{
    // The stem ends at the last dot only when that dot lies inside the file name. "out/cap.bmp"
    // becomes "out/cap." followed by the format's first extension, while "out.d/cap" has its dot
    // in the directory, so the extension is added to the whole path.
    const imagesave::FileFormat* row = imagesave::FindFileFormat(fileFormat);
    if (path.empty() || fileFormat == 0 || row == nullptr) return path;
    // find_last_of returns npos when there is no slash, and npos + 1 wraps around to 0.
    const std::size_t name = path.find_last_of('/') + 1;  // 0 without a directory
    const std::size_t dot = path.find_last_of('.');
    const std::string stem = dot != std::string::npos && dot >= name ? path.substr(0, dot) : path;
    return stem + "." + row->extensions[0];
}

// False after printing what was wrong; `exit` is then the exit code (0 after --help).
bool ParseOptions(int argc, char** argv, Options* options, int* exit)
{
    *exit = 2;
    // Options are handled in order, each value-taking option consuming the next argument. Any
    // error stops at the first bad argument.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            *exit = 0;
            return false;
        }
        if (option == "--quiet") {
            options->quiet = true;
            continue;
        }
        if (option == "--save-before-start") {
            options->saveBeforeStart = true;
            continue;
        }
        // Every option not handled above must be one of these, each of which takes the following
        // argument as its value.
        static const char* const kWithValue[] = {"--module", "--save-as", "--default-save-as", "--frames",
                                                  "--idle-frames", "--size", "--render-size", "--format",
                                                  "--filter",      "--file-format", "--reg"};
        if (std::find(std::begin(kWithValue), std::end(kWithValue), option) == std::end(kWithValue)) {
            std::fprintf(stderr, "turnvale-host: unknown option %s\n%s", option.c_str(), kUsage);
            return false;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "turnvale-host: %s needs a value\n", option.c_str());
            return false;
        }
        // The next argument is taken as the value even when it starts with "--".
        const char* value = argv[++i];
        std::uint32_t number = 0;
        if (option == "--module") {
            // dlopen takes an empty name for the host program itself, which exports no effect.
            if (*value == '\0') {
                std::fprintf(stderr, "turnvale-host: --module takes the path of an effect module, not an empty one\n");
                return false;
            }
            options->module = value;
        } else if (option == "--save-as" || option == "--default-save-as") {
            const std::size_t length = std::strlen(value);
            // The path plus its terminator must fit in the effect's buffer of kFilePathCapacity
            // bytes, so a path of exactly that length is refused.
            if (length >= effect::kFilePathCapacity) {
                std::fprintf(stderr,
                             "turnvale-host: %s takes a path of at most %zu bytes (the effect keeps it in "
                             "%zu bytes with its terminator), not one of %zu\n",
                             option.c_str(), effect::kFilePathCapacity - 1, effect::kFilePathCapacity, length);
                return false;
            }
            if (option == "--save-as") {
                options->saveAs = value;
                options->saveAsGiven = true;
            } else {
                options->defaultSaveAs = value;
            }
        } else if (option == "--frames" || option == "--idle-frames") {
            // Both the 32-bit parse and the kMaxFrames bound must hold, so "100000001" is refused
            // just like "-1".
            if (!ParseNumber(value, &number) || number > kMaxFrames) {
                std::fprintf(stderr, "turnvale-host: %s takes a count from 0 to %u, not %s\n", option.c_str(),
                             static_cast<unsigned>(kMaxFrames), value);
                return false;
            }
            (option == "--frames" ? options->frames : options->idleFrames) = static_cast<unsigned>(number);
        } else if (option == "--size" || option == "--render-size") {
            const std::string_view size = value;
            const std::size_t x = size.find('x');
            std::uint32_t width = 0, height = 0;
            // The first 'x' splits the text. In "1920x1080x2" the height part "1080x2" fails
            // ParseNumber, and "x1080" fails because its width part is empty.
            if (x == std::string_view::npos || !ParseNumber(size.substr(0, x), &width) ||
                !ParseNumber(size.substr(x + 1), &height) || width == 0 || height == 0 || width > 16384 ||
                height > 16384) {
                std::fprintf(stderr, "turnvale-host: %s takes WxH (1 to 16384 each), not %s\n", option.c_str(), value);
                return false;
            }
            if (option == "--size")
                options->width = width, options->height = height;
            else
                options->renderWidth = width, options->renderHeight = height;
        } else if (option == "--file-format") {
            // The library's table names the formats, in lower case; a row writing the same file as an
            // earlier one (Dib, Bmp's) is not offered.
            UINT count = 0;
            const imagesave::FileFormat* rows = imagesave::FileFormatRows(&count);
            std::vector<std::string> names;
            const imagesave::FileFormat* named = nullptr;
            for (UINT i = 0; i < count; ++i) {
                // A row is skipped when an earlier row has the same writer, so only the first name
                // for each writer is offered or accepted.
                if (std::any_of(rows, rows + i, [&](const auto& row) { return row.writer == rows[i].writer; })) continue;
                const std::string name = host::LowerCase(rows[i].name);
                // The table's names are lowered but the argument is not, so "jpg" matches while
                // "JPG" is refused.
                if (name == value) named = &rows[i];
                names.push_back(name);
            }
            if (named == nullptr) {
                std::string list;
                for (std::size_t i = 0; i < names.size(); ++i)
                    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
                std::fprintf(stderr, "turnvale-host: --file-format takes %s, not %s\n", list.c_str(), value);
                return false;
            }
            options->fileFormat = named->code;
        } else if (option == "--filter") {
            static constexpr const char* kFilters[] = {"none", "point", "linear", "triangle", "box"};
            const auto named = std::find_if(std::begin(kFilters), std::end(kFilters),
                                            [&](const char* name) { return std::strcmp(name, value) == 0; });
            if (named == std::end(kFilters)) {
                std::fprintf(stderr, "turnvale-host: --filter takes none, point, linear, triangle or box, not %s\n", value);
                return false;
            }
            // The name's position is added to FilterNone, so "linear", at index 2, gives
            // FilterNone + 2.
            options->filter = pixelconv::ConversionFlags::FilterNone + static_cast<DWORD>(named - std::begin(kFilters));
        } else if (option == "--format") {
            options->format = D3DFormatFromName(value);
            if (options->format == D3DFMT_UNKNOWN) {
                std::fprintf(stderr, "turnvale-host: unknown format %s; --format takes one of:\n%s", value,
                             DrawnFormatNames().c_str());
                return false;
            }
            // A name that D3DFormatFromName knows is still refused when the host cannot draw that
            // format.
            if (!host::DrawsFormat(options->format)) {
                std::fprintf(stderr,
                             "turnvale-host: cannot draw frames in %s, a format without a codec in the image "
                             "library; the host draws the formats that have one:\n%s",
                             FindFormatStorage(options->format)->name, DrawnFormatNames().c_str());
                return false;
            }
        } else {
            const char* equals = std::strchr(value, '=');
            // An equals sign at the very start means an empty name. The value after it must be a
            // plain decimal of up to 32 bits.
            if (equals == nullptr || equals == value || !ParseNumber(equals + 1, &number)) {
                std::fprintf(stderr, "turnvale-host: --reg takes NAME=VALUE with a 32-bit number, not %s\n", value);
                return false;
            }
            // The switch is written while parsing, before the module is loaded.
            platform::RegistrySetDword(kSwitchKey, std::string(value, equals), number);
        }
    }
    // This is checked after the loop because --size and --format may come in either order.
    const FormatStorage* storage = FindFormatStorage(options->format);
    if (storage->blockHeight > 1 && (options->width % 4 != 0 || options->height % 4 != 0)) {
        std::fprintf(stderr, "turnvale-host: a %s frame is made of 4 x 4 blocks; --size takes multiples of 4 for it, not %ux%u\n",
                     storage->name, options->width, options->height);
        return false;
    }
    // The default path applies only when --save-as is absent, so an explicit empty --save-as stays
    // empty and cancels the dialog.
    if (!options->saveAsGiven) options->saveAs = WithFormatsExtension(options->defaultSaveAs, options->fileFormat);
    return true;
}

struct DrawTimes {
    std::vector<double> milliseconds;

    // The median is the element at size / 2: for four times that is index 2, the upper of the two
    // middle values.
    void Print(const char* what) const
    {
        if (milliseconds.empty()) return;
        std::vector<double> sorted = milliseconds;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  time per Draw%s: median %.3f ms, maximum %.3f ms (%s)\n", what, sorted[sorted.size() / 2],
                    sorted.back(), host::Counted(sorted.size(), "frame").c_str());
    }
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    int exitCode = 0;
    // A parse failure returns 0 for --help and 2 for anything else.
    if (!ParseOptions(argc, argv, &options, &exitCode)) return exitCode;
    const bool verbose = !options.quiet;

    // Every message box is printed and answered IDOK, so the run never waits for a user.
    platform::SetMessageBoxResponder([](const platform::MessageBoxCall& call) {
        std::printf("message box \"%s\" (style 0x%X): %s\n", call.caption.c_str(), call.style, call.text.c_str());
        return IDOK;
    });
    // With another file format the host saves the frames itself, and the effect gets no file.
    const std::string hostSavesTo = options.fileFormat != 0 ? options.saveAs : std::string();
    // When the host saves in another format, the effect's dialog answer is emptied so the dialog
    // is cancelled.
    if (options.fileFormat != 0) options.saveAs.clear();
    platform::SetSaveDialogResponder([&](OPENFILENAMEA& dialog) {
        // The path and its terminator must fit in nMaxFile bytes; otherwise the dialog is
        // cancelled rather than given a cut-off path.
        if (options.saveAs.empty() || options.saveAs.size() >= dialog.nMaxFile) {
            if (verbose) std::printf("Save As dialog: cancelled\n");
            return FALSE;
        }
        std::memcpy(dialog.lpstrFile, options.saveAs.c_str(), options.saveAs.size() + 1);
        if (verbose) std::printf("Save As dialog: %s\n", options.saveAs.c_str());
        return TRUE;
    });

    // The device behaves as a driver does for speed: no write protection of locked or released
    // surface memory, which only the tests need.
    platform::SetMemoryGuards(false);
    // Each setup failure below prints a reason and exits with 2, apart from the ordinary run's 0
    // or 1.
    host::HostSimulator host;
    std::string error;
    if (!host.LoadModule(options.module, &error)) {
        std::fprintf(stderr, "turnvale-host: %s\n", error.c_str());
        return 2;
    }
    if (FAILED(host.CreateDevice(options.width, options.height))) {
        std::fprintf(stderr, "turnvale-host: cannot create the device\n");
        return 2;
    }
    const HRESULT created = host.CreateEffect();
    if (FAILED(created)) {
        std::fprintf(stderr, "turnvale-host: the module gave no effect: %s\n", host::ResultName(created).c_str());
        return 2;
    }
    // The header is written only after both the device and the effect exist, so it carries the
    // device. Load's result is not checked.
    host.WriteHeader();
    host.Load();

    // info starts zeroed, so a failed GetInfo leaves bitmap null and nothing to delete.
    effect::EffectInfo info{};
    if (SUCCEEDED(host.GetInfo(&info)) && verbose) {
        std::printf("effect: %s, by %s\n  %s\n", info.name, info.author, info.description);
        platform::BitmapPixels icon{};
        if (platform::ReadBitmap(info.bitmap, &icon))
            std::printf("  icon: %d x %d, %d bits\n", icon.width, icon.height, icon.bitsPerPixel);
        else
            std::printf("  icon: none\n");
    }
    // The icon bitmap is deleted whether or not it was printed.
    if (info.bitmap != nullptr) DeleteObject(info.bitmap);
    if (verbose) {
        std::printf("parameters:\n");
        int n = 0;
        for (const host::DeclaredParameter& p : host.Parameters())
            std::printf("  %d. \"%s\" (numbers %d, %d, last %d)\n", ++n, p.label.c_str(), p.first, p.second, p.last);
    }

    // Ordered dithering is always added to the chosen filter.
    if (options.renderWidth != 0)
        host.SetRenderSize(options.renderWidth, options.renderHeight,
                           options.filter | pixelconv::ConversionFlags::Dither);
    // Frame 0 is created and rendered once here, so an unusable format or size stops the run
    // before Start. The loop renders frame 0 again.
    HRESULT framed = host.CreateFrame(options.width, options.height, options.format);
    if (SUCCEEDED(framed)) framed = host.RenderFrame(0);
    if (FAILED(framed)) {
        std::string drawnAt;
        if (options.renderWidth != 0)
            drawnAt = " from the pattern drawn at " + std::to_string(options.renderWidth) + " x " +
                      std::to_string(options.renderHeight);
        std::fprintf(stderr, "turnvale-host: cannot render %u x %u frames in %s%s: %s\n", options.width, options.height,
                     FindFormatStorage(options.format)->name, drawnAt.c_str(), host::ResultName(framed).c_str());
        return 2;
    }

    // With --save-before-start, "Save" is raised and Start is held back until after the idle
    // frames. Otherwise Start comes now and "Save" stays low for them.
    if (options.saveBeforeStart) host.SetSwitch("Save", 1);
    // Any Save As dialog the effect opens during this press is answered by the responder set
    // above.
    host.PressButton("Save As...");
    if (!options.saveBeforeStart) host.Start();

    using Clock = std::chrono::steady_clock;
    // Draw results are counted per HRESULT, and the summary prints them in HRESULT order.
    std::map<HRESULT, unsigned> results;
    auto lastProgress = Clock::now();
    unsigned frame = 0;
    std::map<HRESULT, unsigned> saves;
    bool saving = false;
    // Counts a Draw or save in `tally`. The module's result says only that the file failed; the
    // platform's failed calls, or the frame's format, say why. Each new reason is printed as it
    // happens, so the first failure is seen at once; the summary counts them all.
    const auto count = [&](host::FailureTally& tally, const char* what, HRESULT result, const host::FailedCalls& calls,
                           DWORD fileFormat, host::Saver saver) {
        // Only a failure looks for an explanation; a success is counted under its described
        // result.
        const std::string explanation =
            FAILED(result) ? host::ExplainFailure(result, calls, options.format, fileFormat, saver) : std::string();
        const std::string described = host::DescribeResult(result);
        // A failure's reason is its explanation when there is one, else the result's description.
        // Only the first failure with each reason is printed at once.
        if (tally.Count(FAILED(result), explanation.empty() ? described : explanation))
            std::fprintf(stderr, "turnvale-host: %s %u failed: %s%s%s\n", what, frame, described.c_str(),
                         explanation.empty() ? "" : "; ", explanation.c_str());
    };
    host::FailureTally saveFailures("save by the host", "saves by the host");
    // The effect's file format stays 0 through the idle frames, until the capture path is known.
    DWORD effectFileFormat = 0;  // the format the effect's file's name chooses
    // Draws `frames` frames and counts their failures in `draws`; while `saving`, the host saves each
    // frame itself. The time of a frame is the whole capture's, whoever makes it: the Draw, and the
    // host's own save after it.
    const auto drawFrames = [&](unsigned frames, DrawTimes& times, host::FailureTally& draws) {
        // frame counts across both calls, so capture frames are numbered after the idle ones. It
        // is incremented only after counting, so messages show the current frame's number.
        for (unsigned i = 0; i < frames; ++i, ++frame) {
            // The pattern is rendered before the failed calls are forgotten and before the clock
            // starts, so rendering is neither timed nor blamed.
            host.RenderFrame(frame);
            platform::ForgetFailedCall();
            const auto start = Clock::now();
            const HRESULT drawn = host.Draw(host.Frame(), static_cast<INT>(frame));
            // Taken apart, so that the save's failed calls are not blamed on the Draw.
            const host::FailedCalls drawCalls = FAILED(drawn) ? host::TakeFailedCalls() : host::FailedCalls{};
            HRESULT saved = S_OK;
            if (saving) {
                platform::ForgetFailedCall();
                // The host saves the frame's level-0 surface itself, into hostSavesTo, in the
                // --file-format format.
                saved = imagesave::SaveSurfaceImage(hostSavesTo.c_str(), options.fileFormat, host.FrameSurface(), nullptr,
                                                    nullptr);
            }
            const auto end = Clock::now();
            // A frame's time runs from before the Draw to after any host save.
            times.milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            ++results[drawn];
            count(draws, "Draw of frame", drawn, drawCalls, effectFileFormat, host::Saver::Effect);
            if (saving) {
                ++saves[saved];
                count(saveFailures, "saving frame", saved, FAILED(saved) ? host::TakeFailedCalls() : host::FailedCalls{},
                      options.fileFormat, host::Saver::Host);
            }
            // Progress goes to stderr at most about once a second, and only when not quiet.
            if (verbose && end - lastProgress > std::chrono::seconds(1)) {
                std::fprintf(stderr, "  %u/%s drawn\n", frame + 1,
                             host::Counted(options.idleFrames + options.frames, "frame").c_str());
                lastProgress = end;
            }
        }
    };

    DrawTimes idle, capturing;
    host::FailureTally idleFailures("Draw without capture", "Draws without capture");
    const char* format = FindFormatStorage(options.format)->name;
    if (verbose && options.idleFrames != 0)
        std::printf("drawing %s of %u x %u %s %s\n", host::Counted(options.idleFrames, "frame").c_str(), options.width,
                    options.height, format,
                    options.saveBeforeStart ? "with \"Save\" raised before Start" : "with \"Save\" low");
    // The idle frames are drawn with saving still false, so the host saves none of them.
    drawFrames(options.idleFrames, idle, idleFailures);
    if (options.saveBeforeStart)
        host.Start();
    else
        host.SetSwitch("Save", 1);
    // When the effect saves, the path reported is the text of its "Status" parameter.
    const std::string path = hostSavesTo.empty() ? host.Text("Status") : hostSavesTo;
    saving = !hostSavesTo.empty();
    // The effect's file name decides its format, and that format is used to explain failed Draws.
    if (!saving) effectFileFormat = imagesave::FileFormatOfName(path.c_str());
    // Draws are called captures only when the effect saves to a named file.
    host::FailureTally captureFailures = !saving && !path.empty()
                                             ? host::FailureTally("capture")
                                             : host::FailureTally("Draw with \"Save\" raised", "Draws with \"Save\" raised");
    if (verbose)
        std::printf("drawing %s of %u x %u %s with \"Save\" raised, into \"%s\"%s\n",
                    host::Counted(options.frames, "frame").c_str(), options.width, options.height, format, path.c_str(),
                    path.empty() ? ""
                                 : (std::string(" as ") +
                                    imagesave::FindFileFormat(saving ? options.fileFormat : effectFileFormat)->title)
                                       .c_str());
    // Failures in these frames are tallied as captures or as Draws with "Save" raised, as chosen
    // above.
    drawFrames(options.frames, capturing, captureFailures);
    // Stop and Release are called whatever the frames returned.
    host.Stop();
    host.Release();

    std::printf("summary: %s drawn\n", host::Counted(frame, "frame").c_str());
    // Each distinct Draw result is printed with how many times it came back.
    for (const auto& [result, times] : results)
        std::printf("  Draw returned %s %s\n", host::DescribeResult(result).c_str(), host::Counted(times, "time").c_str());
    for (const auto& [result, times] : saves)
        std::printf("  the host's save returned %s %s\n", host::DescribeResult(result).c_str(),
                    host::Counted(times, "time").c_str());
    // Each tally prints nothing when it had no failures.
    for (const host::FailureTally* tally : {&idleFailures, &captureFailures, &saveFailures})
        for (const std::string& line : tally->Summary()) std::printf("  %s\n", line.c_str());
    idle.Print(" without capture");
    capturing.Print(saving        ? " with \"Save\" raised and the host's save of the frame"
                    : path.empty() ? " with \"Save\" raised (no file chosen)"
                                   : " with capture");
    // Any failed Draw or host save makes the exit code 1.
    const bool failed = idleFailures.Failures() + captureFailures.Failures() + saveFailures.Failures() != 0;
    return failed ? 1 : 0;
}
