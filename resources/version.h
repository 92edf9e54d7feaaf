// The module's version: the numbers and texts that the Windows resource script and the code both
// read, and the version data as the Linux module stores it in its resource section.
#pragma once

#define RUZERIZ_FILE_VERSION 1, 0, 0, 0
#define RUZERIZ_FILE_VERSION_TEXT "1.0.0.0"
#define RUZERIZ_PRODUCT_VERSION 4, 0, 0, 0
#define RUZERIZ_PRODUCT_VERSION_TEXT "4.0.0.0"
#define RUZERIZ_FILE_DESCRIPTION "Turnvale video effect: Ruzeriz, a snapshot of the video"
#define RUZERIZ_PRODUCT_NAME "Ruzeriz"

#if !defined(RC_INVOKED)
#include <stdint.h>

namespace resources {

inline constexpr uint32_t kVersionSignature = 0xFEEF04BD;
inline constexpr uint32_t kFileVersion[4] = {RUZERIZ_FILE_VERSION};
inline constexpr uint32_t kProductVersion[4] = {RUZERIZ_PRODUCT_VERSION};
inline constexpr char kFileDescription[] = RUZERIZ_FILE_DESCRIPTION;
inline constexpr char kProductName[] = RUZERIZ_PRODUCT_NAME;

// Versions are packed as two words each: major << 16 | minor, then build << 16 | revision.
struct ModuleVersion {
    uint32_t signature;
    uint32_t fileVersionMS;
    uint32_t fileVersionLS;
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    char description[96];
    char productName[32];
};
static_assert(sizeof(ModuleVersion) == 148);

}  // namespace resources
#endif
