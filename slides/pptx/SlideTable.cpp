// Slide tables: the records, their layout and the application of a table style.
#include "slides/pptx/SlideTable.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vistrel {

SlideTableCell SlideTableCellMake() {
    SlideTableCell cell{};
    cell.rowSpan = 1;
    cell.gridSpan = 1;
    return cell;
}

SlideTable* SlideTableInit(SlideTable* table) {
    SlideTableReset(table);
    return table;
}

void SlideTableReset(SlideTable* table) {
    memset(table->columnWidths, 0, sizeof table->columnWidths);
    memset(table->rowHeights, 0, sizeof table->rowHeights);
    table->bandCol = table->bandRow = table->firstCol = table->firstRow = table->lastCol = table->lastRow = false;
    table->frameHeight = 0;
    table->tablePosition = 0;
    table->top = 0;
    table->left = 0;
    table->extraHeight = 0;
    table->extraHeightKnown = 0;
    table->lastRowIndex = 0;
    table->lastColumnIndex = 0;
    table->cellCount = 0;
    table->cells.clear();
    table->styleId.clear();
    try {
        table->cells.reserve(kSlideTableCellStep);
    } catch (const std::bad_alloc&) {
        // Adding the first cell tries again and answers the error.
    }
}

void SlideTableSetOrigin(SlideTable* table, uint32_t left, uint32_t top) {
    table->left = left;
    table->top = top;
}

void SlideTableSetFrameHeight(SlideTable* table, uint32_t height) { table->frameHeight = height; }

void SlideTableSetStreamPosition(SlideTable* table, uint32_t offset) { table->tablePosition = offset; }

void SlideTableSetStyleId(SlideTable* table, const char* id) {
    try {
        table->styleId.assign(id ? id : "");
    } catch (const std::bad_alloc&) {
        table->styleId.clear();
    }
}

bool SlideTableGetStyleId(const SlideTable& table, const char** id) {
    if (table.styleId.empty())
        return false;
    if (id)
        *id = table.styleId.c_str();
    return true;
}

QelError SlideTableAddCell(SlideTable* table, const SlideTableCell& source) {
    // Cells that start outside the grid have no place in it; those that reach past its end are cut there.
    if (source.row >= kSlideTableGridMax || source.column >= kSlideTableGridMax)
        return kQelOk;
    SlideTableCell cell = source;
    cell.rowSpan = std::clamp<uint32_t>(cell.rowSpan, 1, kSlideTableGridMax - cell.row);
    cell.gridSpan = std::clamp<uint32_t>(cell.gridSpan, 1, kSlideTableGridMax - cell.column);
    table->lastRowIndex = std::max(table->lastRowIndex, cell.row);
    table->lastColumnIndex = std::max(table->lastColumnIndex, cell.column);
    try {
        // Room for 10 from the start; past that the array grows geometrically (steps of 10 would copy
        // a large table's cells over and over).
        table->cells.push_back(cell);
    } catch (const std::bad_alloc&) {
        return generalErrMemoryError;
    }
    table->cellCount = uint32_t(table->cells.size());
    return kQelOk;
}

QelError SlideTableGetCell(SlideTable* table, uint32_t index, SlideTableCell** out) {
    if (index >= table->cellCount || index >= table->cells.size())
        return generalErrIndexOutOfRange;
    if (out)
        *out = &table->cells[index];
    return kQelOk;
}

uint32_t SlideTableGetExtraHeight(SlideTable* table) {
    if (!table->extraHeightKnown) {
        uint32_t sum = 0;
        for (uint32_t h : table->rowHeights)
            sum += h;
        table->extraHeight = table->frameHeight > sum ? table->frameHeight - sum : 0;
        table->extraHeightKnown = 1;
    }
    return table->extraHeight;
}

void SlideTableLayoutCells(SlideTable* table) {
    (void)SlideTableGetExtraHeight(table);
    for (SlideTableCell& cell : table->cells) {
        // Cells were clamped when added; the bounds stay here so a cell edited in place cannot reach past.
        const uint32_t row = std::min(cell.row, kSlideTableGridMax);
        const uint32_t rowEnd = std::min<uint64_t>(uint64_t(row) + cell.rowSpan, kSlideTableGridMax);
        const uint32_t column = std::min(cell.column, kSlideTableGridMax);
        const uint32_t columnEnd = std::min<uint64_t>(uint64_t(column) + cell.gridSpan, kSlideTableGridMax);
        uint32_t top = table->top;
        for (uint32_t i = 0; i < row; ++i)
            top += table->rowHeights[i];
        uint32_t bottom = top;
        for (uint32_t i = row; i < rowEnd; ++i)
            bottom += table->rowHeights[i];
        uint32_t left = table->left;
        for (uint32_t i = 0; i < column; ++i)
            left += table->columnWidths[i];
        uint32_t right = left;
        for (uint32_t i = column; i < columnEnd; ++i)
            right += table->columnWidths[i];
        cell.top = int32_t(top);
        cell.bottom = int32_t(bottom);
        cell.left = int32_t(left);
        cell.right = int32_t(right);
    }
}

namespace {

enum class StyleMode { Replace, FillIn };

void ApplyBorder(CellBorder* border, const ColorSpec& colour, StyleMode mode) {
    if (!ColorIsSet(colour) || (mode == StyleMode::FillIn && border->set))
        return;
    border->set = true;
    border->width = kTableStyleBorderWidth;
    border->colour = colour;
}

void ApplyPart(SlideTableCell* cell, const TableStylePart& part, StyleMode mode) {
    if (part.bold)
        cell->bold = true;
    if (part.italic)
        cell->italic = true;
    if (ColorIsSet(part.textColour) && !cell->textColourSet) {
        cell->textColour = part.textColour;
        cell->textColourSet = true;
    }
    if (ColorIsSet(part.fill) && (mode == StyleMode::Replace || !cell->fillSet)) {
        cell->fill = part.fill;
        cell->fillSet = true;
    }
    ApplyBorder(&cell->bottomBorder, part.bottom, mode);
    ApplyBorder(&cell->leftBorder, part.left, mode);
    ApplyBorder(&cell->rightBorder, part.right, mode);
    ApplyBorder(&cell->topBorder, part.top, mode);
}

} // namespace

QelError SlideTableApplyStyle(SlideTable* table, const TableStyle& style, DXmlCommonPart* part) {
    auto has = [&](uint32_t index) { return TableStylePartHasProperties(style.parts[index]); };
    std::vector<SlideTableCell>& cells = table->cells;

    if (has(kTsNwCell))
        for (SlideTableCell& cell : cells)
            if (cell.row == 0 && cell.column == 0) {
                ApplyPart(&cell, style.parts[kTsNwCell], StyleMode::Replace);
                break;
            }
    if (has(kTsNeCell)) {
        SlideTableCell* corner = nullptr;
        for (SlideTableCell& cell : cells)
            if (cell.row == 0 && (!corner || cell.column > corner->column))
                corner = &cell;
        if (corner)
            ApplyPart(corner, style.parts[kTsNeCell], StyleMode::Replace);
    }
    if (has(kTsSwCell)) {
        SlideTableCell* corner = nullptr;
        for (SlideTableCell& cell : cells)
            if (cell.column == 0 && (!corner || cell.row > corner->row))
                corner = &cell;
        if (corner)
            ApplyPart(corner, style.parts[kTsSwCell], StyleMode::Replace);
    }
    // The south-east corner is read with the style but not applied: the steps above and below already
    // decide that cell, and the program has always drawn it so.
    if (table->firstRow && has(kTsFirstRow))
        for (SlideTableCell& cell : cells)
            if (cell.row == 0)
                ApplyPart(&cell, style.parts[kTsFirstRow], StyleMode::FillIn);
    if (table->lastRow && has(kTsLastRow))
        for (SlideTableCell& cell : cells)
            if (uint64_t(cell.row) + cell.rowSpan - 1 >= table->lastRowIndex)
                ApplyPart(&cell, style.parts[kTsLastRow], StyleMode::FillIn);
    if (table->firstCol && has(kTsFirstCol))
        for (SlideTableCell& cell : cells)
            if (cell.column == 0)
                ApplyPart(&cell, style.parts[kTsFirstCol], StyleMode::FillIn);
    if (table->lastCol && has(kTsLastCol))
        for (SlideTableCell& cell : cells)
            if (uint64_t(cell.column) + cell.gridSpan - 1 >= table->lastColumnIndex)
                ApplyPart(&cell, style.parts[kTsLastCol], StyleMode::FillIn);
    if (table->bandRow && (has(kTsBand1H) || has(kTsBand2H)))
        for (SlideTableCell& cell : cells)
            ApplyPart(&cell, style.parts[(cell.row & 1) ? kTsBand1H : kTsBand2H], StyleMode::FillIn);
    if (table->bandCol && (has(kTsBand1V) || has(kTsBand2V)))
        for (SlideTableCell& cell : cells)
            ApplyPart(&cell, style.parts[(cell.column & 1) ? kTsBand1V : kTsBand2V], StyleMode::FillIn);
    if (has(kTsWholeTbl))
        for (SlideTableCell& cell : cells)
            ApplyPart(&cell, style.parts[kTsWholeTbl], StyleMode::FillIn);
    if (ColorIsSet(style.background)) {
        ColorSpec background = style.background;
        for (SlideTableCell& cell : cells) {
            if (!cell.fillSet) {
                cell.fill = style.background;
                cell.fillSet = true;
            } else if (ColorHasAlpha(cell.fill)) {
                if (part) {
                    part->ResolveColor(&background, false);
                    part->ResolveColor(&cell.fill, false);
                }
                cell.fill.finalColor = BlendRgb(background.finalColor, cell.fill.finalColor,
                                                ColorTransformValue(cell.fill, kXfAlpha));
                cell.fill.kind |= kColorResolved;
                // The blend is the see-through part: what it gives is drawn opaque.
                cell.fill.transforms.mask &= ~kXfAlpha;
            }
        }
    }
    return kQelOk;
}

void SlideTableShiftPositions(SlideTable* table, uint32_t position, int32_t delta) {
    auto shift = [&](uint32_t* v) {
        if (*v != kSlideTablePositionUnset && *v > position)
            *v = uint32_t(*v + uint32_t(delta));
    };
    shift(&table->tablePosition);
    for (SlideTableCell& cell : table->cells) {
        shift(&cell.cellPosition);
        shift(&cell.textBodyPosition);
    }
}

void SlideTableRelease(SlideTable* table) {
    std::vector<SlideTableCell>().swap(table->cells);
    std::string().swap(table->styleId);
    table->lastRowIndex = 0;
    table->lastColumnIndex = 0;
    table->cellCount = 0;
}

uint32_t BlendRgb(uint32_t background, uint32_t foreground, uint32_t percentage) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const double b = double((background >> shift) & 0xFF);
        const double f = double((foreground >> shift) & 0xFF);
        // An alpha above 100 % from a file would leave the channel's range (and a double past int's).
        const double c = std::clamp(b + (f - b) * double(percentage) * 0.01, 0.0, 255.0);
        out |= uint32_t(c) << shift;
    }
    return out;
}

}  // namespace vistrel
