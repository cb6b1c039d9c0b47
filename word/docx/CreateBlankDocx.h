// The minimal .docx package written for a new document: content types, package relationships and a
// main document part with one empty paragraph in a US Letter section. No styles, fonts, numbering or
// settings: the model adds what it needs when the package is opened.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/zip/ZipFileFuncs.h"

class VFile;

namespace scribon {

// Made and freed by the caller for one call.
struct BlankDocxWriter {
    ZipFileFuncs fileFuncs;
    ZipVFileContext context;
};

// Writes the package into target (borrowed; it is created anew). The first failure is returned:
// generalErrUnknownError when the archive cannot be started, generalErrInvalidParameter for the zip
// writer's parameter error, the file's own error for a failed write (a full disk), vfileErrUnknown
// for any other zip result.
[[nodiscard]] QelError CreateBlankDocx(BlankDocxWriter* writer, VFile* target);

// The three entries' texts, in archive order (for tests and tools).
struct BlankDocxEntry {
    const char* name;
    const char* const* pieces; // null-terminated list of pieces written one after the other
};
const BlankDocxEntry* BlankDocxEntries(); // three entries

}  // namespace scribon
