// The workbook-wide parts cells refer to by index: the shared-string table, the theme's colour
// scheme, and the styles part (indexed colours, number formats, fonts, fills, cell formats and
// style formats), read into the lists of the workbook's load context.
#include <cstring>
#include <string>

#include "workbook/base/MemPool.h"
#include "workbook/base/Utf8.h"
#include "workbook/base/WStr.h"
#include "workbook/engine/Workbook.h"
#include "workbook/engine/DocumentCalls.h"
#include "workbook/fileio/Color.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XmlText.h"

namespace {

// Matches both <name> and <name/>. A caller that goes on to read children must check for
// kXmlTokenStartTag itself, because an empty element has no end tag to stop at.
bool XlsxStyleTag(const XmlToken& token, const char* name) {
    return (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && token.text &&
           std::strcmp(token.text, name) == 0;
}

bool XlsxStyleEnd(const XmlToken& token, const char* name) {
    return token.kind == kXmlTokenEndTag && token.text && std::strcmp(token.text, name) == 0;
}

// Brings the tokenizer's result into the error type the readers return; a result other than
// kXmlResultOk keeps its number.
QelError XlsxStyleNext(XmlTokenizer* tokenizer, XmlToken* token) {
    const uint32_t r = XmlTokenizerNextToken(tokenizer, token);
    return r == kXmlResultOk ? kQelOk : QelError(r);
}

// Skips the content of the start tag just read; an empty element has none.
QelError XlsxStyleSkip(XmlTokenizer* tokenizer, const XmlToken& token) {
    // Without this test, skipping after an empty element would swallow what follows it in the
    // parent.
    if (token.kind != kXmlTokenStartTag) return kQelOk;
    const uint32_t r = XmlTokenizerSkipElement(tokenizer, nullptr, nullptr);
    return r == kXmlResultOk ? kQelOk : QelError(r);
}

struct XlsxPatternName {
    const char* name;
    uint32_t number;
};
constexpr XlsxPatternName kXlsxPatterns[] = {
    {"none", 0},           {"solid", 1},          {"mediumGray", 2},     {"darkGray", 3},
    {"lightGray", 4},      {"darkHorizontal", 5}, {"darkVertical", 6},   {"darkDown", 7},
    {"darkUp", 8},         {"darkGrid", 9},       {"darkTrellis", 10},   {"lightHorizontal", 11},
    {"lightVertical", 12}, {"lightDown", 13},     {"lightUp", 14},       {"lightGrid", 15},
    {"lightTrellis", 16},  {"gray125", 17},       {"gray0625", 18},
};

// The comparison is case-sensitive. A missing or unknown name gives 0, the same as "none", so a
// strange pattern does not stop the load.
uint32_t XlsxPatternNumber(const char* name) {
    if (!name) return 0;
    for (const XlsxPatternName& p : kXlsxPatterns)
        if (std::strcmp(p.name, name) == 0) return p.number;
    return 0;
}

// A vertical alignment the file names; an absent or unknown one is the default, bottom, and is
// not marked as stated.
void XlsxReadVerticalAlignment(const char* text, XfRecord* out) {
    // The position in this list is the number stored: "top" gives 0, "center" 1 and "distributed"
    // 4. The order must therefore stay as it is.
    static const char* const names[] = {"top", "center", "bottom", "justify", "distributed"};
    out->vertical = kXfVerticalBottom;
    // The mark is cleared first and set again only on a match, so a missing or unknown word leaves
    // the default unmarked.
    out->alignOptions &= uint8_t(~kXfVerticalStated);
    for (uint32_t i = 0; text && i < 5; ++i) {
        if (std::strcmp(text, names[i]) == 0) {
            out->vertical = i;
            out->alignOptions |= kXfVerticalStated;
        }
    }
}

// Gives absent both when the attribute is missing and when it does not read as an integer. A
// negative value is kept by its bits: -1 comes back as 4294967295.
uint32_t XlsxStyleInt(const XmlToken* token, const char* name, uint32_t absent) {
    int32_t v = 0;
    return XmlElementGetIntAttribute(token, name, &v) == kQelOk ? uint32_t(v) : absent;
}

// Changes the one bit and leaves its neighbours, since several attributes share each flag byte.
void XlsxSetBit(uint8_t* flags, uint8_t bit, bool on) {
    if (on) *flags |= bit;
    else *flags &= uint8_t(~bit);
}

// Expects token on the xf tag and takes its attributes before its children. On success the xf has
// been read through its end tag, so the caller's next read starts at what follows. With style true
// the record is a style format, where naming a part is enough to mark it as applied.
QelError XlsxReadXf(XmlTokenizer* tokenizer, XmlToken* token, bool style, XfRecord* out) {
    *out = XfRecord{};
    // The starting values for an xf that says nothing: locked and aligned to the bottom. A
    // protection or alignment child may change them below.
    out->flags = kXfLocked;
    out->vertical = kXfVerticalBottom;
    bool numberFormatGiven = false, applyGiven = false;
    for (uint32_t i = 0; i < token->attributeCount; ++i) {
        const char* name = token->attributes[i].name;
        const char* value = token->attributes[i].value;
        int32_t number = 0;
        // Tried for each attribute before its name is looked at; a failure is no error here, as
        // most of the branches read the text instead.
        const bool isNumber = XmlElementGetIntAttribute(token, name, &number) == kQelOk;
        if (std::strcmp(name, "numFmtId") == 0) {
            out->numberFormatId = isNumber ? uint32_t(number) : 0;
            numberFormatGiven = true;
            // In a style format the id alone sets the apply bit, and the same goes for fonts,
            // fills and borders below. A cell format gets those three bits only from its apply
            // attributes.
            if (style) out->flags2 |= kXfApplyNumberFormat;
        } else if (std::strcmp(name, "fontId") == 0) {
            out->fontIndex = uint32_t(number);
            if (style) out->flags |= kXfApplyFont;
        } else if (std::strcmp(name, "fillId") == 0) {
            out->fillIndex = uint32_t(number);
            if (style) out->flags |= kXfApplyFill;
        } else if (std::strcmp(name, "borderId") == 0) {
            out->borderIndex = uint32_t(number);
            if (style) out->flags |= kXfApplyBorder;
        } else if (std::strcmp(name, "xfId") == 0) {
            // Stays a plain number: style formats are collected in a list of their own, which this
            // index refers to.
            out->parentStyle = uint32_t(number);
        } else if (std::strcmp(name, "applyFont") == 0) {
            XlsxSetBit(&out->flags, kXfApplyFont, XlsxBoolean(value));
        } else if (std::strcmp(name, "applyFill") == 0) {
            XlsxSetBit(&out->flags, kXfApplyFill, XlsxBoolean(value));
        } else if (std::strcmp(name, "applyBorder") == 0) {
            XlsxSetBit(&out->flags, kXfApplyBorder, XlsxBoolean(value));
        } else if (std::strcmp(name, "applyAlignment") == 0) {
            XlsxSetBit(&out->flags, kXfApplyAlignment, XlsxBoolean(value));
        } else if (std::strcmp(name, "applyProtection") == 0) {
            XlsxSetBit(&out->flags, kXfApplyProtection, XlsxBoolean(value));
        } else if (std::strcmp(name, "quotePrefix") == 0) {
            XlsxSetBit(&out->flags, kXfQuotePrefix, XlsxBoolean(value));
        } else if (std::strcmp(name, "applyNumberFormat") == 0) {
            // Remembered apart from the bit, because an explicit "0" and a missing attribute leave
            // the same bit but must be told apart after the loop.
            applyGiven = true;
            XlsxSetBit(&out->flags2, kXfApplyNumberFormat, XlsxBoolean(value));
        } else if (std::strcmp(name, "pivotButton") == 0) {
            XlsxSetBit(&out->flags2, 0x02, XlsxBoolean(value));
        }
    }
    // A cell format's own number format shows whether or not the writer said it applies: only an
    // explicit applyNumberFormat="0" leaves the cell to its style's (what the other programs show).
    if (!style && numberFormatGiven && !applyGiven) out->flags2 |= kXfApplyNumberFormat;
    // An empty xf has no children and no end tag; reading on would consume the formats after it.
    if (token->kind != kXmlTokenStartTag) return kQelOk;
    // From here token is overwritten by each read, so what the xf tag itself says must have been
    // taken before this loop.
    for (;;) {
        if (QelError e = XlsxStyleNext(tokenizer, token); e != kQelOk) return e;
        if (XlsxStyleEnd(*token, "xf")) return kQelOk;
        if (XlsxStyleTag(*token, "alignment")) {
            // In a style format the presence of the child marks the alignment as applied; in a
            // cell format only applyAlignment does.
            if (style) out->flags |= kXfApplyAlignment;
            out->horizontal = XlsxHorizontalAlignment(XmlElementGetAttribute(token, "horizontal"));
            XlsxReadVerticalAlignment(XmlElementGetAttribute(token, "vertical"), out);
            // The present value serves as the fallback, so a missing attribute leaves the field at
            // its default.
            out->indent = XlsxStyleInt(token, "indent", out->indent);
            out->rotation = XlsxStyleInt(token, "textRotation", out->rotation);
            out->relativeIndent = XlsxStyleInt(token, "relativeIndent", out->relativeIndent);
            out->readingOrder = XlsxStyleInt(token, "readingOrder", out->readingOrder);
            // These bits share alignOptions with kXfVerticalStated, set just above, so they are
            // changed one at a time instead of assigning the whole byte. A missing attribute
            // clears its bit.
            XlsxSetBit(&out->alignOptions, 0x01, XlsxBooleanAttribute(token, "wrapText", false));
            XlsxSetBit(&out->alignOptions, 0x02, XlsxBooleanAttribute(token, "justifyLastLine", false));
            XlsxSetBit(&out->alignOptions, 0x04, XlsxBooleanAttribute(token, "shrinkToFit", false));
        } else if (XlsxStyleTag(*token, "protection")) {
            if (style) out->flags |= kXfApplyProtection;
            XlsxSetBit(&out->flags, kXfLocked, XlsxBooleanAttribute(token, "locked", false));
            XlsxSetBit(&out->flags, kXfHidden, XlsxBooleanAttribute(token, "hidden", false));
        } else if (token->kind == kXmlTokenStartTag) {
            // Other children are passed over whole, so nothing nested in them can be taken for an
            // alignment, a protection or the end of this xf.
            if (QelError e = XlsxStyleSkip(tokenizer, *token); e != kQelOk) return e;
        }
    }
}

// Serves both cellXfs and cellStyleXfs. listName must be the element whose start tag was just
// read, as its end tag is what stops the loop.
QelError XlsxReadXfList(XmlTokenizer* tokenizer, XmlToken* token, bool style, const char* listName,
                        ChunkArray* list) {
    for (;;) {
        if (QelError e = XlsxStyleNext(tokenizer, token); e != kQelOk) return e;
        if (XlsxStyleEnd(*token, listName)) return kQelOk;
        if (!XlsxStyleTag(*token, "xf")) continue;
        XfRecord xf;
        if (QelError e = XlsxReadXf(tokenizer, token, style, &xf); e != kQelOk) return e;
        // Appended in file order, because the file refers to a format by its position: the third
        // xf becomes index 2 even if it is empty.
        if (QelError e = ChunkArrayInsertAt(list, list->count, &xf); e != kQelOk) return e;
    }
}

// Decodes an attribute's text into a new pool string (UTF-16); null value gives null.
QelError XlsxStyleWide(const char* value, WCHAR** out) {
    *out = nullptr;
    // *out is already null here and stays so on failure, so a caller can free it or drop it
    // without checking how far the call got.
    if (!value) return kQelOk;
    SmallStr s;
    SmallStrInit(&s);
    QelError e = XmlDecodeText(value, &s, 0, 0);
    // The decoded text lives in the local buffer, so the caller gets a pool copy of its own and
    // frees it with EngineFree.
    if (e == kQelOk && !(*out = WStrDup(SmallStrWide(&s)))) e = generalErrMemoryError;
    SmallStrFree(&s);
    return e;
}

struct XlsxFontFlag {
    const char* name;
    uint8_t bit;
};
// The bits go straight into FontRecord's flags, a byte they share with kFontSizeUnstated; a new
// bit must not collide with that one.
constexpr XlsxFontFlag kXlsxFontFlags[] = {{"b", 0x01},      {"condense", 0x02}, {"extend", 0x04}, {"i", 0x08},
                                           {"shadow", 0x10}, {"outline", 0x20},  {"strike", 0x40}};

// Reads the children of a font start tag up to its end tag.
QelError XlsxReadFont(const XlsxColorSource* colors, XmlTokenizer* tokenizer, XmlToken* token, FontRecord* font) {
    // The caller enters only for a start tag, so an end tag is sure to belong to this font. Each
    // child changes one property, and those the file leaves out keep what the caller set.
    for (;;) {
        if (QelError e = XlsxStyleNext(tokenizer, token); e != kQelOk) return e;
        if (XlsxStyleEnd(*token, "font")) return kQelOk;
        if (token->kind != kXmlTokenStartTag && token->kind != kXmlTokenEmptyElement) continue;
        // name and val belong to the token just read, so both are used up before the skip at the
        // bottom of the loop reads further.
        const char* name = token->text;
        const char* val = XmlElementGetAttribute(token, "val");
        bool known = false;
        for (const XlsxFontFlag& flag : kXlsxFontFlags) {
            if (std::strcmp(name, flag.name) != 0) continue;
            // <b/> is bold; <b val="0"/> and <b val="false"/> are not.
            XlsxSetBit(&font->flags, flag.bit, !val || XlsxBoolean(val));
            known = true;
        }
        // Deliberately empty: a flag element is finished, but it must still reach the skip below
        // in case it was written as a start tag.
        if (known) {
        } else if (std::strcmp(name, "u") == 0) {
            // <u/> without a value means a single underline. An unknown word leaves the underline
            // as it was.
            if (!val || std::strcmp(val, "single") == 0) font->underline = 1;
            else if (std::strcmp(val, "double") == 0) font->underline = 2;
            else if (std::strcmp(val, "singleAccounting") == 0) font->underline = 3;
            else if (std::strcmp(val, "doubleAccounting") == 0) font->underline = 4;
            else if (std::strcmp(val, "none") == 0) font->underline = 0;
        } else if (std::strcmp(name, "sz") == 0) {
            int32_t size = 0;
            // Unlike an unknown underline, a size without a readable number ends the read with an
            // error; family and charset do the same.
            if (XmlElementGetIntAttribute(token, "val", &size) != kQelOk) return generalErrItemNotFound;
            font->size = uint32_t(size);
            // The size now comes from the file, so the mark the caller set on the default is taken
            // away.
            font->flags &= uint8_t(~kFontSizeUnstated);
        } else if (std::strcmp(name, "name") == 0) {
            // A second name element would otherwise leak the first one's string. XlsxStyleWide
            // nulls the field before anything can fail, so the caller's cleanup does not free the
            // old string again.
            EngineFree(font->faceName);
            if (QelError e = XlsxStyleWide(val, &font->faceName); e != kQelOk) return e;
        } else if (std::strcmp(name, "family") == 0) {
            int32_t family = 0;
            if (XmlElementGetIntAttribute(token, "val", &family) != kQelOk) return generalErrItemNotFound;
            font->family = uint32_t(family);
        } else if (std::strcmp(name, "charset") == 0) {
            int32_t charset = 0;
            if (XmlElementGetIntAttribute(token, "val", &charset) != kQelOk) return generalErrItemNotFound;
            font->charSet = uint8_t(charset);
        } else if (std::strcmp(name, "color") == 0) {
            (void)ColorFromXlsxAttributes(colors, token, &font->color);
        } else if (std::strcmp(name, "scheme") == 0) {
            // Stores 1 for "major", 2 for "minor" and 0 for anything else, a missing value
            // included. vertAlign below follows the same scheme with "superscript" and
            // "subscript".
            font->scheme = !val ? 0 : std::strcmp(val, "major") == 0 ? 1 : std::strcmp(val, "minor") == 0 ? 2 : 0;
        } else if (std::strcmp(name, "vertAlign") == 0) {
            font->verticalAlign =
                !val ? 0 : std::strcmp(val, "superscript") == 0 ? 1 : std::strcmp(val, "subscript") == 0 ? 2 : 0;
        }
        // Moves past the child's own end tag and any content. An empty element has been read
        // completely already.
        if (token->kind == kXmlTokenStartTag)
            if (QelError e = XlsxStyleSkip(tokenizer, *token); e != kQelOk) return e;
    }
}

QelError XlsxReadFonts(const XlsxColorSource* colors, XmlTokenizer* tokenizer, XmlToken* token, ChunkArray* list) {
    for (;;) {
        if (QelError e = XlsxStyleNext(tokenizer, token); e != kQelOk) return e;
        if (XlsxStyleEnd(*token, "fonts")) return kQelOk;
        if (!XlsxStyleTag(*token, "font")) continue;
        FontRecord font{};
        // A default the font keeps when it has no sz child; kFontSizeUnstated lets later code tell
        // it from a size the file gave.
        font.size = 18;
        font.flags = kFontSizeUnstated;
        // An empty <font/> is a font of its own, with every default.
        QelError e = token->kind == kXmlTokenStartTag ? XlsxReadFont(colors, tokenizer, token, &font) : kQelOk;
        // Once the insert succeeds the list's entry holds faceName, so the string must not be
        // freed here.
        if (e == kQelOk) e = ChunkArrayInsertAt(list, list->count, &font);
        if (e != kQelOk) {
            // Reached when reading or inserting failed. The list has no entry for this font then,
            // and the name, if one was read, would be lost.
            EngineFree(font.faceName);
            return e;
        }
    }
}

QelError XlsxReadFills(const XlsxColorSource* colors, XmlTokenizer* tokenizer, XmlToken* token, ChunkArray* list) {
    for (;;) {
        if (QelError e = XlsxStyleNext(tokenizer, token); e != kQelOk) return e;
        if (XlsxStyleEnd(*token, "fills")) return kQelOk;
        if (!XlsxStyleTag(*token, "fill")) continue;
        // Every fill keeps its place, so later fill ids still point at their fill; one without a
        // pattern (a gradient) is a placeholder with no pattern.
        const CellColor white{{0xFF, 0xFF, 0xFF, 0xFF}};
        // Pattern 0 with both colours white is what an empty fill, or one with only a gradient,
        // enters the list with.
        FillRecord fill{0, white, white};
        if (token->kind == kXmlTokenStartTag) {
            for (;;) {
                if (QelError e = XlsxStyleNext(tokenizer, token); e != kQelOk) return e;
                if (XlsxStyleEnd(*token, "fill")) break;
                if (XlsxStyleTag(*token, "patternFill")) {
                    fill.pattern = XlsxPatternNumber(XmlElementGetAttribute(token, "patternType"));
                    // An empty patternFill has no end tag, so the inner loop would run on past the
                    // end of this fill.
                    if (token->kind != kXmlTokenStartTag) continue;
                    for (;;) {
                        if (QelError e = XlsxStyleNext(tokenizer, token); e != kQelOk) return e;
                        if (XlsxStyleEnd(*token, "patternFill")) break;
                        // The result is dropped: a colour that cannot be read does not stop the
                        // styles from loading.
                        if (XlsxStyleTag(*token, "fgColor")) (void)ColorFromXlsxAttributes(colors, token, &fill.foreground);
                        else if (XlsxStyleTag(*token, "bgColor"))
                            (void)ColorFromXlsxAttributes(colors, token, &fill.background);
                    }
                } else if (token->kind == kXmlTokenStartTag) {
                    // Passes over a gradient with its stops, so that none of its content is read
                    // as part of a pattern.
                    if (QelError e = XlsxStyleSkip(tokenizer, *token); e != kQelOk) return e;
                }
            }
        }
        // Reached for an empty fill too, which keeps list positions equal to fill ids.
        if (QelError e = ChunkArrayInsertAt(list, list->count, &fill); e != kQelOk) return e;
    }
}

QelError XlsxReadNumberFormats(XmlTokenizer* tokenizer, XmlToken* token, ChunkArray* list) {
    for (;;) {
        if (QelError e = XlsxStyleNext(tokenizer, token); e != kQelOk) return e;
        if (XlsxStyleEnd(*token, "numFmts")) return kQelOk;
        if (!XlsxStyleTag(*token, "numFmt")) continue;
        int32_t id = 0;
        // Formats are referred to by this id and not by their position, so an entry without one is
        // an error.
        if (XmlElementGetIntAttribute(token, "numFmtId", &id) != kQelOk) return generalErrItemNotFound;
        CustomNumberFormat format{uint32_t(id), nullptr};
        // On failure format.code is null, so there is nothing to free before returning. A missing
        // formatCode is accepted and gives a null code.
        if (QelError e = XlsxStyleWide(XmlElementGetAttribute(token, "formatCode"), &format.code); e != kQelOk)
            return e;
        if (QelError e = ChunkArrayInsertAt(list, list->count, &format); e != kQelOk) {
            // Until the insert succeeds the code string belongs to this function alone.
            EngineFree(format.code);
            return e;
        }
    }
}

// Appends a colour under a pool copy of its name, so the caller may pass text that goes away, such
// as the slot string in XlsxReadThemeColors. If the insert fails, the copy is freed here.
QelError XlsxAddNamedColor(ChunkArray* colors, const char* name, CellColor color) {
    NamedColor entry{color, static_cast<char*>(EngineAlloc(std::strlen(name) + 1))};
    if (!entry.name) return generalErrMemoryError;
    std::strcpy(entry.name, name);
    QelError e = ChunkArrayInsertAt(colors, colors->count, &entry);
    if (e != kQelOk) EngineFree(entry.name);
    return e;
}

} // namespace

// The position in the list is the number returned: "general" is 0, "center" 2 and "distributed" 7.
// A missing or unknown word counts as general.
uint32_t XlsxHorizontalAlignment(const char* text) {
    static const char* const names[] = {"general", "left",    "center",           "right",
                                        "fill",    "justify", "centerContinuous", "distributed"};
    for (uint32_t i = 0; text && i < 8; ++i)
        if (std::strcmp(text, names[i]) == 0) return i;
    return 0;
}

QelError XlsxReadSharedStrings(XlsxPackage* package, Document* document, WorkbookLoadContext* sink) {
    package->sharedStringCount = 0;
    const char* path = nullptr;
    // A package without shared strings is valid; the count has already been set to 0 and the table
    // gets no texts.
    if (XlsxGetPartByKind(package, kXlsxPartSharedStrings, &path) != kQelOk) return kQelOk;
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    // The package has one tokenizer for its parts, so it has to be set to the start of this part
    // before the query.
    QelError e = XlsxPackageRestart(package, path);
    if (e != kQelOk) return e;
    e = XmlQueryPath(package, tokenizer, &token, nullptr, "/sst");
    if (e == generalErrItemNotFound) return kQelOk;
    if (e != kQelOk) return e;
    package->sharedStringCount = XlsxStyleInt(&token, "count", 0);
    Workbook* book = DocumentGetWorkbook(document);
    // Built wide and handed over in the engine's UTF-8, which carries a character outside the BMP
    // as its two surrogates: four-byte sequences would reach the table as '_'.
    std::u16string text;
    // Reused for each t element and released once after the loop, which is why errors inside the
    // loop break out instead of returning.
    SmallStr piece;
    SmallStrInit(&piece);
    // Every si is one string, whatever count says: the n-th si is string n.
    for (e = XmlQueryPath(package, tokenizer, &token, nullptr, "si"); e == kQelOk;
         e = XmlQueryPath(package, tokenizer, &token, nullptr, "si")) {
        // Collects the whole si: <r><t>ab</t></r><r><t>cd</t></r> gives "abcd". An empty <si/>
        // still enters an empty string, or the indexes of the strings after it would shift.
        text.clear();
        bool inRun = false;
        if (token.kind == kXmlTokenStartTag) {
            for (;;) {
                if ((e = XlsxStyleNext(tokenizer, &token)) != kQelOk) break;
                if (XlsxStyleEnd(token, "si")) break;
                if (token.kind == kXmlTokenStartTag && std::strcmp(token.text, "t") == 0) {
                    // The text, if there is some, is the token right after the t tag. An empty
                    // element brings the end tag there instead.
                    if ((e = XlsxStyleNext(tokenizer, &token)) != kQelOk) break;
                    if (token.kind != kXmlTokenText) continue; // <t></t>: nothing to add
                    // Inside a run a line feed reads as a space; a plain t keeps it.
                    if ((e = XmlDecodeText(token.text, &piece, inRun ? kXmlDecodeLineFeedToSpace : 0, 0)) != kQelOk)
                        break;
                    text += reinterpret_cast<const char16_t*>(SmallStrWide(&piece));
                } else if (token.kind == kXmlTokenStartTag && std::strcmp(token.text, "r") == 0) {
                    inRun = true;
                } else if (XlsxStyleEnd(token, "r")) {
                    inRun = false;
                } else if (token.kind == kXmlTokenStartTag) {
                    // Run properties and phonetic runs hold no text of the string.
                    if ((e = XlsxStyleSkip(tokenizer, token)) != kQelOk) break;
                }
            }
            // The breaks above leave only the inner loop; this one carries their error out of the
            // outer loop. After a normal end of the si, e is kQelOk.
            if (e != kQelOk) break;
        }
        char* utf8 = WStrToUtf8Dup(reinterpret_cast<const WCHAR*>(text.c_str()));
        if (!utf8) {
            e = generalErrMemoryError;
            break;
        }
        // Must run once per si and in file order, since cells refer to a string by its number.
        e = sink->addSharedString(book, 0, utf8);
        EngineFree(utf8);
        if (e != kQelOk) break;
    }
    SmallStrFree(&piece);
    // The query reports generalErrItemNotFound when there is no further si, which is the ordinary
    // end of the loop.
    return e == generalErrItemNotFound ? kQelOk : e;
}

QelError XlsxReadThemeColors(XlsxPackage* package, ChunkArray* colors) {
    const char* path = nullptr;
    // Without a theme part the list stays as it was, without the four fixed entries below.
    if (XlsxGetPartByKind(package, kXlsxPartTheme, &path) != kQelOk) return kQelOk;
    const CellColor fixed[4] = {{{0xFF, 0xFF, 0xFF, 0xFF}}, {{0xFF, 0, 0, 0}}, {{0xFF, 0xEE, 0xEC, 0xE1}},
                                {{0xFF, 0x1F, 0x49, 0x7D}}};
    const char* fixedNames[4] = {"lt1", "dk1", "lt2", "dk2"};
    // These go in before anything is read from the part, so they are there even if the scheme
    // turns out to be unreadable. The scheme's own slots are appended after them, which can give a
    // name a second entry.
    for (int i = 0; i < 4; ++i)
        if (QelError e = XlsxAddNamedColor(colors, fixedNames[i], fixed[i]); e != kQelOk) return e;
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    QelError e = XlsxPackageRestart(package, path);
    if (e == kQelOk) e = XmlQueryPath(package, tokenizer, &token, nullptr, "/a:theme/a:themeElements/a:clrScheme");
    if (e != kQelOk) return e;
    // Declared outside the loop because its value carries over: a slot with no colour this code
    // reads is entered with the colour of the slot before it, or with zeros if it is the first.
    CellColor color{{0, 0, 0, 0}};
    for (;;) {
        if ((e = XlsxStyleNext(tokenizer, &token)) != kQelOk) return e;
        if (XlsxStyleEnd(token, "a:clrScheme")) return kQelOk;
        if (token.kind != kXmlTokenStartTag) continue;
        // Copied because the next read reuses the token, while the name is still needed for the
        // entry and for finding the slot's end tag.
        std::string slot = token.text;
        if ((e = XlsxStyleNext(tokenizer, &token)) != kQelOk) return e;
        // Passes over white space between the slot's tag and its colour element. The condition
        // does the reading, so the body stays empty.
        while (token.kind == kXmlTokenText && (e = XlsxStyleNext(tokenizer, &token)) == kQelOk) {
        }
        if (e != kQelOk) return e;
        if (XlsxStyleTag(token, "a:srgbClr")) {
            // An srgbClr has to carry its value; without a readable one the theme is refused,
            // whereas a sysClr may lack lastClr.
            if (XmlElementGetHexColorAttribute(&token, "val", &color) != kQelOk) return generalErrItemNotFound;
            // Modifiers are child elements that adjust the colour just read, so only a start tag
            // can have them.
            if (token.kind == kXmlTokenStartTag && (e = ColorApplyDmlModifiers(tokenizer, &token, "a:srgbClr", &color)) != kQelOk)
                return e;
        } else if (XlsxStyleTag(token, "a:scrgbClr")) {
            if ((e = ColorReadDmlScRgb(tokenizer, &token, "a:scrgbClr", &color, nullptr)) != kQelOk) return e;
        } else if (XlsxStyleTag(token, "a:sysClr")) {
            // Without lastClr the slot keeps the colour before it.
            (void)XmlElementGetHexColorAttribute(&token, "lastClr", &color);
            if (token.kind == kXmlTokenStartTag && (e = ColorApplyDmlModifiers(tokenizer, &token, "a:sysClr", &color)) != kQelOk)
                return e;
        } else if (token.kind == kXmlTokenStartTag) {
            // Other ways to write a colour are passed over, and the slot takes the colour carried
            // over.
            if ((e = XlsxStyleSkip(tokenizer, token)) != kQelOk) return e;
        }
        // Drops the "a:" prefix, so "a:accent1" is entered as "accent1", in the same form as the
        // fixed names.
        if ((e = XlsxAddNamedColor(colors, slot.size() > 2 ? slot.c_str() + 2 : slot.c_str(), color)) != kQelOk)
            return e;
        // On to the slot's end tag (already read when the slot held no element).
        if (!XlsxStyleEnd(token, slot.c_str()) && (e = XmlLeavePath(package, tokenizer, &token, slot.c_str())) != kQelOk)
            return e;
    }
}

QelError XlsxReadStyles(XlsxPackage* package, WorkbookLoadContext* sink) {
    const char* path = nullptr;
    QelError e = XlsxGetPartByKind(package, kXlsxPartStyles, &path);
    // The styles part is optional: without it every cell takes the workbook's default format.
    if (e == generalErrItemNotFound || (e == kQelOk && !path)) return kQelOk;
    if (e != kQelOk) return e;
    // Bundles the palette and the named colours for the font and fill readers, which need both to
    // turn a colour reference into a colour.
    XlsxColorSource colors{sink->palette, sink->paletteCapacity, sink->paletteCount, sink->namedColors};
    XmlTokenizer* tokenizer = package->tokenizer;
    XmlToken token{};
    if ((e = XlsxPackageRestart(package, path)) != kQelOk) return e;
    // The part is read in two passes. The colors element comes after the fonts and fills in a
    // styles part, yet their indexed colours depend on it, so the palette is read first.
    e = XmlQueryPath(package, tokenizer, &token, nullptr, "/styleSheet/colors");
    if (e == kQelOk && token.kind == kXmlTokenStartTag) {
        for (;;) {
            if ((e = XlsxStyleNext(tokenizer, &token)) != kQelOk) return e;
            if (XlsxStyleEnd(token, "colors")) break;
            // Other children, such as recently used colours, are skipped; for an end tag or text
            // the skip does nothing.
            if (token.kind == kXmlTokenStartTag && std::strcmp(token.text, "indexedColors") == 0) {
                if ((e = ColorReadXlsxPalette(tokenizer, &token, "indexedColors", &colors)) != kQelOk) return e;
            } else if ((e = XlsxStyleSkip(tokenizer, token)) != kQelOk) {
                return e;
            }
        }
    } else if (e != kQelOk && e != generalErrItemNotFound) {
        return e;
    }
    // Back to the start for the second pass, because the first one has gone past the lists or
    // searched the whole part for a colors element.
    if ((e = XlsxPackageRestart(package, path)) != kQelOk) return e;
    if ((e = XmlQueryPath(package, tokenizer, &token, nullptr, "/styleSheet")) != kQelOk) return e;
    // An empty styleSheet has no lists and no end tag to wait for.
    if (token.kind != kXmlTokenStartTag) return kQelOk;
    for (;;) {
        if ((e = XlsxStyleNext(tokenizer, &token)) != kQelOk) return e;
        if (XlsxStyleEnd(token, "styleSheet")) return kQelOk;
        if (token.kind != kXmlTokenStartTag) continue;
        // Each list reader consumes its element through the end tag, so the loop goes on with the
        // next sibling. For a child not named here e is still kQelOk from the read above, and its
        // content passes through this loop token by token.
        if (std::strcmp(token.text, "numFmts") == 0) e = XlsxReadNumberFormats(tokenizer, &token, sink->numberFormats);
        else if (std::strcmp(token.text, "cellXfs") == 0) e = XlsxReadXfList(tokenizer, &token, false, "cellXfs", sink->xfs);
        else if (std::strcmp(token.text, "cellStyleXfs") == 0)
            e = XlsxReadXfList(tokenizer, &token, true, "cellStyleXfs", sink->styleXfs);
        else if (std::strcmp(token.text, "fonts") == 0) e = XlsxReadFonts(&colors, tokenizer, &token, sink->fonts);
        else if (std::strcmp(token.text, "fills") == 0) e = XlsxReadFills(&colors, tokenizer, &token, sink->fills);
        else if (std::strcmp(token.text, "dxfs") == 0 || std::strcmp(token.text, "extLst") == 0 ||
                 std::strcmp(token.text, "colors") == 0)
            e = XlsxStyleSkip(tokenizer, token); // their fonts and fills are no entries of the lists
        if (e != kQelOk) return e;
    }
}
