// The end of the run tables as the text at the end of the document grows and shrinks: the trim of the
// last FC at load, moving the last run's end, and giving up the last run or its page.
#include "word/doc/runs/tests/RunTestFixtures.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

const std::string kEndBold("\x35\x08\x01", 3);

TEST(DPxEndTest, CompleteLoadTrimsTheLastBinFc) {
    struct Case {
        const char* what;
        uint32_t binEnd;
        uint16_t magic; // wMagicCreated
        uint32_t expected;
    } cases[] = {
        {"bin table past the last run", 1100, 0, 1064},
        {"bin table at the last run", 1064, 0, 1064},
        {"another program made the file", 1100, 0x6A62, 1100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunsLayout l;
        l.pages = {RunsMakePage(false, RunsEvenRuns(1024, {kEndBold, ""})),
                   RunsMakePage(true, RunsEvenRuns(1024, {std::string("\0\0", 2)}, 40))};
        l.chpBin = RunsMakeBin({1024, c.binEnd}, {2});
        l.papBin = RunsMakeBin({1024, c.binEnd}, {3});
        RunsWorld w;
        ASSERT_TRUE(RunsOpenWorld(&w.world, l));
        w.world.fib.data->words[1] = c.magic;
        ASSERT_EQ(DocOpenRunTables(&w.world, &w.chpx, &w.papx, nullptr), 0u);
        for (DPx* table : {static_cast<DPx*>(w.chpx), static_cast<DPx*>(w.papx)}) {
            ASSERT_EQ(table->CompleteLoad(), 0u);
            uint32_t limit = 0;
            ASSERT_EQ(table->GetBinEntry(0, nullptr, &limit, nullptr), 0u);
            EXPECT_EQ(limit, c.expected);
        }
    }
}

TEST(DPxEndTest, EndMovesAndTrims) {
    RunsLayout l;
    l.pages = {RunsMakePage(false, RunsEvenRuns(1024, {kEndBold, ""})),
               RunsMakePage(true, RunsEvenRuns(1024, {std::string("\0\0", 2), std::string("\0\0", 2)}))};
    l.chpBin = RunsMakeBin({1024, 1064}, {2});
    l.papBin = RunsMakeBin({1024, 1064}, {3});
    RunsWorld w;
    ASSERT_EQ(w.Open(l), 0u);
    // The last character run grows with the text; paragraph runs ignore it.
    ASSERT_EQ(w.chpx->SetEndFc(1070), 0u);
    ASSERT_EQ(w.papx->SetEndFc(1070), 0u);
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 350801\n 1044 1070 -\n");
    EXPECT_EQ(w.Lines(w.papx), " 1024 1044 0000\n 1044 1064 0000\n");
    // A trim whose FC is not 2 before the end changes nothing.
    ASSERT_EQ(w.chpx->TrimEnd(1060), 0u);
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 350801\n 1044 1070 -\n");
    // With more than one character inserted, the last run ends at the FC.
    w.world.journal.insertedCount = 3;
    ASSERT_EQ(w.chpx->TrimEnd(1068), 0u);
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 350801\n 1044 1068 -\n");
    // With one, the last run goes, and the bin table ends where it began.
    w.world.journal.insertedCount = 1;
    ASSERT_EQ(w.chpx->TrimEnd(1066), 0u);
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 350801\n");
    uint32_t limit = 0;
    ASSERT_EQ(w.chpx->GetBinEntry(0, nullptr, &limit, nullptr), 0u);
    EXPECT_EQ(limit, 1044u);
    ASSERT_EQ(w.papx->TrimEnd(1062), 0u);
    EXPECT_EQ(w.Lines(w.papx), " 1024 1044 0000\n");
    // The only run of a last page: the page is given back with its bin entry.
    ASSERT_EQ(w.world.Step(0, [&] { return w.papx->InitFkpPage(kPxInvalid, 1044, 1050, 2, reinterpret_cast<const uint8_t*>("\0\0")); }),
              0u);
    ASSERT_EQ(w.papx->binCount, 2u);
    uint32_t page = 0;
    ASSERT_EQ(w.papx->GetBinEntry(1, nullptr, nullptr, &page), 0u);
    ASSERT_EQ(w.papx->TrimEnd(1048), 0u);
    EXPECT_EQ(w.papx->binCount, 1u);
    ASSERT_EQ(w.papx->GetBinEntry(0, nullptr, &limit, nullptr), 0u);
    EXPECT_EQ(limit, 1044u);
    ASSERT_GE(w.world.document->freeBlocks.count, 1u);
    EXPECT_EQ(w.world.document->freeBlocks[w.world.document->freeBlocks.count - 1].start, page * 512);
}

} // namespace

}  // namespace scribon
