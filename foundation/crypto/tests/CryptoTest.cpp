// RC4 and MD5 against published vectors and against python's cryptography and hashlib, with the data
// split at random across calls.
#include "foundation/crypto/Md5.h"
#include "foundation/crypto/Rc4.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

namespace {

// Checks the cipher and the digest in two ways: against fixed vectors, and against Python run on
// the same random input. Bytes travel as hex in both directions, so the expected and actual values
// are compared as strings. The random generators have fixed seeds, which makes a failing split
// repeat on the next run. The Python comparisons skip themselves when the helper gives no output.
std::string Hex(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::vector<uint8_t> Unhex(const std::string& h) {
    std::vector<uint8_t> v;
    // Takes whole pairs only, so a trailing odd digit is dropped: "abc" gives the single byte AB.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        v.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return v;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Runs python3 with a script on an input file and gives its standard output; empty when python3 or the
// module is missing.
std::string RunPython(const std::string& script, const std::string& input) {
    // Probes the interpreter and both modules first, so that a machine without them yields an
    // empty result and a skipped test instead of a failure.
    if (std::system("/usr/bin/python3 -c 'import cryptography, hashlib' >/dev/null 2>&1") != 0)
        return "";
    std::string in = ScratchDir() + "/py-in.txt";
    std::string code = ScratchDir() + "/py-script.py";
    if (!WriteHostFile(in, input) || !WriteHostFile(code, script))
        return "";
    FILE* p = popen(("/usr/bin/python3 " + code + " " + in).c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buf[4096];
    size_t n;
    // Read by count, not by line: a 70,000-byte message comes back as 140,000 hex digits, far more
    // than one buffer.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Encrypts in pieces of random sizes (zero-length calls included).
void CryptInRandomPieces(std::vector<uint8_t>& data, Rc4State* state, std::mt19937& rng) {
    size_t at = 0;
    while (at < data.size()) {
        // About one draw in three may reach 39,999 bytes and the others stay below 600, so both
        // long runs and short splits occur. A zero draw leaves the position alone and the loop
        // draws again.
        size_t n = std::min<size_t>(data.size() - at, rng() % 3 == 0 ? rng() % 40000 : rng() % 600);
        Rc4Crypt(data.data() + at, n, state);
        at += n;
    }
}

// Key and stream are hex text; stream holds the 16 key stream bytes expected from offset on.
struct Rc4Vector {
    const char* key;
    uint32_t offset;
    const char* stream;
};

const Rc4Vector kRc4Vectors[] = {
#include "foundation/crypto/tests/data/Rc4Vectors.inc"
};

TEST(Rc4, PublishedKeyStreams) {
    std::mt19937 rng(7);
    for (const Rc4Vector& v : kRc4Vectors) {
        SCOPED_TRACE(std::string(v.key) + " @" + std::to_string(v.offset));
        std::vector<uint8_t> key = Unhex(v.key);
        Rc4State state;
        ASSERT_EQ(Rc4Init(key.data(), uint32_t(key.size()), &state), kQelOk);
        // A null buffer of length 0 must not move the stream; if it did, the comparison below
        // would fail.
        Rc4Crypt(nullptr, 0, &state);
        // Zeros XORed with the key stream give the key stream itself. The bytes before the offset
        // have to be ciphered too, since RC4 cannot jump ahead.
        std::vector<uint8_t> data(v.offset + 16, 0);
        CryptInRandomPieces(data, &state, rng);
        EXPECT_EQ(Hex(data.data() + v.offset, 16), v.stream);
    }
}

TEST(Rc4, TextVectorsAndOddKeyLengths) {
    struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& c : cases) {
        Rc4State state;
        ASSERT_EQ(Rc4Init(reinterpret_cast<const uint8_t*>(c.key), uint32_t(strlen(c.key)), &state), kQelOk);
        std::vector<uint8_t> data(c.plain, c.plain + strlen(c.plain));
        // Splits after 8 bytes where there are more: "Plaintext" goes as 8 + 1, while "pedia" goes
        // in one call.
        Rc4Crypt(data.data(), 8 < data.size() ? 8 : data.size(), &state);
        if (data.size() > 8)
            Rc4Crypt(data.data() + 8, data.size() - 8, &state);
        EXPECT_EQ(Hex(data.data(), data.size()), c.cipher);
    }
}

// A 256-byte key that repeats a 16-byte key schedules exactly like the short key.
TEST(Rc4, LongestKeyMatchesRepeatedShortKey) {
    std::mt19937 rng(3);
    std::vector<uint8_t> shortKey = RandomBytes(rng, 16), longKey;
    // 16 copies of 16 bytes fill the 256-byte limit exactly, and the key index meets the same byte
    // at every step of both schedules.
    for (int i = 0; i < 16; i++)
        longKey.insert(longKey.end(), shortKey.begin(), shortKey.end());
    Rc4State a, b;
    ASSERT_EQ(Rc4Init(shortKey.data(), 16, &a), kQelOk);
    ASSERT_EQ(Rc4Init(longKey.data(), 256, &b), kQelOk);
    std::vector<uint8_t> x(1000, 0), y(1000, 0);
    Rc4Crypt(x.data(), x.size(), &a);
    Rc4Crypt(y.data(), y.size(), &b);
    EXPECT_EQ(x, y);
}

TEST(Rc4, RefusesBadKeys) {
    // One byte over the limit, so the refused length still describes a real array.
    uint8_t key[257] = {1};
    Rc4State state;
    // A known pattern in the state lets the last check see whether a refused call wrote to the
    // index.
    std::memset(&state, 0xAA, sizeof state);
    EXPECT_EQ(Rc4Init(key, 0, &state), generalErrInvalidParameter);
    EXPECT_EQ(Rc4Init(key, 257, &state), generalErrInvalidParameter);
    EXPECT_EQ(Rc4Init(nullptr, 5, &state), generalErrInvalidParameter);
    EXPECT_EQ(Rc4Init(key, 5, nullptr), generalErrInvalidParameter);
    EXPECT_EQ(state.i, 0xAA); // untouched
}

// Long data (past 32 KB and 64 KB in one call) against python's ARC4.
TEST(Rc4, MatchesPythonArc4) {
    std::mt19937 rng(99);
    const size_t keyLengths[] = {5, 7, 8, 10, 16, 20, 24, 32};
    std::vector<std::vector<uint8_t>> keys, plains;
    std::string input;
    for (size_t i = 0; i < 8; i++) {
        keys.push_back(RandomBytes(rng, keyLengths[i]));
        // The first two messages have 70,000 and 70,013 bytes, the others fewer than 3,000.
        plains.push_back(RandomBytes(rng, i < 2 ? 70000 + i * 13 : rng() % 3000));
        input += Hex(keys.back().data(), keys.back().size()) + " " +
                 Hex(plains.back().data(), plains.back().size()) + "\n";
    }
    std::string out = RunPython(R"(import sys, warnings
warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
for line in open(sys.argv[1]):
    k, d = line.split()
    e = Cipher(algorithms.ARC4(bytes.fromhex(k)), mode=None).encryptor()
    print(e.update(bytes.fromhex(d)).hex())
)",
                                input);
    if (out.empty())
        GTEST_SKIP() << "python3-cryptography not available";
    std::istringstream lines(out);
    for (size_t i = 0; i < keys.size(); i++) {
        std::string expected;
        // The script prints one line per input line in the same order, so line i belongs to key i.
        std::getline(lines, expected);
        Rc4State state;
        ASSERT_EQ(Rc4Init(keys[i].data(), uint32_t(keys[i].size()), &state), kQelOk);
        std::vector<uint8_t> data = plains[i];
        if (i == 0)
            Rc4Crypt(data.data(), data.size(), &state); // one call over 64 KB
        else
            CryptInRandomPieces(data, &state, rng);
        EXPECT_EQ(Hex(data.data(), data.size()), expected) << "key " << i;
    }
}

// Without a generator the data goes in as one piece; with one, in pieces of 0 to 149 bytes that
// start and end anywhere within MD5's 64-byte blocks. Empty data skips the loop, so the digest
// comes from start and finish alone.
std::string Md5Hex(const uint8_t* data, size_t n, std::mt19937* rng = nullptr) {
    Md5Context c;
    Md5Init(&c);
    size_t at = 0;
    while (at < n) {
        size_t piece = rng ? std::min<size_t>(n - at, (*rng)() % 150) : n - at;
        Md5Update(&c, data + at, piece);
        at += piece;
    }
    Md5Finish(&c);
    return Hex(c.digest, 16);
}

TEST(Md5, PublishedVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    std::mt19937 rng(1);
    for (const auto& [text, digest] : cases) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
        EXPECT_EQ(Md5Hex(p, strlen(text)), digest) << text;
        // The generator is shared by all cases, so each text is cut differently.
        EXPECT_EQ(Md5Hex(p, strlen(text), &rng), digest) << text;
    }
}

// The digest store adds no padding: the caller's own padded block gives the standard digest, the bare
// message does not.
TEST(Md5, StoreDigestAddsNoPadding) {
    // The padded block of the empty message: the 0x80 marker, then zeros, which also serve as its
    // bit length of 0.
    uint8_t block[64] = {0x80};
    Md5Context c;
    Md5Init(&c);
    Md5Update(&c, block, 64);
    Md5StoreDigest(&c);
    EXPECT_EQ(Hex(c.digest, 16), "d41d8cd98f00b204e9800998ecf8427e");

    Md5Init(&c);
    Md5StoreDigest(&c);
    EXPECT_NE(Hex(c.digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Hex(c.digest, 16), "0123456789abcdeffedcba9876543210"); // the initial chaining words
}

TEST(Md5, MatchesHashlib) {
    std::mt19937 rng(5);
    std::vector<std::vector<uint8_t>> messages;
    std::string input;
    // Every length from 0 to 139 occurs once, which covers 55 and 56, where the padding spills
    // into a second block, and the block edges at 64 and 128. The other 60 lengths are random,
    // below 20,000.
    for (size_t n = 0; n < 200; n++)
        messages.push_back(RandomBytes(rng, n < 140 ? n : rng() % 20000));
    // An empty message is written as "-", which the script turns back into no bytes.
    for (const auto& m : messages)
        input += (m.empty() ? std::string("-") : Hex(m.data(), m.size())) + "\n";
    std::string out = RunPython(R"(import sys, hashlib
for line in open(sys.argv[1]):
    d = line.strip()
    print(hashlib.md5(b"" if d == "-" else bytes.fromhex(d)).hexdigest())
)",
                                input);
    if (out.empty())
        GTEST_SKIP() << "python3 not available";
    std::istringstream lines(out);
    for (const auto& m : messages) {
        std::string expected;
        std::getline(lines, expected);
        EXPECT_EQ(Md5Hex(m.data(), m.size(), &rng), expected) << m.size();
    }
}

} // namespace
