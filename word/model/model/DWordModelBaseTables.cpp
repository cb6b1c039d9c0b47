// Editing around tables: Tab and Shift+Tab between cells (past cells a vertical merge covers, a new row
// after the last cell), cells emptied one by one when a deletion spans them, whole tables and rows
// deleted, and the vertical merges of the rows beside a deletion repaired so that no merge continues
// from a row that is gone.
#include "word/model/model/DWordModelBase.h"

#include "foundation/base/CallbackList.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DLvc.h"

#include <cstdlib>

namespace scribon {

namespace {

// Set in the flags of MoveToAdjacentCell for a move forward; without this bit the move goes back.
constexpr uint32_t kTableTabKey = 0x20;
constexpr uint16_t kTableCellMerged = 0x20;  // part of a vertical merge
constexpr uint16_t kTableCellRestart = 0x40; // starts a vertical merge
constexpr uint32_t kTableWholeWindow = 0x7fff7fff;
// ReplaceRange: the range taken one table level up (a whole table), and whole rows of it.
constexpr uint32_t kTableReplaceWhole = 4;
// Holds the kTableReplaceWhole bit as well: 0x14 is 0x10 | 4.
constexpr uint32_t kTableReplaceRows = 0x14;
// A Tab never walks more rows than a table can hold; a model that answers the same row again cannot
// keep it going.
constexpr uint32_t kTableWalkLimit = 1u << 16;

// The cell that starts a merge can carry both bits, so the merged bit alone does not tell a
// covered cell: 0x20 is covered, 0x60 is the start and can still take the caret.
bool CoveredByMerge(uint16_t flags) {
    return (flags & kTableCellMerged) && !(flags & kTableCellRestart);
}

// Level 0 means outside any table. A paragraph marked as in a table but with a depth of 0 counts
// as level 1, so callers can compare levels without a special case.
uint32_t NestingLevel(const ParagraphProperties& pap) {
    if (!pap.inTable)
        return 0;
    return pap.tableDepth ? pap.tableDepth : 1;
}

} // namespace

bool DWordModelBase::IsPlatformReady() {
    CallbackList* list = platform ? platform->GetCallbackList() : nullptr;
    return list && list->state == kPlatformReadyState;
}

// Repairs the rows on both sides of a range: bit 1 of the flags asks for the row before its start,
// bit 2 for the row at its end. Only rows nested deeper than level are touched, and always at
// level + 1, so with level 0 these are the rows of outermost tables. An error on the first side
// leaves the second undone.
QelError DWordModelBase::AdjustRangeToTableEnds(const CpRange* global, uint32_t flags, uint32_t level) {
    if (!global)
        return generalErrInvalidParameter;
    // Bit 4 without bit 8 switches the repair off whatever the low bits say: 0x7 does nothing, 0xF
    // works on both sides.
    if ((flags & 4) && !(flags & 8))
        return kQelOk;
    // RepairVerticalMerges fills this same scratch again, so the properties hold only until the
    // next call and are tested straight after each read.
    ParagraphProperties* pap = paragraphScratch;
    QelError e = kQelOk;
    // At position 0 there is no row before, and start - 1 would wrap around to the largest
    // unsigned value.
    if ((flags & 1) && global->start > 0) {
        if ((e = GetParagraphPropsAt(global->start - 1, nullptr, nullptr, pap)) != kQelOk)
            return e;
        if (NestingLevel(*pap) > level &&
            (e = ClearVerticalMergeStarts(global->start - 1, level + 1)) != kQelOk)
            return e;
    }
    if ((flags & 2) && global->end > 0) {
        if ((e = GetParagraphPropsAt(global->end, nullptr, nullptr, pap)) != kQelOk)
            return e;
        if (NestingLevel(*pap) > level)
            e = RepairVerticalMerges(global->end, level + 1);
    }
    return e;
}

// Turns the merge starts of the row at position into plain cells, since the rows they reached down
// into are going. Cells covered from further up keep their bits: their start is in a row that
// stays.
QelError DWordModelBase::ClearVerticalMergeStarts(uint32_t position, uint32_t level) {
    TableRowProperties row{};
    uint32_t start = 0, end = 0;
    QelError e = GetTableRowPropsAt(position, level, &start, &end, &row);
    if (e != kQelOk)
        return e;
    bool changed = false;
    for (int32_t i = 0; i < row.itcMac && i < 64; ++i) {
        uint16_t& f = row.cells[i].words[0];
        if (f & kTableCellRestart) {
            // Both bits go together (0x60 becomes 0) while the other bits of the word stay. The
            // cast brings the complement, computed as int, back to 16 bits.
            f &= uint16_t(~(kTableCellMerged | kTableCellRestart));
            changed = true;
        }
    }
    return changed ? SetTableRowPropsAt(&row, position, level) : kQelOk;
}

// Makes the row at position able to stand as the first one after a gap. The row below decides for
// each merged cell: if it carries the merge on, the cell becomes the new start, otherwise it
// becomes a plain cell.
QelError DWordModelBase::RepairVerticalMerges(uint32_t position, uint32_t level) {
    TableRowProperties row{};
    uint32_t start = 0, end = 0;
    QelError e = GetTableRowPropsAt(position, level, &start, &end, &row);
    if (e != kQelOk)
        return e;
    // Stays false when the row ends the text, when a shallower paragraph follows or when the next
    // row does not begin right at its end. No merge can go on then, and each merged cell of this
    // row is made plain.
    bool goesOn = false;
    TableRowProperties next{};
    uint32_t length = 0;
    if ((e = GetMainTextLength(&length)) != kQelOk)
        return e;
    if (end < length) {
        ParagraphProperties* pap = paragraphScratch;
        if ((e = GetParagraphPropsAt(end, nullptr, nullptr, pap)) != kQelOk)
            return e;
        // A deeper level passes too, because the next row may open with a nested table; its
        // properties are still asked for at level.
        if (NestingLevel(*pap) >= level) {
            uint32_t nextStart = 0, nextEnd = 0;
            if ((e = GetTableRowPropsAt(end, level, &nextStart, &nextEnd, &next)) != kQelOk)
                return e;
            goesOn = nextStart == end;
        }
    }
    bool changed = false;
    const int32_t cells = row.itcMac < 64 ? row.itcMac : 64;
    const int32_t nextCells = next.itcMac < 64 ? next.itcMac : 64;
    for (int32_t i = 0; i < cells; ++i) {
        uint16_t& f = row.cells[i].words[0];
        if (!(f & kTableCellMerged))
            continue;
        bool continued = false;
        for (int32_t j = 0; goesOn && j < nextCells; ++j) {
            // Cells are paired by their left edge and not by index, since two rows may be divided
            // differently. Edges up to 3 units apart count as the same: 1440 meets 1442 but not
            // 1444. The first match decides, even if that cell is not covered.
            const int32_t d = int32_t(next.cellBoundaries[j]) - int32_t(row.cellBoundaries[i]);
            if (d >= -3 && d <= 3) {
                continued = CoveredByMerge(next.cells[j].words[0]);
                break;
            }
        }
        // A covered cell (0x20) that goes on below becomes a start (0x60), and one that does not
        // becomes 0. A start that still goes on keeps 0x60, so it causes no write.
        const uint16_t now = continued ? uint16_t(f | kTableCellRestart)
                                       : uint16_t(f & ~(kTableCellMerged | kTableCellRestart));
        if (now != f) {
            f = now;
            changed = true;
        }
    }
    return changed ? SetTableRowPropsAt(&row, position, level) : kQelOk;
}

// Finds a cell by its zero-based index by walking from the row start, the end of each cell being
// the start of the next: cell 2 takes three lookups. The outputs are written only on success.
QelError DWordModelBase::MoveToCell(uint32_t rowStart, uint32_t cell, uint32_t level, uint32_t* startOut,
                                    uint32_t* endOut) {
    if (!startOut || !endOut)
        return generalErrInvalidParameter;
    uint32_t at = rowStart, start = rowStart, end = rowStart;
    for (uint32_t k = 0; k <= cell; ++k) {
        QelError e = GetTableCellRangeAt(at, level, &start, &end);
        if (e != kQelOk)
            return e;
        // An empty range before the wanted cell would make the walk ask at the same position
        // again, so the index is taken as out of range. The wanted cell itself may be empty.
        if (end <= at && k < cell)
            return wpdmErrIndexOutOfRange;
        at = end;
    }
    *startOut = start;
    *endOut = end;
    return kQelOk;
}

// Gives the left and right edge of the cell that holds position. The cell's index is the number of
// cells before it in the row.
QelError DWordModelBase::GetCellBoundaries(uint32_t position, uint32_t level, int32_t* leftOut,
                                           int32_t* rightOut) {
    if (!leftOut || !rightOut)
        return generalErrInvalidParameter;
    TableRowProperties row{};
    uint32_t start = 0, end = 0, before = 0;
    QelError e = GetTableRowPropsAt(position, level, &start, &end, &row);
    if (e == kQelOk)
        e = CountCellsBefore(position, level, &before);
    if (e != kQelOk)
        return e;
    // A row has one boundary more than it has cells, so with before at most 63 the right edge is
    // read at index 64 at the furthest. A position behind the last cell has no edges and fails
    // here.
    if (before >= 64 || int32_t(before) >= row.itcMac)
        return wpdmErrIndexOutOfRange;
    *leftOut = row.cellBoundaries[before];
    *rightOut = row.cellBoundaries[before + 1];
    return kQelOk;
}

// Deletes the part of global that lies within the cell at position, except the cell's last
// position, so that the cell itself remains. For a cell at 10..20 and a range of 5..30 this
// removes 10..19. The outputs receive the clipped range before anything is deleted, also when
// there is nothing to delete.
QelError DWordModelBase::DeleteCellContent(uint32_t position, const CpRange* global, uint32_t level,
                                           DDataChangeMessage* message, uint32_t flags, uint32_t* startOut,
                                           uint32_t* endOut) {
    if (!global || !startOut || !endOut)
        return generalErrInvalidParameter;
    uint32_t cellStart = 0, cellEnd = 0;
    QelError e = GetTableCellRangeAt(position, level, &cellStart, &cellEnd);
    if (e != kQelOk)
        return e;
    const uint32_t start = global->start > cellStart ? global->start : cellStart;
    const uint32_t limit = cellEnd > cellStart ? cellEnd - 1 : cellStart;
    const uint32_t end = global->end < limit ? global->end : limit;
    *startOut = start;
    *endOut = end < start ? start : end;
    // Reached with an empty cell, or with a range that meets the cell only at its last position:
    // 19..30 on the cell 10..20 gives 19..19. This is a success, so a caller can go on to the next
    // cell.
    if (start >= end)
        return kQelOk;
    uint32_t storyStart = 0, storyEnd = 0;
    storyMapper->ToStoryCp(start, &storyStart, true);
    storyMapper->ToStoryCp(end, &storyEnd, true);
    return DeleteRange(start, end, storyStart, storyEnd, message, flags);
}

// Only the lower end of the range counts. The walk goes row by row from the current cell to the
// nearest one not covered by a merge, then selects its content. Outside a table, or with no cell
// to go to, it returns kQelOk and selects nothing.
QelError DWordModelBase::MoveToAdjacentCell(const CpRange* global, uint32_t flags) {
    if (!global)
        return generalErrInvalidParameter;
    DLvc* lvc = GetLvc();
    if (!lvc || !selection)
        return generalErrNotInitialized;
    const CpRange range = OrderedRange(*global);
    uint32_t code = 0, level = 0, tableFlags = 0;
    QelError e = GetTableContext(range.start, range.start, &code, &level, &tableFlags);
    if (e != kQelOk)
        return e;
    if (level == 0)
        return kQelOk;
    uint32_t cellStart = 0, cellEnd = 0, tableStart = 0, tableEnd = 0;
    if ((e = GetTableCellRangeAt(range.start, level, &cellStart, &cellEnd)) != kQelOk)
        return e;
    if ((e = lvc->FindLevelRunExtent(range.start, level, kLvcNoBound, kLvcNoBound, &tableStart, &tableEnd)) !=
        kQelOk)
        return e;
    bool found = false;
    uint32_t targetStart = 0, targetEnd = 0;
    if (flags & kTableTabKey) {
        uint32_t at = cellEnd;
        for (uint32_t walked = 0; !found && walked < kTableWalkLimit; ++walked) {
            if (at > tableEnd)
                break;
            if (at == tableEnd) {
                if (!IsPlatformReady())
                    break;
                // A new row after the last one; a model that adds none ends the walk.
                uint32_t storyCaret = 0;
                // InsertTableRow is given no position, so the caret is first stored at the last
                // position still inside the table.
                storyMapper->ToStoryCp(tableEnd - 1, &storyCaret, true);
                const CpRange caret{storyCaret, storyCaret};
                if ((e = StoreSelection(1, &caret, 0)) != kQelOk)
                    return e;
                if ((e = InsertTableRow(1)) != kQelOk)
                    return e;
                uint32_t grownStart = 0, grownEnd = 0;
                // The row is added at the end, so tableStart still holds and the extent can be
                // measured from it. If 100..140 grows to 100..152, at is still 140, which is now
                // inside the table, and the walk goes on from there.
                if ((e = lvc->FindLevelRunExtent(tableStart, level, kLvcNoBound, kLvcNoBound, &grownStart,
                                                 &grownEnd)) != kQelOk)
                    return e;
                if (grownEnd <= tableEnd)
                    break;
                tableEnd = grownEnd;
            }
            TableRowProperties row{};
            uint32_t rowStart = 0, rowEnd = 0, before = 0;
            if ((e = GetTableRowPropsAt(at, level, &rowStart, &rowEnd, &row)) != kQelOk)
                return e;
            if ((e = CountCellsBefore(at, level, &before)) != kQelOk)
                return e;
            // In the first row the search begins at the cell behind the current one; if that was
            // the last, the loop does not run and the walk moves on to rowEnd.
            for (uint32_t k = before; k < uint32_t(row.itcMac) && k < 64; ++k) {
                if (CoveredByMerge(row.cells[k].words[0]))
                    continue;
                if ((e = MoveToCell(rowStart, k, level, &targetStart, &targetEnd)) != kQelOk)
                    return e;
                found = true;
                break;
            }
            if (rowEnd <= at)
                break;
            at = rowEnd;
        }
    } else {
        // The first cell of the table has nothing before it, and the selection stays where it is.
        if (cellStart <= tableStart)
            return kQelOk;
        uint32_t rowStart = 0, rowEnd = 0;
        if ((e = GetTableRowPropsAt(range.start, level, &rowStart, &rowEnd, nullptr)) != kQelOk)
            return e;
        // Over the row end mark of the row above when the cell starts its row.
        uint32_t at = cellStart == rowStart ? cellStart - 2 : cellStart - 1;
        for (uint32_t walked = 0; !found && walked < kTableWalkLimit; ++walked) {
            TableRowProperties row{};
            uint32_t before = 0;
            if ((e = GetTableRowPropsAt(at, level, &rowStart, &rowEnd, &row)) != kQelOk)
                return e;
            if ((e = CountCellsBefore(at, level, &before)) != kQelOk)
                return e;
            const uint32_t cells = uint32_t(row.itcMac) < 64 ? uint32_t(row.itcMac) : 64;
            // The cell holding at is itself a candidate, hence before + 1: with before at 2 the
            // loop tries 2, 1, 0. If before is not below the cell count, it starts at the last
            // cell.
            for (uint32_t k = before < cells ? before + 1 : cells; k-- > 0;) {
                if (CoveredByMerge(row.cells[k].words[0]))
                    continue;
                if ((e = MoveToCell(rowStart, k, level, &targetStart, &targetEnd)) != kQelOk)
                    return e;
                found = true;
                break;
            }
            // The step to the row above needs two positions within the table. With tableStart at
            // 100, a row at 110 leads to 108, while a row at 100 ends the walk before the
            // subtraction can leave the table.
            if (found || rowStart < tableStart + 2)
                break;
            at = rowStart - 2;
        }
    }
    if (!found)
        return kQelOk;
    uint32_t s = 0, en = 0;
    storyMapper->ToStoryCp(targetStart, &s, true);
    // The cell's last position stays out of the selection: 40..50 selects 40..49, and a cell of
    // one position gets a plain caret.
    storyMapper->ToStoryCp(targetEnd > targetStart ? targetEnd - 1 : targetStart, &en, true);
    const CpRange target{s, en};
    if ((e = SetSelection(selection->story, 1, &target, 0, 0, kTableWholeWindow)) != kQelOk)
        return e;
    return PostShowSelection();
}

// A whole table, or the selected rows, go in one change; the caret stands where they began.
QelError DWordModelBase::DeleteTableRange(bool rows) {
    uint8_t enabled = 0;
    QelError e = IsCommandEnabled(3, &enabled);
    // A disabled command returns kQelOk and changes nothing.
    if (e != kQelOk || !enabled)
        return e;
    DLvc* lvc = GetLvc();
    if (!lvc || !selection || !storyMapper || selection->count == 0)
        return generalErrNotInitialized;
    // Selection positions count within their story, so that story has to be active before
    // ToGlobalCp converts them.
    if ((e = SetActiveStory(selection->story)) != kQelOk)
        return e;
    // Several ranges become one span from the lowest start to the highest end: 10..12 and 30..31
    // give 10..31, and the rows between them are deleted too.
    CpRange lowest = OrderedRange(selection->ranges[0]);
    for (uint32_t i = 1; i < selection->count; ++i) {
        const CpRange r = OrderedRange(selection->ranges[i]);
        lowest.start = r.start < lowest.start ? r.start : lowest.start;
        lowest.end = r.end > lowest.end ? r.end : lowest.end;
    }
    CpRange global{};
    storyMapper->ToGlobalCp(lowest.start, &global.start);
    storyMapper->ToGlobalCp(lowest.end, &global.end);
    uint32_t code = 0, level = 0, flags = 0;
    if ((e = GetTableContext(global.start, global.end, &code, &level, &flags)) != kQelOk)
        return e;
    if (level == 0)
        return kQelOk;
    CpRange target{};
    if (rows) {
        uint32_t s = 0, en = 0;
        if ((e = GetTableRowPropsAt(global.start, level, &s, &en, nullptr)) != kQelOk)
            return e;
        target.start = s;
        // The end is exclusive. With rows at 100..120 and 120..140, a selection of 105..120 looks
        // up 119 and takes only the first row. A bare caret uses its own position.
        const uint32_t last = global.end > global.start ? global.end - 1 : global.end;
        if ((e = GetTableRowPropsAt(last, level, &s, &en, nullptr)) != kQelOk)
            return e;
        target.end = en;
    } else if ((e = lvc->FindLevelRunExtent(global.start, level, kLvcNoBound, kLvcNoBound, &target.start,
                                            &target.end)) != kQelOk) {
        return e;
    }
    if (target.end <= target.start)
        return kQelOk;
    CpRange story{};
    storyMapper->ToStoryCp(target.start, &story.start, true);
    storyMapper->ToStoryCp(target.end, &story.end, true);
    if ((e = StoreSelection(1, &story, 0)) != kQelOk)
        return e;
    // Past this point the function must not return before EndPendingChange has run, or the change
    // would stay open. That is why a failed ReplaceRange is kept in e and the posting and closing
    // still follow.
    if ((e = BeginChange(kChangeKindTable, 1)) != kQelOk)
        return e;
    e = ReplaceRange(&target, &story, nullptr, pendingDataChange,
                     rows ? kTableReplaceRows : kTableReplaceWhole);
    if (e == kQelOk) {
        const CpRange caret{story.start, story.start};
        e = StoreSelection(1, &caret, 0);
    }
    pendingDataChange->changeKind = kChangeKindTable;
    const QelError posted = PostDataChange();
    const QelError ended = EndPendingChange();
    if (e != kQelOk)
        return e;
    // The error of the edit itself comes first, then that of closing the change, then that of
    // posting it.
    return ended != kQelOk ? ended : posted;
}

QelError DWordModelBase::DeleteTable() {
    return DeleteTableRange(false);
}

QelError DWordModelBase::DeleteTableRow() {
    return DeleteTableRange(true);
}

}  // namespace scribon
