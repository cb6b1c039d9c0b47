// The delete queue: one entry per story, merged as the edit removes anchor after anchor.
#include "word/doc/anchors/DDeleteQueue.h"

#include "foundation/messaging/ListenerMap.h"

namespace scribon {

namespace {

bool DeleteQueueIsDeleteMessage(IMessage* m) {
    const uint32_t t = m->GetType();
    return t == 4 || t == 5 || t == 6;
}

} // namespace

QelError DDeleteQueue::GetMessage(uint32_t index, DDeleteMessageBase** out) {
    if (index >= messages.count) return generalErrIndexOutOfRange;
    PairListPair pair{};
    QelError e = messages.GetPair(index, &pair);
    if (e == kQelOk && out) *out = reinterpret_cast<DDeleteMessageBase*>(pair.value);
    return e;
}

QelError DDeleteQueue::ReceiveMessage(uint32_t key, IMessage* message) {
    if (!message) return generalErrInvalidParameter;
    if (!DeleteQueueIsDeleteMessage(message)) return DMessageQueue::ReceiveMessage(key, message);
    auto* incoming = static_cast<DDeleteMessageBase*>(message);
    for (uint32_t i = 0; i < messages.count; ++i) {
        PairListPair pair{};
        QelError e = messages.GetPair(i, &pair);
        if (e != kQelOk) return e;
        auto* queued = reinterpret_cast<DDeleteMessageBase*>(pair.value);
        if (queued->story != incoming->story) continue;
        if (queued->GetType() == 5) {
            const uint32_t value =
                incoming->GetType() == 5 ? static_cast<DDeleteTxbxMessage*>(incoming)->FirstValue() : 0;
            // A lost id would leave the text box's text behind with no anchor.
            if (static_cast<DDeleteTxbxMessage*>(queued)->AppendValue(value) != kQelOk) return wpdmErrMemoryError;
            return kQelOk;
        }
        if (incoming->GetType() == 5) break; // no range to merge with: kept apart
        auto* range = static_cast<DDeleteMessage*>(queued);
        auto* added = static_cast<DDeleteMessage*>(incoming);
        auto* headers = queued->GetType() == 6 ? static_cast<DDeleteHeaderMessage*>(queued) : nullptr;
        // Header ranges end before their closing mark: the section just before ends one short of the start.
        const bool before = added->endCp == range->startCp || (headers && added->endCp + 1 == range->startCp);
        if (before) {
            range->startCp = added->startCp;
            if (headers) {
                --headers->sectionIndex;
                ++headers->sectionCount;
            }
        } else {
            range->endCp = added->endCp;
            if (headers) ++headers->sectionCount;
        }
        return kQelOk;
    }
    return DMessageQueue::ReceiveMessage(key, message);
}

QelError PostDeleteMessage(ListenerMap* map, DDeleteMessageBase* message) {
    QelError e = map ? ListenerMapNotify(map, kDeleteChannel, message) : kQelOk;
    message->Release();
    return e;
}

}  // namespace scribon
