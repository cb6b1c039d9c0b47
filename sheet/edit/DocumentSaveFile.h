// The safe save of a workbook into a named file, and the file callbacks over an open handle that
// the program hands the engine for the document's file.
#pragma once

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"
#include "workbook/fileio/BiffStream.h"
#include "wince/WinTypes.h"

struct Document;

// Read, write, size and resize entries over an open file handle (user is the handle).
BiffStream DocumentFileStream(HANDLE file);
EngineFileIo DocumentFileIo(HANDLE file);
// Saves the document into a new file in target's folder (DocumentSave with adopt) and renames it over
// target, replacing an existing file only once the new one is complete and flushed. On success, and
// whenever the document adopted the new file, *newFile is its open handle: the document reads from
// it from now on through newFile itself, so the caller keeps that cell where it is and the handle
// open until the document is closed, and may close the file it had before. After a complete save
// the handle reads the file under target's name and is shared with other readers. On failure
// target is untouched, the new file is gone and *newFile is INVALID_HANDLE_VALUE.
[[nodiscard]] QelError DocumentSaveToPath(Document* document, const WCHAR* target, HANDLE* newFile);
