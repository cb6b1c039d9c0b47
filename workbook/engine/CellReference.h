// Reading reference texts: the optional sheet prefix (Sheet1!, 'My Sheet'!, Sheet1:Sheet3!,
// #REF!) and the cell part ($A$1, A1:B2, A:C, 1:5). The formula parser, the journal parser and
// the go-to dialog read references through CellReferenceParse.
#pragma once

#include <cstdint>

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

constexpr uint32_t kMaxSheetNameLength = 31;

struct ParsedRefSheet {
    int32_t nameLength; // 0 when the name was found in the document
    WCHAR* name;        // pool copy of the name (apostrophes undoubled) when nameLength is not 0
    int32_t index;      // the sheet's index when found
};

enum : uint8_t {
    kRefCellIsRefError = 0x01,
    kRefColumnRelative = 0x02,
    kRefRowRelative = 0x04,
};

struct ParsedRefCell {
    uint16_t row;
    uint8_t column;
    uint8_t flags;
};

enum : uint32_t { kRefNoSheet = 0, kRefSheetError = 1, kRefOneSheet = 2, kRefSheetRange = 3 };

struct ParsedRef {
    uint32_t kind;
    ParsedRefSheet first;
    ParsedRefSheet second;
    ParsedRefCell firstCell;
    uint8_t rangeFlags; // bit 0: a second cell follows
    ParsedRefCell secondCell;
};

// The sheet prefix at the start of text; *consumed is 0 when there is none.
[[nodiscard]] QelError CellReferenceParseSheets(void* document, const WCHAR* text, uint32_t length,
                                                uint32_t* consumed, ParsedRef* out);
// Characters of the cell part at the start of text, 0 when there is none.
uint32_t CellReferenceParseCells(const WCHAR* text, uint32_t length, ParsedRef* out);
void ParsedRefFree(ParsedRef* ref);
// Prefix and cell part together; length -1 measures the text. The result is cleared first.
[[nodiscard]] QelError CellReferenceParse(void* document, const WCHAR* text, int32_t length, uint32_t* consumed,
                                          int* hasCellPart, ParsedRef* out);

// Pieces of the grammar, shared with the formula scanner.
// Characters of an unquoted sheet name at the start of text.
uint32_t RefTextNameLength(const WCHAR* text, uint32_t length);
// Characters of a quoted name after its opening apostrophe, up to the closing one (a doubled
// apostrophe belongs to the name).
uint32_t RefTextQuotedNameLength(const WCHAR* text, uint32_t length);
// 5 when text starts with #REF! in any case, else 0.
uint32_t RefTextMatchRefError(const WCHAR* text, uint32_t length);
