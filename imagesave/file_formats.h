// The file formats this library knows, one row each: the code that selects it, its names, the file
// name extensions that choose it, the pixel formats its writer takes, and the writer. Adding a
// writer is adding or completing a row.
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
    const char* title;        // the file format as people name it: "BMP", "Radiance HDR"
    // The extensions (lower case, without the dot) of the file names this row is chosen for; the
    // first is the one a new name of this format takes. Null after the last.
    const char* extensions[2];
    const DWORD* candidates;  // zero-terminated, searched in order (the order breaks ties)
    ImageWriter writer;       // null: a format known by its code that this library cannot write
    bool storesChain;         // the writer stores a record's whole chain (levels, faces), not its first record
};

// The row of a file format code, or null for a code that names no format.
const FileFormat* FindFileFormat(DWORD code);

// The row's candidate list, or null for a code that names no format.
const DWORD* CandidateList(DWORD code);

// Every row of the table, `*count` of them.
const FileFormat* FileFormatRows(UINT* count);

// The code of the row whose extension ends the NUL-terminated file name `path` (compared without
// regard to ASCII case; the extension follows the last dot of the last path component), or Bmp for
// a name with another extension or none.
DWORD FileFormatOfName(const char* path);

}  // namespace imagesave
