// The RTF token reader: splits an RTF file into text runs and control words and reads its font and
// colour tables. Paste drives it over the RTF exchange file, which may come from any program, so every
// token is bounded: text comes in pieces of at most kRtfMaxTextToken bytes, control words keep at most
// kRtfMaxWordLength letters, and numbers saturate at 32 bits.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class VFile;
class VString;

namespace scribon {

// Token codes: 0 text, 1 a control word not in the table below.
enum : uint32_t {
    kRtfText = 0,
    kRtfUnknown = 1,
    kRtfPar = 2,
    kRtfTab = 3,
    kRtfBackslash = 4,
    kRtfLine = 5,
    kRtfPage = 6,
    kRtfOpenBrace = 7,  // a literal "{" in the text
    kRtfCloseBrace = 8, // a literal "}" in the text
    kRtfGroupStart = 9,
    kRtfGroupEnd = 10,
    kRtfPlain = 11,
    kRtfBold = 12,
    kRtfItalic = 13,
    kRtfUnderline = 14,
    kRtfFont = 15,
    kRtfFontSize = 16,
    kRtfSubscript = 17,
    kRtfSuperscript = 18,
    kRtfNoSuperSub = 19,
    kRtfCaps = 20,
    kRtfSmallCaps = 21,
    kRtfStrike = 22,
    kRtfDoubleStrike = 23,
    kRtfColour = 24,
    kRtfBackColour = 25,
    kRtfPard = 26,
    kRtfCentre = 27,
    kRtfLeft = 28,
    kRtfRight = 29,
    kRtfJustify = 30,
    kRtfLeftIndent = 31,
    kRtfRightIndent = 32,
    kRtfFirstIndent = 33,
    kRtfSpaceBefore = 34,
    kRtfSpaceAfter = 35,
    kRtfLineSpacing = 36,
    kRtfLineMultiple = 37,
    kRtfRtf = 38,
    kRtfFontTable = 39,
    kRtfColourTable = 40,
    kRtfRed = 41,
    kRtfGreen = 42,
    kRtfBlue = 43,
};

constexpr uint32_t kRtfMaxTextToken = 4096;
constexpr uint32_t kRtfMaxWordLength = 32;
// The colour of a table entry without components: the automatic colour.
constexpr uint32_t kRtfNoColour = 0x7fff7fff;
// Table entries kept at most; later ones are read and dropped.
constexpr uint32_t kRtfMaxTableEntries = 4096;

struct RtfReader {
    VFile* file;                      // borrowed, open for reading
    uint32_t size;                    // bytes, for progress
    std::vector<std::string> fonts;   // UTF-8 names in table order
    std::vector<int32_t> fontNumbers; // the number each entry declared with \f (-1: none), parallel to fonts
    std::map<int32_t, uint32_t> fontByNumber; // declared number to the first entry that declared it
    std::vector<uint32_t> colours;            // 0x00RRGGBB or kRtfNoColour
    uint32_t unicodeSkip;                     // fallback characters after \uN (\ucN), 1 at first
    char word[kRtfMaxWordLength + 1];         // the last control word's name without the backslash
    uint8_t destination;                      // 1 when the last control word was "\*"
    // The read window over the file.
    uint32_t position;
    uint32_t windowStart;
    uint32_t windowLength;
    uint8_t window[4096];
};

void RtfReaderInit(RtfReader* reader);
// Keeps the file, reads its size and seeks to 0.
[[nodiscard]] QelError RtfReaderAttach(RtfReader* reader, VFile* file);
// The next token. textOut (may be null) gets a text token's bytes as UTF-8 and is emptied for a control
// token; hasParameterOut says whether parameterOut was read; progressOut the position after the token
// as a percentage of the file. vfileErrEOF at the end of the file.
[[nodiscard]] QelError RtfReaderNextToken(RtfReader* reader, uint32_t* codeOut, VString* textOut,
                                          int32_t* parameterOut, uint8_t* hasParameterOut,
                                          uint32_t* progressOut);
// Called right after "\fonttbl" and "\colortbl": read to the table's end and leave its closing brace.
[[nodiscard]] QelError RtfReaderReadFontTable(RtfReader* reader);
[[nodiscard]] QelError RtfReaderReadColourTable(RtfReader* reader);
// Skips to the end of the group the reader stands in, leaving its closing brace.
[[nodiscard]] QelError RtfReaderSkipGroup(RtfReader* reader);
// The name at a position of the font list.
[[nodiscard]] QelError RtfReaderGetFont(RtfReader* reader, uint32_t index, VString* nameOut);
// The font a "\f" number names: the entry declared with that number, else the entry at that position.
[[nodiscard]] QelError RtfReaderFindFont(RtfReader* reader, int32_t number, VString* nameOut);
[[nodiscard]] QelError RtfReaderGetColour(RtfReader* reader, uint32_t index, uint32_t* colourOut);
// The reader's position in the file (bytes).
uint32_t RtfReaderPosition(const RtfReader* reader);
void RtfReaderFree(RtfReader* reader);

}  // namespace scribon
