// The spreadsheet's compound-file calls: opening a file over the host's stream callbacks, the
// root storage's children, and streams read, written and resized at any position. They are a face
// on the foundation's compound-file engine (sectors, DIFAT growth and bounded walks are the
// engine's); every change is written to the file at once, there is no commit step.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"
#include "workbook/fileio/BiffStream.h"
#include "wince/WinTypes.h"

struct CfbFile;

struct CfbConfig {
    BiffStream file; // read, write, get size, set size, control, user
    EngineAllocator allocator;
    uint32_t create; // 1: write a new empty compound file first
};

struct CfbStorage {
    CfbFile* file;
    uint32_t entry; // 0 for the root
};

struct CfbDirEntry {
    WCHAR name[32]; // zero-terminated
    uint8_t type;   // 0 empty, 1 storage, 2 stream, 5 root
    uint8_t colour;
    uint32_t left;
    uint32_t right;
    uint32_t child;
    uint32_t start;
    uint32_t size;
    uint32_t entry;
};

struct CfbStream {
    CfbFile* file;
    uint32_t entry;
    uint32_t position;
};

// Opens (or with config->create makes) a compound file; *file and *root are null after a failure.
// 0x07370201 for a file that does not start with the signature.
[[nodiscard]] QelError CfbOpen(const CfbConfig* config, CfbFile** file, CfbStorage** root);
void CfbClose(CfbFile* file);
void CfbStorageClose(CfbStorage* storage);
// Child `index` of the storage in the pre-order of its sibling tree; 0x0737027E past the last.
[[nodiscard]] QelError CfbStorageGetChild(CfbStorage* storage, uint32_t index, CfbDirEntry* out);
// 0x07370204 when the entry is no stream, 0x07370003 without an out pointer.
[[nodiscard]] QelError CfbStreamOpen(CfbStorage* storage, const CfbDirEntry* entry, CfbStream** out);
void CfbStreamClose(CfbStream* stream);
// Adds an empty stream named `name` below the storage and opens it (0x07370281 when the name is
// taken, compared by code unit).
[[nodiscard]] QelError CfbCreateStream(CfbStorage* storage, const WCHAR* name, CfbStream** out);
// 0x0737027E when the storage has no stream of that name.
[[nodiscard]] QelError CfbDeleteStream(CfbStorage* storage, const WCHAR* name);

// The BiffStream entries of a stream (user is the CfbStream). A read at or past the end of the
// stream delivers what there is and reports 0x07370104.
uint32_t CfbStreamRead(void* user, void* buffer, uint32_t count, uint64_t position, QelError* error);
uint32_t CfbStreamWrite(void* user, const void* data, uint32_t count, uint64_t position, QelError* error);
uint64_t CfbStreamGetSize(void* user);
QelError CfbStreamSetSize(void* user, uint64_t size);
BiffStream CfbStreamMakeStream(CfbStream* stream);
