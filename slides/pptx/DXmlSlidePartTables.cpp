// The tables of a slide part: reading a:tbl, laying tables out with their styles, fitting rows to text.
#include "slides/pptx/DXmlSlidePart.h"

#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

namespace vistrel {

namespace {

// An a:tblPr option: a value beginning with '1', 'T' or 't'.
bool TblOption(const XmlToken& t, const char* name) {
    // A missing attribute counts as off. Only the first character decides, so "1", "true" and
    // "True" all switch the option on.
    const char* v = XmlAttrValue(t, name);
    return v && (v[0] == '1' || v[0] == 'T' || v[0] == 't');
}

// hMerge and vMerge are xsd:booleans: "0" or "false" marks no merged cell.
bool TblMerged(const XmlToken& t, const char* name) { return XmlBooleanTrue(XmlAttrValue(t, name)); }

// The factor 10 / 15875 equals 576 / 914400, so EMU come out at 576 units to the inch: 914400
// gives 576 and 457200 gives 288. The product is taken in 64 bits because ten times a large EMU
// value does not fit in 32. Fractions are cut off.
uint32_t TblUnits(uint32_t emu) { return uint32_t(uint64_t(emu) * 10 / 15875); }
// The same scale for edges, which may be negative. Division cuts towards zero, so -20000 EMU gives
// -12 and -2000 EMU gives -1.
int32_t TblSignedUnits(int32_t emu) { return int32_t(int64_t(emu) * 10 / 15875); }

// Cell shapes get numbers from here until the slide object gives them their final ids.
uint32_t gTblNextCellShapeId = 250;

} // namespace

// Collects everything in a local table and moves it into the part's list only at the end, so an
// error on the way leaves the list as it was. The lambdas follow the nesting of the XML: readRow
// calls readCell, which calls readCellProperties, which calls readBorder. Each must stop exactly
// at the end of its own element, because its caller's loop goes on from wherever the tokenizer
// then stands.
QelError DXmlSlidePart::ReadTable(const XmlToken& token, SlideShape* frame) {
    SlideTable table;
    SlideTableInit(&table);
    const int32_t top = TblSignedUnits(frame ? frame->cell.top : 0);
    const int32_t bottom = TblSignedUnits(frame ? frame->cell.bottom : 0);
    SlideTableSetOrigin(&table, uint32_t(TblSignedUnits(frame ? frame->cell.left : 0)), uint32_t(top));
    // A frame that is missing, empty or upside down gives height 0 instead of a wrapped unsigned
    // difference.
    SlideTableSetFrameHeight(&table, bottom > top ? uint32_t(bottom - top) : 0);
    SlideTableSetStreamPosition(&table, PartPosition(token));
    if (token.kind != kXmlTokenStartTag)
        return kQelOk;

    // Columns and rows are counted on past the grid's 100 so that what lies beyond stays out of it.
    uint32_t columnCount = 0, rowCount = 0;

    // A line of width 0 is passed over and leaves the border as it was. Otherwise the border
    // counts as set even when no a:solidFill follows to give it a colour. The width is stored as
    // written in the file, not scaled by TblUnits as row heights and column widths are.
    auto readBorder = [&](const XmlToken& element, CellBorder* border) -> QelError {
        const uint32_t width = ReadDecimal(XmlAttrValue(element, "w"));
        if (width == 0)
            return SkipElement();
        border->set = true;
        border->width = width;
        if (element.kind != kXmlTokenStartTag)
            return kQelOk;
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                return kQelOk;
            if (!XmlIsElement(t))
                continue;
            if (XmlTokenNamed(t, "a:solidFill")) {
                if (QelError e = ReadSolidFill(t, nullptr, &border->colour))
                    return e;
                continue;
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    };
    auto readCellProperties = [&](const XmlToken& element, SlideTableCell* cell) -> QelError {
        // Set before the check for an empty element, so that a bare a:tcPr counts as present too.
        cell->hasCellProperties = true;
        if (element.kind != kXmlTokenStartTag)
            return kQelOk;
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                return kQelOk;
            if (!XmlIsElement(t))
                continue;
            QelError e = kQelOk;
            if (XmlTokenNamed(t, "a:lnL")) {
                e = readBorder(t, &cell->leftBorder);
            } else if (XmlTokenNamed(t, "a:lnR")) {
                e = readBorder(t, &cell->rightBorder);
            } else if (XmlTokenNamed(t, "a:lnT")) {
                e = readBorder(t, &cell->topBorder);
            } else if (XmlTokenNamed(t, "a:lnB")) {
                e = readBorder(t, &cell->bottomBorder);
            } else if (XmlTokenNamed(t, "a:solidFill")) {
                e = ReadSolidFill(t, nullptr, &cell->fill);
                cell->fillSet = true;
            } else if (XmlTokenNamed(t, "a:gradFill")) {
                // The fill call also reports a start colour, which a cell has no use for; only the
                // colour written to the cell's fill is kept.
                ColorSpec start{};
                e = ReadGradientFill(t, nullptr, &cell->fill, &start);
                cell->fillSet = true;
            } else if (t.kind == kXmlTokenStartTag) {
                e = SkipElement();
            }
            if (e)
                return e;
        }
    };
    auto readCell = [&](const XmlToken& element, uint32_t row, uint32_t column) -> QelError {
        // A merged cell makes no record, but readRow still counts its column. With gridSpan="2" on
        // the first a:tc and hMerge="1" on the second, the third is therefore stored as column 2.
        if (TblMerged(element, "hMerge") || TblMerged(element, "vMerge"))
            return SkipElement();
        SlideTableCell cell = SlideTableCellMake();
        // The spans are overwritten only when the attribute is there; otherwise the values from
        // SlideTableCellMake stand.
        if (const char* v = XmlAttrValue(element, "rowSpan"))
            cell.rowSpan = ReadDecimal(v);
        if (const char* v = XmlAttrValue(element, "gridSpan"))
            cell.gridSpan = ReadDecimal(v);
        cell.cellPosition = PartPosition(element);
        cell.row = row;
        cell.column = column;
        if (element.kind == kXmlTokenStartTag) {
            const int32_t depth = element.depth;
            XmlToken t{};
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                // Leaves the loop instead of returning, because the finished cell still has to be
                // added to the table below.
                if (XmlEndsAt(t, depth))
                    break;
                if (!XmlIsElement(t))
                    continue;
                QelError e = kQelOk;
                if (XmlTokenNamed(t, "a:txBody")) {
                    // The text is not read here. Its position is kept, and PrepareTables hands it
                    // to the cell's shape, whose index is built from it on demand.
                    cell.textBodyPosition = PartPosition(t);
                    e = SkipElement();
                } else if (XmlTokenNamed(t, "a:tcPr")) {
                    e = readCellProperties(t, &cell);
                } else if (t.kind == kXmlTokenStartTag) {
                    e = SkipElement();
                }
                if (e)
                    return e;
            }
        }
        // Cells outside the 100 x 100 grid are not kept; spans are cut at its end.
        return SlideTableAddCell(&table, cell);
    };
    auto readRow = [&](const XmlToken& element) -> QelError {
        if (rowCount < kSlideTableGridMax)
            table.rowHeights[rowCount] = TblUnits(ReadDecimal(XmlAttrValue(element, "h")));
        const uint32_t row = rowCount;
        // The counter stops at its largest value. If it wrapped to 0, later rows would overwrite
        // the heights and cells of the first ones.
        if (rowCount < 0xFFFFFFFF)
            ++rowCount;
        if (element.kind != kXmlTokenStartTag)
            return kQelOk;
        uint32_t column = 0;
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                return kQelOk;
            if (!XmlIsElement(t))
                continue;
            if (XmlTokenNamed(t, "a:tc")) {
                // Rows past the grid are passed over whole.
                QelError e = row < kSlideTableGridMax ? readCell(t, row, column) : SkipElement();
                if (e)
                    return e;
                if (column < 0xFFFFFFFF)
                    ++column;
                continue;
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    };
    // Must be given a start tag: the loop runs until it meets the matching end, which an element
    // written as empty does not have.
    auto readTableProperties = [&](const XmlToken& element) -> QelError {
        table.bandCol = TblOption(element, "bandCol");
        table.bandRow = TblOption(element, "bandRow");
        table.firstRow = TblOption(element, "firstRow");
        table.firstCol = TblOption(element, "firstCol");
        table.lastRow = TblOption(element, "lastRow");
        table.lastCol = TblOption(element, "lastCol");
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                return kQelOk;
            if (!XmlIsElement(t))
                continue;
            if (XmlTokenNamed(t, "a:tableStyleId") && t.kind == kXmlTokenStartTag) {
                std::string id;
                // The depth is saved first because the loop below reuses t for the tokens inside
                // the element. The id is put together from however many text tokens arrive before
                // its end.
                const int32_t idDepth = t.depth;
                for (;;) {
                    if (QelError e = Next(&t))
                        return e;
                    if (XmlEndsAt(t, idDepth))
                        break;
                    if (t.kind == kXmlTokenText) {
                        try {
                            id.append(t.text, t.textLength);
                        } catch (const std::bad_alloc&) {
                            return ssdmErrMemoryError;
                        }
                    } else if (t.kind == kXmlTokenStartTag) {
                        if (QelError e = SkipElement())
                            return e;
                    }
                }
                SlideTableSetStyleId(&table, id.c_str());
                continue;
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    };

    const int32_t depth = token.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            break;
        if (!XmlIsElement(t))
            continue;
        QelError e = kQelOk;
        // Neither element is skipped, so their children come up in this same loop. It ends at the
        // depth of the token passed in, not at the end of a:tbl or a:tblGrid.
        if (XmlTokenNamed(t, "a:tbl") || XmlTokenNamed(t, "a:tblGrid")) {
            continue; // read into
        } else if (XmlTokenNamed(t, "a:tblPr")) {
            // Written as an empty element it carries no style id, and without one no option matters.
            if (t.kind == kXmlTokenStartTag)
                e = readTableProperties(t);
        } else if (XmlTokenNamed(t, "a:gridCol")) {
            // Columns are numbered in the order of their a:gridCol elements; a width past the grid
            // is dropped while the count goes on.
            if (columnCount < kSlideTableGridMax)
                table.columnWidths[columnCount] = TblUnits(ReadDecimal(XmlAttrValue(t, "w")));
            if (columnCount < 0xFFFFFFFF)
                ++columnCount;
            if (t.kind == kXmlTokenStartTag)
                e = SkipElement();
        } else if (XmlTokenNamed(t, "a:tr")) {
            e = readRow(t);
        } else if (t.kind == kXmlTokenStartTag) {
            e = SkipElement();
        }
        if (e)
            return e; // the table's buffers go with it
    }
    try {
        tables.push_back(std::move(table));
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

// Lays out each table, applies its style and then gives each cell a text shape of its own. That
// order matters, because the new shape takes a copy of the whole cell and would miss a layout or
// style applied later. FitTableRows depends on the shapes made here.
QelError DXmlSlidePart::PrepareTables(IXmlPowerPointParentFile* parent) {
    FinishPendingShift();
    DXmlTableStylePart* styles = nullptr;
    // The model keeps the presentation's table-style part once opened; without one no style applies.
    if (parent && parent->GetTableStylePart(std::string(), &styles) != kQelOk)
        styles = nullptr;
    // A cell's text shape counts only while the part still lists it (the list may have been freed since).
    std::unordered_set<const SlideShape*> listed;
    try {
        for (const auto& shape : shapes)
            listed.insert(shape.get());
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    for (SlideTable& table : tables) {
        SlideTableLayoutCells(&table);
        const char* id = nullptr;
        // A table without a style id, with an id that is not found, or whose style fails to apply
        // is still given its shapes; none of these ends the call.
        if (styles && SlideTableGetStyleId(table, &id)) {
            const TableStyle* style = nullptr;
            if (styles->FindStyle(id, &style) && style)
                (void)SlideTableApplyStyle(&table, *style, this);
        }
        for (SlideTableCell& cell : table.cells) {
            // Makes repeated calls harmless to the shape list: a cell whose shape is still listed
            // gets no second one. Comparing pointers with the set never reads through a pointer to
            // a freed shape.
            if (cell.textShape && listed.count(cell.textShape))
                continue; // prepared before
            SlideShape* shape = nullptr;
            if (QelError e = NewShape(&shape, cell.cellPosition, kShapeKindTableCell, kSlideShapeUnset))
                return e;
            shape->cell = cell;
            // A position of 0 means the cell had no a:txBody. The shape then gets the unset mark,
            // which ReindexText takes as an empty text.
            shape->textBodyPosition = cell.textBodyPosition ? cell.textBodyPosition : kSlideShapeUnset;
            shape->flags = kShapeTextBox;
            shape->id = gTblNextCellShapeId++;
            if (QelError e = AddShape(shape))
                return e;
            // The link is set in both records by hand, since the copy above was taken before the
            // cell had a shape. It is made only once AddShape has succeeded, so a cell does not
            // point at a shape that was refused.
            cell.textShape = shape;
            shape->cell.textShape = shape;
        }
    }
    return kQelOk;
}

// Works table by table in two passes over the cells. The first measures the texts and finds how
// far each row falls short; the second moves the cells by the shares of spare height handed out in
// between. Without a slide object, the shape properties are read from the part itself.
QelError DXmlSlidePart::FitTableRows(IXmlSlideShapeSource* slide, IXmlTextMeasurer* measurer) {
    if (!measurer)
        return ssdmErrNULLPointer;
    FinishPendingShift(); // the cells' records are reached through the tables, not handed out one by one
    std::unordered_set<const SlideShape*> listed;
    try {
        for (const auto& shape : shapes)
            listed.insert(shape.get());
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    for (SlideTable& table : tables) {
        uint32_t needed[kSlideTableGridMax] = {};
        uint32_t present[kSlideTableGridMax] = {};
        for (SlideTableCell& cell : table.cells) {
            SlideShape* shape = cell.textShape;
            if (!shape || !listed.count(shape))
                return generalErrMemoryError; // tables not prepared (or their shapes freed since)
            ShapeProperties properties{};
            QelError e = slide ? slide->GetShapeProperties(shape, &properties) : ReadShapeProperties(shape, &properties);
            if (e)
                return e;
            uint32_t height = 0;
            if (QelError m = measurer->MeasureShapeText(slide, shape, &properties, &height))
                return m;
            // The table's cell and the shape's copy are separate records, so each result is
            // written to both.
            cell.textHeight = height;
            shape->cell.textHeight = height;
            // A cell spanning several rows is left out, since its height cannot be charged to any
            // single row.
            if (cell.rowSpan == 1 && cell.row < kSlideTableGridMax) {
                // The text stands inside the cell's top and bottom margins (EMU), which the row holds too. A
                // turned text's lines run along the row, measured as its longest line, between the margins
                // at their start and end (its left and right ones, which turn with it).
                auto margin = [&](uint32_t entry) -> uint64_t {
                    // The entry is in EMU and is brought to the 576 units per inch used for
                    // heights: 91440 gives 57, with the fraction cut off. An entry that is not set
                    // adds nothing.
                    const PresShapePropertyEntry& e = properties.properties[entry];
                    return (e.flags & kShapePropertySet) ? uint64_t(e.value) * 576 / 914400 : 0;
                };
                const bool turned = PresGetTextTurn(properties.properties[kPropAnchorText]) != kTextTurnNone;
                const uint64_t withMargins =
                    uint64_t(height) + (turned ? margin(kPropDxTextLeft) + margin(kPropDxTextRight)
                                               : margin(kPropDyTextTop) + margin(kPropDyTextBottom));
                // The tallest cell decides for its row. The sum is held in 64 bits and capped so
                // that a huge height cannot wrap to a small one.
                needed[cell.row] =
                    std::max(needed[cell.row], uint32_t(std::min<uint64_t>(withMargins, UINT32_MAX)));
                const int32_t h = int32_t(properties.anchor.bottom) - int32_t(properties.anchor.top);
                present[cell.row] = h > 0 ? uint32_t(h) : 0;
            }
        }
        const uint32_t rows = std::min<uint32_t>(table.lastRowIndex + 1, kSlideTableGridMax);
        uint32_t growth[kSlideTableGridMax] = {};
        uint64_t sum = 0;
        for (uint32_t i = 0; i < rows; ++i) {
            // Only a shortage counts: a row needing 120 with 100 present has growth 20, and one
            // needing 90 has none.
            growth[i] = needed[i] > present[i] ? needed[i] - present[i] : 0;
            sum += growth[i];
        }
        const uint32_t spare = SlideTableGetExtraHeight(&table);
        uint32_t extra[kSlideTableGridMax] = {};
        // Spare height is shared in proportion to the shortages. With growth 20 and 60 and a spare
        // of 40, the rows get 10 and 30. If no row falls short, all get equal parts. Shares are
        // rounded down, so a few units may stay unused. The division by rows is reached only when
        // there is at least one row.
        for (uint32_t i = 0; i < rows; ++i)
            extra[i] = sum ? uint32_t(double(growth[i]) / double(sum) * double(spare)) : spare / rows;
        for (SlideTableCell& cell : table.cells) {
            // Extras of the rows above push the cell down, and extras of the rows it covers make
            // it taller. With extras 10, 30 and 5, a cell in row 1 with rowSpan 2 moves down 10
            // and grows by 35.
            int64_t down = 0, grow = 0;
            for (uint32_t i = 0; i < cell.row && i < kSlideTableGridMax; ++i)
                down += extra[i];
            // The end is computed in 64 bits so that a very large rowSpan cannot wrap and cut the
            // loop short.
            for (uint32_t i = cell.row; i < uint64_t(cell.row) + cell.rowSpan && i < kSlideTableGridMax; ++i)
                grow += extra[i];
            auto move = [&](SlideTableCell* c) {
                c->top = int32_t(std::clamp<int64_t>(c->top + down, INT32_MIN, INT32_MAX));
                c->bottom = int32_t(std::clamp<int64_t>(c->bottom + down + grow, INT32_MIN, INT32_MAX));
            };
            // The pointer needs no check here: the first pass has already returned if any cell
            // lacked a listed shape.
            move(&cell.textShape->cell);
            move(&cell);
        }
    }
    return kQelOk;
}

}  // namespace vistrel
