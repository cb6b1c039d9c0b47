// The shared-string table of the Open XML save: texts matched whole (never by hash alone), the old
// table's texts first at their indices, UTF-8 as the part is written, growth past pages and
// hash tables, and running out of memory at every step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/base/EngineLocale.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/tests/PoolTestSupport.h"
#include "workbook/fileio/XlsxStringTable.h"

namespace {

struct OldTable {
    MemoryFile file;
    EngineHost host{};
    EngineLocale locale{};
    Workbook* book = nullptr;
    explicit OldTable(const std::vector<std::string>& texts) {
        host.swapFile = MemoryFileIo(&file);
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(16) << 20; });
        EXPECT_EQ(EngineLocaleInitEnglish(&locale), kQelOk);
        EXPECT_EQ(WorkbookCreate(&host, &locale, nullptr, kWorkbookNew, nullptr, nullptr, &book), kQelOk);
        for (const std::string& text : texts)
            EXPECT_EQ(WorkbookAddSharedString(book, 0, text.c_str()), kQelOk);
    }
    ~OldTable() {
        WorkbookFree(&book);
        EngineLocaleFree(&locale);
    }
};

std::string TextOf(XlsxStringTable* table, uint32_t index) {
    const char* text = nullptr;
    uint32_t length = 0;
    if (XlsxStringTableText(table, index, &text, &length) != kQelOk)
        return "<none>";
    return std::string(text, length);
}

uint32_t IndexOf(XlsxStringTable* table, const std::u16string& text) {
    uint32_t index = 0;
    const QelError e = XlsxStringTableFind(table, text.c_str(), &index);
    return e == kQelOk ? index : e == generalErrItemNotFound ? UINT32_MAX - 1 : UINT32_MAX;
}

std::u16string Numbered(const char16_t* stem, uint32_t i) {
    std::u16string text(stem);
    for (char c : std::to_string(i))
        text += char16_t(c);
    return text;
}

TEST(XlsxStringTable, TextsAreMatchedWholeAndKeepTheirPlaces) {
    // "aaB" and "aba" share a simple string hash; the old table holds "twice" twice.
    OldTable old({"twice", "aaB", "", "twice", "caf\xC3\xA9"});
    XlsxStringTable table;
    ASSERT_EQ(XlsxStringTableStart(&table, old.book), kQelOk);
    EXPECT_EQ(table.oldCount, 5u);
    const std::u16string longText(300000, u'q'); // past a text page of its own
    struct Use {
        std::u16string text;
        uint32_t index;   // expected
        std::string utf8; // as the part writes it
    } uses[] = {
        {u"twice", 0, "twice"},
        {u"aba", 5, "aba"},
        {u"aaB", 1, "aaB"},
        {u"", 2, ""},
        {u"caf\u00e9", 4, "caf\xC3\xA9"},
        {u"Twice", 6, "Twice"},
        {std::u16string(1, char16_t(0xD800)), 7, "\xED\xA0\x80"},                    // a lone surrogate
        {std::u16string{char16_t(0xD83D), char16_t(0xDE00)}, 8, "\xF0\x9F\x98\x80"}, // a pair
        {longText, 9, std::string(300000, 'q')},
        {u"aba", 5, "aba"},
        {u"after the long one", 10, "after the long one"},
    };
    for (const Use& use : uses)
        ASSERT_EQ(XlsxStringTableUse(&table, use.text.c_str()), kQelOk);
    EXPECT_EQ(table.count, 11u);
    EXPECT_EQ(table.uses, uint64_t(std::size(uses)));
    for (const Use& use : uses) {
        SCOPED_TRACE(use.utf8.substr(0, 20));
        EXPECT_EQ(IndexOf(&table, use.text), use.index);
        EXPECT_EQ(TextOf(&table, use.index), use.utf8);
    }
    EXPECT_EQ(TextOf(&table, 3), "twice"); // the old duplicate keeps its own place
    EXPECT_EQ(IndexOf(&table, u"never used"), UINT32_MAX - 1);
    EXPECT_EQ(IndexOf(&table, u"aab"), UINT32_MAX - 1);
    // Null reads as the empty text.
    uint32_t index = 0;
    ASSERT_EQ(XlsxStringTableFind(&table, nullptr, &index), kQelOk);
    EXPECT_EQ(index, 2u);

    // Many texts: the hash grows several times and the entries and texts fill many pages.
    const uint32_t first = table.count;
    for (uint32_t i = 0; i < 30000; ++i)
        ASSERT_EQ(XlsxStringTableUse(&table, Numbered(i % 2 ? u"odd-" : u"even-", i).c_str()), kQelOk);
    for (uint32_t i = 0; i < 30000; i += 7)
        ASSERT_EQ(XlsxStringTableUse(&table, Numbered(u"odd-", i | 1).c_str()), kQelOk);
    EXPECT_EQ(table.count, first + 30000);
    for (uint32_t i = 0; i < 30000; ++i) {
        const std::u16string text = Numbered(i % 2 ? u"odd-" : u"even-", i);
        ASSERT_EQ(IndexOf(&table, text), first + i) << i;
        ASSERT_EQ(TextOf(&table, first + i), std::string(text.begin(), text.end()));
    }
    for (const Use& use : uses)
        EXPECT_EQ(IndexOf(&table, use.text), use.index);

    // Started again, the table holds the old texts only.
    ASSERT_EQ(XlsxStringTableStart(&table, old.book), kQelOk);
    EXPECT_EQ(table.count, 5u);
    EXPECT_EQ(table.uses, 0u);
    EXPECT_EQ(IndexOf(&table, u"aba"), UINT32_MAX - 1);
}

// Running out of memory at any allocation answers the memory error, keeps every text entered
// before with its index, and leaves nothing behind once the table is freed.
TEST(XlsxStringTable, AFailedAllocationKeepsWhatWasEntered) {
    const std::u16string longText(70000, u'L');
    RunWithFailures([&](ScopedFailingPool&) -> QelError {
        XlsxStringTable table;
        QelError e = XlsxStringTableStart(&table, nullptr);
        uint32_t entered = 0;
        for (uint32_t i = 0; e == kQelOk && i < 6000; ++i) {
            e = XlsxStringTableUse(&table, i == 4000 ? longText.c_str() : Numbered(u"t", i).c_str());
            if (e == kQelOk)
                entered = i + 1;
        }
        if (e != kQelOk) {
            EXPECT_EQ(table.count, entered);
            EXPECT_EQ(table.uses, uint64_t(entered));
            for (uint32_t i = 0; i < entered; i += 97) {
                const char* text = nullptr;
                uint32_t length = 0;
                uint32_t index = UINT32_MAX;
                const std::u16string wide = i == 4000 ? longText : Numbered(u"t", i);
                // The key buffer is already large enough for these texts: no allocation needed.
                EXPECT_EQ(XlsxStringTableFind(&table, wide.c_str(), &index), kQelOk) << i;
                EXPECT_EQ(index, i);
                EXPECT_EQ(XlsxStringTableText(&table, i, &text, &length), kQelOk);
                EXPECT_EQ(length, uint32_t(wide.size()));
            }
        }
        return e;
    });
}

} // namespace
