// MD5 per RFC 1321, with its reference implementation's context layout.
#include "foundation/crypto/Md5.h"

#include <cstring>

namespace {

// n must lie in 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Assembling the word from bytes gives the same result on any host byte order and needs no
// alignment of p.
inline uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void WriteLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

// Must run before the first Md5Update of each message: the zero bit length also marks the block
// buffer as empty, and the state gets the standard's starting words.
void Md5Init(Md5Context* c) {
    c->bitLength[0] = c->bitLength[1] = 0;
    c->state[0] = 0x67452301;
    c->state[1] = 0xEFCDAB89;
    c->state[2] = 0x98BADCFE;
    c->state[3] = 0x10325476;
    std::memset(c->block, 0, sizeof(c->block));
    std::memset(c->digest, 0, sizeof(c->digest));
}

// Works on the chaining words alone and does not count the block in any bitLength, so a caller
// that uses it directly must keep track of the length itself.
void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int n = 0; n < 16; n++)
        x[n] = ReadLE32(block + 4 * n);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

// Only the first argument is overwritten. The calls rotate the argument order (a, d, c, b) instead
// of moving values between variables. k picks the message word, s the rotation and t the additive
// constant; sums wrap modulo 2^32.
#define MD5_STEP(f, a, b, c, d, k, s, t) a = b + Rotl(a + f(b, c, d) + x[k] + t, s)
// Bitwise choice: where x has a 1 the result takes y, elsewhere z. G does the same with z as the
// selector.
#define F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define H(x, y, z) ((x) ^ (y) ^ (z))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))
    // The first round takes the message words in order, 0 to 15.
    MD5_STEP(F, a, b, c, d, 0, 7, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, 1, 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, 2, 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, 3, 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, 4, 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, 5, 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, 6, 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, 7, 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, 8, 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, 9, 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, 10, 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, 11, 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, 12, 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, 13, 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, 14, 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, 15, 22, 0x49b40821);

    // Second round: the word index starts at 1 and advances by 5 modulo 16, so 1, 6, 11, 0, 5 and
    // so on.
    MD5_STEP(G, a, b, c, d, 1, 5, 0xf61e2562);
    MD5_STEP(G, d, a, b, c, 6, 9, 0xc040b340);
    MD5_STEP(G, c, d, a, b, 11, 14, 0x265e5a51);
    MD5_STEP(G, b, c, d, a, 0, 20, 0xe9b6c7aa);
    MD5_STEP(G, a, b, c, d, 5, 5, 0xd62f105d);
    MD5_STEP(G, d, a, b, c, 10, 9, 0x02441453);
    MD5_STEP(G, c, d, a, b, 15, 14, 0xd8a1e681);
    MD5_STEP(G, b, c, d, a, 4, 20, 0xe7d3fbc8);
    MD5_STEP(G, a, b, c, d, 9, 5, 0x21e1cde6);
    MD5_STEP(G, d, a, b, c, 14, 9, 0xc33707d6);
    MD5_STEP(G, c, d, a, b, 3, 14, 0xf4d50d87);
    MD5_STEP(G, b, c, d, a, 8, 20, 0x455a14ed);
    MD5_STEP(G, a, b, c, d, 13, 5, 0xa9e3e905);
    MD5_STEP(G, d, a, b, c, 2, 9, 0xfcefa3f8);
    MD5_STEP(G, c, d, a, b, 7, 14, 0x676f02d9);
    MD5_STEP(G, b, c, d, a, 12, 20, 0x8d2a4c8a);

    // Third round: the index starts at 5 and advances by 3 modulo 16, so 5, 8, 11, 14, 1.
    MD5_STEP(H, a, b, c, d, 5, 4, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, 8, 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, 11, 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, 14, 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, 1, 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, 4, 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, 7, 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, 10, 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, 13, 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, 0, 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, 3, 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, 6, 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, 9, 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, 12, 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, 15, 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, 2, 23, 0xc4ac5665);

    // Fourth round: the index starts at 0 and advances by 7 modulo 16, so 0, 7, 14, 5, 12.
    MD5_STEP(I, a, b, c, d, 0, 6, 0xf4292244);
    MD5_STEP(I, d, a, b, c, 7, 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, 14, 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, 5, 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, 12, 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, 3, 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, 10, 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, 1, 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, 8, 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, 15, 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, 6, 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, 13, 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, 4, 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, 11, 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, 2, 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, 9, 21, 0xeb86d391);
#undef MD5_STEP
#undef F
#undef G
#undef H
#undef I

    // The result is added to the incoming words, not stored over them, which chains each block to
    // those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5Update(Md5Context* c, const uint8_t* data, size_t length) {
    if (length == 0)
        return;
    // The buffer has no fill counter of its own; the fill comes from the bit length and must be
    // read before that is advanced. After 100 bytes the low word is 800, 800 >> 3 is 100, and 100
    // & 63 is 36.
    uint32_t used = (c->bitLength[0] >> 3) & 63;
    // Joining both words carries an overflow of the low word into the high one.
    uint64_t bits = (uint64_t(c->bitLength[1]) << 32 | c->bitLength[0]) + uint64_t(length) * 8;
    c->bitLength[0] = uint32_t(bits);
    c->bitLength[1] = uint32_t(bits >> 32);

    size_t n = 0;
    if (used) {
        size_t take = 64 - used;
        if (take > length)
            take = length;
        std::memcpy(c->block + used, data, take);
        n = take;
        // The block is still incomplete, so the bytes stay buffered and nothing is transformed.
        if (used + take < 64)
            return;
        Md5Transform(c->state, c->block);
    }
    // Whole blocks are read straight from data without passing through the buffer.
    for (; n + 64 <= length; n += 64)
        Md5Transform(c->state, data + n);
    // Any earlier buffered bytes have been used up, so the rest goes to the start of the block.
    // With 36 buffered and 100 new bytes, 28 complete the first block, 64 form the second and 8
    // are kept.
    if (n < length)
        std::memcpy(c->block, data + n, length - n);
}

// Leaves the state as it is, so more blocks can follow. Bytes still waiting in the block are not
// part of the result.
void Md5StoreDigest(Md5Context* c) {
    for (int n = 0; n < 4; n++)
        WriteLE32(c->digest + 4 * n, c->state[n]);
}

void Md5Finish(Md5Context* c) {
    uint8_t length[8];
    // The length must be saved before padding, because Md5Update counts the padding bytes too.
    WriteLE32(length, c->bitLength[0]);
    WriteLE32(length + 4, c->bitLength[1]);
    static const uint8_t kPadding[64] = {0x80};
    uint32_t used = (c->bitLength[0] >> 3) & 63;
    // Fills up to byte 56 of a block, leaving 8 for the length. 55 used bytes need 1 byte of
    // padding; 56 need 64, which runs into a further block. The result is 1 to 64, so it never
    // exceeds kPadding and always includes the 0x80.
    uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    Md5Update(c, kPadding, padLength);
    // These 8 bytes complete the block, so the last transform runs here, before the digest is
    // stored.
    Md5Update(c, length, 8);
    Md5StoreDigest(c);
}
