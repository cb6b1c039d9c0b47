// The outline and notes reader of .pptx slides: top-level placeholders only, nothing inherited from the
// layout or the master.
#include "slides/pptx/DXmlTextFlattener.h"

#include "foundation/io/IQelStream.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"
#include "slides/pptx/XmlValues.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace vistrel {

namespace {

} // namespace

// Turns one .pptx slide or notes page into outline blocks in two passes over its stream. Init sets
// the source; Flatten then finds the root, notes where the text bodies start, goes back to index
// those that are shown, and only after that appends blocks and offers the title. The passes share
// the base's shape list and textShapes, whose entries index that list; on a slide, an entry's
// place in textShapes is also the text object number in its block. Shapes are freed when Flatten
// ends, while textShapes and titleEntry stay until the next Init or Flatten.
DXmlTextFlattener::DXmlTextFlattener() = default;

DXmlTextFlattener::~DXmlTextFlattener() = default;

// Reads nothing: a null stream is noticed only when Flatten starts the tokenizer. Results of the
// slide before are dropped here, so one object can go from slide to slide.
void DXmlTextFlattener::Init(uint32_t id, uint16_t index, IQelStream* partStream, IXmlTitleCache* receiver,
                             uint32_t partKind) {
    slideId = id;
    slideIndex = index;
    stream = partStream;
    titleReceiver = receiver;
    kind = partKind;
    titleEntry = kSlidePartUnset;
    textShapes.clear();
}

QelError DXmlTextFlattener::StartStreamAt(uint32_t position) {
    if (!stream)
        return generalErrInvalidParameter;
    // Seek is given a signed 32-bit offset, and 0x80000000 would turn negative in the cast.
    if (position > 0x7FFFFFFF)
        return ssdmErrInvalidXml;
    if (QelError e = stream->Seek(int32_t(position), kStreamSeekStart))
        return e;
    if (XmlTokenizerStart(&tokenizer, &StreamDataCallback, stream) != 0)
        return ssdmErrMemoryError;
    tokenBase = position;
    return kQelOk;
}

QelError DXmlTextFlattener::Flatten(LinkedList* list) {
    if (!list)
        return generalErrNULLPointer;
    // Cleared here too, so a second Flatten after one Init does not add to the first one's
    // entries.
    titleEntry = kSlidePartUnset;
    textShapes.clear();
    // The work sits in a lambda so that its early returns still pass through FreeShapes below.
    QelError result = [&]() -> QelError {
        const char* root = kind == kSlidePartSlide ? "p:sld" : "p:notes";
        if (QelError e = StartStreamAt(0))
            return e;
        XmlToken t{};
        for (;;) {
            const uint32_t r = XmlTokenizerNextToken(&tokenizer, &t);
            // Only a start tag counts as the root, so a part without one runs to its end and is
            // reported as not recognized.
            if (r == kXmlResultEnd)
                return ssdmErrFileNotRecognized;
            if (r)
                return XmlReaderError(r);
            if (XmlTokenRefused(t))
                return ssdmErrInvalidXml;
            if (t.kind == kXmlTokenStartTag && XmlTokenNamed(t, root))
                break;
        }
        if (QelError e = ReadTextShapes())
            return e;
        if (QelError e = IndexTextShapes())
            return e;
        // Blocks go out before the title does; an error from then on leaves the descriptors
        // already appended in the list.
        if (QelError e = kind == kSlidePartSlide ? EmitSlideBlocks(list) : EmitNotesBlock(list))
            return e;
        return HandOverTitle();
    }();
    FreeShapes();
    return result;
}

// Needs only the slide id and index from Init, no stream. Length 1 is also what EmitNotesBlock
// gives a notes page without a body text.
QelError DXmlTextFlattener::FlattenEmptyNotes(LinkedList* list) {
    if (!list)
        return generalErrNULLPointer;
    return Append(list, kOutlineNotesText, kOutlineNotNumbered, 1);
}

QelError DXmlTextFlattener::ReadTextShapes() {
    // The root's start tag has just been read: its first p:cSld, and in it p:spTree's own p:sp elements.
    const int32_t rootDepth = tokenizer.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, rootDepth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        if (!XmlTokenNamed(t, "p:cSld")) {
            if (QelError e = SkipElement())
                return e;
            continue;
        }
        // An empty p:cSld has no end tag to wait for; it means a page without text, not an error.
        if (t.kind != kXmlTokenStartTag)
            return kQelOk;
        const int32_t slideDepth = t.depth;
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            // Reading stops with the first p:cSld, so whatever follows it in the part is not
            // parsed.
            if (XmlEndsAt(t, slideDepth))
                return kQelOk;
            if (!XmlIsElement(t))
                continue;
            if (!XmlTokenNamed(t, "p:spTree") || t.kind != kXmlTokenStartTag) {
                if (QelError e = SkipElement())
                    return e;
                continue;
            }
            const int32_t treeDepth = t.depth;
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                if (XmlEndsAt(t, treeDepth))
                    break;
                if (!XmlIsElement(t))
                    continue;
                // Shapes inside a group are not reached: the group is skipped whole, like other
                // children that are not p:sp.
                if (XmlTokenNamed(t, "p:sp")) {
                    if (QelError e = ReadOutlineShape(t))
                        return e;
                } else if (QelError e = SkipElement()) {
                    return e;
                }
            }
        }
    }
}

// Notes where the text body starts without reading it; IndexTextShapes comes back for the bodies
// that are shown. An empty p:sp still becomes a shape, so it takes up a place in the list.
QelError DXmlTextFlattener::ReadOutlineShape(const XmlToken& token) {
    std::unique_ptr<SlideShape> shape(new (std::nothrow) SlideShape);
    if (!shape)
        return ssdmErrMemoryError;
    SlideShapeInit(shape.get());
    shape->elementPosition = PartPosition(token);
    shape->kind = kShapeKindShape;
    if (token.kind == kXmlTokenStartTag) {
        const int32_t depth = token.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                break;
            if (!XmlIsElement(t))
                continue;
            if (XmlTokenNamed(t, "p:txBody")) {
                shape->textBodyPosition = PartPosition(t);
            } else if (XmlTokenNamed(t, "p:cNvPr")) {
                if (const XmlAttribute* id = XmlTokenAttribute(t, "id"))
                    shape->id = ReadDecimal(id->value);
            } else if (XmlTokenNamed(t, "p:ph")) {
                shape->flags |= kShapePlaceholder;
                // Body is the type of a p:ph without a type attribute, so one that carries only
                // idx is outlined as body text.
                shape->placeholderType = kPhBody;
                if (const XmlAttribute* type = XmlTokenAttribute(t, "type"))
                    SlideShapeSetPlaceholderType(shape.get(), type->value);
                if (const XmlAttribute* idx = XmlTokenAttribute(t, "idx"))
                    shape->placeholderIndex = ReadDecimal(idx->value);
            }
            // p:nvSpPr and p:nvPr are read through; what a text shape does not need is skipped.
            if (t.kind == kXmlTokenStartTag && !XmlTokenNamed(t, "p:nvSpPr") && !XmlTokenNamed(t, "p:nvPr"))
                if (QelError e = SkipElement())
                    return e;
        }
    }
    // Placeholders go behind the last placeholder, other shapes at the end.
    try {
        auto at = shapes.end();
        if (shape->flags & kShapePlaceholder) {
            at = shapes.begin();
            while (at != shapes.end() && ((*at)->flags & kShapePlaceholder))
                ++at;
        }
        // order keeps the reading order, which the place in the list need not: text box A, title B
        // and body C get orders 0, 1 and 2 but are listed as B, C, A.
        shape->order = uint32_t(shapes.size());
        shapes.insert(at, std::move(shape));
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

// A placeholder without a text body is left out, even a title. On a notes page isTitle stays
// false, so titleEntry remains unset and HandOverTitle has nothing to do.
bool DXmlTextFlattener::IsOutlineText(const SlideShape& shape, bool* isTitle) const {
    *isTitle = false;
    if (!(shape.flags & kShapePlaceholder) || shape.textBodyPosition == kSlideShapeUnset)
        return false;
    if (kind != kSlidePartSlide)
        return shape.placeholderType == kPhBody;
    if (shape.placeholderType == kPhCtrTitle || shape.placeholderType == kPhTitle) {
        *isTitle = true;
        return true;
    }
    return shape.placeholderType == kPhBody || shape.placeholderType == kPhSubTitle;
}

QelError DXmlTextFlattener::IndexTextShapes() {
    for (uint32_t i = 0; i < shapes.size(); ++i) {
        SlideShape* shape = shapes[i].get();
        bool isTitle = false;
        if (!IsOutlineText(*shape, &isTitle))
            continue;
        // Each body is reached by restarting the tokenizer at its saved position, so it does not
        // matter that the list's order can differ from the part's.
        if (QelError e = StartStreamAt(shape->textBodyPosition))
            return e;
        XmlToken t{};
        if (QelError e = Next(&t))
            return e;
        if (QelError e = IndexTextBodyFromToken(t, shape))
            return e;
        try {
            textShapes.push_back(i);
        } catch (const std::bad_alloc&) {
            return ssdmErrMemoryError;
        }
        // The first title in list order wins. A second title placeholder stays in textShapes and
        // goes out as a body.
        if (isTitle && titleEntry == kSlidePartUnset)
            titleEntry = uint32_t(textShapes.size() - 1);
    }
    return kQelOk;
}

// entry is a place in textShapes and must be below its size. A text whose length was left unset
// counts as 0.
uint32_t DXmlTextFlattener::TextLength(uint32_t entry) const {
    const SlideShape* shape = shapes[textShapes[entry]].get();
    return shape->textLength == kSlideShapeUnset ? 0 : shape->textLength;
}

QelError DXmlTextFlattener::Append(LinkedList* list, uint16_t textObject, uint32_t runningNumber, uint32_t length) {
    OutlineBlockEntry* entry = new (std::nothrow) OutlineBlockEntry;
    if (!entry)
        return ssdmErrMemoryError;
    entry->slideId = slideId;
    entry->slideIndex = slideIndex;
    entry->textObject = textObject;
    entry->columnNumber = runningNumber;
    entry->length = length;
    // The list owns the entry only once AppendValue has succeeded; after a failure it must be
    // deleted here.
    if (QelError e = list->AppendValue(reinterpret_cast<uintptr_t>(entry))) {
        delete entry;
        return e;
    }
    return kQelOk;
}

// The title's block comes first wherever its shape stands. With three texts and the title at entry
// 1, the blocks are entry 1 unnumbered, then entry 0 as number 1 and entry 2 as number 2. A single
// body stays unnumbered.
QelError DXmlTextFlattener::EmitSlideBlocks(LinkedList* list) {
    const bool hasTitle = titleEntry != kSlidePartUnset;
    if (QelError e = hasTitle ? Append(list, uint16_t(titleEntry), kOutlineNotNumbered, TextLength(titleEntry))
                              : Append(list, kOutlineNoTitle, kOutlineNotNumbered, 1))
        return e;
    const uint32_t bodies = uint32_t(textShapes.size()) - (hasTitle ? 1 : 0);
    uint32_t number = 0;
    for (uint32_t entry = 0; entry < textShapes.size(); ++entry) {
        if (entry == titleEntry)
            continue;
        // Entry numbers are the views' text object numbers, 16 bits wide; a page never holds that many.
        if (entry >= kOutlineNoTitle)
            return ssdmErrInvalidXml;
        ++number;
        if (QelError e = Append(list, uint16_t(entry), bodies > 1 ? number : kOutlineNotNumbered, TextLength(entry)))
            return e;
    }
    return kQelOk;
}

// A notes page gets one block however many body placeholders it has, and its length is that of
// entry 0, the first of them.
QelError DXmlTextFlattener::EmitNotesBlock(LinkedList* list) {
    return Append(list, kOutlineNotesText, kOutlineNotNumbered, textShapes.empty() ? 1 : TextLength(0));
}

QelError DXmlTextFlattener::HandOverTitle() {
    if (titleEntry == kSlidePartUnset || !titleReceiver)
        return kQelOk;
    SlideShape* shape = shapes[textShapes[titleEntry]].get();
    const uint32_t length = TextLength(titleEntry);
    // A length of 1 or less is treated as no title. The size check keeps the copy below within the
    // text the shape holds.
    if (length <= 1 || shape->text.size() < length)
        return kQelOk;
    std::u16string title;
    try {
        title.assign(shape->text.begin(), shape->text.begin() + length);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    // Taken: the receiver keeps the title; the shape lets go of its copy.
    if (titleReceiver->SetTitle(slideId, std::move(title)) == kQelOk)
        std::vector<uint16_t>().swap(shape->text);
    // A receiver that turns the title down does not fail the slide, whose blocks are already in
    // the list.
    return kQelOk;
}

}  // namespace vistrel
