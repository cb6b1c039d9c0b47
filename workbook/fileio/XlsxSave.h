// Saving an Open XML workbook: the part list of the new package, the writers of the parts the
// program models, and the copy-through machinery the writers share (writing a token of the old
// part back, copying an element or a whole part, moving the output buffer into the zip entry).
// Every part the program does not model is copied byte for byte under its old name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlTokenizer.h"
#include "workbook/base/EngineHost.h"
#include "workbook/base/WBuf.h"
#include "workbook/fileio/XlsxStringTable.h"

struct Document;
struct MemSheet;
struct SheetChartEntry;
struct Workbook;
struct XlsxPackage;
struct XlsxWriter;
struct ZipWriter;

// What becomes of a part in the save.
enum XlsxWriteMode : uint32_t {
    kXlsxWriteNew = 0,     // written anew; the writer gets no old package
    kXlsxWriteRewrite = 1, // rewritten from the old part
    kXlsxWriteDrop = 2,    // neither written nor listed
    kXlsxWriteKeep = 3,    // the old part, copied or rewritten as its writer decides
};

typedef QelError (*XlsxPrepareFunction)(XlsxWriter* writer, const char* name, uint32_t* mode);
typedef QelError (*XlsxPartWriterFunction)(XlsxWriter* writer, XlsxPackage* old, const char* name);

struct XlsxPartListEntry {
    uint32_t kind = 12; // XlsxPartKind
    uint32_t mode = kXlsxWriteNew;
    std::string name;        // zip entry name, without a leading "/"
    std::string contentType; // empty: no Override line
    XlsxPrepareFunction prepare = nullptr;
    XlsxPartWriterFunction write = nullptr;
    std::string relId;       // a sheet's relationship id in the workbook's relationships
    uint32_t sheetId = 0;
    uint32_t chartId = 0;
    uint32_t drawingSheetId = 0;
    uint32_t references = 0; // relationships of kept parts that point here
    // A part made in this save that names one other part (a chart sheet its drawing, a drawing its
    // chart): that part's name and kind. A relationship part made in this save lists it.
    std::string target;
    uint32_t targetKind = 12;
};

// One save.
struct XlsxWriter {
    EngineHost host{};
    Document* document = nullptr;
    Workbook* book = nullptr;
    XlsxPackage* package = nullptr; // the old package, or null for a workbook never saved
    XlsxPackage* owner = nullptr;   // the document's package record (new sheets' part records)
    ByteBuf out{};
    ZipWriter* zip = nullptr;
    std::vector<XlsxPartListEntry> parts;
    XlsxStringTable strings;  // the shared-string part's texts
    std::string workbookPath; // the workbook part, without a leading "/"
    uint32_t sheetId = 0;
    uint32_t chartId = 0;
    uint32_t drawingSheetId = 0;
    // The charts whose parts this save wrote, with the part's name: once the document reads the
    // new package they are unchanged, and a chart made in the program knows its part.
    std::vector<std::pair<SheetChartEntry*, std::string>> writtenCharts;
    // The prefix the old part being merged gives its own namespace (its root's, "x" of
    // <x:worksheet>): the elements written anew into it carry it too. Empty for unprefixed parts.
    std::string prefix;
};

// Attribute overrides of one written tag: a value replaces or adds the attribute, a null value
// removes it. The list ends with a null name.
struct XmlAttributeOverride {
    const char* name;
    const char* value;
    bool used;
};

// Flush threshold of the writers.
constexpr uint32_t kXlsxFlushThreshold = 10000;

// The token as text: processing instructions, comments, declarations and CDATA sections as they
// stood, tags with their attributes (a double quote in a value as "&quot;") and the overrides,
// text exactly as read.
[[nodiscard]] QelError XmlWriteToken(const XmlToken* token, ByteBuf* buffer, XmlAttributeOverride* overrides);
// Attribute i of a start or empty tag, with a leading space.
[[nodiscard]] QelError XmlWriteAttribute(const XmlToken* token, ByteBuf* buffer, uint32_t i);
// The current token and, for a start tag, everything up to its end tag (the tokenizer is left on
// it). With a zip writer the buffer is flushed into its entry whenever it passes the threshold.
[[nodiscard]] QelError XmlCopyElement(XmlTokenizer* tokenizer, XmlToken* token, ZipWriter* zip, ByteBuf* buffer,
                                      XmlAttributeOverride* overrides);
// Writes the buffer into the open zip entry and empties it; on failure the buffer is unchanged.
[[nodiscard]] QelError XmlFlushToZip(ZipWriter* zip, ByteBuf* buffer);
// True for a start or empty tag of exactly that name.
bool XmlTokenIsElement(const XmlToken* token, const char* name);
// The next token, tokenizer results as the suite's codes.
[[nodiscard]] QelError XlsxSaveNextToken(XmlTokenizer* tokenizer, XmlToken* token);
// A tokenizer result as the suite's code (0 stays 0).
QelError XlsxTokenizerResultToCode(uint32_t result);

// Part writers.
[[nodiscard]] QelError XlsxCopyPart(XlsxWriter* writer, XlsxPackage* old, const char* name);
[[nodiscard]] QelError XlsxWriteContentTypes(XlsxWriter* writer, XlsxPackage* old, const char* name);
[[nodiscard]] QelError XlsxWritePackageRels(XlsxWriter* writer, XlsxPackage* old, const char* name);
[[nodiscard]] QelError XlsxWriteWorkbookRels(XlsxWriter* writer, XlsxPackage* old, const char* name);
[[nodiscard]] QelError XlsxWriteWorkbook(XlsxWriter* writer, XlsxPackage* old, const char* name);
[[nodiscard]] QelError XlsxWriteStyles(XlsxWriter* writer, XlsxPackage* old, const char* name);
[[nodiscard]] QelError XlsxWriteSharedStrings(XlsxWriter* writer, XlsxPackage* old, const char* name);
[[nodiscard]] QelError XlsxWriteCalcChain(XlsxWriter* writer, XlsxPackage* old, const char* name);
[[nodiscard]] QelError XlsxWriteSheet(XlsxWriter* writer, XlsxPackage* old, const char* name);
// A sheet's comments part and the VML drawing of its notes: comments follow their cells.
[[nodiscard]] QelError XlsxWriteComments(XlsxWriter* writer, XlsxPackage* old, const char* name);
[[nodiscard]] QelError XlsxWriteVmlDrawing(XlsxWriter* writer, XlsxPackage* old, const char* name);
// The parts of a chart sheet made in the program: the chart sheet, its drawing, their relationship
// parts and the chart's own part, added to the part list (the chart part is written by the chart
// writers). generalErrNotImplemented for a chart sheet without a chart.
[[nodiscard]] QelError XlsxAddNewChartsheetParts(XlsxWriter* writer, MemSheet* sheet, uint32_t sheetId);

// Gives every string cell's text its entry (matched by text) in the shared-string list; the old
// table's texts come first at their old indices.
[[nodiscard]] QelError XlsxCollectSharedStrings(XlsxWriter* writer);
[[nodiscard]] QelError XlsxBuildPartList(XlsxWriter* writer);
// Drops the parts that only deleted sheets used.
[[nodiscard]] QelError XlsxMarkDroppedParts(XlsxWriter* writer);
// After the archive was completed: new sheets learn their part paths and relationship ids.
[[nodiscard]] QelError XlsxUpdateSheetPartsAfterSave(XlsxWriter* writer);

// The save entry of a workbook opened from (or to be written as) a package: arguments is a
// DocumentSaveArguments. With adopt the package goes on reading the new file.
[[nodiscard]] QelError XlsxSaveWorkbook(void* package, Document* document, void* arguments);

// The prefix of a root element's name ("x" of x:worksheet), empty without one.
std::string XlsxRootPrefix(const XmlToken* root);
// Markup made for a part whose namespace the part names by prefix: every element name without a
// prefix of its own gets that one (text and attribute values are escaped, so every '<' opens a tag).
std::string XlsxPrefixMarkup(std::string_view markup, const std::string& prefix);

// The shortest text that reads back as the same double, with '.' whatever the locale.
std::string XlsxNumberText(double value);
// UTF-16 to UTF-8; a lone surrogate keeps its three-byte form (the escaper writes it as _xHHHH_).
std::string XlsxUtf8(const char16_t* text, size_t length);
// Appends text escaped for an attribute value between double quotes (or element content).
[[nodiscard]] QelError XlsxAppendEscaped(ByteBuf* buffer, const std::string& text, bool attribute);
