/*
 * Exercises VString through its public methods and fields, checking return codes and stored bytes
 * together, so that a refused call is also seen to leave the expected text and encoding tag
 * behind. Three helpers read the text back as raw bytes or UTF-16 units and load UTF-8. The cases
 * move from setting and counting through character access, conversion, appending, copying and
 * searching to random bytes and range replacement. Many inputs are broken on purpose: cut-off
 * UTF-8, lone continuation bytes, and lengths whose byte count overflows 32 bits.
 */
#include "foundation/text/VString.h"

#include "foundation/base/RecordAccessors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// A new string has a null text pointer, which std::string must not be given, hence the fallback to
// "". The explicit length keeps zero bytes, as UTF-16 text such as 00 41 00 42 needs.
std::string BytesOf(const VString& s) {
    return std::string(s.text ? s.text : "", s.GetByteLength());
}
// Only for wide or new strings: GetWideText answers null for narrow text. The byte length is
// halved because the constructor counts units.
std::u16string WideOf(const VString& s) {
    return std::u16string(s.GetWideText(), s.GetByteLength() / 2);
}

// A failed ASSERT leaves only this helper, not the test that called it, so the calling test goes
// on with whatever the string then holds.
void SetUtf8(VString& s, const std::string& bytes) {
    ASSERT_EQ(s.SetBytes(bytes.data(), uint32_t(bytes.size()), kVStringUtf8), kQelOk);
}
} // namespace

TEST(VString, NewAndClearedStrings) {
    VString s;
    // A new string holds no buffer, yet both text getters answer an empty, readable string instead
    // of null.
    EXPECT_EQ(s.text, nullptr);
    EXPECT_STREQ(s.GetNarrowText(), "");
    EXPECT_EQ(s.GetWideText()[0], 0);
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(ReturnSecondWord(&s), 0u);

    // With kQelUnknown as the length the text is measured up to its terminator, here 3 bytes.
    ASSERT_EQ(s.SetBytes("abc", kQelUnknown, kVStringCp1252), kQelOk);
    EXPECT_EQ(ReturnSecondWord(&s), 3u);
    EXPECT_EQ(s.GetWideText(), nullptr); // narrow text has no wide view
    // Clear drops the text but keeps the encoding tag.
    s.Clear();
    EXPECT_EQ(s.encoding, kVStringCp1252);
    EXPECT_EQ(s.GetLength(), 0u);

    // Narrow bytes cannot be tagged as UTF-16. The call fails, but it still leaves the string
    // empty and with the requested tag, so a failed set does not preserve the old text.
    EXPECT_EQ(s.SetBytes("abc", 3, kVStringUtf16LE), vstringErrWrongEncodingUsed);
    EXPECT_EQ(s.encoding, kVStringUtf16LE);
    EXPECT_EQ(s.GetByteLength(), 0u);
    EXPECT_EQ(s.SetWide(u"ab", 2, kVStringCp1252), vstringErrWrongEncodingUsed);
    ASSERT_EQ(s.SetBytes("xyz", kQelUnknown, 0), kQelOk); // no valid encoding: the default one
    EXPECT_EQ(s.encoding, kVStringCp1252);
    // A null source counts as empty text whatever length comes with it, and the new encoding is
    // still taken.
    ASSERT_EQ(s.SetBytes(nullptr, 5, kVStringUtf8), kQelOk);
    EXPECT_EQ(s.encoding, kVStringUtf8);
    EXPECT_EQ(s.GetByteLength(), 0u);
}

TEST(VString, Utf8CountIsTakenOnFirstNeed) {
    VString s;
    ASSERT_EQ(s.SetBytes("a\xC3\xA9", kQelUnknown, kVStringUtf8), kQelOk);
    EXPECT_EQ(s.GetByteLength(), 3u);
    // The count stays kQelUnknown until GetLength asks for it, then it is kept in charCount: three
    // bytes, but two characters.
    EXPECT_EQ(s.charCount, kQelUnknown);
    EXPECT_EQ(s.GetLength(), 2u);
    EXPECT_EQ(s.charCount, 2u);
    // The literal is split because a hex escape takes every hex digit that follows, so "\x80b"
    // would be read as one oversized escape.
    SetUtf8(s, "a\x80"
               "b");
    EXPECT_EQ(s.GetLength(), 1u); // the count stops at a continuation byte
}

TEST(VString, CutOffAndBrokenUtf8NeverReadsPastTheText) {
    // chars lists what GetCharAt must answer index by index. '_' stands for a sequence that is cut
    // off or broken, and also for a whole four-byte character. A cut-off sequence takes its
    // remaining bytes with it, so F0 9F 98 is one '_', while C3 followed by 'A' gives up only the
    // lead.
    struct Case {
        std::string bytes;
        std::vector<uint32_t> chars;
    } cases[] = {
        {"a\xE2\x82", {'a', '_'}},  // cut off at the end
        {"\xC3", {'_'}},            // lead byte alone
        {"\xF0\x9F\x98", {'_'}},    // four-byte lead, cut off
        {"\xE2\x82\xAC", {0x20AC}}, // whole
        {"\xC3"
         "A",
         {'_', 'A'}}, // the continuation byte is missing, 'A' is kept
        {"a\xF0\x9F\x98\x80"
         "b",
         {'a', '_', 'b'}}, // whole four-byte characters are skipped as one
        {"x\xFE"
         "y",
         {'x'}}, // an impossible lead ends the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // An exact-size copy, so that any read past the text is caught.
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        VString s;
        ASSERT_EQ(s.SetBytes(exact.data(), uint32_t(exact.size()), kVStringUtf8), kQelOk);
        ASSERT_EQ(s.GetLength(), c.chars.size());
        for (uint32_t i = 0; i < c.chars.size(); ++i)
            EXPECT_EQ(s.GetCharAt(i), c.chars[i]) << i;
        // The index just past the last character answers 0 and is not an error.
        EXPECT_EQ(s.GetCharAt(uint32_t(c.chars.size())), 0u);
        uint32_t offset = 0;
        EXPECT_EQ(s.GetUtf8ByteOffset(uint32_t(c.chars.size()), &offset), kQelOk);
        // The offset may be less than the byte length, because an impossible lead ends the count
        // early: "x\xFEy" has three bytes but counts one character.
        EXPECT_LE(offset, s.GetByteLength());
    }
    // Decoding and counting zero-terminated text stop at the terminator.
    EXPECT_EQ(VString::DecodeUtf8Char("\xE2\x82"), uint32_t('_'));
    // The lead C3 gives 3 and the continuation A9 gives 0x29, so the value is 3 * 64 + 41 = 0xE9.
    EXPECT_EQ(VString::DecodeUtf8Char("\xC3\xA9"), 0xE9u);
    // The cut-off lead at the end still counts as one character, the same rule GetLength follows.
    EXPECT_EQ(VString::CountUtf8Chars("ab\xE2", kVStringUtf8), 3u);
    // Counting applies to UTF-8 only; with another encoding the answer is 0.
    EXPECT_EQ(VString::CountUtf8Chars("ab", kVStringCp1252), 0u);
}

TEST(VString, Utf8SetCharAtResizesTheCharacter) {
    VString s;
    SetUtf8(s, "a\xC3\xA9"
               "b");
    // The same position is rewritten with 1, 3 and then 4 bytes, starting from the 2 bytes of
    // U+00E9. Each time the 'b' behind it must move along while the character count stays 3.
    ASSERT_EQ(s.SetCharAt(1, 'x'), kQelOk);
    EXPECT_EQ(BytesOf(s), "axb");
    ASSERT_EQ(s.SetCharAt(1, 0x20AC), kQelOk);
    EXPECT_EQ(BytesOf(s), "a\xE2\x82\xAC"
                          "b");
    ASSERT_EQ(s.SetCharAt(1, 0x1F600), kQelOk); // written whole, never with bits dropped
    EXPECT_EQ(BytesOf(s), "a\xF0\x9F\x98\x80"
                          "b");
    EXPECT_EQ(s.GetLength(), 3u);
    EXPECT_EQ(s.GetCharAt(2), uint32_t('b'));
    EXPECT_EQ(s.SetCharAt(3, 'z'), generalErrIndexOutOfRange); // never writes outside the text
    // An index far past the end gives a different error from the one exactly at the end, so
    // callers cannot test for just one code.
    EXPECT_EQ(s.SetCharAt(9, 'z'), vstringErrInvalidMBSequence);
    // Growing the first character shifts everything after it by one byte, so a position remembered
    // from before this write would be wrong afterwards.
    ASSERT_EQ(s.SetCharAt(0, 0xE9), kQelOk);
    EXPECT_EQ(BytesOf(s), "\xC3\xA9\xF0\x9F\x98\x80"
                          "b");
    // A cut-off lead is replaced like any one-byte character.
    SetUtf8(s, "a\xE2");
    ASSERT_EQ(s.GetLength(), 2u);
    ASSERT_EQ(s.SetCharAt(1, 'q'), kQelOk);
    EXPECT_EQ(BytesOf(s), "aq");
}

TEST(VString, SequentialUtf8AccessUsesThePositionCache) {
    std::string text;
    // Each group of three characters takes 3 + 2 + 1 bytes, so a byte offset cannot be worked out
    // by multiplying the index by a fixed width.
    for (int i = 0; i < 200; ++i)
        text += (i % 3 == 0) ? "\xE6\x97\xA5" : (i % 3 == 1 ? "\xC3\xA9" : "z");
    VString s;
    SetUtf8(s, text);
    ASSERT_EQ(s.GetLength(), 200u);
    for (uint32_t i = 0; i < 200; ++i) {
        const uint32_t want = (i % 3 == 0) ? 0x65E5 : (i % 3 == 1 ? 0xE9 : 'z');
        ASSERT_EQ(s.GetCharAt(i), want);
        // The cache follows the character just read, which lets the next read step on from there
        // instead of walking from the start.
        EXPECT_EQ(s.utf8CacheIndex, i);
    }
    EXPECT_EQ(s.GetCharAt(4), 0xE9u); // backwards restarts from the front
    EXPECT_EQ(s.utf8CacheIndex, 4u);
    // Characters 0 to 3 take 3 + 2 + 1 + 3 bytes, so character 4 starts at byte 9.
    EXPECT_EQ(s.utf8CacheOffset, 9u);
}

TEST(VString, CharacterRoutines) {
    // Continuation bytes (0x80, 0xBF) and the leads 0xFE and 0xFF answer 0, meaning that no
    // sequence starts there. The 5 and 6 byte leads are still measured, although EncodeUtf8Char
    // writes at most 4 bytes.
    struct Seq {
        uint8_t lead;
        uint32_t length;
    } seqs[] = {{0x41, 1}, {0x80, 0}, {0xBF, 0}, {0xC3, 2}, {0xE2, 3},
                {0xF0, 4}, {0xF8, 5}, {0xFC, 6}, {0xFE, 0}, {0xFF, 0}};
    for (const Seq& q : seqs) {
        const char b[2] = {char(q.lead), 0};
        EXPECT_EQ(VString::GetUtf8SequenceLength(b), q.length) << int(q.lead);
    }
    struct Enc {
        uint32_t cp;
        std::string bytes;
    } encs[] = {{0x41, "A"},
                {0xE9, "\xC3\xA9"},
                {0x20AC, "\xE2\x82\xAC"},
                {0x1F600, "\xF0\x9F\x98\x80"},
                {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                {0x110000, "_"}};
    for (const Enc& e : encs) {
        // Four bytes hold the longest result. Nothing here relies on a terminator; the returned
        // count gives the length. A value past 0x10FFFF is written as the single byte "_".
        char out[4];
        const uint32_t n = VString::EncodeUtf8Char(e.cp, out);
        EXPECT_EQ(std::string(out, n), e.bytes) << std::hex << e.cp;
    }

    // Byte 0x8D has no character in Cp1252, so it reads as '_'. The suits variant uses 0x8D and
    // 0x8E for card suits, which is why U+017D, at 0x8E in plain Cp1252, cannot be written there.
    EXPECT_EQ(VString::MapCp1252ByteToUnicode(0x8D, kVStringCp1252), uint32_t('_'));
    EXPECT_EQ(VString::MapCp1252ByteToUnicode(0x8D, kVStringCp1252Suits), 0x2662u);
    EXPECT_EQ(VString::MapCp1252ByteToUnicode(0x8E, kVStringCp1252), 0x017Du);
    EXPECT_EQ(VString::MapCp1252ByteToUnicode(0x8E, kVStringCp1252Suits), 0x2663u);
    EXPECT_EQ(VString::MapCp1252ByteToUnicode(0x80, kVStringCp1252), 0x20ACu);
    EXPECT_EQ(VString::MapCp1252ByteToUnicode(0xE9, kVStringCp1252), 0xE9u);
    EXPECT_EQ(VString::MapUnicodeToCp1252Byte(0x017D, kVStringCp1252Suits), uint8_t('_'));
    EXPECT_EQ(VString::MapUnicodeToCp1252Byte(0x017D, kVStringCp1252), 0x8E);
    // U+25C7 and U+2662 share byte 0x8D in the suits variant. The byte reads back as U+2662, so
    // this mapping does not survive a round trip.
    EXPECT_EQ(VString::MapUnicodeToCp1252Byte(0x25C7, kVStringCp1252Suits), 0x8D);
    EXPECT_EQ(VString::MapUnicodeToCp1252Byte(0x2662, kVStringCp1252), uint8_t('_'));
    EXPECT_EQ(VString::MapUnicodeToCp1252Byte(0x2122, kVStringCp1252), 0x99);
    // Byte 0x85 is another character in Cp1252, so code point U+0085 must not pass through as the
    // byte of the same value.
    EXPECT_EQ(VString::MapUnicodeToCp1252Byte(0x0085, kVStringCp1252), uint8_t('_'));

    // Half-width katakana are single bytes in Shift-JIS.
    EXPECT_EQ(VString::GetMultiByteCharSize(0xB6, kVStringShiftJis), 1u);
    EXPECT_EQ(VString::GetMultiByteCharSize(0x82, kVStringShiftJis), 2u);
    EXPECT_EQ(VString::GetMultiByteCharSize(0xE0, kVStringShiftJis), 2u);
    // The size of byte 0x80 depends on the encoding: it is a lead byte in GBK and a single byte in
    // Big5. UTF-8 answers 0 here, since GetUtf8SequenceLength measures its sequences.
    EXPECT_EQ(VString::GetMultiByteCharSize(0x80, kVStringGbk), 2u);
    EXPECT_EQ(VString::GetMultiByteCharSize(0x80, kVStringBig5), 1u);
    EXPECT_EQ(VString::GetMultiByteCharSize(0x80, kVStringUtf8), 0u);
    VString kana;
    ASSERT_EQ(kana.SetBytes("\xB6\xC0\xB6\xC5", 4, kVStringShiftJis), kQelOk);
    EXPECT_EQ(kana.GetLength(), 4u);
    ASSERT_EQ(kana.SetBytes("a\x82", 2, kVStringShiftJis), kQelOk); // a lead byte cut off
    // The lead byte without its second half counts as one character, so the count does not step
    // past the end of the text.
    EXPECT_EQ(kana.GetLength(), 2u);

    uint32_t page = 0;
    // A refused encoding is reported through the return code, so page must not be used unless the
    // call answers kQelOk.
    for (uint32_t e : {8u, 9u, 10u, 12u, 0u, 13u})
        EXPECT_EQ(VString::GetCodePage(e, &page), vstringErrNoCodePageForEncoding);
    ASSERT_EQ(VString::GetCodePage(4, &page), kQelOk);
    EXPECT_EQ(page, 10000u);
}

TEST(VString, WideCharactersAndByteOrder) {
    VString s;
    ASSERT_EQ(s.SetWide(u"AB", kQelUnknown, kVStringUtf16LE), kQelOk);
    ASSERT_EQ(s.ConvertTo(kVStringUtf16BE), kQelOk);
    // The explicit length of 4 is needed because the expected bytes begin with a zero.
    EXPECT_EQ(BytesOf(s), std::string("\0A\0B", 4));
    EXPECT_EQ(s.GetLength(), 2u);
    EXPECT_EQ(s.GetCharAt(1), uint32_t('B'));
    ASSERT_EQ(s.SetCharAt(0, 0xFFEE), kQelOk);
    EXPECT_EQ(s.GetCharAt(0), 0xFFEEu); // unsigned, read big-endian
    EXPECT_EQ(s.SetCharAt(2, 'x'), generalErrIndexOutOfRange);

    VString cp;
    ASSERT_EQ(cp.SetBytes("\x80\x8D", 2, kVStringCp1252Suits), kQelOk);
    EXPECT_EQ(cp.GetCharAt(0), 0x20ACu);
    EXPECT_EQ(cp.GetCharAt(1), 0x2662u);
    ASSERT_EQ(cp.SetCharAt(0, 0x2663), kQelOk);
    // In a single-byte encoding a write replaces one byte in place: U+2663 becomes 0x8E and the
    // neighbour stays.
    EXPECT_EQ(BytesOf(cp), "\x8E\x8D");
    VString mac;
    ASSERT_EQ(mac.SetBytes("ab", 2, kVStringMacRoman), kQelOk);
    // GetCharAt has no Mac Roman mapping and answers '_' even for a plain 'a'. Reading real
    // characters from such text takes a ConvertTo first.
    EXPECT_EQ(mac.GetCharAt(0), uint32_t('_'));
    EXPECT_EQ(mac.GetCharAt(2), 0u);
}

TEST(VString, MacRomanAndFailedConversionsLeaveTheStringAsItWas) {
    VString s;
    ASSERT_EQ(s.SetBytes("\x80\xDB\xDA", 3, kVStringMacRoman), kQelOk);
    ASSERT_EQ(s.ConvertTo(kVStringCp1252), kQelOk);
    // The three Mac Roman bytes become C4, 80 and a plain slash; the last is a nearest match, so
    // converting back would not restore 0xDA.
    EXPECT_EQ(BytesOf(s), "\xC4\x80/");
    EXPECT_EQ(s.encoding, kVStringCp1252);

    ASSERT_EQ(s.SetBytes("\x80\xDB", 2, kVStringMacRoman), kQelOk);
    // The suits variant cannot be the target of a conversion, nor its source further down. Both
    // refusals must leave text and tag untouched, unlike a failed SetBytes, which empties the
    // string.
    EXPECT_EQ(s.ConvertTo(kVStringCp1252Suits), vstringErrNoCodePageForEncoding);
    EXPECT_EQ(s.encoding, kVStringMacRoman);
    EXPECT_EQ(BytesOf(s), "\x80\xDB");
    for (uint32_t bad : {8u, 9u, 10u}) {
        EXPECT_EQ(s.ConvertTo(bad), vstringErrNoCodePageForEncoding);
        EXPECT_EQ(BytesOf(s), "\x80\xDB");
    }
    VString suits;
    ASSERT_EQ(suits.SetBytes("\x8D", 1, kVStringCp1252Suits), kQelOk);
    EXPECT_EQ(suits.ConvertTo(kVStringUtf16LE), vstringErrNoCodePageForEncoding);
    EXPECT_EQ(suits.encoding, kVStringCp1252Suits);
    EXPECT_EQ(BytesOf(suits), "\x8D");

    VString empty; // empty text changes its tag freely
    ASSERT_EQ(empty.SetBytes("", 0, kVStringCp1252), kQelOk);
    ASSERT_EQ(empty.ConvertTo(kVStringUtf16LE), kQelOk);
    EXPECT_EQ(empty.encoding, kVStringUtf16LE);
    EXPECT_EQ(empty.GetWideText()[0], 0);
}

TEST(VString, CountIsRetakenAfterConversions) {
    VString s;
    SetUtf8(s, "\xF0\x9F\x98\x80"
               "a");
    EXPECT_EQ(s.GetLength(), 2u);
    ASSERT_EQ(s.ConvertTo(kVStringUtf16LE), kQelOk);
    // The count of UTF-16 text is in units, not characters, so the cached 2 of the UTF-8 form has
    // to be dropped on conversion.
    EXPECT_EQ(s.GetLength(), 3u); // a surrogate pair and 'a'
    EXPECT_EQ(s.GetCharAt(2), uint32_t('a'));
    ASSERT_EQ(s.ConvertTo(kVStringUtf8), kQelOk);
    EXPECT_EQ(s.GetLength(), 2u);

    SetUtf8(s, "a\x80"
               "b");
    // The count stops at the stray byte, but the conversion takes all three bytes. Carrying the
    // old count of 1 over would hide the rest of the wide text.
    EXPECT_EQ(s.GetLength(), 1u);
    ASSERT_EQ(s.ConvertTo(kVStringUtf16LE), kQelOk);
    EXPECT_EQ(s.GetLength(), s.GetByteLength() / 2);
    EXPECT_GE(s.GetLength(), 3u);
}

TEST(VString, CaseChangesCoverTheWholeText) {
    VString s;
    SetUtf8(s, "\xF0\x9F\x98\x80"
               "abc\xC3\xA9");
    // Changing case first turns the text into UTF-16LE and leaves it so. This text has 5
    // characters but 6 units, because the emoji takes two; a loop bounded by the UTF-8 count would
    // miss the final U+00E9.
    ASSERT_EQ(s.ToUpperCase(), kQelOk);
    EXPECT_EQ(s.encoding, kVStringUtf16LE);
    EXPECT_EQ(WideOf(s), u"\U0001F600ABC\u00C9");
    ASSERT_EQ(s.ChangeCase(false), kQelOk);
    EXPECT_EQ(WideOf(s), u"\U0001F600abc\u00E9");
    VString suits;
    ASSERT_EQ(suits.SetBytes("x", 1, kVStringCp1252Suits), kQelOk);
    // Text that cannot be converted to UTF-16 cannot change case either, not even a plain ASCII
    // letter, and it stays as it was.
    EXPECT_EQ(suits.ToUpperCase(), vstringErrNoCodePageForEncoding);
    EXPECT_EQ(BytesOf(suits), "x");
}

TEST(VString, AppendKeepsWidthsApart) {
    VString s;
    ASSERT_EQ(s.SetWide(u"ab", kQelUnknown, kVStringUtf16LE), kQelOk);
    // Narrow bytes labelled with a wide encoding are refused before the string changes; the same
    // bytes labelled Cp1252 are converted and accepted.
    EXPECT_EQ(s.AppendBytes("cd", kVStringUtf16LE), vstringErrWrongEncodingUsed);
    EXPECT_EQ(s.AppendBytes("cd", 0), vstringErrWrongEncodingUsed); // the default encoding is wide
    EXPECT_EQ(WideOf(s), u"ab");
    ASSERT_EQ(s.AppendBytes("cd", kVStringCp1252), kQelOk); // converted
    EXPECT_EQ(WideOf(s), u"abcd");
    ASSERT_EQ(s.AppendWide(u"\u00e9", kVStringUtf16LE), kQelOk);
    ASSERT_EQ(s.AppendWideChar(u'!', 0), kQelOk);
    EXPECT_EQ(WideOf(s), u"abcd\u00e9!");
    EXPECT_EQ(s.GetLength(), 6u);

    VString n;
    ASSERT_EQ(n.SetBytes("ab", kQelUnknown, kVStringCp1252), kQelOk);
    EXPECT_EQ(n.AppendWide(u"cd", kVStringCp1252), vstringErrWrongEncodingUsed);
    // Encoding 0 depends on the receiving string: it was wide for the UTF-16 string above and is
    // narrow for this one, so wide text without a stated encoding is refused.
    EXPECT_EQ(n.AppendWide(u"cd", 0), vstringErrWrongEncodingUsed);
    EXPECT_EQ(BytesOf(n), "ab");
    const WCHAR euroBE[] = {WCHAR(0xAC20), 0};                // U+20AC with its bytes in big-endian order
    ASSERT_EQ(n.AppendWide(euroBE, kVStringUtf16BE), kQelOk); // converted, both to UTF-16LE
    EXPECT_EQ(n.encoding, kVStringUtf16LE);
    EXPECT_EQ(WideOf(n), u"ab\u20ac");

    VString u;
    SetUtf8(u, "x\xC3\xA9");
    VString c;
    ASSERT_EQ(c.SetBytes("\xE9", 1, kVStringCp1252), kQelOk);
    // Two narrow strings of different encodings meet in UTF-16LE, so an append can change the
    // receiver's encoding as well as its length.
    ASSERT_EQ(u.Append(&c), kQelOk);
    EXPECT_EQ(u.encoding, kVStringUtf16LE);
    EXPECT_EQ(WideOf(u), u"x\u00e9\u00e9");
    // Source and destination are the same string, so the amount to copy has to be the length
    // before it grows: 3 units become 6.
    ASSERT_EQ(u.Append(&u), kQelOk); // itself
    EXPECT_EQ(WideOf(u), u"x\u00e9\u00e9x\u00e9\u00e9");

    VString m;
    SetUtf8(m, "a\xE2"); // a cut-off character must not be summed into the count
    VString tail;
    SetUtf8(tail, "\x82\xAC"
                  "b");
    EXPECT_EQ(m.GetLength() + tail.GetLength(), 2u);
    // Equal encodings are joined byte for byte. E2 at the end of m meets 82 AC from tail and forms
    // U+20AC, so the result has 3 characters although the separate counts, 2 and 0, add up to 2.
    ASSERT_EQ(m.Append(&tail), kQelOk);
    EXPECT_EQ(m.GetLength(), 3u);
    EXPECT_EQ(m.GetCharAt(1), 0x20ACu);
    ASSERT_EQ(m.AppendByteChar('c', 0), kQelOk);
    EXPECT_EQ(BytesOf(m), "a\xE2\x82\xAC"
                          "bc");

    VString empty;
    ASSERT_EQ(empty.AppendBytes("hi", kVStringCp1252), kQelOk);
    EXPECT_EQ(BytesOf(empty), "hi");
    // Appending null succeeds and adds nothing.
    ASSERT_EQ(empty.AppendBytes(nullptr, kVStringCp1252), kQelOk);
    EXPECT_EQ(BytesOf(empty), "hi");
}

TEST(VString, AssignAndSubstring) {
    VString a, b;
    ASSERT_EQ(a.SetBytes("hello", kQelUnknown, kVStringUtf8), kQelOk);
    ASSERT_EQ(b.Assign(&a), kQelOk);
    EXPECT_EQ(BytesOf(b), "hello");
    EXPECT_EQ(b.encoding, kVStringUtf8);
    // The arguments are a start and a count in characters, not a start and an end.
    ASSERT_EQ(b.SetSubstring(&a, 1, 3), kQelOk);
    EXPECT_EQ(BytesOf(b), "ell");
    EXPECT_EQ(b.SetSubstring(&a, 3, 3), generalErrInvalidParameter);
    // Start plus count would wrap to 0 in 32 bits and look valid, so the check must not rely on
    // that sum. A refused call leaves the earlier "ell" in place.
    EXPECT_EQ(b.SetSubstring(&a, 1, 0xFFFFFFFF), generalErrInvalidParameter); // no wrap-around
    EXPECT_EQ(BytesOf(b), "ell");
    VString w;
    ASSERT_EQ(w.SetWide(u"wide", kQelUnknown, kVStringUtf16BE), kQelOk);
    ASSERT_EQ(b.SetSubstring(&w, 2, 2), kQelOk);
    EXPECT_EQ(b.encoding, kVStringUtf16BE);
    // Two UTF-16 characters are four bytes, and the source's encoding came along with them.
    EXPECT_EQ(b.GetByteLength(), 4u);
    VString empty;
    empty.SetDefaultEncoding(kVStringCp1252);
    ASSERT_EQ(b.Assign(&empty), kQelOk);
    EXPECT_EQ(b.GetByteLength(), 0u);
    EXPECT_EQ(b.encoding, kVStringUtf16BE); // keeps its own encoding
}

TEST(VString, BuffersAndHugeLengths) {
    VString s;
    ASSERT_EQ(s.SetBytes("abcd", 4, kVStringCp1252), kQelOk);
    char buf[16];
    memset(buf, 0x55, sizeof buf);
    // Four bytes of text need a buffer of five, because the terminator is written too.
    EXPECT_EQ(s.GetBytes(buf, 4), vstringErrBufferTooSmall);
    ASSERT_EQ(s.GetBytes(buf, 5), kQelOk);
    EXPECT_STREQ(buf, "abcd");
    // The filler byte behind the terminator is intact: the copy writes only what the text needs,
    // not the whole buffer.
    EXPECT_EQ(buf[5], 0x55);
    WCHAR wbuf[4];
    // The size is checked before the encoding. Three units are 6 bytes, enough for this text, so
    // the encoding error shows; two units are 4 bytes and fail on size first.
    EXPECT_EQ(s.GetWideChars(wbuf, 3), vstringErrWrongEncodingUsed);
    EXPECT_EQ(s.GetWideChars(wbuf, 2), vstringErrBufferTooSmall);
    // A size whose byte count does not fit 32 bits is large, not small.
    EXPECT_EQ(s.GetWideChars(wbuf, 0x80000000u), vstringErrWrongEncodingUsed);
    EXPECT_EQ(s.GetBytes(buf, 0xFFFFFFFFu), kQelOk);
    ASSERT_EQ(s.CopyBytesInEncoding(buf, 8, kVStringUtf8), kQelOk);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(s.CopyBytesInEncoding(buf, 16, kVStringUtf16LE), vstringErrWrongEncodingUsed);

    // Lengths no string can hold are refused before anything is read.
    const char small[4] = "abc";
    EXPECT_EQ(s.SetBytes(small, 0xFFFFFFFEu, kVStringCp1252), vstringErrMemoryError);
    // The refused length also discards the earlier "abcd"; the string is empty afterwards.
    EXPECT_EQ(s.GetByteLength(), 0u);
    EXPECT_EQ(s.SetWide(u"abc", 0x80000000u, kVStringUtf16LE), vstringErrMemoryError);
    EXPECT_EQ(s.SetWide(u"abc", 0xFFFFFFFEu, kVStringUtf16LE), vstringErrMemoryError);
    EXPECT_EQ(s.GetByteLength(), 0u);
}

TEST(VString, EqualityAndSearch) {
    VString a, b;
    ASSERT_EQ(a.SetWide(u"A", kQelUnknown, kVStringUtf16LE), kQelOk);
    ASSERT_EQ(b.SetBytes("A", kQelUnknown, kVStringCp1252), kQelOk);
    // Strings in different encodings are not converted for comparison, so the same letter stored
    // wide and narrow is unequal.
    EXPECT_FALSE(a.IsEqual(&b, true));
    SetUtf8(a, "\xC3\xA9");
    SetUtf8(b, "\xC3\xA8");
    EXPECT_FALSE(a.IsEqual(&b, true));
    SetUtf8(b, "\xC3\xA9");
    EXPECT_TRUE(a.IsEqual(&b, true));
    ASSERT_EQ(a.SetWide(u"Stra\u00dfe \u00c9", kQelUnknown, kVStringUtf16LE), kQelOk);
    ASSERT_EQ(b.SetWide(u"STRA\u00dfE \u00e9", kQelUnknown, kVStringUtf16LE), kQelOk);
    EXPECT_FALSE(a.IsEqual(&b, true));
    // Ignoring case reaches beyond ASCII: U+00C9 matches U+00E9.
    EXPECT_TRUE(a.IsEqual(&b, false));
    VString e1, e2;
    EXPECT_TRUE(e1.IsEqual(&e2, true));

    VString text, pattern;
    uint32_t index = 0;
    // A search that finds nothing still answers kQelOk and reports it by setting index to
    // kQelUnknown, so callers have to look at the index and not only at the return code.
    ASSERT_EQ(text.Find(&pattern, true, &index), kQelOk);
    EXPECT_EQ(index, kQelUnknown);
    SetUtf8(text, "caf\xC3\xA9 Bar bar");
    ASSERT_EQ(text.Find(&pattern, true, &index), kQelOk); // empty pattern
    EXPECT_EQ(index, kQelUnknown);
    ASSERT_EQ(pattern.SetBytes("bar", kQelUnknown, kVStringCp1252), kQelOk);
    ASSERT_EQ(text.Find(&pattern, true, &index), kQelOk);
    // The accented letter takes two bytes, so "Bar" starts at byte 6 and "bar" at byte 10, one
    // more than their character positions.
    EXPECT_EQ(index, 10u); // a byte index
    ASSERT_EQ(text.Find(&pattern, false, &index), kQelOk);
    EXPECT_EQ(index, 6u);
    EXPECT_EQ(pattern.encoding, kVStringCp1252); // the pattern is searched as a converted copy
    ASSERT_EQ(pattern.SetBytes("\xE9", 1, kVStringCp1252), kQelOk);
    ASSERT_EQ(text.Find(&pattern, true, &index), kQelOk);
    // The one-byte pattern E9 becomes C3 A9 for the search and matches at byte 3.
    EXPECT_EQ(index, 3u);
    ASSERT_EQ(pattern.SetBytes("zzz", kQelUnknown, kVStringCp1252), kQelOk);
    ASSERT_EQ(text.Find(&pattern, true, &index), kQelOk);
    EXPECT_EQ(index, kQelUnknown);
    ASSERT_EQ(pattern.SetBytes("x", kQelUnknown, kVStringCp1252Suits), kQelOk);
    EXPECT_EQ(text.Find(&pattern, true, &index), vstringErrNoCodePageForEncoding);

    ASSERT_EQ(text.SetWide(u"one Two two", kQelUnknown, kVStringUtf16LE), kQelOk);
    ASSERT_EQ(pattern.SetBytes("two", kQelUnknown, kVStringCp1252), kQelOk);
    ASSERT_EQ(text.Find(&pattern, false, &index), kQelOk);
    EXPECT_EQ(index, 4u); // a unit index

    VString::FindNarrowSubstring("abcabc", "ca", true, &index);
    EXPECT_EQ(index, 2u);
    VString::FindNarrowSubstring("abc", "", true, &index);
    EXPECT_EQ(index, kQelUnknown);
    VString::FindWideSubstring(u"xyXY", u"xy", false, &index);
    EXPECT_EQ(index, 0u);
    VString::FindWideSubstring(u"xyXY", u"XY", true, &index);
    EXPECT_EQ(index, 2u);
    // Only the first two bytes are compared, so the differing third byte matters only in the next
    // call.
    EXPECT_EQ(VString::CompareBytesN("ABc", "abD", 2, false), 0);
    EXPECT_NE(VString::CompareBytesN("ABc", "abD", 3, false), 0);
}

TEST(VString, RandomBytesInEveryEncodingStayInsideTheText) {
    uint32_t seed = 12345;
    // A fixed seed makes every run use the same bytes, so a failure can be repeated. The upper 16
    // bits of the state are used, giving values from 0 to 0xFFFF.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    // Bytes biased towards UTF-8 leads, continuations and double-byte leads.
    const uint8_t pool[] = {'a',  'Z',  0x80, 0x9F, 0xA5, 0xBF, 0xC3, 0xDF, 0xE2,
                            0xE6, 0xEF, 0xF0, 0xF4, 0xF8, 0xFE, 0xFF, 0x82, 0x40};
    const uint32_t encodings[] = {kVStringCp1252, kVStringMacRoman, kVStringShiftJis,
                                  kVStringGbk,    kVStringBig5,     kVStringUtf8};
    for (int round = 0; round < 600; ++round) {
        std::vector<char> bytes(1 + next() % 12);
        for (char& b : bytes)
            b = char(pool[next() % sizeof pool]);
        // The encodings take turns, so each gets 100 of the 600 rounds.
        const uint32_t enc = encodings[round % 6];
        VString s;
        ASSERT_EQ(s.SetBytes(bytes.data(), uint32_t(bytes.size()), enc), kQelOk);
        const uint32_t count = s.GetLength();
        ASSERT_LE(count, bytes.size());
        // The loop runs one index past the count on purpose, to cover the read at the end of the
        // text.
        for (uint32_t i = 0; i <= count; ++i)
            (void)s.GetCharAt(i);
        if (enc == kVStringUtf8 && count > 0) {
            // The new character lies between 0x10000 and 0x1FFFF and always takes four bytes, so
            // the text grows or keeps its size around it while the count must not change.
            ASSERT_EQ(s.SetCharAt(next() % count, 0x10000 + next()), kQelOk);
            EXPECT_EQ(s.GetLength(), count);
        }
        VString wide;
        ASSERT_EQ(wide.Assign(&s), kQelOk);
        // Random bytes may not convert, so failure is accepted here. After a success the count
        // must equal the units, and the way back only has to run, since its result may differ from
        // the original bytes.
        if (wide.ConvertTo(kVStringUtf16LE) == kQelOk) {
            EXPECT_EQ(wide.GetLength(), wide.GetByteLength() / 2);
            (void)wide.ConvertTo(enc);
        }
    }
}

// Replacing a range works in UTF-16 units whatever the string's encoding and gives the string back in its
// own; a range that does not lie inside the text changes nothing.
TEST(VString, ReplaceRangeInEachEncoding) {
    struct Case {
        const char* text; // UTF-8 source of the string
        uint32_t encoding;
        // Positions are UTF-16 units with end excluded. In "Café noir" the range 5 to 9 is "noir",
        // although that word starts at byte 6 in UTF-8.
        uint32_t start, end;
        const char* insert; // in the string's own encoding family (see below)
        QelError expected;
        const char* result; // UTF-8
    } cases[] = {
        {"Caf\xc3\xa9 noir", kVStringUtf8, 5, 9, "cr\xc3\xa8me", kQelOk, "Caf\xc3\xa9 cr\xc3\xa8me"},
        {"Caf\xc3\xa9 noir", kVStringUtf8, 0, 0, ">", kQelOk, ">Caf\xc3\xa9 noir"},
        {"\xf0\x9f\x98\x80x", kVStringUtf8, 0, 2, "y", kQelOk, "yx"}, // a pair of UTF-16 units
        {"abc", kVStringCp1252, 1, 3, "\xc3\xa9", kQelOk, "a\xc3\xa9"},   // end at the length: to the end
        {"abc", kVStringCp1252, 1, 1, "", kQelOk, "abc"},
        {"abc", kVStringUtf16LE, 2, 3, "XYZ", kQelOk, "abXYZ"},
        {"abc", kVStringUtf16LE, 0, 3, "", kQelOk, ""},
        {"abc", kVStringUtf16LE, 3, 3, "d", vstringErrSizeComputationErr, "abc"}, // start at the length
        {"abc", kVStringUtf8, 3, 3, "d", vstringErrSizeComputationErr, "abc"},
        {"abc", kVStringCp1252, 1, 4, "d", vstringErrSizeComputationErr, "abc"},  // end past the length
        {"abcdef", kVStringUtf16LE, 4, 1, "Q", vstringErrInvalidParam, "abcdef"}, // start after end
        {"abcdef", kVStringUtf8, 5, 0, "", vstringErrInvalidParam, "abcdef"},
        {"", kVStringUtf16LE, 0, 0, "x", vstringErrSizeComputationErr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
        VString s, insert;
        ASSERT_EQ(kQelOk, s.SetBytes(c.text, uint32_t(std::strlen(c.text)), kVStringUtf8));
        ASSERT_EQ(kQelOk, s.ConvertTo(c.encoding));
        ASSERT_EQ(kQelOk, insert.SetBytes(c.insert, uint32_t(std::strlen(c.insert)), kVStringUtf8));
        // The inserted text is brought to the string's own encoding, because a narrow string
        // refuses any other.
        ASSERT_EQ(kQelOk, insert.ConvertTo(c.encoding));
        EXPECT_EQ(s.ReplaceRange(c.start, &insert, c.end), c.expected);
        // The tag is checked after refused calls too: the detour through UTF-16 must not show in
        // either outcome.
        EXPECT_EQ(s.encoding, c.encoding);
        ASSERT_EQ(kQelOk, s.ConvertTo(kVStringUtf8));
        EXPECT_EQ(std::string(s.GetNarrowText() ? s.GetNarrowText() : "", s.GetByteLength()), c.result);
        EXPECT_EQ(s.GetLength(), VString::CountUtf8Chars(c.result, kVStringUtf8));
    }
    // A UTF-16 string takes text of any encoding; a narrow one only text of its own.
    VString wide, narrow, latin;
    ASSERT_EQ(kQelOk, wide.SetWideString(u"abc", kVStringUtf16LE));
    ASSERT_EQ(kQelOk, latin.SetBytes("\xe9", 1, kVStringCp1252));
    ASSERT_EQ(kQelOk, wide.ReplaceRange(1, &latin, 2));
    EXPECT_EQ(WideOf(wide), u"a\u00e9c");
    ASSERT_EQ(kQelOk, narrow.SetBytes("abc", 3, kVStringUtf8));
    EXPECT_EQ(narrow.ReplaceRange(0, &latin, 1), vstringErrWrongEncodingUsed);
    EXPECT_EQ(narrow.ReplaceRange(0, nullptr, 1), vstringErrInvalidParam);
    EXPECT_EQ(std::string(narrow.GetNarrowText()), "abc");
    // Replacing with itself.
    ASSERT_EQ(kQelOk, wide.ReplaceRange(0, &wide, 1));
    EXPECT_EQ(WideOf(wide), u"a\u00e9c\u00e9c");
}
