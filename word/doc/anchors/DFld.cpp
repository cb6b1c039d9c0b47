// Field plexes: the final CP of each story's plex and the marks of new fields.
#include "word/doc/anchors/DFld.h"

#include "word/model/records/DFib.h"
#include "word/model/streams/DataStream.h"

namespace scribon {

namespace {

// The same seven kinds for which CompleteLoad works out a final CP; a kind added to one switch
// belongs in the other too.
bool FldIsStoryFieldKind(int32_t kind) {
    switch (kind) {
    case 16: case 17: case 18: case 19: case 48: case 57: case 59: return true;
    default: return false;
    }
}

} // namespace

// Setting the pair's length to 0 drops the stored control list. The callers do this only after
// their change has succeeded, so a failed edit leaves the list alone.
void DFld::MarkControlsStale() {
    if (fib && FldIsStoryFieldKind(kind)) fib->SetLcb(kFldOcxPair, 0);
}

QelError DFld::CompleteLoad() {
    if (!fib) return kQelOk;
    if (count == 0) {
        fib->SetLcb(uint32_t(kind), 0);
        return kQelOk;
    }
    // Main text ends at its own length, or at the total plus 1 when there are subdocuments; the
    // other stories end at their length plus 2, so a header story of 40 characters needs 42.
    uint32_t wanted = 0;
    switch (kind) {
    case 16: wanted = fib->HasSubdocuments() ? fib->GetCcpTotal() + 1 : fib->GetCcpText(); break;
    case 17: wanted = fib->GetCcpHdd() + 2; break;
    case 18: wanted = fib->GetCcpFtn() + 2; break;
    case 19: wanted = fib->GetCcpAtn() + 2; break;
    case 48: wanted = fib->GetCcpEdn() + 2; break;
    case 57: wanted = fib->GetCcpTxbx() + 2; break;
    case 59: wanted = fib->GetCcpHdrTxbx() + 2; break;
    default: return kQelOk;
    }
    uint32_t finalCp = 0;
    QelError e = GetCp(count, &finalCp);
    // Written only when it differs, so a plex that is already right is not changed by loading.
    if (e == kQelOk && finalCp != wanted) e = SetFinalCp(wanted);
    return e;
}

QelError DFld::InsertEntry(uint32_t index, uint32_t cp, const void* element) {
    QelError e = DPointPlex::InsertEntry(index, cp, element);
    if (e == kQelOk) MarkControlsStale();
    return e;
}

QelError DFld::RemoveEntry(uint32_t index) {
    QelError e = DPointPlex::RemoveEntry(index);
    if (e == kQelOk) MarkControlsStale();
    return e;
}

QelError DFld::RemoveEntries(uint32_t first, uint32_t n) {
    QelError e = RemoveStoredEntries(first, n);
    if (e == kQelOk && n) MarkControlsStale();
    return e;
}

QelError DFld::AddMark(uint32_t cp, Fld fld) {
    uint32_t index = 0;
    bool found = false;
    QelError e = FindInsertIndex(cp, &index, &found);
    if (e != kQelOk) return e;
    if (index > 0) {
        uint32_t before = 0;
        e = GetCp(index - 1, &before);
        // Returns either the read error or kQelOk for a mark already at cp; in that case the old
        // mark stays and fld is dropped.
        if (e != kQelOk || before == cp) return e; // a mark sits there already
    }
    e = InsertEntry(index, cp, &fld);
    if (e == kQelOk) e = JournalEntryAdded(index, cp, &fld);
    return e;
}

QelError DFld::AddField(uint8_t fieldType, uint32_t beginCp, uint32_t separatorCp, uint32_t endCp) {
    if (!window) return generalErrInvalidParameter;
    bool nested = false;
    bool exists = false;
    uint32_t last = 0;
    QelError e = FindLastEntryBefore(beginCp, &exists, &last);
    if (e != kQelOk) return e;
    if (exists) {
        Fld fld{};
        e = GetEntry(last, nullptr, &fld);
        if (e != kQelOk) return e;
        // A last mark that is a begin or separator means a field is still open at beginCp. An end
        // mark with 0x40 closed a nested field whose outer field has not ended yet, so the new one
        // is nested too.
        nested = (fld.mark & 0x1F) != kFldEnd || (fld.value & 0x40);
    }
    // Without any stored form there is nothing to insert into, so an empty one is made first.
    if (count == 0 && window->length == 0) {
        e = CreateEmpty();
        if (e != kQelOk) return e;
    }
    e = AddMark(beginCp, Fld{kFldBegin, fieldType});
    if (e == kQelOk && separatorCp != kFldNoSeparator) e = AddMark(separatorCp, Fld{kFldSeparator, 0});
    if (e == kQelOk) e = AddMark(endCp, Fld{kFldEnd, uint8_t(nested ? 0xC0 : 0x80)});
    return e;
}

}  // namespace scribon
