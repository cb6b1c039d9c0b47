// The workbook stream of a new .xls workbook: globals of four fonts, the eight currency and
// accounting formats, 21 XFs and six styles, three BOUNDSHEETs, then three empty worksheets. The
// open reads it like any file; the first save writes it into a new compound file.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/WStr.h"
#include "workbook/base/BiffString.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

// Lays out the records of a blank BIFF8 workbook one after another, through a small writer that
// carries the write position and the first error. The globals come first; each sheet entry there
// starts with a zero offset, which is patched when that sheet's own records are about to be
// written. Since the writer does nothing more after an error, records can be issued in a row and
// the error looked at once at the end. The routine for a single sheet can also be called alone and
// reports the size it wrote.
struct NewBookWriter {
    BiffStream* stream;
    // The caller's scratch buffer, where header and body are joined; it must hold the longest body
    // plus 4 bytes.
    uint8_t* record;
    uint32_t position;
    QelError error;

    // The length goes into a 16-bit header field, so a body must stay below 65536 bytes. After a
    // failure each further call returns at once and the first error is kept.
    void Put(uint16_t type, const uint8_t* body, uint32_t length) {
        if (error != kQelOk) return;
        WriteU16LE(record, type);
        WriteU16LE(record + 2, uint16_t(length));
        if (length) memmove(record + 4, body, length);
        error = BiffWriteRecord(stream, position, record);
        // Moves only past a record that was really written; a record without a body, such as EOF,
        // still takes 4 bytes.
        if (error == kQelOk) position += 4 + length;
    }
};

void NewBookBof(uint8_t* body, uint16_t type, uint16_t build, uint32_t history, uint32_t lowest) {
    WriteU16LE(body, 0x0600);
    WriteU16LE(body + 2, type);
    WriteU16LE(body + 4, build);
    WriteU16LE(body + 6, 1997);
    WriteU32LE(body + 8, history);
    WriteU32LE(body + 12, lowest);
}

// The number formats every new workbook carries: index and code.
struct NewBookFormat {
    uint16_t index;
    const char* code;
};
constexpr NewBookFormat kNewBookFormats[8] = {
    {5, "\"$\"#,##0_);(\"$\"#,##0)"},
    {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {42, "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {41, "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {44, "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {43, "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)"},
};

void NewBookGlobalsTemplate(NewBookWriter& w) {
    // One buffer serves all the records below, so each step must set or clear every byte it sends,
    // or bytes of the previous record would leak into the stream.
    uint8_t b[64];
    NewBookBof(b, 5, 10101, 0x000080C1, 0x00000206);
    w.Put(kBiffRecBof, b, 16);
    const uint16_t window1[9] = {480, 45, 15180, 9855, 0x0038, 0, 0, 1, 600};
    for (uint32_t i = 0; i < 9; ++i) WriteU16LE(b + 2 * i, window1[i]);
    w.Put(kBiffRecWindow1, b, 18);
    WriteU16LE(b, 0);
    w.Put(kBiffRecDateMode, b, 2);
    for (int i = 0; i < 4; ++i) {
        memset(b, 0, 21);
        WriteU16LE(b, 200);
        WriteU16LE(b + 4, 0x7FFF);
        WriteU16LE(b + 6, 400);
        b[13] = 0x5D;
        b[14] = 5;
        b[15] = 0;
        memcpy(b + 16, "Arial", 5);
        w.Put(kBiffRecFont, b, 21);
    }
    for (const NewBookFormat& f : kNewBookFormats) {
        // The longest code has 56 characters, which with the 5 bytes in front makes 61 of the 64
        // in b. A longer code needs a larger buffer.
        const uint32_t n = uint32_t(strlen(f.code));
        WriteU16LE(b, f.index);
        WriteU16LE(b + 2, uint16_t(n));
        b[4] = 0;
        memcpy(b + 5, f.code, n);
        w.Put(kBiffRecFormat, b, 5 + n);
    }
    // The order of the XFs matters: the STYLE records below name them by index.
    for (uint32_t i = 0; i < 21; ++i) {
        memset(b, 0, 20);
        uint16_t font = 0, format = 0, protection = 0xFFF5;
        uint8_t used = 0xF4;
        if (i == 0) used = 0;
        else if (i <= 2) font = 1;
        else if (i <= 4) font = 2;
        else if (i == 15) {
            protection = 0x0001;
            used = 0;
        } else if (i >= 16) {
            // Entry i - 16 belongs to XF i, so XF 16 takes format 43 and XF 20 takes format 9,
            // which has no entry in the table above.
            static const uint16_t kFormats[5] = {43, 41, 44, 42, 9};
            font = 1;
            used = 0xF8;
            format = kFormats[i - 16];
        }
        WriteU16LE(b, font);
        WriteU16LE(b + 2, format);
        WriteU16LE(b + 4, protection);
        b[6] = 0x20;
        b[9] = used;
        WriteU16LE(b + 18, 0x20C0);
        w.Put(kBiffRecXf, b, 20);
    }
    static const uint8_t kStyles[6][2] = {{16, 3}, {17, 6}, {18, 4}, {19, 7}, {0, 0}, {20, 5}};
    for (const auto& s : kStyles) {
        // The high bit marks a built-in style and the low bits hold the XF index: the pair {16, 3}
        // gives 0x8010 followed by 3.
        WriteU16LE(b, uint16_t(0x8000 | s[0]));
        b[2] = s[1];
        b[3] = 0xFF;
        w.Put(kBiffRecStyle, b, 4);
    }
}

} // namespace

// Appends one sheet at the given position. The size stays 0 when a write fails or the kind is
// neither 0 nor 2; the two position outputs may be null and are set only for kind 0.
QelError XlsWriteNewSheetStream(const EngineHost* host, BiffStream* stream, uint8_t* record, uint32_t position,
                                uint16_t windowOptions, uint32_t* size, uint32_t* indexPosition,
                                uint32_t* window2Position, uint32_t kind) {
    (void)host;
    *size = 0;
    if (kind != 0 && kind != 2) return kQelOk;
    NewBookWriter w{stream, record, position, kQelOk};
    uint8_t b[32];
    if (kind == 2) {
        NewBookBof(b, 0x0020, 6590, 0x0000C0C9, 0x00000306);
        w.Put(kBiffRecBof, b, 16);
        w.Put(kBiffRecEof, b, 0);
        if (w.error == kQelOk) *size = w.position - position;
        return w.error;
    }
    NewBookBof(b, 0x0010, 10101, 0x000080C1, 0x00000206);
    w.Put(kBiffRecBof, b, 16);
    // Taken before the write, so it names the record's header: 20 bytes after the sheet's start,
    // behind the BOF.
    if (indexPosition) *indexPosition = w.position;
    memset(b, 0, 16);
    // A 16-byte body has no room for block entries, which suits a sheet without rows;
    // XlsNotesStart then counts zero blocks.
    w.Put(kBiffRecIndex, b, 16);
    WriteU16LE(b, 0);
    WriteU16LE(b + 2, 255);
    w.Put(kBiffRecDefaultRowHeight, b, 4);
    WriteU16LE(b, 8);
    w.Put(kBiffRecDefColWidth, b, 2);
    memset(b, 0, 14);
    w.Put(0x0200, b, 14);
    if (window2Position) *window2Position = w.position;
    memset(b, 0, 18);
    WriteU16LE(b, windowOptions);
    WriteU16LE(b + 6, 64);
    w.Put(kBiffRecWindow2, b, 18);
    memset(b, 0, 15);
    b[0] = 3;
    WriteU16LE(b + 7, 1);
    w.Put(kBiffRecSelection, b, 15);
    w.Put(kBiffRecEof, b, 0);
    // For a worksheet this comes to 117 bytes, with WINDOW2 at offset 72.
    if (w.error == kQelOk) *size = w.position - position;
    return w.error;
}

QelError XlsWriteNewWorkbookStream(const EngineHost* host, const EngineLocale* locale, uint8_t* record,
                                   BiffStream* stream) {
    NewBookWriter w{stream, record, 0, kQelOk};
    NewBookGlobalsTemplate(w);
    uint32_t plies[3] = {};
    uint8_t b[8 + 2 * 255];
    for (uint32_t i = 0; i < 3; ++i) {
        static const char16_t* const kNames[3] = {u"Sheet1", u"Sheet2", u"Sheet3"};
        const WCHAR* name = locale && locale->initialSheetNames[i] ? locale->initialSheetNames[i] : kNames[i];
        uint32_t count = WStrLen(name);
        // Keeps the name within b: 6 fixed bytes, 2 for the string's count and flags, and up to
        // 510 for the characters.
        if (count > 255) count = 255;
        WriteU32LE(b, 0);
        b[4] = 0;
        b[5] = 0;
        const uint32_t length = 6 + BiffPutString(b + 6, true, name, count);
        // Remembers where the entry's body begins, because its first four bytes are the sheet
        // offset still to be filled in.
        plies[i] = w.position + 4;
        w.Put(kBiffRecBoundSheet, b, length);
    }
    WriteU16LE(b, 1);
    WriteU16LE(b + 2, 1);
    w.Put(0x008C, b, 4);
    memset(b, 0, 8);
    w.Put(kBiffRecSst, b, 8);
    WriteU16LE(b, 8);
    w.Put(0x00FF, b, 2);
    w.Put(kBiffRecEof, b, 0);
    for (uint32_t i = 0; i < 3 && w.error == kQelOk; ++i) {
        // The sheet's BOF lands at the current position, so this is the first moment its offset is
        // known.
        if ((w.error = StreamWriteU32(stream, plies[i], w.position)) != kQelOk) break;
        uint32_t size = 0;
        w.error = XlsWriteNewSheetStream(host, stream, record, w.position, i == 0 ? 0x06B6 : 0x00B6, &size, nullptr,
                                         nullptr, 0);
        // The sheet routine works with a writer of its own, so this one has to be moved on by hand
        // for the next sheet to follow directly.
        w.position += size;
    }
    return w.error;
}
