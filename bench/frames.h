// The frames the benchmarks convert: smooth gradients with noise in the low bits, as a rendered or
// decoded video frame has, the same in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32.h"

// A width × height A8R8G8B8 frame, packed rows; alpha opaque or noisy in its low four bits.
inline std::vector<BYTE> GradientFrame(UINT width, UINT height, bool noisyAlpha)
{
    std::vector<BYTE> frame(std::size_t{width} * height * 4);
    std::uint32_t state = 2463534242u;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            BYTE* pixel = &frame[(std::size_t{y} * width + x) * 4];
            pixel[0] = static_cast<BYTE>(std::uint64_t{x} * 255 / width + (state & 7));
            pixel[1] = static_cast<BYTE>(std::uint64_t{y} * 255 / height + (state >> 8 & 7));
            pixel[2] = static_cast<BYTE>(std::uint64_t{x + y} * 255 / (width + height) + (state >> 16 & 7));
            pixel[3] = static_cast<BYTE>(noisyAlpha ? 255 - (state >> 24 & 15) : 255);
        }
    return frame;
}
