/*
 * Indexes the numbering XML by byte offset and reads a list level from those offsets when one is
 * asked for. FindSlot answers from a small cache or has LoadLevel read the abstract definition,
 * with at most one style link followed, and lay the list's overrides over it. AddList writes a
 * definition and the number that uses it as recorded insertions. Any such edit moves bytes, so
 * Parse rebuilds the index and drops the cache after it, and after an undo or redo that changed
 * something. All reads share one tokenizer, which OpenElementAt restarts and the nested readers
 * carry on.
 */
#include "word/docx/DXmlNumbersPart.h"

#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlElementCollector.h"
#include "word/docx/XmlPropertyReaders.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/model/streams/DataStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace scribon {

// The root has separate start and end tags, so Parse finds a place for new lists between them
// without having to call RewriteEmptyRoot.
const char kXmlBlankNumberingPart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"></w:numbering>";

namespace {

bool NumbersNameIs(const XmlToken& token, const char* name)
{
    // A token may have no text, hence the pointer test before the comparison.
    const size_t n = strlen(name);
    return token.text && token.textLength == n && memcmp(token.text, name, n) == 0;
}

bool NumbersValueIs(const char* value, const char* wanted)
{
    return value && strcmp(value, wanted) == 0;
}

// A decimal attribute (optional sign, digits up to the first other byte), clamped to [low, high] so a
// huge value cannot wrap in its field. absent when the attribute is missing.
int64_t NumbersDecimal(const XmlToken& token, const char* name, int64_t low, int64_t high, int64_t absent)
{
    const char* value = XmlTokenGetAttribute(&token, name);
    if (!value) return absent;
    bool negative = false;
    if (*value == '-' || *value == '+') negative = *value++ == '-';
    int64_t n = 0;
    for (; *value >= '0' && *value <= '9'; ++value) {
        // Digits stop counting once n reaches 2^40, so n stays under about 1.1e13 and cannot
        // overflow, yet is still far above the limits used here. Fourteen nines thus end up
        // clamped to 0x7fffffff, "-5" with a low of 0 gives 0, and a value without digits counts
        // as 0 before clamping.
        if (n < (int64_t(1) << 40)) n = n * 10 + (*value - '0');
    }
    if (negative) n = -n;
    return n < low ? low : (n > high ? high : n);
}

// Every number read is clamped to this, so it fits an int32_t, and one more than the largest still
// fits the uint32_t fields.
constexpr int64_t kNumbersIdLimit = 0x7fffffff;

// A missing value and any name not listed, "decimal" among them, give 0. NumbersFormatName is the
// reverse, with null for 0, so the two lists must be changed together.
uint8_t NumbersFormatOf(const char* v)
{
    if (NumbersValueIs(v, "none")) return 255;
    if (NumbersValueIs(v, "upperRoman")) return 1;
    if (NumbersValueIs(v, "lowerRoman")) return 2;
    if (NumbersValueIs(v, "upperLetter")) return 3;
    if (NumbersValueIs(v, "lowerLetter")) return 4;
    if (NumbersValueIs(v, "ordinal")) return 5;
    if (NumbersValueIs(v, "bullet")) return 23;
    return 0;
}

const char* NumbersFormatName(uint8_t format)
{
    switch (format) {
    case 1: return "upperRoman";
    case 2: return "lowerRoman";
    case 3: return "upperLetter";
    case 4: return "lowerLetter";
    case 5: return "ordinal";
    case 23: return "bullet";
    case 255: return "none";
    default: return nullptr;
    }
}

QelError NumbersAppend(const char* text, uint8_t** buffer, uint32_t* length)
{
    return XmlBufferAppend(text, uint32_t(strlen(text)), buffer, length);
}

void NumbersClearSlot(XmlLevelSlot* slot)
{
    // The slot owns its text, which must be freed before the reset drops the pointer.
    free(slot->text);
    *slot = XmlLevelSlot{};
}

} // namespace

DXmlNumbersPart::DXmlNumbersPart()
{
    bufferSize = 8192;
    readAheadPercent = 100;
    table.firstCapacity = 1;
    table.growthStep = 0;
}

DXmlNumbersPart::~DXmlNumbersPart()
{
    ClearCache();
    table.Free();
}

void DXmlNumbersPart::ClearCache()
{
    // All slots are visited, not just the first cacheCount: a load with the cache turned off sets
    // the count to 1 while later slots may still hold text.
    for (uint32_t i = 0; i < kXmlLevelCacheSlots; ++i) NumbersClearSlot(&cache[i]);
    cacheCount = 0;
}

QelError DXmlNumbersPart::Flush()
{
    return dataStream ? dataStream->Flush() : kQelOk;
}

QelError DXmlNumbersPart::LoadPart(const PartLoadContext* load, DXmlStylesPart* styles, DXmlFontsPart* fonts)
{
    // Both pointers are kept but not owned. They are set before Parse, and stylesPart is used long
    // after this call, by level reads and by AddList.
    stylesPart = styles;
    fontsPart = fonts;
    if (QelError e = Init(load, kXmlPartNumbering)) return e;
    return dataStream ? Parse() : kQelOk;
}

QelError DXmlNumbersPart::InsertEntry(const XmlNumEntry& entry)
{
    uint32_t lo = 0, hi = table.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // Going right on equality puts a repeated numId after the earlier one. FindNum returns the
        // first of them, so the one that comes first in the document is used.
        if (table[mid].numId <= entry.numId) lo = mid + 1;
        else hi = mid;
    }
    return table.InsertItem(lo, entry);
}

QelError DXmlNumbersPart::RewriteEmptyRoot(const XmlToken& token)
{
    // The tag as written, "<w:numbering .../>", becomes "<w:numbering ...></w:numbering>" so that lists
    // have a place to go. Not a recorded change: it is part of opening the document.
    std::string tag = "<w:numbering";
    for (uint32_t i = 0; i < token.attributeCount && token.attributes; ++i) {
        const XmlAttribute& a = token.attributes[i];
        tag += ' ';
        tag.append(a.name, a.nameLength);
        tag += "=\"";
        // The value is still in its encoded form, so "&" is copied as it stands. A quote has to be
        // escaped because the original may have been delimited by apostrophes: 'a"b' becomes
        // "a&quot;b".
        for (uint32_t k = 0; k < a.valueLength; ++k) {
            if (a.value[k] == '"') tag += "&quot;";
            else if (a.value[k] == '<') tag += "&lt;";
            else tag += a.value[k];
        }
        tag += '"';
    }
    tag += '>';
    // The token may begin with white space before its "<".
    const uint32_t span = token.endOffset - token.startOffset;
    std::string bytes(span, '\0');
    if (QelError e = dataStream->Seek(0, int32_t(token.startOffset))) return e;
    if (QelError e = dataStream->ReadBytes(bytes.data(), span)) return e;
    // A span of "\r\n<w:numbering/>" gives 2, and the white space before the tag is left in the
    // stream.
    const size_t lt = bytes.rfind('<');
    if (lt == std::string::npos) return wordErrCorruptData;
    const uint32_t at = token.startOffset + uint32_t(lt);
    const std::string replacement = tag + "</w:numbering>";
    if (QelError e = dataStream->Seek(0, int32_t(at))) return e;
    if (QelError e = dataStream->Delete(token.endOffset - at)) return e;
    if (QelError e = dataStream->Insert(uint32_t(replacement.size()), replacement.data())) return e;
    // Both places are between the new tags. With no attributes the start tag has 13 characters, so
    // a tag at 57 gives 70.
    abstractInsertion = numInsertion = at + uint32_t(tag.size());
    return kQelOk;
}

QelError DXmlNumbersPart::Parse()
{
    // Cached levels were read from the old bytes, and the offsets, insertion places and largest
    // numbers below are all worked out afresh. After an undo the largest numbers can therefore go
    // down, and AddList may give out the same number again.
    ClearCache();
    table.count = 0;
    abstractInsertion = numInsertion = 0;
    largestAbstractId = largestNumId = 0;
    if (!dataStream) return kQelOk;
    if (QelError e = dataStream->Seek(0, 0)) return e;
    if (XmlTokenizerStart(&tokenizer, XmlReadFromDataStream, dataStream) != kXmlResultOk) return wordErrMemoryError;
    struct Abstract {
        uint32_t id;
        uint32_t offset;
    };
    // Definitions are only collected here and matched to the lists after the loop, so a w:num may
    // come before the definition it names.
    std::vector<Abstract> abstracts;
    XmlToken token;
    for (;;) {
        // The end of the input before "</w:numbering>" is damage.
        if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
        if (NumbersNameIs(token, "w:numbering")) {
            if (token.kind == kXmlTokenEndTag) {
                // Still 0 means there was no definition, or no list, to go behind, so new ones go
                // right before the end tag.
                if (abstractInsertion == 0) abstractInsertion = token.startOffset;
                if (numInsertion == 0) numInsertion = token.startOffset;
                break;
            }
            // The rewrite sets the insertion places itself, and an empty root has no lists to
            // index.
            if (token.kind == kXmlTokenEmptyElement) return RewriteEmptyRoot(token);
            continue;
        }
        if (token.kind == kXmlTokenEmptyElement && NumbersNameIs(token, "w:num")) {
            // An empty w:num has no child to name its definition, so its abstractId stays 0.
            const uint32_t id = uint32_t(NumbersDecimal(token, "w:numId", 0, kNumbersIdLimit, 0));
            if (id > largestNumId) largestNumId = id;
            numInsertion = token.endOffset;
            if (QelError e = InsertEntry(XmlNumEntry{id, 0, token.startOffset, 0})) return e;
            continue;
        }
        if (token.kind != kXmlTokenStartTag) continue;
        if (NumbersNameIs(token, "w:abstractNum")) {
            const uint32_t id = uint32_t(NumbersDecimal(token, "w:abstractNumId", 0, kNumbersIdLimit, 0));
            if (id > largestAbstractId) largestAbstractId = id;
            abstracts.push_back(Abstract{id, token.startOffset});
            uint32_t end = 0;
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, &end))) return e;
            // Moves on with each definition, so a new one goes right behind the last and ahead of
            // the lists that follow.
            abstractInsertion = end;
        } else if (NumbersNameIs(token, "w:num")) {
            XmlNumEntry entry{uint32_t(NumbersDecimal(token, "w:numId", 0, kNumbersIdLimit, 0)), 0, token.startOffset, 0};
            if (entry.numId > largestNumId) largestNumId = entry.numId;
            // Depth counts the open elements below w:num, so an end tag at depth 0 must be its
            // own, and only a direct child w:abstractNumId is taken, not one inside an override.
            uint32_t depth = 0;
            for (;;) {
                if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
                if (token.kind == kXmlTokenStartTag) {
                    ++depth;
                } else if (token.kind == kXmlTokenEndTag) {
                    if (depth == 0) {
                        if (!NumbersNameIs(token, "w:num")) return wordErrCorruptData;
                        break;
                    }
                    --depth;
                } else if (token.kind == kXmlTokenEmptyElement && depth == 0 &&
                           NumbersNameIs(token, "w:abstractNumId")) {
                    entry.abstractId = uint32_t(NumbersDecimal(token, "w:val", 0, kNumbersIdLimit, 0));
                }
            }
            // A new list goes right behind the last one, ahead of whatever else the root holds
            // after it.
            numInsertion = token.endOffset;
            if (QelError e = InsertEntry(entry)) return e;
        } else {
            // Other children are skipped whole, so an element inside them cannot be taken for a
            // list or a definition.
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
        }
    }
    for (uint32_t i = 0; i < table.count; ++i) {
        XmlNumEntry& entry = table[i];
        for (const Abstract& a : abstracts) {
            // The first definition with a given id is taken. A list without one keeps offset 0,
            // which OpenElementAt answers with wordErrNumberingNotFound; no real element is there,
            // since the root's tag comes first.
            if (a.id == entry.abstractId) {
                entry.abstractOffset = a.offset;
                break;
            }
        }
    }
    return kQelOk;
}

QelError DXmlNumbersPart::FindNum(uint32_t numId, uint32_t* indexOut) const
{
    uint32_t lo = 0, hi = table.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        // Going left on equality finds the first match. For ids 1, 3, 3, 7 and numId 3, mid runs
        // through 2, 1 and 0 and lo ends at 1.
        if (table[mid].numId < numId) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= table.count || table[lo].numId != numId) return wordErrNumberingNotFound;
    if (indexOut) *indexOut = lo;
    return kQelOk;
}

QelError DXmlNumbersPart::GetAbstractNumId(uint32_t numId, uint32_t* out) const
{
    if (!out) return generalErrInvalidParameter;
    uint32_t index = 0;
    if (QelError e = FindNum(numId, &index)) return e;
    *out = table[index].abstractId;
    return kQelOk;
}

// Starts the shared tokenizer at the offset and leaves it just behind the tag it has checked, so
// the caller can read the content next. Token offsets from here on count from that offset, not
// from the start of the stream. The name check catches an offset that no longer points at the
// expected element.
QelError DXmlNumbersPart::OpenElementAt(uint32_t offset, const char* name, bool emptyAllowed, XmlToken* token)
{
    if (!dataStream || offset == 0) return wordErrNumberingNotFound;
    if (QelError e = dataStream->Seek(0, int32_t(offset))) return e;
    if (XmlTokenizerStart(&tokenizer, XmlReadFromDataStream, dataStream) != kXmlResultOk) return wordErrMemoryError;
    const uint32_t r = XmlTokenizerNextToken(&tokenizer, token);
    if (r != kXmlResultOk && r != kXmlResultEnd) return DocxXmlError(r);
    if (r == kXmlResultEnd || !NumbersNameIs(*token, name)) return wordErrNumberingNotFound;
    if (token->kind == kXmlTokenStartTag || (emptyAllowed && token->kind == kXmlTokenEmptyElement)) return kQelOk;
    return wordErrNumberingNotFound;
}

// Expects the tokenizer just behind the start tag of a w:lvl and reads through its end tag. Values
// go over what the slot already holds, so a level in an override changes just the properties it
// states.
QelError DXmlNumbersPart::ReadLevelElement(XmlLevelSlot* slot, uint32_t level, bool keepStart)
{
    IXmlPropertyNames* names = stylesPart;
    const int32_t startBefore = slot->attributes.start;
    XmlToken token;
    for (;;) {
        if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
        if (token.kind == kXmlTokenEndTag) {
            if (!NumbersNameIs(token, "w:lvl")) return wordErrCorruptData;
            break;
        }
        if (token.kind == kXmlTokenStartTag) {
            QelError e = kQelOk;
            if (NumbersNameIs(token, "w:pPr")) {
                e = XmlReadParagraphProperties(&tokenizer, names, &slot->pap, &slot->papValid, nullptr, nullptr);
            } else if (NumbersNameIs(token, "w:rPr")) {
                e = XmlReadRunProperties(&tokenizer, names, &slot->chp, &slot->chpValid);
            } else {
                // Unknown content is skipped with its children; otherwise their end tags would be
                // taken for the end of the level.
                e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr));
            }
            if (e) return e;
            continue;
        }
        if (token.kind != kXmlTokenEmptyElement) continue;
        const char* val = XmlTokenGetAttribute(&token, "w:val");
        XmlLevelAttributes& a = slot->attributes;
        if (NumbersNameIs(token, "w:numFmt")) {
            a.format = NumbersFormatOf(val);
        } else if (NumbersNameIs(token, "w:lvlJc")) {
            a.justification = NumbersValueIs(val, "center") ? 1 : (NumbersValueIs(val, "right") ? 2 : 0);
        } else if (NumbersNameIs(token, "w:suff")) {
            a.follower = NumbersValueIs(val, "nothing") ? 2 : (NumbersValueIs(val, "space") ? 1 : 0);
        } else if (NumbersNameIs(token, "w:start")) {
            // Without w:val the start already in the slot stays.
            if (val) a.start = int32_t(NumbersDecimal(token, "w:val", -0x7fffffff - 1, 0x7fffffff, 0));
        } else if (NumbersNameIs(token, "w:lvlRestart")) {
            // A missing value is read as level + 1, which fails the test below and leaves the
            // restart as it was. For level 2, "1" is stored, while "5" is ignored and the 2 set by
            // LoadLevel stays.
            const int64_t restart = NumbersDecimal(token, "w:val", 0, 0xFFFF, level + 1);
            if (restart <= int64_t(level)) a.restart = uint16_t(restart);
        } else if (NumbersNameIs(token, "w:lvlText")) {
            if (QelError e = XmlReadLevelText(val, val ? uint32_t(strlen(val)) : 0, &slot->text, &slot->textLength,
                                                  &slot->textCapacity))
                return e;
        }
    }
    // A start override read before keeps its value over the level written in the override.
    if (keepStart) slot->attributes.start = startBefore;
    return kQelOk;
}

QelError DXmlNumbersPart::ReadOverrides(const XmlNumEntry& entry, uint32_t level, XmlLevelSlot* slot)
{
    XmlToken token;
    if (QelError e = OpenElementAt(entry.numOffset, "w:num", true, &token)) return e;
    // A list written as an empty element has no overrides, so the slot is complete as it is.
    if (token.kind == kXmlTokenEmptyElement) return kQelOk;
    for (;;) {
        if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
        if (token.kind == kXmlTokenEndTag) return NumbersNameIs(token, "w:num") ? kQelOk : wordErrCorruptData;
        if (token.kind != kXmlTokenStartTag) continue;
        // An absent w:ilvl reads as -1, so it matches no level, not even level 0.
        const bool ours = NumbersNameIs(token, "w:lvlOverride") &&
                          NumbersDecimal(token, "w:ilvl", 0, kNumbersIdLimit, -1) == int64_t(level);
        if (!ours) {
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
            continue;
        }
        // The two children may come in either order. After a start override of 5, a level that
        // says 1 is read with keepStart and the start remains 5; in the other order the override
        // simply replaces the 1.
        for (;;) {
            if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
            if (token.kind == kXmlTokenEndTag) {
                if (!NumbersNameIs(token, "w:lvlOverride")) return wordErrCorruptData;
                break;
            }
            if (token.kind == kXmlTokenEmptyElement && NumbersNameIs(token, "w:startOverride")) {
                if (XmlTokenGetAttribute(&token, "w:val")) {
                    slot->attributes.start = int32_t(NumbersDecimal(token, "w:val", -0x7fffffff - 1, 0x7fffffff, 0));
                    slot->startOverridden = true;
                }
            } else if (token.kind == kXmlTokenStartTag) {
                QelError e = kQelOk;
                if (NumbersNameIs(token, "w:lvl") &&
                    NumbersDecimal(token, "w:ilvl", 0, kNumbersIdLimit, -1) == int64_t(level)) {
                    e = ReadLevelElement(slot, level, slot->startOverridden);
                } else {
                    e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr));
                }
                if (e) return e;
            }
        }
    }
}

QelError DXmlNumbersPart::LoadLevel(uint32_t numId, uint32_t level, XmlLevelSlot* slot, uint32_t* linkedOut,
                                    bool followLinks)
{
    *linkedOut = 0;
    // FindSlot passes the same slot again for a linked list, so whatever the first read left must
    // go.
    NumbersClearSlot(slot);
    // The level's own number is the restart value when w:lvlRestart says nothing usable; it is
    // capped to fit 16 bits.
    slot->attributes.restart = uint16_t(level > 0xFFFF ? 0xFFFF : level);
    ++levelLoads;
    uint32_t index = 0;
    if (QelError e = FindNum(numId, &index)) return e;
    const XmlNumEntry entry = table[index];
    XmlToken token;
    if (QelError e = OpenElementAt(entry.abstractOffset, "w:abstractNum", true, &token)) return e;
    if (token.kind == kXmlTokenStartTag) {
        for (;;) {
            if (QelError e = DocxXmlError(XmlTokenizerNextToken(&tokenizer, &token))) return e;
            if (token.kind == kXmlTokenEndTag) {
                if (!NumbersNameIs(token, "w:abstractNum")) return wordErrCorruptData;
                break;
            }
            if (token.kind == kXmlTokenStartTag) {
                QelError e = kQelOk;
                if (NumbersNameIs(token, "w:lvl") &&
                    NumbersDecimal(token, "w:ilvl", 0, kNumbersIdLimit, -1) == int64_t(level)) {
                    // Not an override, so the start written in the level is taken.
                    e = ReadLevelElement(slot, level, false);
                } else {
                    e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr));
                }
                if (e) return e;
            } else if (token.kind == kXmlTokenEmptyElement && followLinks && stylesPart &&
                       NumbersNameIs(token, "w:numStyleLink")) {
                // The list the linked style's paragraphs use; an unknown style links nowhere.
                std::string id;
                const char* raw = XmlTokenGetAttribute(&token, "w:val");
                uint32_t style = 0;
                if (raw && XmlDecodeAttributeValue(raw, uint32_t(strlen(raw)), &id) &&
                    stylesPart->LookUpStyleId(id.c_str(), &style)) {
                    ParagraphProperties pap{};
                    if (QelError e = stylesPart->GetStyleProperties(style, &pap, nullptr)) return e;
                    // Only a positive ilfo names a list; otherwise the style gives no link and the
                    // levels read here are used.
                    if (pap.ilfo > 0) *linkedOut = uint32_t(pap.ilfo);
                }
            }
        }
    }
    // A link to the list itself or to a list the part does not have leaves this list's own levels.
    if (*linkedOut == numId || (*linkedOut != 0 && FindNum(*linkedOut, nullptr) != kQelOk)) *linkedOut = 0;
    // Overrides are not read for a linking list, because FindSlot loads the linked list into this
    // slot from scratch, with that list's own overrides.
    if (*linkedOut != 0) return kQelOk;
    // Overrides come last so that they win over the definition.
    return ReadOverrides(entry, level, slot);
}

// A hit does not move its slot, so the slot given up when the cache is full is the one loaded
// longest ago, not the one used longest ago. The pointer handed out holds until the next load or
// ClearCache.
QelError DXmlNumbersPart::FindSlot(uint32_t numId, uint32_t level, XmlLevelSlot** slotOut)
{
    if (cacheEnabled) {
        for (uint32_t i = 0; i < cacheCount; ++i) {
            if (cache[i].numId == numId && cache[i].level == level) {
                ++cacheHits;
                *slotOut = &cache[i];
                return kQelOk;
            }
        }
    }
    // Loading into a local slot leaves the cache untouched when the load fails.
    XmlLevelSlot fresh{};
    uint32_t linked = 0;
    QelError e = LoadLevel(numId, level, &fresh, &linked, true);
    // One link is followed; a link found from there is not.
    if (e == kQelOk && linked != 0) e = LoadLevel(linked, level, &fresh, &linked, false);
    if (e != kQelOk) {
        NumbersClearSlot(&fresh);
        return e;
    }
    // The key is the number asked for, even when the content came from a linked list, so the next
    // request for it is a hit.
    fresh.numId = numId;
    fresh.level = level;
    // The slot about to be overwritten frees its text first: slot 0 with the cache off, the last
    // one when the cache is full.
    if (!cacheEnabled) NumbersClearSlot(&cache[0]);
    else if (cacheCount == kXmlLevelCacheSlots) NumbersClearSlot(&cache[kXmlLevelCacheSlots - 1]);
    const uint32_t kept = !cacheEnabled ? 0 : (cacheCount < kXmlLevelCacheSlots ? cacheCount : kXmlLevelCacheSlots - 1);
    // With 3 slots in use, slots 0 to 2 become 1 to 3. The text pointers move with the bytes, so
    // slot 0 is then overwritten without being cleared; its old buffer belongs to slot 1. The
    // ranges overlap, hence memmove.
    memmove(&cache[1], &cache[0], kept * sizeof(XmlLevelSlot));
    cache[0] = fresh;
    cacheCount = kept + 1;
    *slotOut = &cache[0];
    return kQelOk;
}

QelError DXmlNumbersPart::GetLevel(uint32_t numId, uint32_t level, const uint16_t** textOut, uint16_t* lengthOut,
                                   XmlLevelAttributes* attributesOut, bool* startOverriddenOut)
{
    XmlLevelSlot* slot = nullptr;
    if (QelError e = FindSlot(numId, level, &slot)) return e;
    // The text still belongs to the cache slot. A caller that needs it past the next level read,
    // AddList, undo or redo must copy it.
    if (textOut) *textOut = slot->text;
    if (lengthOut) *lengthOut = slot->textLength;
    if (attributesOut) *attributesOut = slot->attributes;
    if (startOverriddenOut) *startOverriddenOut = slot->startOverridden;
    return kQelOk;
}

QelError DXmlNumbersPart::GetLevelParaProps(uint32_t numId, uint32_t level, ParagraphProperties* pap)
{
    if (!pap) return generalErrInvalidParameter;
    XmlLevelSlot* slot = nullptr;
    if (QelError e = FindSlot(numId, level, &slot)) return e;
    // The level is merged into what pap already holds, so the caller fills in its base values
    // first.
    PapMergeValid(pap, &slot->pap, &slot->papValid);
    return kQelOk;
}

QelError DXmlNumbersPart::GetLevelRunProps(uint32_t numId, uint32_t level, CharacterProperties* chp)
{
    if (!chp) return generalErrInvalidParameter;
    XmlLevelSlot* slot = nullptr;
    if (QelError e = FindSlot(numId, level, &slot)) return e;
    ChpMergeValid(chp, &slot->chp, &slot->chpValid);
    return kQelOk;
}

QelError DXmlNumbersPart::CopyAbstractContent(uint32_t sourceNumId, uint8_t** buffer, uint32_t* length)
{
    uint32_t index = 0;
    if (QelError e = FindNum(sourceNumId, &index)) return e;
    const uint32_t offset = table[index].abstractOffset;
    XmlToken token;
    if (QelError e = OpenElementAt(offset, "w:abstractNum", true, &token)) return e;
    // AddList has already written the start tag, so an empty definition needs just the end tag.
    if (token.kind == kXmlTokenEmptyElement) return NumbersAppend("</w:abstractNum>", buffer, length);
    const uint32_t contentStart = token.endOffset;
    uint32_t end = 0;
    const uint32_t r = XmlTokenizerSkipElement(&tokenizer, nullptr, &end);
    // A definition that does not close leads nowhere: nothing may be written from it.
    if (r == kXmlResultEnd || r == kXmlResultTruncated) return wordErrNumberingNotFound;
    if (QelError e = DocxXmlError(r)) return e;
    if (end < contentStart) return wordErrNumberingNotFound;
    std::string bytes(end - contentStart, '\0');
    // contentStart and end count from the definition, so its offset is added for the stream. For a
    // definition at 400 with a start tag ending at 37 and an end of 900, 863 bytes are read from
    // 437, the end tag included.
    if (QelError e = dataStream->Seek(0, int32_t(offset + contentStart))) return e;
    if (!bytes.empty()) {
        if (QelError e = dataStream->ReadBytes(bytes.data(), uint32_t(bytes.size()))) return e;
    }
    return XmlBufferAppend(bytes.data(), uint32_t(bytes.size()), buffer, length);
}

QelError DXmlNumbersPart::AddList(const IXmlListDefinition* format, uint32_t* numIdOut)
{
    if (!format || !numIdOut) return generalErrInvalidParameter;
    // An insertion place of 0 means Parse has not found the root's end, so there is nowhere to put
    // a list.
    if (!dataStream || abstractInsertion == 0 || numInsertion == 0) return generalErrNotInitialized;
    if (largestAbstractId >= uint32_t(kNumbersIdLimit) || largestNumId >= uint32_t(kNumbersIdLimit))
        return generalErrInvalidParameter;
    // One above the largest number in use cannot clash with an existing one; gaps are not filled.
    const uint32_t abstractId = largestAbstractId + 1;
    const uint32_t numId = largestNumId + 1;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    // The longest line, a w:num with two ten-digit numbers, takes 73 characters.
    char line[96];
    snprintf(line, sizeof line, "<w:abstractNum w:abstractNumId=\"%u\">", abstractId);
    // From here an error is carried in e instead of being returned, so that the buffer is freed in
    // one place below.
    QelError e = NumbersAppend(line, &buffer, &length);
    const uint32_t source = format->GetSourceListId();
    if (e == kQelOk && source != 0) {
        // The copied content brings its own end tag, which is why only the other branch appends
        // one.
        e = CopyAbstractContent(source, &buffer, &length);
    } else if (e == kQelOk) {
        const uint32_t kind = format->GetListKind();
        if (kind == 0 || kind == 1) e = NumbersAppend("<w:multiLevelType w:val=\"singlelevel\"/>", &buffer, &length);
        else if (kind == 2) e = NumbersAppend("<w:multiLevelType w:val=\"multilevel\"/>", &buffer, &length);
        // Nine levels are written, 0 to 8, whatever the list kind.
        for (uint32_t i = 0; e == kQelOk && i < 9; ++i) {
            XmlListLevelDefinition level{};
            e = format->GetLevelDefinition(i, &level);
            if (e) break;
            snprintf(line, sizeof line, "<w:lvl w:ilvl=\"%u\"><w:start w:val=\"%d\"/>", i, level.start);
            e = NumbersAppend(line, &buffer, &length);
            // Format 0 has no name, so no w:numFmt is written for it.
            if (e == kQelOk && NumbersFormatName(level.format)) {
                snprintf(line, sizeof line, "<w:numFmt w:val=\"%s\"/>", NumbersFormatName(level.format));
                e = NumbersAppend(line, &buffer, &length);
            }
            if (e == kQelOk) e = NumbersAppend("<w:lvlText w:val=\"", &buffer, &length);
            for (uint32_t k = 0; e == kQelOk && k < level.textLength && level.text;) {
                char out[8];
                uint32_t n = 0;
                // A unit below 9 stands for the number of that level and is written as a percent
                // sign and a digit from 1: the units 0, '.', 1 become "%1.%2".
                if (level.text[k] < 9) {
                    out[0] = '%';
                    out[1] = char('1' + level.text[k]);
                    n = 2;
                    ++k;
                } else {
                    // One character may take more than one unit, so k moves by what was used; 0
                    // ends the text early.
                    const uint32_t used = XmlEscapeCharacter(level.text + k, level.textLength - k, out, &n, true);
                    if (used == 0) break;
                    k += used;
                }
                e = XmlBufferAppend(out, n, &buffer, &length);
            }
            if (e == kQelOk) e = NumbersAppend("\"/>", &buffer, &length);
            if (e == kQelOk) {
                static const char* const kJustification[] = {"left", "center", "right"};
                snprintf(line, sizeof line, "<w:lvlJc w:val=\"%s\"/>",
                         kJustification[level.justification < 3 ? level.justification : 0]);
                e = NumbersAppend(line, &buffer, &length);
            }
            if (e == kQelOk && level.paraFormat)
                e = XmlBuildParagraphPropertiesXml(level.paraFormat, stylesPart, &buffer, &length);
            if (e == kQelOk && level.charFormat)
                e = XmlBuildRunPropertiesXml(level.charFormat, stylesPart, &buffer, &length);
            if (e == kQelOk) e = NumbersAppend("</w:lvl>", &buffer, &length);
        }
        if (e == kQelOk) e = NumbersAppend("</w:abstractNum>", &buffer, &length);
    }
    // Both insertions go into the open change, so undo takes them out again.
    const uint32_t abstractAt = abstractInsertion;
    uint32_t numAt = numInsertion;
    if (e == kQelOk) e = dataStream->Seek(0, int32_t(abstractAt));
    if (e == kQelOk) e = RecordInsertion(buffer, length);
    if (e == kQelOk) {
        // The definition just written has pushed the list's place along. In a part without lists
        // both places are the same, say 300, and after a definition of 200 bytes the w:num goes in
        // at 500, behind it.
        if (numAt >= abstractAt) numAt += length;
        snprintf(line, sizeof line, "<w:num w:numId=\"%u\"><w:abstractNumId w:val=\"%u\"/></w:num>", numId, abstractId);
        e = dataStream->Seek(0, int32_t(numAt));
        if (e == kQelOk) e = RecordInsertion(line, uint32_t(strlen(line)));
    }
    // The buffer is released on success and failure alike.
    free(buffer);
    if (e != kQelOk) return e;
    largestAbstractId = abstractId;
    largestNumId = numId;
    *numIdOut = numId;
    // The insertions moved the bytes behind them, so the offsets are read again. The number has
    // already been handed out by then, even if this read fails.
    return Parse();
}

QelError DXmlNumbersPart::ParseAfterReplay(bool applied)
{
    // When nothing was replayed the bytes are unchanged, so the index and the cached levels still
    // hold.
    return applied ? Parse() : kQelOk;
}

QelError DXmlNumbersPart::Undo()
{
    bool applied = false;
    // The bytes are put back first and read second; the other way round would index the text as it
    // was before the undo.
    if (QelError e = UndoChange(&applied)) return e;
    return ParseAfterReplay(applied);
}

QelError DXmlNumbersPart::Redo()
{
    bool applied = false;
    if (QelError e = RedoChange(&applied)) return e;
    return ParseAfterReplay(applied);
}

}  // namespace scribon
