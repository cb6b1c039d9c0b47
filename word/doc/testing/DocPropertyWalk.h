// A .doc's character and paragraph properties for the tests, the tools and the benchmark until the
// model exists: the run tables give each main-text stretch its CHPX and PAPX, and a resolver applies
// the style chain and those exceptions to the property records, with the style sheet's cache holding
// each style's resolved properties.
#pragma once

#include "foundation/ErrorCodes.h"
#include "word/model/records/PropertyRecords.h"
#include "word/doc/sprm/ISprmInfoProvider.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scribon {

class DocTestWorld;
class DPieceTable;
class DStsh;

struct DocPropertySpan {
    uint32_t cpStart;
    uint32_t cpEnd;
    int32_t chpx; // index into DocPropertyRuns::chpxs, -1: none
    int32_t papx; // index into DocPropertyRuns::papxs, -1: none
};

struct DocPropertyRuns {
    std::vector<std::string> chpxs; // the grpprl of each CHPX
    std::vector<std::string> papxs; // istd and grpprl of each PAPX
    std::vector<DocPropertySpan> spans; // [0, cpEnd) in CP order
};

// Loads the character and paragraph run tables into the world and cuts [0, cpEnd) into stretches of
// one CHPX and one PAPX; neighbours with the same two are one stretch unless eachRun is set (then
// every stretch of the run tables is its own, as a reader meets them). Damaged bin tables and pages
// answer the run tables' codes.
[[nodiscard]] QelError DocCollectPropertyRuns(DocTestWorld* world, DPieceTable* pieces, uint32_t cpEnd,
                                              DocPropertyRuns* out, bool eachRun = false);

// The model's side of the sprm engine over a test world: its Data stream and the style count.
class DocWorldSprmProvider : public ISprmInfoProvider {
public:
    DocWorldSprmProvider(DocTestWorld* world, DStsh* stsh) : world(world), stsh(stsh) {}
    DStream* GetOrCreateDataStream() override;
    DStream* GetDataStream() override;
    uint32_t GetListOverrideCount() override;
    uint32_t GetStyleCount() override;
    QelError FindFontIndex(const VString* name, uint16_t* indexOut) override;
    DocTestWorld* world; // borrowed
    DStsh* stsh;         // borrowed
};

// Resolves properties through the style chain (base styles first, at most 16 deep).
class DocStyleResolver {
public:
    DocStyleResolver(DStsh* stsh, ISprmInfoProvider* provider) : stsh(stsh), provider(provider) {}
    // The style's resolved properties, from the cache when it holds them.
    [[nodiscard]] QelError StylePap(uint32_t istd, ParagraphProperties* pap);
    [[nodiscard]] QelError StyleChp(uint32_t istd, CharacterProperties* chp);
    // A paragraph: its style's properties, then its PAPX (istd first).
    [[nodiscard]] QelError ParagraphPap(const std::string& papx, ParagraphProperties* pap);
    // A run: its paragraph style's character properties, the character style its CHPX names, then the CHPX.
    [[nodiscard]] QelError RunChp(uint32_t paragraphIstd, const std::string& chpx, CharacterProperties* chp);

    DStsh* stsh;                  // borrowed
    ISprmInfoProvider* provider;  // borrowed

private:
    [[nodiscard]] QelError ResolveStyle(uint32_t istd, uint32_t depth, ParagraphProperties* pap,
                                        CharacterProperties* chp);
};

}  // namespace scribon
