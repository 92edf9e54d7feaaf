// Blocks of 16 colours for the block routines' tests: seeded random, structured and named ones, and
// the three formats' encode and decode routines behind one switch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pixelconv/dxt/block_routines.h"
#include "runtime/float_environment.h"

namespace block_test {

using pixelconv::Color;

struct Block {
    Color colors[16] = {};
};

enum class Format { Dxt1, Dxt3, Dxt5 };

inline const char* FormatName(Format format)
{
    return format == Format::Dxt1 ? "DXT1" : format == Format::Dxt3 ? "DXT3" : "DXT5";
}
inline std::size_t BlockBytes(Format format) { return format == Format::Dxt1 ? 8 : 16; }

inline void EncodeBlock(Format format, const Color* colors, bool dither, BYTE* bytes)
{
    switch (format) {
    case Format::Dxt1: pixelconv::EncodeDxt1Block(colors, dither, bytes); break;
    case Format::Dxt3: pixelconv::EncodeDxt3Block(colors, dither, bytes); break;
    case Format::Dxt5: pixelconv::EncodeDxt5Block(colors, dither, bytes); break;
    }
}

inline void DecodeBlock(Format format, const BYTE* bytes, Color* colors)
{
    switch (format) {
    case Format::Dxt1: pixelconv::DecodeDxt1Block(bytes, colors); break;
    case Format::Dxt3: pixelconv::DecodeDxt3Block(bytes, colors); break;
    case Format::Dxt5: pixelconv::DecodeDxt5Block(bytes, colors); break;
    }
}

inline std::string Hex(const std::vector<BYTE>& bytes)
{
    std::string text;
    char digits[3];
    for (BYTE b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// A 32-bit linear congruential generator: the same numbers on every build.
inline std::uint32_t NextRandom(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;  // 24 bits
}
// A value in [0, 1) with 24 bits, exact in single precision.
inline float RandomUnit(std::uint32_t& state) { return static_cast<float>(NextRandom(state)) / 16777216.0f; }

// A value made from few binary digits: exact in double on every build, rounded once to single.
inline float Dyadic(double exactValue) { return runtime::RoundToSingle(exactValue); }

// A value in [−0.1, 1.1) in steps of 1/1024, exact on every build.
inline float RandomStraddling(std::uint32_t& state) { return Dyadic((static_cast<int>(NextRandom(state) % 1229) - 102) / 1024.0); }

// Red rises along the columns, green down the rows, blue across both, alpha from `alphaLow` in steps
// of (`alphaHigh` − `alphaLow`) / 16 in pixel order. Every value is exact, so that the blocks are the
// same on every build.
inline Block Gradient(float alphaLow, float alphaHigh)
{
    Block block;
    for (int i = 0; i < 16; ++i) {
        const int row = i / 4, column = i % 4;
        block.colors[i] = {{Dyadic((6 + 16 * column) / 64.0), Dyadic((3 + 19 * row) / 64.0),
                            Dyadic((58 - 6 * (row + column)) / 64.0),
                            Dyadic(alphaLow + (static_cast<double>(alphaHigh) - alphaLow) * i / 16)}};
    }
    return block;
}

struct NamedBlock {
    std::string name;
    Block block;
};

// The blocks whose encodings are pinned: smooth, noisy, two-tone with cut-outs, near grey, and
// beyond the unit range; all exact on every build.
inline std::vector<NamedBlock> PinnedSourceBlocks()
{
    std::vector<NamedBlock> blocks;
    blocks.push_back({"gradient", Gradient(0.0f, 1.0f)});

    Block noise;
    std::uint32_t state = 2024;
    for (Color& c : noise.colors)
        for (float& v : c.channel) v = RandomUnit(state);
    blocks.push_back({"noise", noise});

    Block twoTone;
    for (int i = 0; i < 16; ++i) {
        const bool left = i % 4 < 2;
        twoTone.colors[i] = {{left ? 0.8f : 0.15f, left ? 0.35f : 0.6f, left ? 0.1f : 0.7f, i == 5 || i == 10 ? 0.1f : 0.95f}};
    }
    blocks.push_back({"two-tone", twoTone});

    Block grey;
    state = 99;
    for (int i = 0; i < 16; ++i) {
        const double g = i / 16.0;
        grey.colors[i] = {{Dyadic(g + RandomUnit(state) / 64), Dyadic(g), Dyadic(g - RandomUnit(state) / 64),
                           Dyadic(0.3125 + (i % 3) / 64.0)}};
    }
    blocks.push_back({"near-grey", grey});

    Block beyond = Gradient(-0.25f, 1.25f);
    beyond.colors[0].channel[0] = 1.25f;
    beyond.colors[7].channel[1] = -0.375f;
    blocks.push_back({"beyond-range", beyond});

    Block smooth;
    state = 31337;
    for (int i = 0; i < 16; ++i) {
        const double t = (i % 4 + i / 4) / 8.0;
        smooth.colors[i] = {{Dyadic(0.625 + t / 4 + RandomUnit(state) / 32), Dyadic(0.375 + t / 8),
                             Dyadic(0.1875 + RandomUnit(state) / 16), Dyadic(0.5 + t / 4)}};
    }
    blocks.push_back({"smooth-noisy", smooth});
    return blocks;
}

// `count` varied blocks: random colours around a random line with noise, random two- and three-tone
// blocks, flat blocks, diagonal ramps, and alphas that are now continuous, now two-valued, now 0 or
// 1 only. Every value is computed exactly in double (few binary digits) and rounded once, so the
// blocks are the same on every build.
inline std::vector<Block> VariedBlocks(int count, std::uint32_t seed = 1)
{
    std::vector<Block> blocks;
    std::uint32_t state = seed;
    auto random10 = [&state] { return (NextRandom(state) & 1023) / 1024.0; };
    for (int n = 0; n < count; ++n) {
        Block block;
        const int kind = n % 5;
        double from[4], to[4];
        for (int c = 0; c < 4; ++c) {
            from[c] = random10();
            to[c] = random10();
        }
        const double noise = (NextRandom(state) % 4) / 32.0;
        const std::uint32_t alphaKind = NextRandom(state) % 4;
        for (int i = 0; i < 16; ++i) {
            double t = (NextRandom(state) & 255) / 256.0;
            if (kind == 1) t = NextRandom(state) % 2;
            if (kind == 2) t = (NextRandom(state) % 3) * 0.5;
            if (kind == 3) t = 0;
            if (kind == 4) t = (i % 4 + i / 4) / 8.0;
            for (int c = 0; c < 3; ++c) {
                const double v = from[c] + (to[c] - from[c]) * t + noise * (random10() - 0.5);
                block.colors[i].channel[c] = Dyadic(v < 0 ? 0 : v > 1 ? 1 : v);
            }
            double alpha = 1.0;
            if (alphaKind == 1) alpha = random10();
            if (alphaKind == 2) alpha = NextRandom(state) % 2 ? from[3] : to[3];
            if (alphaKind == 3) alpha = NextRandom(state) % 2;
            block.colors[i].channel[3] = Dyadic(alpha);
        }
        blocks.push_back(block);
    }
    return blocks;
}

}  // namespace block_test
