// The bookmark manager: adds, renames and deletes bookmarks as one unit of starts, ends and names, and
// removes or collapses bookmarks when their text is deleted.
#include "word/model/bookmarks/DBkmkMgr.h"

#include "foundation/text/VString.h"
#include "word/model/lists/DSttbf.h"
#include "word/model/interface/IModel.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/streams/DataStream.h"

#include <new>
#include <vector>

namespace scribon {

// Keeps three structures paired: bookmark i is start entry i together with name i, and its end
// entry is reached through the end index held in the start's data. Adding or removing an end
// therefore changes indices that other starts hold, and the edits renumber those before they touch
// the entries. Init has to succeed before any edit, and an import runs ImportStart, ImportEnd and
// at last FinishImport. Add and Delete count their finished steps and reverse them when a later
// one fails.
DBkmkMgr::~DBkmkMgr() {
    delete startPlex;
    delete endPlex;
    delete names;
}

// Stops at the first failure, so the members after it have not been called. Null members are
// skipped, so a forwarded call answers kQelOk before Init has created them.
template <typename Call> QelError DBkmkMgr::Forward(Call call) {
    DDataObject* members[3] = {startPlex, endPlex, names};
    for (DDataObject* member : members) {
        if (!member) continue;
        QelError e = call(member);
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError DBkmkMgr::CloseFiles(bool discard) {
    // Every member closes its files, so none is left open; the first failure is answered.
    QelError first = kQelOk;
    DDataObject* members[3] = {startPlex, endPlex, names};
    for (DDataObject* member : members) {
        if (!member) continue;
        QelError e = member->CloseFiles(discard);
        if (first == kQelOk) first = e;
    }
    return first;
}

QelError DBkmkMgr::Flush() { return Forward([](DDataObject* o) { return o->Flush(); }); }
QelError DBkmkMgr::CompleteLoad() { return Forward([](DDataObject* o) { return o->CompleteLoad(); }); }
QelError DBkmkMgr::StartChange() { return Forward([](DDataObject* o) { return o->StartChange(); }); }
QelError DBkmkMgr::EndChange() { return Forward([](DDataObject* o) { return o->EndChange(); }); }
QelError DBkmkMgr::Undo() { return Forward([](DDataObject* o) { return o->Undo(); }); }
QelError DBkmkMgr::Redo() { return Forward([](DDataObject* o) { return o->Redo(); }); }
QelError DBkmkMgr::FlushJournal() { return Forward([](DDataObject* o) { return o->FlushJournal(); }); }
QelError DBkmkMgr::ClearJournal() { return Forward([](DDataObject* o) { return o->ClearJournal(); }); }
QelError DBkmkMgr::DiscardRedo() { return Forward([](DDataObject* o) { return o->DiscardRedo(); }); }
QelError DBkmkMgr::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    return Forward([&](DDataObject* o) { return o->OnStreamShift(position, delta, stream); });
}

QelError DBkmkMgr::Init(const DataObjectContext* context, ITextBoxBoundsHelper* textBoxes, bool openXml) {
    if (!context) return generalErrInvalidParameter;
    generalJournal = context->generalJournal;
    storyMapper = context->storyMapper;
    textBoxHelper = textBoxes;
    // Nothing is freed here when an allocation or a load fails: what was created stays in its
    // field and goes with the destructor.
    startPlex = new (std::nothrow) DBkmk();
    endPlex = new (std::nothrow) DBkmk();
    names = new (std::nothrow) DSttbfBkmk();
    if (!startPlex || !endPlex || !names) return wpdmErrMemoryError;
    QelError e = startPlex->Init(context, openXml ? kBkmkXmlStarts : kBkmkDocStarts);
    if (e == kQelOk) e = endPlex->Init(context, openXml ? kBkmkXmlEnds : kBkmkDocEnds);
    if (e == kQelOk) e = names->Init(context, uint32_t(openXml ? kBkmkXmlNames : kBkmkDocNames));
    if (e == kQelOk) e = ValidateLoaded();
    return e;
}

// Every later operation trusts the pairing of starts, ends and names: a file that breaks it is refused.
QelError DBkmkMgr::ValidateLoaded() {
    // An empty document passes with 0 names and 0 starts. With two ends, the end indices 0 and 1
    // are accepted, while 2 and any negative value are refused.
    if (names->GetCount() != startPlex->count) return wordErrNotWordDocument;
    for (uint32_t i = 0; i < startPlex->count; ++i) {
        BkmkStartData data{};
        QelError e = startPlex->GetEntry(i, nullptr, &data);
        if (e != kQelOk) return e;
        if (data.endIndex < 0 || uint32_t(data.endIndex) >= endPlex->count) return wordErrNotWordDocument;
    }
    return kQelOk;
}

uint32_t DBkmkMgr::GetCount() const { return startPlex ? startPlex->count : 0; }

QelError DBkmkMgr::GetName(uint32_t index, VString* name) {
    if (index >= GetCount()) return wpdmErrIndexOutOfRange;
    return names->GetString(index, name);
}

QelError DBkmkMgr::FindByName(const VString* name, uint32_t* index) {
    if (!names || GetCount() == 0) return wpdmErrNotFound;
    return names->FindString(name, index);
}

// The start position is written before the end index is checked, so a caller must not use it after
// a failure. A start still waiting for its end during an import holds -1 and is refused here.
QelError DBkmkMgr::ReadBookmark(uint32_t index, uint32_t* start, BkmkStartData* data, uint32_t* end) {
    if (index >= GetCount()) return wpdmErrIndexOutOfRange;
    BkmkStartData d{};
    QelError e = startPlex->GetEntry(index, start, &d);
    if (e != kQelOk) return e;
    if (d.endIndex < 0 || uint32_t(d.endIndex) >= endPlex->count) return wordErrNotWordDocument;
    if (data) *data = d;
    return endPlex->GetEntry(uint32_t(d.endIndex), end, nullptr);
}

QelError DBkmkMgr::GetRange(uint32_t index, uint32_t* start, uint32_t* end) {
    return ReadBookmark(index, start, nullptr, end);
}

// Gives a structure without entries whose window has length 0 an empty stored form, so that Add
// has something to insert into. After a failure the remaining ones are skipped.
QelError DBkmkMgr::EnsureStoredForms() {
    QelError e = kQelOk;
    if (names->GetCount() == 0 && names->window && names->window->length == 0) e = names->CreateEmpty(true);
    for (DBkmk* plex : {startPlex, endPlex})
        if (e == kQelOk && plex->count == 0 && plex->window && plex->window->length == 0) e = plex->CreateEmpty();
    return e;
}

QelError DBkmkMgr::Add(uint32_t start, uint32_t end, const VString* name) {
    if (!startPlex || !name) return generalErrInvalidParameter;
    if (end < start) return generalErrInvalidParameter;
    // End indices are signed 16-bit values: one more bookmark would wrap them.
    if (GetCount() >= kBkmkMaxCount) return wpdmErrIndexOutOfRange;
    QelError e = EnsureStoredForms();
    uint32_t s = 0, x = 0;
    bool found = false;
    // The found flag is ignored on purpose: several bookmarks may start or end at the same
    // position.
    if (e == kQelOk) e = startPlex->FindInsertIndex(start, &s, &found);
    if (e == kQelOk) e = endPlex->FindInsertIndex(end, &x, &found);
    if (e != kQelOk) return e;

    std::vector<BkmkEndIndexChange> renumbered;
    // The ends from x on move up one place when the new end goes in, so the starts naming them are
    // raised first. This must precede the insertion of the new start, which already carries x and
    // would be raised too. With ends at 20 and 40, a new end at 30 gets x = 1, and the start that
    // named end 1 now names end 2.
    e = startPlex->RenumberEndIndices(x, false, &renumbered);
    if (e != kQelOk) {
        (void)startPlex->RestoreEndIndices(renumbered);
        return e;
    }
    const BkmkStartData data{int16_t(x), 0};
    int done = 0; // steps done: 1 start entry, 2 end entry, 3 name, 4 start journalled
    e = startPlex->InsertEntry(s, start, &data);
    // The comma runs ++done before the next call, so done counts the steps that have succeeded:
    // when the name fails, it is 2. The last step is not counted, because its success returns at
    // once.
    if (e == kQelOk) ++done, e = endPlex->InsertEntry(x, end, nullptr);
    if (e == kQelOk) ++done, e = names->InsertStringValue(s, name, true);
    if (e == kQelOk) ++done, e = startPlex->JournalEntryAdded(s, start, &data);
    if (e == kQelOk) ++done, e = endPlex->JournalEntryAdded(x, end, nullptr);
    if (e == kQelOk) return kQelOk;

    // Take back what was done, so starts, ends and names stay in step.
    if (done >= 3) (void)names->RemoveString(s, true);
    if (done >= 2) (void)endPlex->RemoveEntry(x);
    if (done >= 1) {
        (void)startPlex->RemoveEntry(s);
        // Here done is 4 only if the start's record was written and the end's failed, so the start
        // alone needs an opposite record.
        if (done >= 4) (void)startPlex->JournalEntryRemoved(s, start, &data);
    }
    (void)startPlex->RestoreEndIndices(renumbered);
    return e;
}

QelError DBkmkMgr::Rename(uint32_t index, const VString* name) {
    if (!name) return generalErrInvalidParameter;
    if (index >= GetCount()) return wpdmErrIndexOutOfRange;
    // The new name goes in first: when that fails the old one is still there.
    QelError e = names->InsertStringValue(index, name, true);
    if (e != kQelOk) return e;
    // The insertion pushed the old name to index + 1. Renaming entry 0 of {B, A} to Cee gives
    // {Cee, B, A}, and removing entry 1 leaves {Cee, A}. The starts stay untouched, so the count
    // fits again only after this removal.
    e = names->RemoveString(index + 1, true);
    if (e != kQelOk) (void)names->RemoveString(index, true);
    return e;
}

QelError DBkmkMgr::Delete(uint32_t index) {
    uint32_t startCp = 0, endCp = 0;
    BkmkStartData data{};
    QelError e = ReadBookmark(index, &startCp, &data, &endCp);
    if (e != kQelOk) return e;
    const uint32_t x = uint32_t(data.endIndex);
    VString name;
    // Read before anything changes, because the take-back needs the name after the table has lost
    // it.
    e = names->GetString(index, &name);
    if (e != kQelOk) return e;

    std::vector<BkmkEndIndexChange> renumbered;
    e = startPlex->RenumberEndIndices(x, true, &renumbered);
    if (e != kQelOk) {
        (void)startPlex->RestoreEndIndices(renumbered);
        return e;
    }
    BkmkStartData now{};
    // The renumbering lowers this start as well, because its own end index equals x: with x = 0 it
    // holds -1 by now. The journal record and the take-back use this current value, as the
    // renumbering is reversed separately and brings it back to x.
    e = startPlex->GetEntry(index, nullptr, &now);
    int done = 0; // 1 start removed, 2 end removed, 3 name removed, 4 start journalled
    if (e == kQelOk) e = startPlex->RemoveEntry(index);
    if (e == kQelOk) ++done, e = endPlex->RemoveEntry(x);
    if (e == kQelOk) ++done, e = names->RemoveString(index, true);
    if (e == kQelOk) ++done, e = startPlex->JournalEntryRemoved(index, startCp, &now);
    if (e == kQelOk) ++done, e = endPlex->JournalEntryRemoved(x, endCp, nullptr);
    if (e == kQelOk) {
        // Each count is tested on its own: loading accepts more ends than starts, so the ends need
        // not run out together with the starts.
        if (startPlex->count == 0) e = startPlex->Clear();
        if (e == kQelOk && endPlex->count == 0) e = endPlex->Clear();
        if (e == kQelOk && names->GetCount() == 0) e = names->Clear();
        return e;
    }
    // Entries return to the indices they left. The start must be back before RestoreEndIndices,
    // which addresses starts by their index from before the removal.
    if (done >= 4) (void)startPlex->JournalEntryAdded(index, startCp, &now);
    if (done >= 3) (void)names->InsertStringValue(index, &name, true);
    if (done >= 2) (void)endPlex->InsertEntry(x, endCp, nullptr);
    if (done >= 1) (void)startPlex->InsertEntry(index, startCp, &now);
    (void)startPlex->RestoreEndIndices(renumbered);
    return e;
}

// Names hold no positions, so only the two plexes hear of the insertion.
QelError DBkmkMgr::OnTextInserted(uint32_t cp, uint32_t length) {
    if (!startPlex) return kQelOk;
    QelError e = startPlex->OnTextInserted(cp, length);
    if (e == kQelOk) e = endPlex->OnTextInserted(cp, length);
    return e;
}

// Tells whether cp is the first position of its story or, in the two text-box stories, of a single
// box. With a text-box story beginning at global 100 and a box at story position 10, cp 110
// qualifies and 111 does not. Without a mapper only position 0 counts.
bool DBkmkMgr::EmptyAtStoryStart(uint32_t cp) {
    if (!storyMapper) return cp == 0;
    const uint32_t savedStory = storyMapper->activeStory, savedLength = storyMapper->activeLength;
    const uint32_t story = storyMapper->StoryOfGlobalCp(cp);
    storyMapper->SetStory(story, nullptr);
    uint32_t storyCp = 0;
    storyMapper->ToStoryCp(cp, &storyCp, true);
    bool first = storyCp == 0;
    if (!first && (story == kStoryTextBoxes || story == kStoryHeaderTextBoxes) && textBoxHelper) {
        uint32_t boxStart = 0, boxEnd = 0;
        first = textBoxHelper->GetTextBoxRange(story, storyCp, &boxStart, &boxEnd) == kQelOk && boxStart == storyCp;
    }
    storyMapper->SetStory(savedStory, nullptr);
    // Written after SetStory, so that the saved length is the one that remains whatever that call
    // does to it.
    storyMapper->activeLength = savedLength;
    return first;
}

// On a miss the index is the number of smaller elements: 6 in {2, 5, 9} gives 2. OnTextDeleted
// uses this both as an insertion place and as a count. With count 0 the array is never read.
bool DBkmkMgr::FindInSortedIndices(const uint32_t* sorted, uint32_t count, uint32_t value, uint32_t* indexOut) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (sorted[mid] == value) {
            if (indexOut) *indexOut = mid;
            return true;
        }
        if (sorted[mid] < value) lo = mid + 1;
        else hi = mid;
    }
    if (indexOut) *indexOut = lo;
    return false;
}

QelError DBkmkMgr::OnTextDeleted(uint32_t a, uint32_t b) {
    if (b <= a)
        return kQelOk;
    // Without bookmarks there are no entries to move, only the final position that each plex
    // keeps.
    if (GetCount() == 0) {
        QelError e = startPlex ? startPlex->ShiftKeptFinalCp(-int32_t(b - a)) : kQelOk;
        if (e == kQelOk && endPlex)
            e = endPlex->ShiftKeptFinalCp(-int32_t(b - a));
        return e;
    }
    // The bookmarks that go: starts in walking order, their ends sorted. They are read in passes (the
    // starts' CPs, their data, the ends' CPs): entry by entry, a plex's window would jump between its CP
    // and data arrays and reload at every step.
    std::vector<uint32_t> starts, ends, startCps, endCps;
    std::vector<BkmkStartData> startData;
    bool exists = false;
    uint32_t i = 0;
    QelError e = startPlex->FindFirstEntryAtOrAfter(a, &exists, &i);
    std::vector<uint32_t> near, nearCps;
    // Bookmarks starting before a are not gathered, since they cannot lie wholly inside the range;
    // the collapse below deals with their ends.
    for (; e == kQelOk && exists && i < startPlex->count; ++i) {
        uint32_t s = 0;
        e = startPlex->GetCp(i, &s);
        if (e != kQelOk || s > b) break;
        near.push_back(i);
        nearCps.push_back(s);
    }
    if (e != kQelOk) return e;
    std::vector<BkmkStartData> nearData(near.size());
    for (size_t k = 0; k < near.size(); ++k) {
        e = startPlex->GetEntry(near[k], nullptr, &nearData[k]);
        if (e != kQelOk) return e;
        const int32_t endIndex = nearData[k].endIndex;
        if (endIndex < 0 || uint32_t(endIndex) >= endPlex->count) return wordErrNotWordDocument;
    }
    for (size_t k = 0; k < near.size(); ++k) {
        const uint32_t s = nearCps[k];
        uint32_t x = 0;
        e = endPlex->GetEntry(uint32_t(nearData[k].endIndex), &x, nullptr);
        if (e != kQelOk) return e;
        // For a deletion of 40 to 50: 40-50 goes, the empty 45-45 goes, and the empty ones at 40
        // and 50 stay. The one at 40 goes only when 40 is the first position of its story or text
        // box.
        const bool goes = (s >= a && x <= b && s != x) || (s == x && a < s && x < b) ||
                          (s == x && s == a && EmptyAtStoryStart(a));
        if (!goes) continue;
        starts.push_back(near[k]);
        startCps.push_back(s);
        startData.push_back(nearData[k]);
        // The ends are kept ascending with endCps in parallel, so ends[k] need not belong to the
        // bookmark of starts[k].
        uint32_t at = 0;
        FindInSortedIndices(ends.data(), uint32_t(ends.size()), uint32_t(nearData[k].endIndex), &at);
        ends.insert(ends.begin() + at, uint32_t(nearData[k].endIndex));
        endCps.insert(endCps.begin() + at, x);
    }
    if (e != kQelOk) return e;

    if (!starts.empty()) {
        // Survivors first: each end index falls by the number of removed ends below it.
        size_t next = 0;
        for (uint32_t k = 0; k < startPlex->count; ++k) {
            if (next < starts.size() && starts[next] == k) {
                ++next;
                continue;
            }
            BkmkStartData data{};
            e = startPlex->GetEntry(k, nullptr, &data);
            if (e != kQelOk) return e;
            uint32_t below = 0;
            if (FindInSortedIndices(ends.data(), uint32_t(ends.size()), uint32_t(data.endIndex), &below)) continue;
            if (below == 0) continue;
            const BkmkStartData old = data;
            // With ends 1 and 3 removed, a survivor naming end 5 has two of them below it and now
            // names end 3.
            data.endIndex = int16_t(data.endIndex - int32_t(below));
            e = startPlex->SetEntry(k, nullptr, &data);
            // Recorded before the removals, so k counts the entries that are about to go. Undo
            // brings those back first, and k then fits again.
            if (e == kQelOk) e = startPlex->JournalDataChanged(k, &old, &data, false);
            if (e != kQelOk) return e;
        }
        // What goes was read above, for the journal (the survivors' changes touch none of it); each run of
        // neighbouring entries goes with one move of its structure, the highest indices first so that the
        // lower ones stay valid.
        auto removeRuns = [](const std::vector<uint32_t>& indices, auto remove) -> QelError {
            // For the indices {2, 3, 7} this calls remove(7, 1) and then remove(2, 2).
            size_t k = indices.size();
            while (k > 0) {
                size_t runStart = k - 1;
                while (runStart > 0 && indices[runStart - 1] + 1 == indices[runStart]) --runStart;
                QelError r = remove(indices[runStart], uint32_t(k - runStart));
                if (r != kQelOk) return r;
                k = runStart;
            }
            return kQelOk;
        };
        e = removeRuns(starts, [&](uint32_t first, uint32_t n) { return startPlex->RemoveEntries(first, n); });
        if (e == kQelOk) e = removeRuns(ends, [&](uint32_t first, uint32_t n) { return endPlex->RemoveEntries(first, n); });
        // Names share their index with the starts, so the same runs apply.
        if (e == kQelOk) e = removeRuns(starts, [&](uint32_t first, uint32_t n) { return names->RemoveStrings(first, n, true); });
        // Records run from the highest index down, so each index is valid at its place in the
        // sequence and undo reinserts the lowest first.
        for (size_t k = starts.size(); e == kQelOk && k-- > 0;) {
            e = startPlex->JournalEntryRemoved(starts[k], startCps[k], &startData[k]);
            if (e == kQelOk) e = endPlex->JournalEntryRemoved(ends[k], endCps[k], nullptr);
        }
        if (e != kQelOk) return e;
    }
    if (GetCount() == 0) {
        e = startPlex->Clear();
        if (e == kQelOk) e = endPlex->Clear();
        if (e == kQelOk) e = names->Clear();
        if (e == kQelOk)
            e = startPlex->ShiftKeptFinalCp(-int32_t(b - a));
        if (e == kQelOk)
            e = endPlex->ShiftKeptFinalCp(-int32_t(b - a));
        return e;
    }
    for (DBkmk* plex : {startPlex, endPlex}) {
        // Entries from a to b are pulled to a first, so the shift that follows moves only those
        // beyond b and none twice. Deleting 12 to 25 takes an end at 20 to 12 and a start at 40 to
        // 27.
        e = plex->CollapseRange(a, b);
        if (e == kQelOk) e = plex->FindFirstEntryAtOrAfter(b, &exists, &i);
        if (e == kQelOk && exists) e = plex->ShiftEntriesFrom(i, -int32_t(b - a));
        if (e != kQelOk) return e;
    }
    return kQelOk;
}

QelError DBkmkMgr::ImportStart(uint32_t cp, const VString* name) {
    if (!startPlex || !name) return generalErrInvalidParameter;
    // One more start could not be given an end index: the bookmark is left out.
    if (GetCount() >= kBkmkMaxCount) return kQelOk;
    if (names->GetCount() == 0 && names->window && names->window->length == 0) {
        QelError e = names->CreateEmpty(true);
        if (e != kQelOk) return e;
    }
    // The -1 marks a start that waits for its end; ImportEnd accepts only such a start.
    const BkmkStartData data{-1, 0};
    // The second value is a provisional closing position, which FinishImport replaces with the
    // real one.
    const uint32_t cps[2] = {cp, cp + 1};
    QelError e = startPlex->AppendEntries(1, cps, &data);
    if (e != kQelOk) return e;
    e = names->InsertStringValue(names->GetCount(), name, false);
    // Without its name the start would put every later name out of step, so it is taken off again.
    if (e != kQelOk) (void)startPlex->RemoveEntry(startPlex->count - 1);
    return e;
}

QelError DBkmkMgr::ImportEnd(uint32_t cp, uint32_t startIndex) {
    if (!startPlex) return generalErrInvalidParameter;
    if (startIndex >= GetCount()) return wpdmErrIndexOutOfRange;
    BkmkStartData data{};
    QelError e = startPlex->GetEntry(startIndex, nullptr, &data);
    if (e != kQelOk) return e;
    if (data.endIndex != -1) return generalErrInvalidParameter; // that start has its end already
    const uint32_t cps[2] = {cp, cp + 1};
    e = endPlex->AppendEntries(1, cps, nullptr);
    if (e != kQelOk) return e;
    // Each end uses up one waiting start and there are at most 32,767 starts, so the highest index
    // is 32,766 and fits the signed 16 bits.
    data.endIndex = int16_t(endPlex->count - 1);
    e = startPlex->SetEntry(startIndex, nullptr, &data);
    if (e != kQelOk) (void)endPlex->RemoveEntry(endPlex->count - 1);
    return e;
}

// Sets the closing positions and drops the starts that never met an end. Those name no end entry,
// so the other end indices need no renumbering; only the name at the same index goes too.
QelError DBkmkMgr::FinishImport(uint32_t finalCp) {
    if (!startPlex) return generalErrInvalidParameter;
    QelError e = startPlex->SetFinalCp(finalCp);
    if (e == kQelOk) e = endPlex->SetFinalCp(finalCp);
    uint32_t i = 0;
    while (e == kQelOk && i < startPlex->count) {
        BkmkStartData data{};
        e = startPlex->GetEntry(i, nullptr, &data);
        if (e != kQelOk || data.endIndex != -1) {
            ++i;
            continue;
        }
        // The next start moves into this place: look at the same index again.
        e = startPlex->RemoveEntry(i);
        if (e == kQelOk) e = names->RemoveString(i, false);
    }
    return e;
}

}  // namespace scribon
