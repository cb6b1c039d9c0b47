// Text between the device's clipboard and an exchange file: line ends, a clipboard block without its
// zero, an exchange file of an odd size, and which way a paste reads the file.
#include "appshell/AppShellClipboardText.h"

#include "foundation/io/VFile.h"
#include "wince/Clipboard.h"
#include "wince/Memory.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts exactly these bytes on the clipboard as another program might: no zero added.
void PutBytes(UINT format, const void* bytes, size_t size) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HLOCAL block = LocalAlloc(LMEM_FIXED, size);
    ASSERT_NE(block, nullptr);
    memcpy(LocalLock(block), bytes, size);
    LocalUnlock(block);
    ASSERT_NE(SetClipboardData(format, block), nullptr);
    CloseClipboard();
}

// The clipboard's Unicode block, whole (zeros included).
std::u16string ClipboardBlock() {
    std::u16string text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const auto* p = static_cast<const char16_t*>(LocalLock(data));
        text.assign(p, LocalSize(data) / sizeof(char16_t));
        LocalUnlock(data);
    }
    CloseClipboard();
    return text;
}

class ExchangeFile {
public:
    ExchangeFile() {
        EXPECT_EQ(file.SetPath(u"\\exchange.tmp"), kQelOk);
        EXPECT_EQ(file.Create(), kQelOk);
        EXPECT_EQ(file.Open(kVFileReadWrite), kQelOk);
    }
    ~ExchangeFile() { (void)file.Close(); }
    void Set(const std::string& bytes) {
        uint32_t wrote = 0;
        ASSERT_EQ(file.SetSize(0), kQelOk);
        ASSERT_EQ(file.SeekTo(0), kQelOk);
        if (!bytes.empty()) {
            ASSERT_EQ(file.Write(uint32_t(bytes.size()), bytes.data(), &wrote), kQelOk);
        }
        ASSERT_EQ(file.FlushBuffer(), kQelOk);
    }
    std::string Bytes() {
        uint32_t size = 0;
        EXPECT_EQ(file.GetSize(&size), kQelOk);
        std::string bytes(size, '\0');
        uint32_t got = 0;
        EXPECT_EQ(file.SeekTo(0), kQelOk);
        if (size) {
            EXPECT_EQ(file.Read(size, bytes.data(), &got), kQelOk);
        }
        return bytes;
    }
    VFile file;
};

std::string Utf16(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

} // namespace

TEST(AppShellClipboardText, LineEndsAndBounds) {
    struct Row {
        const char* what;
        std::u16string text;
        size_t count;
        std::u16string withFeeds, withoutFeeds;
    };
    const std::vector<Row> rows{
        {"a CR b", u"a\rb", 3, u"a\r\nb", u"a\rb"},
        {"CR LF in", u"a\r\nb", 4, u"a\r\n\nb", u"a\rb"},
        {"ends with CR", u"ab\r", 3, u"ab\r\n", u"ab\r"},
        {"only CRs", u"\r\r", 2, u"\r\n\r\n", u"\r\r"},
        {"no closing zero: the count bounds", u"abcdef", 3, u"abc", u"abc"},
        {"a zero within", std::u16string(u"ab\0cd", 5), 5, u"ab", u"ab"},
        {"empty", u"", 0, u"", u""},
    };
    for (const Row& row : rows) {
        std::vector<WCHAR> out(row.count * 2 + 1, 0x7777);
        size_t n = AppShellAddLineFeeds(row.text.data(), row.count, out.data());
        EXPECT_EQ(std::u16string(out.data(), n), row.withFeeds) << row.what;
        n = AppShellDropLineFeeds(row.text.data(), row.count, out.data());
        EXPECT_EQ(std::u16string(out.data(), n), row.withoutFeeds) << row.what;
    }
}

// The exchange file is read within its own size; an odd last byte is no character.
TEST(AppShellClipboardText, TheExchangeFileIsReadWithinItsSize) {
    TestDevice device;
    ExchangeFile exchange;
    struct Row {
        const char* what;
        std::string bytes;
        std::u16string text;
    } rows[] = {
        {"two paragraphs", Utf16(u"one\rtwo"), u"one\rtwo"},
        {"an odd last byte", Utf16(u"ab") + "c", u"ab"},
        {"one byte alone", "c", u""},
        {"empty", "", u""},
    };
    for (const Row& row : rows) {
        exchange.Set(row.bytes);
        std::unique_ptr<WCHAR[]> text;
        uint32_t count = 99;
        ASSERT_EQ(AppShellReadExchangeFile(&exchange.file, &text, &count), kQelOk) << row.what;
        ASSERT_TRUE(text) << row.what;
        EXPECT_EQ(std::u16string(text.get(), count), row.text) << row.what;
        EXPECT_EQ(text[count], 0) << row.what;
    }
}

// A copy puts CR LF line ends on the clipboard, the block ending in zeros; the odd byte stays out.
TEST(AppShellClipboardText, TheFileGoesOnTheClipboardWithLineFeeds) {
    TestDevice device;
    ExchangeFile exchange;
    struct Row {
        const char* what;
        std::string bytes;
        std::u16string shown;
    } rows[] = {
        {"two paragraphs", Utf16(u"one\rtwo"), u"one\r\ntwo"},
        {"an odd last byte", Utf16(u"a\r") + "z", u"a\r\n"},
        {"empty", "", u""},
    };
    for (const Row& row : rows) {
        exchange.Set(row.bytes);
        ASSERT_EQ(AppShellExchangeFileToClipboard(nullptr, &exchange.file), kQelOk) << row.what;
        const std::u16string block = ClipboardBlock();
        ASSERT_GT(block.size(), row.shown.size()) << row.what;
        EXPECT_EQ(block.substr(0, row.shown.size()), row.shown) << row.what;
        EXPECT_EQ(block.find_first_not_of(u'\0', row.shown.size()), std::u16string::npos) << row.what;
        // The file is as the model wrote it.
        EXPECT_EQ(exchange.Bytes(), row.bytes) << row.what;
    }
}

// A paste: another program's text (its block need not end with a zero, nor be even) replaces the file
// without its line feeds; the same text leaves the file untouched; no Unicode text changes nothing.
TEST(AppShellClipboardText, ThePastedTextReachesTheFileOnlyWhenItDiffers) {
    TestDevice device;
    ExchangeFile exchange;
    struct Row {
        const char* what;
        std::string before;   // the file
        UINT format;
        std::string block;    // the clipboard's bytes, exactly
        std::string after;    // the file
        uint8_t changed;
        bool present;
    } rows[] = {
        {"CR LF from another program", Utf16(u"old"), CF_UNICODETEXT, Utf16(u"a\r\nb"), Utf16(u"a\rb"), 1, true},
        {"no closing zero", "", CF_UNICODETEXT, Utf16(u"xyz"), Utf16(u"xyz"), 1, true},
        // The block's whole allocation is text: a read up to a zero would run past it.
        {"a full block, no zero", "", CF_UNICODETEXT, Utf16(u"abcdefgh"), Utf16(u"abcdefgh"), 1, true},
        {"an odd block", "", CF_UNICODETEXT, Utf16(u"pq") + "r", Utf16(u"pq"), 1, true},
        {"a zero ends the text", "", CF_UNICODETEXT, Utf16(std::u16string(u"k\0junk", 6)), Utf16(u"k"), 1, true},
        {"the file's own text", Utf16(u"a\rb"), CF_UNICODETEXT, Utf16(std::u16string(u"a\r\nb\0", 5)),
         Utf16(u"a\rb"), 0, true},
        {"same length, other text", Utf16(u"a\rb"), CF_UNICODETEXT, Utf16(u"a\r\nc"), Utf16(u"a\rc"), 1, true},
        {"narrow text only", Utf16(u"keep"), CF_TEXT, "zz", Utf16(u"keep"), 0, false},
    };
    for (const Row& row : rows) {
        exchange.Set(row.before);
        PutBytes(row.format, row.block.data(), row.block.size());
        uint8_t changed = 7;
        ASSERT_EQ(AppShellClipboardToExchangeFile(nullptr, &exchange.file, &changed), kQelOk) << row.what;
        EXPECT_EQ(changed, row.changed) << row.what;
        EXPECT_EQ(exchange.Bytes(), row.after) << row.what;

        std::unique_ptr<WCHAR[]> text;
        size_t length = 99;
        bool present = !row.present;
        ASSERT_EQ(AppShellReadClipboardText(nullptr, &text, &length, &present), kQelOk) << row.what;
        EXPECT_EQ(present, row.present) << row.what;
        if (row.present) {
            ASSERT_TRUE(text);
            EXPECT_EQ(Utf16(std::u16string(text.get(), length)), row.after) << row.what;
        } else {
            EXPECT_EQ(length, 0u) << row.what;
        }
    }
}

// A clipboard another program holds open is not an error: nothing is read or written.
TEST(AppShellClipboardText, AClipboardHeldElsewhereChangesNothing) {
    TestDevice device;
    ExchangeFile exchange;
    exchange.Set(Utf16(u"mine"));
    PutBytes(CF_UNICODETEXT, Utf16(u"theirs").data(), 12);
    ASSERT_TRUE(OpenClipboard(nullptr));
    uint8_t changed = 7;
    EXPECT_EQ(AppShellClipboardToExchangeFile(nullptr, &exchange.file, &changed), kQelOk);
    EXPECT_EQ(changed, 0);
    std::unique_ptr<WCHAR[]> text;
    size_t length = 0;
    bool present = true;
    EXPECT_EQ(AppShellReadClipboardText(nullptr, &text, &length, &present), kQelOk);
    EXPECT_FALSE(present);
    CloseClipboard();
    EXPECT_EQ(exchange.Bytes(), Utf16(u"mine"));
}
