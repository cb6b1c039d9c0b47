// The two notices a buffered stream window sends under key 2002 when it moves the rest of its stream:
// the size notice (the region holding position changed length by delta) and the shift notice (every
// offset greater than position moved by delta).
#pragma once

#include "foundation/messaging/DMessage.h"

#include <cstdint>

class IQelShiftStream;

namespace scribon {

constexpr uint32_t kStreamNoticeKey = 2002;
constexpr uint32_t kShiftNotifyType = 7;
constexpr uint32_t kSizeNotifyType = 8;

class DStreamNotifyMessage : public DMessage {
public:
    explicit DStreamNotifyMessage(uint32_t messageType) : DMessage(messageType) {}

    uint32_t position = 0;
    int32_t delta = 0;
    IQelShiftStream* stream = nullptr; // borrowed
    uint32_t streamId = kQelUnknown;
};

class DSizeNotifyMessage : public DStreamNotifyMessage {
public:
    DSizeNotifyMessage() : DStreamNotifyMessage(kSizeNotifyType) {}
};

class DShiftNotifyMessage : public DStreamNotifyMessage {
public:
    DShiftNotifyMessage() : DStreamNotifyMessage(kShiftNotifyType) {}
};

}  // namespace scribon
