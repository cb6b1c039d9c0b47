// The least of the foundation's messaging that the viewer needs while the foundation's own message
// types are not in the tree: a reference-counted message with a kind word, and a listener. The
// shape follows the foundation's (kind, count, AddRef, Release) so that the switch is mechanical.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class DFoxitMessageBase {
public:
    DFoxitMessageBase() = default;
    DFoxitMessageBase(const DFoxitMessageBase&) = delete;
    DFoxitMessageBase& operator=(const DFoxitMessageBase&) = delete;

    uint32_t GetType() const { return type; }
    void AddRef() { ++refCount; }
    // Destroys the message when the last reference goes.
    void Release() {
        if (--refCount <= 0) delete this;
    }

    uint32_t type = 0;
    int32_t refCount = 0;

protected:
    virtual ~DFoxitMessageBase() = default;
};

class IFoxitListener {
public:
    // 0 when handled; the message stays the sender's (a listener that keeps it adds a reference).
    [[nodiscard]] virtual QelError ReceiveMessage(uint32_t key, DFoxitMessageBase* message) = 0;

protected:
    ~IFoxitListener() = default;
};
