// The word test at the edges of every range that belongs to words, and the characters beside them.
#include "foundation/text/WordSeparator.h"

#include <gtest/gtest.h>

namespace {

TEST(WordSeparator, RangeEdgesAndTheSingleCharactersThatJoinWords) {
    const uint32_t inWords[] = {'A', 'Z', 'a', 'z', '0', '9', 128, 154, 161, 165, 31, 39, 0x200C, 0x200D, 0x2019};
    const uint32_t separators[] = {'@', '[', '`', '{', '/', ':', 127, 155, 160, 166, 30, 32, 38, 40,
                                   0x200B, 0x200E, 0x2018, 0x201A, 13, 11, 0, 0xE9, 0x4E2D, 0x1F600};
    for (uint32_t c : inWords)
        EXPECT_EQ(IsWordSeparator(c), 0u) << c;
    for (uint32_t c : separators)
        EXPECT_EQ(IsWordSeparator(c), 1u) << c;
}

} // namespace
