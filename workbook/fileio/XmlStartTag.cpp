// The start-tag writer: a first walk over the format checks it and measures the tag, a second
// writes it, so the buffer grows once per tag.
#include "workbook/fileio/XmlStartTag.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "workbook/base/WBuf.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/fileio/XmlText.h"

namespace {

// One attribute of the tag as both walks see it.
struct XmlTagAttribute {
    const char* name;
    bool written;
    const char* text;  // a text to escape ("%s", "%S"), else null
    char plain[kXmlDoubleTextSize]; // a number or range, already final
    uint32_t plainLength;
};

bool XmlTagTextsEqual(const char* a, const char* b) { return strcmp(a ? a : "", b ? b : "") == 0; }

// Fills one attribute from the descriptor the format pair names; false for an unknown pair.
bool XmlTagTakeDescriptor(char kind, va_list* args, XmlTagAttribute* a) {
    a->written = true;
    a->text = nullptr;
    a->plainLength = 0;
    switch (kind) {
    case 'd':
    case 'D': {
        int32_t value;
        if (kind == 'd') {
            auto* d = va_arg(*args, const XmlIntAttr*);
            a->name = d->name;
            value = d->value;
        } else {
            auto* d = va_arg(*args, const XmlIntDefaultAttr*);
            a->name = d->name;
            value = d->value;
            a->written = d->value != d->defaultValue;
        }
        a->plainLength = CStrFromInt64(a->plain, value);
        return true;
    }
    case 'f': {
        auto* d = va_arg(*args, const XmlDoubleAttr*);
        a->name = d->name;
        a->plainLength = XmlFormatFixed5(a->plain, d->value);
        return true;
    }
    case 'F': {
        auto* d = va_arg(*args, const XmlDoubleDefaultAttr*);
        a->name = d->name;
        a->written = !XmlDoubleEqualsDefault(d);
        a->plainLength = XmlFormatFixed5(a->plain, d->value);
        return true;
    }
    case 's': {
        auto* d = va_arg(*args, const XmlTextAttr*);
        a->name = d->name;
        a->text = d->text ? d->text : "";
        return true;
    }
    case 'S': {
        auto* d = va_arg(*args, const XmlTextDefaultAttr*);
        a->name = d->name;
        a->text = d->text ? d->text : "";
        a->written = !XmlTagTextsEqual(d->text, d->defaultText);
        return true;
    }
    case 'r': {
        auto* d = va_arg(*args, const XmlRangeAttr*);
        a->name = d->name;
        XmlRangeRefToText(a->plain, d->firstColumn, d->firstRow, d->lastColumn, d->lastRow);
        a->plainLength = uint32_t(strlen(a->plain));
        return true;
    }
    default:
        return false;
    }
}

// Checks the format: pairs of '%' and a known letter only.
bool XmlTagFormatValid(const char* format) {
    for (const char* f = format; *f; f += 2) {
        if (f[0] != '%' || !f[1] || !strchr("dDfFsSr", f[1])) return false;
    }
    return true;
}

} // namespace

uint32_t XmlFormatFixed5(char* buffer, double value) {
    // The schema's spellings of the values a fixed-point text cannot show.
    const char* special = std::isnan(value) ? "NaN" : std::isinf(value) ? (value < 0 ? "-INF" : "INF") : nullptr;
    if (special) {
        size_t n = strlen(special);
        memcpy(buffer, special, n + 1);
        return uint32_t(n);
    }
    auto res = std::to_chars(buffer, buffer + kXmlDoubleTextSize - 1, value, std::chars_format::fixed, 5);
    *res.ptr = 0;
    return uint32_t(res.ptr - buffer);
}

bool XmlDoubleEqualsDefault(const XmlDoubleDefaultAttr* descriptor) {
    return descriptor->value == descriptor->defaultValue;
}

QelError XmlWriteStartTag(ByteBuf* buffer, int selfClosing, const char* name, const char* format, ...) {
    if (!buffer || !name || !format) return generalErrNULLPointer;
    if (!XmlTagFormatValid(format)) return generalErrUnknownError;

    // Measure: "<" name, each attribute as ' name="value"', then "/>" or ">".
    uint64_t total = 1 + strlen(name) + (selfClosing ? 2 : 1);
    va_list args;
    va_start(args, format);
    XmlTagAttribute a;
    for (const char* f = format; *f; f += 2) {
        XmlTagTakeDescriptor(f[1], &args, &a);
        if (!a.written) continue;
        total += 4 + strlen(a.name);
        total += a.text ? XmlEscapedLength(a.text, kXmlEscapeAttribute) : a.plainLength;
    }
    va_end(args);
    if (total >= UINT32_MAX - uint64_t(buffer->length) - 1) return generalErrMemoryError;
    QelError e = ByteBufReserve(buffer, uint32_t(total) + 1);
    if (e) return e;

    char* out = reinterpret_cast<char*>(buffer->data) + buffer->length;
    auto put = [&](const char* s, size_t n) {
        memcpy(out, s, n);
        out += n;
    };
    put("<", 1);
    put(name, strlen(name));
    va_start(args, format);
    for (const char* f = format; *f; f += 2) {
        XmlTagTakeDescriptor(f[1], &args, &a);
        if (!a.written) continue;
        put(" ", 1);
        put(a.name, strlen(a.name));
        put("=\"", 2);
        if (a.text) out += XmlEscapeValue(a.text, kXmlEscapeAttribute, out);
        else put(a.plain, a.plainLength);
        put("\"", 1);
    }
    va_end(args);
    if (selfClosing) put("/>", 2);
    else put(">", 1);
    buffer->length = uint32_t(out - reinterpret_cast<char*>(buffer->data));
    buffer->data[buffer->length] = 0;
    return kQelOk;
}
