// Drawing records for the drawing tests: headers, containers and the leaf records, little-endian.
#pragma once

#include "foundation/base/ByteOrder.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace scribon {

inline std::string DrawingU16(uint32_t v) {
    char b[2];
    WriteU16LE(reinterpret_cast<uint8_t*>(b), uint16_t(v));
    return std::string(b, 2);
}

inline std::string DrawingU32(uint32_t v) {
    char b[4];
    WriteU32LE(reinterpret_cast<uint8_t*>(b), v);
    return std::string(b, 4);
}

inline std::string DrawingRecord(uint16_t type, const std::string& data, uint16_t instance = 0, uint16_t version = 0) {
    return DrawingU16(uint32_t(instance) << 4 | version) + DrawingU16(type) + DrawingU32(uint32_t(data.size())) + data;
}

inline std::string DrawingContainer(uint16_t type, std::initializer_list<std::string> children) {
    std::string data;
    for (const std::string& c : children) data += c;
    return DrawingRecord(type, data, 0, 15);
}

inline std::string DrawingSp(uint32_t spid) { return DrawingRecord(0xF00A, DrawingU32(spid) + DrawingU32(0)); }

// Shape properties: (id, value) pairs.
inline std::string DrawingOpt(std::initializer_list<std::pair<uint16_t, uint32_t>> properties) {
    std::string data;
    for (const auto& p : properties) data += DrawingU16(p.first) + DrawingU32(p.second);
    return DrawingRecord(0xF00B, data, uint16_t(properties.size()), 3);
}

inline std::string DrawingChildAnchor(int32_t l, int32_t t, int32_t r, int32_t b) {
    return DrawingRecord(0xF00F, DrawingU32(uint32_t(l)) + DrawingU32(uint32_t(t)) + DrawingU32(uint32_t(r)) +
                                     DrawingU32(uint32_t(b)));
}

inline std::string DrawingTextBox() { return DrawingRecord(0xF00D, DrawingU32(0)); }

// A picture store entry with the picture's offset at 28 and, when given, the embedded picture's first
// header word after the 36 bytes.
inline std::string DrawingBse(uint32_t delayOffset, bool embedded, uint32_t word = 0) {
    std::string data(28, '\x01');
    data += DrawingU32(delayOffset) + DrawingU32(0);
    if (embedded) data += DrawingU32(word) + DrawingU32(0);
    return DrawingRecord(0xF007, data, 5, 2);
}

}  // namespace scribon
