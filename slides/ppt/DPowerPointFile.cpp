// DPowerPointFile: work files, open, the structure tables, data shifts and record editing.
#include "slides/ppt/DPowerPointFile.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/base/RandomSeed.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/ole/Ole.h"
#include "slides/model/PptMessages.h"
#include "slides/model/PptRecordIO.h"
#include "slides/model/messages/DPowerPointSlideReloadMessage.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/PptStructure.h"
#include "appshell/workfiles/DocumentStamp.h"
#include "appshell/workfiles/IPlatformModelExtender.h"
#include "appshell/workfiles/TempFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace vistrel {

const char kPptWorkDocument[] = "PptStream.qel";
const char kPptWorkUser[] = "UserStream.qel";
const char kPptWorkJournal[] = "RecordChanges.qel";
const char kPptWorkSavedState[] = "PptSavedState.qel";
const char kPptWorkStamp[] = "PptDocStamp.qel";

namespace {

constexpr uint32_t kCopyBufferBytes = 61440;
constexpr uint32_t kWorkBufferBytes = 4000;
constexpr uint32_t kDocumentBufferBytes = 6000;
constexpr uint32_t kLowStorageAtOpen = 24999;
constexpr uint32_t kNoticeLowStorage = 1;
constexpr uint16_t kNotesListVersionInstance = 0x002F; // a container (15) of instance 2

bool IsContainerType(uint32_t type) {
    return type == kPptDocument || type == kPptSlide || type == kPptNotes;
}

} // namespace

DPowerPointFile::DPowerPointFile() {
    PresSelectionReset(&selection);
}

DPowerPointFile::~DPowerPointFile() {
    if (listening && listeners)
        (void)ListenerMapRemove(listeners, kPresKeyModelInternal, this);
    for (auto& cached : slideCache)
        if (cached.second)
            cached.second->Release();
    slideCache.clear();
    PptTextStateFree(text);
    text = nullptr;
    if (journal) {
        (void)journal->Close(false);
        delete journal;
    }
    if (savedStateOpen)
        (void)SavedStateFileClose(&savedState, services, false);
    CloseDocumentStorage();
    (void)userStream.Close();
    (void)documentStream.Close();
    if (shiftMessage)
        shiftMessage->Release();
    if (changeMessage)
        changeMessage->Release();
    if (redrawMessage)
        redrawMessage->Release();
}

// ---- Reference counting ----

IModel* DPowerPointFile::AddRef() {
    ++refCount;
    return this;
}

uint32_t DPowerPointFile::Release() {
    if (--refCount > 0)
        return uint32_t(refCount);
    DeletingDestructor(1);
    return 0;
}

void DPowerPointFile::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DPowerPointFile();
}

// ---- Selection and simple queries ----

QelError DPowerPointFile::GetSelection(PresSelection* out) {
    if (!out)
        return ssdmErrNULLPointer;
    *out = selection;
    return kQelOk;
}

QelError DPowerPointFile::GetSlideCount(uint16_t* count, uint32_t) {
    if (!count)
        return ssdmErrNULLPointer;
    *count = uint16_t(structure.slides.entries.size());
    return kQelOk;
}

QelError DPowerPointFile::GetSlideId(uint32_t index, uint32_t* id, uint32_t) {
    if (!id)
        return ssdmErrNULLPointer;
    if (index >= structure.slides.entries.size())
        return ssdmErrSlideNotFound;
    *id = structure.slides.entries[index].slideId;
    return kQelOk;
}

QelError DPowerPointFile::GetShowSlideRange(int16_t* first, int16_t* last) {
    if (!first || !last)
        return ssdmErrNULLPointer;
    const int16_t count = int16_t(structure.slides.entries.size());
    int16_t a = 0, b = int16_t(count - 1);
    if (structure.hasSlideShowInfo) {
        const uint16_t flags = ReadU16LE(structure.slideShowInfo + 76);
        const uint16_t start = ReadU16LE(structure.slideShowInfo + 8);
        const uint16_t end = ReadU16LE(structure.slideShowInfo + 10);
        if (flags & 4) {
            if (start != kPresNone16)
                a = int16_t(start - 1);
            if (end != kPresNone16)
                b = int16_t(end - 1);
        }
    }
    *first = a;
    *last = b;
    return kQelOk;
}

bool DPowerPointFile::UsesSlideTimings() {
    return !structure.hasSlideShowInfo || (ReadU16LE(structure.slideShowInfo + 76) & 1) != 0;
}

QelError DPowerPointFile::CollectOutlineText(LinkedList*) {
    return ssdmErrNotImplemented;
}

QelError DPowerPointFile::CollectNotesText(LinkedList*) {
    return ssdmErrNotImplemented;
}

QelError DPowerPointFile::GetTempId(uint32_t out[2]) {
    if (!out)
        return ssdmErrNULLPointer;
    out[0] = uint32_t(std::strtoul(tempNumber, nullptr, 10));
    out[1] = documentStreamSize;
    return kQelOk;
}

QelError DPowerPointFile::IsModified(bool* out) {
    if (!out)
        return ssdmErrNULLPointer;
    if (!journal) {
        *out = false;
        return kQelOk;
    }
    QelError e = journal->EndGroup();
    if (e != kQelOk)
        return e;
    *out = journal->UndoPoint() > 0;
    return kQelOk;
}

QelError DPowerPointFile::SetTypingMode(bool on) {
    typingMode = on;
    return kQelOk;
}

QelError DPowerPointFile::SetBatchEditMode(bool on) {
    batchMode = on;
    return kQelOk;
}

QelError DPowerPointFile::Undo() {
    if (!journal)
        return ssdmErrNULLPointer;
    QelError e = journal->Undo();
    const QelError r = ReloadCachedSlides();
    return e != kQelOk ? e : r;
}

QelError DPowerPointFile::Redo() {
    if (!journal)
        return ssdmErrNULLPointer;
    QelError e = journal->Redo();
    const QelError r = ReloadCachedSlides();
    return e != kQelOk ? e : r;
}

// ---- Parent face: tables ----

QelError DPowerPointFile::GetDocumentStream(VFile** out) {
    if (!out)
        return ssdmErrNULLPointer;
    if (!isOpen)
        return ssdmErrNULLPointer;
    *out = &documentStream;
    return kQelOk;
}

QelError DPowerPointFile::GetChangeJournal(DPowerPointChange** out) {
    if (!out || !journal)
        return ssdmErrNULLPointer;
    *out = journal;
    return kQelOk;
}

QelError DPowerPointFile::GetSlideSize(int32_t* width, int32_t* height) {
    if (!width || !height)
        return ssdmErrNULLPointer;
    *width = int32_t(ReadU32LE(structure.documentAtom));
    *height = int32_t(ReadU32LE(structure.documentAtom + 4));
    return kQelOk;
}

QelError DPowerPointFile::FindPersistObject(uint32_t persistId, uint32_t* offset, bool* isNew) {
    if (!offset)
        return ssdmErrNULLPointer;
    if (structure.directory.empty())
        return ssdmErrNoSlidePersistInfo;
    for (const PptPersistEntry& entry : structure.directory)
        if (entry.persistId == persistId) {
            *offset = entry.offset;
            if (isNew)
                *isNew = entry.isNew != 0;
            return kQelOk;
        }
    return ssdmErrCorruptPersistDirectory;
}

QelError DPowerPointFile::SetMasterStyleOffset(uint32_t textType, uint32_t offset) {
    if (textType > 8)
        return ssdmErrInvalidStyleIndex;
    structure.masterStyleOffsets[textType] = offset;
    return kQelOk;
}

QelError DPowerPointFile::GetMasterStyleOffset(uint32_t textType, uint32_t* offset) {
    if (textType > 8)
        return ssdmErrInvalidStyleIndex;
    if (!offset)
        return ssdmErrNULLPointer;
    *offset = structure.masterStyleOffsets[textType];
    return kQelOk;
}

QelError DPowerPointFile::SetMasterStyle9Offset(uint32_t textType, uint32_t offset) {
    if (textType > 8)
        return ssdmErrInvalidStyleIndex;
    structure.masterStyle9Offsets[textType] = offset;
    return kQelOk;
}

namespace {

void PutAtom(const PptSlideEntry& entry, uint8_t* atom) {
    const uint32_t fields[5] = {entry.persistIdRef, entry.flags, uint32_t(entry.textCount), entry.slideId,
                                entry.reserved};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            atom[4 * i + b] = uint8_t(fields[i] >> (8 * b));
}

} // namespace

QelError DPowerPointFile::GetSlidePersistAtom(uint32_t atomOffset, void** copy) {
    if (!copy)
        return ssdmErrNULLPointer;
    for (const PptSlideList* list : {&structure.masters, &structure.slides, &structure.notes})
        for (const PptSlideEntry& entry : list->entries)
            if (entry.atomOffset == atomOffset) {
                auto* atom = static_cast<uint8_t*>(std::malloc(kSlidePersistAtomSize));
                if (!atom)
                    return ssdmErrMemoryError;
                PutAtom(entry, atom);
                *copy = atom;
                return kQelOk;
            }
    return ssdmErrSlideNotFound;
}

QelError DPowerPointFile::FindNotesForSlide(uint32_t slideId, uint32_t* atomOffset, void** copy) {
    for (const PptSlideEntry& entry : structure.notes.entries) {
        uint32_t containerOffset = 0;
        if (FindPersistObject(entry.persistIdRef, &containerOffset, nullptr) != kQelOk)
            continue;
        // The notes atom (the container's first child) names its slide at data offset 0.
        uint16_t type = 0;
        uint32_t length = 0, named = 0;
        if (PptReadRecordHeader(&documentStream, containerOffset + 8, nullptr, &type, &length) != kQelOk ||
            type != 1009 || length < 4)
            continue;
        if (documentStream.ReadU32(&named) != kQelOk || named != slideId)
            continue;
        if (copy) {
            auto* atom = static_cast<uint8_t*>(std::malloc(kSlidePersistAtomSize));
            if (!atom)
                return ssdmErrMemoryError;
            PutAtom(entry, atom);
            *copy = atom;
        }
        if (atomOffset)
            *atomOffset = entry.atomOffset;
        return kQelOk;
    }
    return kQelOk;
}

PptListedRecord* DPowerPointFile::FindListed(uint32_t offset) {
    auto it = std::lower_bound(listed.begin(), listed.end(), offset,
                               [](const PptListedRecord& r, uint32_t o) { return r.offset < o; });
    return it != listed.end() && it->offset == offset ? &*it : nullptr;
}

QelError DPowerPointFile::AddListed(uint32_t type, uint32_t offset, uint32_t length) {
    auto it = std::lower_bound(listed.begin(), listed.end(), offset,
                               [](const PptListedRecord& r, uint32_t o) { return r.offset < o; });
    if (it != listed.end() && it->offset == offset)
        return kQelOk;
    try {
        listed.insert(it, PptListedRecord{type, offset, length});
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

QelError DPowerPointFile::GetListedRecordLength(uint32_t offset, uint32_t* length, bool* isListed) {
    const PptListedRecord* r = FindListed(offset);
    if (isListed)
        *isListed = r != nullptr;
    if (r && length)
        *length = r->length;
    return kQelOk;
}

QelError DPowerPointFile::FlushRecordLengths() {
    for (const PptListedRecord& r : listed) {
        QelError e = PptWriteRecordHeader(&documentStream, r.offset, nullptr, nullptr, &r.length);
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}

QelError DPowerPointFile::Post(uint32_t key, IMessage* message) {
    if (!listeners || !message)
        return kQelOk;
    return ListenerMapNotify(listeners, key, message);
}

QelError DPowerPointFile::NotifyDataShift(uint32_t offset, int32_t delta) {
    if (!shiftMessage)
        return ssdmErrNULLPointer;
    shiftMessage->offset = offset;
    shiftMessage->delta = delta;
    if (!listening) // not registered (yet): the model's own tables still follow
        (void)ReceiveMessage(kPresKeyModelInternal, shiftMessage);
    return Post(kPresKeyModelInternal, shiftMessage);
}

// ---- Data shifts ----

QelError DPowerPointFile::ReceiveMessage(uint32_t key, IMessage* message) {
    if (key != kPresKeyModelInternal || !message)
        return kQelOk;
    if (message->GetType() == kPresMessageSlideDelete) {
        const uint32_t id = static_cast<DPowerPointSlideDeleteMessage*>(message)->slideId;
        for (auto& cached : slideCache)
            if (cached.first == id) {
                if (cached.second)
                    cached.second->Release();
                cached = {kPresNotFound, nullptr};
            }
        return kQelOk;
    }
    if (message->GetType() != kPresMessageDataShift)
        return kQelOk;
    const auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
    const uint32_t o = shift->offset;
    const int32_t d = shift->delta;
    auto move = [o, d](uint32_t* at) {
        if (*at >= o && *at != 0)
            *at = uint32_t(int64_t(*at) + d);
    };

    // Lengths first, from the positions before the shift.
    const std::vector<PptListedRecord> before = listed;
    for (size_t i = 0; i < listed.size(); ++i) {
        const PptListedRecord& r = before[i];
        const uint64_t end = uint64_t(r.offset) + 8 + r.length;
        if (d < 0) {
            // A removal shrinks the records it lay inside, by the part of it they held.
            const uint64_t removedEnd = uint64_t(o) + uint64_t(-int64_t(d));
            if (r.offset < o && end > o)
                listed[i].length = uint32_t(int64_t(r.length) - int64_t(std::min(end, removedEnd) - o));
            continue;
        }
        bool grows = false;
        if (r.offset < o && end > o) {
            grows = true;
        } else if (r.offset < o && end == o && r.length == 0 && uint64_t(r.offset) + 8 == o) {
            // Bytes at the data start of an empty container go into it (a notes list made empty at open
            // takes its first persist atom, again when a redo puts it back).
            grows = true;
        } else if (r.offset < o && end == o && shiftInside != kPresNotFound) {
            // Bytes put into a record whose data ends here (an empty text record, the last of its
            // drawing, or a group behind its last shape): every record around it grows, the notes or slide
            // container included, and none inside it.
            grows = r.offset <= shiftInside;
        } else if (r.offset < o && end == o) {
            // An insertion at the common end of a record and its document, slide or notes container
            // belongs to the container.
            const PptListedRecord* around = nullptr;
            for (const PptListedRecord& c : before) {
                const uint64_t cEnd = uint64_t(c.offset) + 8 + c.length;
                if (&c == &r || c.offset > r.offset || cEnd < end || (c.offset == r.offset && cEnd == end))
                    continue;
                if (!around || c.length < around->length)
                    around = &c;
            }
            grows = !(around && uint64_t(around->offset) + 8 + around->length == end &&
                      IsContainerType(around->type));
        }
        if (grows)
            listed[i].length = uint32_t(int64_t(listed[i].length) + d);
    }
    for (PptListedRecord& r : listed)
        if (r.offset >= o)
            r.offset = uint32_t(int64_t(r.offset) + d);

    for (PptSlideList* list : {&structure.masters, &structure.slides, &structure.notes}) {
        move(&list->offset);
        for (PptSlideEntry& entry : list->entries) {
            move(&entry.atomOffset);
            for (auto& pair : entry.textProps)
                move(&pair.first);
        }
    }
    move(&structure.progTagsOffset);
    for (auto& record : structure.documentRecords)
        move(&record.second);
    for (PptPersistEntry& entry : structure.directory)
        move(&entry.offset);
    move(&structure.documentOffset);
    for (uint32_t& at : structure.masterStyleOffsets)
        move(&at);
    for (uint32_t& at : structure.masterStyle9Offsets)
        move(&at);
    for (uint32_t& at : structure.fontEntityOffsets)
        move(&at);
    return kQelOk;
}

// ---- Record editing ----

QelError DPowerPointFile::InsertRecord(uint32_t offset, uint16_t versionInstance, uint16_t type, uint32_t length,
                                       const void* data) {
    if (!isOpen)
        return ssdmErrNULLPointer;
    if (length && !data)
        return ssdmErrNULLPointer;
    uint32_t size = 0;
    QelError e = documentStream.GetSize(&size);
    if (e != kQelOk)
        return e;
    if (offset > size || uint64_t(size) + 8 + length > 0xFFFFFFFFull)
        return generalErrInvalidParameter;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[8 + size_t(length)]);
    if (!bytes)
        return ssdmErrMemoryError;
    bytes[0] = uint8_t(versionInstance);
    bytes[1] = uint8_t(versionInstance >> 8);
    bytes[2] = uint8_t(type);
    bytes[3] = uint8_t(type >> 8);
    for (int b = 0; b < 4; ++b)
        bytes[4 + b] = uint8_t(length >> (8 * b));
    if (length)
        std::memcpy(bytes.get() + 8, data, length);
    if ((e = documentStream.SeekTo(offset)) || (e = documentStream.InsertBytes(bytes.get(), 8 + length)))
        return e;
    return NotifyDataShift(offset, int32_t(length + 8));
}

QelError DPowerPointFile::InsertRecordInto(uint32_t containerOffset, uint32_t offset, uint16_t versionInstance,
                                           uint16_t type, uint32_t length, const void* data) {
    shiftInside = containerOffset;
    const QelError e = InsertRecord(offset, versionInstance, type, length, data);
    shiftInside = kPresNotFound;
    return e;
}

QelError DPowerPointFile::DeleteRecord(uint32_t offset) {
    if (!isOpen)
        return ssdmErrNULLPointer;
    uint32_t length = 0, size = 0;
    QelError e = PptReadRecordHeader(&documentStream, offset, nullptr, nullptr, &length);
    if (e != kQelOk)
        return e;
    if (const PptListedRecord* r = FindListed(offset))
        length = r->length;
    if ((e = documentStream.GetSize(&size)))
        return e;
    if (uint64_t(offset) + 8 + length > size)
        return oleErrCorruptFile;
    // Records inside the removed range leave the listed table with it.
    const uint64_t end = uint64_t(offset) + 8 + length;
    listed.erase(std::remove_if(listed.begin(), listed.end(),
                                [&](const PptListedRecord& r) { return r.offset >= offset && r.offset < end; }),
                 listed.end());
    if ((e = documentStream.SeekTo(offset)) || (e = documentStream.DeleteBytes(length + 8)))
        return e;
    return NotifyDataShift(offset, -int32_t(length + 8));
}

QelError DPowerPointFile::ReplaceRecordBytes(uint32_t recordOffset, uint32_t dataOffset, uint32_t oldCount,
                                             uint32_t newCount, const void* bytes, uint16_t newType,
                                             uint16_t newVersionInstance) {
    if (!isOpen)
        return ssdmErrNULLPointer;
    if (newCount && !bytes)
        return ssdmErrNULLPointer;
    uint16_t vi = 0, type = 0;
    uint32_t length = 0, size = 0;
    QelError e = PptReadRecordHeader(&documentStream, recordOffset, &vi, &type, &length);
    if (e != kQelOk)
        return e;
    if (const PptListedRecord* r = FindListed(recordOffset))
        length = r->length;
    if ((e = documentStream.GetSize(&size)))
        return e;
    if (uint64_t(dataOffset) + oldCount > length || uint64_t(recordOffset) + 8 + length > size)
        return generalErrInvalidParameter;
    const uint32_t newLength = length - oldCount + newCount;
    if (newType != 0) {
        type = newType;
        vi = newVersionInstance;
    }
    if ((e = PptWriteRecordHeader(&documentStream, recordOffset, &vi, &type, &newLength)))
        return e;
    if ((e = documentStream.SeekTo(recordOffset + 8 + dataOffset)))
        return e;
    if ((e = documentStream.ReplaceBytes(oldCount, bytes, newCount)))
        return e;
    if (oldCount == newCount)
        return kQelOk;
    // The bytes lie inside this record even where its data ends together with its containers.
    shiftInside = recordOffset;
    e = NotifyDataShift(recordOffset + 8 + dataOffset, int32_t(newCount) - int32_t(oldCount));
    shiftInside = kPresNotFound;
    return e;
}

QelError DPowerPointFile::CopyRecordToEnd(uint32_t offset, uint32_t* copyOffset) {
    if (!copyOffset)
        return ssdmErrNULLPointer;
    uint32_t length = 0, size = 0;
    QelError e = PptReadRecordHeader(&documentStream, offset, nullptr, nullptr, &length);
    if (e != kQelOk)
        return e;
    if (const PptListedRecord* r = FindListed(offset)) {
        length = r->length;
        if ((e = PptWriteRecordHeader(&documentStream, offset, nullptr, nullptr, &length)))
            return e;
    }
    if ((e = documentStream.GetSize(&size)))
        return e;
    const uint64_t total = 8 + uint64_t(length);
    if (offset + total > size || size + total > 0xFFFFFFFFull)
        return oleErrCorruptFile;
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kCopyBufferBytes]);
    if (!chunk)
        return ssdmErrMemoryError;
    for (uint64_t done = 0; done < total;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(kCopyBufferBytes, total - done));
        if ((e = documentStream.SeekTo(uint32_t(offset + done))) || (e = documentStream.Read(n, chunk.get(), nullptr)))
            return e;
        if ((e = documentStream.SeekTo(uint32_t(size + done))) || (e = documentStream.Write(n, chunk.get(), nullptr)))
            return e;
        done += n;
    }
    *copyOffset = size;
    return kQelOk;
}

QelError DPowerPointFile::AddPersistEntry(uint32_t persistId, uint32_t offset) {
    auto it = std::find_if(structure.directory.begin(), structure.directory.end(),
                           [](const PptPersistEntry& e) { return e.isNew == 0; });
    if (it == structure.directory.end() && !structure.directory.empty() &&
        !std::all_of(structure.directory.begin(), structure.directory.end(),
                     [](const PptPersistEntry& e) { return e.isNew != 0; }))
        return ssdmErrCorruptPersistDirectory;
    try {
        structure.directory.insert(it, PptPersistEntry{persistId, offset, 1});
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (!structure.edits.empty())
        structure.edits.front().persistIdSeed = std::max(structure.edits.front().persistIdSeed, persistId);
    return kQelOk;
}

QelError DPowerPointFile::RemovePersistEntryAt(uint32_t offset) {
    auto it = std::find_if(structure.directory.begin(), structure.directory.end(),
                           [offset](const PptPersistEntry& e) { return e.isNew && e.offset == offset; });
    if (it == structure.directory.end())
        return kQelOk;
    structure.directory.erase(it);
    if (!structure.edits.empty()) {
        uint32_t seed = 0;
        for (const PptPersistEntry& e : structure.directory)
            seed = std::max(seed, e.persistId);
        structure.edits.front().persistIdSeed = seed;
    }
    return kQelOk;
}

QelError DPowerPointFile::ListContainerRecords(uint32_t containerOffset) {
    if (FindListed(containerOffset))
        return kQelOk;
    uint16_t containerType = 0;
    uint32_t containerLength = 0, size = 0;
    QelError e = PptReadRecordHeader(&documentStream, containerOffset, nullptr, &containerType, &containerLength);
    if (e != kQelOk)
        return e;
    if ((e = documentStream.GetSize(&size)))
        return e;
    const uint64_t containerEnd = uint64_t(containerOffset) + 8 + containerLength;
    if (containerEnd > size)
        return oleErrCorruptFile;
    if ((e = AddListed(containerType, containerOffset, containerLength)))
        return e;
    // Steps into every container, over every atom; the drawing and its shape records are listed.
    struct Frame {
        uint64_t end;
        bool inDrawing;
    };
    std::vector<Frame> frames{{containerEnd, false}};
    uint64_t at = uint64_t(containerOffset) + 8;
    while (!frames.empty()) {
        if (at + 8 > frames.back().end) {
            at = frames.back().end;
            const bool leftDrawing = frames.back().inDrawing && frames.size() == 2;
            frames.pop_back();
            if (leftDrawing && containerType == kPptNotes)
                break; // a notes page has nothing to list behind its drawing
            continue;
        }
        uint16_t vi = 0, type = 0;
        uint32_t length = 0;
        if ((e = PptReadRecordHeader(&documentStream, uint32_t(at), &vi, &type, &length)))
            return e;
        const uint64_t end = at + 8 + length;
        if (end > frames.back().end)
            return oleErrCorruptFile;
        const bool inDrawing = frames.back().inDrawing || type == kPptDrawing;
        if (type == kPptDrawing || (frames.back().inDrawing && (type == 0xF002 || type == 0xF003 ||
                                                                 type == 0xF004 || type == 0xF00D)))
            if ((e = AddListed(type, uint32_t(at), length)))
                return e;
        if ((vi & 0x0F) == 0x0F && frames.size() < kPptMaxWalkDepth && length >= 8) {
            frames.push_back({end, inDrawing});
            at += 8;
        } else {
            at = end;
        }
    }
    return kQelOk;
}

QelError DPowerPointFile::PrepareSlideForEdit(const void* slidePersistAtom, uint32_t notesId, bool* copied,
                                              bool* journalled) {
    if (!slidePersistAtom)
        return ssdmErrNULLPointer;
    const auto* atom = static_cast<const uint8_t*>(slidePersistAtom);
    const uint32_t persistId = ReadU32LE(atom);
    const uint32_t slideId = ReadU32LE(atom + 12);
    uint32_t offset = 0;
    bool isNew = false;
    QelError e = FindPersistObject(persistId, &offset, &isNew);
    if (e != kQelOk)
        return e;
    // The slide atom (the container's first child) keeps the notes id at container offset 32.
    auto writeNotesId = [this](uint32_t container, uint32_t id, bool* changed) -> QelError {
        uint16_t type = 0;
        uint32_t length = 0, stored = 0;
        QelError r = PptReadRecordHeader(&documentStream, container + 8, nullptr, &type, &length);
        if (r != kQelOk)
            return r;
        if (type != 1007 || length < 20)
            return ssdmErrBadContainerLength;
        if ((r = documentStream.SeekTo(container + 32)) || (r = documentStream.ReadU32(&stored)))
            return r;
        *changed = stored != id;
        if (!*changed)
            return kQelOk;
        if ((r = documentStream.SeekTo(container + 32)))
            return r;
        return documentStream.WriteU32(id);
    };
    if (copied)
        *copied = false;
    if (journalled)
        *journalled = false;
    if (isNew) {
        if ((e = ListContainerRecords(offset)))
            return e;
        if (notesId != kPresNotFound) {
            bool changed = false;
            uint32_t stored = 0;
            if ((e = documentStream.SeekTo(offset + 32)) || (e = documentStream.ReadU32(&stored)))
                return e;
            if (stored != notesId) {
                if (journal && (e = journal->TrackRecord(offset + 8, false)))
                    return e;
                if ((e = writeNotesId(offset, notesId, &changed)))
                    return e;
                if (journalled)
                    *journalled = journal != nullptr;
            }
        }
        return kQelOk;
    }
    uint32_t copy = 0;
    if ((e = CopyRecordToEnd(offset, &copy)))
        return e;
    if (notesId != kPresNotFound) {
        bool changed = false;
        if ((e = writeNotesId(copy, notesId, &changed)))
            return e;
    }
    if ((e = AddPersistEntry(persistId, copy)))
        return e;
    if (journal) {
        if ((e = journal->TrackRecord(copy, true)) || (e = journal->RecordPersistId(copy, persistId)))
            return e;
        if (journalled)
            *journalled = true;
    }
    if ((e = ListContainerRecords(copy)))
        return e;
    if (copied)
        *copied = true;
    auto* reload = new (std::nothrow) DPowerPointSlideContainerReloadMessage(slideId);
    if (!reload)
        return ssdmErrMemoryError;
    e = Post(kPresKeyModelInternal, reload);
    reload->Release();
    return e;
}

// ---- Open ----

QelError DPowerPointFile::Open(VFile* document, IPlatformExtender* extender, uint32_t) {
    if (!extender)
        return ssdmErrNULLPointer;
    return OpenWithServices(document, PresModelServices(extender));
}

QelError DPowerPointFile::ChooseTempNumber() {
    if (fixedTempNumber) {
        std::snprintf(tempNumber, sizeof tempNumber, "1");
        return kQelOk;
    }
    std::srand(unsigned(RandomSeedFromClock()));
    for (int attempt = 0; attempt < 32766; ++attempt) {
        std::snprintf(tempNumber, sizeof tempNumber, "%d", 1 + std::rand() % 32766);
        VFile probe;
        char name[32];
        QelError e = TempNameCompose(name, sizeof name, tempNumber, kPptWorkDocument);
        if (e == kQelOk)
            e = services->SetTempFilePath(&probe, name);
        uint8_t exists = 0;
        if (e == kQelOk)
            e = services->FileExists(&probe, &exists);
        if (e != kQelOk)
            return e;
        if (!exists)
            return kQelOk;
    }
    return vfileErrCantCreateFile;
}

QelError DPowerPointFile::OpenDocumentStorage(VFile* document) {
    QelError e = kQelOk;
    if (document && (e = documentFile.CopyPathFrom(*document)))
        return e;
    (void)documentFile.SetBufferSize(kDocumentBufferBytes);
    if ((e = documentFile.Open(kVFileReadOnly)))
        return e;
    const bool compound = OleIsCompoundFile(&documentFile);
    (void)documentFile.Close(); // the storage opens the file itself
    if (!compound)
        return ssdmErrFileNotRecognized;
    if ((e = OleStorageOpen(&documentFile, 0, &storage))) {
        (void)documentFile.Close();
        return e;
    }
    OleDirEntry entry{};
    if ((e = OleStorageFindEntry(storage, "PowerPoint Document", &entry))) {
        // PowerPoint 4.0 kept its presentation in a stream of another name.
        const bool older = e == oleErrNotFound && HoldsOlderPresentationStream();
        CloseDocumentStorage();
        return older ? ssdmErrOlderFileVersion : e == oleErrNotFound ? ssdmErrFileNotRecognized : e;
    }
    documentStreamSize = entry.size;
    e = OleStorageOpenStreamForRead(storage, "Pictures", &pictures);
    if (e == oleErrNotFound) {
        pictures = nullptr;
        e = kQelOk;
    }
    if (e != kQelOk)
        CloseDocumentStorage();
    return e;
}

bool DPowerPointFile::HoldsOlderPresentationStream() {
    OleDirEntry entry{};
    return storage && OleStorageFindEntry(storage, kPptOlderDocumentStream, &entry) == kQelOk;
}

void DPowerPointFile::CloseDocumentStorage() {
    if (pictures)
        (void)OleStreamClose(pictures);
    pictures = nullptr;
    if (storage)
        (void)OleStorageClose(storage);
    storage = nullptr;
    (void)documentFile.Close();
}

QelError DPowerPointFile::CopyStreamsToWorkFiles() {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBufferBytes]);
    if (!buffer)
        return ssdmErrMemoryError;
    QelError e = TempFileOpen(services, &userStream, kPptWorkUser, tempNumber, true);
    if (e == kQelOk)
        e = OleStorageCopyStreamToFile(storage, &userStream, "Current User", buffer.get(), kCopyBufferBytes);
    // Without a current user the working copy stays empty and the document stream's own user edits are
    // looked for; a file from before PowerPoint 97 has none and is not recognised then.
    if (e == oleErrNotFound)
        e = kQelOk;
    if (e == kQelOk)
        e = TempFileOpen(services, &documentStream, kPptWorkDocument, tempNumber, true);
    if (e == kQelOk)
        e = OleStorageCopyStreamToFile(storage, &documentStream, "PowerPoint Document", buffer.get(),
                                       kCopyBufferBytes);
    if (e == oleErrNotFound)
        return ssdmErrFileNotRecognized;
    if (e == kQelOk)
        (void)userStream.SetBufferSize(kWorkBufferBytes);
    if (e == kQelOk)
        (void)documentStream.SetBufferSize(kWorkBufferBytes);
    return e;
}

QelError DPowerPointFile::MakeMessages() {
    listeners = services->GetListenerMap();
    if (listeners && !listening) {
        QelError e = ListenerMapAdd(listeners, kPresKeyModelInternal, this);
        if (e != kQelOk)
            return e;
        listening = true;
    }
    if (!shiftMessage)
        shiftMessage = new (std::nothrow) DPowerPointDataShiftMessage();
    if (!changeMessage)
        changeMessage = new (std::nothrow) DPowerPointDataChangeMessage();
    if (!redrawMessage)
        redrawMessage = new (std::nothrow) DPowerPointDataRedrawMessage();
    return shiftMessage && changeMessage && redrawMessage ? kQelOk : ssdmErrMemoryError;
}

QelError DPowerPointFile::OpenWithServices(VFile* document, IPlatformModelExtender* extender) {
    if (!document || !extender)
        return ssdmErrNULLPointer;
    if (isOpen || storage)
        return generalErrInvalidParameter;
    services = extender;
    uint32_t free = 0xFFFFFFFF;
    if (services->GetFreeStorage(nullptr, &free) == kQelOk && free <= kLowStorageAtOpen) {
        IModelResourceManager* resources = services->GetResourceManager(0);
        uint32_t answer = 0;
        QelError e = resources ? resources->ShowMessage(kNoticeLowStorage, &answer) : kQelOk;
        // Nothing was opened: the caller must not take a notice's success for an open document.
        return e != kQelOk ? e : ssdmErrOpenErrorAlreadyHandled;
    }
    QelError e = OpenDocumentStorage(document);
    if (e == kQelOk)
        e = ChooseTempNumber();
    if (e == kQelOk)
        e = CopyStreamsToWorkFiles();
    if (e == kQelOk)
        e = MakeMessages();
    if (e == kQelOk)
        e = OpenWorkFiles(true);
    if (e == kQelOk)
        e = SavedStateFileSetDocState(&savedState, kDocStateOpening);
    if (e == kQelOk)
        e = ReadStructure(false);
    // A stream the 97 reading does not take, in a file of an older PowerPoint, is that version's, not
    // damage: the user is told which.
    if ((e == ssdmErrFileNotRecognized || e == oleErrCorruptFile || e == ssdmErrCorruptPersistDirectory) &&
        (PptIsOlderCurrentUser(&userStream) || HoldsOlderPresentationStream()))
        e = ssdmErrOlderFileVersion;
    if (e == kQelOk)
        e = SavedStateFileSetDocState(&savedState, kDocStateOpen);
    if (e == kQelOk)
        e = WriteStamp(services, &documentFile, kPptWorkStamp, tempNumber);
    return e;
}

QelError DPowerPointFile::OpenWorkFiles(bool fresh) {
    QelError e = kQelOk;
    if (!savedStateOpen) {
        if ((e = SavedStateFileOpen(&savedState, services, tempNumber, fresh)))
            return e;
        savedStateOpen = true;
    }
    isOpen = true; // the working streams are open from here on
    if (!journal) {
        journal = new (std::nothrow) DPowerPointChange();
        if (!journal)
            return ssdmErrMemoryError;
        if ((e = journal->Open(this, services, &savedState, tempNumber, fresh))) {
            delete journal;
            journal = nullptr;
        }
    }
    return e;
}

namespace {

bool ListedLength(void* context, uint32_t offset, uint32_t* length) {
    bool isListed = false;
    (void)static_cast<DPowerPointFile*>(context)->GetListedRecordLength(offset, length, &isListed);
    return isListed;
}

} // namespace

QelError DPowerPointFile::ReadStructure(bool resumed, uint32_t appendedEdit) {
    PptTextStateFree(text);
    text = nullptr;
    listed.clear();
    QelError e = PptReadEditsAndDirectory(&userStream, &documentStream, &structure);
    if (e != kQelOk)
        return e;
    if (resumed) {
        // The directory and user edit a suspension or this model's last save appended come off again;
        // what they listed is the edit being built.
        const PptUserEdit appended = structure.edits.front();
        if (structure.edits.size() < 2)
            return oleErrCorruptFile;
        if (appendedEdit && appended.offset != appendedEdit)
            return ssdmErrInvalidChangeData;
        for (uint32_t i = 0; i < structure.newestDirectoryCount && i < structure.directory.size(); ++i)
            structure.directory[i].isNew = 1;
        if ((e = documentStream.SetSize(appended.persistDirectoryOffset)))
            return e;
        if ((e = userStream.SeekTo(16)) || (e = userStream.WriteU32(appended.previousEditOffset)))
            return e;
        structure.edits.erase(structure.edits.begin());
        structure.edits.front().persistIdSeed = appended.persistIdSeed;
        structure.currentUser.currentEditOffset = appended.previousEditOffset;
    } else {
        // A current user that named no usable edit is written anew in the working copy, so a save leaves
        // a stream every reader takes.
        if (structure.currentUserRebuilt && (e = PptWriteCurrentUser(&userStream, structure.currentUser)))
            return e;
        uint32_t copy = 0;
        if ((e = CopyRecordToEnd(structure.documentOffset, &copy)))
            return e;
        if ((e = AddPersistEntry(structure.edits.front().documentPersistId, copy)))
            return e;
        structure.documentOffset = copy;
    }
    newestEditOffset = structure.edits.front().offset;
    uint32_t documentLength = 0;
    if ((e = PptReadRecordHeader(&documentStream, structure.documentOffset, nullptr, nullptr, &documentLength)))
        return e;
    if ((e = AddListed(kPptDocument, structure.documentOffset, documentLength)))
        return e;
    if ((e = PptWalkDocument(&documentStream, &structure, ListedLength, this)))
        return e;
    auto listNew = [this](uint16_t wanted) -> QelError {
        const std::vector<PptPersistEntry> directory = structure.directory;
        for (const PptPersistEntry& entry : directory) {
            if (!entry.isNew)
                continue;
            uint16_t type = 0;
            QelError r = PptReadRecordHeader(&documentStream, entry.offset, nullptr, &type, nullptr);
            if (r != kQelOk)
                return r;
            if (type == wanted && (r = ListContainerRecords(entry.offset)))
                return r;
        }
        return kQelOk;
    };
    if ((e = listNew(kPptSlide)))
        return e;
    if ((e = AddSlidesListIfNone()))
        return e;
    if (structure.notes.offset == 0) {
        uint32_t slidesLength = 0;
        if ((e = PptReadRecordHeader(&documentStream, structure.slides.offset, nullptr, nullptr, &slidesLength)))
            return e;
        const uint32_t at = structure.slides.offset + 8 + slidesLength;
        if ((e = InsertRecord(at, kNotesListVersionInstance, kPptSlideListWithText, 0, nullptr)))
            return e;
        structure.notes.offset = at;
    }
    if ((e = listNew(kPptNotes)))
        return e;
    for (const PptSlideList* list : {&structure.masters, &structure.slides, &structure.notes}) {
        if (!list->offset)
            continue;
        uint32_t length = 0;
        if ((e = PptReadRecordHeader(&documentStream, list->offset, nullptr, nullptr, &length)) ||
            (e = AddListed(kPptSlideListWithText, list->offset, length)))
            return e;
    }
    for (const auto& record : structure.documentRecords) {
        uint32_t length = 0;
        if ((e = PptReadRecordHeader(&documentStream, record.second, nullptr, nullptr, &length)) ||
            (e = AddListed(record.first, record.second, length)))
            return e;
    }
    // Headers and table agree from the start, so the working stream reads the same either way.
    if ((e = FlushRecordLengths()))
        return e;
    if ((e = PptTextStateBuild(this, &text)))
        return e;
    // A resumed session's working copy holds the blank slide its first open made.
    return resumed ? kQelOk : AddBlankSlideIfNone();
}

QelError DPowerPointFile::ReloadLists(uint32_t flags, const PresSelection* at) {
    QelError e = kQelOk;
    if (flags & (4 | 8 | 0x10)) {
        // One walk rebuilds the lists and the atoms together; the listed lengths stand in for headers.
        PptDocumentStructure fresh = structure;
        if ((e = PptWalkDocument(&documentStream, &fresh, ListedLength, this)))
            return e;
        if (flags & 4) {
            structure.masters = std::move(fresh.masters);
            structure.slides = std::move(fresh.slides);
            structure.documentRecords = std::move(fresh.documentRecords);
            structure.progTagsOffset = fresh.progTagsOffset;
            structure.progTagsLength = fresh.progTagsLength;
        }
        if (flags & 8)
            structure.notes = std::move(fresh.notes);
        if (flags & 0x10) {
            std::memcpy(structure.documentAtom, fresh.documentAtom, sizeof structure.documentAtom);
            structure.hasDocumentAtom = fresh.hasDocumentAtom;
        }
    }
    if ((flags & 1) && at && at->anchorSlide < structure.slides.entries.size())
        e = PostSlideReload(at->anchorSlide);
    return e;
}

// ---- Document file ----

QelError DPowerPointFile::SetDocumentFile(VFile* document) {
    if (!document)
        return ssdmErrNULLPointer;
    if (!isOpen)
        return ssdmErrNULLPointer;
    // Only the path changes: the working copies and their tables already are this document's, and
    // reading them again as a fresh open would copy the document container a second time.
    CloseDocumentStorage();
    QelError e = OpenDocumentStorage(document);
    if (e == kQelOk)
        e = WriteStamp(services, &documentFile, kPptWorkStamp, tempNumber);
    return e;
}

void DPowerPointFile::ReleaseSlideCache() {
    for (auto& cached : slideCache)
        if (cached.second)
            cached.second->Release();
    slideCache.clear();
}

QelError DPowerPointFile::PostSlideReload(uint32_t index) {
    if (index >= structure.slides.entries.size())
        return ssdmErrSlideNotFound;
    // The slide objects listening on key 2000 read the slide again from its entry's place and pairs.
    const PptSlideEntry& entry = structure.slides.entries[index];
    auto* reload = new (std::nothrow) DPowerPointSlideReloadMessage();
    if (!reload)
        return ssdmErrMemoryError;
    reload->value1 = entry.slideId;
    reload->value2 = entry.atomOffset;
    std::vector<PresValuePair> pairs;
    for (const auto& p : entry.textProps)
        pairs.push_back({p.first, p.second});
    QelError e = pairs.empty() ? kQelOk : reload->SetPairs(pairs.data(), uint32_t(pairs.size()));
    if (e == kQelOk)
        e = Post(kPresKeyModelInternal, reload);
    reload->Release();
    return e;
}

QelError DPowerPointFile::PostRedraw() {
    return Post(kPresKeyDataChange, redrawMessage);
}

}  // namespace vistrel
