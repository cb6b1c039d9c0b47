// The record writers of .xls charts, shared by the new-chart writer and the in-place editor: each
// appends records to an in-memory buffer; the first failure is kept and later writes do nothing.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "sheet/fileio/XlsChart.h"
#include "wince/WinTypes.h"

struct ChartSpec;
struct RangeRef;
struct Sheet;

namespace xls_chart_write {

enum : uint16_t {
    kRecHeader = 0x0014,
    kRecFooter = 0x0015,
    kRecPrintSize = 0x0033,
    kRecHCenter = 0x0083,
    kRecVCenter = 0x0084,
    kRecScl = 0x00A0,
    kRecSetup = 0x00A1,
    kRecUnits = 0x1001,
    kRecChart = 0x1002,
    kRecSeries = 0x1003,
    kRecDataFormat = 0x1006,
    kRecLineFormat = 0x1007,
    kRecMarkerFormat = 0x1009,
    kRecAreaFormat = 0x100A,
    kRecPieFormat = 0x100B,
    kRecChartFormat = 0x1014,
    kRecLegend = 0x1015,
    kRecBar = 0x1017,
    kRecLine = 0x1018,
    kRecPie = 0x1019,
    kRecArea = 0x101A,
    kRecScatter = 0x101B,
    kRecChartLine = 0x101C,
    kRecAxis = 0x101D,
    kRecTick = 0x101E,
    kRecValueRange = 0x101F,
    kRecCatSerRange = 0x1020,
    kRecAxisLineFormat = 0x1021,
    kRecDefaultText = 0x1024,
    kRecText = 0x1025,
    kRecFontX = 0x1026,
    kRecObjectLink = 0x1027,
    kRecFrame = 0x1032,
    kRecBegin = 0x1033,
    kRecEnd = 0x1034,
    kRecPlotArea = 0x1035,
    kRecChart3D = 0x103A,
    kRecDropBar = 0x103D,
    kRecAxisParent = 0x1041,
    kRecShtProps = 0x1044,
    kRecSerToCrt = 0x1045,
    kRecAxesUsed = 0x1046,
    kRecSerFmt = 0x105D,
    kRecBarShape = 0x105F,
    kRecAxcExt = 0x1062,
    kRecPlotGrowth = 0x1064,
    kRecSiIndex = 0x1065,
};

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
