// Plex base: kinds, element layouts, the stored form's creation and growth, the deferred shift, and the
// plex change journal (groups of records per change, replayed on either side of the change's text shift).
#include "word/model/plex/DPlex.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "word/model/records/DFib.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/interface/StoryCpMapper.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/streams/DStream.h"
#include "word/model/streams/DataStream.h"

#include <cstring>
#include <memory>
#include <new>

namespace scribon {

namespace {

// The columns are kind, journal name, stored size, memory size and story; a story of -1 ties the
// plex to no single story. The stored size has to equal the sum of the widths in the kind's
// LayoutOf entry, and the memory size has to reach the end of its last field. Kind 6 stores 2 + 4
// + 2 + 4 = 12 bytes, while in memory its last field ends at 12 + 4 = 16.
constexpr PlexKindInfo kKinds[] = {
    {2, "fndRef", 2, 2, -1},          {3, "fndTxt", 0, 0, 1},
    {4, "andRef", 30, 32, -1},        {5, "andTxt", 0, 0, 3},
    {6, "sed", 12, 16, -1},           {11, "hdd", 0, 0, 2},
    {16, "fldMom", 2, 2, -1},         {17, "fldHdr", 2, 2, 2},
    {18, "fldFtn", 2, 2, 1},          {19, "fldAtn", 2, 2, 3},
    {22, "bkf", 4, 4, -1},            {23, "bkl", 0, 0, -1},
    {40, "spaMom", 26, 28, -1},       {41, "spaHdr", 26, 28, 2},
    {42, "atnbkf", 4, 4, -1},         {43, "atnbkl", 0, 0, -1},
    {46, "endRef", 2, 2, -1},         {47, "endTxt", 0, 0, 4},
    {48, "fldEdn", 2, 2, 4},          {55, "spl", 2, 2, -1},
    {56, "txbxTxt", 22, 24, 5},       {57, "fldTxbx", 2, 2, 5},
    {58, "hdrtxbxTxt", 22, 24, 6},    {59, "fldHdrTxbx", 2, 2, 6},
    {75, "txbxBkd", 6, 6, 5},         {76, "txbxHdrBkd", 6, 6, 6},
    {89, "asumy", 4, 4, -1},          {90, "gram", 2, 2, -1},
    {95, "lvc", 8, 8, -1},            {96, "xmlLvc", 8, 8, -1},
    {97, "xmlEditable", 2, 2, -1},    {98, "xmlFootnoteRef", 0, 0, -1},
    {99, "xmlFootnoteTxt", 0, 0, 1},  {100, "xmlEndnoteRef", 0, 0, -1},
    {101, "xmlEndnoteTxt", 0, 0, 4},  {102, "xmlCommentRef", 30, 32, -1},
    {103, "xmlCommentTxt", 0, 0, 3},  {104, "xmlCommentStart", 4, 4, -1},
    {105, "xmlCommentEnd", 0, 0, -1}, {106, "xmlTextboxRef", 0, 0, -1},
    {107, "xmlTextboxTxt", 22, 24, 5}, {108, "xmlBookmarkF", 4, 4, -1},
    {109, "xmlBookmarkL", 0, 0, -1},  {112, "xmlMainDocField", 2, 2, 0},
    {113, "xmlTextboxField", 2, 2, 5}, {114, "xmlFootnoteField", 2, 2, 1},
    {115, "xmlEndnoteField", 2, 2, 4}, {116, "xmlCommentField", 2, 2, 3},
};
// Returned for a kind missing from the table, so that callers can dereference the lookup result at
// once. Such a plex has CPs but no elements.
constexpr PlexKindInfo kDefaultKind = {0, "unkChange", 0, 0, -1};

// One field of an element: its width in the stored form (fields follow each other there) and its
// offset in the memory layout. Width 20 is a block copied as it is.
struct ElementField {
    // Widths 1 and 20 are copied byte for byte, 2 is converted as a 16-bit little-endian value,
    // and anything else is taken as 4 bytes. A new width therefore needs its own branch in both
    // DecodeElement and EncodeElement.
    uint8_t width;
    uint8_t memoryOffset;
};
// Kinds 40 and 41 use all seven places; a longer layout needs a larger array.
struct ElementLayout {
    uint8_t fieldCount;
    ElementField fields[7];
};

// Gives null for kinds without a field list. Most of those have no element at all, and the codec
// returns early on a stored size of 0; otherwise it falls back to a raw copy.
const ElementLayout* LayoutOf(int32_t kind) {
    static const ElementLayout oneS16 = {1, {{2, 0}}};
    static const ElementLayout commentRef = {5, {{20, 0}, {2, 20}, {2, 22}, {2, 24}, {4, 28}}};
    static const ElementLayout section = {4, {{2, 0}, {4, 4}, {2, 8}, {4, 12}}};
    static const ElementLayout field = {2, {{1, 0}, {1, 1}}};
    static const ElementLayout start = {2, {{2, 0}, {2, 2}}};
    static const ElementLayout anchor = {7, {{4, 0}, {4, 4}, {4, 8}, {4, 12}, {4, 16}, {2, 20}, {4, 24}}};
    static const ElementLayout textBox = {6, {{4, 0}, {4, 4}, {2, 8}, {4, 12}, {4, 16}, {4, 20}}};
    static const ElementLayout breaks = {3, {{2, 0}, {2, 2}, {2, 4}}};
    static const ElementLayout oneU32 = {1, {{4, 0}}};
    // Stored order and memory order differ here: stored bytes 2-5 go to memory offset 4 and stored
    // bytes 6-7 to offset 2. Copying the 8 bytes as a block would mix the two fields up, although
    // both forms have the same size.
    static const ElementLayout listLevels = {4, {{1, 0}, {1, 1}, {4, 4}, {2, 2}}};
    switch (kind) {
    case 2: case 46: case 55: case 90: case 97: return &oneS16;
    case 4: case 102: return &commentRef;
    case 6: return &section;
    case 16: case 17: case 18: case 19: case 48: case 57: case 59:
    case 112: case 113: case 114: case 115: case 116: return &field;
    case 22: case 42: case 104: case 108: return &start;
    case 40: case 41: return &anchor;
    case 56: case 58: case 107: return &textBox;
    case 75: case 76: return &breaks;
    case 89: return &oneU32;
    case 95: case 96: return &listLevels;
    default: return nullptr;
    }
}

constexpr uint32_t kJournalBuffer = 512;
// Entries held before they are written into the stored form (see DPlex::heldCount).
constexpr uint32_t kHeldEntriesMost = 1024;
constexpr uint32_t kPlexJumpReadAhead = 1024;
constexpr uint32_t kPlexShiftBlock = 256; // CPs a waiting shift reads and writes at once

} // namespace

// Does not return null, which the chained member reads in this file rely on.
const PlexKindInfo* PlexGetKindInfo(int32_t kind) {
    for (const PlexKindInfo& info : kKinds)
        if (info.kind == kind) return &info;
    return &kDefaultKind;
}

bool PlexIsBookmarkPlex(const DPlex* plex) {
    if (!plex) return false;
    return plex->kind == 22 || plex->kind == 23 || plex->kind == 108 || plex->kind == 109;
}

DPlex::DPlex() = default;

DPlex::~DPlex() {
    // Errors are dropped here because a destructor has nobody to report to; a caller that must
    // know whether the entries reached the stream has to call Flush first. A shift with its own
    // journal record is left alone, as in Flush, since EndChange is the place that applies it.
    if (window) {
        (void)WriteHeldEntries();
        if (!PendingShiftIsJournalled())
            (void)ApplyPendingShift();
    }
    // The window writes what it still holds as it goes; the notices it sends must find no window here.
    DataStream* closing = window;
    window = nullptr;
    delete closing;
    delete journalFile;
    delete[] storedElement;
    delete[] memoryElement;
    delete[] heldCps;
    delete[] heldElements;
    delete[] probePages;
}

// The buffer must take the name, the 4 characters of the suffix and the terminator. The longest
// name in the table has 16 characters, so 21 bytes are needed and the 32 of the callers here are
// enough.
void DPlex::GetJournalName(char* nameOut) const {
    if (!nameOut) return;
    strcpy(nameOut, PlexGetKindInfo(kind)->journalName);
    strcat(nameOut, ".qel");
}

void DPlex::SetStoredElementSize() { storedSize = PlexGetKindInfo(kind)->storedSize; }
void DPlex::SetMemoryElementSize() { memorySize = PlexGetKindInfo(kind)->memorySize; }
// A story number of 0 counts as a sub-story too (kind 112), so the test is for a negative value
// and not for zero.
void DPlex::SetSubStoryFlag() { subStory = PlexGetKindInfo(kind)->story >= 0 ? 1 : 0; }

// The output buffer must hold memorySize bytes. It is zeroed first so that the gaps between fields
// have a defined value: for kind 6 those are bytes 2-3 and 10-11, which no stored field fills.
void DPlex::DecodeElement(const uint8_t* stored, void* memory) const {
    if (storedSize == 0 || !stored || !memory) return;
    const ElementLayout* layout = LayoutOf(kind);
    auto* out = static_cast<uint8_t*>(memory);
    memset(out, 0, memorySize);
    if (!layout) {
        memcpy(out, stored, storedSize < memorySize ? storedSize : memorySize);
        return;
    }
    const uint8_t* in = stored;
    for (uint8_t i = 0; i < layout->fieldCount; ++i) {
        const ElementField f = layout->fields[i];
        // Numbers pass through a local and memcpy, so neither the machine's byte order nor the
        // alignment of the caller's buffer matters.
        if (f.width == 1 || f.width == 20) {
            memcpy(out + f.memoryOffset, in, f.width);
        } else if (f.width == 2) {
            uint16_t v = uint16_t(ReadU16LE(in));
            memcpy(out + f.memoryOffset, &v, 2);
        } else {
            uint32_t v = ReadU32LE(in);
            memcpy(out + f.memoryOffset, &v, 4);
        }
        in += f.width;
    }
}

// The inverse of DecodeElement, writing the fields without gaps. A null element is stored as
// zeros, which lets callers add an entry before its data is known.
void DPlex::EncodeElement(const void* memory, uint8_t* stored) const {
    if (storedSize == 0 || !stored) return;
    if (!memory) {
        memset(stored, 0, storedSize);
        return;
    }
    const ElementLayout* layout = LayoutOf(kind);
    const auto* in = static_cast<const uint8_t*>(memory);
    if (!layout) {
        memset(stored, 0, storedSize);
        memcpy(stored, in, storedSize < memorySize ? storedSize : memorySize);
        return;
    }
    uint8_t* out = stored;
    for (uint8_t i = 0; i < layout->fieldCount; ++i) {
        const ElementField f = layout->fields[i];
        if (f.width == 1 || f.width == 20) {
            memcpy(out, in + f.memoryOffset, f.width);
        } else if (f.width == 2) {
            uint16_t v;
            memcpy(&v, in + f.memoryOffset, 2);
            WriteU16LE(out, v);
        } else {
            uint32_t v;
            memcpy(&v, in + f.memoryOffset, 4);
            WriteU32LE(out, v);
        }
        out += f.width;
    }
}

// A sub-story plex without a mapper answers no, and UndoOrRedo then does nothing for it. Plexes
// not tied to a story answer yes whatever story is active.
bool DPlex::IsInCurrentStory() const {
    if (!subStory) return true;
    if (!storyMapper) return false;
    return int32_t(storyMapper->activeStory) == PlexGetKindInfo(kind)->story;
}

// Without a journal or its state the position reads as 0, and so does ChangeCount, so StartChange
// then sees them as equal and trims nothing.
uint32_t DPlex::UndoPosition() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetUndoPosition() : 0;
}

uint32_t DPlex::ChangeCount() const {
    return changeJournal && changeJournal->wordState ? changeJournal->wordState->GetChangeCount() : 0;
}

// The kind doubles as the number of the FIB entry, so a kind must match the entry that holds its
// offset and length.
QelError DPlex::GetStoredLocation(uint32_t* fcOut, uint32_t* lcbOut) const {
    if (!fib) return generalErrInvalidParameter;
    if (fcOut) *fcOut = fib->GetFc(uint32_t(kind));
    if (lcbOut) *lcbOut = fib->GetLcb(uint32_t(kind));
    return kQelOk;
}

// Takes the context's pointers without owning them, checks the stored form, then attaches the
// window and opens the journal. After a failure the buffers already made stay in the members, and
// the destructor frees them.
QelError DPlex::Init(const DataObjectContext* context, int32_t newKind) {
    if (!context || !context->fib || !context->tableStream) return generalErrInvalidParameter;
    listenerMap = context->listenerMap;
    storyMapper = context->storyMapper;
    changeJournal = context->generalJournal;
    fib = context->fib;
    changeFlags = context->changeMessage;
    extender = context->extender;
    prefix = context->workFilePrefix;
    tableStream = context->tableStream;
    keepLoadedForm = context->keepLoadedForms != 0;
    kind = newKind;

    uint32_t fc = 0, lcb = 0;
    QelError e = GetStoredLocation(&fc, &lcb);
    if (e != kQelOk) return e;
    // The sizes must be known before the length check below, which divides by the size of one
    // entry.
    SetStoredElementSize();
    SetMemoryElementSize();
    SetSubStoryFlag();
    // The count comes from the lcb: only a whole stored form is accepted.
    if (lcb != 0) {
        uint32_t streamSize = 0;
        e = tableStream->GetSize(&streamSize);
        if (e != kQelOk) return e;
        // n ranges take n + 1 CPs and n elements, so the length must be 4 + n * (storedSize + 4).
        // With 8-byte elements 28 is accepted as (28 - 4) / 12 = 2 ranges, while 30 is refused.
        // The sum with fc is made in 64 bits so that a huge offset cannot wrap below the stream
        // size.
        if (lcb < 4 || (lcb - 4) % (storedSize + 4) != 0 || uint64_t(fc) + lcb > streamSize)
            return wordErrNotWordDocument;
    }
    window = new (std::nothrow) DataStream();
    if (!window) return wordErrMemoryError;
    const uint32_t bufferSize = kind == 95 ? kDataStreamUnbounded : lcb + lcb / 2;
    e = window->Attach(tableStream, listenerMap, uint32_t(kind), fc, lcb, bufferSize, 75);
    if (e != kQelOk) return e;
    // Searches read one CP here and there: a seek fills the buffer with a little, not the read-ahead.
    window->jumpReadAhead = kPlexJumpReadAhead;
    // A length of 0 means no stored form at all, which differs from a length of 4: that one has a
    // final CP and no ranges. The count is 0 in both cases.
    count = lcb ? (lcb - 4) / (storedSize + 4) : 0;
    if (storedSize) {
        storedElement = new (std::nothrow) uint8_t[storedSize];
        if (!storedElement) return wordErrMemoryError;
    }
    if (memorySize) {
        memoryElement = new (std::nothrow) uint8_t[memorySize];
        if (!memoryElement) return wordErrMemoryError;
    }
    return OpenJournal(context->reopenGroups, context->createJournals != 0);
}

// The way to the window for writing and for reading in order. Callers compute offsets for a stored
// form that contains the held entries, so these have to go in before the seek.
QelError DPlex::SeekWindow(uint32_t offset) {
    if (!window)
        return generalErrInvalidParameter;
    if (QelError e = WriteHeldEntries(); e != kQelOk)
        return e;
    // The window is positioned to be written (or read in order): what the pages hold may change.
    ForgetProbedPages();
    return SeekStored(offset);
}

// Moves the window without writing held entries or dropping pages. WriteHeldEntries and ReadProbed
// need this one: through SeekWindow the first would call itself again and the second would lose
// its pages on each read. The seek is skipped when the wanted byte is already buffered at the
// cursor.
QelError DPlex::SeekStored(uint32_t offset) {
    if (!window) return generalErrInvalidParameter;
    if (window->Position() == offset && uint32_t(window->cursor) < window->bufferedLength) return kQelOk;
    return window->Seek(0, int32_t(offset));
}

// Puts an entry into the run held in memory and returns false, with the run unchanged, when it
// does not fit there. With a run of 3 starting at CP index 10, indices 10 to 13 are taken and 9 or
// 14 are refused. The CP must come without the pending delta, because it is later written as it
// is.
bool DPlex::HoldEntry(uint32_t cpIndex, uint32_t elementIndex, uint32_t storedCp, const void* element) {
    if (!window)
        return false;
    if (heldCount == 0) {
        if (!heldCps)
            heldCps = new (std::nothrow) uint8_t[4 * kHeldEntriesMost];
        if (storedSize && !heldElements)
            heldElements = new (std::nothrow) uint8_t[kHeldEntriesMost * storedSize];
        if (!heldCps || (storedSize && !heldElements))
            return false;
        heldCpIndex = cpIndex;
        heldElementIndex = elementIndex;
    }
    // Only a place inside the run or at its end, with the run's distance between CP and element index.
    if (cpIndex < heldCpIndex || cpIndex - heldCpIndex > heldCount || elementIndex < heldElementIndex ||
        elementIndex - heldElementIndex != cpIndex - heldCpIndex || heldCount >= kHeldEntriesMost)
        return false;
    // The entries from this place on move up by one. There is room, because a full run was refused
    // above.
    const uint32_t at = cpIndex - heldCpIndex;
    memmove(heldCps + 4 * (at + 1), heldCps + 4 * at, 4 * (heldCount - at));
    WriteU32LE(heldCps + 4 * at, storedCp);
    if (storedSize) {
        uint8_t* place = heldElements + at * storedSize;
        memmove(place + storedSize, place, (heldCount - at) * storedSize);
        EncodeElement(element, place);
    }
    ++heldCount;
    return true;
}

// Moves the held run into the stored form: a gap in the CPs, then one in the elements, each filled
// at once. The count already includes the held entries and so does not change here. With count 12,
// two entries held at index 5 and 8-byte elements, the CPs go to offset 20 and the elements to 4 *
// 13 + 5 * 8 = 92.
QelError DPlex::WriteHeldEntries() {
    if (heldCount == 0)
        return kQelOk;
    if (!window)
        return generalErrInvalidParameter;
    // Both gaps move the bytes behind them, so pages read earlier would show old contents.
    ForgetProbedPages();
    const uint32_t n = heldCount;
    const uint32_t cpAt = 4 * heldCpIndex;
    // With the CPs in, the stored form has count + 1 of them.
    const uint32_t elementAt = 4 * (count + 1) + heldElementIndex * storedSize;
    bool cpsOpened = false, elementsOpened = false;
    QelError e = SeekStored(cpAt);
    if (e == kQelOk)
        e = window->ShiftAtCursor(int32_t(4 * n));
    if (e == kQelOk)
        cpsOpened = true;
    if (e == kQelOk)
        e = SeekStored(cpAt);
    if (e == kQelOk)
        e = window->WriteBytes(heldCps, 4 * n);
    if (e == kQelOk && storedSize) {
        e = SeekStored(elementAt);
        if (e == kQelOk)
            e = window->ShiftAtCursor(int32_t(n * storedSize));
        if (e == kQelOk)
            elementsOpened = true;
        if (e == kQelOk)
            e = SeekStored(elementAt);
        if (e == kQelOk)
            e = window->WriteBytes(heldElements, n * storedSize);
    }
    if (e != kQelOk) {
        // The stored form goes back to what it was; the run stays held.
        if (elementsOpened && window->Seek(0, int32_t(elementAt + n * storedSize)) == kQelOk)
            (void)window->ShiftAtCursor(-int32_t(n * storedSize));
        // A negative shift removes the bytes in front of the cursor, hence the seek to the end of
        // the gap. The elements are taken back first, while the offsets of the second gap still
        // hold.
        if (cpsOpened && window->Seek(0, int32_t(cpAt + 4 * n)) == kQelOk)
            (void)window->ShiftAtCursor(-int32_t(4 * n));
        return e;
    }
    // Cleared only after both parts are written, so that a failed write can be tried again with
    // the run still readable.
    heldCount = 0;
    return kQelOk;
}

QelError DPlex::InsertStoredEntry(uint32_t cpIndex, uint32_t elementIndex, uint32_t cp, const void* element) {
    QelError e = kQelOk;
    // An entry behind the pending shift's first index is read with the pending delta added: it is stored
    // without it. Applying the shift here instead would rewrite every entry after it at each insertion.
    uint32_t stored = cp;
    // With a pending shift of +5 from index 3, a CP of 100 inserted at index 6 is stored as 95,
    // and GetCp adds the 5 again.
    if (pendingShiftIndex != kPlexNoShift && cpIndex > pendingShiftIndex) {
        if (PendingShiftIsJournalled())
            e = ApplyPendingShift();
        else
            stored = cp - uint32_t(pendingShiftDelta);
    }
    if (e != kQelOk)
        return e;
    if (!HoldEntry(cpIndex, elementIndex, stored, element)) {
        // Away from the held run: the run goes into the stored form and a new one starts here.
        if ((e = WriteHeldEntries()) != kQelOk)
            return e;
        // After the run is written any place can begin a new one, so a second refusal means that
        // there is no window or that the buffers could not be allocated. The entry then goes
        // straight to the stored form.
        if (!HoldEntry(cpIndex, elementIndex, stored, element) &&
            (e = StoreEntryNow(cpIndex, elementIndex, stored, element)) != kQelOk)
            return e;
    }
    ++count;
    // An entry put at or before the first shifted index lies outside the shift. If the shift
    // starts at 3 and the entry goes to 3, the shift starts at 4 and still covers the same old
    // entries.
    if (pendingShiftIndex != kPlexNoShift && cpIndex <= pendingShiftIndex)
        ++pendingShiftIndex;
    return kQelOk;
}

// The slow path, which moves the rest of the stored form twice for one entry. It leaves the count
// and the pending shift to InsertStoredEntry.
QelError DPlex::StoreEntryNow(uint32_t cpIndex, uint32_t elementIndex, uint32_t stored, const void* element) {
    bool cpOpened = false;
    QelError e = SeekWindow(4 * cpIndex);
    if (e == kQelOk) e = window->ShiftAtCursor(4);
    if (e == kQelOk) cpOpened = true;
    if (e == kQelOk) e = SeekWindow(4 * cpIndex);
    if (e == kQelOk)
        e = window->WriteU32(stored);
    if (e == kQelOk && storedSize) {
        // The count is still the old one, while the stored form already has the new CP: count + 2
        // CPs lie before the elements. With count 4, element index 2 and 8-byte elements the place
        // is 24 + 16 = 40.
        const uint32_t at = 4 * (count + 2) + elementIndex * storedSize;
        EncodeElement(element, storedElement);
        e = SeekWindow(at);
        if (e == kQelOk) e = window->ShiftAtCursor(int32_t(storedSize));
        if (e == kQelOk) e = SeekWindow(at);
        if (e == kQelOk) e = window->WriteBytes(storedElement, storedSize);
    }
    if (e != kQelOk && cpOpened && window->Seek(0, int32_t(4 * cpIndex + 4)) == kQelOk)
        (void)window->ShiftAtCursor(-4);
    return e;
}

// The two indices are separate because a plex may pair a CP with an element at another index. The
// CP kept for the way back is the raw stored value, without the pending delta, so it can be
// written back unchanged.
QelError DPlex::RemoveStoredEntry(uint32_t cpIndex, uint32_t elementIndex) {
    // Read back what goes, so that a failed element step can put the CP back.
    uint32_t storedCp = 0;
    QelError e = ReadStoredCp(cpIndex, &storedCp);
    if (e == kQelOk) e = SeekWindow(4 * (cpIndex + 1));
    if (e == kQelOk) e = window->ShiftAtCursor(-4);
    if (e != kQelOk) return e;
    if (storedSize) {
        // With one CP gone the elements begin at 4 * count, and the cursor goes behind the element
        // to cut. With count 5, element index 2 and 8-byte elements that is 20 + 24 = 44, and
        // bytes 36-43 go.
        const uint32_t at = 4 * count + (elementIndex + 1) * storedSize; // with the new count
        e = SeekWindow(at);
        if (e == kQelOk) e = window->ShiftAtCursor(-int32_t(storedSize));
        if (e != kQelOk) {
            if (SeekWindow(4 * cpIndex) == kQelOk && window->ShiftAtCursor(4) == kQelOk &&
                SeekWindow(4 * cpIndex) == kQelOk)
                (void)window->WriteU32(storedCp);
            return e;
        }
    }
    --count;
    // If the removed entry is itself the first shifted one the index stays, since the next entry,
    // shifted as well, moves into its place.
    if (pendingShiftIndex != kPlexNoShift && pendingShiftIndex > cpIndex) --pendingShiftIndex;
    return kQelOk;
}

// Removes n neighbouring ranges with two moves of the stored form instead of two per range. The
// final CP cannot be removed this way: first + n may reach count but not pass it.
QelError DPlex::RemoveStoredEntries(uint32_t first, uint32_t n) {
    if (n == 0) return kQelOk;
    if (!window || uint64_t(first) + n > count) return wpdmErrIndexOutOfRange;
    std::unique_ptr<uint32_t[]> kept(new (std::nothrow) uint32_t[n]);
    if (!kept) return wordErrMemoryError;
    QelError e = SeekWindow(4 * first);
    for (uint32_t i = 0; e == kQelOk && i < n; ++i) e = window->ReadU32(&kept[i]);
    if (e == kQelOk) e = SeekWindow(4 * (first + n));
    if (e == kQelOk) e = window->ShiftAtCursor(-int32_t(4 * n));
    if (e != kQelOk) return e;
    if (storedSize) {
        // With count 10, first 2, n 3 and 8-byte elements the elements begin at 4 * 8 = 32 and the
        // cursor goes to 32 + 40 = 72, so the 24 bytes of elements 2 to 4 are cut.
        const uint32_t at = 4 * (count - n + 1) + (first + n) * storedSize; // with the new count
        e = SeekWindow(at);
        if (e == kQelOk) e = window->ShiftAtCursor(-int32_t(n * storedSize));
        if (e != kQelOk) {
            if (SeekWindow(4 * first) == kQelOk && window->ShiftAtCursor(int32_t(4 * n)) == kQelOk &&
                SeekWindow(4 * first) == kQelOk)
                for (uint32_t i = 0; i < n && window->WriteU32(kept[i]) == kQelOk; ++i) {
                }
            return e;
        }
    }
    count -= n;
    // Removing 3 entries from index 2 turns a shift start of 7 into 4. A start of 4 lies within
    // the removed entries and becomes 2, the first survivor behind them.
    if (pendingShiftIndex != kPlexNoShift && pendingShiftIndex > first)
        pendingShiftIndex = pendingShiftIndex >= first + n ? pendingShiftIndex - n : first;
    return kQelOk;
}

// Gives the raw value, without the pending delta; GetCp adds that. The stored form does not know
// the held entries, so an index behind them is lowered by their number: with two held at 5 and 6,
// index 9 is read from stored place 7.
QelError DPlex::ReadStoredCp(uint32_t index, uint32_t* cp) {
    if (heldCount && index >= heldCpIndex) {
        if (index - heldCpIndex < heldCount) {
            *cp = ReadU32LE(heldCps + 4 * (index - heldCpIndex));
            return kQelOk;
        }
        index -= heldCount;
    }
    uint8_t bytes[4];
    QelError e = ReadProbed(4 * index, bytes, 4);
    if (e == kQelOk)
        *cp = ReadU32LE(bytes);
    return e;
}

// Reads a few bytes at scattered places, as a binary search does, through a small set of cached
// pages. Offsets refer to the stored form without the held entries. The page size must be a power
// of two, because the page start is found with a mask.
QelError DPlex::ReadProbed(uint32_t offset, uint8_t* out, uint32_t n) {
    if (!window)
        return generalErrInvalidParameter;
    if (!probePages)
        probePages = new (std::nothrow) ProbePage[kProbePages];
    const uint32_t start = offset & ~(kProbePageSize - 1);
    ProbePage* page = nullptr;
    if (probePages && offset - start + n <= kProbePageSize) {
        ProbePage* oldest = nullptr; // an empty page, else the one used longest ago
        for (uint32_t i = 0; i < kProbePages && !page; ++i) {
            ProbePage& p = probePages[i];
            if (p.length && p.offset == start)
                page = &p;
            else if (!oldest || (oldest->length && (!p.length || p.used < oldest->used)))
                oldest = &p;
        }
        // The length is set to 0 before the read, so that a failure leaves an empty page and not
        // new bytes under an old offset. The last page of the stored form may come back short.
        if (!page) {
            // The page is read through the window, so it holds what the window's buffer holds.
            oldest->length = 0;
            uint32_t got = kProbePageSize;
            QelError e = SeekStored(start);
            if (e == kQelOk)
                e = window->Read(oldest->bytes, &got);
            if (e != kQelOk)
                return e;
            oldest->offset = start;
            oldest->length = got;
            page = oldest;
        }
        // A counter instead of a time: the page with the lowest value is the one replaced when no
        // page is empty.
        page->used = ++probeClock;
        if (offset - start + n <= page->length) {
            memcpy(out, page->bytes + (offset - start), n);
            return kQelOk;
        }
    }
    // Across a page's end or past the stored form: straight through the window.
    uint32_t got = n;
    QelError e = SeekStored(offset);
    if (e == kQelOk)
        e = window->Read(out, &got);
    if (e == kQelOk && got != n)
        e = vfileErrEOF;
    return e;
}

void DPlex::ForgetProbedPages() {
    if (probePages)
        for (uint32_t i = 0; i < kProbePages; ++i)
            probePages[i].length = 0;
}

// The caller's buffer takes the stored bytes, not the memory layout; DecodeElement turns them into
// an element.
QelError DPlex::ReadStoredElement(uint32_t index, uint8_t* stored) {
    if (!storedSize)
        return kQelOk;
    if (heldCount && index >= heldElementIndex) {
        if (index - heldElementIndex < heldCount) {
            memcpy(stored, heldElements + (index - heldElementIndex) * storedSize, storedSize);
            return kQelOk;
        }
        index -= heldCount;
    }
    // The elements follow the CPs that are really in the stored form. With count 12 and two
    // entries held there are 11 of those, so the elements begin at 44. The index was lowered above
    // if it lay behind the held run.
    return ReadProbed(4 * (count - heldCount + 1) + index * storedSize, stored, storedSize);
}

// Adds n ranges at the end. The CP array needs n + 1 values, the last being the new final CP.
// Elements come in the memory layout, memorySize bytes apart; a null pointer stores zeros.
QelError DPlex::AppendEntries(uint32_t n, const uint32_t* cps, const void* elements) {
    if (!window || !cps) return generalErrInvalidParameter;
    if (n == 0) return kQelOk;
    const uint64_t stored = uint64_t(count + n) * (storedSize + 4) + 4;
    // Offsets and shifts are passed to the window as signed 32-bit numbers, which sets this limit.
    // The sum is compared in 64 bits.
    if (stored > 0x7fffffff) return generalErrInvalidParameter;
    (void)window->SetBufferSize(uint32_t(stored + stored / 2));
    // A plex without a stored form starts one at the end of the table stream: grown in place, its
    // notices would name an offset where another structure may start.
    const bool created = window->length == 0;
    if (created) {
        // The old base must be noted before SetBase replaces it, since Clear may have to go back
        // to it.
        NoteFormMade(window->base);
        uint32_t end = 0;
        QelError e = tableStream ? tableStream->AllocateBlock(0, false, true, &end) : generalErrInvalidParameter;
        if (e == kQelOk) e = window->SetBase(end);
        if (e != kQelOk) return e;
    }
    // An existing form has a final CP that is overwritten, so n new places are enough; an empty
    // one also needs room for the final CP. With count 3 and n 2, 8 bytes are opened at offset 12,
    // and the three CPs written there end on the old final CP at 20.
    const uint32_t cpBytes = window->length ? 4 * n : 4 * (n + 1);
    const uint32_t elementsAt = 4 * (count + n + 1) + count * storedSize;
    bool cpsOpened = false, elementsOpened = false;
    QelError e = SeekWindow(4 * count);
    if (e == kQelOk) e = window->ShiftAtCursor(int32_t(cpBytes));
    if (e == kQelOk) cpsOpened = true;
    if (e == kQelOk) e = SeekWindow(4 * count);
    for (uint32_t i = 0; e == kQelOk && i <= n; ++i) e = window->WriteU32(cps[i]);
    if (e == kQelOk && storedSize) {
        e = SeekWindow(elementsAt);
        if (e == kQelOk) e = window->ShiftAtCursor(int32_t(n * storedSize));
        if (e == kQelOk) elementsOpened = true;
        if (e == kQelOk) e = SeekWindow(elementsAt);
        const auto* in = static_cast<const uint8_t*>(elements);
        for (uint32_t i = 0; e == kQelOk && i < n; ++i) {
            EncodeElement(in ? in + i * memorySize : nullptr, storedElement);
            e = window->WriteBytes(storedElement, storedSize);
        }
    }
    if (e != kQelOk) {
        // Take back what was opened, so the stored form still matches the count.
        if (elementsOpened && window->Seek(0, int32_t(elementsAt + n * storedSize)) == kQelOk)
            (void)window->ShiftAtCursor(-int32_t(n * storedSize));
        if (cpsOpened && window->Seek(0, int32_t(4 * count + cpBytes)) == kQelOk)
            (void)window->ShiftAtCursor(-int32_t(cpBytes));
        return e;
    }
    count += n;
    // The FIB learns the place of a new form after its bytes are flushed, so a failed flush leaves
    // the entry as it was.
    if (created) {
        e = window->Flush();
        if (e != kQelOk) return e;
        fib->SetFc(uint32_t(kind), window->base);
        fib->SetLcb(uint32_t(kind), window->length);
    }
    return kQelOk;
}

// Writes the waiting delta into the stored CPs from pendingShiftIndex on, the final CP included.
// Held entries behind that index were kept without the delta, and SeekWindow puts them into the
// stored form first, so they receive it with the others.
QelError DPlex::ApplyPendingShift() {
    if (pendingShiftIndex == kPlexNoShift) return kQelOk;
    if (pendingShiftDelta != 0 && window) {
        // A block of CPs at a time: read, moved in memory, written back.
        uint8_t block[4 * kPlexShiftBlock];
        QelError e = SeekWindow(4 * pendingShiftIndex);
        // The loop runs to count inclusive because of the final CP. For 600 CPs the blocks have
        // 256, 256 and 88 entries.
        for (uint32_t i = pendingShiftIndex; e == kQelOk && i <= count;) {
            const uint32_t n = count + 1 - i < kPlexShiftBlock ? count + 1 - i : kPlexShiftBlock;
            uint32_t got = 4 * n;
            e = window->Read(block, &got);
            if (e == kQelOk && got != 4 * n)
                e = vfileErrEOF;
            for (uint32_t k = 0; e == kQelOk && k < n; ++k)
                WriteU32LE(block + 4 * k, ReadU32LE(block + 4 * k) + uint32_t(pendingShiftDelta));
            // Reading has moved the window past the block, so it goes back to overwrite it. After
            // the write it stands at the next block, and the next read needs no seek.
            if (e == kQelOk)
                e = window->Seek(0, int32_t(4 * i));
            if (e == kQelOk)
                e = window->WriteBytes(block, 4 * n);
            i += n;
        }
        if (e != kQelOk) return e;
    }
    pendingShiftIndex = kPlexNoShift;
    pendingShiftDelta = 0;
    return kQelOk;
}

// Remembers whether the stored form was made within a change or a replay, and where the entry
// pointed before. Clear uses both to give the entry its former place again.
void DPlex::NoteFormMade(uint32_t oldBase) {
    placeBeforeForm = oldBase;
    formFromEdit = recordOpen || replaying;
}

// Removes the entries and the stored form, with one exception: an empty form that came from
// loading is kept when loaded forms are to be kept, so that its final CP still exists.
QelError DPlex::Clear() {
    ForgetProbedPages();
    QelError e = kQelOk;
    const bool stored = window && window->length != 0 && window->length != kPlexPlaceholder;
    if (stored && count == 0 && keepLoadedForm && !formFromEdit) {
        // The kept final CP takes the shift that waits for it (of an earlier change, or of this one).
        return ApplyPendingShift();
    }
    if (stored) {
        // The window is used directly because SeekWindow would first write the held entries into a
        // form that is about to go. That is also why the pages are forgotten by hand at the start.
        e = window->Seek(0, int32_t(window->length));
        if (e == kQelOk) e = window->ShiftAtCursor(-int32_t(window->length));
        if (e == kQelOk) e = window->Seek(0, 0);
    }
    if (e == kQelOk && stored && formFromEdit) {
        e = window->SetBase(placeBeforeForm);
        if (e == kQelOk && fib)
            fib->SetFc(uint32_t(kind), placeBeforeForm);
        if (e == kQelOk)
            formFromEdit = 0;
    }
    count = 0;
    DropHeldEntries();
    pendingShiftIndex = kPlexNoShift;
    pendingShiftDelta = 0;
    return e;
}

// For an empty plex whose loaded form is kept: its single CP still has to follow the text length.
// A waiting shift is applied first, so the value read is the real one. A final CP of 120 with a
// delta of -5 becomes 115.
QelError DPlex::ShiftKeptFinalCp(int32_t delta) {
    if (count != 0 || !keepLoadedForm || delta == 0 || !window || window->length < 4 ||
        window->length == kPlexPlaceholder)
        return kQelOk;
    uint32_t cp = 0;
    QelError e = ApplyPendingShift();
    if (e == kQelOk)
        e = ReadStoredCp(0, &cp);
    if (e == kQelOk)
        e = SeekWindow(0);
    if (e == kQelOk)
        e = window->WriteU32(cp + uint32_t(delta));
    return e;
}

QelError DPlex::CreateEmptyIfAttached() { return window ? CreateEmpty() : kQelOk; }

// Makes a stored form with no entries, whose CPs come from the story lengths in the FIB. While a
// change is replayed, storyLengthAdjustment holds the amount of its text shift and corrects these
// lengths; after the replay it is 0 again.
QelError DPlex::CreateEmpty() {
    ForgetProbedPages();
    if (!window) return kQelOk;
    if (!fib || !tableStream) return generalErrInvalidParameter;
    const int32_t a = storyLengthAdjustment;
    const uint32_t main = fib->GetCcpText(), ftn = fib->GetCcpFtn(), hdr = fib->GetCcpHdd();
    const uint32_t atn = fib->GetCcpAtn(), edn = fib->GetCcpEdn(), txbx = fib->GetCcpTxbx();
    const uint32_t hdrTxbx = fib->GetCcpHdrTxbx();
    const uint32_t all = main + ftn + hdr + atn + edn + txbx + hdrTxbx;
    // A negative adjustment works through unsigned wrap-around: 100 plus -5 gives 95.
    auto plus = [](uint32_t v, int32_t d) { return v + uint32_t(d); };
    // Gives the larger of 3 and length + 1, adjusted. An empty story yields 3 and one of 10
    // characters yields 11.
    auto atLeast3 = [&](uint32_t length) {
        uint32_t x = plus(3, a), y = plus(length + 1, a);
        return x > y ? x : y;
    };
    uint32_t cps[2] = {0, 0};
    uint32_t n = 1;
    // n is the number of CPs: one for a lone final CP, two when a first CP of 0 precedes it. For
    // kind 16 with a main text of 100 and no other story the final CP is 100; with 20 characters
    // in other stories it is 121.
    switch (kind) {
    case 2: case 4: case 46: case 98: case 100: case 102: case 106: cps[0] = plus(all + 1, a); break;
    case 3: case 99: n = 2; cps[1] = atLeast3(ftn); break;
    case 47: case 101: n = 2; cps[1] = atLeast3(edn); break;
    case 5: case 103: n = 2; cps[1] = atLeast3(atn); break;
    case 16: case 112: cps[0] = all != main ? plus(all + 1, a) : plus(main, a); break;
    case 17: case 41: cps[0] = plus(hdr + 2, a); break;
    case 18: case 114: cps[0] = plus(ftn + 2, a); break;
    case 19: case 116: cps[0] = plus(atn + 2, a); break;
    case 48: case 115: cps[0] = plus(edn + 2, a); break;
    case 57: case 113: cps[0] = plus(txbx + 2, a); break;
    case 59: cps[0] = plus(hdrTxbx + 2, a); break;
    case 22: case 23: case 104: case 105: case 108: case 109: cps[0] = plus(all + 2, a); break;
    case 40: cps[0] = all == main ? plus(all, a) : plus(all + 1, a); break;
    case 42: case 43: cps[0] = plus(main + 2, a); break;
    case 97: n = 2; cps[1] = plus(all, a); break;
    default: return generalErrInvalidParameter; // no rule: a plex of this kind cannot be made here
    }
    // The window's old contents (an empty region) hold nothing to keep.
    QelError e = window->Flush();
    if (window->length == 0)
        NoteFormMade(window->base);
    uint32_t offset = 0;
    if (e == kQelOk) e = tableStream->AllocateBlock(4 * n, false, false, &offset);
    if (e == kQelOk) e = window->SetBase(offset);
    if (e == kQelOk) window->length = 4 * n;
    if (e == kQelOk) {
        // The window has its new base and length by now, and the FIB entry must name the same
        // ones, because GetStoredLocation and a later load read them from there.
        fib->SetFc(uint32_t(kind), offset);
        fib->SetLcb(uint32_t(kind), 4 * n);
        e = window->Seek(0, 0);
    }
    for (uint32_t i = 0; e == kQelOk && i < n; ++i) e = window->WriteU32(cps[i]);
    if (e == kQelOk) e = window->Flush();
    if (e == kQelOk) {
        // As a load of these bytes counts them: the text plexes of notes and comments start with their
        // closing guard range, so their stored length and count agree from the first note on.
        count = storedSize + 4 ? (4 * n - 4) / (storedSize + 4) : 0;
        DropHeldEntries();
        pendingShiftIndex = kPlexNoShift;
        pendingShiftDelta = 0;
    }
    return e;
}

// Held entries and the shift change the window's contents, so both come before the window's own
// flush, and the journal follows last. A journalled shift is left to EndChange.
QelError DPlex::Flush() {
    QelError e = WriteHeldEntries();
    if (e == kQelOk && !PendingShiftIsJournalled())
        e = ApplyPendingShift();
    if (e == kQelOk && window)
        e = window->Flush();
    if (e == kQelOk) e = FlushJournal();
    return e;
}

// Called when bytes were added or removed somewhere in a stream. Notices for another stream than
// the window's are ignored; otherwise the base has to follow, or the plex would read a neighbour's
// bytes.
QelError DPlex::OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream) {
    if (!window || window->stream != stream)
        return kQelOk;
    // The remembered former place lies in the same stream and moves too when the change is in
    // front of it. Without this Clear would restore an outdated offset.
    if (formFromEdit && position < placeBeforeForm)
        placeBeforeForm += uint32_t(delta);
    return window->AdjustBase(position, delta);
}

// A waiting shift that covers the final CP must go in first, because GetCp would add its delta to
// the value written here: 200 with a delta of 4 would read back as 204. An empty plex is left
// untouched.
QelError DPlex::SetFinalCp(uint32_t cp) {
    if (!window || count == 0) return kQelOk;
    if (pendingShiftIndex != kPlexNoShift && pendingShiftIndex <= count) {
        QelError e = ApplyPendingShift();
        if (e != kQelOk) return e;
    }
    QelError e = SeekWindow(4 * count);
    if (e == kQelOk) e = window->WriteU32(cp);
    return e;
}

// The index may equal count, which names the final CP. With a shift of -2 waiting from index 3, a
// stored 50 reads as 48 at index 3 and as 50 at index 2.
QelError DPlex::GetCp(uint32_t index, uint32_t* cp) {
    if (index > count) return wpdmErrIndexOutOfRange;
    uint32_t value = 0;
    QelError e = ReadStoredCp(index, &value);
    if (e != kQelOk) return e;
    if (pendingShiftIndex != kPlexNoShift && index >= pendingShiftIndex) value += uint32_t(pendingShiftDelta);
    if (cp) *cp = value;
    return kQelOk;
}

// Binary search over the range starts, without the final CP. When there is no exact hit the index
// is the last one probed, which may lie on either side of cp: with starts 0, 10, 20, a search for
// 5 ends at index 0 and one for 15 at index 2. Callers have to compare the value themselves. Among
// equal CPs any one may be returned.
QelError DPlex::FindCp(uint32_t cp, bool* foundOut, uint32_t* indexOut) {
    bool found = false;
    uint32_t index = 0;
    QelError e = kQelOk;
    if (count > 0) {
        int64_t lo = 0, hi = int64_t(count) - 1;
        uint32_t value = 0;
        while (lo <= hi) {
            index = uint32_t((lo + hi) / 2);
            e = GetCp(index, &value);
            if (e != kQelOk) break;
            if (value < cp) lo = index + 1;
            else if (value > cp) hi = int64_t(index) - 1;
            else {
                found = true;
                break;
            }
        }
        // A position in the last range is valid up to the final CP but not at it. With a last
        // start of 20 and a final CP of 30, 29 is accepted and 30 gives the error.
        if (e == kQelOk && !found && index == count - 1 && cp > value) {
            uint32_t finalCp = 0;
            e = GetCp(count, &finalCp);
            if (e == kQelOk && cp >= finalCp) e = wpdmErrIndexOutOfRange;
        }
    }
    if (foundOut) *foundOut = found;
    if (indexOut) *indexOut = index;
    return e;
}

// Finds the lowest index whose CP is at least cp. The answer may be count, meaning the final CP
// and no range, so callers must check before they read an element. If even the final CP is
// smaller, exists stays false.
QelError DPlex::FindFirstEntryAtOrAfter(uint32_t cp, bool* exists, uint32_t* indexOut) {
    if (exists) *exists = false;
    if (indexOut) *indexOut = 0;
    if (count == 0) return kQelOk;
    bool found = false;
    uint32_t index = 0;
    QelError e = FindCp(cp, &found, &index);
    // Past the last entry the final CP is the only candidate.
    if (e == wpdmErrIndexOutOfRange) {
        e = kQelOk;
        index = count;
    }
    if (e != kQelOk) return e;
    uint32_t value = 0;
    if (found) {
        // The search may hit any of several equal CPs, so the loop goes back to the first of them.
        while (index > 0) {
            e = GetCp(index - 1, &value);
            if (e != kQelOk) return e;
            if (value != cp) break;
            --index;
        }
        value = cp;
    } else {
        e = GetCp(index, &value);
        // The probe ended on the start below cp; the one after it is the first that is not below.
        if (e == kQelOk && value < cp && index < count) {
            ++index;
            e = GetCp(index, &value);
        }
        if (e != kQelOk) return e;
    }
    if (exists) *exists = value >= cp;
    if (indexOut) *indexOut = index;
    return kQelOk;
}

// Finds the highest range whose start is strictly below cp. The final CP is not a candidate: for a
// position at or past it the last range is taken.
QelError DPlex::FindLastEntryBefore(uint32_t cp, bool* exists, uint32_t* indexOut) {
    if (exists) *exists = false;
    if (indexOut) *indexOut = 0;
    if (count == 0) return kQelOk;
    bool found = false;
    uint32_t index = 0;
    QelError e = FindCp(cp, &found, &index);
    if (e == wpdmErrIndexOutOfRange) {
        e = kQelOk;
        index = count - 1;
        found = false;
    }
    if (e != kQelOk) return e;
    uint32_t value = 0;
    if (found) {
        // Goes back over entries equal to cp. With starts 0, 10, 10, 20 and cp 10 the answer is
        // index 0; if the equal entries reach back to index 0, exists stays false.
        for (;;) {
            e = GetCp(index, &value);
            if (e != kQelOk) return e;
            if (value < cp) {
                if (exists) *exists = true;
                if (indexOut) *indexOut = index;
                return kQelOk;
            }
            if (index == 0) return kQelOk;
            --index;
        }
    }
    e = GetCp(index, &value);
    // The probe ended above cp, so the entry just before it is the nearest one below.
    if (e == kQelOk && value > cp && index > 0) {
        --index;
        e = GetCp(index, &value);
    }
    if (e != kQelOk) return e;
    if (exists) *exists = value < cp;
    if (indexOut) *indexOut = index;
    return kQelOk;
}

// ---- The change journal ----

QelError DPlex::OpenJournal(uint32_t savedUndoPosition, bool discardOld) {
    journalFile = new (std::nothrow) VFile();
    if (!journalFile) return wordErrMemoryError;
    char name[32];
    GetJournalName(name);
    QelError e = TempFileOpen(extender, journalFile, name, prefix, false);
    if (e != kQelOk) return e;
    bool open = false;
    (void)journalFile->IsOpen(&open);
    // A journal that was not opened is no error: journalOpen stays 0, and the form of OpenJournal
    // without arguments opens the file when the first group is written.
    if (!open) return kQelOk;
    journalOpen = 1;
    e = journalFile->SetBufferSize(kJournalBuffer);
    if (e != kQelOk) return e;
    // A new document's journals start empty, whatever an earlier session left under the same name.
    if (discardOld) return journalFile->SetSize(0);
    return ValidateAndPlaceJournal(savedUndoPosition);
}

// Size of a record without the type byte at either end, or false for an unknown type. For 8-byte
// elements an added entry takes 12 bytes, 16 with its index, and a data change takes 4 + 16 = 20.
// The readers depend on these sizes to walk the journal in both directions.
bool DPlex::JournalPayloadSize(uint8_t type, uint32_t* sizeOut) const {
    uint32_t size = 0;
    switch (type) {
    case kPlexRecordAdded:
    case kPlexRecordRemoved: size = 4 + storedSize + (journalsIndices ? 4 : 0); break;
    case kPlexRecordDataChanged:
    case kPlexRecordDataChangedAfterShift: size = 4 + 2 * storedSize; break;
    case kPlexRecordCpChanged: size = 12; break;
    case kPlexRecordShiftFinal: size = 8; break;
    default: return false;
    }
    if (sizeOut) *sizeOut = size;
    return true;
}

// Checks every group of a journal found at Init: counts, record types and the mirrored trailer. The
// last group may be unfinished (a crash while it was open): it is dropped. The journal then stands at
// the first group of a change not yet done.
QelError DPlex::ValidateAndPlaceJournal(uint32_t savedUndoPosition) {
    // A group is number, record count, records, record count, number. Sizes are checked against
    // the file size read here once, so nothing else may write to the journal meanwhile.
    uint32_t size = 0;
    QelError e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    auto readAt = [&](uint32_t offset, void* bytes, uint32_t n, bool* ok) -> QelError {
        *ok = false;
        // Bytes past the end are reported through ok and not as an error, which lets the caller
        // tell an unfinished last group from a failed read.
        if (uint64_t(offset) + n > size) return kQelOk;
        QelError r = journalFile->SeekTo(offset);
        uint32_t got = 0;
        if (r == kQelOk) r = journalFile->Read(n, bytes, &got);
        if (r == kQelOk) *ok = got == n;
        return r;
    };
    uint32_t at = 0;
    uint32_t place = kPlexNoShift;
    uint32_t previousNumber = 0;
    bool truncate = false;
    while (at < size) {
        uint8_t header[8];
        bool ok = false;
        e = readAt(at, header, 8, &ok);
        if (e != kQelOk) return e;
        const uint32_t number = ReadU32LE(header), records = ReadU32LE(header + 4);
        // JournalBeginGroup writes placeholders that JournalEndGroup replaces, so finding one
        // means that the group was not closed. The journal is cut where it begins.
        if (!ok || number == kPlexPlaceholder || records == kPlexPlaceholder) {
            truncate = true;
            break;
        }
        // Numbers may repeat, because one undo step can have several groups, but they must not go
        // down.
        if (number < previousNumber) return wordErrCorruptJournal;
        previousNumber = number;
        uint32_t cursor = at + 8;
        bool complete = true;
        for (uint32_t r = 0; r < records; ++r) {
            uint8_t type = 0, closing = 0;
            uint32_t payload = 0;
            e = readAt(cursor, &type, 1, &ok);
            if (e != kQelOk) return e;
            if (!ok) {
                complete = false;
                break;
            }
            if (!JournalPayloadSize(type, &payload)) return wordErrCorruptJournal;
            e = readAt(cursor + 1 + payload, &closing, 1, &ok);
            if (e != kQelOk) return e;
            if (!ok) {
                complete = false;
                break;
            }
            if (closing != type) return wordErrCorruptJournal;
            cursor += payload + 2;
        }
        uint8_t trailer[8];
        if (complete) {
            e = readAt(cursor, trailer, 8, &ok);
            if (e != kQelOk) return e;
            complete = ok;
        }
        if (!complete) {
            truncate = true;
            break;
        }
        if (ReadU32LE(trailer) != records || ReadU32LE(trailer + 4) != number) return wordErrCorruptJournal;
        // Takes the first group of the saved position or later. With groups numbered 3, 5, 5, 8
        // and a saved position of 5 that is the first 5; for 9 there is none, and the journal
        // stands at its end.
        if (place == kPlexNoShift && savedUndoPosition != 0 && number >= savedUndoPosition) place = at;
        at = cursor + 8;
    }
    if (truncate) {
        e = journalFile->SetSize(at);
        if (e != kQelOk) return e;
    }
    // At position 0 nothing is done yet, so the whole journal lies ahead as redo.
    if (savedUndoPosition == 0) place = 0;
    if (place == kPlexNoShift) place = at;
    return journalFile->SeekTo(place);
}

// Opens the journal at the first write and does nothing when it is already open. CloseFiles keeps
// the file object, so it is used again here.
QelError DPlex::OpenJournal() {
    if (journalOpen) return kQelOk;
    if (!journalFile) {
        journalFile = new (std::nothrow) VFile();
        if (!journalFile) return wordErrMemoryError;
    }
    char name[32];
    GetJournalName(name);
    QelError e = TempFileOpen(extender, journalFile, name, prefix, true);
    if (e == kQelOk) e = journalFile->SetBufferSize(kJournalBuffer);
    if (e != kQelOk) return e;
    journalOpen = 1;
    return kQelOk;
}

// An empty group is 16 bytes: number, 0, 0, number. UndoOrRedo recognises a group by its number
// alone, so a record that left this plex untouched needs one of its own, or its replay would take
// the group of another record of the same step.
QelError DPlex::JournalWriteEmptyGroups(uint32_t n) {
    if (n == 0) return kQelOk;
    if (QelError e = OpenJournal(); e != kQelOk) return e;
    uint32_t start = 0;
    QelError e = journalFile->Tell(&start);
    uint8_t group[16];
    WriteU32LE(group, UndoPosition());
    WriteU32LE(group + 4, 0);
    WriteU32LE(group + 8, 0);
    WriteU32LE(group + 12, UndoPosition());
    for (uint32_t i = 0; e == kQelOk && i < n; ++i) e = journalFile->Write(16, group, nullptr);
    if (e == kQelOk) stepHasGroup = 1;
    if (e != kQelOk) {
        (void)journalFile->SetSize(start);
        (void)journalFile->SeekTo(start);
    }
    return e;
}

// Called by each record writer; the first call of a change writes the placeholders and later ones
// return at once. So a change that records nothing here writes no group at this point.
QelError DPlex::JournalBeginGroup() {
    if (groupOpen) return kQelOk;
    // The earlier records of this step had no group here: each gets an empty one first.
    if (!stepHasGroup && stepRecordsWithoutGroup > 0 && recordOpen && recordInStory) {
        QelError e = JournalWriteEmptyGroups(stepRecordsWithoutGroup);
        if (e != kQelOk) return e;
        stepRecordsWithoutGroup = 0;
    }
    if (QelError e = OpenJournal(); e != kQelOk) return e;
    QelError e = journalFile->Tell(&groupStart);
    uint8_t placeholders[8];
    WriteU32LE(placeholders, kPlexPlaceholder);
    WriteU32LE(placeholders + 4, kPlexPlaceholder);
    if (e == kQelOk) e = journalFile->Write(8, placeholders, nullptr);
    if (e != kQelOk) {
        (void)journalFile->SetSize(groupStart);
        return e;
    }
    groupOpen = 1;
    groupRecordCount = 0;
    return kQelOk;
}

// Fills in the header and adds the trailer with its two numbers in reverse order, so that reading
// backwards meets the group number first. If the work stops between the two, the trailer is
// missing and the next load drops the group.
QelError DPlex::JournalEndGroup() {
    if (!groupOpen) return kQelOk;
    uint32_t end = 0;
    QelError e = journalFile->Tell(&end);
    if (e != kQelOk) return e;
    if (groupRecordCount == 0) {
        // Every record of the group was taken back: the group goes too.
        e = journalFile->SetSize(groupStart);
        if (e == kQelOk) groupOpen = 0;
        return e;
    }
    uint8_t pair[8];
    WriteU32LE(pair, UndoPosition());
    WriteU32LE(pair + 4, groupRecordCount);
    e = journalFile->SeekTo(groupStart);
    if (e == kQelOk) e = journalFile->Write(8, pair, nullptr);
    if (e == kQelOk) e = journalFile->SeekTo(end);
    WriteU32LE(pair, groupRecordCount);
    WriteU32LE(pair + 4, UndoPosition());
    if (e == kQelOk) e = journalFile->Write(8, pair, nullptr);
    if (e != kQelOk) return e;
    groupRecordCount = 0;
    groupOpen = 0;
    recordHasGroup = 1;
    stepHasGroup = 1;
    return kQelOk;
}

// A short write counts as a lack of space, because half a record would make the journal
// unreadable.
QelError DPlex::JournalWrite(const void* bytes, uint32_t n) {
    if (!journalFile) return generalErrInvalidParameter;
    uint32_t written = 0;
    QelError e = journalFile->Write(n, bytes, &written);
    if (e == kQelOk && written != n) e = vfileErrOutOfStorageSpace;
    return e;
}

// Cuts the journal back to where the failed record began and returns the original error. The
// group's count is raised only after a complete record, so it still fits.
QelError DPlex::TakeBackRecord(uint32_t start, QelError failure) {
    (void)journalFile->SetSize(start);
    (void)journalFile->SeekTo(start);
    return failure;
}

QelError DPlex::JournalBeginRecord(uint8_t type) {
    QelError e = JournalBeginGroup();
    if (e == kQelOk) e = JournalWrite(&type, 1);
    return e;
}

// The closing type byte lets undo, which comes from the other end, learn the size of the record
// before reading it.
QelError DPlex::JournalEndRecord(uint8_t type) {
    QelError e = JournalWrite(&type, 1);
    if (e == kQelOk) ++groupRecordCount;
    return e;
}

// Writes one entry record. The index is stored only when journalsIndices is set; without it a
// reader gets kPlexNoShift as the index and has to find the entry by its CP.
QelError DPlex::JournalEntry(uint8_t type, uint32_t index, uint32_t cp, const void* element) {
    QelError e = JournalBeginGroup();
    if (e != kQelOk) return e;
    uint32_t start = 0;
    e = journalFile->Tell(&start);
    if (e != kQelOk) return e;
    // The buffer serves twice: for the type, index and CP, and after those are written for the
    // encoded element of up to 64 bytes. The largest stored size in the table is 30, so the heap
    // buffer below is for sizes beyond those.
    uint8_t record[2 + 8 + 64];
    uint32_t n = 0;
    record[n++] = type;
    if (journalsIndices) {
        WriteU32LE(record + n, index);
        n += 4;
    }
    WriteU32LE(record + n, cp);
    n += 4;
    std::unique_ptr<uint8_t[]> stored(storedSize > 64 ? new (std::nothrow) uint8_t[storedSize] : nullptr);
    if (storedSize > 64 && !stored) return wordErrMemoryError;
    e = JournalWrite(record, n);
    if (e == kQelOk && storedSize) {
        uint8_t* buffer = stored ? stored.get() : record;
        EncodeElement(element, buffer);
        e = JournalWrite(buffer, storedSize);
    }
    if (e == kQelOk) e = JournalEndRecord(type);
    return e == kQelOk ? e : TakeBackRecord(start, e);
}

QelError DPlex::JournalEntryAdded(uint32_t index, uint32_t cp, const void* element) {
    return JournalEntry(kPlexRecordAdded, index, cp, element);
}

QelError DPlex::JournalEntryRemoved(uint32_t index, uint32_t cp, const void* element) {
    return JournalEntry(kPlexRecordRemoved, index, cp, element);
}

// Keeps both elements, so the same record serves undo and redo. The type tells on which side of
// the text shift the index is valid. With 8-byte elements a record takes 1 + 4 + 8 + 8 + 1 = 22
// bytes.
QelError DPlex::JournalDataChanged(uint32_t index, const void* oldElement, const void* newElement,
                                   bool afterShift) {
    const uint8_t type = afterShift ? kPlexRecordDataChangedAfterShift : kPlexRecordDataChanged;
    QelError e = JournalBeginGroup();
    if (e != kQelOk) return e;
    uint32_t start = 0;
    e = journalFile->Tell(&start);
    if (e != kQelOk) return e;
    std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[storedSize ? storedSize : 1]);
    if (!stored) return wordErrMemoryError;
    uint8_t head[5] = {type};
    WriteU32LE(head + 1, index);
    e = JournalWrite(head, 5);
    for (const void* element : {oldElement, newElement}) {
        if (e != kQelOk || !storedSize) break;
        EncodeElement(element, stored.get());
        e = JournalWrite(stored.get(), storedSize);
    }
    if (e == kQelOk) e = JournalEndRecord(type);
    return e == kQelOk ? e : TakeBackRecord(start, e);
}

// Written in one piece: 1 + 4 + 4 + 4 + 1 = 14 bytes, which matches the payload of 12 for a CP
// change.
QelError DPlex::JournalCpChanged(uint8_t type, uint32_t index, uint32_t oldCp, uint32_t newCp) {
    QelError e = JournalBeginGroup();
    if (e != kQelOk) return e;
    uint32_t start = 0;
    e = journalFile->Tell(&start);
    if (e != kQelOk) return e;
    uint8_t record[14];
    record[0] = type;
    WriteU32LE(record + 1, index);
    WriteU32LE(record + 5, oldCp);
    WriteU32LE(record + 9, newCp);
    record[13] = type;
    e = JournalWrite(record, 14);
    if (e == kQelOk) ++groupRecordCount;
    return e == kQelOk ? e : TakeBackRecord(start, e);
}

// Backwards, it reads the n bytes in front of the position and leaves the position before them: at
// 100 with n 12 it reads 88-99 and stands at 88. The bytes come in file order either way. A
// request beyond either end of the file means a damaged journal.
QelError DPlex::JournalRead(void* bytes, uint32_t n, bool backwards) {
    if (!journalFile) return wordErrCorruptJournal;
    uint32_t position = 0, size = 0;
    QelError e = journalFile->Tell(&position);
    if (e == kQelOk) e = journalFile->GetSize(&size);
    if (e != kQelOk) return e;
    uint32_t from = position;
    if (backwards) {
        if (position < n) return wordErrCorruptJournal;
        from = position - n;
    }
    if (uint64_t(from) + n > size) return wordErrCorruptJournal;
    uint32_t got = 0;
    e = journalFile->SeekTo(from);
    if (e == kQelOk && n) e = journalFile->Read(n, bytes, &got);
    if (e == kQelOk && got != n) e = wordErrCorruptJournal;
    if (e == kQelOk && backwards) e = journalFile->SeekTo(from);
    return e;
}

QelError DPlex::JournalReadU32(uint32_t* value, bool backwards) {
    uint8_t b[4];
    QelError e = JournalRead(b, 4, backwards);
    if (e == kQelOk && value) *value = ReadU32LE(b);
    return e;
}

// Expects the type byte to be read already and leaves the second one to the caller. Null outputs
// are skipped.
QelError DPlex::JournalReadEntryRecord(uint32_t* index, uint32_t* cp, void* element, bool backwards) {
    uint32_t payload = 0;
    (void)JournalPayloadSize(kPlexRecordAdded, &payload);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[payload]);
    if (!bytes) return wordErrMemoryError;
    QelError e = JournalRead(bytes.get(), payload, backwards);
    if (e != kQelOk) return e;
    uint32_t at = 0;
    if (journalsIndices) {
        if (index) *index = ReadU32LE(bytes.get());
        at = 4;
    } else if (index) {
        *index = kPlexNoShift;
    }
    if (cp) *cp = ReadU32LE(bytes.get() + at);
    if (element && storedSize) DecodeElement(bytes.get() + at + 4, element);
    return kQelOk;
}

QelError DPlex::JournalReadDataChange(uint32_t* index, void* oldElement, void* newElement, bool backwards) {
    const uint32_t payload = 4 + 2 * storedSize;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[payload]);
    if (!bytes) return wordErrMemoryError;
    QelError e = JournalRead(bytes.get(), payload, backwards);
    if (e != kQelOk) return e;
    if (index) *index = ReadU32LE(bytes.get());
    if (oldElement && storedSize) DecodeElement(bytes.get() + 4, oldElement);
    if (newElement && storedSize) DecodeElement(bytes.get() + 4 + storedSize, newElement);
    return kQelOk;
}

QelError DPlex::JournalReadCpChange(uint32_t* index, uint32_t* oldCp, uint32_t* newCp, bool backwards) {
    uint8_t b[12];
    QelError e = JournalRead(b, 12, backwards);
    if (e != kQelOk) return e;
    if (index) *index = ReadU32LE(b);
    if (oldCp) *oldCp = ReadU32LE(b + 4);
    if (newCp) *newCp = ReadU32LE(b + 8);
    return kQelOk;
}

// Opens the bookkeeping for one change record. The counters of the undo step restart only at its
// first record, while recordHasGroup restarts for each one.
QelError DPlex::StartChange() {
    if (changeJournal && changeJournal->flagBegin) {
        stepRecordsWithoutGroup = 0;
        stepHasGroup = 0;
    }
    recordHasGroup = 0;
    recordOpen = 1;
    recordInStory = !subStory || (changeJournal && int32_t(changeJournal->story) == PlexGetKindInfo(kind)->story);
    if (!journalOpen) return kQelOk;
    // The two numbers differ after an undo. The groups behind the position then belong to undone
    // changes that the new change makes invalid, so they are cut off.
    if (UndoPosition() != ChangeCount()) return TempFileTrimAtPosition(journalFile);
    return kQelOk;
}

QelError DPlex::EndChange() {
    // Held entries and a waiting shift that no journal record depends on stay as they are: every read
    // sees them, and writing them at each change's end moved the rest of the table stream and rewrote
    // every entry after the edit once per key. Undo and redo replay from the journals, a restore
    // replays the journals from the source, and Flush (which every save and suspension sends) writes
    // them. A shift with a journal record of its own must be applied inside its change.
    QelError e = PendingShiftIsJournalled() ? ApplyPendingShift() : kQelOk;
    if (e == kQelOk) e = JournalEndGroup();
    // Keeps one group per record within a step that touches this plex. If only the second of three
    // records does, the first is counted, JournalBeginGroup writes its empty group before the
    // second's, and the third gets an empty one here. A step that does not touch the plex writes
    // nothing.
    if (e == kQelOk && recordOpen && recordInStory && !recordHasGroup) {
        if (stepHasGroup)
            e = JournalWriteEmptyGroups(1);
        else
            ++stepRecordsWithoutGroup;
    }
    recordHasGroup = 0;
    recordOpen = 0;
    return e;
}

QelError DPlex::FlushJournal() {
    if (!journalOpen) return kQelOk;
    return journalFile->FlushBuffer();
}

QelError DPlex::ClearJournal() {
    if (!journalOpen) return kQelOk;
    QelError e = journalFile->SetSize(0);
    if (e == kQelOk) e = journalFile->SeekTo(0);
    return e;
}

QelError DPlex::DiscardRedo() {
    if (!journalOpen) return kQelOk;
    return TempFileTrimAtPosition(journalFile);
}

// The group state is reset with the file, or the next record would be added to a group that the
// reopened journal does not have.
QelError DPlex::CloseFiles(bool discard) {
    if (!journalOpen) return kQelOk;
    QelError e = TempFileClose(extender, journalFile, discard);
    journalOpen = 0;
    groupOpen = 0;
    groupRecordCount = 0;
    return e;
}

// Undo reads a record backwards and puts back what it took away; redo reads it forwards and does it again.
static QelError ReplayRecord(DPlex* plex, uint8_t type, bool undo) {
    const uint32_t size = plex->memorySize ? plex->memorySize : 1;
    std::unique_ptr<uint8_t[]> a(new (std::nothrow) uint8_t[size]);
    std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[size]);
    if (!a || !b) return wordErrMemoryError;
    // A plex without elements passes null instead of the one-byte dummy buffer.
    void* element = plex->memorySize ? a.get() : nullptr;
    uint32_t index = 0, cp = 0, newCp = 0;
    QelError e = kQelOk;
    switch (type) {
    case kPlexRecordAdded:
    case kPlexRecordRemoved: {
        e = plex->JournalReadEntryRecord(&index, &cp, a.get(), undo);
        if (e != kQelOk) return e;
        // Adding is right when undoing a removal or redoing an addition; the other two cases
        // delete. Added with undo gives false == true, so the entry is deleted.
        const bool add = (type == kPlexRecordRemoved) == undo;
        return add ? plex->AddEntry(index, cp, element) : plex->DeleteEntry(index, cp, 0);
    }
    case kPlexRecordDataChanged:
    case kPlexRecordDataChangedAfterShift:
        e = plex->JournalReadDataChange(&index, a.get(), b.get(), undo);
        if (e == kQelOk) e = plex->SetEntryData(index, undo ? a.get() : b.get());
        return e;
    case kPlexRecordCpChanged:
        e = plex->JournalReadCpChange(&index, &cp, &newCp, undo);
        if (e == kQelOk) e = plex->SetEntryCp(index, undo ? cp : newCp);
        return e;
    // Only its bytes are passed over, because UndoOrRedo moves the entries itself between the two
    // halves of the group.
    case kPlexRecordShiftFinal: {
        uint8_t skip[8];
        return plex->JournalRead(skip, 8, undo);
    }
    default: return wordErrCorruptJournal;
    }
}

QelError DPlex::UndoJournalRecord(uint8_t type) { return ReplayRecord(this, type, true); }
QelError DPlex::RedoJournalRecord(uint8_t type) { return ReplayRecord(this, type, false); }

// The flag lets NoteFormMade see that a stored form made during the replay comes from an edit, so
// that Clear can undo its placement.
QelError DPlex::Undo() {
    replaying = 1;
    const QelError e = UndoOrRedo(true);
    replaying = 0;
    return e;
}

QelError DPlex::Redo() {
    replaying = 1;
    const QelError e = UndoOrRedo(false);
    replaying = 0;
    return e;
}

// Undo replays the change's group from its last record back, redo from its first record on; the records
// made after the text shift (additions, after-shift element changes) lie on the far side of the shift.
QelError DPlex::UndoOrRedo(bool undo) {
    // A sub-story plex takes no part in changes of other stories: neither its entries nor its
    // journal position move.
    if (!IsInCurrentStory()) return kQelOk;
    QelError e = kQelOk;
    bool belongs = false;
    uint32_t records = 0;
    if (journalOpen) {
        uint32_t position = 0, size = 0;
        e = journalFile->Tell(&position);
        if (e == kQelOk) e = journalFile->GetSize(&size);
        if (e != kQelOk) return e;
        uint32_t number = 0;
        // The last number of the group in front must be one below the current undo position: at
        // position 7, group 6 is undone. The test for a position above 0 keeps 0 - 1 from wrapping
        // to a large number that could match. If it does not belong, the journal stays where it
        // was and just the shift below is done.
        if (undo && position >= 8) {
            e = JournalReadU32(&number, true);
            if (e == kQelOk) e = journalFile->SeekTo(position);
            belongs = e == kQelOk && number == UndoPosition() - 1 && UndoPosition() > 0;
            if (belongs) {
                // The count lies in front of the number. After it is read, the position is set to
                // the end of the last record, where the backward replay begins.
                e = journalFile->SeekTo(position - 4);
                if (e == kQelOk) e = JournalReadU32(&records, true);
                if (e == kQelOk) e = journalFile->SeekTo(position - 8);
            }
        } else if (!undo && uint64_t(position) + 8 <= size) {
            e = JournalReadU32(&number, false);
            if (e == kQelOk) e = journalFile->SeekTo(position);
            // Redo reads the header, and its number must equal the current position, since the
            // change was journalled while the undo position had that value.
            belongs = e == kQelOk && number == UndoPosition();
            if (belongs) {
                e = journalFile->SeekTo(position + 4);
                if (e == kQelOk) e = JournalReadU32(&records, false);
            }
        }
        if (e != kQelOk) return e;
    }
    // Records on this side of the shift.
    auto replayOne = [&](bool nearSide, bool* stop) -> QelError {
        uint8_t type = 0;
        QelError r = JournalRead(&type, 1, undo);
        if (r != kQelOk) return r;
        // Undo begins in the changed text, so it first takes back what was recorded after the
        // shift; redo begins in the old text and first does what was recorded before it. The first
        // record of the other sort ends this pass, and the second pass takes the rest.
        const bool afterShift = type == kPlexRecordAdded || type == kPlexRecordDataChangedAfterShift;
        if (nearSide && (undo ? !afterShift : afterShift)) {
            // Not ours yet: put the type byte back.
            uint32_t at = 0;
            r = journalFile->Tell(&at);
            if (r == kQelOk) r = journalFile->SeekTo(undo ? at + 1 : at - 1);
            *stop = true;
            return r;
        }
        uint32_t payload = 0;
        if (!JournalPayloadSize(type, &payload)) return wordErrCorruptJournal;
        r = undo ? UndoJournalRecord(type) : RedoJournalRecord(type);
        uint8_t other = 0;
        if (r == kQelOk) r = JournalRead(&other, 1, undo);
        if (r == kQelOk && other != type) r = wordErrCorruptJournal;
        return r;
    };
    uint32_t remaining = belongs ? records : 0;
    while (e == kQelOk && remaining > 0) {
        bool stop = false;
        e = replayOne(true, &stop);
        if (stop) break;
        if (e == kQelOk) --remaining;
    }
    if (e != kQelOk) return e;

    // Moves the entries by the change in text length. For 5 characters inserted at 100, redo moves
    // entries from 100 by +5, and undo moves entries from 105 by -5. For 3 characters replaced by
    // 5, undo starts at 102 and moves by -2. The two range kinds move nothing.
    if (changeJournal && changeJournal->firstPosition != kChangeNoPosition) {
        const uint32_t f = changeJournal->firstPosition;
        const uint32_t inserted = changeJournal->insertedCount, deleted = changeJournal->secondValue;
        const bool range = changeJournal->kind == kChangeKindRange1 || changeJournal->kind == kChangeKindRange4;
        uint32_t origin = f;
        int32_t amount = 0;
        if (undo) {
            origin = range ? f : f + inserted - deleted;
            amount = int32_t(f - origin);
        } else {
            amount = range ? 0 : int32_t(inserted - deleted);
        }
        storyLengthAdjustment = amount;
        // Sub-story plexes hold positions relative to their story, so the document position has to
        // be converted before entries are compared with it.
        if (subStory && storyMapper) storyMapper->ToStoryCp(origin, &origin, false);
        const bool otherStory = shiftsWithMainStoryOnly && storyMapper && storyMapper->activeStory != kStoryMain;
        if (amount != 0 && !otherStory) e = ShiftEntriesNow(origin, amount, 0);
    }
    // The remaining records are replayed without the side test, now that positions match the text
    // they were recorded in.
    while (e == kQelOk && remaining > 0) {
        bool stop = false;
        e = replayOne(false, &stop);
        if (e == kQelOk) --remaining;
    }
    // Reading the last pair also leaves the journal exactly at the group's border, where the next
    // undo or redo looks for its number. In both directions the count comes first.
    if (e == kQelOk && belongs) {
        uint32_t first = 0, second = 0;
        e = JournalReadU32(undo ? &second : &first, undo);
        if (e == kQelOk) e = JournalReadU32(undo ? &first : &second, undo);
        // Header (undo) or trailer (redo): number and count mirror each other.
        if (e == kQelOk && (undo ? second != records : first != records)) e = wordErrCorruptJournal;
    }
    storyLengthAdjustment = 0;
    // What the step put back or did again is in the stored form when it ends, as after a change.
    if (e == kQelOk)
        e = WriteHeldEntries();
    return e;
}

}  // namespace scribon
