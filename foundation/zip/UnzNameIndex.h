// Additions beside minizip's zip reader for package readers that look parts up by name all the
// time: an index of entry names by hash that unzLocateFile consults before its linear scan, and the
// raw position of an entry's data so that a part can be read in place (stored bytes or raw deflate).
#pragma once

#include "third_party/minizip/unzip.h"

#include <cstdint>

// Case argument for unzLocateFile that ignores ASCII letter case on every host (0, minizip's
// default, is case-sensitive on Linux). Package readers pass it: part names compare without case.
constexpr int kUnzIgnoreCase = 2;

// Names of this many bytes or more are refused by every lookup (UNZ_PARAMERROR).
constexpr uint32_t kUnzMaxNameLength = 256;

struct UnzNameIndexItem {
    uint32_t hash;              // djb2 of the name as stored
    uint32_t directoryPosition; // minizip's pos_in_zip_directory
    uint32_t entryNumber;       // minizip's num_of_file
};

// Kept by the reader (freed by unzClose or UnzFreeNameIndex): items sorted by hash, equal hashes in
// insertion order; grown 20 items at a time.
struct UnzNameIndex {
    uint32_t count;
    UnzNameIndexItem* items; // C heap
};

// djb2 over the bytes of a zero-terminated name: 5381, then hash * 33 + byte, modulo 2^32.
uint32_t UnzNameHash(const char* name);

// Indexes every entry; a later entry of a name already indexed replaces the earlier one. Leaves the
// reader on its first entry. UNZ_OK, also when the index could not be built (the reader then scans);
// UNZ_PARAMERROR without a reader.
[[nodiscard]] int UnzBuildNameIndex(unzFile reader);

// UNZ_OK when an entry of that name (ignoring ASCII case) is indexed; the reader's current entry is
// then that entry. UNZ_END_OF_LIST_OF_FILE when not, UNZ_PARAMERROR for a missing or too long name.
// hashOut and insertIndexOut (both may be null) always get the name's hash and the index at which
// an item for it belongs.
[[nodiscard]] int UnzFindInNameIndex(unzFile reader, const char* name, uint32_t* hashOut,
                                     uint32_t* insertIndexOut);

// Frees the index (the reader keeps working by scanning). UNZ_PARAMERROR without a reader.
int UnzFreeNameIndex(unzFile reader);

// The reader's index, or null (borrowed; for tests and diagnostics).
const UnzNameIndex* UnzGetNameIndex(unzFile reader);

// For the current entry: the file offset of its local header, the header's length with name and
// extra field, and (info may be null) its file information. The data are the compressed-size bytes
// from offset + length. UNZ_PARAMERROR without a reader or current entry, UNZ_ERRNO when a read
// fails, UNZ_BADZIPFILE when the local header disagrees with the directory or the data would run
// into the central directory.
[[nodiscard]] int UnzGetCurrentFileRawInfo(unzFile reader, uint32_t* localHeaderOffset,
                                           uint32_t* localHeaderLength, unz_file_info* info);

// The word processor's name for the same operation.
[[nodiscard]] inline int ZipReaderGetRawEntry(unzFile reader, uint32_t* localHeaderOffset,
                                              uint32_t* localHeaderLength, unz_file_info* info)
{
    return UnzGetCurrentFileRawInfo(reader, localHeaderOffset, localHeaderLength, info);
}
