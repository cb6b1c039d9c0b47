// The cell formatting dialog's reading of the selection and the records its pages make.
#include "sheet/app/SheetAppFormatGather.h"

#include <algorithm>

#include "workbook/engine/CellInfo.h"
#include "workbook/engine/CellValue.h"
#include "workbook/document/Document.h"
#include "workbook/engine/FontClass.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/document/DocumentServices.h"

// Reduces a selection to one set of format values and turns the user's choices into change
// records. Both gathering functions run through GatherWalk, which looks up the cells that stand
// for the selection and hands each to a visitor. The first cell sets the values and later cells
// can only keep them or mark them as differing. The recording functions compare choices with those
// gathered values, so gathering has to come first. Font and size travel as positions in the two
// tables here, with -1 for no single entry.
const WCHAR* const kFormatFontNames[kFormatFontCount] = {u"Arial", u"Courier", u"Times New Roman"};
// Must stay in ascending order, because FormatSizeIndexOf takes the first entry that is large
// enough.
const uint16_t kFormatSizes[kFormatSizeCount] = {8, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 48, 72};

namespace {

// A cell read with everything the dialog shows of it; released when it goes.
struct GatherCell {
    CellInfo info;
    GatherCell() { CellInfoInit(&info); }
    ~GatherCell() { CellInfoRelease(&info); }
    // A copy would share the record's resources and release them a second time.
    GatherCell(const GatherCell&) = delete;
    GatherCell& operator=(const GatherCell&) = delete;
};

// The cells that stand for the selection: its part inside the used range cell by cell, then one
// cell per row right of the used columns and one per column below the used rows (those carry only
// their row's or column's format). visit returns an error to stop.
template <typename Visit>
QelError GatherWalk(Sheet* sheet, const CellRange& selection, const EngineLocale* locale, uint32_t flags,
                    uint32_t* lookups, Visit visit) {
    if (!sheet)
        return generalErrInvalidParameter;
    // The selection's corners may come in either order, so each pair is sorted before the bounds
    // are used.
    const uint32_t r0 = uint32_t(std::min(selection.firstRow, selection.lastRow));
    const uint32_t r1 = uint32_t(std::max(selection.firstRow, selection.lastRow));
    const uint32_t c0 = uint32_t(std::min(selection.firstColumn, selection.lastColumn));
    const uint32_t c1 = uint32_t(std::max(selection.firstColumn, selection.lastColumn));
    const uint32_t usedRows = SheetGetUsedRowCount(sheet), usedColumns = SheetGetUsedColumnCount(sheet);
    auto read = [&](uint32_t column, uint32_t row) -> QelError {
        GatherCell cell;
        cell.info.flags = flags;
        // Counted before the lookup, so a lookup that fails is included.
        if (lookups)
            ++*lookups;
        QelError e = SheetLookupCell(sheet, column, row, &cell.info, locale);
        if (e != kQelOk)
            return e;
        return visit(cell.info);
    };
    QelError e = kQelOk;
    // The last row to read inside the used range: with 10 used rows and rows 5 to 20 selected it
    // is 9. The 0 given otherwise is also a valid row, which is why the loop needs anyRowInside as
    // well.
    const uint32_t rowsInside = r0 < usedRows ? std::min(r1, usedRows - 1) : 0;
    const bool anyRowInside = r0 < usedRows;
    const bool columnsPast = c1 >= usedColumns;
    for (uint32_t row = r0; anyRowInside && row <= rowsInside; ++row) {
        for (uint32_t column = c0; column <= c1 && column < usedColumns; ++column)
            if ((e = read(column, row)) != kQelOk)
                return e;
        // With 5 used columns and columns 3 to 8 selected, the loop reads 3 and 4 and this reads 5
        // for all the rest.
        if (columnsPast && (e = read(std::max(c0, usedColumns), row)) != kQelOk)
            return e;
    }
    if (r1 >= usedRows) {
        const uint32_t row = std::max(r0, usedRows);
        // The bound includes usedColumns itself, so one column past the used ones is read too:
        // columns 3 to 8 with 5 used give 3, 4 and 5.
        for (uint32_t column = c0; column <= c1 && column <= usedColumns; ++column)
            if ((e = read(column, row)) != kQelOk)
                return e;
    }
    return kQelOk;
}

// The defaults serve a cell without a font record: 200 twips, or 10 points, regular weight, and a
// null name that matches no list entry.
struct CellFontView {
    const WCHAR* name = nullptr;
    uint32_t twips = 200;
    uint32_t weight = 400;
    bool italic = false;
    bool underline = false;
};

// The sheet's back end decides which record info.font points to, so the cast has to follow it. The
// in-memory record holds points and a bold flag, the other one twips and a weight; both come out
// as twips and weight.
CellFontView FontOf(const Sheet* sheet, const CellInfo& info) {
    CellFontView v;
    if (!info.font)
        return v;
    if (sheet->backEnd == kBackEndInMemory) {
        const auto* f = static_cast<const FontRecord*>(info.font);
        v.name = f->faceName;
        v.twips = f->size * 20;
        v.weight = (f->flags & 1) ? 700 : 400;
        v.italic = (f->flags & 8) != 0;
        v.underline = f->underline != 0;
    } else {
        const auto* f = static_cast<const CellFont*>(info.font);
        v.name = f->faceName;
        v.twips = f->height;
        v.weight = f->weight;
        v.italic = (f->options & 2) != 0;
        v.underline = f->underline != 0 || (f->options & 4) != 0;
    }
    return v;
}

COLORREF ColorOf(const CellColor& c) {
    return RGB(c.bytes[1], c.bytes[2], c.bytes[3]);
}
// All four bytes must be 255. White with another first byte, such as {0, 255, 255, 255}, is an
// ordinary colour.
bool IsAutomatic(const CellColor& c) {
    return c.bytes[0] == 255 && c.bytes[1] == 255 && c.bytes[2] == 255 && c.bytes[3] == 255;
}

// Cells pass only 0 or 1, so a value that has become kFormatMixed never matches again and stays
// mixed.
uint8_t Merge(uint8_t gathered, uint8_t value) {
    return gathered == value ? gathered : kFormatMixed;
}

} // namespace

// The division drops any part of a point before the search: 210 twips count as 10 points and give
// index 1, and 180 twips, 9 points, also give 1.
int32_t FormatSizeIndexOf(uint32_t twips) {
    const uint32_t points = twips / 20;
    for (int32_t i = 0; i < kFormatSizeCount; ++i)
        if (kFormatSizes[i] >= points)
            return i;
    return -1;
}

int32_t FormatFontIndexOf(const WCHAR* faceName) {
    if (!faceName)
        return -1;
    for (int32_t i = 0; i < kFormatFontCount; ++i)
        if (WStrCompare(faceName, kFormatFontNames[i]) == 0)
            return i;
    return -1;
}

QelError FormatGatherFonts(Sheet* sheet, const CellRange& selection, const EngineLocale* locale,
                           FormatGathered* out, uint32_t* lookups) {
    *out = FormatGathered{};
    return GatherWalk(
        sheet, selection, locale, kCellInfoFont | kCellInfoXf | kCellInfoFill, lookups,
        [&](const CellInfo& info) {
            const CellFontView f = FontOf(sheet, info);
            const int32_t fontIndex = FormatFontIndexOf(f.name);
            const int32_t sizeIndex = FormatSizeIndexOf(f.twips);
            const uint8_t bold = f.weight > 699, italic = f.italic, underline = f.underline;
            const uint8_t locked = (info.displayFlags & 1) ? 1 : 0;
            // The colour the view paints the cell with.
            const COLORREF fill = info.filled ? ColorOf(info.fillBackground) : RGB(255, 255, 255);
            // Automatic text counts as black, so a cell with automatic colour and one with
            // explicit black do not differ.
            const COLORREF text = IsAutomatic(info.fontColor) ? RGB(0, 0, 0) : ColorOf(info.fontColor);
            // An .xls cell reports its whole alignment byte (wrap and vertical alignment above
            // bit 2); the horizontal alignment is its low three bits, as the view draws it.
            const uint8_t horizontal = info.horizontal & 7;
            // For example, an alignment byte of 0x22 masks to 2, center, while 4 to 7 become
            // kFormatAlignOther.
            const uint8_t alignment = horizontal <= 3 ? horizontal : kFormatAlignOther;
            // The first cell is copied as it is; merging it with the defaults would report
            // differences that no two cells have.
            if (!out->any) {
                out->any = true;
                out->fontIndex = fontIndex, out->sizeIndex = sizeIndex;
                out->bold = bold, out->italic = italic, out->underline = underline;
                out->locked = locked, out->fill = fill, out->text = text;
                out->alignment = alignment;
                return kQelOk;
            }
            // Stays -1 once set, whatever follows. Two different fonts outside the list are both
            // -1 and so count as equal here.
            if (fontIndex != out->fontIndex)
                out->fontIndex = -1;
            if (sizeIndex != out->sizeIndex)
                out->sizeIndex = -1;
            out->bold = Merge(out->bold, bold), out->italic = Merge(out->italic, italic);
            out->underline = Merge(out->underline, underline), out->locked = Merge(out->locked, locked);
            if (alignment != out->alignment)
                out->alignment = kFormatAlignOther;
            // White may also be a real fill, so fillMixed and not the colour tells whether the
            // cells differ.
            if (out->fillMixed || fill != out->fill)
                out->fillMixed = true, out->fill = RGB(255, 255, 255);
            if (out->textMixed || text != out->text)
                out->textMixed = true, out->text = RGB(0, 0, 0);
            return kQelOk;
        });
}

QelError FormatGatherNumber(Sheet* sheet, const CellRange& selection, const EngineLocale* locale,
                            FormatNumberGathered* out, uint32_t* lookups) {
    *out = FormatNumberGathered{};
    NumberFormatInfoInit(&out->info);
    const WCHAR* shared = nullptr;
    bool first = true, differ = false;
    QelError e = GatherWalk(
        sheet, selection, locale, kCellInfoNumberFormat | kCellInfoKeepHandle, lookups,
        [&](const CellInfo& info) {
            const WCHAR* code = info.numberFormatCode;
            // Two cells without a code agree, and one with a code differs from one without.
            // WStrCompare runs only when both pointers are set.
            if (first) {
                shared = code, first = false;
            } else if (!differ && (!code != !shared || (code && WStrCompare(code, shared) != 0))) {
                // Ends the comparing but not the walk, since a later cell may still supply the
                // sample.
                differ = true;
            }
            const Value* v = nullptr;
            if (!out->hasSample && (info.flags & kCellInfoExists) && info.handle &&
                CellValueGetResult(&info.handle->value, &v) == kQelOk && v && v->type != kValueEmpty) {
                if (v->type == kValueNumber || v->type == kValueInt) {
                    out->hasSample = true;
                    out->number = v->type == kValueInt ? double(v->integer) : v->number;
                } else if (v->type == kValueText) {
                    out->hasSample = out->sampleIsText = true;
                    const WCHAR* t = v->text ? v->text : u"";
                    uint32_t n = 0;
                    // Copies at most 63 characters, leaving the last of the 64 places for the
                    // terminator.
                    while (t[n] && n + 1 < sizeof out->sampleText / sizeof out->sampleText[0]) {
                        out->sampleText[n] = t[n];
                        ++n;
                    }
                    out->sampleText[n] = 0;
                }
            }
            return kQelOk;
        });
    if (e != kQelOk)
        return e;
    // A null code stands for differing cells as well as for cells that have none.
    NumberFormatClassify(&out->info, differ ? nullptr : shared, locale);
    return kQelOk;
}

void FormatRecordFontPage(const FormatGathered& gathered, int32_t fontIndex, int32_t sizeIndex,
                          const uint8_t checks[4], FormatOptions* options) {
    options->fontName = nullptr;
    // The name points into the static table, so the record does not own it and nobody may free or
    // write through it.
    if (fontIndex >= 0 && fontIndex < kFormatFontCount && fontIndex != gathered.fontIndex)
        options->fontName = const_cast<WCHAR*>(kFormatFontNames[fontIndex]);
    options->fontSize = 0;
    if (sizeIndex >= 0 && sizeIndex < kFormatSizeCount && sizeIndex != gathered.sizeIndex)
        // In points: the format command turns the size into the font's height in twips itself.
        options->fontSize = int32_t(kFormatSizes[sizeIndex]);
    const uint8_t was[4] = {gathered.bold, gathered.italic, gathered.underline, gathered.locked};
    uint8_t* set[4] = {&options->bold, &options->italic, &options->underline, &options->locked};
    uint8_t* clear[4] = {&options->noBold, &options->noItalic, &options->noUnderline, &options->unlocked};
    for (int i = 0; i < 4; ++i) {
        *set[i] = *clear[i] = 0;
        // An untouched box, including one still showing mixed, leaves both flags 0 and the cells
        // keep their own state. A mixed box switched off sets only the clearing flag.
        if (checks[i] == was[i])
            continue;
        if (checks[i] == kFormatOff)
            *clear[i] = 1;
        else
            *set[i] = 1;
    }
}

JournalColor FormatColorToJournal(COLORREF color) {
    return JournalColor{0, GetRValue(color), GetGValue(color), GetBValue(color)};
}

COLORREF FormatColorFromJournal(const JournalColor& color) {
    return RGB(color.red, color.green, color.blue);
}

// When it returns false, neither given nor color is written, so a colour recorded earlier stays.
bool FormatRecordColor(COLORREF gathered, bool mixed, COLORREF picked, uint8_t* given, JournalColor* color) {
    if (!mixed && picked == gathered)
        return false;
    *given = 1;
    *color = FormatColorToJournal(picked);
    return true;
}

bool FormatRecordAlignment(uint8_t gathered, uint32_t chosen, FormatOptions* options) {
    // Also turns away -1 converted to uint32_t. A gathered kFormatAlignOther equals none of 0 to
    // 3, so any valid choice is then recorded.
    if (chosen > 3 || chosen == gathered)
        return false;
    // Writes all four flags, so a new choice clears the one recorded before it.
    options->alignGeneral = chosen == 0, options->alignLeft = chosen == 1;
    options->alignCenter = chosen == 2, options->alignRight = chosen == 3;
    return true;
}
