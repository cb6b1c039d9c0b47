// Formula texts compared with a peer's reading of the same workbook.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "workbook/fileio/tools/SheetDump.h"

// A formula text in a form where writing conventions do not count: braces of array formulas,
// case and spaces outside string literals, the digits of number literals, and quotes around sheet
// names that need none.
inline std::string NormalizeFormula(const std::string& text) {
    std::string t = text;
    if (t.size() >= 2 && t.front() == '{' && t.back() == '}')
        t = t.substr(1, t.size() - 2);
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted) {
            out += c;
            continue;
        }
        if (c == ' ')
            continue;
        if (c == '\'') {
            size_t close = t.find('\'', i + 1);
            bool simple = close != std::string::npos && close + 1 < t.size() && t[close + 1] == '!';
            for (size_t k = i + 1; simple && k < close; ++k)
                simple = isalnum(uint8_t(t[k])) || t[k] == '_' || t[k] == '.';
            if (simple) {
                for (size_t k = i + 1; k < close; ++k)
                    out += char(toupper(uint8_t(t[k])));
                i = close;
                continue;
            }
        }
        const char before = out.empty() ? ' ' : out.back();
        if (isdigit(uint8_t(c)) && !isalpha(uint8_t(before)) && before != '$' && before != '_' &&
            before != '.') {
            char* end = nullptr;
            double value = strtod(t.c_str() + i, &end);
            size_t stop = size_t(end - t.c_str());
            if (stop < t.size() && (isalpha(uint8_t(t[stop])) || t[stop] == '(')) {
                out += c; // part of a name
                continue;
            }
            out += SheetDumpNumber(value);
            i = stop - 1;
            continue;
        }
        out += char(toupper(uint8_t(c)));
    }
    return out;
}
