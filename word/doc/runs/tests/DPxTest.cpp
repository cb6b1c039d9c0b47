// The run tables on small tables made by the tests: property framing and placement, lookups, the
// property change step and its journal, page splits and their undo, cuts and appends of character runs,
// damaged bin tables and pages, damaged journals, and the list-level table's collapse.
#include "word/doc/runs/tests/RunTestFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace scribon {

namespace {

const std::string kBold("\x35\x08\x01", 3);
const std::string kItalic("\x36\x08\x01", 3);
const std::string kSize("\x43\x4A\x18\x00", 4);
const std::string kHidden("\x3C\x08\x01", 3);
const std::string kPara5("\0\0\x03\x24\x01", 5);     // istd 0, justification
const std::string kPara6("\0\0\x0F\x84\x68\x01", 6); // istd 0, left indent

RunsLayout OnePageEach(const std::vector<RunSpec>& chp, const std::vector<RunSpec>& pap) {
    RunsLayout l;
    l.pages = {RunsMakePage(false, chp), RunsMakePage(true, pap)};
    l.chpBin = RunsMakeBin({chp.front().first, chp.back().limit}, {2});
    l.papBin = RunsMakeBin({pap.front().first, pap.back().limit}, {3});
    return l;
}

std::string Byte(uint8_t b) { return std::string(1, char(b)); }

TEST(DPxTest, PropertyFramingAndPlacement) {
    struct Case {
        bool papx;
        std::string bytes;
        uint32_t at;          // where the framed bytes start on an empty page
        std::string framing;  // the bytes before the properties
    } cases[] = {
        {true, kPara5, 504, Byte(3)},
        {true, kPara6, 502, Byte(0) + Byte(3)},
        {false, kSize, 506, Byte(4)},
        {false, kBold, 506, Byte(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        RunsWorld w;
        const auto runs = RunsEvenRuns(1024, {"", ""});
        ASSERT_EQ(w.Open(OnePageEach(runs, runs)), 0u);
        DPx* table = c.papx ? static_cast<DPx*>(w.papx) : w.chpx;
        const uint32_t page = c.papx ? 3 : 2;
        ASSERT_EQ(table->LoadPage(page), 0u);
        const uint32_t before = table->GetFreeBytes();
        ASSERT_EQ(w.world.Step(1, [&] {
            return table->AddRunProperty(1, reinterpret_cast<const uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size()));
        }), 0u);
        const std::string image = w.PageBytes(page);
        EXPECT_EQ(image.substr(c.at, c.framing.size() + c.bytes.size()), c.framing + c.bytes);
        EXPECT_EQ(uint8_t(image[c.papx ? 12 + 13 : 12 + 1]), c.at / 2) << "run 1's entry";
        EXPECT_EQ(before - table->GetFreeBytes(), (c.papx ? 510 : 511) - c.at);
        uint32_t length = 0;
        uint8_t bytes[kPxPropertyBuffer];
        ASSERT_EQ(table->GetPropertiesAtFc(1044, nullptr, &length, bytes), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), c.bytes);
    }
}

TEST(DPxTest, LookupsAcrossPagesAndPastTheEnd) {
    RunsLayout l;
    const auto first = RunsEvenRuns(1024, {kBold, "", kItalic});
    const auto second = RunsEvenRuns(1084, {kSize, kBold});
    l.pages = {RunsMakePage(false, first), RunsMakePage(false, second), RunsMakePage(true, RunsEvenRuns(1024, {kPara5}, 100))};
    l.chpBin = RunsMakeBin({1024, 1084, 1124}, {2, 3});
    l.papBin = RunsMakeBin({1024, 1124}, {4});
    RunsWorld w;
    ASSERT_EQ(w.Open(l), 0u);
    struct Case {
        uint32_t fc;
        QelError result;
        uint32_t run;
        std::string props;
    } cases[] = {
        {1024, 0, 0, kBold}, {1043, 0, 0, kBold}, {1050, 0, 1, ""}, {1083, 0, 2, kItalic},
        {1084, 0, 0, kSize}, {1123, 0, 1, kBold}, {1030, 0, 0, kBold}, // back to the first page
        {1124, wpdmErrRunNotFound, 0, ""},  // past the last bin FC: the last page, no run holds it
        {9000, wpdmErrRunNotFound, 0, ""},
    };
    for (const Case& c : cases) {
        uint32_t run = 99, length = 0;
        uint8_t bytes[kPxPropertyBuffer];
        ASSERT_EQ(w.chpx->GetPropertiesAtFc(c.fc, &run, &length, bytes), c.result) << c.fc;
        if (c.result) continue;
        EXPECT_EQ(run, c.run) << c.fc;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), c.props) << c.fc;
    }
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 350801\n 1044 1064 -\n 1064 1084 360801\n 1084 1104 434a1800\n"
                               " 1104 1124 350801\n");
}

// What the journal holds, as bytes, after the world's checkpoint.
std::string RunsJournal(RunsWorld& w, const char* name) {
    std::string bytes;
    if (w.world.Checkpoint()) return "<error>";
    ReadHostFile(w.root + "/Temp/7" + name, bytes);
    return bytes;
}

TEST(DPxTest, ChangePlansAndTheirJournal) {
    RunsWorld w;
    ASSERT_EQ(w.Open(OnePageEach(RunsEvenRuns(1024, {kBold, kBold, kItalic, ""}), RunsEvenRuns(1024, {kPara5}, 80))),
              0u);
    auto apply = [&](uint32_t fc, const std::string& props) {
        return w.world.Step(1, [&]() -> QelError {
            uint32_t run = 0, length = 0;
            uint8_t old[kPxPropertyBuffer];
            QelError e = w.chpx->GetPropertiesAtFc(fc, &run, &length, old);
            bool applied = false;
            if (!e)
                e = w.chpx->ApplyCharacterProperties(fc, fc + 20, reinterpret_cast<const uint8_t*>(props.data()),
                                                     uint32_t(props.size()), old, length, &applied);
            return e ? e : applied ? 0 : generalErrInvalidParameter;
        });
    };
    const std::string original = w.State();
    // Equal properties: nothing changes and nothing is journalled.
    ASSERT_EQ(apply(1064, kItalic), 0u);
    EXPECT_EQ(RunsJournal(w, "chpx.qel"), "");
    // Bytes another run has: the run points at them (its own bytes were shared: operation 4).
    ASSERT_EQ(apply(1044, kItalic), 0u);
    // No properties: offset 0, the old bytes kept in the journal (7).
    ASSERT_EQ(apply(1064, ""), 0u);
    // The last holder of the bold bytes takes new ones of the same length: replaced in place (5).
    ASSERT_EQ(apply(1024, kHidden), 0u);
    // A run without properties gets new bytes (6); the italic bytes lose their last user (7).
    ASSERT_EQ(apply(1084, kSize), 0u);
    ASSERT_EQ(apply(1044, ""), 0u);
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 3c0801\n 1044 1064 -\n 1064 1084 -\n 1084 1104 434a1800\n");
    const std::string journal = RunsJournal(w, "chpx.qel");
    std::string types;
    for (uint32_t at = 0; at < journal.size();) {
        const uint32_t ops = ReadU32LE(reinterpret_cast<const uint8_t*>(journal.data()) + at + 4);
        at += 8;
        for (uint32_t i = 0; i < ops; ++i) {
            const uint8_t type = uint8_t(journal[at]);
            types += char('0' + type);
            uint32_t size = 0;
            switch (type) {
            case 4: size = 6; break;
            case 5: {
                const uint32_t a = ReadU16LE(reinterpret_cast<const uint8_t*>(journal.data()) + at + 7);
                size = 14 + a + ReadU16LE(reinterpret_cast<const uint8_t*>(journal.data()) + at + 11 + a);
                break;
            }
            case 6: size = 9 + ReadU16LE(reinterpret_cast<const uint8_t*>(journal.data()) + at + 6); break;
            case 7: size = 10 + ReadU16LE(reinterpret_cast<const uint8_t*>(journal.data()) + at + 7); break;
            default: FAIL() << "type " << int(type);
            }
            ASSERT_EQ(uint8_t(journal[at + 1 + size]), type);
            at += size + 2;
        }
        at += 8;
        types += ' ';
    }
    EXPECT_EQ(types, "4 7 5 6 7 ") << "no properties always journals the released bytes";
    for (int i = 0; i < 6; ++i) ASSERT_EQ(w.world.UndoStep(), 0u) << i;
    EXPECT_EQ(w.State(), original);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(w.world.RedoStep(), 0u) << i;
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 3c0801\n 1044 1064 -\n 1064 1084 -\n 1084 1104 434a1800\n");
    // Redo at the end of the journal does nothing.
    EXPECT_EQ(w.world.RedoStep(), 0u);
}

TEST(DPxTest, SplitOfSevenRunsAndItsUndo) {
    const auto runs = RunsEvenRuns(1024, {kBold, kItalic, kBold, "", kSize, kSize, kItalic});
    RunsWorld w;
    ASSERT_EQ(w.Open(OnePageEach(runs, RunsEvenRuns(1024, {kPara5}, 140))), 0u);
    const std::string page = w.PageBytes(2), original = w.State();
    ASSERT_EQ(w.world.Step(1, [&] { return w.chpx->SplitFkpPage(2, kPxInvalid); }), 0u);
    uint32_t first = 0, limit = 0, pn = 0;
    ASSERT_EQ(w.chpx->binCount, 2u);
    ASSERT_EQ(w.chpx->GetBinEntry(1, &first, &limit, &pn), 0u);
    EXPECT_EQ(first, 1084u) << "the fourth run's first FC";
    EXPECT_EQ(limit, 1164u);
    EXPECT_EQ(pn, 4u) << "appended after the two pages";
    ASSERT_EQ(w.chpx->LoadPage(2), 0u);
    EXPECT_EQ(w.chpx->GetRunCount(), 3u);
    ASSERT_EQ(w.chpx->LoadPage(4), 0u);
    EXPECT_EQ(w.chpx->GetRunCount(), 4u);
    // Runs and properties are where they were, page by page, shared bytes still shared.
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 350801\n 1044 1064 360801\n 1064 1084 350801\n 1084 1104 -\n"
                               " 1104 1124 434a1800\n 1124 1144 434a1800\n 1144 1164 360801\n");
    const std::string second = w.PageBytes(4);
    EXPECT_EQ(uint8_t(second[4 * 5 + 1]), uint8_t(second[4 * 5 + 2])) << "the two size runs share their bytes";
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.PageBytes(2), page);
    EXPECT_EQ(w.State(), original);
    ASSERT_EQ(w.world.document->freeBlocks.count, 1u);
    EXPECT_EQ(w.world.document->freeBlocks[0].start, 4u * 512);
    // Redo claims the same page again.
    ASSERT_EQ(w.world.RedoStep(), 0u);
    ASSERT_EQ(w.chpx->GetBinEntry(1, nullptr, nullptr, &pn), 0u);
    EXPECT_EQ(pn, 4u);
    // A page with one run cannot be split.
    ASSERT_EQ(w.papx->LoadPage(3), 0u);
    EXPECT_EQ(w.papx->SplitFkpPage(3, kPxInvalid), wpdmErrCannotSplitPage);
}

TEST(DPxTest, ApplyingInsideARunCutsItFirst) {
    RunsWorld w;
    ASSERT_EQ(w.Open(OnePageEach(RunsEvenRuns(1024, {kBold, ""}), RunsEvenRuns(1024, {kPara5}, 40))), 0u);
    std::vector<bool> steps;
    ASSERT_EQ(w.world.Step(1, [&]() -> QelError {
        for (int i = 0; i < 3; ++i) {
            bool applied = false;
            QelError e = w.chpx->ApplyCharacterProperties(1030, 1036, reinterpret_cast<const uint8_t*>(kItalic.data()), 3,
                                                          reinterpret_cast<const uint8_t*>(kBold.data()), 3, &applied);
            if (e) return e;
            steps.push_back(applied);
        }
        return 0;
    }), 0u);
    EXPECT_EQ(steps, std::vector<bool>({false, false, true}));
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1030 350801\n 1030 1036 360801\n 1036 1044 350801\n 1044 1064 -\n");
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 350801\n 1044 1064 -\n");

    // A page with 4 free bytes or fewer is split instead of cut; the next call cuts on the new page.
    RunsWorld full;
    const std::string a(250, 'a'), b(241, 'b');
    ASSERT_EQ(full.Open(OnePageEach(RunsEvenRuns(1024, {a, b}), RunsEvenRuns(1024, {kPara5}, 40))), 0u);
    ASSERT_EQ(full.chpx->LoadPage(2), 0u);
    ASSERT_EQ(full.chpx->GetFreeBytes(), 4u);
    bool applied = true;
    ASSERT_EQ(full.world.Step(1, [&] {
        return full.chpx->ApplyCharacterProperties(1050, 1054, reinterpret_cast<const uint8_t*>(kBold.data()), 3,
                                                   reinterpret_cast<const uint8_t*>(b.data()), 241, &applied);
    }), 0u);
    EXPECT_FALSE(applied);
    EXPECT_EQ(full.chpx->binCount, 2u);
    ASSERT_EQ(full.world.Step(1, [&] {
        return full.chpx->ApplyCharacterProperties(1050, 1054, reinterpret_cast<const uint8_t*>(kBold.data()), 3,
                                                   reinterpret_cast<const uint8_t*>(b.data()), 241, &applied);
    }), 0u);
    EXPECT_FALSE(applied);
    auto hex = [](char c, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += c == 'a' ? "61" : "62";
        return out;
    };
    EXPECT_EQ(full.Lines(full.chpx), " 1024 1044 " + hex('a', 250) + "\n 1044 1050 " + hex('b', 241) +
                                         "\n 1050 1064 " + hex('b', 241) + "\n");
}

TEST(DPxTest, AppendedRuns) {
    RunsWorld w;
    const std::string hiddenOnly = kHidden, boldHidden = kBold + kHidden;
    ASSERT_EQ(w.Open(OnePageEach(RunsEvenRuns(1024, {kBold, hiddenOnly, boldHidden}), RunsEvenRuns(1024, {kPara5}, 60))),
              0u);
    ASSERT_EQ(w.chpx->LoadPage(2), 0u);
    const uint32_t free = w.chpx->GetFreeBytes();
    ASSERT_EQ(w.world.Step(0, [&]() -> QelError {
        // Typing after a run with only hidden text: a run without properties.
        QelError e = w.chpx->AppendRunFrom(1090, 1050);
        // After the bold run of the same page, unchanged: it shares the bytes and costs 5 bytes.
        if (!e) e = w.chpx->AppendRunFrom(1096, 1030);
        // After bold and hidden: the hidden sprm goes, the bold stays, as new bytes.
        if (!e) e = w.chpx->AppendRunFrom(1100, 1090 - 10);
        return e;
    }), 0u);
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 350801\n 1044 1064 3c0801\n 1064 1084 3508013c0801\n 1084 1090 -\n"
                               " 1090 1096 350801\n 1096 1100 350801\n");
    ASSERT_EQ(w.chpx->LoadPage(2), 0u);
    EXPECT_EQ(free - w.chpx->GetFreeBytes(), 5u + 5u + 5u + 4u) << "two shared runs, one with 3 new bytes";
    // A second pending set of length 0 keeps the stored one; the stored one is used as it is.
    ASSERT_EQ(w.chpx->SetSecondPendingProperty(reinterpret_cast<const uint8_t*>(kHidden.data()), 3), 0u);
    ASSERT_EQ(w.chpx->SetSecondPendingProperty(nullptr, 0), 0u);
    // A page without room: the run goes on a new page that starts at the last run's limit.
    const std::string big(200, 'x');
    ASSERT_EQ(w.world.Step(0, [&]() -> QelError {
        QelError e = w.chpx->AppendRunFrom(1110, 1024);
        if (!e) e = w.chpx->SetSecondPendingProperty(reinterpret_cast<const uint8_t*>(big.data()), 200);
        for (uint32_t fc = 1120; !e && fc <= 1160; fc += 10) e = w.chpx->AppendRunFrom(fc, 1024);
        return e;
    }), 0u);
    EXPECT_EQ(w.chpx->binCount, 3u);
    uint32_t first = 0;
    ASSERT_EQ(w.chpx->GetBinEntry(1, &first, nullptr, nullptr), 0u);
    EXPECT_EQ(first, 1130u) << "the new page starts at the last run's limit";
    std::vector<DocRun> runs;
    ASSERT_EQ(DocCollectRuns(w.chpx, &runs), 0u);
    ASSERT_EQ(runs.size(), 12u);
    EXPECT_EQ(runs[6].bytes, kHidden) << "the second pending set, hidden text and all";
    EXPECT_EQ(runs[7].bytes, big);
    // Undo takes the appended runs and the new page back; redo brings them again.
    const std::string after = w.State();
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.chpx->binCount, 1u);
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.Lines(w.chpx), " 1024 1044 350801\n 1044 1064 3c0801\n 1064 1084 3508013c0801\n");
    ASSERT_EQ(w.world.RedoStep(), 0u);
    ASSERT_EQ(w.world.RedoStep(), 0u);
    EXPECT_EQ(w.State(), after);
}

// Damaged bin tables and pages, as a script would damage them: every one is refused with
// wordErrNotWordDocument, at Init or when the page is read, and never overflows anything.
TEST(DPxTest, DamagedBinTablesAndPagesAreRefused) {
    const auto runs = RunsEvenRuns(1024, {kBold, kItalic, ""});
    struct Case {
        const char* what;
        std::function<void(RunsLayout*)> damage;
        QelError result;
    } cases[] = {
        {"intact", [](RunsLayout*) {}, 0},
        {"lcb 8", [](RunsLayout* l) { l->chpBin.resize(8); }, wordErrNotWordDocument},
        {"lcb 4", [](RunsLayout* l) { l->chpBin.resize(4); }, wordErrNotWordDocument},
        {"lcb 13", [](RunsLayout* l) { l->chpBin += "x"; }, wordErrNotWordDocument},
        {"lcb 0", [](RunsLayout* l) { l->chpBin.clear(); }, wpdmErrNoChpxTable},
        {"paragraph lcb 0", [](RunsLayout* l) { l->papBin.clear(); }, wpdmErrNoPapxTable},
        {"descending bin FCs", [](RunsLayout* l) { l->chpBin = RunsMakeBin({1084, 1024}, {2}); }, wordErrNotWordDocument},
        {"page past the stream", [](RunsLayout* l) { l->chpBin = RunsMakeBin({1024, 1084}, {9}); }, wordErrNotWordDocument},
        {"page number wrapping", [](RunsLayout* l) { l->chpBin = RunsMakeBin({1024, 1084}, {0x00800000}); },
         wordErrNotWordDocument},
        {"crun 255", [](RunsLayout* l) { l->pages[0][511] = char(255); }, wordErrNotWordDocument},
        {"crun 0", [](RunsLayout* l) { l->pages[0][511] = 0; }, wordErrNotWordDocument},
        {"paragraph crun 30",
         [](RunsLayout* l) { l->pages[1][511] = 30; }, wordErrNotWordDocument},
        {"descending FCs in the page", [](RunsLayout* l) { WriteU32LE(reinterpret_cast<uint8_t*>(l->pages[0].data()) + 4, 2000); },
         wordErrNotWordDocument},
        {"property past the page",
         [](RunsLayout* l) {
             l->pages[0][16] = char(255);
             l->pages[0][510] = 5;
         },
         wordErrNotWordDocument},
        {"property length past the page",
         [](RunsLayout* l) {
             l->pages[0][16] = char(250);
             l->pages[0][500] = char(40);
         },
         wordErrNotWordDocument},
        {"property inside the run table", [](RunsLayout* l) { l->pages[0][16] = 2; }, wordErrNotWordDocument},
        {"paragraph property past the page",
         [](RunsLayout* l) {
             l->pages[1][4 * 2] = char(254);
             l->pages[1][508] = 0;
             l->pages[1][509] = char(100);
         },
         wordErrNotWordDocument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunsLayout l = OnePageEach(runs, RunsEvenRuns(1024, {kPara5}, 60));
        c.damage(&l);
        RunsWorld w;
        QelError e = w.Open(l);
        std::vector<DocRun> read;
        if (!e) e = DocCollectRuns(w.chpx, &read);
        if (!e) e = DocCollectRuns(w.papx, &read);
        EXPECT_EQ(e, c.result);
    }
}

// "chpx.qel" is outside input after a crash: every damaged form is refused at reopening or at undo, an
// unfinished last group is dropped.
TEST(DPxTest, DamagedJournalsAreRefused) {
    TestDevice device;
    std::string journal, state;
    {
        RunsWorld w(device.Root());
        ASSERT_EQ(w.Open(OnePageEach(RunsEvenRuns(1024, {kBold, kItalic}), RunsEvenRuns(1024, {kPara5}, 40))), 0u);
        ASSERT_EQ(w.world.Step(1, [&]() -> QelError {
            bool applied = false;
            return w.chpx->ApplyCharacterProperties(1044, 1064, reinterpret_cast<const uint8_t*>(kSize.data()), 4,
                                                    reinterpret_cast<const uint8_t*>(kItalic.data()), 3, &applied);
        }), 0u);
        journal = RunsJournal(w, "chpx.qel");
        state = w.Lines(w.chpx);
        ASSERT_EQ(w.world.Checkpoint(), 0u);
    }
    std::string document, table;
    ASSERT_TRUE(ReadHostFile(device.Root() + "/Temp/7WdDoc.qel", document));
    ASSERT_TRUE(ReadHostFile(device.Root() + "/Temp/7Table.qel", table));
    // One group: header (8), type 5, fc, old and new entry, A = 3, old bytes, A, B = 4, new bytes, B, 5,
    // trailer (8).
    ASSERT_EQ(journal.size(), 8u + 1 + 6 + 2 + 3 + 2 + 2 + 4 + 2 + 1 + 8);
    auto at = [&](size_t i, char c) {
        std::string j = journal;
        j[i] = c;
        return j;
    };
    struct Case {
        const char* what;
        std::string bytes;
        QelError reopen;
        QelError undo;
    } cases[] = {
        {"intact", journal, 0, 0},
        {"closing type differs", at(journal.size() - 9, 4), wordErrCorruptJournal, 0},
        {"unknown type", at(8, 9).replace(journal.size() - 9, 1, 1, char(9)), wordErrCorruptJournal, 0},
        {"old length copies differ", at(17 + 3, 2), wordErrCorruptJournal, 0},
        {"new length past its buffer", at(22, char(0xFF)).replace(23, 1, 1, char(0x7F)), wordErrCorruptJournal, 0},
        {"trailer count differs", at(journal.size() - 8, 2), wordErrCorruptJournal, 0},
        {"unfinished group dropped", journal.substr(0, 20), 0, 0},
        {"placeholders of an open group dropped", std::string(8, '\xFE'), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteHostFile(device.Root() + "/Temp/7chpx.qel", c.bytes));
        ASSERT_TRUE(WriteHostFile(device.Root() + "/Temp/7WdDoc.qel", document));
        ASSERT_TRUE(WriteHostFile(device.Root() + "/Temp/7Table.qel", table));
        RunsWorld w(device.Root());
        ASSERT_EQ(w.world.Reopen(1), 0u);
        DChpx* chpx = new DChpx();
        w.world.AddObject(chpx);
        const QelError e = chpx->Init(&w.world.context, w.world.document, nullptr, kPxChpxPair);
        EXPECT_EQ(e, c.reopen);
        if (e) continue;
        w.chpx = chpx;
        EXPECT_EQ(w.Lines(chpx), state);
        EXPECT_EQ(w.world.UndoStep(), c.undo);
    }
}

TEST(DLvcxTest, CollapseKeepsOnePageAndFreesTheOthers) {
    RunsLayout l = OnePageEach(RunsEvenRuns(1024, {kBold}), RunsEvenRuns(1024, {kPara5}));
    std::vector<uint32_t> fcs, pages;
    for (uint32_t i = 0; i < 5; ++i) {
        l.pages.push_back(RunsMakePage(false, RunsEvenRuns(1024 + 40 * i, {"", kBold})));
        fcs.push_back(1024 + 40 * i);
        pages.push_back(4 + i);
    }
    fcs.push_back(1224);
    l.lvcBin = RunsMakeBin(fcs, pages);
    RunsWorld w;
    ASSERT_TRUE(RunsOpenWorld(&w.world, l));
    auto* lvcx = new DLvcx();
    w.world.AddObject(lvcx);
    ASSERT_EQ(lvcx->InitAndCollapse(&w.world.context, w.world.document, nullptr), 0u);
    // The table is cut and written through before the pages become free.
    EXPECT_EQ(ReadWhole(w.world.table).substr(2000, 12), RunsMakeBin({1024, 1224}, {4}));
    EXPECT_EQ(w.world.fib.GetLcb(kPxLvcxPair), 12u);
    ASSERT_EQ(w.world.document->freeBlocks.count, 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(w.world.document->freeBlocks[i].start, (5 + i) * 512);
    const std::string page = w.PageBytes(4);
    EXPECT_EQ(ReadU32LE(reinterpret_cast<const uint8_t*>(page.data())), 1024u);
    EXPECT_EQ(ReadU32LE(reinterpret_cast<const uint8_t*>(page.data()) + 4), 1224u);
    EXPECT_EQ(uint8_t(page[8]), 254);
    EXPECT_EQ(page.substr(508), std::string("\x02\x01\x01\x01", 4));
    // The end follows the text.
    ASSERT_EQ(lvcx->SetEndFc(1300), 0u);
    ASSERT_EQ(lvcx->TrimEnd(1250), 0u);
    std::vector<DocRun> runs;
    ASSERT_EQ(DocCollectRuns(lvcx, &runs), 0u);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].limitFc, 1250u);

    // A file without a list-level table gets one: one page, one run from fcMin to fcMac, 12 bytes.
    RunsWorld bare;
    RunsLayout none = OnePageEach(RunsEvenRuns(1024, {kBold}), RunsEvenRuns(1024, {kPara5}));
    none.fcMin = 1536;
    none.fcMac = 2222;
    ASSERT_TRUE(RunsOpenWorld(&bare.world, none));
    auto* made = new DLvcx();
    bare.world.AddObject(made);
    ASSERT_EQ(made->InitAndCollapse(&bare.world.context, bare.world.document, nullptr), 0u);
    EXPECT_EQ(bare.world.fib.GetLcb(kPxLvcxPair), 12u);
    runs.clear();
    ASSERT_EQ(DocCollectRuns(made, &runs), 0u);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].firstFc, 1536u);
    EXPECT_EQ(runs[0].limitFc, 2222u);
    EXPECT_EQ(runs[0].bytes, std::string("\x01\x01", 2));
}

} // namespace

}  // namespace scribon
