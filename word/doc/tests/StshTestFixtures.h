// Hand-made style sheets and DOPs for the style sheet and document property tests: STDs with a given
// kind, base, next style, name and UPXs, laid into a table stream behind a FIB that locates them.
#pragma once

#include "foundation/base/ByteOrder.h"
#include "word/doc/testing/DocTestWorld.h"

#include <string>
#include <vector>

namespace scribon {

inline std::string StshU16(uint32_t v) {
    std::string s(2, '\0');
    WriteU16LE(reinterpret_cast<uint8_t*>(s.data()), uint16_t(v));
    return s;
}

// An STD of cbSTDBaseInFile 10: the style words, the name (UTF-16 with its terminating zero), and the
// UPXs each padded to an even length.
inline std::string StshStd(uint32_t sgc, uint32_t base, uint32_t next, const std::u16string& name,
                           const std::vector<std::string>& upxs) {
    std::string std = StshU16(0) + StshU16(sgc | base << 4) + StshU16(upxs.size() | next << 4) + StshU16(0) +
                      StshU16(0) + StshU16(name.size());
    for (char16_t c : name) std += StshU16(c);
    std += StshU16(0);
    if (std.size() & 1) std.push_back('\0');
    for (const std::string& upx : upxs) {
        std += StshU16(upx.size()) + upx;
        if (upx.size() & 1) std.push_back('\0');
    }
    return std;
}

// The sheet: cbStshi 18, the STSHI (cstd, cbSTDBaseInFile 10, default fonts 4, 5, 6) and the entries
// (an empty string is an empty slot).
inline std::string StshSheet(const std::vector<std::string>& stds, uint32_t cstd = 0xFFFFFFFF) {
    std::string sheet = StshU16(18) + StshU16(cstd == 0xFFFFFFFF ? stds.size() : cstd) + StshU16(10);
    for (uint32_t v : {1u, 91u, 15u, 2u, 4u, 5u, 6u}) sheet += StshU16(v);
    for (const std::string& std : stds) sheet += StshU16(std.size()) + std;
    return sheet;
}

constexpr uint32_t kStshFixtureFc = 64;

// Opens world over a table stream holding the sheet at kStshFixtureFc (lcb: its size unless given) and
// the DOP after it.
inline bool OpenStshWorld(DocTestWorld* world, const std::string& sheet, const std::string& dop = std::string(),
                          uint32_t lcbStshf = 0xFFFFFFFF) {
    std::string table = std::string(kStshFixtureFc, 'x') + sheet;
    const uint32_t fcDop = uint32_t(table.size());
    table += dop + std::string(32, 'y');
    const uint32_t stories[7] = {0, 0, 0, 0, 0, 0, 0};
    std::vector<PlexLocation> pairs;
    if (!sheet.empty())
        pairs.push_back({1, kStshFixtureFc, lcbStshf == 0xFFFFFFFF ? uint32_t(sheet.size()) : lcbStshf});
    if (!dop.empty()) pairs.push_back({31, fcDop, uint32_t(dop.size())});
    std::string document = MakeTestFib(stories, pairs);
    document.resize(2048, '\0');
    return world->Open(document, table, true, 0);
}

}  // namespace scribon
