// Small .xls workbooks built record by record for the back-end's tests: a globals substream with
// one BOUNDSHEET per sheet, worksheet substreams of the records a test gives, and the compound
// file around the workbook stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/BiffRecord.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/fileio/XlsDocument.h"
#include "wince/testing/TestSupport.h"

using RbBytes = std::vector<uint8_t>;

// Appends one record: type and body length as little-endian 16-bit values, then the body. A
// 260-byte body gets the length bytes 04 01. The length field holds 16 bits and nothing is split
// here, so a body must stay within 65535 bytes.
inline void RbPut(RbBytes* out, uint16_t type, const RbBytes& body) {
    out->push_back(uint8_t(type));
    out->push_back(uint8_t(type >> 8));
    out->push_back(uint8_t(body.size()));
    out->push_back(uint8_t(body.size() >> 8));
    out->insert(out->end(), body.begin(), body.end());
}
// Keeps the low 16 bits, low byte first: 0x06B6 becomes B6 06.
inline RbBytes RbU16(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}
inline RbBytes RbU32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline RbBytes RbCat(std::initializer_list<RbBytes> parts) {
    RbBytes out;
    for (const RbBytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline const RbBytes kRbWindow2 = RbCat({RbU16(0x06B6), RbBytes(16, 0)});

// A worksheet substream: BOF, the given records, WINDOW2, EOF.
inline RbBytes RbSheet(const RbBytes& inner) {
    RbBytes s;
    RbPut(&s, kBiffRecBof, RbCat({RbU16(0x0600), RbU16(0x10), RbU16(0), RbU16(0), RbU32(0), RbU32(0)}));
    // Copied as it stands, so the caller passes whole records with their headers, as RbPut writes
    // them.
    s.insert(s.end(), inner.begin(), inner.end());
    RbPut(&s, kBiffRecWindow2, kRbWindow2);
    RbPut(&s, kBiffRecEof, {});
    return s;
}

// Globals with one BOUNDSHEET per sheet, then the sheets.
inline RbBytes RbWorkbook(const std::vector<RbBytes>& sheets) {
    RbBytes globals;
    RbPut(&globals, kBiffRecBof, RbCat({RbU16(0x0600), RbU16(5), RbU16(0), RbU16(0), RbU32(0), RbU32(0)}));
    RbPut(&globals, kBiffRecWindow1, RbBytes(18, 0));
    // Gives cell records the XF indexes 0 to 15 to refer to.
    for (int i = 0; i < 16; ++i)
        RbPut(&globals, kBiffRecXf, RbBytes(20, 0));
    std::vector<size_t> plies;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // Where this BOUNDSHEET's stream offset will lie: past the 4-byte header, at the start of
        // the body. Taken before RbPut, which moves the end.
        plies.push_back(globals.size() + 4);
        // Offset 0 for now, flags, a name length of 2 with 8-bit characters, then the name: Sa, Sb
        // and so on.
        RbPut(&globals, kBiffRecBoundSheet,
              RbCat({RbU32(0), {0, 0}, {2, 0}, {uint8_t('S'), uint8_t('a' + i)}}));
    }
    RbPut(&globals, kBiffRecEof, {});
    RbBytes out = globals;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // The size before the append is where this sheet's BOF lands. With one sheet the globals
        // take 444 bytes, so 444 is written at position 430.
        WriteU32LE(out.data() + plies[i], uint32_t(out.size()));
        out.insert(out.end(), sheets[i].begin(), sheets[i].end());
    }
    return out;
}

// The compound file writes into the local file through a pointer, so stream, storage and container
// are closed before it is returned.
inline MemoryFile RbCompound(const RbBytes& content) {
    MemoryFile file;
    EngineHost host{};
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    CfbConfig config{BiffStreamFromFileIo(MemoryFileIo(&file)), host.allocator, 1};
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    EXPECT_EQ(CfbOpen(&config, &cfb, &root), kQelOk);
    CfbStream* stream = nullptr;
    EXPECT_EQ(CfbCreateStream(root, u"Workbook", &stream), kQelOk);
    QelError e = kQelOk;
    EXPECT_EQ(CfbStreamWrite(stream, content.data(), uint32_t(content.size()), 0, &e), content.size());
    CfbStreamClose(stream);
    CfbStorageClose(root);
    CfbClose(cfb);
    return file;
}
