// Wide-string helpers: the formatter's conventions, compares and case mapping.
#include "wince/WideString.h"

#include <gtest/gtest.h>

namespace {
std::string Narrow(const std::u16string& s) { return WideToUtf8(s); }
} // namespace

TEST(WideString, FormatterConversions) {
    WCHAR wide[] = u"wide";
    struct Case {
        std::u16string got;
        const char16_t* want;
    } cases[] = {
        {WideFormat(u"%d|%i|%u", -5, 42, 4000000000u), u"-5|42|4000000000"},
        {WideFormat(u"%x|%X|%08x|%#x", 0xbeefu, 0xbeefu, 0x1fu, 255u), u"beef|BEEF|0000001f|0xff"},
        {WideFormat(u"%5d|%-5d|%05d|%+d", 42, 42, -42, 7), u"   42|42   |-0042|+7"},
        {WideFormat(u"%s and %ls", wide, u"more"), u"wide and more"},
        {WideFormat(u"%hs/%S", "narrow", "also"), u"narrow/also"},
        {WideFormat(u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab][ab    ][ab]"},
        {WideFormat(u"%c%c%hc", u'\u00e9', u'x', 'n'), u"\u00e9xn"},
        {WideFormat(u"%ld %lu", (LONG)-1, (DWORD)0xffffffffu), u"-1 4294967295"},
        {WideFormat(u"%I64d %lld", (LONGLONG)-9000000000LL, 9000000000LL), u"-9000000000 9000000000"},
        {WideFormat(u"%zu %Iu", (size_t)7, (size_t)8), u"7 8"},
        {WideFormat(u"%*d|%.*s", 4, 1, 1, u"xyz"), u"   1|x"},
        {WideFormat(u"%.2f %g", 3.14159, 0.5), u"3.14 0.5"},
        {WideFormat(u"100%% %s", (const WCHAR*)nullptr), u"100% (null)"},
        {WideFormat(u"%hd %hu", 70000, 70000), u"4464 4464"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, std::u16string(c.want)) << Narrow(c.got);
}

TEST(WideString, SwPrintfTruncatesAndTerminates) {
    WCHAR buf[6];
    std::fill(std::begin(buf), std::end(buf), WCHAR(0xAAAA));
    EXPECT_EQ(SwPrintf(buf, 6, u"%d", 12345), 5);
    EXPECT_EQ(std::u16string(buf), u"12345");
    std::fill(std::begin(buf), std::end(buf), WCHAR(0xAAAA));
    EXPECT_EQ(SwPrintf(buf, 6, u"%s!", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    WCHAR big[2000];
    std::u16string longText(1500, u'z');
    EXPECT_EQ(wsprintfW(big, u"%s", longText.c_str()), 1023);
    EXPECT_EQ(WcsLen(big), 1023u);
}

TEST(WideString, ComparesAndCopies) {
    EXPECT_EQ(WcsLen(u""), 0u);
    EXPECT_EQ(WcsLen(u"abc"), 3u);
    EXPECT_LT(WcsCmp(u"abc", u"abd"), 0);
    EXPECT_GT(WcsCmp(u"abc", u"ab"), 0);
    EXPECT_EQ(WcsNCmp(u"abcX", u"abcY", 3), 0);
    EXPECT_EQ(WcsICmp(u"\u00c9T\u00c9", u"\u00e9t\u00e9"), 0);
    EXPECT_EQ(WcsICmp(u"\u0416\u0410", u"\u0436\u0430"), 0);
    EXPECT_LT(WcsICmp(u"apple", u"BANANA"), 0);
    EXPECT_EQ(WcsNICmp(u"HELLO world", u"hello WORLD!", 11), 0);
    EXPECT_EQ(lstrcmpiW(u"Scribon.EXE", u"scribon.exe"), 0);
    EXPECT_EQ(lstrcmpW(u"a", u"b"), -1);

    WCHAR buf[4];
    std::fill(std::begin(buf), std::end(buf), WCHAR(0xAAAA));
    EXPECT_FALSE(WcsCopy(buf, 4, u"abcdef"));
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_TRUE(WcsCopy(buf, 4, u"ab"));
    EXPECT_EQ(std::u16string(buf), u"ab");
    lstrcpynW(buf, u"xyzw", 4);
    EXPECT_EQ(std::u16string(buf), u"xyz");

    const WCHAR* path = u"\\My Documents\\a.qel";
    EXPECT_EQ(WcsRChr(path, u'\\') - path, 13);
    EXPECT_EQ(WcsChr(path, u'.') - path, 15);
    EXPECT_EQ(WcsChr(path, u'?'), nullptr);
    EXPECT_EQ(WcsStr(path, u"Doc") - path, 4);
    EXPECT_EQ(WcsStr(path, u"doc"), nullptr);
}

TEST(WideString, CaseMappingPerUnit) {
    struct Case {
        WCHAR lower, upper;
    } pairs[] = {{u'a', u'A'}, {u'z', u'Z'}, {0xE9, 0xC9}, {0xFF, 0x178}, {0x3B1, 0x391}, {0x430, 0x410}, {0x101, 0x100}};
    for (const Case& c : pairs) {
        EXPECT_EQ(TowUpper(c.lower), c.upper) << std::hex << int(c.lower);
        EXPECT_EQ(TowLower(c.upper), c.lower) << std::hex << int(c.upper);
    }
    // Units without a simple one-unit mapping stay as they are.
    for (WCHAR c : {WCHAR(0xDF), WCHAR(0xD800), WCHAR(0xDC00), WCHAR(u'1'), WCHAR(0x65E5)}) {
        EXPECT_EQ(TowUpper(c), c);
        EXPECT_EQ(TowLower(c), c);
    }
    WCHAR text[] = u"Stra\u00dfe \u00e9t\u00e9";
    CharUpperW(text);
    EXPECT_EQ(std::u16string(text), u"STRA\u00dfE \u00c9T\u00c9");
    EXPECT_TRUE(IswSpace(u' '));
    EXPECT_TRUE(IswSpace(0x3000));
    EXPECT_TRUE(IswAlpha(0xE9));
    EXPECT_FALSE(IswAlpha(u'1'));
}

TEST(WideString, Utf8Conversions) {
    std::u16string text = u"a\u00e9\u65e5\U0001F600";
    EXPECT_EQ(WideToUtf8(text), "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80");
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    // A lone surrogate and invalid bytes become U+FFFD.
    EXPECT_EQ(WideToUtf8(std::u16string(1, WCHAR(0xD800))), "\xef\xbf\xbd");
    EXPECT_EQ(Utf8ToWide("a\xff" "b\xc3"), u"a\ufffdb\ufffd");
    EXPECT_EQ(Utf8ToWide("\xed\xa0\x80"), u"\ufffd");
}

// Both conversions pair surrogates alike; they differ only in a lone surrogate, which the host form
// replaces and the file form keeps as its own three bytes. The buffer form writes what the string
// form returns, within the 3 bytes per unit its callers reserve.
TEST(WideString, Utf8OfSurrogates) {
    struct Case {
        std::u16string text;
        std::string host, kept;
    } const cases[] = {
        {u"", "", ""},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
        {u"\u07ff\u0800\uffff", "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf", "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
        {u"\U00010000\U0010FFFF", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {std::u16string{char16_t(0xD83D)}, "\xef\xbf\xbd", "\xed\xa0\xbd"},              // high at the end
        {std::u16string{char16_t(0xDE00), u'x'}, "\xef\xbf\xbdx", "\xed\xb8\x80x"},      // low alone
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xef\xbf\xbd\xef\xbf\xbd", // reversed pair
         "\xed\xb8\x80\xed\xa0\xbd"},
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xef\xbf\xbd\xf0\x9f\x98\x80",
         "\xed\xa0\xbd\xf0\x9f\x98\x80"}, // high, then a pair
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.kept));
        EXPECT_EQ(WideToUtf8(c.text), c.host);
        EXPECT_EQ(WideToUtf8SurrogatePass(c.text), c.kept);
        std::string buffer(c.text.size() * 3 + 1, '#');
        const size_t n = WinceUtf16ToUtf8(c.text.data(), c.text.size(), buffer.data());
        EXPECT_EQ(buffer.substr(0, n), c.kept);
        EXPECT_EQ(buffer.substr(n), std::string(buffer.size() - n, '#'));
    }
}
