#include "slides/pptx/SlideTextResolve.h"

#include "foundation/text/VString.h"
#include "slides/model/IModel.h"
#include "slides/model/PptAutoNumber.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlThemePart.h"

#include <cstdlib>
#include <cstring>

namespace vistrel {

namespace {

bool TxrIsTitleType(uint32_t placeholderType) {
    return placeholderType == kPhTitle || placeholderType == kPhCtrTitle;
}

bool TxrIsOutlinePlaceholder(uint32_t placeholderType) {
    return placeholderType == kPhBody || placeholderType == kPhCtrTitle || placeholderType == kPhSubTitle ||
           placeholderType == kPhTitle;
}

uint32_t TxrClampLevel(uint32_t level) {
    return level > kSlideTextMaxLevel ? kSlideTextMaxLevel : level;
}

// The auto-number word's start number and scheme, whether or not the paragraph is numbered.
void TxrNumbering(const ParagraphProperties& p, uint32_t* start, uint32_t* scheme) {
    const uint32_t word = p.tabStops[kParaXmlAutoNumberWord];
    *start = (word & kParaXmlStartGiven) ? word >> 16 : 1;
    *scheme = (word >> 8) & 0xFF;
}

} // namespace

// Placeholder chain: the top part's master style and the built-in values first, then every part's
// matching placeholder from the top down (the slide's own shape last).
QelError SlideTextResolvePlaceholder(const SlideTextChain& chain, SlideShape* own, uint32_t placeholderIndex,
                                     uint32_t type, uint32_t level, ParagraphProperties* p, CharacterProperties* c) {
    if (!p || !c || chain.count == 0 || chain.count > 3 || !chain.parts[chain.count - 1])
        return ssdmErrNULLPointer;
    level = TxrClampLevel(level);
    DXmlSlidePart* top = chain.parts[chain.count - 1];
    QelError e = TxrIsTitleType(type) ? top->GetTitleStyleLevel(level, p, c) : top->GetBodyStyleLevel(level, p, c);
    SlideTextApplyDefaults(p, c, true, type, level, chain.theme);
    if (e)
        return e;
    for (uint32_t i = chain.count; i-- > 0;) {
        if (!chain.parts[i])
            return ssdmErrNULLPointer;
        SlideShape* match = i == 0 ? own : nullptr;
        // A part without the placeholder adds nothing at its level.
        if (!match)
            (void)chain.parts[i]->FindPlaceholder(placeholderIndex, type, &match);
        if (!match)
            continue;
        if (QelError le = chain.parts[i]->ReadShapeListStyleLevel(match, level, p, c))
            return le;
    }
    return kQelOk;
}

QelError SlideTextResolveTextBox(const SlideTextChain& chain, SlideShape* shape, uint32_t level,
                                 ParagraphProperties* p, CharacterProperties* c) {
    if (!p || !c || !shape || chain.count == 0 || !chain.parts[0])
        return ssdmErrNULLPointer;
    level = TxrClampLevel(level);
    if (chain.presentation)
        if (QelError e = chain.presentation->GetDefaultTextStyle(level, p, c, chain.theme)) {
            SlideTextApplyDefaults(p, c, false, kSlideShapeUnset, level, chain.theme);
            return e;
        }
    SlideTextApplyDefaults(p, c, false, kSlideShapeUnset, level, chain.theme);
    if (QelError e = chain.parts[0]->ReadShapeListStyleLevel(shape, level, p, c))
        return e;
    if (shape->kind == kShapeKindTableCell) {
        if (shape->cell.textColourSet) {
            ColorSpec colour = shape->cell.textColour;
            chain.parts[0]->ResolveColor(&colour, false);
            c->color = colour.finalColor;
        }
        if (shape->cell.bold) {
            c->styleBits |= kStyleBold;
            c->flags |= kCharStyle;
        }
        if (shape->cell.italic) {
            c->styleBits |= kStyleItalic;
            c->flags |= kCharStyle;
        }
    }
    return kQelOk;
}

namespace {

template <typename Entry>
void TxrStore(Entry* entries, const Entry& entry) {
    for (uint32_t i = 0; i < kSlideTextCacheEntries; ++i)
        if (Entry& slot = entries[i]; slot.textObject == kSlideTextCacheFree) {
            slot = entry;
            return;
        }
    for (uint32_t i = 1; i < kSlideTextCacheEntries; ++i)
        entries[i - 1] = entries[i];
    entries[kSlideTextCacheEntries - 1] = entry;
}

QelError TxrCheckChain(const SlideTextChain& chain, SlideShape* shape) {
    if (!shape || chain.count == 0 || chain.count > 3)
        return ssdmErrNULLPointer;
    for (uint32_t i = 0; i < chain.count; ++i)
        if (!chain.parts[i])
            return ssdmErrNULLPointer;
    return kQelOk;
}

} // namespace

// ---- Caches ----

void SlideTextCachesReset(SlideTextCaches* caches) {
    for (uint32_t i = 0; i < kSlideTextCacheEntries; ++i) {
        caches->paragraphs[i] = SlideParagraphCacheEntry{};
        caches->runs[i] = SlideRunCacheEntry{};
    }
}

void SlideTextCachesInvalidate(SlideTextCaches* caches, uint32_t textObject) {
    for (uint32_t i = 0; i < kSlideTextCacheEntries; ++i) {
        if (textObject == kSlideTextAllObjects || caches->paragraphs[i].textObject == textObject)
            caches->paragraphs[i] = SlideParagraphCacheEntry{};
        if (textObject == kSlideTextAllObjects || caches->runs[i].textObject == textObject)
            caches->runs[i] = SlideRunCacheEntry{};
    }
}

const SlideTextParagraphEntry* SlideTextCachesFindParagraph(const SlideTextCaches* caches, uint32_t textObject,
                                                            uint32_t paragraph) {
    if (textObject == kSlideTextCacheFree)
        return nullptr;
    for (uint32_t i = 0; i < kSlideTextCacheEntries; ++i)
        if (caches->paragraphs[i].textObject == textObject && caches->paragraphs[i].paragraph == paragraph)
            return &caches->paragraphs[i];
    return nullptr;
}

const SlideTextRunEntry* SlideTextCachesFindRun(const SlideTextCaches* caches, uint32_t textObject, uint32_t run) {
    if (textObject == kSlideTextCacheFree)
        return nullptr;
    for (uint32_t i = 0; i < kSlideTextCacheEntries; ++i)
        if (caches->runs[i].textObject == textObject && caches->runs[i].run == run)
            return &caches->runs[i];
    return nullptr;
}

void SlideTextCachesStoreParagraph(SlideTextCaches* caches, uint32_t textObject, uint32_t paragraph,
                                   const ParagraphProperties& paragraphProperties,
                                   const CharacterProperties& characterProperties) {
    if (textObject == kSlideTextCacheFree)
        return;
    TxrStore(caches->paragraphs, SlideTextParagraphEntry{textObject, paragraph, paragraphProperties,
                                                         characterProperties});
}

void SlideTextCachesStoreRun(SlideTextCaches* caches, uint32_t textObject, uint32_t run,
                             const CharacterProperties& characterProperties) {
    if (textObject == kSlideTextCacheFree)
        return;
    TxrStore(caches->runs, SlideTextRunEntry{textObject, run, characterProperties});
}

// ---- Text objects ----

bool SlideShapeIsTextObject(const SlideShape* shape) {
    if (!shape)
        return false;
    if ((shape->flags & kShapePlaceholder) && TxrIsOutlinePlaceholder(shape->placeholderType) &&
        shape->textBodyPosition != kSlideShapeUnset)
        return true;
    return (shape->flags & (kShapeTextBox | kShapeCarriesText)) != 0;
}

QelError SlideTextObjectAt(DXmlSlidePart* part, uint32_t index, SlideShape** shape) {
    if (!part || !shape)
        return ssdmErrNULLPointer;
    *shape = nullptr;
    uint32_t n = 0;
    for (uint32_t i = 0; i < part->ShapeCount(); ++i) {
        if (!SlideShapeIsTextObject(part->ShapeFlags(i)))
            continue;
        if (n++ == index) {
            *shape = part->Shape(i);
            return kQelOk;
        }
    }
    return ssdmErrXmlShapeNotFound;
}

uint32_t SlideTextObjectCount(DXmlSlidePart* part) {
    uint32_t n = 0;
    if (part)
        for (uint32_t i = 0; i < part->ShapeCount(); ++i)
            n += SlideShapeIsTextObject(part->ShapeFlags(i)) ? 1 : 0;
    return n;
}

uint32_t SlideTextObjectIndexOf(DXmlSlidePart* part, const SlideShape* shape) {
    if (!part || !SlideShapeIsTextObject(shape))
        return kSlideTextCacheFree;
    uint32_t n = 0;
    for (uint32_t i = 0; i < part->ShapeCount(); ++i) {
        const SlideShape* s = part->ShapeFlags(i);
        if (s == shape)
            return n;
        n += SlideShapeIsTextObject(s) ? 1 : 0;
    }
    return kSlideTextCacheFree;
}

QelError SlideTextTypeOf(const SlideShape* shape, uint32_t* type) {
    if (!shape || !type)
        return ssdmErrNULLPointer;
    if (shape->flags & kShapePlaceholder) {
        switch (shape->placeholderType) {
        case kPhBody:
            *type = shape->placeholderSize == 1   ? kTextTypeHalfBody
                    : shape->placeholderSize == 2 ? kTextTypeQuarterBody
                                                  : kTextTypeBody;
            return kQelOk;
        case kPhCtrTitle:
            *type = kTextTypeCenterTitle;
            return kQelOk;
        case kPhSubTitle:
            *type = kTextTypeCenterBody;
            return kQelOk;
        case kPhTitle:
            *type = kTextTypeTitle;
            return kQelOk;
        default:
            break;
        }
    }
    if (shape->flags & (kShapeTextBox | kShapeCarriesText)) {
        *type = kTextTypeOther;
        return kQelOk;
    }
    return ssdmErrInvalidXml;
}

QelError SlideTextCopyOut(DXmlSlidePart* part, SlideShape* shape, uint16_t** characters, uint32_t* length) {
    if (characters)
        *characters = nullptr;
    if (length)
        *length = 0;
    if (!part || !shape)
        return ssdmErrNULLPointer;
    std::vector<uint16_t> copy;
    uint32_t n = 0;
    if (QelError e = part->GetShapeText(shape, characters ? &copy : nullptr, &n))
        return e;
    if (length && n > 0 && shape->text.size() >= n && shape->text[n - 1] == 13)
        --n; // the closing mark of the last paragraph is the text object's, not the caller's
    if (length)
        *length = n;
    if (!characters || n == 0)
        return kQelOk;
    auto* out = static_cast<uint16_t*>(std::malloc((size_t(n) + 1) * sizeof(uint16_t)));
    if (!out) {
        if (length)
            *length = 0;
        return ssdmErrMemoryError;
    }
    std::memcpy(out, copy.data(), size_t(n) * sizeof(uint16_t));
    out[n] = 0;
    *characters = out;
    return kQelOk;
}

// ---- Properties ----

void SlideTextApplyDefaults(ParagraphProperties* p, CharacterProperties* c, bool placeholder,
                            uint32_t placeholderType, uint32_t level, const DXmlThemePart* theme) {
    if (!(c->flags & kCharFont)) {
        uint32_t font = 0;
        if (theme)
            font = placeholder && TxrIsTitleType(placeholderType) ? theme->majorFont : theme->minorFont;
        c->font = int16_t(font);
        c->flags |= kCharFont;
    }
    if (!(c->flags & kCharSize)) {
        c->fontSize = int16_t(kSlideTextDefaultSize);
        c->flags |= kCharSize;
    }
    if (!(p->flags & kParaLineSpacing)) {
        p->lineSpacing = 100;
        p->flags |= kParaLineSpacing;
    }
    if (!(p->flags & kParaDefaultTab)) {
        p->defaultTabSize = int16_t(kSlideTextDefaultTab);
        p->flags |= kParaDefaultTab;
    }
    if (!placeholder)
        return;
    if (!(p->flags & kParaBulletChar)) {
        p->bulletChar = kSlideTextDefaultBullet;
        p->flags |= kParaBulletChar;
    }
    if (!(p->flags & kParaBulletSize)) {
        p->bulletSize = 100;
        p->flags |= kParaBulletSize;
    }
    if (placeholderType != kPhBody)
        return;
    const uint32_t l = TxrClampLevel(level);
    if (!(p->flags & kParaLeftMargin)) {
        p->leftMargin = int16_t((l + 1) * kSlideTextLevelStep);
        p->flags |= kParaLeftMargin;
    }
    if (!(p->flags & kParaIndent)) {
        p->indent = int16_t(l * kSlideTextLevelStep);
        p->flags |= kParaIndent;
    }
}

QelError SlideTextParagraphProperties(const SlideTextChain& chain, SlideTextCaches* caches, uint32_t textObject,
                                      SlideShape* shape, uint32_t paragraph, ParagraphProperties* pOut,
                                      CharacterProperties* cOut) {
    ParagraphProperties p{};
    CharacterProperties c{};
    if (pOut)
        *pOut = p;
    if (cOut)
        *cOut = c;
    if (QelError e = TxrCheckChain(chain, shape))
        return e;
    uint32_t level = 0;
    if (QelError e = chain.parts[0]->GetParagraphInfo(shape, paragraph, &level, nullptr, nullptr))
        return e;
    if (caches)
        if (const SlideTextParagraphEntry* hit = SlideTextCachesFindParagraph(caches, textObject, paragraph)) {
            if (pOut)
                *pOut = hit->paragraphProperties;
            if (cOut)
                *cOut = hit->characterProperties;
            return kQelOk;
        }
    level = TxrClampLevel(level);
    QelError e = (shape->flags & kShapePlaceholder)
                     ? SlideTextResolvePlaceholder(chain, shape, shape->placeholderIndex, shape->placeholderType,
                                                   level, &p, &c)
                     : SlideTextResolveTextBox(chain, shape, level, &p, &c);
    if (!e)
        e = chain.parts[0]->ReadParagraphProperties(shape, paragraph, &p, &c);
    if (!e && (p.tabStops[kParaXmlAutoNumberWord] & kParaXmlNumbered))
        p.bulletFont = uint16_t(c.font);
    if (pOut)
        *pOut = p;
    if (cOut)
        *cOut = c;
    if (e)
        return e;
    if (caches)
        SlideTextCachesStoreParagraph(caches, textObject, paragraph, p, c);
    return kQelOk;
}

QelError SlideTextRunProperties(const SlideTextChain& chain, SlideTextCaches* caches, uint32_t textObject,
                                SlideShape* shape, uint32_t run, CharacterProperties* cOut) {
    if (cOut)
        *cOut = CharacterProperties{};
    if (QelError e = TxrCheckChain(chain, shape))
        return e;
    uint32_t start = 0;
    if (QelError e = chain.parts[0]->GetRunBounds(shape, run, &start, nullptr))
        return e;
    if (caches)
        if (const SlideTextRunEntry* hit = SlideTextCachesFindRun(caches, textObject, run)) {
            if (cOut)
                *cOut = hit->characterProperties;
            return kQelOk;
        }
    uint32_t paragraph = 0;
    if (QelError e = chain.parts[0]->FindParagraphAt(shape, start, &paragraph))
        return e;
    CharacterProperties c{};
    QelError e = SlideTextParagraphProperties(chain, caches, textObject, shape, paragraph, nullptr, &c);
    if (!e)
        e = chain.parts[0]->ReadRunProperties(shape, run, &c);
    if (cOut)
        *cOut = c;
    if (e)
        return e;
    if (caches)
        SlideTextCachesStoreRun(caches, textObject, run, c);
    return kQelOk;
}

QelError SlideTextGetParagraph(const SlideTextChain& chain, SlideTextCaches* caches, uint32_t textObject,
                               uint32_t paragraph, uint32_t* length, uint16_t* level, ParagraphProperties* out) {
    if (length)
        *length = 0;
    if (level)
        *level = 0;
    if (out)
        *out = ParagraphProperties{};
    if (chain.count == 0 || !chain.parts[0])
        return ssdmErrNULLPointer;
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(chain.parts[0], textObject, &shape))
        return e;
    if (QelError e = chain.parts[0]->GetShapeText(shape, nullptr, nullptr))
        return e;
    if (paragraph >= shape->paragraphs.size())
        return ssdmErrSelectionOutOfRange;
    uint32_t l = 0, start = 0, end = 0;
    if (QelError e = chain.parts[0]->GetParagraphInfo(shape, paragraph, &l, &start, &end))
        return e;
    if (length)
        *length = end - start - (end == shape->textLength && end > start ? 1 : 0);
    if (level)
        *level = uint16_t(l);
    return SlideTextParagraphProperties(chain, caches, textObject, shape, paragraph, out, nullptr);
}

QelError SlideTextGetRun(const SlideTextChain& chain, SlideTextCaches* caches, uint32_t textObject, uint32_t run,
                         uint32_t* length, CharacterProperties* out) {
    if (length)
        *length = 0;
    if (out)
        *out = CharacterProperties{};
    if (chain.count == 0 || !chain.parts[0])
        return ssdmErrNULLPointer;
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(chain.parts[0], textObject, &shape))
        return e;
    if (QelError e = chain.parts[0]->GetShapeText(shape, nullptr, nullptr))
        return e;
    if (run >= shape->runs.size())
        return ssdmErrSelectionOutOfRange;
    uint32_t start = 0, end = 0;
    if (QelError e = chain.parts[0]->GetRunBounds(shape, run, &start, &end))
        return e;
    if (length)
        *length = end - start - (end == shape->textLength && end > start ? 1 : 0);
    return SlideTextRunProperties(chain, caches, textObject, shape, run, out);
}

QelError SlideTextBulletText(const SlideTextChain& chain, SlideTextCaches* caches, uint32_t textObject,
                             uint32_t position, VString* out, bool* isCharacter) {
    if (!out || !isCharacter)
        return ssdmErrNULLPointer;
    out->Clear();
    *isCharacter = false;
    if (chain.count == 0 || !chain.parts[0])
        return ssdmErrNULLPointer;
    DXmlSlidePart* part = chain.parts[0];
    SlideShape* shape = nullptr;
    if (QelError e = SlideTextObjectAt(part, textObject, &shape))
        return e;
    uint32_t paragraph = 0;
    if (QelError e = part->FindParagraphAt(shape, position, &paragraph))
        return e;
    ParagraphProperties p{};
    if (QelError e = SlideTextParagraphProperties(chain, caches, textObject, shape, paragraph, &p, nullptr))
        return e;
    if (!(p.flags & kParaBulletChar) || p.bulletChar == 0 || !(p.flags & kParaBulletFlags) ||
        !(p.bulletFlags & kBulletHasBullet))
        return kQelOk;
    const uint32_t word = p.tabStops[kParaXmlAutoNumberWord];
    if (!(word & kParaXmlNumbered)) {
        *isCharacter = true;
        return out->SetWide(reinterpret_cast<const WCHAR*>(&p.bulletChar), 1, kVStringUtf16LE);
    }
    uint32_t start = 1, scheme = 0;
    TxrNumbering(p, &start, &scheme);
    uint32_t level = 0;
    if (QelError e = part->GetParagraphInfo(shape, paragraph, &level, nullptr, nullptr))
        return e;
    uint32_t number = start;
    for (uint32_t i = paragraph; i-- > 0;) {
        uint32_t otherLevel = 0, otherStart = 0, otherEnd = 0;
        if (QelError e = part->GetParagraphInfo(shape, i, &otherLevel, &otherStart, &otherEnd))
            return e;
        if (otherLevel > level)
            continue;
        if (otherLevel < level)
            break;
        if (otherEnd - otherStart <= 1)
            continue; // an empty paragraph neither counts nor ends the list
        ParagraphProperties other{};
        if (QelError e = SlideTextParagraphProperties(chain, caches, textObject, shape, i, &other, nullptr))
            return e;
        uint32_t theirStart = 1, theirScheme = 0;
        TxrNumbering(other, &theirStart, &theirScheme);
        if (theirStart != start || theirScheme != scheme)
            break;
        ++number;
    }
    return PptFormatAutoNumber(number, scheme, out);
}

QelError SlideTextParagraphLevelAt(DXmlSlidePart* part, SlideShape* shape, uint32_t position, uint32_t* level) {
    if (!part || !shape || !level)
        return ssdmErrNULLPointer;
    *level = 0;
    uint32_t paragraph = 0;
    if (QelError e = part->FindParagraphAt(shape, position, &paragraph))
        return e;
    return part->GetParagraphInfo(shape, paragraph, level, nullptr, nullptr);
}

QelError SlideTextParagraphLengthAt(DXmlSlidePart* part, SlideShape* shape, uint32_t position, uint32_t* length) {
    if (!part || !shape || !length)
        return ssdmErrNULLPointer;
    *length = 0;
    uint32_t paragraph = 0, start = 0, end = 0;
    if (QelError e = part->FindParagraphAt(shape, position, &paragraph))
        return e;
    if (QelError e = part->GetParagraphInfo(shape, paragraph, nullptr, &start, &end))
        return e;
    *length = end - start;
    return kQelOk;
}

bool SlideTextIsParagraphNumberedAt(const SlideTextChain& chain, SlideTextCaches* caches, uint32_t textObject,
                                    uint32_t position) {
    if (chain.count == 0 || !chain.parts[0])
        return false;
    SlideShape* shape = nullptr;
    uint32_t paragraph = 0;
    if (SlideTextObjectAt(chain.parts[0], textObject, &shape) ||
        chain.parts[0]->FindParagraphAt(shape, position, &paragraph))
        return false;
    ParagraphProperties p{};
    if (SlideTextParagraphProperties(chain, caches, textObject, shape, paragraph, &p, nullptr))
        return false;
    return (p.tabStops[kParaXmlAutoNumberWord] & kParaXmlNumbered) != 0;
}

}  // namespace vistrel
