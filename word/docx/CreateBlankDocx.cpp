// The blank .docx package. The texts are written exactly as the suite always wrote them (tabs and
// spaces between the pieces included), so that new documents compare byte for byte across versions.
#include "word/docx/CreateBlankDocx.h"

#include "foundation/io/VFile.h"
#include "foundation/zip/ZipWriter.h"

#include <cstring>

namespace scribon {

namespace {

#define BLANK_DOCX_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"

const char* const kBlankContentTypes[] = {
    BLANK_DOCX_DECL " \t"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"> \t"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/> \t"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\t"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/> \t"
    "</Types>",
    nullptr};

const char* const kBlankPackageRels[] = {
    BLANK_DOCX_DECL "\t"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\t"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" \t"
    "Target=\"word/document.xml\"/>\t"
    "</Relationships>",
    nullptr};

// Written as four pieces: the head, the empty paragraph's two tags, and the section with the end.
const char* const kBlankDocument[] = {
    BLANK_DOCX_DECL " \t"
    "<w:document xmlns:ve=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" \t"
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:o12=\"http://schemas.microsoft.com/office/2004/7/core\" \t"
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" \t"
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" \t"
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" \t"
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\">\t"
    "<w:body>",
    "<w:p>",
    "</w:p>",
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" \t"
    "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
    "<w:cols w:space=\"720\"/>\t"
    "<w:docGrid w:linePitch=\"360\"/></w:sectPr></w:body>\t"
    "</w:document>",
    nullptr};

const BlankDocxEntry kBlankEntries[] = {
    {"[Content_Types].xml", kBlankContentTypes},
    {"_rels/.rels", kBlankPackageRels},
    {"word/document.xml", kBlankDocument},
};

// Zip results as suite codes. A file error carries the file's own code (a full disk stays a full
// disk); a bare negative zip number would reach the user as no known error.
QelError BlankDocxZipError(int zipResult, const ZipVFileContext& context)
{
    switch (zipResult) {
    case ZIP_OK: return kQelOk;
    case ZIP_PARAMERROR: return generalErrInvalidParameter;
    case ZIP_INTERNALERROR: return generalErrMemoryError;
    case ZIP_ERRNO:
        return context.lastError > 0 && context.lastError <= 0xFFFFFFFF ? QelError(context.lastError) : vfileErrUnknown;
    default: return vfileErrUnknown;
    }
}

QelError BlankDocxWriteEntry(ZipWriter* zip, const BlankDocxEntry& entry, const ZipVFileContext& context)
{
    int r = zipOpenNewFileInZip(zip, entry.name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1);
    if (r != ZIP_OK) return BlankDocxZipError(r, context);
    for (const char* const* piece = entry.pieces; r == ZIP_OK && *piece; ++piece)
        r = zipWriteInFileInZip(zip, *piece, uint32_t(strlen(*piece)));
    // The entry is closed also after a failed write, so the writer stays consistent.
    const int closed = zipCloseFileInZip(zip);
    return BlankDocxZipError(r != ZIP_OK ? r : closed, context);
}

} // namespace

const BlankDocxEntry* BlankDocxEntries()
{
    return kBlankEntries;
}

QelError CreateBlankDocx(BlankDocxWriter* writer, VFile* target)
{
    if (!writer || !target) return generalErrNULLPointer;
    writer->context.file = target;
    writer->context.lastError = 0;
    ZipFileFuncsInitForVFile(&writer->fileFuncs, &writer->context);
    ZipWriter* zip = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &writer->fileFuncs);
    if (!zip) return generalErrUnknownError;
    QelError e = kQelOk;
    for (const BlankDocxEntry& entry : kBlankEntries) {
        e = BlankDocxWriteEntry(zip, entry, writer->context);
        if (e != kQelOk) break;
    }
    // zipClose frees the writer also when it fails.
    const int closed = zipClose(zip, nullptr);
    return e != kQelOk ? e : BlankDocxZipError(closed, writer->context);
}

}  // namespace scribon
