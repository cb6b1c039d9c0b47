// The w:rPr and w:pPr fragments the numbering part writes for a level's formatting.
#include "word/docx/XmlPropertyReaders.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace scribon {

namespace {

// Collects a fragment in a growing buffer of its own; the first failure sticks and frees it.
struct BuilderFragment {
    // On the C heap, because the destructor releases it with free.
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    QelError error = kQelOk;

    ~BuilderFragment() { free(bytes); }

    void Add(const char* text, uint32_t count)
    {
        // After a failure further pieces are ignored, so the builders can add a whole element
        // without checking and see the error in FlushWrapped.
        if (!error) error = XmlBufferAppend(text, count, &bytes, &length);
    }
    void Add(const char* text) { Add(text, uint32_t(strlen(text))); }
    void AddNumber(int64_t n)
    {
        // The longest 64-bit number, with its sign, takes 20 characters and a terminator.
        char digits[24];
        snprintf(digits, sizeof digits, "%" PRId64, n);
        Add(digits);
    }
    void AddColor(uint32_t color)
    {
        char digits[8];
        // The mask drops the top byte, which would otherwise give up to eight digits and be cut to
        // seven by the buffer. 0xFF is written as 0000FF.
        snprintf(digits, sizeof digits, "%.6X", color & 0xFFFFFFu); // a colour is six digits, RRGGBB
        Add(digits);
    }
    void AddUnit(uint32_t codePoint)
    {
        uint16_t units[2];
        uint32_t count = 1;
        // Characters past 0xFFFF are handed on as a surrogate pair: 0x1F600 less 0x10000 is
        // 0xF600, whose upper bits give 0xD83D and whose lower ten give 0xDE00.
        if (codePoint >= 0x10000 && codePoint <= 0x10FFFF) {
            units[0] = uint16_t(0xD800 + ((codePoint - 0x10000) >> 10));
            units[1] = uint16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
            count = 2;
        } else {
            // A value past 0x10FFFF is no character and becomes the replacement character.
            units[0] = codePoint > 0xFFFF ? 0xFFFD : uint16_t(codePoint);
        }
        char out[8];
        uint32_t written = 0;
        XmlEscapeCharacter(units, count, out, &written, true);
        Add(out, written);
    }
    // Decoded UTF-8 text as an attribute value.
    void AddEscaped(const std::string& text)
    {
        // Unsigned, because with a signed char the bytes of a multi-byte UTF-8 character would be
        // negative and fall under the control character test below.
        for (unsigned char c : text) {
            switch (c) {
            case '&': Add("&amp;"); break;
            case '<': Add("&lt;"); break;
            case '>': Add("&gt;"); break;
            case '"': Add("&quot;"); break;
            case '\'': Add("&apos;"); break;
            default: {
                // Control characters, tab and line feed among them, become an underscore; bytes
                // from 128 up pass unchanged, which keeps UTF-8 sequences whole.
                const char byte = c < 32 ? '_' : char(c);
                Add(&byte, 1);
            }
            }
        }
    }
    void AddEscaped(const VString& text)
    {
        const uint32_t count = text.GetLength(); // characters
        for (uint32_t i = 0; i < count; ++i) AddUnit(text.GetCharAt(i));
    }
    // Appends the fragment, wrapped, to the caller's buffer; nothing when it is empty.
    QelError FlushWrapped(const char* open, const char* close, uint8_t** buffer, uint32_t* length)
    {
        if (error) return error;
        // A format with nothing to write adds nothing, not an empty pair of tags.
        if (this->length == 0) return kQelOk;
        if (QelError e = XmlBufferWrap(open, uint32_t(strlen(open)), close, uint32_t(strlen(close)), &bytes,
                                       &this->length)) {
            return e;
        }
        // The caller's buffer is touched once, with the finished fragment; an error while building
        // leaves it as it was.
        return XmlBufferAppend(bytes, this->length, buffer, length);
    }
};

} // namespace

QelError XmlBuildRunPropertiesXml(const DCharFormat* format, IXmlPropertyNames* names, uint8_t** buffer,
                                  uint32_t* length)
{
    // names may be null; a font known just by its index is then left out.
    if (!format || !buffer || !length) return generalErrNULLPointer;
    BuilderFragment f;
    const struct {
        uint32_t property;
        const char* name;
        uint8_t value;
    } toggles[] = {
        {kCharPropBold, "w:b", format->bold},           {kCharPropItalic, "w:i", format->italic},
        {kCharPropStrike, "w:strike", format->strike},  {kCharPropDoubleStrike, "w:dstrike", format->doubleStrike},
        {kCharPropSmallCaps, "w:smallCaps", format->smallCaps}, {kCharPropAllCaps, "w:caps", format->allCaps},
    };
    for (const auto& t : toggles) {
        // The validity test, not the value, decides: a toggle that is valid but off is still
        // handed on, since off and not set differ. This call bypasses Add, so it has to test the
        // sticky error itself.
        if (format->IsValid(t.property) && !f.error) {
            f.error = XmlAppendOnOffElement(t.name, uint32_t(strlen(t.name)), t.value != 0, &f.bytes, &f.length);
        }
    }
    // One validity bit covers both positions; a valid value other than 1 or 2 writes no element.
    if (format->IsValid(kCharPropSuperscript)) {
        if (format->verticalPosition == 1) f.Add("<w:vertAlign w:val=\"superscript\"/>");
        else if (format->verticalPosition == 2) f.Add("<w:vertAlign w:val=\"subscript\"/>");
    }
    if (format->IsValid(kCharPropUnderline)) {
        // A code without a name gives null and the element is left out.
        if (const char* name = XmlUnderlineName(uint32_t(uint8_t(format->underline)))) {
            f.Add("<w:u w:val=\"");
            f.Add(name);
            f.Add("\"/>");
        }
    }
    if (format->IsValid(kCharPropColor)) {
        f.Add("<w:color w:val=\"");
        f.AddColor(uint32_t(format->color));
        f.Add("\"/>");
    }
    if (format->IsValid(kCharPropSize)) {
        f.Add("<w:sz w:val=\"");
        // Written without conversion, so the size must already be in the half-points w:sz counts:
        // 24 for 12 points.
        f.AddNumber(format->size);
        f.Add("\"/>");
    }
    bool fontWritten = false;
    // A font given by name takes precedence over one given by index.
    if (format->IsValid(kCharPropFontName)) {
        f.Add("<w:rFonts w:ascii=\"");
        f.AddEscaped(format->fontName);
        f.Add("\" w:hAnsi=\"");
        f.AddEscaped(format->fontName);
        f.Add("\"/>");
        fontWritten = true;
    }
    // One w:rFonts only: a second would make the fragment invalid.
    std::string fontName;
    if (format->IsValid(kCharPropFont) && !fontWritten && names &&
        names->FontNameOfIndex(format->fontIndex, &fontName)) {
        f.Add("<w:rFonts w:ascii=\"");
        f.AddEscaped(fontName);
        f.Add("\"/>");
    }
    if (format->IsValid(kCharPropBackground)) {
        f.Add("<w:shd w:fill=\"");
        f.AddColor(format->GetBackColor());
        f.Add("\"/>");
    }
    return f.FlushWrapped("<w:rPr>", "</w:rPr>", buffer, length);
}

QelError XmlBuildParagraphPropertiesXml(const DParaFormat* format, IXmlPropertyNames* names, uint8_t** buffer,
                                        uint32_t* length)
{
    if (!format || !buffer || !length) return generalErrNULLPointer;
    BuilderFragment f;
    std::string styleId;
    // Left out when the index has no id, since w:pStyle refers to a style by its id.
    if (format->IsValid(kParaPropStyle) && names && names->StyleIdOfIndex(format->paragraphStyle, &styleId)) {
        f.Add("<w:pStyle w:val=\"");
        f.AddEscaped(styleId);
        f.Add("\"/>");
    }
    // The descriptor counts list levels from 1, with 0 for none, while w:ilvl counts from 0: level
    // 1 is written as 0.
    const bool levelValid = format->IsValid(kParaPropListLevel) && format->listLevel > 0;
    if (levelValid || format->IsValid(kParaPropListOverride)) {
        f.Add("<w:numPr>");
        if (levelValid) {
            f.Add("<w:ilvl w:val=\"");
            f.AddNumber(format->listLevel - 1);
            f.Add("\"/>");
        }
        if (format->IsValid(kParaPropListOverride)) {
            f.Add("<w:numId w:val=\"");
            f.AddNumber(format->listOverride);
            f.Add("\"/>");
        }
        f.Add("</w:numPr>");
    }
    if (format->IsValid(kParaPropAlignment)) {
        // As with underlines, an alignment without a name writes nothing.
        if (const char* name = XmlAlignmentName(format->alignment)) {
            f.Add("<w:jc w:val=\"");
            f.Add(name);
            f.Add("\"/>");
        }
    }
    const bool left = format->IsValid(kParaPropLeftIndent);
    const bool right = format->IsValid(kParaPropRightIndent);
    const bool first = format->IsValid(kParaPropFirstLineIndent);
    const bool hanging = format->IsValid(kParaPropHangingIndent);
    if (left || right || first || hanging) {
        // The descriptor's left indent is where the first line starts; a hanging paragraph's w:left
        // is that plus the hanging amount. A hanging indent wins over a first-line one.
        const bool hangs = hanging && format->hangingIndent != 0;
        f.Add("<w:ind");
        // A hanging indent needs w:left even when the left indent itself is not valid, because the
        // hanging amount is part of it.
        if (left || hangs) {
            f.Add(" w:left=\"");
            // Added in 64 bits so that two large indents cannot overflow. A first line at 360 with
            // a hanging indent of 360 gives w:left 720 and w:hanging 360, so the first line starts
            // at 360 again.
            f.AddNumber(int64_t(format->leftIndent) + (hangs ? format->hangingIndent : 0));
            f.Add("\"");
        }
        if (right) {
            f.Add(" w:right=\"");
            f.AddNumber(format->rightIndent);
            f.Add("\"");
        }
        // w:firstLine and w:hanging exclude each other, so this is held back when the paragraph
        // hangs.
        if (first && format->firstLineIndent != 0 && !hangs) {
            f.Add(" w:firstLine=\"");
            f.AddNumber(format->firstLineIndent);
            f.Add("\"");
        }
        if (hangs) {
            f.Add(" w:hanging=\"");
            f.AddNumber(format->hangingIndent);
            f.Add("\"");
        }
        f.Add("/>");
    }
    const bool before = format->IsValid(kParaPropSpaceBefore);
    const bool after = format->IsValid(kParaPropSpaceAfter);
    const bool line = format->IsValid(kParaPropLineSpacing);
    if (before || after || line) {
        f.Add("<w:spacing");
        if (before) {
            f.Add(" w:before=\"");
            f.AddNumber(format->spaceBefore);
            f.Add("\"");
        }
        if (after) {
            f.Add(" w:after=\"");
            f.AddNumber(format->spaceAfter);
            f.Add("\"");
        }
        // Without w:lineRule the value counts 240ths of a line, so 360 means one and a half lines;
        // with "exact" or "atLeast" it is a height in twentieths of a point. If both flags are
        // set, exact wins.
        if (line) {
            f.Add(" w:line=\"");
            f.AddNumber(format->lineSpacing);
            f.Add("\"");
            if (format->lineSpacingExact) f.Add(" w:lineRule=\"exact\"");
            else if (format->lineSpacingAtLeast) f.Add(" w:lineRule=\"atLeast\"");
        }
        f.Add("/>");
    }
    // As for runs, a paragraph format with nothing valid adds no bytes to the caller's buffer.
    return f.FlushWrapped("<w:pPr>", "</w:pPr>", buffer, length);
}

}  // namespace scribon
