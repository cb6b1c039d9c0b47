// Footnote, endnote and comment references: final CPs, data-change flags, delete messages and the
// comment bookmarks that follow the comment references.
#include "word/doc/anchors/DFndRef.h"

#include "foundation/base/ByteOrder.h"
#include "word/model/records/DFib.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/model/lists/DSttbf.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DataStream.h"

#include <cstring>
#include <new>
#include <vector>

namespace scribon {

namespace {

// The note or comment text of reference index, from the linked text plex.
QelError FndRefTextRange(DRangePlex* text, uint32_t index, uint32_t* start, uint32_t* end) {
    // A missing text plex is an error, so RemoveEntry stops before it has changed or posted
    // anything.
    if (!text) return generalErrInvalidParameter;
    // The qualified name calls DRangePlex's own GetRange, even if the plex's class overrides it.
    return text->DRangePlex::GetRange(index, start, end, nullptr);
}

} // namespace

// Names the story that a delete message refers to. Comments do not come through here:
// DAndRef::RemoveEntry names kStoryComments itself.
uint32_t DFndRef::TextStory() const {
    switch (kind) {
    case 46: case 100: return kStoryEndnotes;
    case 106: return kStoryTextBoxes;
    default: return kStoryFootnotes;
    }
}

// References can stand in any story, so the final CP is the total length of all stories plus 1,
// not the length of one story. An empty plex is left as it is.
QelError DFndRef::CompleteLoad() {
    if (count == 0 || !fib) return kQelOk;
    const uint32_t wanted = fib->GetCcpTotal() + 1;
    uint32_t finalCp = 0;
    QelError e = GetCp(count, &finalCp);
    if (e == kQelOk && finalCp != wanted) e = SetFinalCp(wanted);
    return e;
}

// Kind 106 sets one flag for the whole document; notes set a flag on the entry of the story being
// edited, 2 for endnotes and 1 for footnotes. Without a mapper the main story is assumed, and a
// story past entryCount is not recorded.
void DFndRef::MarkDataChange() {
    if (!changeFlags) return;
    if (kind == 106) {
        changeFlags->flags |= 8;
        return;
    }
    const uint32_t story = storyMapper ? storyMapper->activeStory : kStoryMain;
    if (changeFlags->entries && story < changeFlags->entryCount)
        changeFlags->entries[story].entryFlags |= (kind == 46 || kind == 100) ? 2 : 1;
}

QelError DFndRef::InsertEntry(uint32_t index, uint32_t cp, const void* element) {
    QelError e = DPointPlex::InsertEntry(index, cp, element);
    if (e == kQelOk) MarkDataChange();
    return e;
}

QelError DFndRef::RemoveEntry(uint32_t index) {
    if (index >= count) return wpdmErrIndexOutOfRange;
    uint32_t start = 0, end = 0;
    // Reference index and text index run in parallel, so the text range has to be read while this
    // reference is still in the plex.
    QelError e = FndRefTextRange(textPlex, index, &start, &end);
    if (e != kQelOk) return e;
    auto* message = new (std::nothrow) DDeleteMessage(TextStory(), start, end);
    if (!message) return wpdmErrMemoryError;
    MarkDataChange();
    // Posting gives up the sender's reference whether or not it succeeds, so message must not be
    // touched afterwards. If posting fails, the reference stays in the plex.
    e = PostDeleteMessage(listenerMap, message);
    if (e != kQelOk) return e;
    return DPointPlex::RemoveEntry(index);
}

// ---- Comment references ----

DAndRef::~DAndRef() {
    // Members that Init did not get to are still null, and deleting null does nothing, so this
    // also cleans up after an Init that ran out of memory.
    delete startPlex;
    delete endPlex;
    delete names;
    delete[] atrdBuffer;
    delete[] extraBuffer;
}

// openXml only selects another set of kinds (102, 104, 105 and the XML comment list) for the same
// four objects. When an allocation fails, what was already made stays with the object for the
// destructor.
QelError DAndRef::Init(const DataObjectContext* context, bool openXml) {
    if (!context) return generalErrInvalidParameter;
    startPlex = new (std::nothrow) DBkmk();
    endPlex = new (std::nothrow) DBkmk();
    names = new (std::nothrow) DSttbfAtnbkmk();
    atrdBuffer = new (std::nothrow) uint8_t[32]();
    extraBuffer = new (std::nothrow) uint8_t[12]();
    if (!startPlex || !endPlex || !names || !atrdBuffer || !extraBuffer) return wpdmErrMemoryError;
    QelError e = DPointPlex::Init(context, openXml ? 102 : 4);
    if (e == kQelOk) e = startPlex->Init(context, openXml ? 104 : 42);
    if (e == kQelOk) e = endPlex->Init(context, openXml ? 105 : 43);
    if (e == kQelOk) e = names->Init(context, openXml ? kListKindXmlComments : kListKindCommentBookmarks);
    // Edits move the range tables only in the main story (see OnTextInserted and OnTextDeleted).
    startPlex->shiftsWithMainStoryOnly = 1;
    endPlex->shiftsWithMainStoryOnly = 1;
    return e;
}

// evenIfEmpty lets emptied tables count as present, which callers need when only the kept final CP
// has to move. Outside the main story the answer is false, since the bookmark tables follow
// main-story text only; without a mapper the main story is assumed.
bool DAndRef::HasBookmarks(bool evenIfEmpty) const {
    if (!startPlex || !endPlex || !startPlex->window || !endPlex->window) return false;
    if (!evenIfEmpty && startPlex->count == 0) return false;
    return !storyMapper || storyMapper->activeStory == kStoryMain;
}

// The range tables close a group for every record of a step, whatever story it edits (their end of
// change is forwarded always), so undo and redo replay them in every story too: skipped in a note's
// story, that record's group would be left behind and taken in place of the main story's removals.
template <typename Call> QelError DAndRef::Forward(Call call, bool onlyWhileKept) {
    // Both windows are needed: if either table lacks one, the name list is skipped as well, so the
    // three never replay separately.
    if (onlyWhileKept && (!startPlex || !endPlex || !startPlex->window || !endPlex->window)) return kQelOk;
    DDataObject* members[3] = {startPlex, endPlex, names};
    for (DDataObject* member : members) {
        if (!member) continue;
        QelError e = call(member);
        // The first failure stops the round, so the members after it do not get the call.
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

// Unlike Forward, this goes on after a failure so that no member's files stay open; the first
// error is the one returned.
QelError DAndRef::CloseFiles(bool discard) {
    QelError first = DPointPlex::CloseFiles(discard);
    DDataObject* members[3] = {startPlex, endPlex, names};
    for (DDataObject* member : members) {
        if (!member) continue;
        QelError e = member->CloseFiles(discard);
        if (first == kQelOk) first = e;
    }
    return first;
}

QelError DAndRef::Flush() {
    QelError e = DPointPlex::Flush();
    return e != kQelOk ? e : Forward([](DDataObject* o) { return o->Flush(); }, false);
}
// Only the three bookmark members are completed. The reference plex's own final CP is not touched
// here; CompleteBookmarks sets it.
QelError DAndRef::CompleteLoad() { return Forward([](DDataObject* o) { return o->CompleteLoad(); }, false); }
QelError DAndRef::StartChange() {
    QelError e = DPointPlex::StartChange();
    return e != kQelOk ? e : Forward([](DDataObject* o) { return o->StartChange(); }, false);
}
QelError DAndRef::EndChange() {
    QelError e = DPointPlex::EndChange();
    return e != kQelOk ? e : Forward([](DDataObject* o) { return o->EndChange(); }, false);
}
QelError DAndRef::Undo() {
    QelError e = DPointPlex::Undo();
    return e != kQelOk ? e : Forward([](DDataObject* o) { return o->Undo(); }, true);
}
QelError DAndRef::Redo() {
    QelError e = DPointPlex::Redo();
    return e != kQelOk ? e : Forward([](DDataObject* o) { return o->Redo(); }, true);
}
QelError DAndRef::FlushJournal() {
    QelError e = DPointPlex::FlushJournal();
    return e != kQelOk ? e : Forward([](DDataObject* o) { return o->FlushJournal(); }, false);
}
QelError DAndRef::ClearJournal() {
    QelError e = DPointPlex::ClearJournal();
    return e != kQelOk ? e : Forward([](DDataObject* o) { return o->ClearJournal(); }, false);
}
QelError DAndRef::DiscardRedo() {
    QelError e = DPointPlex::DiscardRedo();
    return e != kQelOk ? e : Forward([](DDataObject* o) { return o->DiscardRedo(); }, false);
}
QelError DAndRef::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    QelError e = DPointPlex::OnStreamShift(position, delta, stream);
    return e != kQelOk ? e : Forward([&](DDataObject* o) { return o->OnStreamShift(position, delta, stream); }, false);
}

// Works like DFndRef::RemoveEntry but sets no data-change flag. The comment's bookmark is not
// removed here either: OnTextDeleted does that through RemoveCommentBookmark, using the Atrd it
// read beforehand.
QelError DAndRef::RemoveEntry(uint32_t index) {
    if (index >= count) return wpdmErrIndexOutOfRange;
    uint32_t start = 0, end = 0;
    QelError e = FndRefTextRange(textPlex, index, &start, &end);
    if (e != kQelOk) return e;
    auto* message = new (std::nothrow) DDeleteMessage(kStoryComments, start, end);
    if (!message) return wpdmErrMemoryError;
    e = PostDeleteMessage(listenerMap, message);
    if (e != kQelOk) return e;
    return DPointPlex::RemoveEntry(index);
}

QelError DAndRef::OnTextInserted(uint32_t cp, uint32_t length) {
    QelError e = DPointPlex::OnTextInserted(cp, length);
    if (e != kQelOk || !HasBookmarks(true)) return e;
    // Emptied tables keep their form, whose final CP moves with the text as undo and redo move it.
    if (startPlex->count == 0) {
        e = startPlex->ShiftKeptFinalCp(int32_t(length));
        return e == kQelOk ? endPlex->ShiftKeptFinalCp(int32_t(length)) : e;
    }
    // Has to come before the shift, while the start CPs are still those from before the insertion.
    e = startPlex->RecordClampAtPosition(cp);
    if (e == kQelOk) e = startPlex->OnTextInserted(cp, length);
    if (e == kQelOk) e = endPlex->OnTextInserted(cp, length);
    return e;
}

// Removes the references in [start, end) with their comments and bookmarks, then moves what
// follows. With references at 5, 12, 15 and 30 and [10, 20) deleted, the ones at 15 and 12 go, the
// walk stops at 5, and the last moves from 30 to 20.
QelError DAndRef::OnTextDeleted(uint32_t start, uint32_t end) {
    if (end <= start) return kQelOk;
    QelError e = kQelOk;
    if (count != 0) {
        bool exists = false;
        uint32_t found = 0;
        e = FindLastEntryBefore(end, &exists, &found);
        if (e != kQelOk) return e;
        // Signed, so that -1 can mean that no reference lies before end; the shift below then
        // starts at entry 0. Walking downwards keeps the indices still to be visited valid after
        // each removal.
        int64_t i = exists ? int64_t(found) : -1;
        while (i >= 0) {
            uint32_t cp = 0;
            Atrd atrd{};
            e = GetEntry(uint32_t(i), &cp, &atrd);
            if (e != kQelOk) return e;
            if (cp < start) break;
            e = RemoveEntry(uint32_t(i));
            if (e == kQelOk) e = JournalEntryRemoved(uint32_t(i), cp, &atrd);
            // The bookmark goes while its tables still hold the CPs from before the deletion,
            // because the journal records those CPs; the tables are moved only in the loop further
            // down.
            if (e == kQelOk && HasBookmarks(false)) e = RemoveCommentBookmark(atrd);
            if (e != kQelOk) return e;
            --i;
        }
        // When no reference is left, the plex is cleared, but the final CP of its kept form still
        // has to follow the text, hence the separate shift.
        e = count != 0 ? ShiftEntriesFrom(uint32_t(i + 1), -int32_t(end - start)) : Clear();
        if (e == kQelOk && count == 0) e = ShiftKeptFinalCp(-int32_t(end - start));
        if (e != kQelOk) return e;
    } else {
        e = ShiftKeptFinalCp(-int32_t(end - start));
        if (e != kQelOk) return e;
    }
    if (!HasBookmarks(true)) return kQelOk;
    for (DBkmk* plex : {startPlex, endPlex}) {
        if (plex->count == 0) {
            e = plex->ShiftKeptFinalCp(-int32_t(end - start));
            if (e != kQelOk) return e;
            continue;
        }
        bool exists = false;
        uint32_t index = 0;
        // The collapse works on the CPs from before the deletion, so it comes first; only then do
        // entries from end on move back. After deleting [10, 20), a bookmark end at 25 stands at
        // 15.
        e = plex->CollapseRange(start, end);
        if (e == kQelOk) e = plex->FindFirstEntryAtOrAfter(end, &exists, &index);
        if (e == kQelOk && exists) e = plex->ShiftEntriesFrom(index, -int32_t(end - start));
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

// Entry i of the name list belongs to start i, and that start's endIndex leads to the end. A tag
// of -1 means the comment has no bookmark; a tag that is not in the list is also no error.
QelError DAndRef::RemoveCommentBookmark(const Atrd& atrd) {
    if (atrd.bookmarkTag == -1 || !names) return kQelOk;
    uint32_t i = 0;
    bool found = false;
    for (; i < names->GetCount(); ++i) {
        CommentBookmarkData data{};
        QelError e = names->ReadCommentBookmarkData(i, &data);
        if (e != kQelOk) return e;
        if (int32_t(data.tag) == atrd.bookmarkTag) {
            found = true;
            break;
        }
    }
    if (!found || i >= startPlex->count) return kQelOk;
    uint32_t s = 0, x = 0;
    BkmkStartData data{};
    QelError e = startPlex->GetEntry(i, &s, &data);
    if (e != kQelOk) return e;
    // Checked before any table is changed, so a broken link in the document leaves all three as
    // they were.
    if (data.endIndex < 0 || uint32_t(data.endIndex) >= endPlex->count) return wordErrNotWordDocument;
    const uint32_t j = uint32_t(data.endIndex);
    e = endPlex->GetEntry(j, &x, nullptr);
    // Starts that point past end j must follow it down by one. If end 1 goes, links to 2 and 3
    // become 1 and 2.
    if (e == kQelOk) e = startPlex->RenumberEndIndices(j + 1, true);
    // Read again after the renumbering, so that the journal gets the entry as it stands when it is
    // removed.
    if (e == kQelOk) e = startPlex->GetEntry(i, nullptr, &data);
    if (e == kQelOk) e = startPlex->RemoveEntry(i);
    if (e == kQelOk) e = startPlex->JournalEntryRemoved(i, s, &data);
    if (e == kQelOk) startPlex->DropClampIndex(i);
    if (e == kQelOk) e = endPlex->RemoveEntry(j);
    if (e == kQelOk) e = endPlex->JournalEntryRemoved(j, x, nullptr);
    if (e == kQelOk) endPlex->DropClampIndex(j);
    if (e == kQelOk) e = names->RemoveString(i, true);
    // Starts, ends and names are emptied together once the last bookmark has gone.
    if (e == kQelOk && startPlex->count == 0) {
        e = startPlex->Clear();
        if (e == kQelOk) e = endPlex->Clear();
        if (e == kQelOk) e = names->Clear();
    }
    return e;
}

// Appends an open bookmark: a start without an end, plus its entry in the name list. At
// kBkmkMaxCount nothing is added and the result is still kQelOk, so only startPlex->count shows
// whether a start was made.
QelError DAndRef::AddBookmarkStart(uint32_t cp) {
    if (!startPlex || !names) return generalErrInvalidParameter;
    if (startPlex->count >= kBkmkMaxCount) return kQelOk;
    QelError e = kQelOk;
    if (names->GetCount() == 0 && names->window && names->window->length == 0) e = names->CreateEmpty(true);
    if (e != kQelOk) return e;
    // An endIndex of -1 marks the bookmark as open until AddBookmarkEnd links it.
    const BkmkStartData data{-1, 0};
    // One entry needs two CPs, its own and a closing one. cp + 1 is provisional; CompleteBookmarks
    // puts in the real final CP.
    const uint32_t cps[2] = {cp, cp + 1};
    e = startPlex->AppendEntries(1, cps, &data);
    if (e != kQelOk) return e;
    const uint32_t n = names->GetCount();
    // The values written below take 2 + 4 + 2 = 8 bytes, so the buffer is never shorter than that;
    // if extraSize is larger, the rest stays zero.
    std::vector<uint8_t> extra(names->extraSize > 8 ? names->extraSize : 8, 0);
    WriteU16LE(extra.data(), 1);
    WriteU32LE(extra.data() + 2, n);
    WriteU16LE(extra.data() + 6, 0x00FF);
    e = names->InsertString(n, uint32_t(extra.size()), extra.data(), false);
    // Takes the start back so that starts and names keep the same count; the caller gets the
    // insertion's error, not that of the removal.
    if (e != kQelOk) (void)startPlex->RemoveEntry(startPlex->count - 1);
    return e;
}

QelError DAndRef::AddBookmarkEnd(uint32_t cp, uint32_t startIndex) {
    if (!startPlex) return generalErrInvalidParameter;
    if (startIndex >= startPlex->count) return wpdmErrIndexOutOfRange;
    BkmkStartData data{};
    QelError e = startPlex->GetEntry(startIndex, nullptr, &data);
    if (e != kQelOk) return e;
    // A start that already has its end is refused rather than linked twice.
    if (data.endIndex != -1) return generalErrInvalidParameter;
    const uint32_t cps[2] = {cp, cp + 1};
    e = endPlex->AppendEntries(1, cps, nullptr);
    if (e != kQelOk) return e;
    // Ends are numbered in the order they are added, not in the order of their starts. If start 1
    // is closed before start 0, start 1 gets end 0 and start 0 gets end 1.
    data.endIndex = int16_t(endPlex->count - 1);
    return startPlex->SetEntry(startIndex, nullptr, &data);
}

// To be called once the starts and ends have been added: it replaces their provisional final CPs
// and then drops the starts that never got an end.
QelError DAndRef::CompleteBookmarks(uint32_t finalCp) {
    QelError e = SetFinalCp(finalCp);
    if (e == kQelOk && startPlex) e = startPlex->SetFinalCp(finalCp);
    if (e == kQelOk && endPlex) e = endPlex->SetFinalCp(finalCp);
    uint32_t i = 0;
    while (e == kQelOk && startPlex && i < startPlex->count) {
        BkmkStartData data{};
        e = startPlex->GetEntry(i, nullptr, &data);
        // A failed read also takes this branch; the loop condition then ends the loop and the
        // error is returned.
        if (e != kQelOk || data.endIndex != -1) {
            ++i;
            continue;
        }
        // i stays put, because the next start moves into this place. An open start owns no end, so
        // no endIndex needs renumbering, but its name must go too or the later names would belong
        // to the wrong starts.
        e = startPlex->RemoveEntry(i);
        if (e == kQelOk) e = names->RemoveString(i, false);
    }
    return e;
}

}  // namespace scribon
