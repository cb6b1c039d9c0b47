// Prints every cell of a workbook opened through DocumentOpen as tab-separated lines: sheet, A1
// reference, kind, value (numbers in the shortest digits that read back the same), formula text
// in the invariant locale, number-format code. The peer tables and the benchmarks compare it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/ErrorCodes.h"

struct Document;
struct EngineLocale;

// Reads the file whole into memory, opens it through DocumentOpen with the English locale and hands the
// document to use; the file's or the open's error when either fails, else what use answers.
[[nodiscard]] QelError SheetDumpWithOpenFile(const std::string& path,
                                             const std::function<QelError(Document*, const EngineLocale*)>& use);
// Opens the file (read whole into memory) and dumps it; the open's error when it fails.
[[nodiscard]] QelError SheetDumpFile(const std::string& path, std::string* out);
// Dumps an open document.
[[nodiscard]] QelError SheetDumpDocument(Document* document, const EngineLocale* locale, std::string* out);
// The sheets' structure of a workbook held in memory, one fact a line (sheet, field, value): state
// (visible, hidden, veryHidden), protected (0 or 1), hidden rows (1-based numbers), hidden columns
// (letters), merges (ranges in A1 form), each list sorted and space-separated; empty lists are left out.
[[nodiscard]] QelError SheetDumpStructure(Document* document, std::string* out);
// The same of a file opened through DocumentOpen; with cells, also the cell dump of the one open.
[[nodiscard]] QelError SheetDumpStructureFile(const std::string& path, std::string* out,
                                              std::string* cells = nullptr);
// The formats the program shows for every stored cell of a workbook held in memory, one cell a
// line: sheet, A1 reference, font name, size in points, bold, italic, underline (none, single,
// double, singleAccounting, doubleAccounting), strike, font colour (RRGGBB), fill pattern (its
// SpreadsheetML name), fill foreground colour (RRGGBB, empty without a pattern), horizontal and
// vertical alignment (empty for the default), wrap, indent and rotation.
[[nodiscard]] QelError SheetDumpFormats(Document* document, std::string* out);
[[nodiscard]] QelError SheetDumpFormatsFile(const std::string& path, std::string* out);
// The shortest decimal form of a number that reads back as the same double.
std::string SheetDumpNumber(double value);
