// RC4 as published: the key schedule and the key stream XORed over the data.
#include "foundation/crypto/Rc4.h"

// The state carries all progress: the key schedule must succeed once before any data is ciphered,
// and each cipher call resumes from the stored indices and writes them back.
QelError Rc4Init(const uint8_t* key, uint32_t keyLength, Rc4State* state) {
    if (!key || !state || keyLength == 0 || keyLength > 256)
        return generalErrInvalidParameter;
    for (int n = 0; n < 256; n++)
        state->s[n] = uint8_t(n);
    uint8_t j = 0;
    uint32_t k = 0;
    for (int n = 0; n < 256; n++) {
        uint8_t sn = state->s[n];
        j = uint8_t(j + sn + key[k]);
        state->s[n] = state->s[j];
        state->s[j] = sn;
        // Wraps without a division: a 5-byte key is read at 0 to 4, then from 0 again.
        if (++k == keyLength)
            k = 0;
    }
    state->i = 0;
    state->j = 0;
    return kQelOk;
}

void Rc4Crypt(uint8_t* buffer, size_t length, Rc4State* state) {
    uint8_t* s = state->s;
    uint8_t i = state->i;
    uint8_t j = state->j;
    for (size_t n = 0; n < length; n++) {
        i = uint8_t(i + 1);
        uint8_t si = s[i];
        j = uint8_t(j + si);
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        // The sum wraps at 256: 200 + 100 picks s[44].
        buffer[n] ^= s[uint8_t(si + sj)];
    }
    state->i = i;
    state->j = j;
}
