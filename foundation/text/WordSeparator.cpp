/*
 * Tests a character code against fixed ranges, without locale or state: 150 answers 0, 160 answers
 * 1.
 */
#include "foundation/text/WordSeparator.h"

uint8_t IsWordSeparator(uint32_t c) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      (c >= 128 && c <= 154) || (c >= 161 && c <= 165) || c == 31 || c == 39 || c == 8204 ||
                      c == 8205 || c == 8217;
    return word ? 0 : 1;
}
