// The file formats this library knows, one row each: the code that selects it, its name, the pixel
// formats its writer takes, and the writer. Adding a writer is adding or completing a row.
#pragma once

#include "imagesave/image_record.h"
#include "imagesave/output_stream.h"

namespace imagesave {

// The code that selects a file format. 5 and codes above 8 name none.
enum class ImageFileFormat : DWORD { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4, Dib = 6, Hdr = 7, Pfm = 8 };

// Writes the first slice of the record's box through the stream; the record is already in one of
// the row's candidate formats.
using ImageWriter = HRESULT (*)(const ImageRecord& record, OutputStream& stream);

struct FileFormat {
    DWORD code;               // ImageFileFormat
    const char* name;
    const DWORD* candidates;  // zero-terminated, searched in order (the order breaks ties)
    ImageWriter writer;       // null: a format known by its code that this library cannot write
    bool storesChain;         // the writer stores a record's whole chain (levels, faces), not its first record
    // For a writer that some builds do not link (JPEG and PNG): whether this build has it, asked
    // before any conversion; null for the writers every build has.
    HRESULT (*presence)() = nullptr;
};

// The row of a file format code, or null for a code that names no format.
const FileFormat* FindFileFormat(DWORD code);

// The row's candidate list, or null for a code that names no format.
const DWORD* CandidateList(DWORD code);

// Every row of the table, `*count` of them.
const FileFormat* FileFormatRows(UINT* count);

}  // namespace imagesave
