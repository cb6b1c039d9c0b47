/*
 * Indexes the styles of a document's styles part and answers questions about them. Loading sets
 * built-in defaults, then makes one pass that reads the document defaults and notes the id and
 * byte offset of each style with a usable id; a style's index is its place in that order. Style
 * contents are read later, on demand, by seeking to the noted offset and restarting the one
 * tokenizer the object has, so two such reads cannot be interleaved. Properties inherited through
 * w:basedOn are merged from the root style down to the requested one, and recent results are
 * cached.
 */
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/XmlBorders.h"

#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlElementCollector.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/model/streams/DataStream.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Token text is measured by textLength, so the lengths must agree before the bytes are compared;
// "w:pPr" does not match "w:pPrDefault".
bool StylesNameIs(const XmlToken& token, const char* name)
{
    const size_t n = strlen(name);
    return token.text && token.textLength == n && memcmp(token.text, name, n) == 0;
}

// The decoded value of an attribute as data (an id to look up), or false when there is none.
bool StylesDecodedAttribute(const XmlToken& token, const char* name, std::string* out)
{
    const char* raw = XmlTokenGetAttribute(&token, name);
    if (!raw) return false;
    // The raw value may still hold character references, and ids have to be compared in decoded
    // form.
    XmlDecodeAttributeValue(raw, uint32_t(strlen(raw)), out);
    return true;
}

// Which properties either record marks: validity records hold only 0/1 fields and flag bits.
template <typename Record> void StylesValidUnion(Record* into, const Record& other)
{
    auto* d = reinterpret_cast<unsigned char*>(into);
    const auto* s = reinterpret_cast<const unsigned char*>(&other);
    for (size_t i = 0; i < sizeof(Record); ++i) d[i] = static_cast<unsigned char>(d[i] | s[i]);
}

} // namespace

DXmlStylesPart::DXmlStylesPart()
{
    bufferSize = 8192;
    readAheadPercent = 100;
    styleOffsets.firstCapacity = 1;
    styleOffsets.growthStep = 0;
    idTable.firstCapacity = 1;
    idTable.growthStep = 0;
}

DXmlStylesPart::~DXmlStylesPart()
{
    ClearTables();
}

// The id strings are owned by the table's entries, so they are freed before the table itself. The
// cache is emptied as well, because its slots are keyed by style index and a new parse hands the
// indexes out afresh.
void DXmlStylesPart::ClearTables()
{
    for (uint32_t i = 0; i < idTable.count; ++i) free(idTable[i].id);
    idTable.Free();
    styleOffsets.Free();
    idTable.firstCapacity = styleOffsets.firstCapacity = 1;
    idTable.growthStep = styleOffsets.growthStep = 0;
    defaultParagraphStyle = kXmlNoStyle;
    cacheCount = 0;
}

// Values for a part that states no document defaults: 276 is 1.15 times the single spacing of 240,
// and 22 half-points are 11 pt. The font index comes from fontsPart, which must be set before this
// is called.
void DXmlStylesPart::SetLoadDefaults()
{
    paraDefaults = ParagraphProperties{};
    paraDefaults.istd = int16_t(kXmlNoStyle);
    paraDefaults.dyaLine = 276;
    paraDefaults.fMultLinespace = 1;
    paraDefaults.spaceAfter = 200;
    runDefaults = CharacterProperties{};
    runDefaults.istd = kXmlNoStyle;
    const int16_t font = fontsPart ? int16_t(fontsPart->defaultFontIndex) : 0;
    runDefaults.ftcAscii = font;
    runDefaults.ftcFarEast = font;
    runDefaults.halfPoints = 22;
}

// The order matters: the fonts part supplies the default font, and Parse overwrites only those
// defaults the document states. Without a stream the load succeeds with the defaults and no
// styles.
QelError DXmlStylesPart::LoadPart(const PartLoadContext* load, DXmlFontsPart* fonts)
{
    fontsPart = fonts;
    if (QelError e = Init(load, kXmlPartStyles)) return e;
    SetLoadDefaults();
    return dataStream ? Parse() : kQelOk;
}

// Keeps idTable sorted by id for the binary search in LookUpStyleId. The table takes over the
// copied string once the insertion succeeds; until then it is freed here.
QelError DXmlStylesPart::AddStyleId(const char* id, uint32_t index)
{
    if (!id) return generalErrInvalidParameter;
    const size_t n = strlen(id);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (!copy) return wordErrMemoryError;
    memcpy(copy, id, n + 1);
    uint32_t lo = 0, hi = idTable.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // Going right on equality puts a repeated id behind the earlier ones. If "B" is added with
        // index 1 and again with index 4, a look-up still gives 1.
        if (strcmp(idTable[mid].id, id) <= 0) lo = mid + 1;
        else hi = mid;
    }
    if (QelError e = idTable.InsertItem(lo, XmlStyleIdEntry{copy, index})) {
        free(copy);
        return e;
    }
    return kQelOk;
}

// Finds the first entry not less than id, so the earliest style wins among duplicates. The
// comparison is by bytes and case counts. On a miss indexOut is left untouched.
bool DXmlStylesPart::LookUpStyleId(const char* id, uint32_t* indexOut) const
{
    if (!id) return false;
    uint32_t lo = 0, hi = idTable.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (strcmp(idTable[mid].id, id) < 0) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= idTable.count || strcmp(idTable[lo].id, id) != 0) return false;
    if (indexOut) *indexOut = idTable[lo].index;
    return true;
}

// An unknown id gives 0, which is also the first style's index; use LookUpStyleId where the two
// must be told apart.
uint32_t DXmlStylesPart::FindStyleIndex(const char* id) const
{
    uint32_t index = 0;
    return LookUpStyleId(id, &index) ? index : 0;
}

// The table is ordered by id, not by index, so this has to be a linear search. An index without an
// entry still returns kQelOk and leaves *out unchanged, so callers set it to null beforehand.
QelError DXmlStylesPart::GetStyleId(uint32_t index, const char** out) const
{
    if (!out) return generalErrInvalidParameter;
    for (uint32_t i = 0; i < idTable.count; ++i) {
        if (idTable[i].index == index) {
            *out = idTable[i].id;
            break;
        }
    }
    return kQelOk;
}

// Expects the start tag of w:docDefaults to be consumed already and reads through its end tag.
QelError DXmlStylesPart::ReadDocumentDefaults()
{
    XmlToken token;
    for (;;) {
        if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
        if (token.kind == kXmlTokenEndTag) {
            // Children are consumed whole further down, so an end tag met at this level can only
            // be the container's own.
            if (!StylesNameIs(token, "w:docDefaults")) return wordErrCorruptData;
            return kQelOk;
        }
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement) continue;
        const bool paragraph = StylesNameIs(token, "w:pPrDefault");
        const bool run = StylesNameIs(token, "w:rPrDefault");
        if (!paragraph && !run) {
            if (token.kind == kXmlTokenStartTag) {
                if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
            }
            continue;
        }
        // Present at all, the defaults start from single spacing and 10 pt, not from the load defaults.
        if (paragraph) {
            paraDefaults.dyaLine = 240;
            paraDefaults.fMultLinespace = 1;
            paraDefaults.spaceAfter = 0;
        } else {
            runDefaults.halfPoints = 20;
        }
        // An empty w:rPrDefault has no content to read, but the reset to 10 pt above still
        // applies.
        if (token.kind == kXmlTokenEmptyElement) continue;
        const char* end = paragraph ? "w:pPrDefault" : "w:rPrDefault";
        for (;;) {
            if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
            if (token.kind == kXmlTokenEndTag) {
                if (!StylesNameIs(token, end)) return wordErrCorruptData;
                break;
            }
            // An empty w:pPr or w:rPr sets nothing and can be passed over.
            if (token.kind != kXmlTokenStartTag) continue;
            QelError e = kQelOk;
            if (paragraph && StylesNameIs(token, "w:pPr")) {
                // The property reader consumes the element's end tag too, so the next end tag seen
                // here belongs to the surrounding default element.
                e = XmlReadParagraphProperties(&tokenizer, this, &paraDefaults, nullptr, nullptr, nullptr);
            } else if (run && StylesNameIs(token, "w:rPr")) {
                e = XmlReadRunProperties(&tokenizer, this, &runDefaults, nullptr);
            } else {
                e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr));
            }
            if (e) return e;
        }
    }
}

// Builds the tables in one pass over the top-level elements, starting from byte 0 whatever was
// read before.
QelError DXmlStylesPart::Parse()
{
    ClearTables();
    if (!dataStream) return kQelOk;
    if (QelError e = dataStream->Seek(0, 0)) return e;
    if (XmlTokenizerStart(&tokenizer, XmlReadFromDataStream, dataStream) != kXmlResultOk) return wordErrMemoryError;
    bool defaultMarked = false;
    std::string id;
    for (;;) {
        XmlToken token;
        // The end of the input before "</w:styles>" is damage.
        if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
        if (StylesNameIs(token, "w:styles") &&
            (token.kind == kXmlTokenEndTag || token.kind == kXmlTokenEmptyElement))
            return kQelOk;
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement) continue;
        if (StylesNameIs(token, "w:docDefaults")) {
            if (token.kind == kXmlTokenEmptyElement) continue;
            if (QelError e = ReadDocumentDefaults()) return e;
            continue;
        }
        if (StylesNameIs(token, "w:style")) {
            // The table stores C strings, so an id that decodes to text with a null character
            // inside is refused; otherwise it would be cut short and could match another style. A
            // style refused here gets no index.
            if (StylesDecodedAttribute(token, "w:styleId", &id) && strlen(id.c_str()) == id.size()) {
                // The id entry and the offset must agree: the index given to the id is the
                // position at which AppendItem puts the offset next.
                const uint32_t index = styleOffsets.count;
                if (QelError e = AddStyleId(id.c_str(), index)) return e;
                if (QelError e = styleOffsets.AppendItem(token.startOffset)) return e;
                const char* type = XmlTokenGetAttribute(&token, "w:type");
                const char* marked = XmlTokenGetAttribute(&token, "w:default");
                // A later table style marked as default replaces an earlier one. An index too
                // large for the 16-bit field becomes kXmlNoStyle.
                if (type && strcmp(type, "table") == 0 && marked && XmlOnOffValue(marked, uint32_t(strlen(marked))))
                    defaultTableStyle = uint16_t(index < kXmlNoStyle ? index : kXmlNoStyle);
                if (type && strcmp(type, "paragraph") == 0) {
                    if (marked && XmlOnOffValue(marked, uint32_t(strlen(marked)))) {
                        defaultParagraphStyle = uint16_t(index < kXmlNoStyle ? index : kXmlNoStyle);
                        defaultMarked = true;
                    } else if (id == "Normal" && !defaultMarked && defaultParagraphStyle == kXmlNoStyle) {
                        defaultParagraphStyle = uint16_t(index < kXmlNoStyle ? index : kXmlNoStyle);
                    }
                }
            }
            // Only the position is kept now; the contents are read when the style is asked for.
            if (token.kind == kXmlTokenStartTag) {
                if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
            }
            continue;
        }
        // The root's start tag is entered; every other element (latent styles included) is passed over.
        if (token.kind == kXmlTokenStartTag && !StylesNameIs(token, "w:styles")) {
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
        }
    }
}

// Fills six sides, so borders must have room for six values. Zero means that no style has set the
// side yet.
QelError DXmlStylesPart::GetTableStyleBorders(uint32_t index, uint32_t* borders)
{
    for (uint32_t k = 0; k < 6; ++k) borders[k] = 0;
    // The style's chain, nearest first; a chain that comes back to a style it passed ends there.
    constexpr uint32_t kChain = 16;
    uint32_t seen[kChain] = {};
    for (uint32_t depth = 0; depth < kChain && index < styleOffsets.count; ++depth) {
        for (uint32_t k = 0; k < depth; ++k)
            if (seen[k] == index) return kQelOk;
        seen[depth] = index;
        bool empty = false;
        if (QelError e = OpenStyle(index, &empty)) return e;
        if (empty) return kQelOk;
        // Without a known w:basedOn, base stays kQelUnknown, and the outer loop counts on that not
        // being a valid index to end the walk.
        uint32_t nested = 0, base = kQelUnknown;
        bool inProperties = false, inBorders = false;
        for (;;) {
            XmlToken token;
            if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
            if (token.kind == kXmlTokenStartTag) {
                // nested is the number of elements open inside the style: w:tblPr starts at 0,
                // w:tblBorders at 1, and the sides are read at 2. Borders of conditional
                // formatting lie inside w:tblStylePr, one level deeper, and so are not taken for
                // the style's own.
                if (nested == 0) inProperties = StylesNameIs(token, "w:tblPr");
                else if (nested == 1 && inProperties) inBorders = StylesNameIs(token, "w:tblBorders");
                ++nested;
            } else if (token.kind == kXmlTokenEndTag) {
                if (nested == 0) break; // the style's end
                --nested;
                if (nested == 1) inBorders = false;
                if (nested == 0) inProperties = false;
            } else if (token.kind == kXmlTokenEmptyElement) {
                std::string id;
                uint32_t found = 0;
                if (nested == 0 && StylesNameIs(token, "w:basedOn") && StylesDecodedAttribute(token, "w:val", &id) &&
                    LookUpStyleId(id.c_str(), &found))
                    base = found;
                if (nested == 2 && inBorders) {
                    const int side = XmlBorderSide(token.text, token.textLength);
                    // A side already filled by a nearer style is kept, which lets a derived style
                    // override its base.
                    if (side >= 0 && !borders[side])
                        borders[side] = XmlBorderValue(XmlTokenGetAttribute(&token, "w:val"),
                                                       XmlTokenGetAttribute(&token, "w:color"));
                }
            }
        }
        index = base;
    }
    return kQelOk;
}

// Leaves the tokenizer just behind the style's start tag, so the caller's next token is the first
// one inside it. Whatever the tokenizer was reading before is abandoned.
QelError DXmlStylesPart::OpenStyle(uint32_t index, bool* emptyOut)
{
    *emptyOut = false;
    if (!dataStream || index >= styleOffsets.count) return generalErrInvalidParameter;
    if (QelError e = dataStream->Seek(0, int32_t(styleOffsets[index]))) return e;
    if (XmlTokenizerStart(&tokenizer, XmlReadFromDataStream, dataStream) != kXmlResultOk) return wordErrMemoryError;
    XmlToken token;
    if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
    // Confirms that the noted offset still leads to a style before anything is read from it.
    if (!StylesNameIs(token, "w:style")) return wordErrCorruptData;
    // An empty element has no end tag to wait for; callers must return here, or they would read on
    // into the following style.
    if (token.kind == kXmlTokenEmptyElement) *emptyOut = true;
    else if (token.kind != kXmlTokenStartTag) return wordErrCorruptData;
    return kQelOk;
}

// Reads what one style states itself, without its base. The validity records mark which properties
// it sets, and *baseOut receives the base's index or kQelUnknown.
QelError DXmlStylesPart::ReadOwnStyle(uint32_t index, XmlStyleCacheSlot* own, uint32_t* baseOut)
{
    *baseOut = kQelUnknown;
    *own = XmlStyleCacheSlot{};
    own->key = index;
    ++styleReads;
    bool empty = false;
    if (QelError e = OpenStyle(index, &empty)) return e;
    if (empty) return kQelOk;
    // Every w:pPr and w:rPr of the style is read, also those inside other elements of it; nesting is
    // counted, not recursed into, so a deep element cannot exhaust the stack.
    uint32_t depth = 0;
    std::string id;
    XmlToken token;
    for (;;) {
        if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
        if (token.kind == kXmlTokenEndTag) {
            // At depth 0 the end tag has to be the style's own; anything else means damaged
            // nesting.
            if (depth == 0) return StylesNameIs(token, "w:style") ? kQelOk : wordErrCorruptData;
            --depth;
        } else if (token.kind == kXmlTokenStartTag) {
            QelError e = kQelOk;
            // The property readers consume these elements with their end tags, so depth is not
            // raised for them.
            if (StylesNameIs(token, "w:pPr")) {
                e = XmlReadParagraphProperties(&tokenizer, this, &own->pap, &own->papValid, nullptr, nullptr);
            } else if (StylesNameIs(token, "w:rPr")) {
                e = XmlReadRunProperties(&tokenizer, this, &own->chp, &own->chpValid);
            } else {
                ++depth;
            }
            if (e) return e;
        } else if (token.kind == kXmlTokenEmptyElement && depth == 0 && StylesNameIs(token, "w:basedOn")) {
            // An unknown id means no base (it must not inherit the first style's properties).
            uint32_t base = 0;
            if (StylesDecodedAttribute(token, "w:val", &id) && LookUpStyleId(id.c_str(), &base)) *baseOut = base;
        }
    }
}

// Reads the styles from the requested one towards the root, then merges them in the opposite
// order.
QelError DXmlStylesPart::ReadStyleChain(uint32_t index, XmlStyleCacheSlot* slot)
{
    // The chain from the style to its root, cut at a style already on it (a cycle).
    std::vector<XmlStyleCacheSlot> chain;
    uint32_t current = index;
    for (;;) {
        XmlStyleCacheSlot own;
        uint32_t base = kQelUnknown;
        if (QelError e = ReadOwnStyle(current, &own, &base)) return e;
        chain.push_back(own);
        if (base == kQelUnknown) break;
        bool seen = false;
        // If A is based on B and B on A, the walk from A collects A and B and then stops; both
        // still contribute.
        for (const XmlStyleCacheSlot& s : chain) seen = seen || s.key == base;
        if (seen) break;
        current = base;
    }
    *slot = XmlStyleCacheSlot{};
    slot->key = index;
    // Merging from the root down lets the nearer style win: with 24 half-points in the base and 28
    // in the style the slot ends at 28, and if the style sets no size, 24 remains. The union of
    // the marks records what any style on the chain has set.
    for (size_t i = chain.size(); i-- > 0;) {
        const XmlStyleCacheSlot& own = chain[i];
        PapMergeValid(&slot->pap, &own.pap, &own.papValid);
        ChpMergeValid(&slot->chp, &own.chp, &own.chpValid);
        StylesValidUnion(&slot->papValid, own.papValid);
        StylesValidUnion(&slot->chpValid, own.chpValid);
    }
    return kQelOk;
}

// Lays only the marked properties over the caller's records and leaves the rest as they were, so
// the caller can fill in defaults first. An index out of range changes nothing and is not an
// error. Either output may be null.
QelError DXmlStylesPart::GetStyleProperties(uint32_t index, ParagraphProperties* pap, CharacterProperties* chp)
{
    if (index >= styleOffsets.count) return kQelOk;
    const XmlStyleCacheSlot* found = nullptr;
    if (cacheEnabled) {
        for (uint32_t i = 0; i < cacheCount; ++i) {
            // A hit does not move the slot forward; the order of the cache is that of reading, not
            // of use.
            if (cache[i].key == index) {
                found = &cache[i];
                ++cacheHits;
                break;
            }
        }
    }
    // Declared outside the block below because found points to it when the cache is off.
    XmlStyleCacheSlot fresh;
    if (!found) {
        if (QelError e = ReadStyleChain(index, &fresh)) return e;
        found = &fresh;
        if (cacheEnabled) {
            // Most recently read first; the least recently read of ten is dropped.
            const uint32_t kept = cacheCount < kXmlStyleCacheSlots ? cacheCount : kXmlStyleCacheSlots - 1;
            // With 3 slots in use, they move to 1 to 3 and the count becomes 4. With all ten in
            // use, nine move and the last is overwritten.
            memmove(&cache[1], &cache[0], kept * sizeof(XmlStyleCacheSlot));
            cache[0] = fresh;
            cacheCount = kept + 1;
            found = &cache[0];
        }
    }
    if (pap) PapMergeValid(pap, &found->pap, &found->papValid);
    if (chp) ChpMergeValid(chp, &found->chp, &found->chpValid);
    return kQelOk;
}

// The style itself is the answer when it names no next style, or an unknown one.
QelError DXmlStylesPart::GetNextStyle(uint32_t index, uint32_t* out)
{
    if (!out) return generalErrInvalidParameter;
    *out = index;
    if (index >= styleOffsets.count) return kQelOk;
    bool empty = false;
    if (QelError e = OpenStyle(index, &empty)) return e;
    if (empty) return kQelOk;
    uint32_t depth = 0;
    std::string id;
    XmlToken token;
    for (;;) {
        if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
        if (token.kind == kXmlTokenStartTag) {
            ++depth;
        } else if (token.kind == kXmlTokenEndTag) {
            // Reached when the style has no w:next; *out still holds the style's own index.
            if (depth == 0) return StylesNameIs(token, "w:style") ? kQelOk : wordErrCorruptData;
            --depth;
        } else if (token.kind == kXmlTokenEmptyElement && depth == 0 && StylesNameIs(token, "w:next")) {
            // The whole id is looked up, however long; an unknown one names no style.
            uint32_t next = 0;
            if (StylesDecodedAttribute(token, "w:val", &id) && LookUpStyleId(id.c_str(), &next)) *out = next;
            // Stopping in the middle of the style is fine, since OpenStyle restarts the tokenizer
            // for the next read.
            return kQelOk;
        }
    }
}

// The name comes with a length and is copied to get a terminated string. Index 0 stands in when
// there is no fonts part or the index does not fit the signed 16-bit result.
int16_t DXmlStylesPart::FontIndexOfName(const char* name, uint32_t length)
{
    if (!fontsPart || !name) return 0;
    const uint32_t index = fontsPart->GetFontIndex(std::string(name, length).c_str());
    return int16_t(index <= 0x7fff ? index : 0);
}

// Follows the same rules as FontIndexOfName, but resolves a theme font name.
int16_t DXmlStylesPart::FontIndexOfThemeName(const char* name, uint32_t length)
{
    if (!fontsPart || !name) return 0;
    const uint32_t index = fontsPart->GetThemeFontIndex(std::string(name, length).c_str());
    return int16_t(index <= 0x7fff ? index : 0);
}

// Uses only the id table, not the tokenizer, so it can be called while a style is being read. An
// unknown id gives 0.
uint16_t DXmlStylesPart::StyleIndexOfId(const char* id, uint32_t length)
{
    if (!id) return 0;
    return uint16_t(FindStyleIndex(std::string(id, length).c_str()));
}

// On false, name is left untouched. The sign is checked before the cast, which would turn a
// negative index into a large one.
bool DXmlStylesPart::FontNameOfIndex(int32_t index, std::string* name)
{
    if (!fontsPart || !name || index < 0 || uint32_t(index) >= fontsPart->GetFontCount()) return false;
    *name = fontsPart->GetEntry(uint32_t(index)).name;
    return true;
}

bool DXmlStylesPart::StyleIdOfIndex(int32_t index, std::string* id)
{
    if (!id || index < 0) return false;
    // GetStyleId reports success even when nothing matches, so a pointer that is still null is the
    // only sign of a miss.
    const char* found = nullptr;
    (void)GetStyleId(uint32_t(index), &found);
    if (!found) return false;
    *id = found;
    return true;
}

}  // namespace scribon
