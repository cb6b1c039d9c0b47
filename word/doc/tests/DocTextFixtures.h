// Small .doc text fixtures for the piece table and story text tests: a FIB, a table stream holding a
// CLX between other bytes, and the pieces' text laid out in the document stream.
#pragma once

#include "foundation/base/ByteOrder.h"
#include "word/model/records/DFib.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/testing/DocTestWorld.h"

#include <string>
#include <vector>

namespace scribon {

struct TextPieceSpec {
    std::u16string text;
    bool wide;
    uint32_t byteOffset; // in the document stream
};

struct DocTextFixture {
    std::string document;
    std::string table;
    std::u16string text;
    uint32_t clxOffset = 100;
};

constexpr uint32_t kFixtureFcMin = 1024;
constexpr uint32_t kFixtureFcMac = 3000;
constexpr uint32_t kFixtureDocumentSize = 5000;

// The CLX: one property entry, then the piece table of the given CPs and descriptors.
inline std::string FixtureClx(const std::vector<uint32_t>& cps, const std::vector<PieceDescriptor>& pcds) {
    std::string clx = std::string("\x01\x03\x00\x11\x22\x33", 6);
    clx.push_back('\x02');
    std::string lcb(4, '\0');
    WriteU32LE(reinterpret_cast<uint8_t*>(lcb.data()), uint32_t(4 * cps.size() + 8 * pcds.size()));
    clx += lcb;
    for (uint32_t cp : cps) {
        std::string b(4, '\0');
        WriteU32LE(reinterpret_cast<uint8_t*>(b.data()), cp);
        clx += b;
    }
    for (const PieceDescriptor& p : pcds) {
        std::string b(8, '\0');
        uint8_t* q = reinterpret_cast<uint8_t*>(b.data());
        WriteU16LE(q, p.firstWord);
        WriteU32LE(q + 2, p.fc);
        WriteU16LE(q + 6, p.prm);
        clx += b;
    }
    return clx;
}

// The document and table streams of the pieces; fcMin and fcMac frame [1024, 3000).
inline DocTextFixture MakeDocTextFixture(const std::vector<TextPieceSpec>& pieces, uint16_t prm = 0) {
    DocTextFixture f;
    std::vector<uint32_t> cps{0};
    std::vector<PieceDescriptor> pcds;
    std::string bytes(kFixtureDocumentSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char('A' + i % 23); // text no piece uses
    for (const TextPieceSpec& p : pieces) {
        for (size_t i = 0; i < p.text.size(); ++i) {
            if (p.wide)
                WriteU16LE(reinterpret_cast<uint8_t*>(bytes.data()) + p.byteOffset + 2 * i, p.text[i]);
            else
                bytes[p.byteOffset + i] = char(p.text[i]);
        }
        f.text += p.text;
        cps.push_back(uint32_t(f.text.size()));
        pcds.push_back(PieceDescriptor{0x0040, DPieceTable::StoredFc(p.byteOffset, p.wide), prm});
    }
    const std::string clx = FixtureClx(cps, pcds);
    f.table = std::string(f.clxOffset, 'p') + clx + std::string(60, 'q');
    const uint32_t stories[7] = {uint32_t(f.text.size()), 0, 0, 0, 0, 0, 0};
    const std::string fib = MakeTestFib(stories, {{kPieceTableFibPair, f.clxOffset, uint32_t(clx.size())}});
    bytes.replace(0, fib.size(), fib);
    WriteU32LE(reinterpret_cast<uint8_t*>(bytes.data()) + 24, kFixtureFcMin);
    WriteU32LE(reinterpret_cast<uint8_t*>(bytes.data()) + 28, kFixtureFcMac);
    f.document = bytes;
    return f;
}

// Three pieces: 8-bit inside the main-text range, 16-bit inside it, 8-bit after it.
inline DocTextFixture ThreePieceFixture() {
    return MakeDocTextFixture(
        {{u"Hello ", false, 1100}, {u"wide \u0416orld\r", true, 2000}, {u"tail\r", false, 4200}});
}

}  // namespace scribon
