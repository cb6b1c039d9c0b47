// Text helpers shared by the spreadsheet tests: the peer tables' escapes and UTF-8 to UTF-16.
#pragma once

#include <cstdint>
#include <string>

// A peer table's field with its backslash escapes undone: \t, \n and \r as the control, any other
// escaped character as itself; a backslash at the very end stays.
inline std::string TestUnescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// UTF-16 of a well-formed UTF-8 text (no checks: for the tests' own texts and tables only; a sequence
// cut short at the end takes the bytes that are there).
inline std::u16string TestUtf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t c = uint8_t(utf8[i]);
        const int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        c &= n == 0 ? 0x7F : n == 1 ? 0x1F : n == 2 ? 0x0F : 0x07;
        for (int k = 1; k <= n && i + k < utf8.size(); ++k) c = (c << 6) | (uint8_t(utf8[i + k]) & 0x3F);
        i += size_t(1 + n);
        if (c >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}
