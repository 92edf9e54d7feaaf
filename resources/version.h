// The module's version data as stored in its resource section, and the values it carries.
#pragma once

#include <cstdint>

namespace resources {

inline constexpr std::uint32_t kVersionSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kFileVersion[4] = {1, 0, 0, 0};
inline constexpr std::uint32_t kProductVersion[4] = {4, 0, 0, 0};
inline constexpr char kFileDescription[] = "Turnvale video effect: Ruzeriz, a snapshot of the video";
inline constexpr char kProductName[] = "Ruzeriz";

// Versions are packed as two words each: major << 16 | minor, then build << 16 | revision.
struct ModuleVersion {
    std::uint32_t signature;
    std::uint32_t fileVersionMS;
    std::uint32_t fileVersionLS;
    std::uint32_t productVersionMS;
    std::uint32_t productVersionLS;
    char description[96];
    char productName[32];
};
static_assert(sizeof(ModuleVersion) == 148);

}  // namespace resources
