// Charts of .xls workbooks: a chart substream read into a ChartModel, and the .xls side of the
// document's chart operations. The .xls back-end keeps no chart in memory: every caller reads the
// substream again from the workbook stream.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"

struct BiffStream;
struct ChartModel;
struct ChartSeries;
struct ChunkArray;
struct EngineHost;
struct XlsDocument;
struct XlsSheet;

// Nesting of BEGIN/END blocks a chart may use; deeper substreams are refused as damaged.
constexpr uint32_t kXlsChartMaxDepth = 64;

// Reads the chart substream whose BOF is at position, up to its first EOF, into model (which it
// initialises over host's allocator). With a document, the series formulas are parsed against
// its sheets and external-sheet table; without one they are left absent. On failure the part read
// stays in the model, which the caller frees with ChartFree.
// 0x073700FF for a record body over 8,224 bytes or blocks nested deeper than kXlsChartMaxDepth;
// sheetErrChartDataTooLarge for a 256th series or a series with more than 32,000 cached values.
[[nodiscard]] QelError XlsChartRead(XlsDocument* document, const EngineHost* host, BiffStream* stream,
                                    uint32_t position, ChartModel* model);

// Parses the formula bytes of a series link (id 0 name, 1 values, 2 categories) into the series'
// slot of that kind; the slot is marked present only when the formula parses and computes. A
// formula that does not parse is not an error; a failed allocation is.
[[nodiscard]] QelError XlsChartReadLinkFormula(XlsDocument* document, XlsSheet* sheet, const uint8_t* formula,
                                               uint32_t length, uint8_t id, ChartSeries* series);

// The stream position of the sheet's chart: index -1 is a chart sheet's own substream (or, on a
// worksheet, its first embedded chart), 0 .. count - 1 an embedded chart. 0x073700FF past them.
[[nodiscard]] QelError XlsSheetChartPosition(XlsSheet* sheet, int32_t index, uint32_t* position);

// The names of the embedded charts of the sheet, in order: each chart's title, or "Chart n" (n
// from 1) for a chart without one. out becomes a ChunkArray of new WCHAR* strings (engine pool).
[[nodiscard]] QelError XlsSheetListChartNames(XlsSheet* sheet, ChunkArray* out);

struct ChartSpec;
struct EngineLocale;

// Chart records built in memory (engine pool), to go into the stream in one insertion.
struct XlsChartBytes {
    uint8_t* data;
    uint32_t size;
    uint32_t capacity;
};
[[nodiscard]] QelError XlsChartBytesPut(XlsChartBytes* bytes, uint16_t type, const uint8_t* body,
                                        uint32_t size);
void XlsChartBytesFree(XlsChartBytes* bytes);

// The records of a new chart built from its description: set-up, series linked to their cells (the
// EXTERNSHEET entries they need are added to the document), texts, axes, chart group, title and the
// cached values from the cells; with writeEof an EOF closes them. sheetErrChartDataTooLarge for
// more than 32,000 points per series or 256 series or more. On failure *out is empty.
[[nodiscard]] QelError XlsChartBuild(XlsDocument* document, const ChartSpec* spec, bool writeEof,
                                     XlsChartBytes* out);
// *eof receives the place of the first EOF record from position (a chart substream's end); a record
// header that cannot be read or a body too long for a record answers its error.
[[nodiscard]] QelError XlsChartFindEof(BiffStream* stream, uint32_t position, uint32_t* eof);
// Inserts the bytes in front of the first EOF from position (a chart substream) and moves the
// document's stored positions behind it by their size, in one report.
[[nodiscard]] QelError XlsChartInsert(XlsDocument* document, const XlsChartBytes* bytes, uint32_t position);
// XlsChartBuild and XlsChartInsert. Callers bracket it with XlsDocEditBegin/End.
[[nodiscard]] QelError XlsChartWrite(XlsDocument* document, const ChartSpec* spec, bool writeEof,
                                     uint32_t position);

// Changes the chart substream at position to the description in place: type and options, 3-D, axes,
// extra lines, titles, and the series' names or (for a new range) their links, counts and cached
// values. Records the description does not concern keep their bytes; only the bytes that differ are
// replaced, under one edit snapshot, so a failure leaves the stream as it was.
[[nodiscard]] QelError XlsChartApplySpec(XlsDocument* document, const ChartSpec* spec, uint32_t position);

// XlsDocInsertSheet with fill called on the new sheet right after its substream was made, under the
// same all-or-nothing edit: a failure of fill takes the sheet out again with everything else.
using XlsSheetFill = QelError (*)(XlsDocument* document, XlsSheet* sheet, void* user);
[[nodiscard]] QelError XlsDocInsertSheetFilled(XlsDocument* document, XlsSheet* before, uint32_t type,
                                               const EngineLocale* locale, XlsSheetFill fill, void* user,
                                               XlsSheet** out);

// A new chart sheet at the end holding the described chart, named after its title where the title
// makes a sheet name, and made active. All or nothing: a failure leaves the stream as it was.
[[nodiscard]] QelError XlsDocInsertChartSheet(XlsDocument* document, const ChartSpec* spec,
                                              const EngineLocale* locale);
