// The message through which the word model tells its views which ranges of which stories an edit changed.
// Posted on channel 2005; one entry per story.
#pragma once

#include "foundation/messaging/DMessage.h"

#include <cstdint>

namespace scribon {

constexpr uint32_t kDataChangeMessageType = 14;
constexpr uint32_t kDataChangeChannel = 2005;
constexpr uint32_t kDataChangeStoryCount = 7;

struct DDataChangeEntry {
    int32_t story;
    int32_t oldStart;
    int32_t oldEnd;
    int32_t newStart;
    int32_t newEnd;
    int32_t lengthChange;
    uint32_t entryFlags;
    int32_t extraStart; // kept at 0x7ffe7ffe by the operations here
    int32_t extraEnd;
};

class DDataChangeMessage : public DMessage {
public:
    // Type 14, one reference; entries is null only when its block could not be had.
    DDataChangeMessage();

    void ResetEntries();
    void SetRange(uint32_t story, int32_t start, int32_t end);
    void AddLengthChange(uint32_t story, int32_t delta);
    void ExtendRange(uint32_t story, int32_t delta);
    void ExtendOldRange(uint32_t story, int32_t delta);

    DDataChangeEntry* entries = nullptr; // C heap, owned
    uint32_t entryCount = kDataChangeStoryCount;
    uint32_t flags = 0;
    uint32_t changeKind = 0;

protected:
    ~DDataChangeMessage() override;
};

}  // namespace scribon
