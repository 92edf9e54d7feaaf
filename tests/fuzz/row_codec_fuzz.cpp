// Each row codec (per pixel, pair and block) over memory of exactly what its region claims, with
// fuzzer-chosen bytes, boxes, pitches, options and a partner for the pair preparation, driven by a
// fuzzer-chosen sequence of row decodes and encodes whose colours may be anything a float holds.
#include <cstdlib>
#include <vector>

#include "claimed_memory.h"
#include "pixelconv/codecs/row_services.h"
#include "support/test_image.h"

namespace {

using namespace fuzzcases;
using pixelconv::Color;
using testsupport::CodecPtr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    Side side;
    side.Read(in);
    const std::uint8_t options = in.Byte();  // bit 0 dither, 1 diffusion, 2 gamma, 3 partner gamma
    const DWORD partnerFormat = FormatFrom(in.Word());
    const UINT operations = in.Byte();
    ClaimedMemory memory;
    if (!memory.Allocate(side)) return 0;
    std::vector<std::uint8_t> script(3 * operations);
    in.Fill(script.data(), script.size());
    const Palette palette(in, 1);
    memory.Fill(in, 2);

    pixelconv::ConversionRegion region = memory.Region(side, side.palette != Side::NoPalette ? palette.entries : nullptr);
    region.dither = options & 1, region.diffuse = options & 2, region.srgb = options & 4;
    const CodecPtr codec(pixelconv::CreateRowCodec(region));
    if (codec == nullptr) return 0;
    // The partner stands for the other side of a conversion: its kind and gamma set what encoding converts.
    testsupport::Image partnerImage(partnerFormat, 1);
    const CodecPtr partner(pixelconv::CreateRowCodec(partnerImage.Region({.srgb = (options & 8u) >> 3})));
    if (partner != nullptr && FAILED(pixelconv::PreparePair(*codec, *partner))) return 0;

    const UINT width = codec->width, height = codec->height, depth = codec->depth;
    if (width == 0 || height == 0 || depth == 0) return 0;
    std::vector<Color> row(width);
    UINT nextRow = 0, nextSlice = 0;  // with diffusion, rows are encoded in order
    for (UINT i = 0; i < operations; ++i) {
        const std::uint8_t* step = &script[3 * i];
        const UINT y = step[1] % height, z = step[2] % depth;
        if ((step[0] & 1) == 0) {
            codec->DecodeRow(y, z, row.data());
            continue;
        }
        // One channel of one colour set to bits the script gives, whatever else the row holds.
        float value;
        const std::uint32_t bits = 0x01010101u * step[2] ^ (std::uint32_t{step[0]} << 24);
        std::memcpy(&value, &bits, sizeof value);
        row[step[1] % width].channel[(step[0] >> 1) & 3] = value;
        if (region.diffuse != 0) {
            codec->EncodeRow(nextRow, nextSlice, row.data());
            if (++nextRow == height) nextRow = 0, nextSlice = (nextSlice + 1) % depth;
        } else {
            codec->EncodeRow(y, z, row.data());
        }
    }
    const HRESULT failure = codec->rowFailure;
    if (failure != S_OK && failure != E_OUTOFMEMORY) std::abort();
    return 0;
}
