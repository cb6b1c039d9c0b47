// The message of a password request: the document's owner asks its listener for a password, and the
// listener (a dialog) answers in the message itself. Shared by the word model and the PDF viewer.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/messaging/DMessage.h"

#include <cstdint>

class VString;

constexpr uint32_t kPasswordMessageKind = 0;

class DPasswordMessage : public DMessage {
public:
    // Kind 0, reference count 1, no buffers yet.
    DPasswordMessage();

    // Creates the two strings and the two bytes (cleared); generalErrMemoryError when any is missing.
    [[nodiscard]] QelError InitBuffers();
    // Overwrites the answer's bytes and empties it, so no password outlives its use in memory.
    void WipePassword();

    VString* password = nullptr;  // the answer, filled by the listener (code page 1252 in the viewer)
    uint8_t* answered = nullptr;  // 1 when the user confirmed a password
    uint8_t* cancelled = nullptr; // 1 when the user cancelled
    uint32_t retry = 0;           // 1 once a password has been refused
    VString* fileName = nullptr;  // the document file's name

protected:
    ~DPasswordMessage() override;
};
