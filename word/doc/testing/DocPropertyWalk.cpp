// The tests' reading of the bin tables and the style chain (see the header).
#include "word/doc/testing/DocPropertyWalk.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DStsh.h"
#include "word/doc/sprm/ApplySprm.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/doc/testing/DocTestWorld.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

struct DocWalkRun {
    uint32_t fcStart, fcEnd;
    int32_t property;
};

// The FC runs of one bin table; chp selects the CHPX page layout, else the PAPX one.
QelError DocWalkBinTable(const std::string& document, const std::string& table, uint32_t fc, uint32_t lcb, bool chp,
                      std::vector<std::string>* properties, std::vector<DocWalkRun>* runs) {
    if (lcb < 4 || fc > table.size() || lcb > table.size() - fc || (lcb - 4) % 8) return wordErrNotWordDocument;
    const uint32_t n = (lcb - 4) / 8;
    const uint8_t* plc = reinterpret_cast<const uint8_t*>(table.data()) + fc;
    std::map<std::string, int32_t> seen;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t pn = ReadU32LE(plc + 4 * (n + 1) + 4 * i);
        if (uint64_t(pn) * 512 + 512 > document.size()) return wordErrNotWordDocument;
        const uint8_t* page = reinterpret_cast<const uint8_t*>(document.data()) + pn * 512;
        const uint32_t count = page[511];
        const uint32_t entrySize = chp ? 1 : 13;
        if (4 * (count + 1) + entrySize * count > 511) return wordErrNotWordDocument;
        for (uint32_t r = 0; r < count; ++r) {
            const uint32_t offset = 2u * page[4 * (count + 1) + entrySize * r];
            std::string bytes;
            bool present = offset != 0;
            if (present && chp) {
                if (offset >= 511 || offset + 1 + page[offset] > 511) return wordErrNotWordDocument;
                bytes.assign(reinterpret_cast<const char*>(page + offset + 1), page[offset]);
            } else if (present) {
                if (offset >= 510) return wordErrNotWordDocument;
                uint32_t start = offset + 1, length = 2u * page[offset] - 1;
                if (page[offset] == 0) start = offset + 2, length = 2u * page[offset + 1];
                if (start + length > 511 || length < 2) return wordErrNotWordDocument;
                bytes.assign(reinterpret_cast<const char*>(page + start), length);
            }
            int32_t index = -1;
            if (present) {
                auto it = seen.find(bytes);
                if (it == seen.end()) {
                    it = seen.emplace(bytes, int32_t(properties->size())).first;
                    properties->push_back(bytes);
                }
                index = it->second;
            }
            runs->push_back({ReadU32LE(page + 4 * r), ReadU32LE(page + 4 * (r + 1)), index});
        }
    }
    std::sort(runs->begin(), runs->end(), [](const DocWalkRun& a, const DocWalkRun& b) { return a.fcStart < b.fcStart; });
    return kQelOk;
}

// The property of the run holding fc, and where that run ends.
int32_t DocWalkRunAt(const std::vector<DocWalkRun>& runs, uint32_t fc, uint32_t* runEnd) {
    auto it = std::upper_bound(runs.begin(), runs.end(), fc, [](uint32_t f, const DocWalkRun& r) { return f < r.fcStart; });
    if (it == runs.begin()) {
        *runEnd = runs.empty() ? 0xFFFFFFFF : runs.front().fcStart;
        return -1;
    }
    --it;
    if (fc >= it->fcEnd) {
        ++it;
        *runEnd = it == runs.end() ? 0xFFFFFFFF : it->fcStart;
        return -1;
    }
    *runEnd = it->fcEnd;
    return it->property;
}

} // namespace

QelError DocCollectPropertyRuns(DocTestWorld* world, DPieceTable* pieces, uint32_t cpEnd, DocPropertyRuns* out) {
    const std::string document = ReadWhole(world->document);
    const std::string table = ReadWhole(world->table);
    std::vector<DocWalkRun> chpRuns, papRuns;
    QelError e = DocWalkBinTable(document, table, world->fib.GetFc(12), world->fib.GetLcb(12), true, &out->chpxs, &chpRuns);
    if (e == kQelOk)
        e = DocWalkBinTable(document, table, world->fib.GetFc(13), world->fib.GetLcb(13), false, &out->papxs, &papRuns);
    if (e != kQelOk) return e;
    for (uint32_t i = 0; i < pieces->count; ++i) {
        uint32_t cpStart = 0, cpStop = 0, fcStart = 0, fcEnd = 0;
        PieceDescriptor pcd{};
        if ((e = pieces->GetPiece(i, &cpStart, &cpStop, &fcStart, &fcEnd, &pcd)) != kQelOk) return e;
        if (cpStart >= cpEnd) break;
        if (cpStop > cpEnd) cpStop = cpEnd;
        const uint32_t unit = DPieceTable::IsWidePiece(pcd) ? 2 : 1;
        uint32_t cp = cpStart;
        while (cp < cpStop) {
            const uint32_t fc = fcStart + (cp - cpStart) * unit;
            uint32_t chpEnd = 0, papEnd = 0;
            const int32_t chpx = DocWalkRunAt(chpRuns, fc, &chpEnd);
            const int32_t papx = DocWalkRunAt(papRuns, fc, &papEnd);
            const uint32_t stop = std::min(chpEnd, papEnd);
            uint32_t next = stop == 0xFFFFFFFF ? cpStop : cp + std::max(1u, (stop - fc + unit - 1) / unit);
            if (next > cpStop) next = cpStop;
            if (!out->spans.empty() && out->spans.back().cpEnd == cp && out->spans.back().chpx == chpx &&
                out->spans.back().papx == papx)
                out->spans.back().cpEnd = next;
            else
                out->spans.push_back({cp, next, chpx, papx});
            cp = next;
        }
    }
    return kQelOk;
}

DStream* DocWorldSprmProvider::GetOrCreateDataStream() { return world->data; }
DStream* DocWorldSprmProvider::GetDataStream() { return world->data; }
uint32_t DocWorldSprmProvider::GetListOverrideCount() { return 0xFFFF; }
uint32_t DocWorldSprmProvider::GetStyleCount() { return stsh ? stsh->GetStyleCount() : 0; }
QelError DocWorldSprmProvider::FindFontIndex(const VString*, uint16_t*) { return wpdmErrNotFound; }

namespace {

void DocDefaultPap(ParagraphProperties* pap) {
    *pap = ParagraphProperties{};
    pap->dyaLine = 240;
    pap->fMultLinespace = 1;
}

void DocDefaultChp(DStsh* stsh, CharacterProperties* chp) {
    *chp = CharacterProperties{};
    chp->halfPoints = 20;
    chp->ftcAscii = int16_t(stsh->defaultFonts[0]);
    chp->ftcFarEast = int16_t(stsh->defaultFonts[1]);
    chp->ftcOther = int16_t(stsh->defaultFonts[2]);
    chp->istd = 10;
}

} // namespace

QelError DocStyleResolver::ResolveStyle(uint32_t istd, uint32_t depth, ParagraphProperties* pap,
                                        CharacterProperties* chp) {
    if (istd >= stsh->GetStyleCount() || depth > 16 || !stsh->HasStyle(istd)) {
        DocDefaultPap(pap);
        DocDefaultChp(stsh, chp);
        return kQelOk;
    }
    if (stsh->GetCachedPap(istd, pap) && stsh->GetCachedChp(istd, chp)) return kQelOk;
    const uint32_t base = stsh->GetBaseStyle(istd);
    QelError e = ResolveStyle(base == istd ? kStshNoStyle : base, depth + 1, pap, chp);
    if (e != kQelOk) return e;
    std::vector<uint8_t> papx(65536), chpx(65536);
    uint32_t cbPapx = 0, cbChpx = 0;
    if ((e = stsh->GetStyleUpx(istd, &cbPapx, papx.data(), 65536, &cbChpx, chpx.data(), 65536, nullptr)) != kQelOk)
        return e;
    if (cbPapx > 2 && (e = ApplyGrpprl(provider, papx.data() + 2, cbPapx - 2, pap, nullptr, nullptr)) != kQelOk)
        return e;
    if ((e = ApplyGrpprl(provider, chpx.data(), cbChpx, nullptr, chp, nullptr)) != kQelOk) return e;
    if (stsh->GetStyleKind(istd) == 1) pap->istd = int16_t(istd);
    if ((e = stsh->SetCachedPap(istd, pap)) != kQelOk) return e;
    return stsh->SetCachedChp(istd, chp);
}

QelError DocStyleResolver::StylePap(uint32_t istd, ParagraphProperties* pap) {
    CharacterProperties chp;
    return ResolveStyle(istd, 0, pap, &chp);
}

QelError DocStyleResolver::StyleChp(uint32_t istd, CharacterProperties* chp) {
    ParagraphProperties pap;
    return ResolveStyle(istd, 0, &pap, chp);
}

QelError DocStyleResolver::ParagraphPap(const std::string& papx, ParagraphProperties* pap) {
    const uint32_t istd = papx.size() >= 2 ? ReadU16LE(papx.data()) : 0;
    QelError e = StylePap(istd, pap);
    if (e != kQelOk) return e;
    pap->istd = int16_t(istd);
    if (papx.size() <= 2) return kQelOk;
    return ApplyGrpprl(provider, reinterpret_cast<const uint8_t*>(papx.data()) + 2, uint32_t(papx.size() - 2), pap,
                       nullptr, nullptr);
}

QelError DocStyleResolver::RunChp(uint32_t paragraphIstd, const std::string& chpx, CharacterProperties* chp) {
    QelError e = StyleChp(paragraphIstd, chp);
    if (e != kQelOk) return e;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(chpx.data());
    uint32_t pos = 0, opLen = 0;
    if ((e = FindSprm(kSprmCIstd, bytes, uint32_t(chpx.size()), false, &pos, &opLen)) != kQelOk) return e;
    if (pos != kSprmNotFound && opLen >= 2) {
        const uint32_t characterStyle = ReadU16LE(bytes + pos + 2);
        if (characterStyle != 10 && stsh->GetStyleKind(characterStyle) == 2) {
            // The character style's own exceptions (and its bases') go over the paragraph style's.
            std::vector<uint32_t> chain;
            for (uint32_t s = characterStyle; s < stsh->GetStyleCount() && chain.size() < 16 && s != 10;
                 s = stsh->GetBaseStyle(s))
                chain.push_back(s);
            std::vector<uint8_t> upx(65536);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                uint32_t cbChpx = 0;
                if ((e = stsh->GetStyleUpx(*it, nullptr, nullptr, 0, &cbChpx, upx.data(), 65536, nullptr)) != kQelOk ||
                    (e = ApplyGrpprl(provider, upx.data(), cbChpx, nullptr, chp, nullptr)) != kQelOk)
                    return e;
            }
        }
    }
    return ApplyGrpprl(provider, bytes, uint32_t(chpx.size()), nullptr, chp, nullptr);
}
