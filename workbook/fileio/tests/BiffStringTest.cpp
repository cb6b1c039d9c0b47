// BIFF8 strings in a buffer: sizes and texts of every header form, and refusal of strings whose
// counts reach past the bytes.
#include "workbook/base/BiffString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the text before freeing it, so the pointer is dead once this returns. Null becomes the
// empty string, which is why the tests that care about null check the pointer first.
std::u16string Take(WCHAR* text) {
    std::u16string s = text ? std::u16string(text) : std::u16string();
    EngineFree(text);
    return s;
}

// The size covers the whole string with its header and trailing data, not just its characters. In
// the 16-bit row with runs and extension that is 2 count + 1 option + 2 run count + 4 extension
// size + 2 character + 4 run + 2 extension bytes = 17.
struct StringCase {
    const char* what;
    Bytes bytes;
    bool shortForm;
    uint32_t size; // 0: refused
    std::u16string text;
};

const StringCase kCases[] = {
    {"short form, 8-bit", {3, 0, 'a', 'b', 'c'}, true, 5, u"abc"},
    {"short form, 16-bit", {2, 1, 0x3B, 0x04, 'x', 0}, true, 6, u"\u043Bx"},
    {"long form, 8-bit", {4, 0, 0, 'S', 'h', 'e', 'e'}, false, 7, u"Shee"},
    {"empty string", {0, 0}, true, 2, u""},
    {"rich text: 2 runs follow the characters", {2, 0x08, 2, 0, 'h', 'i', 1, 2, 3, 4, 5, 6, 7, 8}, true, 14, u"hi"},
    {"extension data", {1, 0x04, 3, 0, 0, 0, 'z', 9, 9, 9}, true, 10, u"z"},
    {"runs and extension, 16-bit", {1, 0, 0x0D, 1, 0, 2, 0, 0, 0, 'q', 0, 1, 1, 1, 1, 7, 7}, false, 17, u"q"},
    {"characters past the bytes", {5, 0, 'a', 'b'}, true, 0, u""},
    {"16-bit characters past the bytes", {2, 1, 'a', 0, 'b'}, true, 0, u""},
    {"no option byte", {1}, true, 0, u""},
    {"run count cut off", {1, 0x08, 1}, true, 0, u""},
    {"runs past the bytes", {1, 0x08, 1, 0, 'a', 1, 2}, true, 0, u""},
    {"extension size past the bytes", {1, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, true, 0, u""},
    {"long count past the bytes", {0xFF, 0xFF, 0, 'a'}, false, 0, u""},
};

TEST(BiffStringTest, SizesAndTextsOfEveryForm) {
    for (const StringCase& c : kCases) {
        uint32_t available = uint32_t(c.bytes.size());
        EXPECT_EQ(BiffStringSize(c.bytes.data(), available, c.shortForm), c.size) << c.what;
        // This routine takes the width of the count in bytes, 1 or 2, where BiffStringSize takes a
        // flag. Both must give the same size for every row.
        EXPECT_EQ(XlsShortStringSize(c.bytes.data(), available, c.shortForm ? 1 : 2), c.size) << c.what;
        // The non-null start value shows that a refused read stores null itself; left untouched,
        // it would fail the null check below.
        WCHAR* text = reinterpret_cast<WCHAR*>(0x1);
        QelError e = BiffStringToText(c.bytes.data(), available, c.shortForm, &text);
        if (c.size == 0) {
            EXPECT_EQ(e, generalErrUnknownError) << c.what;
            EXPECT_EQ(text, nullptr) << c.what;
            continue;
        }
        ASSERT_EQ(e, kQelOk) << c.what;
        // An empty string is answered with kQelOk and a null pointer. Take would hide that by
        // turning null into empty text, so the pointer is looked at first.
        if (c.text.empty()) {
            EXPECT_EQ(text, nullptr) << c.what;
        }
        EXPECT_EQ(Take(text), c.text) << c.what;
        ASSERT_EQ(XlsReadShortString(c.bytes.data(), available, c.shortForm ? 1 : 2, &text), kQelOk);
        EXPECT_EQ(Take(text), c.text) << c.what;
    }
}

TEST(BiffStringTest, EveryTruncationOfAStringIsRefused) {
    // Option byte 0x0D sets 16-bit characters (0x01), extension data (0x04) and runs (0x08), so
    // every optional part is present: 2 + 2 + 4 + 6 + 4 + 2 = 20 bytes.
    const Bytes full = {3, 0x0D, 1, 0, 2, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 1, 2, 3, 4, 8, 9};
    ASSERT_EQ(BiffStringSize(full.data(), uint32_t(full.size()), true), full.size());
    for (uint32_t n = 0; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + n);
        EXPECT_EQ(BiffStringSize(cut.data(), n, true), 0u) << n;
        WCHAR* text = nullptr;
        EXPECT_EQ(BiffStringToText(cut.data(), n, true, &text), generalErrUnknownError) << n;
        EXPECT_EQ(text, nullptr);
    }
}

TEST(BiffStringTest, TextRunsOutOfMemory) {
    ScopedFailingPool pool;
    Bytes big = {100, 0};
    big.resize(2 + 100, 'x'); // 101 wide characters: a block from the pool's host
    pool.FailAt(1, true);
    WCHAR* text = nullptr;
    EXPECT_EQ(BiffStringToText(big.data(), uint32_t(big.size()), true, &text), generalErrMemoryError);
    EXPECT_EQ(text, nullptr);
}

TEST(BiffStringTest, WriteShortStringPicksTheWidthAndCutsTheCount) {
    struct Case {
        const char* what;
        uint32_t countWidth;
        std::u16string text;
        Bytes expected;
    };
    const Case cases[] = {
        {"8-bit characters", 1, u"ab", {2, 0, 'a', 'b'}},
        {"a character above 255", 1, u"a\u0100", {2, 1, 'a', 0, 0x00, 0x01}},
        {"character 255 stays narrow", 1, u"\u00FF", {1, 0, 0xFF}},
        {"16-bit count", 2, u"xy", {2, 0, 0, 'x', 'y'}},
        {"empty", 1, u"", {0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[16];
        uint32_t n = XlsWriteShortString(out, sizeof out, c.countWidth, c.text.c_str(), uint32_t(c.text.size()));
        EXPECT_EQ(Bytes(out, out + n), c.expected) << c.what;
        // What is written reads back.
        WCHAR* text = nullptr;
        // The reader is offered exactly the n bytes the writer reported, so a size that is too
        // small shows up here as a refused read.
        ASSERT_EQ(XlsReadShortString(out, n, c.countWidth, &text), kQelOk);
        EXPECT_EQ(Take(text), c.text) << c.what;
    }
    std::u16string longText(300, u'z');
    std::vector<uint8_t> out(400);
    // A one-byte count holds at most 255, so 300 characters are cut to 255: 1 count + 1 option +
    // 255 characters = 257 bytes.
    EXPECT_EQ(XlsWriteShortString(out.data(), 400, 1, longText.c_str(), 300), 257u);
    EXPECT_EQ(out[0], 255);
    // A destination that cannot hold the string gets nothing.
    EXPECT_EQ(XlsWriteShortString(out.data(), 100, 1, longText.c_str(), 300), 0u);
}

} // namespace
