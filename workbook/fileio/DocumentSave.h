// Saving a document into a new file and checking that the file opens again: the .xls writer and the
// package writer behind one entry, for either back-end.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"

struct BiffStream;
struct Document;

// Writes the document into a new file (read, write, get size and set size entries; the file is
// emptied first). With adopt the document goes on reading from the new file; without it, or when
// the save fails, it stays on its old one exactly as it was. An in-memory workbook is saved by the
// save entry its workbook was made with, which gets a DocumentSaveArguments.
struct DocumentSaveArguments {
    const BiffStream* file;
    uint32_t adopt;
};
[[nodiscard]] QelError DocumentSave(Document* document, const BiffStream* file, uint32_t adopt);
// Opens a file the document was just saved into again as far as an open begins (the directory, the
// workbook's globals or part map, each sheet's first record): sheetErrSaveNotReadable when it fails,
// and then the file must not replace the document.
[[nodiscard]] QelError DocumentCheckSaved(Document* document, const BiffStream* file);
