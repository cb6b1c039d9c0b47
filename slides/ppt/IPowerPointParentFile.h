// IPowerPointParentFile: what the .ppt file object offers the slide objects it makes, and the record
// header both read.
#pragma once

#include "slides/model/IModel.h"

#include <cstdint>

class VFile;

namespace vistrel {

class DPowerPointChange;

// A .ppt record header: version (low 4 bits) and instance (high 12), type, data length.
struct PptRecordHeader {
    uint16_t versionInstance;
    uint16_t type;
    uint32_t length;
};
constexpr uint32_t kPptRecordHeaderSize = 8;

// Bytes of a slide persist atom as GetSlidePersistAtom copies it.
constexpr uint32_t kSlidePersistAtomSize = 20;

// What DPowerPointFile offers the slide objects it makes; borrowed by each of them.
class IPowerPointParentFile {
public:
    [[nodiscard]] virtual QelError GetSlide(uint32_t id, ISlide** out) = 0; // 0
    // ssdmErrInvalidStyleIndex for a type above 8 or a level above 4.
    [[nodiscard]] virtual QelError GetMasterParagraphStyle(uint32_t textType, uint32_t level,
                                                           ParagraphProperties* out) = 0; // 1
    [[nodiscard]] virtual QelError GetMasterCharacterStyle(uint32_t textType, uint32_t level,
                                                           CharacterProperties* out) = 0; // 2
    [[nodiscard]] virtual QelError GetMasterBulletStyle(uint32_t textType, uint32_t level,
                                                        BulletProperties* out) = 0; // 3
    // Borrowed; ssdmErrNULLPointer when none is open.
    [[nodiscard]] virtual QelError GetDocumentStream(VFile** out) = 0;                // 4
    [[nodiscard]] virtual QelError GetChangeJournal(DPowerPointChange** out) = 0;     // 5
    [[nodiscard]] virtual QelError GetSlideSize(int32_t* width, int32_t* height) = 0; // 6
    // isNew (may be null): the copy belongs to the edit built since the file was opened.
    [[nodiscard]] virtual QelError FindPersistObject(uint32_t persistId, uint32_t* offset,
                                                     bool* isNew) = 0;                            // 7
    [[nodiscard]] virtual QelError SetMasterStyleOffset(uint32_t textType, uint32_t offset) = 0;  // 8
    [[nodiscard]] virtual QelError GetMasterStyleOffset(uint32_t textType, uint32_t* offset) = 0; // 9
    [[nodiscard]] virtual QelError SetMasterStyle9Offset(uint32_t textType, uint32_t offset) = 0; // 10
    // copy: a new malloc'd 20-byte atom the caller frees.
    [[nodiscard]] virtual QelError GetSlidePersistAtom(uint32_t atomOffset, void** copy) = 0; // 11
    // Outputs untouched when the slide has no notes; copy may be null.
    [[nodiscard]] virtual QelError FindNotesForSlide(uint32_t slideId, uint32_t* atomOffset,
                                                     void** copy) = 0; // 12
    [[nodiscard]] virtual QelError GetListedRecordLength(uint32_t offset, uint32_t* length,
                                                         bool* listed) = 0;             // 13
    [[nodiscard]] virtual QelError FlushRecordLengths() = 0;                            // 14
    [[nodiscard]] virtual QelError NotifyDataShift(uint32_t offset, int32_t delta) = 0; // 15
    // notesId kPresNotFound keeps the stored one.
    [[nodiscard]] virtual QelError PrepareSlideForEdit(const void* slidePersistAtom, uint32_t notesId,
                                                       bool* copied,
                                                       bool* journalled) = 0; // 16
    [[nodiscard]] virtual QelError PrepareNotesForEdit(const uint32_t* notesPersistId,
                                                       uint32_t listEntryOffset,
                                                       bool* changed) = 0; // 17
    [[nodiscard]] virtual QelError InsertRecord(uint32_t offset, uint16_t versionInstance, uint16_t type,
                                                uint32_t length, const void* data) = 0; // 18
    [[nodiscard]] virtual QelError DeleteRecord(uint32_t offset) = 0;                   // 19
    // newType 0 keeps the type (and then the version and instance).
    [[nodiscard]] virtual QelError ReplaceRecordBytes(uint32_t recordOffset, uint32_t dataOffset,
                                                      uint32_t oldCount, uint32_t newCount, const void* bytes,
                                                      uint16_t newType,
                                                      uint16_t newVersionInstance) = 0; // 20

protected:
    ~IPowerPointParentFile() = default;
};

}  // namespace vistrel
