// The charts of an .xls sheet as the document interface asks for them: where a chart's substream
// lies, and the names of a worksheet's embedded charts.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/CellText.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsDocument.h"

// A namespace of its own: the library is built in unity groups.
namespace xls_chart_sheet {
namespace {

constexpr uint16_t kRecText = 0x1025, kRecObjectLink = 0x1027;
constexpr uint8_t kXlsChartSheetType = 2;

// The title of the chart at position: the last SERIESTEXT before the OBJECTLINK of the chart
// title. *found 0 for a chart without one; *title (engine pool) may then stay null.
QelError ReadChartTitle(BiffStream* stream, uint32_t position, uint8_t* buffer, WCHAR** title,
                        uint8_t* found) {
    *title = nullptr;
    *found = 0;
    uint32_t text = 0;
    for (uint32_t at = position;;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, at, &type, &length);
        if (e != kQelOk)
            return e;
        if (length > kBiffMaxBody)
            return generalErrUnknownError;
        if (type == kBiffRecEof)
            return kQelOk;
        if (type == kRecText) {
            // A title linked to a cell has no text of its own: an earlier series name is not it.
            text = 0;
        } else if (type == kBiffRecSeriesText) {
            text = at;
        } else if (type == kRecObjectLink && length >= 2) {
            uint16_t target = 0;
            if ((e = StreamReadU16(stream, at + 4, &target)) != kQelOk)
                return e;
            if (target == 1) {
                *found = 1;
                if (!text)
                    return kQelOk;
                if ((e = BiffReadRecord(stream, text, buffer, kBiffWholeBody)) != kQelOk)
                    return e;
                const uint32_t n = ReadU16LE(buffer + 2);
                const bool wide = n >= 4 && (buffer[7] & 1);
                uint32_t count = n >= 4 ? buffer[6] : 0;
                // The count is bounded by the body.
                const uint32_t room = n >= 4 ? (n - 4) / (wide ? 2 : 1) : 0;
                if (count > room)
                    count = room;
                auto* chars = static_cast<WCHAR*>(EngineAlloc((count + 1) * sizeof(WCHAR)));
                if (!chars)
                    return generalErrMemoryError;
                for (uint32_t i = 0; i < count; ++i)
                    chars[i] = wide ? WCHAR(ReadU16LE(buffer + 8 + 2 * i)) : WCHAR(buffer[8 + i]);
                chars[count] = 0;
                *title = chars;
                return kQelOk;
            }
        }
        at += 4 + length;
    }
}

// The sheet takes the chart's title as its name: characters a sheet name cannot hold dropped, cut
// to 31, numbered when another sheet has it. When nothing usable is left, or the name cannot be
// made, the sheet keeps the name it has: naming never fails a chart that was made.
void TakeTitle(XlsDocument* doc, XlsSheet* sheet, const WCHAR* title) {
    constexpr uint32_t kMax = 31;
    if (!title)
        return;
    WCHAR stem[kMax + 1];
    uint32_t n = 0;
    for (const WCHAR* p = title; *p && n < kMax; ++p) {
        const WCHAR c = *p;
        if (c < 0x20 || c == u'*' || c == u'/' || c == u':' || c == u'?' || c == u'[' || c == u'\\' ||
            c == u']')
            continue;
        if (c == u'\'' && n == 0)
            continue;
        stem[n++] = c;
    }
    while (n > 0 && (stem[n - 1] == u'\'' || stem[n - 1] == u' '))
        --n;
    stem[n] = 0;
    if (n == 0 || SheetNameValidate(stem, int32_t(n), nullptr) != kQelOk)
        return;
    Document* document = DocumentFromXls(doc);
    const Sheet* other = DocumentFindSheet(document, stem, -1);
    if (!other) {
        (void)XlsSheetRename(sheet, stem);
        return;
    }
    if (other == SheetFromXls(sheet))
        return;
    WCHAR* unique = nullptr;
    if (DocumentMakeUniqueSheetName(document, stem, &unique) == kQelOk)
        (void)XlsSheetRename(sheet, unique);
    EngineFree(unique);
}

} // namespace
} // namespace xls_chart_sheet

QelError XlsSheetChartPosition(XlsSheet* sheet, int32_t index, uint32_t* position) {
    using namespace xls_chart_sheet;
    *position = 0;
    if (index == -1 && sheet->type == kXlsChartSheetType) {
        if (!sheet->bofPosition)
            return generalErrUnknownError;
        *position = sheet->bofPosition;
        return kQelOk;
    }
    const uint32_t i = index == -1 ? 0 : uint32_t(index);
    if (index < -1 || i >= sheet->charts.count)
        return generalErrUnknownError;
    *position = *static_cast<uint32_t*>(ChunkArrayAt(&sheet->charts, i));
    return kQelOk;
}

QelError XlsSheetListChartNames(XlsSheet* sheet, ChunkArray* out) {
    using namespace xls_chart_sheet;
    *out = ChunkArray{};
    XlsDocument* doc = sheet->document;
    out->allocator = &doc->host.allocator;
    out->elementSize = sizeof(WCHAR*);
    out->chunkSize = 10;
    out->chunkFactor = 1;
    auto* buffer = static_cast<uint8_t*>(EngineAlloc(kBiffRecordBufferSize));
    if (!buffer)
        return generalErrMemoryError;
    QelError e = kQelOk;
    for (uint32_t i = 0; i < sheet->charts.count && e == kQelOk; ++i) {
        const uint32_t position = *static_cast<uint32_t*>(ChunkArrayAt(&sheet->charts, i));
        WCHAR* name = nullptr;
        uint8_t found = 0;
        e = ReadChartTitle(doc->stream, position, buffer, &name, &found);
        if (e == kQelOk && !found) {
            WCHAR text[32];
            WStrFormat(text, 32, "%s %u", "Chart", i + 1);
            name = WStrDup(text);
        } else if (e == kQelOk && !name) {
            name = WStrDup(u"");
        }
        if (e == kQelOk && !name)
            e = generalErrMemoryError;
        if (e == kQelOk)
            e = ChunkArrayInsertAt(out, out->count, &name);
        if (e != kQelOk)
            EngineFree(name);
    }
    EngineFree(buffer);
    if (e != kQelOk) {
        // Nothing half-made is handed out.
        for (uint32_t k = 0; k < out->count; ++k)
            EngineFree(*static_cast<WCHAR**>(ChunkArrayAt(out, k)));
        ChunkArrayFree(out);
    }
    return e;
}

QelError XlsDocInsertChartSheet(XlsDocument* doc, const ChartSpec* spec, const EngineLocale* locale) {
    using namespace xls_chart_sheet;
    if (!doc || !spec)
        return generalErrInvalidParameter;
    // The chart's records first: everything that reads cells and allocates for them happens before
    // the sheet exists; they go in with the sheet, under its edit.
    XlsChartBytes bytes{};
    QelError e = XlsChartBuild(doc, spec, false, &bytes);
    if (e != kQelOk)
        return e;
    auto fill = [](XlsDocument* document, XlsSheet* sheet, void* user) -> QelError {
        return XlsChartInsert(document, static_cast<const XlsChartBytes*>(user), sheet->bofPosition);
    };
    XlsSheet* sheet = nullptr;
    e = XlsDocInsertSheetFilled(doc, nullptr, 2, locale, fill, &bytes, &sheet);
    XlsChartBytesFree(&bytes);
    // A sheet made is whole, even when only the calculation chain could not be built again.
    if (!sheet)
        return e;
    TakeTitle(doc, sheet, spec->title);
    DocumentSetActiveSheet(DocumentFromXls(doc), SheetFromXls(sheet));
    return e;
}
