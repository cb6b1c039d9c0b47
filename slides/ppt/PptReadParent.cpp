#include "slides/ppt/PptReadParent.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "slides/model/PptRecordIO.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vistrel {

PptReadParent::~PptReadParent() {
    for (auto& s : slides)
        s.second->Release();
}

QelError PptReadParent::Open(VFile* userStream, VFile* documentStream, OleStreamState* picturesStream) {
    document = documentStream;
    pictures = picturesStream;
    QelError e = PptReadStructure(userStream, documentStream, &structure);
    if (e != kQelOk)
        return e;
    std::memcpy(text.styleOffsets, structure.masterStyleOffsets, sizeof text.styleOffsets);
    std::memcpy(text.style9Offsets, structure.masterStyle9Offsets, sizeof text.style9Offsets);
    for (uint32_t offset : structure.fontEntityOffsets)
        if ((e = PptAddFontEntity(&text, document, offset)) != kQelOk)
            return e;
    uint32_t length = 0;
    uint16_t type = 0;
    if ((e = PptReadRecordHeader(document, structure.documentOffset, nullptr, &type, &length)) != kQelOk)
        return e;
    if (type == kPptDocument &&
        (e = PptWalkBlipStore(&text, document, pictures, structure.documentOffset + kPptRecordHeaderSize, length)) != kQelOk)
        return e;
    return kQelOk;
}

const PptSlideEntry* PptReadParent::FindEntry(uint32_t atomOffset) const {
    for (const PptSlideList* list : {&structure.masters, &structure.slides, &structure.notes})
        for (const PptSlideEntry& entry : list->entries)
            if (entry.atomOffset == atomOffset)
                return &entry;
    return nullptr;
}

QelError PptReadParent::GetSlideAt(uint32_t index, ISlide** out) {
    if (!out)
        return generalErrNULLPointer;
    if (index >= structure.slides.entries.size())
        return ssdmErrSlideNotFound;
    return GetSlide(structure.slides.entries[index].slideId, out);
}

QelError PptReadParent::GetSlide(uint32_t id, ISlide** out) {
    if (!out)
        return generalErrNULLPointer;
    *out = nullptr;
    auto cached = slides.find(id);
    if (cached != slides.end()) {
        *out = cached->second->AddRef();
        return kQelOk;
    }
    const PptSlideList& list = id >= kPresMasterIdBase ? structure.masters : structure.slides;
    if (list.entries.empty())
        return ssdmErrNoSlidePersistInfo;
    for (const PptSlideEntry& entry : list.entries) {
        if (entry.slideId != id)
            continue;
        DPowerPointSlide* slide = nullptr;
        const QelError e = DPowerPointSlide::Create(this, nullptr, entry.atomOffset, entry.textProps, &slide);
        if (e != kQelOk)
            return e;
        slides[id] = slide;
        *out = slide->AddRef();
        return kQelOk;
    }
    return ssdmErrSlideNotFound;
}

QelError PptReadParent::GetMasterParagraphStyle(uint32_t textType, uint32_t level, ParagraphProperties* out) {
    return PptGetMasterParagraphStyle(&text, document, textType, level, out);
}

QelError PptReadParent::GetMasterCharacterStyle(uint32_t textType, uint32_t level, CharacterProperties* out) {
    return PptGetMasterCharacterStyle(&text, document, textType, level, out);
}

QelError PptReadParent::GetMasterBulletStyle(uint32_t textType, uint32_t level, BulletProperties* out) {
    return PptGetMasterBulletStyle(&text, document, textType, level, out);
}

QelError PptReadParent::GetDocumentStream(VFile** out) {
    if (!out)
        return generalErrNULLPointer;
    if (!document)
        return ssdmErrNULLPointer;
    *out = document;
    return kQelOk;
}

QelError PptReadParent::GetChangeJournal(DPowerPointChange**) {
    return ssdmErrNULLPointer;
}

QelError PptReadParent::GetSlideSize(int32_t* width, int32_t* height) {
    if (width)
        *width = int32_t(ReadU32LE(structure.documentAtom));
    if (height)
        *height = int32_t(ReadU32LE(structure.documentAtom + 4));
    return kQelOk;
}

QelError PptReadParent::FindPersistObject(uint32_t persistId, uint32_t* offset, bool* isNew) {
    if (!offset)
        return generalErrNULLPointer;
    const QelError e = PptFindPersistObject(structure, persistId, offset);
    if (e == kQelOk && isNew)
        *isNew = false;
    return e;
}

QelError PptReadParent::SetMasterStyleOffset(uint32_t textType, uint32_t offset) {
    return PptSetMasterStyleOffset(&text, textType, offset);
}

QelError PptReadParent::GetMasterStyleOffset(uint32_t textType, uint32_t* offset) {
    return PptGetMasterStyleOffset(&text, textType, offset);
}

QelError PptReadParent::SetMasterStyle9Offset(uint32_t textType, uint32_t offset) {
    return PptSetMasterStyle9Offset(&text, textType, offset);
}

QelError PptReadParent::GetSlidePersistAtom(uint32_t atomOffset, void** copy) {
    if (!copy)
        return generalErrNULLPointer;
    const PptSlideEntry* entry = FindEntry(atomOffset);
    if (!entry)
        return ssdmErrSlideNotFound;
    auto* atom = static_cast<uint8_t*>(std::malloc(kSlidePersistAtomSize));
    if (!atom)
        return ssdmErrMemoryError;
    const uint32_t fields[5] = {entry->persistIdRef, entry->flags, uint32_t(entry->textCount), entry->slideId,
                                entry->reserved};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            atom[4 * i + b] = uint8_t(fields[i] >> (8 * b));
    *copy = atom;
    return kQelOk;
}

QelError PptReadParent::BuildNotesIndex() {
    notesIndexed = true;
    for (const PptSlideEntry& entry : structure.notes.entries) {
        uint32_t container = 0;
        if (PptFindPersistObject(structure, entry.persistIdRef, &container) != kQelOk)
            continue;
        uint32_t length = 0;
        if (PptReadRecordHeader(document, container, nullptr, nullptr, &length) != kQelOk)
            continue;
        // The notes atom (1009) names the slide the page belongs to.
        uint64_t pos = uint64_t(container) + kPptRecordHeaderSize;
        const uint64_t end = pos + length;
        while (pos + kPptRecordHeaderSize <= end) {
            uint16_t type = 0;
            uint32_t childLength = 0;
            if (PptReadRecordHeader(document, uint32_t(pos), nullptr, &type, &childLength) != kQelOk)
                break;
            if (type == 1009 && childLength >= 4) {
                uint8_t id[4];
                if (document->SeekTo(uint32_t(pos + kPptRecordHeaderSize)) == kQelOk &&
                    document->Read(4, id, nullptr) == kQelOk)
                    notesBySlide.emplace(ReadU32LE(id), entry.atomOffset);
                break;
            }
            pos += kPptRecordHeaderSize + uint64_t(childLength);
        }
    }
    return kQelOk;
}

QelError PptReadParent::FindNotesForSlide(uint32_t slideId, uint32_t* atomOffset, void** copy) {
    if (!notesIndexed)
        (void)BuildNotesIndex();
    auto found = notesBySlide.find(slideId);
    if (found == notesBySlide.end())
        return kQelOk;
    if (atomOffset)
        *atomOffset = found->second;
    if (copy)
        return GetSlidePersistAtom(found->second, copy);
    return kQelOk;
}

QelError PptReadParent::GetListedRecordLength(uint32_t, uint32_t*, bool* listed) {
    if (listed)
        *listed = false;
    return kQelOk;
}

QelError PptReadParent::FlushRecordLengths() {
    return kQelOk;
}

QelError PptReadParent::NotifyDataShift(uint32_t, int32_t) {
    return ssdmErrNotImplemented;
}

QelError PptReadParent::PrepareSlideForEdit(const void*, uint32_t, bool*, bool*) {
    return ssdmErrNotImplemented;
}

QelError PptReadParent::PrepareNotesForEdit(const uint32_t*, uint32_t, bool*) {
    return ssdmErrNotImplemented;
}

QelError PptReadParent::InsertRecord(uint32_t, uint16_t, uint16_t, uint32_t, const void*) {
    return ssdmErrNotImplemented;
}

QelError PptReadParent::DeleteRecord(uint32_t) {
    return ssdmErrNotImplemented;
}

QelError PptReadParent::ReplaceRecordBytes(uint32_t, uint32_t, uint32_t, uint32_t, const void*, uint16_t, uint16_t) {
    return ssdmErrNotImplemented;
}

}  // namespace vistrel
