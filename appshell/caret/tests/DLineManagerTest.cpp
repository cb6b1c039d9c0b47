// The line table: growth, dropping at the limit, anchors, prepending, lookups and failed allocations.
#include "appshell/caret/DLineManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lines of 10 positions each: line k starts at base + 10k.
void LineTableFill(DLineManager& table, uint32_t lines, uint32_t base = 0) {
    // Each start equals the end left by the previous append, so force is not needed. A later fill
    // must use a base at or after the table's end, or its lines are silently skipped.
    for (uint32_t k = 0; k < lines; ++k) {
        LineInfo info{base + 10 * k, 0, k, 0};
        ASSERT_EQ(kQelOk, table.AppendLine(&info, base + 10 * (k + 1), false));
    }
}

uint32_t LineTableStart(const DLineManager& table, uint32_t index) {
    LineInfo info{};
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(kQelOk, table.GetLine(index, &info));
    return info.start;
}

} // namespace

TEST(LineTable, NewTableGrowsByDoublingUpToTheLimit) {
    DLineManager table;
    EXPECT_EQ(15u, table.Size());
    EXPECT_EQ(1u, table.Head());
    EXPECT_FALSE(table.HasRing());
    ASSERT_EQ(kQelOk, table.AllocateLines());
    // Records each size once, when it changes, so the whole growth sequence can be compared at the
    // end.
    std::vector<uint32_t> sizes{15};
    for (uint32_t k = 0; k < 2500; ++k) {
        LineInfo info{10 * k, 0, k, 0};
        ASSERT_EQ(kQelOk, table.AppendLine(&info, 10 * k + 10, false));
        if (table.Size() != sizes.back()) sizes.push_back(table.Size());
        if (k == 0) {
            EXPECT_EQ(1u, table.Head()) << "the first line sits at physical index 1";
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{15, 30, 60, 120, 240, 480, 960, 1920, 2500}), sizes);
    EXPECT_EQ(2500u, table.Count());
    for (uint32_t k : {0u, 1u, 14u, 15u, 1919u, 2499u}) EXPECT_EQ(10 * k, LineTableStart(table, k));
}

TEST(LineTable, AtTheLimitAppendingDropsFromTheFrontAroundTheAnchor) {
    struct Case {
        uint32_t anchor;
        // Half the anchor's index, but at least the one line needed. Without an anchor the middle,
        // 1250, stands in and gives 625.
        uint32_t dropped;
    } cases[] = {{kQelUnknown, 625}, {1000, 500}, {1, 1}, {0, 1}};
    for (const Case& c : cases) {
        DLineManager table;
        ASSERT_EQ(kQelOk, table.AllocateLines());
        LineTableFill(table, 2500);
        table.anchorLine = c.anchor;
        table.anchorLine2 = c.anchor == kQelUnknown ? kQelUnknown : c.anchor + 3;
        // Starts exactly at the table's end of 25000, so it is accepted without force and is the
        // first append to find no room to grow.
        LineInfo info{25000, 0, 0, 0};
        ASSERT_EQ(kQelOk, table.AppendLine(&info, 25010, false));
        EXPECT_EQ(2500u - c.dropped + 1, table.Count()) << "anchor " << c.anchor;
        EXPECT_EQ(10 * c.dropped, LineTableStart(table, 0));
        EXPECT_EQ(25000u, LineTableStart(table, table.Count() - 1));
        EXPECT_EQ(25010u, table.EndPosition());
        // Anchor 1 with one line dropped becomes 0, while anchor 0 sat on the dropped line and
        // takes the second anchor with it.
        if (c.anchor != kQelUnknown && c.anchor >= c.dropped) {
            EXPECT_EQ(c.anchor - c.dropped, table.anchorLine) << "the anchor follows its line";
            EXPECT_EQ(c.anchor + 3 - c.dropped, table.anchorLine2);
        } else {
            EXPECT_EQ(kQelUnknown, table.anchorLine);
            EXPECT_EQ(kQelUnknown, table.anchorLine2);
        }
    }
}

TEST(LineTable, AppendBeforeTheEndNeedsForce) {
    DLineManager table;
    ASSERT_EQ(kQelOk, table.AllocateLines());
    LineTableFill(table, 3);
    // Position 15 lies inside the table, which ends at 30. The unforced append answers kQelOk all
    // the same, so the count is what shows that nothing was added.
    LineInfo early{15, 0, 0, 0};
    EXPECT_EQ(kQelOk, table.AppendLine(&early, 40, false));
    EXPECT_EQ(3u, table.Count());
    EXPECT_EQ(kQelOk, table.AppendLine(&early, 40, true));
    EXPECT_EQ(4u, table.Count());
    EXPECT_EQ(40u, table.EndPosition());
}

TEST(LineTable, FindLineAndGetLineOnAWrappedRing) {
    DLineManager table;
    ASSERT_EQ(kQelOk, table.AllocateLines());
    LineTableFill(table, 14); // physical 1..14
    table.RemoveFirstLines(10);
    // Head is at 11 after the removal, and eight more lines carry tail from 14 round to 7. The
    // starts run from 100 to 210.
    LineTableFill(table, 8, 140); // wraps past physical 14
    ASSERT_EQ(15u, table.Size());
    ASSERT_GT(table.Head(), table.Tail()) << "the ring must wrap for this case";
    ASSERT_EQ(12u, table.Count());
    struct Case {
        uint32_t position;
        // The cases take both edges of a line, both sides of the wrap (139 and 140), and 220,
        // which is the table's end and so belongs to no line.
        uint32_t line;
    } cases[] = {{99, kQelUnknown}, {100, 0}, {109, 0}, {110, 1}, {139, 3}, {140, 4},
                 {175, 7}, {210, 11}, {219, 11}, {220, kQelUnknown}, {5000, kQelUnknown}};
    for (const Case& c : cases) EXPECT_EQ(c.line, table.FindLine(c.position)) << c.position;
    LineInfo info{};
    ASSERT_EQ(kQelOk, table.GetLine(11, &info));
    EXPECT_EQ(210u, info.start);
    EXPECT_EQ(220u, info.end) << "the last line ends at the table's end";
    ASSERT_EQ(kQelOk, table.GetLine(3, &info));
    EXPECT_EQ(140u, info.end);
    ASSERT_EQ(kQelOk, table.GetNextLine(&info));
    EXPECT_EQ(4u, info.index);
    EXPECT_EQ(140u, info.start);
    ASSERT_EQ(kQelOk, table.GetPrevLine(&info));
    EXPECT_EQ(3u, info.index);
}

TEST(LineTable, ErrorsAreTheOwnersCodes) {
    const LineTableErrors slideCodes{0x07371701, 0x07371702, 0x07371706};
    // Running the same steps with two sets shows that the answers come from the codes given to the
    // constructor.
    for (const LineTableErrors& codes : {kWordLineTableErrors, slideCodes}) {
        DLineManager table(codes);
        ASSERT_EQ(kQelOk, table.AllocateLines());
        LineTableFill(table, 2);
        LineInfo info{};
        EXPECT_EQ(codes.noSuchLine, table.GetLine(2, &info));
        EXPECT_EQ(codes.noSuchLine, table.GetLine(kQelUnknown, &info));
        EXPECT_EQ(codes.invalidArgument, table.GetLine(0, nullptr));
        info.index = 1;
        EXPECT_EQ(codes.noSuchLine, table.GetNextLine(&info));
        info.index = 0;
        EXPECT_EQ(codes.noSuchLine, table.GetPrevLine(&info));
        // Index 2 equals the count; InsertLine refuses it, whereas SetLine would append there.
        EXPECT_EQ(codes.invalidArgument, table.InsertLine(&(info = LineInfo{5, 6, 0, 2})));
        // Armed early on purpose: the next 13 appends fill the 15 slots without allocating, so the
        // failure falls on the growth for the sixteenth line.
        table.failAllocationAt = 1;
        for (uint32_t k = 2; k < 15; ++k) {
            LineInfo next{10 * k, 0, 0, 0};
            ASSERT_EQ(kQelOk, table.AppendLine(&next, 10 * k + 10, false));
        }
        LineInfo more{150, 0, 0, 0};
        EXPECT_EQ(codes.memory, table.AppendLine(&more, 160, false));
    }
}

TEST(LineTable, FailedGrowthKeepsTheRingAndItsLines) {
    DLineManager table;
    ASSERT_EQ(kQelOk, table.AllocateLines());
    LineTableFill(table, 10);
    table.RemoveFirstLines(6);
    // Four old lines (60 to 90) start at slot 7 and eleven new ones wrap round to slot 6, so the
    // ring is both full and wrapped when growth is asked for.
    LineTableFill(table, 11, 100); // 15 lines, wrapped
    ASSERT_EQ(15u, table.Count());
    table.failAllocationAt = 1;
    LineInfo info{210, 0, 0, 0};
    EXPECT_EQ(wordViewErrMemoryError, table.AppendLine(&info, 220, false));
    ASSERT_TRUE(table.HasRing());
    EXPECT_EQ(15u, table.Size());
    EXPECT_EQ(15u, table.Count());
    EXPECT_EQ(60u, LineTableStart(table, 0));
    EXPECT_EQ(200u, LineTableStart(table, 14));
    EXPECT_EQ(210u, table.EndPosition());
    // Once memory is back the same append succeeds and the wrapped lines stay in order.
    ASSERT_EQ(kQelOk, table.AppendLine(&info, 220, false));
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(60 + 10 * k, LineTableStart(table, k));
    for (uint32_t k = 4; k < 16; ++k) EXPECT_EQ(100 + 10 * (k - 4), LineTableStart(table, k));
    // A failed allocation of the first ring reports the memory code and leaves no ring.
    DLineManager fresh;
    fresh.failAllocationAt = 1;
    EXPECT_EQ(wordViewErrMemoryError, fresh.AllocateLines());
    EXPECT_FALSE(fresh.HasRing());
}

TEST(LineTable, PrependingKeepsAtMostHalfTheLimit) {
    DLineManager above;
    ASSERT_EQ(kQelOk, above.AllocateLines());
    LineTableFill(above, 3000);
    DLineManager table;
    ASSERT_EQ(kQelOk, table.AllocateLines());
    LineTableFill(table, 5, 30000);
    table.anchorLine = 2;
    table.anchorLine2 = 4;
    ASSERT_EQ(kQelOk, table.PrependLines(&above));
    EXPECT_EQ(1250u, above.Count()) << "the other table keeps its (last 1250) lines";
    EXPECT_EQ(1255u, table.Count());
    EXPECT_EQ(10u * 1750, LineTableStart(table, 0));
    EXPECT_EQ(10u * 2999, LineTableStart(table, 1249));
    EXPECT_EQ(30000u, LineTableStart(table, 1250));
    EXPECT_EQ(30050u, table.EndPosition());
    // Anchors 2 and 4 move up by the 1250 lines now in front of them.
    EXPECT_EQ(1252u, table.anchorLine);
    EXPECT_EQ(1254u, table.anchorLine2);
    // Position 30025 is in the third of the original five lines, so the lookup works across the
    // join.
    EXPECT_EQ(1250u + 2, table.FindLine(30025));
}

TEST(LineTable, PrependingIntoAnEmptyOrFullTable) {
    DLineManager above;
    ASSERT_EQ(kQelOk, above.AllocateLines());
    // Twenty lines wrap in a ring of 30, so the source has to be unwrapped before it is copied.
    LineTableFill(above, 20);
    DLineManager empty;
    ASSERT_EQ(kQelOk, empty.AllocateLines());
    ASSERT_EQ(kQelOk, empty.PrependLines(&above));
    ASSERT_EQ(20u, empty.Count());
    EXPECT_EQ(200u, empty.EndPosition());
    EXPECT_EQ(19u, empty.FindLine(195));
    LineInfo last{};
    ASSERT_EQ(kQelOk, empty.GetLine(19, &last));
    EXPECT_EQ(190u, last.start);
    EXPECT_EQ(200u, last.end);

    DLineManager full;
    ASSERT_EQ(kQelOk, full.AllocateLines());
    LineTableFill(full, 2500, 100000);
    DLineManager more;
    ASSERT_EQ(kQelOk, more.AllocateLines());
    // These lines end at 91000, short of 100000: prepending does not require the two tables to
    // touch.
    LineTableFill(more, 100, 90000);
    ASSERT_EQ(kQelOk, full.PrependLines(&more));
    EXPECT_LE(full.Count(), 2500u);
    EXPECT_EQ(90000u, LineTableStart(full, 0));
    EXPECT_EQ(100000u, LineTableStart(full, 100));
    // 625 lines are dropped from the back, so 1875 are kept and the end is 118750.
    const uint32_t kept = full.Count() - 100;
    EXPECT_EQ(100000u + 10 * kept, full.EndPosition()) << "the end is the first dropped line's start";
}

TEST(LineTable, RemovingTheLastLines) {
    DLineManager table;
    ASSERT_EQ(kQelOk, table.AllocateLines());
    LineTableFill(table, 6);
    table.anchorLine = 4;
    table.RemoveLastLines(2, kQelUnknown);
    EXPECT_EQ(4u, table.Count());
    EXPECT_EQ(40u, table.EndPosition());
    EXPECT_EQ(kQelUnknown, table.anchorLine) << "an anchor on a dropped line is forgotten";
    // An explicit end wins over the dropped line's start, which would have given 30.
    table.RemoveLastLines(1, 33);
    EXPECT_EQ(33u, table.EndPosition());
    // Removing no lines ignores the new end as well.
    table.RemoveLastLines(0, 99);
    EXPECT_EQ(33u, table.EndPosition());
    // Every line without a new end: the end is none, not whatever the ring held.
    table.RemoveLastLines(10, kQelUnknown);
    EXPECT_EQ(0u, table.Count());
    EXPECT_EQ(kQelUnknown, table.EndPosition());
    EXPECT_EQ(kQelUnknown, table.FindLine(0));
    // Filling from 0 works again because an empty table does not compare the start with its end.
    LineTableFill(table, 2);
    table.RemoveLastLines(2, 77);
    EXPECT_EQ(77u, table.EndPosition());
}

TEST(LineTable, InsertSetAndShift) {
    DLineManager table;
    ASSERT_EQ(kQelOk, table.AllocateLines());
    LineTableFill(table, 13);
    table.RemoveFirstLines(12); // head near the ring's end
    LineTableFill(table, 13, 130); // wraps; 14 lines
    ASSERT_EQ(14u, table.Count());
    // InsertLine does not check order, so 135 may stand before 130. The insertion first unwraps
    // the ring to slots 1 to 14, and the extra line then wraps into slot 0.
    LineInfo info{135, 0, 77, 1};
    ASSERT_EQ(kQelOk, table.InsertLine(&info));
    ASSERT_EQ(15u, table.Count());
    const uint32_t expected[] = {120, 135, 130, 140};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(expected[k], LineTableStart(table, k));
    EXPECT_EQ(250u, LineTableStart(table, 14));
    // The end stays at 260 although info.end is 0, because the inserted line is not the last.
    EXPECT_EQ(260u, table.EndPosition());
    LineInfo set{131, 299, 5, 14};
    ASSERT_EQ(kQelOk, table.SetLine(&set));
    EXPECT_EQ(299u, table.EndPosition()) << "setting the last line sets the end";
    // Index 15 equals the count, so SetLine appends, and the full ring of 15 has to grow for it.
    LineInfo appended{300, 310, 6, 15};
    ASSERT_EQ(kQelOk, table.SetLine(&appended));
    EXPECT_EQ(16u, table.Count());
    EXPECT_EQ(310u, table.EndPosition());
    // Moves 131 to 136, 300 to 305 and the end from 310 to 315, leaving earlier lines alone.
    table.ShiftLinesFrom(14, 5);
    EXPECT_EQ(136u, LineTableStart(table, 14));
    EXPECT_EQ(305u, LineTableStart(table, 15));
    EXPECT_EQ(315u, table.EndPosition());
    EXPECT_EQ(140u, LineTableStart(table, 3));
    // An index equal to the count shifts nothing, not even the end.
    table.ShiftLinesFrom(16, 5);
    EXPECT_EQ(315u, table.EndPosition());
}

TEST(LineTable, ATableUsedBeforeItsRingIsAllocatedMakesOne) {
    DLineManager table;
    LineInfo info{5, 0, 1, 0};
    ASSERT_EQ(kQelOk, table.AppendLine(&info, 9, false));
    EXPECT_TRUE(table.HasRing());
    EXPECT_EQ(1u, table.Count());
    DLineManager above;
    // The source has no ring either until its first append. The empty target makes its own inside
    // PrependLines, a separate path from the append above.
    LineTableFill(above, 3);
    DLineManager empty;
    ASSERT_EQ(kQelOk, empty.PrependLines(&above));
    EXPECT_EQ(3u, empty.Count());
    // A lookup without a ring has to stop at the zero count, before any entry is read.
    EXPECT_EQ(kQelUnknown, DLineManager().FindLine(0));
}
