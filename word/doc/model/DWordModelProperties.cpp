// Paragraph and character properties of the .doc model: the paragraph's PAPX over its style chain, the
// run's CHPX over the paragraph style's and the character style's chains, with the caches the layout's
// neighbouring questions hit; and the sprm engine's provider over the model.
#include "word/doc/model/DWordModel.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DStsh.h"
#include "word/doc/lists/DLfo.h"
#include "word/doc/lists/DLvl.h"
#include "word/doc/runs/DChpx.h"
#include "word/doc/runs/DPapx.h"
#include "word/doc/sprm/ApplySprm.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/model/lists/DSttbfffn.h"
#include "appshell/workfiles/TempFiles.h"
#include "word/model/plex/DLvc.h"
#include "word/model/streams/DStream.h"

#include <cstring>
#include <new>

namespace scribon {

namespace {

constexpr uint32_t kDocPropsEmpty = 0x7ffe7ffe;
constexpr uint32_t kDocMaxBaseStyles = 11;
constexpr uint32_t kDocUpxCapacity = 65536;
constexpr uint32_t kDocCharacterStyleDefault = 10;
constexpr uint32_t kDocStyleKindCharacter = 2;

void DocFreshPap(ParagraphProperties* pap) {
    std::memset(pap, 0, sizeof *pap);
    pap->widowControl = 1;
    pap->dyaLine = 240;
    pap->fMultLinespace = 1;
}

// The five table members a style change keeps.
struct DocTableMembers {
    uint8_t inTable, tableRowEnd, innerTableCell, innerTableRowEnd;
    uint32_t tableDepth;
};

DocTableMembers DocSaveTableMembers(const ParagraphProperties& pap) {
    return {pap.inTable, pap.tableRowEnd, pap.innerTableCell, pap.innerTableRowEnd, pap.tableDepth};
}

void DocRestoreTableMembers(const DocTableMembers& m, ParagraphProperties* pap) {
    pap->inTable = m.inTable;
    pap->tableRowEnd = m.tableRowEnd;
    pap->innerTableCell = m.innerTableCell;
    pap->innerTableRowEnd = m.innerTableRowEnd;
    pap->tableDepth = m.tableDepth;
}

// The offset just past the first sprm of opcode in grpprl, or 0 when there is none.
uint32_t DocOffsetAfterSprm(const uint8_t* grpprl, uint32_t length, uint16_t opcode) {
    uint32_t position = 0, operandLength = 0;
    if (FindSprm(opcode, grpprl, length, false, &position, &operandLength) != kQelOk || position == kSprmNotFound)
        return 0;
    uint32_t total = 0;
    if (GetSprmLength(grpprl + position, length - position, &total) != kQelOk) return 0;
    return position + total;
}

} // namespace

// ---- The sprm engine's provider ----

DStream* DWordModelSprmInfoProvider::GetOrCreateDataStream() {
    if (model->dataStream) return model->dataStream;
    if (!model->platform) return nullptr;
    auto* s = new (std::nothrow) DStream();
    if (!s) return nullptr;
    QelError e = TempFileOpen(model->platform, &s->file, "Data.qel", model->documentIdText, true);
    if (e == kQelOk) e = s->file.SetBufferSize(4096);
    if (e != kQelOk) {
        s->Release();
        return nullptr;
    }
    model->dataStream = s;
    return s;
}

DStream* DWordModelSprmInfoProvider::GetDataStream() { return model->dataStream; }
uint32_t DWordModelSprmInfoProvider::GetListOverrideCount() { return model->overrides ? model->overrides->GetCount() : 0; }
uint32_t DWordModelSprmInfoProvider::GetStyleCount() { return model->styles ? model->styles->GetStyleCount() : 0; }

QelError DWordModelSprmInfoProvider::FindFontIndex(const VString* name, uint16_t* indexOut) {
    if (!name || !indexOut) return generalErrInvalidParameter;
    if (!model->fonts) return generalErrNotInitialized;
    uint32_t index = 0;
    QelError e = model->fonts->FindOrAddFont(name, &index);
    if (e == kQelOk) *indexOut = uint16_t(index);
    return e;
}

// ---- Style chains ----

QelError DWordModel::EnsureUpxBuffers() {
    if (upxPapx.size() < kDocUpxCapacity) {
        upxPapx.resize(kDocUpxCapacity);
        upxChpx.resize(kDocUpxCapacity);
    }
    return kQelOk;
}

// The chain from style s to its farthest base, at most 11 bases and no style twice; farthest first.
uint32_t DWordModel::StyleChain(uint32_t istd, uint32_t* chain) {
    const uint32_t count = styles->GetStyleCount();
    uint32_t n = 0;
    for (uint32_t s = istd; s < count && n <= kDocMaxBaseStyles && styles->HasStyle(s);) {
        bool seen = false;
        for (uint32_t i = 0; i < n; ++i) seen = seen || chain[i] == s;
        if (seen) break;
        chain[n++] = s;
        const uint32_t base = styles->GetBaseStyle(s);
        if (base == s || base == kStshNoStyle) break;
        s = base;
    }
    for (uint32_t i = 0; i < n / 2; ++i) {
        const uint32_t t = chain[i];
        chain[i] = chain[n - 1 - i];
        chain[n - 1 - i] = t;
    }
    return n;
}

// The paragraph and character parts of style istd's chain over fresh records, through the style sheet's
// cache. pap or chp may be null.
QelError DWordModel::ResolveStyle(uint32_t istd, ParagraphProperties* pap, CharacterProperties* chp) {
    istd = KnownStyle(istd);
    // A sheet without styles has nothing to cache: the properties are the defaults.
    const bool cached = istd < styles->GetStyleCount();
    if (pap && styles->GetCachedPap(istd, pap)) pap = nullptr;
    if (chp && styles->GetCachedChp(istd, chp)) chp = nullptr;
    if (!pap && !chp) return kQelOk;
    ParagraphProperties localPap;
    CharacterProperties localChp;
    ParagraphProperties* p = pap ? pap : &localPap;
    CharacterProperties* c = chp ? chp : &localChp;
    DocFreshPap(p);
    *c = *defaultCharacter;
    QelError e = EnsureUpxBuffers();
    uint32_t chain[kDocMaxBaseStyles + 1];
    const uint32_t n = e == kQelOk ? StyleChain(istd, chain) : 0;
    for (uint32_t i = 0; e == kQelOk && i < n; ++i) {
        uint32_t cbPapx = 0, cbChpx = 0;
        e = styles->GetStyleUpx(chain[i], &cbPapx, upxPapx.data(), kDocUpxCapacity, &cbChpx, upxChpx.data(),
                                kDocUpxCapacity, nullptr);
        if (e != kQelOk) break;
        if (cbPapx >= 2) {
            e = ApplyListLevelParagraph(upxPapx.data() + 2, cbPapx - 2, p);
            if (e == kQelOk) p->istd = int16_t(ReadU16LE(upxPapx.data()));
            if (e == kQelOk && cbPapx > 2) e = ApplyGrpprl(&sprmProvider, upxPapx.data() + 2, cbPapx - 2, p, nullptr, nullptr);
        }
        if (e == kQelOk && cbChpx) e = ApplyGrpprl(&sprmProvider, upxChpx.data(), cbChpx, nullptr, c, nullptr);
    }
    if (e == kQelOk && styles->GetStyleKind(istd) == 1) p->istd = int16_t(istd);
    if (e == kQelOk && pap && cached) e = styles->SetCachedPap(istd, p);
    if (e == kQelOk && chp && cached) e = styles->SetCachedChp(istd, c);
    return e;
}

// A style index the sheet does not hold (some writers leave one past the sheet's end in a paragraph's
// exceptions) stands for the first style, as an istd sprm naming one does.
uint32_t DWordModel::KnownStyle(uint32_t istd) const {
    return istd < styles->GetStyleCount() ? istd : 0;
}

// A paragraph's list level brings its paragraph sprms before the paragraph's own.
QelError DWordModel::ApplyListLevelParagraph(const uint8_t* grpprl, uint32_t length, ParagraphProperties* pap) {
    if (!levels || !overrides || length == 0) return kQelOk;
    uint32_t position = 0, operandLength = 0;
    QelError e = FindSprm(kSprmPIlfo, grpprl, length, false, &position, &operandLength);
    if (e != kQelOk || position == kSprmNotFound || operandLength < 2) return e;
    const uint32_t ilfo = ReadU16LE(grpprl + position + 2);
    if (ilfo == 0 || ilfo > overrides->GetCount()) return kQelOk;
    uint32_t level = 0;
    e = FindSprm(kSprmPIlvl, grpprl, length, false, &position, &operandLength);
    if (e != kQelOk) return e;
    if (position != kSprmNotFound && operandLength >= 1) level = grpprl[position + 2];
    if (level > 8) return kQelOk;
    uint8_t bytes[256];
    uint32_t count = 0;
    // A level that cannot be read leaves the paragraph's own properties alone.
    if (levels->GetLevelPapx(ilfo, level, bytes, &count) != kQelOk || count == 0) return kQelOk;
    return ApplyGrpprl(&sprmProvider, bytes, count, pap, nullptr, nullptr);
}

// ---- Paragraphs ----

QelError DWordModel::FcOfCp(uint32_t cp, uint32_t* fcOut, uint32_t* widthOut, uint32_t* pieceStart,
                            uint32_t* pieceEnd) {
    uint32_t index = 0;
    QelError e = pieces->FindPieceAtCp(cp, &index);
    uint32_t cpStart = 0, cpEnd = 0;
    PieceDescriptor pcd{};
    if (e == kQelOk) e = pieces->GetPiece(index, &cpStart, &cpEnd, nullptr, nullptr, &pcd);
    if (e != kQelOk) return e;
    if (cp < cpStart || cp >= cpEnd) return wpdmErrPieceNotFound;
    *fcOut = DPieceTable::FcOfCpInPiece(cpStart, pcd, cp);
    if (widthOut) *widthOut = DPieceTable::IsWidePiece(pcd) ? 2 : 1;
    if (pieceStart) *pieceStart = cpStart;
    if (pieceEnd) *pieceEnd = cpEnd;
    return kQelOk;
}

QelError DWordModel::GetParagraphPropsAt(uint32_t position, uint32_t* startOut, uint32_t* endOut,
                                         ParagraphProperties* propertiesOut) {
    if (!propertiesOut) return generalErrInvalidParameter;
    if (!paragraphLevels || !paragraphRuns || !styles) return generalErrNotInitialized;
    if (paraCacheStart != kDocPropsEmpty && position >= paraCacheStart && position < paraCacheEnd) {
        *propertiesOut = *papScratch;
        if (startOut) *startOut = paraCacheStart;
        if (endOut) *endOut = paraCacheEnd;
        return kQelOk;
    }
    uint32_t index = 0, start = 0, end = 0;
    QelError e = paragraphLevels->FindRange(position, &index);
    if (e == kQelOk) e = paragraphLevels->GetRange(index, &start, &end, nullptr);
    if (e != kQelOk) return e;
    if (end <= start) end = start + 1;

    ParagraphProperties pap;
    DocFreshPap(&pap);
    uint32_t fc = 0, length = 0, run = 0;
    e = FcOfCp(end - 1, &fc, nullptr, nullptr, nullptr);
    if (e == kQelOk) e = paragraphRuns->GetPropertiesAtFc(fc, &run, &length, papxScratch);
    // Text past the paragraph runs (a damaged table, or the document's closing mark) has default
    // properties rather than failing every question about it.
    if (e == wpdmErrRunNotFound || e == wpdmErrPieceNotFound) {
        e = kQelOk;
        length = 0;
    }
    if (e != kQelOk) return e;
    if (length >= 2) {
        const uint32_t style = KnownStyle(ReadU16LE(papxScratch));
        const uint8_t* sprms = papxScratch + 2;
        const uint32_t sprmLength = length - 2;
        e = ResolveStyle(style, &pap, nullptr);
        if (e == kQelOk) pap.istd = int16_t(style);
        if (e == kQelOk) e = ApplyListLevelParagraph(sprms, sprmLength, &pap);
        if (e == kQelOk) e = ApplyGrpprl(&sprmProvider, sprms, sprmLength, &pap, nullptr, nullptr);
        if (e == kQelOk && uint32_t(uint16_t(pap.istd)) != style && style < styles->GetStyleCount()) {
            // A style sprm in the paragraph's own list: the new style's properties, the table membership kept.
            const DocTableMembers kept = DocSaveTableMembers(pap);
            const uint32_t newStyle = uint16_t(pap.istd);
            const uint32_t after = DocOffsetAfterSprm(sprms, sprmLength, kSprmPIstd);
            e = ResolveStyle(newStyle, &pap, nullptr);
            if (e == kQelOk) pap.istd = int16_t(newStyle);
            if (e == kQelOk && after < sprmLength)
                e = ApplyGrpprl(&sprmProvider, sprms + after, sprmLength - after, &pap, nullptr, nullptr);
            DocRestoreTableMembers(kept, &pap);
        }
        if (e != kQelOk) return e;
    }
    *papScratch = pap;
    paraCacheStart = start;
    paraCacheEnd = end;
    *propertiesOut = pap;
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    return kQelOk;
}

// ---- Characters ----

// The character run holding cp, clipped to its piece: [first, limit) in CPs, and its CHPX.
QelError DWordModel::CharacterRunAt(uint32_t cp, uint32_t* firstOut, uint32_t* limitOut, uint8_t* chpx,
                                    uint32_t* chpxLength) {
    uint32_t fc = 0, width = 1, pieceStart = 0, pieceEnd = 0;
    QelError e = FcOfCp(cp, &fc, &width, &pieceStart, &pieceEnd);
    uint32_t run = 0, first = 0, limit = 0;
    if (e == kQelOk) e = characterRuns->LoadPageForFc(fc);
    if (e == kQelOk) e = characterRuns->FindRunInPage(fc, &run, &first, &limit);
    if (e == wpdmErrRunNotFound) {
        // Text the run table does not reach (Word leaves the final mark out at times) has no exceptions
        // of its own: the styles' properties, one character at a time.
        *firstOut = cp;
        *limitOut = cp + 1;
        *chpxLength = 0;
        return kQelOk;
    }
    if (e != kQelOk) return e;
    uint32_t before = (fc - first) / width, after = (limit - fc) / width;
    if (before > cp - pieceStart) before = cp - pieceStart;
    if (after > pieceEnd - cp) after = pieceEnd - cp;
    if (after == 0) after = 1;
    *firstOut = cp - before;
    *limitOut = cp + after;
    return characterRuns->GetPropertiesAtFc(fc, &run, chpxLength, chpx);
}

// Applies character style c's chain (its bases first) onto chp; the default character style adds nothing.
QelError DWordModel::ApplyCharacterStyle(uint32_t c, CharacterProperties* chp) {
    if (c == kDocCharacterStyleDefault || c >= styles->GetStyleCount() ||
        styles->GetStyleKind(c) != kDocStyleKindCharacter)
        return kQelOk;
    QelError e = EnsureUpxBuffers();
    uint32_t chain[kDocMaxBaseStyles + 1];
    const uint32_t n = StyleChain(c, chain);
    for (uint32_t i = 0; e == kQelOk && i < n; ++i) {
        if (chain[i] == kDocCharacterStyleDefault) continue;
        uint32_t cbChpx = 0;
        e = styles->GetStyleUpx(chain[i], nullptr, nullptr, 0, &cbChpx, upxChpx.data(), kDocUpxCapacity, nullptr);
        if (e == kQelOk && cbChpx) e = ApplyGrpprl(&sprmProvider, upxChpx.data(), cbChpx, nullptr, chp, nullptr);
    }
    if (e == kQelOk) chp->istd = uint16_t(c);
    return e;
}

QelError DWordModel::GetCharacterPropsAt(uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                                         CharacterProperties* propertiesOut, uint8_t flag) {
    if (!propertiesOut) return generalErrInvalidParameter;
    if (!characterRuns || !styles || !pieces) return generalErrNotInitialized;
    const bool pending = flag && characterRuns->pendingSet;
    if (!pending && charCacheStart != kDocPropsEmpty && position >= charCacheStart && position < charCacheEnd) {
        *propertiesOut = *characterScratch;
        if (runStartOut) *runStartOut = charCacheStart;
        if (runEndOut) *runEndOut = charCacheEnd;
        return kQelOk;
    }
    uint8_t chpx[256];
    uint32_t chpxLength = 0, first = position, limit = position + 1;
    QelError e = CharacterRunAt(position, &first, &limit, chpx, &chpxLength);
    if (e != kQelOk) return e;
    ParagraphProperties pap;
    uint32_t paraStart = 0, paraEnd = 0;
    e = GetParagraphPropsAt(position, &paraStart, &paraEnd, &pap);
    if (e != kQelOk) return e;
    if (first < paraStart) first = paraStart;
    if (limit > paraEnd) limit = paraEnd;
    if (pending) {
        chpxLength = characterRuns->pendingLength < sizeof chpx ? characterRuns->pendingLength : sizeof chpx;
        std::memcpy(chpx, characterRuns->pending, chpxLength);
    }

    CharacterProperties base;
    e = ResolveStyle(uint16_t(pap.istd), nullptr, &base);
    if (e != kQelOk) return e;
    const uint32_t c = base.istd;
    CharacterProperties chp = base;
    e = ApplyCharacterStyle(c, &chp);
    if (e == kQelOk) e = ApplyGrpprl(&sprmProvider, chpx, chpxLength, nullptr, &chp, nullptr);
    // A character style set by the run: that style's chain under the sprms that follow it.
    uint32_t current = c, rounds = 0;
    while (e == kQelOk && chp.istd != current && rounds++ < 4) {
        current = chp.istd;
        const uint32_t after = DocOffsetAfterSprm(chpx, chpxLength, kSprmCIstd);
        chp = base;
        e = ApplyCharacterStyle(current, &chp);
        chp.istd = uint16_t(current);
        if (e == kQelOk && after < chpxLength)
            e = ApplyGrpprl(&sprmProvider, chpx + after, chpxLength - after, nullptr, &chp, nullptr);
    }
    if (e != kQelOk) return e;
    if (!pending) {
        *characterScratch = chp;
        charCacheStart = first;
        charCacheEnd = limit;
    }
    *propertiesOut = chp;
    if (runStartOut) *runStartOut = first;
    if (runEndOut) *runEndOut = limit;
    return kQelOk;
}

QelError DWordModel::IsInTable(uint32_t position, uint8_t* flagOut) {
    if (!flagOut) return generalErrInvalidParameter;
    *flagOut = 0;
    uint16_t character = 0;
    QelError e = GetCharacter(position, &character, 0);
    if (e != kQelOk) return e;
    if (character == 7) {
        *flagOut = 1;
        return kQelOk;
    }
    if (character != 13) return kQelOk;
    uint32_t global = 0;
    storyMapper->ToGlobalCp(position, &global);
    ParagraphProperties pap;
    e = GetParagraphPropsAt(global, nullptr, nullptr, &pap);
    if (e == kQelOk && pap.tableDepth >= 2 && pap.innerTableCell) *flagOut = 1;
    return e;
}

QelError DWordModel::GetNextParagraphStyle(uint32_t styleIndex, uint32_t* nextStyleOut) {
    if (!nextStyleOut) return generalErrInvalidParameter;
    if (!styles) return generalErrNotInitialized;
    *nextStyleOut = styles->GetNextStyle(styleIndex);
    return kQelOk;
}

}  // namespace scribon
