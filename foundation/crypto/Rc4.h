// The RC4 stream cipher over a caller-owned state, as the binary Office formats' encryption uses it
// (keys derived with MD5, data encrypted or decrypted in place).
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstddef>
#include <cstdint>

struct Rc4State {
    uint8_t s[256]; // the permutation
    uint8_t i;
    uint8_t j;
};

// The key schedule. A key of 1 to 256 bytes; an empty, longer or missing key, or a null state, gives
// generalErrInvalidParameter and leaves the state untouched.
[[nodiscard]] QelError Rc4Init(const uint8_t* key, uint32_t keyLength, Rc4State* state);

// Encrypts or decrypts length bytes in place, continuing the key stream from the state, so consecutive
// calls form one stream. Any length; buffer may be null only when length is 0.
void Rc4Crypt(uint8_t* buffer, size_t length, Rc4State* state);
