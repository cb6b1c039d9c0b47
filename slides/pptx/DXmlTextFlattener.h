// The reader that gives the outline and notes views their blocks for one .pptx slide or notes page: it
// reads the part's top-level p:sp shapes only, indexes the text of the placeholders the outline (title,
// centred title, body, subtitle) or the notes (body) show, appends one block descriptor per text, and
// hands the slide's title to the model's title store. One object serves every slide of a pass.
#pragma once

#include "foundation/containers/LinkedList.h"
#include "slides/model/records/FlatTextItem.h"
#include "slides/pptx/DXmlSlidePart.h"

#include <cstdint>
#include <vector>

class IQelStream;

namespace vistrel {

class IXmlTitleCache;

// The block descriptor the views' list holds.
using OutlineBlockEntry = FlatTextItem;

constexpr uint16_t kOutlineNoTitle = 0x4000;
constexpr uint16_t kOutlineNotesText = 0x8000;
constexpr uint32_t kOutlineNotNumbered = 0x7FFF7FFF;

class DXmlTextFlattener : public DXmlSlidePart {
public:
    DXmlTextFlattener();
    ~DXmlTextFlattener() override;

    // kind: kSlidePartSlide or kSlidePartNotes. The stream and the receiver stay the caller's.
    void Init(uint32_t slideId, uint16_t slideIndex, IQelStream* stream, IXmlTitleCache* titleReceiver,
              uint32_t kind);
    // Reads the stream and appends the part's descriptors (FlatTextItem*, owned by the list) to list.
    [[nodiscard]] QelError Flatten(LinkedList* list);
    // The notes descriptor of a slide without a notes page.
    [[nodiscard]] QelError FlattenEmptyNotes(LinkedList* list);

    // What the last Flatten took: the shape-list indices of the text shapes and the title's entry.
    const std::vector<uint32_t>& TextShapes() const { return textShapes; }
    uint32_t TitleEntry() const { return titleEntry; }

private:
    [[nodiscard]] QelError ReadTextShapes();
    // A top-level p:sp: id, placeholder and text body position, nothing else.
    [[nodiscard]] QelError ReadOutlineShape(const XmlToken& token);
    [[nodiscard]] QelError IndexTextShapes();
    bool IsOutlineText(const SlideShape& shape, bool* isTitle) const;
    [[nodiscard]] QelError EmitSlideBlocks(LinkedList* list);
    [[nodiscard]] QelError EmitNotesBlock(LinkedList* list);
    [[nodiscard]] QelError HandOverTitle();
    [[nodiscard]] QelError Append(LinkedList* list, uint16_t textObject, uint32_t runningNumber, uint32_t length);
    [[nodiscard]] QelError StartStreamAt(uint32_t position);
    uint32_t TextLength(uint32_t entry) const;

    IQelStream* stream = nullptr;           // borrowed, for one pass
    IXmlTitleCache* titleReceiver = nullptr; // borrowed, may be null
    uint32_t slideId = 0;
    uint16_t slideIndex = 0;
    uint32_t titleEntry = kSlidePartUnset;
    // Grows with the slide: a page may hold any number of text placeholders.
    std::vector<uint32_t> textShapes;
};

}  // namespace vistrel
