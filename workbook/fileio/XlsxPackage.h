// The zip package of an Open XML workbook (.xlsx, .xlsm) and the readers that turn its parts into
// the in-memory workbook: the archive over a one-page PagedStore on the host's file and the
// vendored minizip reader, the sorted map of its entries, the content types and relationships, the
// workbook, styles, shared-string, worksheet and drawing parts. The XML readers reach the parts
// through XlsxPackageReadPart (the tokenizer's read callback is XmlZipReadCallback).
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlTokenizer.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/base/EngineHost.h"
#include "workbook/base/SmallStr.h"
#include "workbook/engine/CellParse.h"
#include "workbook/fileio/XmlQuery.h"
#include "third_party/minizip/unzip.h"

struct Cell;
struct ChartModel;
struct ChartLoadContext;
struct Document;
struct EngineLocale;
struct MemSheet;
struct PagedStore;
struct SheetChartEntry;
struct Workbook;
struct WorkbookLoadContext;
struct WorkbookLoaderRecord;

// Part kinds of the content types, shared with the writer.
enum XlsxPartKind : uint32_t {
    kXlsxPartStyles = 0,
    kXlsxPartWorkbook = 1,
    kXlsxPartSharedStrings = 2,
    kXlsxPartCalcChain = 3,
    kXlsxPartWorksheet = 4,
    kXlsxPartChartsheet = 5,
    kXlsxPartDialogsheet = 6,
    kXlsxPartTheme = 7,
    kXlsxPartComments = 8,
    kXlsxPartChart = 9,
    kXlsxPartDrawing = 10,
    kXlsxPartChartShapes = 11,
    kXlsxPartOther = 12,
};
constexpr uint32_t kXlsxKeptPartKinds = 12;

// Sheet kinds of a sheet part record.
enum : uint32_t { kXlsxSheetWorksheet = 0, kXlsxSheetChartsheet = 2, kXlsxSheetOther = 255 };

// The grid the engine holds; cells, ranges and panes beyond it are refused.
constexpr uint32_t kXlsxMaxColumns = 256;
constexpr uint32_t kXlsxMaxRows = 65536;
// The bytes the package's tokenizer reads (and inflates) at a time.
constexpr uint32_t kXlsxReadWindow = 32768;

// One entry of the archive: its name as the zip directory gives it (pool string) and its place
// in the directory.
struct XlsxPartEntry {
    char* name;
    uint32_t reserved;
    unz_file_pos position;
};

// The chart part reader the drawing walk hands every chart to, in the form of the sheet callbacks
// (MemSheetLoadChartFunction, MemSheetChartCreatedFunction); any may be null. With readSummary
// (an XlsxChartSummaryFunction) the walk reads only each chart's title and kind at open and the
// model is read on first use; without it the walk hands each chart to loadChart at once.
struct XlsxChartPartCallbacks {
    void* loadChart;
    void* chartCreated;
    void* readSummary;
};
typedef QelError (*XlsxChartSummaryFunction)(XlsxPackage* package, const char* partPath, SheetChartEntry* entry);

struct XlsxPackage {
    EngineHost host;          // its allocator serves the part map and the sheet parts' lists
    EngineFileIo file;        // the package file the archive is opened from
    const EngineFileIo* opening; // the file the zip library's open callback opens next
    QelError openError;          // why the open callback last failed (0: it did not)
    XmlTokenizer* tokenizer;  // one for every part read of the package, restarted per part
    XmlZipReadContext readContext;
    CellInputScratch input;   // CellParseInput's scratch and its no-formula flag
    zlib_filefunc_def zipTable; // opaque: the package
    unzFile zip;              // null when the host gives no read callback
    ChunkArray parts;         // XlsxPartEntry, sorted by name (byte order)
    int32_t openEntry;        // index of the entry open in the unzip handle, -1 for none
    uint32_t reached;         // bytes of the open entry read so far
    uint8_t contentTypesRead;
    char* partPaths[kXlsxKeptPartKinds]; // by kind, without the leading "/"; pool strings
    uint32_t nextSheetId;
    uint32_t drawingCounter;
    uint32_t sharedStringCount; // the sst's count attribute
    uint32_t chartNumber;       // the number the last chart read was given
    XlsxChartPartCallbacks charts;
};

// One sheet's parts. The engine keeps it as the MemSheet's part information.
struct XlsxSheetPart {
    MemSheet* sheet;
    XlsxPackage* package;
    RcStr* path;
    RcStr* relId; // the workbook's relationship id of the sheet, of any length; null when none
    uint32_t sheetId;
    uint32_t kind; // kXlsxSheetWorksheet, kXlsxSheetChartsheet or kXlsxSheetOther
    RcStr* commentsPath;
    RcStr* vmlDrawingPath;
    ChunkArray drawingIds; // char* (pool strings), relationship ids of the sheet's drawings
};

// Zip results as the suite's codes: 0 stays 0, the end of the entry list is 0x07370007, any other
// result 0x07371BFF.
QelError XlsxZipErrorToCode(int result);

// The package over host->sourceFile (a copy of host is kept). Without a read callback there is no
// archive. 0x073700FF when the file is no zip archive.
[[nodiscard]] QelError XlsxPackageCreate(const EngineHost* host, XlsxPackage** out);
// Fills the part map from the archive's directory (0x07370007 for an archive without entries).
[[nodiscard]] QelError XlsxPackageBuildPartMap(XlsxPackage* package);
// After a save replaced the file: opens the new archive first and only then lets the old one go,
// so that a failure keeps the package as it was. 0x073700FF when the new file is no archive.
[[nodiscard]] QelError XlsxPackageReopen(XlsxPackage* package, const EngineFileIo* file);
// Frees the package and clears *package; null is accepted.
void XlsxPackageFree(XlsxPackage** package);
// The index of the entry of that exact name, or -1.
int32_t XlsxPackageFindPart(const XlsxPackage* package, const char* name);
// Reads up to n bytes of the named part from position into buffer; returns the count. *error is 0,
// vfileErrEOF when the part ended before n bytes, or the zip reader's error (a damaged entry, a
// checksum that does not match once the entry was read to its end). A part the package lacks reads
// as 0 bytes with error 0.
uint32_t XlsxPackageReadPart(XlsxPackage* package, const char* name, uint8_t* buffer, uint32_t n,
                             uint32_t position, QelError* error);
// Restarts the package's tokenizer on a part (a missing part reads as empty). Names come with the
// prefixes the readers compare, whatever prefixes the part declares for the package's namespaces
// (kXlsxCanonicalPrefixes): <x:c> of a part that binds x to the spreadsheet namespace reads as <c>.
[[nodiscard]] QelError XlsxPackageRestart(XlsxPackage* package, const char* partName);
// The same with every name as the part writes it, for a writer that copies the part's markup.
[[nodiscard]] QelError XlsxPackageRestartRaw(XlsxPackage* package, const char* partName);
// The namespaces of the package's parts and the prefixes the readers name them by.
extern const XmlCanonicalPrefix kXlsxCanonicalPrefixes[];
extern const uint32_t kXlsxCanonicalPrefixCount;

// The prolog of an XML part (what stands before its root element), fed a piece at a time: a
// document type or other markup declaration there is refused, a comment, a processing
// instruction or the XML declaration is passed over. UTF-8 (with or without its byte order mark)
// and UTF-16 with its mark are read.
enum XlsxPrologVerdict : uint32_t {
    kXlsxPrologMore = 0,     // the root element is not reached yet: feed the next bytes
    kXlsxPrologClean = 1,    // the root element (or something that is no prolog) came first
    kXlsxPrologDeclared = 2, // a markup declaration (<!DOCTYPE ...) came before the root
    kXlsxPrologTooLong = 3,  // no root element within kXlsxMaxPrologBytes
};
constexpr uint32_t kXlsxMaxPrologBytes = 1u << 20;
struct XlsxPrologScan {
    uint32_t state;
    uint32_t bytes;     // bytes fed so far
    uint32_t run;       // dashes of a comment's end, or a pending '?' of an instruction's
    uint32_t unitBytes; // 1 for UTF-8, 2 for UTF-16
    uint32_t bigEndian;
    uint32_t half; // the first byte of a UTF-16 unit, plus 0x100 while one is held
};
void XlsxPrologScanStart(XlsxPrologScan* scan);
XlsxPrologVerdict XlsxPrologFeed(XlsxPrologScan* scan, const uint8_t* bytes, uint32_t n);
// Looks at the head of every XML part of the package (.xml, .rels, .vml), read or not by the
// workbook reader: sheetErrUnsupportedFeatures for a part that declares a document type (or whose
// prolog runs past kXlsxMaxPrologBytes). A part that cannot be read is left to the reader that
// reads it.
[[nodiscard]] QelError XlsxPackageCheckDeclarations(XlsxPackage* package);

// Sheet part records (the engine's sheet callbacks).
[[nodiscard]] QelError XlsxSheetPartNew(XlsxPackage* package, XlsxSheetPart** out, uint32_t chartsheet);
bool XlsxSheetPartSameId(const XlsxSheetPart* a, const XlsxSheetPart* b);
// A sheet the workbook part lists without a part of its own (an empty or dangling r:id, as old
// module sheets are written): it is shown empty and written back as the workbook part had it.
bool XlsxSheetHasNoPart(const XlsxSheetPart* part);
void* StoreWord(void** pointer, void* value);
void XlsxSheetPartFree(void** part);

// Opening. The chart callbacks (may be null) stand for the chart part reader.
[[nodiscard]] QelError DocumentOpenXlsx(const EngineHost* host, const EngineLocale* locale, Document** out,
                                        const XlsxChartPartCallbacks* charts);

// Content types and relationships.
uint32_t XlsxClassifyContentType(const char* text);
const char* XlsxContentTypeName(uint32_t kind);
const char* XlsxRelationshipTypeName(uint32_t kind);
// True when a relationship Type names the same relationship as a transitional type URI; the Strict
// form (http://purl.oclc.org/ooxml/officeDocument/relationships/...) counts as its transitional one.
bool XlsxRelationshipTypeMatches(const char* found, const char* wanted);
// The content type of every part: visit gets each Override as the content types part lists it (name
// without its leading "/"; name or type null when the Override lacks it; overridden true), then each
// part of the archive no Override names whose extension has a Default, with the Default's type. The
// first failure of visit ends the walk and is returned.
typedef QelError (*XlsxPartTypeFunction)(void* user, const char* name, const char* type, bool overridden);
[[nodiscard]] QelError XlsxForEachPartType(XlsxPackage* package, XlsxPartTypeFunction visit, void* user);
// The part of a kind the readers use: the last Override of that type, else the first part a
// Default gives that type (for the workbook, the one the package's relationship names).
[[nodiscard]] QelError XlsxGetPartByKind(XlsxPackage* package, uint32_t kind, const char** out);
[[nodiscard]] QelError XlsxCountDrawingParts(XlsxPackage* package);

struct XlsxRelationshipRequest {
    const char* id;   // wanted Id, or null
    const char* type; // wanted Type (a transitional URI), or null
    RcStr* foundType; // set for a request without a Type
    RcStr* target;    // the target's package path
};
// Answers the requests from the relationships of the source part; targets are resolved against
// the source part's own folder. 0 also when requests stay unanswered.
[[nodiscard]] QelError XlsxFindRelationships(XlsxPackage* package, const char* source,
                                             XlsxRelationshipRequest* requests, uint32_t count);
[[nodiscard]] QelError XlsxFindRelationshipTarget(XlsxPackage* package, const char* source, const char* id,
                                                  RcStr** target);

// The workbook loader (the loader record's load entry; user is the package).
[[nodiscard]] QelError XlsxLoadWorkbook(void* package, Document* document, WorkbookLoadContext* context);
struct XlsxWorkbookProperties {
    uint32_t activeSheet;
    uint8_t* date1904;
    uint8_t* writeReserved;
};
[[nodiscard]] QelError XlsxReadWorkbookProperties(XlsxPackage* package, XlsxWorkbookProperties* properties);
[[nodiscard]] QelError XlsxReadDefinedNames(XlsxPackage* package, MemSheet* firstSheet, ChunkArray* names,
                                            const EngineLocale* locale);
// The calculation chain's cells (sheet, column, row) of a loaded workbook, appended to list
// (elements XlsxCalcChainCell).
struct XlsxCalcChainCell {
    MemSheet* sheet;
    uint32_t column;
    uint32_t row;
};
[[nodiscard]] QelError XlsxReadCalcChain(XlsxPackage* package, Document* document, ChunkArray* list);

// The one reader of xsd:boolean: "1" and "true" are true, anything else false.
bool XlsxBoolean(const char* value);
// The attribute read as xsd:boolean; absent gives the default.
bool XlsxBooleanAttribute(const XmlToken* token, const char* name, bool absent);

// Row attributes the engine does not use, kept in a row record's flags above the engine's own
// bits so that a save writes them back: the outline level (1-7), the collapsed mark, and a row
// style (the cell format index in the top 16 bits, set with kXlsxRowStyled).
constexpr uint32_t kXlsxRowOutlineShift = 8;
constexpr uint32_t kXlsxRowOutlineMask = 0x7u << kXlsxRowOutlineShift;
constexpr uint32_t kXlsxRowCollapsed = 0x800;
constexpr uint32_t kXlsxRowStyled = 0x1000;
constexpr uint32_t kXlsxRowStyleShift = 16;

// Styles, shared strings and theme colours.
[[nodiscard]] QelError XlsxReadSharedStrings(XlsxPackage* package, Document* document, WorkbookLoadContext* sink);
[[nodiscard]] QelError XlsxReadThemeColors(XlsxPackage* package, ChunkArray* colors);
[[nodiscard]] QelError XlsxReadStyles(XlsxPackage* package, WorkbookLoadContext* sink);
uint32_t XlsxHorizontalAlignment(const char* text);

// The worksheet loader (the sheet callbacks' read entry) and the drawing loaders.
[[nodiscard]] QelError XlsxLoadWorksheet(const WorkbookLoaderRecord* loader, Document* document, MemSheet* sheet);
[[nodiscard]] QelError XlsxLoadWorksheetDrawings(const WorkbookLoaderRecord* loader, Document* document,
                                                 MemSheet* sheet);
[[nodiscard]] QelError XlsxLoadChartsheetDrawing(const WorkbookLoaderRecord* loader, Document* document,
                                                 MemSheet* sheet);
[[nodiscard]] QelError XlsxNewDrawingRelId(XlsxSheetPart* part);

// The place a comment has in the package last read or written (column, row), kept in the entry's
// reader words; false for a comment the package does not hold yet.
struct CommentEntry;
void XlsxCommentSetSaved(CommentEntry* entry, uint32_t column, uint32_t row);
bool XlsxCommentSaved(const CommentEntry* entry, uint32_t* column, uint32_t* row);

// The cell reader: token holds the c tag; the tokenizer ends after the element.
enum XlsxCellTypeCode : uint32_t {
    kXlsxCellBool = 0,
    kXlsxCellNumber = 1,
    kXlsxCellError = 2,
    kXlsxCellString = 3,
    kXlsxCellShared = 4,
    kXlsxCellInline = 5,
    kXlsxCellEmpty = 6,
    kXlsxCellDate = 7, // t="d": an ISO 8601 date and time, read as its serial number
};
[[nodiscard]] QelError XlsxCellType(const XmlToken* token, uint32_t* code);
// A cell beyond the grid is passed over with its value left empty; *offGridValue (optional) says
// whether it held a value or formula, as against a style alone.
[[nodiscard]] QelError XlsxReadCell(XlsxPackage* package, XmlTokenizer* tokenizer, XmlToken* token, MemSheet* sheet,
                                    Cell* cell, bool* offGridValue = nullptr);
