// A read-only face of a .ppt for its slide objects: the document structure, master styles, fonts and
// pictures over the working copies of the two streams, without the change journal or record editing
// (those answer ssdmErrNotImplemented). The dump tool and the fuzz target read decks through it; the
// editing file model offers the same face with its edits behind it.
#pragma once

#include "slides/model/IModel.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/IPowerPointParentFile.h"
#include "slides/ppt/PptStructure.h"
#include "slides/ppt/PptTextState.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class VFile;
struct OleStreamState;

namespace vistrel {

class PptReadParent final : public IPowerPointParentFile {
public:
    PptReadParent() = default;
    PptReadParent(const PptReadParent&) = delete;
    PptReadParent& operator=(const PptReadParent&) = delete;
    ~PptReadParent();

    // Reads the structure, the master style offsets, the font list, the blip store (pictures may be null)
    // and the text-property pairs. The streams are borrowed and must outlive the object.
    [[nodiscard]] QelError Open(VFile* userStream, VFile* documentStream, OleStreamState* pictures);

    const PptDocumentStructure& Structure() const { return structure; }
    PptTextState& Text() { return text; }
    OleStreamState* Pictures() const { return pictures; }
    // The slide at a show index (masters not counted), a new reference.
    [[nodiscard]] QelError GetSlideAt(uint32_t index, ISlide** out);

    // ---- IPowerPointParentFile ----
    QelError GetSlide(uint32_t id, ISlide** out) override;
    QelError GetMasterParagraphStyle(uint32_t textType, uint32_t level, ParagraphProperties* out) override;
    QelError GetMasterCharacterStyle(uint32_t textType, uint32_t level, CharacterProperties* out) override;
    QelError GetMasterBulletStyle(uint32_t textType, uint32_t level, BulletProperties* out) override;
    QelError GetDocumentStream(VFile** out) override;
    QelError GetChangeJournal(DPowerPointChange** out) override;
    QelError GetSlideSize(int32_t* width, int32_t* height) override;
    QelError FindPersistObject(uint32_t persistId, uint32_t* offset, bool* isNew) override;
    QelError SetMasterStyleOffset(uint32_t textType, uint32_t offset) override;
    QelError GetMasterStyleOffset(uint32_t textType, uint32_t* offset) override;
    QelError SetMasterStyle9Offset(uint32_t textType, uint32_t offset) override;
    QelError GetSlidePersistAtom(uint32_t atomOffset, void** copy) override;
    QelError FindNotesForSlide(uint32_t slideId, uint32_t* atomOffset, void** copy) override;
    QelError GetListedRecordLength(uint32_t offset, uint32_t* length, bool* listed) override;
    QelError FlushRecordLengths() override;
    QelError NotifyDataShift(uint32_t offset, int32_t delta) override;
    QelError PrepareSlideForEdit(const void* slidePersistAtom, uint32_t notesId, bool* copied,
                                 bool* journalled) override;
    QelError PrepareNotesForEdit(const uint32_t* notesPersistId, uint32_t listEntryOffset, bool* changed) override;
    QelError InsertRecord(uint32_t offset, uint16_t versionInstance, uint16_t type, uint32_t length,
                          const void* data) override;
    QelError DeleteRecord(uint32_t offset) override;
    QelError ReplaceRecordBytes(uint32_t recordOffset, uint32_t dataOffset, uint32_t oldCount, uint32_t newCount,
                                const void* bytes, uint16_t newType, uint16_t newVersionInstance) override;

private:
    const PptSlideEntry* FindEntry(uint32_t atomOffset) const;
    QelError BuildNotesIndex();

    VFile* document = nullptr;
    OleStreamState* pictures = nullptr;
    PptDocumentStructure structure;
    PptTextState text;
    std::map<uint32_t, uint32_t> notesBySlide; // slide id -> notes persist atom offset
    bool notesIndexed = false;
    std::map<uint32_t, DPowerPointSlide*> slides; // one reference each
};

}  // namespace vistrel
