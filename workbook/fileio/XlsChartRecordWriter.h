// The record writers of .xls charts, shared by the new-chart writer and the in-place editor: each
// appends records to an in-memory buffer; the first failure is kept and later writes do nothing.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsChartRecordIds.h"
#include "wince/WinTypes.h"

struct ChartSpec;
struct RangeRef;
struct Sheet;

namespace xls_chart_write {

using namespace xls_chart_records;

// Little-endian fields of one record body.
struct Body {
    uint8_t bytes[64];
    uint16_t size = 0;
    Body& U8(uint8_t v) {
        bytes[size++] = v;
        return *this;
    }
    Body& U16(uint16_t v) {
        WriteU16LE(bytes + size, v);
        size += 2;
        return *this;
    }
    Body& U32(uint32_t v) {
        WriteU32LE(bytes + size, v);
        size += 4;
        return *this;
    }
    Body& Zeros(uint16_t n) {
        std::memset(bytes + size, 0, n);
        size += n;
        return *this;
    }
};

struct Writer {
    XlsDocument* document;
    const ChartSpec* spec;
    XlsChartBytes* out;
    QelError error;

    void Put(uint16_t type, const uint8_t* body, uint32_t size) {
        if (error != kQelOk)
            return;
        error = XlsChartBytesPut(out, type, body, size);
    }
    void Put(uint16_t type, const Body& body) { Put(type, body.bytes, body.size); }
    void Empty(uint16_t type) { Put(type, nullptr, 0); }
    void U16(uint16_t type, uint16_t value) { Put(type, Body().U16(value)); }
    void Begin() { Empty(kRecBegin); }
    void End() { Empty(kRecEnd); }
};

bool HasText(const WCHAR* text);
void LineFormatTemplate(Writer& w);
void AreaFormatTemplate(Writer& w);
void MarkerFormatTemplate(Writer& w);
void TextTemplate(Writer& w);
void WriteTypeRecord(Writer& w);
void Write3D(Writer& w);
void WriteLineFormat(Writer& w, uint16_t pattern, uint16_t options);
void WriteMarkerFormat(Writer& w, uint16_t kind);
void WriteAxisLine(Writer& w);
void WriteSeriesText(Writer& w, const WCHAR* text);
// Reference type 0 (none), 1 (literal, its text following) or 2 (the cells of range).
void WriteBrai(Writer& w, uint8_t id, uint8_t referenceType, const WCHAR* text, const RangeRef* range);
void WriteText(Writer& w, const WCHAR* text, int32_t target, bool fontX);
uint32_t PointCount(const ChartSpec* spec);
bool HasXLine(const ChartSpec* spec);
// Series block index of count.
void WriteSeries(Writer& w, uint32_t index, uint32_t count);
void WriteAxes(Writer& w);
void WriteChartGroup(Writer& w);
// The NUMBER records of every point and series: mode 1 the x cells, 0 the series' cells.
void WriteSeriesCellsFor(Writer& w, uint32_t mode, uint32_t count);

} // namespace xls_chart_write
