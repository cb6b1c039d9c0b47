// The notices of a change, posted on channel 2003: a change starts (type 10), ends (type 11), or the
// journals were flushed (type 9). The data messenger turns them into calls on every data object.
#pragma once

#include "foundation/messaging/DMessage.h"
#include "foundation/messaging/MessageChannels.h"

namespace scribon {

class DStartChangeNotifyMessage : public DMessage {
public:
    DStartChangeNotifyMessage() : DMessage(kMessageStartChangeNotify) {}
};

class DEndChangeNotifyMessage : public DMessage {
public:
    DEndChangeNotifyMessage() : DMessage(kMessageEndChangeNotify) {}
};

class DFlushNotifyMessage : public DMessage {
public:
    DFlushNotifyMessage() : DMessage(kMessageFlushNotify) {}
};

}  // namespace scribon
