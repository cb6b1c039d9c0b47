// Password keys of the binary Office formats' RC4 encryption. The password is hashed as a whole:
// up to 27 characters that is the one padded block the format describes, and a longer password
// gets the same standard digest instead of being cut.
#include "foundation/crypto/OfficeRc4.h"

#include <cstring>

#include "foundation/crypto/Md5.h"

// Turns a password into RC4 states in two steps: password and salt become a five-byte base key,
// and base key plus block number become the state that ciphers one block. Making and checking a
// verifier both use block 0 and run verifier and digest through one 32-byte pass, so each undoes
// the other byte for byte. Password, salt and key must be valid pointers, since nothing here tests
// them.
void OfficeRc4DeriveKey(const char16_t* password, size_t length, const uint8_t salt[16], OfficeRc4Key* key) {
    Md5Context md5;
    Md5Init(&md5);
    for (size_t i = 0; i < length; ++i) {
        // Low byte first whatever the host's byte order: U+4E2D is hashed as 2D 4E.
        const uint8_t unit[2] = {uint8_t(password[i]), uint8_t(password[i] >> 8)};
        Md5Update(&md5, unit, 2);
    }
    Md5Finish(&md5);
    uint8_t h0[16];
    memcpy(h0, md5.digest, 16);
    Md5Init(&md5);
    // Sixteen rounds of 5 + 16 bytes make one 336-byte message.
    for (int i = 0; i < 16; ++i) {
        Md5Update(&md5, h0, 5);
        Md5Update(&md5, salt, 16);
    }
    Md5Finish(&md5);
    memcpy(key->base, md5.digest, 5);
    memset(&md5, 0, sizeof(md5));
    memset(h0, 0, sizeof(h0));
}

void OfficeRc4KeyBlock(const OfficeRc4Key* key, uint32_t block, Rc4State* state) {
    Md5Context md5;
    Md5Init(&md5);
    // Little-endian: block 258 becomes 02 01 00 00.
    const uint8_t number[4] = {uint8_t(block), uint8_t(block >> 8), uint8_t(block >> 16), uint8_t(block >> 24)};
    Md5Update(&md5, key->base, 5);
    Md5Update(&md5, number, 4);
    Md5Finish(&md5);
    (void)Rc4Init(md5.digest, 16, state);
    memset(&md5, 0, sizeof(md5));
}

bool OfficeRc4CheckVerifier(const OfficeRc4Key* key, const uint8_t verifier[16], const uint8_t verifierHash[16]) {
    uint8_t plain[32];
    memcpy(plain, verifier, 16);
    memcpy(plain + 16, verifierHash, 16);
    Rc4State state;
    OfficeRc4KeyBlock(key, 0, &state);
    // One call over both halves, because the digest is ciphered with key stream bytes 16 to 31; a
    // fresh state for it would decrypt to noise.
    Rc4Crypt(plain, 32, &state);
    Md5Context md5;
    Md5Init(&md5);
    Md5Update(&md5, plain, 16);
    Md5Finish(&md5);
    uint8_t differ = 0;
    for (int i = 0; i < 16; ++i) differ |= uint8_t(md5.digest[i] ^ plain[16 + i]);
    memset(plain, 0, sizeof(plain));
    memset(&state, 0, sizeof(state));
    return differ == 0;
}

void OfficeRc4MakeVerifier(const OfficeRc4Key* key, const uint8_t verifier[16], uint8_t encryptedVerifier[16],
                           uint8_t encryptedVerifierHash[16]) {
    Md5Context md5;
    Md5Init(&md5);
    Md5Update(&md5, verifier, 16);
    Md5Finish(&md5);
    uint8_t plain[32];
    memcpy(plain, verifier, 16);
    memcpy(plain + 16, md5.digest, 16);
    Rc4State state;
    OfficeRc4KeyBlock(key, 0, &state);
    Rc4Crypt(plain, 32, &state);
    memcpy(encryptedVerifier, plain, 16);
    memcpy(encryptedVerifierHash, plain + 16, 16);
    memset(plain, 0, sizeof(plain));
    memset(&state, 0, sizeof(state));
}
