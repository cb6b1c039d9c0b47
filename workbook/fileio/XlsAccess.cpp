// Cell lookup on an .xls sheet with the resolution of its format (number format, font, colours,
// alignment, protection, fill), the BIFF colour indexes, and the shared strings read on demand
// from the SST with a bounded table of checkpoints.
#include <cstring>

#include "foundation/base/ByteOrder.h"
#include "workbook/engine/CellInfo.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/NumberFormat.h"
#include "workbook/fileio/XlsDocument.h"

namespace {

// Values are 0xRRGGBB, the form XlsRgb takes apart. These eight are also the first eight entries
// of the default palette, but a document's own palette cannot change them.
constexpr uint32_t kXlsFixedColours[8] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                          0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};
// The default palette of indexes 8 to 63, as XlsOpen installs it.
constexpr uint32_t kXlsDefaultColours[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// The first byte is fixed at 255, followed by red, green and blue: 0x993366 gives 255, 0x99, 0x33,
// 0x66.
CellColor XlsRgb(uint32_t c) { return CellColor{{255, uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}}; }

// Null for an index past the table. Files can hold such indexes, so callers must choose a fallback
// or an error.
const XlsXf* XlsXfAt(const XlsDocument* doc, uint32_t index) {
    return index < doc->xfVec.count ? &doc->xfs[index] : nullptr;
}

} // namespace

void XlsDocResolveColor(const CellColor* palette, uint32_t count, uint32_t index, CellColor* out) {
    // Indexes 64 and 65 are tested before the palette, so that a long palette cannot take them
    // over. Without a palette, index 10 gives default entry 2, red. A palette that is too short
    // gives black and not the default entry.
    if (index == 64) *out = XlsRgb(0x000000);
    else if (index == 65) *out = XlsRgb(0xFFFFFF);
    else if (index < 8) *out = XlsRgb(kXlsFixedColours[index]);
    else if (palette && index - 8 < count) *out = palette[index - 8];
    else if (!palette && index - 8 < 56) *out = XlsRgb(kXlsDefaultColours[index - 8]);
    else *out = XlsRgb(0x000000);
}

const WCHAR* XlsDocGetNumberFormatCode(const XlsDocument* doc, uint32_t id, const EngineLocale* locale) {
    // The document's own formats come first and can thus replace a built-in id; among duplicates
    // the first wins. Null means an id of 50 or above that the document does not define, or
    // whatever the built-in lookup answers.
    for (uint32_t i = 0; i < doc->formatVec.count; ++i)
        if (doc->formats[i].index == id) return doc->formats[i].code ? doc->formats[i].code : u"";
    return id < 50 ? NumberFormatGetBuiltinCode(int(id), locale) : nullptr;
}

// Copies the packed fields undecoded. The member named pattern receives the fill colour indexes,
// while the fill pattern itself sits in the top six bits of border[1]. An index past the table
// leaves out untouched.
QelError XlsDocGetXfInfo(const XlsDocument* doc, uint32_t index, XfInfo* out) {
    const XlsXf* xf = XlsXfAt(doc, index);
    if (!xf) return generalErrUnknownError;
    out->fontIndex = xf->font;
    out->numberFormatId = xf->format;
    out->flags = xf->protection;
    out->alignment = xf->alignment;
    out->rotation = xf->rotation;
    out->spare = xf->indent;
    out->attributes = xf->used;
    out->border[0] = xf->border[0];
    out->border[1] = xf->border[1];
    out->pattern = xf->fillColour;
    return kQelOk;
}

// Compares pointers, so only a sheet object held by this document is found.
int32_t XlsDocSheetIndex(const XlsDocument* doc, const XlsSheet* sheet) {
    for (uint32_t i = 0; i < doc->sheetVec.count; ++i)
        if (doc->sheets[i] == sheet) return int32_t(i);
    return -1;
}

// The row's format wins over the column's, and XF 15 is the last resort. A row record counts only
// when its option bit 0x0080 is set; a failed read is not reported and falls through to the
// column.
uint16_t XlsSheetDefaultXf(XlsSheet* sheet, uint32_t column, uint32_t row) {
    // Row numbers are passed on as 16 bits, so row 65,536 would otherwise be looked up as row 0.
    if (sheet->indexPosition && row <= 0xFFFF) {
        XlsRowInfo info;
        uint8_t notFound = 1;
        if (XlsReadRowInfo(sheet->document->stream, sheet->indexPosition, uint16_t(row), &info, &notFound) == kQelOk &&
            !notFound && (info.options & 0x0080))
            return info.xf & 0x0FFF;
    }
    if (column < 256 && sheet->columns[column].present) return sheet->columns[column].xf;
    return 15;
}

// Fills only the groups that info->flags asks for. On an error, the groups handled earlier have
// already been written. The font and code pointers may lead into the document's tables and must
// not outlive them.
QelError XlsDocFillCellFormat(XlsDocument* doc, CellInfo* info, const XlsXf* xf, uint16_t index,
                              const EngineLocale* locale) {
    if (info->flags & kCellInfoNumberFormat) {
        uint16_t id = xf->format;
        const WCHAR* code = XlsDocGetNumberFormatCode(doc, id, locale);
        if (!code) {
            // The id is reset together with the code, so that the index and the text reported
            // always belong together.
            id = 0;
            code = XlsDocGetNumberFormatCode(doc, 0, locale);
        }
        info->numberFormatIndex = id;
        info->numberFormatCode = code ? code : u"General";
    }
    if (info->flags & kCellInfoFont) {
        // Bit 0x08 says that the XF carries its own font. Otherwise the first font is used, with
        // colour index 0x7FFF, which lies beyond any palette of ordinary size and so resolves to
        // black.
        if (xf->used & 0x08) {
            const uint32_t font = XlsFontTablePosition(xf->font);
            if (font >= doc->fontVec.count) return generalErrUnknownError;
            info->font = &doc->fonts[font].cell;
            XlsDocResolveColor(doc->palette, doc->paletteCount, doc->fonts[font].cell.colorIndex, &info->fontColor);
        } else {
            info->font = doc->fontVec.count ? &doc->fonts[0].cell : nullptr;
            XlsDocResolveColor(doc->palette, doc->paletteCount, 0x7FFF, &info->fontColor);
        }
    }
    // A border[1] of 0x48000000 gives pattern 18. Without bit 0x40 the XF has no fill of its own
    // and the pattern is 0.
    const uint8_t pattern = (xf->used & 0x40) ? uint8_t((xf->border[1] >> 26) & 0x3F) : 0; // six bits: 17, 18 are the fine greys
    if (info->flags & kCellInfoXf) {
        info->xf = index;
        info->horizontal = xf->alignment;
        info->displayFlags = xf->protection;
        info->filled = pattern;
    }
    if (info->flags & kCellInfoFill) {
        CellColor patternColour, fillColour;
        if (!(xf->used & 0x40)) {
            XlsDocResolveColor(doc->palette, doc->paletteCount, 64, &patternColour);
            XlsDocResolveColor(doc->palette, doc->paletteCount, 65, &fillColour);
        } else {
            CellColor fore, back;
            // Two 7-bit indexes are packed together: 0x208A holds 10 in the low bits and 65 above
            // them.
            XlsDocResolveColor(doc->palette, doc->paletteCount, xf->fillColour & 0x7F, &fore);
            XlsDocResolveColor(doc->palette, doc->paletteCount, (xf->fillColour >> 7) & 0x7F, &back);
            // A solid fill (pattern 1) shows its foreground colour over the whole cell, so the two
            // are swapped: with 0x208A and no palette, fillBackground becomes red and
            // fillForeground white.
            fillColour = pattern == 1 ? fore : back;
            patternColour = pattern == 1 ? back : fore;
        }
        info->fillForeground = patternColour;
        info->fillBackground = fillColour;
    }
    return kQelOk;
}

QelError XlsSheetLookupCell(XlsSheet* sheet, uint32_t column, uint32_t row, CellInfo* info,
                            const EngineLocale* locale) {
    XlsDocument* doc = sheet->document;
    QelError e = kQelOk;
    CellHandle h = CellIndexLookup(&sheet->cells, column, row, &e);
    if (e != kQelOk) return e;
    uint16_t index;
    const XlsXf* xf;
    if (h) {
        info->flags |= kCellInfoExists;
        if (info->flags & kCellInfoKeepHandle) {
            CellHandleRelease(&info->handle);
            // A failed copy is only noted here, so that the looked-up handle is still released
            // before the error is returned.
            if (!CellHandleCopy(h, &info->handle)) e = generalErrUnknownError;
        }
        index = h->xf;
        CellHandleRelease(&h);
        if (e != kQelOk) return e;
        // A cell without a format of its own shows its row's or column's.
        if (index == kXlsCellDefaultXf) index = XlsSheetDefaultXf(sheet, column, row);
        // A cell whose XF lies past the table shows XF 15's format and keeps its own index.
        xf = XlsXfAt(doc, index);
        if (!xf) xf = XlsXfAt(doc, 15);
        if (!xf) xf = XlsXfAt(doc, 0);
    } else {
        info->flags &= ~kCellInfoExists;
        index = XlsSheetDefaultXf(sheet, column, row);
        // With no cell there is no fallback to XF 15 or 0: a default index past the table is an
        // error, even when no format was asked for.
        xf = XlsXfAt(doc, index);
        if (!xf) return generalErrUnknownError;
    }
    const uint32_t wanted = kCellInfoNumberFormat | kCellInfoFont | kCellInfoXf | kCellInfoFill;
    if (!(info->flags & wanted)) return kQelOk;
    if (!xf) return generalErrUnknownError;
    return XlsDocFillCellFormat(doc, info, xf, index, locale);
}

QelError XlsDocGetSharedString(XlsDocument* doc, uint32_t i, BiffStringParts* out, uint32_t flags) {
    // Reads through the document's own stream. The other form takes a stream from the caller,
    // which must hold the same SST at the same position, because the checkpoints are shared.
    return XlsDocReadSharedString(doc, doc->stream, i, out, flags);
}

QelError XlsDocReadSharedString(XlsDocument* doc, BiffStream* stream, uint32_t i, BiffStringParts* out,
                                uint32_t flags) {
    if (out) memset(out, 0, sizeof(*out));
    if (!doc->sstPosition || i >= doc->sstCount)
        return generalErrUnknownError;
    if (doc->sstStep == 0) {
        // Rounding up spreads the checkpoints over the whole table, however many strings it has.
        // Checkpoint j stands for string (j + 1) * step; string 0 needs none.
        doc->sstStep = (doc->sstCount + kXlsSstCheckpoints - 1) / kXlsSstCheckpoints;
        if (doc->sstStep == 0) doc->sstStep = 1;
        doc->sstCheckpointCount = 0;
    }
    const uint32_t step = doc->sstStep;
    BiffStringCursor cursor{};
    uint32_t n = 0;
    // The nearest recorded checkpoint at or below i, and the string after the last read when
    // that lies nearer still.
    uint32_t k = 0xFFFFFFFF;
    if (i >= step && doc->sstCheckpointCount) {
        // With a step of 4 and string 13 wanted, k is 2 and reading starts at string 12. If only
        // one checkpoint is recorded, k drops to 0, reading starts at string 4, and strings 8 and
        // 12 are recorded on the way.
        k = i / step - 1;
        if (k > doc->sstCheckpointCount - 1) k = doc->sstCheckpointCount - 1;
    }
    const uint32_t fromCheckpoint = k == 0xFFFFFFFF ? 0 : (k + 1) * step;
    // Reading strings in rising order resumes here, so each call reads just one string.
    if (doc->sstNextValid && doc->sstNextIndex <= i && doc->sstNextIndex >= fromCheckpoint) {
        cursor = doc->sstNext;
        n = doc->sstNextIndex;
    } else if (k != 0xFFFFFFFF) {
        cursor.position = doc->sstCheckpointPosition[k];
        cursor.left = doc->sstCheckpointLeft[k];
        n = fromCheckpoint;
    } else {
        uint16_t type = 0, length = 0;
        QelError e = BiffReadRecordHeader(stream, doc->sstPosition, &type, &length);
        if (e != kQelOk) return e;
        if (length < 8) return generalErrUnknownError;
        // Skips the 4-byte record header and the two 32-bit counts; a record of 8,224 bytes leaves
        // 8,216 for strings.
        cursor.position = doc->sstPosition + 12;
        cursor.left = length - 8u;
        cursor.recordPosition = doc->sstPosition;
    }
    // Cleared until the read succeeds, so an error below cannot leave a resume point behind.
    // Checkpoints recorded before the error remain valid.
    doc->sstNextValid = 0;
    for (;; ++n) {
        // String n starts the next checkpoint's run (n a multiple of step, without a division per string).
        if (n == uint64_t(doc->sstCheckpointCount + 1) * step && doc->sstCheckpointCount < kXlsSstCheckpoints) {
            doc->sstCheckpointPosition[doc->sstCheckpointCount] = cursor.position;
            doc->sstCheckpointLeft[doc->sstCheckpointCount] = uint16_t(cursor.left);
            ++doc->sstCheckpointCount;
        }
        const bool wanted = n == i;
        // Earlier strings are read with no output, only to move the cursor past them. The
        // short-count flag is masked out whatever the caller passes, as strings in the SST have
        // 16-bit counts.
        QelError e = BiffReadContinuedString(&doc->host, stream, &cursor, wanted ? out : nullptr,
                                             wanted ? flags & ~kBiffStringShortCount : 0);
        if (e != kQelOk) return e;
        if (wanted) break;
    }
    doc->sstNext = cursor;
    doc->sstNextIndex = i + 1;
    doc->sstNextValid = 1;
    return kQelOk;
}
