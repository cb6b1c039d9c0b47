// The shape readers of a slide part: shapes and groups at load time, shape properties on demand, the
// background. DrawingML is mapped onto the shape record the renderer knows from the .ppt model: shape
// types, shape flags, anchors in master units, fills, lines, text insets and crops.
#include "slides/pptx/DXmlSlidePart.h"

#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/PackageRelationships.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace vistrel {

namespace {

// EMU -> master units: offsets as signed numbers, extents as unsigned ones.
int32_t ShpOffset(int32_t emu) { return int32_t(int64_t(emu) * 10 / 15875); }
// The arithmetic runs in 64 bits because ten times a large extent does not fit 32. One inch is
// 914400 EMU, and 914400 * 10 / 15875 gives 576 master units. The largest 32-bit extent comes to
// about 2.7 million, so the cast back cannot overflow.
int32_t ShpExtent(uint32_t emu) { return int32_t(uint64_t(emu) * 10 / 15875); }
// Anchor fields hold 16 bits. A coordinate outside that range is pinned to its edge rather than
// wrapped to the other side of the slide: 40000 becomes 32767.
int16_t ShpClamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Overwrites flags, value and mask alike, so nothing of an earlier setting of the entry survives.
// That is why PresSetTextTurn and PresSetOpacity are applied after this call and not before it.
void ShpSetEntry(ShapeProperties* p, uint32_t index, uint32_t value, uint32_t mask = 0xFFFF0000) {
    p->properties[index].flags = kShapePropertySet;
    p->properties[index].value = value;
    p->properties[index].mask = mask;
}

// Leaves *kind alone when it returns false. Groups (p:grpSp) are not among these elements, because
// ReadGroupShape has to recurse into them.
bool ShpIsShapeElement(const XmlToken& t, uint32_t* kind) {
    if (XmlTokenNamed(t, "p:sp"))
        *kind = kShapeKindShape;
    else if (XmlTokenNamed(t, "p:cxnSp"))
        *kind = kShapeKindConnector;
    else if (XmlTokenNamed(t, "p:pic"))
        *kind = kShapeKindPicture;
    else if (XmlTokenNamed(t, "p:graphicFrame"))
        *kind = kShapeKindGraphicFrame;
    else
        return false;
    return true;
}

// Graphic data kinds by their whole URI.
constexpr char kShpTableUri[] = "http://schemas.openxmlformats.org/drawingml/2006/table";
constexpr char kShpChartUri[] = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// Errors after which the part's tokenizer cannot go on: everything else concerns one shape only.
bool ShpReadingBroken(QelError e) { return e == ssdmErrInvalidXml || e == ssdmErrMemoryError; }

} // namespace

// ---- Load time ----

QelError DXmlSlidePart::NewShape(SlideShape** out, uint32_t elementPosition, uint32_t shapeKind, uint32_t parentGroup) {
    // The nothrow form turns lack of memory into an error code. *out is written on success only,
    // and the caller owns the raw record until it hands it to AddShape.
    auto* shape = new (std::nothrow) SlideShape();
    if (!shape)
        return ssdmErrMemoryError;
    SlideShapeInit(shape);
    shape->elementPosition = elementPosition;
    shape->kind = shapeKind;
    shape->parentGroup = parentGroup;
    *out = shape;
    return kQelOk;
}

// Takes ownership of the record in every case: if the list cannot grow, the record is freed here,
// so a caller must not delete or use it after a failure.
QelError DXmlSlidePart::AddShape(SlideShape* shape) {
    std::unique_ptr<SlideShape> owned(shape);
    FinishPendingShift(); // a new record's positions are current: no part of a pending shift is its
    try {
        // The order is the reading position, taken before any reordering. An ordinary shape read
        // first and a placeholder read second get 0 and 1, although the placeholder then stands
        // first in the list.
        shape->order = uint32_t(shapes.size());
        // While placeholdersMovedLater is on, placeholders are appended like the rest and
        // FinishLoadPass moves them in one go. That saves walking and shifting the list for each
        // of them.
        if ((shape->flags & kShapePlaceholder) && !placeholdersMovedLater) {
            // Behind the last placeholder already listed: they all stand at the front.
            auto at = shapes.begin();
            while (at != shapes.end() && ((*at)->flags & kShapePlaceholder))
                ++at;
            shapes.insert(at, std::move(owned));
        } else {
            shapes.push_back(std::move(owned));
        }
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

// Ends the bulk load. From here on AddShape puts each placeholder in its place itself, so the list
// has to be partitioned now to give it the front run of placeholders it relies on.
void DXmlSlidePart::FinishLoadPass() {
    placeholdersMovedLater = false;
    SlideShapeClearTextIndex(&loadScratch);
    // Swapping with an empty temporary gives the buffer's memory back, whereas clear() would
    // usually keep the capacity.
    std::u16string().swap(textPiece);
    // Both kinds keep their reading order: the list AddShape would have built one shape at a time.
    std::stable_partition(shapes.begin(), shapes.end(), [](const std::unique_ptr<SlideShape>& s) {
        // With A and C ordinary and B and D placeholders, the reading order A, B, C, D becomes B,
        // D, A, C.
        return (s->flags & kShapePlaceholder) != 0;
    });
}

// Reads one shape element up to its end tag and adds one record to the list. There are two
// exceptions: a table frame adds no record of its own, and a shape with a fault confined to itself
// is dropped while the call still succeeds. The lambdas each read one child element and share the
// shape record and isTable.
QelError DXmlSlidePart::ReadShape(const XmlToken& token, uint32_t shapeKind, uint32_t parentGroup) {
    SlideShape* raw = nullptr;
    if (QelError e = NewShape(&raw, PartPosition(token), shapeKind, parentGroup))
        return e;
    // Owns the record on every early return. It is released only at the end, when AddShape takes
    // over.
    std::unique_ptr<SlideShape> shape(raw);
    bool isTable = false;
    // Holds the flags that were in force when the text body was read, so that the end of the
    // method can tell whether later elements changed them.
    uint32_t flagsAtTextBody = 0;

    // The non-visual properties: id, text box, placeholder (p:ph lies inside p:nvPr, which is read into).
    auto readNonVisual = [&](const XmlToken& element) -> QelError {
        // An empty element has no children and no end tag. Entering the loop would make it read on
        // through the siblings that follow.
        if (element.kind != kXmlTokenStartTag)
            return kQelOk;
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                return kQelOk;
            if (!XmlIsElement(t))
                continue;
            // Going on without SkipElement makes the next tokens the children of p:nvPr, which is
            // how p:ph is reached by this same loop.
            if (XmlTokenNamed(t, "p:nvPr"))
                continue;
            if (XmlTokenNamed(t, "p:cNvPr")) {
                shape->id = ReadDecimal(XmlAttrValue(t, "id"));
            } else if (XmlTokenNamed(t, "p:cNvSpPr")) {
                if (XmlBooleanTrue(XmlAttrValue(t, "txBox")))
                    shape->flags |= kShapeTextBox;
            } else if (XmlTokenNamed(t, "p:ph")) {
                shape->flags |= kShapePlaceholder;
                // A p:ph without a type attribute counts as a body placeholder. A given type is
                // applied after this default and so replaces it.
                shape->placeholderType = kPhBody;
                if (const char* type = XmlAttrValue(t, "type"))
                    SlideShapeSetPlaceholderType(shape.get(), type);
                if (const char* size = XmlAttrValue(t, "sz"))
                    SlideShapeSetPlaceholderSize(shape.get(), size);
                shape->placeholderIndex = ReadDecimal(XmlAttrValue(t, "idx"));
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    };
    // p:xfrm of a graphic frame: its frame in EMU, whatever the order of a:off and a:ext.
    auto readFrame = [&](const XmlToken& element) -> QelError {
        const int32_t depth = element.depth;
        XmlToken t{};
        // 64-bit sums keep x + cx exact even for extreme attributes, and the clamps below then
        // bring each edge into 32 bits. An absent a:off or a:ext counts as zero.
        int64_t x = 0, y = 0, cx = 0, cy = 0;
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                break;
            if (!XmlIsElement(t))
                continue;
            if (XmlTokenNamed(t, "a:off")) {
                x = ReadSigned(XmlAttrValue(t, "x"));
                y = ReadSigned(XmlAttrValue(t, "y"));
            } else if (XmlTokenNamed(t, "a:ext")) {
                cx = ReadDecimal(XmlAttrValue(t, "cx"));
                cy = ReadDecimal(XmlAttrValue(t, "cy"));
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
        // For a graphic frame the cell member holds the frame's rectangle in EMU. A table cell's
        // record uses the same member for a rectangle that ReadShapeProperties takes as an anchor
        // without scaling.
        shape->cell.left = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
        shape->cell.top = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
        shape->cell.right = int32_t(std::clamp<int64_t>(x + cx, INT32_MIN, INT32_MAX));
        shape->cell.bottom = int32_t(std::clamp<int64_t>(y + cy, INT32_MIN, INT32_MAX));
        return kQelOk;
    };
    // a:graphic: a table or a chart by the whole URI of its graphic data; anything else is passed over.
    auto readGraphic = [&](const XmlToken& element) -> QelError {
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                return kQelOk;
            if (!XmlIsElement(t))
                continue;
            if (XmlTokenNamed(t, "a:graphicData") && t.kind == kXmlTokenStartTag) {
                const char* uri = XmlAttrValue(t, "uri");
                if (uri && strcmp(uri, kShpTableUri) == 0) {
                    // Marks the frame so that no record is added for it at the end. The frame's
                    // position has to be in shape->cell before ReadTable gets the record, which
                    // holds when p:xfrm stands ahead of a:graphic.
                    isTable = true;
                    if (QelError e = ReadTable(t, shape.get()))
                        return e;
                    // ReadTable reads the graphic data itself, so the loop goes straight to the
                    // next token and does not reach SkipElement below.
                    continue;
                }
                if (uri && strcmp(uri, kShpChartUri) == 0) {
                    if (QelError e = ReadChartFrame(t, shape.get()))
                        return e;
                    continue;
                }
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    };

    // An empty shape element has nothing to read but still gets a record, with the values
    // SlideShapeInit gave it.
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
            QelError e = kQelOk;
            if (XmlTokenNamed(t, "p:nvSpPr") || XmlTokenNamed(t, "p:nvCxnSpPr") || XmlTokenNamed(t, "p:nvPicPr") ||
                XmlTokenNamed(t, "p:nvGraphicFramePr")) {
                e = readNonVisual(t);
            } else if (XmlTokenNamed(t, "p:txBody")) {
                // The text body is read with the flags known so far. Placeholder and text box
                // flags normally come first, since the non-visual properties precede p:txBody.
                e = ReadShapeTextBody(t, shape.get());
                // kShapeCarriesText is masked out here and in the comparison below: it is a
                // finding about the text, not one of the flags the reading depends on.
                flagsAtTextBody = shape->flags & ~kShapeCarriesText;
            } else if (XmlTokenNamed(t, "p:xfrm") && t.kind == kXmlTokenStartTag) {
                e = readFrame(t);
            } else if (XmlTokenNamed(t, "a:graphic") && t.kind == kXmlTokenStartTag) {
                e = readGraphic(t);
            } else if (t.kind == kXmlTokenStartTag) {
                e = SkipElement();
            }
            if (e) {
                // Broken XML or lack of memory ends the whole reading. Any other error falls
                // through to the recovery loop.
                if (ShpReadingBroken(e))
                    return e;
                // One broken thing in a shape never stops the slide: the shape is left out and the reading
                // goes on behind its end tag.
                for (;;) {
                    // Tokens are taken one at a time instead of by SkipElement, because the error
                    // may have left the tokenizer at any depth inside the shape. The test against
                    // the shape's own depth finds its end tag from wherever that is.
                    if (QelError skip = Next(&t))
                        return skip;
                    if (XmlEndsAt(t, depth))
                        return kQelOk;
                }
            }
        }
    }
    // The frame's own record is freed on this return, as it was never released to the list.
    if (isTable)
        return kQelOk; // its cells become the shapes
    // If p:txBody came first and p:nvSpPr with txBox="1" followed, the snapshot lacks
    // kShapeTextBox while the flags now have it, so the two differ. In the usual order they are
    // equal and the text findings stay. A shape without a text body has nothing to compare.
    if (shape->textBodyPosition != kSlideShapeUnset && (shape->flags & ~kShapeCarriesText) != flagsAtTextBody) {
        // A p:ph or txBox behind the text body made the shape a text shape after all, and may change what
        // a placeholder's index holds: that index is built again when used.
        shape->flags &= ~kShapeCarriesText;
        SlideShapeClearTextIndex(shape.get());
    }
    return AddShape(shape.release());
}

// Adds the group itself, then reads its members in the order of the XML. Members refer to the
// group by id and lie in the same flat list, not inside the group's record. Two depths are in
// play: depth counts nested groups, while elementDepth is the XML level at which this group ends.
QelError DXmlSlidePart::ReadGroupShape(const XmlToken& token, uint32_t shapeKind, uint32_t parentGroup, uint32_t depth) {
    // Bounds the recursion. A deeper nesting is reported as invalid XML, which the calling groups
    // pass on, so it ends the reading instead of dropping one group.
    if (depth > kSlideMaxGroupDepth)
        return ssdmErrInvalidXml;
    SlideShape* group = nullptr;
    if (QelError e = NewShape(&group, PartPosition(token), shapeKind, parentGroup))
        return e;
    // Adding the group before its members gives it a lower order than theirs. The raw pointer
    // stays usable afterwards, because the list holds unique_ptrs: growing or reordering it moves
    // the pointers and not the records.
    if (QelError e = AddShape(group)) // the list owns it from here
        return e;
    if (token.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t elementDepth = token.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, elementDepth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        uint32_t memberKind = 0;
        QelError e = kQelOk;
        if (XmlTokenNamed(t, "p:cNvPr")) {
            // The id has to be known before the first member is read, since each member copies it
            // as its parent at that moment. This relies on p:nvGrpSpPr standing ahead of the
            // members.
            group->id = ReadDecimal(XmlAttrValue(t, "id")); // inside p:nvGrpSpPr, which is read into
            if (t.kind == kXmlTokenStartTag)
                e = SkipElement();
        } else if (XmlTokenNamed(t, "p:nvGrpSpPr")) {
            continue;
        } else if (ShpIsShapeElement(t, &memberKind)) {
            // ReadShape deals with faults confined to one shape itself, so an error that arrives
            // here is one the group cannot go on after.
            e = ReadShape(t, memberKind, group->id);
        } else if (XmlTokenNamed(t, "p:grpSp")) {
            e = ReadGroupShape(t, kShapeKindGroup, group->id, depth + 1);
        } else if (t.kind == kXmlTokenStartTag) {
            e = SkipElement();
        }
        if (e)
            return e;
    }
}

QelError DXmlSlidePart::ReadTextShape(const XmlToken& token, uint32_t shapeKind, uint32_t parentGroup) {
    // The outline needs the same few values the load pass records.
    return ReadShape(token, shapeKind, parentGroup);
}

// Finds out whether an ordinary shape holds real text and sets kShapeCarriesText if so. Shapes
// that are text shapes already, and those without a text body, are left as they are.
QelError DXmlSlidePart::MarkTextShape(SlideShape* shape) {
    if (!shape || (shape->flags & (kShapePlaceholder | kShapeTextBox | kShapeCarriesText)) ||
        shape->textBodyPosition == kSlideShapeUnset)
        return kQelOk;
    // Remembers whether the caller already had an index. Only an index built by this call is
    // thrown away below.
    const bool indexedBefore = shape->textLength != kSlideShapeUnset;
    if (QelError e = EnsureIndexed(shape)) {
        // Text that cannot be indexed (broken UTF-8, say) leaves the shape an ordinary one.
        return e == ssdmErrMemoryError ? e : kQelOk;
    }
    // The length must be at least 2 to count as text. The unset value is ruled out separately
    // because it is a marker and not a length.
    if (shape->textLength != kSlideShapeUnset && shape->textLength > 1)
        shape->flags |= kShapeCarriesText;
    // Only the flag was wanted: the index is built again when the text is used, so the load pass does not
    // keep every shape's text.
    if (!indexedBefore)
        SlideShapeClearTextIndex(shape);
    return kQelOk;
}

// ---- Shape properties ----

QelError DXmlSlidePart::ReadShapeProperties(SlideShape* shape, ShapeProperties* p) {
    // The record is merged into, not cleared: presence bits and shape flags are added, and
    // properties change only where the XML names them. Reading a layout's shape and then the
    // slide's into the same record therefore lets the slide's values win.
    if (!shape || !p)
        return ssdmErrNULLPointer;
    // Has to come before elementPosition is used: an edit may have moved the part's text while the
    // stored positions still wait for their shift.
    CatchUpShape(shape);
    // A stored position is where the previous token ended: white space may come before the element.
    auto ShpStartAt = [this](uint32_t position, XmlToken* token) -> QelError {
        if (QelError e = StartTokenizerAt(position))
            return e;
        do {
            if (QelError e = Next(token))
                return e;
        } while (token->kind == kXmlTokenText || token->kind == kXmlTokenDeclaration);
        return kQelOk;
    };
    XmlToken t{};
    if (QelError e = ShpStartAt(shape->elementPosition, &t))
        return e;
    // A position that does not lead to an element no longer matches the part, so nothing is read
    // from it.
    if (!XmlIsElement(t))
        return ssdmErrInvalidXml;
    p->shapeId = shape->id;
    switch (shape->kind) {
    case kShapeKindGraphicFrame:
        return ReadGraphicFrameProperties(shape, p);
    case kShapeKindGroup:
        return ReadGroupProperties(shape, p);
    // A cell's rectangle, borders and fill were worked out when the table was read. They are
    // applied from the record, and the element itself is then read for the text settings.
    case kShapeKindTableCell: {
        const SlideTableCell& cell = shape->cell;
        p->shapeFlags |= kShapeTableCell;
        p->presence |= kShapeHasHeader | kShapeHasAnchor;
        p->shapeType = 1;
        // The rectangle's members are listed as top, left, right, bottom, here and in the other
        // initialisers. The cell's values are clamped but not converted, so they must already be
        // in anchor units.
        p->anchor = PresShapeRect16{ShpClamp16(cell.top), ShpClamp16(cell.left), ShpClamp16(cell.right),
                                    ShpClamp16(cell.bottom)};
        const struct {
            const CellBorder* border;
            uint32_t entry;
        } borders[] = {{&cell.leftBorder, kPropLeftCellBorder},
                       {&cell.rightBorder, kPropRightCellBorder},
                       {&cell.topBorder, kPropTopCellBorder},
                       {&cell.bottomBorder, kPropBottomCellBorder}};
        for (const auto& b : borders) {
            // A border the cell does not set leaves its entry untouched instead of writing a zero
            // width.
            if (!b.border->set)
                continue;
            // Resolving works on a copy, so the record keeps the colour as it was read and can be
            // resolved afresh on the next request.
            ColorSpec colour = b.border->colour;
            ResolveColor(&colour, false);
            // A cell border packs two things into one entry: the width is the value, and the
            // colour takes the place of the mask.
            ShpSetEntry(p, b.entry, b.border->width, colour.finalColor);
        }
        if (cell.fillSet) {
            ColorSpec fill = cell.fill;
            ResolveColor(&fill, false);
            SetSolidFill(p, fill);
        }
        return ReadShapeElementProperties(shape, p);
    }
    default:
        return ReadShapeElementProperties(shape, p);
    }
}

// Expects the tokenizer to stand on the frame's own tag, as ReadShapeProperties leaves it; the
// kind and depth are taken from there. The type stays 0 unless an embedded object's picture is
// found.
QelError DXmlSlidePart::ReadGraphicFrameProperties(SlideShape* shape, ShapeProperties* p) {
    p->presence |= kShapeHasHeader;
    p->shapeType = 0;
    if (tokenizer.lastKind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = tokenizer.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, "p:xfrm")) {
            if (QelError e = ReadTransform(t, shape, nullptr, p))
                return e;
            continue;
        }
        // All branches of an mc:AlternateContent are read into, so p:oleObj may turn up more than
        // once. Each one that yields a picture overwrites the one before, so the last in the XML
        // counts.
        if (XmlTokenNamed(t, "p:oleObj")) {
            // The picture an embedded object shows comes from the slide's legacy drawing.
            const char* spid = XmlAttrValue(t, "spid");
            if (spid && drawingPart) {
                uint32_t picture = kSlidePartUnset;
                QelError e = drawingPart->FindShapeImage(spid, &picture);
                // A missing or unreadable picture is no reason to fail the frame, which then
                // simply has no picture. Lack of memory is still passed on.
                if (e == ssdmErrMemoryError)
                    return e;
                if (!e && picture != kSlidePartUnset) {
                    // The same type a picture frame gets at the end of ReadShapeElementProperties.
                    p->shapeType = 75;
                    ShpSetEntry(p, kPropPib, picture);
                }
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
            continue;
        }
        // a:graphic and a:graphicData (and what wraps an object) are read into to find p:oleObj.
        if (t.kind == kXmlTokenStartTag && !XmlTokenNamed(t, "a:graphic") && !XmlTokenNamed(t, "a:graphicData") &&
            !XmlTokenNamed(t, "mc:AlternateContent") && !XmlTokenNamed(t, "mc:Choice") &&
            !XmlTokenNamed(t, "mc:Fallback"))
            if (QelError e = SkipElement())
                return e;
    }
}

// Takes nothing but the transform from a group. It returns without reading to the group's end tag,
// which does no harm because ReadShapeProperties starts each request from a stored position.
QelError DXmlSlidePart::ReadGroupProperties(SlideShape* shape, ShapeProperties* p) {
    p->shapeFlags |= kShapeGroup;
    p->presence |= kShapeHasHeader;
    p->shapeType = 0;
    if (tokenizer.lastKind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = tokenizer.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, "p:grpSpPr")) {
            // An empty p:grpSpPr carries no transform, and nothing after it would be used.
            if (t.kind != kXmlTokenStartTag)
                return kQelOk;
            const int32_t propsDepth = t.depth;
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                if (XmlEndsAt(t, propsDepth))
                    return kQelOk;
                if (XmlIsElement(t) && XmlTokenNamed(t, "a:xfrm"))
                    return ReadTransform(t, shape, nullptr, p); // the first one is all a group needs
                if (t.kind == kXmlTokenStartTag)
                    if (QelError e = SkipElement())
                        return e;
            }
        }
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
}

// Reads flips, rotation, anchor and child rectangle from one transform element. A null rotation
// means the caller has no use for it, as with groups and graphic frames. All children are
// collected before anything is computed, so their order does not matter.
QelError DXmlSlidePart::ReadTransform(const XmlToken& token, SlideShape* shape, int32_t* rotation, ShapeProperties* p) {
    if (XmlBooleanTrue(XmlAttrValue(token, "flipH")))
        p->shapeFlags |= kShapeFlipH;
    if (XmlBooleanTrue(XmlAttrValue(token, "flipV")))
        p->shapeFlags |= kShapeFlipV;
    // The attribute counts 60000ths of a degree, and the division drops fractions: 5400000 gives
    // 90, and 2730000 gives 45 instead of 45.5.
    if (rotation)
        *rotation = ReadSigned(XmlAttrValue(token, "rot")) / 60000;
    int32_t x = 0, y = 0, chX = 0, chY = 0;
    uint32_t cx = 0, cy = 0, chCx = 0, chCy = 0;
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
            if (XmlTokenNamed(t, "a:off")) {
                x = ReadSigned(XmlAttrValue(t, "x"));
                y = ReadSigned(XmlAttrValue(t, "y"));
                p->presence |= kShapeHasAnchor;
            } else if (XmlTokenNamed(t, "a:ext")) {
                cx = ReadDecimal(XmlAttrValue(t, "cx"));
                cy = ReadDecimal(XmlAttrValue(t, "cy"));
            } else if (XmlTokenNamed(t, "a:chOff")) {
                chX = ReadSigned(XmlAttrValue(t, "x"));
                chY = ReadSigned(XmlAttrValue(t, "y"));
                p->presence |= kShapeHasChildRect;
            } else if (XmlTokenNamed(t, "a:chExt")) {
                chCx = ReadDecimal(XmlAttrValue(t, "cx"));
                chCy = ReadDecimal(XmlAttrValue(t, "cy"));
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    }
    // Called for its answer and its side effect: it may set kShapeChildSpaceKept on the shape,
    // which the members of a group look up later.
    const bool kept = CheckGroupScale(shape, cx, chCx);
    // A top-level group with kept child space still lies on the slide, so its own anchor is
    // converted. Only shapes inside such a group have anchors in the unscaled child space.
    const bool memberKept = kept && shape->parentGroup != kSlideShapeUnset;
    // Offset and extent are converted separately and then added. With x = 914400 and cx = 1828800
    // the left edge is 576 and the right edge 576 + 1152 = 1728. In the kept case the raw numbers
    // are used, summed in 64 bits before the clamp.
    if (p->presence & kShapeHasAnchor) {
        if (memberKept)
            p->anchor = PresShapeRect16{ShpClamp16(y), ShpClamp16(x), ShpClamp16(int64_t(x) + cx),
                                        ShpClamp16(int64_t(y) + cy)};
        else
            p->anchor = PresShapeRect16{ShpClamp16(ShpOffset(y)), ShpClamp16(ShpOffset(x)),
                                        ShpClamp16(int64_t(ShpOffset(x)) + ShpExtent(cx)),
                                        ShpClamp16(int64_t(ShpOffset(y)) + ShpExtent(cy))};
    }
    // The child rectangle must use the same units as the members' anchors, so for a kept group it
    // stays unscaled just as they do.
    if (p->presence & kShapeHasChildRect) {
        if (kept)
            p->childRect = PresShapeRect16{ShpClamp16(chY), ShpClamp16(chX), ShpClamp16(int64_t(chX) + chCx),
                                           ShpClamp16(int64_t(chY) + chCy)};
        else
            p->childRect = PresShapeRect16{ShpClamp16(ShpOffset(chY)), ShpClamp16(ShpOffset(chX)),
                                           ShpClamp16(int64_t(ShpOffset(chX)) + ShpExtent(chCx)),
                                           ShpClamp16(int64_t(ShpOffset(chY)) + ShpExtent(chCy))};
    }
    return kQelOk;
}

// Tells whether a group's child space uses numbers too small to be converted like EMU. With cx =
// 9144000 and childCx = 5760 the ratio is 1587, so the space is kept; conversion would have
// squeezed the 5760 units into 3. Equal extents give 1 and are converted. The division drops
// fractions, so the ratio must reach 101, and heights play no part.
bool DXmlSlidePart::CheckGroupScale(SlideShape* shape, uint32_t cx, uint32_t childCx) {
    if (shape->parentGroup == kSlideShapeUnset) {
        // Zero extents are excluded first, which also guards the division.
        if (shape->kind == kShapeKindGroup && cx != 0 && childCx != 0 && cx / childCx > 100) {
            shape->flags |= kShapeChildSpaceKept;
            return true;
        }
        return false;
    }
    // A member takes over its parent's answer, so the group's properties must have been read
    // before those of its members. The first group in the list with the parent's id decides.
    for (const auto& s : shapes)
        if (s->kind == kShapeKindGroup && s->id == shape->parentGroup) {
            if (s->flags & kShapeChildSpaceKept) {
                // Marking the member as well passes the answer down: if it is a group, its own
                // members find the flag on it.
                shape->flags |= kShapeChildSpaceKept;
                return true;
            }
            return false;
        }
    return false;
}

// Knows two families of outlines: rectangles, rounded or not, become type 1 and straight lines
// type 20. Any other preset, or none, gives 0, which also replaces a type an earlier layer had
// set.
QelError DXmlSlidePart::ReadPresetGeometry(const XmlToken& token, ShapeProperties* p) {
    const char* prst = XmlAttrValue(token, "prst");
    uint16_t type = 0;
    if (prst && (strcmp(prst, "rect") == 0 || strcmp(prst, "roundRect") == 0))
        type = 1;
    else if (prst && (strcmp(prst, "line") == 0 || strcmp(prst, "straightConnector1") == 0))
        type = 20;
    p->shapeType = type;
    p->presence |= kShapeHasHeader;
    return SkipElement();
}

// A free-form outline has no type number of its own and gets 0, the same as an unknown preset.
QelError DXmlSlidePart::ReadCustomGeometry(const XmlToken&, ShapeProperties* p) {
    p->shapeType = 0;
    p->presence |= kShapeHasHeader;
    return SkipElement();
}

// Changes only the entries whose attributes are present, so insets and anchoring from an earlier
// layer stay in force otherwise.
QelError DXmlSlidePart::ReadBodyProperties(const XmlToken& token, ShapeProperties* p) {
    p->shapeFlags |= kShapeXmlTextBody;
    const struct {
        const char* name;
        uint32_t entry;
    } insets[] = {{"lIns", kPropDxTextLeft}, {"tIns", kPropDyTextTop}, {"rIns", kPropDxTextRight},
                  {"bIns", kPropDyTextBottom}};
    // The insets are stored just as they are read, without the conversion that anchors go through.
    for (const auto& inset : insets)
        if (const char* v = XmlAttrValue(token, inset.name))
            ShpSetEntry(p, inset.entry, ReadDecimal(v));
    if (const char* anchor = XmlAttrValue(token, "anchor")) {
        // anchorCtr is an xsd:boolean: "true" centres as "1" does.
        const uint32_t centred = XmlBooleanTrue(XmlAttrValue(token, "anchorCtr")) ? 3 : 0;
        uint32_t value = 1;
        if (strcmp(anchor, "t") == 0)
            value = 0;
        else if (strcmp(anchor, "b") == 0)
            value = 2;
        ShpSetEntry(p, kPropAnchorText, value + centred);
    }
    // Set both ways: a slide's "square" undoes a layout's "none".
    if (const char* wrap = XmlAttrValue(token, "wrap")) {
        if (strcmp(wrap, "none") == 0)
            ShpSetEntry(p, kPropWrapText, 2);
        else if (strcmp(wrap, "square") == 0)
            ShpSetEntry(p, kPropWrapText, 0);
    }
    return SkipElement();
}

QelError DXmlSlidePart::ReadCellTextProperties(const XmlToken& token, ShapeProperties* p) {
    // A cell's text is placed by its a:tcPr, not by the a:bodyPr of its text body: its margins (a tenth
    // of an inch left and right, half that above and below, unless it says otherwise) and its anchoring,
    // at the top unless it says otherwise.
    const struct {
        const char* name;
        uint32_t entry;
        uint32_t standard;
    } margins[] = {{"marL", kPropDxTextLeft, 91440}, {"marT", kPropDyTextTop, 45720},
                   {"marR", kPropDxTextRight, 91440}, {"marB", kPropDyTextBottom, 45720}};
    // All four margins are written, absent ones with their standard value, so nothing set earlier
    // shows through. marL="0" gives 0, while no marL gives 91440.
    for (const auto& margin : margins) {
        const char* v = XmlAttrValue(token, margin.name);
        ShpSetEntry(p, margin.entry, v ? ReadDecimal(v) : margin.standard);
    }
    const char* anchor = XmlAttrValue(token, "anchor");
    uint32_t value = 0;
    if (anchor && strcmp(anchor, "ctr") == 0)
        value = 1;
    else if (anchor && strcmp(anchor, "b") == 0)
        value = 2;
    // Unlike in ReadBodyProperties, centring counts even without an anchor attribute:
    // anchorCtr="1" alone gives 0 + 3 = 3.
    if (XmlBooleanTrue(XmlAttrValue(token, "anchorCtr")))
        value += 3;
    // Must come before the turn is set below, since writing the entry replaces everything in it.
    ShpSetEntry(p, kPropAnchorText, value);
    // Only the quarter turns are drawn; East Asian vertical text is turned as vert is (its glyphs are not
    // set upright), and any other direction stays across.
    const char* vert = XmlAttrValue(token, "vert");
    if (vert && (strcmp(vert, "vert") == 0 || strcmp(vert, "eaVert") == 0))
        PresSetTextTurn(&p->properties[kPropAnchorText], kTextTurnDown);
    else if (vert && strcmp(vert, "vert270") == 0)
        PresSetTextTurn(&p->properties[kPropAnchorText], kTextTurnUp);
    return token.kind == kXmlTokenStartTag ? SkipElement() : kQelOk;
}

QelError DXmlSlidePart::ReadLineReference(const XmlToken& token, ShapeProperties* p) {
    const char* idx = XmlAttrValue(token, "idx");
    QelError skipped = SkipElement();
    if (skipped)
        return skipped;
    if (!idx || !theme)
        return kQelOk;
    // The theme reads with its own tokenizer; a theme that cannot give the style leaves the line as is.
    QelError e = theme->ReadLineStyle(ReadDecimal(idx), p);
    return e == ssdmErrMemoryError ? e : kQelOk;
}

// Moves the tokenizer to a position noted earlier, so whatever walk the caller was in cannot be
// resumed afterwards. ReadShapeElementProperties calls it once its loop has ended.
QelError DXmlSlidePart::ReadLineAt(uint32_t position, ShapeProperties* p) {
    auto ShpStartAt = [this](uint32_t at, XmlToken* token) -> QelError {
        if (QelError e = StartTokenizerAt(at))
            return e;
        do {
            if (QelError e = Next(token))
                return e;
        } while (token->kind == kXmlTokenText || token->kind == kXmlTokenDeclaration);
        return kQelOk;
    };
    XmlToken t{};
    if (QelError e = ShpStartAt(position, &t))
        return e;
    // Checks that the noted position still leads to a line element before its content is taken as
    // one.
    if (!XmlIsElement(t) || !XmlTokenNamed(t, "a:ln"))
        return ssdmErrInvalidXml;
    return ReadLine(t, p);
}

// Serves two uses: with picture set, the image becomes the shape's own picture; otherwise it
// becomes a fill. Crops are written to the same four entries in both cases.
QelError DXmlSlidePart::ReadBlipFill(const XmlToken& token, bool picture, const char* elementName, ShapeProperties* p) {
    (void)elementName;
    if (token.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = token.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, "a:blip")) {
            const char* id = XmlAttrValue(t, "r:embed");
            std::string target;
            bool found = false;
            // A picture whose relationship is missing is left out; the rest of the shape stays.
            if (id && relationshipPart && pictureNames &&
                relationshipPart->FindTargetById(id, &target, true, &found) == kQelOk && found && !target.empty()) {
                uint32_t number = 0;
                // The property does not hold a name but the number StringListAdd gives for the
                // image's target in pictureNames.
                if (QelError e = StringListAdd(pictureNames, target, &number))
                    return e;
                if (picture) {
                    ShpSetEntry(p, kPropPib, number);
                } else {
                    // The fill type is switched to 3 only once the image is known, so a missing
                    // one leaves an earlier layer's fill in force.
                    ShpSetEntry(p, kPropFillType, 3);
                    ShpSetEntry(p, kPropFillBlip, number);
                }
            }
            if (t.kind == kXmlTokenStartTag) {
                // The picture's own effects: only its fixed opacity (a:alphaModFix) is drawn.
                uint32_t opacity = 255;
                // Kept apart because the inner loop reuses t, and the end of a:blip is found by
                // this depth.
                const int32_t blipDepth = t.depth;
                for (;;) {
                    if (QelError e = Next(&t))
                        return e;
                    if (XmlEndsAt(t, blipDepth))
                        break;
                    if (!XmlIsElement(t))
                        continue;
                    if (XmlTokenNamed(t, "a:alphaModFix")) {
                        const char* amount = XmlAttrValue(t, "amt");
                        // The amount counts 100000ths and is capped at 100000, which keeps the
                        // product within 32 bits. An amount of 50000 gives 50000 * 255 / 100000 =
                        // 127, and no amount means fully opaque.
                        opacity =
                            amount ? std::min<uint32_t>(ReadDecimal(amount), 100000) * 255 / 100000 : 255;
                    }
                    if (t.kind == kXmlTokenStartTag)
                        if (QelError e = SkipElement())
                            return e;
                }
                PresShapePropertyEntry& entry = p->properties[picture ? kPropPib : kPropFillBlip];
                // Without a picture in the entry there is nothing for the opacity to apply to, so
                // an unset entry is left alone.
                if (entry.flags & kShapePropertySet)
                    PresSetOpacity(&entry, opacity);
            }
            continue;
        } else if (XmlTokenNamed(t, "a:srcRect")) {
            const struct {
                const char* name;
                uint32_t entry;
            } crops[] = {{"t", kPropCropFromTop}, {"b", kPropCropFromBottom}, {"l", kPropCropFromLeft},
                         {"r", kPropCropFromRight}};
            // Converts 100000ths of the picture's side into 65536ths: 30000, or 30 percent, gives
            // 19660.8 and is stored as 19660. The step through int32_t lets a negative crop keep
            // its sign in the unsigned value.
            for (const auto& crop : crops)
                if (const char* v = XmlAttrValue(t, crop.name))
                    ShpSetEntry(p, crop.entry, uint32_t(int32_t(double(ReadSigned(v)) * 0.65536)));
        }
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
}

QelError DXmlSlidePart::ReadPatternFill(const XmlToken& token, ShapeProperties* p, ColorSpec* colour) {
    if (token.kind != kXmlTokenStartTag)
        return kQelOk;
    // A shape's pattern (no colour asked for: backgrounds keep their background colour) is drawn as the
    // mix of its two colours in the share the pattern's ink takes ("pct50": half and half; a hatch or other
    // pattern counts as a half): there is no pattern bitmap to tile, and the background colour alone left a
    // dark pattern on white invisible.
    const char* preset = XmlAttrValue(token, "prst");
    uint32_t share = 50;
    // "pct25" gives a share of 25 and anything above 100 is cut to 100, which keeps 100 - share
    // below from wrapping around. Other names stay at 50.
    if (preset && std::strncmp(preset, "pct", 3) == 0) {
        share = ReadDecimal(preset + 3);
        if (share > 100)
            share = 100;
    }
    ColorSpec fore{}, back{};
    bool hasFore = false, hasBack = false;
    const int32_t depth = token.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            break;
        if (!XmlIsElement(t))
            continue;
        // When the caller asks for the background colour, this test fails for a:fgClr and the
        // element is skipped like any unknown one.
        if (!colour && XmlTokenNamed(t, "a:fgClr")) {
            if (QelError e = ReadColorElement(t, &fore))
                return e;
            ResolveColor(&fore, false);
            hasFore = true;
            continue;
        }
        if (XmlTokenNamed(t, "a:bgClr")) {
            ColorSpec c{};
            if (QelError e = ReadColorElement(t, &c))
                return e;
            ResolveColor(&c, false);
            // The background colour is set as the fill at once. This is the final result for a
            // slide background and for a shape pattern without a foreground colour; with both
            // colours present, the mix below replaces it.
            SetSolidFill(p, c.finalColor);
            if (colour)
                *colour = c;
            back = c;
            hasBack = true;
            continue;
        }
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
    if (!colour && hasFore) {
        // Without a background colour the pattern lies on white.
        const uint32_t b = hasBack ? back.finalColor : 0xFFFFFF, f = fore.finalColor;
        uint32_t mixed = 0;
        // Each of the three colour bytes is mixed by itself, and the added 50 rounds to the
        // nearest. Black on white at 25 percent gives (0 * 25 + 255 * 75 + 50) / 100 = 191 per
        // byte. No result can exceed 255, so none spills into its neighbour.
        for (uint32_t shift = 0; shift < 24; shift += 8) {
            const uint32_t fc = (f >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
            mixed |= ((fc * share + bc * (100 - share) + 50) / 100) << shift;
        }
        SetSolidFill(p, mixed);
    }
    return kQelOk;
}

// Walks the children of one shape, picture, connector or table cell and merges what they say into
// the record. It starts from the tag the tokenizer stands on. Two things wait until the walk is
// over: the explicit line, which must override the theme's, and the rotation, which needs both
// anchor and type.
QelError DXmlSlidePart::ReadShapeElementProperties(SlideShape* shape, ShapeProperties* p) {
    (void)shape;
    if (tokenizer.lastKind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = tokenizer.depth;
    uint32_t linePosition = kSlidePartUnset;
    int32_t rotation = 0;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            break;
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, "p:spPr")) {
            // An empty p:spPr says nothing, so what an earlier layer put into the record stays.
            if (t.kind != kXmlTokenStartTag)
                continue;
            const int32_t propsDepth = t.depth;
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                if (XmlEndsAt(t, propsDepth))
                    break;
                if (!XmlIsElement(t))
                    continue;
                QelError e = kQelOk;
                if (XmlTokenNamed(t, "a:xfrm")) {
                    e = ReadTransform(t, shape, &rotation, p);
                } else if (XmlTokenNamed(t, "a:prstGeom")) {
                    e = ReadPresetGeometry(t, p);
                } else if (XmlTokenNamed(t, "a:custGeom")) {
                    e = ReadCustomGeometry(t, p);
                } else if (XmlTokenNamed(t, "a:ln")) {
                    // The position has to be noted before the element is skipped. ReadLineAt comes
                    // back to it after p:style, which follows p:spPr, has been read.
                    linePosition = PartPosition(t);
                    e = SkipElement();
                } else if (XmlTokenNamed(t, "a:gradFill")) {
                    // The common reader gives the record the header of a slide background (rectangle, id
                    // 0xC01, background flags); a shape keeps its own geometry, id and flags.
                    const uint16_t type = p->shapeType;
                    // Saved before the call and put back after it. From what the reader does to
                    // the header, only the bit for the property table is kept.
                    const uint32_t id = p->shapeId, flags = p->shapeFlags, presence = p->presence;
                    e = ReadGradientFill(t, p, nullptr, nullptr);
                    p->shapeType = type;
                    p->shapeId = id;
                    p->shapeFlags = flags;
                    p->presence = presence | kShapeHasPropertyTable;
                } else if (XmlTokenNamed(t, "a:solidFill")) {
                    // Setting the type first undoes a picture fill, type 3, that an earlier layer
                    // may have left in the entry.
                    ShpSetEntry(p, kPropFillType, 0);
                    e = ReadSolidFill(t, p, nullptr);
                } else if (XmlTokenNamed(t, "a:blipFill")) {
                    e = ReadBlipFill(t, false, "a:blipFill", p);
                } else if (XmlTokenNamed(t, "a:pattFill")) {
                    // The pattern is painted as one mixed colour, so its fill type is that of a
                    // solid fill.
                    ShpSetEntry(p, kPropFillType, 0);
                    e = ReadPatternFill(t, p, nullptr);
                } else if (t.kind == kXmlTokenStartTag) {
                    e = SkipElement();
                }
                if (e)
                    return e;
            }
            continue;
        }
        if (XmlTokenNamed(t, "p:style") && t.kind == kXmlTokenStartTag) {
            const int32_t styleDepth = t.depth;
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                if (XmlEndsAt(t, styleDepth))
                    break;
                if (!XmlIsElement(t))
                    continue;
                // Of the style's references only the one for the line is used. It is applied
                // during the walk, and so before any explicit a:ln.
                QelError e = XmlTokenNamed(t, "a:lnRef") ? ReadLineReference(t, p)
                             : t.kind == kXmlTokenStartTag ? SkipElement()
                                                           : kQelOk;
                if (e)
                    return e;
            }
            continue;
        }
        if ((XmlTokenNamed(t, "p:txBody") || XmlTokenNamed(t, "a:txBody")) && t.kind == kXmlTokenStartTag) {
            const int32_t bodyDepth = t.depth;
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                if (XmlEndsAt(t, bodyDepth))
                    break;
                if (!XmlIsElement(t))
                    continue;
                // Only the body's own properties matter here; paragraphs and list styles are
                // passed over.
                QelError e = XmlTokenNamed(t, "a:bodyPr") ? ReadBodyProperties(t, p)
                             : t.kind == kXmlTokenStartTag ? SkipElement()
                                                           : kQelOk;
                if (e)
                    return e;
            }
            continue;
        }
        // In a cell a:tcPr follows the text body. As it writes all four margins and the anchoring,
        // it overrides what that body's a:bodyPr has just set.
        if (shape && shape->kind == kShapeKindTableCell && XmlTokenNamed(t, "a:tcPr")) {
            if (QelError e = ReadCellTextProperties(t, p))
                return e;
            continue;
        }
        if (XmlTokenNamed(t, "p:blipFill")) {
            if (QelError e = ReadBlipFill(t, true, "p:blipFill", p))
                return e;
            continue;
        }
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
    // An explicit a:ln wins over the theme's line style, so it is read last.
    if (linePosition != kSlidePartUnset)
        if (QelError e = ReadLineAt(linePosition, p))
            return e;
    // Cannot be done in ReadTransform: a:xfrm stands before the geometry, so the shape is not yet
    // known to be a line at that point.
    if (rotation != 0)
        ApplyLineRotation(rotation, p);
    // A picture frame whose chain names no geometry (a picture placeholder's p:spPr is often empty, the
    // frame and all coming from the layout) is still a frame holding its picture: without a type it drew
    // nothing.
    if (shape && shape->kind == kShapeKindPicture && p->shapeType == 0 &&
        (p->properties[kPropPib].flags & kShapePropertySet)) {
        p->shapeType = 75;
        p->presence |= kShapeHasHeader;
    }
    return kQelOk;
}

// Turns the rotation of a line into new end points in its anchor. Shapes of any type but 20 are
// left alone, and their rotation is not recorded in the properties here. Afterwards left/top is
// one end and right/bottom the other, so left may be greater than right.
void DXmlSlidePart::ApplyLineRotation(int32_t degrees, ShapeProperties* p) {
    if (degrees == 0 || p->shapeType != 20)
        return;
    if (!(p->shapeFlags & (kShapeFlipH | kShapeFlipV))) {
        RotateLine(degrees, p);
        return;
    }
    // A flipped line is flipped within its box first and then rotated; the anchor then holds the final end
    // points, so the flips are spent (a renderer flipping the rotated points again would draw the line at
    // the wrong angle).
    const int32_t left = p->anchor.left, top = p->anchor.top, right = p->anchor.right, bottom = p->anchor.bottom;
    const int32_t cx = left + (right - left) / 2;
    const int32_t cy = top + (bottom - top) / 2;
    int32_t x1 = left, y1 = top, x2 = right, y2 = bottom;
    // A box from (0, 0) to (200, 100) normally stands for a line between those corners. With a
    // horizontal flip, it becomes the line from (200, 0) to (0, 100). Both flips together merely
    // exchange the ends.
    if (p->shapeFlags & kShapeFlipH)
        std::swap(x1, x2);
    if (p->shapeFlags & kShapeFlipV)
        std::swap(y1, y2);
    const double angle = double(degrees) * 0.0174532925;
    // Both ends turn about the centre of the box, which was computed before the swaps; flipping
    // does not move it.
    RotatePoint(cx, cy, angle, &x1, &y1);
    RotatePoint(cx, cy, angle, &x2, &y2);
    p->anchor.left = ShpClamp16(x1);
    p->anchor.top = ShpClamp16(y1);
    p->anchor.right = ShpClamp16(x2);
    p->anchor.bottom = ShpClamp16(y2);
    p->shapeFlags &= ~(kShapeFlipH | kShapeFlipV);
}

// Turns an unflipped line about the centre of its box. The anchor is copied into locals first,
// because all four of its edges go into each result.
void DXmlSlidePart::RotateLine(int32_t degrees, ShapeProperties* p) {
    const int32_t left = p->anchor.left, top = p->anchor.top, right = p->anchor.right, bottom = p->anchor.bottom;
    const int32_t cx = left + (right - left) / 2;
    const int32_t cy = top + (bottom - top) / 2;
    const double angle = double(degrees) * 0.0174532925;
    int32_t x1 = left, y1 = top, x2 = right, y2 = bottom;
    RotatePoint(cx, cy, angle, &x1, &y1);
    RotatePoint(cx, cy, angle, &x2, &y2);
    p->anchor.left = ShpClamp16(x1);
    p->anchor.top = ShpClamp16(y1);
    p->anchor.right = ShpClamp16(x2);
    p->anchor.bottom = ShpClamp16(y2);
}

// Turns a point about a centre by an angle in radians. Since y grows downwards, a positive angle
// turns clockwise on the slide: about (0, 0), a quarter turn takes (100, 0) to (0, 100). The casts
// drop fractions towards the centre.
void DXmlSlidePart::RotatePoint(int32_t centreX, int32_t centreY, double angle, int32_t* x, int32_t* y) {
    // Both differences are taken before *x is overwritten, since the new y depends on the old x as
    // well.
    const double dx = double(*x - centreX), dy = double(*y - centreY);
    const double c = std::cos(angle), s = std::sin(angle);
    *x = centreX + int32_t(dx * c - dy * s);
    *y = centreY + int32_t(dx * s + dy * c);
}

// ---- The background ----

QelError DXmlSlidePart::ReadBackground(const XmlToken& token) {
    // An empty p:bg is refused along with any other element, so the loop below can count on an end
    // tag.
    if (token.kind != kXmlTokenStartTag || !XmlTokenNamed(token, "p:bg"))
        return ssdmErrInvalidXml;
    auto bg = std::unique_ptr<SlideBackground>(new (std::nothrow) SlideBackground());
    if (!bg)
        return ssdmErrMemoryError;
    bg->position = PartPosition(token);
    // The old background goes before the new one is read, and the new one is installed only at the
    // very end. After an error the part has no background, neither the old one nor half of a new
    // one.
    background.reset();
    const int32_t depth = token.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            break;
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, "p:bgPr") && t.kind == kXmlTokenStartTag) {
            const int32_t propsDepth = t.depth;
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                if (XmlEndsAt(t, propsDepth))
                    break;
                if (!XmlIsElement(t))
                    continue;
                QelError e = kQelOk;
                if (XmlTokenNamed(t, "a:solidFill")) {
                    // Kinds are collected as bits. GetBackground decides which one counts if there
                    // is more than one.
                    bg->kind |= kBackgroundSolid;
                    // Besides the properties, the colour is kept in first, so that GetBackground
                    // can resolve it when the background is asked for.
                    e = ReadSolidFill(t, &bg->properties, &bg->first);
                } else if (XmlTokenNamed(t, "a:blipFill")) {
                    bg->kind |= kBackgroundPicture;
                    e = ReadBlipFill(t, false, "a:blipFill", &bg->properties);
                } else if (XmlTokenNamed(t, "a:pattFill")) {
                    bg->kind |= kBackgroundPattern;
                    // Passing a colour makes ReadPatternFill keep the pattern's background colour
                    // instead of mixing the two.
                    e = ReadPatternFill(t, &bg->properties, &bg->first);
                } else if (XmlTokenNamed(t, "a:gradFill")) {
                    bg->kind |= kBackgroundGradient;
                    e = ReadGradientFill(t, &bg->properties, &bg->first, &bg->second);
                } else if (t.kind == kXmlTokenStartTag) {
                    e = SkipElement();
                }
                if (e)
                    return e;
            }
            continue;
        }
        if (XmlTokenNamed(t, "p:bgRef")) {
            const char* idx = XmlAttrValue(t, "idx");
            // Only the number is noted here. The theme's style is looked up on the first request
            // for the background, and 0 stands for no reference.
            bg->styleIndex = idx ? ReadDecimal(idx) : 0;
            if (t.kind == kXmlTokenStartTag) {
                const int32_t refDepth = t.depth;
                for (;;) {
                    if (QelError e = Next(&t))
                        return e;
                    if (XmlEndsAt(t, refDepth))
                        break;
                    if (!XmlIsElement(t))
                        continue;
                    if (IsColorChild(t)) {
                        // This colour later takes the place of the placeholder colour in the
                        // theme's style.
                        if (QelError e = ReadColorChild(t, &bg->styleColor))
                            return e;
                    } else if (t.kind == kXmlTokenStartTag) {
                        if (QelError e = SkipElement())
                            return e;
                    }
                }
            }
            continue;
        }
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
    background = std::move(bg);
    return kQelOk;
}

namespace {

// A background given by reference (p:bgRef) takes its fill from the theme's background style list.
QelError ShpResolveBackgroundStyle(DXmlSlidePart* part) {
    // Works on the part's stored background, so the style is fetched once and later requests find
    // it in place.
    SlideBackground& bg = *part->background;
    DXmlThemePart* theme = part->Theme();
    // A fill given directly wins over a reference. References to background styles start above
    // 1000, so 1001 asks for style 1, and 1000 or less leaves the background without a fill.
    if (bg.styleResolved || bg.kind || bg.styleIndex <= 1000 || !theme)
        return kQelOk;
    // Set before the theme is read, so a failing style is tried just once: the first request
    // reports the error, and later ones go on as if the background had no fill.
    bg.styleResolved = 1;
    // The theme writes into locals that are copied over only on success, so a failure cannot leave
    // half a style in the background.
    ShapeProperties properties{};
    ColorSpec first{}, second{};
    uint32_t kind = 0;
    if (QelError e = theme->ReadBackgroundStyle(bg.styleIndex - 1000, &properties, &first, &second, &kind))
        return e;
    // The style's placeholder colour is the one the reference gives, under the style's own transforms.
    for (ColorSpec* c : {&first, &second})
        if ((c->kind & kColorScheme) && c->value == kSchemePhClr) {
            // Swaps the kind of colour but keeps the remaining bits, among them the style's
            // transforms. The resolved mark is dropped so that the final colour is worked out
            // again from the new value.
            c->kind = (c->kind & ~kColorKindMask & ~kColorResolved) | (bg.styleColor.kind & kColorKindMask);
            c->value = bg.styleColor.value;
        }
    bg.kind = kind;
    bg.properties = properties;
    bg.first = first;
    bg.second = second;
    return kQelOk;
}

} // namespace

// When a background is found, *out is replaced as a whole, not merged into. When there is none,
// neither *out nor *hasBackground is written, so the caller has to set *hasBackground to false
// beforehand.
QelError DXmlSlidePart::GetBackground(ShapeProperties* out, bool* hasBackground) {
    if (!out || !hasBackground)
        return ssdmErrNULLPointer;
    if (!background)
        return kQelOk;
    if (QelError e = ShpResolveBackgroundStyle(this))
        return e;
    SlideBackground& bg = *background;
    // A gradient counts only if it is the sole kind; beside a solid, pattern or picture fill, the
    // branch below is taken.
    if (bg.kind & kBackgroundGradient && !(bg.kind & (kBackgroundSolid | kBackgroundPattern | kBackgroundPicture))) {
        ResolveColor(&bg.first, true);
        ResolveColor(&bg.second, true);
        *out = bg.properties;
        out->properties[kPropFillColor].value = bg.first.finalColor;
        out->properties[kPropFillBackColor].value = bg.second.finalColor;
        // The anchor's far corner is 10 by 7.5 inches at 576 master units to the inch.
        out->anchor.right = 5760;
        out->anchor.bottom = 4320;
        out->properties[kPropShapeBooleans].flags |= 0x1 | 0x8;
        // The renderer spreads a gradient without an anchor over the slide only when the background bit
        // of the shape booleans is on; without it the gradient covered nothing and the slide stayed white.
        out->properties[kPropShapeBooleans].value = 0x10001;
        out->properties[kPropShapeBooleans].mask = 0xFFFF0001;
        // A gradient is a background as much as a solid fill is: the slide must not fall back to its
        // master's.
        *hasBackground = true;
        return kQelOk;
    }
    // A background whose fill was of no known kind, or whose style could not be found, is treated
    // as if there were none.
    if (!(bg.kind & (kBackgroundSolid | kBackgroundPattern | kBackgroundPicture)))
        return kQelOk;
    *out = bg.properties;
    // A solid or pattern fill takes precedence over a picture. For a pattern, first is its
    // background colour; a picture has no colour to resolve.
    if (bg.kind & (kBackgroundSolid | kBackgroundPattern)) {
        ResolveColor(&bg.first, true);
        out->properties[kPropFillColor].value = bg.first.finalColor;
        out->properties[kPropShapeBooleans].flags |= 0x1;
    } else {
        out->properties[kPropShapeBooleans].flags |= 0x1 | 0x8;
    }
    out->shapeId = 2049;
    out->shapeFlags = 0xC00;
    // The background is presented to the renderer as a rectangle, the type ReadPresetGeometry uses
    // for "rect".
    out->shapeType = 1;
    out->presence |= kShapeHasPropertyTable;
    out->properties[kPropShapeBooleans].value = 0x10001;
    out->properties[kPropShapeBooleans].mask = 0xFFFF0001;
    *hasBackground = true;
    return kQelOk;
}

}  // namespace vistrel
