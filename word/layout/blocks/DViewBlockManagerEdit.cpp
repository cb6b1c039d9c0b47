// The block manager following edits (touched children, rebuilds, moving the blocks below an edited one),
// bringing the selection into view, caret moves across children and pen routing.
#include "word/layout/blocks/DViewBlockManager.h"

#include "word/layout/DCanvasManager.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/blocks/DTextBlock.h"
#include "word/model/messages/DDataChangeMessage.h"

#include <algorithm>
#include <cstdlib>

namespace scribon {

namespace {

// Carries one text edit through a manager's laid-out children. OnTextChanged finds the children
// the edit touches, moves the positions of those after them, then lets a single child absorb the
// edit or replaces the touched range. When the height changes, ShiftBlocks copies the pixels below
// at once but only records the move in the shared shift record. ApplyShift later moves the
// rectangles by that record, and FinishShift trims or refills the bottom edge. The order matters:
// touched children keep their old positions until they handle the edit or are replaced.
int32_t EditManagerSaturate(int64_t v) {
    // Stops one short of kBlockUnknown on both sides, so a huge computed distance is never read as
    // the unknown marker. Passing the marker itself would turn it into an ordinary number, so
    // callers test for it first.
    return int32_t(std::clamp<int64_t>(v, -int64_t(kBlockUnknown - 1), int64_t(kBlockUnknown - 1)));
}

// Compares addresses without reading through child. A block that is not in the list gives
// kQelUnknown, which ApplyShift takes to mean that every child moves.
uint32_t EditManagerIndexOf(const DViewBlockArray& array, const DViewBlock* child) {
    for (uint32_t i = 0; i < array.count; ++i)
        if (array.items[i] == child) return i;
    return kQelUnknown;
}

} // namespace

QelError DViewBlockManager::SetSingleSelection(const CpRange& range, uint32_t reason) {
    ISelectionChanger* changer = environment->selectionChanger;
    if (!changer) return wordViewErrIndexOutOfRange;
    return changer->SetSelection(story, 1, &range, reason, kQelUnknown, kQelUnknown);
}

// ---- following an edit -----------------------------------------------------------------------------------

QelError DViewBlockManager::OnTextChanged(const DDataChangeEntry* change) {
    if (!change) return wordViewErrIndexOutOfRange;
    // The engine keeps its last line by its start, which the edit may have changed.
    environment->renderEngine->InvalidateLine();
    const int32_t delta = change->lengthChange;
    const uint32_t changeStart = uint32_t(std::max(change->oldStart, 0));
    // An edit that begins before this manager is treated as a plain move of its positions: no
    // child is searched for or laid out again.
    if (changeStart < start) return ShiftPositions(delta);
    // Computed in 64 bits because delta is signed and the positions are not. With start 100, end
    // 110 and delta -10 the new length is 0, so the children go and end falls back to start
    // instead of passing below it.
    if (int64_t(delta) + end - start <= 0) {
        children.DeleteAll();
        ClearStaged();
        end = start;
        height = kBlockUnknown;
        return kQelOk;
    }
    uint32_t first = kQelUnknown, last = kQelUnknown;
    bool startsBefore = false, endsBefore = false, single = false;
    if (QelError e = FindChangedChildren(change, &first, &last, &startsBefore, &endsBefore, &single)) return e;
    // Must follow the search above, which compares the edit's old positions with children that
    // still hold old positions.
    if (QelError e = ApplyLengthChange(delta, last, endsBefore)) return e;
    QelError e = kQelOk;
    // A change wholly below the laid-out children, or above them while positions are tracked by
    // character, leaves every child as it is.
    const bool nothing = first == kQelUnknown && last == kQelUnknown && startsBefore == endsBefore &&
                         (screen.contentY == kBlockUnknown || !startsBefore);
    if (!nothing) {
        int32_t restore = kBlockUnknown;
        bool rebuild = true;
        // Only an edit held by one child is offered to that child. If it reports success, its
        // siblings are not rebuilt; the errors handled below fall back to a rebuild.
        if (single && first != kQelUnknown) {
            DViewBlock* child = children.items[first];
            // A child that is a manager itself (a table, its rows, their cells) learns what kind of edit
            // it follows, or a paragraph split inside a cell would pass for a plain edit.
            if (auto* manager = dynamic_cast<DViewBlockManager*>(child))
                manager->changeKind = changeKind;
            e = child->OnTextChanged(change);
            if (e == kQelOk) {
                rebuild = false;
            } else if (e == wordViewErrBlockEndsAbove) {
                // The same subtraction gives the following child's contentY in
                // RebuildChangedRange: contentY 30 and height 50 give -20. A known restore makes
                // the rebuild remove the child and skip its layout loop; if any of the values is
                // unknown, the ordinary rebuild runs.
                if (screen.contentY != kBlockUnknown && child->screen.contentY != kBlockUnknown &&
                    child->GetKnownHeight() != kBlockUnknown)
                    restore = EditManagerSaturate(int64_t(child->screen.contentY) - child->GetKnownHeight());
                e = kQelOk;
            } else if (e == wordViewErrRebuildBlock || e == generalErrNotImplemented) {
                // Clearing the error hands the edit to the rebuild. Any other error returns to the
                // caller with end and the later children's positions already changed.
                e = kQelOk;
            } else {
                return e;
            }
        }
        if (rebuild) {
            // The child may have shifted positions of its own before asking for the rebuild.
            if (shift.pending) shift = BlockShiftRecord{};
            e = RebuildChangedRange(change, first, last, endsBefore, restore);
        }
    }
    if (e == kQelOk) e = UpdateTopPosition();
    // Runs even when an earlier step failed, because ShiftBlocks has already moved the pixels and
    // the rectangles have to catch up. The earlier error is still the one returned.
    if (shift.pending) {
        const QelError applied = ApplyShift();
        return e ? e : applied;
    }
    // Needed only when no shift was pending, as FinishShift does the same at the end of the other
    // path.
    if (e == kQelOk && children.count > 0) RecomputeKnownHeight();
    return e;
}

// Reports old child indexes. An index left at kQelUnknown means that end of the edit lies outside
// the laid-out children, and the matching before flag then tells above from below.
QelError DViewBlockManager::FindChangedChildren(const DDataChangeEntry* change, uint32_t* firstOut, uint32_t* lastOut,
                                                bool* startsBeforeOut, bool* endsBeforeOut, bool* singleOut) {
    if (!change || !firstOut || !lastOut || !startsBeforeOut || !endsBeforeOut || !singleOut)
        return wordViewErrIndexOutOfRange;
    *firstOut = *lastOut = kQelUnknown;
    *startsBeforeOut = *endsBeforeOut = *singleOut = false;
    const uint32_t changeStart = uint32_t(std::max(change->oldStart, 0));
    const uint32_t changeEnd = uint32_t(std::max(change->oldEnd, change->oldStart));
    const int32_t lowest = change->extraStart, highest = change->extraEnd;
    // With no children, firstStart is end, so a position inside the manager counts as before them.
    const uint32_t firstStart = children.count ? children.First()->start : end;
    // changeEnd is exclusive, so the character just after the replaced text counts as touched too:
    // replacing 10 to 12 gives 12. The cap at end - 1 keeps the position inside the manager.
    const uint32_t lastPosition = std::min(changeEnd, end > 0 ? end - 1 : 0);
    uint32_t index = kQelUnknown;
    if (ChildAt(lastPosition, &index)) *lastOut = index;
    else if (lastPosition < firstStart) *endsBeforeOut = true;
    uint32_t firstPosition = changeStart;
    // Steps back one character when the two extra values differ past the start, or when text is
    // added at the very end, where no child holds the position: end 50 and a change at 50 look up
    // 49.
    if ((changeStart > start && lowest != highest) || changeStart == end) firstPosition = changeStart - 1;
    if (ChildAt(firstPosition, &index)) {
        *firstOut = index;
        // An edit that runs past its first child also takes in the child before. With children
        // 0-10, 10-20 and 20-30, a change from 15 to 25 starts in child 1 and the rebuild begins
        // at child 0.
        if (children.items[index]->end <= lastPosition && index > 0 && *lastOut != index) *firstOut = index - 1;
    } else if (firstPosition < firstStart) {
        *startsBeforeOut = true;
    }
    if (*firstOut != kQelUnknown && *firstOut == *lastOut) {
        DViewBlock* child = children.items[*firstOut];
        // Paragraph and table edits never count as single, so the range is rebuilt by this
        // manager. If such an edit begins exactly at the child's start, the child before it is
        // replaced as well.
        const bool structural = changeKind == kChangeKindParagraphs || changeKind == kChangeKindTables;
        // When the lowest value equals this manager's own level, the child may absorb the edit
        // only if both values equal the child's level. Any other lowest value passes.
        const bool levelsAllow = lowest != level || (lowest == child->level && highest == child->level);
        if (levelsAllow && !structural) {
            *singleOut = true;
        } else if (*firstOut > 0 && (!structural || changeStart == child->start)) {
            *firstOut -= 1;
        }
    }
    // Setting last to 0 also makes ApplyLengthChange begin at child 1. Child 0 keeps its old end,
    // to which GetRebuildEnd adds the length change itself. While contentY is unknown the flags
    // stay as they are, and the children are merely moved.
    if (*firstOut == kQelUnknown && *lastOut == kQelUnknown && children.count > 0) {
        if (*startsBeforeOut && *endsBeforeOut) {
            // Wholly above: the first laid-out child closes the rebuild.
            if (screen.contentY != kBlockUnknown) {
                *lastOut = 0;
                *endsBeforeOut = false;
            }
        }
    }
    return kQelOk;
}

QelError DViewBlockManager::ApplyLengthChange(int32_t delta, uint32_t lastTouched, bool endsBefore) {
    end = uint32_t(int64_t(end) + delta);
    height = kBlockUnknown;
    ClearStaged();
    // Keeps the top position inside the shortened range: with start 0 and end cut from 40 to 30, a
    // top position of 35 becomes 29, with no offset into it.
    if (screen.topPosition != kQelUnknown && screen.topPosition >= end) {
        screen.topPosition = buffer.topPosition = end > start ? end - 1 : start;
        screen.topOffset = buffer.topOffset = 0;
    }
    // By default nothing moves, which suits a change below the children. With last touched child 2
    // of 5, children 3 and 4 move; a change wholly above moves them all.
    uint32_t from = children.count;
    if (lastTouched != kQelUnknown) from = lastTouched + 1;
    else if (endsBefore) from = 0;
    for (uint32_t i = from; i < children.count; ++i)
        if (QelError e = children.items[i]->ShiftPositions(delta)) return e;
    return kQelOk;
}

QelError DViewBlockManager::GetRebuildStart(const DDataChangeEntry* change, uint32_t first, uint32_t* positionOut,
                                            int32_t* offsetOut, int32_t* yOut) {
    const uint32_t changeStart = uint32_t(std::max(change->oldStart, 0));
    // end already holds the new length here, so the clamp gives a position that exists after the
    // edit.
    if (first == kQelUnknown) {
        *positionOut = std::clamp(changeStart, start, end > start ? end - 1 : start);
        *offsetOut = 0;
        *yOut = screen.top;
        return kQelOk;
    }
    DViewBlock* child = children.items[first];
    uint32_t top = kQelUnknown;
    int32_t offset = 0;
    if (QelError e = child->GetTopPosition(&top, &offset)) return e;
    // Text before the change keeps its positions, so a top before changeStart can be reused.
    // Otherwise layout restarts one character before the change, or at the child's start if that
    // is not earlier: child start 5, change at 12 and top 12 give 11.
    if (top == kQelUnknown || top >= changeStart) {
        top = child->start < changeStart ? changeStart - 1 : child->start;
        offset = 0;
    }
    *positionOut = top;
    *offsetOut = offset == kBlockUnknown ? 0 : offset;
    *yOut = child->screen.top;
    return kQelOk;
}

// Returns the contentY for the first rebuilt child, or unknown when this manager has none. Without
// a first child it measures what comes before position with temporary children: contentY 100 and
// two blocks of 30 and 20 above give 50.
QelError DViewBlockManager::GetRebuildContentY(uint32_t first, uint32_t position, int32_t* contentYOut) {
    *contentYOut = kBlockUnknown;
    if (screen.contentY == kBlockUnknown) return kQelOk;
    if (first != kQelUnknown) {
        *contentYOut = children.items[first]->screen.contentY;
        return kQelOk;
    }
    int64_t y = screen.contentY;
    uint32_t p = start;
    while (p < position) {
        DViewBlock* child = nullptr;
        if (QelError e = CreateChildAt(&child, p)) return e;
        int32_t h = 0;
        const bool whole = child->end <= position;
        QelError e = whole ? child->GetHeight(&h) : kQelOk;
        // The end is read before the child is deleted, and the error is checked only after, so a
        // failed measurement frees the child too. The walk relies on each created child ending
        // beyond p.
        p = child->end;
        DeleteChild(child);
        if (e) return e;
        if (!whole) break;
        y -= h;
    }
    *contentYOut = EditManagerSaturate(y);
    return kQelOk;
}

QelError DViewBlockManager::GetRebuildEnd(const DDataChangeEntry* change, uint32_t last, bool endsBefore,
                                          uint32_t* endOut, int32_t* bottomOut) {
    if (last == kQelUnknown) {
        if (!endsBefore || children.count == 0) {
            // Covers at least one character even for a pure deletion: newStart 10 and newEnd 10
            // give 11, unless end is lower.
            const uint32_t newEnd = uint32_t(std::max(change->newEnd, change->newStart));
            *endOut = endsBefore ? end : std::min(std::max(newEnd, uint32_t(std::max(change->newStart, 0)) + 1), end);
            *bottomOut = Bottom();
        } else {
            *endOut = children.First()->end;
            *bottomOut = children.First()->screen.top + children.First()->screen.height;
        }
        return kQelOk;
    }
    // The touched child still has its old end, so the length change is added here: 40 with 3
    // characters inserted gives 43. Its old screen bottom tells the rebuild how much height is
    // being replaced.
    DViewBlock* child = children.items[last];
    *endOut = uint32_t(std::clamp<int64_t>(int64_t(child->end) + change->lengthChange, start, end));
    *bottomOut = child->screen.top + child->screen.height;
    return kQelOk;
}

QelError DViewBlockManager::GetRebuildExtent(const DDataChangeEntry* change, uint32_t first, uint32_t last,
                                             bool endsBefore, uint32_t* positionOut, int32_t* offsetOut, int32_t* yOut,
                                             int32_t* contentYOut, uint32_t* endOut, int32_t* bottomOut) {
    if (QelError e = GetRebuildStart(change, first, positionOut, offsetOut, yOut)) return e;
    if (QelError e = GetRebuildContentY(first, *positionOut, contentYOut)) return e;
    return GetRebuildEnd(change, last, endsBefore, endOut, bottomOut);
}

QelError DViewBlockManager::RemoveChildrenBetween(uint32_t first, uint32_t last, uint32_t* indexOut) {
    *indexOut = 0;
    if (children.count == 0) return kQelOk;
    const uint32_t from = first == kQelUnknown ? 0 : first;
    const uint32_t to = last == kQelUnknown ? children.count - 1 : std::min(last, children.count - 1);
    // Deletes from the back so that lower indexes stay valid: first 1 and last 3 remove 3, 2, 1
    // and leave 1 as the place to insert. An unknown bound reaches to that end of the list.
    for (uint32_t i = to + 1; i-- > from;)
        if (QelError e = children.DeleteAt(i)) return e;
    *indexOut = from;
    return kQelOk;
}

// Replaces the touched children. y is where the next new child goes and bottom is the old lower
// edge of the replaced area. New children fill up to bottom first; growth past it pushes the later
// blocks down, and a remaining gap is closed by moving them up.
QelError DViewBlockManager::RebuildChangedRange(const DDataChangeEntry* change, uint32_t first, uint32_t last,
                                                bool endsBefore, int32_t restore) {
    if (!change) return wordViewErrIndexOutOfRange;
    uint32_t position = 0, stop = 0;
    int32_t offset = 0, y = 0, contentY = kBlockUnknown, bottom = 0;
    if (QelError e = GetRebuildExtent(change, first, last, endsBefore, &position, &offset, &y, &contentY, &stop, &bottom))
        return e;
    uint32_t index = 0;
    const bool whollyBefore = last == kQelUnknown && endsBefore;
    if (!whollyBefore) {
        if (QelError e = RemoveChildrenBetween(first, last, &index)) return e;
    }
    // Widens an empty range by one character, so that the loop lays out at least one child when
    // none is left.
    if (position == stop && stop < end && children.count == 0) ++stop;
    const uint32_t firstIndex = index;
    int64_t remaining = contentY;
    bool firstChild = true;
    QelError e = kQelOk;
    while (position < stop && restore == kBlockUnknown) {
        DViewBlock* child = nullptr;
        if ((e = CreateChildAt(&child, position)) != kQelOk) break;
        // Until InsertAt succeeds the child belongs to this loop and is freed with DeleteChild.
        // Afterwards it is removed through the list.
        if ((e = children.InsertAt(index, child)) != kQelOk) {
            DeleteChild(child);
            break;
        }
        // Without a contentY children are placed by character, and only the first may begin
        // partway in; later ones begin at their own start.
        if (contentY == kBlockUnknown) {
            e = PlaceChild(child, y, kBlockUnknown, firstChild ? position : child->start, firstChild ? offset : 0);
        } else {
            e = PlaceChild(child, y, EditManagerSaturate(remaining), kQelUnknown, kBlockUnknown);
        }
        firstChild = false;
        if (e) {
            (void)children.DeleteAt(index);
            break;
        }
        if (contentY != kBlockUnknown) {
            int32_t h = child->GetKnownHeight();
            if (h == kBlockUnknown && (e = child->GetHeight(&h)) != kQelOk) break;
            // Each child uses up its height of the distance, never below 0: from 30, a child 50
            // high leaves 0 for the next.
            remaining = std::max<int64_t>(remaining - h, 0);
        }
        // Down to the old bottom first, then further when the pane has room below.
        if (bottom > y) {
            // Resize reports in got what the child really took. With y 60 and bottom 100 it is
            // offered 40; if it takes 25, the next child starts at 85.
            int32_t got = bottom - y;
            const int32_t want = got;
            if ((e = child->Resize(kEdgeBottom, &got, want)) != kQelOk) break;
            y += got;
        }
        if (y >= bottom) {
            int32_t room = 0;
            if ((e = GetShiftOffset(bottom, &room)) != kQelOk) break;
            int32_t more = 0;
            if (room > 0 && (e = child->Scroll(2, 1, room, &more, nullptr)) != kQelOk) break;
            if (room > 0 && more >= 1) {
                // The blocks below must be copied away before this child grows, or it would draw
                // over pixels that still have to move.
                if ((e = ShiftBlocks(bottom, room, more, child)) != kQelOk) break;
                bottom = EditManagerSaturate(int64_t(bottom) + more);
                int32_t got = more;
                if ((e = child->Resize(kEdgeBottom, &got, more)) != kQelOk) break;
                y += got;
            }
        }
        position = child->end;
        // A child that got no height is dropped and index stays put, so the next one takes its
        // slot. position was read first, as the child may be gone after this.
        if (child->screen.height <= 0) (void)children.DeleteAt(index);
        else ++index;
        if (y >= bottom && position < stop) {
            int32_t room = 0;
            if ((e = GetShiftOffset(bottom, &room)) != kQelOk) break;
            if (room <= 0) {
                // The pane is full: what followed now lies below it.
                while (children.count > index) (void)children.DeleteLast();
                break;
            }
        }
    }
    if (e) return e;
    if (restore != kBlockUnknown && screen.contentY != kBlockUnknown) {
        height = EditManagerSaturate(restore);
        if ((e = OnLayoutCompleted()) != kQelOk) return e;
    }
    if (y < bottom) {
        int32_t room = 0;
        if ((e = GetShiftOffset(bottom, &room)) != kQelOk) return e;
        // Names the block below which children move up. With none above, this manager stands in;
        // ApplyShift does not look it up in the list and moves children from index 0.
        DViewBlock* anchor = index > 0 ? children.items[index - 1] : static_cast<DViewBlock*>(this);
        if (index == firstIndex && firstIndex > 0) anchor = children.items[firstIndex - 1];
        if ((e = ShiftBlocks(bottom, room, y - bottom, anchor)) != kQelOk) return e;
    }
    return kQelOk;
}

// ---- moving the blocks below -------------------------------------------------------------------------------

QelError DViewBlockManager::GetShiftOffset(int32_t y, int32_t* roomOut) {
    if (!roomOut) return wordViewErrIndexOutOfRange;
    // The shifter, when there is one, decides how far blocks may move below y. Otherwise it is the
    // distance to this manager's own bottom: bottom 300 and y 260 leave 40.
    if (shifter) return shifter->GetShiftOffset(y, roomOut);
    *roomOut = EditManagerSaturate(int64_t(Bottom()) - y);
    return kQelOk;
}

QelError DViewBlockManager::ShiftBlocks(int32_t y, int32_t room, int32_t delta, DViewBlock* child) {
    // Adds growth that earlier calls recorded but ApplyShift has not yet put into the rectangle.
    const int64_t visibleBottom = int64_t(screen.top) + screen.height + shift.bottomGrowth;
    const int64_t bandEnd = std::min<int64_t>(visibleBottom, int64_t(y) + room);
    // The blank space under the last child. Once a shift is pending the children's rectangles are
    // out of date, so the recorded remainder is used instead.
    int64_t free = shift.pending ? shift.roomLeft
                                 : bandEnd - std::max<int64_t>(y, children.count ? ChildrenBottom() : y);
    int64_t band = bandEnd - y;
    int64_t missing = 0;
    // With the pane at 0-300, children ending at 280, y 100, room 400 and delta 50, free is 20.
    // The shifter is asked to move its blocks at 300 down by the missing 30, before pixels are
    // copied into that space.
    if (free < delta && shifter && bandEnd - y < room) {
        const int32_t parentRoom = EditManagerSaturate(int64_t(room) - (bandEnd - y));
        if (QelError e = shifter->ShiftBlocks(EditManagerSaturate(bandEnd), parentRoom,
                                              EditManagerSaturate(int64_t(delta) - free), this))
            return e;
        band = std::min<int64_t>(room, bandEnd - y + delta - free);
        missing = int64_t(delta) - free;
    }
    // Rows pushed out of the band by a downward move are not copied. In the example above the band
    // is 230, so 180 rows go from 100 to 150. An upward move copies the whole band.
    const int64_t moved = band - (delta > 0 ? delta : 0);
    DCanvasManager* canvas = environment->canvasManager;
    if (moved > 0 && delta != 0) {
        const int32_t h = EditManagerSaturate(moved);
        if (buffer.width > 0) {
            // Translates the screen row into the buffer's own origin: buffer top 0, screen top 40
            // and y 100 give 60.
            const int32_t by = EditManagerSaturate(int64_t(buffer.top) + y - screen.top);
            const CanvasRect r{buffer.left, by, buffer.width, h};
            const CanvasPoint to{buffer.left, EditManagerSaturate(int64_t(by) + delta)};
            if (QelError e = canvas->CopyArea(kTargetOffscreen, kTargetOffscreen, &r, &to)) return e;
        }
        if (screen.width > 0) {
            const CanvasRect r{screen.left, y, screen.width, h};
            const CanvasPoint to{screen.left, EditManagerSaturate(int64_t(y) + delta)};
            if (QelError e = canvas->CopyArea(kTargetScreen, kTargetScreen, &r, &to)) return e;
        }
    }
    // Without a child the pixels move but nothing is recorded, so ApplyShift will leave the
    // rectangles alone.
    if (child) {
        const int64_t previous = shift.pending ? shift.restore : 0;
        int64_t restore = std::max<int64_t>(0, previous + std::min<int64_t>(0, int64_t(y) + room - visibleBottom) -
                                                   std::max<int64_t>(0, -int64_t(room)) - delta) +
                          std::max<int64_t>(0, visibleBottom + missing - (int64_t(y) + room));
        RecordShift(y, room, delta, EditManagerSaturate(std::max<int64_t>(0, free - delta)),
                    EditManagerSaturate(missing), EditManagerSaturate(restore), child);
    }
    return kQelOk;
}

void DViewBlockManager::RecordShift(int32_t y, int32_t room, int32_t delta, int32_t roomLeft, int32_t missing,
                                    int32_t restore, DViewBlock* child) {
    shift.child = child;
    // delta and bottomGrowth add up over several calls before one ApplyShift, so moves of 12 and 8
    // are applied as 20. The other fields keep only the latest call's values.
    shift.delta = EditManagerSaturate(int64_t(shift.delta) + delta);
    shift.restore = restore;
    shift.endY = EditManagerSaturate(int64_t(y) + room);
    shift.roomLeft = roomLeft;
    shift.bottomGrowth = EditManagerSaturate(int64_t(shift.bottomGrowth) + missing);
    shift.pending = true;
}

QelError DViewBlockManager::ApplyShift() {
    if (!shift.pending) return kQelOk;
    const BlockShiftRecord record = shift;
    const uint32_t at = record.child == this ? kQelUnknown : EditManagerIndexOf(children, record.child);
    const uint32_t from = at == kQelUnknown ? 0 : at + 1;
    QelError e = kQelOk;
    for (uint32_t i = from; i < children.count && e == kQelOk && record.delta != 0; ++i) {
        e = children.items[i]->OffsetRect(1, 1, record.delta);
        if (e == kQelOk) e = children.items[i]->OffsetRect(0, 1, record.delta);
    }
    if (e == kQelOk && record.bottomGrowth != 0) {
        MoveOwnEdge(kEdgeBottom, record.bottomGrowth);
        AdjustPlacementEdge(1, kEdgeBottom, record.bottomGrowth);
    }
    // Cleared even after an error, and before FinishShift, so that its resizing does not start
    // with an old shift pending. The loop above works from the copy.
    shift = BlockShiftRecord{};
    if (e == kQelOk) e = FinishShift();
    return e;
}

QelError DViewBlockManager::FinishShift() {
    // Children pushed past the bottom edge are cut back to it; those wholly below it go.
    while (children.count > 0 && ChildrenBottom() > Bottom()) {
        DViewBlock* last = children.Last();
        // With the bottom at 300, a last child at 310 is deleted, while one at 280-330 is cut by
        // 30. The only remaining child is never deleted here.
        if (last->screen.top >= Bottom() && children.count > 1) {
            (void)children.DeleteLast();
            continue;
        }
        const int32_t over = ChildrenBottom() - Bottom();
        int32_t cut = -over;
        if (QelError e = last->Resize(kEdgeBottom, &cut, -over)) return e;
        if (last->screen.height <= 0 && children.count > 1) (void)children.DeleteLast();
        // A child that cannot shrink would otherwise keep this loop going forever.
        if (cut == 0) break;
    }
    // Room uncovered at the bottom is filled from what follows, or erased when the content has ended.
    const int32_t uncovered = Bottom() - ChildrenBottom();
    if (uncovered > 0) {
        // Pulls the manager's own edge up to the children first, so that growing it back lays out
        // the uncovered part: bottom 300 and children ending at 270 give an edge at 270, then
        // growth by 30.
        MoveOwnEdge(kEdgeBottom, -uncovered);
        AdjustPlacementEdge(1, kEdgeBottom, -uncovered);
        if (QelError e = GrowBottomBy(uncovered)) return e;
    }
    if (children.count > 0) RecomputeKnownHeight();
    return kQelOk;
}

QelError DViewBlockManager::GrowBottomBy(int32_t pixels) {
    if (pixels == 0) return kQelOk;
    int32_t grown = pixels;
    if (QelError e = Resize(kEdgeBottom, &grown, pixels)) return e;
    if (pixels > 0 && grown < pixels) {
        // What Resize could not fill is still added to the edge: 30 wanted and 12 grown leave 18.
        // A negative result counts as 0, so the shortfall never exceeds the request.
        const int32_t shortfall = pixels - std::max(grown, 0);
        if (QelError e = AdjustEdge(kEdgeBottom, shortfall)) return e;
        return ExtendBottom(shortfall);
    }
    return kQelOk;
}

}  // namespace scribon
