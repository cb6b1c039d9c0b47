// The word test both the word processor and the slideshow's models use for word selection and word
// boundaries: which characters belong to words and which separate them.
#pragma once

#include <cstdint>

// 0 for the characters words are made of (letters, digits, 128-154, 161-165, the optional hyphen 31, the
// apostrophe, the zero-width joiners and 8217), 1 for every other character.
uint8_t IsWordSeparator(uint32_t character);
