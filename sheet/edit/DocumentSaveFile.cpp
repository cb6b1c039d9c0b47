// The safe save of a workbook of either format: the document is written into a new file in the
// target's folder, which then replaces the target in one rename that is flushed to the disk. A
// crash at any moment leaves the old file or the complete new one under the target's name, and an
// existing target is never deleted before the new file is whole.
#include "sheet/edit/DocumentSaveFile.h"

#include "foundation/io/VFile.h"
#include "workbook/base/WStr.h"
#include "workbook/document/DocumentServices.h"
#include "wince/Files.h"
#include "wince/Handles.h"
#include "wince/Kernel.h"
#include "wince/WinError.h"

namespace {

QelError SaveFileLastError() {
    const QelError e = VFileErrorFromPlatform(GetLastError());
    return e != kQelOk ? e : vfileErrUnknown;
}

bool SaveFileSeek(HANDLE file, uint64_t position) {
    LONG high = LONG(position >> 32);
    const DWORD low = SetFilePointer(file, LONG(position & 0xFFFFFFFFu), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

uint32_t SaveFileRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) {
    HANDLE file = static_cast<HANDLE>(user);
    DWORD got = 0;
    if (!SaveFileSeek(file, position) || !ReadFile(file, buffer, count, &got, nullptr)) {
        *error = SaveFileLastError();
        return 0;
    }
    if (got < count) *error = vfileErrEOF;
    return got;
}

uint32_t SaveFileWrite(void* user, const void* data, uint32_t count, uint64_t position, QelError* error) {
    HANDLE file = static_cast<HANDLE>(user);
    DWORD put = 0;
    if (!SaveFileSeek(file, position) || !WriteFile(file, data, count, &put, nullptr)) {
        *error = SaveFileLastError();
        return put;
    }
    if (put < count) *error = vfileErrOutOfStorageSpace;
    return put;
}

uint64_t SaveFileGetSize(void* user) {
    DWORD high = 0;
    const DWORD low = GetFileSize(static_cast<HANDLE>(user), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return 0;
    return uint64_t(high) << 32 | low;
}

QelError SaveFileSetSize(void* user, uint64_t size) {
    HANDLE file = static_cast<HANDLE>(user);
    if (!SaveFileSeek(file, size) || !SetEndOfFile(file)) return SaveFileLastError();
    return kQelOk;
}

// The save's stream reads and writes through a cell holding the handle, so that the document, once
// it adopted the new file, can be moved onto a read-only handle of that file.
uint32_t SaveCellRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) {
    return SaveFileRead(*static_cast<HANDLE*>(user), buffer, count, position, error);
}

uint32_t SaveCellWrite(void* user, const void* data, uint32_t count, uint64_t position, QelError* error) {
    return SaveFileWrite(*static_cast<HANDLE*>(user), data, count, position, error);
}

uint64_t SaveCellGetSize(void* user) { return SaveFileGetSize(*static_cast<HANDLE*>(user)); }

QelError SaveCellSetSize(void* user, uint64_t size) { return SaveFileSetSize(*static_cast<HANDLE*>(user), size); }

// The saved file, now under its name, opened for reading only: other programs may read it while
// the document is open. The write handle goes; on any failure it stays as it was.
void SaveFileReopenForReading(const WCHAR* target, HANDLE* cell) {
    // Shared for writing too while the write handle is still open, or the open would be refused.
    HANDLE reading = CreateFileW(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reading == INVALID_HANDLE_VALUE) return;
    CloseHandle(*cell);
    *cell = reading;
    // Without the write handle the file can be opened again refusing writers, as the document wants.
    HANDLE denying =
        CreateFileW(target, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (denying == INVALID_HANDLE_VALUE) return;
    CloseHandle(*cell);
    *cell = denying;
}

} // namespace

BiffStream DocumentFileStream(HANDLE file) {
    return BiffStream{SaveFileRead, SaveFileWrite, SaveFileGetSize, SaveFileSetSize, nullptr, file};
}

EngineFileIo DocumentFileIo(HANDLE file) {
    EngineFileIo io{};
    io.ReadAt = SaveFileRead;
    io.WriteAt = SaveFileWrite;
    io.GetSize = SaveFileGetSize;
    io.SetSize = SaveFileSetSize;
    io.user = file;
    return io;
}

QelError DocumentSaveToPath(Document* document, const WCHAR* target, HANDLE* newFile) {
    if (!document || !target || !newFile) return generalErrInvalidParameter;
    *newFile = INVALID_HANDLE_VALUE;
    // The new file goes into the target's own folder, so that the rename never crosses volumes.
    WCHAR folder[MAX_PATH];
    const uint32_t length = WStrLen(target);
    if (length == 0 || length >= MAX_PATH) return generalErrInvalidParameter;
    uint32_t cut = length;
    while (cut > 0 && target[cut - 1] != u'\\' && target[cut - 1] != u'/') --cut;
    if (cut == 0) {
        folder[0] = u'.';
        folder[1] = 0;
    } else {
        for (uint32_t i = 0; i + 1 < cut; ++i) folder[i] = target[i];
        folder[cut - 1] = 0;
        if (cut == 1) {
            folder[0] = target[0];
            folder[1] = 0;
        }
    }
    WCHAR temporary[MAX_PATH];
    if (!GetTempFileNameW(folder, u"tsy", 0, temporary)) return SaveFileLastError();
    HANDLE file = CreateFileW(temporary, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const QelError e = SaveFileLastError();
        DeleteFileW(temporary);
        return e;
    }
    *newFile = file;
    const BiffStream stream{SaveCellRead, SaveCellWrite, SaveCellGetSize, SaveCellSetSize, nullptr, newFile};
    QelError e = DocumentSave(document, &stream, 1);
    const bool adopted = e == kQelOk;
    if (e == kQelOk && !FlushFileBuffers(file)) e = SaveFileLastError();
    // A file the project could not open again never replaces the document's.
    if (e == kQelOk) e = DocumentCheckSaved(document, &stream);
    if (e != kQelOk) {
        // A failed save leaves the document on its old file and only the new file goes. A flush
        // that fails after the document adopted the new file leaves it reading that file, nameless.
        if (!adopted) {
            CloseHandle(file);
            *newFile = INVALID_HANDLE_VALUE;
        }
        DeleteFileW(temporary);
        return e;
    }
    if (!MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The target keeps the old file; the document reads the complete new one, which keeps no name.
        e = SaveFileLastError();
        DeleteFileW(temporary);
        return e;
    }
    SaveFileReopenForReading(target, newFile);
    return kQelOk;
}
