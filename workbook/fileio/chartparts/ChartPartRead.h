// Reading DrawingML chart parts (the charts of .xlsx and .xlsm workbooks, and of the slideshow's
// packages) into the chart model: a short pass at open that gives the sheet's chart entry its
// title and tells whether the program draws the chart, and the whole read when the chart is first
// needed. The reader only reads; what the model does not hold is copied from the old part when
// the workbook is saved.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ErrorCodes.h"
#include "foundation/xml/XmlTokenizer.h"
#include "workbook/engine/charts/ChartModel.h"
#include "workbook/engine/charts/ChartStyle.h"

struct ChartLoadContext;
struct SheetChartEntry;
struct XlsxPackage;

// One row of the chart-type table: the element, whether the program draws it, the model's type
// (5 for a type that exists only here) and the 3-D flag.
struct ChartTypeElement {
    const char* element;
    bool drawn;
    uint32_t type;
    uint8_t threeD;
};
constexpr uint32_t kChartTypeElementCount = 16;
extern const ChartTypeElement ChartTypeElementTable[kChartTypeElementCount];
// The row of a chart-type element's name, or null.
const ChartTypeElement* ChartTypeElementFind(const char* name);

// What a read needs besides the tokenizer: the colour resolver (null in the open-time pass: scheme
// colours read as 0, 0, 0, 0) and the sheet formulas are parsed on (null: formulas stay unread).
struct ChartPartReader {
    XmlTokenizer* tokenizer;
    XmlToken token;
    const ChartThemeLookup* resolver;
    void* sheet;
    // When set, the whole read stores here the part's own date system: 1 for a c:date1904 that is
    // true, 0 otherwise and when the part has none (a workbook's parts follow the workbook instead).
    uint8_t* date1904 = nullptr;
};

// The formula slot and present flag of a value-list kind (0 values ... 5 minus errors); false for
// any other kind.
bool ChartSeriesFormulaSlot(ChartSeries* series, uint32_t kind, Formula** slot, uint8_t** present);

// The whole part from the tokenizer's start into an initialised model; style gets the c:style
// number (0 without one). The chart style is applied at the end.
[[nodiscard]] QelError ChartPartReadChartSpace(ChartPartReader* reader, int32_t* style, ChartModel* model);

// The open-time pass from the tokenizer's start: the title (when the part has one with a text or
// a formula it replaces the entry's) and the not-displayable flag. 0x07370007 when the part has
// no c:chart or plot area; the flag then stays 1.
[[nodiscard]] QelError ChartPartReadSummaryFrom(ChartPartReader* reader, SheetChartEntry* entry);

// The package's chart callbacks. partInfo is the sheet's XlsxSheetPart.
[[nodiscard]] QelError ChartPartRead(void* partInfo, const char* partPath, SheetChartEntry* entry, ChartModel* model,
                                     const ChartLoadContext* context);
[[nodiscard]] QelError ChartPartReadSummary(XlsxPackage* package, const char* partPath, SheetChartEntry* entry);
// Gives a chart made in the program the package's next chart number (loader: the XlsxSheetPart).
[[nodiscard]] QelError ChartEntryAssignNumber(void* loader, SheetChartEntry* entry);

// A 100 % chart's value axis holds its bounds and units as percent in the model; the part gives
// them as fractions of one. The factor from the part's numbers to the model's (1 for other axes).
double ChartPartAxisScale(const ChartModel* model, const ChartAxis* axis);

// Formats and texts (the c:spPr, c:marker and title readers). Each is called with the reader's
// token on the element's start tag and returns on its end tag.
struct ChartShapeProps {
    uint32_t fillKind; // 1 filled, 0 no fill
    ChartColor fill;
    uint32_t linePattern; // ChartLineFormat patterns
    ChartColor line;
};
void ChartShapePropsInit(ChartShapeProps* props);
[[nodiscard]] QelError ChartPartReadShapeProps(ChartPartReader* reader, ChartShapeProps* props);
[[nodiscard]] QelError ChartPartReadGradient(ChartPartReader* reader, ChartColor* color);
void ChartFormatsFromShapeProps(ChartLineFormat* line, ChartAreaFormat* area, const ChartShapeProps* props);
[[nodiscard]] QelError ChartPartReadMarker(ChartPartReader* reader, ChartMarkerFormat* marker);
// A c:title: its text (rich text paragraphs joined with nothing between them, or a string
// reference's cached text and formula) replaces text. The reader returns on the c:title end tag.
[[nodiscard]] QelError ChartPartReadTitle(ChartPartReader* reader, ChartText* text);
// The texts of the runs of a c:rich, paragraph by paragraph (for the save's comparison); the
// reader returns on its end tag.
[[nodiscard]] QelError ChartPartCollectRichText(ChartPartReader* reader, std::string* utf8,
                                                std::string* withLineFeeds, ChartColor* color,
                                                bool* colorTaken);

// The reader's next token with the tokenizer's results as codes (the end of the part inside an
// element is 0x07370007).
[[nodiscard]] QelError ChartPartNextToken(ChartPartReader* reader);
// Maps a tokenizer result (or a read callback's code) to a code.
QelError ChartPartResultToCode(uint32_t result);
// A raw text of the part (entities and _xHHHH_ forms undecoded) as a new wide string.
[[nodiscard]] QelError ChartPartDecodeWide(const char* text, int flags, WCHAR** out);
// Parses a formula text of the part (no leading "=") on the reader's sheet into slot and sets
// *present; a formula that does not parse leaves both as they were.
[[nodiscard]] QelError ChartPartParseFormula(ChartPartReader* reader, const char* raw, Formula* slot,
                                             uint8_t* present);
