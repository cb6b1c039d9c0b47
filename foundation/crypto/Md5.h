// The MD5 message digest (RFC 1321) over a caller-owned context. Md5StoreDigest takes the digest of the
// blocks passed so far without padding, for callers that build their own padded blocks (the binary
// Office formats' key derivation); Md5Finish is the standard finish with padding and length.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t bitLength[2]; // message length in bits: low word, high word
    uint32_t state[4];     // chaining words A, B, C, D
    uint8_t block[64];     // input not yet transformed
    uint8_t digest[16];
};

void Md5Init(Md5Context* context);
// Adds length bytes of data; every completed 64-byte block is transformed.
void Md5Update(Md5Context* context, const uint8_t* data, size_t length);
// The compression function: chaining words updated with one block of sixteen little-endian words.
void Md5Transform(uint32_t state[4], const uint8_t block[64]);
// Copies A, B, C, D little-endian into the digest; no padding, no length.
void Md5StoreDigest(Md5Context* context);
// The standard finish: pads, appends the bit length and stores the digest.
void Md5Finish(Md5Context* context);
