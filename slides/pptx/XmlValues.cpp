// XML value helpers, the font table and string lists, and the VML drawing part.
#include "slides/pptx/XmlValues.h"

#include "foundation/io/IQelStream.h"
#include "slides/pptx/PackageRelationships.h"
#include "slides/pptx/SlideShape.h"
#include "wince/WideString.h"

#include <algorithm>
#include <cstring>

namespace vistrel {

// Turns the raw text of slide XML into numbers, UTF-16 strings and colours, and keeps the
// deduplicated tables that other code refers to by index. Fonts pass through DecodeXmlText before
// they are compared, so a name written with entities matches its plain spelling. For a picture,
// LoadPart first stores the relationships and the name list, then FindShapeImage walks the
// drawing's XML, resolves the shape's relationship id to a part name and adds that name to the
// list. Both tables only append until they are freed, so an index stays valid as they grow. The
// two data callbacks adapt a zip entry and a stream to one read signature.
uint32_t ReadUnsigned(const char* text, uint32_t base) {
    uint32_t value = 0;
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p) {
        uint32_t c = uint8_t(*p);
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else
            break;
        // A letter outside the base ends the number just as punctuation does: "12pt" in base 10
        // gives 12, since p counts as 25. No sign or leading space is accepted.
        if (digit >= base)
            break;
        // Wraps modulo 2^32 instead of saturating: "4294967297" in base 10 gives 1.
        value = value * base + digit;
    }
    return value;
}

// Returns 0, or kDecodeTextMalformed with out holding what was decoded before the bad byte. Only a
// bad lead byte or a sequence cut off by the end is malformed; other bad values become U+FFFD and
// decoding goes on.
uint32_t DecodeXmlText(const char* text, uint32_t length, std::u16string* out) {
    // Never more units than bytes (a pair comes from four bytes or an entity longer than that), so the
    // output is sized once and written through a pointer: this decodes every text of a slide part.
    out->resize(length);
    char16_t* const first = out->data();
    char16_t* w = first;
    // Each exit after the resize must go through here, or out would keep its unused tail of zero
    // units.
    const auto done = [&](uint32_t result) {
        out->resize(size_t(w - first));
        return result;
    };
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (uint32_t i = 0; i < length;) {
        // Eight plain ASCII characters at a time (no '&', no NUL): most text is that.
        while (length - i >= 8) {
            uint64_t x;
            std::memcpy(&x, s + i, 8);
            // Nonzero exactly when some byte of v is zero: subtracting 1 sets the top bit of a
            // zero byte, and ~v discards bytes that had it set already. The XOR with 0x26 below
            // turns each '&' into a zero byte, so one test serves both characters.
            const auto anyZero = [](uint64_t v) { return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull; };
            if ((x & 0x8080808080808080ull) || anyZero(x) || anyZero(x ^ 0x2626262626262626ull))
                break;
            for (int k = 0; k < 8; ++k)
                w[k] = char16_t(s[i + k]);
            w += 8;
            i += 8;
        }
        if (i >= length)
            break;
        const unsigned char b = s[i];
        if (b < 0x80 && b != '&') {
            *w++ = b ? char16_t(b) : char16_t(0xFFFD);
            ++i;
            continue;
        }
        if (b == '&') {
            uint16_t units[2];
            uint32_t count = 0;
            // The loop advances only by this return value, so an entity must consume at least one
            // byte. Two units leave room for a surrogate pair.
            i += DecodeEntity(text + i, length - i, units, &count);
            for (uint32_t k = 0; k < count; ++k)
                *w++ = char16_t(units[k]);
            continue;
        }
        uint32_t need;
        // The lead byte alone fixes the length: 0xC0 to 0xDF two bytes, 0xE0 to 0xEF three, 0xF0
        // to 0xF7 four, 0xF8 to 0xFB five.
        if ((b & 0xE0) == 0xC0)
            need = 2;
        else if ((b & 0xF0) == 0xE0)
            need = 3;
        else if ((b & 0xF8) == 0xF0)
            need = 4;
        else if ((b & 0xFC) == 0xF8)
            need = 5;
        else
            return done(kDecodeTextMalformed); // a continuation byte, or 0xFC to 0xFF
        if (need > length - i)
            return done(kDecodeTextMalformed);
        // Five-byte forms lie beyond Unicode; the whole sequence becomes one underscore, its
        // trailing bytes unchecked.
        if (need == 5) {
            *w++ = u'_';
            i += 5;
            continue;
        }
        size_t at = i;
        uint32_t c = WinceDecodeUtf8(s, length, at);
        i += need; // a damaged sequence still takes its length
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        // For U+1F600 the offset is 0xF600: its high bits give 0xD83D, its low ten bits 0xDE00.
        if (c >= 0x10000) {
            *w++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
            *w++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *w++ = char16_t(c);
        }
    }
    return done(0);
}

// Red is the low byte of rgb, and all three results use a scale of 0 to 240. Pure red 0x0000FF
// gives hue 0, luminance 120, saturation 240. Each output pointer may be null.
void RgbToHls(uint32_t rgb, int32_t* hue, int32_t* luminance, int32_t* saturation) {
    const int32_t r = int32_t(rgb & 0xFF), g = int32_t((rgb >> 8) & 0xFF), b = int32_t((rgb >> 16) & 0xFF);
    const int32_t max = std::max({r, g, b}), min = std::min({r, g, b});
    const int32_t l = ((max + min) * 240 + 255) / 510;
    // Greys keep these values: they have no hue, and 160 is merely the placeholder.
    int32_t h = 160, s = 0;
    if (max != min) {
        const int32_t d = max - min;
        // Neither divisor can be zero here: max exceeds min, so their sum is above 0 and below
        // 510.
        if (l <= 120)
            s = (d * 240 + (max + min) / 2) / (max + min);
        else
            s = (d * 240 + (510 - max - min) / 2) / (510 - max - min);
        // Each channel's distance from the maximum, scaled to 0 to 40 and rounded. The strongest
        // channel picks the base hue (red 0, green 80, blue 160) and the other two shift it by up
        // to 40 either way.
        const int32_t rd = ((max - r) * 40 + d / 2) / d;
        const int32_t gd = ((max - g) * 40 + d / 2) / d;
        const int32_t bd = ((max - b) * 40 + d / 2) / d;
        if (r == max)
            h = bd - gd;
        else if (g == max)
            h = 80 + rd - bd;
        else
            h = 160 + gd - rd;
        // Reds leaning to blue come out negative and wrap to the top of the circle.
        if (h < 0)
            h += 240;
        if (h > 240)
            h -= 240;
    }
    if (hue)
        *hue = h;
    if (luminance)
        *luminance = l;
    if (saturation)
        *saturation = s;
}

namespace {

// One channel's level on the hue circle: it climbs from m1 to m2 over 0 to 40, holds m2 up to 120,
// falls back by 160 and then stays at m1. A single wrap is enough because callers shift a hue of 0
// to 240 by at most 80.
int32_t Channel(int32_t m1, int32_t m2, int32_t h) {
    if (h < 0)
        h += 240;
    if (h > 240)
        h -= 240;
    if (h < 40)
        return m1 + ((m2 - m1) * h + 20) / 40;
    if (h < 120)
        return m2;
    if (h < 160)
        return m1 + ((m2 - m1) * (160 - h) + 20) / 40;
    return m1;
}

} // namespace

uint32_t HlsToRgb(int32_t h, int32_t l, int32_t s) {
    int32_t r, g, b;
    if (s == 0) {
        // Truncates, so greys may not survive a round trip: 128 becomes luminance 120, which comes
        // back as 127.
        r = g = b = l * 255 / 240;
    } else {
        // m2 is the strongest channel's level and m1 the weakest, mirrored around l. Hue 0,
        // luminance 120, saturation 240 give m2 = 240 and m1 = 0, and so red 255 with green and
        // blue 0.
        const int32_t m2 = l <= 120 ? (l * (240 + s) + 120) / 240 : l + s - (l * s + 120) / 240;
        const int32_t m1 = 2 * l - m2;
        r = (Channel(m1, m2, h + 80) * 255 + 120) / 240;
        g = (Channel(m1, m2, h) * 255 + 120) / 240;
        b = (Channel(m1, m2, h - 80) * 255 + 120) / 240;
    }
    auto clamp = [](int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return clamp(r) | clamp(g) << 8 | clamp(b) << 16;
}

QelError FontTableAdd(FontTable* table, const char* utf8Name, uint32_t charset, uint32_t pitchAndFamily,
                      uint32_t* indexOut) {
    if (!table || !utf8Name)
        return generalErrNULLPointer;
    std::u16string name;
    if (DecodeXmlText(utf8Name, uint32_t(strlen(utf8Name)), &name) != 0)
        return ssdmErrInvalidXml;
    // The name alone identifies a font. A repeated name returns the first entry's index, and that
    // entry keeps its charset and pitch.
    for (size_t i = 0; i < table->entries.size(); ++i)
        if (table->entries[i].name == name) {
            if (indexOut)
                *indexOut = uint32_t(i);
            return kQelOk;
        }
    try {
        table->entries.push_back({std::move(name), charset, pitchAndFamily});
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (indexOut)
        *indexOut = uint32_t(table->entries.size() - 1);
    return kQelOk;
}

// The entry is lent from the table's vector, so the pointer must not be kept across a later
// FontTableAdd or FontTableFree.
QelError FontTableGet(const FontTable* table, uint32_t index, const FontTableEntry** entryOut) {
    if (!table || !entryOut)
        return generalErrNULLPointer;
    if (index >= table->entries.size())
        return ssdmErrInvalidFontIndex;
    *entryOut = &table->entries[index];
    return kQelOk;
}

void FontTableFree(FontTable* table) {
    if (table) {
        table->entries.clear();
        table->entries.shrink_to_fit();
    }
}

QelError StringListAdd(StringList* list, const std::string& text, uint32_t* indexOut) {
    if (!list)
        return generalErrNULLPointer;
    for (size_t i = 0; i < list->items.size(); ++i)
        if (list->items[i] == text) {
            if (indexOut)
                *indexOut = uint32_t(i);
            return kQelOk;
        }
    try {
        list->items.push_back(text);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (indexOut)
        *indexOut = uint32_t(list->items.size() - 1);
    return kQelOk;
}

// The text belongs to the list; copy it before adding to or freeing the list.
QelError StringListAt(const StringList* list, uint32_t index, const char** textOut) {
    if (!list || !textOut)
        return generalErrNULLPointer;
    if (index >= list->items.size())
        return ssdmErrInvalidPictureIndex;
    *textOut = list->items[index].c_str();
    return kQelOk;
}

void StringListFree(StringList* list) {
    if (list) {
        list->items.clear();
        list->items.shrink_to_fit();
    }
}

uint32_t ZipEntryDataCallback(void* reader, uint32_t count, uint8_t* buffer, uint32_t* countOut) {
    // Zero bytes is a success and marks the end of the entry; only negative results are errors.
    const int got = unzReadCurrentFile(static_cast<unzFile>(reader), buffer, count);
    if (got < 0)
        return ssdmErrFileNotRecognized; // the count stays unset
    if (countOut)
        *countOut = uint32_t(got);
    return 0;
}

uint32_t StreamDataCallback(void* stream, uint32_t count, uint8_t* buffer, uint32_t* countOut) {
    uint32_t got = 0;
    const QelError e = static_cast<IQelStream*>(stream)->Read(count, buffer, &got);
    // Unlike the zip callback, a failed read sets the count to 0.
    if (countOut)
        *countOut = e ? 0 : got;
    return e;
}

void ZipFileFuncsForFile(VFile* file, ZipVFileContext* context, ZipFileFuncs* funcs) {
    context->file = file;
    context->lastError = 0;
    ZipFileFuncsInitForVFile(funcs, context);
}

// ---- DXmlDrawingPart ----

QelError DXmlDrawingPart::LoadPart(const PartLoadRequest& request, DXmlRelationshipPart* rels, FontTable* fontTable,
                                   StringList* names) {
    // These pointers are borrowed and must outlive later FindShapeImage calls. With no
    // relationships or no name list, that search finds no image.
    relationships = rels;
    fonts = fontTable;
    pictureNames = names;
    return Load(request);
}

namespace {

bool Named(const XmlToken& t, const char* name) {
    return t.textLength == strlen(name) && memcmp(t.text, name, t.textLength) == 0;
}

// The result points into the token, so it has to be used before the next token is read into it.
const XmlAttribute* Attribute(const XmlToken& t, const char* name) {
    const size_t n = strlen(name);
    for (uint32_t i = 0; i < t.attributeCount; ++i)
        if (t.attributes[i].nameLength == n && memcmp(t.attributes[i].name, name, n) == 0)
            return &t.attributes[i];
    return nullptr;
}

QelError Failure(uint32_t r) {
    // Tested before the range check so that running out of memory keeps its own error. Results
    // above kXmlResultInvalid pass through unchanged as error codes.
    if (r == kXmlResultNoMemory)
        return ssdmErrMemoryError;
    return r <= kXmlResultInvalid ? ssdmErrInvalidXml : QelError(r);
}

} // namespace

// Success does not mean an image was found: *indexOut is written only when one is, so the caller
// must preset it to tell the difference. Each call starts the tokenizer anew.
QelError DXmlDrawingPart::FindShapeImage(const char* shapeId, uint32_t* indexOut) {
    if (!shapeId || !indexOut)
        return generalErrNULLPointer;
    if (QelError e = StartTokenizer())
        return e;
    XmlToken token{};
    bool inRoot = false;
    for (;;) {
        uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd)
            return kQelOk;
        if (r)
            return Failure(r);
        if (!inRoot) {
            if (token.kind == kXmlTokenStartTag && Named(token, "xml"))
                inRoot = true;
            continue;
        }
        if (token.kind == kXmlTokenEndTag && Named(token, "xml"))
            return kQelOk;
        if (token.kind != kXmlTokenStartTag)
            continue;
        const XmlAttribute* id = Attribute(token, "id");
        // Everything but the wanted shape is skipped with its content, so only shapes directly
        // below the root can match.
        if (!Named(token, "v:shape") || !id || XmlAttributeText(id->value, id->valueLength) != shapeId) {
            if ((r = XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr)) && r != kXmlResultEnd)
                return Failure(r);
            continue;
        }
        // The shape: its image data, up to its end tag.
        for (;;) {
            r = XmlTokenizerNextToken(&tokenizer, &token);
            if (r == kXmlResultEnd)
                return kQelOk;
            if (r)
                return Failure(r);
            if (token.kind == kXmlTokenEndTag && Named(token, "v:shape"))
                return kQelOk;
            const bool element = token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement;
            if (element && Named(token, "v:imagedata")) {
                const XmlAttribute* relid = Attribute(token, "o:relid");
                if (relid && relationships && pictureNames) {
                    std::string part;
                    bool found = false;
                    const std::string rid = XmlAttributeText(relid->value, relid->valueLength);
                    if (QelError e = relationships->FindTargetById(rid.c_str(), &part, true, &found))
                        return e;
                    // The scan goes on after a hit, so with several image elements the last one
                    // resolved sets the index. A name already listed reuses its index.
                    if (found)
                        if (QelError e = StringListAdd(pictureNames, part, indexOut))
                            return e;
                }
            }
            // Skipping the children keeps the loop at the shape's own level, where the next
            // v:shape end tag is the one that closes it.
            if (token.kind == kXmlTokenStartTag)
                if ((r = XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr)) && r != kXmlResultEnd)
                    return Failure(r);
        }
    }
}

// ---- SlideShape ----

void SlideShapeInit(SlideShape* shape) {
    if (shape)
        *shape = SlideShape{};
}

void SlideShapeFree(SlideShape* shape) {
    if (!shape)
        return;
    // Swapping with an empty vector releases the storage, which clear() would keep. The other
    // fields stay as they are.
    std::vector<uint16_t>().swap(shape->text);
    std::vector<SlideTextIndexEntry>().swap(shape->paragraphs);
    std::vector<SlideTextIndexEntry>().swap(shape->runs);
}

int32_t ReadSigned(const char* text) {
    if (!text)
        return 0;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t value = 0;
    // Once value passes 0x80000000 further digits are read but not added, so the 64-bit sum cannot
    // overflow and the clamp decides: "99999999999" gives 2147483647, while "-2147483648" is still
    // exact.
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value <= 0x80000000LL)
            value = value * 10 + (*text - '0');
    return int32_t(std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

}  // namespace vistrel
