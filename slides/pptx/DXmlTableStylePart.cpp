// The table styles part.
#include "slides/pptx/DXmlTableStylePart.h"

#include "slides/pptx/PackageRelationships.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vistrel {

namespace {

// A name's position here is the index into TableStyle::parts: ReadTableStyle stores what it finds
// under a:neCell in parts[0] and under a:wholeTbl in parts[12]. The order therefore has to agree
// with the kTs constants, such as kTsWholeTbl, that other code indexes the same array with.
const char* const kPartElements[kTableStylePartCount] = {
    "a:neCell",   "a:seCell",  "a:nwCell",  "a:swCell",  "a:firstCol", "a:lastCol", "a:firstRow",
    "a:lastRow",  "a:band1H",  "a:band2H",  "a:band1V",  "a:band2V",   "a:wholeTbl",
};

// The value is the number of a scheme entry, not a colour; kColorScheme is what tells the two
// apart.
ColorSpec SchemeColour(uint32_t number) {
    ColorSpec c{};
    c.kind = kColorScheme;
    c.value = number;
    return c;
}

} // namespace

// Bold and italic count only when switched on. A part whose text style merely says "off" looks the
// same as one that says nothing, because ReadCellTextStyle records no difference between them.
bool TableStylePartHasProperties(const TableStylePart& part) {
    return part.bold || part.italic || ColorIsSet(part.fill) || ColorIsSet(part.textColour) || ColorIsSet(part.left) ||
           ColorIsSet(part.right) || ColorIsSet(part.top) || ColorIsSet(part.bottom);
}

// Whatever the style held before is discarded. Only the whole-table part gets values, a text
// colour and four outer sides; its fill and the twelve other parts stay as a fresh TableStyle has
// them.
void MakeBuiltInTableStyle(TableStyle* style) {
    *style = TableStyle{};
    style->styleId = kBuiltInTableStyleId;
    TableStylePart& whole = style->parts[kTsWholeTbl];
    whole.textColour = SchemeColour(kSchemeTx1);
    whole.left = whole.right = whole.top = whole.bottom = SchemeColour(kSchemeDk1);
}

// Gives null for an index past the last part, so a caller that counts too far has to test the
// result before using it as a string.
const char* TableStylePartElement(uint32_t index) { return index < kTableStylePartCount ? kPartElements[index] : nullptr; }

// Stores a copy, so the caller's style stays usable. FindStyle hands out pointers into this same
// list; do not hold one across a call that adds to it.
QelError DXmlTableStylePart::Append(const TableStyle& style) {
    try {
        styles.push_back(style);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

// The built-in style goes in before the base class loads anything, for two reasons: FindStyle
// falls back on the first entry, and ReadStyleList passes over a style whose id is already listed,
// so a file cannot replace the built-in one. The test for an empty list keeps a repeated load from
// adding it twice.
QelError DXmlTableStylePart::LoadPart(const PartLoadRequest& request, FontTable* fontTable, StringList* names) {
    if (styles.empty()) {
        TableStyle builtIn;
        MakeBuiltInTableStyle(&builtIn);
        if (QelError e = Append(builtIn))
            return e;
    }
    return DXmlCommonPart::LoadPart(request, fontTable, names);
}

// Works in two ways, depending on out. With out null it is a plain membership test, true only for
// an exact, case-sensitive match. With out set, an unknown or null id still gives true and the
// first style, so true does not prove that the id was found; false then means that the list is
// empty.
bool DXmlTableStylePart::FindStyle(const char* id, const TableStyle** out) const {
    if (id)
        for (const TableStyle& s : styles)
            if (s.styleId == id) {
                if (out)
                    *out = &s;
                return true;
            }
    if (out && !styles.empty()) {
        *out = &styles.front();
        return true;
    }
    return false;
}

// Adds the styles of the part to those already listed. The first style with a given id wins: if
// two elements both carry the id A, the second one finds A listed and is skipped whole.
QelError DXmlTableStylePart::ReadStyleList() {
    if (QelError e = StartTokenizerAt(0))
        return e;
    XmlToken t{};
    for (;;) {
        // The tokenizer is asked directly here, not through Next, so that running out of input
        // before the list's root appears can be reported as an unrecognised file.
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &t);
        if (r == kXmlResultEnd)
            return ssdmErrFileNotRecognized;
        if (r)
            return XmlReaderError(r);
        if (XmlTokenRefused(t))
            return ssdmErrInvalidXml;
        if (XmlTokenNamed(t, "a:tblStyleLst") && XmlIsElement(t))
            break;
    }
    // An empty root is a valid list without styles. It must return here, since no end tag will
    // follow to stop the loop below.
    if (t.kind == kXmlTokenEmptyElement)
        return kQelOk;
    const int32_t depth = t.depth;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (t.kind != kXmlTokenStartTag && t.kind != kXmlTokenEmptyElement)
            continue;
        // Foreign elements are passed over with all their content, so an a:tblStyle nested inside
        // one is not picked up. An empty element has no content to skip.
        if (!XmlTokenNamed(t, "a:tblStyle")) {
            if (t.kind == kXmlTokenStartTag)
                if (QelError e = SkipElement())
                    return e;
            continue;
        }
        TableStyle style{};
        // Stays false for a style without a styleId as well as for one whose id is already listed;
        // both are left out.
        bool marked = false;
        for (uint32_t i = 0; i < t.attributeCount; ++i) {
            const XmlAttribute& a = t.attributes[i];
            if (a.nameLength != 7 || memcmp(a.name, "styleId", 7) != 0)
                continue;
            // A longer id than a GUID's is kept whole: cut short, two ids could meet.
            std::string id(a.value, a.valueLength);
            // The null out matters: with a pointer, the fallback to the first style would make
            // every new id look like a duplicate.
            if (!FindStyle(id.c_str(), nullptr)) {
                style.styleId = std::move(id);
                marked = true;
            }
        }
        // Three cases end here. A new id on an empty element is listed with no formatting, an
        // unwanted style with content is skipped up to its end tag, and an unwanted empty one
        // needs nothing.
        if (!marked || t.kind == kXmlTokenEmptyElement) {
            if (marked) {
                if (QelError e = Append(style))
                    return e;
            } else if (t.kind == kXmlTokenStartTag) {
                if (QelError e = SkipElement())
                    return e;
            }
            continue;
        }
        // No token may be read between the style's start tag and this call, because ReadTableStyle
        // takes its depth from the tokenizer. It also appends the style itself, so nothing is
        // added here.
        if (QelError e = ReadTableStyle(&style))
            return e;
    }
}

// Reads one style up to its end tag and appends it. Errors are gathered in result instead of
// returned at once, so that every way out of the loop reaches the Append at the end.
QelError DXmlTableStylePart::ReadTableStyle(TableStyle* style) {
    // The style's own start tag was the last token: its depth is the tokenizer's.
    const int32_t depth = tokenizer.depth;
    XmlToken t{};
    QelError result = kQelOk;
    for (;;) {
        if ((result = Next(&t)))
            break;
        if (XmlEndsAt(t, depth))
            break;
        if (t.kind != kXmlTokenStartTag)
            continue;
        int32_t part = -1;
        for (uint32_t i = 0; i < kTableStylePartCount; ++i)
            if (XmlTokenNamed(t, kPartElements[i]))
                part = int32_t(i);
        if (part >= 0) {
            const int32_t partDepth = t.depth;
            for (;;) {
                if ((result = Next(&t)))
                    break;
                if (XmlEndsAt(t, partDepth))
                    break;
                // ReadCellStyle runs until an end tag, so it is called for a start tag only. The
                // text style is also read from an empty element, since bold and italic are
                // attributes of the tag itself.
                if (t.kind == kXmlTokenStartTag && XmlTokenNamed(t, "a:tcStyle"))
                    result = ReadCellStyle(&style->parts[part]);
                else if (XmlIsElement(t) && XmlTokenNamed(t, "a:tcTxStyle"))
                    result = ReadCellTextStyle(t, &style->parts[part]);
                else if (t.kind == kXmlTokenStartTag)
                    result = SkipElement();
                if (result)
                    break;
            }
        } else if (XmlTokenNamed(t, "a:tblBg")) {
            const int32_t bgDepth = t.depth;
            for (;;) {
                if ((result = Next(&t)))
                    break;
                if (XmlEndsAt(t, bgDepth))
                    break;
                if (t.kind != kXmlTokenStartTag)
                    continue;
                if (XmlTokenNamed(t, "a:fill") || XmlTokenNamed(t, "a:fillRef"))
                    result = ReadFillColour(t, &style->background);
                else
                    result = SkipElement();
                if (result)
                    break;
            }
        } else {
            result = SkipElement();
        }
        // The breaks in the inner loops leave only those loops; this test carries their error out
        // of the outer one.
        if (result)
            break;
    }
    // What was read stays, also after an error.
    if (QelError e = Append(*style))
        return e;
    // A read error is still reported although the style was kept, but a failed Append takes
    // precedence over it.
    return result;
}

// Needs a start tag, as it reads until the matching end. If no colour turns up, the target keeps
// its value; if several do, the last one read stands.
QelError DXmlTableStylePart::ReadFillColour(const XmlToken& element, ColorSpec* colour) {
    // a:fillRef holds the colour itself, a:fill holds it inside its a:solidFill.
    const int32_t depth = element.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (!XmlIsElement(t))
            continue;
        QelError e = kQelOk;
        if (IsColorChild(t))
            e = ReadColorChild(t, colour);
        else if (t.kind == kXmlTokenStartTag && XmlTokenNamed(t, "a:solidFill"))
            e = ReadColorElement(t, colour);
        else if (t.kind == kXmlTokenStartTag)
            e = SkipElement();
        if (e)
            return e;
    }
}

// With idx="2" the colour child is read into the target; with idx="0" it is skipped and the target
// stays as it was. Either way the element is consumed to its end, which leaves the caller's loop
// at the right depth.
QelError DXmlTableStylePart::ReadThemeReferenceColour(const XmlToken& element, ColorSpec* colour) {
    // idx 0 (or none) refers to no fill or line at all: the colour given with it is not used.
    const char* idx = XmlAttrValue(element, "idx");
    const bool used = idx && ReadDecimal(idx) != 0;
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
        QelError e = kQelOk;
        if (used && IsColorChild(t))
            e = ReadColorChild(t, colour);
        else if (t.kind == kXmlTokenStartTag)
            e = SkipElement();
        if (e)
            return e;
    }
}

// Everything is collected in locals and stored only after the end tag, so an error leaves the part
// untouched. On success all five colours are overwritten, including those the element did not
// mention, which become unset.
QelError DXmlTableStylePart::ReadCellStyle(TableStylePart* part) {
    ColorSpec fill{}, left{}, right{}, top{}, bottom{};
    const int32_t depth = tokenizer.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            break;
        if (t.kind != kXmlTokenStartTag)
            continue;
        if (XmlTokenNamed(t, "a:fill")) {
            const int32_t fillDepth = t.depth;
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                if (XmlEndsAt(t, fillDepth))
                    break;
                if (t.kind != kXmlTokenStartTag)
                    continue;
                QelError e = XmlTokenNamed(t, "a:solidFill") ? ReadColorElement(t, &fill) : SkipElement();
                if (e)
                    return e;
            }
        } else if (XmlTokenNamed(t, "a:tcBdr")) {
            const int32_t borderDepth = t.depth;
            for (;;) {
                if (QelError e = Next(&t))
                    return e;
                if (XmlEndsAt(t, borderDepth))
                    break;
                if (t.kind != kXmlTokenStartTag)
                    continue;
                // Other borders, such as a:insideH, match none of the four and are skipped with
                // their content.
                ColorSpec* side = XmlTokenNamed(t, "a:left")     ? &left
                                  : XmlTokenNamed(t, "a:right")  ? &right
                                  : XmlTokenNamed(t, "a:top")    ? &top
                                  : XmlTokenNamed(t, "a:bottom") ? &bottom
                                                                 : nullptr;
                QelError e = side ? ReadBorder(side) : SkipElement();
                if (e)
                    return e;
            }
        } else if (XmlTokenNamed(t, "a:fillRef")) {
            // A reference to the theme's fill list in a colour (how the built-in styles fill their header
            // rows): the cell takes that colour. Without it such a header stayed unfilled and its light text
            // was lost on the slide.
            if (QelError e = ReadThemeReferenceColour(t, &fill))
                return e;
        } else if (QelError e = SkipElement()) {
            return e;
        }
    }
    part->fill = fill;
    part->left = left;
    part->right = right;
    part->top = top;
    part->bottom = bottom;
    return kQelOk;
}

// Only the colour of the line is kept. A side whose a:ln has no a:solidFill leaves the target as
// it was, which for ReadCellStyle means unset.
QelError DXmlTableStylePart::ReadBorder(ColorSpec* colour) {
    // At the side's start tag: its a:ln, inside that the a:solidFill.
    const int32_t depth = tokenizer.depth;
    XmlToken t{};
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            return kQelOk;
        if (t.kind != kXmlTokenStartTag)
            continue;
        if (XmlTokenNamed(t, "a:lnRef")) {
            // A theme line in a colour: the border takes the colour (a style border has one width anyway).
            if (QelError e = ReadThemeReferenceColour(t, colour))
                return e;
            continue;
        }
        if (!XmlTokenNamed(t, "a:ln")) {
            if (QelError e = SkipElement())
                return e;
            continue;
        }
        const int32_t lineDepth = t.depth;
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, lineDepth))
                break;
            if (t.kind != kXmlTokenStartTag)
                continue;
            QelError e = XmlTokenNamed(t, "a:solidFill") ? ReadColorElement(t, colour) : SkipElement();
            if (e)
                return e;
        }
    }
}

QelError DXmlTableStylePart::ReadCellTextStyle(const XmlToken& element, TableStylePart* part) {
    bool bold = false, italic = false, hasColour = false;
    ColorSpec colour{};
    // Only the exact value "on" sets a flag, and nothing clears one again. It is applied to the
    // element and to its direct children, so a flag on any of them is enough.
    auto look = [&](const XmlToken& t) {
        for (uint32_t i = 0; i < t.attributeCount; ++i) {
            const XmlAttribute& a = t.attributes[i];
            const bool on = a.valueLength == 2 && memcmp(a.value, "on", 2) == 0;
            if (on && a.nameLength == 1 && a.name[0] == 'b')
                bold = true;
            if (on && a.nameLength == 1 && a.name[0] == 'i')
                italic = true;
        }
    };
    look(element);
    if (element.kind == kXmlTokenStartTag) {
        const int32_t depth = element.depth;
        XmlToken t{};
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth))
                break;
            if (!XmlIsElement(t))
                continue;
            look(t);
            // Only a direct a:schemeClr child gives the text colour; one inside another child,
            // such as a:fontRef, is skipped along with it.
            if (XmlTokenNamed(t, "a:schemeClr")) {
                if (QelError e = ReadColorChild(t, &colour))
                    return e;
                hasColour = true;
            } else if (t.kind == kXmlTokenStartTag) {
                if (QelError e = SkipElement())
                    return e;
            }
        }
    }
    // Reached only when the whole element was read. Bold and italic are always overwritten, while
    // the text colour keeps its earlier value if none was given.
    part->bold = bold;
    part->italic = italic;
    if (hasColour)
        part->textColour = colour;
    return kQelOk;
}

}  // namespace vistrel
