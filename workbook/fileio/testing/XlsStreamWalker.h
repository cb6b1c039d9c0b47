// A test-side walker of an .xls workbook stream, written apart from the back-end so that the
// in-place edits are checked against the layout later readers rely on: every BOUNDSHEET leads to a
// BOF, every worksheet has an INDEX whose DBCELLs lead back to their blocks' ROW records in row
// order, and every stream position a document keeps points at a record of the expected kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Document;
struct BiffStream;

// The whole stream of a BiffStream.
std::vector<uint8_t> XlsWalkerReadStream(BiffStream* stream);

// Problems found in a workbook stream, one per line; empty when it is sound.
std::string XlsWalkWorkbookStream(const std::vector<uint8_t>& stream);

// Problems, one per line, with the rules other readers (Apache POI the strictest) hold a saved
// workbook stream to: a worksheet's cell records stand together in front of its drawing objects,
// notes, data validations and window settings, one record a cell; a FORMULA whose result is a text is followed by its
// STRING (behind a SHRFMLA, ARRAY or TABLE of its own); every string of the shared-string table
// keeps its header in one record and breaks only where readers take it up again (its characters
// anywhere, its formatting runs at a whole run, its phonetic block at an even offset); a chart
// sheet has its WINDOW2. An encrypted stream is checked in its record order only.
std::string XlsWalkPeerRules(const std::vector<uint8_t>& stream);

// The stream walk of an open .xls document's working stream, plus its stored positions.
std::string XlsWalkDocument(Document* document);

// The stream's record offsets of one worksheet substream: its INDEX (0 when none) and the first
// record after its BOF, or after the UNCALCED that follows it.
struct XlsWalkerSheet {
    uint32_t bof = 0;
    uint32_t index = 0;
    uint32_t afterBof = 0;
    uint32_t end = 0; // one past the substream's EOF record
    uint16_t type = 0;
};
std::vector<XlsWalkerSheet> XlsWalkerSheets(const std::vector<uint8_t>& stream);
