// The document structure of a .ppt as the model reads it: the current user, the chain of user edits,
// the persist directory they make up (newest edit first), the document container, its document and
// slide show atoms, and the master, slide and notes lists. Read from the two working copies without
// changing them; every offset, length and count comes from the file and is checked before it is used.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>
#include <utility>
#include <vector>

class VFile;

namespace vistrel {

constexpr uint32_t kPptPlainToken = 0xE391C05F;
constexpr uint32_t kPptEncryptedToken = 0xF3D1C4DF;
constexpr uint32_t kPptMaxUserEdits = 4096; // more than any real run of saves; a longer chain is a loop
constexpr uint32_t kPptMaxWalkDepth = 64;

struct PptCurrentUser {
    uint32_t size = 0;
    uint32_t headerToken = 0;
    uint32_t currentEditOffset = 0;
    uint16_t userNameLength = 0;
    uint16_t documentFileVersion = 0;
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
};

struct PptUserEdit {
    uint32_t offset = 0; // of the atom's header
    uint32_t lastSlideIdRef = 0;
    uint16_t version = 0;
    uint8_t minorVersion = 0;
    uint8_t majorVersion = 0;
    uint32_t previousEditOffset = 0;
    uint32_t persistDirectoryOffset = 0;
    uint32_t documentPersistId = 0;
    uint32_t persistIdSeed = 0;
    uint16_t lastView = 0;
};

struct PptPersistEntry {
    uint32_t persistId;
    uint32_t offset;
    uint32_t isNew; // 1 when the entry belongs to the edit being built
};

struct PptSlideEntry {
    uint32_t atomOffset; // the key: where the slide persist atom lies
    uint32_t persistIdRef;
    uint32_t flags;
    int32_t textCount;
    uint32_t slideId;
    uint32_t reserved;
    uint16_t recordType; // of the persisted object: 1006 slide, 1016 main master, 1008 notes
    // (offset, instance) of the slide's extended text-property records (4012), masters and slides only
    std::vector<std::pair<uint32_t, uint32_t>> textProps;
};

struct PptSlideList {
    uint32_t offset = 0; // of its SlideListWithText container; 0 when the document has none
    std::vector<PptSlideEntry> entries;
};

struct PptDocumentStructure {
    PptCurrentUser currentUser;
    bool currentUserRebuilt = false;        // the current user named no usable edit: made from the newest one
    std::vector<PptUserEdit> edits;         // newest first
    std::vector<PptPersistEntry> directory; // entries of the newest edit first
    uint32_t newestDirectoryCount = 0;      // how many of them the newest edit's directory gave
    uint32_t documentOffset = 0;            // of the document container
    bool hasDocumentAtom = false;
    uint8_t documentAtom[40] = {};
    bool hasSlideShowInfo = false;
    uint8_t slideShowInfo[80] = {};
    PptSlideList masters, slides, notes;
    uint32_t masterStyleOffsets[9] = {};  // text master style atoms by text type
    uint32_t masterStyle9Offsets[9] = {}; // extended ones
    uint32_t progTagsOffset = 0, progTagsLength = 0;
    std::vector<uint32_t> fontEntityOffsets;
    // (type, offset) of the records of types 2000, 5000, 5002, 5003 and 4014 the walks met
    std::vector<std::pair<uint32_t, uint32_t>> documentRecords;
};

// Reads the current user of the "Current User" copy: ssdmErrFileNotRecognized for a wrong record type
// or no stream at all, ssdmErrPasswordProtected for the encrypted token, oleErrCorruptFile for any other
// unknown token or a short atom.
[[nodiscard]] QelError PptReadCurrentUser(VFile* userStream, PptCurrentUser* out);
// Whether a "Current User" copy has the form PowerPoint wrote before its 97 format: a 32-bit length and
// that many bytes, shorter than the 97 current-user record. A 97 file's stream opens with a record header
// whose first word is never its remaining length in a stream that short.
bool PptIsOlderCurrentUser(VFile* userStream);
// The whole structure: current user, user edits (each previous edit lying below the one before it),
// persist directories (blocks checked against their record), then the walks of the first main master
// and the document container (children clamped to their parent, progress required, depth bounded).
// The encrypted token is refused before any structure of the document stream is read.
[[nodiscard]] QelError PptReadStructure(VFile* userStream, VFile* documentStream, PptDocumentStructure* out);
// Reads the current user, the user-edit chain and every edit's persist directory into out (nothing walked).
// When the current user is unreadable or names no edit whose chain reads, the newest user edit among the
// document stream's top-level records that does is taken, and out->currentUserRebuilt is set.
[[nodiscard]] QelError PptReadEditsAndDirectory(VFile* userStream, VFile* documentStream,
                                                PptDocumentStructure* out);
// The walks of the first top-level main master and of the document container at out->documentOffset,
// filling the atoms, lists, style offsets, fonts, ProgTags and document record list. lengthOf, when given,
// answers the current length of a record the caller keeps lengths for (true) or leaves the header's.
using PptLengthLookup = bool (*)(void* context, uint32_t offset, uint32_t* length);
[[nodiscard]] QelError PptWalkDocument(VFile* documentStream, PptDocumentStructure* out,
                                       PptLengthLookup lengthOf = nullptr, void* context = nullptr);
// Replaces the whole current user stream by one atom for user: its token, current edit and versions, no
// user name.
[[nodiscard]] QelError PptWriteCurrentUser(VFile* userStream, const PptCurrentUser& user);
// The newest offset of a persist id: ssdmErrNoSlidePersistInfo without a directory,
// ssdmErrCorruptPersistDirectory for an unknown id.
[[nodiscard]] QelError PptFindPersistObject(const PptDocumentStructure& structure, uint32_t persistId,
                                            uint32_t* offset);

}  // namespace vistrel
