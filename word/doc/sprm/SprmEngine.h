// The sprm engine: takes property modifier lists (grpprl) of Word 97-2003 documents apart and builds
// them. Every operation works on its caller's buffers and keeps no state; lists read from a file are
// outside input, so a sprm whose operand leaves its list ends a scan with wordErrNotWordDocument, and
// every operation that grows a list takes the buffer's capacity and refuses what does not fit.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

namespace scribon {

class ISprmInfoProvider;
class DCharFormat;
class DParaFormat;

constexpr uint32_t kSprmNotFound = 0x7FFF;
constexpr uint32_t kSprmHugePapxLimit = 488;  // a PAPX this long (with its istd) goes to the Data stream
constexpr uint32_t kSprmMaxCells = 64;
constexpr uint32_t kSprmTcSize = 20;
constexpr uint32_t kSprmMaxD612Entries = 22;
constexpr uint16_t kSprmNoListOverride = 2047;

// Opcodes the engine and its callers name.
enum : uint16_t {
    kSprmPIstd = 0x4600,
    kSprmPIstdPermute = 0xC601,
    kSprmPIncLvl = 0x2602,
    kSprmPJc = 0x2403,
    kSprmPJcLogical = 0x2461,
    kSprmPIlvl = 0x260A,
    kSprmPIlfo = 0x460B,
    kSprmPChgTabsPapx = 0xC60D,
    kSprmPChgTabs = 0xC615,
    kSprmPDxaRight = 0x840E,
    kSprmPDxaRightLogical = 0x845D,
    kSprmPDxaLeft = 0x840F,
    kSprmPDxaLeftLogical = 0x845E,
    kSprmPNest = 0x4610,
    kSprmPDxaLeft1 = 0x8411,
    kSprmPDxaLeft1Logical = 0x8460,
    kSprmPDyaLine = 0x6412,
    kSprmPDyaBefore = 0xA413,
    kSprmPDyaAfter = 0xA414,
    kSprmPFInTable = 0x2416,
    kSprmPFTtp = 0x2417,
    kSprmPFInnerTableCell = 0x244B,
    kSprmPFInnerTtp = 0x244C,
    kSprmPDyaBeforeAuto = 0x245B,
    kSprmPDyaAfterAuto = 0x245C,
    kSprmPHugePapx = 0x6646,
    kSprmPTableDepth = 0x6649,
    kSprmPTableProps = 0x646B,
    kSprmCIstd = 0x4A30,
    kSprmCIstdPermute = 0xCA31,
    kSprmCHighlight = 0x2A0C,
    kSprmCHps = 0x4A43,
    kSprmCRgFtc0 = 0x4A4F,
    kSprmCRgFtc2 = 0x4A51,
    kSprmCIdctHint = 0x286F,
    kSprmCFBold = 0x0835,
    kSprmCFItalic = 0x0836,
    kSprmCFStrike = 0x0837,
    kSprmCFSmallCaps = 0x083A,
    kSprmCFCaps = 0x083B,
    kSprmCFDStrike = 0x2A53,
    kSprmCIss = 0x2A48,
    kSprmCKul = 0x2A3E,
    kSprmCIco = 0x2A42,
    kSprmCCv = 0x6870,
    kSprmCShd80 = 0x4866,
    kSprmCShd = 0xCA71,
    kSprmTDxaGapHalf = 0x9602,
    kSprmTTableBorders = 0xD605,
    kSprmTTableBorders80 = 0xD605,
    kSprmTTableBordersFull = 0xD613,
    kSprmTDefTable = 0xD608,
    kSprmTDefTableShd = 0xD609,
    kSprmTDefTableShd3rd = 0xD60C,
    kSprmTDefTableShd2 = 0xD612,
    kSprmTDefTableShd2nd = 0xD616,
    kSprmTTopColor = 0xD61A,
    kSprmTLeftColor = 0xD61B,
    kSprmTBottomColor = 0xD61C,
    kSprmTRightColor = 0xD61D,
    kSprmTSetBrc80 = 0xD620,
    kSprmTInsert = 0x7621,
    kSprmTDelete = 0x5622,
    kSprmTDxaCol = 0x7623,
    kSprmTMerge = 0x5624,
    kSprmTSplit = 0x5625,
    kSprmTSetShd80 = 0x7627,
    kSprmTVertMerge = 0xD62B,
    kSprmTSetShd = 0xD62D,
    kSprmTSetBrc = 0xD62F,
    kSprmTCellPadding = 0xD634,
    kSprmTCellWidth = 0xD635,
};

struct SprmOpcodeFields {
    uint32_t ispmd;
    uint32_t fSpec;
    uint32_t sgc;       // 1 paragraph, 2 character, 3 picture, 4 section, 5 table
    uint32_t spra;
    uint32_t fixedSize; // 0 for a variable operand (spra 6)
};

SprmOpcodeFields DecodeSprm(uint16_t opcode);
bool IsOrderDependentSprm(uint16_t opcode);

// The operand's length; available is what the list holds from operand on (the count bytes of a
// variable operand and the operand itself must fit in it, else wordErrNotWordDocument).
[[nodiscard]] QelError GetOperandLength(uint16_t opcode, const uint8_t* operand, uint32_t available,
                                        uint32_t* lengthOut);
// Opcode and operand of the sprm at sprm, inside available bytes.
[[nodiscard]] QelError GetSprmLength(const uint8_t* sprm, uint32_t available, uint32_t* totalOut);

// position gets kSprmNotFound when the list has no such sprm.
[[nodiscard]] QelError FindSprm(uint16_t opcode, const uint8_t* list, uint32_t length, bool skipIstd,
                                uint32_t* positionOut, uint32_t* operandLengthOut);
// Replaces the first sprm's operand (the rest of the list moves), or appends the sprm.
[[nodiscard]] QelError SetSprm(uint16_t opcode, const uint8_t* operand, uint32_t operandLength, uint8_t* list,
                               uint32_t* length, uint32_t capacity, bool skipIstd);
[[nodiscard]] QelError RemoveSprm(uint16_t opcode, uint8_t* list, uint32_t* length, bool skipIstd, bool all);
// The first 0x4600 after the istd, or 2.
[[nodiscard]] QelError FindStyleSprmPosition(const uint8_t* papx, uint32_t length, uint32_t* positionOut);
// The first 0x4A30 naming styleIndex, or 0.
[[nodiscard]] QelError FindCharacterStyleSprm(const uint8_t* list, uint32_t length, uint16_t styleIndex,
                                              uint32_t* positionOut);
// The last 0x460B and 0x260A of the list; no list (2047, or an index past the document's overrides)
// gives 0 and level 0.
[[nodiscard]] QelError ReadListReference(ISprmInfoProvider* provider, const uint8_t* list, uint32_t length,
                                         bool skipIstd, uint16_t* ilfoOut, uint8_t* ilvlOut);
// Copies 0x2416, 0x244B and 0x6649 in their order; outer drops 0x244B and lowers a depth above 1.
[[nodiscard]] QelError ExtractTableSprms(const uint8_t* list, uint32_t length, bool outer, uint8_t* out,
                                         uint32_t* outLength, uint32_t capacity);

// Grpprls without an istd. Order-dependent additions do not replace the sprms before them: their
// effects add up.
[[nodiscard]] QelError MergeGrpprl(const uint8_t* base, uint32_t baseLength, const uint8_t* additions,
                                   uint32_t additionsLength, uint8_t* out, uint32_t* outLength,
                                   uint32_t capacity, const uint16_t* removals, uint32_t removalCount);
[[nodiscard]] QelError OverlayGrpprl(uint32_t baseLength, const uint8_t* base, uint32_t additionsLength,
                                     const uint8_t* additions, uint32_t* outLength, uint8_t* out,
                                     uint32_t capacity);
// base and out are PAPXs (istd first); the table-editing sprms of additions rewrite the row's 0xD608
// and its per-cell arrays.
[[nodiscard]] QelError ApplyTableOperations(uint32_t baseLength, const uint8_t* base, uint32_t additionsLength,
                                            const uint8_t* additions, uint32_t* outLength, uint8_t* out,
                                            uint32_t capacity);

// A PAPX below 488 bytes (with its istd) is copied; a longer one goes to the Data stream and the output
// becomes the istd (when given) and 0x6646 with the block's offset.
[[nodiscard]] QelError StorePapx(ISprmInfoProvider* provider, bool hasIstd, const uint8_t* papx, uint32_t length,
                                 uint8_t* out, uint32_t* outLength, uint32_t capacity);
// out holds at least 14 bytes.
[[nodiscard]] QelError BuildTableCellPapx(uint32_t depth, uint8_t* out, uint32_t* outLength);
// Positions 0x7FFE: the default margins. out holds at least kSprmRowPapxCapacity bytes.
constexpr uint32_t kSprmRowPapxCapacity = 2048;
[[nodiscard]] QelError BuildTableRowPapx(ISprmInfoProvider* provider, uint32_t depth, uint32_t columns,
                                         int32_t left, int32_t right, uint8_t* out, uint32_t* outLength,
                                         uint32_t capacity);

// A growable byte buffer the row operations resize; it owns its bytes.
struct GrpprlBuffer {
    GrpprlBuffer() = default;
    ~GrpprlBuffer();
    GrpprlBuffer(const GrpprlBuffer&) = delete;
    GrpprlBuffer& operator=(const GrpprlBuffer&) = delete;
    [[nodiscard]] QelError Resize(uint32_t size); // keeps the bytes that stay; wordErrMemoryError
    [[nodiscard]] QelError Assign(const uint8_t* source, uint32_t size);
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
};

struct SprmRowLoad {
    bool huge = false;          // the row's grpprl lies in the Data stream
    uint32_t hugeOffset = 0;
    bool tableProperties = false; // a 0x646B before the row definition
    uint32_t tablePropertiesOffset = 0;
};

// Reads a row's properties: the grpprl (from the Data stream when the PAPX holds only 0x6646) goes to
// grpprl, a second copy to copy, whose TCs take the flags words of cellFlags (cellCount of them, may be
// none).
[[nodiscard]] QelError LoadRowProperties(ISprmInfoProvider* provider, const uint16_t* cellFlags, uint32_t cellCount,
                                         const uint8_t* papx, uint32_t papxLength, GrpprlBuffer* grpprl,
                                         GrpprlBuffer* copy, SprmRowLoad* result);
// Reads the grpprl at offset of the Data stream into both buffers and sets the value of every 0xD62B of
// the copy from its cell's flags (bits 5 and 6).
[[nodiscard]] QelError LoadHugeRowProperties(ISprmInfoProvider* provider, const uint16_t* cellFlags,
                                             uint32_t cellCount, uint32_t offset, GrpprlBuffer* grpprl,
                                             GrpprlBuffer* copy);
// Rewrites the properties of a paragraph copied for a new one so that it starts no vertical merge;
// blocks of the Data stream it points to are rewritten into new blocks (one level: a block pointing
// further is not followed).
[[nodiscard]] QelError ClearVerticalMergeStarts(ISprmInfoProvider* provider, uint32_t length, uint8_t* grpprl,
                                                bool hasIstd, bool keep, bool first);

// Formatting the user applies, as sprms. removals (room for 4) gets the opcodes to take away.
[[nodiscard]] QelError CharFormatToGrpprl(DCharFormat* format, ISprmInfoProvider* provider, uint8_t* out,
                                          uint32_t* outLength, uint32_t capacity, uint16_t* removals,
                                          uint32_t* removalCount);
[[nodiscard]] QelError ParaFormatToGrpprl(DParaFormat* format, uint8_t* out, uint32_t* outLength,
                                          uint32_t capacity, uint16_t* removals, uint32_t* removalCount);

// Reads the u16 length and the grpprl of a Data stream block, both inside the stream
// (wpdmErrHugePapxMissing otherwise).
[[nodiscard]] QelError ReadDataBlock(ISprmInfoProvider* provider, uint32_t offset, GrpprlBuffer* out);

}  // namespace scribon
