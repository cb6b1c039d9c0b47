// The Ole* functions: the word processor's face on the compound-file engine.
// One storage (the root) per open file; streams are found among the root's
// direct children by their 8-bit names, read with a cursor, and written whole.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <memory>
#include <vector>

class VFile;
class OleCompound;
class OleVFileIO;
struct OleStreamState;

// One per open compound file; owned by its root storage.
struct OleFileState {
    VFile* file = nullptr;      // borrowed; opened and closed by the engine
    uint32_t writable = 0;      // 0 read-only, 1 read-write
    std::unique_ptr<OleVFileIO> io;
    std::unique_ptr<OleCompound> engine;
    ~OleFileState();
};

// The object callers hold.
struct OleStorageState {
    OleFileState* fileState = nullptr;
    uint32_t entryIndex = 0;
    uint32_t childCount = 0;
    std::vector<uint32_t> children; // valid while childrenLoaded
    bool childrenLoaded = false;
    uint32_t openStreamCount = 0;
    std::vector<OleStreamState*> openStreams; // empty slots are null
};

// One per open stream. After its storage is closed the stream is detached:
// every call but closing answers an error.
struct OleStreamState {
    OleFileState* fileState = nullptr;
    uint32_t entryIndex = 0;
    OleStorageState* storage = nullptr;
    uint32_t startSector = 0;
    uint32_t position = 0;
    uint32_t cursorSector = 0;
    uint32_t size = 0;
};

// A copy of one directory entry, passed by value.
struct OleDirEntry {
    char name[32];    // low bytes of the UTF-16 name, zero-terminated
    uint8_t type;
    uint8_t color;
    uint32_t left, right, child;
    uint32_t start;
    uint32_t size;
    uint32_t index;
    OleStorageState* owner;
};

// What the .docx model keeps: a storage (or null) and a flag word.
struct OleHolder {
    OleStorageState* storage;
    uint32_t flags;
};

// Reading.
bool OleIsCompoundFile(VFile* file);
[[nodiscard]] QelError OleStorageOpen(VFile* file, uint32_t mode, OleStorageState** storageOut);
[[nodiscard]] QelError OleStorageClose(OleStorageState* storage);
[[nodiscard]] QelError OleStorageCloseHolder(OleHolder* holder);
[[nodiscard]] QelError OleStorageFindEntry(OleStorageState* storage, const char* name, OleDirEntry* entryOut);
[[nodiscard]] QelError OleStorageOpenEntryStream(OleStorageState* storage, uint32_t mode, const OleDirEntry* entry,
                                                 OleStreamState** streamOut);
[[nodiscard]] QelError OleStorageOpenStream(OleStorageState* storage, uint32_t mode, const char* name,
                                            OleStreamState** streamOut);
[[nodiscard]] QelError OleStorageOpenStreamForRead(OleStorageState* storage, const char* name,
                                                   OleStreamState** streamOut);
[[nodiscard]] QelError OleStreamRead(OleStreamState* stream, uint32_t count, void* buffer, uint32_t* countOut);
// Note the argument order: origin first.
[[nodiscard]] QelError OleStreamSeek(OleStreamState* stream, uint32_t origin, int32_t offset);
uint32_t OleStreamTell(const OleStreamState* stream);
uint32_t OleStreamGetSize(const OleStreamState* stream);
[[nodiscard]] QelError OleStreamClose(OleStreamState* stream);
[[nodiscard]] QelError OleStreamCloseAndClear(OleStreamState** streamRef);
[[nodiscard]] QelError OleIsEncryptedPackage(VFile* file, uint32_t* flagOut);
// Copies the named stream whole into destination (open, writable) at its position, through the caller's
// buffer of bufferLength bytes. Engine and file errors come back as they were met; after one the
// destination may hold the chunks written before it. A stream shorter than its directory entry claims
// is oleErrUnexpectedEOF.
[[nodiscard]] QelError OleStorageCopyStreamToFile(OleStorageState* storage, VFile* destination, const char* name,
                                                  void* buffer, uint32_t bufferLength);

// The names of the root's direct children, in the order of the sibling tree.
[[nodiscard]] QelError OleStorageListEntries(OleStorageState* storage, std::vector<OleDirEntry>* out);
// Whether the file's directory is damaged (1) or sound (0), and how many entries
// in use its walk left out. The intact streams of a damaged file still open and
// read; adding or deleting streams in it is refused with oleErrCorruptFile.
[[nodiscard]] QelError OleStorageGetDirectoryDamage(OleStorageState* storage, uint32_t* damagedOut,
                                                    uint32_t* entriesLeftOutOut);

// Writing.
[[nodiscard]] QelError OleCreateCompoundFile(VFile* file, OleStorageState** storageOut);
[[nodiscard]] QelError OleStorageAddStreamFromFile(OleStorageState* storage, const char* name, VFile* sourceFile);
[[nodiscard]] QelError OleStorageDeleteStream(OleStorageState* storage, const char* name);
