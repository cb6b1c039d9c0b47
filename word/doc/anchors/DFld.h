// The field plex of one story: the begin, separator and end marks of every field, each with its FLD
// (the mark in the low 5 bits of the first byte; the field type on a begin mark, the flags on an end).
#pragma once

#include "word/model/plex/DPointPlex.h"

#include <cstdint>

namespace scribon {

constexpr uint32_t kFldNoSeparator = 0x7ffe7ffe;
constexpr uint8_t kFldBegin = 19;
constexpr uint8_t kFldSeparator = 20;
constexpr uint8_t kFldEnd = 21;
constexpr uint32_t kFldOcxPair = 85; // the control list, stale once a field changes

struct Fld {
    uint8_t mark;  // low 5 bits; the rest are flags of the mark
    uint8_t value; // field type (begin) or flags (end)
};

class DFld : public DPointPlex {
public:
    DFld() = default;
    ~DFld() override = default;

    // An empty plex drops its stored location; a filled one gets the final CP its story needs.
    [[nodiscard]] QelError CompleteLoad() override;
    [[nodiscard]] QelError InsertEntry(uint32_t index, uint32_t cp, const void* element) override;
    [[nodiscard]] QelError RemoveEntry(uint32_t index) override;
    [[nodiscard]] QelError RemoveEntries(uint32_t first, uint32_t n) override;
    // The marks inside a deleted range go with one move of the stored form.
    [[nodiscard]] QelError OnTextDeleted(uint32_t start, uint32_t end) override { return DeleteRangeInBulk(start, end); }

    // The three marks of a new field (journalled); separatorCp may be kFldNoSeparator. A field inside
    // another one's result gets end flags 0xC0, any other 0x80.
    [[nodiscard]] QelError AddField(uint8_t fieldType, uint32_t beginCp, uint32_t separatorCp, uint32_t endCp);

private:
    [[nodiscard]] QelError AddMark(uint32_t cp, Fld fld);
    void MarkControlsStale();
};

}  // namespace scribon
