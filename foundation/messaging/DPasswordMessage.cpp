// The password request message: its buffers are created once and freed with it.
#include "foundation/messaging/DPasswordMessage.h"

#include "foundation/text/VString.h"

#include <new>

DPasswordMessage::DPasswordMessage() : DMessage(kPasswordMessageKind) {}

// Only missing buffers are allocated, so a call after a failed one keeps what was already
// obtained, and a repeated call leaves both strings with their text.
QelError DPasswordMessage::InitBuffers() {
    if (!password) password = new (std::nothrow) VString;
    if (!fileName) fileName = new (std::nothrow) VString;
    if (!answered) answered = new (std::nothrow) uint8_t(0);
    if (!cancelled) cancelled = new (std::nothrow) uint8_t(0);
    if (!password || !fileName || !answered || !cancelled) return generalErrMemoryError;
    *answered = 0;
    *cancelled = 0;
    return kQelOk;
}

void DPasswordMessage::WipePassword() {
    if (!password) return;
    if (password->text) {
        // Writing through volatile keeps the compiler from dropping the zeroing as dead stores
        // ahead of Clear.
        volatile char* bytes = password->text;
        for (uint32_t i = 0; i < password->byteLength; ++i) bytes[i] = 0;
    }
    password->Clear();
}

DPasswordMessage::~DPasswordMessage() {
    // Must come before password is deleted; returns at once if InitBuffers never ran.
    WipePassword();
    delete password;
    delete fileName;
    delete answered;
    delete cancelled;
}
