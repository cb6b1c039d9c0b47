// The serialiser that writes blocks of cells (values, formulas and their nodes) to the swap file
// when memory runs short and reads them back, through 30000-byte buffers, little-endian. Links to
// sheets, defined names and shared formulas are written as ids that the owner's resolver gives,
// never as memory addresses.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/base/EngineHost.h"

struct Cell;

constexpr uint32_t kCellSwapBufferSize = 30000;

enum CellSwapLinkKind : int { kSwapLinkSheet = 0, kSwapLinkName = 1, kSwapLinkShared = 2 };

// Turns the workbook's records into stable ids and back. An id of 0xFFFFFFFF (write) or a null
// record (read) refuses the link.
struct CellSwapLinks {
    void* context;
    uint32_t (*toId)(void* context, int kind, const void* record);
    void* (*fromId)(void* context, int kind, uint32_t id);
};

// A shared formula's id: the sheet's position, which of the sheet's tables holds it (0 or 1) and
// its place in that table. 0xFFFFFFFF when the figures do not fit (the link is then refused).
constexpr uint32_t kSwapSharedIndexBits = 20;
constexpr uint32_t kSwapSharedMostSheets = (1u << (32 - kSwapSharedIndexBits - 1)) - 1;
inline uint32_t CellSwapSharedId(uint32_t sheet, uint32_t table, uint32_t index) {
    if (sheet >= kSwapSharedMostSheets || table > 1 || index >= (1u << kSwapSharedIndexBits)) return 0xFFFFFFFF;
    return sheet << (kSwapSharedIndexBits + 1) | table << kSwapSharedIndexBits | index;
}
inline void CellSwapSplitSharedId(uint32_t id, uint32_t* sheet, uint32_t* table, uint32_t* index) {
    *sheet = id >> (kSwapSharedIndexBits + 1);
    *table = (id >> kSwapSharedIndexBits) & 1;
    *index = id & ((1u << kSwapSharedIndexBits) - 1);
}

struct CellSwap {
    uint8_t readBuffer[kCellSwapBufferSize];
    uint32_t readValid;
    uint32_t readPosition;
    uint64_t readOffset;
    uint32_t readLimit; // 0 = none; caps the next fill
    uint8_t writeBuffer[kCellSwapBufferSize];
    uint32_t writeFill;
    uint64_t writeOffset;
    EngineFileIo io;
    CellSwapLinks links;
    uint64_t fileEnd; // where the next new block record goes
};

// generalErrUnknownError when ReadAt, WriteAt or SetSize is missing; the file is cut to 0 bytes.
[[nodiscard]] QelError CellSwapCreate(const EngineFileIo* io, const CellSwapLinks* links, CellSwap** out);
// Cuts the file to 0 bytes, frees the swap and clears the reference.
void CellSwapDestroy(CellSwap** swap);
// Writes a block record of count cells; *slot is -1 for a block never written and receives the
// record's offset (moved to the file end when the record grew).
[[nodiscard]] QelError CellSwapWriteBlock(CellSwap* swap, int64_t* slot, const Cell* cells, uint32_t count);
// Reads the block record at slot into count cells (values allocated; dead slots get pin count 0).
// On failure the cells hold nothing that needs freeing.
[[nodiscard]] QelError CellSwapReadBlock(CellSwap* swap, int64_t slot, Cell* cells, uint32_t count);
