// Layout of a module's resource section, ".rsrc": a directory of entries followed by the
// resources' bytes. The module embeds it; the stand-in's LoadBitmapA reads it back.
#pragma once

#include <stdint.h>

namespace platform {

inline constexpr char kResourceSectionName[] = ".rsrc";
inline constexpr uint32_t kResourceMagic = 0x43525352;  // "RSRC" read as a little-endian word
inline constexpr uint32_t kResourceTypeBitmap = 2;       // a device-independent bitmap, no file header
inline constexpr uint32_t kResourceTypeVersion = 16;

struct ResourceDirectory {
    uint32_t magic;
    uint32_t count;  // entries that follow
};

struct ResourceEntry {
    uint32_t type;
    uint32_t id;
    uint32_t offset;  // from the start of the section
    uint32_t size;
};

}  // namespace platform
