// The JPEG and PNG writers inside ruzeriz.dll, called in the host's loader where the linker's map
// puts SaveSurfaceImage (the DLL exports only DllGetClassObject): the same files as the library of
// the shared object, byte for byte, from the same library versions; every allocation failure of a
// save, the coders' own among them, an E_OUTOFMEMORY that leaks nothing and keeps the previous file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_simulator.h"
#include "host/pe_loader.h"
#include "imagesave/save_surface.h"
#include "platform/testing.h"
#include "support/temporary_directory.h"

using testsupport::ReadBytes;

// After the platform's declarations: the library's headers define TRUE and FALSE as macros.
#include <jpeglib.h>

namespace {

constexpr DWORD kJpeg = 1;
constexpr DWORD kPng = 3;
// SaveSurfaceImage's name in the map: cdecl, as on the 32-bit Linux ABI, so the test calls it as
// its own.
constexpr char kSaveSymbol[] = "?SaveSurfaceImage@imagesave@@YAHPBDIPAUIDirect3DSurface9@@PBUPaletteEntry@pixelconv@@PBURECT@@@Z";
using SaveFunction = decltype(&imagesave::SaveSurfaceImage);

// The offset from the DLL's base of `symbol`, from the linker's map beside it; 0 when not found.
std::uintptr_t MapOffset(const std::string& map, const std::string& symbol)
{
    std::ifstream lines(map);
    std::uintptr_t base = 0, address = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string section, name, value;
        if (line.find("Preferred load address is ") != std::string::npos)
            base = std::stoul(line.substr(line.rfind(' ') + 1), nullptr, 16);
        else if (fields >> section >> name >> value && name == symbol)
            address = std::stoul(value, nullptr, 16);
    }
    return base != 0 && address > base ? address - base : 0;
}

// The JPEG decoded to 8-bit red, green, blue; empty when the decoder refuses it.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf failure;
};
std::vector<BYTE> DecodeJpeg(std::vector<BYTE> file, UINT* width, UINT* height)
{
    jpeg_decompress_struct decoder{};
    JpegErrors errors;
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr coder) { std::longjmp(reinterpret_cast<JpegErrors*>(coder->err)->failure, 1); };
    std::vector<BYTE> rgb;
    if (setjmp(errors.failure) != 0) {
        jpeg_destroy_decompress(&decoder);
        return {};
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    *width = decoder.output_width, *height = decoder.output_height;
    rgb.resize(std::size_t{*width} * *height * 3);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = rgb.data() + std::size_t{decoder.output_scanline} * *width * 3;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return rgb;
}

std::uint32_t BigEndian(const BYTE* at) { return std::uint32_t{at[0]} << 24 | at[1] << 16 | at[2] << 8 | at[3]; }

// The PNG's pixels as stored (8- or 16-bit channels, big-endian), its rows unfiltered from the
// writer's Sub and Up; empty when the file does not hold them.
std::vector<BYTE> DecodePng(const std::vector<BYTE>& file, UINT* width, UINT* height, UINT* pixelBytes)
{
    std::vector<BYTE> zlibStream;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = BigEndian(&file[at]);
        const std::string type(file.begin() + at + 4, file.begin() + at + 8);
        const BYTE* data = &file[at + 8];
        if (type == "IHDR") *width = BigEndian(data), *height = BigEndian(data + 4), *pixelBytes = (data[9] == 2 ? 3 : 4) * data[8] / 8;
        if (type == "IDAT") zlibStream.insert(zlibStream.end(), data, data + length);
        at += 12 + length;
    }
    const std::size_t rowBytes = std::size_t{*width} * *pixelBytes;
    std::vector<BYTE> filtered((rowBytes + 1) * *height);
    uLongf size = filtered.size();
    if (uncompress(filtered.data(), &size, zlibStream.data(), zlibStream.size()) != Z_OK || size != filtered.size()) return {};
    std::vector<BYTE> pixels(rowBytes * *height);
    for (std::size_t y = 0; y < *height; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const BYTE filter = filtered[y * (rowBytes + 1)], value = filtered[y * (rowBytes + 1) + 1 + i];
            const BYTE left = i >= *pixelBytes ? pixels[y * rowBytes + i - *pixelBytes] : 0;
            const BYTE up = y > 0 ? pixels[(y - 1) * rowBytes + i] : 0;
            if (filter != 1 && filter != 2) return {};
            pixels[y * rowBytes + i] = static_cast<BYTE>(value + (filter == 1 ? left : up));
        }
    return pixels;
}

// The frame's own pixels as the PNG stores them: red, green, blue (and alpha) bytes for the 32-bit
// formats, big-endian words for A16B16G16R16.
std::vector<BYTE> FramePixels(IDirect3DSurface9* surface, D3DFORMAT format, UINT width, UINT height)
{
    INT pitch = 0;
    const BYTE* storage = platform::SurfaceStorage(surface, &pitch);
    std::vector<BYTE> pixels;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const BYTE* pixel = storage + std::size_t{y} * pitch + x * (format == D3DFMT_A16B16G16R16 ? 8 : 4);
            if (format == D3DFMT_A16B16G16R16)
                for (int channel = 0; channel < 4; ++channel) pixels.insert(pixels.end(), {pixel[2 * channel + 1], pixel[2 * channel]});
            else if (format == D3DFMT_A8R8G8B8)
                pixels.insert(pixels.end(), {pixel[2], pixel[1], pixel[0], pixel[3]});
            else
                pixels.insert(pixels.end(), {pixel[2], pixel[1], pixel[0]});
        }
    return pixels;
}

double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

class DllWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ResetPlatform();
        std::string error;
        ASSERT_TRUE(host_.LoadModule(RUZERIZ_WINDOWS_MODULE, &error)) << error;
        const std::string module = RUZERIZ_WINDOWS_MODULE;
        const std::uintptr_t offset = MapOffset(module.substr(0, module.size() - 4) + ".map", kSaveSymbol);
        ASSERT_NE(offset, 0u) << "the map beside the DLL places SaveSurfaceImage";
        save_ = reinterpret_cast<SaveFunction>(reinterpret_cast<std::uintptr_t>(host_.ModuleInstance()) + offset);
        ASSERT_EQ(host_.CreateDevice(64, 32), S_OK);
    }

    HRESULT SaveThroughTheDll(const std::string& path, DWORD code)
    {
        const host::WindowsFloatingPointState windows;
        return save_(path.c_str(), code, host_.FrameSurface(), nullptr, nullptr);
    }

    host::HostSimulator host_;
    SaveFunction save_ = nullptr;
    testsupport::TemporaryDirectory directory_;
};

struct WriterCase {
    D3DFORMAT format;
    DWORD code;
};

// The frame formats each writer stores as they are, and one that each converts first.
constexpr WriterCase kCases[] = {
    {D3DFMT_X8R8G8B8, kJpeg},     {D3DFMT_R5G6B5, kJpeg},   {D3DFMT_X8R8G8B8, kPng},
    {D3DFMT_A8R8G8B8, kPng},      {D3DFMT_A16B16G16R16, kPng}, {D3DFMT_A16B16G16R16F, kPng},
};

TEST_F(DllWriters, TheSharedObjectsFilesByteForByteThatDecodeToTheFrame)
{
    constexpr UINT kWidth = 203, kHeight = 61;  // neither whole JPEG blocks nor whole 4:2:0 pairs
    for (const WriterCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.format) + (c.code == kJpeg ? " as JPEG" : " as PNG"));
        host_.ReleaseFrame();
        ASSERT_EQ(host_.CreateFrame(kWidth, kHeight, c.format), S_OK);
        ASSERT_EQ(host_.RenderFrame(3), S_OK);
        const std::string dll = directory_.PathOf("dll"), shared = directory_.PathOf("shared");
        ASSERT_EQ(SaveThroughTheDll(dll, c.code), S_OK);
        ASSERT_EQ(imagesave::SaveSurfaceImage(shared.c_str(), c.code, host_.FrameSurface(), nullptr, nullptr), S_OK);
        const std::vector<BYTE> file = ReadBytes(dll);
        EXPECT_TRUE(file == ReadBytes(shared)) << "the DLL wrote " << file.size() << " bytes, the shared object's library "
                                               << ReadBytes(shared).size();
        UINT width = 0, height = 0, pixelBytes = 0;
        if (c.code == kJpeg) {
            const std::vector<BYTE> rgb = DecodeJpeg(file, &width, &height);
            ASSERT_EQ(rgb.size(), std::size_t{kWidth} * kHeight * 3);
            // The pattern's sharp colour bars lose most to the 4:2:0 chroma: about 26 dB.
            if (c.format == D3DFMT_X8R8G8B8) {
                EXPECT_GT(Psnr(rgb, FramePixels(host_.FrameSurface(), c.format, kWidth, kHeight)), 24.0);
            }
        } else {
            const std::vector<BYTE> pixels = DecodePng(file, &width, &height, &pixelBytes);
            if (c.format != D3DFMT_A16B16G16R16F) {
                EXPECT_TRUE(pixels == FramePixels(host_.FrameSurface(), c.format, kWidth, kHeight));
            } else {
                EXPECT_EQ(pixels.size(), std::size_t{kWidth} * kHeight * 8);
            }
        }
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
    }
}

// Each allocation of a save through the DLL fails in turn: the coders' allocations, which the
// libraries make through the module's allocator, unwind from deep inside them. The save answers
// E_OUTOFMEMORY (or succeeds where the allocation was optional), frees every block it took, closes
// every handle and keeps the previous file.
TEST_F(DllWriters, EveryAllocationFailureIsOutOfMemoryWithoutALeak)
{
    for (const WriterCase& c : {kCases[0], kCases[2]}) {
        SCOPED_TRACE(c.code == kJpeg ? "JPEG" : "PNG");
        host_.ReleaseFrame();
        ASSERT_EQ(host_.CreateFrame(96, 40, c.format), S_OK);
        ASSERT_EQ(host_.RenderFrame(1), S_OK);
        const std::string path = directory_.PathOf("image");
        platform::ResetPlatform();
        ASSERT_EQ(SaveThroughTheDll(path, 0), S_OK);
        const unsigned bmpAllocations = platform::CallCount(platform::Call::Allocate);
        platform::ResetPlatform();
        ASSERT_EQ(SaveThroughTheDll(path, c.code), S_OK);
        const unsigned allocations = platform::CallCount(platform::Call::Allocate);
        const std::vector<BYTE> good = ReadBytes(path);
        EXPECT_GT(allocations, bmpAllocations + 2) << "the coder's own allocations pass through the module's allocator";

        const std::vector<BYTE> previous = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
        for (unsigned nth = 1; nth <= allocations; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth));
            testsupport::WriteFile(path, std::string(previous.begin(), previous.end()));
            platform::ResetPlatform();
            const long live = platform::LiveAllocations();
            platform::FailAt(platform::Call::Allocate, nth);
            const HRESULT result = SaveThroughTheDll(path, c.code);
            EXPECT_TRUE(result == E_OUTOFMEMORY || result == S_OK) << std::hex << result;
            EXPECT_EQ(platform::LiveAllocations(), live);
            EXPECT_EQ(platform::OpenFileHandles(), 0u);
            EXPECT_TRUE(ReadBytes(path) == (result == S_OK ? good : previous));
            EXPECT_EQ(directory_.Names(), std::vector<std::string>{"image"});
        }
    }
}

}  // namespace
