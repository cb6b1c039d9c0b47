// The message queue: a listener that keeps every message it receives, with its own reference, until its
// owner takes it out, oldest first.
#pragma once

#include "foundation/containers/PairList.h"
#include "foundation/messaging/DMessage.h"

class DMessageQueue : public IListener {
public:
    DMessageQueue() = default;
    DMessageQueue(const DMessageQueue&) = delete;
    DMessageQueue& operator=(const DMessageQueue&) = delete;

    // Queues (key, message) behind the messages already queued and takes a reference to the message.
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;
    // Releases every message still queued.
    ~DMessageQueue() override;

    bool IsEmpty() const { return messages.count == 0; }
    // Takes out the oldest message; the caller owns the queue's reference and must Release it.
    // keyOut may be null.
    [[nodiscard]] QelError PopMessage(uint32_t* keyOut, IMessage** messageOut);
    // Takes out and releases every queued message.
    void ReleaseAll();

protected:
    PairList messages; // key: channel, value: IMessage* with the queue's reference
};
