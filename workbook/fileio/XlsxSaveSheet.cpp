// The worksheet writer of an Open XML save: the used range, the first sheet view (selection and
// frozen pane), columns, the cells with their formats, types, formulas and values, protection
// and merged ranges, merged into the old part at their places (everything else of the old part
// is copied as it stood), or a complete new part for a sheet made in the program.
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zip/ZipWriter.h"
#include "workbook/engine/Cell.h"
#include "workbook/base/CellRange.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/engine/MemSheetCell.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XlsxFormulaText.h"
#include "workbook/fileio/XlsxSave.h"
#include "workbook/fileio/XmlText.h"
#include "workbook/engine/formula/FormulaNode.h"

namespace {

constexpr const char kSheetDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

constexpr const char* kWorksheetOrder[] = {
    "sheetPr",          "dimension",       "sheetViews",     "sheetFormatPr",   "cols",
    "sheetData",        "sheetCalcPr",     "sheetProtection", "protectedRanges", "scenarios",
    "autoFilter",       "sortState",       "dataConsolidate", "customSheetViews", "mergeCells",
    "phoneticPr",       "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
    "pageMargins",      "pageSetup",       "headerFooter",   "rowBreaks",       "colBreaks",
    "customProperties", "cellWatches",     "ignoredErrors",  "smartTags",       "drawing",
    "legacyDrawing",    "legacyDrawingHF", "drawingHF",      "picture",         "oleObjects",
    "controls",         "webPublishItems", "tableParts",     "extLst"};
constexpr int kWorksheetOrderCount = sizeof kWorksheetOrder / sizeof kWorksheetOrder[0];

enum SheetElement { kDimension, kSheetViews, kCols, kSheetData, kSheetProtection, kMergeCells, kSheetElementCount };
constexpr const char* kSheetElementNames[] = {"dimension", "sheetViews", "cols", "sheetData", "sheetProtection",
                                              "mergeCells"};

struct SheetWriter {
    XlsxWriter* writer;
    MemSheet* sheet;
    XmlTokenizer* tokenizer; // the old part's, or null
    ByteBuf* out;
    // The si each kept shared group is written with (-1: its cells get formulas of their own):
    // numbered in table order, which is the order the anchors stand in the part.
    std::vector<int32_t> sharedNumbers;
    // The parsed groups among them, kept as groups so that their members read as the spelling
    // of the first cell, as the file gave them: each with its si and that spelling.
    struct SpelledGroup {
        int32_t si;
        std::string text;
    };
    std::map<const SharedFormula*, SpelledGroup> spelledGroups;
};

// New markup goes out in the old part's prefix.
QelError SheetAppend(SheetWriter* w, const std::string& text) {
    if (!w->writer->prefix.empty()) {
        const std::string prefixed = XlsxPrefixMarkup(text, w->writer->prefix);
        return ByteBufAppendN(w->out, prefixed.data(), uint32_t(prefixed.size()));
    }
    return ByteBufAppendN(w->out, text.data(), uint32_t(text.size()));
}

QelError SheetMaybeFlush(SheetWriter* w) {
    return w->out->length > kXlsxFlushThreshold ? XmlFlushToZip(w->writer->zip, w->out) : kQelOk;
}

std::string_view SheetLocalName(const XmlToken* token) {
    std::string_view name(token->text ? token->text : "", token->textLength);
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool SheetIsElement(const XmlToken* token) {
    return token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement;
}

QelError SheetSkipOld(SheetWriter* w, const XmlToken* token) {
    if (!token || token->kind != kXmlTokenStartTag) return kQelOk;
    return XlsxTokenizerResultToCode(XmlTokenizerSkipElement(w->tokenizer, nullptr, nullptr));
}

std::string SheetCellText(uint32_t column, uint32_t row) {
    char text[kXmlRangeRefTextSize];
    XmlRangeRefToText(text, column, row, column, row);
    return text;
}

std::string SheetRangeText(uint32_t firstColumn, uint32_t firstRow, uint32_t lastColumn, uint32_t lastRow) {
    char text[kXmlRangeRefTextSize];
    XmlRangeRefToText(text, firstColumn, firstRow, lastColumn, lastRow);
    return text;
}

// ---- dimension ----

QelError SheetWriteDimension(SheetWriter* w) {
    const MemSheet* s = w->sheet;
    std::string ref = "A1";
    if (s->cells.entries.count > 0)
        ref = SheetRangeText(std::min(s->usedFirstColumn, s->usedLastColumn), std::min(s->usedFirstRow, s->usedLastRow),
                             std::max(s->usedFirstColumn, s->usedLastColumn), std::max(s->usedFirstRow, s->usedLastRow));
    return SheetAppend(w, "<dimension ref=\"" + ref + "\"/>");
}

// ---- sheetViews ----

const char* const kPaneNames[] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};

bool SheetHasFrozenPane(const MemSheet* s) { return s->pane.horizontalSplit != 0 || s->pane.verticalSplit != 0; }

std::string SheetPaneXml(const MemSheet* s) {
    const SheetPaneSettings& p = s->pane;
    std::string x = "<pane";
    if (p.horizontalSplit) x += " xSplit=\"" + std::to_string(p.horizontalSplit) + "\"";
    if (p.verticalSplit) x += " ySplit=\"" + std::to_string(p.verticalSplit) + "\"";
    x += " topLeftCell=\"" + SheetCellText(p.leftColumn, p.topRow) + "\"";
    x += std::string(" activePane=\"") + kPaneNames[p.activePane <= 3 ? p.activePane : 3] + "\" state=\"frozen\"/>";
    return x;
}

std::string SheetSelectionXml(const MemSheet* s) {
    const SheetSelection& sel = s->selection;
    std::string x = "<selection";
    if (SheetHasFrozenPane(s)) x += std::string(" pane=\"") + kPaneNames[s->pane.activePane <= 3 ? s->pane.activePane : 3] + "\"";
    x += " activeCell=\"" + SheetCellText(sel.activeColumn, sel.activeRow) + "\" sqref=\"" +
         SheetRangeText(sel.firstColumn, sel.firstRow, sel.lastColumn, sel.lastRow) + "\"/>";
    return x;
}

bool SheetTabSelected(const MemSheet* s) { return (MemSheetGetWindowOptions(s) & kWindowSelected) != 0; }

QelError SheetWriteNewViews(SheetWriter* w) {
    const MemSheet* s = w->sheet;
    std::string x = SheetTabSelected(s) ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                                        : "<sheetViews><sheetView workbookViewId=\"0\">";
    if (SheetHasFrozenPane(s)) x += SheetPaneXml(s);
    x += SheetSelectionXml(s);
    x += "</sheetView></sheetViews>";
    return SheetAppend(w, x);
}

QelError SheetWriteViews(SheetWriter* w, XmlToken* token) {
    if (!token || token->kind != kXmlTokenStartTag) return SheetWriteNewViews(w);
    XmlTokenizer* tokenizer = w->tokenizer;
    QelError e = XmlWriteToken(token, w->out, nullptr);
    bool first = true;
    while (e == kQelOk) {
        if ((e = XlsxSaveNextToken(tokenizer, token)) != kQelOk) return e;
        if (token->kind == kXmlTokenEndTag && SheetLocalName(token) == "sheetViews")
            return XmlWriteToken(token, w->out, nullptr);
        if (!(first && SheetIsElement(token) && SheetLocalName(token) == "sheetView")) {
            e = XmlCopyElement(tokenizer, token, w->writer->zip, w->out, nullptr);
            continue;
        }
        first = false;
        const std::string viewName(token->text, token->textLength);
        XmlAttributeOverride overrides[] = {{"tabSelected", SheetTabSelected(w->sheet) ? "1" : nullptr, false},
                                            {nullptr, nullptr, false}};
        const bool hadChildren = token->kind == kXmlTokenStartTag;
        XmlToken start = *token;
        start.kind = kXmlTokenStartTag;
        if ((e = XmlWriteToken(&start, w->out, overrides)) != kQelOk) return e;
        // The old split (not frozen) pane and its selections stay when the sheet has no frozen pane.
        ByteBuf oldPane{};
        bool splitPane = false;
        while (hadChildren) {
            if ((e = XlsxSaveNextToken(tokenizer, token)) != kQelOk) break;
            if (token->kind == kXmlTokenEndTag && std::string_view(token->text, token->textLength) == viewName) break;
            if (SheetIsElement(token) && (SheetLocalName(token) == "pane" || SheetLocalName(token) == "selection")) {
                if (SheetLocalName(token) == "pane") {
                    const char* state = XmlElementGetAttribute(token, "state");
                    splitPane = !state || std::strcmp(state, "split") == 0;
                }
                e = XmlCopyElement(tokenizer, token, nullptr, &oldPane, nullptr);
            } else {
                e = XmlCopyElement(tokenizer, token, w->writer->zip, w->out, nullptr);
            }
            if (e != kQelOk) break;
        }
        std::string inner;
        if (SheetHasFrozenPane(w->sheet)) inner = SheetPaneXml(w->sheet) + SheetSelectionXml(w->sheet);
        else if (splitPane) inner.assign(reinterpret_cast<char*>(oldPane.data), oldPane.length);
        else inner = SheetSelectionXml(w->sheet);
        ByteBufFree(&oldPane);
        if (e == kQelOk)
            e = SheetAppend(w, inner + "</" + viewName + ">");
    }
    return e;
}

// ---- cols ----

struct SheetColumn {
    uint32_t first, last;
    double width;
    uint32_t xf;
    uint8_t customWidth, hidden, outline;
};

std::string SheetColumnXml(const MemSheet* s, const ColumnRecord& c) {
    const double unit = s->charWidthUnit ? double(s->charWidthUnit) : 1.0;
    const double width = c.customWidth ? c.width / unit : double(s->defaultColumnWidth);
    std::string x = "<col min=\"" + std::to_string(c.first + 1) + "\" max=\"" + std::to_string(c.last + 1) +
                    "\" width=\"" + XlsxNumberText(width) + "\"";
    if (c.xf) x += " style=\"" + std::to_string(c.xf) + "\"";
    if (c.hidden) x += " hidden=\"1\"";
    if (c.customWidth) x += " customWidth=\"1\"";
    if (const uint32_t level = c.outline & kColumnOutlineLevelMask)
        x += " outlineLevel=\"" + std::to_string(level) + "\"";
    if (c.outline & kColumnCollapsed)
        x += " collapsed=\"1\"";
    return x + "/>";
}

// The columns as the reader would have made them of the old element, to tell whether the
// program changed any: an unchanged element is copied as it stood.
bool SheetColumnsEqual(const MemSheet* s, const std::vector<SheetColumn>& old) {
    if (old.size() != s->columns.count) return false;
    for (uint32_t i = 0; i < s->columns.count; ++i) {
        const auto* c = static_cast<const ColumnRecord*>(ChunkArrayAt(&s->columns, i));
        const SheetColumn& o = old[i];
        const double width = o.customWidth ? o.width * s->charWidthUnit : double(s->defaultColumnWidth) * s->charWidthUnit;
        if (c->first != o.first || c->last != o.last || c->width != width || c->xf != o.xf ||
            c->customWidth != o.customWidth || c->hidden != o.hidden || c->outline != o.outline)
            return false;
    }
    return true;
}

QelError SheetWriteCols(SheetWriter* w, XmlToken* token) {
    const MemSheet* s = w->sheet;
    QelError e = kQelOk;
    if (token && token->kind == kXmlTokenStartTag) {
        ByteBuf side{};
        std::vector<SheetColumn> old;
        e = XmlWriteToken(token, &side, nullptr);
        while (e == kQelOk) {
            if ((e = XlsxSaveNextToken(w->tokenizer, token)) != kQelOk) break;
            if (token->kind == kXmlTokenEndTag && SheetLocalName(token) == "cols") {
                e = XmlWriteToken(token, &side, nullptr);
                break;
            }
            if (SheetIsElement(token) && SheetLocalName(token) == "col") {
                SheetColumn c{};
                int32_t v = 0;
                if (XmlElementGetIntAttribute(token, "min", &v) == kQelOk && v > 0) c.first = uint32_t(v - 1);
                if (XmlElementGetIntAttribute(token, "max", &v) == kQelOk && v > 0) c.last = uint32_t(v - 1);
                const bool widthGiven = XmlElementGetDoubleAttribute(token, "width", &c.width) == kQelOk;
                if (!widthGiven)
                    c.width = 0;
                if (XmlElementGetIntAttribute(token, "style", &v) == kQelOk) c.xf = uint32_t(v);
                c.customWidth = widthGiven || XmlElementGetAttribute(token, "customWidth") ? 1 : 0;
                c.hidden = XlsxBooleanAttribute(token, "hidden", false) ? 1 : 0;
                if (XmlElementGetIntAttribute(token, "outlineLevel", &v) == kQelOk && v > 0 && v <= 7)
                    c.outline = uint8_t(v);
                if (XlsxBooleanAttribute(token, "collapsed", false))
                    c.outline |= kColumnCollapsed;
                old.push_back(c);
            }
            e = XmlCopyElement(w->tokenizer, token, nullptr, &side, nullptr);
        }
        if (e == kQelOk && SheetColumnsEqual(s, old)) {
            e = ByteBufAppendN(w->out, side.data, side.length);
            ByteBufFree(&side);
            return e;
        }
        ByteBufFree(&side);
        if (e != kQelOk) return e;
    }
    if (s->columns.count == 0) return kQelOk;
    e = SheetAppend(w, "<cols>");
    for (uint32_t i = 0; e == kQelOk && i < s->columns.count; ++i) {
        e = SheetAppend(w,
                        SheetColumnXml(s, *static_cast<const ColumnRecord*>(ChunkArrayAt(&s->columns, i))));
        if (e == kQelOk) e = SheetMaybeFlush(w);
    }
    return e == kQelOk ? SheetAppend(w, "</cols>") : e;
}

// ---- sheetData ----

const char* SheetErrorText(uint32_t code) {
    switch (code) {
    case kErrorNull: return "#NULL!";
    case kErrorDiv0: return "#DIV/0!";
    case kErrorRef: return "#REF!";
    case kErrorName: return "#NAME?";
    case kErrorNum: return "#NUM!";
    case kErrorNA: return "#N/A";
    default: return "#VALUE!"; // the engine's own errors have no name in the file format
    }
}

std::string SheetWide(const WCHAR* text) {
    return text ? XlsxUtf8(reinterpret_cast<const char16_t*>(text), WStrLen(text)) : std::string();
}

// True when the anchor cell of a shared formula kept as text still holds that text, so that the
// group's members may point at it.
bool SheetSharedAnchorHolds(MemSheet* sheet, const SharedFormula* record) {
    QelError e = kQelOk;
    CellHandle anchor = CellIndexLookup(&sheet->cells, record->anchorColumn, record->anchorRow, &e);
    bool holds = false;
    if (anchor) {
        const Formula& f = anchor->value.formula;
        holds = anchor->value.cls == kCellFormula && (f.flags & kFormulaIsText) && (f.flags & kFormulaShared) &&
                f.text && WStrCompare(f.text, record->body.text) == 0;
        CellHandleRelease(&anchor);
    }
    return holds;
}

// True when the first cell of a parsed shared formula still points at it and a save writes the
// spelling its file gave it (XlsxFormulaToWrite): then the group's members may point at that text, and
// read as their file gave them, not in the engine's printing. *text gets the text the save writes.
QelError SheetSharedSpellingHolds(MemSheet* sheet, const SharedFormula* record, bool* holds, std::string* text) {
    *holds = false;
    QelError e = kQelOk;
    CellHandle anchor = CellIndexLookup(&sheet->cells, record->anchorColumn, record->anchorRow, &e);
    if (!anchor)
        return e;
    const Formula& f = anchor->value.formula;
    if (anchor->value.cls == kCellFormula && FormulaGetSpelling(&f) && f.nodeCount == 1 && f.nodes &&
        f.nodes[0].type == kNodeShared && f.nodes[0].shared == record) {
        e = XlsxFormulaToWrite(sheet, anchor->row, anchor->column, &f, text);
        *holds = e == kQelOk && *text == SheetWide(f.text);
    }
    CellHandleRelease(&anchor);
    return e;
}

// A formula element with its text escaped: a plain one without range, else an array formula's (si < 0)
// or a shared group's first cell's over range.
QelError SheetFormulaElement(const SharedFormula* range, int32_t si, const std::string& text, std::string* xml) {
    ByteBuf b{};
    const QelError e = XlsxAppendEscaped(&b, text, false);
    if (e == kQelOk) {
        std::string start = "<f>";
        if (range)
            start = std::string(si < 0 ? "<f t=\"array\"" : "<f t=\"shared\"") + " ref=\"" +
                    SheetRangeText(range->firstColumn, range->firstRow, range->lastColumn, range->lastRow) + "\"" +
                    (si < 0 ? "" : " si=\"" + std::to_string(si) + "\"") + ">";
        *xml = start + std::string(reinterpret_cast<char*>(b.data), b.length) + "</f>";
    }
    ByteBufFree(&b);
    return e;
}

// The formula element of a cell; empty when the cell gets none.
QelError SheetFormulaXml(SheetWriter* w, const Cell* cell, std::string* xml) {
    xml->clear();
    const Formula& f = cell->value.formula;
    MemSheet* sheet = w->sheet;
    std::string text;
    if (f.flags & kFormulaIsText) {
        text = SheetWide(f.text);
        if (text.size() >= 3 && text.compare(0, 2, "{=") == 0 && text.back() == '}') {
            const SharedFormula* record = MemSheetFindSharedFormula(sheet, cell->column, cell->row);
            if (record && (record->flags & 1)) {
                if (cell->row != record->firstRow || cell->column != record->firstColumn) return kQelOk;
                return SheetFormulaElement(record, -1, text.substr(2, text.size() - 3), xml);
            }
            text = text.substr(2, text.size() - 3);
        } else if (!text.empty() && text[0] == '=') {
            text.erase(0, 1);
        }
        if (f.flags & kFormulaShared) {
            // A shared formula the engine could not parse keeps its group: the anchor carries the
            // text and the range, the other cells point at it (each member holds the anchor's
            // text, which is right only at the anchor).
            int32_t si = -1;
            const SharedFormula* record = nullptr;
            for (uint32_t i = sheet->formulas.count; i-- > 0 && si < 0;) {
                record = static_cast<const SharedFormula*>(ChunkArrayAt(&sheet->formulas, i));
                if ((record->flags & 1) || !(record->body.flags & kFormulaIsText) || !record->body.text) continue;
                if (cell->row < record->firstRow || cell->row > record->lastRow ||
                    cell->column < record->firstColumn || cell->column > record->lastColumn)
                    continue;
                if (WStrCompare(record->body.text, f.text) == 0) si = int32_t(i);
            }
            if (si >= 0) si = uint32_t(si) < w->sharedNumbers.size() ? w->sharedNumbers[uint32_t(si)] : -1;
            if (si >= 0) {
                if (cell->row != record->anchorRow || cell->column != record->anchorColumn) {
                    *xml = "<f t=\"shared\" si=\"" + std::to_string(si) + "\"/>";
                    return kQelOk;
                }
                return SheetFormulaElement(record, si, text, xml);
            }
        }
    } else {
        if (!f.nodes || f.nodeCount == 0) return kQelOk;
        const FormulaNode* root = FormulaGetRootNode(&f);
        const SharedFormula* array =
            root && root->type == kNodeShared && root->shared && (root->shared->flags & 1) ? root->shared : nullptr;
        if (array && (cell->row != array->firstRow || cell->column != array->firstColumn)) return kQelOk;
        const SharedFormula* group =
            root && root->type == kNodeShared && f.nodeCount == 1 && !array ? root->shared : nullptr;
        const auto spelled = group ? w->spelledGroups.find(group) : w->spelledGroups.end();
        if (spelled != w->spelledGroups.end() &&
            (cell->row < group->firstRow || cell->row > group->lastRow || cell->column < group->firstColumn ||
             cell->column > group->lastColumn))
            group = nullptr;
        if (group && spelled != w->spelledGroups.end()) {
            if (cell->row != group->anchorRow || cell->column != group->anchorColumn) {
                *xml = "<f t=\"shared\" si=\"" + std::to_string(spelled->second.si) + "\"/>";
                return kQelOk;
            }
            // The first cell's text, printed when its spelling was found to hold before the part was written.
            return SheetFormulaElement(group, spelled->second.si, spelled->second.text, xml);
        }
        if (QelError e = XlsxFormulaToWrite(sheet, cell->row, cell->column, &f, &text); e != kQelOk) return e;
        if (array) return SheetFormulaElement(array, -1, text, xml);
    }
    if (text.empty()) return kQelOk;
    return SheetFormulaElement(nullptr, -1, text, xml);
}

QelError SheetWriteCell(SheetWriter* w, const Cell* cell) {
    const CellValue& cv = cell->value;
    if (cv.cls == kCellRange) return generalErrNotImplemented;
    const Value* v = &cv.value;
    if (v->type == kValueArray) {
        // A cell of an array formula shows the element at its place in the array's range.
        uint32_t row = 0, column = 0;
        if (cv.cls == kCellFormula && cv.formula.nodes && cv.formula.nodeCount && !(cv.formula.flags & kFormulaIsText)) {
            const FormulaNode* root = FormulaGetRootNode(&cv.formula);
            if (root && root->type == kNodeShared && root->shared && (root->shared->flags & 1) &&
                cell->row >= root->shared->firstRow && cell->column >= root->shared->firstColumn) {
                row = cell->row - root->shared->firstRow;
                column = cell->column - root->shared->firstColumn;
            }
        }
        if (v->array.rows == 0 || v->array.columns == 0 || !v->array.elements) v = nullptr;
        else if (row < v->array.rows && column < v->array.columns) v = &v->array.elements[row * v->array.columns + column];
        else v = &v->array.elements[0];
        if (v && v->type == kValueArray) return generalErrNotImplemented;
    }
    std::string type, value;
    if (v) {
        switch (v->type) {
        case kValueInt: value = std::to_string(v->integer); break;
        case kValueNumber:
            if (std::isfinite(v->number)) {
                value = XlsxNumberText(v->number);
            } else {
                type = "e";
                value = "#NUM!";
            }
            break;
        case kValueText:
            if (cv.cls == kCellConstant) {
                uint32_t index = 0;
                if (QelError e = XlsxStringTableFind(&w->writer->strings, v->text, &index); e != kQelOk)
                    return e == generalErrItemNotFound ? generalErrUnknownError : e;
                type = "s";
                value = std::to_string(index);
            } else {
                type = "str";
                value = SheetWide(v->text);
            }
            break;
        case kValueError:
            type = "e";
            value = SheetErrorText(v->error);
            break;
        case kValueBool:
            type = "b";
            value = v->boolean ? "1" : "0";
            break;
        default: break;
        }
    }
    std::string formula;
    if (cv.cls == kCellFormula)
        if (QelError e = SheetFormulaXml(w, cell, &formula); e != kQelOk) return e;
    std::string x = "<c r=\"" + SheetCellText(cell->column, cell->row) + "\"";
    if (cell->xf != 0 && cell->xf < WorkbookGetXfs(w->writer->book)->count) x += " s=\"" + std::to_string(cell->xf) + "\"";
    // A text result stays a value even when it is empty (the cells of an array formula after its
    // first have no formula element of their own).
    const bool hasValue = v && v->type != kValueEmpty;
    if (!type.empty() && hasValue)
        x += " t=\"" + type + "\"";
    if (formula.empty() && !hasValue)
        return SheetAppend(w, x + "/>");
    x += ">" + formula;
    QelError e = SheetAppend(w, x);
    if (e == kQelOk && hasValue) {
        e = SheetAppend(w, "<v>");
        if (e == kQelOk) e = XlsxAppendEscaped(w->out, value, false);
        if (e == kQelOk)
            e = SheetAppend(w, "</v>");
    }
    return e == kQelOk ? SheetAppend(w, "</c>") : e;
}

std::string SheetRowTag(uint32_t row, const RowRecord* record, bool empty) {
    std::string x = "<row r=\"" + std::to_string(row + 1) + "\"";
    if (record) {
        if ((record->flags & kRowUserHeight) && record->height)
            x += " ht=\"" + XlsxNumberText(record->height / 20.0) + "\"";
        if (record->flags & 0x02) x += " customHeight=\"1\"";
        if (record->flags & kRowHidden) x += " hidden=\"1\"";
        if (record->flags & kXlsxRowStyled)
            x += " s=\"" + std::to_string(record->flags >> kXlsxRowStyleShift) + "\" customFormat=\"1\"";
        if (const uint32_t level = (record->flags & kXlsxRowOutlineMask) >> kXlsxRowOutlineShift)
            x += " outlineLevel=\"" + std::to_string(level) + "\"";
        if (record->flags & kXlsxRowCollapsed)
            x += " collapsed=\"1\"";
    }
    return x + (empty ? "/>" : ">");
}

QelError SheetWriteData(SheetWriter* w) {
    MemSheet* s = w->sheet;
    if (s->rows.count == 0 && s->cells.entries.count == 0)
        return SheetAppend(w, "<sheetData/>");
    QelError e = SheetAppend(w, "<sheetData>");
    CellIndexIter iter{};
    CellIndexIterBegin(&s->cells, &iter);
    CellHandle cell = CellIndexIterNext(&iter, &e);
    uint32_t nextRecord = 0;
    while (e == kQelOk && (cell || nextRecord < s->rows.count)) {
        const RowRecord* record =
            nextRecord < s->rows.count ? static_cast<const RowRecord*>(ChunkArrayAt(&s->rows, nextRecord)) : nullptr;
        uint32_t row = cell ? cell->row : UINT32_MAX;
        if (record && record->row <= row) {
            row = record->row;
            ++nextRecord;
        } else {
            record = nullptr;
        }
        const bool hasCells = cell && cell->row == row;
        // A row record with nothing to say and no cells is left out.
        if (!hasCells && record &&
            !(record->flags &
              (kRowUserHeight | kRowHidden | kXlsxRowOutlineMask | kXlsxRowCollapsed | kXlsxRowStyled)))
            continue;
        e = SheetAppend(w, SheetRowTag(row, record, !hasCells));
        while (e == kQelOk && cell && cell->row == row) {
            e = SheetWriteCell(w, cell);
            CellHandleRelease(&cell);
            if (e == kQelOk) cell = CellIndexIterNext(&iter, &e);
            if (e == kQelOk) e = SheetMaybeFlush(w);
        }
        if (e == kQelOk && hasCells)
            e = SheetAppend(w, "</row>");
        if (e == kQelOk) e = SheetMaybeFlush(w);
    }
    CellHandleRelease(&cell);
    return e == kQelOk ? SheetAppend(w, "</sheetData>") : e;
}

// ---- sheetProtection and mergeCells ----

QelError SheetWriteProtection(SheetWriter* w, XmlToken* token) {
    const bool on = w->sheet->protectedFlag != 0;
    if (token) {
        // The old tag keeps its password hash and operation attributes; sheet follows the sheet.
        XmlAttributeOverride overrides[] = {{"sheet", on ? "1" : nullptr, false}, {nullptr, nullptr, false}};
        XmlToken tag = *token;
        tag.kind = kXmlTokenEmptyElement;
        QelError e = XmlWriteToken(&tag, w->out, overrides);
        return e == kQelOk ? SheetSkipOld(w, token) : e;
    }
    return on ? SheetAppend(w, "<sheetProtection sheet=\"1\"/>") : kQelOk;
}

QelError SheetWriteMerges(SheetWriter* w) {
    const ChunkArray* merged = &w->sheet->merged;
    if (merged->count == 0) return kQelOk;
    QelError e = SheetAppend(w, "<mergeCells count=\"" + std::to_string(merged->count) + "\">");
    for (uint32_t i = 0; e == kQelOk && i < merged->count; ++i) {
        const auto* r = static_cast<const CellRange*>(ChunkArrayAt(merged, i));
        e = SheetAppend(w, "<mergeCell ref=\"" +
                               SheetRangeText(uint32_t(r->firstColumn), uint32_t(r->firstRow),
                                              uint32_t(r->lastColumn), uint32_t(r->lastRow)) +
                               "\"/>");
        if (e == kQelOk) e = SheetMaybeFlush(w);
    }
    return e == kQelOk ? SheetAppend(w, "</mergeCells>") : e;
}

bool SheetElementWanted(const MemSheet* s, int element) {
    switch (element) {
    case kCols: return s->columns.count > 0;
    case kSheetProtection: return s->protectedFlag != 0;
    case kMergeCells: return s->merged.count > 0;
    default: return true;
    }
}

// Writes one modelled element; token is the old element or null.
QelError SheetWriteElement(SheetWriter* w, int element, XmlToken* token) {
    QelError e = kQelOk;
    switch (element) {
    case kDimension:
        e = SheetWriteDimension(w);
        if (e == kQelOk) e = SheetSkipOld(w, token);
        break;
    case kSheetViews:
        e = SheetWriteViews(w, token);
        break;
    case kCols: e = SheetWriteCols(w, token); break;
    case kSheetData:
        e = SheetSkipOld(w, token);
        if (e == kQelOk) e = SheetWriteData(w);
        break;
    case kSheetProtection: e = SheetWriteProtection(w, token); break;
    default:
        e = SheetSkipOld(w, token);
        if (e == kQelOk) e = SheetWriteMerges(w);
        break;
    }
    return e == kQelOk ? SheetMaybeFlush(w) : e;
}

int SheetElementOf(std::string_view local) {
    for (int i = 0; i < kSheetElementCount; ++i)
        if (local == kSheetElementNames[i]) return i;
    return -1;
}

int SheetRank(std::string_view local) {
    for (int i = 0; i < kWorksheetOrderCount; ++i)
        if (local == kWorksheetOrder[i]) return i;
    return -1;
}

QelError SheetWriteNew(SheetWriter* w) {
    QelError e = SheetAppend(
        w, std::string(kSheetDeclaration) +
               "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">");
    for (int element = 0; e == kQelOk && element < kSheetElementCount; ++element)
        if (SheetElementWanted(w->sheet, element)) e = SheetWriteElement(w, element, nullptr);
    return e == kQelOk ? SheetAppend(w, "</worksheet>") : e;
}

QelError SheetMerge(SheetWriter* w, XlsxPackage* old, const char* name) {
    XmlTokenizer* tokenizer = old->tokenizer;
    w->tokenizer = tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestartRaw(old, name);
    std::string root;
    // Everything before the root is copied as it stood.
    while (e == kQelOk) {
        if ((e = XlsxSaveNextToken(tokenizer, &token)) != kQelOk) return e;
        if (SheetIsElement(&token)) {
            root.assign(token.text, token.textLength);
            break;
        }
        e = XmlWriteToken(&token, w->out, nullptr);
        // The line end after the declaration is no token of its own: it is written as new parts have it.
        if (e == kQelOk && token.kind == kXmlTokenProcessingInstruction)
            e = SheetAppend(w, "\r\n");
    }
    if (e != kQelOk) return e;
    if (token.kind == kXmlTokenEmptyElement) return generalErrItemNotFound;
    if ((e = XmlWriteToken(&token, w->out, nullptr)) != kQelOk) return e;
    w->writer->prefix = XlsxRootPrefix(&token);
    bool done[kSheetElementCount] = {};
    auto pending = [&](int rank) -> QelError {
        // Elements the old part lacks go in before the first element that stands after them.
        for (int element = 0; element < kSheetElementCount; ++element) {
            if (done[element] || SheetRank(kSheetElementNames[element]) >= rank) continue;
            done[element] = true;
            if (!SheetElementWanted(w->sheet, element)) continue;
            if (QelError e2 = SheetWriteElement(w, element, nullptr); e2 != kQelOk) return e2;
        }
        return kQelOk;
    };
    for (;;) {
        if ((e = XlsxSaveNextToken(tokenizer, &token)) != kQelOk) return e;
        if (token.kind == kXmlTokenEndTag && std::string_view(token.text, token.textLength) == root) break;
        const bool element = SheetIsElement(&token);
        const std::string_view local = element ? SheetLocalName(&token) : std::string_view();
        const int rank = element ? SheetRank(local) : -1;
        if (rank >= 0 && (e = pending(rank)) != kQelOk) return e;
        const int modelled = element ? SheetElementOf(local) : -1;
        if (modelled >= 0 && !done[modelled]) {
            done[modelled] = true;
            e = SheetWriteElement(w, modelled, &token);
        } else if (modelled >= 0) {
            e = SheetSkipOld(w, &token); // a second copy of a modelled element
        } else {
            e = XmlCopyElement(tokenizer, &token, w->writer->zip, w->out, nullptr);
            if (e == kQelOk) e = SheetMaybeFlush(w);
        }
        if (e != kQelOk) return e;
    }
    if ((e = pending(kWorksheetOrderCount)) != kQelOk) return e;
    if ((e = XmlWriteToken(&token, w->out, nullptr)) != kQelOk) return e;
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(tokenizer, &token);
        if (r == kXmlResultEnd) return kQelOk;
        if (r != kXmlResultOk) return XlsxTokenizerResultToCode(r);
        if ((e = XmlWriteToken(&token, w->out, nullptr)) != kQelOk) return e;
    }
}

} // namespace

QelError XlsxWriteSheet(XlsxWriter* writer, XlsxPackage* old, const char* name) {
    MemSheet* sheet = nullptr;
    for (uint32_t i = 0; i < WorkbookGetSheetCount(writer->book) && !sheet; ++i) {
        MemSheet* candidate = WorkbookGetSheet(writer->book, i);
        const auto* part = static_cast<const XlsxSheetPart*>(candidate->partInfo);
        if (part && part->sheetId == writer->sheetId) sheet = candidate;
    }
    if (!sheet) return generalErrUnknownError;
    const bool oldPart = old && XlsxPackageFindPart(old, name) >= 0;
    if (sheet->type != 0) {
        // Chart sheets and sheets of other kinds are not modelled here: they keep their part.
        return oldPart ? XlsxCopyPart(writer, old, name) : generalErrNotImplemented;
    }
    SheetWriter w{writer, sheet, nullptr, &writer->out, {}, {}};
    int32_t next = 0;
    for (uint32_t i = 0; i < sheet->formulas.count; ++i) {
        const auto* record = static_cast<const SharedFormula*>(ChunkArrayAt(&sheet->formulas, i));
        const bool kept = !(record->flags & 1) && (record->body.flags & kFormulaIsText) && record->body.text &&
                          SheetSharedAnchorHolds(sheet, record);
        bool spelled = false;
        std::string text;
        if (!kept && !(record->flags & 1) && !(record->body.flags & kFormulaIsText))
            if (QelError e = SheetSharedSpellingHolds(sheet, record, &spelled, &text); e != kQelOk)
                return e;
        if (spelled)
            w.spelledGroups[record] = {next, std::move(text)};
        w.sharedNumbers.push_back(kept || spelled ? next++ : -1);
    }
    writer->prefix.clear();
    const QelError e = oldPart ? SheetMerge(&w, old, name) : SheetWriteNew(&w);
    writer->prefix.clear();
    return e;
}
