// libFuzzer target of the .pptx slide part: the first byte picks the part's kind (slide, master, layout,
// notes) and whether the load pass keeps the text indexes it builds (bit 2), the rest is the part's XML.
// The load pass runs (shapes, tables, background, the animation index; a kept index must equal the one
// built again from the text body's position), then every shape's record is read, every text indexed with
// its paragraphs and runs, the tables prepared and their rows fitted with fixed metrics, the background
// read, paragraphs inserted and deleted in every animated shape, and the outline or notes blocks read.
// Nothing may crash, hang, read outside its input or write past a table's grid.
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlTextFlattener.h"
#include "slides/pptx/SlideTextResolve.h"
#include "foundation/text/VString.h"
#include "slides/pptx/tests/PartXmlFixture.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace vistrel;

// The device's folder set-up copies two shell pictures into a new device; the fuzz target's device needs
// none of them, and the generated file that holds them is the main build's.
extern const unsigned char kWinceQuestionPicture[] = {0};
extern const unsigned kWinceQuestionPictureSize = 0;
extern const unsigned char kWinceWarningPicture[] = {0};
extern const unsigned kWinceWarningPictureSize = 0;

namespace {

// Every cell's text needs the height of one line per 20 characters of its shape's order.
struct FuzzMeasurer final : IXmlTextMeasurer {
    QelError MeasureShapeText(IXmlSlideShapeSource*, SlideShape* shape, ShapeProperties*, uint32_t* height) override {
        *height = 40 + (shape->order % 7) * 25;
        return kQelOk;
    }
};

struct FuzzPart : MemoryPart<DXmlSlidePart> {
    explicit FuzzPart(std::string xml) : MemoryPart<DXmlSlidePart>(std::move(xml)) {}
    QelError LoadKind(uint32_t partKind) {
        PartLoadRequest r;
        r.stream = &stream;
        r.partName = "ppt/slides/slide1.xml";
        return DXmlSlidePart::LoadPart(r, nullptr, &fonts, &pictures, partKind);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint32_t kind = 1 + data[0] % 4;
    FuzzPart part(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    if (part.LoadKind(kind) != kQelOk)
        return 0;
    part.indexTextsWhileLoading = (data[0] & 4) != 0;
    (void)part.Parse(); // what was read before an error stays and is used below
    for (uint32_t i = 0; i < part.ShapeCount(); ++i) {
        SlideShape* shape = part.Shape(i);
        if (shape->textLength != kSlideShapeUnset) {
            const SlideShape kept = *shape;
            if (part.ReindexText(shape) != kQelOk || kept.text != shape->text ||
                kept.textLength != shape->textLength || kept.listStylePosition != shape->listStylePosition ||
                kept.paragraphs.size() != shape->paragraphs.size() || kept.runs.size() != shape->runs.size())
                __builtin_trap();
            for (size_t k = 0; k < kept.paragraphs.size(); ++k)
                if (kept.paragraphs[k].start != shape->paragraphs[k].start ||
                    kept.paragraphs[k].level != shape->paragraphs[k].level ||
                    kept.paragraphs[k].position != shape->paragraphs[k].position)
                    __builtin_trap();
            for (size_t k = 0; k < kept.runs.size(); ++k)
                if (kept.runs[k].start != shape->runs[k].start || kept.runs[k].position != shape->runs[k].position)
                    __builtin_trap();
        }
        ShapeProperties properties{};
        (void)part.ReadShapeProperties(shape, &properties);
        std::vector<uint16_t> text;
        uint32_t length = 0;
        if (shape->textBodyPosition != kSlideShapeUnset && part.GetShapeText(shape, &text, &length) == kQelOk &&
            shape->paragraphCount != kSlideShapeUnset) {
            for (uint32_t p = 0; p < shape->paragraphCount; ++p) {
                ParagraphProperties paragraph{};
                CharacterProperties characters{};
                (void)part.ReadParagraphProperties(shape, p, &paragraph, &characters);
            }
            for (uint32_t r = 0; r < shape->runCount; ++r) {
                CharacterProperties characters{};
                (void)part.ReadRunProperties(shape, r, &characters);
            }
        }
    }
    ShapeProperties background{};
    bool hasBackground = false;
    (void)part.GetBackground(&background, &hasBackground);
    if (part.PrepareTables(nullptr) == kQelOk) {
        FuzzMeasurer measurer;
        (void)part.FitTableRows(nullptr, &measurer);
        for (const SlideTable& table : part.tables)
            for (const SlideTableCell& cell : table.cells)
                if (cell.row + cell.rowSpan > kSlideTableGridMax || cell.column + cell.gridSpan > kSlideTableGridMax)
                    __builtin_trap();
    }
    // The animation edits: a paragraph inserted into and one deleted from every animated shape, each
    // followed by a fresh reading of the index, whose targets must all start at a p:pRg.
    std::set<uint32_t> animated;
    for (const ClickGroup& g : part.clickGroups)
        for (const BuildEffect& e : g.effects)
            for (const ParagraphTarget& t : e.targets)
                animated.insert(t.shapeId);
    // Outside a change nothing is recorded (the part has no change file here); the bytes change all the same.
    for (uint32_t id : animated) {
        SlideShape shape;
        shape.id = id;
        if (part.OnParagraphInserted(&shape, 1) != kQelOk || part.OnParagraphDeleted(&shape, 0) != kQelOk)
            break;
    }
    if (part.Flush() == kQelOk)
        for (const ClickGroup& g : part.clickGroups)
            for (const BuildEffect& e : g.effects)
                for (const ParagraphTarget& t : e.targets)
                    if (part.stream.data.compare(t.position, 6, "<p:pRg") != 0)
                        __builtin_trap();
    // The outline or notes reader over the same bytes.
    MemoryShiftStream flatStream(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    DXmlTextFlattener flattener;
    LinkedList blocks;
    flattener.Init(1, 0, &flatStream, nullptr, kind == kSlidePartNotes ? kSlidePartNotes : kSlidePartSlide);
    (void)flattener.Flatten(&blocks);
    for (uint32_t i = 0; i < blocks.count; ++i) {
        uintptr_t v = 0;
        if (blocks.GetAt(i, &v) == kQelOk)
            delete reinterpret_cast<OutlineBlockEntry*>(v);
    }
    blocks.Clear();
    // Slide text over the part as its own master: every paragraph's and run's merged properties and every
    // paragraph's bullet, through the caches.
    SlideParagraphCacheEntry paragraphEntries[kSlideTextCacheEntries];
    SlideRunCacheEntry runEntries[kSlideTextCacheEntries];
    SlideTextCaches caches{paragraphEntries, runEntries};
    SlideTextChain chain;
    chain.parts[0] = &part;
    chain.count = 1;
    const uint32_t objects = SlideTextObjectCount(&part);
    for (uint32_t n = 0; n < objects; ++n) {
        uint32_t type = 0, length = 0, position = 0;
        uint16_t level = 0;
        SlideShape* shape = nullptr;
        if (SlideTextObjectAt(&part, n, &shape) != kQelOk || SlideTextTypeOf(shape, &type) != kQelOk)
            __builtin_trap(); // every text object has a text type
        for (uint32_t p = 0; SlideTextGetParagraph(chain, &caches, n, p, &length, &level, nullptr) == kQelOk; ++p) {
            VString bullet;
            bool isCharacter = false;
            (void)SlideTextBulletText(chain, &caches, n, position, &bullet, &isCharacter);
            position += length;
        }
        CharacterProperties characters{};
        for (uint32_t r = 0; SlideTextGetRun(chain, &caches, n, r, &length, &characters) == kQelOk; ++r) {
        }
    }
    return 0;
}
