// Text edits of a slide part written straight into its XML: characters go into the a:t of a run, breaks
// split runs and paragraphs, deletions remove characters, runs and whole paragraphs and join paragraphs,
// and level changes rewrite a paragraph's a:pPr. Every byte goes through the part's recorded operations so
// that undo and redo restore it, and every stored position behind a change moves with it.
#include "slides/pptx/DXmlSlidePart.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace vistrel {

// The elements of one paragraph of a text body, as the edits need them (part positions).
struct SlideEditRun {
    uint32_t kind = 0; // kEditRunText (a:r with text) or kEditRunBreak (a:br)
    uint32_t start = 0;
    uint32_t end = 0; // behind the element
    uint32_t properties = kSlidePartUnset;
    uint32_t propertiesEnd = kSlidePartUnset;
    uint32_t textStart = 0; // the content of the a:t
    uint32_t textEnd = 0;
};

struct SlideEditParagraph {
    uint32_t start = 0;
    uint32_t startTagEnd = 0;
    uint32_t endTag = 0; // where "</a:p>" begins
    uint32_t end = 0;
    bool emptyElement = false;
    uint32_t properties = kSlidePartUnset;
    uint32_t propertiesEnd = kSlidePartUnset;
    bool propertiesEmpty = false;
    uint32_t endProperties = kSlidePartUnset;
    uint32_t endPropertiesEnd = kSlidePartUnset;
    std::vector<SlideEditRun> runs;
    uint32_t paragraphCount = 0; // paragraphs of the text body
};

namespace {

constexpr uint32_t kEditRunText = 1;
constexpr uint32_t kEditRunBreak = 2;

bool EditIsHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool EditIsLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Whether a position of the index's text lies between the two halves of a surrogate pair.
bool EditSplitsPair(const SlideShape* shape, uint32_t position) {
    return position > 0 && position < shape->textLength && EditIsHighSurrogate(shape->text[position - 1]) &&
           EditIsLowSurrogate(shape->text[position]);
}

// The units one character of raw a:t text stands for, and its bytes.
void EditCharacterAt(const char* text, uint32_t length, uint32_t at, uint32_t* bytes, uint32_t* units) {
    const auto b = uint8_t(text[at]);
    if (b == '&') {
        uint16_t decoded[2];
        uint32_t count = 0;
        *bytes = std::max<uint32_t>(1, XmlDecodeEntity(text + at, length - at, decoded, &count));
        *units = std::max<uint32_t>(1, count);
        return;
    }
    uint32_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4
                           : (b & 0xFC) == 0xF8 ? 5 : 1;
    *bytes = std::min(need, length - at);
    *units = 1;
    // A 4-byte sequence is a pair only when it holds a character above U+FFFF; the index reads any other
    // one as the one unit U+FFFD.
    if (need == 4 && *bytes == 4) {
        const auto* s = reinterpret_cast<const uint8_t*>(text + at);
        const uint32_t c = (uint32_t(s[0] & 0x07) << 18) | (uint32_t(s[1] & 0x3F) << 12) |
                           (uint32_t(s[2] & 0x3F) << 6) | uint32_t(s[3] & 0x3F);
        const bool whole = (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 && (s[3] & 0xC0) == 0x80;
        if (whole && b <= 0xF4 && c >= 0x10000 && c <= 0x10FFFF)
            *units = 2;
    }
}

// A copy of the attribute value as it can stand between double quotes.
void EditAppendAttribute(std::string* out, const char* name, uint32_t nameLength, const char* value,
                         uint32_t valueLength) {
    out->push_back(' ');
    out->append(name, nameLength);
    out->append("=\"");
    for (uint32_t i = 0; i < valueLength; ++i) {
        if (value[i] == '"')
            out->append("&quot;");
        else
            out->push_back(value[i]);
    }
    out->push_back('"');
}

void EditAppendNumber(std::string* out, const char* name, int64_t value) {
    const std::string text = std::to_string(value);
    EditAppendAttribute(out, name, uint32_t(strlen(name)), text.data(), uint32_t(text.size()));
}

bool EditNameIs(const XmlAttribute& a, const char* name) {
    return a.nameLength == strlen(name) && memcmp(a.name, name, a.nameLength) == 0;
}

// Whether the index's runs of the paragraph are the elements found in its XML: a paragraph with no run
// elements has the one run of its mark. An index built, the paragraph in it.
bool EditRunsMatch(const SlideShape* shape, uint32_t paragraph, size_t elements) {
    if (shape->textLength == kSlideShapeUnset || paragraph >= shape->paragraphs.size())
        return true; // nothing to compare with
    const uint32_t start = shape->paragraphs[paragraph].start;
    const uint32_t end =
        paragraph + 1 < shape->paragraphs.size() ? shape->paragraphs[paragraph + 1].start : shape->textLength;
    size_t runs = 0;
    for (const SlideTextIndexEntry& run : shape->runs)
        runs += run.start >= start && run.start < end;
    return elements ? runs == elements : runs <= 1;
}

} // namespace

QelError EscapeTextForXml(const uint16_t* characters, uint32_t count, std::string* out) {
    if (!out || (count && !characters))
        return ssdmErrNULLPointer;
    try {
        out->clear();
        out->reserve(count);
        char bytes[8];
        for (uint32_t i = 0; i < count;) {
            if (characters[i] == '\t') {
                out->push_back('\t');
                ++i;
                continue;
            }
            uint32_t written = 0;
            const uint32_t taken = XmlEscapeCharacter(characters + i, count - i, bytes, &written, false);
            out->append(bytes, written);
            i += taken ? taken : 1;
        }
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

QelError FindCharOffsetInText(const char* text, uint32_t length, uint32_t offset, uint32_t* position,
                              uint32_t* reached) {
    uint32_t at = 0;
    uint32_t units = 0;
    while (units < offset) {
        if (at >= length)
            return ssdmErrXmlOffsetBeyondText;
        uint32_t bytes = 0, n = 0;
        EditCharacterAt(text, length, at, &bytes, &n);
        // A boundary between the two halves of a pair cannot be cut in the bytes: it goes before the pair.
        if (units + n > offset)
            break;
        units += n;
        at += bytes;
    }
    if (position)
        *position = at;
    if (reached)
        *reached = units;
    return kQelOk;
}

// ---- Recorded byte operations ----

QelError DXmlSlidePart::InsertXml(SlideShape* shape, uint32_t position, const void* bytes, uint32_t length) {
    if (!length)
        return kQelOk;
    if (QelError e = buffer->Seek(0, position))
        return e;
    if (QelError e = InsertWithRecord(bytes, length))
        return e;
    if (position >= timingPosition)
        timingDirty = 1;
    ShiftPositions(shape, position, int32_t(length));
    return kQelOk;
}

QelError DXmlSlidePart::DeleteXml(SlideShape* shape, uint32_t from, uint32_t to) {
    if (to <= from)
        return kQelOk;
    if (QelError e = buffer->Seek(0, from))
        return e;
    if (QelError e = DeleteWithRecord(to - from))
        return e;
    if (from >= timingPosition)
        timingDirty = 1;
    ShiftPositions(shape, from, int32_t(from) - int32_t(to));
    return kQelOk;
}

uint32_t DXmlSlidePart::LargestShapeId() const {
    uint32_t largest = 0;
    for (const auto& s : shapes)
        largest = std::max(largest, s->id);
    return largest;
}

QelError DXmlSlidePart::AddShapeFirst(const std::string& xml) {
    if (xml.empty())
        return ssdmErrNULLPointer;
    // The root, its p:cSld and the tree in it; the shape goes where the tree's first shape begins, or at
    // its end tag.
    XmlToken t{};
    if (QelError e = StartTokenizerAt(0))
        return e;
    const char* root = GetRootName();
    int32_t depth = -1;
    uint32_t at = kSlidePartUnset;
    bool inData = false, inTree = false;
    for (;;) {
        if (QelError e = Next(&t))
            return e == ssdmErrInvalidXml ? ssdmErrXmlShapeNotFound : e;
        if (inTree && XmlEndsAt(t, depth)) {
            at = PartPosition(t);
            break;
        }
        if (!XmlIsElement(t))
            continue;
        if (inTree) {
            if (!XmlTokenNamed(t, "p:nvGrpSpPr") && !XmlTokenNamed(t, "p:grpSpPr")) {
                at = PartPosition(t);
                break;
            }
            if (QelError e = SkipElement())
                return e;
        } else if (XmlTokenNamed(t, "p:spTree") && inData) {
            // A tree written as one empty element has no place inside it.
            if (t.kind != kXmlTokenStartTag)
                return ssdmErrXmlShapeNotFound;
            inTree = true;
            depth = t.depth;
        } else if (XmlTokenNamed(t, "p:cSld")) {
            if (t.kind != kXmlTokenStartTag)
                return ssdmErrXmlShapeNotFound;
            inData = true;
        } else if (!XmlTokenNamed(t, root) && t.kind == kXmlTokenStartTag) {
            if (QelError e = SkipElement())
                return e;
        }
    }
    if (QelError e = InsertXml(nullptr, at, xml.data(), uint32_t(xml.size())))
        return e;
    shapesReread = true;
    return Parse();
}

QelError DXmlSlidePart::ReadPartBytes(uint32_t from, uint32_t to, std::string* out) {
    if (to < from)
        return ssdmErrInvalidXml;
    try {
        out->assign(to - from, '\0');
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (QelError e = buffer->Seek(0, from))
        return e;
    uint32_t count = to - from;
    if (QelError e = buffer->Read(out->data(), &count))
        return e;
    return count == to - from ? kQelOk : ssdmErrInvalidXml;
}

QelError DXmlSlidePart::ElementEndAt(const XmlToken& token, uint32_t* end) {
    if (token.kind == kXmlTokenEmptyElement) {
        *end = PartEndPosition(token);
        return kQelOk;
    }
    const int32_t depth = token.depth;
    XmlToken t{};
    do {
        if (QelError e = Next(&t))
            return e;
    } while (!XmlEndsAt(t, depth));
    *end = PartEndPosition(t);
    return kQelOk;
}

// ---- The elements of a paragraph ----

QelError DXmlSlidePart::ReadEditParagraph(SlideShape* shape, uint32_t paragraph, SlideEditParagraph* out) {
    if (!shape || !out)
        return ssdmErrNULLPointer;
    *out = SlideEditParagraph{};
    CatchUpShape(shape);
    if (shape->textBodyPosition == kSlideShapeUnset)
        return ssdmErrXmlParagraphOutOfRange;
    XmlToken t{};
    if (QelError e = StartAt(shape->textBodyPosition, &t))
        return e;
    if (!XmlTokenNamed(t, "p:txBody") && !XmlTokenNamed(t, "a:txBody"))
        return ssdmErrInvalidXml;
    if (t.kind != kXmlTokenStartTag)
        return ssdmErrXmlParagraphOutOfRange;
    const int32_t bodyDepth = t.depth;
    uint32_t index = 0;
    bool found = false;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, bodyDepth))
            break;
        if (!XmlIsElement(t))
            continue;
        if (!XmlTokenNamed(t, "a:p") || found || index != paragraph) {
            if (XmlTokenNamed(t, "a:p"))
                ++index;
            uint32_t end = 0;
            if (QelError e = ElementEndAt(t, &end))
                return e;
            continue;
        }
        found = true;
        ++index;
        out->start = PartPosition(t);
        out->startTagEnd = PartEndPosition(t);
        if (t.kind == kXmlTokenEmptyElement) {
            out->emptyElement = true;
            out->endTag = out->end = out->startTagEnd;
            continue;
        }
        const int32_t depth = t.depth;
        for (;;) {
            if (QelError e = Next(&t))
                return e;
            if (XmlEndsAt(t, depth)) {
                out->endTag = PartPosition(t);
                out->end = PartEndPosition(t);
                break;
            }
            if (!XmlIsElement(t))
                continue;
            const uint32_t at = PartPosition(t);
            if (XmlTokenNamed(t, "a:pPr")) {
                out->properties = at;
                out->propertiesEmpty = t.kind == kXmlTokenEmptyElement;
                if (QelError e = ElementEndAt(t, &out->propertiesEnd))
                    return e;
            } else if (XmlTokenNamed(t, "a:endParaRPr")) {
                out->endProperties = at;
                if (QelError e = ElementEndAt(t, &out->endPropertiesEnd))
                    return e;
            } else if ((XmlTokenNamed(t, "a:r") && t.kind == kXmlTokenStartTag) || XmlTokenNamed(t, "a:br")) {
                SlideEditRun run;
                run.kind = XmlTokenNamed(t, "a:br") ? kEditRunBreak : kEditRunText;
                run.start = at;
                bool hasText = false;
                bool haveText = false;
                if (t.kind == kXmlTokenEmptyElement) {
                    run.end = PartEndPosition(t);
                } else {
                    const int32_t runDepth = t.depth;
                    for (;;) {
                        if (QelError e = Next(&t))
                            return e;
                        if (XmlEndsAt(t, runDepth)) {
                            run.end = PartEndPosition(t);
                            break;
                        }
                        if (!XmlIsElement(t))
                            continue;
                        if (XmlTokenNamed(t, "a:rPr")) {
                            run.properties = PartPosition(t);
                            if (QelError e = ElementEndAt(t, &run.propertiesEnd))
                                return e;
                        } else if (run.kind == kEditRunText && XmlTokenNamed(t, "a:t") && !haveText) {
                            haveText = true;
                            run.textStart = run.textEnd = PartEndPosition(t);
                            if (t.kind == kXmlTokenStartTag) {
                                const int32_t textDepth = t.depth;
                                for (;;) {
                                    if (QelError e = Next(&t))
                                        return e;
                                    if (XmlEndsAt(t, textDepth)) {
                                        run.textEnd = PartPosition(t);
                                        break;
                                    }
                                    if (t.kind == kXmlTokenText && t.textLength)
                                        hasText = true;
                                }
                            }
                        } else {
                            uint32_t end = 0;
                            if (QelError e = ElementEndAt(t, &end))
                                return e;
                        }
                    }
                }
                // The index counts an a:r only when it gave characters, and every a:br.
                if (run.kind == kEditRunBreak || hasText) {
                    try {
                        out->runs.push_back(run);
                    } catch (const std::bad_alloc&) {
                        return ssdmErrMemoryError;
                    }
                }
            } else {
                uint32_t end = 0;
                if (QelError e = ElementEndAt(t, &end))
                    return e;
            }
        }
    }
    out->paragraphCount = index;
    return found ? kQelOk : ssdmErrXmlParagraphOutOfRange;
}

QelError DXmlSlidePart::OpenEmptyParagraph(SlideShape* shape, uint32_t paragraph, SlideEditParagraph* layout) {
    if (!layout->emptyElement)
        return kQelOk;
    static const char kOpened[] = "<a:p></a:p>";
    const uint32_t at = layout->start;
    if (QelError e = DeleteXml(shape, at, layout->end))
        return e;
    if (QelError e = InsertXml(shape, at, kOpened, sizeof kOpened - 1))
        return e;
    return ReadEditParagraph(shape, paragraph, layout);
}

QelError DXmlSlidePart::CopyRunProperties(uint32_t from, uint32_t to, const char* name, std::string* out) {
    out->clear();
    if (from == kSlidePartUnset)
        return kQelOk;
    if (QelError e = ReadPartBytes(from, to, out))
        return e;
    const std::string& bytes = *out;
    auto isName = [&](const char* candidate) {
        const size_t n = strlen(candidate);
        return bytes.size() > n + 1 && bytes.compare(1, n, candidate) == 0 &&
               (bytes[n + 1] == ' ' || bytes[n + 1] == '/' || bytes[n + 1] == '>' || bytes[n + 1] == '\t' ||
                bytes[n + 1] == '\r' || bytes[n + 1] == '\n');
    };
    const char* old = isName("a:rPr") ? "a:rPr" : isName("a:endParaRPr") ? "a:endParaRPr" : nullptr;
    if (!old) {
        out->clear();
        return ssdmErrXmlNotRunProperties;
    }
    if (strcmp(old, name) == 0)
        return kQelOk;
    try {
        std::string copy = "<";
        copy += name;
        const size_t nameEnd = 1 + strlen(old);
        const bool empty = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "/>") == 0;
        if (empty) {
            copy.append(bytes, nameEnd, std::string::npos);
        } else {
            const size_t closing = bytes.rfind("</");
            if (closing == std::string::npos || closing < nameEnd) {
                out->clear();
                return ssdmErrXmlNotRunProperties;
            }
            copy.append(bytes, nameEnd, closing - nameEnd);
            copy += "</";
            copy += name;
            copy += ">";
        }
        *out = std::move(copy);
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    return kQelOk;
}

QelError DXmlSlidePart::CopyParagraphProperties(uint32_t from, uint32_t to, std::string* out) {
    out->clear();
    if (from == kSlidePartUnset)
        return kQelOk;
    if (QelError e = ReadPartBytes(from, to, out))
        return e;
    if (out->size() < 7 || out->compare(0, 6, "<a:pPr") != 0 ||
        !((*out)[6] == ' ' || (*out)[6] == '/' || (*out)[6] == '>' || (*out)[6] == '\t' || (*out)[6] == '\r' ||
          (*out)[6] == '\n')) {
        out->clear();
        return ssdmErrXmlNotRunProperties;
    }
    return kQelOk;
}

QelError DXmlSlidePart::FindCharRangeInRun(const SlideEditRun& run, uint32_t first, uint32_t last, uint32_t* from,
                                           uint32_t* to) {
    std::string text;
    if (QelError e = ReadPartBytes(run.textStart, run.textEnd, &text))
        return e;
    uint32_t a = 0, b = 0;
    if (QelError e = FindCharOffsetInText(text.data(), uint32_t(text.size()), first, &a, nullptr))
        return e;
    if (QelError e = FindCharOffsetInText(text.data(), uint32_t(text.size()), last, &b, nullptr))
        return e;
    *from = run.textStart + a;
    *to = run.textStart + b;
    return kQelOk;
}

// ---- Inserting ----

QelError DXmlSlidePart::ReplaceText(SlideShape* shape, uint32_t start, uint32_t end, const uint16_t* characters,
                                    uint32_t count, bool* rebuilt, int32_t* delta) {
    if (!shape || (count && !characters))
        return ssdmErrNULLPointer;
    if (rebuilt)
        *rebuilt = false;
    if (QelError e = EnsureIndexed(shape))
        return e;
    if (end < start)
        std::swap(start, end);
    int32_t inserted = 0;
    if (count) {
        bool again = false;
        QelError e = InsertText(shape, start, end, characters, count, &again, &inserted);
        if (rebuilt && again)
            *rebuilt = true;
        if (delta)
            *delta += inserted;
        if (e)
            return e;
    }
    if (start != end) {
        // The old text goes after the new text was put in front of it, so the new text takes the
        // formatting found at the start.
        bool again = false;
        QelError e = DeleteTextRange(shape, uint32_t(int64_t(start) + inserted), uint32_t(int64_t(end) + inserted),
                                     &again, delta);
        if (rebuilt && again)
            *rebuilt = true;
        return e;
    }
    return kQelOk;
}

QelError DXmlSlidePart::InsertText(SlideShape* shape, uint32_t position, uint32_t replacedEnd,
                                   const uint16_t* characters, uint32_t count, bool* rebuilt, int32_t* delta) {
    if (!shape || (count && !characters))
        return ssdmErrNULLPointer;
    if (QelError e = EnsureIndexed(shape))
        return e;
    // A boundary between the halves of a pair goes before the pair.
    if (EditSplitsPair(shape, position))
        --position;
    uint32_t p = position;
    bool first = true;
    for (uint32_t i = 0; i < count;) {
        uint32_t pieceEnd = i;
        while (pieceEnd < count && characters[pieceEnd] != 13 && characters[pieceEnd] != 11)
            ++pieceEnd;
        // For the first piece of a replacement of a non-empty range, the run holding p takes the text;
        // otherwise typing at a run's end continues that run.
        const bool endInclusive = !(first && replacedEnd > position);
        first = false;
        SlideTextPosition at{};
        if (QelError e = SlideShapeFindPosition(shape, p, endInclusive, &at))
            return e;
        const uint32_t run = at.run - at.firstRun;
        const uint32_t offset = p - at.runStart;
        if (pieceEnd > i) {
            const uint32_t n = pieceEnd - i;
            int32_t added = 0;
            if (QelError e = InsertCharsInRun(shape, p, at.paragraph, run, offset, characters + i, n, &added))
                return e;
            if (delta)
                *delta += added;
            p += uint32_t(added);
            i = pieceEnd;
            if (shape->textLength == kSlideShapeUnset) {
                if (QelError e = EnsureIndexed(shape))
                    return e;
                if (rebuilt)
                    *rebuilt = true;
            }
            continue;
        }
        int32_t added = 0;
        if (QelError e = InsertBreak(shape, characters[i] == 13, p, at.paragraph, run, offset, &added))
            return e;
        if (delta)
            *delta += added;
        p += uint32_t(added);
        ++i;
        if (QelError e = EnsureIndexed(shape))
            return e;
        if (rebuilt)
            *rebuilt = true;
    }
    return kQelOk;
}

QelError DXmlSlidePart::InsertCharsInRun(SlideShape* shape, uint32_t position, uint32_t paragraph, uint32_t run,
                                         uint32_t offset, const uint16_t* characters, uint32_t count,
                                         int32_t* delta) {
    if (!shape || (count && !characters))
        return ssdmErrNULLPointer;
    if (!count)
        return kQelOk;
    std::string text;
    if (QelError e = EscapeTextForXml(characters, count, &text))
        return e;
    SlideEditParagraph layout;
    if (QelError e = ReadEditParagraph(shape, paragraph, &layout))
        return e;
    if (QelError e = OpenEmptyParagraph(shape, paragraph, &layout))
        return e;
    if (!EditRunsMatch(shape, paragraph, layout.runs.size()))
        return ssdmErrXmlOffsetBeyondText;
    uint32_t at = 0;
    bool newRun = false;
    bool atRunEnd = false;
    uint32_t reached = offset;
    std::string properties;
    if (run < layout.runs.size() && layout.runs[run].kind == kEditRunText) {
        const SlideEditRun& r = layout.runs[run];
        std::string raw;
        if (QelError e = ReadPartBytes(r.textStart, r.textEnd, &raw))
            return e;
        uint32_t byte = 0;
        if (QelError e = FindCharOffsetInText(raw.data(), uint32_t(raw.size()), offset, &byte, &reached))
            return e;
        at = r.textStart + byte;
        atRunEnd = byte == raw.size();
    } else if (run < layout.runs.size()) {
        const SlideEditRun& r = layout.runs[run];
        newRun = true;
        at = offset == 0 ? r.start : r.end;
        if (QelError e = CopyRunProperties(r.properties, r.propertiesEnd, "a:rPr", &properties))
            return e;
    } else if (layout.endProperties != kSlidePartUnset) {
        newRun = true;
        at = layout.endProperties;
        if (QelError e = CopyRunProperties(layout.endProperties, layout.endPropertiesEnd, "a:rPr", &properties))
            return e;
    } else {
        newRun = true;
        at = layout.endTag;
    }
    // The index takes the characters as they will read back (a lone surrogate as U+FFFD, a control "_").
    std::u16string units;
    try {
        if (DecodeXmlText(text.data(), uint32_t(text.size()), &units) == kDecodeTextMalformed)
            return ssdmErrInvalidXml;
        if (newRun)
            text = "<a:r>" + properties + "<a:t>" + text + "</a:t></a:r>";
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (QelError e = InsertXml(shape, at, text.data(), uint32_t(text.size())))
        return e;
    const uint32_t indexAt = position - (offset - reached);
    if (newRun || reached != offset || shape->textLength == kSlideShapeUnset) {
        SlideShapeClearTextIndex(shape);
    } else if (QelError e = SlideShapeInsertChars(shape, indexAt, reinterpret_cast<const uint16_t*>(units.data()),
                                                  int32_t(units.size()), atRunEnd)) {
        SlideShapeClearTextIndex(shape);
        return e;
    }
    if (delta)
        *delta += int32_t(units.size());
    return kQelOk;
}

QelError DXmlSlidePart::InsertBreak(SlideShape* shape, bool paragraphBreak, uint32_t, uint32_t paragraph,
                                    uint32_t run, uint32_t offset, int32_t* count) {
    if (!shape)
        return ssdmErrNULLPointer;
    SlideEditParagraph layout;
    if (QelError e = ReadEditParagraph(shape, paragraph, &layout))
        return e;
    if (QelError e = OpenEmptyParagraph(shape, paragraph, &layout))
        return e;
    if (!EditRunsMatch(shape, paragraph, layout.runs.size()))
        return ssdmErrXmlOffsetBeyondText;
    uint32_t at = 0;
    bool insideText = false;
    uint32_t propertiesFrom = kSlidePartUnset, propertiesTo = kSlidePartUnset;
    if (run < layout.runs.size()) {
        const SlideEditRun& r = layout.runs[run];
        propertiesFrom = r.properties;
        propertiesTo = r.propertiesEnd;
        if (r.kind == kEditRunText) {
            std::string raw;
            if (QelError e = ReadPartBytes(r.textStart, r.textEnd, &raw))
                return e;
            uint32_t byte = 0;
            if (QelError e = FindCharOffsetInText(raw.data(), uint32_t(raw.size()), offset, &byte, nullptr))
                return e;
            if (byte == 0)
                at = r.start;
            else if (byte == raw.size())
                at = r.end;
            else {
                at = r.textStart + byte;
                insideText = true;
            }
        } else {
            at = offset == 0 ? r.start : r.end;
        }
    } else {
        at = layout.endProperties != kSlidePartUnset ? layout.endProperties : layout.endTag;
        propertiesFrom = layout.endProperties;
        propertiesTo = layout.endPropertiesEnd;
    }
    std::string xml;
    std::string runProperties;
    if (QelError e = CopyRunProperties(propertiesFrom, propertiesTo, "a:rPr", &runProperties))
        return e;
    try {
        if (paragraphBreak) {
            std::string endProperties, paragraphProperties;
            if (QelError e = CopyRunProperties(propertiesFrom, propertiesTo, "a:endParaRPr", &endProperties))
                return e;
            if (QelError e = CopyParagraphProperties(layout.properties, layout.propertiesEnd, &paragraphProperties))
                return e;
            // The part of the paragraph in front of the break ends with the run's properties as its end
            // properties; the new paragraph repeats the paragraph's a:pPr, first in it as the schema wants.
            xml = endProperties + "</a:p><a:p>" + paragraphProperties;
            if (insideText) {
                xml = "</a:t></a:r>" + xml + "<a:r>" + runProperties + "<a:t>";
            } else {
                // At the paragraph's end the new paragraph keeps the paragraph's own end properties when it
                // has some; else it gets the run's, so that typing there keeps the formatting. Never two.
                const bool atEnd = layout.runs.empty() || at >= layout.runs.back().end;
                if (atEnd && layout.endProperties == kSlidePartUnset)
                    xml += endProperties;
            }
        } else {
            xml = "<a:br>" + runProperties + "</a:br>";
            if (insideText)
                xml = "</a:t></a:r>" + xml + "<a:r>" + runProperties + "<a:t>";
        }
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (QelError e = InsertXml(shape, at, xml.data(), uint32_t(xml.size())))
        return e;
    SlideShapeClearTextIndex(shape);
    if (paragraphBreak)
        if (QelError e = OnParagraphInserted(shape, paragraph))
            return e;
    if (count)
        *count += 1;
    return kQelOk;
}

// ---- Deleting ----

QelError DXmlSlidePart::JoinParagraphs(SlideShape* shape, uint32_t paragraph) {
    SlideEditParagraph layout, next;
    if (QelError e = ReadEditParagraph(shape, paragraph, &layout))
        return e;
    if (paragraph + 1 >= layout.paragraphCount)
        return kQelOk; // the last mark of the body stays
    if (QelError e = OpenEmptyParagraph(shape, paragraph, &layout))
        return e;
    if (QelError e = ReadEditParagraph(shape, paragraph + 1, &next))
        return e;
    if (next.emptyElement) {
        // Nothing moves in: the next paragraph just goes.
        if (QelError e = DeleteXml(shape, next.start, next.end))
            return e;
    } else {
        const uint32_t from = layout.endProperties != kSlidePartUnset ? layout.endProperties : layout.endTag;
        const uint32_t to = next.properties != kSlidePartUnset ? next.propertiesEnd : next.startTagEnd;
        if (QelError e = DeleteXml(shape, from, to))
            return e;
    }
    return OnParagraphDeleted(shape, paragraph + 1);
}

QelError DXmlSlidePart::DeleteTextRange(SlideShape* shape, uint32_t start, uint32_t end, bool* rebuilt,
                                        int32_t* delta) {
    if (!shape)
        return ssdmErrNULLPointer;
    if (QelError e = EnsureIndexed(shape))
        return e;
    if (end < start)
        std::swap(start, end);
    end = std::min(end, shape->textLength);
    if (start >= end)
        return kQelOk;
    // A deletion takes whole pairs: a start between the halves goes before the pair, an end after it.
    if (EditSplitsPair(shape, start))
        --start;
    if (EditSplitsPair(shape, end))
        ++end;
    const uint32_t oldLength = shape->textLength;
    // The old index stays the map of character positions; paragraphs are handled from the last to the
    // first, so the bytes and numbers of those still to come do not move.
    const std::vector<SlideTextIndexEntry> paragraphs = shape->paragraphs;
    const std::vector<SlideTextIndexEntry> runs = shape->runs;
    auto paragraphEnd = [&](size_t i) {
        return i + 1 < paragraphs.size() ? paragraphs[i + 1].start : oldLength;
    };
    size_t first = paragraphs.size(), last = 0;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (paragraphs[i].start < end && start < paragraphEnd(i)) {
            first = std::min(first, i);
            last = i;
        }
    }
    QelError result = kQelOk;
    if (first == paragraphs.size())
        result = ssdmErrSelectionOutOfRange;
    size_t remaining = paragraphs.size();
    for (size_t i = last + 1; i-- > first && !result;) {
        const uint32_t ps = std::max(start, paragraphs[i].start);
        const uint32_t pe = std::min(end, paragraphEnd(i));
        const uint32_t mark = paragraphEnd(i) - 1;
        const bool takesMark = pe > mark;
        SlideEditParagraph layout;
        if ((result = ReadEditParagraph(shape, uint32_t(i), &layout)))
            break;
        // A paragraph wholly in the range goes as one element, unless it is the body's last one left.
        if (ps == paragraphs[i].start && takesMark && remaining > 1) {
            if ((result = DeleteXml(shape, layout.start, layout.end)))
                break;
            --remaining;
            if ((result = OnParagraphDeleted(shape, uint32_t(i))))
                break;
            continue;
        }
        // The runs of the paragraph in the index, matched with its elements.
        std::vector<std::pair<uint32_t, uint32_t>> spans; // character range of each run, mark left out
        for (size_t r = 0; r < runs.size(); ++r) {
            if (runs[r].start < paragraphs[i].start || runs[r].start >= paragraphEnd(i))
                continue;
            const uint32_t runEnd = r + 1 < runs.size() ? runs[r + 1].start : oldLength;
            spans.emplace_back(runs[r].start, std::min(runEnd, mark));
        }
        const bool onlyMark = spans.size() == 1 && spans[0].first == mark;
        if (onlyMark)
            spans.clear();
        if (spans.size() != layout.runs.size()) {
            result = ssdmErrXmlOffsetBeyondText;
            break;
        }
        const uint32_t textEnd = std::min(pe, mark);
        for (size_t r = spans.size(); r-- > 0 && !result;) {
            const uint32_t a = std::max(ps, spans[r].first);
            const uint32_t b = std::min(textEnd, spans[r].second);
            if (a >= b)
                continue;
            const SlideEditRun& element = layout.runs[r];
            if (a == spans[r].first && b == spans[r].second) {
                result = DeleteXml(shape, element.start, element.end);
            } else if (element.kind == kEditRunText) {
                uint32_t from = 0, to = 0;
                if (!(result = FindCharRangeInRun(element, a - spans[r].first, b - spans[r].first, &from, &to)))
                    result = DeleteXml(shape, from, to);
            }
        }
        if (result)
            break;
        if (takesMark)
            result = JoinParagraphs(shape, uint32_t(i));
    }
    // Whatever happened, the index is read again from the bytes as they now are.
    SlideShapeClearTextIndex(shape);
    QelError again = EnsureIndexed(shape);
    if (rebuilt)
        *rebuilt = again == kQelOk;
    if (!again && delta)
        *delta += int32_t(int64_t(shape->textLength) - int64_t(oldLength));
    return result ? result : again;
}

// ---- Paragraph levels ----

QelError DXmlSlidePart::GetLevelParagraphProperties(SlideShape* shape, uint32_t paragraph, uint32_t first,
                                                    uint32_t last, uint32_t level, ParagraphProperties* record,
                                                    bool* made) {
    *made = false;
    ParagraphProperties own{};
    CharacterProperties characters{};
    if (QelError e = ReadParagraphProperties(shape, paragraph, &own, &characters))
        return e;
    if (!(ParagraphXmlAutoNumber(own) & kParaXmlNumbered))
        return kQelOk;
    auto numberedNeighbour = [&](uint32_t i, bool* found) -> QelError {
        ParagraphProperties p{};
        CharacterProperties c{};
        if (QelError e = ReadParagraphProperties(shape, i, &p, &c))
            return e;
        if (ParagraphXmlAutoNumber(p) & kParaXmlNumbered) {
            *record = p;
            *found = true;
        }
        return kQelOk;
    };
    bool found = false;
    // Backwards over deeper paragraphs to one at the new level; a shallower one ends the search.
    for (uint32_t i = first; i-- > 0;) {
        const uint32_t l = shape->paragraphs[i].level;
        if (l < level)
            break;
        if (l == level) {
            if (QelError e = numberedNeighbour(i, &found))
                return e;
            break;
        }
    }
    if (!found && last + 1 < shape->paragraphs.size() && shape->paragraphs[last + 1].level == level)
        if (QelError e = numberedNeighbour(last + 1, &found))
            return e;
    if (!found)
        DefaultLevelIndents(level, record);
    *made = true;
    return kQelOk;
}

QelError DXmlSlidePart::SetParagraphLevel(SlideShape* shape, uint32_t paragraph, uint32_t level,
                                          const ParagraphProperties* record) {
    SlideEditParagraph layout;
    if (QelError e = ReadEditParagraph(shape, paragraph, &layout))
        return e;
    std::string xml;
    if (layout.properties == kSlidePartUnset) {
        if (QelError e = OpenEmptyParagraph(shape, paragraph, &layout))
            return e;
        try {
            xml = "<a:pPr lvl=\"" + std::to_string(level) + "\" />";
        } catch (const std::bad_alloc&) {
            return ssdmErrMemoryError;
        }
        const uint32_t at = layout.startTagEnd;
        if (QelError e = InsertXml(shape, at, xml.data(), uint32_t(xml.size())))
            return e;
        if (paragraph < shape->paragraphs.size()) {
            shape->paragraphs[paragraph].position = at;
            shape->paragraphs[paragraph].level = level;
        }
        return kQelOk;
    }
    // The start tag is rewritten whole, however long: its attributes in their order, lvl, marL and indent
    // with their new values.
    XmlToken t{};
    if (QelError e = StartAt(layout.properties, &t))
        return e;
    if (!XmlTokenNamed(t, "a:pPr"))
        return ssdmErrXmlNotParagraphProperties;
    const uint32_t from = PartPosition(t);
    const uint32_t to = PartEndPosition(t);
    try {
        xml = "<a:pPr";
        bool levelWritten = false;
        for (uint32_t k = 0; k < t.attributeCount; ++k) {
            const XmlAttribute& a = t.attributes[k];
            if (EditNameIs(a, "lvl")) {
                EditAppendNumber(&xml, "lvl", level);
                levelWritten = true;
            } else if (record && EditNameIs(a, "marL")) {
                EditAppendNumber(&xml, "marL", ParagraphXmlMarginEmu(*record));
            } else if (record && EditNameIs(a, "indent")) {
                EditAppendNumber(&xml, "indent", ParagraphXmlIndentEmu(*record));
            } else {
                EditAppendAttribute(&xml, a.name, a.nameLength, a.value, a.valueLength);
            }
        }
        if (!levelWritten)
            EditAppendNumber(&xml, "lvl", level);
        xml += t.kind == kXmlTokenEmptyElement ? " />" : ">";
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (QelError e = DeleteXml(shape, from, to))
        return e;
    if (QelError e = InsertXml(shape, from, xml.data(), uint32_t(xml.size())))
        return e;
    if (paragraph < shape->paragraphs.size()) {
        shape->paragraphs[paragraph].position = from;
        shape->paragraphs[paragraph].level = level;
    }
    return kQelOk;
}

QelError DXmlSlidePart::RewriteAutoNumber(SlideShape* shape, uint32_t paragraph, const ParagraphProperties& record) {
    if (paragraph >= shape->paragraphs.size() || shape->paragraphs[paragraph].position == kSlideShapeUnset)
        return kQelOk;
    XmlToken t{};
    if (QelError e = StartAt(shape->paragraphs[paragraph].position, &t))
        return e;
    if (!XmlTokenNamed(t, "a:pPr"))
        return ssdmErrXmlNotParagraphProperties;
    if (t.kind != kXmlTokenStartTag)
        return kQelOk;
    const int32_t depth = t.depth;
    uint32_t from = kSlidePartUnset, to = 0;
    for (;;) {
        if (QelError e = Next(&t))
            return e;
        if (XmlEndsAt(t, depth))
            break;
        if (t.kind == kXmlTokenEmptyElement && XmlTokenNamed(t, "a:buAutoNum")) {
            from = PartPosition(t);
            to = PartEndPosition(t);
            break;
        }
    }
    if (from == kSlidePartUnset)
        return kQelOk;
    char scheme[64];
    if (QelError e = AutoNumberSchemeName(record, scheme, sizeof scheme))
        return e;
    std::string xml;
    try {
        xml = "<a:buAutoNum";
        EditAppendAttribute(&xml, "type", 4, scheme, uint32_t(strlen(scheme)));
        const uint32_t word = ParagraphXmlAutoNumber(const_cast<ParagraphProperties&>(record));
        if (word & kParaXmlStartGiven)
            EditAppendNumber(&xml, "startAt", word >> 16);
        xml += " />";
    } catch (const std::bad_alloc&) {
        return ssdmErrMemoryError;
    }
    if (QelError e = DeleteXml(shape, from, to))
        return e;
    return InsertXml(shape, from, xml.data(), uint32_t(xml.size()));
}

QelError DXmlSlidePart::ChangeParagraphLevels(SlideShape* shape, uint32_t start, uint32_t end, int32_t levelDelta) {
    if (!shape)
        return ssdmErrNULLPointer;
    if (QelError e = EnsureIndexed(shape))
        return e;
    if (end < start)
        std::swap(start, end);
    uint32_t first = 0, last = 0;
    if (QelError e = FindParagraphAt(shape, start, &first))
        return e;
    if (QelError e = FindParagraphAt(shape, end > start ? end - 1 : start, &last))
        return e;
    for (uint32_t i = first; i <= last && i < shape->paragraphs.size(); ++i) {
        const int64_t level = int64_t(shape->paragraphs[i].level) + levelDelta;
        if (level < 0 || level > 8)
            continue;
        ParagraphProperties record{};
        bool made = false;
        if (QelError e = GetLevelParagraphProperties(shape, i, first, last, uint32_t(level), &record, &made))
            return e;
        const bool hadProperties = shape->paragraphs[i].position != kSlideShapeUnset;
        if (QelError e = SetParagraphLevel(shape, i, uint32_t(level), made ? &record : nullptr))
            return e;
        if (made && hadProperties)
            if (QelError e = RewriteAutoNumber(shape, i, record))
                return e;
    }
    return kQelOk;
}

}  // namespace vistrel
