// The text a character of a symbol font stands for: Symbol's Greek letters and signs and Wingdings' marks
// as the Unicode characters that look like the glyphs the fonts draw, for the tools that print a document
// as text.
#pragma once

#include <cstdint>

namespace scribon {

// The Unicode character for code (the font's own code 0x20-0xFF, or as stored, 0xF020-0xF0FF) in the face
// named: its counterpart in Symbol and Wingdings, the private-use point U+F0xx of the font's glyph for a
// code of those fonts without one, and code itself in any other face.
char32_t SymbolFontCharacter(const char* face, uint32_t code);

}  // namespace scribon
