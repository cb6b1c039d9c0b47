// The sprm engine against hand-made lists: operand lengths (also of damaged lists), list edits, merges
// with order-dependent sprms, every table operation on a small row, huge PAPX placement, new table rows
// and cells, and the conversion of format descriptors with their clamps.
#include "word/doc/sprm/SprmEngine.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/sprm/tests/SprmTestProvider.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace scribon {

namespace {

// One list for GetSprmLength. When error is not kQelOk, total is a filler 0 that the loop doesn't
// compare.
struct LengthCase {
    const char* name;
    std::string sprm;
    QelError error;
    // Size of the whole sprm: the 2 opcode bytes, any count bytes and the operand.
    uint32_t total;
};

TEST(SprmEngineTest, OperandLengths) {
    // A count byte of 255 does not give the length; it has to be worked out from the tab counts
    // inside. Here 2 deletions take 2 * 4 = 8 bytes and 1 addition takes 2 + 1 = 3, so with the
    // opcode, the 255 and the two counts the total is 2 + 1 + 1 + 8 + 1 + 3 = 16.
    const std::string tabs255 = SprmU16(0xC615) + SprmBytes({255, 2, 1, 0, 2, 0, 3, 0, 4, 0, 1, 9, 0, 1});
    // The count word of 0xD608 is one more than the number of bytes after it. A count of 70 is
    // followed by 69 bytes, which gives 2 + 2 + 69 = 73. 0xD606 is counted the same way: 3 means 2
    // bytes follow.
    const std::string def70 = SprmU16(0xD608) + SprmU16(70) + std::string(69, '\0');
    const LengthCase cases[] = {
        {"byte operand", SprmU16(0x2403) + SprmBytes({1}), kQelOk, 3},
        {"word operand", SprmU16(0x4600) + SprmU16(3), kQelOk, 4},
        {"0x6A09 has a long", SprmU16(0x6A09) + SprmU32(0x00410002), kQelOk, 6},
        {"spra 7 three bytes", SprmU16(0xF617) + SprmBytes({1, 2, 3}), kQelOk, 5},
        {"tabs with 255", tabs255, kQelOk, 16},
        {"tabs counted", SprmU16(0xC615) + SprmBytes({3, 0, 0, 0}), kQelOk, 6},
        {"row definition count 70", def70, kQelOk, 73},
        {"0xD606 counted by a word", SprmU16(0xD606) + SprmU16(3) + SprmBytes({1, 2}), kQelOk, 6},
        {"counted sprm", SprmU16(0xD609) + SprmBytes({4, 1, 2, 3, 4}), kQelOk, 7},
        {"row definition past the list", SprmU16(0xD608) + SprmU16(70) + std::string(20, '\0'),
         wordErrNotWordDocument, 0},
        {"tab deletions past the list", SprmU16(0xC615) + SprmBytes({255, 200, 0}), wordErrNotWordDocument, 0},
        {"tab additions past the list", SprmU16(0xC615) + SprmBytes({255, 0, 5, 1, 2}), wordErrNotWordDocument, 0},
        {"long cut short", SprmU16(0x6A09) + SprmBytes({1, 2, 3}), wordErrNotWordDocument, 0},
        {"count byte missing", SprmU16(0xD609), wordErrNotWordDocument, 0},
        {"count past the list", SprmU16(0xD609) + SprmBytes({9, 1}), wordErrNotWordDocument, 0},
    };
    for (const LengthCase& c : cases) {
        uint32_t total = 0;
        // The limit passed is the exact size of the list, so an operand that claims even one byte
        // more must be refused. In the tab case with 200 deletions, 800 bytes are claimed and only
        // the addition count's worth of data is there.
        EXPECT_EQ(GetSprmLength(SprmData(c.sprm), uint32_t(c.sprm.size()), &total), c.error) << c.name;
        if (c.error == kQelOk) {
            EXPECT_EQ(total, c.total) << c.name;
        }
    }
    // 0xD608 is 1101 0110 0000 1000 in binary. The low 9 bits give ispmd 8, bit 9 is fSpec 1, bits
    // 10 to 12 give sgc 5 and the top three bits give spra 6. A fixedSize of 0 marks an operand
    // whose length must be read from the list, as for spra 6.
    const SprmOpcodeFields f = DecodeSprm(0xD608);
    EXPECT_EQ(f.ispmd, 8u);
    EXPECT_EQ(f.fSpec, 1u);
    EXPECT_EQ(f.sgc, 5u);
    EXPECT_EQ(f.spra, 6u);
    EXPECT_EQ(f.fixedSize, 0u);
    EXPECT_EQ(DecodeSprm(0x6A09).fixedSize, 4u);
}

TEST(SprmEngineTest, FindSetAndRemove) {
    // A PAPX: istd 0x4600 (which must not be read as an opcode), then bold twice and a size.
    std::string list = SprmU16(0x4600) + SprmU16(0x0835) + SprmBytes({1}) + SprmU16(0x4A43) + SprmU16(24) +
                       SprmU16(0x0835) + SprmBytes({0});
    // The fill byte 0xAA shows up any write at the far end of the buffer; buf[63] is checked for
    // it after the refused insert.
    std::vector<uint8_t> buf(64, 0xAA);
    memcpy(buf.data(), list.data(), list.size());
    uint32_t length = uint32_t(list.size());
    uint32_t pos = 0, opLen = 0;
    // The true argument says that the list starts with an istd, so the scan begins at byte 2. A
    // missing opcode is no error: the call returns kQelOk and pos holds kSprmNotFound, so callers
    // must test both.
    ASSERT_EQ(FindSprm(0x4600, buf.data(), length, true, &pos, &opLen), kQelOk);
    EXPECT_EQ(pos, kSprmNotFound);
    // Without the istd flag the same two bytes are taken as an opcode, and the match is at 0.
    ASSERT_EQ(FindSprm(0x4600, buf.data(), length, false, &pos, &opLen), kQelOk);
    EXPECT_EQ(pos, 0u);
    ASSERT_EQ(FindSprm(0x4A43, buf.data(), length, true, &pos, &opLen), kQelOk);
    // Positions count from the start of the buffer, istd included: 2 for the istd and 3 for the
    // first bold make 5. opLen covers the operand only, without the opcode.
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(opLen, 2u);

    // Only the first bold is replaced; a longer operand moves the rest.
    const uint8_t on = 0x81;
    // The new operand is as long as the old one, so nothing moves and the length stays 12. The
    // second bold, at 9, keeps its 0.
    ASSERT_EQ(SetSprm(0x0835, &on, 1, buf.data(), &length, 64, true), kQelOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), length),
              SprmU16(0x4600) + SprmU16(0x0835) + SprmBytes({0x81}) + SprmU16(0x4A43) + SprmU16(24) +
                  SprmU16(0x0835) + SprmBytes({0}));
    // For a counted sprm the caller passes the count byte as part of the operand: 4 and four bytes
    // make an operand length of 5.
    const std::string shd = SprmBytes({4, 1, 2, 3, 4});
    ASSERT_EQ(SetSprm(0xD609, SprmData(shd), 5, buf.data(), &length, 64, true), kQelOk);
    // 0xD609 was not in the list, so SetSprm adds it: 2 opcode bytes and 5 operand bytes, 12 + 7 =
    // 19.
    EXPECT_EQ(length, list.size() + 7);
    const std::string shd2 = SprmBytes({6, 1, 2, 3, 4, 5, 6});
    ASSERT_EQ(SetSprm(0xD609, SprmData(shd2), 7, buf.data(), &length, 64, true), kQelOk);
    // Replacing the 5-byte operand with one of 7 grows the list by 2 only, to 21; a second copy
    // would have added 9.
    EXPECT_EQ(length, list.size() + 9);
    ASSERT_EQ(FindSprm(0xD609, buf.data(), length, true, &pos, &opLen), kQelOk);
    EXPECT_EQ(opLen, 7u);
    // No room: the list is left as it was.
    const std::string before(reinterpret_cast<char*>(buf.data()), length);
    // 0x3B is 59, the right count for the 59 bytes after it, so the operand is well formed and
    // only the room can fail: 21 + 2 + 60 = 83 is more than the capacity of 64.
    const std::string big(60, '\x3B');
    EXPECT_EQ(SetSprm(0xD61A, SprmData(big), 60, buf.data(), &length, 64, true), generalErrInvalidParameter);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), length), before);
    EXPECT_EQ(buf[63], 0xAA);

    // The last argument chooses between the first occurrence (false) and all of them (true). The
    // list has two bolds, so the two calls can be told apart.
    ASSERT_EQ(RemoveSprm(0x0835, buf.data(), &length, true, false), kQelOk);
    ASSERT_EQ(FindSprm(0x0835, buf.data(), length, true, &pos, &opLen), kQelOk);
    EXPECT_EQ(buf[pos + 2], 0); // the second one is now the first
    ASSERT_EQ(RemoveSprm(0x0835, buf.data(), &length, true, true), kQelOk);
    ASSERT_EQ(FindSprm(0x0835, buf.data(), length, true, &pos, &opLen), kQelOk);
    EXPECT_EQ(pos, kSprmNotFound);
    // What is left is the istd, the size sprm (4) and 0xD609 with its 7-byte operand (9), 15 bytes
    // in all.
    EXPECT_EQ(length, 2u + 4u + 9u);

    // A list whose last sprm runs past its end is refused by every scan.
    std::string bad = SprmU16(0x0835) + SprmBytes({1}) + SprmU16(0xD608) + SprmU16(40);
    uint32_t badLength = uint32_t(bad.size());
    // 0x2403 is not in the list, so the scan can't stop early at a match and has to reach the
    // 0xD608, which claims 39 bytes after its count word and has none.
    EXPECT_EQ(FindSprm(0x2403, SprmData(bad), badLength, false, &pos, &opLen), wordErrNotWordDocument);
    EXPECT_EQ(SetSprm(0x2403, &on, 1, reinterpret_cast<uint8_t*>(bad.data()), &badLength, 64, false),
              wordErrNotWordDocument);
}

TEST(SprmEngineTest, StyleListAndTableLookups) {
    // Offsets used below: istd 0, 0x2416 at 2, 0x460B at 5, 0x260A at 9, 0x4600 at 12, 0x6649 at
    // 16, 0x244B at 22 and the second 0x460B at 25.
    const std::string papx = SprmU16(7) + SprmU16(0x2416) + SprmBytes({1}) + SprmU16(0x460B) + SprmU16(2) +
                             SprmU16(0x260A) + SprmBytes({3}) + SprmU16(0x4600) + SprmU16(4) + SprmU16(0x6649) +
                             SprmU32(2) + SprmU16(0x244B) + SprmBytes({1}) + SprmU16(0x460B) + SprmU16(1);
    uint32_t pos = 0;
    ASSERT_EQ(FindStyleSprmPosition(SprmData(papx), uint32_t(papx.size()), &pos), kQelOk);
    EXPECT_EQ(pos, 12u);
    const std::string noStyle = SprmU16(7) + SprmU16(0x2416) + SprmBytes({1});
    ASSERT_EQ(FindStyleSprmPosition(SprmData(noStyle), uint32_t(noStyle.size()), &pos), kQelOk);
    // With no 0x4600 in the list the answer is 2, the first place after the istd, and not
    // kSprmNotFound.
    EXPECT_EQ(pos, 2u);

    const std::string chpx = SprmU16(0x4A30) + SprmU16(12) + SprmU16(0x4A30) + SprmU16(14);
    // The search is by operand value, not only by opcode: the first 0x4A30 holds 12, so the match
    // for 14 is the second one at byte 4.
    ASSERT_EQ(FindCharacterStyleSprm(SprmData(chpx), uint32_t(chpx.size()), 14, &pos), kQelOk);
    EXPECT_EQ(pos, 4u);
    ASSERT_EQ(FindCharacterStyleSprm(SprmData(chpx), uint32_t(chpx.size()), 13, &pos), kQelOk);
    // A value that no 0x4A30 holds gives position 0 with kQelOk, which is also where the first
    // sprm starts.
    EXPECT_EQ(pos, 0u);

    SprmTestProvider provider;
    // Both outputs start at 9, a value that no case expects, so an output left unwritten fails the
    // test.
    uint16_t ilfo = 9;
    uint8_t ilvl = 9;
    ASSERT_EQ(ReadListReference(&provider, SprmData(papx), uint32_t(papx.size()), true, &ilfo, &ilvl), kQelOk);
    EXPECT_EQ(ilfo, 1); // the last one
    EXPECT_EQ(ilvl, 3);
    // 2047 and 4 both come back as "no list", and the level is reset along with ilfo even though
    // the list stores level 2.
    for (uint16_t none : {uint16_t(2047), uint16_t(4)}) {
        const std::string l = SprmU16(0x260A) + SprmBytes({2}) + SprmU16(0x460B) + SprmU16(none);
        ASSERT_EQ(ReadListReference(&provider, SprmData(l), uint32_t(l.size()), false, &ilfo, &ilvl), kQelOk);
        EXPECT_EQ(ilfo, 0) << none;
        EXPECT_EQ(ilvl, 0) << none;
    }

    uint8_t out[32];
    uint32_t outLength = 0;
    // ExtractTableSprms takes a plain grpprl, so the istd is cut off first.
    const std::string grpprl = papx.substr(2);
    // With false the table sprms are copied unchanged and in order, and the paragraph sprms
    // between them (0x460B, 0x260A, 0x4600) are left out.
    ASSERT_EQ(ExtractTableSprms(SprmData(grpprl), uint32_t(grpprl.size()), false, out, &outLength, 32), kQelOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLength),
              SprmU16(0x2416) + SprmBytes({1}) + SprmU16(0x6649) + SprmU32(2) + SprmU16(0x244B) + SprmBytes({1}));
    // With true the result is for one table level less: 0x6649 goes from 2 to 1, and 0x244B is
    // dropped.
    ASSERT_EQ(ExtractTableSprms(SprmData(grpprl), uint32_t(grpprl.size()), true, out, &outLength, 32), kQelOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outLength),
              SprmU16(0x2416) + SprmBytes({1}) + SprmU16(0x6649) + SprmU32(1));
    // The result needs 3 + 6 = 9 bytes. A capacity of 5 holds the first sprm but not the second,
    // so the check has to come before each copy and not only at the start.
    EXPECT_EQ(ExtractTableSprms(SprmData(grpprl), uint32_t(grpprl.size()), true, out, &outLength, 5),
              generalErrInvalidParameter);
}

// Builds the string from an explicit length, because the lists hold zero bytes that would end a C
// string early.
std::string Str(const uint8_t* p, uint32_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(SprmEngineTest, MergeAndOverlayKeepOrderDependentSprms) {
    const std::string bold1 = SprmU16(0x0835) + SprmBytes({1});
    const std::string size20 = SprmU16(0x4A43) + SprmU16(20);
    const std::string size30 = SprmU16(0x4A43) + SprmU16(30);
    const std::string nest100 = SprmU16(0x4610) + SprmU16(100);
    const std::string nest50 = SprmU16(0x4610) + SprmU16(50);
    const std::string hl = SprmU16(0x2A0C) + SprmBytes({7});
    const std::string before20 = SprmU16(0x245B) + SprmBytes({1});
    // Base and additions for MergeGrpprl, with the opcodes to drop from the base as well. expected
    // is compared only when the merge succeeds.
    struct MergeCase {
        const char* name;
        std::string base, additions;
        std::vector<uint16_t> removals;
        QelError error;
        std::string expected;
    };
    // A merge drops from the base each sprm whose opcode is in the additions or in the removals,
    // then puts the additions at the end, so a replaced sprm changes its place: bold, size 20,
    // highlight plus size 30 gives bold, highlight, size 30. 0x4610 is the exception: its effect
    // adds to what came before, so the base copy must stay, and 100 and 50 both appear in order. A
    // single byte left over can't hold an opcode and is dropped, but an operand that runs past its
    // list is an error.
    const MergeCase cases[] = {
        {"additions replace", bold1 + size20 + hl, size30, {}, kQelOk, bold1 + hl + size30},
        {"removal list", bold1 + hl + before20, size30, {0x2A0C, 0x245B}, kQelOk, bold1 + size30},
        {"order-dependent additions add up", nest100 + size20, nest50 + size30, {}, kQelOk,
         nest100 + nest50 + size30},
        {"every copy of an opcode goes", size20 + bold1 + size20, size30, {}, kQelOk, bold1 + size30},
        {"stray byte dropped", bold1 + SprmBytes({9}), size30, {}, kQelOk, bold1 + size30},
        {"huge PAPX refused", SprmU16(0x6646) + SprmU32(100), size30, {}, wpdmErrHugePapxInMerge, ""},
        {"damaged additions", bold1, SprmU16(0xD608) + SprmU16(9), {}, wordErrNotWordDocument, ""},
    };
    for (const MergeCase& c : cases) {
        uint8_t out[64];
        uint32_t outLength = 0;
        const QelError e = MergeGrpprl(SprmData(c.base), uint32_t(c.base.size()), SprmData(c.additions),
                                       uint32_t(c.additions.size()), out, &outLength, 64, c.removals.data(),
                                       uint32_t(c.removals.size()));
        EXPECT_EQ(e, c.error) << c.name;
        if (e == kQelOk) {
            EXPECT_EQ(Str(out, outLength), c.expected) << c.name;
        }
    }
    // The merged list would take 7 + 3 = 10 bytes, 2 more than the buffer. The removal list may be
    // null when its count is 0.
    uint8_t small[8];
    uint32_t smallLength = 0;
    EXPECT_EQ(MergeGrpprl(SprmData(bold1 + size20), 7, SprmData(hl), 3, small, &smallLength, 8, nullptr, 0),
              generalErrInvalidParameter);

    // Overlay: first occurrence replaced, new ones appended, order-dependent additions left out.
    const std::string base = size20 + bold1 + size20;
    const std::string additions = size30 + nest50 + hl;
    uint8_t out[64];
    uint32_t outLength = 0;
    ASSERT_EQ(OverlayGrpprl(uint32_t(base.size()), SprmData(base), uint32_t(additions.size()), SprmData(additions),
                            &outLength, out, 64),
              kQelOk);
    // Unlike the merge, the overlay keeps the places of the base: size 30 stands where the first
    // size 20 was, and the trailing size 20 survives. nest50 is missing because a repeated overlay
    // of an additive sprm would count it again. The result is 4 + 3 + 4 + 3 = 14 bytes.
    EXPECT_EQ(Str(out, outLength), size30 + bold1 + size20 + hl);
}

// A row of 3 cells at 0, 1000, 2000, 3000 with 2 TCs (flags 0x0100 and 0x0200), a shading word array of
// 3 and a 0xD612 of the given entries.
std::string TableRowPapx(uint32_t d612Entries = 0) {
    // The count word is 2 * 3 + 4 + 40 = 50, one more than the 49 bytes after it: the cell count
    // (1), four boundaries (8) and two TCs of 20 bytes (40). The third cell has no TC on purpose,
    // so that operations on it must create one.
    std::string def = SprmU16(2 * 3 + 4 + 40) + SprmBytes({3}) + SprmU16(0) + SprmU16(1000) + SprmU16(2000) +
                      SprmU16(3000);
    def += SprmU16(0x0100) + std::string(18, '\0');
    def += SprmU16(0x0200) + std::string(18, '\0');
    // With the istd, the 0x2416 sprm and the header of the definition in front, the first TC
    // starts at byte 18 and the second at 38. ClearVerticalMergeStartsFollowsOneLevel writes to
    // these two offsets, so a change to this layout must be made there too.
    std::string papx = SprmU16(0) + SprmU16(0x2416) + SprmBytes({1}) + SprmU16(0xD608) + def;
    papx += SprmU16(0xD609) + SprmBytes({6}) + SprmU16(11) + SprmU16(22) + SprmU16(33);
    if (d612Entries) {
        // Each entry is 10 bytes (two colours and a pattern word) and the count is one byte, so at
        // most 25 entries can be asked for.
        papx += SprmU16(0xD612) + SprmBytes({int(10 * d612Entries)});
        for (uint32_t i = 0; i < d612Entries; ++i) papx += SprmU32(i) + SprmU32(0x100 + i) + SprmU16(i);
    }
    return papx;
}

// A row taken apart into values that a test can compare. flags, words1 and borders have one
// element for each TC stored, which can be fewer than the cells in bounds.
struct DecodedRow {
    std::vector<int> bounds;
    std::vector<uint16_t> flags;  // first word of each TC
    std::vector<uint16_t> words1; // second word
    std::vector<std::vector<uint16_t>> borders; // the 8 border words of each TC
    // Read as signed words, one for each two bytes of the operand.
    std::vector<int> shading;     // 0xD609 entries
    uint32_t d612 = 0;
    std::vector<uint32_t> topColors;
};

// Reads the row out of a PAPX that starts with an istd; a caller that holds a bare grpprl has to
// put two bytes in front first. A row without a 0xD608 gives an empty result.
DecodedRow DecodeRow(const uint8_t* papx, uint32_t length) {
    DecodedRow r;
    uint32_t pos = 0, opLen = 0;
    EXPECT_EQ(FindSprm(0xD608, papx, length, true, &pos, &opLen), kQelOk);
    if (pos == kSprmNotFound) return r;
    const uint8_t* op = papx + pos + 2;
    const uint32_t c = ReadU16LE(op), itcMac = op[2];
    // FindSprm counts the count word in the operand: 2 bytes for it and c - 1 after it make c + 1.
    EXPECT_EQ(opLen, c + 1);
    // The cast to a signed word matters for rows that start left of the margin, such as -108.
    // There is one more boundary than there are cells.
    for (uint32_t i = 0; i <= itcMac; ++i) r.bounds.push_back(int16_t(ReadU16LE(op + 3 + 2 * i)));
    // The TCs fill what the cell count and boundaries leave. For the base row (50 - 6 - 3) / 20 =
    // 41 / 20 = 2; the odd byte goes away in the division.
    const uint32_t tcs = (c - 2 * itcMac - 3) / 20;
    for (uint32_t t = 0; t < tcs; ++t) {
        // Skips the count word and the cell count (3 bytes) and the itcMac + 1 boundaries.
        const uint8_t* tc = op + 3 + 2 * (itcMac + 1) + 20 * t;
        r.flags.push_back(ReadU16LE(tc));
        r.words1.push_back(ReadU16LE(tc + 2));
        std::vector<uint16_t> b;
        // Each border takes two words, and the pairs follow the order of the mask bits: pair 0 is
        // top, 1 left, 2 bottom and 3 right.
        for (int i = 0; i < 8; ++i) b.push_back(ReadU16LE(tc + 4 + 2 * i));
        r.borders.push_back(b);
    }
    EXPECT_EQ(FindSprm(0xD609, papx, length, true, &pos, &opLen), kQelOk);
    if (pos != kSprmNotFound)
        for (uint32_t i = 0; i < papx[pos + 2] / 2u; ++i) r.shading.push_back(int16_t(ReadU16LE(papx + pos + 3 + 2 * i)));
    EXPECT_EQ(FindSprm(0xD612, papx, length, true, &pos, &opLen), kQelOk);
    if (pos != kSprmNotFound) r.d612 = papx[pos + 2] / 10u;
    EXPECT_EQ(FindSprm(0xD61A, papx, length, true, &pos, &opLen), kQelOk);
    if (pos != kSprmNotFound)
        for (uint32_t i = 0; i < papx[pos + 2] / 4u; ++i) r.topColors.push_back(ReadU32LE(papx + pos + 3 + 4 * i));
    return r;
}

TEST(SprmEngineTest, TableOperations) {
    // One operand list applied to the row of TableRowPapx, with the boundaries, first TC words and
    // 0xD609 entries expected after it.
    struct OpCase {
        const char* name;
        std::string additions;
        std::vector<int> bounds;
        std::vector<uint16_t> flags;
        std::vector<int> shading;
    };
    // Ranges are a first cell and a limit that is not included. Inserting 2 cells of 500 at cell 1
    // adds 1500 and 2000 and moves the later boundaries by 2 * 500. Setting cells 0 and 1 to 300
    // keeps the last cell's width: 600 + 1000 = 1600. A merge sets bit 0 on the first cell and bit
    // 1 on the others; a split clears both. Unit 3 goes in from bit 9, 3 << 9 = 0x0600, without
    // touching the boundaries. Vertical merge uses bits 5 and 6: value 1 gives 0x0020 and 3 gives
    // 0x0060.
    const OpCase cases[] = {
        {"insert 2 cells after boundary 1", SprmU16(0x7621) + SprmBytes({1, 2}) + SprmU16(500),
         {0, 1000, 1500, 2000, 3000, 4000}, {0x0100, 0, 0, 0x0200}, {11, 0, 0, 22, 33}},
        {"insert at the end", SprmU16(0x7621) + SprmBytes({3, 1}) + SprmU16(700), {0, 1000, 2000, 3000, 3700},
         {0x0100, 0x0200}, {11, 22, 33}},
        {"delete cells 0 and 1", SprmU16(0x5622) + SprmBytes({0, 2}), {0, 1000}, {}, {33}},
        {"delete the middle cell", SprmU16(0x5622) + SprmBytes({1, 2}), {0, 1000, 2000}, {0x0100}, {11, 33}},
        {"widths of cells 0 to 2", SprmU16(0x7623) + SprmBytes({0, 2}) + SprmU16(300), {0, 300, 600, 1600},
         {0x0100, 0x0200}, {11, 22, 33}},
        {"merge makes every TC", SprmU16(0x5624) + SprmBytes({0, 3}), {0, 1000, 2000, 3000},
         {0x0101, 0x0202, 0x0002}, {11, 22, 33}},
        {"split", SprmU16(0x5624) + SprmBytes({0, 2}) + SprmU16(0x5625) + SprmBytes({0, 3}), {0, 1000, 2000, 3000},
         {0x0100, 0x0200, 0}, {11, 22, 33}},
        {"cell widths with unit", SprmU16(0xD635) + SprmBytes({5, 1, 3, 3}) + SprmU16(1440), {0, 1000, 2000, 3000},
         {0x0100, 0x0600, 0x0600}, {11, 22, 33}},
        {"vertical merge values", SprmU16(0xD62B) + SprmBytes({2, 0, 3}) + SprmU16(0xD62B) + SprmBytes({2, 1, 1}) +
                                      SprmU16(0xD62B) + SprmBytes({2, 2, 3}) + SprmU16(0xD62B) + SprmBytes({2, 2, 2}),
         {0, 1000, 2000, 3000}, {0x0160, 0x0220, 0x0060}, {11, 22, 33}},
        {"vertical merge cleared", SprmU16(0xD62B) + SprmBytes({2, 0, 3}) + SprmU16(0xD62B) + SprmBytes({2, 0, 0}),
         {0, 1000, 2000, 3000}, {0x0100, 0x0200, 0}, {11, 22, 33}},
        {"shading words", SprmU16(0x7627) + SprmBytes({1, 5}) + SprmU16(77), {0, 1000, 2000, 3000},
         {0x0100, 0x0200}, {11, 77, 77}},
        {"limit clipped to the cells", SprmU16(0x7627) + SprmBytes({2, 60}) + SprmU16(5), {0, 1000, 2000, 3000},
         {0x0100, 0x0200}, {11, 22, 5}},
        {"other table sprms dropped", SprmU16(0x9407) + SprmU16(400), {0, 1000, 2000, 3000}, {0x0100, 0x0200},
         {11, 22, 33}},
        {"empty ranges change nothing", SprmU16(0x5622) + SprmBytes({2, 2}) + SprmU16(0x7621) + SprmBytes({9, 1}) +
                                            SprmU16(100),
         {0, 1000, 2000, 3000}, {0x0100, 0x0200}, {11, 22, 33}},
    };
    const std::string base = TableRowPapx();
    for (const OpCase& c : cases) {
        uint8_t out[2048];
        uint32_t outLength = 0;
        ASSERT_EQ(ApplyTableOperations(uint32_t(base.size()), SprmData(base), uint32_t(c.additions.size()),
                                       SprmData(c.additions), &outLength, out, sizeof out),
                  kQelOk)
            << c.name;
        const DecodedRow row = DecodeRow(out, outLength);
        EXPECT_EQ(row.bounds, c.bounds) << c.name;
        EXPECT_EQ(row.flags, c.flags) << c.name;
        EXPECT_EQ(row.shading, c.shading) << c.name;
        uint32_t pos = 0, opLen = 0;
        // Checked for each case, though one alone adds 0x9407: table sprms that are not operations
        // on cells must not reach the result.
        EXPECT_EQ(FindSprm(0x9407, out, outLength, true, &pos, &opLen), kQelOk);
        EXPECT_EQ(pos, kSprmNotFound) << c.name;
        EXPECT_EQ(Str(out, 5), base.substr(0, 5)) << c.name; // istd and the in-table sprm stay
    }
}

TEST(SprmEngineTest, TableBordersAndCellArrays) {
    const std::string base = TableRowPapx(21);
    uint8_t out[2048];
    uint32_t outLength = 0;
    // Inserting 2 cells would take 0xD612 past 22 entries: it is left alone; the others grow.
    const std::string insert = SprmU16(0x7621) + SprmBytes({0, 2}) + SprmU16(100);
    ASSERT_EQ(ApplyTableOperations(uint32_t(base.size()), SprmData(base), uint32_t(insert.size()), SprmData(insert),
                                   &outLength, out, sizeof out),
              kQelOk);
    DecodedRow row = DecodeRow(out, outLength);
    // 21 + 2 = 23 entries would be over 22, so the array is kept whole and not cut short or partly
    // filled.
    EXPECT_EQ(row.d612, 21u);
    // The new cells come before cell 0 and get 0, so the old values move up by two and the operand
    // grows from 6 to 10 bytes.
    EXPECT_EQ(row.shading, (std::vector<int>{0, 0, 11, 22, 33}));

    // 0xD620 sets the 4 border bytes of top and right; 0xD62F the line word and spacing of the left border
    // (the colour index byte stays) and the left colour array, and creates the top colour array.
    const std::string borders =
        SprmU16(0xD620) + SprmBytes({7, 0, 2, 0x09}) + SprmU16(0x0304) + SprmU16(0x0506) + SprmU16(0xD62F) +
        SprmBytes({11, 1, 3, 0x03}) + SprmU32(0x00112233) + SprmU16(0x0708) + SprmBytes({0x0A, 0x00});
    // Both sprms are in one list and are applied in order, so cell 1, which lies in both ranges (0
    // to 2 and 1 to 3, limit not included), shows how the second acts on the result of the first.
    ASSERT_EQ(ApplyTableOperations(uint32_t(base.size()), SprmData(base), uint32_t(borders.size()),
                                   SprmData(borders), &outLength, out, sizeof out),
              kQelOk);
    row = DecodeRow(out, outLength);
    ASSERT_EQ(row.borders.size(), 3u);
    // Cell 0 is touched by 0xD620 alone. The mask 0x09 has bits 0 and 3 set, so the two words go
    // into the top pair and the right pair.
    EXPECT_EQ(row.borders[0], (std::vector<uint16_t>{0x0304, 0x0506, 0, 0, 0, 0, 0x0304, 0x0506}));
    // In cell 1 the mask 0x03 (top and left) replaces the first word with 0x0708 and the high byte
    // of the second with 0x0A. The low byte stays: 0x0506 becomes 0x0A06 at the top, and the empty
    // left border becomes 0x0A00. The right border still has the values of 0xD620.
    EXPECT_EQ(row.borders[1], (std::vector<uint16_t>{0x0708, 0x0A06, 0x0708, 0x0A00, 0, 0, 0x0304, 0x0506}));
    // Cell 2 had no TC; one was made of zeros before the borders were written.
    EXPECT_EQ(row.borders[2], (std::vector<uint16_t>{0x0708, 0x0A00, 0x0708, 0x0A00, 0, 0, 0, 0}));
    // The created array covers the whole row. Cell 0 lies outside the range and takes the default
    // 0xFF000000.
    EXPECT_EQ(row.topColors, (std::vector<uint32_t>{0xFF000000, 0x00112233, 0x00112233}));

    // 0xD62D grows 0xD612 to the row's cells with defaults, 0x7621 never past 64 cells.
    const std::string plain = TableRowPapx();
    const std::string shd = SprmU16(0xD62D) + SprmBytes({12, 2, 3}) + std::string(10, '\x44');
    ASSERT_EQ(ApplyTableOperations(uint32_t(plain.size()), SprmData(plain), uint32_t(shd.size()), SprmData(shd),
                                   &outLength, out, sizeof out),
              kQelOk);
    uint32_t pos = 0, opLen = 0;
    ASSERT_EQ(FindSprm(0xD612, out, outLength, true, &pos, &opLen), kQelOk);
    // One count byte and three entries of 10 bytes, although only cell 2 was named in the operand.
    ASSERT_EQ(opLen, 31u);
    // Cell 0 gets the default 0xFF000000 in both colour fields of its entry.
    EXPECT_EQ(ReadU32LE(out + pos + 3), 0xFF000000u);
    EXPECT_EQ(ReadU32LE(out + pos + 7), 0xFF000000u);
    // Cell 2's entry starts 2 * 10 = 20 bytes into the array and holds the bytes given.
    EXPECT_EQ(out[pos + 3 + 20], 0x44);
    const std::string many = SprmU16(0x7621) + SprmBytes({0, 62}) + SprmU16(10);
    // 3 + 62 = 65 cells, one more than a row can have.
    EXPECT_EQ(ApplyTableOperations(uint32_t(plain.size()), SprmData(plain), uint32_t(many.size()), SprmData(many),
                                   &outLength, out, sizeof out),
              wpdmErrTooManyCells);
    // A buffer too small for the grown row is refused.
    const std::string grow = SprmU16(0x7621) + SprmBytes({0, 20}) + SprmU16(10);
    // Each inserted cell adds a boundary (2), a TC (20) and a shading word (2). Twenty of them add
    // 480 bytes to the 67 of the row, far past the 200 allowed here.
    EXPECT_EQ(ApplyTableOperations(uint32_t(plain.size()), SprmData(plain), uint32_t(grow.size()), SprmData(grow),
                                   &outLength, out, 200),
              generalErrInvalidParameter);
    // A row without a definition is left alone.
    const std::string noRow = SprmU16(0) + SprmU16(0x2416) + SprmBytes({1});
    ASSERT_EQ(ApplyTableOperations(uint32_t(noRow.size()), SprmData(noRow), uint32_t(insert.size()),
                                   SprmData(insert), &outLength, out, sizeof out),
              kQelOk);
    EXPECT_EQ(Str(out, outLength), noRow);
}

TEST(SprmEngineTest, StorePapxPlacesHugeListsInTheDataStream) {
    SprmTestProvider provider(true, std::string(7, 'x')); // odd size: the block moves to an even offset
    // The two sides of the limit: 487 bytes, istd included, stay inline, and 488 go to the Data
    // stream.
    for (uint32_t length : {487u, 488u}) {
        const std::string papx = SprmU16(5) + std::string(length - 2, 'q');
        ASSERT_EQ(papx.size(), length);
        uint8_t out[512];
        uint32_t outLength = 0;
        ASSERT_EQ(StorePapx(&provider, true, SprmData(papx), length, out, &outLength, sizeof out), kQelOk);
        if (length == 487) {
            EXPECT_EQ(Str(out, outLength), papx);
            continue;
        }
        // What stays in the PAPX is the istd (2), the opcode 0x6646 (2) and the offset of the
        // block (4).
        ASSERT_EQ(outLength, 8u);
        EXPECT_EQ(ReadU16LE(out), 5);
        EXPECT_EQ(ReadU16LE(out + 2), 0x6646);
        const uint32_t offset = ReadU32LE(out + 4);
        EXPECT_EQ(offset % 2, 0u);
        const std::string data = provider.DataBytes();
        ASSERT_GE(data.size(), offset + length);
        // A block is a length word followed by the grpprl. The istd is not stored there and not
        // counted, so the word is 488 - 2 = 486.
        EXPECT_EQ(ReadU16LE(SprmData(data) + offset), length - 2);
        EXPECT_EQ(data.substr(offset + 2, length - 2), papx.substr(2));
        GrpprlBuffer block;
        // ReadDataBlock must give back the same bytes, which ties the written layout to the one
        // that is read.
        ASSERT_EQ(ReadDataBlock(&provider, offset, &block), kQelOk);
        EXPECT_EQ(Str(block.bytes, block.length), papx.substr(2));
    }
    // Without an istd 2 is added for it, and the Data stream is made when the document has none.
    SprmTestProvider fresh;
    // 486 bytes without an istd reach the limit exactly: 486 + 2 = 488.
    const std::string grpprl(486, '\0');
    uint8_t out[8];
    uint32_t outLength = 0;
    ASSERT_EQ(StorePapx(&fresh, false, SprmData(grpprl), 486, out, &outLength, 8), kQelOk);
    // Only the opcode and the offset; no istd is written when none was passed in.
    EXPECT_EQ(outLength, 6u);
    EXPECT_NE(fresh.data, nullptr);
    SprmTestProvider none;
    // A Data stream that can't be created must fail the store, since the PAPX would otherwise
    // point at nothing.
    none.allowCreate = false;
    EXPECT_EQ(StorePapx(&none, false, SprmData(grpprl), 486, out, &outLength, 8), wordErrMemoryError);
}

TEST(SprmEngineTest, NewTableRowsAndCells) {
    uint8_t out[kSprmRowPapxCapacity];
    uint32_t outLength = 0;
    ASSERT_EQ(BuildTableCellPapx(1, out, &outLength), kQelOk);
    EXPECT_EQ(Str(out, outLength), SprmU16(0) + SprmU16(0x2416) + SprmBytes({1}) + SprmU16(0x6649) + SprmU32(1));
    ASSERT_EQ(BuildTableCellPapx(2, out, &outLength), kQelOk);
    // Depth 2 needs 3 bytes more than the 2 + 3 + 6 = 11 of depth 1.
    EXPECT_EQ(outLength, 14u);

    // Input for BuildTableRowPapx with the cell boundaries it should produce; the number of cells
    // is bounds.size() - 1.
    struct RowCase {
        const char* name;
        uint32_t depth, columns;
        int32_t left, right;
        std::vector<int> bounds;
    };
    // 0x7FFE asks for the default edge. From -108 to 8748 is 8856, so three columns are 2952 wide:
    // -108, 2844, 5796, 8748. For 0 to 600 a column would get 200, which is raised to 236, and the
    // row runs past the right edge asked for: 5, 241, 477, 713. Edges in the wrong order take the
    // same minimum width and also start at 5, not at the left value 1000.
    const RowCase cases[] = {
        {"3 columns, default margins", 1, 3, 0x7FFE, 0x7FFE, {-108, 2844, 5796, 8748}},
        {"narrow columns raised to 236", 1, 3, 0, 600, {5, 241, 477, 713}},
        {"no columns take one", 1, 0, 0x7FFE, 0x7FFE, {-108, 8748}},
        {"right edge before the left", 2, 2, 1000, 500, {5, 241, 477}},
    };
    SprmTestProvider provider;
    for (const RowCase& c : cases) {
        ASSERT_EQ(BuildTableRowPapx(&provider, c.depth, c.columns, c.left, c.right, out, &outLength, sizeof out),
                  kQelOk)
            << c.name;
        const DecodedRow row = DecodeRow(out, outLength);
        EXPECT_EQ(row.bounds, c.bounds) << c.name;
        // A new row has a TC for each cell, unlike the hand-made row of TableRowPapx.
        EXPECT_EQ(row.flags.size(), c.bounds.size() - 1) << c.name;
        uint32_t pos = 0, opLen = 0;
        for (uint16_t op : {0x2416, 0x2417, 0x6649, 0x9602, 0xD605, 0xD634}) {
            EXPECT_EQ(FindSprm(op, out, outLength, true, &pos, &opLen), kQelOk);
            EXPECT_NE(pos, kSprmNotFound) << c.name << " " << op;
        }
        EXPECT_EQ(FindSprm(0x244C, out, outLength, true, &pos, &opLen), kQelOk);
        // 0x244C belongs to nested rows only: it must be there from depth 2 and missing at depth
        // 1.
        EXPECT_EQ(pos == kSprmNotFound, c.depth < 2) << c.name;
        ASSERT_EQ(FindSprm(0xD605, out, outLength, true, &pos, &opLen), kQelOk);
        // The count byte and 24 bytes of border data.
        EXPECT_EQ(opLen, 25u);
        EXPECT_EQ(ReadU16LE(out + pos + 3), 0x0104);
    }
    // 40 columns pass 488 bytes: the row goes to the Data stream.
    ASSERT_EQ(BuildTableRowPapx(&provider, 1, 40, 0x7FFE, 0x7FFE, out, &outLength, sizeof out), kQelOk);
    // The TCs alone take 40 * 20 = 800 bytes, and the result is the same 8-byte reference that
    // StorePapx leaves.
    EXPECT_EQ(outLength, 8u);
    EXPECT_EQ(BuildTableRowPapx(&provider, 1, 65, 0x7FFE, 0x7FFE, out, &outLength, sizeof out), wpdmErrTooManyCells);
}

TEST(SprmEngineTest, RowPropertiesFromTheDataStream) {
    // Data stream: the row's grpprl at 4 (with a 0x646B before its definition), a block at 100 whose
    // 0x6646 points at itself, and a block whose length runs past the stream.
    std::string row = SprmU16(0x646B) + SprmU32(100) + TableRowPapx().substr(2);
    // Put last so that the value byte of this 0xD62B is the last byte of the loaded row, where the
    // checks on copy look for it.
    row += SprmU16(0xD62B) + SprmBytes({2, 1, 3});
    std::string data = std::string(4, '\0') + SprmU16(uint32_t(row.size())) + row;
    // The row block takes 6 + 76 = 82 bytes, so this pads up to 100. A row longer than 94 bytes
    // would be cut off here, and the offsets 4 and 100 used below would no longer hold.
    data.resize(100, '\0');
    const std::string self = SprmU16(0x6646) + SprmU32(100) + SprmU16(0xD62B) + SprmBytes({2, 0, 3});
    data += SprmU16(uint32_t(self.size())) + self;
    const uint32_t badOffset = uint32_t(data.size());
    // The length word says 500 but three bytes follow.
    data += SprmU16(500) + "abc";
    SprmTestProvider provider(true, data);

    GrpprlBuffer grpprl, copy;
    SprmRowLoad load;
    const std::string papx = SprmU16(0) + SprmU16(0x6646) + SprmU32(4);
    // Three cells for a row with two TCs; the third value has no TC to go to.
    const uint16_t cellFlags[3] = {0x0060, 0x0020, 0x0001};
    ASSERT_EQ(LoadRowProperties(&provider, cellFlags, 3, SprmData(papx), uint32_t(papx.size()), &grpprl, &copy,
                                &load),
              kQelOk);
    EXPECT_TRUE(load.huge);
    EXPECT_EQ(load.hugeOffset, 4u);
    EXPECT_TRUE(load.tableProperties);
    EXPECT_EQ(load.tablePropertiesOffset, 100u);
    // The loaded grpprl starts with the first sprm, without an istd, so the checks below put two
    // bytes in front for DecodeRow.
    EXPECT_EQ(Str(grpprl.bytes, grpprl.length), row);
    // The copy's TCs take the cells' flags; the first buffer keeps the stored ones.
    std::string withIstd = SprmU16(0) + Str(copy.bytes, copy.length);
    // The flags word is replaced whole: 0x0100 becomes 0x0060, and the old bit is not kept.
    EXPECT_EQ(DecodeRow(SprmData(withIstd), uint32_t(withIstd.size())).flags, (std::vector<uint16_t>{0x60, 0x20}));
    withIstd = SprmU16(0) + Str(grpprl.bytes, grpprl.length);
    EXPECT_EQ(DecodeRow(SprmData(withIstd), uint32_t(withIstd.size())).flags,
              (std::vector<uint16_t>{0x100, 0x200}));

    // An inline row: read after its istd; no cell records leave the TCs alone.
    const std::string inlinePapx = TableRowPapx();
    ASSERT_EQ(LoadRowProperties(&provider, nullptr, 0, SprmData(inlinePapx), uint32_t(inlinePapx.size()), &grpprl,
                                &copy, &load),
              kQelOk);
    EXPECT_FALSE(load.huge);
    // For an inline row the copy still starts with the istd, while a row loaded from the Data
    // stream has none. Code that reads the copy has to know which of the two it got.
    EXPECT_EQ(Str(copy.bytes, copy.length), inlinePapx);

    ASSERT_EQ(LoadHugeRowProperties(&provider, cellFlags, 3, 4, &grpprl, &copy), kQelOk);
    // The 0xD62B for cell 1 was stored with 3 and follows the cell's flags in the copy: 0x0020 >>
    // 5 = 1.
    EXPECT_EQ(copy.bytes[copy.length - 1], 1); // cell 1 has bit 5 only
    const uint16_t both[3] = {0, 0x60, 0};
    ASSERT_EQ(LoadHugeRowProperties(&provider, both, 3, 4, &grpprl, &copy), kQelOk);
    // With bits 5 and 6 both set, 0x0060 >> 5 = 3.
    EXPECT_EQ(copy.bytes[copy.length - 1], 3);

    // Three ways for a block to be missing: a length that runs past the stream, an offset with one
    // byte left where the length word needs two, and an offset far outside.
    for (uint32_t offset : {badOffset, uint32_t(data.size() - 1), 0x7FFFFFF0u}) {
        const std::string bad = SprmU16(0) + SprmU16(0x6646) + SprmU32(offset);
        EXPECT_EQ(LoadRowProperties(&provider, nullptr, 0, SprmData(bad), uint32_t(bad.size()), &grpprl, &copy, &load),
                  wpdmErrHugePapxMissing)
            << offset;
    }
    SprmTestProvider noData;
    EXPECT_EQ(LoadRowProperties(&noData, nullptr, 0, SprmData(papx), uint32_t(papx.size()), &grpprl, &copy, &load),
              wpdmErrHugePapxMissing);
}

TEST(SprmEngineTest, ClearVerticalMergeStartsFollowsOneLevel) {
    std::string data(100, '\0');
    const std::string self = SprmU16(0x6646) + SprmU32(100) + SprmU16(0xD62B) + SprmBytes({2, 0, 3});
    data += SprmU16(uint32_t(self.size())) + self;
    // The two switches passed to ClearVerticalMergeStarts, with the flag bits expected in TC 0 and
    // the value expected in each 0xD62B.
    struct ClearCase {
        bool keep, first;
        uint16_t startFlags;
        uint8_t merge;
    };
    // With both off nothing changes. keep alone removes the start bit: 0x0060 becomes 0x0020 and
    // value 3 becomes 1, so the cell goes on as a continuation. first clears the merge altogether,
    // whatever keep is.
    const ClearCase cases[] = {{false, false, 0x0060, 3}, {true, false, 0x0020, 1}, {false, true, 0x0000, 0},
                               {true, true, 0x0000, 0}};
    for (const ClearCase& c : cases) {
        // Made anew for each case, because the call can add a block to the Data stream.
        SprmTestProvider provider(true, data);
        std::string papx = TableRowPapx();
        // TC 0 starts a vertical merge, TC 1 continues one.
        papx[18] = 0x60;
        papx[38] = 0x20;
        papx += SprmU16(0x6646) + SprmU32(100);
        // Appended last so that papx.back() is its value byte.
        papx += SprmU16(0xD62B) + SprmBytes({2, 1, 3});
        // The PAPX is edited in place and its length is passed by value, so the call can change
        // operands but not grow the list.
        ASSERT_EQ(ClearVerticalMergeStarts(&provider, uint32_t(papx.size()), reinterpret_cast<uint8_t*>(papx.data()),
                                           true, c.keep, c.first),
                  kQelOk);
        const DecodedRow row = DecodeRow(SprmData(papx), uint32_t(papx.size()));
        ASSERT_EQ(row.flags.size(), 2u);
        EXPECT_EQ(row.flags[0], 0x0100 | c.startFlags) << c.keep << c.first;
        // TC 1 has the continuation bit but no start bit, so none of the cases may change it.
        EXPECT_EQ(row.flags[1], 0x0220) << c.keep << c.first;
        EXPECT_EQ(uint8_t(papx.back()), c.merge) << c.keep << c.first;
        // The block was rewritten into a new one; the self-pointing offset inside it is not followed.
        uint32_t pos = 0, opLen = 0;
        ASSERT_EQ(FindSprm(0x6646, SprmData(papx), uint32_t(papx.size()), true, &pos, &opLen), kQelOk);
        const uint32_t offset = ReadU32LE(SprmData(papx) + pos + 2);
        GrpprlBuffer block;
        ASSERT_EQ(ReadDataBlock(&provider, offset, &block), kQelOk);
        EXPECT_EQ(offset % 2, 0u);
        // With both switches off the content stays the same, so the offset isn't required to
        // change.
        if (c.keep || c.first) {
            EXPECT_NE(offset, 100u);
        }
        // The first sprm of the block is its own 0x6646, whose operand starts at byte 2. It still
        // says 100, which shows that the call goes one level deep and can't loop on a block that
        // points at itself.
        EXPECT_EQ(ReadU32LE(block.bytes + 2), 100u);
        EXPECT_EQ(block.bytes[block.length - 1], c.merge);
    }
    SprmTestProvider provider(true, std::string(10, '\0'));
    // Offset 9 of a 10-byte stream leaves one byte, too few for the length word. The error also
    // shows that 0x646B is followed like 0x6646.
    std::string bad = SprmU16(0) + SprmU16(0x646B) + SprmU32(9);
    EXPECT_EQ(ClearVerticalMergeStarts(&provider, uint32_t(bad.size()), reinterpret_cast<uint8_t*>(bad.data()), true,
                                       true, false),
              wpdmErrHugePapxMissing);
}

TEST(SprmEngineTest, CharFormatToGrpprl) {
    SprmTestProvider provider;
    DCharFormat format;
    format.SetValid(kCharPropSize, true);
    // Below the minimum of 2; the clamped size is written to the sprm and also back into the
    // format.
    format.size = 1;
    format.SetValid(kCharPropFontName, true);
    ASSERT_EQ(format.fontName.SetBytes("Arial", 5, kVStringCp1252), kQelOk);
    format.fontAllScripts = 1;
    format.SetValid(kCharPropBold, true);
    format.bold = 1;
    format.SetValid(kCharPropItalic, true);
    format.italic = 0;
    format.SetValid(kCharPropSubscript, true);
    format.verticalPosition = 2;
    format.SetValid(kCharPropColor, true);
    format.color = 0xFF0000;
    format.SetValid(kCharPropBackground, true);
    // With this value no highlight sprm is written. Its opcode 0x2A0C goes to the removals
    // instead, so that a highlight already in the base can be dropped by a merge.
    format.highlightColor = 0xFFFFFF;
    format.shadingForeground = 0x0000FF;
    format.shadingBackground = 0xFFFF00;
    format.shadingPattern = 1;
    uint8_t out[128];
    uint32_t outLength = 0;
    uint16_t removals[4];
    uint32_t removalCount = 0;
    ASSERT_EQ(CharFormatToGrpprl(&format, &provider, out, &outLength, sizeof out, removals, &removalCount), kQelOk);
    EXPECT_EQ(format.size, 2u);
    // The name was looked up through the provider, and the index found is stored in the format and
    // marked valid.
    EXPECT_EQ(format.fontIndex, 2);
    EXPECT_TRUE(format.IsValid(kCharPropFont));
    // Colours change byte order: 0xFF0000 in the format is written as 0x000000FF. The shading is
    // written twice, first as a word of colour indices and pattern, 2 | 7 << 5 | 1 << 10 = 0x04E2,
    // and then with full colours in 0xCA71, whose count is 4 + 4 + 2 = 10.
    const std::string expected = SprmU16(0x4A43) + SprmU16(2) + SprmU16(0x4A4F) + SprmU16(2) + SprmU16(0x4A51) +
                                 SprmU16(2) + SprmU16(0x286F) + SprmBytes({0}) + SprmU16(0x0835) + SprmBytes({1}) +
                                 SprmU16(0x0836) + SprmBytes({0}) + SprmU16(0x2A48) + SprmBytes({2}) +
                                 SprmU16(0x2A42) + SprmBytes({6}) + SprmU16(0x6870) + SprmU32(0x000000FF) +
                                 SprmU16(0x4866) + SprmU16(2 | 7 << 5 | 1 << 10) + SprmU16(0xCA71) +
                                 SprmBytes({10}) + SprmU32(0x00FF0000) + SprmU32(0x0000FFFF) + SprmU16(1);
    EXPECT_EQ(Str(out, outLength), expected);
    ASSERT_EQ(removalCount, 1u);
    EXPECT_EQ(removals[0], 0x2A0C);

    // A highlight writes its index; an unknown font is reported after the other sprms; sizes clamp high.
    DCharFormat second;
    second.SetValid(kCharPropFontName, true);
    ASSERT_EQ(second.fontName.SetBytes("Nope", 4, kVStringCp1252), kQelOk);
    second.SetValid(kCharPropSize, true);
    second.size = 5000;
    second.SetValid(kCharPropBackground, true);
    second.highlightColor = 0xFFFF00;
    // The error does not mean an empty result: the size and the highlight are in out, and the
    // caller decides whether to use them.
    ASSERT_EQ(CharFormatToGrpprl(&second, &provider, out, &outLength, sizeof out, removals, &removalCount),
              wpdmErrNotFound);
    EXPECT_EQ(second.size, 3276u);
    EXPECT_EQ(Str(out, 4), SprmU16(0x4A43) + SprmU16(3276));
    EXPECT_EQ(Str(out + 4, 3), SprmU16(0x2A0C) + SprmBytes({7}));
    EXPECT_EQ(removalCount, 0u);
    // The full list takes 50 bytes, so a capacity of 10 is passed after the second sprm.
    EXPECT_EQ(CharFormatToGrpprl(&format, &provider, out, &outLength, 10, nullptr, nullptr),
              generalErrInvalidParameter);
}

TEST(SprmEngineTest, ParaFormatToGrpprl) {
    // setup is a plain function pointer, so the lambdas below can't capture anything.
    struct ParaCase {
        const char* name;
        void (*setup)(DParaFormat*);
        std::string expected;
        std::vector<uint16_t> removals;
    };
    // Most properties are written as a pair of sprms with the same value, such as 0x2403 and
    // 0x2461. Indents and spacing are clamped to 31680, and an alignment of 5 writes nothing but
    // is no error. The line spacing sprm holds a value and a multiple flag: exact spacing is
    // stored as a negative value of at least 2, so 1 becomes -2; "at least" keeps 300 positive; a
    // multiple sets the flag to 1.
    const ParaCase cases[] = {
        {"alignment", [](DParaFormat* f) { f->SetValid(kParaPropAlignment, true), f->alignment = 3; },
         SprmU16(0x2403) + SprmBytes({3}) + SprmU16(0x2461) + SprmBytes({3}), {}},
        {"alignment out of range", [](DParaFormat* f) { f->SetValid(kParaPropAlignment, true), f->alignment = 5; },
         "", {}},
        {"right indent clamped", [](DParaFormat* f) { f->SetValid(kParaPropRightIndent, true), f->rightIndent = 40000; },
         SprmU16(0x840E) + SprmU16(31680) + SprmU16(0x845D) + SprmU16(31680), {}},
        {"left with hanging", [](DParaFormat* f) {
             // The left sprm holds the sum 720 + 360 = 1080, and the first line goes back by -360,
             // so the first line starts at 720 and the rest at 1080.
             f->SetValid(kParaPropHangingIndent, true), f->leftIndent = 720, f->hangingIndent = 360;
         },
         SprmU16(0x840F) + SprmU16(1080) + SprmU16(0x845E) + SprmU16(1080) + SprmU16(0x8411) + SprmU16(uint16_t(-360)) +
             SprmU16(0x8460) + SprmU16(uint16_t(-360)),
         {}},
        {"first line", [](DParaFormat* f) { f->SetValid(kParaPropFirstLineIndent, true), f->firstLineIndent = -40000; },
         SprmU16(0x8411) + SprmU16(uint16_t(-31680)) + SprmU16(0x8460) + SprmU16(uint16_t(-31680)), {}},
        {"spacing", [](DParaFormat* f) {
             // Setting the spacing also asks for 0x245B and 0x245C to be removed from the base,
             // one for each side set.
             f->SetValid(kParaPropSpaceBefore, true), f->SetValid(kParaPropSpaceAfter, true);
             f->spaceBefore = 99999, f->spaceAfter = 120;
         },
         SprmU16(0xA413) + SprmU16(31680) + SprmU16(0xA414) + SprmU16(120), {0x245B, 0x245C}},
        {"exact line spacing", [](DParaFormat* f) { f->SetValid(kParaPropLineSpacing, true), f->SetLineSpacing(1, true, false); },
         SprmU16(0x6412) + SprmU16(uint16_t(-2)) + SprmU16(0), {}},
        {"at least", [](DParaFormat* f) { f->SetValid(kParaPropLineSpacing, true), f->SetLineSpacing(300, false, true); },
         SprmU16(0x6412) + SprmU16(300) + SprmU16(0), {}},
        {"multiple", [](DParaFormat* f) { f->SetValid(kParaPropLineSpacing, true), f->SetLineSpacing(99999, false, false); },
         SprmU16(0x6412) + SprmU16(31680) + SprmU16(1), {}},
        {"list level 0 and override", [](DParaFormat* f) {
             // Levels are 1 to 9 in the format and 0 to 8 in the sprm. Level 0 is raised to 1 and
             // written as 0; in the next case 12 is lowered to 9 and written as 8.
             f->SetValid(kParaPropListLevel, true), f->SetValid(kParaPropListOverride, true);
             f->listLevel = 0, f->listOverride = 4;
         },
         SprmU16(0x260A) + SprmBytes({0}) + SprmU16(0x460B) + SprmU16(4), {}},
        {"list level above 9", [](DParaFormat* f) { f->SetValid(kParaPropListLevel, true), f->listLevel = 12; },
         SprmU16(0x260A) + SprmBytes({8}), {}},
    };
    for (const ParaCase& c : cases) {
        DParaFormat format;
        // Starts with no valid property, so the output comes only from what setup marks.
        format.validBits = 0;
        c.setup(&format);
        uint8_t out[64];
        uint32_t outLength = 0;
        uint16_t removals[4];
        uint32_t removalCount = 0;
        ASSERT_EQ(ParaFormatToGrpprl(&format, out, &outLength, sizeof out, removals, &removalCount), kQelOk) << c.name;
        EXPECT_EQ(Str(out, outLength), c.expected) << c.name;
        EXPECT_EQ(std::vector<uint16_t>(removals, removals + removalCount), c.removals) << c.name;
    }
    DParaFormat written;
    written.validBits = 0;
    written.SetValid(kParaPropRightIndent, true);
    written.rightIndent = -50000;
    written.SetValid(kParaPropListLevel, true);
    written.listLevel = 0;
    uint8_t out[64];
    uint32_t outLength = 0;
    // The removal outputs may be null when the caller has no use for them.
    ASSERT_EQ(ParaFormatToGrpprl(&written, out, &outLength, sizeof out, nullptr, nullptr), kQelOk);
    // The clamped values are written back, so the format afterwards agrees with the sprms: -50000
    // is now -31680, and the level reads 1, not the 0 stored in the operand.
    EXPECT_EQ(written.rightIndent, -31680);
    EXPECT_EQ(written.listLevel, 1);
}

} // namespace

}  // namespace scribon
