// Border elements of WordprocessingML (w:top, w:left, ... inside w:tcBorders and w:tblBorders) as the
// view's cell borders (CellBorders.h).
#pragma once

#include "word/docx/XmlPropertyValues.h"
#include "word/model/records/CellBorders.h"

#include <cstring>

namespace scribon {

// The side a border element names (its name without the prefix: top, left or start, bottom, right or end,
// insideH, insideV), or -1.
inline int XmlBorderSide(const char* name, uint32_t length) {
    auto is = [&](const char* s) { return strlen(s) == length && memcmp(s, name, length) == 0; };
    if (is("w:top")) return int(kBorderTop);
    if (is("w:left") || is("w:start")) return int(kBorderLeft);
    if (is("w:bottom")) return int(kBorderBottom);
    if (is("w:right") || is("w:end")) return int(kBorderRight);
    if (is("w:insideH")) return int(kBorderInsideH);
    if (is("w:insideV")) return int(kBorderInsideV);
    return -1;
}

// A border element's line (w:val) and colour (w:color, "auto" or absent for black).
inline uint32_t XmlBorderValue(const char* val, const char* color) {
    if (!val || strcmp(val, "nil") == 0 || strcmp(val, "none") == 0) return kBorderNone;
    const bool doubled = strcmp(val, "double") == 0 || strcmp(val, "triple") == 0 || strncmp(val, "thinThick", 9) == 0 ||
                         strncmp(val, "thickThin", 9) == 0 || strcmp(val, "doubleWave") == 0;
    const uint32_t rgb = !color || strcmp(color, "auto") == 0 ? 0u : XmlParseHexColor(color) & 0xFFFFFFu;
    return kBorderGiven | (doubled ? kBorderDouble : 0) | rgb;
}

}  // namespace scribon
