// The drawing sections of the .pptx dump: shape records, background and tables.
#include "slides/pptx/testing/PptxDumpShapes.h"

#include "slides/pptx/DXmlPowerPointFile.h"
#include "slides/pptx/DXmlSlidePart.h"

#include <cstdio>

namespace vistrel {

namespace {

std::string ShapesHex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Takes red from the low byte and puts it first: 0x000080FF prints as FF8000. The top byte is
// ignored.
std::string ShapesRgb(const ColorSpec& c) {
    char b[16];
    // 0x00BBGGRR shown as RRGGBB.
    snprintf(b, sizeof b, "%02X%02X%02X", c.finalColor & 0xFF, (c.finalColor >> 8) & 0xFF, (c.finalColor >> 16) & 0xFF);
    return b;
}

std::string ShapesRect(const PresShapeRect16& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// Acts only when the part has no theme, so a theme already set is kept. The change stays on the
// part, and the dump sections that run later find it there.
void ShapesUseModelTheme(DXmlPowerPointFile* model, DXmlSlidePart* part) {
    // The dump has no slide object to chain the master's theme: the presentation's theme stands in.
    if (model && !part->Theme() && model->PresentationTheme())
        part->SetTheme(model->PresentationTheme());
}

} // namespace

std::string PptxShapeRecordLine(const PresShapeRecord& p) {
    std::string line = "id " + std::to_string(p.shapeId) + " type " + std::to_string(p.shapeType) + " flags " +
                       ShapesHex(p.shapeFlags) + " presence " + ShapesHex(p.presence) + " anchor " +
                       ShapesRect(p.anchor);
    // The child rectangle is printed only when the presence bit says that it was filled in.
    if (p.presence & kShapeHasChildRect)
        line += " child " + ShapesRect(p.childRect);
    // Prints the properties that were set explicitly and leaves out those flagged as defaults. The
    // number after "e" is the index in the property array, so the output changes if that order
    // does.
    for (uint32_t i = 0; i < kShapePropertyCount; ++i) {
        const PresShapePropertyEntry& e = p.properties[i];
        if ((e.flags & kShapePropertySet) && !(e.flags & kShapePropertyDefault))
            line += " e" + std::to_string(i) + "=" + ShapesHex(e.value) + "/" + ShapesHex(e.mask);
    }
    return line;
}

void PptxDumpShapeProperties(DXmlPowerPointFile* model, DXmlSlidePart* part, std::string* out) {
    ShapesUseModelTheme(model, part);
    // The record is zeroed afresh for each shape, so values from one shape cannot show up in the
    // next. A shape that fails prints its error and the loop carries on.
    for (uint32_t i = 0; i < part->ShapeCount(); ++i) {
        ShapeProperties p{};
        const QelError e = part->ReadShapeProperties(part->Shape(i), &p);
        *out += "props " + std::to_string(i) + " " + (e ? "error " + ShapesHex(e) : PptxShapeRecordLine(p)) + "\n";
    }
}

void PptxDumpBackground(DXmlPowerPointFile* model, DXmlSlidePart* part, std::string* out) {
    ShapesUseModelTheme(model, part);
    ShapeProperties p{};
    bool has = false;
    // Three outcomes are kept apart: an error, success without a background, and success with one.
    // part->background is read only in the last case, once has is true.
    const QelError e = part->GetBackground(&p, &has);
    if (e)
        *out += "background error " + ShapesHex(e) + "\n";
    else if (!has)
        *out += "background none\n";
    else
        *out += "background kind " + ShapesHex(part->background->kind) + " " + PptxShapeRecordLine(p) + "\n";
}

void PptxDumpTables(DXmlPowerPointFile* model, DXmlSlidePart* part, std::string* out) {
    // Returns before the theme is touched, so a part without tables produces no output and is left
    // unchanged.
    if (part->TableCount() == 0)
        return;
    ShapesUseModelTheme(model, part);
    // Must come before the cells are read, because it fills in the layout and style values printed
    // below. A failure ends the section with a single line.
    if (QelError e = part->PrepareTables(model)) {
        *out += "tables error " + ShapesHex(e) + "\n";
        return;
    }
    for (uint32_t i = 0; i < part->TableCount(); ++i) {
        SlideTable& t = part->tables[i];
        // The grid size is found from the last non-zero entry, not by counting entries. Widths
        // 100, 0, 200 followed by zeros give 3 columns, so a zero in the middle is still printed
        // in its place. A table with no widths gives 0.
        uint32_t columns = 0, rows = 0;
        for (uint32_t c = 0; c < kSlideTableGridMax; ++c)
            if (t.columnWidths[c])
                columns = c + 1;
        for (uint32_t r = 0; r < kSlideTableGridMax; ++r)
            if (t.rowHeights[r])
                rows = r + 1;
        *out += "table " + std::to_string(i) + " grid " + std::to_string(columns) + " " + std::to_string(rows) +
                " style " + (t.styleId.empty() ? std::string("-") : t.styleId) + " options" +
                (t.firstRow ? " firstRow" : "") + (t.lastRow ? " lastRow" : "") + (t.firstCol ? " firstCol" : "") +
                (t.lastCol ? " lastCol" : "") + (t.bandRow ? " bandRow" : "") + (t.bandCol ? " bandCol" : "") + "\n";
        std::string widths = "widths", heights = "heights";
        for (uint32_t c = 0; c < columns; ++c)
            widths += " " + std::to_string(t.columnWidths[c]);
        for (uint32_t r = 0; r < rows; ++r)
            heights += " " + std::to_string(t.rowHeights[r]);
        *out += widths + "\n" + heights + "\n";
        for (SlideTableCell& c : t.cells) {
            // Takes the colour by value because ResolveColor writes into the spec it is given; the
            // cell's own colour stays as it was.
            auto colour = [&](ColorSpec spec) {
                part->ResolveColor(&spec, false);
                return ShapesRgb(spec);
            };
            // An unset border prints "-", while a set border of width 0 prints "0:" and its
            // colour, so the two can be told apart.
            auto border = [&](const CellBorder& b) {
                return b.set ? std::to_string(b.width) + ":" + colour(b.colour) : std::string("-");
            };
            *out += "cell " + std::to_string(c.row) + " " + std::to_string(c.column) + " span " +
                    std::to_string(c.rowSpan) + " " + std::to_string(c.gridSpan) + " rect " + std::to_string(c.left) +
                    " " + std::to_string(c.top) + " " + std::to_string(c.right) + " " + std::to_string(c.bottom) +
                    " fill " + (c.fillSet ? colour(c.fill) : std::string("-")) + " borders " + border(c.leftBorder) +
                    " " + border(c.rightBorder) + " " + border(c.topBorder) + " " + border(c.bottomBorder) +
                    " bold " + (c.bold ? "1" : "0") + " italic " + (c.italic ? "1" : "0") + " text " +
                    (c.textColourSet ? colour(c.textColour) : std::string("-")) + "\n";
        }
    }
}

}  // namespace vistrel
