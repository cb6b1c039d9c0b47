// The one in-memory description of a chart that every chart component works on (the file readers
// and writers, the chart layer, the wizard and the sheets' chart tables), and ChartSpec, the
// smaller record that the chart wizard edits and the insert_chart and edit_chart commands carry.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartColor.h"
#include "workbook/engine/CellValue.h"
#include "workbook/base/ChunkArray.h"
#include "workbook/engine/formula/CellRef.h"
#include "workbook/engine/formula/Formula.h"
#include "wince/WinTypes.h"

struct EngineHost;

constexpr uint32_t kChartMaxPoints = 32000;    // per series
constexpr uint32_t kChartMaxSeries = 256;      // a chart holds fewer
constexpr uint16_t kChartWholeSeries = 0xFFFF; // point index of a format for the whole series

// Chart types.
enum : uint32_t {
    kChartPie = 0,
    kChartBar = 1,
    kChartScatter = 2,
    kChartLine = 3,
    kChartArea = 4,
};

// Flags of line and area formats.
enum : uint8_t {
    kChartFormatAuto = 0x01,      // colour and style chosen by the drawing code
    kChartFormatStyleMade = 0x02, // made by a chart style; removed when a style is applied again
};
// The flag byte of a per-point marker.
constexpr uint8_t kChartMarkerStyleMade = 0x01;

// A line or border.
struct ChartLineFormat {
    int16_t weight;   // 0 hairline, 1 single, 2 double, 3 triple
    uint32_t pattern; // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none, 6-8 greys
    ChartColor color;
    uint16_t pointIndex; // kChartWholeSeries for a whole series
    uint8_t flags;       // kChartFormat*
};

// A fill.
struct ChartAreaFormat {
    int16_t pattern;   // 0 none, 1 solid, 2 and up hatches
    uint32_t fillKind; // 0 no fill, 1 automatic, 2 the first colour
    ChartColor color;  // solid: the fill; pattern: the background
    ChartColor color2; // pattern: the foreground
    uint16_t pointIndex;
    uint8_t flags; // kChartFormat*
};

// A data-point marker.
struct ChartMarkerFormat {
    uint32_t kind; // 0 none, 1 square, 2 diamond, 3 triangle, 4 X, 5 star, 6 short bar, 7 long bar, 8 circle,
                   // 9 plus
    uint32_t size; // twips
    uint8_t automatic;
    uint16_t pointIndex;
    ChartColor foreground;
    ChartColor background;
    uint8_t flags; // kChartMarkerStyleMade (per-point lists of a series only)
};

// A title or label text.
struct ChartText {
    ChartColor color;
    WCHAR* text;        // owned, or null
    uint32_t alignment; // 1 left, 2 centre, 3 right, 4 justify
    uint16_t options;
    uint8_t hasFormula;
    Formula formula; // the linked cell; owned when hasFormula is set
};

// Axis types.
enum : uint32_t { kChartAxisCategory = 0, kChartAxisValue = 1, kChartAxisSeries = 2 };
// Axis flags.
enum : uint8_t { kChartAxisMajorGrid = 0x01, kChartAxisMinorGrid = 0x02, kChartAxisPresent = 0x04 };

struct ChartAxis {
    uint32_t type;
    uint8_t flags;
    ChartLineFormat line;
    uint8_t scaleFlags; // 1 auto minimum, 2 auto maximum, 4 auto minor, 8 auto major, 16 auto crossing, 32
                        // log, 64 reversed
    double minimum;
    double maximum;
    double minorUnit;
    double majorUnit;
    double crossValue;
    uint8_t tickFlags; // 1 minor inside, 2 minor outside, 4 major inside, 8 major outside, 16 labels shown
    ChartText title;
    int32_t valueKind;   // cached by the scaling: 0 not yet, 1 whole numbers, 2 reals, 3 category labels
    WCHAR* numberFormat; // owned, or null
};

// Kinds of value lists and of the cell-linked formulas of a series.
enum : uint32_t {
    kChartValues = 0,
    kChartCategories = 1,
    kChartName = 2, // value list: the cached name text; formula: the name's cell
    kChartBubbleSizes = 3,
    kChartErrorPlus = 4,
    kChartErrorMinus = 5,
};
constexpr uint32_t kChartFormulaSlots = 6;

// The cached values of one series for one role.
struct ChartValueList {
    uint16_t kind;
    ChunkArray values; // Value, one per data point
};

struct ChartSeries {
    uint32_t number;       // as the file gives it or as created; lookups find the first series with it
    ChunkArray fills;      // ChartAreaFormat, the whole-series entry first
    ChunkArray lines;      // ChartLineFormat, the whole-series entry first
    ChunkArray markers;    // ChartMarkerFormat, the whole-series entry first
    uint32_t lineMark;     // 1: drawn with connecting lines
    uint8_t flags;         // bit 0: the legend entry is deleted
    ChunkArray valueLists; // ChartValueList, at most one per kind
    ChartText name;
    // Sources by kind (kChartValues ... kChartErrorMinus); each owned while its present flag is set.
    Formula formulas[kChartFormulaSlots];
    uint8_t formulaPresent[kChartFormulaSlots];
    uint8_t textCategories; // a category collected from the cells is a text (not for scatter charts)
};

// Chart flags.
enum : uint8_t {
    kChartStacked = 0x01,
    kChartPercent = 0x02,
    kChart3D = 0x04,
    kChartHorizontal = 0x08,
    kChartHighLow = 0x10,
    kChartVaryColors = 0x20,
    kChartNotLinked = 0x40, // a refresh from the cells leaves the series alone
};

struct ChartModel {
    uint32_t type;
    int16_t option1;   // bar: overlap in percent; pie: angle of the first slice
    int16_t option2;   // bar: gap between groups; pie: doughnut hole in percent
    uint16_t pieFlags; // 1 shadow, 2 leader lines
    ChartAreaFormat plotFill;
    ChartLineFormat plotBorder;
    ChartAreaFormat legendFill;
    ChartLineFormat legendBorder;
    uint8_t upDownBars;
    uint16_t upDownGap;
    ChartAreaFormat upDownFill;
    ChartLineFormat upDownBorder;
    int16_t view3d[6]; // rotation, elevation, distance, height, depth, gap depth
    uint8_t perspective;
    ChartLineFormat highLowLines;
    ChartLineFormat defaultLine;
    ChartAreaFormat defaultFill;
    ChartMarkerFormat defaultMarker;
    uint8_t flags; // kChart*
    void* source;  // the document or sheet the series formulas refer to (borrowed); null for .xls charts
    const EngineHost* host; // whose allocator the lists use (borrowed; outlives the chart)
    ChunkArray axes;        // ChartAxis
    ChunkArray series;      // ChartSeries, in series order
    ChartText title;
    int32_t emptyCells; // 0 gaps, 1 bridged, 2 zero
    ChartAreaFormat chartFill;
    // Where a chart part's c:legend stands: 0 none, else 'r', 'l', 't' or 'b'. Only a slide's chart
    // draws it; the sheet shows its legend in a dialog.
    uint8_t legendPosition;
};

// Flags of a ChartSpec (in another order than the model's; ChartSpecFlagsToModel maps them).
enum : uint8_t {
    kChartSpecStacked = 0x01,
    kChartSpecHorizontal = 0x02,
    kChartSpecPercent = 0x04,
    kChartSpec3D = 0x08,
};

// What the chart wizard edits. The ChartSpec owns its strings; the record belongs to the caller.
struct ChartSpec {
    uint32_t type;
    uint8_t flags;      // kChartSpec*
    uint8_t extraLines; // 0 none, 1 high-low lines, 2 up/down bars
    CellRef first;      // source range: sheet and absolute row and column of each corner
    CellRef last;
    WCHAR* title;
    WCHAR* xTitle;            // category axis
    WCHAR* yTitle;            // value axis
    uint32_t seriesInColumns; // nonzero: each column of the range is one series
    WCHAR** seriesTitles;     // owned array of owned strings
    uint16_t seriesCount;
    uint8_t irregular; // bit 0: the series are not one plain rectangle (the range cannot be edited)
    uint8_t readOnly;  // the program's mark: shown, not to be applied
};

// Set-up and lookups.
// Zeroes the chart and gives it its defaults: empty series and axis lists over the host's allocator,
// automatic default line, fill (kind 2) and marker, a white plot area, type pie.
void ChartInit(ChartModel* model, const EngineHost* host);
ChartAxis* ChartFindAxis(const ChartModel* model, uint32_t type);
ChartAxis* ChartFindAxisWithFlags(const ChartModel* model, uint32_t type, uint8_t mask);
ChartSeries* ChartGetSeries(const ChartModel* model, uint32_t index);
ChartValueList* ChartSeriesFindValueList(const ChartSeries* series, uint32_t kind);
// Appends an empty value list of the kind; null when the list cannot grow.
ChartValueList* ChartSeriesAddValueList(ChartSeries* series, uint32_t kind);
// The x position of point i: its value as a number; a text category or a missing list gives i + 1.
double ChartCategoryPosition(const ChartValueList* list, uint32_t i);
// Sets a series up empty: its four lists over the allocator, number 0.
void ChartSeriesInit(ChartSeries* series, const EngineAllocator* allocator);

// Flag conversion between the ChartSpec's bit order and the model's (stacked, 100 %, 3-D, horizontal).
uint8_t ChartSpecFlagsToModel(uint8_t specFlags);
uint8_t ChartModelFlagsToSpec(uint8_t modelFlags);

// Frees the ChartSpec's titles and series titles; the record is left empty.
void ChartSpecFree(ChartSpec* spec);

// A legend list of the chart layer: names and colours.
struct ChartLegendList {
    uint16_t count;
    WCHAR** names;      // owned array of owned strings
    ChartColor* colors; // owned
};
void ChartLegendListFree(ChartLegendList* list);

// A list of owned wide strings.
struct WStrList {
    uint16_t count;
    WCHAR** items; // owned array of owned strings
};
void WStrListFree(WStrList* list);
