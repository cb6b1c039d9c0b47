// The animation, chart and outline sections of the .pptx dump.
#include "slides/pptx/testing/PptxDumpTiming.h"

#include "foundation/containers/LinkedList.h"
#include "foundation/io/IQelStream.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlTextFlattener.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"

#include <cstdio>
#include <map>

namespace vistrel {

namespace {

std::string DumpTimingHex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

std::string DumpTimingNumber(uint32_t v) {
    return v == kOutlineNotNumbered ? std::string("-") : std::to_string(v);
}

// Keeps titles in memory while one part is flattened. A second title for the same slide id
// replaces the first, and FindTitle hands out a pointer into the map, so it holds only as long as
// the store does.
class DumpTitleStore : public IXmlTitleCache {
public:
    QelError SetTitle(uint32_t slideId, std::u16string title) override {
        titles[slideId] = std::move(title);
        return kQelOk;
    }
    QelError FindTitle(uint32_t slideId, const std::u16string** title, uint32_t*) override {
        auto it = titles.find(slideId);
        if (it == titles.end())
            return ssdmErrSlideNotFound;
        *title = &it->second;
        return kQelOk;
    }
    std::map<uint32_t, std::u16string> titles;
};

} // namespace

// Walks the index in its stored order, three levels deep, with two more spaces of indent per
// level. The count of other nodes is written only when it is not zero, so a plain group prints as
// "click 5 at 1200".
void PptxDumpAnimationTargets(DXmlSlidePart* part, std::string* out) {
    for (const ClickGroup& g : part->clickGroups) {
        *out += "click " + std::to_string(g.id) + " at " + std::to_string(g.position) +
                (g.otherNodes ? " others " + std::to_string(g.otherNodes) : std::string()) + "\n";
        for (const BuildEffect& e : g.effects) {
            *out += "  effect " + std::to_string(e.id) + " at " + std::to_string(e.position) + "\n";
            for (const ParagraphTarget& t : e.targets)
                *out += "    target " + std::to_string(t.shapeId) + " " + std::to_string(t.firstParagraph) + "-" +
                        std::to_string(t.lastParagraph) + " at " + std::to_string(t.position) + "\n";
        }
    }
}

void PptxDumpChartFrames(DXmlSlidePart* part, std::string* out) {
    for (uint32_t i = 0; i < part->ChartCount(); ++i) {
        SlideChart* c = nullptr;
        // A chart that cannot be fetched is left out, but the numbers stay chart indexes: if chart
        // 1 of three fails, 0 and 2 are printed.
        if (part->GetChart(i, &c) != kQelOk)
            continue;
        *out += "chart " + std::to_string(i) + " frame " + std::to_string(c->left) + " " + std::to_string(c->top) + " " +
                std::to_string(c->width) + " " + std::to_string(c->height) + " group " + std::to_string(c->parentGroup) +
                " rid " + c->relationshipId + " part " + c->chartPartName + "\n";
    }
}

void PptxDumpFlattenerBlocks(IQelStream* stream, uint32_t kind, std::string* out) {
    if ((kind != kSlidePartSlide && kind != kSlidePartNotes) || !stream)
        return;
    DumpTitleStore titles;
    DXmlTextFlattener flattener;
    LinkedList list;
    // The title is looked up below under the same id 1 that is passed here; the two must change
    // together.
    flattener.Init(1, 0, stream, &titles, kind);
    const QelError e = flattener.Flatten(&list);
    // An error does not end the dump: entries already in the list are still printed and deleted.
    if (e)
        *out += "flatten error 0x" + DumpTimingHex(e) + "\n";
    for (uint32_t i = 0; i < list.count; ++i) {
        uintptr_t v = 0;
        if (list.GetAt(i, &v) != kQelOk)
            continue;
        // The list carries each entry as a plain integer, so the pointer is recovered here and the
        // entry deleted once its line is printed. Clear then drops values that no longer point at
        // anything.
        const auto* item = reinterpret_cast<OutlineBlockEntry*>(v);
        *out += "block " + std::to_string(item->textObject) + " " + DumpTimingNumber(item->columnNumber) + " " +
                std::to_string(item->length) + "\n";
        delete item;
    }
    list.Clear();
    if (titles.titles.count(1)) {
        std::string text;
        // Works on single UTF-16 units, so "Q1", a paragraph end and "é" come out as Q1|?, and a
        // surrogate pair as two question marks.
        for (char16_t c : titles.titles[1])
            text += c == 13 ? '|' : c == 11 ? '^' : (c >= 0x20 && c < 0x7F) ? char(c) : '?';
        *out += "title \"" + text + "\"\n";
    }
}

}  // namespace vistrel
