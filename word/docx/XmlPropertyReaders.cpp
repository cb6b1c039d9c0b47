/*
 * Reads the children of w:rPr and w:pPr from a tokenizer into character and paragraph records, and
 * lays one such record over another. A reader is called after the start tag has been taken and,
 * when it succeeds, has consumed the matching end tag. Beside the values it fills a second record
 * of the same type with marks: nonzero in the fields the XML set, and bit by bit in the run flags.
 * The merge functions copy what is marked, so a property switched off differs from one not
 * mentioned. Font and style names become indexes through IXmlPropertyNames.
 */
#include "word/docx/XmlPropertyReaders.h"

#include "foundation/xml/XmlTokenizer.h"
#include "word/model/records/PropertyRecords.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlElementCollector.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/model/model/ModelHelpers.h"

#include <cstring>
#include <string>

namespace scribon {

namespace {

bool ReaderNameIs(const char* name, uint32_t length, const char* wanted)
{
    // Token names carry a length, so that is compared before the bytes; a longer name with the
    // same beginning does not match.
    return strlen(wanted) == length && memcmp(name, wanted, length) == 0;
}

bool ReaderTokenIs(const XmlToken& token, const char* wanted)
{
    return token.text && ReaderNameIs(token.text, token.textLength, wanted);
}

// A decimal number as the file writes it (optional sign, digits up to the first other byte), clamped
// to [low, high] so that a huge value cannot wrap around in its field.
int64_t ReaderDecimal(const char* value, uint32_t length, int64_t low, int64_t high)
{
    // An absent value gives 0 without being clamped to the range.
    if (!value) return 0;
    uint32_t i = 0;
    bool negative = false;
    if (i < length && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    int64_t n = 0;
    for (; i < length && value[i] >= '0' && value[i] <= '9'; ++i) {
        // Digits stop counting once n reaches 2 to the 40th, so n cannot overflow. That is already
        // past the bounds the callers pass, the largest being 0x7FFFFFFF, so the clamp still gives
        // the right end: "99999" with a high bound of 0x7FFF gives 32767.
        if (n < (int64_t(1) << 40)) n = n * 10 + (value[i] - '0');
    }
    if (negative) n = -n;
    return n < low ? low : (n > high ? high : n);
}

// The colour of w:color and w:shd: "auto" gives autoValue.
uint32_t ReaderColor(const XmlAttribute& a, uint32_t autoValue)
{
    if (ReaderNameIs(a.value, a.valueLength, "auto")) return autoValue;
    return XmlParseHexColor(a.value);
}

int16_t ReaderFontIndex(IXmlPropertyNames* names, const XmlAttribute& a, bool theme)
{
    // Without a name table the index is 0.
    if (!names) return 0;
    std::string decoded;
    // The name is decoded before the look-up, so that a font written as "A &amp; B" is searched
    // for as "A & B".
    XmlDecodeAttributeValue(a.value, a.valueLength, &decoded);
    return theme ? names->FontIndexOfThemeName(decoded.data(), uint32_t(decoded.size()))
                 : names->FontIndexOfName(decoded.data(), uint32_t(decoded.size()));
}

uint16_t ReaderStyleIndex(IXmlPropertyNames* names, const XmlAttribute* a)
{
    // An absent attribute gives index 0, as a missing name table does.
    if (!names || !a) return 0;
    std::string decoded;
    XmlDecodeAttributeValue(a->value, a->valueLength, &decoded);
    return names->StyleIndexOfId(decoded.data(), uint32_t(decoded.size()));
}

const XmlAttribute* ReaderAttribute(const XmlToken& token, const char* name)
{
    // The first attribute of that name counts. The pointer refers into the token's attributes, so
    // use it before the next token is read into the same token.
    for (uint32_t i = 0; i < token.attributeCount && token.attributes; ++i) {
        if (ReaderNameIs(token.attributes[i].name, token.attributes[i].nameLength, name)) {
            return &token.attributes[i];
        }
    }
    return nullptr;
}

// Next token of an element's content. An end of input inside it is damage.
QelError ReaderNext(XmlTokenizer* tokenizer, XmlToken* token)
{
    return DocxXmlError(XmlTokenizerNextToken(tokenizer, token));
}

QelError ReaderSkip(XmlTokenizer* tokenizer)
{
    // Takes the tokenizer past the end tag of the element just opened, so the next token read is
    // its sibling or the parent's end tag.
    return DocxXmlError(XmlTokenizerSkipElement(tokenizer, nullptr, nullptr));
}

struct ReaderRunToggle {
    const char* name;
    uint16_t bit;
    bool second; // a bit of moreFlags
};

// Elements that set one bit each, and which of the two flag words holds it. An element listed here
// is done once its bit is set; the others are handled one by one in ReaderApplyRunElement.
constexpr ReaderRunToggle kReaderRunToggles[] = {
    {"w:b", kChpBold, false},          {"w:i", kChpItalic, false},
    {"w:del", kChpDeletedRevision, false}, {"w:outline", kChpOutline, false},
    {"w:smallCaps", kChpSmallCaps, false}, {"w:caps", kChpCaps, false},
    {"w:vanish", kChpHidden, false},   {"w:strike", kChpStrike, false},
    {"w:shadow", kChpShadow, false},   {"w:emboss", kChpEmboss, true},
    {"w:imprint", kChpImprint, true},  {"w:dstrike", kChpDoubleStrike, true},
};

void ReaderApplyRunElement(const XmlToken& token, IXmlPropertyNames* names, CharacterProperties* chp,
                           CharacterProperties* valid)
{
    for (const ReaderRunToggle& t : kReaderRunToggles) {
        if (!ReaderTokenIs(token, t.name)) continue;
        const XmlAttribute* val = ReaderAttribute(token, "w:val");
        // A toggle without w:val is on: "<w:b/>" means bold.
        const bool on = val ? XmlOnOffValue(val->value, val->valueLength) : true;
        // The value and its mark must use the same word, as ChpMergeValid pairs flags with flags
        // and moreFlags with moreFlags.
        uint16_t& flags = t.second ? chp->moreFlags : chp->flags;
        uint16_t& marks = t.second ? valid->moreFlags : valid->flags;
        flags = on ? uint16_t(flags | t.bit) : uint16_t(flags & ~t.bit);
        // Marked for off as well as on, so that a w:b with the value 0 can clear bold that came
        // from elsewhere when the records are merged.
        marks |= t.bit;
        return;
    }
    const XmlAttribute* val = ReaderAttribute(token, "w:val");
    if (ReaderTokenIs(token, "w:sz")) {
        // A size without a value is ignored and not marked, so a merge keeps the size that was
        // there. For w:u, below, a missing value counts as code 0 and is marked.
        if (!val) return;
        chp->halfPoints = uint16_t(ReaderDecimal(val->value, val->valueLength, 0, 0xFFFF));
        valid->halfPoints = 1;
    } else if (ReaderTokenIs(token, "w:u")) {
        chp->underline = val ? XmlUnderlineCodeOf(val->value, val->valueLength) : 0;
        valid->underline = 1;
    } else if (ReaderTokenIs(token, "w:color")) {
        if (!val) return;
        // The automatic text colour is stored as 0.
        chp->textColor = ReaderColor(*val, 0);
        valid->textColor = 1;
    } else if (ReaderTokenIs(token, "w:highlight")) {
        // The bit 0x20 is set whatever the colour, so the field is nonzero even for code 0.
        chp->highlight = uint16_t((val ? XmlHighlightCodeOf(val->value, val->valueLength) : 0) | 0x20);
        valid->highlight = 1;
    } else if (ReaderTokenIs(token, "w:vertAlign")) {
        const uint16_t position = val ? XmlVerticalPositionOf(val->value, val->valueLength) : 0;
        // The position occupies the low three bits; the rest of the word is kept, here and in
        // ChpMergeValid.
        chp->positionWord = uint16_t((chp->positionWord & ~7u) | position);
        valid->positionWord = 1;
    } else if (ReaderTokenIs(token, "w:shd")) {
        // The three attributes are marked separately, so a w:shd that gives just a fill leaves
        // pattern and foreground unmarked.
        for (uint32_t i = 0; i < token.attributeCount; ++i) {
            const XmlAttribute& a = token.attributes[i];
            if (ReaderNameIs(a.name, a.nameLength, "w:val")) {
                chp->shadingPattern = uint16_t(XmlShadingPatternCodeOf(a.value, a.valueLength));
                valid->shadingPattern = 1;
            } else if (ReaderNameIs(a.name, a.nameLength, "w:color")) {
                chp->shadingForeground = ReaderColor(a, 0);
                valid->shadingForeground = 1;
            } else if (ReaderNameIs(a.name, a.nameLength, "w:fill")) {
                // An automatic fill is white, whereas an automatic foreground is 0.
                chp->shadingBackground = ReaderColor(a, 0xFFFFFF);
                valid->shadingBackground = 1;
            }
        }
    } else if (ReaderTokenIs(token, "w:rFonts")) {
        bool asciiSeen = false;
        for (uint32_t i = 0; i < token.attributeCount; ++i) {
            const XmlAttribute& a = token.attributes[i];
            const bool ascii = ReaderNameIs(a.name, a.nameLength, "w:ascii");
            const bool asciiTheme = ReaderNameIs(a.name, a.nameLength, "w:asciiTheme");
            const bool hAnsi = ReaderNameIs(a.name, a.nameLength, "w:hAnsi");
            const bool hAnsiTheme = ReaderNameIs(a.name, a.nameLength, "w:hAnsiTheme");
            // One field serves both ASCII and other Latin text, and the ASCII font has priority
            // whatever the attribute order. If w:hAnsi comes first it is stored and then replaced
            // by w:ascii; if it comes second, asciiSeen keeps it out.
            if (ascii || asciiTheme || ((hAnsi || hAnsiTheme) && !asciiSeen)) {
                chp->ftcAscii = ReaderFontIndex(names, a, asciiTheme || hAnsiTheme);
                valid->ftcAscii = 1;
                asciiSeen = asciiSeen || ascii || asciiTheme;
            } else if (ReaderNameIs(a.name, a.nameLength, "w:eastAsia") ||
                       ReaderNameIs(a.name, a.nameLength, "w:eastAsiaTheme")) {
                // East Asian text has a field and a mark of its own and does not affect asciiSeen.
                chp->ftcFarEast =
                    ReaderFontIndex(names, a, ReaderNameIs(a.name, a.nameLength, "w:eastAsiaTheme"));
                valid->ftcFarEast = 1;
            }
        }
    } else if (ReaderTokenIs(token, "w:rStyle")) {
        if (!val) return;
        chp->istd = ReaderStyleIndex(names, val);
        valid->istd = 1;
    }
}

// Reads empty children up to the end tag of the element just opened, handing each to apply; start
// tags are skipped whole. The end tag must close that element.
template <typename Apply>
QelError ReaderChildren(XmlTokenizer* tokenizer, const char* endName, Apply apply)
{
    XmlToken token;
    for (;;) {
        if (QelError e = ReaderNext(tokenizer, &token)) return e;
        // Nested elements are skipped with their end tags, so an end tag seen here must be the
        // parent's; another name means the part is damaged.
        if (token.kind == kXmlTokenEndTag) return ReaderTokenIs(token, endName) ? kQelOk : wordErrCorruptData;
        if (token.kind == kXmlTokenStartTag) {
            // Without the skip, the nested element's end tag would be taken for the end of this
            // one.
            if (QelError e = ReaderSkip(tokenizer)) return e;
        } else if (token.kind == kXmlTokenEmptyElement) {
            apply(token);
        }
    }
}

} // namespace

QelError XmlReadRunProperties(XmlTokenizer* tokenizer, IXmlPropertyNames* names, CharacterProperties* chp,
                              CharacterProperties* valid)
{
    if (!tokenizer || !chp) return generalErrNULLPointer;
    CharacterProperties marks{};
    // Starts from the marks the caller already has, so several reads into the same records add up.
    if (valid) marks = *valid;
    const QelError e = ReaderChildren(tokenizer, "w:rPr", [&](const XmlToken& token) {
        ReaderApplyRunElement(token, names, chp, &marks);
    });
    // Written back after an error too, because the elements before it have already changed chp.
    if (valid) *valid = marks;
    return e;
}

QelError XmlReadParagraphProperties(XmlTokenizer* tokenizer, IXmlPropertyNames* names,
                                    ParagraphProperties* pap, ParagraphProperties* valid,
                                    CharacterProperties* markChp, CharacterProperties* markValid)
{
    // pap and markChp may each be null; the tokenizer still moves to the end of w:pPr.
    if (!tokenizer) return generalErrNULLPointer;
    ParagraphProperties marks{};
    if (valid) marks = *valid;
    QelError e = kQelOk;
    XmlToken token;
    for (;;) {
        if ((e = ReaderNext(tokenizer, &token))) break;
        if (token.kind == kXmlTokenEndTag) {
            if (!ReaderTokenIs(token, "w:pPr")) e = wordErrCorruptData;
            break;
        }
        // The w:rPr inside w:pPr formats the paragraph mark. When markChp is null it falls through
        // and is skipped like an unknown element.
        if (token.kind == kXmlTokenStartTag && ReaderTokenIs(token, "w:rPr") && markChp) {
            if ((e = XmlReadRunProperties(tokenizer, names, markChp, markValid))) break;
            continue;
        }
        // With no paragraph record wanted, content is just consumed; start tags are skipped whole
        // so that the loop ends at the w:pPr end tag and not at a nested one.
        if (!pap) {
            if (token.kind == kXmlTokenStartTag && (e = ReaderSkip(tokenizer))) break;
            continue;
        }
        const XmlAttribute* val = ReaderAttribute(token, "w:val");
        if (token.kind == kXmlTokenStartTag) {
            if (ReaderTokenIs(token, "w:numPr")) {
                e = ReaderChildren(tokenizer, "w:numPr", [&](const XmlToken& child) {
                    const XmlAttribute* v = ReaderAttribute(child, "w:val");
                    if (!v) return;
                    if (ReaderTokenIs(child, "w:ilvl")) {
                        // Clamped to what the one-byte field holds; a level of 300 becomes 255.
                        pap->ilvl = uint8_t(ReaderDecimal(v->value, v->valueLength, 0, 0xFF));
                        marks.ilvl = 1;
                    } else if (ReaderTokenIs(child, "w:numId")) {
                        // A w:numId of 0 is stored and marked like another number, so in a merge
                        // it can override an inherited list.
                        pap->ilfo = int16_t(ReaderDecimal(v->value, v->valueLength, 0, 0x7FFF));
                        marks.ilfo = 1;
                    }
                });
            } else if (ReaderTokenIs(token, "w:tabs")) {
                e = ReaderChildren(tokenizer, "w:tabs", [&](const XmlToken& child) {
                    if (!ReaderTokenIs(child, "w:tab")) return;
                    const XmlAttribute* pos = ReaderAttribute(child, "w:pos");
                    // Tab stops past the array's capacity are dropped without an error, as is a
                    // stop without a position.
                    if (!pos || pap->tabCount < 0 || pap->tabCount >= kPapMaxTabStops) return;
                    const XmlAttribute* kind = ReaderAttribute(child, "w:val");
                    const XmlAttribute* leader = ReaderAttribute(child, "w:leader");
                    const uint8_t k = kind ? XmlTabKindOf(kind->value, kind->valueLength) : 0;
                    const uint8_t l = leader ? XmlTabLeaderOf(leader->value, leader->valueLength) : 0;
                    // Stops are appended in file order to those already in the record; there is no
                    // sorting or replacing here.
                    pap->tabPositions[pap->tabCount] =
                        int16_t(ReaderDecimal(pos->value, pos->valueLength, -0x8000, 0x7FFF));
                    // The kind goes in from bit 0 and the leader from bit 3: kind 2 with leader 1
                    // gives 2 + 8 = 10. PapMergeValid tests bit 0x80 of the same byte.
                    pap->tabDescriptors[pap->tabCount] = uint8_t(k | (l << 3));
                    ++pap->tabCount;
                    marks.tabCount = 1;
                });
            } else {
                e = ReaderSkip(tokenizer);
            }
            if (e) break;
            continue;
        }
        if (token.kind != kXmlTokenEmptyElement) continue;
        if (ReaderTokenIs(token, "w:jc")) {
            // A w:jc without a value sets code 0 and counts as set.
            pap->jc = val ? XmlAlignmentCodeOf(val->value, val->valueLength) : 0;
            marks.jc = 1;
        } else if (ReaderTokenIs(token, "w:ind")) {
            for (uint32_t i = 0; i < token.attributeCount; ++i) {
                const XmlAttribute& a = token.attributes[i];
                // The low bound is -0x7FFFFFFF and not the smallest 32-bit number, so that
                // negating a hanging indent below cannot overflow.
                const int32_t n = int32_t(ReaderDecimal(a.value, a.valueLength, -0x7FFFFFFF, 0x7FFFFFFF));
                if (ReaderNameIs(a.name, a.nameLength, "w:left")) {
                    pap->leftIndent = n;
                    marks.leftIndent = 1;
                } else if (ReaderNameIs(a.name, a.nameLength, "w:right")) {
                    pap->rightIndent = n;
                    marks.rightIndent = 1;
                } else if (ReaderNameIs(a.name, a.nameLength, "w:firstLine")) {
                    pap->firstLineIndent = n;
                    marks.firstLineIndent = 1;
                } else if (ReaderNameIs(a.name, a.nameLength, "w:hanging")) {
                    // A hanging indent shares the field of the first-line indent, as a negative
                    // number: w:left 720 with w:hanging 360 is stored as leftIndent 720 and
                    // firstLineIndent -360.
                    pap->firstLineIndent = -n;
                    marks.firstLineIndent = 1;
                }
            }
        } else if (ReaderTokenIs(token, "w:pStyle")) {
            if (val) {
                pap->istd = int16_t(ReaderStyleIndex(names, val));
                marks.istd = 1;
            }
        } else if (ReaderTokenIs(token, "w:spacing")) {
            // w:line and w:lineRule may come in either order, so the sign for an exact height is
            // applied after the loop. 240 with "exact" is stored as -240, and with "atLeast" as
            // 240, both with fMultLinespace 0.
            bool exact = false;
            for (uint32_t i = 0; i < token.attributeCount; ++i) {
                const XmlAttribute& a = token.attributes[i];
                if (ReaderNameIs(a.name, a.nameLength, "w:before")) {
                    pap->spaceBefore = int32_t(ReaderDecimal(a.value, a.valueLength, -0x7FFFFFFF, 0x7FFFFFFF));
                    marks.spaceBefore = 1;
                } else if (ReaderNameIs(a.name, a.nameLength, "w:after")) {
                    pap->spaceAfter = int32_t(ReaderDecimal(a.value, a.valueLength, -0x7FFFFFFF, 0x7FFFFFFF));
                    marks.spaceAfter = 1;
                } else if (ReaderNameIs(a.name, a.nameLength, "w:line")) {
                    // The range is symmetric so that the negation for an exact height still fits
                    // 16 bits.
                    pap->dyaLine = int16_t(ReaderDecimal(a.value, a.valueLength, -0x7FFF, 0x7FFF));
                    marks.dyaLine = 1;
                } else if (ReaderNameIs(a.name, a.nameLength, "w:lineRule")) {
                    exact = ReaderNameIs(a.value, a.valueLength, "exact");
                    const bool atLeast = ReaderNameIs(a.value, a.valueLength, "atLeast");
                    // A rule other than "exact" or "atLeast", such as "auto", makes the line value
                    // a multiple of the line height.
                    pap->fMultLinespace = (exact || atLeast) ? 0 : 1;
                    marks.fMultLinespace = 1;
                }
            }
            if (exact) pap->dyaLine = int16_t(-pap->dyaLine);
        } else if (ReaderTokenIs(token, "w:contextualSpacing")) {
            // As with the run toggles, a missing w:val means on, and off is marked too.
            pap->contextualSpacing = val ? (XmlOnOffValue(val->value, val->valueLength) ? 1 : 0) : 1;
            marks.contextualSpacing = 1;
        } else if (ReaderTokenIs(token, "w:pageBreakBefore")) {
            pap->pageBreakBefore = val ? (XmlOnOffValue(val->value, val->valueLength) ? 1 : 0) : 1;
            marks.pageBreakBefore = 1;
        }
    }
    // Also reached after an error, so the marks match what pap received before it.
    if (valid) *valid = marks;
    return e;
}

CharacterProperties* ChpMergeValid(CharacterProperties* destination, const CharacterProperties* source,
                                   const CharacterProperties* valid)
{
    // With a null argument nothing is copied; the destination comes back as it was, possibly null.
    if (!destination || !source || !valid) return destination;
    CharacterProperties& d = *destination;
    const CharacterProperties& s = *source;
    const CharacterProperties& v = *valid;
    if (v.istd) d.istd = s.istd;
    // Marked bits come from the source, the others stay. With destination 0101, marks 0110 and
    // source 0010, the kept part is 0001, the copied part 0010 and the result 0011.
    d.flags = uint16_t((d.flags & ~v.flags) | (s.flags & v.flags));
    d.moreFlags = uint16_t((d.moreFlags & ~v.moreFlags) | (s.moreFlags & v.moreFlags));
    if (v.ftcAscii) d.ftcAscii = s.ftcAscii;
    if (v.ftcFarEast) d.ftcFarEast = s.ftcFarEast;
    if (v.ftcOther) d.ftcOther = s.ftcOther;
    if (v.halfPoints) d.halfPoints = s.halfPoints;
    // Just the three position bits are replaced, matching what the run reader writes.
    if (v.positionWord) d.positionWord = uint16_t((d.positionWord & ~7u) | (s.positionWord & 7u));
    if (v.textColor) d.textColor = s.textColor;
    if (v.highlight) d.highlight = s.highlight;
    if (v.shadingPattern) d.shadingPattern = s.shadingPattern;
    if (v.shadingForeground) d.shadingForeground = s.shadingForeground;
    if (v.shadingBackground) d.shadingBackground = s.shadingBackground;
    if (v.underline) d.underline = s.underline;
    return destination;
}

void PapMergeValid(ParagraphProperties* destination, const ParagraphProperties* source,
                   const ParagraphProperties* valid)
{
    if (!destination || !source || !valid) return;
    ParagraphProperties& d = *destination;
    const ParagraphProperties& s = *source;
    const ParagraphProperties& v = *valid;
    // Here a mark covers a whole field; its value does not matter as long as it is nonzero.
    if (v.istd) d.istd = s.istd;
    if (v.jc) d.jc = s.jc;
    if (v.pageBreakBefore) d.pageBreakBefore = s.pageBreakBefore;
    if (v.contextualSpacing) d.contextualSpacing = s.contextualSpacing;
    if (v.ilvl) d.ilvl = s.ilvl;
    if (v.ilfo) d.ilfo = s.ilfo;
    if (v.rightIndent) d.rightIndent = s.rightIndent;
    if (v.leftIndent) d.leftIndent = s.leftIndent;
    if (v.firstLineIndent) d.firstLineIndent = s.firstLineIndent;
    // The line value and its rule have separate marks, so a source that sets one of them leaves
    // the destination's other one in place.
    if (v.dyaLine) d.dyaLine = s.dyaLine;
    if (v.fMultLinespace) d.fMultLinespace = s.fMultLinespace;
    if (v.spaceBefore) d.spaceBefore = s.spaceBefore;
    if (v.spaceAfter) d.spaceAfter = s.spaceAfter;
    // Tab stops are merged one at a time and not as a list, so the destination keeps stops the
    // source does not mention.
    if (v.tabCount) {
        // The count is limited to the array's size before it is used as a loop bound; a negative
        // one means no stops.
        const int32_t count = s.tabCount < 0 ? 0 : (s.tabCount > kPapMaxTabStops ? kPapMaxTabStops : s.tabCount);
        for (int32_t i = 0; i < count; ++i) {
            // A descriptor with bit 0x80 takes the stop at that position out of the destination
            // instead of setting one.
            if (s.tabDescriptors[i] & 0x80) PapRemoveTabStop(s.tabPositions[i], &d);
            else PapSetTabStop(s.tabPositions[i], s.tabDescriptors[i], &d);
        }
    }
}

}  // namespace scribon
