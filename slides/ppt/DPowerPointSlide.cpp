// The slide object's record index and its text answers. The drawing side (shapes, background, colours)
// is in DPowerPointSlideDrawing.cpp.
#include "slides/ppt/DPowerPointSlide.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "slides/model/PptAutoNumber.h"
#include "slides/model/PptMessages.h"
#include "slides/model/PptRecordIO.h"
#include "slides/model/messages/DPowerPointSlideReloadMessage.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/PptTextRecords.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vistrel {

namespace {

constexpr uint16_t kRecTextHeader = 3999;
constexpr uint16_t kRecOutlineTextRef = 3998;
constexpr uint16_t kRecTextRuler = 4006;
constexpr uint16_t kRecSpecialInfo = 4010;
constexpr uint16_t kRecInteractiveInfo = 4082;
constexpr uint16_t kRecTextInteractiveInfo = 4063;
constexpr uint16_t kRecSlideAtom = 1007;
constexpr uint16_t kRecEndDocument = 1002;
constexpr uint16_t kRecShowSlideInfo = 1017;
constexpr uint16_t kRecColorScheme = 2032;
constexpr uint16_t kRecVisualShapeAtom = 11003;
constexpr uint16_t kRecShapeAtom = 0xF00A;
constexpr uint16_t kRecClientTextBox = 0xF00D;
constexpr uint16_t kRecExtTimeNode = 0xF144;

// Field markers: slide number, date and time, generic date, header, footer, date in the text's own format.
bool IsFieldMarker(uint16_t type) {
    return type == 4056 || type == 4087 || type == 4088 || type == 4089 || type == 4090 || type == 4117;
}

const uint32_t kDefaultScheme[8] = {0xFFFFFF, 0x000000, 0x808080, 0x000000, 0xE3E0BB, 0x993333, 0x999900, 0x00CC99};

// A cursor over a property record's body: every read checks the bytes left.
struct SlideBodyReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos = 0;
    bool ok = true;
    bool Has(uint32_t n) const { return ok && size - pos >= n && pos <= size; }
    uint16_t U16() {
        if (!Has(2)) {
            ok = false;
            return 0;
        }
        const uint16_t v = ReadU16LE(data + pos);
        pos += 2;
        return v;
    }
    uint32_t U32() {
        if (!Has(4)) {
            ok = false;
            return 0;
        }
        const uint32_t v = ReadU32LE(data + pos);
        pos += 4;
        return v;
    }
    void Skip(uint32_t n) {
        if (!Has(n)) {
            ok = false;
            pos = size;
            return;
        }
        pos += n;
    }
};

} // namespace

// A paragraph run of a style record, with the fields it carries.
struct DPowerPointSlide::ParagraphRun {
    uint32_t start = 0, count = 0;
    uint16_t level = 0;
    uint32_t masks = 0;
    bool overrun = false; // the run ends beyond the text and its closing mark
    uint16_t bulletFlags = 0, bulletChar = 0, bulletFont = 0;
    int16_t bulletSize = 0;
    uint32_t bulletColor = 0;
    uint16_t alignment = 0;
    int16_t lineSpacing = 0, spaceBefore = 0, spaceAfter = 0;
};

struct DPowerPointSlide::CharacterRun {
    uint32_t start = 0, count = 0;
    uint32_t masks = 0;
    bool overrun = false;
    uint16_t style = 0, font = 0, eastAsianFont = 0, symbolFont = 0;
    int16_t size = 0;
    uint32_t color = 0;
    uint32_t group = 0;
    bool hasGroup = false;
};

// ---- Life ----

DPowerPointSlide::DPowerPointSlide(IPowerPointParentFile* parentFile, ListenerMap* map)
    : parent(parentFile), listeners(map) {
    std::memcpy(scheme, kDefaultScheme, sizeof scheme);
}

DPowerPointSlide::~DPowerPointSlide() {
    if (listening && listeners)
        (void)ListenerMapRemove(listeners, kPresKeyModelInternal, this);
}

QelError DPowerPointSlide::Create(IPowerPointParentFile* parent, ListenerMap* listeners, uint32_t atomOffset,
                                  const std::vector<std::pair<uint32_t, uint32_t>>& pairs, DPowerPointSlide** out) {
    if (!parent || !out)
        return ssdmErrNULLPointer;
    *out = nullptr;
    DPowerPointSlide* slide = new (std::nothrow) DPowerPointSlide(parent, listeners);
    if (!slide)
        return ssdmErrMemoryError;
    const QelError e = slide->PptSlideInit(atomOffset, pairs);
    if (e != kQelOk) {
        slide->Release();
        return e;
    }
    *out = slide;
    return kQelOk;
}

ISlide* DPowerPointSlide::AddRef() {
    ++refCount;
    return this;
}

uint32_t DPowerPointSlide::Release() {
    const int32_t left = --refCount;
    if (left <= 0) {
        DeletingDestructor(1);
        return 0;
    }
    return uint32_t(left);
}

void DPowerPointSlide::DeletingDestructor(uint32_t flags) {
    if (flags & 1)
        delete this;
    else
        this->~DPowerPointSlide();
}

// ---- Records ----

QelError DPowerPointSlide::ReadHeader(uint32_t offset, PptRecordHeader* header) {
    QelError e = PptReadRecordHeader(stream, offset, &header->versionInstance, &header->type, &header->length);
    if (e != kQelOk)
        return e;
    uint32_t listedLength = 0;
    bool listed = false;
    if (parent->GetListedRecordLength(offset, &listedLength, &listed) == kQelOk && listed)
        header->length = listedLength;
    return kQelOk;
}

QelError DPowerPointSlide::ReadBody(uint32_t offset, uint32_t length, std::vector<uint8_t>* body) {
    body->clear();
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e != kQelOk)
        return e;
    if (offset > size || size - offset < length)
        return oleErrCorruptFile;
    if (length == 0)
        return kQelOk;
    body->resize(length);
    if ((e = stream->SeekTo(offset)) == kQelOk)
        e = stream->Read(length, body->data(), nullptr);
    return e;
}

QelError DPowerPointSlide::ReadAtom(uint32_t offset, uint32_t length, uint8_t* into, uint32_t size, bool* has) {
    std::vector<uint8_t> body;
    const QelError e = ReadBody(offset + kPptRecordHeaderSize, std::min(length, size), &body);
    if (e != kQelOk)
        return e;
    std::memset(into, 0, size);
    if (!body.empty())
        std::memcpy(into, body.data(), body.size());
    if (has)
        *has = true;
    return kQelOk;
}

QelError DPowerPointSlide::AddTextEntry(const PptTextEntry& entry) {
    for (const PptTextEntry& t : texts)
        if (t.headerOffset == entry.headerOffset)
            return kQelOk;
    texts.push_back(entry);
    PptTextEntry& added = texts.back();
    if (added.textType == kTextTypeOther)
        added.flags |= kPptTextNotEditable;
    return kQelOk;
}

// ---- The record walker ----

QelError DPowerPointSlide::PptWalkSlideRecords(uint32_t start, int64_t lengthOrMode, uint32_t kind, uint32_t owner) {
    return WalkRecords(start, lengthOrMode, kind, owner, 0);
}

QelError DPowerPointSlide::WalkRecords(uint32_t start, int64_t mode, uint32_t kind, uint32_t owner, uint32_t depth) {
    if (depth > kPptMaxRecordDepth)
        return oleErrCorruptFile;
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e != kQelOk)
        return e;
    uint64_t end = 0;
    PptRecordHeader h{};
    if (mode == kWalkOwnLength || mode == kWalkNotes) {
        if ((e = ReadHeader(start, &h)) != kQelOk)
            return e;
        end = uint64_t(start) + kPptRecordHeaderSize + h.length;
    } else if (mode == kWalkSlideList) {
        end = size;
    } else {
        if (mode <= int64_t(kPptRecordHeaderSize))
            return kQelOk;
        end = uint64_t(start) + uint64_t(mode);
    }
    end = std::min<uint64_t>(end, size);
    const bool notesWalk = kind == kPptTextKindNotes;

    PptTextEntry entry;
    bool inProgress = false;
    bool lastWasHeader = false;
    auto complete = [&]() -> QelError {
        if (!inProgress)
            return kQelOk;
        inProgress = false;
        if (notesWalk) {
            if (entry.textType == kTextTypeNotes && !hasNotesEntry) {
                notesEntry = entry;
                hasNotesEntry = true;
            }
            return kQelOk;
        }
        return AddTextEntry(entry);
    };

    uint64_t pos = start;
    bool first = true;
    bool stop = false;
    while (!stop && pos + kPptRecordHeaderSize <= end) {
        const uint32_t at = uint32_t(pos);
        if ((e = ReadHeader(at, &h)) != kQelOk)
            return e;
        // A child never reaches past the region it lies in.
        const uint64_t room = end - pos - kPptRecordHeaderSize;
        const uint32_t length = uint32_t(std::min<uint64_t>(h.length, room));
        const uint64_t recordEnd = pos + kPptRecordHeaderSize + length;
        const uint16_t type = h.type;
        const uint16_t instance = uint16_t(h.versionInstance >> 4);
        const bool container = (h.versionInstance & 0xF) == 0xF;
        if (mode == kWalkSlideList && !first && (type == kPptSlidePersistAtom || type == kPptSlideListWithText))
            break;
        if (type == 0 || type == 1 || type == 4)
            break;
        bool enter = notesWalk && container;
        switch (type) {
        case kRecEndDocument:
            stop = true;
            break;
        case kRecSlideAtom:
            if ((e = ReadAtom(at, length, slideAtom, sizeof slideAtom, &hasSlideAtom)) != kQelOk)
                return e;
            break;
        case kRecShowSlideInfo:
            if ((e = ReadAtom(at, length, showInfo, sizeof showInfo, &hasShowInfo)) != kQelOk)
                return e;
            break;
        case kRecColorScheme: {
            uint8_t colours[32];
            if ((e = ReadAtom(at, length, colours, sizeof colours, nullptr)) != kQelOk)
                return e;
            // Only the slide's own scheme (instance 1) colours the slide; the others are the scheme
            // list of a master.
            if (instance == 1 || !hasOwnScheme) {
                for (int i = 0; i < 8; ++i)
                    scheme[i] = ReadU32LE(colours + 4 * i);
                hasOwnScheme = true;
            }
            break;
        }
        case kPptDocument:
            if ((e = WalkRecords(at + kPptRecordHeaderSize, length, kind, owner, depth + 1)) != kQelOk)
                return e;
            enter = false;
            break;
        case kPptDrawing:
            if (notesWalk) {
                if ((e = WalkRecords(at + kPptRecordHeaderSize, length, kPptTextKindNotes, owner, depth + 1)) != kQelOk)
                    return e;
                enter = false;
                if (mode == kWalkNotes)
                    stop = true;
            } else if (kind == kPptTextKindSlide || kind == kPptTextKindMaster) {
                drawingOffset = at;
                drawingLength = length;
            }
            break;
        case kPptNotes:
            if (notesWalk)
                enter = pos == start;
            if (notesWalk && pos != start)
                stop = true;
            break;
        case kPptProgTags:
        case kPptProgStringTag:
        case kPptProgBinaryTag:
        case 17:
            if (kind == kPptTextKindMaster) {
                if ((e = WalkRecords(at + kPptRecordHeaderSize, length, kind, owner, depth + 1)) != kQelOk)
                    return e;
                enter = false;
            }
            break;
        case kPptList:
            if (kind == kPptTextKindMaster)
                stop = true;
            break;
        case kRecTextHeader:
            if ((e = complete()) != kQelOk)
                return e;
            entry = PptTextEntry();
            entry.kind = kind;
            entry.owner = owner;
            entry.headerOffset = at;
            entry.instance = instance;
            if (length >= 4) {
                uint8_t t[4];
                if ((e = ReadAtom(at, 4, t, 4, nullptr)) != kQelOk)
                    return e;
                entry.textType = ReadU32LE(t);
            }
            inProgress = true;
            break;
        case kRecTextChars:
        case kRecTextBytes:
            if (inProgress) {
                entry.textOffset = at;
                entry.textRecordType = type;
                entry.textByteLength = length;
                entry.textLength = type == kRecTextChars ? length / 2 : length;
            }
            break;
        case kRecStyleTextProp:
            if (inProgress) {
                entry.styleOffset = at;
                entry.styleLength = length;
            }
            break;
        case kRecTextRuler:
            if (inProgress) {
                entry.rulerOffset = at;
                entry.rulerLength = length;
            }
            break;
        case kRecSpecialInfo:
            if (inProgress) {
                entry.specialOffset = at;
                entry.specialLength = length;
            }
            break;
        case kRecInteractiveInfo:
            if (inProgress)
                entry.links.push_back({at, 0});
            break;
        case kRecTextInteractiveInfo:
            if (inProgress && !entry.links.empty())
                entry.links.back().second = at;
            break;
        case kPptTextMasterStyleAtom:
            if (instance <= 8) {
                uint32_t existing = 0;
                if (instance != 4 || (parent->GetMasterStyleOffset(instance, &existing) == kQelOk && existing == 0))
                    (void)parent->SetMasterStyleOffset(instance, at);
            }
            break;
        case kPptTextMasterStyle9Atom:
            if (instance <= 8)
                (void)parent->SetMasterStyle9Offset(instance, at);
            break;
        default:
            if (inProgress && IsFieldMarker(type))
                entry.fieldOffsets.push_back(at);
            break;
        }
        lastWasHeader = type == kRecTextHeader;
        first = false;
        pos = enter ? pos + kPptRecordHeaderSize : recordEnd;
    }
    if (inProgress && !lastWasHeader)
        return complete();
    return kQelOk;
}

// ---- Drawing texts ----

QelError DPowerPointSlide::PptWalkDrawingTexts(uint32_t start, uint32_t length) {
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e != kQelOk)
        return e;
    uint64_t end = 0;
    if (length == kPresNotFound) {
        PptRecordHeader h{};
        if ((e = ReadHeader(start, &h)) != kQelOk)
            return e;
        end = uint64_t(start) + kPptRecordHeaderSize + h.length;
    } else {
        end = uint64_t(start) + length;
    }
    PptTextEntry entry;
    bool inProgress = false;
    lastShapeId = kPresNotFound;
    e = WalkDrawingTexts(start, std::min<uint64_t>(end, size), 0, &entry, &inProgress);
    if (e == kQelOk && inProgress && entry.textType != kTextTypeOther)
        e = AddTextEntry(entry);
    return e;
}

QelError DPowerPointSlide::WalkDrawingTexts(uint32_t start, uint64_t end, uint32_t depth, PptTextEntry* entry,
                                            bool* inProgress) {
    if (depth > kPptMaxRecordDepth)
        return oleErrCorruptFile;
    auto complete = [&]() -> QelError {
        if (!*inProgress)
            return kQelOk;
        *inProgress = false;
        if (entry->textType == kTextTypeOther)
            return kQelOk;
        return AddTextEntry(*entry);
    };
    QelError e = kQelOk;
    uint64_t pos = start;
    while (pos + kPptRecordHeaderSize <= end) {
        const uint32_t at = uint32_t(pos);
        PptRecordHeader h{};
        if ((e = ReadHeader(at, &h)) != kQelOk)
            return e;
        const uint32_t length = uint32_t(std::min<uint64_t>(h.length, end - pos - kPptRecordHeaderSize));
        const uint64_t recordEnd = pos + kPptRecordHeaderSize + length;
        switch (h.type) {
        case kPptSlide:
        case kPptDrawing:
        case 0xF000:
        case 0xF002:
        case 0xF003:
        case 0xF004:
        case kRecClientTextBox:
            if (h.type == kPptDrawing) {
                drawingOffset = at;
                drawingLength = length;
            }
            if ((e = WalkDrawingTexts(at + kPptRecordHeaderSize, recordEnd, depth + 1, entry, inProgress)) != kQelOk)
                return e;
            // A text box's text ends with the box.
            if (h.type == kRecClientTextBox && (e = complete()) != kQelOk)
                return e;
            break;
        case kRecShapeAtom:
            if (length >= 4) {
                uint8_t id[4];
                if ((e = ReadAtom(at, 4, id, 4, nullptr)) != kQelOk)
                    return e;
                lastShapeId = ReadU32LE(id);
            }
            break;
        case kRecSlideAtom:
            if ((e = ReadAtom(at, length, slideAtom, sizeof slideAtom, &hasSlideAtom)) != kQelOk)
                return e;
            break;
        case kRecTextHeader:
            if ((e = complete()) != kQelOk)
                return e;
            *entry = PptTextEntry();
            entry->kind = kPptTextKindSlide;
            entry->owner = lastShapeId == kPresNotFound ? 0 : lastShapeId;
            lastShapeId = kPresNotFound;
            entry->headerOffset = at;
            entry->instance = uint16_t(h.versionInstance >> 4);
            if (length >= 4) {
                uint8_t t[4];
                if ((e = ReadAtom(at, 4, t, 4, nullptr)) != kQelOk)
                    return e;
                entry->textType = ReadU32LE(t);
            }
            *inProgress = true;
            break;
        case kRecTextChars:
        case kRecTextBytes:
            if (*inProgress) {
                entry->textOffset = at;
                entry->textRecordType = h.type;
                entry->textByteLength = length;
                entry->textLength = h.type == kRecTextChars ? length / 2 : length;
            }
            break;
        case kRecStyleTextProp:
            if (*inProgress) {
                entry->styleOffset = at;
                entry->styleLength = length;
            }
            break;
        case kRecTextRuler:
            if (*inProgress) {
                entry->rulerOffset = at;
                entry->rulerLength = length;
            }
            break;
        case kRecSpecialInfo:
            if (*inProgress) {
                entry->specialOffset = at;
                entry->specialLength = length;
            }
            break;
        case kRecInteractiveInfo:
            if (*inProgress)
                entry->links.push_back({at, 0});
            break;
        case kRecTextInteractiveInfo:
            if (*inProgress && !entry->links.empty())
                entry->links.back().second = at;
            break;
        default:
            if (*inProgress && IsFieldMarker(h.type))
                entry->fieldOffsets.push_back(at);
            break;
        }
        pos = recordEnd;
    }
    return kQelOk;
}

void DPowerPointSlide::RetypeDrawingTexts() {
    bool titleSeen = false;
    int bodies = 0;
    for (PptTextEntry& t : texts) {
        const uint32_t type = t.textType;
        if (type == kTextTypeTitle || type == kTextTypeCenterTitle) {
            if (titleSeen) {
                t.textType = kTextTypeOther;
                t.flags |= kPptTextNotEditable;
            }
            titleSeen = true;
        } else if (type == kTextTypeBody || type == kTextTypeCenterBody || type == kTextTypeHalfBody ||
                   type == kTextTypeQuarterBody) {
            if (bodies >= 2) {
                t.textType = kTextTypeOther;
                t.flags |= kPptTextNotEditable;
            }
            ++bodies;
        }
    }
}

// ---- Links ----

QelError DPowerPointSlide::PptIndexSlideLinks(uint32_t start, uint32_t length) {
    uint32_t size = 0;
    QelError e = stream->GetSize(&size);
    if (e != kQelOk)
        return e;
    lastShapeId = kPresNotFound;
    const uint64_t end = std::min<uint64_t>(uint64_t(start) + length, size);
    if ((e = IndexLinks(start, end, kPresNotFound, 0, 0, 0, 0)) != kQelOk)
        return e;
    for (PptTextEntry& t : texts)
        t.shapeStyle9Offset = 0;
    ShapeTagScan scan;
    return FindShapeBulletExtensions(start, end, 0, &scan);
}

// PowerPoint also keeps a text's bullet extension (numbering scheme and start) in the "___PPT9" binary tag
// of the shape's client data, for the placeholder texts the shape points at and for its own text box.
// Without it those lists showed the master's bullet character instead of their numbers.
QelError DPowerPointSlide::FindShapeBulletExtensions(uint32_t start, uint64_t end, uint32_t nesting,
                                                    ShapeTagScan* scan) {
    if (nesting > kPptMaxRecordDepth)
        return oleErrCorruptFile;
    QelError e = kQelOk;
    uint64_t pos = start;
    while (pos + kPptRecordHeaderSize <= end) {
        const uint32_t at = uint32_t(pos);
        PptRecordHeader h{};
        if ((e = ReadHeader(at, &h)) != kQelOk)
            return e;
        const uint32_t length = uint32_t(std::min<uint64_t>(h.length, end - pos - kPptRecordHeaderSize));
        const uint64_t recordEnd = pos + kPptRecordHeaderSize + length;
        switch (h.type) {
        case 0xF004: {
            ShapeTagScan shape;
            if ((e = FindShapeBulletExtensions(at + kPptRecordHeaderSize, recordEnd, nesting + 1, &shape)) != kQelOk)
                return e;
            AttachShapeBulletExtension(shape);
            break;
        }
        case kPptSlide:
        case kPptDrawing:
        case 0xF002:
        case 0xF003:
        case 0xF011: // client data
        case kRecClientTextBox:
        case kPptProgTags:
        case kPptProgStringTag: // 5002: the tag container (its name, then its data)
        case kPptProgBinaryTag: // 5003: the tag's data, an atom whose bytes are records
            if ((e = FindShapeBulletExtensions(at + kPptRecordHeaderSize, recordEnd, nesting + 1, scan)) != kQelOk)
                return e;
            break;
        case kRecShapeAtom:
            if (length >= 4) {
                uint8_t id[4];
                if ((e = ReadAtom(at, 4, id, 4, nullptr)) != kQelOk)
                    return e;
                scan->shapeId = ReadU32LE(id);
            }
            break;
        case kRecOutlineTextRef:
            if (length >= 4) {
                uint8_t v[4];
                if ((e = ReadAtom(at, 4, v, 4, nullptr)) != kQelOk)
                    return e;
                scan->outlineIndex = ReadU32LE(v);
            }
            break;
        case kPptStyleTextProp9Atom:
            if (!scan->style9)
                scan->style9 = at;
            break;
        default:
            break;
        }
        pos = recordEnd;
    }
    return kQelOk;
}

void DPowerPointSlide::AttachShapeBulletExtension(const ShapeTagScan& scan) {
    if (!scan.style9)
        return;
    PptTextEntry* target = nullptr;
    if (scan.outlineIndex != kPresNotFound) {
        // The shape shows the slide list's text of that index.
        uint32_t index = 0;
        for (PptTextEntry& t : texts) {
            if (t.owner != 0)
                continue;
            if (index++ == scan.outlineIndex) {
                target = &t;
                break;
            }
        }
    } else if (scan.shapeId != kPresNotFound && scan.shapeId != 0) {
        for (PptTextEntry& t : texts)
            if (t.owner == scan.shapeId) {
                target = &t;
                break;
            }
    }
    if (target && !target->style9Offset)
        target->shapeStyle9Offset = scan.style9;
}

QelError DPowerPointSlide::IndexLinks(uint32_t start, uint64_t end, uint32_t, uint32_t depth, uint32_t depth2,
                                      uint32_t depth4, uint32_t nesting) {
    if (nesting > kPptMaxRecordDepth)
        return oleErrCorruptFile;
    QelError e = kQelOk;
    uint64_t pos = start;
    while (pos + kPptRecordHeaderSize <= end) {
        const uint32_t at = uint32_t(pos);
        PptRecordHeader h{};
        if ((e = ReadHeader(at, &h)) != kQelOk)
            return e;
        const uint32_t length = uint32_t(std::min<uint64_t>(h.length, end - pos - kPptRecordHeaderSize));
        const uint64_t recordEnd = pos + kPptRecordHeaderSize + length;
        switch (h.type) {
        case kRecShapeAtom:
            if (length >= 4) {
                uint8_t id[4];
                if ((e = ReadAtom(at, 4, id, 4, nullptr)) != kQelOk)
                    return e;
                lastShapeId = ReadU32LE(id);
            }
            break;
        case kRecOutlineTextRef:
            if (lastShapeId != kPresNotFound && length >= 4) {
                uint8_t v[4];
                if ((e = ReadAtom(at, 4, v, 4, nullptr)) != kQelOk)
                    return e;
                outlineRefs.push_back({ReadU32LE(v), lastShapeId});
            }
            break;
        case kRecVisualShapeAtom:
            if (length >= 12) {
                uint8_t v[12];
                if ((e = ReadAtom(at, 12, v, 12, nullptr)) != kQelOk)
                    return e;
                const uint32_t target = ReadU32LE(v + 8);
                // Builds point at the shape showing an outline text, or at the shape whose own text box
                // holds the text (slides written with their texts in the drawing).
                bool known = std::any_of(outlineRefs.begin(), outlineRefs.end(),
                                         [target](const auto& ref) { return ref.second == target; });
                known = known || (target && std::any_of(texts.begin(), texts.end(), [target](const PptTextEntry& t) {
                                      return t.owner == target;
                                  }));
                if (known)
                    animationLinks.push_back({at, target, depth2, depth4});
            }
            break;
        case kRecExtTimeNode: {
            const uint32_t inner = depth + 1;
            if ((e = IndexLinks(at + kPptRecordHeaderSize, recordEnd, 0, inner, inner == 2 ? at : depth2,
                                inner == 4 ? at : depth4, nesting + 1)) != kQelOk)
                return e;
            break;
        }
        case kPptSlide:
        case kPptDrawing:
        case kPptProgTags:
        case kPptProgStringTag:
        case kPptProgBinaryTag:
        case 0xF000:
        case 0xF002:
        case 0xF003:
        case 0xF004:
        case kRecClientTextBox:
        case 0xF12A:
        case 0xF12B:
        case 0xF12D:
        case 0xF130:
        case 0xF131:
        case 0xF13C:
            if ((e = IndexLinks(at + kPptRecordHeaderSize, recordEnd, 0, depth, depth2, depth4, nesting + 1)) != kQelOk)
                return e;
            break;
        case kRecShowSlideInfo:
            if ((e = ReadAtom(at, length, showInfo, sizeof showInfo, &hasShowInfo)) != kQelOk)
                return e;
            break;
        default:
            break;
        }
        pos = recordEnd;
    }
    return kQelOk;
}

// ---- Building the index ----

QelError DPowerPointSlide::PptSlideInit(uint32_t atomOffset, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    QelError e = kQelOk;
    if (!stream) {
        if ((e = parent->GetDocumentStream(&stream)) != kQelOk)
            return e;
        if (!stream)
            return ssdmErrNULLPointer;
    }
    if (listeners && !listening) {
        if ((e = ListenerMapAdd(listeners, kPresKeyModelInternal, this)) != kQelOk)
            return e;
        listening = true;
    }
    key = atomOffset;
    textPropertyPairs = pairs;
    void* copy = nullptr;
    if ((e = parent->GetSlidePersistAtom(atomOffset, &copy)) != kQelOk)
        return e;
    if (!copy)
        return ssdmErrSlideNotFound;
    std::memcpy(persistAtom, copy, sizeof persistAtom);
    std::free(copy);
    const uint32_t slideId = ReadU32LE(persistAtom + 12);
    void* notesCopy = nullptr;
    uint32_t notesAt = 0;
    hasNotes = false;
    if (slideId < kPresMasterIdBase && (e = parent->FindNotesForSlide(slideId, &notesAt, &notesCopy)) != kQelOk)
        return e;
    if (notesCopy) {
        std::memcpy(notesAtom, notesCopy, sizeof notesAtom);
        std::free(notesCopy);
        notesAtomOffset = notesAt;
        hasNotes = true;
    }
    if ((e = WalkRecords(atomOffset, kWalkSlideList, kPptTextKindList, 0, 0)) != kQelOk)
        return e;
    for (const auto& pair : textPropertyPairs)
        for (PptTextEntry& t : texts)
            if (t.instance == pair.second) {
                t.style9Offset = pair.first;
                break;
            }
    if (hasNotes) {
        uint32_t notesOffset = 0;
        if (parent->FindPersistObject(ReadU32LE(notesAtom), &notesOffset, nullptr) == kQelOk &&
            (e = WalkRecords(notesOffset, kWalkNotes, kPptTextKindNotes, 0, 0)) != kQelOk)
            return e;
    }
    uint32_t container = 0;
    if ((e = parent->FindPersistObject(ReadU32LE(persistAtom), &container, nullptr)) != kQelOk)
        return e;
    if (slideId < kPresMasterIdBase && texts.empty()) {
        if ((e = PptWalkDrawingTexts(container, kPresNotFound)) != kQelOk)
            return e;
        if (!texts.empty()) {
            RetypeDrawingTexts();
            textsFromDrawing = true;
        }
    }
    PptRecordHeader h{};
    if ((e = ReadHeader(container, &h)) != kQelOk)
        return e;
    return PptIndexSlideLinks(container, kPptRecordHeaderSize + h.length);
}

QelError DPowerPointSlide::PptSlideEnsureLoaded() {
    if (loaded && !reloadMarked)
        return kQelOk;
    QelError e = parent->FindPersistObject(ReadU32LE(persistAtom), &containerOffset, nullptr);
    if (e != kQelOk)
        return e;
    PptRecordHeader h{};
    if ((e = ReadHeader(containerOffset, &h)) != kQelOk)
        return e;
    containerType = h.type;
    reloadMarked = false;
    if (h.type == kPptSlide || h.type == kPptMainMaster) {
        drawingOffset = drawingLength = 0;
        if ((e = WalkRecords(containerOffset + kPptRecordHeaderSize, int64_t(h.length), h.type, 0, 0)) != kQelOk)
            return e;
    }
    loaded = true;
    return kQelOk;
}

void DPowerPointSlide::PptResetTextEntries() {
    texts.clear();
    drawingTextBoxCount = 0;
    hasNotesEntry = false;
    notesEntry = PptTextEntry();
    notesCache.clear();
    notesCacheValid = false;
}

QelError DPowerPointSlide::PptDeleteSlideTexts() {
    if (textsFromDrawing)
        return kQelOk;
    QelError e = parent->FlushRecordLengths();
    if (e != kQelOk)
        return e;
    // Highest offsets first, so the offsets still to delete stay where they are.
    std::vector<uint32_t> offsets;
    for (const PptTextEntry& t : texts) {
        if (t.owner != 0 || t.textType == kTextTypeOther)
            continue;
        for (uint32_t o : {t.headerOffset, t.textOffset, t.styleOffset, t.rulerOffset, t.specialOffset})
            if (o)
                offsets.push_back(o);
        for (const auto& link : t.links) {
            if (link.first)
                offsets.push_back(link.first);
            if (link.second)
                offsets.push_back(link.second);
        }
        for (uint32_t o : t.fieldOffsets)
            offsets.push_back(o);
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    // Each record goes into the journal before it goes, so the open group undoes the deletion.
    DPowerPointChange* journal = nullptr;
    if (!offsets.empty() && (e = parent->GetChangeJournal(&journal)) != kQelOk)
        return e;
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
        if ((e = journal->TrackRecord(*it, false)) != kQelOk || (e = parent->DeleteRecord(*it)) != kQelOk)
            return e;
    }
    return kQelOk;
}

QelError DPowerPointSlide::PptPrepareDrawingTextsForEdit(bool* copied) {
    if (!copied)
        return generalErrNULLPointer;
    *copied = false;
    if (!textsFromDrawing || drawingTextsPrepared)
        return kQelOk;
    texts.clear();
    bool journalled = false;
    QelError e = parent->PrepareSlideForEdit(persistAtom, kPresNotFound, copied, &journalled);
    if (e != kQelOk)
        return e;
    uint32_t container = 0;
    if ((e = parent->FindPersistObject(ReadU32LE(persistAtom), &container, nullptr)) != kQelOk)
        return e;
    if ((e = PptWalkDrawingTexts(container, kPresNotFound)) != kQelOk)
        return e;
    RetypeDrawingTexts();
    drawingTextsPrepared = true;
    // The links to builds of these texts are found by their shapes, which are known only now.
    outlineRefs.clear();
    animationLinks.clear();
    PptRecordHeader h{};
    if ((e = ReadHeader(container, &h)) != kQelOk)
        return e;
    return PptIndexSlideLinks(container, kPptRecordHeaderSize + h.length);
}

PptTextEntry* DPowerPointSlide::EditableEntry(uint32_t index) {
    if (index == kPresNotesText)
        return hasNotesEntry ? &notesEntry : nullptr;
    return index < texts.size() ? &texts[index] : nullptr;
}

QelError DPowerPointSlide::RewalkNotes() {
    hasNotesEntry = false;
    notesEntry = PptTextEntry();
    notesCacheValid = false;
    const uint32_t slideId = ReadU32LE(persistAtom + 12);
    void* notesCopy = nullptr;
    uint32_t notesAt = 0;
    QelError e = parent->FindNotesForSlide(slideId, &notesAt, &notesCopy);
    if (e != kQelOk)
        return e;
    if (!notesCopy)
        return kQelOk;
    std::memcpy(notesAtom, notesCopy, sizeof notesAtom);
    std::free(notesCopy);
    notesAtomOffset = notesAt;
    hasNotes = true;
    uint32_t notesOffset = 0;
    if ((e = parent->FindPersistObject(ReadU32LE(notesAtom), &notesOffset, nullptr)) != kQelOk)
        return e;
    return WalkRecords(notesOffset, kWalkNotes, kPptTextKindNotes, 0, 0);
}

// ---- Upkeep ----

void DPowerPointSlide::ApplyDataShift(uint32_t offset, int32_t delta) {
    auto move = [&](uint32_t& o) {
        if (o != 0 && o >= offset)
            o = uint32_t(int64_t(o) + delta);
    };
    move(key);
    move(notesAtomOffset);
    for (auto& pair : textPropertyPairs)
        move(pair.first);
    auto moveEntry = [&](PptTextEntry& t) {
        for (uint32_t* o : {&t.headerOffset, &t.textOffset, &t.styleOffset, &t.rulerOffset, &t.specialOffset,
                            &t.style9Offset, &t.shapeStyle9Offset})
            move(*o);
        for (uint32_t& o : t.fieldOffsets)
            move(o);
        for (auto& link : t.links) {
            move(link.first);
            move(link.second);
        }
    };
    for (PptTextEntry& t : texts)
        moveEntry(t);
    if (hasNotesEntry)
        moveEntry(notesEntry);
    for (PptAnimationLink& l : animationLinks) {
        move(l.atomOffset);
        move(l.depth2Offset);
        move(l.depth4Offset);
    }
    move(containerOffset);
    move(drawingOffset);
    move(notesCacheOffset);
}

QelError DPowerPointSlide::ReceiveMessage(uint32_t messageKey, IMessage* message) {
    if (messageKey != kPresKeyModelInternal || !message)
        return kQelOk;
    switch (message->GetType()) {
    case kPresMessageDataShift: {
        auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
        ApplyDataShift(shift->offset, shift->delta);
        return kQelOk;
    }
    case kPresMessageSlideReload: {
        auto* reload = static_cast<DPowerPointSlideReloadMessage*>(message);
        if (reload->value1 != ReadU32LE(persistAtom + 12))
            return kQelOk;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        for (uint32_t i = 0; i < reload->pairCount && reload->pairs; ++i)
            pairs.push_back({reload->pairs[i].first, reload->pairs[i].second});
        PptResetTextEntries();
        outlineRefs.clear();
        animationLinks.clear();
        containerOffset = drawingOffset = drawingLength = 0;
        textsFromDrawing = drawingTextsPrepared = false;
        loaded = false;
        shapesLoaded = false;
        hasNotes = false;
        std::memset(notesAtom, 0, sizeof notesAtom);
        return PptSlideInit(reload->value2, pairs);
    }
    case kPresMessageSlideContainerReload: {
        auto* reload = static_cast<DPowerPointSlideContainerReloadMessage*>(message);
        if (reload->slideId != ReadU32LE(persistAtom + 12))
            return kQelOk;
        outlineRefs.clear();
        animationLinks.clear();
        uint32_t container = 0;
        QelError e = parent->FindPersistObject(ReadU32LE(persistAtom), &container, nullptr);
        PptRecordHeader h{};
        if (e == kQelOk)
            e = ReadHeader(container, &h);
        if (e == kQelOk)
            e = PptIndexSlideLinks(container, kPptRecordHeaderSize + h.length);
        loaded = false;
        return e;
    }
    default:
        return kQelOk;
    }
}

// ---- Text ----

QelError DPowerPointSlide::EntryAt(uint32_t index, const PptTextEntry** out) {
    if (index == kPresNotesText) {
        if (!hasNotesEntry)
            return ssdmErrInvalidTextBlockIndex;
        *out = &notesEntry;
        return kQelOk;
    }
    if (index >= texts.size())
        return ssdmErrInvalidTextBlockIndex;
    *out = &texts[index];
    return kQelOk;
}

QelError DPowerPointSlide::PptReadTextChars(uint32_t recordType, uint32_t offset, uint32_t length,
                                            uint16_t** characters, uint32_t* count) {
    if (count)
        *count = 0;
    if (characters)
        *characters = nullptr;
    if (length == 0)
        return kQelOk;
    if (!notesCacheValid || notesCacheType != recordType || notesCacheOffset != offset || notesCacheLength != length) {
        std::vector<uint8_t> body;
        const QelError e = ReadBody(offset + kPptRecordHeaderSize, length, &body);
        if (e != kQelOk) {
            notesCacheValid = false;
            return e;
        }
        notesCache.clear();
        if (recordType == kRecTextChars) {
            for (uint32_t i = 0; i + 1 < body.size(); i += 2)
                notesCache.push_back(ReadU16LE(body.data() + i));
        } else {
            for (uint8_t b : body)
                notesCache.push_back(b);
        }
        notesCacheType = recordType;
        notesCacheOffset = offset;
        notesCacheLength = length;
        notesCacheValid = true;
    }
    const uint32_t n = uint32_t(notesCache.size());
    if (characters) {
        auto* copy = static_cast<uint16_t*>(std::malloc((size_t(n) + 1) * sizeof(uint16_t)));
        if (!copy)
            return ssdmErrMemoryError;
        if (n)
            std::memcpy(copy, notesCache.data(), n * sizeof(uint16_t));
        copy[n] = 0;
        *characters = copy;
    }
    if (count)
        *count = n;
    return kQelOk;
}

QelError DPowerPointSlide::TextOf(const PptTextEntry& entry, std::vector<uint16_t>* text) {
    text->clear();
    if (!entry.textOffset || entry.textLength == 0)
        return kQelOk;
    uint16_t* chars = nullptr;
    uint32_t n = 0;
    const QelError e = PptReadTextChars(entry.textRecordType, entry.textOffset, entry.textByteLength, &chars, &n);
    if (e != kQelOk)
        return e;
    text->assign(chars, chars + n);
    std::free(chars);
    return kQelOk;
}

QelError DPowerPointSlide::GetSlideId(uint32_t* id) {
    if (!id)
        return generalErrNULLPointer;
    *id = ReadU32LE(persistAtom + 12);
    return kQelOk;
}

QelError DPowerPointSlide::GetMasterId(uint32_t* id) {
    if (!id)
        return generalErrNULLPointer;
    const QelError e = PptSlideEnsureLoaded();
    if (e != kQelOk)
        return e;
    *id = ReadU32LE(slideAtom + 12);
    return kQelOk;
}

QelError DPowerPointSlide::GetLayoutType(uint32_t* layout) {
    if (!layout)
        return generalErrNULLPointer;
    const QelError e = PptSlideEnsureLoaded();
    if (e != kQelOk)
        return e;
    *layout = ReadU32LE(slideAtom);
    return kQelOk;
}

QelError DPowerPointSlide::UsesMasterBackground(bool* out) {
    if (!out)
        return generalErrNULLPointer;
    const QelError e = PptSlideEnsureLoaded();
    if (e != kQelOk)
        return e;
    *out = (ReadU16LE(slideAtom + 20) & 0x4) != 0;
    return kQelOk;
}

QelError DPowerPointSlide::GetPlaceholderType(uint32_t position, uint32_t* type) {
    if (!type)
        return generalErrNULLPointer;
    if (position > 7)
        return kQelOk;
    const QelError e = PptSlideEnsureLoaded();
    if (e != kQelOk)
        return e;
    *type = slideAtom[4 + position];
    return kQelOk;
}

QelError DPowerPointSlide::FindTitleText(uint32_t* index) {
    if (!index)
        return generalErrNULLPointer;
    for (uint32_t i = 0; i < texts.size(); ++i)
        if (texts[i].textType == kTextTypeTitle || texts[i].textType == kTextTypeCenterTitle) {
            *index = i;
            return kQelOk;
        }
    return ssdmErrTextBlockNotFound;
}

QelError DPowerPointSlide::GetTextObjectCount(uint32_t* count) {
    if (!count)
        return generalErrNULLPointer;
    *count = uint32_t(texts.size());
    return kQelOk;
}

QelError DPowerPointSlide::GetTextType(uint32_t index, uint32_t* type) {
    if (!type)
        return generalErrNULLPointer;
    if (index >= texts.size())
        return ssdmErrInvalidTextBlockIndex;
    *type = texts[index].textType;
    return kQelOk;
}

QelError DPowerPointSlide::GetTextObjectFlags(uint32_t index, uint32_t* flags) {
    if (!flags)
        return generalErrInvalidParameter;
    if (index == kPresNotesText) {
        *flags = 0;
        return kQelOk;
    }
    if (index >= texts.size())
        return ssdmErrInvalidTextBlockIndex;
    *flags = texts[index].flags;
    return kQelOk;
}

QelError DPowerPointSlide::GetText(uint32_t index, uint16_t** characters, uint32_t* length) {
    if (!length)
        return generalErrNULLPointer;
    if (characters)
        *characters = nullptr;
    if (index == kPresNotesText)
        return GetNotesText(characters, length);
    if (index >= texts.size())
        return ssdmErrInvalidTextBlockIndex;
    const PptTextEntry& entry = texts[index];
    if (!characters) {
        *length = entry.textOffset ? entry.textLength : 0;
        return kQelOk;
    }
    std::vector<uint16_t> text;
    QelError e = TextOf(entry, &text);
    if (e != kQelOk)
        return e;
    // A field shows as a space; a marker pointing past the text is ignored.
    for (uint32_t marker : entry.fieldOffsets) {
        uint8_t v[4];
        PptRecordHeader h{};
        if (ReadHeader(marker, &h) != kQelOk || h.length < 4 || ReadAtom(marker, 4, v, 4, nullptr) != kQelOk)
            continue;
        const uint32_t at = ReadU32LE(v);
        if (at < text.size())
            text[at] = u' ';
    }
    auto* copy = static_cast<uint16_t*>(std::malloc((text.size() + 1) * sizeof(uint16_t)));
    if (!copy)
        return ssdmErrMemoryError;
    if (!text.empty())
        std::memcpy(copy, text.data(), text.size() * sizeof(uint16_t));
    copy[text.size()] = 0;
    *characters = copy;
    *length = uint32_t(text.size());
    return kQelOk;
}

QelError DPowerPointSlide::HasNotesText(bool* out) {
    if (!out)
        return generalErrNULLPointer;
    *out = hasNotesEntry && notesEntry.textOffset != 0 && notesEntry.textByteLength != 0;
    return kQelOk;
}

QelError DPowerPointSlide::GetNotesText(uint16_t** characters, uint32_t* length) {
    if (!length)
        return generalErrNULLPointer;
    if (characters)
        *characters = nullptr;
    *length = 0;
    if (!hasNotesEntry || !notesEntry.textOffset || notesEntry.textByteLength == 0)
        return kQelOk;
    return PptReadTextChars(notesEntry.textRecordType, notesEntry.textOffset, notesEntry.textByteLength, characters,
                            length);
}

QelError DPowerPointSlide::GetShowInfo(uint8_t out[16], bool* has) {
    const QelError e = PptSlideEnsureLoaded();
    if (e != kQelOk)
        return e;
    std::memcpy(out, showInfo, sizeof showInfo);
    *has = hasShowInfo;
    return kQelOk;
}

QelError DPowerPointSlide::GetSlideSize(int32_t* width, int32_t* height) {
    return parent->GetSlideSize(width, height);
}

QelError DPowerPointSlide::Reload() {
    if (containerType != kPptMainMaster)
        return kQelOk;
    drawingOffset = drawingLength = 0;
    reloadMarked = true;
    return PptSlideEnsureLoaded();
}

QelError DPowerPointSlide::HasDrawing(bool* out) {
    if (!out)
        return generalErrNULLPointer;
    const QelError e = PptSlideEnsureLoaded();
    if (e != kQelOk)
        return e;
    *out = drawingOffset != 0;
    return kQelOk;
}

// ---- Text properties ----

QelError DPowerPointSlide::ResolveType(const PptTextEntry& entry, int32_t requested, uint32_t* type) {
    *type = requested < 0 ? entry.textType : uint32_t(requested);
    return kQelOk;
}

QelError DPowerPointSlide::ParseParagraphRuns(const PptTextEntry& entry, std::vector<uint8_t>* body,
                                              std::vector<ParagraphRun>* runs, uint32_t* characterStart) {
    runs->clear();
    *characterStart = 0;
    if (!entry.styleOffset)
        return kQelOk;
    QelError e = ReadBody(entry.styleOffset + kPptRecordHeaderSize, entry.styleLength, body);
    if (e != kQelOk)
        return e;
    SlideBodyReader r{body->data(), uint32_t(body->size())};
    const uint32_t textLength = entry.textLength;
    uint64_t sum = 0;
    while (true) {
        if (sum >= textLength) {
            // One more run when the runs reach the text exactly and the next one is the closing mark's.
            if (!(sum == textLength && r.Has(4) && ReadU32LE(r.data + r.pos) == 1 && !runs->empty() &&
                  runs->back().start + runs->back().count == textLength))
                break;
        }
        ParagraphRun run;
        run.count = r.U32();
        run.level = r.U16();
        run.masks = r.U32();
        const uint32_t m = run.masks;
        if (m & 0xF)
            run.bulletFlags = r.U16();
        if (m & 0x80)
            run.bulletChar = r.U16();
        if (m & 0x10)
            run.bulletFont = r.U16();
        if (m & 0x40)
            run.bulletSize = int16_t(r.U16());
        if (m & 0x20)
            run.bulletColor = r.U32();
        if (m & 0x800)
            run.alignment = r.U16();
        if (m & 0x1000)
            run.lineSpacing = int16_t(r.U16());
        if (m & 0x2000)
            run.spaceBefore = int16_t(r.U16());
        if (m & 0x4000)
            run.spaceAfter = int16_t(r.U16());
        if (m & 0x100)
            r.Skip(2);
        if (m & 0x400)
            r.Skip(2);
        if (m & 0x8000)
            r.Skip(2);
        if (m & 0x100000) {
            const uint16_t tabs = r.U16();
            r.Skip(uint32_t(tabs) * 4);
        }
        if (m & 0x10000)
            r.Skip(2);
        if (m & 0xE0000)
            r.Skip(2);
        if (m & 0x200000)
            r.Skip(2);
        if (!r.ok)
            return ssdmErrInvalidTextLength;
        run.start = uint32_t(sum);
        sum += run.count;
        run.overrun = sum > uint64_t(textLength) + 1;
        runs->push_back(run);
        if (run.overrun)
            break;
    }
    *characterStart = r.pos;
    return kQelOk;
}

QelError DPowerPointSlide::ParseCharacterRuns(const PptTextEntry& entry, std::vector<CharacterRun>* runs,
                                              std::vector<ParagraphRun>* paragraphs) {
    runs->clear();
    std::vector<uint8_t> body;
    uint32_t at = 0;
    QelError e = ParseParagraphRuns(entry, &body, paragraphs, &at);
    if (e != kQelOk)
        return e;
    if (!entry.styleOffset)
        return kQelOk;
    SlideBodyReader r{body.data(), uint32_t(body.size())};
    r.pos = at;
    const uint32_t textLength = entry.textLength;
    uint64_t sum = 0;
    uint32_t groupOffset = 0;
    uint32_t previousGroup = 0;
    bool anyGroup = false;
    while (sum < textLength) {
        CharacterRun run;
        run.count = r.U32();
        run.masks = r.U32();
        const uint32_t m = run.masks;
        if (m & 0x3FFF)
            run.style = r.U16();
        if (m & 0x10000)
            run.font = r.U16();
        if (m & 0x200000)
            run.eastAsianFont = r.U16();
        if (m & 0x400000)
            r.Skip(2);
        if (m & 0x800000)
            run.symbolFont = r.U16();
        if (m & 0x20000)
            run.size = int16_t(r.U16());
        if (m & 0x40000)
            run.color = r.U32();
        if (m & 0x80000)
            r.Skip(2);
        if (m & 0x100000)
            r.Skip(2);
        if (!r.ok)
            return ssdmErrInvalidTextLength;
        if (m & 0x3C00) {
            run.hasGroup = true;
            uint32_t group = ((run.style >> 10) & 0xF) + groupOffset;
            // Groups only grow along a text: a lower one starts a new series 16 higher.
            if (anyGroup && group < previousGroup) {
                groupOffset += 16;
                group += 16;
            }
            run.group = group;
            previousGroup = group;
            anyGroup = true;
        }
        run.start = uint32_t(sum);
        sum += run.count;
        run.overrun = sum > uint64_t(textLength) + 1;
        runs->push_back(run);
        if (run.overrun)
            break;
    }
    return kQelOk;
}

namespace {

// Applies a ruler over a paragraph record for one level. Reading stops at the end of the record.
void ApplySlideRuler(const std::vector<uint8_t>& body, uint16_t level, ParagraphProperties* out) {
    SlideBodyReader r{body.data(), uint32_t(body.size())};
    const uint32_t flags = r.U32();
    if (!r.ok)
        return;
    if (flags & 0x2)
        r.Skip(2); // the level count
    if (flags & 0x1) {
        const uint16_t tab = r.U16();
        if (!r.ok)
            return;
        out->defaultTabSize = int16_t(tab);
        out->flags |= kParaDefaultTab;
    }
    if (flags & 0x4) {
        const uint16_t count = r.U16();
        r.Skip(uint32_t(count) * 4);
        if (!r.ok)
            return;
    }
    for (uint16_t l = 0; l < 5; ++l) {
        if (flags & (0x8u << l)) {
            const uint16_t v = r.U16();
            if (!r.ok)
                return;
            if (l == level) {
                out->leftMargin = int16_t(v);
                out->flags |= kParaLeftMargin;
            }
        }
        if (flags & (0x100u << l)) {
            const uint16_t v = r.U16();
            if (!r.ok)
                return;
            if (l == level) {
                out->indent = int16_t(v);
                out->flags |= kParaIndent;
            }
        }
    }
}

int16_t DefaultSizeFor(uint32_t type) {
    switch (type) {
    case kTextTypeCenterTitle:
        return 54;
    case kTextTypeCenterBody:
        return 30;
    case kTextTypeTitle:
        return 42;
    case kTextTypeOther:
        return 18;
    default:
        return 0;
    }
}

uint16_t ClampLevel(uint16_t level) {
    return level > 4 ? 4 : level;
}

} // namespace

QelError DPowerPointSlide::GetParagraphProperties(uint32_t textObject, int32_t textType, uint32_t runIndex,
                                                  uint32_t* runLength, uint16_t* indentLevel,
                                                  ParagraphProperties* record) {
    // The render engine asks only for the length and level: a null record is served from a scratch one.
    ParagraphProperties scratch;
    ParagraphProperties* out = record ? record : &scratch;
    std::memset(out, 0, sizeof *out);
    const PptTextEntry* entry = nullptr;
    QelError e = EntryAt(textObject, &entry);
    if (e != kQelOk)
        return e;
    uint32_t type = 0;
    ResolveType(*entry, textType, &type);
    if (entry->textLength == 0 || !entry->textOffset)
        return ssdmErrInvalidTextLength;
    const PptTextEntry copy = *entry; // the walks below may not move it, but keep the answer stable
    if (!copy.styleOffset) {
        if ((e = parent->GetMasterParagraphStyle(type, 0, out)) != kQelOk)
            return e;
        if (runLength)
            *runLength = copy.textLength;
        if (indentLevel)
            *indentLevel = 0;
        return kQelOk;
    }
    std::vector<uint8_t> body;
    std::vector<ParagraphRun> runs;
    uint32_t at = 0;
    if ((e = ParseParagraphRuns(copy, &body, &runs, &at)) != kQelOk)
        return e;
    if (runIndex >= runs.size() || runs[runIndex].overrun)
        return ssdmErrInvalidTextLength;
    const ParagraphRun& run = runs[runIndex];
    const uint16_t level = ClampLevel(run.level);
    if ((e = parent->GetMasterParagraphStyle(type, level, out)) != kQelOk)
        return e;
    const uint32_t m = run.masks;
    if (m & 0xF) {
        out->bulletFlags = run.bulletFlags;
        out->flags |= kParaBulletFlags;
    } else if (type == kTextTypeOther) {
        // Other text never takes its bullet from the master.
        out->bulletFlags = 0;
        out->flags |= kParaBulletFlags;
    }
    if (m & 0x80) {
        out->bulletChar = run.bulletChar;
        out->flags |= kParaBulletChar;
    }
    if (m & 0x10) {
        out->bulletFont = run.bulletFont;
        out->flags |= kParaBulletFont;
    }
    if (m & 0x40) {
        out->bulletSize = run.bulletSize;
        out->flags |= kParaBulletSize;
    }
    if (m & 0x20) {
        out->bulletColor = run.bulletColor;
        out->flags |= kParaBulletColor;
    }
    if (m & 0x800) {
        out->alignment = run.alignment;
        out->flags |= kParaAlignment;
    }
    if (m & 0x1000) {
        out->lineSpacing = run.lineSpacing;
        out->flags |= kParaLineSpacing;
    }
    if (m & 0x2000) {
        out->spaceBefore = run.spaceBefore;
        out->flags |= kParaSpaceBefore;
    }
    if (m & 0x4000) {
        out->spaceAfter = run.spaceAfter;
        out->flags |= kParaSpaceAfter;
    }
    if (copy.rulerOffset) {
        std::vector<uint8_t> ruler;
        if ((e = ReadBody(copy.rulerOffset + kPptRecordHeaderSize, copy.rulerLength, &ruler)) != kQelOk)
            return e;
        ApplySlideRuler(ruler, level, out);
    }
    if (runLength)
        *runLength = run.count;
    if (indentLevel)
        *indentLevel = run.level;
    return kQelOk;
}

QelError DPowerPointSlide::GetCharacterProperties(uint32_t textObject, int32_t textType, uint32_t runIndex,
                                                  uint32_t* runLength, CharacterProperties* record) {
    CharacterProperties scratch;
    CharacterProperties* out = record ? record : &scratch;
    std::memset(out, 0, sizeof *out);
    const PptTextEntry* entry = nullptr;
    QelError e = EntryAt(textObject, &entry);
    if (e != kQelOk)
        return e;
    uint32_t type = 0;
    ResolveType(*entry, textType, &type);
    if (entry->textLength == 0 || !entry->textOffset)
        return ssdmErrInvalidTextLength;
    const PptTextEntry copy = *entry;
    uint32_t length = copy.textLength;
    if (!copy.styleOffset) {
        if ((e = parent->GetMasterCharacterStyle(type, 0, out)) != kQelOk)
            return e;
    } else {
        std::vector<CharacterRun> runs;
        std::vector<ParagraphRun> paragraphs;
        if ((e = ParseCharacterRuns(copy, &runs, &paragraphs)) != kQelOk)
            return e;
        if (runIndex >= runs.size() || runs[runIndex].overrun)
            return ssdmErrInvalidTextLength;
        const CharacterRun& run = runs[runIndex];
        uint16_t level = 0;
        for (const ParagraphRun& p : paragraphs)
            if (p.start <= run.start)
                level = p.level;
        if ((e = parent->GetMasterCharacterStyle(type, ClampLevel(level), out)) != kQelOk)
            return e;
        const uint32_t m = run.masks;
        if (m & 0x3FFF) {
            // The run's style word speaks only for the bits its mask names; the others stay the master's
            // (a run that only underlines a bold title is still bold).
            const uint32_t named = m & 0x3FF;
            out->styleBits = (out->styleBits & ~named) | (run.style & named);
            out->flags |= kCharStyle;
            if (m & kCharStyleHighMask) {
                out->styleHighBits = uint16_t(run.style & kCharStyleHighMask);
                out->flags |= m & kCharStyleHighMask;
            }
        }
        if (m & 0x10000) {
            out->font = int16_t(run.font);
            out->flags |= kCharFont;
        }
        if (m & 0x200000) {
            out->eastAsianFont = int16_t(run.eastAsianFont);
            out->flags |= kCharEastAsianFont;
        }
        if (m & 0x800000) {
            out->symbolFont = int16_t(run.symbolFont);
            out->flags |= kCharSymbolFont;
        }
        if (m & 0x20000) {
            out->fontSize = run.size;
            out->flags |= kCharSize;
        }
        if (m & 0x40000) {
            out->color = run.color;
            out->flags |= kCharColor;
        }
        out->bulletGroup = run.group;
        length = run.count;
    }
    if (!(out->flags & kCharSize)) {
        const int16_t size = DefaultSizeFor(type);
        if (size) {
            out->fontSize = size;
            out->flags |= kCharSize;
        }
    }
    if (runLength)
        *runLength = length;
    return kQelOk;
}

QelError DPowerPointSlide::FindParagraphRun(uint32_t textObject, uint32_t type, uint32_t position,
                                            uint32_t* runIndex, uint32_t* runStart, uint32_t* runLength,
                                            uint16_t* level, ParagraphProperties* props) {
    uint32_t start = 0;
    for (uint32_t i = 0;; ++i) {
        uint32_t length = 0;
        uint16_t l = 0;
        QelError e = GetParagraphProperties(textObject, int32_t(type), i, &length, &l, props);
        if (e != kQelOk) {
            if (i == 0)
                return e;
            // Past the last run: the last one answers.
            e = GetParagraphProperties(textObject, int32_t(type), i - 1, &length, &l, props);
            if (e != kQelOk)
                return e;
            *runIndex = i - 1;
            *runStart = start - length;
            *runLength = length;
            *level = l;
            return kQelOk;
        }
        if (uint64_t(start) + length > position) {
            *runIndex = i;
            *runStart = start;
            *runLength = length;
            *level = l;
            return kQelOk;
        }
        start += length;
    }
}

QelError DPowerPointSlide::PptGetParagraphLevel(uint32_t textObject, uint32_t position, uint16_t* level) {
    if (!level)
        return generalErrNULLPointer;
    const PptTextEntry* entry = nullptr;
    QelError e = EntryAt(textObject, &entry);
    if (e != kQelOk)
        return e;
    const PptTextEntry copy = *entry;
    *level = 0;
    if (!copy.styleOffset)
        return kQelOk;
    std::vector<uint8_t> body;
    std::vector<ParagraphRun> runs;
    uint32_t at = 0;
    if ((e = ParseParagraphRuns(copy, &body, &runs, &at)) != kQelOk)
        return e;
    for (const ParagraphRun& run : runs) {
        *level = ClampLevel(run.level);
        if (uint64_t(run.start) + run.count > position)
            break;
    }
    return kQelOk;
}

QelError DPowerPointSlide::FindCharacterRun(uint32_t textObject, uint32_t type, uint32_t position,
                                            CharacterProperties* props, bool* hasGroup) {
    const PptTextEntry* entry = nullptr;
    QelError e = EntryAt(textObject, &entry);
    if (e != kQelOk)
        return e;
    const PptTextEntry copy = *entry;
    std::vector<CharacterRun> runs;
    std::vector<ParagraphRun> paragraphs;
    if ((e = ParseCharacterRuns(copy, &runs, &paragraphs)) != kQelOk)
        return e;
    *hasGroup = false;
    std::memset(props, 0, sizeof *props);
    if (runs.empty())
        return kQelOk;
    size_t i = 0;
    while (i + 1 < runs.size() && uint64_t(runs[i].start) + runs[i].count <= position)
        ++i;
    *hasGroup = runs[i].hasGroup;
    props->bulletGroup = runs[i].group;
    (void)type;
    return kQelOk;
}

namespace {

// One bullet extension entry; answers the bytes it took (0 when it does not fit).
uint32_t ParseBulletEntry(const uint8_t* data, uint32_t size, BulletProperties* out, bool skipTail) {
    SlideBodyReader r{data, size};
    const uint32_t masks = r.U32();
    if (!r.ok)
        return 0;
    BulletProperties b{};
    if (masks & 0x800000) {
        b.pictureIndex = int16_t(r.U16());
        b.flags |= kBulletPictureIndex;
    }
    if (masks & 0x1000000) {
        b.numbering = r.U32();
        b.flags |= kBulletNumbering;
    }
    if (masks & 0x2000000) {
        b.startNumber = r.U16();
        if (b.startNumber != 0)
            b.flags |= kBulletStartNumber;
    }
    if (!r.ok)
        return 0;
    if ((masks & 0x3800000) && !(masks & 0x800000)) {
        b.pictureIndex = -1;
        b.flags |= kBulletPictureIndex;
    }
    if (skipTail && r.Has(8))
        r.Skip(8);
    *out = b;
    return r.pos;
}

} // namespace

QelError DPowerPointSlide::GetBulletProperties(uint32_t textObject, uint32_t type, uint16_t level, uint32_t position,
                                               BulletProperties* out) {
    std::memset(out, 0, sizeof *out);
    CharacterProperties c{};
    bool hasGroup = false;
    QelError e = FindCharacterRun(textObject, type, position, &c, &hasGroup);
    if (e != kQelOk)
        return e;
    // A run that names no bullet group is in group 0, as PowerPoint writes it: a numbered list whose
    // first runs leave the group out (numbers.ppt) still takes its scheme and start from entry 0 and
    // the master; answering nothing here showed the master's bullet character instead of the number.
    if (!hasGroup)
        c.bulletGroup = 0;
    const PptTextEntry* entry = nullptr;
    if ((e = EntryAt(textObject, &entry)) != kQelOk)
        return e;
    BulletProperties own{};
    const uint32_t style9 = entry->style9Offset ? entry->style9Offset : entry->shapeStyle9Offset;
    if (style9) {
        PptRecordHeader h{};
        if ((e = ReadHeader(style9, &h)) != kQelOk)
            return e;
        std::vector<uint8_t> body;
        if ((e = ReadBody(style9 + kPptRecordHeaderSize, h.length, &body)) != kQelOk)
            return e;
        uint32_t pos = 0;
        for (uint32_t k = 0; k <= c.bulletGroup && pos < body.size(); ++k) {
            const uint32_t took = ParseBulletEntry(body.data() + pos, uint32_t(body.size() - pos), &own, true);
            if (took == 0)
                break;
            pos += took;
        }
    }
    BulletProperties master{};
    if ((e = parent->GetMasterBulletStyle(type, ClampLevel(level), &master)) != kQelOk)
        return e;
    if (!(own.flags & kBulletNumbering) && (master.flags & kBulletNumbering)) {
        own.numbering = master.numbering;
        own.flags |= kBulletNumbering;
    }
    const bool ownStart = own.flags & kBulletStartNumber;
    if (!ownStart && (master.flags & kBulletStartNumber)) {
        own.startNumber = master.startNumber;
        own.flags |= kBulletStartNumber;
    }
    if (!(own.flags & kBulletPictureIndex) && !ownStart && (master.flags & kBulletPictureIndex)) {
        own.pictureIndex = master.pictureIndex;
        own.flags |= kBulletPictureIndex;
    }
    *out = own;
    return kQelOk;
}

QelError DPowerPointSlide::ParagraphBounds(uint32_t textObject, uint32_t position, uint32_t* start, uint32_t* end) {
    const PptTextEntry* entry = nullptr;
    QelError e = EntryAt(textObject, &entry);
    if (e != kQelOk)
        return e;
    std::vector<uint16_t> text;
    if ((e = TextOf(*entry, &text)) != kQelOk)
        return e;
    const uint32_t m = uint32_t(text.size());
    const uint32_t n = std::min(position, m);
    uint32_t s = n;
    while (s > 0 && text[s - 1] != 13)
        --s;
    uint32_t t = n;
    while (t < m && text[t] != 13)
        ++t;
    *start = s;
    *end = t < m ? t + 1 : m + 1;
    return kQelOk;
}

QelError DPowerPointSlide::GetNotesParagraphBounds(uint32_t textObject, uint32_t position, uint32_t* start,
                                                   uint32_t* end) {
    if (textObject != kPresNotesText)
        return ssdmErrNotImplemented;
    if (!start || !end)
        return generalErrNULLPointer;
    uint32_t length = 0;
    QelError e = GetNotesText(nullptr, &length);
    if (e != kQelOk)
        return e;
    if (!hasNotesEntry || position > length)
        return ssdmErrTextBlockNotFound;
    return ParagraphBounds(kPresNotesText, position, start, end);
}

QelError DPowerPointSlide::GetBulletText(uint32_t textObject, int32_t textType, uint32_t position, VString* out,
                                         bool* isBulletCharacter) {
    if (!out || !isBulletCharacter)
        return ssdmErrMemoryError;
    out->Clear();
    *isBulletCharacter = false;
    const PptTextEntry* entry = nullptr;
    QelError e = EntryAt(textObject, &entry);
    if (e != kQelOk)
        return e;
    uint32_t type = 0;
    ResolveType(*entry, textType, &type);
    ParagraphProperties p{};
    uint32_t runIndex = 0, runStart = 0, runLength = 0;
    uint16_t level = 0;
    e = FindParagraphRun(textObject, type, position, &runIndex, &runStart, &runLength, &level, &p);
    if (e == ssdmErrInvalidTextLength)
        return kQelOk;
    if (e != kQelOk)
        return e;
    if (!(p.flags & kParaBulletChar) || p.bulletChar == 0 || !(p.flags & kParaBulletFlags) ||
        !(p.bulletFlags & kBulletHasBullet))
        return kQelOk;
    uint32_t start = 0, end = 0;
    if ((e = ParagraphBounds(textObject, position, &start, &end)) != kQelOk)
        return e;
    BulletProperties b{};
    if ((e = GetBulletProperties(textObject, type, level, end > 0 ? end - 1 : 0, &b)) != kQelOk)
        return e;
    if (b.pictureIndex != -1) {
        *isBulletCharacter = true;
        return out->SetWide(reinterpret_cast<const WCHAR*>(&p.bulletChar), 1, kVStringUtf16LE);
    }
    uint32_t scheme = 3;
    uint32_t startNumber = 1;
    const bool ownWordSet = b.flags & kBulletNumbering;
    const uint32_t ownWord = b.numbering;
    if ((b.flags & kBulletStartNumber) && b.startNumber != 0 && ownWordSet && (b.numbering & 1))
        scheme = b.numbering >> 16;
    if (b.flags & kBulletStartNumber)
        startNumber = b.startNumber;
    // Count the paragraphs at this level back to the start of the list.
    uint32_t count = 0;
    uint32_t paragraphStart = start;
    uint16_t ownLevel = 0;
    if ((e = PptGetParagraphLevel(textObject, start, &ownLevel)) != kQelOk)
        return e;
    for (uint32_t guard = 0; guard < 1000000; ++guard) {
        uint32_t s = 0, t = 0;
        if ((e = ParagraphBounds(textObject, paragraphStart, &s, &t)) != kQelOk)
            return e;
        uint16_t l = 0;
        if ((e = PptGetParagraphLevel(textObject, s, &l)) != kQelOk)
            return e;
        bool counted = true;
        if (l > ownLevel) {
            counted = false;
        } else if (l < ownLevel) {
            break;
        } else {
            // A paragraph on this level that shows no bullet ends the list above it: the numbers after it
            // start again (as PowerPoint numbers them; counting on through it gave "e)" for a "c)").
            if (s != start) {
                ParagraphProperties op{};
                uint32_t otherIndex = 0, otherStart = 0, otherLength = 0;
                uint16_t otherLevel = 0;
                e = FindParagraphRun(textObject, type, s, &otherIndex, &otherStart, &otherLength, &otherLevel, &op);
                if (e != kQelOk && e != ssdmErrInvalidTextLength)
                    return e;
                if (e == kQelOk && (!(op.flags & kParaBulletFlags) || !(op.bulletFlags & kBulletHasBullet)))
                    break;
            }
            BulletProperties other{};
            if ((e = GetBulletProperties(textObject, type, l, t > 0 ? t - 1 : 0, &other)) != kQelOk)
                return e;
            if ((other.flags & kBulletStartNumber) && other.startNumber != 0) {
                const uint32_t otherWord = (other.flags & kBulletNumbering) ? other.numbering : 0;
                if (other.startNumber != startNumber || (ownWordSet && ownWord != otherWord))
                    break;
            }
        }
        if (counted)
            ++count;
        if (s == 0)
            break;
        paragraphStart = s - 1;
    }
    return PptFormatAutoNumber(startNumber + count - 1, scheme, out);
}

uint32_t PptMapFontPitch(uint32_t pitch) {
    switch (pitch) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 1;
    default:
        return 0;
    }
}

}  // namespace vistrel
