// DMessage: the shared type accessor and reference counting of every message class.
#include "foundation/messaging/DMessage.h"

uint32_t DMessage::GetType() const {
    return ReturnSecondWord(this);
}

void DMessage::AddRef() {
    ++refCount;
}

void DMessage::Release() {
    if (--refCount <= 0)
        delete this;
}
