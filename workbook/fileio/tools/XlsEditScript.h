// A fixed sequence of cell edits (values, forced text, copied formulas, number formats, fonts,
// fills, alignment, locking, clearing) applied through the document interface, and a dump of the
// edited cells' values and formats. The tests and the program that makes the peer's expected
// table (python3-xlrd reading the saved file) share it, so both see the same edits.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ErrorCodes.h"

struct Document;
struct EngineLocale;

// Applies the edits to the document's first sheet.
[[nodiscard]] QelError XlsEditScriptApply(Document* document, const EngineLocale* locale);
// One line per cell the edits touch: A1, kind, value, number-format code, font face, height,
// bold, italic, underline, font colour index, fill pattern, fill colour index, horizontal
// alignment, locked. A cell that no longer exists reads "absent".
[[nodiscard]] QelError XlsEditScriptDump(Document* document, const EngineLocale* locale, std::string* out);
// Opens in, applies the edits, saves to out.
[[nodiscard]] QelError XlsEditScriptFile(const std::string& in, const std::string& out);

// Structural edits, separated by ';': "rows+ SHEET FIRST COUNT", "rows-", "cols+", "cols-" (first
// 0-based), "sheet+ BEFORE" (a sheet index, or "end"), "sheet- SHEET", "rename SHEET NAME", "cell SHEET A1
// TEXT" (the text typed into the cell); SHEET is a sheet's name, "#N" for the sheet at index N or "#w" for
// the first worksheet.
// Applied through the document interface in order; the first failure ends it.
[[nodiscard]] QelError XlsStructureScriptApply(Document* document, const std::string& operations,
                                               const EngineLocale* locale);
// Opens in, applies the structural edits, saves to out.
[[nodiscard]] QelError XlsStructureScriptFile(const std::string& in, const std::string& out,
                                              const std::string& operations);
