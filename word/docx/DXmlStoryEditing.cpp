// Editing story parts: characters and paragraph marks typed into the XML, ranges deleted, paragraphs
// joined, and the run and paragraph properties these edits copy. Every byte goes in or out through the
// recorded byte edits, and the story plex, the byte cache and the story length follow each step, so
// a query after any edit reads the part as a fresh open would.
#include "word/docx/DXmlDomainPart.h"

#include "foundation/xml/XmlTokenizer.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DLvc.h"
#include "word/model/streams/DataStream.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace scribon {

namespace {

constexpr const char kPreserveAttribute[] = " xml:space=\"preserve\"";
constexpr const char kOpenText[] = "<w:t xml:space=\"preserve\">";
constexpr const char kCloseText[] = "</w:t>";

// Whether a start tag read from the part opens the named element.
bool StartTagNames(const std::string& tag, const char* name) {
    const size_t n = std::strlen(name);
    return tag.size() > n + 1 && tag[0] == '<' && tag.compare(1, n, name) == 0 &&
           (tag[n + 1] == '>' || tag[n + 1] == '/' || tag[n + 1] == ' ' || tag[n + 1] == '\t' ||
            tag[n + 1] == '\r' || tag[n + 1] == '\n');
}

bool TokenIs(const XmlToken& token, const char* name) {
    const size_t n = std::strlen(name);
    return token.textLength == n && std::memcmp(token.text, name, n) == 0;
}

// The end element's name of a start marker, or the start's of an end marker; null for other elements.
const char* MarkerPartner(const char* name, size_t length) {
    // The custom XML revision ranges: the deleted kind is also read under its longer spelling.
    static const char* const kPairs[][2] = {{"w:bookmarkStart", "w:bookmarkEnd"},
                                            {"w:commentRangeStart", "w:commentRangeEnd"},
                                            {"w:permStart", "w:permEnd"},
                                            {"w:moveFromRangeStart", "w:moveFromRangeEnd"},
                                            {"w:moveToRangeStart", "w:moveToRangeEnd"},
                                            {"w:customXmlInsRangeStart", "w:customXmlInsRangeEnd"},
                                            {"w:customXmlDelRangeStart", "w:customXmlDelRangeEnd"},
                                            {"w:customXmlDeleteRangeStart", "w:customXmlDeleteRangeEnd"},
                                            {"w:customXmlMoveFromRangeStart", "w:customXmlMoveFromRangeEnd"},
                                            {"w:customXmlMoveToRangeStart", "w:customXmlMoveToRangeEnd"}};
    for (const auto& pair : kPairs) {
        for (int side = 0; side < 2; ++side)
            if (std::strlen(pair[side]) == length && std::memcmp(pair[side], name, length) == 0)
                return pair[1 - side];
    }
    return nullptr;
}

const char* MarkerPartner(const std::string& name) {
    return MarkerPartner(name.data(), name.size());
}

// What may stand between two paragraphs that are joined: range markers (the join moves them into
// the first paragraph) and proofing marks.
bool JoinableGapElement(const XmlToken& token) {
    return token.kind == kXmlTokenEmptyElement &&
           (MarkerPartner(token.text, token.textLength) || TokenIs(token, "w:proofErr"));
}

bool IsWhitespaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Paths of one character: the elements from the w:p inwards and where the character's XML lies.
struct CharacterPath {
    XmlElementCollector collector{};
    CharacterPath() { collector.Clear(); }
    ~CharacterPath() { collector.Free(); }
    uint32_t Count() const { return collector.GetPathCount(); }
    const ElementSpan& At(uint32_t i) const { return collector.GetPathEntry(i); }
    uint32_t Begin() const { return collector.foundOffset; }
    uint32_t End() const { return collector.foundOffset + collector.foundLength; }
};

} // namespace

QelError DXmlDomainPart::ReadPartBytes(uint32_t offset, uint32_t length, std::string* out) {
    if (!dataStream || !out)
        return generalErrNotInitialized;
    out->assign(length, '\0');
    if (length == 0)
        return kQelOk;
    if (QelError e = dataStream->Seek(0, int32_t(offset)))
        return e;
    return dataStream->ReadBytes(out->data(), length);
}

QelError DXmlDomainPart::GetStoryBounds(uint32_t* start, uint32_t* end) const {
    if (!storyMapper)
        return generalErrNotInitialized;
    uint32_t s = 0;
    storyMapper->ToGlobalCp(0, &s);
    *start = s;
    *end = s + storyMapper->activeLength;
    return kQelOk;
}

QelError DXmlDomainPart::ElementEnd(uint32_t offset, uint32_t* end) {
    if (QelError e = StartTokenizerAt(offset))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    if (token.kind == kXmlTokenEmptyElement) {
        *end = offset + token.endOffset;
        return kQelOk;
    }
    if (token.kind != kXmlTokenStartTag)
        return wordErrCorruptData;
    uint32_t relative = 0;
    if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, &relative)))
        return e;
    *end = offset + relative;
    return kQelOk;
}

// ---- Properties ----

QelError DXmlDomainPart::FindRunPropertiesOffset(uint32_t cp, uint32_t* offset, bool* present) {
    *offset = 0;
    *present = false;
    ElementInfo info{};
    if (QelError e = GetElementInfo(cp, &info))
        return e;
    if (info.characterClass == 5)
        return kQelOk;
    if (info.characterClass == 3) {
        if (info.paragraph.startTagStart == info.paragraph.endTagStart)
            return kQelOk; // an empty w:p element
        if (QelError e = StartTokenizerAt(info.paragraph.startTagEnd))
            return e;
        XmlToken token{};
        if (QelError e = NextToken(&token))
            return e;
        const uint32_t base = info.paragraph.startTagEnd;
        if (token.kind == kXmlTokenEmptyElement && TokenIs(token, "w:pPr"))
            return kQelOk; // the caller makes it a start and end tag first
        if (token.kind != kXmlTokenStartTag || !TokenIs(token, "w:pPr"))
            return kQelOk;
        // Inside the w:pPr the run properties come after the other children and before the section
        // properties and the revision record, as the schema orders them.
        for (;;) {
            if (QelError e = NextToken(&token))
                return e;
            if ((token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) &&
                TokenIs(token, "w:rPr")) {
                *offset = base + token.startOffset;
                *present = true;
                return kQelOk;
            }
            if (token.kind == kXmlTokenStartTag &&
                (TokenIs(token, "w:sectPr") || TokenIs(token, "w:pPrChange"))) {
                *offset = base + token.startOffset;
                return kQelOk;
            }
            if (token.kind == kXmlTokenEndTag) {
                *offset = base + token.startOffset;
                return kQelOk;
            }
            if (token.kind == kXmlTokenStartTag)
                if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr)))
                    return e;
        }
    }
    uint32_t runStart = 0;
    if (info.run.kind == kElementSpanRun) {
        runStart = info.run.startTagEnd;
    } else if (info.characterClass == 21 || info.characterClass == 22) {
        // A hyperlink's or simple field's start tag: the first run inside it.
        if (QelError e = StartTokenizerAt(info.foundOffset + info.foundLength))
            return e;
        const uint32_t base = info.foundOffset + info.foundLength;
        XmlToken token{};
        for (;;) {
            if (QelError e = NextToken(&token))
                return e;
            if (token.kind == kXmlTokenStartTag && TokenIs(token, "w:r")) {
                runStart = base + token.endOffset;
                break;
            }
            if (token.kind == kXmlTokenEndTag && TokenIs(token, "w:p"))
                return kQelOk;
        }
    } else {
        return kQelOk;
    }
    if (QelError e = StartTokenizerAt(runStart))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    *offset = runStart;
    if ((token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && TokenIs(token, "w:rPr")) {
        *offset = runStart + token.startOffset;
        *present = true;
    }
    return kQelOk;
}

QelError DXmlDomainPart::FindParagraphPropertiesOffset(uint32_t cp, uint32_t* offset, bool* present) {
    *offset = 0;
    *present = false;
    uint32_t element = 0;
    LvcElement data{};
    if (QelError e = LocateElement(cp, nullptr, nullptr, nullptr, &element, &data))
        return e;
    if (data.flags & kStoryElementRowEnd)
        return kQelOk;
    if (QelError e = StartTokenizerAt(element))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    if (token.kind != kXmlTokenStartTag)
        return kQelOk;
    *offset = element + token.endOffset;
    if (QelError e = NextToken(&token))
        return e;
    if ((token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) && TokenIs(token, "w:pPr")) {
        *offset = element + token.startOffset;
        *present = true;
    }
    return kQelOk;
}

QelError DXmlDomainPart::CopyPropertyXml(uint32_t offset, bool filter, std::string* out) {
    out->clear();
    if (QelError e = StartTokenizerAt(offset))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    if (token.kind != kXmlTokenStartTag)
        return kQelOk; // an empty w:rPr or w:pPr holds nothing to copy
    const bool paragraph = TokenIs(token, "w:pPr");
    // Stretches cut out of the copy, relative to offset.
    std::string cuts;
    uint32_t cutStarts[64], cutEnds[64];
    uint32_t cutCount = 0;
    uint32_t kept = 0;
    uint32_t end = 0;
    auto cut = [&](uint32_t from, uint32_t to) -> QelError {
        if (cutCount == 64)
            return wordErrCorruptData;
        cutStarts[cutCount] = from;
        cutEnds[cutCount++] = to;
        return kQelOk;
    };
    for (;;) {
        if (QelError e = NextToken(&token))
            return e;
        if (token.kind == kXmlTokenEndTag) {
            end = token.endOffset;
            break;
        }
        if (token.kind == kXmlTokenStartTag) {
            const uint32_t from = token.startOffset;
            const bool drop = TokenIs(token, "w:rPr") || TokenIs(token, "w:pPr") ||
                              TokenIs(token, "w:rPrChange") || TokenIs(token, "w:pPrChange") ||
                              (paragraph && TokenIs(token, "w:sectPr"));
            uint32_t to = 0;
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, &to)))
                return e;
            if (drop) {
                if (QelError e = cut(from, to))
                    return e;
            } else {
                ++kept;
            }
            continue;
        }
        if (token.kind != kXmlTokenEmptyElement)
            continue;
        bool drop = TokenIs(token, "w:del") || TokenIs(token, "w:ins") || TokenIs(token, "w:rPr") ||
                    TokenIs(token, "w:pPr") || (paragraph && TokenIs(token, "w:sectPr"));
        if (filter && !drop) {
            if (TokenIs(token, "w:vanish")) {
                drop = true;
            } else if (TokenIs(token, "w:rStyle")) {
                const char* value = XmlTokenGetAttribute(&token, "w:val");
                for (const char* style :
                     {"Hyperlink", "FootnoteReference", "EndnoteReference", "CommentReference"})
                    if (value && std::strcmp(value, style) == 0)
                        drop = true;
            }
        }
        if (drop) {
            if (QelError e = cut(token.startOffset, token.endOffset))
                return e;
        } else {
            ++kept;
        }
    }
    if (kept == 0)
        return kQelOk;
    std::string bytes;
    if (QelError e = ReadPartBytes(offset, end, &bytes))
        return e;
    uint32_t at = 0;
    for (uint32_t i = 0; i < cutCount; ++i) {
        out->append(bytes, at, cutStarts[i] - at);
        at = cutEnds[i];
    }
    out->append(bytes, at, std::string::npos);
    return kQelOk;
}

QelError DXmlDomainPart::GetRunPropertiesXml(uint32_t cp, std::string* out) {
    out->clear();
    uint32_t offset = 0;
    bool present = false;
    if (QelError e = FindRunPropertiesOffset(cp, &offset, &present))
        return e;
    return present ? CopyPropertyXml(offset, true, out) : kQelOk;
}

QelError DXmlDomainPart::GetParagraphPropertiesXml(uint32_t cp, std::string* out) {
    out->clear();
    uint32_t offset = 0;
    bool present = false;
    if (QelError e = FindParagraphPropertiesOffset(cp, &offset, &present))
        return e;
    if (present)
        if (QelError e = CopyPropertyXml(offset, true, out))
            return e;
    std::string run;
    if (QelError e = GetRunPropertiesXml(cp, &run))
        return e;
    if (out->size() > 8)
        out->insert(out->size() - 8, run);
    else if (!run.empty())
        *out = "<w:pPr>" + run + "</w:pPr>";
    return kQelOk;
}

QelError DXmlDomainPart::FindSectionProperties(uint32_t cp, uint32_t* offset, uint32_t* length) {
    *offset = *length = 0;
    uint32_t properties = 0;
    bool present = false;
    if (QelError e = FindParagraphPropertiesOffset(cp, &properties, &present))
        return e;
    if (!present)
        return kQelOk;
    if (QelError e = StartTokenizerAt(properties))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    if (token.kind != kXmlTokenStartTag)
        return kQelOk;
    for (;;) {
        if (QelError e = NextToken(&token))
            return e;
        if (token.kind == kXmlTokenEndTag)
            return kQelOk;
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement)
            continue;
        const bool section = TokenIs(token, "w:sectPr");
        const uint32_t from = properties + token.startOffset;
        uint32_t to = properties + token.endOffset;
        if (token.kind == kXmlTokenStartTag) {
            uint32_t relative = 0;
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, &relative)))
                return e;
            to = properties + relative;
        }
        if (section) {
            *offset = from;
            *length = to - from;
            return kQelOk;
        }
    }
}

QelError DXmlDomainPart::RemovePropertiesAt(uint32_t cp, uint32_t offset) {
    uint32_t end = 0;
    if (QelError e = ElementEnd(offset, &end))
        return e;
    return DeleteXml(cp, offset, end - offset);
}

QelError DXmlDomainPart::EnsureParagraphProperties(uint32_t cp) {
    uint32_t index = 0, element = 0;
    LvcElement data{};
    if (QelError e = LocateElement(cp, &index, nullptr, nullptr, &element, &data))
        return e;
    if (data.flags & kStoryElementRowEnd)
        return kQelOk;
    if (QelError e = StartTokenizerAt(element))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    if (!TokenIs(token, "w:p"))
        return wordErrCorruptData;
    if (token.kind == kXmlTokenEmptyElement) {
        // <w:p .../> becomes <w:p ...><w:pPr></w:pPr></w:p>, its attributes kept.
        std::string tag;
        if (QelError e = ReadPartBytes(element, token.endOffset, &tag))
            return e;
        const size_t slash = tag.rfind('/');
        if (slash == std::string::npos)
            return wordErrCorruptData;
        std::string rewritten = tag.substr(0, slash) + "><w:pPr></w:pPr></w:p>";
        const uint32_t length = uint32_t(tag.size());
        if (QelError e = DeleteXml(cp, element, length))
            return e;
        if (QelError e = InsertXml(cp, element, rewritten.data(), uint32_t(rewritten.size())))
            return e;
        ClearCaches();
        return byteCache->SetEntry(index, element);
    }
    const uint32_t afterStart = element + token.endOffset;
    if (QelError e = NextToken(&token))
        return e;
    if (TokenIs(token, "w:pPr")) {
        if (token.kind == kXmlTokenEmptyElement) {
            const uint32_t at = element + token.startOffset;
            const uint32_t length = token.endOffset - token.startOffset;
            if (QelError e = DeleteXml(cp, at, length))
                return e;
            if (QelError e = InsertXml(cp, at, "<w:pPr></w:pPr>", 15))
                return e;
            ClearCaches();
        }
        return kQelOk;
    }
    QelError e = InsertXml(cp, afterStart, "<w:pPr></w:pPr>", 15);
    ClearCaches();
    return e;
}

QelError DXmlDomainPart::CopyRunPropertiesToMark(uint32_t sourceCp, uint32_t markCp) {
    std::string copy;
    if (QelError e = GetRunPropertiesXml(sourceCp, &copy))
        return e;
    uint32_t offset = 0;
    bool present = false;
    if (QelError e = FindRunPropertiesOffset(markCp, &offset, &present))
        return e;
    if (copy.empty() && !present)
        return kQelOk;
    if (offset == 0) {
        if (QelError e = EnsureParagraphProperties(markCp))
            return e;
        if (QelError e = FindRunPropertiesOffset(markCp, &offset, &present))
            return e;
        if (offset == 0)
            return kQelOk;
    }
    if (present)
        if (QelError e = RemovePropertiesAt(markCp, offset))
            return e;
    QelError e = copy.empty() ? kQelOk : InsertXml(markCp, offset, copy.data(), uint32_t(copy.size()));
    ClearCaches();
    return e;
}

// ---- Text ----

QelError DXmlDomainPart::PreserveTextSpaces(uint32_t cp, bool flag) {
    if (!flag)
        return kQelOk;
    ElementInfo info{};
    if (QelError e = GetElementInfo(cp, &info))
        return e;
    if (info.text.kind != kElementSpanText || info.text.preserve || info.text.endTagStart == 0)
        return kQelOk;
    // White space that is not preserved counts as text only between other characters; once preserved it
    // all would. Ignored ends go and inner tabs, line feeds and carriage returns become the spaces they
    // read as, so the text reads the same after the attribute is added.
    const uint32_t contentStart = info.text.startTagEnd;
    std::string content;
    if (QelError e = ReadPartBytes(contentStart, info.text.endTagStart - contentStart, &content))
        return e;
    if (content.find('<') != std::string::npos)
        return kQelOk; // a comment or nested markup: leave the element as it is
    size_t first = 0;
    while (first < content.size() && IsWhitespaceByte(content[first]))
        ++first;
    size_t last = content.size();
    while (last > first && IsWhitespaceByte(content[last - 1]))
        --last;
    std::string kept;
    for (size_t i = first; i < last; ++i) {
        const char c = content[i];
        if (c == '\r')
            continue;
        kept.push_back(c == '\t' || c == '\n' ? ' ' : c);
    }
    QelError e = kQelOk;
    if (kept != content) {
        e = DeleteXml(cp, contentStart, uint32_t(content.size()));
        if (e == kQelOk && !kept.empty())
            e = InsertXml(cp, contentStart, kept.data(), uint32_t(kept.size()));
    }
    if (e == kQelOk) {
        std::string tag;
        e = ReadPartBytes(info.text.startTagStart, info.text.startTagEnd - info.text.startTagStart, &tag);
        if (e == kQelOk && tag.size() >= 2) {
            const uint32_t at = info.text.startTagEnd - 1;
            e = InsertXml(cp, at, kPreserveAttribute, uint32_t(sizeof kPreserveAttribute - 1));
        }
    }
    ClearCaches();
    return e;
}

QelError DXmlDomainPart::SplitRun(uint32_t cp) {
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    ElementInfo info{};
    if (QelError e = GetElementInfo(cp, &info))
        return e;
    if (info.run.kind != kElementSpanRun || info.run.firstCp >= cp)
        return kQelOk;
    // A field's instruction stays in one run: a split there would cut its w:instrText element (and
    // its spaces) in two. What goes at such a place goes before the run instead.
    if (info.text.kind != kElementSpanText && (info.characterClass == 1 || info.characterClass == 2))
        return kQelOk;
    if (cp > storyStart)
        if (QelError e = PreserveTextSpaces(cp - 1, true))
            return e;
    if (QelError e = PreserveTextSpaces(cp, true))
        return e;
    if (QelError e = GetElementInfo(cp, &info))
        return e;
    std::string fragment;
    if (QelError e = GetRunPropertiesXml(cp, &fragment))
        return e;
    fragment = "</w:r><w:r>" + fragment;
    uint32_t at = info.foundOffset;
    if (info.text.kind == kElementSpanText) {
        if (info.text.firstCp == cp)
            at = info.text.startTagStart;
        else
            fragment = kCloseText + fragment + kOpenText;
    }
    QelError e = InsertXml(cp, at, fragment.data(), uint32_t(fragment.size()));
    ClearCaches();
    return e;
}

void DXmlDomainPart::ShiftCaches(uint32_t cp, const uint16_t* characters, uint32_t n) {
    if (textCacheEnd > textCacheStart) {
        if (textCacheStart > cp) {
            textCacheStart += n;
            textCacheEnd += n;
        } else if (cp <= textCacheEnd) {
            // A full window lets go of its first units while the typing place stays inside it with the
            // character before it, so typing on and on never reads the paragraph again.
            const uint32_t over = textCacheEnd - textCacheStart + n > kStoryTextCacheSize
                                      ? textCacheEnd - textCacheStart + n - kStoryTextCacheSize
                                      : 0;
            if (over && n < kStoryTextCacheSize / 2 && cp - textCacheStart > over) {
                std::memmove(textCache, textCache + over,
                             (textCacheEnd - textCacheStart - over) * sizeof(uint16_t));
                textCacheStart += over;
            }
            if (textCacheEnd - textCacheStart + n > kStoryTextCacheSize) {
                textCacheStart = textCacheEnd = 0;
            } else {
                const uint32_t at = cp - textCacheStart;
                std::memmove(textCache + at + n, textCache + at, (textCacheEnd - cp) * sizeof(uint16_t));
                std::memcpy(textCache + at, characters, n * sizeof(uint16_t));
                textCacheEnd += n;
            }
        }
    }
    for (uint32_t i = 0; i < runCacheCount; ++i) {
        if (runCache[i].start >= cp)
            runCache[i].start += n;
        if (runCache[i].end >= cp)
            runCache[i].end += n;
    }
    for (uint32_t i = 0; i < paragraphCacheCount; ++i)
        if (paragraphCache[i].start > cp)
            paragraphCache[i].start += n;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < gridCacheCount; ++i) {
        TableGridEntry entry = gridCache[i];
        if (entry.start == cp || entry.end == cp)
            continue;
        if (entry.start > cp)
            entry.start += n;
        if (entry.end > cp)
            entry.end += n;
        gridCache[kept++] = entry;
    }
    gridCacheCount = kept;
    if (locatedValid) {
        if (locatedStart > cp) {
            locatedStart += n;
            locatedEnd += n;
        } else if (cp < locatedEnd) {
            locatedEnd += n;
        } else {
            locatedValid = false;
        }
    }
}

QelError DXmlDomainPart::NoteInsertedCharacters(uint32_t cp, uint32_t count) {
    // The located element, when it holds cp, is the range a search of the index would find.
    if (locatedValid && count && locatedStart <= cp && cp < locatedEnd && locatedIndex < storyPlex->count) {
        const QelError e = storyPlex->ShiftRangesFrom(locatedIndex, int32_t(count));
        storyPlex->InvalidateCachedRange();
        if (e)
            return e;
    } else if (QelError e = storyPlex->OnTextInserted(cp, count)) {
        return e;
    }
    storyMapper->AdjustStoryLength(int32_t(count));
    return kQelOk;
}

QelError DXmlDomainPart::InsertCharacters(uint32_t cp, const uint16_t* characters, uint32_t count,
                                          bool* interior) {
    if (interior)
        *interior = false;
    if (!storyPlex || !storyMapper || !byteCache)
        return generalErrNotInitialized;
    if (count == 0)
        return kQelOk;
    if (!characters)
        return generalErrInvalidParameter;
    for (uint32_t i = 0; i < count; ++i)
        if (characters[i] == kStoryCharParagraph || characters[i] == kStoryCharRowEnd)
            return generalErrInvalidParameter;
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    if (cp < storyStart || cp >= storyEnd)
        return wpdmErrIndexOutOfRange;
    uint32_t previousClass = 3;
    if (cp > storyStart) {
        uint16_t code = 0;
        if (QelError e = GetTextUnits(cp - 1, 1, &code))
            return e;
        previousClass = StoryCharClass(code);
    }
    // Decided before anything is written: where the Part gives no place the insertion is refused whole,
    // so story and XML never count different characters.
    uint16_t current = 0;
    if (QelError e = GetTextUnits(cp, 1, &current))
        return e;
    const uint32_t currentClass = StoryCharClass(current);
    if (previousClass == 21 ||
        ((previousClass == 3 || previousClass == 5) && (currentClass == 5 || currentClass == 22)))
        return wpdmErrSelectionRange;

    uint8_t* raw = nullptr;
    uint32_t rawLength = 0;
    bool hasElements = false;
    const bool wrap =
        !(previousClass == 1 || previousClass == 2 ||
          ((previousClass == 3 || previousClass == 5) && (currentClass == 1 || currentClass == 2)));
    if (QelError e = EncodeRunText(characters, count, wrap, &raw, &rawLength, &hasElements))
        return e;
    std::string fragment(reinterpret_cast<const char*>(raw ? raw : reinterpret_cast<const uint8_t*>("")),
                         rawLength);
    std::free(raw);

    bool inPlace = false; // bare text after a text character: the caches can follow
    uint32_t at = 0;
    QelError e = kQelOk;
    auto runWrapped = [&](uint32_t propertiesCp, std::string* out) -> QelError {
        std::string properties;
        if (QelError r = GetRunPropertiesXml(propertiesCp, &properties))
            return r;
        *out = "<w:r>" + properties + fragment + "</w:r>";
        return kQelOk;
    };
    ElementInfo before{}, here{};
    if (previousClass == 1 || previousClass == 2) {
        if (typingValid && typingCp == cp) {
            before = typingBefore;
            here = typingHere;
        } else {
            typingValid = false;
            if ((e = GetElementInfo(cp - 1, &before)) != kQelOk)
                return e;
            if ((e = GetElementInfo(cp, &here)) != kQelOk)
                return e;
        }
        const bool inText = before.text.kind == kElementSpanText;
        const bool lastOfText = !inText || here.text.kind != kElementSpanText ||
                                here.text.startTagStart != before.text.startTagStart;
        if (interior)
            *interior = inText && !lastOfText;
        if (!inText) {
            // Field instruction text: only plain characters go in, without white space at its ends.
            if (hasElements || IsWhitespaceByte(fragment.front()) || IsWhitespaceByte(fragment.back()))
                return wpdmErrSelectionRange;
            at = before.foundOffset + before.foundLength;
            inPlace = true;
        } else if (!hasElements) {
            at = before.foundOffset + before.foundLength;
            if (!before.text.preserve && lastOfText && fragment.back() == ' ') {
                // The new text gets its own preserved w:t so its trailing space survives; white space the
                // old element ignored after the character goes first, or it would count as text.
                const uint32_t gap = before.text.endTagStart - at;
                if (gap && (e = DeleteXml(cp, at, gap)) != kQelOk)
                    return e;
                fragment = std::string(kCloseText) + kOpenText + fragment;
            } else {
                inPlace = true;
            }
        } else if (lastOfText) {
            at = before.text.endTagEnd;
        } else {
            if (!before.text.preserve) {
                if ((e = PreserveTextSpaces(cp - 1, true)) != kQelOk)
                    return e;
                if ((e = GetElementInfo(cp - 1, &before)) != kQelOk)
                    return e;
            }
            at = before.foundOffset + before.foundLength;
            fragment = kCloseText + fragment + kOpenText;
        }
    } else if (previousClass == 3 || previousClass == 5) {
        if ((e = GetElementInfo(cp, &here)) != kQelOk)
            return e;
        switch (currentClass) {
        case 1:
        case 2:
            if (here.text.kind != kElementSpanText) {
                // Instruction text at a paragraph's start: as a new run before it.
                if (hasElements || IsWhitespaceByte(fragment.front()) || IsWhitespaceByte(fragment.back()))
                    return wpdmErrSelectionRange;
                at = here.foundOffset;
                inPlace = true;
            } else if (hasElements) {
                at = here.text.startTagStart;
            } else if (!here.text.preserve && IsWhitespaceByte(fragment.front())) {
                at = here.text.startTagStart;
                fragment = kOpenText + fragment + kCloseText;
            } else {
                // At the first character, so white space the element ignores in front of it stays ignored.
                at = here.foundOffset;
            }
            break;
        case 3: {
            if (here.paragraph.startTagStart == here.paragraph.endTagStart) {
                // An empty <w:p/>: replaced by a paragraph holding a run, its attributes kept.
                uint32_t index = 0;
                if ((e = LocateElement(cp, &index, nullptr, nullptr, nullptr, nullptr)) != kQelOk)
                    return e;
                std::string tag;
                const uint32_t offset = here.paragraph.startTagStart;
                const uint32_t length = here.paragraph.startTagEnd - offset;
                if ((e = ReadPartBytes(offset, length, &tag)) != kQelOk)
                    return e;
                const size_t slash = tag.rfind('/');
                if (slash == std::string::npos)
                    return wordErrCorruptData;
                std::string properties;
                if ((e = GetRunPropertiesXml(cp, &properties)) != kQelOk)
                    return e;
                const std::string replacement =
                    tag.substr(0, slash) + "><w:r>" + properties + fragment + "</w:r></w:p>";
                if ((e = DeleteXml(cp, offset, length)) != kQelOk)
                    return e;
                if ((e = InsertXml(cp, offset, replacement.data(), uint32_t(replacement.size()))) != kQelOk)
                    return e;
                if ((e = byteCache->SetEntry(index, offset)) != kQelOk)
                    return e;
                ClearCaches();
                return NoteInsertedCharacters(cp, count);
            }
            if ((e = runWrapped(cp, &fragment)) != kQelOk)
                return e;
            at = here.paragraph.endTagStart;
            break;
        }
        case 15:
        case 16:
        case 18:
        case 19:
        case 20:
        case 21:
        case 23:
            if ((e = runWrapped(cp, &fragment)) != kQelOk)
                return e;
            at = here.run.kind == kElementSpanRun ? here.run.startTagStart : here.foundOffset;
            break;
        default:
            at = here.foundOffset;
            break;
        }
    } else {
        if ((e = GetElementInfo(cp - 1, &before)) != kQelOk)
            return e;
        if ((e = GetElementInfo(cp, &here)) != kQelOk)
            return e;
        const bool prevInRun = before.run.kind == kElementSpanRun;
        const bool sameRun = prevInRun && here.run.kind == kElementSpanRun &&
                             here.run.startTagStart == before.run.startTagStart;
        switch (previousClass) {
        case 15:
        case 16:
        case 18:
        case 19:
        case 20:
            if (sameRun) {
                at = before.foundOffset + before.foundLength;
            } else {
                if ((e = runWrapped(cp - 1, &fragment)) != kQelOk)
                    return e;
                at = prevInRun ? before.run.endTagEnd : before.foundOffset + before.foundLength;
            }
            break;
        case 22:
        case 23:
            if (!prevInRun) {
                if ((e = runWrapped(cp - 1, &fragment)) != kQelOk)
                    return e;
                at = before.foundOffset + before.foundLength;
            } else if (sameRun) {
                at = before.foundOffset + before.foundLength;
            } else {
                if ((e = runWrapped(cp - 1, &fragment)) != kQelOk)
                    return e;
                at = before.run.endTagEnd;
            }
            break;
        default:
            if (!prevInRun)
                return wpdmErrSelectionRange;
            at = before.foundOffset + before.foundLength;
            break;
        }
    }
    const uint64_t editsBefore = byteEdits;
    if ((e = InsertXml(cp, at, fragment.data(), uint32_t(fragment.size()))) != kQelOk)
        return e;
    if ((e = NoteInsertedCharacters(cp, count)) != kQelOk)
        return e;
    if (inPlace && count == 1 && fragment.size() <= 2 && (previousClass == 1 || previousClass == 2) &&
        before.text.kind == kElementSpanText) {
        ShiftCaches(cp, characters, count);
        if (byteEdits == editsBefore + 1)
            FollowTypedCharacter(cp, characters[0], at, uint32_t(fragment.size()), editsBefore);
        // The next key at cp + 1 stands after this one, in the same w:t: its places follow from these.
        const uint32_t length = uint32_t(fragment.size());
        auto moved = [&](ElementSpan span) {
            if (span.startTagStart >= at)
                span.startTagStart += length, span.startTagEnd += length;
            if (span.endTagStart >= at)
                span.endTagStart += length, span.endTagEnd += length;
            if (span.startTagStart >= at && span.firstCp >= cp)
                span.firstCp += count;
            if (span.endCp >= cp)
                span.endCp += count;
            return span;
        };
        ElementInfo next = before;
        next.paragraph = moved(before.paragraph);
        next.run = moved(before.run);
        next.text = moved(before.text);
        next.foundOffset = at;
        next.foundLength = length;
        next.characterClass = StoryCharClass(characters[0]);
        next.targetCp = cp;
        ElementInfo following = here;
        following.paragraph = moved(here.paragraph);
        following.run = moved(here.run);
        following.text = moved(here.text);
        if (following.foundOffset >= at)
            following.foundOffset += length;
        following.targetCp = cp + count;
        typingBefore = next;
        typingHere = following;
        typingCp = cp + count;
        typingValid = true;
    } else {
        ClearCaches();
    }
    return kQelOk;
}

QelError DXmlDomainPart::InsideFieldWrapper(uint32_t cp, bool* inside) {
    *inside = false;
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    if (cp <= storyStart || cp > storyEnd)
        return kQelOk;
    // Between a field's begin and its separator stands its instruction, which a paragraph cannot cut.
    uint32_t paragraphStart = 0;
    if (QelError e = LocateElement(cp - 1, nullptr, &paragraphStart, nullptr, nullptr, nullptr))
        return e;
    if (cp - paragraphStart <= kStoryTextCacheSize) {
        std::u16string before(cp - paragraphStart, u'\0');
        if (QelError e =
                GetTextUnits(paragraphStart, cp - paragraphStart, reinterpret_cast<uint16_t*>(before.data())))
            return e;
        std::u16string open; // per open field: 'i' instruction, 'r' result
        for (char16_t c : before) {
            if (c == kStoryCharFieldBegin)
                open.push_back(u'i');
            else if (c == kStoryCharFieldSeparator && !open.empty())
                open.back() = u'r';
            else if (c == kStoryCharFieldEnd && !open.empty())
                open.pop_back();
        }
        if (open.find(u'i') != std::u16string::npos) {
            *inside = true;
            return kQelOk;
        }
    }
    CharacterPath path;
    if (QelError e = CollectElementPath(cp - 1, &path.collector))
        return e;
    bool inRun = false;
    for (uint32_t i = 0; i < path.Count() && !*inside; ++i) {
        const ElementSpan& span = path.At(i);
        if (span.kind == kElementSpanRun && span.endCp > cp)
            inRun = true;
        if (span.kind != kElementSpanOther || span.endCp <= cp)
            continue;
        // Instruction or deleted text inside a run cannot be cut by a paragraph.
        if (inRun) {
            *inside = true;
            break;
        }
        // A link is split in two by a paragraph mark; a simple field's one instruction cannot be.
        std::string tag;
        if (QelError e = ReadPartBytes(span.startTagStart, span.startTagEnd - span.startTagStart, &tag))
            return e;
        *inside = StartTagNames(tag, "w:fldSimple");
    }
    return kQelOk;
}

QelError DXmlDomainPart::InsertText(uint32_t cp, const uint16_t* characters, uint32_t count) {
    if (count && !characters)
        return generalErrInvalidParameter;
    // A paragraph mark has no place inside a field's wrapper: refused before anything is written.
    for (uint32_t i = 0; i < count; ++i) {
        if (characters[i] != kStoryCharParagraph && characters[i] != kStoryCharRowEnd)
            continue;
        bool inside = false;
        if (QelError e = InsideFieldWrapper(cp, &inside))
            return e;
        if (inside)
            return wpdmErrSelectionRange;
        break;
    }
    uint32_t at = cp;
    uint32_t i = 0;
    while (i < count) {
        if (characters[i] == kStoryCharParagraph || characters[i] == kStoryCharRowEnd) {
            // A mark that splits a link brings the halves' field characters with it.
            const uint32_t before = storyMapper->activeLength;
            if (QelError e = InsertParagraphMark(at))
                return e;
            at += storyMapper->activeLength - before;
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < count && characters[j] != kStoryCharParagraph && characters[j] != kStoryCharRowEnd)
            ++j;
        bool interior = false;
        if (QelError e = InsertCharacters(at, characters + i, j - i, &interior))
            return e;
        // Text typed between two characters of one w:t has no marker beside it.
        if (!interior)
            if (QelError e = RepositionInsertedMarkers(at, j - i))
                return e;
        at += j - i;
        i = j;
    }
    return kQelOk;
}

QelError DXmlDomainPart::InsertParagraphMark(uint32_t cp) {
    if (!storyPlex || !storyMapper || !byteCache)
        return generalErrNotInitialized;
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    if (cp < storyStart || cp >= storyEnd)
        return wpdmErrIndexOutOfRange;
    uint32_t previousClass = 3;
    if (cp > storyStart) {
        uint16_t code = 0;
        if (QelError e = GetTextUnits(cp - 1, 1, &code))
            return e;
        previousClass = StoryCharClass(code);
    }
    uint32_t index = 0, start = 0, end = 0, element = 0;
    LvcElement data{};
    if (QelError e = LocateElement(cp, &index, &start, &end, &element, &data))
        return e;
    if (data.flags & kStoryElementRowEnd)
        return wpdmErrSelectionRange; // a paragraph has no place between a row's last cell and its end
    QelError e = kQelOk;
    if (previousClass == 3 || previousClass == 5) {
        std::string properties;
        if ((e = GetParagraphPropertiesXml(cp, &properties)) != kQelOk)
            return e;
        const std::string fragment = "<w:p>" + properties + "</w:p>";
        if ((e = InsertXml(cp, element, fragment.data(), uint32_t(fragment.size()))) != kQelOk)
            return e;
        if ((e = NoteInsertedCharacters(cp, 1)) != kQelOk)
            return e;
        if ((e = storyPlex->SplitRangeAt(cp + 1)) != kQelOk)
            return e;
        ClearCaches();
        return byteCache->InsertEntry(index, element);
    }
    bool noPlace = false;
    if ((e = InsideFieldWrapper(cp, &noPlace)) != kQelOk)
        return e;
    if (noPlace)
        return wpdmErrSelectionRange;
    // A split inside the paragraph. Both halves of a w:t that is split are preserved, so no space at
    // the cut is lost.
    if ((e = PreserveTextSpaces(cp - 1, true)) != kQelOk)
        return e;
    if ((e = PreserveTextSpaces(cp, true)) != kQelOk)
        return e;
    std::string paragraphProperties, runProperties;
    if ((e = GetParagraphPropertiesXml(end - 1, &paragraphProperties)) != kQelOk)
        return e;
    if ((e = GetRunPropertiesXml(cp, &runProperties)) != kQelOk)
        return e;
    // A section ends with the paragraph that holds its properties: they go with the second half,
    // where the paragraph's mark now is, and leave the first.
    uint32_t sectionOffset = 0, sectionLength = 0;
    if ((e = FindSectionProperties(cp, &sectionOffset, &sectionLength)) != kQelOk)
        return e;
    if (sectionLength) {
        std::string section;
        if ((e = ReadPartBytes(sectionOffset, sectionLength, &section)) != kQelOk)
            return e;
        if (paragraphProperties.size() > 8)
            paragraphProperties.insert(paragraphProperties.size() - 8, section);
        else
            paragraphProperties = "<w:pPr>" + section + "</w:pPr>";
    }
    CharacterPath path;
    if ((e = CollectElementPath(cp - 1, &path.collector)) != kQelOk)
        return e;
    // Inside a link the second half's run stays a link's run: its character style is kept.
    for (uint32_t i = 0; i < path.Count(); ++i) {
        const ElementSpan& span = path.At(i);
        if (span.kind != kElementSpanOther || span.endCp <= cp)
            continue;
        std::string tag;
        if ((e = ReadPartBytes(span.startTagStart, span.startTagEnd - span.startTagStart, &tag)) != kQelOk)
            return e;
        if (!StartTagNames(tag, "w:hyperlink"))
            continue;
        uint32_t offset = 0;
        bool present = false;
        if ((e = FindRunPropertiesOffset(cp, &offset, &present)) != kQelOk)
            return e;
        runProperties.clear();
        if (present && (e = CopyPropertyXml(offset, false, &runProperties)) != kQelOk)
            return e;
        break;
    }
    uint32_t split = path.End();
    std::string fragment;
    uint32_t write = 0;
    uint32_t removed = 0; // end tags taken out so far, all behind the split
    uint32_t links = 0;   // links split in two
    for (uint32_t i = path.Count(); i-- > 0;) {
        ElementSpan span = path.At(i);
        if (span.endTagStart == 0)
            return wordErrCorruptData;
        span.endTagStart -= removed;
        span.endTagEnd -= removed;
        if (span.kind != kElementSpanParagraph && span.endCp <= cp) {
            split = split > span.endTagEnd ? split : span.endTagEnd;
            continue;
        }
        if (span.endTagStart < split)
            return wordErrCorruptData;
        switch (span.kind) {
        case kElementSpanText:
            fragment.insert(write, std::string(kCloseText) + kOpenText);
            write += 6;
            break;
        case kElementSpanRun:
            fragment.insert(write, "</w:r><w:r>" + runProperties);
            write += 6;
            break;
        case kElementSpanParagraph:
            fragment.insert(write, "</w:p><w:p>" + paragraphProperties);
            write += 6;
            break;
        default: {
            std::string tag;
            if ((e = ReadPartBytes(span.startTagStart, span.startTagEnd - span.startTagStart, &tag)) !=
                kQelOk)
                return e;
            // A field's wrapper holds its field characters in its tags: moving its end would move a
            // character. A simple field's instruction cannot be cut; a link becomes two links to the
            // same target, the first ending before the mark (one more field end), the second opening
            // the new paragraph (one more field begin and separator).
            if (StartTagNames(tag, "w:fldSimple"))
                return wpdmErrSelectionRange;
            std::string endTag;
            if ((e = ReadPartBytes(span.endTagStart, span.endTagEnd - span.endTagStart, &endTag)) != kQelOk)
                return e;
            if (StartTagNames(tag, "w:hyperlink")) {
                fragment.insert(write, endTag + tag);
                write += uint32_t(endTag.size());
                ++links;
                break;
            }
            if ((e = DeleteXml(cp, span.endTagStart, uint32_t(endTag.size()))) != kQelOk)
                return e;
            removed += uint32_t(endTag.size());
            fragment.insert(write, endTag);
            write += uint32_t(endTag.size());
            break;
        }
        }
    }
    if ((e = InsertXml(cp, split, fragment.data(), uint32_t(fragment.size()))) != kQelOk)
        return e;
    const uint32_t newParagraph = split + write;
    if ((e = NoteInsertedCharacters(cp, 1 + 3 * links)) != kQelOk)
        return e;
    if ((e = storyPlex->SplitRangeAt(cp + 1 + links)) != kQelOk)
        return e;
    ClearCaches();
    if ((e = byteCache->InsertEntry(index + 1, newParagraph)) != kQelOk)
        return e;
    if (sectionLength) {
        if ((e = DeleteXml(cp, sectionOffset, sectionLength)) != kQelOk)
            return e;
        ClearCaches();
    }
    e = CopyRunPropertiesToMark(cp - 1, cp + links);
    ClearCaches();
    return e;
}

// ---- Tables ----

QelError DXmlDomainPart::InsertStructure(uint32_t cp, uint32_t offset, const std::string& xml,
                                         const std::vector<std::pair<uint32_t, LvcElement>>& elements) {
    if (!storyPlex || !storyMapper || !byteCache)
        return generalErrNotInitialized;
    const uint32_t n = uint32_t(elements.size());
    if (n == 0 || uint64_t(storyMapper->activeLength) + n > 0x7fffffffu)
        return generalErrInvalidParameter;
    uint32_t index = 0, start = 0;
    if (QelError e = LocateElement(cp, &index, &start, nullptr, nullptr, nullptr))
        return e;
    if (start != cp)
        return wpdmErrSelectionRange;
    if (QelError e = InsertXml(cp, offset, xml.data(), uint32_t(xml.size())))
        return e;
    if (QelError e = NoteInsertedCharacters(cp, n))
        return e;
    ClearCaches();
    // The element at cp now begins with the new characters: one range each is cut off its front, then
    // given its element (the element keeps its own, and the head of its list). The elements are set
    // after the text shift, so undo takes them back before the shift.
    for (uint32_t k = 1; k <= n; ++k)
        if (QelError e = storyPlex->SplitRangeAt(cp + k))
            return e;
    for (uint32_t k = 0; k < n; ++k) {
        if (QelError e = storyPlex->ChangeRangeData(index + k, kRangeAny, &elements[k].second, true))
            return e;
        if (QelError e = byteCache->InsertEntry(index + k, offset + elements[k].first))
            return e;
    }
    ClearCaches();
    return kQelOk;
}

QelError DXmlDomainPart::InsertTable(uint32_t cp, uint32_t columns, uint32_t rows, uint32_t depth) {
    if (!storyPlex || !storyMapper || !byteCache)
        return generalErrNotInitialized;
    if (columns == 0 || rows == 0 || columns > kStoryGridColumns || depth == 0 || depth > kStoryMaxTableDepth)
        return generalErrInvalidParameter;
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    if (cp < storyStart || cp >= storyEnd)
        return wpdmErrIndexOutOfRange;
    uint32_t index = 0, start = 0, end = 0, offset = 0;
    LvcElement data{};
    if (QelError e = LocateElement(cp, &index, &start, &end, &offset, &data))
        return e;
    // The table goes in front of a whole paragraph: never inside one, nor between a row's last cell and
    // its end.
    if (start != cp || (data.flags & kStoryElementRowEnd))
        return wpdmErrSelectionRange;
    const uint64_t added = uint64_t(rows) * (columns + 1);
    if (added > 0x7fffffffu)
        return generalErrInvalidParameter;
    // Equal columns over the width the reader gives a table of percentages.
    const std::string width = std::to_string(8640 / columns);
    std::string xml = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        xml += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>";
    xml += "</w:tblBorders></w:tblPr><w:tblGrid>";
    for (uint32_t c = 0; c < columns; ++c)
        xml += "<w:gridCol w:w=\"" + width + "\"/>";
    xml += "</w:tblGrid>";
    // Where each new element's start tag stands (a row end mark's is its w:tr), in story order.
    std::vector<std::pair<uint32_t, LvcElement>> elements;
    elements.reserve(size_t(added));
    const LvcElement cellElement{uint8_t(depth), kStoryElementCellEnd, 0, 0};
    const LvcElement rowElement{uint8_t(depth), kStoryElementRowEnd, 0, 0};
    const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"" + width + "\" w:type=\"dxa\"/></w:tcPr>";
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t row = uint32_t(xml.size());
        xml += "<w:tr>";
        for (uint32_t c = 0; c < columns; ++c) {
            xml += cell;
            elements.emplace_back(uint32_t(xml.size()), cellElement);
            xml += "<w:p></w:p></w:tc>";
        }
        xml += "</w:tr>";
        elements.emplace_back(row, rowElement);
    }
    xml += "</w:tbl>";
    return InsertStructure(cp, offset, xml, elements);
}

// The first element of the row whose row end mark is element rowEnd at level: the elements back to
// the row end before it at that level, or to a shallower element.
QelError DXmlDomainPart::RowFirstElement(uint32_t rowEnd, uint8_t level, uint32_t* first) {
    *first = rowEnd;
    while (*first > 0) {
        LvcElement previous{};
        if (QelError e = storyPlex->DRangePlex::GetRange(*first - 1, nullptr, nullptr, &previous))
            return e;
        if (previous.level < level || (previous.level == level && (previous.flags & kStoryElementRowEnd)))
            break;
        --*first;
    }
    return kQelOk;
}

QelError DXmlDomainPart::InsertRowCopy(uint32_t rowEndCp, bool below) {
    if (!storyPlex || !storyMapper || !byteCache)
        return generalErrNotInitialized;
    uint32_t index = 0, start = 0, end = 0, rowOffset = 0;
    LvcElement data{};
    if (QelError e = LocateElement(rowEndCp, &index, &start, &end, &rowOffset, &data))
        return e;
    if (!(data.flags & kStoryElementRowEnd) || data.level == 0)
        return wpdmErrIndexOutOfRange;
    uint32_t first = index;
    if (QelError e = RowFirstElement(index, data.level, &first))
        return e;
    uint32_t rowStart = 0, rowEnd = 0;
    if (QelError e = storyPlex->GetCp(first, &rowStart))
        return e;
    if (QelError e = ElementEnd(rowOffset, &rowEnd))
        return e;
    // The copy: the row's own properties, then per cell its properties without a merge of its own and
    // one empty paragraph; nested tables and the cells' text stay behind.
    std::string xml = "<w:tr>";
    std::vector<std::pair<uint32_t, LvcElement>> elements;
    const LvcElement cellElement{data.level, kStoryElementCellEnd, 0, 0};
    if (QelError e = StartTokenizerAt(rowOffset))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    if (token.kind != kXmlTokenStartTag || !TokenIs(token, "w:tr"))
        return wordErrCorruptData;
    for (;;) {
        if (QelError e = NextToken(&token))
            return e;
        const uint32_t at = tokenBase + token.startOffset;
        if (token.kind == kXmlTokenEndTag && TokenIs(token, "w:tr"))
            break;
        if (at >= rowEnd)
            return wordErrCorruptData;
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement)
            continue;
        const bool whole = token.kind == kXmlTokenStartTag;
        if (TokenIs(token, "w:trPr") || TokenIs(token, "w:tblPrEx")) {
            uint32_t elementEnd = 0;
            if (QelError e = ElementEnd(at, &elementEnd))
                return e;
            std::string copy;
            if (QelError e = ReadPartBytes(at, elementEnd - at, &copy))
                return e;
            xml += copy;
            if (QelError e = StartTokenizerAt(elementEnd))
                return e;
            continue;
        }
        if (!TokenIs(token, "w:tc")) {
            if (whole) {
                uint32_t elementEnd = 0;
                if (QelError e = ElementEnd(at, &elementEnd))
                    return e;
                if (QelError e = StartTokenizerAt(elementEnd))
                    return e;
            }
            continue;
        }
        uint32_t cellEnd = 0;
        if (QelError e = ElementEnd(at, &cellEnd))
            return e;
        std::string cell;
        if (QelError e = ReadPartBytes(at, cellEnd - at, &cell))
            return e;
        // The cell's properties, when they come first, without w:vMerge.
        std::string properties;
        const size_t open = cell.find('>');
        if (whole && open != std::string::npos && cell.compare(open + 1, 8, "<w:tcPr>") == 0) {
            const size_t close = cell.find("</w:tcPr>", open);
            if (close != std::string::npos) {
                properties = cell.substr(open + 1, close + 9 - open - 1);
                for (size_t m = properties.find("<w:vMerge"); m != std::string::npos;
                     m = properties.find("<w:vMerge")) {
                    const size_t stop = properties.find("/>", m);
                    if (stop == std::string::npos)
                        break;
                    properties.erase(m, stop + 2 - m);
                }
            }
        }
        xml += "<w:tc>" + properties;
        elements.emplace_back(uint32_t(xml.size()), cellElement);
        xml += "<w:p></w:p></w:tc>";
        if (QelError e = StartTokenizerAt(cellEnd))
            return e;
    }
    if (elements.empty())
        return wordErrCorruptData;
    xml += "</w:tr>";
    elements.emplace_back(0, data);
    // Below: in front of what follows the row; above: in front of the row itself.
    return below ? InsertStructure(end, rowEnd, xml, elements)
                 : InsertStructure(rowStart, rowOffset, xml, elements);
}

// ---- Deleting ----

QelError DXmlDomainPart::DeleteWithinParagraph(uint32_t p, uint32_t d, uint32_t depth, bool apply) {
    if (p >= d)
        return kQelOk;
    if (depth > kStoryMaxParagraphNesting)
        return wordErrCorruptData;
    CharacterPath first, last;
    if (QelError e = CollectElementPath(p, &first.collector))
        return e;
    if (QelError e = CollectElementPath(d - 1, &last.collector))
        return e;
    uint32_t common = 0; // levels shared by both paths
    while (common < first.Count() && common < last.Count() &&
           first.At(common).startTagStart == last.At(common).startTagStart)
        ++common;
    if (common == 0)
        return wordErrCorruptData;
    // The outermost shared element below the w:p that holds exactly [p, d) goes whole.
    for (uint32_t i = 0; i < common; ++i) {
        const ElementSpan& span = first.At(i);
        if (span.kind == kElementSpanParagraph || span.firstCp != p || span.endCp != d)
            continue;
        if (!apply)
            return kQelOk;
        const QelError e = DeleteXml(p, span.startTagStart, span.endTagEnd - span.startTagStart);
        ClearCaches();
        return e;
    }
    const ElementSpan& shared = first.At(common - 1);
    const bool firstDeeper = common < first.Count();
    const bool lastDeeper = common < last.Count();
    // A wrapper's own tag that stands for a character cannot go without the rest of the wrapper.
    if ((!firstDeeper && first.collector.foundLength && first.Begin() == shared.startTagStart) ||
        (!lastDeeper && last.collector.foundLength && last.Begin() == shared.endTagStart))
        return wpdmErrSelectionRange;
    if (!firstDeeper && !lastDeeper) {
        if (!apply)
            return kQelOk;
        const QelError e = DeleteXml(p, first.Begin(), last.End() - first.Begin());
        ClearCaches();
        return e;
    }
    const ElementSpan left = firstDeeper ? first.At(common) : ElementSpan{};
    const ElementSpan right = lastDeeper ? last.At(common) : ElementSpan{};
    uint32_t from = first.Begin();
    bool leftPart = false;
    if (firstDeeper) {
        if (left.firstCp == p) {
            from = left.startTagStart;
        } else {
            from = left.endTagEnd;
            leftPart = true;
        }
    }
    uint32_t to = last.End();
    bool rightPart = false;
    if (lastDeeper) {
        if (right.endCp == d) {
            to = right.endTagEnd;
        } else {
            to = right.startTagStart;
            rightPart = true;
        }
    }
    // The back goes first and the front last; the caller has walked the whole once without deleting,
    // so a front that holds a wrapper's lone tag is refused before the back goes.
    if (rightPart)
        if (QelError e = DeleteWithinParagraph(right.firstCp, d, depth + 1, apply))
            return e;
    if (!apply)
        return leftPart ? DeleteWithinParagraph(p, left.endCp, depth + 1, false) : kQelOk;
    if (to > from)
        if (QelError e = DeleteXml(p, from, to - from))
            return e;
    ClearCaches();
    if (leftPart)
        if (QelError e = DeleteWithinParagraph(p, left.endCp, depth + 1, true))
            return e;
    return kQelOk;
}

QelError DXmlDomainPart::DeleteInsideParagraph(uint32_t a, uint32_t b) {
    // The text around the gap may begin or end with a space once the characters between are gone.
    uint32_t start = 0, end = 0;
    if (QelError e = LocateElement(a, nullptr, &start, &end, nullptr, nullptr))
        return e;
    // The walk without deleting first: a refusal (a wrapper's lone tag in the range) comes before any
    // change, the story never counting characters the XML no longer has.
    if (QelError e = DeleteWithinParagraph(a, b, 0, false))
        return e;
    if (QelError e = PreserveTextSpaces(a, true))
        return e;
    if (b < end)
        if (QelError e = PreserveTextSpaces(b, true))
            return e;
    if (a > start)
        if (QelError e = PreserveTextSpaces(a - 1, true))
            return e;
    if (QelError e = DeleteWithinParagraph(a, b, 0, true))
        return e;
    ClearCaches();
    if (QelError e = storyPlex->OnTextDeleted(a, b))
        return e;
    storyMapper->AdjustStoryLength(-int32_t(b - a));
    ClearCaches();
    return kQelOk;
}

QelError DXmlDomainPart::JoinParagraphs(uint32_t mark) {
    uint32_t index = 0, start = 0, end = 0, firstOffset = 0;
    LvcElement firstData{};
    if (QelError e = LocateElement(mark, &index, &start, &end, &firstOffset, &firstData))
        return e;
    if (end != mark + 1 || (firstData.flags & (kStoryElementRowEnd | kStoryElementCellEnd)))
        return wpdmErrSelectionRange;
    uint32_t nextStart = 0, nextEnd = 0, nextOffset = 0;
    LvcElement nextData{};
    if (QelError e = LocateElement(mark + 1, nullptr, &nextStart, &nextEnd, &nextOffset, &nextData))
        return e;
    if ((nextData.flags & kStoryElementRowEnd) || nextData.level != firstData.level)
        return wpdmErrSelectionRange;
    if (QelError e = EnsureParagraphProperties(mark + 1))
        return e;
    if (QelError e = EnsureParagraphProperties(mark))
        return e;
    // Markers standing between the two paragraphs go into the first, before its end tag; anything
    // else there keeps the paragraphs apart.
    ElementInfo info{};
    if (QelError e = GetElementInfo(mark, &info))
        return e;
    if (QelError e = LocateElement(mark + 1, nullptr, nullptr, nullptr, &nextOffset, nullptr))
        return e;
    const uint32_t gapStart = info.paragraph.endTagEnd;
    if (nextOffset > gapStart) {
        std::string gap;
        if (QelError e = ReadPartBytes(gapStart, nextOffset - gapStart, &gap))
            return e;
        if (QelError e = StartTokenizerAt(gapStart))
            return e;
        XmlToken token{};
        while (tokenBase + token.endOffset < nextOffset) {
            if (QelError e = NextToken(&token))
                return e;
            if (token.kind == kXmlTokenText) {
                bool blank = true;
                for (uint32_t i = 0; i < token.textLength; ++i)
                    blank = blank && IsWhitespaceByte(token.text[i]);
                if (!blank)
                    return wpdmErrSelectionRange;
                continue;
            }
            if (!JoinableGapElement(token))
                return wpdmErrSelectionRange;
        }
        if (QelError e = DeleteXml(mark + 1, gapStart, uint32_t(gap.size())))
            return e;
        if (QelError e = InsertXml(mark, info.paragraph.endTagStart, gap.data(), uint32_t(gap.size())))
            return e;
        ClearCaches();
    }
    // The second paragraph's properties: its mark's run properties and its section properties go to
    // the first, whose own paragraph properties stay.
    std::string markProperties, section;
    uint32_t secondProperties = 0;
    bool present = false;
    if (QelError e = GetRunPropertiesXml(nextEnd - 1, &markProperties))
        return e;
    if (QelError e = FindParagraphPropertiesOffset(mark + 1, &secondProperties, &present))
        return e;
    if (present) {
        uint32_t propertiesEnd = 0;
        if (QelError e = ElementEnd(secondProperties, &propertiesEnd))
            return e;
        if (QelError e = StartTokenizerAt(secondProperties))
            return e;
        XmlToken token{};
        if (QelError e = NextToken(&token))
            return e;
        while (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement ||
               token.kind == kXmlTokenText) {
            if (QelError e = NextToken(&token))
                return e;
            if (token.kind == kXmlTokenStartTag && TokenIs(token, "w:sectPr")) {
                const uint32_t from = tokenBase + token.startOffset;
                uint32_t to = 0;
                if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, &to)))
                    return e;
                if (QelError e = ReadPartBytes(from, tokenBase + to - from, &section))
                    return e;
                break;
            }
            if (token.kind == kXmlTokenStartTag)
                if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr)))
                    return e;
            if (token.kind == kXmlTokenEndTag)
                break;
        }
        if (QelError e = DeleteXml(mark + 1, secondProperties, propertiesEnd - secondProperties))
            return e;
        ClearCaches();
    }
    // The first paragraph's mark properties and, when the second brought one, its section properties
    // give way.
    uint32_t markPlace = 0;
    if (QelError e = FindRunPropertiesOffset(mark, &markPlace, &present))
        return e;
    if (present) {
        if (QelError e = RemovePropertiesAt(mark, markPlace))
            return e;
        ClearCaches();
    }
    if (!section.empty()) {
        if (QelError e = FindRunPropertiesOffset(mark, &markPlace, &present))
            return e;
        if (QelError e = StartTokenizerAt(markPlace))
            return e;
        XmlToken token{};
        if (QelError e = NextToken(&token))
            return e;
        if (token.kind == kXmlTokenStartTag && TokenIs(token, "w:sectPr")) {
            if (QelError e = RemovePropertiesAt(mark, markPlace))
                return e;
            ClearCaches();
        }
    }
    if (QelError e = FindRunPropertiesOffset(mark, &markPlace, &present))
        return e;
    const std::string inserted = markProperties + section;
    if (!inserted.empty() && markPlace)
        if (QelError e = InsertXml(mark, markPlace, inserted.data(), uint32_t(inserted.size())))
            return e;
    ClearCaches();
    // The mark itself: the first paragraph's end tag through the second's start tag.
    if (QelError e = GetElementInfo(mark, &info))
        return e;
    const uint32_t cutFrom = info.paragraph.endTagStart;
    if (QelError e = LocateElement(mark + 1, nullptr, nullptr, nullptr, &nextOffset, nullptr))
        return e;
    if (QelError e = StartTokenizerAt(nextOffset))
        return e;
    XmlToken token{};
    if (QelError e = NextToken(&token))
        return e;
    if (token.kind != kXmlTokenStartTag || !TokenIs(token, "w:p"))
        return wordErrCorruptData;
    const uint32_t cutTo = nextOffset + token.endOffset;
    if (QelError e = byteCache->RemoveEntry(index + 1))
        return e;
    if (QelError e = storyPlex->OnTextDeleted(mark, mark + 1))
        return e;
    storyMapper->AdjustStoryLength(-1);
    ClearCaches();
    // The joined paragraph keeps the first one's list membership (its w:pPr stays) and the second
    // one's place in its cell.
    LvcElement joined = nextData;
    joined.listId = firstData.listId;
    joined.sequenceKey = firstData.sequenceKey;
    joined.flags = uint8_t((nextData.flags & 0x0F & ~kStoryElementListHead) |
                           (firstData.flags & (0xF0 | kStoryElementListHead)));
    // Journalled, so that undoing the join gives the paragraph its own list membership back.
    if (std::memcmp(&joined, &nextData, sizeof joined) != 0)
        if (QelError e = storyPlex->DRangePlex::ChangeRangeData(index, kRangeAny, &joined, true))
            return e;
    QelError e = DeleteXml(mark, cutFrom, cutTo - cutFrom);
    ClearCaches();
    return e;
}

namespace {

struct RangeMarker {
    std::string name; // element name
    std::string id;
    std::string bytes;
    uint32_t offset = 0; // where the element stood when collected
    uint32_t length = 0;
};
} // namespace

QelError DXmlDomainPart::CollectMarkers(uint32_t from, uint32_t to, void* markersOut) {
    auto* markers = static_cast<std::vector<RangeMarker>*>(markersOut);
    if (QelError e = StartTokenizerAt(from))
        return e;
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    XmlToken token{};
    while (tokenBase + token.endOffset < to) {
        if (QelError e = NextToken(&token))
            return e;
        if (tokenBase + token.endOffset > to)
            break;
        if (token.kind != kXmlTokenEmptyElement)
            continue;
        const std::string name(token.text, token.textLength);
        const char* id = XmlTokenGetAttribute(&token, "w:id");
        if (!MarkerPartner(name) || !id)
            continue;
        markers->push_back(
            RangeMarker{name, id, {}, tokenBase + token.startOffset, token.endOffset - token.startOffset});
        spans.emplace_back(tokenBase + token.startOffset, tokenBase + token.endOffset);
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        if (QelError e =
                ReadPartBytes(spans[i].first, spans[i].second - spans[i].first, &(*markers)[i].bytes))
            return e;
        const size_t lt = (*markers)[i].bytes.find('<');
        (*markers)[i].bytes.erase(0, lt == std::string::npos ? 0 : lt);
        (*markers)[i].offset += uint32_t(lt == std::string::npos ? 0 : lt);
        (*markers)[i].length = uint32_t((*markers)[i].bytes.size());
    }
    return kQelOk;
}

QelError DXmlDomainPart::MarkerSpanAround(uint32_t cp, uint32_t n, uint32_t* from, uint32_t* to) {
    uint32_t gapEnd = 0, gapStart = 0;
    if (QelError e = GetByteGapBefore(cp, from, &gapEnd))
        return e;
    if (*from == 0)
        if (QelError e = LocateElement(cp, nullptr, nullptr, nullptr, from, nullptr))
            return e;
    return GetByteGapBefore(cp + n, &gapStart, to);
}

QelError DXmlDomainPart::RepositionInsertedMarkers(uint32_t cp, uint32_t n) {
    if (n == 0)
        return kQelOk;
    uint32_t from = 0, to = 0;
    if (QelError e = MarkerSpanAround(cp, n, &from, &to))
        return e;
    std::vector<RangeMarker> markers;
    if (QelError e = CollectMarkers(from, to, &markers))
        return e;
    if (markers.empty())
        return kQelOk;
    // A start of a range other than a bookmark goes after the new text (typing at a comment's edge
    // stays out of it); every other marker goes before it (a bookmark starting there takes the text in,
    // and no range grows at its end).
    auto goesAfter = [&](const RangeMarker& m) {
        const char* partner = MarkerPartner(m.name);
        if (!partner || m.name.find("Start") == std::string::npos || m.name == "w:bookmarkStart")
            return false;
        for (const RangeMarker& other : markers)
            if (other.name == partner && other.id == m.id)
                return false;
        return true;
    };
    uint32_t textStart = 0;
    if (QelError e = GetCpOffset(cp, &textStart))
        return e;
    bool moves = false;
    for (const RangeMarker& m : markers)
        moves = moves || (goesAfter(m) ? m.offset < textStart : m.offset >= textStart);
    if (!moves)
        return kQelOk;
    uint32_t before = 0, after = 0;
    if (QelError e = GetMarkerInsertOffset(cp, &before))
        return e;
    ClearCaches();
    if (QelError e = GetMarkerInsertOffset(cp + n, &after))
        return e;
    ClearCaches();
    if (before == 0)
        return kQelOk; // no place to move them to: they stay where they are
    const bool ordered = after > before;
    // The splits above moved bytes: the markers are read again.
    markers.clear();
    if (QelError e = MarkerSpanAround(cp, n, &from, &to))
        return e;
    if (QelError e = CollectMarkers(from, to, &markers))
        return e;
    std::string front, back;
    for (const RangeMarker& m : markers)
        (ordered && goesAfter(m) ? back : front) += m.bytes;
    for (size_t i = markers.size(); i-- > 0;) {
        if (QelError e = DeleteXml(cp, markers[i].offset, markers[i].length))
            return e;
        if (markers[i].offset < before)
            before -= markers[i].length;
        if (markers[i].offset < after)
            after -= markers[i].length;
    }
    if (!back.empty())
        if (QelError e = InsertXml(cp + n, after, back.data(), uint32_t(back.size())))
            return e;
    QelError e = front.empty() ? kQelOk : InsertXml(cp, before, front.data(), uint32_t(front.size()));
    ClearCaches();
    return e;
}

QelError DXmlDomainPart::FirstCpOfStoryOrTextBox(uint32_t cp, bool* first) {
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    *first = cp == storyStart;
    if (*first || storyMapper->activeStory != kStoryTextBoxes || !textBoxTextPlex)
        return kQelOk;
    for (uint32_t i = 0; i < textBoxTextPlex->count && !*first; ++i) {
        uint32_t rangeStart = 0;
        if (QelError e = textBoxTextPlex->GetCp(i, &rangeStart))
            return e;
        *first = storyStart + rangeStart == cp;
    }
    return kQelOk;
}

QelError DXmlDomainPart::DeleteRange(uint32_t a, uint32_t b, uint32_t* deletedStart) {
    if (deletedStart)
        *deletedStart = a;
    if (!storyPlex || !storyMapper || !byteCache)
        return generalErrNotInitialized;
    if (a >= b)
        return kQelOk;
    uint32_t storyStart = 0, storyEnd = 0;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    if (a < storyStart || b > storyEnd)
        return wpdmErrIndexOutOfRange;
    // Range markers never get lost: the elements a deletion takes are compared before and after, and
    // a marker whose partner stays is written back where the deletion was; a pair that went whole goes.
    uint32_t first = 0, last = 0, regionStart = 0, regionEnd = 0;
    ClearCaches();
    if (QelError e = LocateElement(a, &first, nullptr, nullptr, &regionStart, nullptr))
        return e;
    if (QelError e = LocateElement(b - 1, &last, nullptr, nullptr, nullptr, nullptr))
        return e;
    for (uint32_t i = first; i <= last; ++i) {
        uint32_t offset = 0;
        if (QelError e = byteCache->GetEntry(i, &offset))
            return e;
        if (offset < regionStart)
            regionStart = offset;
        uint32_t end = 0;
        if (i == last) {
            if (QelError e = ElementEnd(offset, &end))
                return e;
            regionEnd = end;
        }
    }
    std::vector<RangeMarker> before;
    if (QelError e = CollectMarkers(regionStart, regionEnd, &before))
        return e;
    // The markers at the deletion's edges: in the gap before its first character and in the gap after
    // its last. A range whose whole text goes (its start at or after the deletion's start, its end at or
    // before the deletion's end) goes with it, as the bookmark list drops such bookmarks.
    std::vector<RangeMarker> edgeBefore, edgeAfter;
    uint32_t edgeBeforeStart = 0, edgeBeforeEnd = 0, edgeAfterStart = 0, edgeAfterEnd = 0;
    if (QelError e = GetByteGapBefore(a, &edgeBeforeStart, &edgeBeforeEnd))
        return e;
    if (QelError e = CollectMarkers(edgeBeforeStart, edgeBeforeEnd, &edgeBefore))
        return e;
    if (b < storyEnd) {
        if (QelError e = GetByteGapBefore(b, &edgeAfterStart, &edgeAfterEnd))
            return e;
        if (QelError e = CollectMarkers(edgeAfterStart, edgeAfterEnd, &edgeAfter))
            return e;
    }
    bool storyFirst = false;
    if (QelError e = FirstCpOfStoryOrTextBox(a, &storyFirst))
        return e;
    uint32_t sizeBefore = 0;
    if (QelError e = GetPartSize(&sizeBefore))
        return e;
    uint32_t from = a;
    if (QelError e = DeleteRangeCore(a, b, &from))
        return e;
    if (deletedStart)
        *deletedStart = from;
    if (before.empty() && edgeBefore.empty() && edgeAfter.empty())
        return kQelOk;
    uint32_t sizeAfter = 0;
    if (QelError e = GetPartSize(&sizeAfter))
        return e;
    // What stayed of the region: its end moved by the bytes that went, and reaches at least the end of the
    // element now holding the place (a join takes bytes behind the region, so the shifted end alone
    // would fall short of markers that stayed and they would be written a second time).
    int64_t shiftedEnd = int64_t(regionEnd) + int64_t(sizeAfter) - int64_t(sizeBefore);
    uint32_t afterEnd = shiftedEnd > int64_t(regionStart) ? uint32_t(shiftedEnd) : regionStart;
    if (QelError e = GetStoryBounds(&storyStart, &storyEnd))
        return e;
    if (from < storyEnd) {
        uint32_t holding = 0, holdingEnd = 0;
        if (QelError e = LocateElement(from, nullptr, nullptr, nullptr, &holding, nullptr))
            return e;
        if (QelError e = ElementEnd(holding, &holdingEnd))
            return e;
        if (holdingEnd > afterEnd)
            afterEnd = holdingEnd;
    }
    std::vector<RangeMarker> after;
    if (!before.empty())
        if (QelError e = CollectMarkers(regionStart, afterEnd, &after))
            return e;
    std::vector<RangeMarker> gone;
    for (const RangeMarker& m : before) {
        bool kept = false;
        for (auto it = after.begin(); it != after.end() && !kept; ++it)
            if (it->name == m.name && it->id == m.id) {
                after.erase(it);
                kept = true;
            }
        if (!kept)
            gone.push_back(m);
    }
    // The edge markers that stayed now stand in the gap before the deletion's place.
    ClearCaches();
    std::vector<RangeMarker> here;
    uint32_t hereStart = 0, hereEnd = 0;
    if (QelError e = GetByteGapBefore(from, &hereStart, &hereEnd))
        return e;
    if (QelError e = CollectMarkers(hereStart, hereEnd, &here))
        return e;
    // Where a marker stood before the deletion: 1 the gap before it, 2 the deleted XML, 3 the gap after
    // it (0 elsewhere); and where it is now: in gone (not written back yet) or among the markers here.
    auto within = [](const std::vector<RangeMarker>& list, const RangeMarker& m) {
        for (const RangeMarker& other : list)
            if (other.offset == m.offset && other.name == m.name)
                return true;
        return false;
    };
    auto side = [&](const RangeMarker& m) {
        return within(edgeBefore, m) ? 1 : within(edgeAfter, m) ? 3 : within(gone, m) ? 2 : 0;
    };
    auto findIn = [](const std::vector<RangeMarker>& list, const std::string& name, const std::string& id) {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name && list[i].id == id)
                return i;
        return list.size();
    };
    std::vector<std::pair<std::string, std::string>> doomed; // start element name, id
    std::vector<RangeMarker> candidates = edgeBefore;
    candidates.insert(candidates.end(), gone.begin(), gone.end());
    for (const RangeMarker& start : candidates) {
        const char* endName = MarkerPartner(start.name);
        if (!endName || start.name.size() < 5 || start.name.compare(start.name.size() - 5, 5, "Start") != 0)
            continue;
        const int startSide = side(start);
        if (startSide != 1 && startSide != 2)
            continue;
        int endSide = 0;
        for (const std::vector<RangeMarker>* list : {&edgeBefore, &gone, &edgeAfter}) {
            const size_t at = findIn(*list, endName, start.id);
            if (at < list->size() && (*list)[at].offset > start.offset) {
                endSide = side((*list)[at]);
                break;
            }
        }
        // A pair inside the deleted XML already goes; an empty pair before the deletion stays unless the
        // deletion starts its story (or its text box).
        const bool goes = (startSide == 1 && (endSide == 2 || endSide == 3)) ||
                          (startSide == 2 && endSide == 3) || (startSide == 1 && endSide == 1 && storyFirst);
        if (!goes)
            continue;
        // Each end must still be found, in gone or here; else the pair is left as it is.
        bool found = true;
        for (const std::string& name : {start.name, std::string(endName)})
            found = found && (findIn(gone, name, start.id) < gone.size() ||
                              findIn(here, name, start.id) < here.size());
        if (found)
            doomed.emplace_back(start.name, start.id);
    }
    auto isDoomed = [&](const RangeMarker& m) {
        for (const auto& [name, id] : doomed)
            if (id == m.id && (m.name == name || m.name == MarkerPartner(name)))
                return true;
        return false;
    };
    for (size_t i = here.size(); i-- > 0;) {
        if (!isDoomed(here[i]))
            continue;
        if (QelError e = DeleteXml(from, here[i].offset, here[i].length))
            return e;
        ClearCaches();
    }
    std::string written;
    for (size_t i = 0; i < gone.size(); ++i) {
        bool pairGone = isDoomed(gone[i]);
        for (size_t k = 0; k < gone.size() && !pairGone; ++k)
            pairGone = k != i && gone[k].id == gone[i].id && gone[k].name == MarkerPartner(gone[i].name);
        if (!pairGone)
            written += gone[i].bytes;
    }
    if (written.empty())
        return kQelOk;
    ClearCaches();
    uint32_t place = 0;
    if (QelError e = GetMarkerInsertOffset(from, &place))
        return e;
    if (place == 0)
        return wordErrCorruptData;
    QelError e = InsertXml(from, place, written.data(), uint32_t(written.size()));
    ClearCaches();
    return e;
}

QelError DXmlDomainPart::FindTableElement(uint32_t first, uint32_t* tableOffset, uint32_t* tableEnd) {
    LvcElement data{};
    if (QelError e = storyPlex->DRangePlex::GetRange(first, nullptr, nullptr, &data))
        return e;
    const uint32_t depth = data.level;
    if (depth == 0)
        return wordErrCorruptData;
    // The first row end at the table's depth gives its w:tr; the table's w:tbl is the last one met
    // before it, reading from the paragraph before the table (or the part's start).
    uint32_t rowOffset = 0;
    bool rowFound = false;
    for (uint32_t i = first; i < storyPlex->count && !rowFound; ++i) {
        LvcElement other{};
        if (QelError e = storyPlex->DRangePlex::GetRange(i, nullptr, nullptr, &other))
            return e;
        if (other.level < depth)
            break;
        if ((other.flags & kStoryElementRowEnd) && other.level == depth) {
            if (QelError e = byteCache->GetEntry(i, &rowOffset))
                return e;
            rowFound = true;
        }
    }
    if (!rowFound)
        return wordErrCorruptData;
    uint32_t from = 0;
    for (uint32_t i = first; i > 0; --i) {
        LvcElement other{};
        if (QelError e = storyPlex->DRangePlex::GetRange(i - 1, nullptr, nullptr, &other))
            return e;
        if (other.flags & kStoryElementRowEnd)
            continue;
        uint32_t offset = 0;
        if (QelError e = byteCache->GetEntry(i - 1, &offset))
            return e;
        if (offset < rowOffset)
            from = offset;
        break;
    }
    if (QelError e = StartTokenizerAt(from))
        return e;
    uint32_t found = kStoryParseEndCp;
    XmlToken token{};
    for (;;) {
        if (QelError e = NextToken(&token))
            return e;
        const uint32_t at = tokenBase + token.startOffset;
        if (at >= rowOffset)
            break;
        if (token.kind == kXmlTokenStartTag && TokenIs(token, "w:tbl"))
            found = at;
    }
    if (found == kStoryParseEndCp)
        return wordErrCorruptData;
    *tableOffset = found;
    return ElementEnd(found, tableEnd);
}

QelError DXmlDomainPart::CheckJoinAhead(uint32_t a, uint32_t b, uint32_t storyEnd) {
    uint32_t first = 0, start = 0, end = 0, offset = 0;
    LvcElement data{};
    if (QelError e = LocateElement(a, &first, &start, &end, &offset, &data))
        return e;
    // Only a range that starts inside a paragraph and takes its mark ends in a join.
    if (start == a || b < end || b >= storyEnd)
        return kQelOk;
    uint32_t last = 0, lastOffset = 0;
    LvcElement lastData{};
    if (QelError e = LocateElement(b, &last, nullptr, nullptr, &lastOffset, &lastData))
        return e;
    // Rows around the first paragraph go whole, the first paragraph with them: no join then. A table
    // between the two paragraphs lies wholly inside the range and goes whole, its w:tbl with it.
    std::vector<std::pair<uint32_t, uint32_t>> blocks; // what goes between the two paragraphs, in order
    for (uint32_t i = first; i < last; ++i) {
        LvcElement element{};
        if (QelError e = storyPlex->DRangePlex::GetRange(i, nullptr, nullptr, &element))
            return e;
        if (data.level > 0 && (element.flags & kStoryElementRowEnd) && element.level <= data.level)
            return kQelOk;
        if (i == first)
            continue;
        if (element.level < data.level)
            return wpdmErrSelectionRange;
        if (element.level > data.level) {
            uint32_t tableOffset = 0, tableEnd = 0;
            if (QelError e = FindTableElement(i, &tableOffset, &tableEnd))
                return e;
            blocks.emplace_back(tableOffset, tableEnd);
            while (i + 1 < last) {
                LvcElement next{};
                if (QelError e = storyPlex->DRangePlex::GetRange(i + 1, nullptr, nullptr, &next))
                    return e;
                if (next.level <= data.level)
                    break;
                ++i;
            }
            continue;
        }
        uint32_t at = 0, atEnd = 0;
        if (QelError e = byteCache->GetEntry(i, &at))
            return e;
        if (QelError e = ElementEnd(at, &atEnd))
            return e;
        blocks.emplace_back(at, atEnd);
    }
    if ((data.flags & (kStoryElementRowEnd | kStoryElementCellEnd)) ||
        (lastData.flags & kStoryElementRowEnd) || lastData.level != data.level)
        return wpdmErrSelectionRange;
    // What stays between the two paragraphs once the elements between them went: range markers only
    // (the join moves them), or the join cannot be made.
    uint32_t from = 0;
    if (QelError e = ElementEnd(offset, &from))
        return e;
    std::vector<std::pair<uint32_t, uint32_t>> gaps;
    for (const auto& [at, atEnd] : blocks) {
        if (at > from)
            gaps.emplace_back(from, at);
        from = atEnd > from ? atEnd : from;
    }
    if (lastOffset > from)
        gaps.emplace_back(from, lastOffset);
    for (const auto& [gapStart, gapEnd] : gaps) {
        if (QelError e = StartTokenizerAt(gapStart))
            return e;
        XmlToken token{};
        while (tokenBase + token.endOffset < gapEnd) {
            if (QelError e = NextToken(&token))
                return e;
            if (token.kind == kXmlTokenText) {
                for (uint32_t i = 0; i < token.textLength; ++i)
                    if (!IsWhitespaceByte(token.text[i]))
                        return wpdmErrSelectionRange;
                continue;
            }
            if (!JoinableGapElement(token))
                return wpdmErrSelectionRange;
        }
    }
    return kQelOk;
}

QelError DXmlDomainPart::DeleteRangeCore(uint32_t a, uint32_t b, uint32_t* deletedStart) {
    if (deletedStart)
        *deletedStart = a;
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
    // A deletion that would end in a join the paragraphs refuse is refused before anything changes:
    // half a deletion, then a refusal, would pass for nothing done.
    if (QelError e = CheckJoinAhead(a, b, storyEnd))
        return e;
    uint32_t index = 0, start = 0, end = 0;
    if (QelError e = LocateElement(a, &index, &start, &end, nullptr, nullptr))
        return e;
    if (b < end)
        return DeleteInsideParagraph(a, b);
    // The head of the element b lies in.
    if (b < storyEnd) {
        if (QelError e = LocateElement(b, nullptr, &start, &end, nullptr, nullptr))
            return e;
        if (start < b) {
            if (QelError e = DeleteInsideParagraph(start, b))
                return e;
            b = start;
        }
    }
    // Whole elements from the end.
    while (a < b) {
        LvcElement data{};
        uint32_t offset = 0;
        if (QelError e = LocateElement(b - 1, &index, &start, &end, &offset, &data))
            return e;
        if (data.flags & kStoryElementRowEnd) {
            // A row end mark stands for its row: the elements back to the row's start go with it.
            uint32_t first = index;
            if (QelError e = RowFirstElement(index, data.level, &first))
                return e;
            if (first != index) {
                uint32_t rowStart = 0;
                if (QelError e = storyPlex->GetCp(first, &rowStart))
                    return e;
                if (rowStart < storyStart)
                    return wordErrCorruptData;
                start = rowStart;
            }
            if (start < a) {
                // The row starts before a: only whole rows go, so a moves back to the row's start.
                a = start;
                if (deletedStart)
                    *deletedStart = a;
            }
            uint32_t rowEnd = 0;
            if (QelError e = ElementEnd(offset, &rowEnd))
                return e;
            // The table's last row left takes the w:tbl with it: no table without rows stays behind.
            bool alone = true;
            if (first > 0) {
                LvcElement before{};
                if (QelError e = storyPlex->DRangePlex::GetRange(first - 1, nullptr, nullptr, &before))
                    return e;
                alone = before.level < data.level;
            }
            if (alone && index + 1 < storyPlex->count) {
                LvcElement after{};
                if (QelError e = storyPlex->DRangePlex::GetRange(index + 1, nullptr, nullptr, &after))
                    return e;
                alone = after.level < data.level;
            }
            if (alone) {
                uint32_t tableOffset = 0, tableEnd = 0;
                if (QelError e = FindTableElement(first, &tableOffset, &tableEnd))
                    return e;
                if (tableOffset > offset || tableEnd < rowEnd)
                    return wordErrCorruptData;
                offset = tableOffset;
                rowEnd = tableEnd;
            }
            for (uint32_t i = index + 1; i-- > first;)
                if (QelError e = byteCache->RemoveEntry(i))
                    return e;
            if (QelError e = storyPlex->OnTextDeleted(start, end))
                return e;
            storyMapper->AdjustStoryLength(-int32_t(end - start));
            ClearCaches();
            if (QelError e = DeleteXml(kXmlFromStoryStart, offset, rowEnd - offset))
                return e;
            ClearCaches();
            b = start;
            continue;
        }
        if (start < a)
            break;
        uint32_t elementEnd = 0;
        if (QelError e = ElementEnd(offset, &elementEnd))
            return e;
        if (QelError e = byteCache->RemoveEntry(index))
            return e;
        if (QelError e = storyPlex->OnTextDeleted(start, end))
            return e;
        storyMapper->AdjustStoryLength(-int32_t(end - start));
        ClearCaches();
        if (QelError e = DeleteXml(kXmlFromStoryStart, offset, elementEnd - offset))
            return e;
        ClearCaches();
        b = start;
    }
    if (a >= b)
        return kQelOk;
    if (QelError e = LocateElement(a, &index, &start, &end, nullptr, nullptr))
        return e;
    if (b == end) {
        if (QelError e = JoinParagraphs(b - 1))
            return e;
        --b;
    }
    return a < b ? DeleteInsideParagraph(a, b) : kQelOk;
}

}  // namespace scribon
