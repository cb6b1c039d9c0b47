// Prints every cell of a workbook opened through DocumentOpen as tab-separated lines: sheet, A1
// reference, kind, value (numbers in the shortest digits that read back the same), formula text
// in the invariant locale, number-format code. The peer tables and the benchmarks compare it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ErrorCodes.h"

struct Document;
struct EngineLocale;

// Opens the file (read whole into memory) and dumps it; the open's error when it fails.
[[nodiscard]] QelError SheetDumpFile(const std::string& path, std::string* out);
// Dumps an open document.
[[nodiscard]] QelError SheetDumpDocument(Document* document, const EngineLocale* locale, std::string* out);
// The shortest decimal form of a number that reads back as the same double.
std::string SheetDumpNumber(double value);
