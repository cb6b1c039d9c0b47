// The series links of every .xls chart after rows or columns were inserted or deleted: each BRAI
// formula moves as a cell formula referring to the same cells moves, rewritten in place. The
// cached values stay until the next refresh from the cells, except those of a link that lost all
// its cells: they go, and the series' count of that kind becomes 1 (one empty point), so that the
// counts match what is cached.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/MemPool.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/XlsChart.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/engine/formula/Formula.h"
#include "workbook/engine/formula/FormulaAdjust.h"
#include "workbook/engine/formula/FormulaBiff.h"
#include "workbook/engine/formula/FormulaNode.h"

// A namespace of its own: the library is built in unity groups.
namespace xls_chart_adjust {
namespace {

constexpr uint16_t kXlsRecSeries = 0x1003, kXlsRecSiIndex = 0x1065;

// A link to one block of cells (the root a range).
bool IsRange(const Formula* formula) {
    const FormulaNode* root = FormulaIsParsed(formula) ? FormulaGetRootNode(formula) : nullptr;
    return root && root->type == kNodeConstant && root->constant.cls == kCellRange && root->constant.range;
}

// The links of the chart substream at position, each adjusted for the change as a formula of the
// holder sheet. A link that cannot be parsed or adjusted ends the chart's adjustment without error.
QelError AdjustChart(XlsDocument* doc, XlsSheet* holder, uint32_t position, const SheetChange* change,
                     uint8_t* record, uint8_t* tokens) {
    BiffStream* stream = doc->stream;
    // Series whose value (bit 0) or category (bit 1) link lost all its cells: their cached values of
    // that kind go, as a cell formula's result would, so that no old value is drawn for them.
    uint8_t gone[256] = {};
    uint32_t series = 0, kind = 1, seriesAt = 0;
    uint16_t seriesLength = 0;
    for (uint32_t at = position;;) {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, at, &type, &length);
        if (e != kQelOk)
            return e;
        if (length > kBiffMaxBody)
            return generalErrUnknownError;
        if (type == kBiffRecEof)
            return kQelOk;
        if (type == kXlsRecSeries) {
            ++series;
            seriesAt = at;
            seriesLength = length;
        } else if (type == kXlsRecSiIndex && length >= 2) {
            uint16_t index = 0;
            if ((e = StreamReadU16(stream, at + 4, &index)) != kQelOk)
                return e;
            kind = index;
        } else if ((type == kBiffRecNumber || type == kBiffRecLabel) && length >= 4 &&
                   (kind == 1 || kind == 2)) {
            uint16_t column = 0;
            if ((e = StreamReadU16(stream, at + 6, &column)) != kQelOk)
                return e;
            if (column < 256 && (gone[column] & (kind == 1 ? 1 : 2))) {
                ExtentStream* extent = BiffGetExtentStream(stream);
                if (!extent)
                    return generalErrUnknownError;
                if ((e = ExtentStreamDelete(extent, at, 4u + length)) != kQelOk)
                    return e;
                if ((e = XlsDocShiftPositions(doc, at + 4 + length, -int32_t(4 + length))) != kQelOk)
                    return e;
                continue;
            }
        }
        if (type != kBiffRecBrai || length < 8) {
            at += 4 + length;
            continue;
        }
        XlsBraiRecord brai{};
        e = XlsReadBraiRecord(stream, record, at, &brai);
        if (e == generalErrUnknownError)
            return kQelOk; // a damaged link: the chart is left as it is
        if (e != kQelOk)
            return e;
        if (brai.rt != 2 || brai.cce == 0) {
            at += 4 + length;
            continue;
        }
        Formula formula{};
        int notComputable = 0;
        e = FormulaFromBiff(DocumentFromXls(doc), SheetFromXls(holder), brai.formula, brai.cce, 0, 0, 0,
                            &doc->formulaScratch, &formula, &notComputable);
        if (e == generalErrMemoryError)
            return e;
        if (e != kQelOk || notComputable || !FormulaIsParsed(&formula) ||
            FormulaCheckAdjustable(&formula) != kQelOk) {
            FormulaFree(&formula, 1);
            return kQelOk;
        }
        SheetChange c = *change;
        c.formulaSheet = c.currentSheet = SheetFromXls(holder);
        c.formulaRow = 0;
        c.formulaColumn = 0;
        const bool wasRange = IsRange(&formula);
        e = FormulaAdjustReferences(&c, &formula, nullptr);
        if (e == kQelOk && wasRange && !IsRange(&formula) && series > 0 && series <= 256 &&
            (brai.id == 1 || brai.id == 2)) {
            gone[series - 1] |= uint8_t(brai.id);
            // The SERIES record (before its links) counts categories at body offset 4 and values
            // at 6; it keeps its length, so nothing behind it moves.
            const uint32_t offset = brai.id == 1 ? 6 : 4;
            if (seriesLength >= offset + 2 &&
                (e = StreamWriteU16(stream, seriesAt + 4 + offset, 1)) != kQelOk) {
                FormulaFree(&formula, 1);
                return e; // a failed write is the edit's failure: the snapshot puts the chart back
            }
        }
        uint32_t tokenLength = 0, totalLength = 0;
        if (e == kQelOk)
            e = FormulaToBiff(DocumentFromXls(doc), tokens, kBiffMaxBody - 8, &tokenLength, &totalLength,
                              nullptr, 0, 0, &formula, kBiffNameFormula, 1);
        FormulaFree(&formula, 1);
        if (e == generalErrMemoryError)
            return e;
        if (e != kQelOk)
            return kQelOk;
        // A link the change leaves alone keeps its bytes.
        if (totalLength == brai.cce && std::memcmp(tokens, brai.formula, totalLength) == 0) {
            at += 4 + length;
            continue;
        }
        brai.cce = uint16_t(totalLength);
        brai.formula = tokens;
        if ((e = XlsWriteBraiRecord(&brai, record, stream, at, XlsDocShiftPositions, doc)) != kQelOk)
            return e;
        at += 4 + 8 + totalLength;
    }
}

} // namespace
} // namespace xls_chart_adjust

QelError XlsChartAdjustForEdit(XlsDocument* doc, const SheetChange* change) {
    using namespace xls_chart_adjust;
    if (!doc || !change)
        return generalErrInvalidParameter;
    bool any = false;
    for (uint32_t s = 0; s < doc->sheetVec.count && !any; ++s)
        any = doc->sheets[s]->type == 2 || doc->sheets[s]->charts.count;
    if (!any)
        return kQelOk;
    auto* buffers = static_cast<uint8_t*>(EngineAlloc(2 * kBiffRecordBufferSize));
    if (!buffers)
        return generalErrMemoryError;
    // All or nothing: a failure part-way puts every chart back as it was.
    XlsDocSnapshot snapshot{};
    QelError e = XlsDocEditBegin(doc, nullptr, &snapshot);
    if (e == kQelOk) {
        for (uint32_t s = 0; s < doc->sheetVec.count && e == kQelOk; ++s) {
            XlsSheet* sheet = doc->sheets[s];
            if (!sheet->bofPosition)
                continue;
            if (sheet->type == 2)
                e = AdjustChart(doc, sheet, sheet->bofPosition, change, buffers,
                                buffers + kBiffRecordBufferSize);
            // Positions are read again for each chart: a rewritten link moves those behind it.
            for (uint32_t c = 0; c < sheet->charts.count && e == kQelOk; ++c)
                e = AdjustChart(doc, sheet, *static_cast<uint32_t*>(ChunkArrayAt(&sheet->charts, c)), change,
                                buffers, buffers + kBiffRecordBufferSize);
        }
        e = XlsDocEditEnd(doc, &snapshot, e);
    }
    EngineFree(buffers);
    return e;
}
