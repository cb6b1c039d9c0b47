/*
 * Turns the font declarations of a stream into a table kept in strcmp order, so a lookup is a
 * binary search and a font's index is its place in that order. LoadPart runs the sequence: Parse
 * fills the table and reports where the end tag stands, missing declarations go into both the
 * stream and the table, and the fallback indices are taken last. That order matters because an
 * insertion into the table moves the entries behind it, so an index taken earlier may then mean
 * another font. The table owns its name copies.
 */
#include "word/docx/DXmlFontsPart.h"

#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlElementCollector.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/streams/DataStream.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace scribon {

namespace {

bool FontsNameIs(const XmlToken& token, const char* name)
{
    // The length is compared first, so memcmp stays inside the token's text and "w:fonts" does not
    // pass for "w:font".
    const size_t n = strlen(name);
    return token.textLength == n && memcmp(token.text, name, n) == 0;
}

struct FontsDeclared {
    const char* name;
    uint32_t family;
    const char* element;
};

// The family number must agree with what FontsFamilyOf makes of the w:family value in the element,
// such as 3 and "modern", or the font would change family once the part is read back.
constexpr FontsDeclared kFontsDeclared[] = {
    {"Arial", 2, "<w:font w:name=\"Arial\"><w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/></w:font>"},
    {"Calibri", 2, "<w:font w:name=\"Calibri\"><w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/></w:font>"},
    {"Courier New", 3,
     "<w:font w:name=\"Courier New\"><w:charset w:val=\"00\"/><w:family w:val=\"modern\"/></w:font>"},
    {"Symbol", 1, "<w:font w:name=\"Symbol\"><w:charset w:val=\"02\"/><w:family w:val=\"roman\"/></w:font>"},
    {"Times New Roman", 1,
     "<w:font w:name=\"Times New Roman\"><w:charset w:val=\"00\"/><w:family w:val=\"roman\"/></w:font>"},
    {"Wingdings", 0, "<w:font w:name=\"Wingdings\"><w:charset w:val=\"02\"/><w:family w:val=\"auto\"/></w:font>"},
};

uint32_t FontsFamilyOf(const char* value)
{
    if (!value) return 0;
    if (strcmp(value, "roman") == 0) return 1;
    if (strcmp(value, "swiss") == 0) return 2;
    if (strcmp(value, "modern") == 0) return 3;
    if (strcmp(value, "script") == 0) return 4;
    return 0;
}

} // namespace

DXmlFontsPart::DXmlFontsPart()
{
    bufferSize = 2048;
    readAheadPercent = 100;
    table.firstCapacity = 1;
    table.growthStep = 0;
}

DXmlFontsPart::~DXmlFontsPart()
{
    ClearTable();
}

void DXmlFontsPart::ClearTable()
{
    // The names are separate heap blocks, so they are freed while the entries still point at them.
    // The three font indices keep their values here.
    for (uint32_t i = 0; i < table.count; ++i) free(table[i].name);
    table.Free();
    table.firstCapacity = 1;
    table.growthStep = 0;
}

QelError DXmlFontsPart::Flush()
{
    return dataStream ? dataStream->Flush() : kQelOk;
}

QelError DXmlFontsPart::AddFont(const char* name, uint32_t family)
{
    if (!name) return generalErrInvalidParameter;
    const size_t n = strlen(name);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (!copy) return wordErrMemoryError;
    memcpy(copy, name, n + 1);
    // The first entry whose name is greater: equal names keep their order.
    uint32_t lo = 0, hi = table.count;
    // With Arial, Calibri, Symbol in the table and a second Calibri coming in, mid 1 compares
    // equal and lo becomes 2, then Symbol sets hi to 2, and the new entry goes in at 2.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (strcmp(table[mid].name, name) <= 0) lo = mid + 1;
        else hi = mid;
    }
    if (QelError e = table.InsertItem(lo, XmlFontEntry{copy, family})) {
        // The table takes over the copy only when the insertion succeeds.
        free(copy);
        return e;
    }
    return kQelOk;
}

uint32_t DXmlFontsPart::FindFont(const char* name) const
{
    if (!name) return kXmlFontNotFound;
    uint32_t lo = 0, hi = table.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int c = strcmp(table[mid].name, name);
        // Among equal names this is whichever entry a probe reaches first, not necessarily the
        // first of them.
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return kXmlFontNotFound;
}

uint32_t DXmlFontsPart::GetFontIndex(const char* name) const
{
    const uint32_t index = FindFont(name);
    return index == kXmlFontNotFound ? defaultFontIndex : index;
}

uint32_t DXmlFontsPart::GetThemeFontIndex(const char* reference) const
{
    return reference && strncmp(reference, "minor", 5) == 0 ? minorFontIndex : majorFontIndex;
}

QelError DXmlFontsPart::GetFont(uint32_t index, FontDesc* out) const
{
    if (!out) return generalErrNULLPointer;
    // The bound is tested twice because the default index itself has no entry when the table is
    // empty; the answer is then an empty name with family 0.
    if (index >= table.count) index = defaultFontIndex;
    if (index >= table.count) {
        out->family = 0;
        return out->name.SetBytes("", 0, kVStringUtf8);
    }
    out->family = table[index].family;
    return out->name.SetBytes(table[index].name, kQelUnknown, kVStringUtf8);
}

QelError DXmlFontsPart::Parse(uint32_t* insertionOut)
{
    uint32_t insertion = 0;
    if (insertionOut) *insertionOut = 0;
    ClearTable();
    if (!dataStream) return kQelOk;
    if (QelError e = dataStream->Seek(0, 0)) return e;
    if (XmlTokenizerStart(&tokenizer, XmlReadFromDataStream, dataStream) != kXmlResultOk) return wordErrMemoryError;
    bool inside = false;
    std::string name;
    for (;;) {
        XmlToken token;
        uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        // The end of the input is accepted here, but inside a w:font below it goes through
        // DocxXmlError.
        if (r == kXmlResultEnd) break;
        if (r != kXmlResultOk) return DocxXmlError(r);
        if (!inside) {
            inside = token.kind == kXmlTokenStartTag && FontsNameIs(token, "w:fonts");
            continue;
        }
        if (token.kind == kXmlTokenEndTag && FontsNameIs(token, "w:fonts")) {
            // The first end tag decides the place. A root written as an empty element never sets
            // inside, so insertion stays 0 and LoadPart declares nothing in the stream.
            if (insertion == 0) insertion = token.startOffset;
            inside = false;
            continue;
        }
        if (token.kind != kXmlTokenStartTag) continue;
        if (!FontsNameIs(token, "w:font")) {
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
            continue;
        }
        // A font without a name is not entered (it must not take another font's name).
        const char* raw = XmlTokenGetAttribute(&token, "w:name");
        const bool named = raw != nullptr;
        // The name is decoded now because the loop below reads further tokens into the same
        // variable.
        if (named) XmlDecodeAttributeValue(raw, uint32_t(strlen(raw)), &name);
        uint32_t family = 0;
        for (;;) {
            r = XmlTokenizerNextToken(&tokenizer, &token);
            if (r != kXmlResultOk) return DocxXmlError(r);
            if (token.kind == kXmlTokenEndTag) {
                if (!FontsNameIs(token, "w:font")) return wordErrCorruptData;
                break;
            }
            if (token.kind == kXmlTokenStartTag) {
                if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
            } else if (token.kind == kXmlTokenEmptyElement && FontsNameIs(token, "w:family")) {
                family = FontsFamilyOf(XmlTokenGetAttribute(&token, "w:val"));
            }
        }
        // A name with a zero byte inside would be cut short as a C string and could then match
        // another font, so it is left out.
        if (named && strlen(name.c_str()) == name.size()) {
            if (QelError e = AddFont(name.c_str(), family)) return e;
        }
    }
    if (insertionOut) *insertionOut = insertion;
    return kQelOk;
}

QelError DXmlFontsPart::LoadPart(const PartLoadContext* load, const char* major, const char* minor)
{
    if (QelError e = Init(load, kXmlPartFonts)) return e;
    uint32_t insertion = 0;
    if (dataStream) {
        if (QelError e = Parse(&insertion)) return e;
    }
    if (insertion != 0) {
        uint32_t at = insertion;
        for (const FontsDeclared& font : kFontsDeclared) {
            if (FindFont(font.name) != kXmlFontNotFound) continue;
            const uint32_t n = uint32_t(strlen(font.element));
            if (QelError e = dataStream->Seek(0, int32_t(at))) return e;
            if (QelError e = dataStream->Insert(n, font.element)) return e;
            // The next declaration goes right behind this one, still before the end tag: 80 bytes
            // put in at 500 make the next place 580.
            at += n;
            if (QelError e = AddFont(font.name, font.family)) return e;
        }
    }
    // Every index below is taken after the table is complete: insertions move entries.
    uint32_t found = minor ? FindFont(minor) : kXmlFontNotFound;
    if (found == kXmlFontNotFound) {
        found = FindFont("Calibri");
        if (found == kXmlFontNotFound) {
            // Reached when nothing could be declared in the stream; Calibri is then in the table
            // alone, and is looked up again because its place depends on the other names.
            if (QelError e = AddFont("Calibri", 2)) return e;
            found = FindFont("Calibri");
        }
    }
    // The default must be set before the two theme indices, since GetFontIndex falls back on it
    // for a theme font the table lacks. A null major or minor leaves its index as it was.
    defaultFontIndex = found == kXmlFontNotFound ? 0 : found;
    if (major) majorFontIndex = GetFontIndex(major);
    if (minor) minorFontIndex = GetFontIndex(minor);
    return kQelOk;
}

}  // namespace scribon
