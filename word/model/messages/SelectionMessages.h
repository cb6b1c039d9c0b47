// The notices the word model sends the view about the selection: which spans of a story must be
// redrawn when the selection changed (type 13, channel 2004), where the caret is before and after a
// move (type 16, channel 2004), and that the view should bring the selection into sight (type 12,
// channel 2006).
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/messaging/DMessage.h"
#include "foundation/messaging/MessageChannels.h"
#include "word/model/interface/IModel.h"

#include <cstdint>

namespace scribon {

class DSelectionChangeMessage : public DMessage {
public:
    DSelectionChangeMessage(uint32_t storyNumber, uint32_t caret)
        : DMessage(kMessageSelectionChange), story(storyNumber), caretArgument(caret) {}

    // Appends an ordered span; the array grows ten spans at a time, never beyond limit spans
    // (wordErrMemoryError when it cannot grow).
    [[nodiscard]] QelError AddSpan(uint32_t start, uint32_t end, uint32_t limit);

    uint32_t story;
    uint32_t rangeCount = 0;
    CpRange* ranges = nullptr; // C heap, owned; ordered story positions
    uint32_t caretArgument;
    uint32_t capacity = 0;

protected:
    ~DSelectionChangeMessage() override;
};

class DCursorChangeMessage : public DMessage {
public:
    DCursorChangeMessage(uint32_t storyNumber, uint32_t position, uint32_t phaseValue, uint32_t caret)
        : DMessage(kMessageCursorChange), story(storyNumber), caretPosition(position), phase(phaseValue),
          caretArgument(caret) {}

    uint32_t story;
    uint32_t caretPosition;
    uint32_t phase; // 0 before the selection changes, 1 after
    uint32_t caretArgument;
};

class DShowSelectionMessage : public DMessage {
public:
    explicit DShowSelectionMessage(uint32_t showValue) : DMessage(kMessageShowSelection), value(showValue) {}
    uint32_t value;
};

}  // namespace scribon
