// Attribute getters, path queries and element text over the pull tokenizer. Queries stream: they
// keep nothing but the current token and skip the subtrees they do not look into.
#include "workbook/fileio/XmlQuery.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/zip/OpcPartName.h"
#include "workbook/base/SmallStr.h"
#include "workbook/base/WStr.h"
#include "workbook/fileio/XmlText.h"

namespace {

inline bool XmlNameIs(const char* name, uint32_t nameLength, const char* want, size_t wantLength) {
    return nameLength == wantLength && memcmp(name, want, wantLength) == 0;
}

inline bool XmlIsElementTag(const XmlToken* token) {
    return token->kind == kXmlTokenStartTag || token->kind == kXmlTokenEmptyElement;
}

// The end of the part while looking for something means it is not there.
inline QelError XmlReadResult(uint32_t result) {
    return result == kXmlResultEnd ? generalErrItemNotFound : result;
}

// Skips the element whose start tag token holds. The skip reads on in the tokenizer's buffers, so
// the token's name and attributes are dropped rather than left pointing into reused memory.
uint32_t XmlSkipTokenElement(XmlTokenizer* tokenizer, XmlToken* token) {
    uint32_t r = XmlTokenizerSkipElement(tokenizer, nullptr, nullptr);
    token->text = "";
    token->textLength = 0;
    token->attributeCount = 0;
    token->attributes = nullptr;
    return r;
}

// One name step: reads on until a child of the context (deeper than bound) with that name.
QelError XmlQueryStep(XmlTokenizer* tokenizer, XmlToken* token, const char* name, size_t length, int32_t bound) {
    for (;;) {
        uint32_t r = XmlTokenizerNextToken(tokenizer, token);
        if (r) return XmlReadResult(r);
        if (XmlIsElementTag(token) && XmlNameIs(token->text, token->textLength, name, length)) return kQelOk;
        if (token->kind == kXmlTokenStartTag) {
            r = XmlSkipTokenElement(tokenizer, token);
            if (r) return XmlReadResult(r);
            continue;
        }
        // Only the end of the context ends the search. An element of another name is passed over in
        // either form (a walk over siblings must not stop at <Default/> between two <Override/> when
        // it skips <x></x>), and so is stray text between elements.
        if (token->kind == kXmlTokenEndTag && token->depth <= bound) return generalErrItemNotFound;
    }
}

} // namespace

const char* XmlElementGetAttribute(const XmlToken* token, const char* name) {
    if (!token || !name || !XmlIsElementTag(token)) return nullptr;
    size_t length = strlen(name);
    for (uint32_t i = 0; i < token->attributeCount; ++i) {
        const XmlAttribute& a = token->attributes[i];
        if (XmlNameIs(a.name, a.nameLength, name, length)) return a.value;
    }
    return nullptr;
}

QelError XmlElementGetIntAttribute(const XmlToken* token, const char* name, int32_t* value) {
    const char* text = XmlElementGetAttribute(token, name);
    if (!text) return generalErrItemNotFound;
    *value = int32_t(CStrToLong(text, nullptr, 10));
    return kQelOk;
}

double XmlTextToDouble(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == '+' || *p == '-') return 0; // one sign only
    const char* end = p + strlen(p);
    double v = 0;
    auto res = std::from_chars(p, end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, as strtod does.
        const char* e = p;
        while (e < res.ptr && *e != 'e' && *e != 'E') ++e;
        v = (e < res.ptr && e[1] == '-') ? 0.0 : HUGE_VAL;
    } else if (res.ec != std::errc()) {
        v = 0;
    }
    return negative ? -v : v;
}

QelError XmlElementGetDoubleAttribute(const XmlToken* token, const char* name, double* value) {
    const char* text = XmlElementGetAttribute(token, name);
    if (!text) return generalErrItemNotFound;
    *value = XmlTextToDouble(text);
    return kQelOk;
}

QelError XmlElementGetHexColorAttribute(const XmlToken* token, const char* name, CellColor* color) {
    const char* text = XmlElementGetAttribute(token, name);
    if (!text) return generalErrItemNotFound;
    uint32_t v = CStrToLong(text, nullptr, 16);
    *color = CellColor{{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}};
    return kQelOk;
}

QelError XmlQueryPath(XlsxPackage*, XmlTokenizer* tokenizer, XmlToken* token, uint32_t*, const char* path, ...) {
    if (!tokenizer || !token || !path) return generalErrNULLPointer;
    if (strchr(path, '[')) return generalErrUnknownError;
    const char* p = path;
    int32_t bound;
    if (*p == '/') {
        bound = -1;
        ++p;
    } else {
        bound = token->depth;
    }
    while (*p) {
        const char* slash = strchr(p, '/');
        size_t length = slash ? size_t(slash - p) : strlen(p);
        if (length == 6 && memcmp(p, "text()", 6) == 0) {
            uint32_t r = XmlTokenizerNextToken(tokenizer, token);
            if (r) return XmlReadResult(r);
            if (token->kind != kXmlTokenText) return generalErrItemNotFound;
        } else if (length > 0) {
            QelError e = XmlQueryStep(tokenizer, token, p, length, bound);
            if (e) return e;
            bound = token->depth;
        }
        p += length;
        if (*p == '/') ++p;
    }
    return kQelOk;
}

QelError XmlLeavePath(XlsxPackage*, XmlTokenizer* tokenizer, XmlToken* token, const char* path) {
    if (!tokenizer || !token || !path) return generalErrNULLPointer;
    const char* p = path;
    if (*p == '/') ++p;
    bool first = true;
    while (*p) {
        const char* slash = strchr(p, '/');
        size_t length = slash ? size_t(slash - p) : strlen(p);
        // An element whose empty tag or end tag was the last token read has been left already; reading
        // on would leave the next element of that name instead.
        bool left = first && (token->kind == kXmlTokenEmptyElement || token->kind == kXmlTokenEndTag) &&
                    XmlNameIs(token->text, token->textLength, p, length);
        first = false;
        while (!left) {
            uint32_t r = XmlTokenizerNextToken(tokenizer, token);
            if (r) return XmlReadResult(r);
            if (token->kind == kXmlTokenEndTag && XmlNameIs(token->text, token->textLength, p, length)) break;
            if (token->kind == kXmlTokenStartTag) {
                r = XmlSkipTokenElement(tokenizer, token);
                if (r) return XmlReadResult(r);
            }
        }
        p += length;
        if (*p == '/') ++p;
    }
    return kQelOk;
}

QelError XmlReadElementText(XmlTokenizer* tokenizer, SmallStr* out, int flags, int narrow) {
    XmlToken token;
    uint32_t r = XmlTokenizerNextToken(tokenizer, &token);
    if (r) return XmlReadResult(r);
    if (token.kind != kXmlTokenText) return generalErrItemNotFound;
    return XmlDecodeText(token.text, out, flags, narrow);
}

QelError XmlResolvePartPath(RcStr** path, const char* target, const char* baseFolder) {
    if (!path || !target) return generalErrNULLPointer;
    *path = nullptr;
    SmallStr decoded;
    SmallStrInit(&decoded);
    QelError e = XmlDecodeText(target, &decoded, kXmlDecodeKeepUnderscoreForms, 1);
    if (e) return e;
    std::string name;
    bool found = OpcResolveRelationshipTarget(baseFolder ? baseFolder : "", SmallStrNarrow(&decoded), false, &name);
    SmallStrFree(&decoded);
    if (!found) return generalErrItemNotFound;
    if (name.size() >= UINT32_MAX) return generalErrMemoryError;
    RcStr* s = RcStrAlloc(uint32_t(name.size()));
    if (!s) return generalErrMemoryError;
    memcpy(RcStrText(s), name.c_str(), name.size() + 1);
    *path = s;
    return kQelOk;
}
