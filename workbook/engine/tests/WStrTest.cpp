// The engine's text toolkit: comparisons and their signs, number readers, quoting, buffers,
// small strings and UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "workbook/base/SmallStr.h"
#include "workbook/base/Utf8.h"
#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/tests/PoolTestSupport.h"

namespace {
// Takes ownership: the text is copied and the engine's block freed, so the pointer must not be
// used afterwards. A null comes back as "<null>", which keeps it apart from an empty string in the
// checks.
std::u16string Take(WCHAR* s) {
    std::u16string r = s ? std::u16string(s) : u"<null>";
    if (s) EngineFree(s);
    return r;
}
// The size of a comparison result carries no meaning, so only its sign is compared.
int Sign(int v) { return (v > 0) - (v < 0); }
} // namespace

TEST(WStr, Comparisons) {
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        int n; // -1: whole strings
        int compare, noCase;
    } cases[] = {
        {nullptr, u"", -1, 0, 0},     {u"a", nullptr, -1, 1, -1},   {nullptr, u"a", -1, -1, 1},
        {u"abc", u"ABD", -1, 1, 1},   {u"abc", u"abd", -1, -1, 1},  {u"ABC", u"abc", -1, -1, 0},
        {u"abc", u"abcd", 3, 0, 0},   {u"abcd", u"abcx", 3, -1, 1}, {u"abcde", u"abcdx", 3, 0, 0},
        {u"ab", u"abc", 3, -1, 1},    {u"\u00e9", u"\u00c9", -1, 1, 0}, {u"\xffff", u"a", -1, 1, -1},
    };
    // The two families have opposite signs: "abc" against "abd" is negative in WStrCompare but
    // positive in WStrCompareNoCase, so one cannot replace the other in a sort. Null equals the
    // empty string in both. The limit is no plain count either: at 3, "abcd" and "abcx" differ,
    // while "abcde" and "abcdx" are equal.
    for (const Case& c : cases) {
        int cmp = c.n < 0 ? WStrCompare(c.a, c.b) : WStrCompareN(c.a, c.b, c.n);
        int nc = c.n < 0 ? WStrCompareNoCase(c.a, c.b) : WStrCompareNoCaseN(c.a, c.b, c.n);
        EXPECT_EQ(Sign(cmp), c.compare) << std::string(c.a ? "a" : "null") << " n=" << c.n;
        EXPECT_EQ(Sign(nc), c.noCase) << " n=" << c.n;
    }
}

TEST(WStr, DuplicatesAndSearch) {
    EXPECT_EQ(Take(WStrDupLeft(u"hello", 2)), u"he");
    EXPECT_EQ(Take(WStrDupLeft(u"hello", 0)), u"");
    EXPECT_EQ(Take(WStrDupLeft(u"hi", 9)), u"hi");
    EXPECT_EQ(Take(WStrDupRight(u"hello", 3)), u"llo");
    EXPECT_EQ(Take(WStrDupRight(u"hi", 9)), u"hi");
    EXPECT_EQ(Take(WStrDup(nullptr)), u"<null>");
    EXPECT_EQ(WStrFindChar(u"abc", u'c'), 2);
    EXPECT_EQ(WStrFindChar(u"abc", u'x'), -1);
    // Searching for the null character finds the terminator, so the result is the length and not
    // -1.
    EXPECT_EQ(WStrFindChar(u"abc", 0), 3);
    EXPECT_EQ(WStrHash(u"x", 0), 5381u);
    // The hash starts at 5381 and, for each character, multiplies by 33 and then applies exclusive
    // or; a length of zero leaves the start value.
    EXPECT_EQ(WStrHash(u"a", 1), (5381u * 33) ^ 'a');
    WCHAR buf[16] = u"ab";
    WStrCatN(buf, u"cdef", 2);
    EXPECT_EQ(std::u16string(buf), u"abcd");
    EXPECT_EQ(WStrFromUInt(buf, 4294967295u), 10u);
    EXPECT_EQ(std::u16string(buf), u"4294967295");
    char cbuf[24];
    EXPECT_EQ(CStrFromInt64(cbuf, 9223372036854775807LL), 19u);
    EXPECT_STREQ(cbuf, "9223372036854775807");
    // INT64_MIN cannot be negated within its type, so it needs its own check. Its 20 characters
    // and the terminator fit in cbuf.
    EXPECT_EQ(CStrFromInt64(cbuf, INT64_MIN), 20u);
    EXPECT_STREQ(cbuf, "-9223372036854775808");
    EXPECT_EQ(CStrFromInt64(cbuf, -7), 2u);
    EXPECT_STREQ(cbuf, "-7");
    // Success is 0, not the number of characters written as with snprintf.
    EXPECT_EQ(WStrFormat(buf, 16, "%d-%s", 42, "x"), 0);
    EXPECT_EQ(std::u16string(buf), u"42-x");
    EXPECT_EQ(WStrFormat(buf, 4, "%d", 123456), -1) << "a text that does not fit is refused";
    EXPECT_EQ(WCharToUpper(u'\u00e9'), u'\u00c9');
    EXPECT_EQ(WCharToLower(u'\u0416'), u'\u0436');
    EXPECT_EQ(WCharToUpper(u'\u0101'), u'\u0100');
    // In this range the case pairs change parity: at U+0101 the odd code is the lower case, at
    // U+0139 it is the upper case. A single odd-or-even rule would get one of them wrong.
    EXPECT_EQ(WCharToLower(u'\u0139'), u'\u013a');
}

TEST(WStr, IntegerReaders) {
    struct Case {
        const WCHAR* text;
        QelError e;
        int32_t value;
        int end;
    } cases[] = {
        {u"  -2147483648x", 0, INT32_MIN, 13}, {u"2147483647", 0, INT32_MAX, 10},
        {u"2147483648", generalErrUnknownError, 0, 0}, {u"-2147483649", generalErrUnknownError, 0, 0},
        {u"+12ab", 0, 12, 3}, {u"abc", 0, 0, 0}, {nullptr, generalErrUnknownError, 0, 0},
    };
    // Overflow is an error, but a text without digits is not: "abc" gives success, 0 and an end at
    // the start. A caller must look at the end pointer to tell it from a real zero.
    for (const Case& c : cases) {
        const WCHAR* end = nullptr;
        int32_t v = 77;
        EXPECT_EQ(WStrToInt(c.text, &end, &v), c.e);
        if (c.e == 0) {
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(end - c.text, c.end);
        }
    }
    struct LongCase {
        const char* text;
        int base;
        uint32_t value;
        int end;
    } longs[] = {{"0x1F", 0, 31, 4}, {"017", 0, 15, 3}, {"99999999999", 0, 4294967295u, 11},
                 {" -5", 10, 4294967291u, 3}, {"zz", 10, 0, 0}, {"ff", 16, 255, 2}};
    // Unlike the reader above, this one never reports overflow: 99999999999 stops at 4294967295
    // with all its digits consumed, and " -5" wraps to 2^32 - 5. Base 0 takes the base from the
    // prefix, so "017" is octal 15.
    for (const LongCase& c : longs) {
        const char* end = nullptr;
        EXPECT_EQ(CStrToLong(c.text, &end, c.base), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.end) << c.text;
    }
}

TEST(WStr, DoubleReaderAndNumericTest) {
    struct Case {
        const WCHAR* text;
        bool comma;
        QelError e;
        double value;
        int end;
    } cases[] = {
        {u"1,5", true, 0, 1.5, 3},     {u"1.5", true, 0, 1, 1},       {u"abc", false, 1, 0, 0},
        {u" -2.5e3x", false, 0, -2500, 7}, {u"1e", false, 0, 1, 1},   {u"0x10", false, 0, 0, 1},
        {u"12\u0135", false, 0, 12, 2}, {u".5", false, 0, 0.5, 2},
    };
    // The reader stops at the first character that cannot continue the number: "1e" ends before
    // the e, and with a decimal comma "1.5" gives 1. The low byte of U+0135 is the digit 5, so a
    // reader that narrowed characters would wrongly see 125.
    for (const Case& c : cases) {
        const WCHAR* end = nullptr;
        double v = -99;
        EXPECT_EQ(WStrToDouble(c.text, &end, &v, c.comma), c.e);
        if (c.e == 0) {
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(end - c.text, c.end);
        } else {
            EXPECT_EQ(v, -99) << "outputs are left alone";
        }
    }
    struct NumCase {
        const WCHAR* text;
        bool comma, numeric;
    } nums[] = {{u" 12.5e3 ", false, true}, {u"-5", false, true}, {u"12a", false, false}, {u"", false, false},
                {u"+ 5", false, false},     {u"1,5", true, true},  {u"1.5", true, false}};
    for (const NumCase& c : nums) EXPECT_EQ(WStrIsNumeric(c.text, c.comma), c.numeric);
}

// The byte reader gives what the wide one gives for the same ASCII text: result, every bit of the
// number (the sign of a zero too) and where it stopped.
TEST(WStr, ByteDoubleReaderEqualsTheWideOne) {
    // Chosen for hard rounding and odd endings: 9007199254740993 is 2^53 + 1, halfway between two
    // doubles, and 2.4e-324 lies just under half the smallest one. The wide reader supplies the
    // expected results, so none are listed.
    const char* texts[] = {
        "0",
        "-0.0",
        "+7",
        "908.080000000000000016",
        "324.609999999999999987",
        " \t\v-2.5e3x",
        "1e",
        "1e+",
        "5.",
        ".5",
        ".",
        "-.",
        "abc",
        "",
        "0x10",
        "1e999",
        "-1e999",
        "1e-999",
        "4.9e-324",
        "2.4e-324",
        "179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000000000000000000000000000000000000000000000000000000000000",
        "0.1000000000000000055511151231257827021181583404541015625",
        "12 ",
        "1 2",
        "--1",
        "+-1",
        "1e5.5",
        "9007199254740993",
        "0.30000000000000004441",
        "00000000000000000000000000000000000000000001.5",
        "\x7f"
        "5",
        "5\x7f",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::u16string wide;
        for (const char* c = text; *c; ++c)
            wide += char16_t(static_cast<unsigned char>(*c));
        const WCHAR* wideEnd = nullptr;
        const char* end = nullptr;
        // Both start alike, so when the readers fail and leave their outputs alone the byte
        // comparison still holds.
        double wideValue = -99, value = -99;
        const QelError wideResult =
            WStrToDouble(reinterpret_cast<const WCHAR*>(wide.c_str()), &wideEnd, &wideValue, false);
        const QelError result = CStrToDouble(text, &end, &value);
        EXPECT_EQ(result, wideResult);
        // Comparing bytes tells -0.0 from 0.0, which == would not.
        EXPECT_EQ(std::memcmp(&value, &wideValue, sizeof value), 0) << value << " " << wideValue;
        if (wideEnd) {
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(end - text, wideEnd - reinterpret_cast<const WCHAR*>(wide.c_str()));
        } else {
            EXPECT_EQ(end, nullptr);
        }
    }
    // A byte past 0x7F ends the number, as a character past ASCII does in the wide reader.
    const char* end = nullptr;
    double value = 0;
    // The literal is split because a hex escape takes every hex digit after it, and the 5 would
    // become part of the escape.
    ASSERT_EQ(CStrToDouble("12\xc3\xa9"
                           "5",
                           &end, &value),
              kQelOk);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(std::string(end), "\xc3\xa9"
                                "5");
}

TEST(WStr, QuotingRoundTrip) {
    WBuf buf;
    ASSERT_EQ(WBufInit(&buf), kQelOk);
    ASSERT_EQ(WBufAppendQuoted(&buf, u"a\"b\\c'd", u'"'), kQelOk);
    // Inside the quotes, the delimiter and the backslash get a backslash before them, while a
    // single quote is doubled.
    EXPECT_EQ(std::u16string(buf.data, buf.length), u"\"a\\\"b\\\\c''d\"");
    WBufFree(&buf);
    WCHAR* out = nullptr;
    const WCHAR* text = u"'ab\\'c'x";
    const WCHAR* after = WStrParseQuoted(&out, text);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(*after, u'x');
    EXPECT_EQ(Take(out), u"ab'c");
    EXPECT_EQ(WStrParseQuoted(&out, u"'abc"), nullptr);
    const WCHAR* q = u"'a'";
    // With no place for the result the parser just skips the quoted text and returns the position
    // after the closing quote.
    EXPECT_EQ(WStrParseQuoted(nullptr, q), q + 3);
}

TEST(WBuf, GrowthTakeAndLongText) {
    WBuf buf;
    ASSERT_EQ(WBufInit(&buf), kQelOk);
    EXPECT_EQ(buf.capacity, 512u);
    std::u16string big(70000, u'x'); // longer than a 16-bit length could count
    ASSERT_EQ(WBufAppend(&buf, big.c_str()), kQelOk);
    EXPECT_EQ(buf.length, 70000u);
    ASSERT_EQ(WBufAppendInt(&buf, -2147483647 - 1), kQelOk);
    WCHAR* s = WBufTakeString(&buf);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WStrLen(s), 70011u);
    EXPECT_EQ(std::u16string(s + 70000), u"-2147483648");
    EngineFree(s);
    // Still needed after WBufTakeString: the taken string is freed on its own, and the buffer may
    // hold a block besides it.
    WBufFree(&buf);
    // A buffer whose capacity is one more than its length hands over its own block.
    ASSERT_EQ(WBufInit(&buf), kQelOk);
    // 511 characters and the terminator fill the first capacity of 512 exactly, so the block can
    // be handed over without a copy. The buffer's pointer becomes null, leaving the string as the
    // only owner.
    std::u16string fill(511, u'y');
    ASSERT_EQ(WBufAppend(&buf, fill.c_str()), kQelOk);
    WCHAR* own = buf.data;
    WCHAR* taken = WBufTakeString(&buf);
    EXPECT_EQ(taken, own);
    EXPECT_EQ(buf.data, nullptr);
    EXPECT_EQ(WStrLen(taken), 511u);
    EngineFree(taken);
}

TEST(WBuf, FailuresLeaveTheBufferAsItWas) {
    RunWithFailures([](ScopedFailingPool&) -> QelError {
        WBuf buf;
        QelError e = WBufInit(&buf);
        if (e) return e;
        // Six parts make 1800 characters, well past the first 512, so the buffer has to grow and a
        // failure can strike in the middle of the appends.
        std::u16string part(300, u'p');
        for (int i = 0; i < 6 && !e; ++i) {
            uint32_t length = buf.length;
            e = WBufAppend(&buf, part.c_str());
            if (e) {
                EXPECT_EQ(buf.length, length);
            }
        }
        WCHAR* s = e ? nullptr : WBufTakeString(&buf);
        // WBufTakeString reports failure only through null, which is turned into the error
        // RunWithFailures expects.
        if (!e && !s) e = generalErrMemoryError;
        if (s) {
            EXPECT_EQ(WStrLen(s), 1800u);
            EngineFree(s);
        }
        // Runs on the failure path too, since RunWithFailures counts the blocks left after each
        // attempt.
        WBufFree(&buf);
        ByteBuf bytes{};
        for (int i = 0; i < 5 && !e; ++i) e = ByteBufAppend(&bytes, std::string(700, 'b').c_str());
        if (!e) {
            EXPECT_EQ(bytes.data[bytes.length], 0);
        }
        ByteBufFree(&bytes);
        return e;
    });
}

TEST(SmallStr, InlineAndBlock) {
    SmallStr s;
    SmallStrInit(&s);
    EXPECT_STREQ(SmallStrNarrow(&s), "");
    ASSERT_EQ(SmallStrSetWide(&s, u"h\u00e9", kSmallStrNarrow), kQelOk);
    EXPECT_STREQ(SmallStrNarrow(&s), "h\xc3\xa9");
    // The string holds one form at a time, so asking for the wide text of a narrow string gives
    // null and not a conversion.
    EXPECT_EQ(SmallStrWide(&s), nullptr);
    SmallStrFree(&s);
    std::string longText(300, 'z');
    ASSERT_EQ(SmallStrSetUtf8(&s, longText.c_str(), kSmallStrWide), kQelOk);
    EXPECT_EQ(WStrLen(SmallStrWide(&s)), 300u);
    SmallStrFree(&s);
    ASSERT_EQ(SmallStrSetUtf8(&s, nullptr, kSmallStrWide), kQelOk);
    EXPECT_EQ(WStrLen(SmallStrWide(&s)), 0u);
    SmallStrFree(&s);
    RcStr* rc = RcStrFromCStr("shared");
    ASSERT_NE(rc, nullptr);
    // Stands for a second holder. The first release then only lowers the count and leaves the
    // pointer usable; the last one frees the block and sets the pointer to null.
    ++rc->refCount;
    RcStrRelease(&rc);
    ASSERT_NE(rc, nullptr);
    EXPECT_STREQ(RcStrText(rc), "shared");
    RcStrRelease(&rc);
    EXPECT_EQ(rc, nullptr);
}

TEST(Utf8, EncodeDecode) {
    char seq[4];
    EXPECT_EQ(Utf8EncodeChar(0xE9, seq), 2);
    EXPECT_EQ(std::string(seq), "\xc3\xa9");
    EXPECT_EQ(Utf8EncodeChar(0x20AC, seq), 3);
    EXPECT_EQ(std::string(seq), "\xe2\x82\xac");
    EXPECT_EQ(Utf8DecodeChar("\xe2\x82\xac"), 0x20AC);
    struct LenCase {
        uint8_t lead;
        int len;
    } lens[] = {{0x41, 1}, {0x80, 0}, {0xBF, 0}, {0xC3, 2}, {0xE2, 3}, {0xF0, 4}, {0xF8, 5}, {0xFC, 6}, {0xFE, 0}, {0xFF, 0}};
    // Continuation bytes and 0xFE and 0xFF give 0, meaning they cannot start a sequence. The old
    // five- and six-byte leads still have lengths, so that a decoder can step over them whole.
    for (const LenCase& c : lens) EXPECT_EQ(Utf8SequenceLength(c.lead), c.len) << int(c.lead);
    WCHAR out[16];
    // A character beyond 16 bits becomes a single '_' rather than a surrogate pair.
    Utf8ToWStr(out, 16, "a\xf0\x9f\x98\x80" "b");
    EXPECT_EQ(std::u16string(out), u"a_b");
    Utf8ToWStr(out, 16, "\x80x\xe2\x82");
    EXPECT_EQ(std::u16string(out), u"_x") << "a stray byte is one '_', a cut sequence ends the text";
    Utf8ToWStr(out, 3, "abcdef");
    EXPECT_EQ(std::u16string(out), u"ab") << "the destination's size bounds the decoding";
    // Each surrogate is encoded on its own as three bytes, so the six bytes are not standard
    // UTF-8, but decoding them gives back the same two units.
    char* utf8 = WStrToUtf8Dup(u"\xd83d\xde00");
    EXPECT_STREQ(utf8, "\xed\xa0\xbd\xed\xb8\x80") << "surrogates go one unit at a time";
    WCHAR* back = Utf8ToWStrDup(utf8);
    EXPECT_EQ(Take(back), u"\xd83d\xde00");
    EngineFree(utf8);
    char small[5];
    // Two euro signs need six bytes. Five leave room for four and the terminator, so the second
    // sign is dropped whole instead of being cut.
    EXPECT_EQ(WStrToUtf8(small, sizeof small, u"\u20ac\u20ac"), 3u) << "only whole characters fit";
}
