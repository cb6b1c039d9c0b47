// The tests' reading of the run tables and the style chain (see the header).
#include "word/doc/testing/DocPropertyWalk.h"

#include "foundation/base/ByteOrder.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DStsh.h"
#include "word/doc/sprm/ApplySprm.h"
#include "word/doc/sprm/SprmEngine.h"
#include "word/doc/runs/DChpx.h"
#include "word/doc/runs/DPapx.h"
#include "word/doc/testing/DocRunTables.h"
#include "word/doc/testing/DocTestWorld.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace scribon {

namespace {

// The properties of the run that holds fc (index into properties, -1: none) and where that run ends;
// an FC no run holds counts as one character without properties.
QelError DocWalkRunAt(DPx* table, uint32_t fc, uint32_t unit, std::map<std::string, int32_t>* seen,
                      std::vector<std::string>* properties, int32_t* index, uint32_t* runEnd) {
    // The buffer takes one run's property bytes. They are copied into a key below, so the next
    // call can reuse the stack space.
    uint32_t run = 0, limit = 0, offset = 0, length = 0;
    uint8_t bytes[kPxPropertyBuffer];
    QelError e = table->FindRunForFc(fc, &run);
    // A gap between runs is an ordinary answer here, not an error. The end moves at least one
    // character past fc so the caller's loop keeps advancing.
    if (e == wpdmErrRunNotFound) {
        *index = -1;
        *runEnd = fc + unit;
        return kQelOk;
    }
    if (e == kQelOk) e = table->GetRun(run, nullptr, &limit, &offset, &length, bytes);
    if (e != kQelOk) return e;
    *runEnd = limit;
    *index = -1;
    // Offset 0 marks a run without properties. runEnd is already set, so the caller still gets a
    // span for it, with index -1.
    if (offset == 0) return kQelOk;
    const std::string key(reinterpret_cast<char*>(bytes), length);
    // Runs with byte-identical properties share one index, even from different pages. The caller
    // can therefore compare two integers instead of two byte strings.
    auto it = seen->find(key);
    if (it == seen->end()) {
        it = seen->emplace(key, int32_t(properties->size())).first;
        properties->push_back(key);
    }
    *index = it->second;
    return kQelOk;
}

} // namespace

// Walks the pieces in CP order, turns each CP into an FC, asks both run tables about that FC and
// cuts at whichever run ends first. The first failing table or piece read ends the walk, and spans
// gathered so far stay in out.
QelError DocCollectPropertyRuns(DocTestWorld* world, DPieceTable* pieces, uint32_t cpEnd, DocPropertyRuns* out,
                                bool eachRun) {
    DChpx* chpx = nullptr;
    DPapx* papx = nullptr;
    QelError e = DocOpenRunTables(world, &chpx, &papx, nullptr);
    if (e != kQelOk) return e;
    std::map<std::string, int32_t> seenChp, seenPap;
    for (uint32_t i = 0; i < pieces->count; ++i) {
        uint32_t cpStart = 0, cpStop = 0, fcStart = 0, fcEnd = 0;
        PieceDescriptor pcd{};
        if ((e = pieces->GetPiece(i, &cpStart, &cpStop, &fcStart, &fcEnd, &pcd)) != kQelOk) return e;
        if (cpStart >= cpEnd) break;
        // The last piece may reach beyond the range asked for, for example into the stories after
        // the main text.
        if (cpStop > cpEnd) cpStop = cpEnd;
        // Bytes per character in this piece. FC distances must be multiplied or divided by it to
        // match CP distances.
        const uint32_t unit = DPieceTable::IsWidePiece(pcd) ? 2 : 1;
        uint32_t cp = cpStart;
        while (cp < cpStop) {
            // In a wide piece with cpStart 100 and fcStart 2048, cp 105 lies at 2048 + 5 * 2 =
            // 2058.
            const uint32_t fc = fcStart + (cp - cpStart) * unit;
            uint32_t chpEnd = 0, papEnd = 0;
            int32_t chp = -1, pap = -1;
            if ((e = DocWalkRunAt(chpx, fc, unit, &seenChp, &out->chpxs, &chp, &chpEnd)) != kQelOk ||
                (e = DocWalkRunAt(papx, fc, unit, &seenPap, &out->papxs, &pap, &papEnd)) != kQelOk)
                return e;
            const uint32_t stop = std::min(chpEnd, papEnd);
            // Rounds up, so a run ending in the middle of a wide character still covers that
            // character: 5 bytes left at unit 2 gives 3 characters. The minimum of 1 keeps the
            // loop moving when a run ends at fc itself.
            uint32_t next = cp + std::max(1u, (stop - fc + unit - 1) / unit);
            if (next > cpStop) next = cpStop;
            // The last span may come from the previous piece, so a stretch also joins across piece
            // boundaries as long as the CPs touch and both indices match.
            if (!eachRun && !out->spans.empty() && out->spans.back().cpEnd == cp && out->spans.back().chpx == chp &&
                out->spans.back().papx == pap)
                out->spans.back().cpEnd = next;
            else
                out->spans.push_back({cp, next, chp, pap});
            cp = next;
        }
    }
    return kQelOk;
}

// Both getters hand out the world's own stream; neither creates one.
DStream* DocWorldSprmProvider::GetOrCreateDataStream() { return world->data; }
DStream* DocWorldSprmProvider::GetDataStream() { return world->data; }
// A fixed figure, not a count read from the document.
uint32_t DocWorldSprmProvider::GetListOverrideCount() { return 0xFFFF; }
uint32_t DocWorldSprmProvider::GetStyleCount() { return stsh ? stsh->GetStyleCount() : 0; }
// No name is ever found, so the output index is left untouched.
QelError DocWorldSprmProvider::FindFontIndex(const VString*, uint16_t*) { return wpdmErrNotFound; }

namespace {

void DocDefaultPap(ParagraphProperties* pap) {
    *pap = ParagraphProperties{};
    pap->dyaLine = 240;
    pap->fMultLinespace = 1;
}

// Starting point beneath every style chain: 20 half-points is 10 pt, and the three fonts come from
// the style sheet's defaults. RunChp treats istd 10 as no character style to apply.
void DocDefaultChp(DStsh* stsh, CharacterProperties* chp) {
    *chp = CharacterProperties{};
    chp->halfPoints = 20;
    chp->ftcAscii = int16_t(stsh->defaultFonts[0]);
    chp->ftcFarEast = int16_t(stsh->defaultFonts[1]);
    chp->ftcOther = int16_t(stsh->defaultFonts[2]);
    chp->istd = 10;
}

} // namespace

// Recurses to the base style first, then lays this style's own exceptions over the result on the
// way back. Both records are always filled together, because one cache check and one recursion
// serve the two.
QelError DocStyleResolver::ResolveStyle(uint32_t istd, uint32_t depth, ParagraphProperties* pap,
                                        CharacterProperties* chp) {
    // The recursion ends here, in plain defaults that are not cached. The depth test also stops
    // styles that are based on each other in a ring.
    if (istd >= stsh->GetStyleCount() || depth > 16 || !stsh->HasStyle(istd)) {
        DocDefaultPap(pap);
        DocDefaultChp(stsh, chp);
        return kQelOk;
    }
    // Both must be cached. If only the paragraph half is found, the resolving below overwrites it.
    if (stsh->GetCachedPap(istd, pap) && stsh->GetCachedChp(istd, chp)) return kQelOk;
    const uint32_t base = stsh->GetBaseStyle(istd);
    // A style that names itself as its base is treated as having none.
    QelError e = ResolveStyle(base == istd ? kStshNoStyle : base, depth + 1, pap, chp);
    if (e != kQelOk) return e;
    // Allocated after the recursive call and on the heap, so a deep chain never holds more than
    // one pair of these 64 KB buffers at a time.
    std::vector<uint8_t> papx(65536), chpx(65536);
    uint32_t cbPapx = 0, cbChpx = 0;
    if ((e = stsh->GetStyleUpx(istd, &cbPapx, papx.data(), 65536, &cbChpx, chpx.data(), 65536, nullptr)) != kQelOk)
        return e;
    // The first two bytes are the istd, not sprms. The size test also keeps the unsigned
    // subtraction from wrapping.
    if (cbPapx > 2 && (e = ApplyGrpprl(provider, papx.data() + 2, cbPapx - 2, pap, nullptr, nullptr)) != kQelOk)
        return e;
    if ((e = ApplyGrpprl(provider, chpx.data(), cbChpx, nullptr, chp, nullptr)) != kQelOk) return e;
    // The record still carries the istd of the base at this point, so a kind 1 style puts in its
    // own before the result is cached.
    if (stsh->GetStyleKind(istd) == 1) pap->istd = int16_t(istd);
    if ((e = stsh->SetCachedPap(istd, pap)) != kQelOk) return e;
    return stsh->SetCachedChp(istd, chp);
}

QelError DocStyleResolver::StylePap(uint32_t istd, ParagraphProperties* pap) {
    // Scratch record: ResolveStyle fills both kinds, and the character half is dropped here.
    CharacterProperties chp;
    return ResolveStyle(istd, 0, pap, &chp);
}

QelError DocStyleResolver::StyleChp(uint32_t istd, CharacterProperties* chp) {
    ParagraphProperties pap;
    return ResolveStyle(istd, 0, &pap, chp);
}

QelError DocStyleResolver::ParagraphPap(const std::string& papx, ParagraphProperties* pap) {
    // A PAPX too short to hold an istd falls back to style 0. Bytes 05 00 select style 5, and its
    // sprms start at byte 2.
    const uint32_t istd = papx.size() >= 2 ? ReadU16LE(papx.data()) : 0;
    QelError e = StylePap(istd, pap);
    if (e != kQelOk) return e;
    // Set before the sprms run, because a style that resolved to defaults leaves no istd of its
    // own in the record.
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
        // pos is the sprm's opcode, two bytes long, so with pos 4 the istd is read from bytes 6
        // and 7.
        const uint32_t characterStyle = ReadU16LE(bytes + pos + 2);
        if (characterStyle != 10 && stsh->GetStyleKind(characterStyle) == 2) {
            // The character style's own exceptions (and its bases') go over the paragraph style's.
            std::vector<uint32_t> chain;
            // Collected from the style towards its bases. The cap of 16 ends a ring of bases, and
            // istd 10 adds nothing.
            for (uint32_t s = characterStyle; s < stsh->GetStyleCount() && chain.size() < 16 && s != 10;
                 s = stsh->GetBaseStyle(s))
                chain.push_back(s);
            std::vector<uint8_t> upx(65536);
            // Walked backwards so that bases come first and the derived style wins: 12 based on 11
            // based on 10 gives the chain 12, 11 and applies 11, then 12. The raw exceptions are
            // used because StyleChp would start from defaults and wipe out the paragraph style's
            // formatting.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                uint32_t cbChpx = 0;
                if ((e = stsh->GetStyleUpx(*it, nullptr, nullptr, 0, &cbChpx, upx.data(), 65536, nullptr)) != kQelOk ||
                    (e = ApplyGrpprl(provider, upx.data(), cbChpx, nullptr, chp, nullptr)) != kQelOk)
                    return e;
            }
        }
    }
    // The run's direct exceptions go last, so they override both styles.
    return ApplyGrpprl(provider, bytes, uint32_t(chpx.size()), nullptr, chp, nullptr);
}

}  // namespace scribon
