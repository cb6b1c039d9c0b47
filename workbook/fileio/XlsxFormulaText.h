// The formula text of an .xlsx file and the engine's formula text differ in their quoting: the
// file doubles a quote inside a quoted string or sheet name and takes a backslash literally, the
// engine escapes with a backslash. These convert between the two, so that "dd\ mmm" survives a
// read and a save, and tidy the sheet prefixes the engine quotes for safety to the file's form.
#pragma once

#include <string>

// The engine's text of a formula text read from a file.
std::u16string XlsxFormulaTextToEngine(const std::u16string& file);
// The file's text of a formula text the engine printed (UTF-8 both): the escapes undone, quotes
// doubled, and a quoted sheet prefix ('Sheet1'!, 'Sheet1:Sheet3'!) written bare when no name in it
// needs the quotes.
std::string XlsxFormulaTextFromEngine(const std::string& engine);
// True when a sheet name must be quoted in a reference of a formula text.
bool XlsxSheetNameNeedsQuotes(const std::string& name);
