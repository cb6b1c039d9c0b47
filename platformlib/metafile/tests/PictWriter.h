// Writes QuickDraw pictures opcode by opcode for the PICT tests: version 1
// (byte opcodes) or version 2 (word opcodes at even positions), and the
// header bytes of pixel maps for the decoder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

class PictWriter;

class PictBytes {
public:
    std::string data;
    PictWriter* writer = nullptr; // the writer whose body this is: Op goes on with its next opcode
    PictBytes& Op(int opcode);
    PictBytes& U8(int v) { data += char(uint8_t(v)); return *this; }
    PictBytes& U16(int v) { return U8(v >> 8).U8(v); }
    PictBytes& U32(uint32_t v) { return U16(int(v >> 16)).U16(int(v & 0xFFFF)); }
    PictBytes& Raw(const std::string& s) { data += s; return *this; }
    PictBytes& Rect(int top, int left, int bottom, int right) { return U16(top).U16(left).U16(bottom).U16(right); }
    PictBytes& Point(int v, int h) { return U16(v).U16(h); }
    PictBytes& Bytes(std::initializer_list<int> bytes) {
        for (int b : bytes) U8(b);
        return *this;
    }
    PictBytes& PString(const std::string& s) { return U8(int(s.size())).Raw(s); }
};

// A pixel map as stored after a bitmap opcode: [base address], rowBytes with the pixel-map flag, bounds,
// the pixel-map fields.
inline PictBytes PixMapBytes(int rowBytes, int height, int width, int packType, int pixelSize, int cmpCount,
                             bool baseAddress = false) {
    PictBytes b;
    if (baseAddress) b.U32(0xFF);
    b.U16(0x8000 | rowBytes).Rect(0, 0, height, width);
    b.U16(0).U16(packType).U32(0).U32(0x00480000).U32(0x00480000);
    b.U16(pixelSize >= 16 ? 16 : 0).U16(pixelSize).U16(cmpCount).U16(pixelSize >= 16 ? 8 : pixelSize);
    b.U32(0).U32(0).U32(0);
    return b;
}

// A colour table of the given 8-bit colours (stored as 16-bit components, both bytes the same).
inline PictBytes ColorTableBytes(std::initializer_list<uint32_t> rgb) {
    PictBytes b;
    b.U32(0).U16(0).U16(int(rgb.size()) - 1);
    int i = 0;
    for (uint32_t c : rgb) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, bl = c & 0xFF;
        b.U16(i++).U16(r * 257).U16(g * 257).U16(bl * 257);
    }
    return b;
}

class PictWriter {
public:
    // Frame (top, left, bottom, right); version 2 writes the version opcode and a standard header.
    explicit PictWriter(int version = 2, int top = 0, int left = 0, int bottom = 100, int right = 100)
        : version(version) {
        head.U16(0).Rect(top, left, bottom, right);
        if (version == 2) head.Bytes({0x00, 0x11, 0x02, 0xFF});
        else head.Bytes({0x11, 0x01});
    }
    // The header opcode: version -1 (standard) or -2 (extended, with its source rectangle).
    PictWriter& Header(int headerVersion = -1, int top = 0, int left = 0, int bottom = 0, int right = 0) {
        Op(0x0C00).U16(headerVersion);
        if (headerVersion == -2) body.U16(0).U32(0x00480000).U32(0x00480000).Rect(top, left, bottom, right).U32(0);
        else body.Raw(std::string(20, '\0'));
        return *this;
    }
    PictBytes& Op(int opcode) {
        body.writer = this;
        if (version == 2) {
            if ((head.data.size() + body.data.size()) % 2) body.U8(0);
            body.U16(opcode);
        } else {
            body.U8(opcode);
        }
        return body;
    }
    std::string Bytes(bool withEnd = true) const {
        std::string out = head.data + body.data;
        if (withEnd) {
            if (version == 2) {
                if (out.size() % 2) out += '\0';
                out += std::string("\x00\xFF", 2);
            } else {
                out += '\xFF';
            }
        }
        return out;
    }

private:
    int version;
    PictBytes head;
    PictBytes body;
};

inline PictBytes& PictBytes::Op(int opcode) { return writer->Op(opcode); }
