// The eight-operation file table through which the zip writer, the in-place
// editing and the minizip reader reach an archive, the table that works on a
// VFile, and the adapter that hands the same table to minizip's reader.
#pragma once

#include "foundation/ErrorCodes.h"
#include "third_party/minizip/unzip.h"

#include <cstdint>

class VFile;
struct zlib_filefunc_def_s;

// Open modes (minizip's bits).
constexpr int kZipFileModeRead = 1;
constexpr int kZipFileModeWrite = 2;
constexpr int kZipFileModeExisting = 4;
constexpr int kZipFileModeCreate = 8;

// Seek origins.
constexpr int kZipSeekSet = 0;
constexpr int kZipSeekCur = 1;
constexpr int kZipSeekEnd = 2;

// The name the VFile table accepts: "vfile:" and the byte 0x80. The real file
// is the one in the table's context.
constexpr const char kZipVFileMarker[] = "vfile:\x80";

struct ZipFileFuncs {
    // Returns the stream, or null.
    void* (*open)(void* context, const char* name, int mode);
    // Count operations return the bytes done.
    uint32_t (*read)(void* context, void* stream, void* buffer, uint32_t count);
    uint32_t (*write)(void* context, void* stream, const void* buffer, uint32_t count);
    // The position, or -1.
    long (*tell)(void* context, void* stream);
    // 0 or -1; offset is signed for kZipSeekCur and kZipSeekEnd.
    long (*seek)(void* context, void* stream, long offset, int origin);
    int (*close)(void* context, void* stream);
    // The last error (0 when none).
    int (*testError)(void* context, void* stream);
    // Sets the file's size, cutting or extending; 0 or -1.
    int (*truncate)(void* context, void* stream, uint32_t size);
    void* context;
};

// The VFile table's context: borrows the caller's VFile; keeps the last error
// of a file operation (a VFile code, or -1).
struct ZipVFileContext {
    VFile* file;
    int64_t lastError;
};

// Fills the eight operations for `context` (which must outlive every use of the table).
void ZipFileFuncsInitForVFile(ZipFileFuncs* table, ZipVFileContext* context);

// Fills minizip's 32-bit file table so that unzOpen2 reads through `table`
// (borrowed: it must outlive the minizip handle). `out` is a zlib_filefunc_def.
void ZipFileFuncsFillMinizip(const ZipFileFuncs* table, zlib_filefunc_def_s* out);

// Opens minizip's reader on the archive `table` reaches by kZipVFileMarker
// (borrowed: it must outlive the handle). Null when the archive does not open.
unzFile ZipOpenReader(const ZipFileFuncs* table);

// Opens minizip's reader on `file`: points `context` at the file with no error
// yet and fills `table` with the VFile operations (both borrowed for the
// handle's life). Null when the archive does not open; context->lastError
// then holds the last file error met (0 or vfileErrEOF: the file read, but
// its bytes are no zip).
unzFile ZipOpenVFileReader(VFile* file, ZipVFileContext* context, ZipFileFuncs* table);

// General-purpose flag bits that mark a UTF-8 entry name: bit 11 is the
// standard's; bit 10 is what older versions of this suite wrote, still read as UTF-8.
constexpr uint32_t kZipFlagUtf8 = 0x0800;
constexpr uint32_t kZipFlagUtf8Legacy = 0x0400;
inline bool ZipNameIsUtf8(uint32_t flag) { return (flag & (kZipFlagUtf8 | kZipFlagUtf8Legacy)) != 0; }
