// Code pages: round trips against python's codecs (tests/data/codepages.tsv,
// made by make_codepages.py), and the size, error and default-character rules
// that callers rely on.
#include "wince/CodePages.h"
#include "wince/Kernel.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace {

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::u16string FromUtf16Le(const std::string& bytes) {
    std::u16string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(char16_t((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
    return out;
}

struct Sample {
    UINT cp;
    std::u16string text;
    std::string bytes;
};

std::vector<Sample> LoadSamples() {
    std::vector<Sample> samples;
    std::ifstream in(SourceDir() + "/wince/tests/data/codepages.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string cp, text, bytes;
        std::getline(fields, cp, '\t');
        std::getline(fields, text, '\t');
        std::getline(fields, bytes, '\t');
        samples.push_back({UINT(std::stoul(cp)), FromUtf16Le(FromHex(text)), FromHex(bytes)});
    }
    return samples;
}

std::u16string ToWide(UINT cp, const std::string& bytes) {
    int n = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    int m = MultiByteToWideChar(cp, 0, bytes.data(), int(bytes.size()), out.data(), n);
    EXPECT_EQ(m, n);
    return out;
}

std::string ToBytes(UINT cp, const std::u16string& text, BOOL* usedDefault = nullptr) {
    int n = WideCharToMultiByte(cp, 0, text.data(), int(text.size()), nullptr, 0, nullptr, usedDefault);
    std::string out(size_t(n), '\0');
    int m = WideCharToMultiByte(cp, 0, text.data(), int(text.size()), out.data(), n, nullptr, usedDefault);
    EXPECT_EQ(m, n);
    return out;
}

} // namespace

TEST(CodePages, RoundTripsMatchPythonCodecs) {
    std::vector<Sample> samples = LoadSamples();
    ASSERT_GE(samples.size(), 30u);
    for (const Sample& s : samples) {
        SCOPED_TRACE("code page " + std::to_string(s.cp));
        EXPECT_EQ(ToWide(s.cp, s.bytes), s.text);
        BOOL usedDefault = TRUE;
        bool unicode = s.cp == 65001 || s.cp == 1200 || s.cp == 1201;
        EXPECT_EQ(ToBytes(s.cp, s.text, unicode ? nullptr : &usedDefault), s.bytes);
        if (!unicode) {
            EXPECT_FALSE(usedDefault);
        }
    }
}

TEST(CodePages, TerminatedSourceCountsTheTerminator) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "caf\xe9", -1, nullptr, 0), 5);
    WCHAR wide[5];
    std::fill(std::begin(wide), std::end(wide), WCHAR(0xAAAA));
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "caf\xe9", -1, wide, 5), 5);
    EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
    EXPECT_EQ(WideCharToMultiByte(65001, 0, u"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
    char narrow[3];
    EXPECT_EQ(WideCharToMultiByte(65001, 0, u"\u00e9", -1, narrow, 3, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(narrow), "\xc3\xa9");
    EXPECT_EQ(WideCharToMultiByte(1201, 0, u"A", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    char be[4];
    EXPECT_EQ(WideCharToMultiByte(1201, 0, u"A", -1, be, 4, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(be, 4), std::string("\0A\0\0", 4));
    EXPECT_EQ(MultiByteToWideChar(1201, 0, be, -1, wide, 5), 2);
    EXPECT_EQ(std::u16string(wide), u"A");
}

TEST(CodePages, Errors) {
    WCHAR wide[4];
    char narrow[4];
    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD error;
    } cases[] = {
        {"unknown code page", [&] { return MultiByteToWideChar(437, 0, "a", 1, wide, 4); }, ERROR_INVALID_PARAMETER},
        {"zero source length", [&] { return MultiByteToWideChar(1252, 0, "a", 0, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"null source", [&] { return MultiByteToWideChar(1252, 0, nullptr, 1, wide, 4); }, ERROR_INVALID_PARAMETER},
        {"small buffer", [&] { return MultiByteToWideChar(1252, 0, "abcde", -1, wide, 4); },
         ERROR_INSUFFICIENT_BUFFER},
        {"invalid utf-8, strict", [&] { return MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, "a\xff", 2, wide, 4); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"default char with utf-8",
         [&] { return WideCharToMultiByte(65001, 0, u"a", 1, narrow, 4, "?", nullptr); }, ERROR_INVALID_PARAMETER},
        {"small narrow buffer",
         [&] { return WideCharToMultiByte(932, 0, u"\u65e5\u672c\u8a9e", 3, narrow, 4, nullptr, nullptr); },
         ERROR_INSUFFICIENT_BUFFER},
        {"lone surrogate, strict",
         [&] { return WideCharToMultiByte(65001, WC_ERR_INVALID_CHARS, u"\xd800", 1, narrow, 4, nullptr, nullptr); },
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(CodePages, UnmappableCharactersGetTheDefaultCharacter) {
    struct Case {
        UINT cp;
        std::u16string text;
        const char* defaultChar;
        std::string want;
    } cases[] = {
        {1252, u"a\u65e5b", nullptr, "a?b"},
        {1252, u"a\U0001F600b", nullptr, "a?b"},
        {1252, u"\u0416", "#", "#"},
        {932, u"\u00e9x", nullptr, "?x"},
        {936, u"\u30a2\u0416\u00e9", nullptr, "\xa5\xa2\xa7\xa8\xa8\xa6"},
        {936, u"\u0e01", nullptr, "?"},
        {950, u"\u00e9", nullptr, "?"},
        {10000, u"\u0416", nullptr, "?"},
    };
    for (const Case& c : cases) {
        BOOL used = FALSE;
        char out[16] = {};
        int n = WideCharToMultiByte(c.cp, 0, c.text.data(), int(c.text.size()), out, sizeof out, c.defaultChar, &used);
        EXPECT_EQ(std::string(out, size_t(n > 0 ? n : 0)), c.want) << c.cp;
        EXPECT_EQ(used, c.want.find_first_of("?#") != std::string::npos) << c.cp;
    }
    // UTF-8: a lone surrogate becomes U+FFFD; invalid bytes decode to U+FFFD.
    char out[8];
    EXPECT_EQ(WideCharToMultiByte(65001, 0, u"\xdc00", 1, out, 8, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(out, 3), "\xef\xbf\xbd");
    WCHAR wide[8];
    EXPECT_EQ(MultiByteToWideChar(65001, 0, "a\xc3", 2, wide, 8), 2);
    EXPECT_EQ(std::u16string(wide, 2), u"a\ufffd");
    // A Shift-JIS lead byte before the terminator stands alone.
    EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x82", -1, wide, 8), 3);
    EXPECT_EQ(wide[2], 0);
}

TEST(CodePages, ShiftJisPrefersTheDevicesEncodingOfDuplicates) {
    // Kanji that Shift-JIS has twice (NEC-selected and IBM rows) encode to the
    // IBM row, as the device does; both rows decode.
    EXPECT_EQ(ToBytes(932, u"\u9ad9"), "\xfb\xfc");
    EXPECT_EQ(ToWide(932, "\xee\xe0\xfb\xfc"), u"\u9ad9\u9ad9");
}

TEST(CodePages, Windows1252KeepsEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    EXPECT_EQ(ToBytes(1252, ToWide(1252, all)), all);
    EXPECT_EQ(ToWide(1252, "\x80\x8d\x9f"), u"\u20ac\u008d\u0178");
}

TEST(CodePages, AnsiCodePageAndLeadBytes) {
    WinceSetACP(0);
    EXPECT_EQ(GetACP(), 1252u);
    WinceSetACP(932);
    EXPECT_EQ(GetACP(), 932u);
    WCHAR wide[4];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x93\xfa", 2, wide, 4), 1);
    EXPECT_EQ(wide[0], 0x65E5);
    EXPECT_TRUE(IsDBCSLeadByte(0x93));
    EXPECT_FALSE(IsDBCSLeadByte(0xA1));
    WinceSetACP(0);
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x93));
    EXPECT_TRUE(IsDBCSLeadByteEx(950, 0xA4));
    for (UINT cp : {1252u, 10000u, 932u, 936u, 950u, 65001u, 1200u, 1201u}) EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    EXPECT_FALSE(IsValidCodePage(437));
}
