// Data change message: the per-story changed ranges of one edit.
#include "word/model/messages/DDataChangeMessage.h"

#include "foundation/ErrorCodes.h"

#include <cstdlib>

namespace scribon {

namespace {

constexpr int32_t kNoPosition = int32_t(kQelNone);

// Puts a range's ends in ascending order as unsigned numbers; a text-box story whose range is then
// still reversed as signed numbers is reset to (0, 0).
void OrderRange(uint32_t story, int32_t* start, int32_t* end) {
    if (uint32_t(*start) > uint32_t(*end)) {
        const int32_t t = *start;
        *start = *end;
        *end = t;
    }
    if ((story == 5 || story == 6) && *start > *end) *start = *end = 0;
}

} // namespace

DDataChangeMessage::DDataChangeMessage() : DMessage(kDataChangeMessageType) {
    entries = static_cast<DDataChangeEntry*>(calloc(kDataChangeStoryCount, sizeof(DDataChangeEntry)));
    ResetEntries();
}

DDataChangeMessage::~DDataChangeMessage() { free(entries); }

void DDataChangeMessage::ResetEntries() {
    entryCount = kDataChangeStoryCount;
    flags = 0;
    changeKind = 0;
    if (entries == nullptr) return;
    for (uint32_t i = 0; i < kDataChangeStoryCount; ++i) {
        entries[i] = DDataChangeEntry{int32_t(i), kNoPosition, kNoPosition, kNoPosition, kNoPosition,
                                      0, 0, kNoPosition, kNoPosition};
    }
}

void DDataChangeMessage::SetRange(uint32_t story, int32_t start, int32_t end) {
    if (entries == nullptr || story >= kDataChangeStoryCount) return;
    DDataChangeEntry& e = entries[story];
    e.oldStart = e.newStart = start;
    e.oldEnd = e.newEnd = end;
}

void DDataChangeMessage::AddLengthChange(uint32_t story, int32_t delta) {
    if (entries == nullptr || story >= kDataChangeStoryCount) return;
    entries[story].lengthChange += delta;
}

void DDataChangeMessage::ExtendRange(uint32_t story, int32_t delta) {
    if (entries == nullptr || story >= kDataChangeStoryCount) return;
    DDataChangeEntry& e = entries[story];
    e.newEnd = int32_t(uint32_t(e.newEnd) + uint32_t(delta));
    OrderRange(story, &e.newStart, &e.newEnd);
}

void DDataChangeMessage::ExtendOldRange(uint32_t story, int32_t delta) {
    if (entries == nullptr || story >= kDataChangeStoryCount) return;
    DDataChangeEntry& e = entries[story];
    e.oldEnd = int32_t(uint32_t(e.oldEnd) + uint32_t(delta));
    OrderRange(story, &e.oldStart, &e.oldEnd);
}

}  // namespace scribon
