// The suite's one file object: a named device file with an optional write-back
// buffer, cached size and position, typed access in either byte order, and the
// moves that open or close a gap in the middle of a file.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

class VString;

// The calendar record of a file's modification time (local time).
struct VFileCalendar {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t dayOfMonth;
    int32_t month;         // 0 to 11
    int32_t yearSince1900;
    int32_t dayOfWeek;     // -1: not filled
    int32_t dayOfYear;     // -1: not filled
    int32_t daylight;      // -1: not filled
};

// Open modes.
constexpr uint32_t kVFileClosed = 0;
constexpr uint32_t kVFileReadOnly = 1;
constexpr uint32_t kVFileReadWrite = 2;

// ShiftContent's length for "from the position to the end".
constexpr uint32_t kVFileToEnd = kQelNone;

// Bulk moves (fill, shift, copy) go through one block of at most this size.
constexpr uint32_t kVFileMaxChunk = 0x40000;

class VFile {
public:
    VFile();
    virtual ~VFile();
    VFile(const VFile&) = delete;
    VFile& operator=(const VFile&) = delete;

    void ResetFields();

    // Path and life cycle.
    [[nodiscard]] QelError SetPath(const WCHAR* newPath);
    [[nodiscard]] QelError CopyPathFrom(const VFile& other);
    [[nodiscard]] QelError SetTemporaryPath();
    [[nodiscard]] QelError CreateTemporary();
    [[nodiscard]] QelError GetPathAndName(WCHAR* fullOut, WCHAR* nameOut) const;
    [[nodiscard]] QelError GetFileName(VString* stringOut) const;
    [[nodiscard]] QelError Exists(bool* out) const;
    [[nodiscard]] QelError GetModificationTime(VFileCalendar* out) const;
    [[nodiscard]] QelError ReadModificationTime(VFileCalendar* out) const;
    const WCHAR* Path() const { return path; }

    // Opening and closing.
    [[nodiscard]] QelError Open(uint32_t mode);
    [[nodiscard]] QelError IsOpen(bool* out) const;
    [[nodiscard]] QelError Close();
    [[nodiscard]] QelError Create();
    [[nodiscard]] QelError CreateEmptyFile();
    // Create and Open(kVFileReadWrite) in one: the file of the path is deleted, made anew and kept open
    // through the handle that made it. A file that another program gives the name in between is left
    // alone (vfileErrCantCreateFile).
    [[nodiscard]] QelError CreateAndOpen();
    // The path becomes a folder in which CreateAndOpen makes a file without a name: what is written is
    // seen by no one until LinkAs names it, and closing it unnamed (a failure, a crash) leaves nothing.
    // CreateAndOpen answers vfileErrCantCreateFile where the file system cannot make one.
    [[nodiscard]] QelError SetUnnamedIn(const WCHAR* folder);
    // Stores the window and gives the open unnamed file the free name; the file stays open.
    // vfileErrFileAccesDenied when the name is taken (nothing is replaced), vfileErrCantCreateFile when
    // the name cannot be given.
    [[nodiscard]] QelError LinkAs(const WCHAR* name);
    [[nodiscard]] QelError CloseAndDelete();
    [[nodiscard]] QelError DeleteFromDisk();
    void ReleasePath();

    // Reading and writing at the position. A write puts every byte or answers an error (a full disk
    // among them), so countOut is only ever the whole count.
    [[nodiscard]] QelError Read(uint32_t count, void* destination, uint32_t* countOut);
    [[nodiscard]] QelError Write(uint32_t count, const void* source, uint32_t* countOut);
    [[nodiscard]] QelError WriteFill(uint32_t count, uint8_t byteValue);
    [[nodiscard]] QelError ReadByte(uint8_t* out);
    [[nodiscard]] QelError ReadU16(uint16_t* out);
    [[nodiscard]] QelError ReadU32(uint32_t* out);
    [[nodiscard]] QelError WriteByte(uint8_t value);
    [[nodiscard]] QelError WriteS16(int16_t value);
    [[nodiscard]] QelError WriteU16(uint16_t value);
    [[nodiscard]] QelError WriteU32(uint32_t value);
    [[nodiscard]] QelError Tell(uint32_t* out) const;
    [[nodiscard]] QelError GetSize(uint32_t* out) const;
    // Note the argument order: origin first.
    [[nodiscard]] QelError Seek(uint32_t origin, int32_t offset);
    [[nodiscard]] QelError SeekTo(uint32_t offset);
    [[nodiscard]] QelError SetSize(uint32_t newSize);
    [[nodiscard]] QelError SetBufferSize(uint32_t capacity);
    [[nodiscard]] QelError FlushBuffer();

    // Moving content.
    [[nodiscard]] QelError ShiftContent(int32_t distance, uint32_t length);
    [[nodiscard]] QelError InsertBytes(const void* source, uint32_t count);
    [[nodiscard]] QelError DeleteBytes(uint32_t count);
    // Replaces oldCount bytes at the position with newCount bytes of data; the rest of the file moves to
    // follow. vfileErrEOF, with nothing changed, when the old bytes run past the end.
    [[nodiscard]] QelError ReplaceBytes(uint32_t oldCount, const void* data, uint32_t newCount);
    [[nodiscard]] QelError SetEndOfFileAt(uint32_t newSize);
    [[nodiscard]] QelError CopyTo(VFile* target);

    static uint32_t GetChunkSize(uint32_t request, uint32_t* out);

    // Fields, in the record's order. `bigEndian` is set by the owner directly.
    HANDLE handle;
    WCHAR* path;
    uint8_t isOpen;
    uint32_t bigEndian;
    uint8_t deleteOnClose;
    uint32_t openMode;
    uint32_t size;
    uint32_t position;
    uint8_t* buffer;
    uint32_t bufferStart;
    uint32_t bufferValid;
    uint32_t bufferSize;
    uint8_t bufferDirty;
    // With keepOnFailure set, bytes the device refuses are kept in memory (held, owned) instead of
    // failing the write that moved the window: reads see them, every later store tries them again
    // first, and FlushBuffer and Close answer the device's error while any remain. A work file then
    // never holds half an operation, and its owner learns of the full disk at its own flush.
    uint8_t keepOnFailure;
    struct VFileHeldBytes* held;

    // Forgets the bytes the device refused (the file is being given up or cut).
    void DropHeldBytes();

private:
    // Platform layer: one routine per call; failures give the shared codes.
    [[nodiscard]] QelError OpenHandle(uint32_t mode);
    [[nodiscard]] QelError CloseHandleNow();
    [[nodiscard]] QelError ReadHandle(uint32_t offset, void* data, uint32_t count, uint32_t* got);
    [[nodiscard]] QelError WriteHandle(uint32_t offset, const void* data, uint32_t count);
    [[nodiscard]] QelError GetHandleSize(uint32_t* out);
    [[nodiscard]] QelError SetHandleEnd(uint32_t newSize);
    // Moves the handle's file pointer to offset, unless it is known to stand there already.
    [[nodiscard]] bool SeekHandle(uint32_t offset);

    // Where the handle's file pointer stands, as far as this object moved it (kHandleAtUnknown after a
    // failure or before the first move): a journal written key after key then writes without a seek.
    static constexpr uint64_t kHandleAtUnknown = ~uint64_t(0);
    uint64_t handleAt = kHandleAtUnknown;
    // The first byte of the window written since it was last stored (window-relative; meaningful while
    // bufferDirty is set): a flush stores from there, not the whole window again.
    uint32_t dirtyFrom = 0;
    // Set by SetUnnamedIn: the path is the folder of a file that has no name yet.
    bool unnamed = false;

    void EmptyWindowAt(uint32_t where);
    // Stores the dirty window (held bytes first); with keepOnFailure a refusal keeps it in memory.
    [[nodiscard]] QelError StoreWindow();
    // Writes at offset, or with keepOnFailure holds what the device refuses.
    [[nodiscard]] QelError StoreBytes(uint32_t offset, const void* data, uint32_t count);
    [[nodiscard]] QelError WriteHeldBytes();
    // Reads what the file holds at offset (held bytes included), up to the object's size.
    [[nodiscard]] QelError ReadStored(uint32_t offset, void* data, uint32_t count, uint32_t* got);
    void TrimAfterFailure();
    [[nodiscard]] QelError WriteZeros(uint32_t from, uint32_t count);
    [[nodiscard]] QelError CopyContentInto(VFile* target);
};

// The shared code for the platform's last error after a failed file call.
[[nodiscard]] QelError VFileErrorFromPlatform(uint32_t lastError);
