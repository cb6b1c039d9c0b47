// The cell dump of a workbook.
#include "workbook/fileio/tools/SheetDump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "workbook/engine/CellInfo.h"
#include "workbook/base/CellRange.h"
#include "workbook/base/DynArray.h"
#include "workbook/document/Document.h"
#include "workbook/base/EngineLocale.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/document/DocumentServices.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/engine/formula/FormulaText.h"
#include "wince/WideString.h"

namespace {

// Prints an open workbook as tab-separated text in three forms: cell values, sheet structure and
// cell formats. The entry points that take a path share SheetDumpWithOpenFile, which loads the
// file into memory, opens it and passes the document to a callback that runs the dump. A dump
// walks the sheets in order and appends to the caller's string, so lines written before an error
// stay there. Structure and formats have one path for sheets held as MemSheet and another that
// serves .xls sheets, and both must write the same fields in the same order. Document text goes
// through AppendUtf8, whose escapes keep a record on one line.
void AppendUtf8(std::string* out, const WCHAR* text) {
    const size_t n = text ? std::char_traits<WCHAR>::length(text) : 0;
    for (size_t i = 0; i < n;) {
        // The loop has no increment of its own: this call moves i past the code point it returns,
        // which may take two UTF-16 units.
        const uint32_t c = WinceNextCodePoint(text, n, i);
        // A raw tab or line break in a name or text would shift the columns or split the record.
        // The backslash is doubled too, so that a typed \t and a real tab stay different in the
        // output.
        if (c == '\t') *out += "\\t";
        else if (c == '\n') *out += "\\n";
        else if (c == '\r') *out += "\\r";
        else if (c == '\\') *out += "\\\\";
        else {
            char bytes[4];
            out->append(bytes, size_t(WinceEncodeUtf8(c, bytes)));
        }
    }
}

// Takes zero-based indexes, column first, and gives the one-based A1 form.
std::string DumpCellName(uint32_t column, uint32_t row) {
    std::string letters;
    // Column letters have no zero digit, hence the minus one before each division and remainder.
    // Column 27 starts as c = 28: 27 % 26 gives B, then c = 27 / 26 = 1 gives A in front, so the
    // name is AB.
    for (uint32_t c = column + 1; c; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// Writes two fields, the kind and the value. Integers and doubles share the kind "number", so 5
// reads the same whichever way the cell stores it. Arrays and empty values still write their tab,
// which keeps the later fields in their columns.
void AppendValue(std::string* out, const Value* v, const EngineLocale* locale) {
    switch (v->type) {
    case kValueInt: *out += "number\t" + std::to_string(v->integer); break;
    case kValueNumber: *out += "number\t" + SheetDumpNumber(v->number); break;
    case kValueText:
        *out += "text\t";
        AppendUtf8(out, v->text);
        break;
    case kValueBool: *out += v->boolean ? "bool\tTRUE" : "bool\tFALSE"; break;
    case kValueError:
        *out += "error\t";
        AppendUtf8(out, ErrorCodeName(v->error, locale));
        break;
    case kValueArray: *out += "array\t"; break;
    default: *out += "empty\t"; break;
    }
}

} // namespace

std::string SheetDumpNumber(double value) {
    char buffer[40];
    // The range first: a double beyond int64_t's range has no integer to compare with.
    if (value > -1e15 && value < 1e15 && value == double(int64_t(value))) {
        // Whole numbers are printed without an exponent. The loop below would settle for "1e+02"
        // on 100, as one digit already reads back the same.
        snprintf(buffer, sizeof buffer, "%.0f", value);
        // Negative zero also compares equal to 0 and is written as "0", where the format alone
        // would give "-0".
        return value == 0 ? "0" : buffer;
    }
    // Tries one more significant digit each time until the text reads back as the same double. 0.5
    // stops at one digit, while 0.1 + 0.2 needs all 17 (0.30000000000000004). Seventeen digits are
    // enough for any finite double. A NaN never equals itself, so it runs through the loop and
    // keeps the last text.
    for (int precision = 1; precision <= 17; ++precision) {
        snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

// Writes one line for each stored cell except empty constants. The locale is used for error names,
// formula text and the number-format lookup.
QelError SheetDumpDocument(Document* document, const EngineLocale* locale, std::string* out) {
    const uint32_t sheets = DocumentGetSheetCount(document);
    for (uint32_t s = 0; s < sheets; ++s) {
        Sheet* sheet = DocumentGetSheet(document, s);
        std::string sheetName;
        AppendUtf8(&sheetName, SheetGetName(sheet));
        CellIndex* index = SheetGetCellStore(sheet);
        // A sheet without a cell store adds no lines and is not an error.
        if (!index) continue;
        CellIndexIter iter;
        CellIndexIterBegin(index, &iter);
        QelError e = kQelOk;
        // The iterator answers a null handle both at the end and on failure, so e is checked after
        // the loop. Each handle must be released before the next one is fetched, on the skipping
        // path as well.
        for (CellHandle cell = CellIndexIterNext(&iter, &e); cell; cell = CellIndexIterNext(&iter, &e)) {
            const CellValue& cv = cell->value;
            // The position is copied out because it is needed after the handle is released. The
            // reference cv points into the cell and may be used only up to that release.
            const uint32_t column = cell->column, row = cell->row;
            std::string line = sheetName + "\t" + DumpCellName(column, row) + "\t";
            // Only constants are skipped: a formula whose result is empty still gets its line,
            // since its formula text is worth showing.
            if (cv.cls == kCellConstant && cv.value.type == kValueEmpty) {
                CellHandleRelease(&cell);
                continue;
            }
            AppendValue(&line, &cv.value, locale);
            line += "\t";
            if (cv.cls == kCellFormula && (cv.formula.flags & kFormulaIsText)) {
                // A formula kept as its text (one the engine cannot parse) is shown as that text.
                AppendUtf8(&line, cv.formula.text);
            } else if (cv.cls == kCellFormula) {
                WCHAR* text = nullptr;
                // This call takes the row before the column, the reverse of DumpCellName and
                // SheetLookupCell. On success the text belongs to this function and is freed here.
                // On failure a "?" stands in the formula field and the dump goes on.
                if (FormulaToText(sheet, int32_t(row), int32_t(column), &cv.formula, &text, locale) == kQelOk) {
                    AppendUtf8(&line, text);
                    EngineFree(text);
                } else {
                    line += "?";
                }
            }
            CellHandleRelease(&cell);
            CellInfo info;
            CellInfoInit(&info);
            // Asks the lookup for the number format only, the one thing taken from it.
            info.flags = kCellInfoNumberFormat;
            line += "\t";
            // A failed lookup leaves the last field empty and does not stop the dump. The info is
            // released either way.
            if (SheetLookupCell(sheet, column, row, &info, locale) == kQelOk) AppendUtf8(&line, info.numberFormatCode);
            CellInfoRelease(&info);
            *out += line + "\n";
        }
        // An iteration that broke off ends the whole dump here, before the next sheet.
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

namespace {

// The structure of a sheet of either back-end through the document interface (an .xls sheet keeps
// its rows in the file: they are asked for up to the last used row).
QelError DumpStructureOfSheet(Sheet* sheet, std::string* out) {
    if (!sheet)
        return generalErrNULLPointer;
    std::string name;
    AppendUtf8(&name, SheetGetName(sheet));
    const char* states[] = {"visible", "hidden", "veryHidden"};
    // The value indexes a table of three names, so anything from 3 up is written as "?".
    const uint32_t visibility = SheetGetVisibility(sheet);
    *out += name + "\tstate\t" + (visibility < 3 ? states[visibility] : "?") + "\n";
    // Type 2 is a chart sheet, which has no cell grid, so its state is the only fact written.
    if (SheetGetType(sheet) == 2)
        return kQelOk;
    *out += name + "\tprotected\t" + (SheetIsProtected(sheet) ? "1" : "0") + "\n";
    std::string list;
    // The used row count is capped at 65536, the number of rows an .xls sheet can have, which also
    // bounds the loop. Rows are visited in ascending order, so the list needs no sort.
    const uint32_t rows = std::min<uint32_t>(SheetGetUsedRowCount(sheet), 65536);
    for (uint32_t r = 0; r < rows; ++r)
        if (SheetIsRowHidden(sheet, r))
            list += (list.empty() ? "" : " ") + std::to_string(r + 1);
    if (!list.empty())
        *out += name + "\thidden rows\t" + list + "\n";
    list.clear();
    // 256 is the column count of an .xls sheet, A to IV.
    for (uint32_t k = 0; k < 256; ++k)
        if (SheetIsColumnHidden(sheet, k)) {
            const std::string cell = DumpCellName(k, 0);
            // The name was built for row 0, so it ends in the single digit 1, and cutting one
            // character leaves the letters: column 27 gives "AB1", then "AB".
            list += (list.empty() ? "" : " ") + cell.substr(0, cell.size() - 1);
        }
    if (!list.empty())
        *out += name + "\thidden columns\t" + list + "\n";
    DynArray ranges{sizeof(CellRange), 0, 0, 16, nullptr};
    QelError e = SheetGetMergedRanges(sheet, &ranges);
    std::vector<std::string> merges;
    // After a failed call the condition is false at once, so the array is not read, yet it is
    // still freed below before the error is returned.
    for (uint32_t i = 0; e == kQelOk && i < ranges.count; ++i) {
        const auto* m = static_cast<const CellRange*>(ranges.data) + i;
        merges.push_back(DumpCellName(uint32_t(m->firstColumn), uint32_t(m->firstRow)) + ":" +
                         DumpCellName(uint32_t(m->lastColumn), uint32_t(m->lastRow)));
    }
    DynArrayFree(&ranges);
    if (e != kQelOk)
        return e;
    // The order is that of the text, not of the position: "A10:B10" comes before "A2:B2". The
    // MemSheet path sorts the same way, which keeps the two outputs comparable.
    std::sort(merges.begin(), merges.end());
    list.clear();
    for (const std::string& m : merges)
        list += (list.empty() ? "" : " ") + m;
    if (!list.empty())
        *out += name + "\tmerges\t" + list + "\n";
    return kQelOk;
}

} // namespace

// Reads the records of a MemSheet directly and hands any other sheet to DumpStructureOfSheet. A
// change to a field name or its order has to be made in both.
QelError SheetDumpStructure(Document* document, std::string* out) {
    const uint32_t sheets = DocumentGetSheetCount(document);
    for (uint32_t s = 0; s < sheets; ++s) {
        MemSheet* sheet = SheetAsMemSheet(DocumentGetSheet(document, s));
        if (!sheet) {
            QelError e = DumpStructureOfSheet(DocumentGetSheet(document, s), out);
            if (e != kQelOk)
                return e;
            continue;
        }
        std::string name;
        AppendUtf8(&name, MemSheetGetName(sheet));
        const char* states[] = {"visible", "hidden", "veryHidden"};
        *out += name + "\tstate\t" + (sheet->visibility < 3 ? states[sheet->visibility] : "?") + "\n";
        if (sheet->type == 2)
            continue; // a chart sheet has no rows, columns or merges
        *out += name + "\tprotected\t" + (sheet->protectedFlag ? "1" : "0") + "\n";
        std::vector<uint32_t> rows;
        for (uint32_t i = 0; i < sheet->rows.count; ++i) {
            const auto* r = static_cast<const RowRecord*>(ChunkArrayAt(&sheet->rows, i));
            // Rows are stored zero-based and listed from 1. The records are not assumed to be in
            // row order, hence the sort.
            if (r->flags & kRowHidden)
                rows.push_back(r->row + 1);
        }
        std::sort(rows.begin(), rows.end());
        std::string list;
        for (uint32_t r : rows)
            list += (list.empty() ? "" : " ") + std::to_string(r);
        if (!list.empty())
            *out += name + "\thidden rows\t" + list + "\n";
        std::vector<uint32_t> columns;
        for (uint32_t i = 0; i < sheet->columns.count; ++i) {
            const auto* c = static_cast<const ColumnRecord*>(ChunkArrayAt(&sheet->columns, i));
            // One record covers a span of columns, first to last inclusive: a hidden record from 2
            // to 4 adds C, D and E. A visible record fails the test at once and adds nothing. The
            // limit of 16384 columns (XFD) stops a span that reaches past the grid.
            for (uint32_t k = c->first; c->hidden && k <= c->last && k < 16384; ++k)
                columns.push_back(k);
        }
        std::sort(columns.begin(), columns.end());
        // Spans may overlap, and unique drops only neighbouring duplicates, so it has to follow
        // the sort.
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        list.clear();
        for (uint32_t k : columns) {
            const std::string cell = DumpCellName(k, 0);
            list += (list.empty() ? "" : " ") + cell.substr(0, cell.size() - 1);
        }
        if (!list.empty())
            *out += name + "\thidden columns\t" + list + "\n";
        std::vector<std::string> merges;
        for (uint32_t i = 0; i < sheet->merged.count; ++i) {
            const auto* m = static_cast<const CellRange*>(ChunkArrayAt(&sheet->merged, i));
            merges.push_back(DumpCellName(uint32_t(m->firstColumn), uint32_t(m->firstRow)) + ":" +
                             DumpCellName(uint32_t(m->lastColumn), uint32_t(m->lastRow)));
        }
        std::sort(merges.begin(), merges.end());
        list.clear();
        for (const std::string& m : merges)
            list += (list.empty() ? "" : " ") + m;
        if (!list.empty())
            *out += name + "\tmerges\t" + list + "\n";
    }
    return kQelOk;
}

namespace {

std::string DumpColor(CellColor color) {
    char text[8];
    // Byte 0 is not part of the output. Six hex digits and the terminator take seven of the eight
    // characters.
    snprintf(text, sizeof text, "%02X%02X%02X", color.bytes[1], color.bytes[2], color.bytes[3]);
    return text;
}

// Indexed by the pattern number, so the order is fixed. There are 19 names, and a caller must
// check for less than 19 first.
const char* const kDumpPatterns[] = {
    "none",           "solid",           "mediumGray",    "darkGray",  "lightGray",
    "darkHorizontal", "darkVertical",    "darkDown",      "darkUp",    "darkGrid",
    "darkTrellis",    "lightHorizontal", "lightVertical", "lightDown", "lightUp",
    "lightGrid",      "lightTrellis",    "gray125",       "gray0625"};
// Eight entries, one for each value of a three-bit field, so the masked value needs no range
// check. Entry 0 is the default and prints as nothing.
const char* const kDumpHorizontals[] = {"",     "left",    "center",           "right",
                                        "fill", "justify", "centerContinuous", "distributed"};
const char* const kDumpVerticals[] = {"top", "center", "bottom", "justify", "distributed"};

// The formats of an .xls sheet's cells, read from the workbook's XF and FONT tables as the program
// shows them: a cell's font and fill count only where its XF says it uses its own.
QelError DumpFormatsOfXlsSheet(XlsSheet* sheet, const std::string& name, std::string* out) {
    XlsDocument* doc = sheet->document;
    CellIndexIter iter;
    CellIndexIterBegin(&sheet->cells, &iter);
    QelError e = kQelOk;
    for (CellHandle cell = CellIndexIterNext(&iter, &e); cell; cell = CellIndexIterNext(&iter, &e)) {
        // All that is needed is copied before the release, so the error return below leaves no
        // handle held.
        const uint32_t column = cell->column, row = cell->row, index = cell->xf;
        CellHandleRelease(&cell);
        if (index >= doc->xfVec.count)
            return generalErrUnknownError;
        const XlsXf& xf = doc->xfs[index];
        // Without the 0x08 bit the cell does not use its own font and takes the one at position 0.
        // The number in the XF goes through XlsFontTablePosition because it is not itself a
        // position in the table.
        const uint32_t fontAt = (xf.used & 0x08) ? XlsFontTablePosition(xf.font) : 0;
        const XlsFont* font = fontAt < doc->fontVec.count ? &doc->fonts[fontAt] : nullptr;
        std::string line = name + "\t" + DumpCellName(column, row) + "\t";
        if (font) {
            CellColor colour;
            XlsDocResolveColor(doc->palette, doc->paletteCount, font->cell.colorIndex, &colour);
            // The accounting underlines are stored as 0x21 and 0x22, so a chain of tests is used
            // here and not a table.
            const uint8_t u = font->cell.underline;
            const char* underline = u == 0 ? "none" : u == 1 ? "single" : u == 2 ? "double"
                                                     : u == 0x21 ? "singleAccounting"
                                                     : u == 0x22 ? "doubleAccounting" : "?";
            AppendUtf8(&line, font->cell.faceName);
            char size[16];
            // The height is in twentieths of a point: 210 becomes "10.5" and 200 becomes "10", as
            // %g drops trailing zeros.
            snprintf(size, sizeof size, "%g", font->cell.height / 20.0);
            line += std::string("\t") + size + "\t" + (font->cell.weight >= 700 ? "1" : "0") + "\t" +
                    ((font->cell.options & 0x02) ? "1" : "0") + "\t" + underline + "\t" +
                    ((font->cell.options & 0x08) ? "1" : "0") + "\t" + DumpColor(colour);
        } else {
            // Six tabs separate the seven empty font fields, so the fill fields stay in their
            // columns.
            line += "\t\t\t\t\t\t";
        }
        // The pattern is the six bits from bit 26 up, and counts as 0 (none) unless the XF uses
        // its own fill.
        const uint32_t pattern = (xf.used & 0x40) ? (xf.border[1] >> 26) & 0x3F : 0;
        CellColor fore{};
        XlsDocResolveColor(doc->palette, doc->paletteCount, xf.fillColour & 0x7F, &fore);
        line += std::string("\t") + (pattern < 19 ? kDumpPatterns[pattern] : "?") + "\t" +
                (pattern ? DumpColor(fore) : "");
        // Bits 0 to 2 hold the horizontal alignment, bit 3 the wrap and bits 4 to 6 the vertical.
        // For example 0x1A gives horizontal 2 (center), wrap on and vertical 1 (center). Vertical
        // 2 is the default bottom and is written as an empty field.
        const uint32_t horizontal = xf.alignment & 0x07, vertical = (xf.alignment >> 4) & 0x07;
        line += std::string("\t") + kDumpHorizontals[horizontal] + "\t" +
                (vertical == 2 ? "" : vertical < 5 ? kDumpVerticals[vertical] : "?") + "\t" +
                ((xf.alignment & 0x08) ? "1" : "0") + "\t" + std::to_string(xf.indent & 0x0F) + "\t" +
                std::to_string(xf.rotation);
        *out += line + "\n";
    }
    return e;
}

} // namespace

QelError SheetDumpFormats(Document* document, std::string* out) {
    // Here the underline is a plain index from 0 to 4, unlike the codes of an .xls font, but the
    // words must be the same in both paths.
    static const char* const underlines[] = {"none", "single", "double", "singleAccounting",
                                             "doubleAccounting"};
    static const char* const patterns[] = {
        "none",           "solid",           "mediumGray",    "darkGray",  "lightGray",
        "darkHorizontal", "darkVertical",    "darkDown",      "darkUp",    "darkGrid",
        "darkTrellis",    "lightHorizontal", "lightVertical", "lightDown", "lightUp",
        "lightGrid",      "lightTrellis",    "gray125",       "gray0625"};
    static const char* const horizontals[] = {"",     "left",    "center",           "right",
                                              "fill", "justify", "centerContinuous", "distributed"};
    static const char* const verticals[] = {"top", "center", "bottom", "justify", "distributed"};
    const uint32_t sheets = DocumentGetSheetCount(document);
    for (uint32_t s = 0; s < sheets; ++s) {
        MemSheet* sheet = SheetAsMemSheet(DocumentGetSheet(document, s));
        // The .xls form is tried first. On either path only sheets of type 0 are listed.
        if (XlsSheet* xls = SheetAsXls(DocumentGetSheet(document, s))) {
            if (xls->type != 0)
                continue;
            std::string name;
            AppendUtf8(&name, SheetGetName(DocumentGetSheet(document, s)));
            QelError e = DumpFormatsOfXlsSheet(xls, name, out);
            if (e != kQelOk)
                return e;
            continue;
        }
        if (!sheet || sheet->type != 0)
            continue;
        const Workbook* book = sheet->book;
        std::string name;
        AppendUtf8(&name, MemSheetGetName(sheet));
        CellIndexIter iter;
        CellIndexIterBegin(&sheet->cells, &iter);
        QelError e = kQelOk;
        for (CellHandle cell = CellIndexIterNext(&iter, &e); cell; cell = CellIndexIterNext(&iter, &e)) {
            const uint32_t column = cell->column, row = cell->row;
            CellHandleRelease(&cell);
            XfRecord xf;
            if ((e = MemSheetGetCellXf(sheet, column, row, &xf)) != kQelOk)
                return e;
            // Font 0 is the fallback, both when the format does not apply its own font and when
            // its index lies beyond the table.
            const auto* font = static_cast<const FontRecord*>(ChunkArrayAt(
                &book->fonts,
                (xf.flags & kXfApplyFont) && xf.fontIndex < book->fonts.count ? xf.fontIndex : 0));
            const auto* fill = xf.fillIndex < book->fills.count
                                   ? static_cast<const FillRecord*>(ChunkArrayAt(&book->fills, xf.fillIndex))
                                   : nullptr;
            std::string line = name + "\t" + DumpCellName(column, row) + "\t";
            if (font) {
                AppendUtf8(&line, font->faceName);
                line += "\t" + std::to_string(font->size) + "\t" + ((font->flags & 0x01) ? "1" : "0") + "\t" +
                        ((font->flags & 0x08) ? "1" : "0") + "\t" +
                        (font->underline < 5 ? underlines[font->underline] : "?") + "\t" +
                        ((font->flags & 0x40) ? "1" : "0") + "\t" + DumpColor(font->color);
            } else {
                line += "\t\t\t\t\t\t";
            }
            // A fill index beyond the table counts as no pattern. The colour below is read only
            // for a non-zero pattern, which implies that fill is not null.
            const uint32_t pattern = fill ? fill->pattern : 0;
            line += std::string("\t") + (pattern < 19 ? patterns[pattern] : "?") + "\t" +
                    (pattern ? DumpColor(fill->foreground) : "");
            line += std::string("\t") + (xf.horizontal < 8 ? horizontals[xf.horizontal] : "?") + "\t" +
                    // An unstated bottom is the default, which the file leaves out.
                    (xf.vertical == kXfVerticalBottom && !(xf.alignOptions & kXfVerticalStated) ? ""
                     : xf.vertical < 5 ? verticals[xf.vertical]
                                       : "?") +
                    "\t" + ((xf.alignOptions & 1) ? "1" : "0") + "\t" + std::to_string(xf.indent) + "\t" +
                    std::to_string(xf.rotation);
            *out += line + "\n";
        }
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}

// The document and locale given to the callback live only for the length of that call, so it must
// not keep either pointer.
QelError SheetDumpWithOpenFile(const std::string& path,
                               const std::function<QelError(Document*, const EngineLocale*)>& use) {
    MemoryFile file;
    if (!MemoryFileLoad(&file, path))
        return vfileErrFileNotFound;
    // The host's I/O is built on these two local files, so both have to outlive the document,
    // which is closed before they go out of scope.
    MemoryFile swap;
    EngineHost host{};
    host.sourceFile = MemoryFileIo(&file);
    // With no write function in the host, the loaded source is open for reading only.
    host.sourceFile.WriteAt = nullptr;
    host.swapFile = MemoryFileIo(&swap);
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
    EngineLocale locale{};
    QelError e = EngineLocaleInitEnglish(&locale);
    Document* document = nullptr;
    if (e == kQelOk)
        e = DocumentOpen(&host, &document, 1, &locale, 0, nullptr);
    if (e == kQelOk)
        e = use(document, &locale);
    // Close and free run whichever step failed, with e keeping the first error. The document goes
    // first, as it was opened with this locale.
    DocumentClose(document);
    EngineLocaleFree(&locale);
    return e;
}

QelError SheetDumpFile(const std::string& path, std::string* out) {
    return SheetDumpWithOpenFile(path, [&](Document* document, const EngineLocale* locale) {
        return SheetDumpDocument(document, locale, out);
    });
}

// The cells are dumped only after the structure succeeded, so an error from the first part leaves
// the cell string untouched.
QelError SheetDumpStructureFile(const std::string& path, std::string* out, std::string* cells) {
    return SheetDumpWithOpenFile(path, [&](Document* document, const EngineLocale* locale) {
        QelError e = SheetDumpStructure(document, out);
        if (e == kQelOk && cells)
            e = SheetDumpDocument(document, locale, cells);
        return e;
    });
}

// The format dump writes no locale-dependent text, so the locale is ignored.
QelError SheetDumpFormatsFile(const std::string& path, std::string* out) {
    return SheetDumpWithOpenFile(
        path, [&](Document* document, const EngineLocale*) { return SheetDumpFormats(document, out); });
}
