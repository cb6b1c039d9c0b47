// Paragraph formats applied to story text, and the property replacements the model uses when it
// joins, splits or pastes paragraphs. A w:pPr is read whole and rewritten in memory: the elements the
// format sets are changed where they stand, new ones go where the schema orders them, and children
// with content (run properties, section properties, revision records) are copied as they are.
#include "word/docx/DXmlDomainPart.h"

#include "foundation/xml/XmlTokenizer.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlPropertyReaders.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/docx/XmlTag.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DLvc.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace scribon {

namespace {

// The schema's order of the children of w:pPr. Unknown names keep their place.
int ParagraphPropertyRank(const std::string& name) {
    // The index in this table is the rank, so the order of the lines is itself the rule: w:spacing
    // ranks 21, w:jc 26 and w:rPr 33. A name put in the wrong line would make
    // RewriteParagraphProperties insert new elements in the wrong place.
    static const char* const kOrder[] = {"w:pStyle",
                                         "w:keepNext",
                                         "w:keepLines",
                                         "w:pageBreakBefore",
                                         "w:framePr",
                                         "w:widowControl",
                                         "w:numPr",
                                         "w:suppressLineNumbers",
                                         "w:pBdr",
                                         "w:shd",
                                         "w:tabs",
                                         "w:suppressAutoHyphens",
                                         "w:kinsoku",
                                         "w:wordWrap",
                                         "w:overflowPunct",
                                         "w:topLinePunct",
                                         "w:autoSpaceDE",
                                         "w:autoSpaceDN",
                                         "w:bidi",
                                         "w:adjustRightInd",
                                         "w:snapToGrid",
                                         "w:spacing",
                                         "w:ind",
                                         "w:contextualSpacing",
                                         "w:mirrorIndents",
                                         "w:suppressOverlap",
                                         "w:jc",
                                         "w:textDirection",
                                         "w:textAlignment",
                                         "w:textboxTightWrap",
                                         "w:outlineLvl",
                                         "w:divId",
                                         "w:cnfStyle",
                                         "w:rPr",
                                         "w:sectPr",
                                         "w:pPrChange"};
    for (size_t i = 0; i < sizeof kOrder / sizeof kOrder[0]; ++i)
        if (name == kOrder[i])
            return int(i);
    // This lies below each rank of the table, so an unknown child does not stop the search for an
    // insertion point and new elements are placed by the known names around it.
    return -1;
}

// The token's text goes by textLength, not by a terminator. Lengths are compared first, so "w:p"
// does not match "w:pPr" and memcmp stays inside both names.
bool NameIs(const XmlToken& token, const char* name) {
    const size_t n = std::strlen(name);
    return token.textLength == n && std::memcmp(token.text, name, n) == 0;
}

// A tokenizer over bytes already read from the part.
struct MemoryInput {
    // Borrowed: the string must outlive the tokenizer and stay unchanged while it reads. The
    // position stays at or below the size, because ReadMemory adds no more than what is left.
    const std::string* bytes;
    size_t at;
};

// The tokenizer's read callback, with a MemoryInput as context. At the end of the string it gives
// out 0 bytes and still returns 0 for success, which is how the end of input is told.
uint32_t ReadMemory(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesReadOut) {
    auto* input = static_cast<MemoryInput*>(context);
    const size_t left = input->bytes->size() - input->at;
    const size_t n = left < maxBytes ? left : maxBytes;
    std::memcpy(buffer, input->bytes->data() + input->at, n);
    input->at += n;
    *bytesReadOut = uint32_t(n);
    return 0;
}

// Start hands the tokenizer the address of this object's own input, hence no copying: a copy would
// go on reading through the first object. Start must come before Next. Token offsets count from
// the start of the string, so callers add the element's offset in the part before they edit.
class MemoryTokens {
public:
    explicit MemoryTokens(const std::string& bytes) : input{&bytes, 0} { XmlTokenizerInit(&tokenizer); }
    ~MemoryTokens() { XmlTokenizerFree(&tokenizer); }
    MemoryTokens(const MemoryTokens&) = delete;
    MemoryTokens& operator=(const MemoryTokens&) = delete;

    [[nodiscard]] QelError Start() {
        return XmlTokenizerStart(&tokenizer, ReadMemory, &input) ? wordErrMemoryError : kQelOk;
    }
    // A clean end of the bytes inside an element is a damaged element.
    [[nodiscard]] QelError Next(XmlToken* token) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, token);
        return r == kXmlResultEnd ? wordErrCorruptData : DocxXmlError(r);
    }
    [[nodiscard]] QelError SkipElement(uint32_t* end) {
        return DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, end));
    }
    // Public because WriteNumberingProperties reads on with it from the middle of an element; the
    // caller's loop then continues after that element.
    XmlTokenizer tokenizer;

private:
    MemoryInput input;
};

// An XmlTag freed on every path.
struct Tag {
    Tag() { XmlTagInit(&tag); }
    ~Tag() { XmlTagFree(&tag); }
    Tag(const Tag&) = delete;
    Tag& operator=(const Tag&) = delete;

    // Tells a missing attribute from one that is 0, which RewriteIndent needs to avoid writing a
    // left indent nobody set.
    bool Has(const char* name) const { return XmlTagGetAttribute(&tag, name) != nullptr; }
    // RewriteIndent does its sums with attributes that may be missing and counts on a missing one
    // adding nothing.
    int32_t Int(const char* name) const { return XmlTagGetIntAttribute(&tag, name); }
    // Takes 64 bits so that callers can add and subtract two 32-bit indents without overflow on
    // the way; the attribute itself is written as a 32-bit number.
    [[nodiscard]] QelError SetInt(const char* name, int64_t value) {
        return XmlTagSetIntAttribute(&tag, name, uint32_t(std::strlen(name)), int32_t(value));
    }
    [[nodiscard]] QelError Set(const char* name, const std::string& value) {
        return XmlTagSetAttribute(&tag, name, uint32_t(std::strlen(name)), value.data(),
                                  uint32_t(value.size()));
    }
    [[nodiscard]] QelError Remove(const char* name) {
        return XmlTagRemoveAttribute(&tag, name, uint32_t(std::strlen(name)));
    }
    // Writes the tag out as a token of the given kind. The bytes come from the C heap and are
    // freed here on failure too; out is left as it was when writing fails or gives no bytes.
    [[nodiscard]] QelError Text(uint32_t kind, std::string* out) const {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        const QelError e = XmlTagWrite(&tag, kind, &bytes, &length);
        if (e == kQelOk && bytes)
            out->assign(reinterpret_cast<const char*>(bytes), length);
        std::free(bytes);
        return e;
    }
    XmlTag tag;
};

// Starts an element without attributes; the caller sets them and then writes it with Text.
[[nodiscard]] QelError NewEmptyTag(Tag* tag, const char* name) {
    return XmlTagSetName(&tag->tag, name, uint32_t(std::strlen(name)), kXmlTokenEmptyElement);
}

// One direct child of a w:pPr: the name decides its rank, the bytes are its complete XML, nested
// content included. Joined in order, the bytes of the children become the new content.
struct ParagraphChild {
    std::string name;
    std::string bytes;
};

// The bits of a paragraph format still to be written.
struct Pending {
    // Starts as the format's valid bits. Whoever handles a property drops its bit, so a bit still
    // set after the existing children were read means that no child took the property and a new
    // element has to carry it.
    uint32_t bits;
    bool Has(uint32_t property) const { return (bits & DParaFormat::PropertyBit(property)) != 0; }
    void Drop(uint32_t property) { bits &= ~DParaFormat::PropertyBit(property); }
};

// The format counts levels from 1 and w:ilvl from 0, so listLevel 3 is written as 2. A valid
// listLevel of 0 names no level and writes no w:ilvl.
bool ListLevelSet(const DParaFormat* format) {
    return format->IsValid(kParaPropListLevel) && format->listLevel > 0;
}

// Numbering id 0 means no list. This wins over a level set in the same format, as
// WriteNumberingProperties checks for removal first.
bool ListRemoved(const DParaFormat* format) {
    return format->IsValid(kParaPropListOverride) && format->listOverride == 0;
}

// A paragraph going into a list takes the list's indents.
bool GoesIntoList(const DParaFormat* format) {
    return ListLevelSet(format) && !ListRemoved(format);
}

// w:ind by the format's indents; the descriptor's left indent is where the first line starts, so a
// hanging paragraph's w:left is that plus the hanging amount.
QelError RewriteIndent(Tag* ind, const DParaFormat* format, Pending* pending, bool fresh) {
    // A new element has no old values to respect. With a left indent of 720 and a hanging amount
    // of 360, w:left is first 720, then 1080, and w:hanging 360. Zero first-line or hanging
    // amounts write nothing, so the element can end up without attributes and the caller leaves it
    // out.
    if (fresh) {
        if (pending->Has(kParaPropLeftIndent))
            if (QelError e = ind->SetInt("w:left", format->leftIndent))
                return e;
        if (pending->Has(kParaPropRightIndent))
            if (QelError e = ind->SetInt("w:right", format->rightIndent))
                return e;
        if (pending->Has(kParaPropFirstLineIndent) && format->firstLineIndent != 0)
            if (QelError e = ind->SetInt("w:firstLine", format->firstLineIndent))
                return e;
        if (pending->Has(kParaPropHangingIndent) && format->hangingIndent != 0) {
            if (QelError e = ind->SetInt("w:left", int64_t(ind->Int("w:left")) + format->hangingIndent))
                return e;
            // First-line and hanging indents exclude each other; a non-zero hanging amount
            // replaces the w:firstLine written just above.
            if (QelError e = ind->Remove("w:firstLine"))
                return e;
            if (QelError e = ind->SetInt("w:hanging", format->hangingIndent))
                return e;
        }
        return kQelOk;
    }
    // Taken before anything is changed. Without a left or hanging value here or in the format,
    // taking out a hanging amount must not write a w:left of 0, which would override the left
    // indent of the style.
    const bool hadLeft = ind->Has("w:left") || ind->Has("w:hanging");
    // The hanging amount already in the element is added, so that the first line starts at the
    // format's value: with w:hanging 360 and a new left indent of 1440, w:left becomes 1800.
    if (pending->Has(kParaPropLeftIndent))
        if (QelError e = ind->SetInt("w:left", int64_t(ind->Int("w:hanging")) + format->leftIndent))
            return e;
    if (pending->Has(kParaPropRightIndent))
        if (QelError e = ind->SetInt("w:right", format->rightIndent))
            return e;
    if (pending->Has(kParaPropFirstLineIndent)) {
        if (format->firstLineIndent != 0) {
            if (QelError e = ind->SetInt("w:firstLine", format->firstLineIndent))
                return e;
            // The old hanging amount has to come off w:left while w:hanging can still be read.
            // From w:left 1080 and w:hanging 360 the left edge goes back to 720, and the first
            // line is then indented from there.
            if (hadLeft || pending->Has(kParaPropLeftIndent))
                if (QelError e = ind->SetInt("w:left", int64_t(ind->Int("w:left")) - ind->Int("w:hanging")))
                    return e;
            if (QelError e = ind->Remove("w:hanging"))
                return e;
            // Otherwise a hanging amount in the same format would be applied below and take the
            // w:firstLine out again.
            pending->Drop(kParaPropHangingIndent);
        } else if (QelError e = ind->Remove("w:firstLine")) {
            return e;
        }
    }
    if (pending->Has(kParaPropHangingIndent)) {
        // Where the first line starts now. From w:left 1080 and w:hanging 360 this is 720; a new
        // hanging amount of 540 gives w:left 1260, and an amount of 0 gives back 720 without
        // w:hanging. It is read after the left indent was written, so a new left indent is already
        // in it.
        const int64_t base = int64_t(ind->Int("w:left")) - ind->Int("w:hanging");
        if (format->hangingIndent != 0) {
            if (QelError e = ind->SetInt("w:left", base + format->hangingIndent))
                return e;
            if (QelError e = ind->Remove("w:firstLine"))
                return e;
            if (QelError e = ind->SetInt("w:hanging", format->hangingIndent))
                return e;
        } else {
            if (hadLeft || pending->Has(kParaPropLeftIndent))
                if (QelError e = ind->SetInt("w:left", base))
                    return e;
            if (QelError e = ind->Remove("w:hanging"))
                return e;
        }
    }
    return kQelOk;
}

// Changes the attributes whose bits are pending and leaves the others, such as automatic spacing
// flags, as they stand. It does not drop the bits; the caller does that for an existing element.
QelError RewriteSpacing(Tag* spacing, const DParaFormat* format, const Pending& pending) {
    if (pending.Has(kParaPropSpaceBefore))
        if (QelError e = spacing->SetInt("w:before", format->spaceBefore))
            return e;
    if (pending.Has(kParaPropSpaceAfter))
        if (QelError e = spacing->SetInt("w:after", format->spaceAfter))
            return e;
    // The value and its rule are written together, because the rule decides the unit. A value of
    // 360 without a rule is one and a half lines. When both flags are set, exact wins.
    if (pending.Has(kParaPropLineSpacing)) {
        if (QelError e = spacing->SetInt("w:line", format->lineSpacing))
            return e;
        // Without either flag the value is in 240ths of a line: an old exact or at-least rule would
        // read it as twips.
        if (format->lineSpacingExact)
            return spacing->Set("w:lineRule", "exact");
        if (format->lineSpacingAtLeast)
            return spacing->Set("w:lineRule", "atLeast");
        return spacing->Remove("w:lineRule");
    }
    return kQelOk;
}

// One w:spacing holds all three properties, so a single pending one is enough to rewrite or create
// the element.
bool AnySpacing(const Pending& pending) {
    return pending.Has(kParaPropSpaceBefore) || pending.Has(kParaPropSpaceAfter) ||
           pending.Has(kParaPropLineSpacing);
}

// The four indents share one w:ind and depend on each other through w:left, so they are handled in
// one go by RewriteIndent.
bool AnyIndent(const Pending& pending) {
    return pending.Has(kParaPropLeftIndent) || pending.Has(kParaPropRightIndent) ||
           pending.Has(kParaPropFirstLineIndent) || pending.Has(kParaPropHangingIndent);
}

} // namespace

// Tells whether the paragraph would be in a list by its style alone. It reads the paragraph's
// properties, puts in the style the format is about to set, if any, and resolves the list with the
// paragraph's own numbering left out.
QelError DXmlDomainPart::StyleNumbersParagraph(uint32_t cp, const DParaFormat* format, bool* numberedOut) {
    *numberedOut = false;
    ParagraphProperties pap{}, valid{};
    if (QelError e = ReadParagraphProperties(cp, &pap, &valid, nullptr, nullptr))
        return e;
    if (format->IsValid(kParaPropStyle)) {
        pap.istd = int16_t(format->paragraphStyle);
        valid.istd = 1;
    }
    // Marks the paragraph's own list id and level as not set. Left valid, they would answer for
    // the style and the result would be true for a paragraph numbered directly.
    valid.ilfo = valid.ilvl = 0;
    int16_t numId = 0;
    uint8_t level = 0;
    if (QelError e = ResolveListMembership(&pap, &valid, &numId, &level))
        return e;
    *numberedOut = numId > 0;
    return kQelOk;
}

// Builds the whole w:numPr into out; an empty out means the paragraph should have none. With
// reading, the tokenizer must stand just behind the w:numPr start tag, and it is consumed up to
// and including the end tag. Without it, the element is made from the format alone. styleNumbered
// matters when the list is being removed.
QelError DXmlDomainPart::WriteNumberingProperties(const DParaFormat* format, XmlTokenizer* reading,
                                                  const std::string* source, bool styleNumbered,
                                                  std::string* out) {
    out->clear();
    const bool removing = ListRemoved(format);
    const bool levelSet = ListLevelSet(format);
    // Whether the old element had a w:ilvl and a w:numId. Those found are changed where they
    // stand; those missing are added after the loop, so neither is written twice.
    bool levelMet = false, idMet = false;
    std::string children;
    if (reading) {
        for (;;) {
            XmlToken token{};
            const uint32_t r = XmlTokenizerNextToken(reading, &token);
            if (r)
                return r == kXmlResultEnd ? wordErrCorruptData : DocxXmlError(r);
            // Children with content are skipped whole below, so the first end tag met here is the
            // w:numPr's own.
            if (token.kind == kXmlTokenEndTag)
                break;
            if (token.kind == kXmlTokenStartTag) {
                // A child with content (a revision record) is kept whole; a nested w:numPr is not.
                uint32_t end = 0;
                const uint32_t from = token.startOffset;
                const bool nested = NameIs(token, "w:numPr");
                if (QelError e = DocxXmlError(XmlTokenizerSkipElement(reading, nullptr, &end)))
                    return e;
                if (!nested && source) {
                    // The start offset is not taken to be the "<" itself: whatever stands before
                    // the first "<" is cut off.
                    std::string bytes = source->substr(from, end - from);
                    const size_t lt = bytes.find('<');
                    children += lt == std::string::npos ? bytes : bytes.substr(lt);
                }
                continue;
            }
            if (token.kind != kXmlTokenEmptyElement)
                continue;
            if (NameIs(token, "w:numPr"))
                continue;
            // The attributes are copied into a tag, so w:val can be replaced while other
            // attributes on the element survive. An empty element of another name passes through
            // unchanged in content.
            Tag tag;
            if (QelError e = XmlTagCopyToken(&tag.tag, &token))
                return e;
            if (NameIs(token, "w:ilvl")) {
                levelMet = true;
                // On removal the old level and id are left out, while other children stay. If
                // nothing else was there, children ends up empty and the w:numPr disappears.
                if (removing)
                    continue;
                if (levelSet)
                    if (QelError e = tag.SetInt("w:val", format->listLevel - 1))
                        return e;
            } else if (NameIs(token, "w:numId")) {
                idMet = true;
                if (removing)
                    continue;
                if (format->IsValid(kParaPropListOverride))
                    if (QelError e = tag.SetInt("w:val", format->listOverride))
                        return e;
            }
            std::string text;
            if (QelError e = tag.Text(kXmlTokenEmptyElement, &text))
                return e;
            children += text;
        }
    }
    if (removing && styleNumbered) {
        // Without a numPr of its own the paragraph would stay in its style's list.
        children = "<w:numId w:val=\"0\"/>";
    } else if (!removing) {
        // The level goes to the front because the schema wants w:ilvl before w:numId. A new
        // paragraph with listLevel 2 and listOverride 5 gets w:ilvl 1 followed by w:numId 5.
        if (levelSet && !levelMet)
            children.insert(0, "<w:ilvl w:val=\"" + std::to_string(format->listLevel - 1) + "\"/>");
        if (format->IsValid(kParaPropListOverride) && !idMet)
            children += "<w:numId w:val=\"" + std::to_string(format->listOverride) + "\"/>";
    }
    if (!children.empty())
        *out = "<w:numPr>" + children + "</w:numPr>";
    return kQelOk;
}

// Reads the w:pPr at offset into memory, builds a new list of its children and replaces the old
// content in one deletion and one insertion. offset is where the element stands or, when present
// is false, where it is to go. Positions found by the tokenizer count from the element, so offset
// is added before each edit.
QelError DXmlDomainPart::RewriteParagraphProperties(uint32_t cp, uint32_t offset, const DParaFormat* format,
                                                    bool present) {
    if (!format)
        return generalErrInvalidParameter;
    // An empty pair of tags, 15 bytes long, is put in first, so that the rest of the method has
    // one case to deal with.
    if (!present)
        if (QelError e = InsertXml(cp, offset, "<w:pPr></w:pPr>", 15))
            return e;
    uint32_t end = 0;
    if (QelError e = ElementEnd(offset, &end))
        return e;
    std::string element;
    if (QelError e = ReadPartBytes(offset, end - offset, &element))
        return e;
    MemoryTokens tokens(element);
    if (QelError e = tokens.Start())
        return e;
    XmlToken token{};
    if (QelError e = tokens.Next(&token))
        return e;
    if (!NameIs(token, "w:pPr"))
        return wordErrCorruptData;
    // An element without an end tag has no inside to insert into. The element starts at 0 in the
    // copied bytes, so its end offset is also its length. The method then calls itself once: the
    // next time the token is a start tag.
    if (token.kind == kXmlTokenEmptyElement) {
        // <w:pPr/> becomes a start and an end tag first.
        if (QelError e = DeleteXml(cp, offset, token.endOffset))
            return e;
        if (QelError e = InsertXml(cp, offset, "<w:pPr></w:pPr>", 15))
            return e;
        ClearCaches();
        return RewriteParagraphProperties(cp, offset, format, true);
    }
    // Start and end of the content inside the copied bytes. The tags of the w:pPr lie outside this
    // range and are not touched, so attributes on the start tag are kept.
    const uint32_t childrenStart = token.endOffset;
    uint32_t childrenEnd = childrenStart;
    Pending pending{format->validBits};
    bool styleNumbered = false;
    // Needed for removal alone: a paragraph numbered by its style needs an explicit numbering id
    // of 0, any other simply loses its w:numPr.
    if (ListRemoved(format))
        if (QelError e = StyleNumbersParagraph(cp, format, &styleNumbered))
            return e;
    std::vector<ParagraphChild> children;
    for (;;) {
        if (QelError e = tokens.Next(&token))
            return e;
        if (token.kind == kXmlTokenEndTag) {
            childrenEnd = token.startOffset;
            while (childrenEnd < element.size() && element[childrenEnd] != '<')
                ++childrenEnd;
            break;
        }
        // Anything between the children that is not an element, such as white space, is not
        // carried over into the new content.
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement)
            continue;
        ParagraphChild child{std::string(token.text, token.textLength), {}};
        uint32_t from = token.startOffset;
        while (from < element.size() && element[from] != '<')
            ++from;
        if (token.kind == kXmlTokenStartTag && child.name == "w:numPr") {
            const bool listPending = pending.Has(kParaPropListLevel) || pending.Has(kParaPropListOverride);
            // A format that says nothing about lists must leave the paragraph's numbering exactly
            // as it is, so the bytes are copied.
            if (!listPending) {
                uint32_t to = 0;
                if (QelError e = tokens.SkipElement(&to))
                    return e;
                child.bytes = element.substr(from, to - from);
            } else {
                if (QelError e = WriteNumberingProperties(format, &tokens.tokenizer, &element, styleNumbered, &child.bytes))
                    return e;
                // Both bits go even when the result is empty; otherwise the removed w:numPr would
                // be built a second time among the added elements.
                pending.Drop(kParaPropListLevel);
                pending.Drop(kParaPropListOverride);
                if (child.bytes.empty())
                    continue;
            }
            children.push_back(child);
            continue;
        }
        if (token.kind == kXmlTokenStartTag) {
            uint32_t to = 0;
            if (QelError e = tokens.SkipElement(&to))
                return e;
            child.bytes = element.substr(from, to - from);
            children.push_back(child);
            continue;
        }
        Tag tag;
        if (QelError e = XmlTagCopyToken(&tag.tag, &token))
            return e;
        bool changed = false, dropped = false;
        if (child.name == "w:jc" && pending.Has(kParaPropAlignment)) {
            // An alignment value without a name leaves the old w:jc in place. Its bit is dropped
            // all the same, so no second w:jc is added later.
            if (const char* name = XmlAlignmentName(format->alignment)) {
                if (QelError e = tag.Set("w:val", name))
                    return e;
                changed = true;
            }
            pending.Drop(kParaPropAlignment);
        } else if (child.name == "w:ind" && AnyIndent(pending)) {
            if (QelError e = RewriteIndent(&tag, format, &pending, false))
                return e;
            pending.Drop(kParaPropLeftIndent);
            pending.Drop(kParaPropRightIndent);
            pending.Drop(kParaPropFirstLineIndent);
            pending.Drop(kParaPropHangingIndent);
            changed = true;
            // An element left without attributes says nothing and is taken out: this happens when
            // w:firstLine was its one attribute and the format sets the first line to 0.
            dropped = tag.tag.attributeCount == 0;
        } else if (child.name == "w:spacing" && AnySpacing(pending)) {
            if (QelError e = RewriteSpacing(&tag, format, pending))
                return e;
            pending.Drop(kParaPropSpaceBefore);
            pending.Drop(kParaPropSpaceAfter);
            pending.Drop(kParaPropLineSpacing);
            changed = true;
        } else if (child.name == "w:pStyle" && pending.Has(kParaPropStyle)) {
            std::string id;
            // The format names the style by index, the XML by id. When the index has no id, the
            // paragraph keeps its old w:pStyle.
            if (styles && styles->StyleIdOfIndex(format->paragraphStyle, &id)) {
                if (QelError e = XmlTagSetAttributeText(&tag.tag, "w:val", 5, id.data(), uint32_t(id.size())))
                    return e;
                changed = true;
            }
            pending.Drop(kParaPropStyle);
        }
        // A w:ind on the paragraph wins over the indents of the list level, so it has to go for
        // the level's indents to show. This applies even if it was rewritten just above.
        if (child.name == "w:ind" && GoesIntoList(format))
            dropped = true;
        if (dropped)
            continue;
        if (changed) {
            if (QelError e = tag.Text(kXmlTokenEmptyElement, &child.bytes))
                return e;
        } else {
            // An untouched child is copied byte for byte rather than written again, so a format
            // that changes nothing gives the same content and the comparison at the end can see
            // that.
            uint32_t to = token.endOffset;
            child.bytes = element.substr(from, to - from);
        }
        children.push_back(child);
    }
    // What the format still sets becomes new elements, each where the schema orders it.
    std::vector<ParagraphChild> added;
    if (pending.Has(kParaPropListLevel) || pending.Has(kParaPropListOverride)) {
        ParagraphChild numbering{"w:numPr", {}};
        // With no old element to read, removing a list gives either the explicit id 0, for a
        // paragraph numbered by its style, or nothing at all.
        if (QelError e = WriteNumberingProperties(format, nullptr, nullptr, styleNumbered, &numbering.bytes))
            return e;
        if (!numbering.bytes.empty())
            added.push_back(numbering);
    }
    if (pending.Has(kParaPropAlignment))
        if (const char* name = XmlAlignmentName(format->alignment))
            added.push_back({"w:jc", std::string("<w:jc w:val=\"") + name + "\"/>"});
    if (AnyIndent(pending)) {
        Tag ind;
        if (QelError e = NewEmptyTag(&ind, "w:ind"))
            return e;
        if (QelError e = RewriteIndent(&ind, format, &pending, true))
            return e;
        if (ind.tag.attributeCount) {
            ParagraphChild child{"w:ind", {}};
            if (QelError e = ind.Text(kXmlTokenEmptyElement, &child.bytes))
                return e;
            added.push_back(child);
        }
    }
    if (AnySpacing(pending)) {
        Tag spacing;
        if (QelError e = NewEmptyTag(&spacing, "w:spacing"))
            return e;
        if (QelError e = RewriteSpacing(&spacing, format, pending))
            return e;
        ParagraphChild child{"w:spacing", {}};
        if (QelError e = spacing.Text(kXmlTokenEmptyElement, &child.bytes))
            return e;
        added.push_back(child);
    }
    if (pending.Has(kParaPropStyle)) {
        std::string id;
        if (styles && styles->StyleIdOfIndex(format->paragraphStyle, &id)) {
            Tag style;
            if (QelError e = NewEmptyTag(&style, "w:pStyle"))
                return e;
            if (QelError e = XmlTagSetAttributeText(&style.tag, "w:val", 5, id.data(), uint32_t(id.size())))
                return e;
            ParagraphChild child{"w:pStyle", {}};
            if (QelError e = style.Text(kXmlTokenEmptyElement, &child.bytes))
                return e;
            added.push_back(child);
        }
    }
    for (const ParagraphChild& add : added) {
        // Goes before the first child with a higher rank, else to the end. A new w:jc, rank 26,
        // among w:pStyle, w:spacing and w:rPr lands before w:rPr, rank 33. As each element is
        // placed by rank, the order in which they were collected above does not matter.
        const int rank = ParagraphPropertyRank(add.name);
        size_t at = children.size();
        for (size_t i = 0; i < children.size(); ++i)
            if (ParagraphPropertyRank(children[i].name) > rank) {
                at = i;
                break;
            }
        children.insert(children.begin() + long(at), add);
    }
    std::string rewritten;
    for (const ParagraphChild& child : children)
        rewritten += child.bytes;
    // Nothing to change: the content is not deleted and inserted again, so applying a format twice
    // makes no second edit.
    if (rewritten == element.substr(childrenStart, childrenEnd - childrenStart))
        return kQelOk;
    // The deletion starts where the insertion goes, so the offset still holds for the insertion
    // after it.
    if (childrenEnd > childrenStart)
        if (QelError e = DeleteXml(cp, offset + childrenStart, childrenEnd - childrenStart))
            return e;
    QelError e = rewritten.empty()
                     ? kQelOk
                     : InsertXml(cp, offset + childrenStart, rewritten.data(), uint32_t(rewritten.size()));
    // Also when the insertion failed, since by then the old content may be gone and cached
    // positions would be out of date.
    ClearCaches();
    return e;
}

// Formats each paragraph the range touches, whole. With paragraphs 0 to 10 and 10 to 25, the range
// 4 to 12 changes both. The end is tested after the work, so an empty range still formats the
// paragraph at start.
QelError DXmlDomainPart::ApplyParagraphFormat(uint32_t start, uint32_t end, const DParaFormat* format) {
    if (!format)
        return generalErrInvalidParameter;
    for (uint32_t cp = start;;) {
        uint32_t from = 0, to = 0;
        LvcElement data{};
        if (QelError e = LocateElement(cp, nullptr, &from, &to, nullptr, &data))
            return e;
        // The next round starts at this end; one that does not move forward would make the loop
        // run forever.
        if (to <= cp)
            return wordErrCorruptData;
        // The end of a table row is an element of the story too, but it takes no paragraph format
        // and is passed over.
        if (!(data.flags & kStoryElementRowEnd)) {
            if (QelError e = EnsureParagraphProperties(cp))
                return e;
            uint32_t offset = 0;
            bool present = false;
            if (QelError e = FindParagraphPropertiesOffset(cp, &offset, &present))
                return e;
            // An offset of 0 means there is no place for the properties, so the element is skipped
            // without an error.
            if (offset)
                if (QelError e = RewriteParagraphProperties(cp, offset, format, present))
                    return e;
        }
        if (to >= end)
            break;
        cp = to;
    }
    ClearCaches();
    return kQelOk;
}

QelError DXmlDomainPart::RemoveRunProperties(uint32_t cp) {
    // Removes one set of properties per round and looks again, so that several at the same
    // position all go. The search must be repeated after each removal because the offsets have
    // moved, and for that the caches are emptied before the error is even looked at.
    for (;;) {
        uint32_t offset = 0;
        bool present = false;
        if (QelError e = FindRunPropertiesOffset(cp, &offset, &present))
            return e;
        if (!present)
            return kQelOk;
        QelError e = RemovePropertiesAt(cp, offset);
        ClearCaches();
        if (e != kQelOk)
            return e;
    }
}

QelError DXmlDomainPart::RemoveParagraphProperties(uint32_t cp) {
    uint32_t offset = 0;
    bool present = false;
    if (QelError e = FindParagraphPropertiesOffset(cp, &offset, &present))
        return e;
    if (!present)
        return kQelOk;
    // The section properties stay: they end a section, which no property change should undo.
    uint32_t sectionOffset = 0, sectionLength = 0;
    if (QelError e = FindSectionProperties(cp, &sectionOffset, &sectionLength))
        return e;
    // Read before the removal, because the section's XML lies inside the w:pPr and goes with it.
    std::string section;
    if (sectionLength)
        if (QelError e = ReadPartBytes(sectionOffset, sectionLength, &section))
            return e;
    QelError e = RemovePropertiesAt(cp, offset);
    // The removed element started at offset, so the new w:pPr, holding just the section
    // properties, takes exactly its place.
    if (e == kQelOk && !section.empty()) {
        section = "<w:pPr>" + section + "</w:pPr>";
        e = InsertXml(cp, offset, section.data(), uint32_t(section.size()));
    }
    ClearCaches();
    return e;
}

// Puts the given XML in place of the run properties of each run in the range; a length of 0 just
// removes them. An empty range returns early, also because VisitRunProperties looks at the
// character before end.
QelError DXmlDomainPart::ReplaceRunProperties(uint32_t start, uint32_t end, const char* xml,
                                              uint32_t length) {
    if (start >= end)
        return kQelOk;
    QelError e = VisitRunProperties(start, end, [&](uint32_t cp, uint32_t offset, bool present) -> QelError {
        if (present)
            if (QelError e = RemovePropertiesAt(cp, offset))
                return e;
        if (length)
            if (QelError e = InsertXml(cp, offset, xml, length))
                return e;
        // Emptied after each run: the edit shifted the bytes behind it, and the visiting loop
        // looks up the next run's offset afresh.
        ClearCaches();
        return kQelOk;
    });
    ClearCaches();
    return e;
}

// Calls visit once for each run or single character in the range, with the place of its run
// properties and whether they exist. Runs are first split at both ends, so that a change to a
// run's properties does not reach characters outside the range. The range must not be empty.
QelError DXmlDomainPart::VisitRunProperties(
    uint32_t start, uint32_t end,
    const std::function<QelError(uint32_t cp, uint32_t offset, bool present)>& visit) {
    ElementInfo info{};
    if (QelError e = GetElementInfo(end - 1, &info))
        return e;
    // A split is needed when the last run goes on past the range. With a run from 0 to 20 and a
    // range from 5 to 12, the cuts at 12 and 5 leave a run from 5 to 12 for the visit.
    if (info.run.kind == kElementSpanRun && info.run.endCp > end)
        if (QelError e = SplitRun(end))
            return e;
    if (QelError e = SplitRun(start))
        return e;
    for (uint32_t cp = start; cp < end;) {
        if (QelError e = GetElementInfo(cp, &info))
            return e;
        // Worked out in character positions before the visit. The visit may move bytes, but
        // changed properties leave the positions alone, so next stays right.
        uint32_t next = cp + 1;
        // For this class of character the paragraph's properties must exist before its run
        // properties can be looked up, and it is visited on its own, one position at a time.
        if (info.characterClass == 3) {
            if (QelError e = EnsureParagraphProperties(cp))
                return e;
        } else if (info.run.kind == kElementSpanRun && info.run.endCp > cp) {
            next = info.run.endCp;
        }
        uint32_t offset = 0;
        bool present = false;
        if (QelError e = FindRunPropertiesOffset(cp, &offset, &present))
            return e;
        if (offset)
            if (QelError e = visit(cp, offset, present))
                return e;
        cp = next;
    }
    return kQelOk;
}

// Replaces the w:pPr of each paragraph the range touches with the given XML, but carries over the
// run properties of the paragraph mark and the section properties. Those are read first, then the
// old element goes, the new one comes in, and what was kept is put back inside it.
QelError DXmlDomainPart::ReplaceParagraphProperties(uint32_t start, uint32_t end, const char* xml,
                                                    uint32_t length) {
    for (uint32_t cp = start;;) {
        uint32_t from = 0, to = 0;
        LvcElement data{};
        if (QelError e = LocateElement(cp, nullptr, &from, &to, nullptr, &data))
            return e;
        if (to <= cp)
            return wordErrCorruptData;
        // The last character of the element, its paragraph mark; the lookups below go by this
        // position.
        const uint32_t mark = to - 1;
        if (!(data.flags & kStoryElementRowEnd)) {
            if (QelError e = EnsureParagraphProperties(mark))
                return e;
            // The mark's own run properties and the section the mark ends are kept.
            std::string markProperties, section;
            uint32_t offset = 0, sectionLength = 0;
            bool present = false;
            if (QelError e = FindRunPropertiesOffset(mark, &offset, &present))
                return e;
            if (present)
                if (QelError e = CopyPropertyXml(offset, false, &markProperties))
                    return e;
            if (QelError e = FindSectionProperties(mark, &offset, &sectionLength))
                return e;
            if (sectionLength)
                if (QelError e = ReadPartBytes(offset, sectionLength, &section))
                    return e;
            if (QelError e = FindParagraphPropertiesOffset(mark, &offset, &present))
                return e;
            if (present)
                if (QelError e = RemovePropertiesAt(mark, offset))
                    return e;
            ClearCaches();
            // The old element started at this offset, so the new XML goes to the same place. With
            // a length of 0 the paragraph is left without the properties it had.
            if (length)
                if (QelError e = InsertXml(mark, offset, xml, length))
                    return e;
            ClearCaches();
            if (!markProperties.empty() || !section.empty()) {
                // The given XML may be empty or lack a w:pPr, and the kept parts need one around
                // them.
                if (QelError e = EnsureParagraphProperties(mark))
                    return e;
                if (QelError e = FindRunPropertiesOffset(mark, &offset, &present))
                    return e;
                if (!offset)
                    return wordErrCorruptData;
                // Run properties brought in by the given XML are taken out first, so that the kept
                // ones do not stand beside a second set.
                if (present) {
                    if (QelError e = RemovePropertiesAt(mark, offset))
                        return e;
                    ClearCaches();
                }
                // Run properties come before section properties, as the schema orders them inside
                // a w:pPr.
                std::string tail = markProperties;
                // Section properties the given ones carried already are not doubled.
                uint32_t otherSection = 0, otherLength = 0;
                if (QelError e = FindSectionProperties(mark, &otherSection, &otherLength))
                    return e;
                if (!otherLength)
                    tail += section;
                if (!tail.empty())
                    if (QelError e = InsertXml(mark, offset, tail.data(), uint32_t(tail.size())))
                        return e;
                ClearCaches();
            }
        }
        if (to >= end)
            break;
        cp = to;
    }
    ClearCaches();
    return kQelOk;
}

// ---- Fields taken apart ----

QelError DXmlDomainPart::RemoveFieldMarkup(uint32_t begin, uint32_t separator, uint32_t end, bool* wrapper) {
    *wrapper = false;
    if (separator < begin || end <= separator)
        return wpdmErrSelectionRange;
    ElementInfo first{}, last{};
    if (QelError e = GetElementInfo(begin, &first))
        return e;
    if (first.run.kind == kElementSpanRun || first.foundLength == 0)
        return kQelOk; // a complex field: its marks are ordinary run content
    std::string tag;
    if (QelError e = ReadPartBytes(first.foundOffset, first.foundLength, &tag))
        return e;
    // The bytes found may have something before the tag, so the name is compared from the first
    // "<". Both names tested are 12 characters long with it.
    const size_t lt = tag.find('<');
    if (lt == std::string::npos ||
        (tag.compare(lt, 12, "<w:hyperlink") != 0 && tag.compare(lt, 12, "<w:fldSimple") != 0))
        return kQelOk;
    if (QelError e = GetElementInfo(end, &last))
        return e;
    uint32_t elementEnd = 0;
    if (QelError e = ElementEnd(first.foundOffset + uint32_t(lt), &elementEnd))
        return e;
    // The end character must stand for this element's own end tag, or the story and the XML would part.
    if (last.foundOffset + last.foundLength != elementEnd || last.foundOffset <= first.foundOffset)
        return wordErrCorruptData;
    // The end tag goes first because it lies further back. With the start tag at 1000 and the end
    // tag at 1500, removing the start tag first would shift the end tag and make its stored offset
    // wrong.
    if (QelError e = DeleteXml(end, last.foundOffset, last.foundLength))
        return e;
    if (QelError e = DeleteXml(begin, first.foundOffset, first.foundLength))
        return e;
    ClearCaches();
    *wrapper = true;
    return kQelOk;
}

// Takes characters out of the story's own bookkeeping, the ranges and the length, without touching
// the XML. The caches are emptied before as well as after, so that neither step works with, or
// leaves behind, positions from the old story.
QelError DXmlDomainPart::ForgetCharacters(uint32_t cp, uint32_t count) {
    if (!storyPlex || !storyMapper)
        return generalErrNotInitialized;
    if (count == 0)
        return kQelOk;
    ClearCaches();
    if (QelError e = storyPlex->OnTextDeleted(cp, cp + count))
        return e;
    storyMapper->AdjustStoryLength(-int32_t(count));
    ClearCaches();
    return kQelOk;
}

// Like ForgetCharacters, but for a range that may cover whole elements, whose byte-cache entries
// must go too. The range has to lie inside the story.
QelError DXmlDomainPart::ForgetRange(uint32_t a, uint32_t b) {
    if (!storyPlex || !storyMapper || !byteCache)
        return generalErrNotInitialized;
    if (a >= b)
        return kQelOk;
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    if (a < storyStart || b > storyEnd)
        return wpdmErrIndexOutOfRange;
    ClearCaches();
    // From the end, one element at a time, as a deletion of whole elements goes: each element's range
    // and byte-cache entry leave together, so index i stays the offset of range i.
    while (a < b) {
        uint32_t index = 0, start = 0, end = 0;
        if (QelError e = LocateElement(b - 1, &index, &start, &end, nullptr, nullptr))
            return e;
        // The first element may begin before the range, and then just its tail is forgotten. With
        // elements 0 to 8 and 8 to 12 and the range 5 to 12, the first round forgets 8 to 12 with
        // its entry, the second 5 to 8 and keeps the entry of the first element.
        const uint32_t from = start > a ? start : a;
        if (from == start && end == b)
            if (QelError e = byteCache->RemoveEntry(index))
                return e;
        if (QelError e = storyPlex->OnTextDeleted(from, b))
            return e;
        storyMapper->AdjustStoryLength(-int32_t(b - from));
        ClearCaches();
        // from lies below b, as the element holds b - 1 and a is less than b, so each round
        // shortens the range and the loop ends.
        b = from;
    }
    return kQelOk;
}

// ---- Vertical merges of table cells ----

namespace {

// Children of w:tcPr that the schema puts after w:vMerge.
bool AfterVerticalMerge(const XmlToken& token) {
    // These names mark the first place where a new w:vMerge may no longer come later. Names not
    // listed are passed by, so the new element ends up behind them.
    for (const char* name :
         {"w:tcBorders", "w:shd", "w:noWrap", "w:tcMar", "w:textDirection", "w:tcFitText", "w:vAlign",
          "w:hideMark", "w:headers", "w:cellIns", "w:cellDel", "w:cellMerge", "w:tcPrChange"})
        if (NameIs(token, name))
            return true;
    return false;
}

const char* MergeElement(uint16_t flags) {
    // Tested first, so a cell with both bits set starts a merge instead of continuing the one
    // above. With neither bit the text is empty, which WriteVerticalMerge takes as a request to
    // remove the element.
    if (flags & kCellVerticalRestart)
        return "<w:vMerge w:val=\"restart\"/>";
    if (flags & kCellVerticalMerge)
        return "<w:vMerge/>";
    return "";
}

} // namespace

// Brings the w:vMerge of each cell of the row at cp in line with the row's cell flags.
// FindCellElement gives the offset of the w:tcPr when hasProperties is set, else that of the cell
// itself, and the two cases are written separately.
QelError DXmlDomainPart::WriteVerticalMerge(uint32_t cp, const TableRowProperties* row) {
    if (!row)
        return generalErrInvalidParameter;
    // A negative count writes nothing, and no more than 64 cells are handled.
    const int32_t cells = row->itcMac < 0 ? 0 : row->itcMac > 64 ? 64 : row->itcMac;
    // The cells' properties stand before their paragraphs, whose CPs come before the row end's: the
    // element offsets are shifted from the story's start, by byte place.
    for (int32_t i = 0; i < cells; ++i) {
        uint32_t offset = 0;
        bool hasProperties = false, found = false;
        if (QelError e = FindCellElement(cp, uint32_t(i), &offset, &hasProperties, &found))
            return e;
        // The row's record may count more cells than the XML has; those are passed over.
        if (!found)
            continue;
        const std::string merge = MergeElement(row->cells[i].words[0]);
        uint32_t end = 0;
        if (QelError e = ElementEnd(offset, &end))
            return e;
        std::string element;
        if (QelError e = ReadPartBytes(offset, end - offset, &element))
            return e;
        MemoryTokens tokens(element);
        if (QelError e = tokens.Start())
            return e;
        XmlToken token{};
        if (QelError e = tokens.Next(&token))
            return e;
        if (!hasProperties) {
            // The cell's own start tag: a w:tcPr, empty or missing, is its first child.
            if (token.kind != kXmlTokenStartTag)
                continue;
            const uint32_t afterTag = token.endOffset;
            if (QelError e = tokens.Next(&token))
                return e;
            uint32_t from = token.startOffset;
            while (from < element.size() && element[from] != '<')
                ++from;
            if (token.kind == kXmlTokenEmptyElement && NameIs(token, "w:tcPr")) {
                // An empty w:tcPr already says that the cell is not merged, so it can stay as it
                // is.
                if (merge.empty())
                    continue;
                const std::string filled = "<w:tcPr>" + merge + "</w:tcPr>";
                if (QelError e = DeleteXml(kXmlFromStoryStart, offset + from, token.endOffset - from))
                    return e;
                if (QelError e =
                        InsertXml(kXmlFromStoryStart, offset + from, filled.data(), uint32_t(filled.size())))
                    return e;
            } else if (!merge.empty()) {
                const std::string fresh = "<w:tcPr>" + merge + "</w:tcPr>";
                if (QelError e = InsertXml(kXmlFromStoryStart, offset + afterTag, fresh.data(),
                                           uint32_t(fresh.size())))
                    return e;
            }
            ClearCaches();
            continue;
        }
        // Inside the w:tcPr: an old w:vMerge goes, the new one takes its place or the schema's.
        uint32_t place = 0, oldFrom = 0, oldLength = 0;
        for (;;) {
            if (QelError e = tokens.Next(&token))
                return e;
            if (token.kind == kXmlTokenEndTag) {
                // No old w:vMerge and no later element was met, so the new one goes last, just
                // before the end tag.
                if (!place) {
                    place = token.startOffset;
                    while (place < element.size() && element[place] != '<')
                        ++place;
                }
                break;
            }
            if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement)
                continue;
            uint32_t from = token.startOffset;
            while (from < element.size() && element[from] != '<')
                ++from;
            if (NameIs(token, "w:vMerge") && token.kind == kXmlTokenEmptyElement && !oldLength) {
                oldFrom = from;
                oldLength = token.endOffset - from;
                // Replaces a place found earlier: the new element goes where the old one stood,
                // and since the deletion starts there too, the place still holds afterwards.
                place = from;
            } else if (!place && AfterVerticalMerge(token)) {
                place = from;
            }
            // Nested content is skipped, so a name inside a child is not taken for a child of the
            // w:tcPr, and the next end tag met is the w:tcPr's own.
            if (token.kind == kXmlTokenStartTag)
                if (QelError e = tokens.SkipElement(nullptr))
                    return e;
        }
        // The cell already says what the flags ask for, so no edit is made. An empty merge text
        // does not match an old element, which is then deleted below with nothing put in its
        // place.
        if (oldLength && element.compare(oldFrom, oldLength, merge) == 0)
            continue;
        if (oldLength)
            if (QelError e = DeleteXml(kXmlFromStoryStart, offset + oldFrom, oldLength))
                return e;
        if (!merge.empty())
            if (QelError e =
                    InsertXml(kXmlFromStoryStart, offset + place, merge.data(), uint32_t(merge.size())))
                return e;
        ClearCaches();
    }
    ClearCaches();
    return kQelOk;
}

}  // namespace scribon
