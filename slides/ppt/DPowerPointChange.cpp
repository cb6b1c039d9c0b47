// The .ppt model's change journal: tracking, committing, undo and redo.
#include "slides/ppt/DPowerPointChange.h"

#include "foundation/messaging/ListenerMap.h"
#include "slides/model/PptMessages.h"
#include "slides/model/PptRecordIO.h"
#include "slides/model/SavedStateFile.h"
#include "slides/ppt/DPowerPointFile.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"

#include <algorithm>
#include <new>

namespace vistrel {

namespace {

// The record at offset as it is now: header fields and its whole data (the listed length when the model
// keeps one).
QelError ReadWhole(DPowerPointFile* model, VFile* stream, uint32_t offset, uint16_t* vi, uint16_t* type,
                   std::vector<uint8_t>* data) {
    uint32_t length = 0, size = 0;
    QelError e = PptReadRecordHeader(stream, offset, vi, type, &length);
    if (e != kQelOk)
        return e;
    bool isListed = false;
    uint32_t listedLength = 0;
    (void)model->GetListedRecordLength(offset, &listedLength, &isListed);
    // From here on the listed length replaces the header's, for the bounds check as well as for
    // the read.
    if (isListed)
        length = listedLength;
    if ((e = stream->GetSize(&size)))
        return e;
    // Added in 64 bits so that a huge length cannot wrap round and pass. A record at 100 with 20
    // bytes of data needs a stream of at least 128. The check stands before the allocation, so a
    // bad length does not ask for memory.
    if (uint64_t(offset) + 8 + length > size)
        return ssdmErrInvalidChangeData;
    try {
        data->assign(length, 0);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (length == 0)
        return kQelOk;
    if ((e = stream->SeekTo(offset + 8)))
        return e;
    return stream->Read(length, data->data(), nullptr);
}

} // namespace

// Close clears registered, so the listener is not removed a second time when the object goes after
// a Close.
DPowerPointChange::~DPowerPointChange() {
    if (registered && listeners)
        (void)ListenerMapRemove(listeners, kPresKeyModelInternal, this);
    (void)journal.Close();
}

// Sets up the two marks the rest works with. The groups before undoPoint are in effect in the
// document and can be undone; those between undoPoint and journalSize can be redone. The pointers
// are kept, so the model, the extender and the saved state must outlive their use here.
QelError DPowerPointChange::Open(DPowerPointFile* owner, IPlatformModelExtender* extender, SavedStateFile* saved,
                                 const char* prefix, bool fresh) {
    if (!owner || !extender || !saved || !prefix)
        return ssdmErrNULLPointer;
    model = owner;
    services = extender;
    savedState = saved;
    QelError e = model->GetDocumentStream(&stream);
    if (e != kQelOk)
        return e;
    if ((e = TempFileOpen(services, &journal, kPptWorkJournal, prefix, fresh)))
        return e;
    bool open = false;
    (void)journal.IsOpen(&open);
    // The opening can succeed without leaving an open file, which is answered here as a missing
    // journal.
    if (!open)
        return vfileErrFileNotFound;
    if ((e = journal.GetSize(&journalSize)))
        return e;
    if (fresh) {
        journalSize = 0;
        undoPoint = 0;
    } else {
        const uint32_t point = savedState->journalLength;
        // The saved state counts more bytes than the journal has, for example 300 against 200, so
        // the two do not belong together.
        if (point > journalSize)
            return ssdmErrInvalidChangeData;
        if ((e = PptJournalCheck(&journal, point)))
            return e;
        if (savedState->state == kDocStateRebuilding) {
            // Everything up to the point is replayed by redo; what lay behind it was never committed.
            if ((e = journal.SetSize(point)))
                return e;
            journalSize = point;
            undoPoint = 0;
        } else {
            // The document already holds the changes up to the point. journalSize still covers the
            // whole file, so groups behind the point remain for Redo.
            undoPoint = point;
        }
    }
    // The registration comes last, so an earlier failure leaves nothing to take out of the map.
    // Through it ReceiveMessage learns of bytes inserted or removed and keeps the tracked offsets
    // right.
    listeners = services->GetListenerMap();
    if (listeners) {
        if ((e = ListenerMapAdd(listeners, kPresKeyModelInternal, this)))
            return e;
        registered = true;
    }
    return kQelOk;
}

QelError DPowerPointChange::Close(bool discard) {
    if (registered && listeners)
        (void)ListenerMapRemove(listeners, kPresKeyModelInternal, this);
    registered = false;
    // Open stores services right after its null checks; without them it did not get that far, and
    // the journal is closed directly.
    if (!services)
        return journal.Close();
    return TempFileClose(services, &journal, discard);
}

// One slide and one text are kept, taken from the anchor, with the two positions. Undo and Redo
// build both ends of the selection from them. The zeroed start value stands in when the model
// gives no selection.
PptJournalSelection DPowerPointChange::SelectionNow() const {
    PresSelection s{};
    (void)model->GetSelection(&s);
    PptJournalSelection j;
    j.slide = s.anchorSlide;
    j.text = s.anchorText;
    j.anchor = s.anchorPosition;
    j.active = s.activePosition;
    return j;
}

// While the point is held, undoPoint moves in memory and the saved state keeps its older value.
// Letting go through HoldUndoPoint writes the current one at once.
QelError DPowerPointChange::StoreUndoPoint() {
    return undoPointHeld ? kQelOk : SavedStateFileSetJournalLength(savedState, undoPoint);
}

QelError DPowerPointChange::HoldUndoPoint(bool hold) {
    undoPointHeld = hold;
    return hold ? kQelOk : StoreUndoPoint();
}

QelError DPowerPointChange::Flush() {
    return journal.FlushBuffer();
}

// Opens a group for the edits that follow. A group still open is committed without ending the
// step, so one step can consist of several groups, which Undo and Redo take together.
QelError DPowerPointChange::StartGroup(uint8_t kind) {
    const bool wasOpen = state != 0;
    bool first = !wasOpen;
    if (wasOpen) {
        // Read before Commit, which sets state to 0. If the open group was the step's first but
        // recorded nothing, the new group takes over the first mark; if it was written, the new
        // one goes without.
        const bool carried = (state & kJournalFirstOfStep) != 0;
        bool wrote = false;
        QelError e = Commit(false, &wrote);
        if (e == kQelOk)
            e = Flush();
        if (e != kQelOk)
            return TakeBackRefused(e, wrote);
        first = carried && !wrote;
    }
    state = uint8_t((kind & kJournalKindMask) | (first ? kJournalFirstOfStep : 0));
    // Taken before the edit, since this is the selection Undo returns to.
    start = SelectionNow();
    return kQelOk;
}

// Ends the step, not just the group. The last mark goes into state before the commit because the
// state is written with the group, and Redo stops at that mark. With no group open there is
// nothing to do.
QelError DPowerPointChange::EndGroup() {
    if (state == 0)
        return kQelOk;
    state |= kJournalLastOfStep;
    bool wrote = false;
    QelError e = Commit(true, &wrote);
    if (e == kQelOk)
        e = Flush();
    return e == kQelOk ? kQelOk : TakeBackRefused(e, wrote);
}

// Keeps a copy of a record so that BuildGroup can later compare it with the stream. An existing
// record must be tracked before it is changed, and a new one after it has been made, because its
// header is read here.
QelError DPowerPointChange::TrackRecord(uint32_t offset, bool isNew) {
    // Undo and redo change records from the journal; tracking those changes would record them
    // again.
    if (mode != kChangeModeNormal)
        return kQelOk;
    // An edit made without StartGroup gets a group of the text kind.
    if (state == 0) {
        QelError e = StartGroup(kChangeText);
        if (e != kQelOk)
            return e;
    }
    // Finds the place behind the entries with the same offset, so the entry just before it is the
    // latest one there and inserting keeps the list sorted. BuildGroup and the search itself
    // depend on that order.
    auto it = std::upper_bound(tracked.begin(), tracked.end(), offset,
                               [](uint32_t o, const Tracked& t) { return o < t.offset; });
    // The first tracking of a record in a group holds its state before the group; later edits of the
    // same record in the group are covered by it.
    if (!isNew && it != tracked.begin() && (it - 1)->offset == offset && (it - 1)->lengthAfter != kJournalNoRecord)
        return kQelOk;
    bool isListed = false;
    uint32_t listedLength = 0;
    (void)model->GetListedRecordLength(offset, &listedLength, &isListed);
    QelError e = kQelOk;
    if (isListed && (e = model->FlushRecordLengths()))
        return e;
    Tracked t;
    t.offset = offset;
    std::vector<uint8_t> data;
    if ((e = ReadWhole(model, stream, offset, &t.versionInstanceBefore, &t.typeBefore, &data)))
        return e;
    // The length as of now; ReceiveMessage adjusts it as bytes come and go inside the record, and
    // sets it to kJournalNoRecord when the record disappears.
    t.lengthAfter = uint32_t(data.size());
    if (isNew) {
        t.lengthBefore = kJournalNoRecord;
    } else {
        t.lengthBefore = uint32_t(data.size());
        t.before = std::move(data);
    }
    try {
        tracked.insert(it, std::move(t));
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

// The id can be attached just to a record tracked as new in the open group, under its present
// offset. Redo uses it to enter the record again, and undo takes the entry out.
QelError DPowerPointChange::RecordPersistId(uint32_t offset, uint32_t persistId) {
    for (Tracked& t : tracked)
        if (t.offset == offset && t.lengthBefore == kJournalNoRecord) {
            t.flags |= kJournalPersistId;
            t.persistId = persistId;
            return kQelOk;
        }
    return ssdmErrNoTrackedRecord;
}

// Keeps the part of the order that changed. From 5, 6, 7, 8 to 5, 7, 6, 8 the loops stop at 1 and
// 2, leaving 6, 7 as old and 7, 6 as new. Equal orders record nothing and open no group.
QelError DPowerPointChange::RecordSlideOrder(const std::vector<uint32_t>& oldIds,
                                             const std::vector<uint32_t>& newIds) {
    if (oldIds.size() != newIds.size())
        return generalErrInvalidParameter;
    size_t first = 0;
    while (first < oldIds.size() && oldIds[first] == newIds[first])
        ++first;
    if (first == oldIds.size())
        return kQelOk;
    size_t last = oldIds.size() - 1;
    while (last > first && oldIds[last] == newIds[last])
        --last;
    if (state == 0) {
        QelError e = StartGroup(kChangeSlideOrder);
        if (e != kQelOk)
            return e;
    }
    // A second call in the same group replaces the range of the first; the ranges are not merged.
    orderFirst = uint32_t(first);
    orderOld.assign(oldIds.begin() + first, oldIds.begin() + last + 1);
    orderNew.assign(newIds.begin() + first, newIds.begin() + last + 1);
    hasOrder = true;
    return kQelOk;
}

// Turns the tracked copies and the present stream into journal entries. The tracked list is left
// untouched, with the old bytes copied and not moved, so TakeBack can build the same group again
// after a commit failed.
QelError DPowerPointChange::BuildGroup(PptJournalGroup* out) {
    PptJournalGroup& group = *out;
    group.state = state;
    group.start = start;
    group.end = SelectionNow();
    QelError e = kQelOk;
    // A record made in this group carries every later change inside it in its bytes after.
    uint64_t madeStart = 0, madeEnd = 0;
    // Works because the list is sorted. A new record at 100 with 50 bytes of data covers 100 up to
    // 158, so a tracked record at 120 is skipped and one at 158 is not.
    for (const Tracked& t : tracked) {
        if (t.offset >= madeStart && t.offset < madeEnd)
            continue;
        bool isListed = false;
        uint32_t listedLength = 0;
        (void)model->GetListedRecordLength(t.offset, &listedLength, &isListed);
        if (isListed && (e = model->FlushRecordLengths()))
            return e;
        const bool existsNow = t.lengthAfter != kJournalNoRecord;
        const bool existedBefore = t.lengthBefore != kJournalNoRecord;
        PptJournalEntry entry;
        entry.offset = t.offset;
        if (!existsNow) {
            if (!existedBefore)
                continue; // made and removed inside the group
            // A removed record is kept whole with its header, since undo has to build it again
            // from the entry alone.
            entry.flags = kJournalHeaderBefore;
            entry.typeBefore = t.typeBefore;
            entry.versionInstanceBefore = t.versionInstanceBefore;
            entry.lengthBefore = t.lengthBefore;
            entry.before = t.before;
            entry.lengthAfter = kJournalNoRecord;
        } else {
            uint16_t vi = 0, type = 0;
            std::vector<uint8_t> after;
            if ((e = ReadWhole(model, stream, t.offset, &vi, &type, &after)))
                return e;
            if (!existedBefore) {
                madeStart = t.offset;
                madeEnd = uint64_t(t.offset) + 8 + after.size();
                entry.flags = kJournalHeaderAfter | (t.flags & kJournalPersistId);
                entry.persistId = t.persistId;
                entry.lengthBefore = kJournalNoRecord;
                entry.typeAfter = type;
                entry.versionInstanceAfter = vi;
                entry.lengthAfter = uint32_t(after.size());
                entry.after = std::move(after);
            } else {
                const std::vector<uint8_t>& before = t.before;
                // Cuts the equal bytes off both ends. For ABCDE turned into ABXYE, head is 2 and
                // tail 1, which leaves CD and XY. The tail is limited to what the head left over:
                // from AAB to AAAB the head is 2 and the tail 1, so the change is a single A
                // inserted at 2.
                size_t head = 0;
                while (head < before.size() && head < after.size() && before[head] == after[head])
                    ++head;
                size_t tail = 0;
                while (tail < before.size() - head && tail < after.size() - head &&
                       before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
                    ++tail;
                const bool headerChanged = type != t.typeBefore || vi != t.versionInstanceBefore;
                if (before.size() == after.size() && head == before.size() && !headerChanged)
                    continue; // the same bytes and the same type: nothing to keep
                if (headerChanged) {
                    entry.flags = kJournalHeaderBefore | kJournalHeaderAfter;
                    entry.typeBefore = t.typeBefore;
                    entry.versionInstanceBefore = t.versionInstanceBefore;
                    entry.typeAfter = type;
                    entry.versionInstanceAfter = vi;
                }
                // Counted from the start of the record's data, behind the 8 header bytes. When
                // just the header changed, both parts are empty.
                entry.dataStart = uint32_t(head);
                entry.before.assign(before.begin() + head, before.end() - tail);
                entry.after.assign(after.begin() + head, after.end() - tail);
                // For a record that exists on both sides the lengths are those of the changed
                // part, not of the record. ApplyGroup uses them as the counts to take out and put
                // in.
                entry.lengthBefore = uint32_t(entry.before.size());
                entry.lengthAfter = uint32_t(entry.after.size());
            }
        }
        group.entries.push_back(std::move(entry));
    }
    // The range is passed on in a slide order group alone; another kind of group drops it.
    if ((state & kJournalKindMask) == kChangeSlideOrder && hasOrder) {
        group.orderFirst = orderFirst;
        group.oldIds = orderOld;
        group.newIds = orderNew;
    }
    return kQelOk;
}

// A state of 0 is what marks that no group is open. The start selection and orderFirst may stay,
// as they are set anew before their next use.
void DPowerPointChange::ForgetOpenGroup() {
    tracked.clear();
    orderOld.clear();
    orderNew.clear();
    hasOrder = false;
    state = 0;
}

// Writes the open group at undoPoint, over any groups that could have been redone. With undoPoint
// at 200, journalSize at 500 and a group of 60 bytes, both marks end at 260. On a failure before
// the bytes are in, the group stays open for TakeBackRefused.
QelError DPowerPointChange::Commit(bool endOfStep, bool* wrote) {
    *wrote = false;
    if (state == 0)
        return kQelOk;
    PptJournalGroup group;
    QelError e = BuildGroup(&group);
    if (e != kQelOk)
        return e;
    const bool kindOrder = (group.state & kJournalKindMask) == kChangeSlideOrder;
    // A slide order group counts by its range and the other kinds by their entries; a group with
    // neither leaves no trace in the journal.
    const bool something = kindOrder ? !group.oldIds.empty() : !group.entries.empty();
    if (!something)
        ForgetOpenGroup();
    if (something) {
        // The group stays open until its bytes are in: one the storage refuses can still be taken back.
        if ((e = journal.SeekTo(undoPoint)))
            return e;
        if ((e = PptJournalWriteGroup(&journal, group)))
            return e;
        uint32_t end = 0;
        // Cutting the file here drops what is left of the old redoable groups, whose remains could
        // not be read as groups.
        if ((e = journal.Tell(&end)) || (e = journal.SetSize(end)))
            return e;
        ForgetOpenGroup();
        // Remembered so that a later group of the same step that records nothing can still get its
        // last mark onto this one.
        lastWrittenStart = undoPoint;
        undoPoint = journalSize = end;
        *wrote = true;
    } else if (endOfStep && (group.state & kJournalLastOfStep) && !(group.state & kJournalFirstOfStep) &&
               lastWrittenStart != kJournalNoRecord) {
        // The step's last group recorded nothing: the group written before it closes the step.
        uint8_t byte = 0;
        // The state is the first byte of a written group. Reading moves the position on, so the
        // second seek is needed before the changed byte goes back.
        if ((e = journal.SeekTo(lastWrittenStart)) || (e = journal.ReadByte(&byte)))
            return e;
        if ((e = journal.SeekTo(lastWrittenStart)) || (e = journal.WriteByte(byte | kJournalLastOfStep)))
            return e;
    }
    // The step is over, and a later one must not set its mark in this step's groups.
    if (endOfStep)
        lastWrittenStart = kJournalNoRecord;
    return StoreUndoPoint();
}

QelError DPowerPointChange::Clear() {
    tracked.clear();
    state = 0;
    // The marks are reset after the file was emptied; if that fails they still describe the
    // journal as it stands.
    QelError e = journal.SetSize(0);
    if (e != kQelOk)
        return e;
    undoPoint = journalSize = 0;
    lastWrittenStart = kJournalNoRecord;
    return StoreUndoPoint();
}

// Undoes one group without moving undoPoint, which is the caller's part. The undo mode keeps the
// changes made here from being tracked or shifted, and there is no early return, so mode and flag
// are reset after a failure too.
QelError DPowerPointChange::ApplyBack(const PptJournalGroup& group) {
    model->SetUndoRedoInProgress(true);
    mode = kChangeModeUndo;
    uint32_t flags = 0;
    QelError e = kQelOk;
    if ((group.state & kJournalKindMask) == kChangeSlideOrder)
        e = group.oldIds.empty() ? kQelOk : ApplyOrder(group, true);
    else
        e = ApplyGroup(group, true, &flags);
    if (e == kQelOk && (group.state & kJournalKindMask) == kChangeInsertSlide)
        model->ReleaseSlideCache();
    PresSelection s{group.start.slide, group.start.text, group.start.anchor,
                    group.start.slide, group.start.text, group.start.active};
    // The selection is stored after the lists were rebuilt, and not at all if something before
    // failed.
    if (e == kQelOk && (e = model->ReloadLists(flags, &s)) == kQelOk)
        model->StoreSelection(s);
    mode = kChangeModeNormal;
    model->SetUndoRedoInProgress(false);
    return e;
}

// Undoes the open group although the journal has no bytes of it.
QelError DPowerPointChange::TakeBack() {
    if (state == 0)
        return kQelOk;
    // The records as they are now against the copies tracking kept from before the group: the same
    // difference a commit would write, applied backwards here instead.
    PptJournalGroup group;
    QelError e = BuildGroup(&group);
    // The local group has what is needed from here on, including the state bits tested below.
    // Nothing must be left open before the changes are applied backwards.
    ForgetOpenGroup();
    if (e != kQelOk || (e = ApplyBack(group)) != kQelOk)
        return e;
    // Groups of the same step already in the journal end the step now, as when its last group records
    // nothing: the byte is rewritten in place, which takes no room.
    if (lastWrittenStart != kJournalNoRecord && !(group.state & kJournalFirstOfStep)) {
        uint8_t byte = 0;
        if ((e = journal.SeekTo(lastWrittenStart)) || (e = journal.ReadByte(&byte)) ||
            (e = journal.SeekTo(lastWrittenStart)) || (e = journal.WriteByte(byte | kJournalLastOfStep)))
            return e;
    }
    lastWrittenStart = kJournalNoRecord;
    return model->PostRedraw();
}

// Handles a commit or flush that failed for want of room by undoing the change, so the document
// matches the journal again. Other errors pass through untouched. After a successful take-back the
// answer is still the full storage, so the caller learns that the edit was not kept.
QelError DPowerPointChange::TakeBackRefused(QelError e, bool wrote) {
    if (!services || !services->IsStorageFullError(e))
        return e;
    QelError back = kQelOk;
    // An open group means its commit failed before the group was counted. With none open, wrote
    // tells that the commit worked and the flush after it did not.
    if (state != 0) {
        back = TakeBack();
    } else if (wrote) {
        // Counted but not on the disk: the group is read back from the bytes the journal keeps in
        // memory, undone, and cut from the journal with the undo point.
        PptJournalGroup group;
        uint32_t groupStart = 0;
        back = PptJournalReadGroupBefore(&journal, undoPoint, &group, &groupStart);
        if (back == kQelOk)
            back = ApplyBack(group);
        if (back == kQelOk) {
            // undoPoint is the end of the refused group and groupStart its beginning, so moving
            // both marks there removes the group from undo and from redo.
            undoPoint = journalSize = groupStart;
            lastWrittenStart = kJournalNoRecord;
            (void)journal.SetSize(groupStart); // what cannot be cut now is kept past the undo point
            back = StoreUndoPoint();
        }
        if (back == kQelOk)
            back = model->PostRedraw();
    }
    // A take-back that fails too leaves a model that cannot be trusted, which is not answered as a full
    // storage (that one leaves the document open).
    if (back == kQelOk)
        return e;
    return services->IsStorageFullError(back) ? generalErrUnknownError : back;
}

// Keeps the tracked records in step with a stream in which bytes were inserted (delta above 0) or
// removed (delta below 0). Other keys and message types are answered with kQelOk and ignored.
QelError DPowerPointChange::ReceiveMessage(uint32_t key, IMessage* message) {
    if (key != kPresKeyModelInternal || !message || message->GetType() != kPresMessageDataShift)
        return kQelOk;
    if (mode != kChangeModeNormal)
        return kQelOk; // undo and redo place their entries themselves
    const auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
    const int32_t d = shift->delta;
    // A removal is seen from the end of the removed range.
    const uint32_t o = d < 0 ? uint32_t(int64_t(shift->offset) - d) : shift->offset;
    // Lengths first, while the offsets are still the old ones. With 20 bytes inserted at 100, a
    // record at 50 of length 80 ends at 138 and grows to 100. An end exactly at the place counts
    // as inside, so a container grows when something is put at its end.
    for (Tracked& t : tracked) {
        if (t.lengthAfter == kJournalNoRecord)
            continue;
        const uint64_t end = uint64_t(t.offset) + 8 + t.lengthAfter;
        if (t.offset < o && end >= o) {
            // Removing 20 bytes at 100 gives o = 120. A record at 100 with 12 bytes of data is the
            // one removed: 12 - 20 is below 0, so it is marked as gone.
            const int64_t grown = int64_t(t.lengthAfter) + d;
            t.lengthAfter = grown < 0 ? kJournalNoRecord : uint32_t(grown);
        }
    }
    for (Tracked& t : tracked) {
        // After that same removal a record at 130 moves to 110. For an insertion, a record
        // standing exactly at the place moves too.
        if (t.offset >= o) {
            t.offset = uint32_t(int64_t(t.offset) + d);
        } else if (d < 0 && t.offset >= shift->offset) {
            // The record lay inside the removed range: it is gone.
            t.offset = shift->offset;
            t.lengthAfter = kJournalNoRecord;
        }
    }
    // Removed records now share an offset with what followed them. The stable sort keeps the
    // removed one in front, so TrackRecord finds the living record as the last at that offset.
    std::stable_sort(tracked.begin(), tracked.end(),
                     [](const Tracked& a, const Tracked& b) { return a.offset < b.offset; });
    return kQelOk;
}

// ---- Undo and redo ----

QelError DPowerPointChange::ApplyGroup(const PptJournalGroup& group, bool undo, uint32_t* reloadFlags) {
    *reloadFlags |= 1;
    QelError e = kQelOk;
    const size_t n = group.entries.size();
    // Entries stand in offset order of the state after the group: undo works from the highest down, so
    // the offsets still to come stay valid; redo from the lowest up.
    for (size_t k = 0; k < n; ++k) {
        // With three entries undo takes 2, 1, 0 and redo 0, 1, 2.
        const PptJournalEntry& entry = group.entries[undo ? n - 1 - k : k];
        const bool created = entry.lengthBefore == kJournalNoRecord;
        const bool removed = entry.lengthAfter == kJournalNoRecord;
        if (created && removed)
            return ssdmErrInvalidChangeData;
        uint16_t type = 0;
        if (created || removed) {
            // Undoing a removal and redoing a creation both put a record back; the other two cases
            // take one out.
            const bool insert = undo ? removed : created;
            if (insert) {
                const bool haveHeader = (entry.flags & (undo ? kJournalHeaderBefore : kJournalHeaderAfter)) != 0;
                if (!haveHeader)
                    return ssdmErrInvalidChangeData;
                const std::vector<uint8_t>& bytes = undo ? entry.before : entry.after;
                const uint32_t length = undo ? entry.lengthBefore : entry.lengthAfter;
                type = undo ? entry.typeBefore : entry.typeAfter;
                const uint16_t vi = undo ? entry.versionInstanceBefore : entry.versionInstanceAfter;
                uint32_t size = 0;
                if ((e = stream->GetSize(&size)))
                    return e;
                // Persist atoms and the records of slide texts live in a slide list: one put back at the end
                // of a list's data goes into that list (and what is around it), also where the list ends
                // together with the document and the stream. The records behind a list are never of these
                // types; every other record put at the end of the stream is a copy appended behind
                // everything, which shifts nothing.
                const bool listRecord =
                    type == kPptSlidePersistAtom || (type >= 3998 && type <= 4095 && type != kPptSlideListWithText);
                // The search does not stop at the first list that ends at this offset, so the last
                // one in the table wins. A list at 400 with 92 bytes of data ends at 500 and takes
                // an entry at 500.
                uint32_t list = kPresNotFound;
                for (const PptListedRecord& r : model->ListedRecords())
                    if (listRecord && r.type == kPptSlideListWithText &&
                        uint64_t(r.offset) + 8 + r.length == entry.offset)
                        list = r.offset;
                if (list != kPresNotFound) {
                    if ((e = model->InsertRecordInto(list, entry.offset, vi, type, length, bytes.data())))
                        return e;
                } else if (entry.offset == size) {
                    // The header goes out low byte first: two bytes each for vi and type, then
                    // four for the length, so a length of 0x0120 is written as 20 01 00 00.
                    uint8_t header[8] = {uint8_t(vi), uint8_t(vi >> 8), uint8_t(type), uint8_t(type >> 8),
                                         uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                         uint8_t(length >> 24)};
                    if ((e = stream->SeekTo(size)) || (e = stream->Write(8, header, nullptr)))
                        return e;
                    if (length && (e = stream->Write(length, bytes.data(), nullptr)))
                        return e;
                } else if ((e = model->InsertRecord(entry.offset, vi, type, length, bytes.data()))) {
                    return e;
                }
                // A record that kept its length in the listed table goes back into it.
                if ((type == kPptSlide || type == kPptNotes) && (e = model->ListContainerRecords(entry.offset)))
                    return e;
                if ((type == kPptSlideListWithText || type == kPptList || type == kPptProgTags ||
                     type == kPptProgStringTag || type == kPptProgBinaryTag || type == kPptOutlineTextProps9) &&
                    (e = model->AddListed(type, entry.offset, length)))
                    return e;
                // Needed on redo alone: BuildGroup sets the persist flag just on records made in
                // the group, and undo takes those out.
                if (!undo && (entry.flags & kJournalPersistId) && (e = model->AddPersistEntry(entry.persistId, entry.offset)))
                    return e;
            } else {
                // The type is read before the deletion because the reload flags below still need
                // it. Reaching the end of the stream means the entry does not match this document.
                if ((e = PptReadRecordHeader(stream, entry.offset, nullptr, &type, nullptr)))
                    return e == vfileErrEOF ? ssdmErrInvalidChangeData : e;
                // The persist entry is looked up by offset, so it goes while the record still
                // stands there.
                if (entry.flags & kJournalPersistId)
                    if ((e = model->RemovePersistEntryAt(entry.offset)))
                        return e;
                if (type == kPptSlide || type == kPptNotes) {
                    if ((e = model->FlushRecordLengths()))
                        return e;
                }
                if ((e = model->DeleteRecord(entry.offset)))
                    return e == vfileErrEOF ? ssdmErrInvalidChangeData : e;
            }
            if (type == kPptSlidePersistAtom)
                *reloadFlags |= 4 | 8;
            continue;
        }
        // If a change turned 2 bytes into 5, undo replaces 5 bytes by 2 and redo 2 by 5, both at
        // dataStart.
        const uint32_t from = undo ? entry.lengthAfter : entry.lengthBefore;
        const uint32_t to = undo ? entry.lengthBefore : entry.lengthAfter;
        const std::vector<uint8_t>& bytes = undo ? entry.before : entry.after;
        // Both header sides are present just when type or vi changed; otherwise zeros are passed
        // for the new header.
        const bool header = (entry.flags & kJournalHeaderBefore) && (entry.flags & kJournalHeaderAfter);
        if ((e = PptReadRecordHeader(stream, entry.offset, nullptr, &type, nullptr)))
            return e == vfileErrEOF ? ssdmErrInvalidChangeData : e;
        const uint16_t newType = header ? (undo ? entry.typeBefore : entry.typeAfter) : 0;
        const uint16_t newVi = header ? (undo ? entry.versionInstanceBefore : entry.versionInstanceAfter) : 0;
        if ((e = model->ReplaceRecordBytes(entry.offset, entry.dataStart, from, to, bytes.data(), newType, newVi)))
            return e == generalErrInvalidParameter ? ssdmErrInvalidChangeData : e;
        // Both the type before this replacement and the new one are tested, so a record that
        // becomes or stops being the document atom also sets the flag.
        if (type == kPptDocumentAtom || newType == kPptDocumentAtom)
            *reloadFlags |= 0x10;
        if (type == kPptSlideListWithText || type == kPptSlidePersistAtom)
            *reloadFlags |= 4 | 8;
    }
    return kQelOk;
}

QelError DPowerPointChange::ApplyOrder(const PptJournalGroup& group, bool undo) {
    // The whole order is the current one with the recorded range put back (undo) or again (redo).
    const std::vector<uint32_t>& ids = undo ? group.oldIds : group.newIds;
    uint16_t count = 0;
    QelError e = model->GetSlideCount(&count, 0);
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; e == kQelOk && i < count; ++i)
        e = model->GetSlideId(i, &order[i], 0);
    if (e != kQelOk)
        return e;
    // The range must lie inside the present order; the copy below would otherwise write behind the
    // vector.
    if (uint64_t(group.orderFirst) + ids.size() > order.size())
        return ssdmErrInvalidChangeData;
    // With a present order of 5, 7, 6, 8 and the old ids 6, 7 at 1, undo gives 5, 6, 7, 8.
    std::copy(ids.begin(), ids.end(), order.begin() + group.orderFirst);
    return model->ApplySlideOrder(order);
}

// Takes back one whole step, group by group, until one with the first mark has been undone. An
// open group is committed first, so it is the first to be undone. With undoPoint at 0 nothing
// happens and the answer is kQelOk.
QelError DPowerPointChange::Undo() {
    QelError e = EndGroup();
    if (e != kQelOk)
        return e;
    model->SetUndoRedoInProgress(true);
    mode = kChangeModeUndo;
    while (undoPoint > 0) {
        PptJournalGroup group;
        uint32_t groupStart = 0;
        if ((e = PptJournalReadGroupBefore(&journal, undoPoint, &group, &groupStart)))
            break;
        uint32_t flags = 0;
        if ((group.state & kJournalKindMask) == kChangeSlideOrder) {
            if ((e = ApplyOrder(group, true)))
                break;
        } else if ((e = ApplyGroup(group, true, &flags))) {
            break;
        }
        if ((group.state & kJournalKindMask) == kChangeInsertSlide)
            model->ReleaseSlideCache();
        PresSelection s{group.start.slide, group.start.text, group.start.anchor,
                        group.start.slide, group.start.text, group.start.active};
        if ((e = model->ReloadLists(flags, &s)))
            break;
        model->StoreSelection(s);
        // Moved and saved after each group is fully undone, so a failure in a later group leaves
        // the point at the last one that worked.
        undoPoint = groupStart;
        if ((e = StoreUndoPoint()))
            break;
        if (group.state & kJournalFirstOfStep) {
            e = model->PostRedraw();
            break;
        }
    }
    // The breaks above lead here, so mode and flag are reset after a failure as well.
    mode = kChangeModeNormal;
    model->SetUndoRedoInProgress(false);
    return e;
}

// Replays one step forward, up to the group with the last mark. If ending the open group writes
// something, the journal is cut behind it and nothing is left to redo.
QelError DPowerPointChange::Redo() {
    QelError e = EndGroup();
    if (e != kQelOk)
        return e;
    model->SetUndoRedoInProgress(true);
    mode = kChangeModeRedo;
    while (undoPoint < journalSize) {
        PptJournalGroup group;
        uint32_t next = 0;
        if ((e = PptJournalReadGroup(&journal, undoPoint, &group, &next)))
            break;
        // The id must be fetched before the group is applied, while the slide still has its index.
        // If it cannot be had, the redo goes on without a message.
        uint32_t deletedId = kPresNotFound;
        if ((group.state & kJournalKindMask) == kChangeDeleteSlide) {
            uint32_t id = 0;
            if (model->GetSlideId(group.start.slide, &id, 0) == kQelOk)
                deletedId = id;
        }
        uint32_t flags = 0;
        if ((group.state & kJournalKindMask) == kChangeSlideOrder) {
            if ((e = ApplyOrder(group, false)))
                break;
        } else if ((e = ApplyGroup(group, false, &flags)))
            break;
        if (deletedId != kPresNotFound) {
            auto* message = new (std::nothrow) DPowerPointSlideDeleteMessage(deletedId);
            if (!message) {
                e = ssdmErrMemoryError;
                break;
            }
            e = model->Post(kPresKeyModelInternal, message);
            // Gives back the reference held here, whether or not the posting worked.
            message->Release();
            if (e != kQelOk)
                break;
        }
        // Redo goes to the selection after the change, where Undo goes to the one before it.
        PresSelection s{group.end.slide, group.end.text, group.end.anchor,
                        group.end.slide, group.end.text, group.end.active};
        if ((e = model->ReloadLists(flags, &s)))
            break;
        model->StoreSelection(s);
        undoPoint = next;
        if ((e = StoreUndoPoint()))
            break;
        // The counterpart of the first mark in Undo; the redraw is posted once for the step, not
        // for each group.
        if (group.state & kJournalLastOfStep) {
            e = model->PostRedraw();
            break;
        }
    }
    mode = kChangeModeNormal;
    model->SetUndoRedoInProgress(false);
    return e;
}

}  // namespace vistrel
