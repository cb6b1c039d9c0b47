// Readers and writers of 16- and 32-bit values at unaligned addresses, in both
// byte orders. File formats of the suite are read and written through these, so
// they never depend on the host's own byte order or alignment.
#pragma once

#include <cstdint>

inline uint32_t ReadU32BE(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

inline void WriteU32BE(void* p, uint32_t value) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(value >> 24);
    b[1] = uint8_t(value >> 16);
    b[2] = uint8_t(value >> 8);
    b[3] = uint8_t(value);
}

// Zero-extended, like ReadU16LE; ReadS16BE is the signed reader.
inline uint32_t ReadU16BE(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return (uint32_t(b[0]) << 8) | uint32_t(b[1]);
}

inline int32_t ReadS16BE(const void* p) {
    return int16_t(uint16_t(ReadU16BE(p)));
}

inline void WriteU16BE(void* p, uint32_t value) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(value >> 8);
    b[1] = uint8_t(value);
}

inline uint32_t ReadU32LE(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

inline void WriteU32LE(void* p, uint32_t value) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(value);
    b[1] = uint8_t(value >> 8);
    b[2] = uint8_t(value >> 16);
    b[3] = uint8_t(value >> 24);
}

inline uint32_t ReadU16LE(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8);
}

inline int32_t ReadS16LE(const void* p) {
    return int16_t(uint16_t(ReadU16LE(p)));
}

inline void WriteU16LE(void* p, uint32_t value) {
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(value);
    b[1] = uint8_t(value >> 8);
}
