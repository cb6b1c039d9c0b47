// Style and list look-ups as the layout asks them: 100,000 GetStyleProperties and GetLevel calls over
// a styles part of 2,000 styles (each based on an earlier one, chains up to 6 deep) and a numbering
// part of 500 lists of 9 levels. Consecutive paragraphs use few styles and lists, so the calls come
// from a working set of 6 styles and 4 levels that moves on every 500 calls (a document's sections),
// with one call in 20 anywhere.
//
// Reported: XML reads per call (a style element or a level definition read again from the part), and
// the same calls with both caches off. Goal, a ratio within the run: readsRatio = reads with the
// caches / reads without them at most 0.2 (the caches answer four calls in five).
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/tests/DocxTestWorld.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace scribon {

namespace {

constexpr uint32_t kStyles = 2000;
constexpr uint32_t kLists = 500;
constexpr uint32_t kCalls = 100000;

const char kLookupNamespace[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

std::string LookupStylesXml()
{
    std::mt19937 random(7);
    std::string xml = std::string("<?xml version=\"1.0\"?><w:styles ") + kLookupNamespace + ">";
    std::vector<uint32_t> depth(kStyles, 0);
    for (uint32_t i = 0; i < kStyles; ++i) {
        xml += "<w:style w:type=\"paragraph\" w:styleId=\"S" + std::to_string(i) + "\"><w:name w:val=\"S" +
               std::to_string(i) + "\"/>";
        if (i > 0) {
            uint32_t base = random() % i;
            while (depth[base] >= 5) base = random() % i;
            depth[i] = depth[base] + 1;
            xml += "<w:basedOn w:val=\"S" + std::to_string(base) + "\"/>";
        }
        xml += "<w:pPr><w:spacing w:before=\"" + std::to_string(i % 240) + "\" w:after=\"120\"/><w:ind w:left=\"" +
               std::to_string(i % 1440) + "\"/></w:pPr><w:rPr><w:sz w:val=\"" + std::to_string(16 + i % 20) +
               "\"/>" + (i % 3 ? "<w:b/>" : "<w:i/>") + "</w:rPr></w:style>";
    }
    return xml + "</w:styles>";
}

std::string LookupNumberingXml()
{
    std::string xml = std::string("<?xml version=\"1.0\"?><w:numbering ") + kLookupNamespace + ">";
    for (uint32_t i = 0; i < kLists; ++i) {
        xml += "<w:abstractNum w:abstractNumId=\"" + std::to_string(i) + "\"><w:multiLevelType w:val=\"multilevel\"/>";
        for (uint32_t l = 0; l < 9; ++l) {
            xml += "<w:lvl w:ilvl=\"" + std::to_string(l) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" +
                   (l % 2 ? "lowerLetter" : "decimal") + "\"/><w:lvlText w:val=\"%" + std::to_string(l + 1) +
                   ".\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" + std::to_string(360 * (l + 1)) +
                   "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
        }
        xml += "</w:abstractNum>";
    }
    for (uint32_t i = 0; i < kLists; ++i) {
        xml += "<w:num w:numId=\"" + std::to_string(i + 1) + "\"><w:abstractNumId w:val=\"" + std::to_string(i) +
               "\"/></w:num>";
    }
    return xml + "</w:numbering>";
}

struct LookupParts {
    explicit LookupParts(const std::string& root) : world(root) {}
    ~LookupParts()
    {
        if (numbers) (void)numbers->CloseFiles(true);
        if (styles) (void)styles->CloseFiles(true);
        numbers.reset();
        styles.reset();
        if (stylesStream) stylesStream->Release();
        if (numbersStream) numbersStream->Release();
    }
    bool Open()
    {
        if (!world.Open(true, 0)) return false;
        stylesStream = DocxOpenWorkStream(u"\\Temp\\7styles.bin", LookupStylesXml(), true);
        numbersStream = DocxOpenWorkStream(u"\\Temp\\7numbering.bin", LookupNumberingXml(), true);
        if (!stylesStream || !numbersStream) return false;
        stylesContext = numbersContext = world.context;
        stylesContext.partStream = stylesStream;
        numbersContext.partStream = numbersStream;
        stylesLoad = PartLoadContext{&stylesContext, nullptr, nullptr, nullptr};
        numbersLoad = PartLoadContext{&numbersContext, nullptr, nullptr, nullptr};
        styles = std::make_unique<DXmlStylesPart>();
        numbers = std::make_unique<DXmlNumbersPart>();
        return styles->LoadPart(&stylesLoad, nullptr) == kQelOk &&
               numbers->LoadPart(&numbersLoad, styles.get(), nullptr) == kQelOk &&
               styles->GetStyleCount() == kStyles && numbers->GetNumCount() == kLists;
    }
    DocxWorld world;
    DStream* stylesStream = nullptr;
    DStream* numbersStream = nullptr;
    DataObjectContext stylesContext{}, numbersContext{};
    PartLoadContext stylesLoad{}, numbersLoad{};
    std::unique_ptr<DXmlStylesPart> styles;
    std::unique_ptr<DXmlNumbersPart> numbers;
};

// The calls of one run; answers the XML reads they caused.
bool LookupRun(LookupParts* parts, bool cached, uint64_t* readsOut)
{
    parts->styles->cacheEnabled = parts->numbers->cacheEnabled = cached;
    parts->styles->ClearCache();
    parts->numbers->ClearCache();
    const uint64_t before = parts->styles->styleReads + parts->numbers->levelLoads;
    std::mt19937 random(11);
    uint32_t workingStyles[6] = {}, workingLists[4] = {};
    for (uint32_t call = 0; call < kCalls; ++call) {
        if (call % 500 == 0) {
            for (uint32_t& s : workingStyles) s = random() % kStyles;
            for (uint32_t& l : workingLists) l = 1 + random() % kLists;
        }
        const bool anywhere = random() % 20 == 0;
        if (call % 2 == 0) {
            ParagraphProperties pap{};
            CharacterProperties chp{};
            const uint32_t style = anywhere ? random() % kStyles : workingStyles[random() % 6];
            if (parts->styles->GetStyleProperties(style, &pap, &chp)) return false;
            benchmark::DoNotOptimize(pap.leftIndent);
        } else {
            const uint32_t list = anywhere ? 1 + random() % kLists : workingLists[random() % 4];
            XmlLevelAttributes attributes{};
            if (parts->numbers->GetLevel(list, random() % 2, nullptr, nullptr, &attributes, nullptr)) return false;
            benchmark::DoNotOptimize(attributes.start);
        }
    }
    *readsOut = parts->styles->styleReads + parts->numbers->levelLoads - before;
    return true;
}

void BM_StyleAndListLookups(benchmark::State& state)
{
    TestDevice device;
    LookupParts parts(device.Root());
    if (!parts.Open()) return state.SkipWithError("parts did not load");
    uint64_t cachedReads = 0, uncachedReads = 0;
    for (auto _ : state) {
        if (!LookupRun(&parts, true, &cachedReads)) return state.SkipWithError("cached calls failed");
        state.PauseTiming();
        if (!LookupRun(&parts, false, &uncachedReads)) return state.SkipWithError("uncached calls failed");
        state.ResumeTiming();
    }
    state.counters["xmlReadsPerCall"] = double(cachedReads) / kCalls;
    state.counters["xmlReadsPerCallUncached"] = double(uncachedReads) / kCalls;
    state.counters["readsRatio"] = uncachedReads ? double(cachedReads) / double(uncachedReads) : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}
BENCHMARK(BM_StyleAndListLookups)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

}  // namespace scribon
