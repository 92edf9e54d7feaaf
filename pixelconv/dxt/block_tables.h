// The constant tables of the 4 × 4 block routines: the weights of the colour fit's space, the maps
// from a position along an endpoint line to a stored index, and each position's endpoint weights.
#pragma once

#include "platform/win32.h"

namespace pixelconv {

constexpr float FloatFromBits(UINT bits) { return __builtin_bit_cast(float, bits); }

// The single nearest n / d. The double quotient of two small integers rounds to the same single as
// the exact one would: double carries more than twice single's bits.
constexpr float NearestFraction(UINT n, UINT d) { return static_cast<float>(static_cast<double>(n) / d); }

// The colour fit works in a space where each channel is stretched by its share of luminance,
// relative to green's, so that distances there follow perceived differences.
inline constexpr float ColorFitWeights[3] = {FloatFromBits(0x3E981530), FloatFromBits(0x3F800000),
                                             FloatFromBits(0x3DCE6734)};  // 0.297037, 1.0, 0.100783
inline constexpr float ColorFitReciprocals[3] = {FloatFromBits(0x4057762E), FloatFromBits(0x3F800000),
                                                 FloatFromBits(0x411EC1DD)};  // 3.366588, 1.0, 9.92233

// Position along the line from the first endpoint to the second → the index stored in the block.
inline constexpr UINT FourColorIndexMap[4] = {0, 2, 3, 1};
inline constexpr UINT ThreeColorIndexMap[3] = {0, 2, 1};
inline constexpr UINT EightAlphaIndexMap[8] = {0, 2, 3, 4, 5, 6, 7, 1};
inline constexpr UINT SixAlphaIndexMap[6] = {0, 2, 3, 4, 5, 1};

// The shares of the first (low) and second (high) endpoint at each position along the line.
struct EndpointWeights {
    float first[8];
    float second[8];
};

inline constexpr EndpointWeights FourColorWeights = {
    {1.0f, NearestFraction(2, 3), NearestFraction(1, 3), 0.0f},
    {0.0f, NearestFraction(1, 3), NearestFraction(2, 3), 1.0f}};
inline constexpr EndpointWeights ThreeColorWeights = {{1.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 1.0f}};

inline constexpr EndpointWeights EightAlphaWeights = {
    {1.0f, NearestFraction(6, 7), NearestFraction(5, 7), NearestFraction(4, 7), NearestFraction(3, 7),
     NearestFraction(2, 7), NearestFraction(1, 7), 0.0f},
    {0.0f, NearestFraction(1, 7), NearestFraction(2, 7), NearestFraction(3, 7), NearestFraction(4, 7),
     NearestFraction(5, 7), NearestFraction(6, 7), 1.0f}};
inline constexpr EndpointWeights SixAlphaWeights = {
    {1.0f, NearestFraction(4, 5), NearestFraction(3, 5), NearestFraction(2, 5), NearestFraction(1, 5), 0.0f},
    {0.0f, NearestFraction(1, 5), NearestFraction(2, 5), NearestFraction(3, 5), NearestFraction(4, 5), 1.0f}};

// One way of spacing a block's palette along the line between its endpoints: its entries, the block
// index of each position, and the endpoints' shares there.
struct LineMode {
    UINT count;
    const UINT* indexMap;
    const EndpointWeights* weights;
};
inline constexpr LineMode kFourColors = {4, FourColorIndexMap, &FourColorWeights};
inline constexpr LineMode kThreeColors = {3, ThreeColorIndexMap, &ThreeColorWeights};
inline constexpr LineMode kEightAlphas = {8, EightAlphaIndexMap, &EightAlphaWeights};
inline constexpr LineMode kSixAlphas = {6, SixAlphaIndexMap, &SixAlphaWeights};

}  // namespace pixelconv
