// The binary Office formats' RC4 password keys: a password of up to 27 characters gives the key of
// the one hand-padded MD5 block the format describes; longer ones are hashed whole; a verifier made
// for a key checks against it and no other; block keys differ per block.
#include "foundation/crypto/Md5.h"
#include "foundation/crypto/OfficeRc4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The format's own derivation: the password in one 64-byte block padded by hand.
OfficeRc4Key OfficeRc4OneBlockKey(const std::u16string& password, const uint8_t salt[16]) {
    uint8_t block[64] = {};
    for (size_t i = 0; i < password.size(); ++i) {
        block[2 * i] = uint8_t(password[i]);
        block[2 * i + 1] = uint8_t(password[i] >> 8);
    }
    block[2 * password.size()] = 0x80;
    block[56] = uint8_t(password.size() * 16);
    block[57] = uint8_t(password.size() * 16 >> 8);
    Md5Context md5;
    Md5Init(&md5);
    Md5Transform(md5.state, block);
    Md5StoreDigest(&md5);
    uint8_t h0[16];
    memcpy(h0, md5.digest, 16);
    Md5Init(&md5);
    for (int i = 0; i < 16; ++i) {
        Md5Update(&md5, h0, 5);
        Md5Update(&md5, salt, 16);
    }
    Md5Finish(&md5);
    OfficeRc4Key key;
    memcpy(key.base, md5.digest, 5);
    return key;
}

} // namespace

TEST(OfficeRc4, PasswordsUpTo27CharactersGiveTheOneBlockKeyAndLongerOnesStillWork) {
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::u16string passwords[] = {u"", u"password", u"VelvetSweatshop", u"\u00e9t\u00e9 \u4E2D",
                                        std::u16string(27, u'x')};
    for (const std::u16string& p : passwords) {
        OfficeRc4Key key;
        OfficeRc4DeriveKey(p.data(), p.size(), salt, &key);
        const OfficeRc4Key expected = OfficeRc4OneBlockKey(p, salt);
        EXPECT_EQ(memcmp(key.base, expected.base, 5), 0) << p.size();
    }
    // 28 and 40 characters: distinct keys, each verifying only itself.
    OfficeRc4Key a, b;
    const std::u16string p28(28, u'x'), p40 = std::u16string(28, u'x') + u"twelve chars";
    OfficeRc4DeriveKey(p28.data(), p28.size(), salt, &a);
    OfficeRc4DeriveKey(p40.data(), p40.size(), salt, &b);
    EXPECT_NE(memcmp(a.base, b.base, 5), 0);
    const uint8_t verifier[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    uint8_t encrypted[16], hash[16];
    OfficeRc4MakeVerifier(&a, verifier, encrypted, hash);
    EXPECT_TRUE(OfficeRc4CheckVerifier(&a, encrypted, hash));
    EXPECT_FALSE(OfficeRc4CheckVerifier(&b, encrypted, hash));
}

// Keys worked out independently (MD5 of the UTF-16LE password, then of 16 times its first five bytes
// and the salt), so a fault both derivations of this file share still shows.
TEST(OfficeRc4, KnownKeys) {
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const struct {
        std::u16string password;
        uint8_t key[5];
    } cases[] = {
        {u"password", {0x39, 0xED, 0xE3, 0x3A, 0x94}},
        {u"VelvetSweatshop", {0x91, 0x1B, 0xCD, 0xB5, 0x7E}},
        {std::u16string(28, u'x') + u"twelve chars", {0x14, 0xD8, 0x9B, 0xE1, 0xCC}},
    };
    for (const auto& c : cases) {
        OfficeRc4Key key;
        OfficeRc4DeriveKey(c.password.data(), c.password.size(), salt, &key);
        EXPECT_EQ(memcmp(key.base, c.key, 5), 0) << c.password.size();
    }
}

TEST(OfficeRc4, EachBlockHasItsOwnKey) {
    const uint8_t salt[16] = {};
    OfficeRc4Key key;
    OfficeRc4DeriveKey(u"pw", 2, salt, &key);
    Rc4State s0, s1, again;
    OfficeRc4KeyBlock(&key, 0, &s0);
    OfficeRc4KeyBlock(&key, 1, &s1);
    OfficeRc4KeyBlock(&key, 0, &again);
    EXPECT_NE(memcmp(s0.s, s1.s, 256), 0);
    EXPECT_EQ(memcmp(s0.s, again.s, 256), 0);
}
