// Writing DrawingML chart parts when a workbook is saved as a package: a chart as read is copied
// from its old part with only its titles, series names, formulas and cached values brought up to
// date (every other byte stays as it was); a chart changed in the program also gets its chart-type
// group, axes and 3-D view rewritten; a chart made in the program gets a whole new part.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ErrorCodes.h"
#include "workbook/engine/charts/ChartModel.h"

struct ByteBuf;
struct MemSheet;
struct SheetChartEntry;
struct Workbook;
struct XlsxPackage;
struct XlsxWriter;

// The part writer of chart parts (the save's kind 9): finds the chart by the writer's chart id
// (or, for a part of the old package, by its name) on every sheet, very hidden ones included,
// loads its model and writes the part by the entry's change state, and lists the chart in the
// writer's written charts (their states go back to 0 once the document reads the new package).
// A chart part no entry shows, or one the program does not draw or cannot read, is copied as it
// stands.
[[nodiscard]] QelError ChartPartWrite(XlsxWriter* writer, XlsxPackage* old, const char* name);

// The update of an old part (bytes) into out, for a chart as read (changed false) or changed in
// the program. sheet is the sheet the chart's formulas are read and printed on.
[[nodiscard]] QelError ChartPartUpdate(const uint8_t* bytes, uint32_t size, ChartModel* model, MemSheet* sheet,
                                       bool changed, ByteBuf* out);

// A whole new part (declaration included) for the model.
[[nodiscard]] QelError ChartPartWriteNew(ChartModel* model, MemSheet* sheet, bool date1904, ByteBuf* out);

// A title (title true) or series name written from the model: rich text, or a string reference
// with its formula and cache; nothing for an empty text.
[[nodiscard]] QelError ChartWriteText(ByteBuf* out, MemSheet* sheet, const ChartText* text, const Formula* formula,
                                      bool title);

// A formula as the part writes it: the printed text without its "=" (a formula kept as text gives
// that text), UTF-8, not escaped.
[[nodiscard]] QelError ChartFormulaPartText(MemSheet* sheet, const Formula* formula, std::string* out);
