// The section plex and the header plex of the table stream. The header plex's ranges are the header and
// footer stories (six note separators, then six stories per section) reported without their closing
// mark; the section plex posts a header delete message when a section boundary goes with its headers.
#pragma once

#include "word/model/plex/DRangePlex.h"

#include <cstdint>

namespace scribon {

constexpr uint32_t kHddSectionsUnknown = 0x7ffe7ffe;

class DHdd : public DRangePlex {
public:
    DHdd();
    ~DHdd() override = default;

    [[nodiscard]] QelError Undo() override;
    [[nodiscard]] QelError Redo() override;
    // The stored range with its end reduced by 1 unless the range is empty.
    [[nodiscard]] QelError GetRange(uint32_t index, uint32_t* start, uint32_t* end, void* element) override;
    [[nodiscard]] QelError ReadNextRange(uint32_t* start, uint32_t* end) override;
    [[nodiscard]] QelError ReadPrevRange(uint32_t* start, uint32_t* end) override;

    // Whether the section ending at boundary a has its six stories (and the final range after them).
    bool HasSectionStories(uint32_t a) const;
    [[nodiscard]] QelError GetSectionStoryRange(uint32_t a, uint32_t* firstIndex, uint32_t* lastIndex, uint32_t* startCp,
                                                uint32_t* endCp);
    // Removes the stories of n sections from boundary a on (journalled); the text after them moves back
    // by textLength.
    [[nodiscard]] QelError RemoveSectionStories(uint32_t a, uint32_t n, uint32_t textLength);

    uint32_t sectionCount = kHddSectionsUnknown;

private:
    [[nodiscard]] QelError ReplayGroup(bool undo);
};

class DSed : public DRangePlex {
public:
    DSed() = default;
    ~DSed() override = default;

    // Posts a header delete message first when the section has header stories; a failed post keeps the
    // boundary.
    [[nodiscard]] QelError RemoveBoundary(uint32_t index) override;

    DHdd* headers = nullptr; // borrowed; given by the model after both are initialised
};

}  // namespace scribon
