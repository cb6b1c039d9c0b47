// The parts a chart sheet made in the program needs in an Open XML save: the chart sheet itself,
// a drawing holding the chart in one frame over the whole sheet, the relationship parts between
// them, and the chart part, which the chart writers write as a new part.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/zip/OpcPartName.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/engine/MemSheet.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XlsxSave.h"

namespace {

constexpr char kDrawingsDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr char kDrawingsRelNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
// A chart sheet's frame in EMU, the size a new chart sheet has in the common spreadsheet programs.
constexpr uint64_t kChartsheetWidth = 9309100, kChartsheetHeight = 6072188;

XlsxPartListEntry* DrawingsFind(XlsxWriter* writer, const char* name) {
    for (XlsxPartListEntry& entry : writer->parts)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

bool DrawingsNameTaken(XlsxWriter* writer, const std::string& name) {
    for (const XlsxPartListEntry& entry : writer->parts)
        if (entry.name == name)
            return true;
    return writer->package && XlsxPackageFindPart(writer->package, name.c_str()) >= 0;
}

// folder + stem + n + ".xml" for the first n from `from` that no part has.
std::string DrawingsFreeName(XlsxWriter* writer, const std::string& folder, const char* stem, uint32_t from) {
    for (uint32_t n = from ? from : 1;; ++n) {
        std::string name = folder + stem + std::to_string(n) + ".xml";
        if (!DrawingsNameTaken(writer, name))
            return name;
    }
}

// The target of a relationship from a part in `from`'s folder to `to`, both without a leading "/".
std::string DrawingsRelativeTarget(const std::string& from, const std::string& to) {
    const std::string folder = OpcPartFolder(from);
    std::string base = folder.empty() || folder == "/" ? std::string() : folder;
    if (!base.empty() && base[0] == '/')
        base.erase(0, 1);
    if (!base.empty() && base.back() != '/')
        base += '/';
    std::string ups;
    while (!base.empty() && to.compare(0, base.size(), base) != 0) {
        const size_t slash = base.find_last_of('/', base.size() - 2);
        base = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
        ups += "../";
    }
    return ups + to.substr(base.size());
}

QelError DrawingsAppend(ByteBuf* out, const std::string& text) {
    return ByteBufAppendN(out, text.data(), uint32_t(text.size()));
}

// A relationship part made in this save: one relationship, rId1, to the target of its source.
QelError XlsxWriteNewRelationships(XlsxWriter* writer, XlsxPackage*, const char* name) {
    const XlsxPartListEntry* self = DrawingsFind(writer, name);
    if (!self || self->target.empty())
        return generalErrUnknownError;
    const char* type = XlsxRelationshipTypeName(self->targetKind);
    if (!type)
        return generalErrUnknownError;
    std::string source = name;
    const size_t rels = source.rfind("_rels/");
    if (rels == std::string::npos || source.size() < rels + 6 + 5)
        return generalErrUnknownError;
    source = source.substr(0, rels) + source.substr(rels + 6, source.size() - rels - 6 - 5);
    ByteBuf* out = &writer->out;
    QelError e = DrawingsAppend(out, std::string(kDrawingsDeclaration) + "<Relationships xmlns=\"" +
                                         kDrawingsRelNamespace + "\"><Relationship Id=\"rId1\" Type=\"" +
                                         type + "\" Target=\"");
    if (e == kQelOk)
        e = XlsxAppendEscaped(out, DrawingsRelativeTarget(source, self->target), true);
    if (e == kQelOk)
        e = DrawingsAppend(out, "\"/></Relationships>");
    return e;
}

QelError XlsxWriteNewChartsheet(XlsxWriter* writer, XlsxPackage*, const char*) {
    return DrawingsAppend(
        &writer->out,
        std::string(kDrawingsDeclaration) +
            "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheetPr/><sheetViews><sheetView zoomToFit=\"1\" workbookViewId=\"0\"/></sheetViews>"
            "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
            "footer=\"0.3\"/><drawing r:id=\"rId1\"/></chartsheet>");
}

QelError XlsxWriteNewChartDrawing(XlsxWriter* writer, XlsxPackage*, const char* name) {
    const XlsxPartListEntry* self = DrawingsFind(writer, name);
    if (!self)
        return generalErrUnknownError;
    return DrawingsAppend(
        &writer->out,
        std::string(kDrawingsDeclaration) +
            "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:absoluteAnchor>"
            "<xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"" +
            std::to_string(kChartsheetWidth) + "\" cy=\"" + std::to_string(kChartsheetHeight) +
            "\"/><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart " +
            std::to_string(self->chartId) +
            "\"/><xdr:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/></xdr:cNvGraphicFramePr>"
            "</xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm>"
            "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
            "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId1\"/>"
            "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor></"
            "xdr:wsDr>");
}

} // namespace

QelError XlsxAddNewChartsheetParts(XlsxWriter* writer, MemSheet* sheet, uint32_t sheetId) {
    if (sheet->charts.count == 0)
        return generalErrNotImplemented;
    const auto* chart = static_cast<const SheetChartEntry*>(ChunkArrayAt(&sheet->charts, 0));
    const size_t slash = writer->workbookPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : writer->workbookPath.substr(0, slash + 1);

    XlsxPartListEntry sheetPart;
    sheetPart.kind = kXlsxPartChartsheet;
    sheetPart.name = DrawingsFreeName(writer, folder + "chartsheets/", "sheet", sheetId);
    sheetPart.contentType = XlsxContentTypeName(kXlsxPartChartsheet);
    sheetPart.write = XlsxWriteNewChartsheet;
    sheetPart.sheetId = sheetId;
    XlsxPartListEntry drawing;
    drawing.kind = kXlsxPartDrawing;
    drawing.name = DrawingsFreeName(writer, folder + "drawings/", "drawing", 1);
    drawing.contentType = XlsxContentTypeName(kXlsxPartDrawing);
    drawing.write = XlsxWriteNewChartDrawing;
    drawing.chartId = chart->number;
    XlsxPartListEntry part;
    part.kind = kXlsxPartChart;
    part.name = DrawingsFreeName(writer, folder + "charts/", "chart", chart->number);
    part.contentType = XlsxContentTypeName(kXlsxPartChart);
    part.write = ChartPartWrite;
    part.chartId = chart->number;
    sheetPart.target = drawing.name;
    sheetPart.targetKind = kXlsxPartDrawing;
    drawing.target = part.name;
    drawing.targetKind = kXlsxPartChart;

    XlsxPartListEntry sheetRels;
    sheetRels.kind = kXlsxPartOther;
    sheetRels.name = OpcRelsPartName(sheetPart.name);
    sheetRels.write = XlsxWriteNewRelationships;
    sheetRels.target = drawing.name;
    sheetRels.targetKind = kXlsxPartDrawing;
    XlsxPartListEntry drawingRels;
    drawingRels.kind = kXlsxPartOther;
    drawingRels.name = OpcRelsPartName(drawing.name);
    drawingRels.write = XlsxWriteNewRelationships;
    drawingRels.target = part.name;
    drawingRels.targetKind = kXlsxPartChart;
    // Names from OpcRelsPartName may carry a leading "/" when the part name did.
    for (XlsxPartListEntry* entry : {&sheetRels, &drawingRels})
        if (!entry->name.empty() && entry->name[0] == '/')
            entry->name.erase(0, 1);
    for (XlsxPartListEntry* entry : {&sheetPart, &sheetRels, &drawing, &drawingRels, &part}) {
        entry->mode = kXlsxWriteNew;
        writer->parts.push_back(std::move(*entry));
    }
    return kQelOk;
}
