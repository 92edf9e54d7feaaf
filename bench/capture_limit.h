// The limit a capture is measured against here: the same number of bytes written with plain
// 65,536-byte write calls into a new file that then atomically takes the old file's place (exchanged
// with it, the old one removed), the fastest atomic replacement this file system offers.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/measure.h"

namespace bench {

inline std::string BenchPath(const char* name) { return std::string("/tmp/") + name + "-" + std::to_string(getpid()); }

// False when any call fails.
inline bool WriteReplacingFile(const std::string& path, const std::vector<char>& bytes)
{
    constexpr std::size_t kPiece = 65536;
    const std::string temporary = path + ".new";
    const int file = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return false;
    bool good = true;
    for (std::size_t at = 0; good && at < bytes.size(); at += kPiece)
        good = write(file, bytes.data() + at, std::min(kPiece, bytes.size() - at)) >= 0;
    good = close(file) == 0 && good;
    if (!good) return false;
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
        return unlink(temporary.c_str()) == 0;
    return rename(temporary.c_str(), path.c_str()) == 0;  // no old file yet
}

}  // namespace bench
