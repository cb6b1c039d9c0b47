// Chart insertions and edits of .xls workbooks by case name, shared by the tests and by the
// xls_chart program from whose saved files the peers' table is made, so that both see the same
// charts.
#pragma once

#include <string>
#include <vector>

#include "foundation/ErrorCodes.h"

struct Document;
struct EngineLocale;

// The case names: "insert-N" (gallery entry N, 0-18, a new chart sheet over the data table that
// XlsChartCaseData writes into a new workbook) and "edit-KIND" (an edit of the first chart of
// Sheet2 of WithThreeCharts.xls: type, 3d, lines, bars, title, names, fewer, more, pie).
std::vector<std::string> XlsChartCaseNames();
// Whether the case starts from a new workbook (else from WithThreeCharts.xls).
bool XlsChartCaseIsNew(const std::string& name);
// Writes the data table (Sheet1!B2:D6, numbers) into a new workbook.
[[nodiscard]] QelError XlsChartCaseData(Document* document, const EngineLocale* locale);
// Applies the case to the document (its data already there).
[[nodiscard]] QelError XlsChartCaseApply(Document* document, const std::string& name,
                                         const EngineLocale* locale);
// Opens (or makes) the case's workbook, applies the case and saves it to out.
[[nodiscard]] QelError XlsChartCaseFile(const std::string& corpusFolder, const std::string& name,
                                        const std::string& out);
