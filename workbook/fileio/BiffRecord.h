// BIFF8 record access of the .xls back-end: every reader and writer addresses a record by its
// stream position through the top BiffStream and moves whole records through a record buffer
// (4-byte header, then the body). Also here: the layers below the top stream and their raw
// switches, strings that continue over CONTINUE records and the writer that splits them, a row's
// ROW record through INDEX and DBCELL, two chart text rewriters, a small pointer stack, and a window
// of the stream in memory for walks that read records in order.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "foundation/base/ByteOrder.h"
#include "workbook/base/EngineHost.h"
#include "workbook/fileio/BiffStream.h"
#include "wince/WinTypes.h"

struct ExtentStream;

constexpr uint32_t kBiffMaxBody = 8224;
constexpr uint32_t kBiffRecordBufferSize = kBiffMaxBody + 4;
constexpr uint32_t kBiffWholeBody = 0xFFFF;

// Record types the back-end reads and writes.
enum : uint16_t {
    kBiffRecFormula = 0x0006,
    kBiffRecEof = 0x000A,
    kBiffRecProtect = 0x0012,
    kBiffRecExternSheet = 0x0017,
    kBiffRecName = 0x0018,
    kBiffRecNote = 0x001C,
    kBiffRecSelection = 0x001D,
    kBiffRecDateMode = 0x0022,
    kBiffRecFilePass = 0x002F,
    kBiffRecFont = 0x0031,
    kBiffRecContinue = 0x003C,
    kBiffRecWindow1 = 0x003D,
    kBiffRecPane = 0x0041,
    kBiffRecDefColWidth = 0x0055,
    kBiffRecObj = 0x005D,
    kBiffRecObjProtect = 0x0063,
    kBiffRecColInfo = 0x007D,
    kBiffRecBoundSheet = 0x0085,
    kBiffRecWriteProt = 0x0086,
    kBiffRecPalette = 0x0092,
    kBiffRecStandardWidth = 0x0099,
    kBiffRecMulRk = 0x00BD,
    kBiffRecMulBlank = 0x00BE,
    kBiffRecScenProtect = 0x00DD,
    kBiffRecXf = 0x00E0,
    kBiffRecMsoDrawing = 0x00EC,
    kBiffRecSst = 0x00FC,
    kBiffRecLabelSst = 0x00FD,
    kBiffRecSupBook = 0x01AE,
    kBiffRecTxo = 0x01B6,
    kBiffRecBlank = 0x0201,
    kBiffRecNumber = 0x0203,
    kBiffRecLabel = 0x0204,
    kBiffRecBoolErr = 0x0205,
    kBiffRecFormulaOld = 0x0206,
    kBiffRecString = 0x0207,
    kBiffRecRow = 0x0208,
    kBiffRecIndex = 0x020B,
    kBiffRecArray = 0x0221,
    kBiffRecDefaultRowHeight = 0x0225,
    kBiffRecTable = 0x0236,
    kBiffRecWindow2 = 0x023E,
    kBiffRecRk = 0x027E,
    kBiffRecStyle = 0x0293,
    kBiffRecFormulaBiff4 = 0x0406, // some writers give BIFF8 formulas this older type
    kBiffRecFormat = 0x041E,
    kBiffRecShrFmla = 0x04BC,
    kBiffRecBof = 0x0809,
    kBiffRecFeatHeader = 0x0867,
    kBiffRecSeriesText = 0x100D,
    kBiffRecBrai = 0x1051,
};

// Layers of the stack and raw mode of the decrypting layer.
BiffStream* BiffGetPagedLayer(BiffStream* stream);
BiffStream* BiffGetCryptLayer(BiffStream* stream);
// True when the stack deciphers what it reads: a decrypting layer with a key in force.
bool BiffStreamIsEnciphered(BiffStream* stream);
void BiffSetRawRead(BiffStream* stream, uint32_t on);
void BiffSetRawWrite(BiffStream* stream, uint32_t on);
ExtentStream* BiffGetExtentStream(BiffStream* stream);
// Records an encrypted stream keeps in clear whole (BOF, FILEPASS, INTERFACEHDR, USREXCL, FILELOCK,
// RRDINFO, RRDHEAD): BiffReadRecord and BiffWriteRecord move their bodies raw.
bool BiffRecordIsClear(uint16_t type);

// Records. The outputs are left alone on failure.
[[nodiscard]] QelError BiffReadRecordHeader(BiffStream* stream, uint32_t position, uint16_t* type, uint16_t* length);
// Reads the header and n body bytes (kBiffWholeBody: the whole body) into buffer + 4; the buffer's
// header gets the record's own type and length. A body longer than kBiffMaxBody is refused with
// 0x073700FF before anything is read into the buffer.
[[nodiscard]] QelError BiffReadRecord(BiffStream* stream, uint32_t position, uint8_t* buffer, uint32_t n);
// The same for a record whose header (type, length) the caller has read already.
[[nodiscard]] QelError BiffReadRecordBody(BiffStream* stream, uint32_t position, uint16_t type,
                                          uint16_t length, uint8_t* buffer, uint32_t n);
[[nodiscard]] QelError BiffWriteRecord(BiffStream* stream, uint32_t position, const uint8_t* buffer);
// Replaces the record at position (body oldLength) by the buffer's; a different length cuts and
// inserts in the extent stream and adds the difference to *runningSize.
[[nodiscard]] QelError BiffRewriteRecord(BiffStream* stream, uint32_t position, const uint8_t* buffer,
                                         uint32_t oldLength, uint32_t* runningSize);

// A window of the stream held in memory for a walk that reads records in order (the open's cell
// walk and its shared-string lookups): one large read serves many records, which are then parsed
// where they lie instead of being read field by field through every layer. The window holds bytes
// only while the stream deciphers nothing and the extent layer's content stays as it was when they
// were read; whatever it cannot serve is read through the stream, with the stream's own answer.
struct BiffRecordWindow {
    BiffStream face;   // reads through the window; read-only; control answers the layers below
    BiffStream* lower; // borrowed
    EngineAllocator allocator;
    ExtentStream* extent; // the stack's extent layer, whose stamp tells whether the bytes still hold
    const uint64_t* extentStamp; // that stamp
    BiffStream* crypt;    // the decrypting layer, or null
    uint64_t stamp;
    uint8_t* bytes; // null: every read goes through the stream
    uint32_t capacity;
    uint32_t start;  // stream position of bytes[0]
    uint32_t filled; // bytes held from start
};
constexpr uint32_t kBiffRecordWindowSize = 64 * 1024;
// Sets the window up over stream (which must outlive it); capacity is raised to hold the largest
// record. Without memory, an extent layer or with a deciphering layer, it reads through the stream.
// The window must not move while it is in use (its face points at it).
void BiffRecordWindowOpen(BiffRecordWindow* window, BiffStream* stream, const EngineAllocator* allocator,
                          uint32_t capacity = kBiffRecordWindowSize);
void BiffRecordWindowClose(BiffRecordWindow* window);
// The count bytes at position in the window, reading it anew from position when they are not held;
// null when they cannot be had that way (the caller then reads through the stream).
const uint8_t* BiffRecordWindowFill(BiffRecordWindow* window, uint32_t position, uint32_t count);
inline const uint8_t* BiffRecordWindowPeek(BiffRecordWindow* window, uint32_t position, uint32_t count) {
    // Most records of a walk lie in what the window holds: those cost no call.
    if (window->bytes && *window->extentStamp == window->stamp && position >= window->start &&
        uint64_t(position) + count <= uint64_t(window->start) + window->filled)
        return window->bytes + (position - window->start);
    return BiffRecordWindowFill(window, position, count);
}
// BiffReadRecordHeader through the window.
[[nodiscard]] inline QelError BiffWindowReadHeader(BiffRecordWindow* window, uint32_t position, uint16_t* type,
                                                   uint16_t* length) {
    const uint8_t* header = BiffRecordWindowPeek(window, position, 4);
    if (!header)
        return BiffReadRecordHeader(window->lower, position, type, length);
    if (type)
        *type = uint16_t(ReadU16LE(header));
    if (length)
        *length = uint16_t(ReadU16LE(header + 2));
    return kQelOk;
}
// The record at position whose header the caller has read: *record gets its header and whole body,
// where they lie in the window, or else read into buffer as BiffReadRecordBody does.
[[nodiscard]] inline QelError BiffWindowReadRecord(BiffRecordWindow* window, uint32_t position, uint16_t type,
                                                   uint16_t length, uint8_t* buffer, const uint8_t** record) {
    if (length <= kBiffMaxBody) {
        const uint8_t* bytes = BiffRecordWindowPeek(window, position, 4 + uint32_t(length));
        // The header held must be the one the caller read.
        if (bytes && ReadU16LE(bytes) == type && ReadU16LE(bytes + 2) == length) {
            *record = bytes;
            return kQelOk;
        }
    }
    const QelError e = BiffReadRecordBody(window->lower, position, type, length, buffer, kBiffWholeBody);
    if (e == kQelOk)
        *record = buffer;
    return e;
}

struct XlsRowInfo {
    uint16_t row;
    uint16_t firstColumn;
    uint16_t lastColumn; // one past
    uint16_t height;     // bit 15: default height
    uint16_t options;
    uint16_t xf;
};
// The row's ROW record through the sheet's INDEX and its DBCELLs; a row without one gets height
// 0x8000, options 0x0100 and *notFound 1.
[[nodiscard]] QelError XlsReadRowInfo(BiffStream* stream, uint32_t indexPosition, uint16_t row, XlsRowInfo* out,
                                      uint8_t* notFound);

// The ROW records of the block whose DBCELL is at dbcellPosition: at most its entry count (32 at
// most), from the block's start up to the first record of another type, copied to rows (20 bytes
// each); *start gets the block's start. 0x073700FF when the DBCELL breaks those rules.
constexpr uint16_t kBiffRecDbCell = 0x00D7;
constexpr uint32_t kXlsMaxDbCellEntries = 32;
[[nodiscard]] QelError XlsReadBlockRows(BiffStream* stream, uint32_t dbcellPosition, uint8_t* rows,
                                        uint32_t* count, uint32_t* start);

// A string read from the stream field by field (chart names and texts); it does not follow
// CONTINUE records. position is that of the option byte; text gets count + 1 characters.
[[nodiscard]] QelError BiffReadStringChars(BiffStream* stream, uint32_t position, uint32_t count, WCHAR* text,
                                           uint32_t* totalSize);

// Where the reader of a continued string stands: the next unread byte, the body bytes left in the
// current record, and that record's header position.
struct BiffStringCursor {
    uint32_t position;
    uint32_t left;
    uint32_t recordPosition;
};
struct BiffStringParts {
    WCHAR* text;    // engine pool; null for a string of count 0
    uint32_t runCount;
    uint8_t* runs;  // host allocator
    uint32_t extSize;
    uint8_t* ext;   // host allocator
};
enum : uint32_t {
    kBiffStringShortCount = 0x01,
    kBiffStringKeepText = 0x02,
    kBiffStringKeepRuns = 0x04,
    kBiffStringKeepExt = 0x08,
};
// Reads (or with no keep bit skips) one string at the cursor across CONTINUE records and leaves
// the cursor behind it. 0x073700FF when the string runs into another record or its header does
// not fit; on failure nothing kept survives.
[[nodiscard]] QelError BiffReadContinuedString(const EngineHost* host, BiffStream* stream, BiffStringCursor* cursor,
                                               BiffStringParts* parts, uint32_t options);
void BiffStringPartsFree(const EngineHost* host, BiffStringParts* parts);

struct BiffStringDescriptor {
    const WCHAR* text;
    uint16_t runCount;
    const uint8_t* runs;
    uint32_t extSize;
    const uint8_t* ext;
};
// Appends a string to the record being built in `record` (its length field says how much body it
// has), flushing full records to `output` and/or inserting them into `extent` at *position and
// continuing in CONTINUE records. The record is left unflushed for the caller to go on.
[[nodiscard]] QelError BiffWriteStringSplit(uint8_t* record, BiffStream* output, ExtentStream* extent,
                                            uint32_t* position, uint32_t maxBody, bool shortForm,
                                            const BiffStringDescriptor* string);

// Chart text rewriters. The series text is cut at 255 units, never inside a surrogate pair.
[[nodiscard]] QelError BiffWriteSeriesText(BiffStream* stream, uint32_t position, uint8_t* buffer, const WCHAR* text,
                                           uint32_t* runningSize);
[[nodiscard]] QelError BiffWriteTextLink(BiffStream* stream, uint32_t position, uint8_t* buffer, uint32_t* runningSize);

// The length of an embedded substream from its BOF (of record size bofSize) up to and including
// its EOF; nested substreams are passed over. 0x073700FF when it runs past the stream's end.
[[nodiscard]] QelError XlsSubstreamLength(BiffStream* stream, uint32_t bofPosition, uint32_t bofSize,
                                          uint32_t* length);

struct PtrStack {
    const EngineAllocator* allocator;
    uint32_t count;
    uint32_t* data;
};
[[nodiscard]] QelError PtrStackPush(PtrStack* stack, uint32_t value);
void PtrStackPop(PtrStack* stack);
