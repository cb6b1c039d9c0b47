// Messages and listeners: a sender makes a reference-counted message, posts it on a numbered channel of
// a listener map, and every listener registered for that channel receives it at once.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/RecordAccessors.h"

#include <cstdint>

// A message. Reference counted on the program's one thread: whoever keeps it past the call that handed
// it over takes its own reference.
class IMessage {
public:
    virtual uint32_t GetType() const = 0;
    virtual void AddRef() = 0;
    // Destroys the message when the count drops to 0 or below.
    virtual void Release() = 0;
    virtual ~IMessage() = default;
};

// The base of every message class. Each class sets `type` and a count of 1 in its own constructor;
// subclasses that own memory free it in their destructor.
class DMessage : public IMessage {
public:
    DMessage() = default;
    // A plain message of a type, with a count of 1 (the sender's reference).
    explicit DMessage(uint32_t messageType) : type(messageType), refCount(1) {}

    uint32_t GetType() const override;
    void AddRef() override;
    void Release() override;
    ~DMessage() override = default;

    uint32_t type = 0;
    int32_t refCount = 0;
};

template <> struct SecondWordOf<DMessage> { static constexpr auto member = &DMessage::type; };

// Receives the messages of the channels it is registered for.
class IListener {
public:
    // 0 when handled or accepted; any other code stops the post and reaches the sender.
    [[nodiscard]] virtual QelError ReceiveMessage(uint32_t key, IMessage* message) = 0;
    virtual ~IListener() = default;
};
