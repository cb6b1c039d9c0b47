// The worksheet loader of a package: format defaults, protection, view, used range, columns, rows,
// cells (through the cell reader), merged ranges, the drawing ids the drawing walk follows, and
// the sheet's comments. What lies outside the 256 × 65,536 grid the engine holds is passed over and
// counted on the sheet (the workbook then opens read-only); a dimension or view beyond it is clamped.
#include <algorithm>
#include <cstring>
#include <string>

#include "workbook/engine/Cell.h"
#include "workbook/base/CellRange.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XmlText.h"

namespace {

// strcmp(a, b) == 0 without a call, for the millions of row and cell tags of a large part.
inline bool XlsxSheetSameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool XlsxSheetTag(const XmlToken& token, const char* name) {
    return (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && token.text &&
           XlsxSheetSameText(token.text, name);
}

bool XlsxSheetEnd(const XmlToken& token, const char* name) {
    return token.kind == kXmlTokenEndTag && token.text && XlsxSheetSameText(token.text, name);
}

QelError XlsxSheetNext(XmlTokenizer* tokenizer, XmlToken* token) {
    const uint32_t r = XmlTokenizerNextToken(tokenizer, token);
    return r == kXmlResultOk ? kQelOk : QelError(r);
}

// The next token that is not white space between elements, for the row and cell walks, which take
// no text of their own.
QelError XlsxSheetNextMarkup(XmlTokenizer* tokenizer, XmlToken* token) {
    const uint32_t r = XmlTokenizerNextMarkup(tokenizer, token);
    return r == kXmlResultOk ? kQelOk : QelError(r);
}

QelError XlsxSheetSkip(XmlTokenizer* tokenizer, const XmlToken& token) {
    if (token.kind != kXmlTokenStartTag) return kQelOk;
    const uint32_t r = XmlTokenizerSkipElement(tokenizer, nullptr, nullptr);
    return r == kXmlResultOk ? kQelOk : QelError(r);
}

// A range attribute; false when absent or unreadable (a cell without a row counts as unreadable).
bool XlsxSheetRange(const XmlToken& token, const char* name, XmlRangeRef* out) {
    const char* text = XmlElementGetAttribute(&token, name);
    if (!text) return false;
    XmlRangeRef r{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    if (!XmlParseRangeRef(text, &r) || r.firstRow == UINT32_MAX || r.lastRow == UINT32_MAX) return false;
    *out = r;
    return true;
}

bool XlsxOffGrid(const XmlRangeRef& r) {
    return r.firstColumn >= kXlsxMaxColumns || r.lastColumn >= kXlsxMaxColumns || r.firstRow >= kXlsxMaxRows ||
           r.lastRow >= kXlsxMaxRows;
}

struct XlsxProtectionBit {
    const char* name;
    uint32_t bit;
};
constexpr XlsxProtectionBit kXlsxProtectionBits[] = {
    {"objects", 0x0001},         {"scenarios", 0x0002},     {"formatCells", 0x0004},
    {"formatColumns", 0x0008},   {"formatRows", 0x0010},    {"insertColumns", 0x0020},
    {"insertRows", 0x0040},      {"insertHyperlinks", 0x0080}, {"deleteColumns", 0x0100},
    {"deleteRows", 0x0200},      {"selectLockedCells", 0x0400}, {"sort", 0x0800},
    {"autoFilter", 0x1000},      {"pivotTables", 0x2000},   {"selectUnlockedCells", 0x4000},
};

void XlsxReadSheetProtection(const XmlToken& token, MemSheet* sheet) {
    uint32_t mask = 0x3BFF;
    sheet->protectedFlag = XlsxBooleanAttribute(&token, "sheet", false) ? 1 : 0;
    for (const XlsxProtectionBit& p : kXlsxProtectionBits) {
        const char* value = XmlElementGetAttribute(&token, p.name);
        if (!value) continue;
        const bool on = XlsxBoolean(value);
        if (p.bit == 0x0400 || p.bit == 0x4000) {
            if (on) mask |= p.bit;
        } else if (!on) {
            mask &= ~p.bit;
        }
    }
    sheet->protectionMask = mask;
}

void XlsxPut16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

QelError XlsxReadSheetView(XlsxPackage* package, XmlTokenizer* tokenizer, XmlToken* token, MemSheet* sheet) {
    QelError e = XmlQueryPath(package, tokenizer, token, nullptr, "sheetView");
    if (e != kQelOk) return e;
    uint16_t options = MemSheetGetWindowOptions(sheet);
    int32_t v = 0;
    if (XmlElementGetIntAttribute(token, "tabSelected", &v) == kQelOk && v != 0) options |= kWindowSelected;
    if (XlsxBooleanAttribute(token, "tabSelected", false)) options |= kWindowSelected;
    if (XmlElementGetIntAttribute(token, "gridColor", &v) == kQelOk) XlsxPut16(sheet->window + 6, uint32_t(v));
    XmlRangeRef topLeft{};
    if (XlsxSheetRange(*token, "topLeftCell", &topLeft)) {
        XlsxPut16(sheet->window + 2, topLeft.firstRow);
        XlsxPut16(sheet->window + 4, topLeft.firstColumn >= kXlsxMaxColumns ? 0 : topLeft.firstColumn);
    }
    if (token->kind == kXmlTokenStartTag) {
        for (;;) {
            if ((e = XlsxSheetNext(tokenizer, token)) != kQelOk) return e;
            if (XlsxSheetEnd(*token, "sheetView")) break;
            if (XlsxSheetTag(*token, "selection")) {
                XmlRangeRef range{0, 0, 0, 0}, active{};
                const bool hasRange = XlsxSheetRange(*token, "sqref", &range);
                if (!XlsxSheetRange(*token, "activeCell", &active)) active = range;
                (void)hasRange;
                auto row = [](uint32_t r) { return uint16_t(r >= kXlsxMaxRows ? 0 : r); };
                auto column = [](uint32_t c) { return uint16_t(c >= kXlsxMaxColumns ? 0 : c); };
                sheet->selection = SheetSelection{row(std::min(range.firstRow, range.lastRow)),
                                                  column(std::min(range.firstColumn, range.lastColumn)),
                                                  row(std::max(range.firstRow, range.lastRow)),
                                                  column(std::max(range.firstColumn, range.lastColumn)),
                                                  column(active.firstColumn),
                                                  row(active.firstRow)};
            } else if (XlsxSheetTag(*token, "pane")) {
                SheetPaneSettings pane{};
                bool frozen = false;
                for (uint32_t i = 0; i < token->attributeCount; ++i) {
                    const char* name = token->attributes[i].name;
                    const char* value = token->attributes[i].value;
                    if (std::strcmp(name, "xSplit") == 0) {
                        XmlElementGetIntAttribute(token, name, &v) == kQelOk ? pane.horizontalSplit = uint16_t(v) : 0;
                    } else if (std::strcmp(name, "ySplit") == 0) {
                        XmlElementGetIntAttribute(token, name, &v) == kQelOk ? pane.verticalSplit = uint16_t(v) : 0;
                    } else if (std::strcmp(name, "topLeftCell") == 0) {
                        XmlRangeRef cell{};
                        if (XlsxSheetRange(*token, name, &cell) && !XlsxOffGrid(cell)) {
                            pane.topRow = uint16_t(cell.firstRow);
                            pane.leftColumn = uint16_t(cell.firstColumn);
                        }
                    } else if (std::strcmp(name, "activePane") == 0) {
                        pane.activePane = std::strcmp(value, "topLeft") == 0      ? 0
                                          : std::strcmp(value, "topRight") == 0   ? 1
                                          : std::strcmp(value, "bottomLeft") == 0 ? 2
                                                                                  : 3;
                    } else if (std::strcmp(name, "state") == 0) {
                        frozen = std::strcmp(value, "frozen") == 0 || std::strcmp(value, "frozenSplit") == 0;
                        if (!frozen) break;
                    }
                }
                // Split panes are not kept.
                if (frozen) {
                    options |= 0x0008;
                    sheet->pane = pane;
                } else {
                    sheet->pane = SheetPaneSettings{};
                }
            }
            if ((e = XlsxSheetSkip(tokenizer, *token)) != kQelOk) return e;
        }
    }
    MemSheetSetWindowOptions(sheet, options);
    // Only the first view is read.
    return XmlLeavePath(package, tokenizer, token, "sheetViews");
}

QelError XlsxReadCommentText(XmlTokenizer* tokenizer, XmlToken* token, WCHAR** out) {
    *out = nullptr;
    if (token->kind != kXmlTokenStartTag) return kQelOk;
    std::u16string text;
    SmallStr piece;
    SmallStrInit(&piece);
    QelError e = kQelOk;
    for (;;) {
        if ((e = XlsxSheetNext(tokenizer, token)) != kQelOk) break;
        if (XlsxSheetEnd(*token, "text")) break;
        if (token->kind != kXmlTokenStartTag) continue;
        if (std::strcmp(token->text, "t") == 0) {
            if ((e = XlsxSheetNext(tokenizer, token)) != kQelOk) break;
            if (token->kind != kXmlTokenText) continue;
            if ((e = XmlDecodeText(token->text, &piece, 0, 0)) != kQelOk) break;
            text += reinterpret_cast<const char16_t*>(SmallStrWide(&piece));
        } else if (std::strcmp(token->text, "r") != 0) {
            if ((e = XlsxSheetSkip(tokenizer, *token)) != kQelOk) break; // run properties, phonetic runs
        }
    }
    SmallStrFree(&piece);
    if (e != kQelOk) return e;
    if (!(*out = WStrDup(reinterpret_cast<const WCHAR*>(text.c_str())))) e = generalErrMemoryError;
    return e;
}

QelError XlsxReadComments(XlsxSheetPart* part, MemSheet* sheet) {
    if (!part->commentsPath) return kQelOk;
    XlsxPackage* package = part->package;
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestart(package, RcStrText(part->commentsPath));
    if (e == kQelOk) e = XmlQueryPath(package, tokenizer, &token, nullptr, "/comments/commentList/comment");
    for (; e == kQelOk; e = XmlQueryPath(package, tokenizer, &token, nullptr, "comment")) {
        XmlRangeRef ref{};
        if (!XlsxSheetRange(token, "ref", &ref)) return generalErrItemNotFound;
        if (token.kind != kXmlTokenStartTag) return generalErrItemNotFound;
        if (XlsxOffGrid(ref)) {
            ++sheet->offGridOther;
            if ((e = XlsxSheetSkip(tokenizer, token)) != kQelOk) return e;
            continue;
        }
        if ((e = XmlQueryPath(package, tokenizer, &token, nullptr, "text")) != kQelOk) return e;
        // The place the comment has in the part is kept beside it: the writer finds the old
        // element (and its note shape) by it after rows or columns moved the comment.
        CommentEntry entry{ref.firstColumn, ref.firstRow, nullptr, {}};
        XlsxCommentSetSaved(&entry, ref.firstColumn, ref.firstRow);
        if ((e = XlsxReadCommentText(tokenizer, &token, &entry.text)) != kQelOk) return e;
        if ((e = XmlLeavePath(package, tokenizer, &token, "comment")) == kQelOk)
            e = ChunkArrayInsertAt(&sheet->comments, sheet->comments.count, &entry);
        if (e != kQelOk) {
            EngineFree(entry.text);
            return e;
        }
    }
    return e == generalErrItemNotFound ? kQelOk : e;
}

// Cells come in row-major order in every file seen; one that does not is put in its place, and a
// second cell at the same place replaces the first.
QelError XlsxStoreCell(MemSheet* sheet, Cell* cell, uint32_t* lastRow, int64_t* lastColumn) {
    CellIndex* index = &sheet->cells;
    QelError e = kQelOk;
    const bool after = int64_t(cell->row) > int64_t(*lastRow) ||
                       (cell->row == *lastRow && int64_t(cell->column) > *lastColumn);
    if (after || index->entries.count == 0) {
        e = CellIndexInsert(index, index->entries.count, cell);
    } else {
        uint32_t position = CellIndexFind(index, cell->column, cell->row, &e);
        if (e != kQelOk) return e;
        if (CellHandle existing = CellIndexGetAt(index, position, &e)) {
            const bool same = existing->row == cell->row && existing->column == cell->column;
            CellHandleRelease(&existing);
            if (same) CellIndexRemoveAt(index, position);
        }
        if (e == kQelOk) e = CellIndexInsert(index, position, cell);
    }
    if (e != kQelOk) return e;
    if (after) {
        *lastRow = cell->row;
        *lastColumn = cell->column;
    }
    if (cell->row < sheet->usedFirstRow) sheet->usedFirstRow = cell->row;
    if (cell->column < sheet->usedFirstColumn) sheet->usedFirstColumn = cell->column;
    if (cell->row > sheet->usedLastRow) sheet->usedLastRow = cell->row;
    if (cell->column > sheet->usedLastColumn) sheet->usedLastColumn = cell->column;
    return kQelOk;
}

QelError XlsxReadSheetData(XlsxPackage* package, XmlTokenizer* tokenizer, XmlToken* token, MemSheet* sheet) {
    uint32_t lastRow = 0;
    int64_t lastColumn = -1;
    int64_t currentRow = -1;
    bool firstCell = true;
    QelError e = kQelOk;
    for (;;) {
        if ((e = XlsxSheetNextMarkup(tokenizer, token)) != kQelOk)
            return e;
        if (XlsxSheetEnd(*token, "sheetData")) return kQelOk;
        if (!XlsxSheetTag(*token, "row")) {
            if ((e = XlsxSheetSkip(tokenizer, *token)) != kQelOk) return e;
            continue;
        }
        // A row without r follows the row before it.
        int32_t r = 0;
        if (XmlElementGetIntAttribute(token, "r", &r) == kQelOk) {
            if (r < 1) return generalErrUnknownError;
            currentRow = r - 1;
        } else {
            ++currentRow;
        }
        RowRecord entry{uint32_t(currentRow), 0, 0};
        double height = 0;
        if (XmlElementGetDoubleAttribute(token, "ht", &height) == kQelOk && height >= 0 && height < 1e6) {
            entry.height = uint32_t(height * 20);
            entry.flags |= 0x04;
        }
        if (XmlElementGetAttribute(token, "customHeight")) entry.flags |= 0x02;
        if (XlsxBooleanAttribute(token, "hidden", false)) entry.flags |= kRowHidden;
        int32_t level = 0;
        if (XmlElementGetIntAttribute(token, "outlineLevel", &level) == kQelOk && level > 0 && level <= 7)
            entry.flags |= uint32_t(level) << kXlsxRowOutlineShift;
        if (XlsxBooleanAttribute(token, "collapsed", false))
            entry.flags |= kXlsxRowCollapsed;
        int32_t style = 0;
        if (XlsxBooleanAttribute(token, "customFormat", false) &&
            XmlElementGetIntAttribute(token, "s", &style) == kQelOk && style >= 0 && style <= 0xFFFF)
            entry.flags |= kXlsxRowStyled | (uint32_t(style) << kXlsxRowStyleShift);
        // A row beyond the grid sets no more than its look: it keeps the workbook from no edit.
        if (entry.flags && currentRow >= int64_t(kXlsxMaxRows)) {
            ++sheet->offGridEmpty;
        } else if (entry.flags) {
            if ((e = ChunkArrayInsertAt(&sheet->rows, sheet->rows.count, &entry)) != kQelOk) return e;
        }
        if (token->kind != kXmlTokenStartTag) continue;
        int64_t nextColumn = 0;
        for (;;) {
            if ((e = XlsxSheetNextMarkup(tokenizer, token)) != kQelOk)
                return e;
            if (XlsxSheetEnd(*token, "row")) break;
            if (!XlsxSheetTag(*token, "c")) {
                if ((e = XlsxSheetSkip(tokenizer, *token)) != kQelOk) return e;
                continue;
            }
            Cell cell{};
            cell.row = uint32_t(std::min<int64_t>(currentRow, UINT32_MAX));
            cell.column = uint32_t(std::min<int64_t>(nextColumn, UINT32_MAX));
            bool offGridValue = false;
            e = XlsxReadCell(package, tokenizer, token, sheet, &cell, &offGridValue);
            if (e == kQelOk && (cell.column >= kXlsxMaxColumns || cell.row >= kXlsxMaxRows)) {
                CellValueFree(&cell.value);
                // Only a value or formula would be lost; a style of an empty cell goes with a word.
                ++(offGridValue ? sheet->offGridCells : sheet->offGridEmpty);
                nextColumn = int64_t(cell.column) + 1;
                continue;
            }
            if (e == kQelOk) {
                if (firstCell) {
                    // The used range starts at the first cell unless a dimension said otherwise.
                    if (sheet->usedLastRow == 0 && sheet->usedLastColumn == 0 && sheet->usedFirstRow == 0 &&
                        sheet->usedFirstColumn == 0) {
                        sheet->usedFirstRow = sheet->usedLastRow = cell.row;
                        sheet->usedFirstColumn = sheet->usedLastColumn = cell.column;
                    }
                    firstCell = false;
                }
                e = XlsxStoreCell(sheet, &cell, &lastRow, &lastColumn);
            }
            if (e != kQelOk) {
                CellValueFree(&cell.value);
                return e;
            }
            nextColumn = int64_t(cell.column) + 1;
        }
    }
}

QelError XlsxReadColumns(XmlTokenizer* tokenizer, XmlToken* token, MemSheet* sheet) {
    for (;;) {
        if (QelError e = XlsxSheetNext(tokenizer, token); e != kQelOk) return e;
        if (XlsxSheetEnd(*token, "cols")) return kQelOk;
        if (!XlsxSheetTag(*token, "col")) {
            if (QelError e = XlsxSheetSkip(tokenizer, *token); e != kQelOk) return e;
            continue;
        }
        ColumnRecord column{};
        int32_t v = 0;
        if (XmlElementGetIntAttribute(token, "min", &v) == kQelOk && v > 0) column.first = uint32_t(v - 1);
        if (XmlElementGetIntAttribute(token, "max", &v) == kQelOk && v > 0) column.last = uint32_t(v - 1);
        double width = 0;
        const bool widthGiven = XmlElementGetDoubleAttribute(token, "width", &width) == kQelOk;
        if (widthGiven)
            column.width = width;
        if (XmlElementGetIntAttribute(token, "style", &v) == kQelOk) column.xf = uint32_t(v);
        // The width stands whenever it is given: writers put customWidth="0" beside real widths,
        // and some leave the attribute out.
        column.customWidth = widthGiven || XmlElementGetAttribute(token, "customWidth") ? 1 : 0;
        column.hidden = XlsxBooleanAttribute(token, "hidden", false) ? 1 : 0;
        if (XmlElementGetIntAttribute(token, "outlineLevel", &v) == kQelOk && v > 0 && v <= 7)
            column.outline = uint8_t(v);
        if (XlsxBooleanAttribute(token, "collapsed", false))
            column.outline |= kColumnCollapsed;
        if (QelError e = ChunkArrayInsertAt(&sheet->columns, sheet->columns.count, &column); e != kQelOk) return e;
        if (QelError e = XlsxSheetSkip(tokenizer, *token); e != kQelOk) return e;
    }
}

QelError XlsxReadMergedCells(XmlTokenizer* tokenizer, XmlToken* token, MemSheet* sheet) {
    for (;;) {
        if (QelError e = XlsxSheetNext(tokenizer, token); e != kQelOk) return e;
        if (XlsxSheetEnd(*token, "mergeCells")) return kQelOk;
        if (!XlsxSheetTag(*token, "mergeCell")) continue;
        XmlRangeRef ref{};
        if (!XlsxSheetRange(*token, "ref", &ref)) continue;
        if (XlsxOffGrid(ref)) {
            ++sheet->offGridOther;
            continue;
        }
        CellRange range{int32_t(std::min(ref.firstRow, ref.lastRow)), int32_t(std::min(ref.firstColumn, ref.lastColumn)),
                        int32_t(std::max(ref.firstRow, ref.lastRow)), int32_t(std::max(ref.firstColumn, ref.lastColumn))};
        // A sheet of tens of thousands of merged ranges: the table grows by half what it holds
        // rather than by its small step, so that reading them does not copy the table over and
        // over (once every ten ranges, a time growing with the table).
        ChunkArray& merged = sheet->merged;
        if (merged.count == merged.capacity && merged.chunkFactor == 0 && merged.count / 2 > merged.chunkSize)
            merged.chunkSize = merged.count / 2;
        if (QelError e = ChunkArrayInsertAt(&merged, merged.count, &range); e != kQelOk) return e;
    }
}

} // namespace

QelError XlsxLoadWorksheet(const WorkbookLoaderRecord*, Document*, MemSheet* sheet) {
    sheet->defaultColumnWidth = 8;
    sheet->defaultRowHeight = 255;
    CalcChain* chain = sheet->book ? WorkbookGetCalcChain(sheet->book) : nullptr;
    if (chain && chain->loaded == kChainLoadUnknown) chain->loaded = kChainLoadPlain;
    auto* part = static_cast<XlsxSheetPart*>(sheet->partInfo);
    if (!part || !part->path) return kQelOk;
    XlsxPackage* package = part->package;
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestart(package, RcStrText(part->path));
    if (e != kQelOk) return e;
    e = XmlQueryPath(package, tokenizer, &token, nullptr, "/worksheet");
    if (e == generalErrItemNotFound) return XlsxReadComments(part, sheet);
    if (e != kQelOk) return e;
    if (token.kind == kXmlTokenStartTag) {
        for (;;) {
            if ((e = XlsxSheetNext(tokenizer, &token)) != kQelOk) return e;
            if (XlsxSheetEnd(token, "worksheet")) break;
            if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement) continue;
            const char* name = token.text;
            if (std::strcmp(name, "sheetFormatPr") == 0) {
                int32_t v = 0;
                if (XmlElementGetIntAttribute(&token, "defaultColWidth", &v) == kQelOk && v > 0)
                    sheet->defaultColumnWidth = uint32_t(v);
                if (XmlElementGetIntAttribute(&token, "defaultRowHeight", &v) == kQelOk && v > 0 && v < 3277)
                    sheet->defaultRowHeight = uint32_t(v) * 20;
            } else if (std::strcmp(name, "sheetProtection") == 0) {
                XlsxReadSheetProtection(token, sheet);
            } else if (std::strcmp(name, "sheetViews") == 0) {
                if ((e = XlsxReadSheetView(package, tokenizer, &token, sheet)) != kQelOk) return e;
                continue;
            } else if (std::strcmp(name, "dimension") == 0) {
                XmlRangeRef ref{};
                if (XlsxSheetRange(token, "ref", &ref)) {
                    // A dimension is only the writer's summary of the cells: beyond the grid it is
                    // cut at the grid's edge, and the cells themselves say what is lost.
                    auto column = [](uint32_t c) { return std::min(c, kXlsxMaxColumns - 1); };
                    auto row = [](uint32_t r) { return std::min(r, kXlsxMaxRows - 1); };
                    sheet->usedFirstColumn = column(std::min(ref.firstColumn, ref.lastColumn));
                    sheet->usedLastColumn = column(std::max(ref.firstColumn, ref.lastColumn));
                    sheet->usedFirstRow = row(std::min(ref.firstRow, ref.lastRow));
                    sheet->usedLastRow = row(std::max(ref.firstRow, ref.lastRow));
                }
            } else if (std::strcmp(name, "cols") == 0 && token.kind == kXmlTokenStartTag) {
                if ((e = XlsxReadColumns(tokenizer, &token, sheet)) != kQelOk) return e;
                continue;
            } else if (std::strcmp(name, "sheetData") == 0 && token.kind == kXmlTokenStartTag) {
                if ((e = XlsxReadSheetData(package, tokenizer, &token, sheet)) != kQelOk) return e;
                continue;
            } else if (std::strcmp(name, "mergeCells") == 0 && token.kind == kXmlTokenStartTag) {
                if ((e = XlsxReadMergedCells(tokenizer, &token, sheet)) != kQelOk) return e;
                continue;
            } else if (std::strcmp(name, "drawing") == 0) {
                if (const char* id = XmlElementGetAttribute(&token, "r:id")) {
                    char* copy = static_cast<char*>(EngineAlloc(std::strlen(id) + 1));
                    if (!copy) return generalErrMemoryError;
                    std::strcpy(copy, id);
                    if ((e = ChunkArrayInsertAt(&part->drawingIds, part->drawingIds.count, &copy)) != kQelOk) {
                        EngineFree(copy);
                        return e;
                    }
                }
            }
            if ((e = XlsxSheetSkip(tokenizer, token)) != kQelOk) return e;
        }
    }
    return XlsxReadComments(part, sheet);
}
