// Password keys of the binary Office formats' RC4 encryption (the 128-bit RC4 header of version
// 1.1, used by .xls and .doc): the key derived from a password and a salt, the key of each
// 1,024-byte block, and the verifier that tells a right password from a wrong one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/crypto/Rc4.h"

// What stays of a password once its key is derived: the first five bytes of the salted digest.
struct OfficeRc4Key {
    uint8_t base[5];
};

// Derives the key from the password's UTF-16 code units (any length) and the 16-byte salt.
void OfficeRc4DeriveKey(const char16_t* password, size_t length, const uint8_t salt[16], OfficeRc4Key* key);
// Keys the RC4 state for block number `block` (the stream's position divided by 1,024).
void OfficeRc4KeyBlock(const OfficeRc4Key* key, uint32_t block, Rc4State* state);
// True when the encrypted verifier and its encrypted digest (16 bytes each) match the key.
bool OfficeRc4CheckVerifier(const OfficeRc4Key* key, const uint8_t verifier[16], const uint8_t verifierHash[16]);
// Encrypts a (random) verifier and its digest under the key, for a new encryption header.
void OfficeRc4MakeVerifier(const OfficeRc4Key* key, const uint8_t verifier[16], uint8_t encryptedVerifier[16],
                           uint8_t encryptedVerifierHash[16]);
