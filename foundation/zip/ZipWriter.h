// The zip writer: creates archives or adds entries to existing ones (deflate or
// stored), keeping minizip's names and calling order, and edits archives in
// place (removing and renaming entries) without a second copy of the file.
#pragma once

#include "foundation/zip/ZipFileFuncs.h"

#include <cstdint>
#include <zlib.h>

// Results (minizip's codes).
constexpr int ZIP_OK = 0;
constexpr int ZIP_ERRNO = -1;
constexpr int ZIP_PARAMERROR = -102;
constexpr int ZIP_BADZIPFILE = -103;
constexpr int ZIP_INTERNALERROR = -104;

// zipOpen2's modes.
constexpr int APPEND_STATUS_CREATE = 0;
constexpr int APPEND_STATUS_CREATEAFTER = 1;
constexpr int APPEND_STATUS_ADDINZIP = 2;

constexpr uint32_t kZipWriteBufferSize = 16384;

// Per-entry information for zipOpenNewFileInZip3.
struct ZipFileInfo {
    uint32_t second;
    uint32_t minute;
    uint32_t hour;
    uint32_t dayOfMonth;
    uint32_t month; // 0 to 11
    uint32_t year;  // 1980.., or since 1900
    uint32_t dosDate; // used as is when not 0
    uint32_t flag;    // general-purpose bits the entry starts with (kZipFlagUtf8 for UTF-8 names)
    uint32_t internalAttributes;
    uint32_t externalAttributes;
};

// One open archive; created by zipOpen2, freed by zipClose. The central
// directory is kept in memory (one contiguous block) and written by zipClose.
struct ZipWriter {
    ZipFileFuncs fileFuncs;
    void* stream;
    uint8_t* centralDir;
    uint32_t centralDirSize;
    uint32_t centralDirCapacity;
    uint8_t entryOpen;
    // The entry being written.
    z_stream zstream;
    uint8_t deflateStarted;
    uint32_t bufferUsed;
    uint32_t localHeaderPos;
    uint8_t* centralHeader;
    uint32_t centralHeaderSize;
    uint32_t flag;
    uint32_t method;
    uint8_t raw;
    uint8_t buffer[kZipWriteBufferSize];
    uint32_t dosDate;
    uint32_t crc32;
    uint32_t entryBytesWritten;
    uint32_t entryHeaderSize; // local header, name and local extra
    uint32_t uncompressedBytes;
    // The archive.
    uint32_t beginPos;
    uint32_t offsetAdjust; // bytes in front of the archive, not counted in stored offsets
    uint32_t entryCount;
    char* globalComment;
    // Adding to an existing archive: its old directory and end record stay in
    // place, valid, until zipClose has written the new ones behind the new
    // entries; a failed close cuts the file back to `originalSize`. The first
    // in-place edit cuts the old directory out (`staleStart`, `staleLength`).
    uint8_t appendMode;
    uint32_t originalEntryCount;
    uint8_t editedInPlace;
    uint32_t originalSize;
    uint32_t staleStart;
    uint32_t staleLength;
};

// path must be kZipVFileMarker for the VFile table; fileFuncs must not be null.
// globalCommentOut (may be null) receives the archive comment in add mode; it
// stays owned by the writer. Returns a new writer, or null.
ZipWriter* zipOpen2(const char* path, int appendMode, const char** globalCommentOut, const ZipFileFuncs* fileFuncs);

[[nodiscard]] int zipOpenNewFileInZip3(ZipWriter* writer, const char* name, const ZipFileInfo* fileInfo,
                                       const void* localExtra, uint32_t localExtraSize, const void* globalExtra,
                                       uint32_t globalExtraSize, const char* comment, int method, int level, int raw,
                                       int windowBits, int memLevel, int strategy, const char* password,
                                       uint32_t crcForCrypting);
[[nodiscard]] int zipOpenNewFileInZip(ZipWriter* writer, const char* name, const ZipFileInfo* fileInfo,
                                      const void* localExtra, uint32_t localExtraSize, const void* globalExtra,
                                      uint32_t globalExtraSize, const char* comment, int method, int level);
[[nodiscard]] int zipWriteInFileInZip(ZipWriter* writer, const void* data, uint32_t count);
[[nodiscard]] int zipCloseFileInZipRaw(ZipWriter* writer, uint32_t uncompressedSize, uint32_t crc32);
[[nodiscard]] int zipCloseFileInZip(ZipWriter* writer);
// Writes the directory and end record and frees the writer, also on failure.
[[nodiscard]] int zipClose(ZipWriter* writer, const char* comment);

// The DOS date and time word pair for the calendar fields (clamped to 1980..2107).
uint32_t ZipDosDate(const ZipFileInfo& info);

// In-place editing (the writer must be in add mode; an open entry is closed first).
// Removes the entry; a name not in the archive is not an error.
[[nodiscard]] int ZipRemoveEntry(ZipWriter* writer, const char* name);
// Renames the entry; ZIP_PARAMERROR when oldName is missing or newName taken.
[[nodiscard]] int ZipRenameEntryInPlace(ZipWriter* writer, const char* oldName, const char* newName);

// The pieces the editing is built of.
// 1 found (record offset and length in the directory), 0 not found.
int ZipCentralDirFindEntry(ZipWriter* writer, const char* name, uint32_t* recordOffsetOut,
                           uint32_t* recordLengthOut);
[[nodiscard]] int ZipCentralDirInsertSpace(ZipWriter* writer, uint32_t offset, uint32_t count);
[[nodiscard]] int ZipCentralDirRemoveBytes(ZipWriter* writer, uint32_t offset, uint32_t count);
// Adds delta to the stored local header offset of every record whose offset exceeds afterOffset.
[[nodiscard]] int ZipCentralDirAdjustOffsets(ZipWriter* writer, uint32_t afterOffset, int64_t delta);
// Moves count bytes starting at the file's current position by distance.
[[nodiscard]] int ZipFileMoveBytes(ZipWriter* writer, void* stream, int64_t distance, uint32_t count);
[[nodiscard]] int ZipFileInsertSpace(ZipWriter* writer, void* stream, uint32_t offset, uint32_t count);
[[nodiscard]] int ZipFileRemoveBytes(ZipWriter* writer, void* stream, uint32_t offset, uint32_t count);
// 1 found (file offset of the local header, bytes of the whole entry with any
// data descriptor), 0 not found, ZIP_BADZIPFILE when the entry's bytes do not check.
int ZipFindLocalEntry(ZipWriter* writer, const char* name, uint32_t* localOffsetOut, uint32_t* entryLengthOut);
