// Writes snapshot_icon.bmp, bitmap resource 100 as a file for the Windows resource script: the
// 14-byte file header, then the resource's own bytes. Its test checks that the file in the
// repository is what this writes.
#include <cstdio>

#include "resources/snapshot_icon.h"

int main()
{
    constexpr auto kIcon = resources::BuildIcon();
    constexpr uint32_t kFileHeaderBytes = 14;
    constexpr uint32_t kFileBytes = kFileHeaderBytes + resources::kIconBytes;
    runtime::Array<uint8_t, kFileHeaderBytes> header{};
    header[0] = 'B', header[1] = 'M';
    resources::PutLittleEndian(header, 2, kFileBytes, 4);
    resources::PutLittleEndian(header, 10, kFileHeaderBytes + 40, 4);  // the rows follow the information header
    const bool written = std::fwrite(header.data(), 1, header.size(), stdout) == header.size() &&
                         std::fwrite(kIcon.data(), 1, kIcon.size(), stdout) == kIcon.size();
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
