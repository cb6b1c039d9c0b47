// DMessageQueue: messages kept in arrival order, each with the queue's own reference.
#include "foundation/messaging/DMessageQueue.h"

QelError DMessageQueue::ReceiveMessage(uint32_t key, IMessage* message) {
    if (!message)
        return generalErrInvalidParameter;
    // The reference is taken only once the message is stored, so a failed append costs nothing.
    if (QelError e = messages.Append(key, reinterpret_cast<uintptr_t>(message)))
        return e;
    message->AddRef();
    return kQelOk;
}

QelError DMessageQueue::PopMessage(uint32_t* keyOut, IMessage** messageOut) {
    if (!messageOut)
        return generalErrInvalidParameter;
    if (messages.count == 0)
        return generalErrIndexOutOfRange;
    PairListPair pair;
    if (QelError e = messages.GetPair(0, &pair))
        return e;
    if (QelError e = messages.RemoveAt(0))
        return e;
    *messageOut = reinterpret_cast<IMessage*>(pair.value);
    if (keyOut)
        *keyOut = uint32_t(pair.key);
    return kQelOk;
}

void DMessageQueue::ReleaseAll() {
    IMessage* message = nullptr;
    while (messages.count > 0 && PopMessage(nullptr, &message) == kQelOk)
        message->Release();
}

DMessageQueue::~DMessageQueue() {
    ReleaseAll();
    messages.Clear();
}
