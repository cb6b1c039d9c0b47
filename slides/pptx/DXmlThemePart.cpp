// The theme part and the view-properties part.
#include "slides/pptx/DXmlThemePart.h"

#include "slides/pptx/PackageRelationships.h"

namespace vistrel {

namespace {

} // namespace

// ---- DXmlThemePart ----

// The scheme colours of the theme's own styles are looked up in itself.
DXmlThemePart::DXmlThemePart() { theme = this; }

// The base has to load the part before Parse can run the tokenizer over it. Parse stores fonts and
// colours, but of the format lists only their positions; ReadLineStyle and ReadBackgroundStyle go
// back to those when a style is asked for.
QelError DXmlThemePart::LoadPart(const PartLoadRequest& request, FontTable* fontTable, StringList* names) {
    if (QelError e = DXmlCommonPart::LoadPart(request, fontTable, names))
        return e;
    return Parse();
}

QelError DXmlThemePart::Parse() {
    if (QelError e = StartTokenizerAt(0))
        return e;
    XmlToken t{};
    bool overrideRoot = false;
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &t);
        if (r == kXmlResultEnd)
            return ssdmErrFileNotRecognized;
        if (r)
            return XmlReaderError(r);
        if (XmlTokenRefused(t))
            return ssdmErrInvalidXml;
        // Elements ahead of the root are stepped into, not skipped, until one of the two root
        // names turns up.
        if (!XmlIsElement(t))
            continue;
        if (XmlTokenNamed(t, "a:theme"))
            break;
        if (XmlTokenNamed(t, "a:themeOverride")) {
            overrideRoot = true;
            break;
        }
    }
    // An empty root has no end tag for the loops below to stop at. It is no error, and the fields
    // keep what they held.
    if (t.kind == kXmlTokenEmptyElement)
        return kQelOk;
    // An override holds its schemes directly under the root, so the root itself is read as if it
    // were a:themeElements.
    if (overrideRoot)
        return ReadThemeElements(t);
    const int32_t depth = t.depth;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (t.kind != kXmlTokenStartTag)
            continue;
        if (XmlTokenNamed(t, "a:themeElements")) {
            if (QelError e = ReadThemeElements(t))
                return e;
        } else if (QelError e = SkipElement()) {
            return e;
        }
    }
}

// Takes the schemes in whatever order they come. Each reader must leave the tokenizer behind its
// own element, since this loop knows its end only by depth.
QelError DXmlThemePart::ReadThemeElements(const XmlToken& element) {
    const int32_t depth = element.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        // An empty scheme element is passed over as well, so an empty a:clrScheme never reaches
        // ReadColorScheme and does not clear the colours.
        if (t.kind != kXmlTokenStartTag)
            continue;
        QelError e = kQelOk;
        if (XmlTokenNamed(t, "a:fontScheme"))
            e = ReadFontScheme(t);
        else if (XmlTokenNamed(t, "a:fmtScheme"))
            e = ReadFormatScheme(t);
        else if (XmlTokenNamed(t, "a:clrScheme"))
            e = ReadColorScheme(t);
        else
            e = SkipElement();
        if (e)
            return e;
    }
}

// Of the major and the minor font only the a:latin typeface is taken; their other children are
// skipped.
QelError DXmlThemePart::ReadFontScheme(const XmlToken& element) {
    const int32_t depth = element.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (t.kind != kXmlTokenStartTag)
            continue;
        const bool major = XmlTokenNamed(t, "a:majorFont");
        if (!major && !XmlTokenNamed(t, "a:minorFont")) {
            if (QelError e = SkipElement())
                return e;
            continue;
        }
        const int32_t fontDepth = t.depth;
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, fontDepth))
                break;
            if (!XmlIsElement(t))
                continue;
            if (XmlTokenNamed(t, "a:latin")) {
                uint32_t index = 0;
                bool found = false;
                if (QelError e = ReadFont(t, &index, &found))
                    return e;
                // When ReadFont reports no font, the index and its flag stay as they were, so a
                // set flag always goes with an index that was found.
                if (found) {
                    (major ? majorFont : minorFont) = index;
                    (major ? hasMajorFont : hasMinorFont) = true;
                }
            }
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
        }
    }
}

// Notes where the style lists start and skips their contents. An empty list gets a position too,
// and the two style readers below then stop at its tag.
QelError DXmlThemePart::ReadFormatScheme(const XmlToken& element) {
    const int32_t depth = element.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        const uint32_t at = PartPosition(t);
        if (XmlTokenNamed(t, "a:bgFillStyleLst"))
            bgFillStyleListPosition = at;
        else if (XmlTokenNamed(t, "a:effectStyleLst"))
            effectStyleListPosition = at;
        else if (XmlTokenNamed(t, "a:fillStyleLst"))
            fillStyleListPosition = at;
        else if (XmlTokenNamed(t, "a:lnStyleLst"))
            lineStyleListPosition = at;
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
}

// All twelve colours are cleared first, so a slot the scheme does not name reads as 0 and not as a
// colour from an earlier read.
QelError DXmlThemePart::ReadColorScheme(const XmlToken& element) {
    dk1 = lt1 = dk2 = lt2 = hlink = folHlink = 0;
    for (uint32_t& a : accent)
        a = 0;
    // Without an end tag to stop at, the loop below would run on into the elements after this one.
    if (element.kind != kXmlTokenStartTag)
        return kQelOk;
    struct Slot {
        const char* name;
        uint32_t* field;
    };
    // Ties element names to fields: a:accent3 lands in accent[2], which GetSchemeColor returns for
    // number 3.
    const Slot slots[] = {
        {"a:dk1", &dk1},         {"a:lt1", &lt1},         {"a:dk2", &dk2},         {"a:lt2", &lt2},
        {"a:accent1", &accent[0]}, {"a:accent2", &accent[1]}, {"a:accent3", &accent[2]}, {"a:accent4", &accent[3]},
        {"a:accent5", &accent[4]}, {"a:accent6", &accent[5]}, {"a:hlink", &hlink},     {"a:folHlink", &folHlink},
    };
    const int32_t depth = element.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (t.kind != kXmlTokenStartTag)
            continue;
        uint32_t* field = nullptr;
        for (const Slot& s : slots)
            if (XmlTokenNamed(t, s.name))
                field = s.field;
        // ReadRgbColor has to use up the slot's element just as SkipElement does, or the loop
        // would meet its children as if they were slots.
        QelError e = field ? ReadRgbColor(t, field) : SkipElement();
        if (e)
            return e;
    }
}

// Background and text numbers have a fixed answer here, bg1 being lt1 and tx1 being dk1. No colour
// map is consulted, so a caller that needs one must apply it to the number first.
uint32_t DXmlThemePart::GetSchemeColor(uint32_t number) const {
    switch (number) {
    case 1: case 2: case 3: case 4: case 5: case 6:
        return accent[number - 1];
    case kSchemeBg1: case kSchemeLt1:
        return lt1;
    case kSchemeBg2: case kSchemeLt2:
        return lt2;
    case kSchemeFolHlink:
        return folHlink;
    case kSchemeHlink:
        return hlink;
    case kSchemeTx1: case kSchemeDk1:
        return dk1;
    case kSchemeTx2: case kSchemeDk2:
        return dk2;
    default:
        return kUnknownSchemeColor;
    }
}

// Restarts the part's one tokenizer at the saved list, so it must not be called in the middle of
// another read of this theme. idx counts from 1; with 0, no list, or an index past the last line,
// shape stays as it was and the result is still kQelOk.
QelError DXmlThemePart::ReadLineStyle(uint32_t idx, ShapeProperties* shape) {
    if (idx == 0 || lineStyleListPosition == kPositionUnset)
        return kQelOk;
    if (QelError e = StartTokenizerAt(lineStyleListPosition))
        return e;
    XmlToken t{};
    // The first element from the saved position is the list's own tag; whatever precedes it, such
    // as white space, is passed over.
    do {
        if (QelError e = Next(&t))
            return e;
    } while (!XmlIsElement(t) && t.kind != kXmlTokenEndTag);
    if (t.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = t.depth;
    uint32_t count = 0;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        // count goes up only for a:ln, and lines before the wanted one are skipped whole, so
        // nothing nested in them is counted: idx 3 passes two lines and reads the third.
        if (XmlTokenNamed(t, "a:ln") && ++count == idx)
            return ReadLine(t, shape);
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
}

// The caller learns from kind what was found; 0 covers idx 0, no list, an index past the end and a
// fill of some other type. The two colours are not cleared here, and only a solid or gradient fill
// can have written them.
QelError DXmlThemePart::ReadBackgroundStyle(uint32_t idx, ShapeProperties* shape, ColorSpec* first,
                                            ColorSpec* second, uint32_t* kind) {
    if (!shape || !first || !second || !kind)
        return ssdmErrNULLPointer;
    *kind = 0;
    if (idx == 0 || bgFillStyleListPosition == kPositionUnset)
        return kQelOk;
    if (QelError e = StartTokenizerAt(bgFillStyleListPosition))
        return e;
    XmlToken t{};
    do {
        if (QelError e = Next(&t))
            return e;
    } while (!XmlIsElement(t) && t.kind != kXmlTokenEndTag);
    if (t.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = t.depth;
    uint32_t count = 0;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        // Unlike in ReadLineStyle, a child counts whatever its name: in a list of a:noFill and
        // a:solidFill, idx 2 gives the solid fill, while idx 1 stops at the first and leaves kind
        // at 0.
        if (++count == idx) {
            if (XmlTokenNamed(t, "a:solidFill")) {
                *kind = 0x100;
                return ReadSolidFill(t, shape, first);
            }
            if (XmlTokenNamed(t, "a:gradFill")) {
                *kind = 0x10;
                return ReadGradientFill(t, shape, first, second);
            }
            // Pictures and patterns of a theme draw as the kind alone: their parts belong to the theme.
            if (XmlTokenNamed(t, "a:blipFill"))
                *kind = 0x1;
            else if (XmlTokenNamed(t, "a:pattFill"))
                *kind = 0x80;
            return kQelOk;
        }
        if (t.kind == kXmlTokenStartTag)
            if (QelError e = SkipElement())
                return e;
    }
}

// ---- DXmlViewPropsPart ----

QelError DXmlViewPropsPart::Open(const PartLoadRequest& request, DXmlRelationshipPart* relationships,
                                 IXmlSlideListSource* source, FontTable* fontTable, StringList* names) {
    // Both pointers are kept as given and not checked here. A null one is reported only when a
    // slide entry is to be removed, and then only if an outline list was found.
    relationshipPart = relationships;
    slides = source;
    if (QelError e = DXmlCommonPart::LoadPart(request, fontTable, names))
        return e;
    return Parse();
}

QelError DXmlViewPropsPart::Parse() {
    // Stays unset until p:viewPr has been read to its end; the early returns below rely on that.
    outlineSlideListPosition = kPositionUnset;
    if (StartTokenizerAt(0) != kQelOk)
        return kQelOk;
    // A part that cannot be read, or is cut off before the list is closed, has no outline list: the view
    // settings are no reason to refuse the presentation, and a damaged list is not one to edit.
    XmlToken t{};
    for (;;) {
        if (Next(&t) != kQelOk)
            return kQelOk;
        if (t.kind == kXmlTokenStartTag && XmlTokenNamed(t, "p:viewPr"))
            break;
    }
    const int32_t depth = t.depth;
    uint32_t found = kPositionUnset;
    for (;;) {
        if (Next(&t) != kQelOk)
            return kQelOk;
        if (XmlEndsAt(t, depth))
            break;
        if (t.kind != kXmlTokenStartTag)
            continue;
        if (!XmlTokenNamed(t, "p:outlineViewPr")) {
            if (SkipElement() != kQelOk)
                return kQelOk;
            continue;
        }
        const int32_t outlineDepth = t.depth;
        for (;;) {
            if (Next(&t) != kQelOk)
                return kQelOk;
            if (XmlEndsAt(t, outlineDepth))
                break;
            // Nothing inside p:outlineViewPr is skipped, so the list is found at whatever depth it
            // stands. The first one wins, and an empty one is not noted, having no entries to
            // remove.
            if (t.kind == kXmlTokenStartTag && XmlTokenNamed(t, "p:sldLst") && found == kPositionUnset)
                found = PartPosition(t);
        }
    }
    // found is kept local up to here, so a part that breaks off after its list leaves no position
    // behind for an edit to use.
    outlineSlideListPosition = found;
    return kQelOk;
}

// The slide list is asked by index, so this has to be called while slideIndex still names the
// slide in that list.
QelError DXmlViewPropsPart::OnSlideDeleted(uint32_t slideIndex) {
    if (outlineSlideListPosition == kPositionUnset)
        return kQelOk;
    if (!slides)
        return generalErrNULLPointer;
    std::string partName;
    if (QelError e = slides->GetSlidePartName(slideIndex, &partName))
        return e;
    return RemoveSlideEntry(partName);
}

// Finds the entry by the part its r:id leads to, because the ids belong to this part's
// relationships and the caller knows only the slide's part name. At most one entry goes, the first
// that matches; finding none is no error.
QelError DXmlViewPropsPart::RemoveSlideEntry(const std::string& slidePartName) {
    if (outlineSlideListPosition == kPositionUnset)
        return kQelOk;
    if (!relationshipPart)
        return generalErrNULLPointer;
    if (QelError e = StartTokenizerAt(outlineSlideListPosition))
        return e;
    XmlToken t{};
    do {
        if (QelError e = Next(&t))
            return e;
    } while (!XmlIsElement(t) && t.kind != kXmlTokenEndTag);
    // Nothing is edited unless the saved position still leads to the start tag of p:sldLst.
    if (t.kind != kXmlTokenStartTag || !XmlTokenNamed(t, "p:sldLst"))
        return kQelOk;
    const int32_t depth = t.depth;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (t.kind == kXmlTokenStartTag) {
            if (QelError e = SkipElement())
                return e;
            continue;
        }
        if (t.kind != kXmlTokenEmptyElement || !XmlTokenNamed(t, "p:sld"))
            continue;
        const XmlAttribute* rid = XmlTokenAttribute(t, "r:id");
        if (!rid)
            continue;
        const std::string id = XmlAttributeText(rid->value, rid->valueLength);
        // A tag's range starts at its '<' (text before it is a token of its own).
        const uint32_t start = PartPosition(t), end = PartEndPosition(t);
        std::string target;
        bool hit = false;
        if (QelError e = relationshipPart->FindTargetById(id.c_str(), &target, true, &hit))
            return e;
        // An id without a relationship is passed over and the search goes on.
        if (!hit || target != slidePartName)
            continue;
        // DeleteWithRecord is told only a length, so the buffer must stand at the entry's start
        // before the call.
        if (QelError e = buffer->Seek(0, start))
            return e;
        if (QelError e = DeleteWithRecord(end - start))
            return e;
        // The loop must not go on after the deletion, as the tokenizer's positions describe the
        // bytes before it. An entry from 420 to 452 gives position 420, delta -32 and size 32; a
        // list that starts at 400 lies ahead of it and keeps its position.
        return OnShift(start, -int32_t(end - start), end - start);
    }
}

// Keeps the saved list position right when bytes are added or removed; without it RemoveSlideEntry
// would start reading at the wrong byte. Only a change before the list moves it: with the list at
// 500, taking 32 bytes out at 200 gives 468, while a change at 500 or later leaves 500.
QelError DXmlViewPropsPart::OnShift(uint32_t position, int32_t delta, uint32_t) {
    if (outlineSlideListPosition != kPositionUnset && outlineSlideListPosition > position)
        outlineSlideListPosition = uint32_t(int64_t(outlineSlideListPosition) + delta);
    return kQelOk;
}

}  // namespace vistrel
