// The formula text of an .xlsx file and the engine's formula text differ in their quoting: the
// file doubles a quote inside a quoted string or sheet name and takes a backslash literally, the
// engine escapes with a backslash. These convert between the two, so that "dd\ mmm" survives a
// read and a save, and tidy the sheet prefixes the engine quotes for safety to the file's form.
// A formula the engine prints otherwise than its file spelled it (spaces, line breaks, redundant
// parentheses, its own forms of references) keeps the file's text, and a save writes that text back
// while the formula still reads as what the engine prints.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/ErrorCodes.h"

struct Formula;

// The text after the spaces, tabs and line ends a file's formula or number may begin with, which the
// engine's parsers do not take.
template <class Char> const Char* XlsxSkipSpaces(const Char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    return p;
}

// The engine's text of a formula text read from a file.
std::u16string XlsxFormulaTextToEngine(const std::u16string& file);
// The file's text of a formula text the engine printed (UTF-8 both): the escapes undone, quotes
// doubled, and a quoted sheet prefix ('Sheet1'!, 'Sheet1:Sheet3'!) written bare when no name in it
// needs the quotes.
std::string XlsxFormulaTextFromEngine(const std::string& engine);
// True when a sheet name must be quoted in a reference of a formula text.
bool XlsxSheetNameNeedsQuotes(const std::string& name);

// The file's text of a parsed formula at its cell (UTF-8), as the engine prints it: without the "="
// (and the braces of an array formula).
[[nodiscard]] QelError XlsxPrintedFormula(void* sheet, uint32_t row, uint32_t column, const Formula* formula,
                                          std::string* text);
// Keeps with a formula just parsed from file (the text of its f element, UTF-16) that text when the
// engine prints the formula otherwise; a formula printed as the file spells it keeps nothing.
[[nodiscard]] QelError XlsxKeepFormulaSpelling(void* sheet, uint32_t row, uint32_t column,
                                               const std::u16string& file, Formula* formula);
// The text a save writes for a parsed formula (UTF-8, as XlsxPrintedFormula gives it): the spelling
// its file gave it while that text still reads, at the cell, as the formula the engine prints (no
// edit moved or changed it, or renamed what it names); else the engine's printing.
[[nodiscard]] QelError XlsxFormulaToWrite(void* sheet, uint32_t row, uint32_t column, const Formula* formula,
                                          std::string* text);
