// Reading the document structure of a .ppt working copy: the current user, the user-edit chain, the
// persist directory and the walks of the main master and the document container.
#include "slides/ppt/PptStructure.h"
#include "slides/ppt/IPowerPointParentFile.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "slides/model/IModel.h"
#include "slides/model/PptRecordIO.h"

#include <cstdlib>
#include <cstring>

namespace vistrel {

namespace {

// A record body read whole; bodies read here are small atoms, the persist directory the largest.
struct Body {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    ~Body() { std::free(data); }
};

QelError ReadBody(VFile* file, uint32_t offset, Body* body) {
    std::free(body->data);
    body->data = nullptr;
    body->length = 0;
    return PptReadRecord(file, offset, &body->data, &body->length);
}

// Reads the persist directory atom at offset and appends its entries.
QelError ReadPersistDirectory(VFile* file, uint32_t offset, uint32_t streamSize, bool markNew,
                              std::vector<PptPersistEntry>* directory) {
    uint16_t type = 0;
    QelError e = PptReadRecordHeader(file, offset, nullptr, &type, nullptr);
    if (e != kQelOk)
        return e == vfileErrEOF ? ssdmErrCorruptPersistDirectory : e;
    if (type != kPptPersistDirectoryAtom)
        return ssdmErrCorruptPersistDirectory;
    Body body;
    if ((e = ReadBody(file, offset, &body)))
        return e;
    uint32_t at = 0;
    while (at < body.length) {
        if (body.length - at < 4)
            return ssdmErrCorruptPersistDirectory;
        const uint32_t word = ReadU32LE(body.data + at);
        const uint32_t first = word & 0xFFFFF, count = word >> 20;
        at += 4;
        if (count > (body.length - at) / 4) // the block's offsets must lie inside its record
            return ssdmErrCorruptPersistDirectory;
        for (uint32_t i = 0; i < count; ++i, at += 4) {
            const uint32_t target = ReadU32LE(body.data + at);
            if (uint64_t(target) + 8 > streamSize)
                return ssdmErrCorruptPersistDirectory;
            directory->push_back({first + i, target, markNew ? 1u : 0u});
        }
    }
    return kQelOk;
}

class Walker {
public:
    Walker(VFile* file, uint32_t size, PptDocumentStructure* s, PptLengthLookup lengthOf, void* context)
        : file_(file), size_(size), s_(s), lengthOf_(lengthOf), context_(context) {}

    bool ProgTagsSeen() const { return progTagsSeen_; }

    // Walks the children of the record at offset.
    QelError WalkChildren(uint32_t offset, uint32_t depth) {
        if (depth > kPptMaxWalkDepth)
            return oleErrCorruptFile;
        uint32_t length = 0;
        QelError e = PptReadRecordHeader(file_, offset, nullptr, nullptr, &length);
        if (e != kQelOk)
            return e;
        Listed(offset, &length);
        const uint64_t end = uint64_t(offset) + 8 + length;
        if (end > size_)
            return oleErrCorruptFile;
        uint64_t at = uint64_t(offset) + 8;
        if (length < 9)
            return kQelOk;
        while (at + 8 <= end) {
            uint16_t vi = 0, type = 0;
            uint32_t childLength = 0;
            if ((e = PptReadRecordHeader(file_, uint32_t(at), &vi, &type, &childLength)))
                return e;
            Listed(uint32_t(at), &childLength);
            if (at + 8 + childLength > end) // a child never reaches past its parent
                return oleErrCorruptFile;
            if ((e = Visit(uint32_t(at), vi, type, childLength, depth + 1)))
                return e;
            at += 8 + uint64_t(childLength); // each step moves on by the header at least
        }
        return kQelOk;
    }

    QelError Visit(uint32_t offset, uint16_t vi, uint16_t type, uint32_t length, uint32_t depth) {
        const uint16_t instance = vi >> 4;
        switch (type) {
        case 0:
        case 1:
        case 4:
            return oleErrCorruptFile; // not a record stream
        case kPptDocument:
        case kPptEnvironment:
        case kPptMainMaster:
        case kPptFontCollection:
            return WalkChildren(offset, depth);
        case kPptList:
            NoteDocumentRecord(type, offset);
            return WalkChildren(offset, depth);
        case kPptSlideListWithText: {
            if (vi < 16)
                s_->slides.offset = offset;
            else if (instance == 1)
                s_->masters.offset = offset;
            else if (instance == 2)
                s_->notes.offset = offset;
            current_ = vi < 16         ? &s_->slides
                       : instance == 1 ? &s_->masters
                       : instance == 2 ? &s_->notes
                                       : nullptr;
            return WalkChildren(offset, depth);
        }
        case kPptDocumentAtom:
            return CopyAtom(offset, length, s_->documentAtom, sizeof s_->documentAtom, &s_->hasDocumentAtom);
        case kPptSlideShowInfoAtom:
            return CopyAtom(offset, length, s_->slideShowInfo, sizeof s_->slideShowInfo,
                            &s_->hasSlideShowInfo);
        case kPptSlidePersistAtom:
            return SlidePersistAtom(offset, length);
        case kPptProgTags:
            progTagsSeen_ = true;
            s_->progTagsOffset = offset;
            s_->progTagsLength = length;
            NoteDocumentRecord(type, offset);
            return WalkChildren(offset, depth);
        case kPptProgStringTag:
        case kPptProgBinaryTag:
        case kPptOutlineTextProps9:
            NoteDocumentRecord(type, offset);
            return progTagsSeen_ ? WalkChildren(offset, depth) : kQelOk;
        case kPptOutlineTextPropsHeader9Atom: {
            if (length < 4)
                return kQelOk;
            uint32_t id = 0;
            QelError e = file_->SeekTo(offset + 8);
            if (e == kQelOk)
                e = file_->ReadU32(&id);
            if (e != kQelOk)
                return e;
            textSlideId_ = id;
            textInstance_ = instance;
            return kQelOk;
        }
        case kPptStyleTextProp9Atom: {
            PptSlideList* list = textSlideId_ >= kPresMasterIdBase ? &s_->masters : &s_->slides;
            for (PptSlideEntry& entry : list->entries)
                if (entry.slideId == textSlideId_) {
                    entry.textProps.emplace_back(offset, textInstance_);
                    break;
                }
            return kQelOk;
        }
        case kPptTextMasterStyleAtom:
            if (instance < 9)
                s_->masterStyleOffsets[instance] = offset;
            return kQelOk;
        case kPptTextMasterStyle9Atom:
            if (instance < 9)
                s_->masterStyle9Offsets[instance] = offset;
            return kQelOk;
        case kPptFontEntityAtom:
            s_->fontEntityOffsets.push_back(offset);
            return kQelOk;
        default:
            return kQelOk;
        }
    }

private:
    void Listed(uint32_t offset, uint32_t* length) {
        uint32_t kept = 0;
        if (lengthOf_ && lengthOf_(context_, offset, &kept))
            *length = kept;
    }
    void NoteDocumentRecord(uint32_t type, uint32_t offset) {
        for (const auto& known : s_->documentRecords)
            if (known.second == offset)
                return;
        s_->documentRecords.emplace_back(type, offset);
    }

    QelError CopyAtom(uint32_t offset, uint32_t length, uint8_t* out, uint32_t size, bool* present) {
        std::memset(out, 0, size);
        const uint32_t n = length < size ? length : size;
        QelError e = file_->SeekTo(offset + 8);
        if (e == kQelOk && n)
            e = file_->Read(n, out, nullptr);
        if (e == kQelOk)
            *present = true;
        return e;
    }

    QelError SlidePersistAtom(uint32_t offset, uint32_t length) {
        if (length < kSlidePersistAtomSize)
            return oleErrCorruptFile;
        uint8_t atom[kSlidePersistAtomSize];
        QelError e = file_->SeekTo(offset + 8);
        if (e == kQelOk)
            e = file_->Read(sizeof atom, atom, nullptr);
        if (e != kQelOk)
            return e;
        PptSlideEntry entry{offset,
                            ReadU32LE(atom),
                            ReadU32LE(atom + 4),
                            int32_t(ReadU32LE(atom + 8)),
                            ReadU32LE(atom + 12),
                            ReadU32LE(atom + 16),
                            0,
                            {}};
        uint32_t target = 0;
        e = PptFindPersistObject(*s_, entry.persistIdRef, &target);
        // A list entry whose object the directory does not know (a notes page or slide lost from the
        // file) names nothing to show: it is passed over, as other readers do, and the rest opens.
        if (e == ssdmErrCorruptPersistDirectory)
            return kQelOk;
        if (e != kQelOk)
            return e;
        if ((e = PptReadRecordHeader(file_, target, nullptr, &entry.recordType, nullptr)))
            return e;
        PptSlideList* list = nullptr;
        if (entry.recordType == kPptSlide || entry.recordType == kPptMainMaster)
            list = entry.slideId >= kPresMasterIdBase ? &s_->masters : &s_->slides;
        else if (entry.recordType == kPptNotes)
            list = &s_->notes;
        if (!list)
            return kQelOk;
        for (PptSlideEntry& known : list->entries)
            if (known.atomOffset == offset) {
                entry.textProps = std::move(known.textProps);
                known = std::move(entry);
                return kQelOk;
            }
        list->entries.push_back(entry);
        return kQelOk;
    }

    VFile* file_;
    uint32_t size_;
    PptDocumentStructure* s_;
    PptLengthLookup lengthOf_;
    void* context_;
    PptSlideList* current_ = nullptr;
    bool progTagsSeen_ = false;
    uint32_t textSlideId_ = 0;
    uint32_t textInstance_ = 0;
};

} // namespace

QelError PptReadCurrentUser(VFile* userStream, PptCurrentUser* out) {
    uint16_t type = 0;
    uint32_t length = 0;
    QelError e = PptReadRecordHeader(userStream, 0, nullptr, &type, &length);
    if (e == vfileErrEOF)
        return ssdmErrFileNotRecognized;
    if (e != kQelOk)
        return e;
    if ((type & 0x0FFF) != 0x0FF6)
        return ssdmErrFileNotRecognized;
    uint8_t atom[20];
    uint32_t size = 0;
    if ((e = userStream->GetSize(&size)))
        return e;
    if (length < sizeof atom || size < 8 + sizeof atom)
        return oleErrCorruptFile;
    if ((e = userStream->SeekTo(8)) || (e = userStream->Read(sizeof atom, atom, nullptr)))
        return e;
    PptCurrentUser u;
    u.size = ReadU32LE(atom);
    u.headerToken = ReadU32LE(atom + 4);
    u.currentEditOffset = ReadU32LE(atom + 8);
    u.userNameLength = ReadU16LE(atom + 12);
    u.documentFileVersion = ReadU16LE(atom + 14);
    u.majorVersion = atom[16];
    u.minorVersion = atom[17];
    if (u.headerToken == kPptEncryptedToken)
        return ssdmErrPasswordProtected;
    if (u.headerToken != kPptPlainToken)
        return oleErrCorruptFile;
    *out = u;
    return kQelOk;
}

bool PptIsOlderCurrentUser(VFile* userStream) {
    // The 97 record: its 8-byte header and the 20 bytes of its fixed fields.
    constexpr uint32_t kCurrentUserRecordBytes = 28;
    uint32_t size = 0, declared = 0;
    if (!userStream || userStream->GetSize(&size) != kQelOk || size < 4 || size >= kCurrentUserRecordBytes)
        return false;
    if (userStream->SeekTo(0) != kQelOk || userStream->ReadU32(&declared) != kQelOk)
        return false;
    return declared == size - 4;
}

QelError PptWriteCurrentUser(VFile* userStream, const PptCurrentUser& user) {
    if (!userStream)
        return ssdmErrNULLPointer;
    // Header, then size, token, current edit, user name length (none), file version, major and minor
    // version, two unused bytes and the release version.
    uint8_t atom[8 + 24] = {};
    auto put16 = [&](size_t at, uint32_t v) {
        atom[at] = uint8_t(v);
        atom[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v);
        put16(at + 2, v >> 16);
    };
    put16(2, 0x0FF6);
    put32(4, 24);
    put32(8, 20);
    put32(12, user.headerToken);
    put32(16, user.currentEditOffset);
    put16(20, 0);
    put16(22, user.documentFileVersion);
    atom[24] = user.majorVersion;
    atom[25] = user.minorVersion;
    put32(28, 8);
    QelError e = userStream->SetSize(0);
    if (e == kQelOk)
        e = userStream->SeekTo(0);
    if (e == kQelOk)
        e = userStream->Write(sizeof atom, atom, nullptr);
    if (e == kQelOk)
        e = userStream->FlushBuffer();
    return e;
}

QelError PptFindPersistObject(const PptDocumentStructure& structure, uint32_t persistId, uint32_t* offset) {
    if (structure.directory.empty())
        return ssdmErrNoSlidePersistInfo;
    for (const PptPersistEntry& entry : structure.directory)
        if (entry.persistId == persistId) {
            *offset = entry.offset;
            return kQelOk;
        }
    return ssdmErrCorruptPersistDirectory;
}

namespace {

// The user edits from the one at offset back to the first, every edit's persist directory, and the
// document container the newest edit names.
QelError ReadEditChain(VFile* documentStream, uint32_t size, uint32_t offset, PptDocumentStructure* s) {
    // User edits, newest first. Each previous edit lies below the one that names it, so the chain ends.
    uint32_t at = offset;
    QelError e = kQelOk;
    do {
        if (s->edits.size() >= kPptMaxUserEdits || (!s->edits.empty() && at >= s->edits.back().offset))
            return oleErrCorruptFile;
        uint16_t type = 0;
        uint32_t length = 0;
        e = PptReadRecordHeader(documentStream, at, nullptr, &type, &length);
        if (e == vfileErrEOF || (e == kQelOk && (type != kPptUserEditAtom || length < 28)))
            return oleErrCorruptFile;
        if (e != kQelOk)
            return e;
        uint8_t atom[28];
        if ((e = documentStream->Read(sizeof atom, atom, nullptr)))
            return e == vfileErrEOF ? oleErrCorruptFile : e;
        PptUserEdit edit;
        edit.offset = at;
        edit.lastSlideIdRef = ReadU32LE(atom);
        edit.version = ReadU16LE(atom + 4);
        edit.minorVersion = atom[6];
        edit.majorVersion = atom[7];
        edit.previousEditOffset = ReadU32LE(atom + 8);
        edit.persistDirectoryOffset = ReadU32LE(atom + 12);
        edit.documentPersistId = ReadU32LE(atom + 16);
        edit.persistIdSeed = ReadU32LE(atom + 20);
        edit.lastView = ReadU16LE(atom + 24);
        s->edits.push_back(edit);
        at = edit.previousEditOffset;
    } while (at != 0);

    for (const PptUserEdit& edit : s->edits) {
        if ((e = ReadPersistDirectory(documentStream, edit.persistDirectoryOffset, size, false,
                                      &s->directory)))
            return e;
        if (&edit == &s->edits.front())
            s->newestDirectoryCount = uint32_t(s->directory.size());
    }
    if ((e = PptFindPersistObject(*s, s->edits.front().documentPersistId, &s->documentOffset)))
        return e;
    uint16_t type = 0;
    if ((e = PptReadRecordHeader(documentStream, s->documentOffset, nullptr, &type, nullptr)))
        return e;
    return type == kPptDocument ? kQelOk : oleErrCorruptFile;
}

// The offsets of the user edit atoms among the stream's top-level records, in stream order. The walk
// stops at the first header that does not fit.
QelError FindUserEdits(VFile* documentStream, uint32_t size, std::vector<uint32_t>* out) {
    for (uint64_t at = 0; at + 8 <= size;) {
        uint16_t type = 0;
        uint32_t length = 0;
        const QelError e = PptReadRecordHeader(documentStream, uint32_t(at), nullptr, &type, &length);
        if (e == vfileErrEOF)
            break;
        if (e != kQelOk)
            return e;
        if (at + 8 + length > size)
            break;
        if (type == kPptUserEditAtom && length >= 28)
            out->push_back(uint32_t(at));
        at += 8 + uint64_t(length);
    }
    return kQelOk;
}

} // namespace

QelError PptReadEditsAndDirectory(VFile* userStream, VFile* documentStream, PptDocumentStructure* out) {
    if (!userStream || !documentStream || !out)
        return ssdmErrNULLPointer;
    PptDocumentStructure s;
    uint32_t size = 0;
    QelError e = documentStream->GetSize(&size);
    if (e != kQelOk)
        return e;
    const QelError userError = PptReadCurrentUser(userStream, &s.currentUser);
    if (userError == ssdmErrPasswordProtected)
        return userError;
    if (userError != kQelOk && userError != ssdmErrFileNotRecognized && userError != oleErrCorruptFile)
        return userError;
    e = userError == kQelOk ? ReadEditChain(documentStream, size, s.currentUser.currentEditOffset, &s) : userError;
    if (e == kQelOk) {
        *out = std::move(s);
        return kQelOk;
    }
    if (e != ssdmErrFileNotRecognized && e != oleErrCorruptFile && e != ssdmErrCorruptPersistDirectory)
        return e;
    // The current user names no usable edit (it holds only a user name, or points elsewhere): the newest
    // user edit of the document stream whose chain reads is taken instead, as other readers do. The
    // current user is made anew for it.
    std::vector<uint32_t> edits;
    if (FindUserEdits(documentStream, size, &edits) != kQelOk)
        return e;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        PptDocumentStructure found;
        if (ReadEditChain(documentStream, size, *it, &found) != kQelOk)
            continue;
        found.currentUser = PptCurrentUser{};
        found.currentUser.size = 20;
        found.currentUser.headerToken = kPptPlainToken;
        found.currentUser.currentEditOffset = *it;
        found.currentUser.documentFileVersion = 1012;
        found.currentUser.majorVersion = 3;
        found.currentUserRebuilt = true;
        *out = std::move(found);
        return kQelOk;
    }
    return e;
}

QelError PptWalkDocument(VFile* documentStream, PptDocumentStructure* out, PptLengthLookup lengthOf,
                         void* context) {
    if (!documentStream || !out)
        return ssdmErrNULLPointer;
    PptDocumentStructure& s = *out;
    uint32_t size = 0;
    QelError e = documentStream->GetSize(&size);
    if (e != kQelOk)
        return e;
    s.masters = {};
    s.slides = {};
    s.notes = {};
    s.documentRecords.clear();
    s.fontEntityOffsets.clear();
    s.progTagsOffset = s.progTagsLength = 0;
    uint16_t type = 0;
    Walker walker(documentStream, size, &s, lengthOf, context);
    // The first main master among the top-level records carries the master text styles.
    for (uint64_t top = 0; top + 8 <= size;) {
        uint32_t length = 0;
        if ((e = PptReadRecordHeader(documentStream, uint32_t(top), nullptr, &type, &length)))
            return e;
        uint32_t kept = 0;
        if (lengthOf && lengthOf(context, uint32_t(top), &kept))
            length = kept;
        if (type == kPptMainMaster) {
            if ((e = walker.WalkChildren(uint32_t(top), 0)))
                return e;
            break;
        }
        top += 8 + uint64_t(length);
    }
    if ((e = walker.WalkChildren(s.documentOffset, 0)))
        return e;
    // Walked once more from its own header, so extended text properties reach slides whose list came
    // after the ProgTags container.
    if (walker.ProgTagsSeen() && s.progTagsOffset)
        e = walker.WalkChildren(s.progTagsOffset, 0);
    return e;
}

QelError PptReadStructure(VFile* userStream, VFile* documentStream, PptDocumentStructure* out) {
    PptDocumentStructure s;
    QelError e = PptReadEditsAndDirectory(userStream, documentStream, &s);
    if (e == kQelOk)
        e = PptWalkDocument(documentStream, &s);
    if (e == kQelOk)
        *out = std::move(s);
    return e;
}

}  // namespace vistrel
