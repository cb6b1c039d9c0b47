// The chart part writer of the save: which chart a part holds, and the texts and formulas every
// kind of write shares.
#include "workbook/fileio/chartparts/ChartPartWrite.h"

#include <cstring>
#include <string>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/engine/charts/ChartData.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XlsxSave.h"
#include "workbook/engine/formula/Formula.h"
#include "workbook/engine/formula/FormulaText.h"

// Turns a chart of the model into its part in the saved package. ChartPartWrite finds the sheet
// entry for the requested part and picks one of three ways: copy the old part, write a new one
// from the model, or update the old one through ChartPartUpdate. Finished bytes gather in the
// writer's buffer and are then flushed to the zip. The formula and text helpers are shared with
// the update, so both print a formula alike, which its comparisons of old and new text rely on.
QelError ChartFormulaPartText(MemSheet* sheet, const Formula* formula, std::string* out) {
    out->clear();
    if (formula->flags & kFormulaIsText) {
        const WCHAR* text = formula->text ? formula->text : u"";
        // The part holds formulas without the leading equals sign, so it is dropped here and for
        // the printed form below.
        if (text[0] == u'=') ++text;
        *out = XlsxUtf8(reinterpret_cast<const char16_t*>(text), WStrLen(text));
        return kQelOk;
    }
    WCHAR* text = nullptr;
    QelError e = FormulaToText(sheet, 0, 0, formula, &text, nullptr);
    if (e != kQelOk) return e;
    if (!text) return generalErrMemoryError;
    const WCHAR* body = text[0] == u'=' ? text + 1 : text;
    *out = XlsxUtf8(reinterpret_cast<const char16_t*>(body), WStrLen(body));
    // The body may start one character into the string, so the pointer to free is text and never
    // body.
    EngineFree(text);
    return kQelOk;
}

namespace {

QelError ChartWriteAppend(ByteBuf* out, const char* text) { return ByteBufAppend(out, text); }

QelError ChartWriteEscaped(ByteBuf* out, const WCHAR* text) {
    const std::string utf8 = XlsxUtf8(reinterpret_cast<const char16_t*>(text ? text : u""), text ? WStrLen(text) : 0);
    return XlsxAppendEscaped(out, utf8, false);
}

} // namespace

// Writes one of three forms: a reference when there is a formula, rich text for a title without
// one, or a plain c:v for other texts. With neither text nor formula it writes nothing at all. An
// error can leave an open element in the output, so the caller has to cut the buffer back, as
// ChartPartUpdate and ChartPartWrite do.
QelError ChartWriteText(ByteBuf* out, MemSheet* sheet, const ChartText* text, const Formula* formula, bool title) {
    const bool hasText = text->text && text->text[0];
    if (!hasText && !formula) return kQelOk;
    QelError e = kQelOk;
    if (title) e = ChartWriteAppend(out, "<c:title>");
    if (e == kQelOk && formula) {
        std::string f;
        if ((e = ChartFormulaPartText(sheet, formula, &f)) != kQelOk) return e;
        e = ChartWriteAppend(out, "<c:tx><c:strRef><c:f>");
        if (e == kQelOk) e = XlsxAppendEscaped(out, f, false);
        if (e == kQelOk) e = ChartWriteAppend(out, "</c:f>");
        // The cached text lets a reader show the title without working out the reference. A
        // formula held only as text is written without a cache.
        if (e == kQelOk && !(formula->flags & kFormulaIsText)) {
            e = ChartWriteAppend(out, "<c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>");
            if (e == kQelOk) e = ChartWriteEscaped(out, text->text);
            if (e == kQelOk) e = ChartWriteAppend(out, "</c:v></c:pt></c:strCache>");
        }
        if (e == kQelOk) e = ChartWriteAppend(out, "</c:strRef></c:tx>");
    } else if (e == kQelOk && title) {
        // One paragraph per line: that is how a title of several lines is held.
        e = ChartWriteAppend(out, "<c:tx><c:rich><a:bodyPr/><a:lstStyle/>");
        // Not null here, because without a formula the check at the top let only a non-empty text
        // through.
        const WCHAR* line = text->text;
        // The paragraph is written before the end is tested, so the last line is not lost. Sales,
        // line feed, 2024 gives two paragraphs, and a line feed at the very end gives an empty
        // last one.
        while (e == kQelOk) {
            const WCHAR* stop = line;
            while (*stop && *stop != u'\n') ++stop;
            e = ChartWriteAppend(out, "<a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:rPr lang=\"en-US\"/><a:t>");
            if (e == kQelOk) {
                const std::string utf8 = XlsxUtf8(reinterpret_cast<const char16_t*>(line), size_t(stop - line));
                e = XlsxAppendEscaped(out, utf8, false);
            }
            if (e == kQelOk) e = ChartWriteAppend(out, "</a:t></a:r></a:p>");
            if (!*stop) break;
            line = stop + 1;
        }
        if (e == kQelOk) e = ChartWriteAppend(out, "</c:rich></c:tx>");
    } else if (e == kQelOk) {
        e = ChartWriteAppend(out, "<c:tx><c:v>");
        if (e == kQelOk) e = ChartWriteEscaped(out, text->text);
        if (e == kQelOk) e = ChartWriteAppend(out, "</c:v></c:tx>");
    }
    if (e == kQelOk && title) e = ChartWriteAppend(out, "<c:layout/><c:overlay val=\"0\"/></c:title>");
    return e;
}

namespace {

// The whole old part in memory: the update copies unchanged bytes from it as they stand.
QelError ChartWriteReadOldPart(XlsxPackage* old, const char* name, ByteBuf* bytes) {
    uint32_t position = 0;
    for (;;) {
        // Room is made before each read, because the data goes straight behind the bytes already
        // held.
        if (QelError e = ByteBufReserve(bytes, 65536 + 1)) return e;
        QelError error = kQelOk;
        const uint32_t got = XlsxPackageReadPart(old, name, bytes->data + bytes->length, 65536, position, &error);
        // An error counts only on a short read, and reaching the end of the part is not one.
        if (got < 65536 && error != kQelOk && error != vfileErrEOF) return error;
        bytes->length += got;
        position += got;
        // A short read marks the end. A part of 100000 bytes arrives as 65536 and 34464, while one
        // of exactly 65536 needs a second read that returns 0.
        if (got < 65536) return kQelOk;
    }
}

// The entry together with the sheet that holds it, which is needed to load the chart and print its
// formulas. Both are null when nothing matched.
struct ChartWriteFound {
    MemSheet* sheet = nullptr;
    SheetChartEntry* entry = nullptr;
};

ChartWriteFound ChartWriteFindEntry(Workbook* book, uint32_t chartId, const char* name) {
    // Every sheet the writer writes, very hidden ones included.
    for (uint32_t s = 0; book && s < WorkbookGetSheetCount(book); ++s) {
        MemSheet* sheet = WorkbookGetSheet(book, s);
        for (uint32_t c = 0; sheet && c < sheet->charts.count; ++c) {
            auto* entry = static_cast<SheetChartEntry*>(ChunkArrayAt(&sheet->charts, c));
            // A number of 0 means that none was given, and the part's path decides instead. The
            // two ways are never mixed, so a wrong number does not fall back to the path.
            const bool byNumber = chartId != 0 && entry->number == chartId;
            const bool byName = chartId == 0 && entry->partPath && name && std::strcmp(entry->partPath, name) == 0;
            if (byNumber || byName) return {sheet, entry};
        }
    }
    return {};
}

} // namespace

QelError ChartPartWrite(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    if (!writer->book || WorkbookGetSheetCount(writer->book) == 0) return generalErrUnknownError;
    const ChartWriteFound found = ChartWriteFindEntry(writer->book, writer->chartId, name);
    // An old part that no sheet entry claims is copied as it is, but only when it was asked for by
    // path. A chart number without an entry is an error.
    if (!found.entry) return old && writer->chartId == 0 ? XlsxCopyPart(writer, old, name) : generalErrUnknownError;
    SheetChartEntry* entry = found.entry;
    const bool created = entry->changeState == kChartCreated;
    // A chart the program does not draw keeps its part as it stands.
    if (!created && (entry->kind != 0 || !old)) {
        if (!old) return generalErrUnknownError;
        return XlsxCopyPart(writer, old, name);
    }
    ChartModel* model = nullptr;
    QelError e = MemSheetLoadChart(found.sheet, entry, &model);
    // Running out of memory says nothing about the part, so the save fails here. Falling through
    // would copy the old part and quietly lose the chart's changes.
    if (e == generalErrMemoryError) return e;
    if (e != kQelOk || !model) {
        // A part the reader refuses (counts beyond the limits, a damaged part) is kept as it is.
        if (created || !old) return e != kQelOk ? e : generalErrUnknownError;
        return XlsxCopyPart(writer, old, name);
    }
    ByteBuf* out = &writer->out;
    if (created) {
        e = ChartPartWriteNew(model, found.sheet, WorkbookGetDate1904(writer->book) != 0, out);
    } else {
        // The value lists must follow the cells before the update runs, since it compares the
        // cached points with those lists.
        if ((e = ChartRefreshFromCells(writer->document, model)) != kQelOk) return e;
        ByteBuf bytes{};
        e = ChartWriteReadOldPart(old, name, &bytes);
        // A chart changed in the program has its c:chart rewritten by ChartPartRewriteChart. Any
        // other has only its texts, formulas and caches compared.
        if (e == kQelOk)
            e = ChartPartUpdate(bytes.data, bytes.length, model, found.sheet, entry->changeState == kChartChanged, out);
        // The old bytes must live until the update returns, as unchanged ranges are copied from
        // them. They are freed on failure too.
        ByteBufFree(&bytes);
    }
    if (e == kQelOk) e = XmlFlushToZip(writer->zip, out);
    if (e != kQelOk) {
        // Drops what is left of the failed part, so that it cannot run into whatever the writer
        // puts in the buffer next.
        out->length = 0;
        return e;
    }
    // The state goes back to unchanged only once the document reads the package written (a save
    // that fails later, or one into another file, leaves the chart as it was).
    writer->writtenCharts.emplace_back(entry, name);
    return kQelOk;
}
