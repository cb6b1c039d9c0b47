// The delete messages that a plex posts on the deletion channel when an edit removes an anchor owning
// text elsewhere (a note or comment reference, a text-box anchor, a section with its headers), and the
// queue that collects them during the edit, one entry per story, so that the model removes the owned
// text once per story afterwards.
#pragma once

#include "foundation/containers/LinkedList.h"
#include "foundation/messaging/DMessageQueue.h"

#include <cstdint>

struct ListenerMap;

namespace scribon {

class DDeleteMessageBase : public DMessage {
public:
    explicit DDeleteMessageBase(uint32_t messageType, uint32_t whichStory) : DMessage(messageType), story(whichStory) {}
    uint32_t story;
};

// Type 4: the note's or comment's text [startCp, endCp) in its story.
class DDeleteMessage : public DDeleteMessageBase {
public:
    DDeleteMessage(uint32_t whichStory, uint32_t start, uint32_t end, uint32_t messageType = 4)
        : DDeleteMessageBase(messageType, whichStory), startCp(start), endCp(end) {}
    uint32_t startCp;
    uint32_t endCp;
};

// Type 5: the shape ids of the text boxes whose anchors went (story 5 or 6).
class DDeleteTxbxMessage : public DDeleteMessageBase {
public:
    explicit DDeleteTxbxMessage(uint32_t whichStory) : DDeleteMessageBase(5, whichStory) {}
    // generalErrMemoryError when no list node can be had.
    [[nodiscard]] virtual QelError AppendValue(uint32_t value) { return values.PushBack(value); }
    uint32_t FirstValue() const { return values.head ? uint32_t(values.head->value) : 0; }
    LinkedList values; // owned nodes

protected:
    ~DDeleteTxbxMessage() override { values.Clear(); }
};

// Type 6: the header stories of sectionCount sections from section boundary sectionIndex on.
class DDeleteHeaderMessage : public DDeleteMessage {
public:
    DDeleteHeaderMessage(uint32_t start, uint32_t end, uint32_t section)
        : DDeleteMessage(2, start, end, 6), sectionIndex(section), sectionCount(1) {}
    uint32_t sectionIndex;
    uint32_t sectionCount;
};

constexpr uint32_t kDeleteChannel = 2001;

class DDeleteQueue : public DMessageQueue {
public:
    DDeleteQueue() = default;
    ~DDeleteQueue() override = default;

    // A message of a story already queued is merged into the queued one (a text-box message gets the
    // new shape id appended; a text range grows to cover both, headers count one more section) and is not
    // queued itself; a message of a new story is queued. wpdmErrMemoryError when a list node cannot be made.
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;

    uint32_t GetCount() const { return messages.count; }
    // The queued message at index, borrowed; generalErrIndexOutOfRange past the count.
    [[nodiscard]] QelError GetMessage(uint32_t index, DDeleteMessageBase** out);
};

// Posts message on the deletion channel of map (a null map posts nothing) and releases the sender's
// reference.
[[nodiscard]] QelError PostDeleteMessage(struct ListenerMap* map, DDeleteMessageBase* message);

}  // namespace scribon
