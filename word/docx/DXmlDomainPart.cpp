#include "word/docx/DXmlDomainPart.h"
#include "word/docx/XmlBorders.h"

#include "foundation/text/VString.h"
#include "foundation/xml/XmlTokenizer.h"
#include "word/doc/anchors/DFld.h"
#include "word/model/plex/DPointPlex.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/docx/XmlPropertyReaders.h"
#include "word/docx/XmlPropertyValues.h"
#include "word/model/bookmarks/DBkmk.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DLvc.h"
#include "word/model/streams/DataStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace scribon {

namespace {

bool DomainIs(const XmlToken* token, const char* name)
{
    const size_t n = strlen(name);
    return token->textLength == n && memcmp(token->text, name, n) == 0;
}

bool DomainAttributeIs(const XmlToken* token, const char* name, const char* value)
{
    const char* v = XmlTokenGetAttribute(token, name);
    return v && strcmp(v, value) == 0;
}

// The code an empty element inside a run stands for, or 0.
uint16_t DomainEmptyRunElementCode(const XmlToken* token)
{
    struct Entry {
        const char* name;
        uint16_t code;
    };
    static const Entry kEntries[] = {
        {"w:cr", kStoryCharLineBreak},
        {"w:tab", kStoryCharTab},
        {"w:sym", kStoryCharSymbol},
        {"w:ptab", kStoryCharPositionalTab},
        {"w:softHyphen", kStoryCharSoftHyphen},
        {"w:noBreakHyphen", kStoryCharNoBreakHyphen},
        {"w:footnoteRef", kStoryCharFootnoteRef},
        {"w:endnoteRef", kStoryCharEndnoteRef},
        {"w:annotationRef", kStoryCharCommentRef},
        {"w:footnoteReference", kStoryCharFootnoteRef},
        {"w:endnoteReference", kStoryCharEndnoteRef},
        {"w:commentReference", kStoryCharCommentRef},
        {"w:pgNum", kStoryCharSpecial},
        {"w:dayLong", kStoryCharSpecial},
        {"w:dayShort", kStoryCharSpecial},
        {"w:yearLong", kStoryCharSpecial},
        {"w:yearShort", kStoryCharSpecial},
        {"w:monthLong", kStoryCharSpecial},
        {"w:monthShort", kStoryCharSpecial},
        {"w:separator", kStoryCharSpecial},
        {"w:continuationSeparator", kStoryCharSpecial},
    };
    if (DomainIs(token, "w:br")) {
        const char* type = XmlTokenGetAttribute(token, "w:type");
        return type && (strcmp(type, "page") == 0 || strcmp(type, "column") == 0) ? kStoryCharPageBreak
                                                                                 : kStoryCharLineBreak;
    }
    for (const Entry& e : kEntries)
        if (DomainIs(token, e.name)) return e.code;
    return 0;
}

uint16_t DomainFieldCharCode(const XmlToken* token)
{
    const char* type = XmlTokenGetAttribute(token, "w:fldCharType");
    if (!type) return 0;
    if (strcmp(type, "begin") == 0) return kStoryCharFieldBegin;
    if (strcmp(type, "separate") == 0) return kStoryCharFieldSeparator;
    if (strcmp(type, "end") == 0) return kStoryCharFieldEnd;
    return 0;
}

char* DomainCopyString(const char* text)
{
    const size_t n = strlen(text);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy) memcpy(copy, text, n + 1);
    return copy;
}

void DomainFreeStrings(ValueArray* list)
{
    for (uint32_t i = 0; i < list->count; ++i) free(reinterpret_cast<char*>((*list)[i]));
    list->Free();
}

// Index of the last entry of list equal to text, or -1.
int64_t DomainFindLast(const ValueArray& list, const char* text)
{
    for (uint32_t i = list.count; i > 0; --i)
        if (strcmp(reinterpret_cast<const char*>(list[i - 1]), text) == 0) return int64_t(i) - 1;
    return -1;
}

} // namespace

uint32_t StoryCharClass(uint16_t code)
{
    switch (code) {
    case kStoryCharPicture: return 15;
    case kStoryCharRowEnd: return 5;
    case kStoryCharTextBox: return 16;
    case kStoryCharTab: return 6;
    case kStoryCharLineBreak: return 4;
    case kStoryCharPageBreak: return 8;
    case kStoryCharParagraph: return 3;
    case kStoryCharSpecial: return 0;
    case kStoryCharFootnoteRef: return 18;
    case kStoryCharEndnoteRef: return 19;
    case kStoryCharCommentRef: return 20;
    case kStoryCharFieldBegin: return 21;
    case kStoryCharFieldSeparator: return 22;
    case kStoryCharFieldEnd: return 23;
    case kStoryCharSymbol: return 17;
    case kStoryCharPositionalTab: return 7;
    case kStoryCharNoBreakHyphen: return 11;
    case kStoryCharSoftHyphen: return 10;
    case 32: return 2;
    default: return 1;
    }
}

void StoryBuildContextFree(StoryBuildContext* context)
{
    if (!context) return;
    context->usedAbstractIds.Free();
    DomainFreeStrings(&context->footnoteIds);
    DomainFreeStrings(&context->endnoteIds);
    DomainFreeStrings(&context->commentIds);
    DomainFreeStrings(&context->commentRangeIds);
    DomainFreeStrings(&context->bookmarkIds);
}

// One paragraph parse under way. Whitespace of text that is not preserved waits in pendingRuns until a
// later character of the same element shows it is inside the text (runs of single-byte characters at
// consecutive offsets, so a long stretch of spaces costs one entry).
struct DXmlDomainPart::ParseState {
    StoryParseRequest* request;
    uint32_t count = 0;
    uint32_t deleted = 0;
    uint32_t nesting = 0;
    uint8_t kinds[kStoryMaxParagraphNesting] = {};
    ValuePairArray pendingRuns;
    bool textSeen = false;
    bool papRead = false;
    ParagraphProperties pap{};
    ParagraphProperties papValid{};
    CharacterProperties markChp{};
    CharacterProperties markValid{};
    uint32_t runsCached = 0;
    // 1 + the nesting index of the content control bound to a document property whose locked range is
    // open (0: none).
    uint32_t boundAt = 0;
    bool paragraphCached = false; // the paragraph's format was in the cache when the parse began
    ~ParseState() { pendingRuns.Free(); }
};

namespace {
enum : uint8_t {
    kNestTransparent = 0,
    kNestDeleted = 1,
    kNestField = 2,
    kNestContentControl = 3,
};
}

DXmlDomainPart::DXmlDomainPart()
{
    XmlTokenizerInit(&tokenizer);
}

DXmlDomainPart::~DXmlDomainPart()
{
    free(textCache);
}

QelError DXmlDomainPart::Flush()
{
    return dataStream ? dataStream->Flush() : kQelOk;
}

QelError DXmlDomainPart::Init(const PartLoadContext* load, uint32_t kind, DXmlStylesPart* stylesPart,
                              DXmlFontsPart* fontsPart, DXmlNumbersPart* numbersPart,
                              DXmlRelationshipPart* relationshipPart, DXmlByteCache* cache)
{
    if (load) {
        storyPlex = load->storyPlex;
        textBoxRefPlex = load->textBoxRefPlex;
        textBoxTextPlex = load->textBoxTextPlex;
        storyMapper = load->openContext ? load->openContext->storyMapper : nullptr;
    }
    styles = stylesPart;
    fonts = fontsPart;
    numbers = numbersPart;
    relationships = relationshipPart;
    byteCache = cache;
    if (QelError e = DXmlDataObject::Init(load, kind)) return e;
    if (!textCache) textCache = static_cast<uint16_t*>(malloc(kStoryTextCacheSize * sizeof(uint16_t)));
    if (!textCache) return wordErrMemoryError;
    ClearCaches();
    return kQelOk;
}

void DXmlDomainPart::ClearCaches()
{
    typingValid = false;
    textCacheStart = textCacheEnd = 0;
    locatedValid = false;
    gridCacheCount = 0;
    runCacheCount = 0;
    paragraphCacheCount = 0;
}

QelError DXmlDomainPart::StartTokenizerAt(uint32_t offset)
{
    if (!dataStream) return wpdmErrIndexOutOfRange;
    if (QelError e = dataStream->Seek(0, int32_t(offset))) return e;
    if (XmlTokenizerStart(&tokenizer, XmlReadFromDataStream, dataStream) != kXmlResultOk) return wordErrMemoryError;
    tokenBase = offset;
    return kQelOk;
}

QelError DXmlDomainPart::NextToken(XmlToken* token)
{
    return DocxXmlError(XmlTokenizerNextToken(&tokenizer, token));
}

QelError DXmlDomainPart::ObserveToken(StoryParseRequest* request, const XmlToken* token) {
    if (request->record)
        RecordToken(token);
    return request->collector ? request->collector->OnToken(token) : kQelOk;
}

void DXmlDomainPart::ObservePop(StoryParseRequest* request) {
    if (request->record)
        RecordPop();
    if (request->collector)
        request->collector->PopDepth();
}

// The record follows the element collector's rules for every character at once: a character's path is
// the elements open around it, and an element closed just before it whose end tag is the character
// itself (a paragraph's mark).
void DXmlDomainPart::RecordToken(const XmlToken* token) {
    ParsedParagraph& p = parsed;
    if (!p.usable)
        return;
    try {
        if (token->kind == kXmlTokenStartTag) {
            ElementSpan span{};
            if (DomainIs(token, "w:p"))
                span.kind = kElementSpanParagraph;
            else if (DomainIs(token, "w:r"))
                span.kind = kElementSpanRun;
            else if (DomainIs(token, "w:t"))
                span.kind = kElementSpanText;
            int32_t index = -1;
            if (span.kind != kElementSpanOther) {
                if (span.kind == kElementSpanText) {
                    const char* space = XmlTokenGetAttribute(token, "xml:space");
                    span.preserve = space && strcmp(space, "preserve") == 0 ? 1 : 0;
                }
                span.startTagStart = tokenBase + token->startOffset;
                span.startTagEnd = tokenBase + token->endOffset;
                span.firstCp = p.currentCp;
                index = int32_t(p.spans.size());
                p.spans.push_back(span);
            }
            if (p.open.size() <= p.depth)
                p.open.resize(p.depth + 1, -1);
            if (p.closed.size() <= p.depth)
                p.closed.resize(p.depth + 1, -2);
            p.open[p.depth] = index;
            p.closed[p.depth] = -2;
            ++p.depth;
        } else if (token->kind == kXmlTokenEndTag) {
            if (p.depth == 0)
                return; // a damaged part may close more than it opened
            --p.depth;
            const int32_t index = p.open[p.depth];
            if (index >= 0) {
                ElementSpan& span = p.spans[size_t(index)];
                span.endCp = p.currentCp;
                span.endTagStart = tokenBase + token->startOffset;
                span.endTagEnd = tokenBase + token->endOffset;
            }
            p.closed[p.depth] = index;
        } else if (token->kind == kXmlTokenEmptyElement && DomainIs(token, "w:p")) {
            // Only as the paragraph's own token (an empty paragraph): its mark is the element.
            if (p.depth != 0 || !p.spans.empty()) {
                p.usable = false;
                return;
            }
            const uint32_t at = tokenBase + token->startOffset;
            p.spans.push_back(ElementSpan{at, tokenBase + token->endOffset, at, tokenBase + token->endOffset,
                                          p.currentCp, p.currentCp, 0, kElementSpanParagraph});
            p.closed.assign(1, 0);
        }
    } catch (const std::bad_alloc&) {
        p.usable = false;
    }
}

void DXmlDomainPart::RecordPop() {
    // An element skipped whole after its start tag: closed without an end tag of its own.
    ParsedParagraph& p = parsed;
    if (!p.usable || p.depth == 0)
        return;
    --p.depth;
    p.closed[p.depth] = p.open[p.depth];
}

void DXmlDomainPart::RecordCharacter(uint16_t code, uint32_t offset, uint32_t length) {
    ParsedParagraph& p = parsed;
    if (!p.usable)
        return;
    const uint32_t at = tokenBase + offset;
    ParsedCharacter c{at, length, -1, -1, -1, code};
    auto take = [&](int32_t index) {
        if (index < 0)
            return;
        switch (p.spans[size_t(index)].kind) {
        case kElementSpanParagraph:
            c.paragraph = index;
            break;
        case kElementSpanRun:
            c.run = index;
            break;
        case kElementSpanText:
            c.text = index;
            break;
        default:
            break;
        }
    };
    for (uint32_t level = 0; level < p.depth; ++level)
        take(p.open[level]);
    for (size_t level = p.depth; level < p.closed.size(); ++level) {
        const int32_t index = p.closed[level];
        if (index >= 0 && p.spans[size_t(index)].endTagStart == at)
            take(index);
    }
    if (p.depth < p.closed.size() && p.closed[p.depth] >= 0 &&
        p.spans[size_t(p.closed[p.depth])].endTagStart == at)
        ++p.spans[size_t(p.closed[p.depth])].endCp;
    try {
        p.characters.push_back(c);
    } catch (const std::bad_alloc&) {
        p.usable = false;
    }
    ++p.currentCp;
}

namespace {

// A kept paragraph's element index and CPs where the story has it now (characters before it came or went).
void RebaseParsedParagraph(ParsedParagraph* r, uint32_t index, uint32_t start) {
    r->index = index;
    if (r->start == start)
        return;
    const uint32_t delta = start - r->start; // modulo 2^32: a move back as well
    r->start += delta;
    r->end += delta;
    for (ElementSpan& span : r->spans)
        span.firstCp += delta, span.endCp += delta;
    for (ParsedRun& run : r->runs)
        run.start += delta, run.end += delta;
}

} // namespace

QelError DXmlDomainPart::EnsureParsedParagraph(uint32_t index, uint32_t start, uint32_t end, uint32_t offset,
                                               bool* ready) {
    *ready = false;
    ParsedParagraph& p = parsed;
    // A kept paragraph whose bytes are as read (it followed every change outside them) is the element
    // that now starts where it does, whatever its index and CPs became.
    auto asRead = [&](const ParsedParagraph& r) {
        return r.valid && r.edits == byteEdits && r.offset == offset && r.end - r.start == end - start;
    };
    if (asRead(p)) {
        RebaseParsedParagraph(&p, index, start);
        *ready = true;
        return kQelOk;
    }
    const bool samePlace = p.valid && p.index == index && p.start == start && p.offset == offset;
    if (!samePlace) {
        // The kept paragraphs that still hold, the most recently used first, as many as slots and
        // budget characters allow; with spare, the room of one that goes stays at the end for reuse.
        auto trim = [&](size_t slots, size_t budget, bool spare) {
            size_t total = 0, kept = 0;
            for (size_t k = 0; k < keptParagraphs.size(); ++k) {
                ParsedParagraph& r = keptParagraphs[k];
                if (!r.valid || r.edits != byteEdits || kept >= slots || total + r.characters.size() > budget)
                    continue;
                total += r.characters.size();
                if (k != kept)
                    std::swap(keptParagraphs[kept], r);
                ++kept;
            }
            keptParagraphs.resize(spare && keptParagraphs.size() > kept ? kept + 1 : kept);
            return kept;
        };
        // A paragraph read before and unchanged since comes back into use; the one in use is kept.
        for (size_t k = 0; k < keptParagraphs.size(); ++k) {
            ParsedParagraph& kept = keptParagraphs[k];
            if (asRead(kept)) {
                std::swap(p, kept);
                std::rotate(keptParagraphs.begin(), keptParagraphs.begin() + ptrdiff_t(k),
                            keptParagraphs.begin() + ptrdiff_t(k) + 1);
                trim(kStoryKeptParagraphs, kStoryKeptCharacters, false);
                RebaseParsedParagraph(&p, index, start);
                *ready = true;
                return kQelOk;
            }
        }
        if (p.valid && p.edits == byteEdits && p.characters.size() <= kStoryKeptCharacters) {
            // The paragraph in use stays kept, in front; the least recently used ones that no longer fit
            // go, the first of them lending its room to the paragraph read now.
            const size_t fit =
                trim(kStoryKeptParagraphs - 1, kStoryKeptCharacters - p.characters.size(), true);
            if (keptParagraphs.size() == fit) {
                try {
                    keptParagraphs.emplace_back();
                } catch (const std::bad_alloc&) {
                }
            }
            if (keptParagraphs.size() == fit + 1) {
                std::rotate(keptParagraphs.begin(), keptParagraphs.begin() + ptrdiff_t(fit),
                            keptParagraphs.end());
                std::swap(p, keptParagraphs.front());
            }
        }
    }
    // Bytes changed only after the paragraph's start: reading starts again at the last place before the
    // first changed byte (typing or pasting at a place costs the rest of the paragraph, not all of it).
    const ParsedCheckpoint* resume = nullptr;
    if (samePlace && editLow > offset) {
        for (size_t k = p.checkpoints.size(); k > 0 && !resume; --k)
            if (p.checkpoints[k - 1].offset <= editLow)
                resume = &p.checkpoints[k - 1];
    }
    p.valid = false;
    if (end <= start || end - start > kStoryParsedParagraphLimit)
        return kQelOk;
    p.usable = true;
    p.depth = 0;
    ParsedCheckpoint from{};
    if (resume) {
        from = *resume;
        p.checkpoints.resize(size_t(resume - p.checkpoints.data()));
        p.characters.resize(from.count);
        p.spans.resize(from.spans);
        p.runs.resize(from.runs);
        // Inside the paragraph's start tag and nothing else: the w:p is span 0.
        p.open.assign(1, 0);
        p.closed.assign(1, -2);
        p.depth = 1;
        p.currentCp = start + from.count;
    } else {
        p.characters.clear();
        p.spans.clear();
        p.runs.clear();
        p.checkpoints.clear();
        p.open.clear();
        p.closed.clear();
        p.currentCp = start;
        p.papRead = false;
    }
    try {
        p.characters.reserve(end - start);
    } catch (const std::bad_alloc&) {
        return kQelOk;
    }
    editLow = kQelUnknown;
    const uint64_t edits = byteEdits;
    XmlToken token{};
    StoryParseRequest request{};
    if (resume) {
        if (QelError e = StartTokenizerAt(from.offset))
            return e;
        request.tokenKind = kXmlTokenStartTag;
        request.resume = &from;
    } else {
        if (QelError e = StartTokenizerAt(offset))
            return e;
        if (QelError e = NextToken(&token))
            return e;
        if (!DomainIs(&token, "w:p") ||
            (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement))
            return wordErrCorruptData;
        RecordToken(&token);
        request.tokenKind = token.kind;
    }
    uint32_t n = 0;
    request.tokenStart = offset;
    request.tokenEnd = offset + token.endOffset;
    request.paragraphCp = start;
    request.paragraphEndCp = end;
    request.cacheFromCp = start;
    request.countOut = &n;
    request.targetCp = kStoryParseEndCp;
    request.record = true;
    if (QelError e = ParseParagraph(&request))
        return e;
    // The part no longer says what the index says: the callers read it again and answer as before.
    if (!p.usable || n != end - start || p.characters.size() != n)
        return kQelOk;
    p.open.clear();
    p.closed.clear();
    p.index = index;
    p.start = start;
    p.end = end;
    p.offset = offset;
    p.edits = edits;
    p.valid = true;
    *ready = true;
    return kQelOk;
}

void DXmlDomainPart::OnBytesReplaced(uint32_t position, uint32_t removed, uint32_t inserted,
                                     uint64_t editsBefore) {
    // A paragraph wholly after the change stays as read; one wholly before it moves with it.
    const uint32_t delta = inserted - removed; // modulo 2^32: a move back as well
    auto follow = [&](ParsedParagraph& r) {
        if (!r.valid || r.edits != editsBefore || r.spans.empty())
            return;
        if (position >= r.spans.front().endTagEnd) {
            r.edits = byteEdits;
            return;
        }
        if (uint64_t(position) + removed > r.offset)
            return; // the change is in its bytes: it is read again
        r.offset += delta;
        for (ElementSpan& span : r.spans) {
            span.startTagStart += delta, span.startTagEnd += delta;
            span.endTagStart += delta, span.endTagEnd += delta;
        }
        for (ParsedCharacter& c : r.characters)
            c.offset += delta;
        for (ParsedRun& run : r.runs)
            if (run.properties)
                run.properties += delta;
        for (ParsedCheckpoint& checkpoint : r.checkpoints)
            checkpoint.offset += delta;
        r.edits = byteEdits;
    };
    follow(parsed);
    for (ParsedParagraph& kept : keptParagraphs)
        follow(kept);
}

void DXmlDomainPart::FollowTypedCharacter(uint32_t cp, uint16_t code, uint32_t at, uint32_t length,
                                          uint64_t editsBefore) {
    // The paragraph holding the new bytes: found by them, its CPs checked by the character ending there.
    auto follow = [&](ParsedParagraph& r) -> bool {
        if (!r.valid || r.edits != editsBefore || r.spans.empty() || at <= r.offset ||
            at >= r.spans.front().endTagEnd || cp <= r.start || cp >= r.end)
            return false;
        const ParsedCharacter& previous = r.characters[cp - 1 - r.start];
        if (previous.text < 0 || previous.offset + previous.length != at)
            return false;
        ParsedCharacter typed = previous;
        typed.offset = at;
        typed.length = length;
        typed.code = code;
        try {
            r.characters.insert(r.characters.begin() + ptrdiff_t(cp - r.start), typed);
        } catch (const std::bad_alloc&) {
            r.valid = false;
            return false;
        }
        for (size_t k = cp - r.start + 1; k < r.characters.size(); ++k)
            if (r.characters[k].offset >= at)
                r.characters[k].offset += length;
        for (ParsedCheckpoint& checkpoint : r.checkpoints)
            if (checkpoint.offset > at)
                checkpoint.offset += length, ++checkpoint.count;
        // What starts at or after the new bytes moves by them, every CP from cp on by one.
        for (ElementSpan& span : r.spans) {
            const bool startMoves = span.startTagStart >= at;
            if (startMoves)
                span.startTagStart += length, span.startTagEnd += length;
            if (span.endTagStart >= at)
                span.endTagStart += length, span.endTagEnd += length;
            if (startMoves && span.firstCp >= cp)
                ++span.firstCp;
            if (span.endCp >= cp)
                ++span.endCp;
        }
        for (ParsedRun& run : r.runs) {
            if (run.start >= cp)
                ++run.start;
            if (run.end >= cp)
                ++run.end;
            if (run.properties >= at)
                run.properties += length;
        }
        ++r.end;
        r.edits = byteEdits;
        return true;
    };
    // The paragraph in use, when it cannot follow, is read again from its last place before the change.
    if (!follow(parsed))
        for (ParsedParagraph& kept : keptParagraphs)
            if (follow(kept))
                break;
    // What changed is in the paragraph in use: a later change starts its rereading from its own place.
    if (parsed.valid && parsed.edits == byteEdits)
        editLow = kQelUnknown;
}

QelError DXmlDomainPart::EmitCharacter(ParseState* state, uint16_t code, uint32_t offset, uint32_t length)
{
    StoryParseRequest* r = state->request;
    const uint32_t position = r->paragraphCp + state->count;
    if (r->collector) r->collector->OnCharacter(code, offset, length);
    if (r->record)
        RecordCharacter(code, offset, length);
    if (r->targetOffsetOut && position == r->targetCp) *r->targetOffsetOut = tokenBase + offset - r->tokenStart;
    if ((r->flags & kStoryParseText) && position >= textCacheStart &&
        position - textCacheStart < kStoryTextCacheSize)
        textCache[position - textCacheStart] = code;
    if (state->count == 0xffffffffu) return wordErrCorruptData;
    ++state->count;
    return kQelOk;
}

QelError DXmlDomainPart::FlushPendingSpaces(ParseState* state)
{
    for (uint32_t i = 0; i < state->pendingRuns.count; ++i) {
        const ValuePair run = state->pendingRuns[i];
        for (uint32_t k = 0; k < run.second; ++k)
            if (QelError e = EmitCharacter(state, 32, run.first + k, 1)) return e;
    }
    state->pendingRuns.count = 0;
    return kQelOk;
}

QelError DXmlDomainPart::SkipElement(ParseState* state)
{
    QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr));
    if (!e)
        ObservePop(state->request);
    return e;
}

QelError DXmlDomainPart::DecodeTextToken(ParseState* state, const XmlToken* token, bool preserve)
{
    const auto* p = reinterpret_cast<const uint8_t*>(token->text);
    const uint32_t n = token->textLength;
    const uint32_t base = token->startOffset;
    uint32_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b == 0x0D) {
            ++i;
            continue;
        }
        if (b == 0x09 || b == 0x0A || b == 0x20) {
            if (preserve) {
                if (QelError e = EmitCharacter(state, b == 0x09 ? 9 : 32, base + i, 1)) return e;
            } else if (state->textSeen) {
                ValuePair* last = state->pendingRuns.count ? &state->pendingRuns[state->pendingRuns.count - 1] : nullptr;
                if (last && last->first + last->second == base + i) ++last->second;
                else if (state->pendingRuns.Append(base + i, 1)) return wordErrMemoryError;
            }
            ++i;
            continue;
        }
        uint16_t units[2] = {0, 0};
        uint32_t unitCount = 1;
        uint32_t used = 1;
        if (b == '&') {
            used = XmlDecodeEntity(token->text + i, n - i, units, &unitCount);
            if (used == 0) return wordErrCorruptData;
        } else if (b < 0x80) {
            units[0] = b;
        } else {
            uint32_t need = 0;
            uint32_t value = 0;
            if (b >= 0xC0 && b <= 0xDF) need = 1, value = b & 0x1F;
            else if (b >= 0xE0 && b <= 0xEF) need = 2, value = b & 0x0F;
            else if (b >= 0xF0 && b <= 0xF7) need = 3, value = b & 0x07;
            else if (b >= 0xF8 && b <= 0xFB) need = 4, value = 0;
            else return wordErrCorruptData; // a continuation byte or 0xFC-0xFF where a character starts
            if (n - i <= need) return wordErrCorruptData;
            for (uint32_t k = 1; k <= need; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) return wordErrCorruptData;
                value = (value << 6) | (p[i + k] & 0x3F);
            }
            used = need + 1;
            if (need == 4) {
                units[0] = '_';
            } else if (need == 3) {
                if (value < 0x10000 || value > 0x10FFFF) return wordErrCorruptData;
                value -= 0x10000;
                units[0] = uint16_t(0xD800 | (value >> 10));
                units[1] = uint16_t(0xDC00 | (value & 0x3FF));
                unitCount = 2;
            } else {
                // Symbol-font characters are stored in the private-use page F0xx; the story keeps their
                // low byte. Below F020 there are no such characters, and the low byte would be a mark of
                // the story's structure (a paragraph, a cell, a field) that no element stands for.
                units[0] = value >= 0xF020 && value <= 0xF0FF ? uint16_t(value & 0xFF) : uint16_t(value);
            }
        }
        if (!state->textSeen) state->textSeen = true;
        if (QelError e = FlushPendingSpaces(state)) return e;
        // A character outside the basic plane keeps two story positions, so positions and the bytes of
        // the XML stay in step: the first carries the bytes, the second none.
        if (QelError e = EmitCharacter(state, units[0], base + i, used)) return e;
        if (unitCount == 2)
            if (QelError e = EmitCharacter(state, units[1], base + i + used, 0)) return e;
        i += used;
    }
    return kQelOk;
}

QelError DXmlDomainPart::ParseText(ParseState* state, const XmlToken* start)
{
    const bool preserve = DomainAttributeIs(start, "xml:space", "preserve");
    state->textSeen = false;
    state->pendingRuns.count = 0;
    if (start->kind == kXmlTokenEmptyElement) return kQelOk;
    XmlToken token{};
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        if (token.kind == kXmlTokenText) {
            if (QelError e = ObserveToken(state->request, &token))
                return e;
            if (QelError e = DecodeTextToken(state, &token, preserve)) return e;
        } else if (token.kind == kXmlTokenEndTag) {
            // Whitespace at the end of text that is not preserved is no part of it.
            state->pendingRuns.count = 0;
            if (QelError e = ObserveToken(state->request, &token))
                return e;
            return kQelOk;
        } else if (token.kind == kXmlTokenStartTag) {
            if (QelError e = ObserveToken(state->request, &token))
                return e;
            if (QelError e = SkipElement(state)) return e;
        }
    }
}

QelError DXmlDomainPart::ReadGraphicKind(ParseState* state, const XmlToken* start, uint16_t* code,
                                         uint32_t* endOffset)
{
    std::string name(start->text, start->textLength);
    uint32_t boxes = 0;
    uint32_t pictures = 0;
    uint32_t same = 0;
    XmlToken token{};
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        if (token.kind == kXmlTokenStartTag) {
            if (token.textLength == name.size() && memcmp(token.text, name.data(), name.size()) == 0) ++same;
            else if (DomainIs(&token, "v:textbox")) {
                // A box counts when it holds text content; the text box story reads that content.
                bool content = false;
                for (uint32_t inner = 0;;) {
                    if (QelError e = NextToken(&token)) return e;
                    if (token.kind == kXmlTokenStartTag) {
                        if (DomainIs(&token, "w:txbxContent")) content = true;
                        ++inner;
                    } else if (token.kind == kXmlTokenEndTag) {
                        if (inner == 0) break;
                        --inner;
                    }
                }
                if (content) ++boxes;
                continue;
            }
        }
        // A picture item written with children (an a:blip holding its extension list) is one too.
        if ((token.kind == kXmlTokenEmptyElement || token.kind == kXmlTokenStartTag) &&
            (DomainIs(&token, "v:imagedata") || DomainIs(&token, "a:blip"))) {
            ++pictures;
        } else if (token.kind == kXmlTokenEndTag &&
                   token.textLength == name.size() && memcmp(token.text, name.data(), name.size()) == 0) {
            if (same == 0) break;
            --same;
        }
    }
    if (QelError e = ObserveToken(state->request, &token))
        return e;
    // A graphic holding text boxes (one shape, or a group of them beside pictures) anchors them all, so
    // no box's text is lost; otherwise a single picture is one.
    *code = boxes ? uint16_t(kStoryCharTextBox) : pictures == 1 ? uint16_t(kStoryCharPicture)
                                                                : uint16_t(kStoryCharSpecial);
    *endOffset = token.endOffset;
    return kQelOk;
}

QelError DXmlDomainPart::AddFieldCharacter(StoryBuildContext* context, uint16_t code, uint32_t cp)
{
    if (!context) return kQelOk;
    uint8_t flags = 0;
    if (code == kStoryCharFieldBegin) {
        flags = 1;
        ++fieldDepth;
        if (context->editablePlex) context->editablePlex->BeginLockedRange(cp);
    } else if (code == kStoryCharFieldEnd) {
        if (fieldDepth > 1) flags = 0x40;
        if (fieldDepth) --fieldDepth;
        if (context->editablePlex)
            if (QelError e = context->editablePlex->EndLockedRange(cp + 1)) return e;
    }
    if (!context->fieldPlex) return kQelOk;
    uint32_t storyCp = cp;
    if (storyMapper) storyMapper->ToStoryCp(cp, &storyCp, false);
    const Fld fld{uint8_t(code), flags};
    const uint32_t cps[2] = {storyCp, storyCp + 1};
    return context->fieldPlex->AppendEntries(1, cps, &fld);
}

QelError DXmlDomainPart::RecordMarker(StoryBuildContext* context, const XmlToken* token, uint32_t cp)
{
    if (!context) return kQelOk;
    const char* rawId = XmlTokenGetAttribute(token, "w:id");
    std::string id;
    if (rawId && !XmlDecodeAttributeValue(rawId, uint32_t(strlen(rawId)), &id)) return wordErrMemoryError;
    if (DomainIs(token, "w:bookmarkStart")) {
        const char* rawName = XmlTokenGetAttribute(token, "w:name");
        if (!rawName) return wordErrStoryMismatch;
        if (!rawId || !context->bookmarks) return kQelOk;
        std::string name;
        if (!XmlDecodeAttributeValue(rawName, uint32_t(strlen(rawName)), &name)) return wordErrMemoryError;
        VString text;
        if (text.SetBytes(name.data(), uint32_t(name.size()), kVStringUtf8)) return wordErrMemoryError;
        const uint32_t before = context->bookmarks->GetCount();
        if (QelError e = context->bookmarks->ImportStart(cp, &text)) return e;
        // A start the manager dropped (past its 16-bit limit) gets no id, so ends keep their indices.
        if (context->bookmarks->GetCount() == before) return kQelOk;
        char* copy = DomainCopyString(id.c_str());
        if (!copy || context->bookmarkIds.Append(reinterpret_cast<uintptr_t>(copy))) {
            free(copy);
            return wordErrMemoryError;
        }
        return kQelOk;
    }
    if (DomainIs(token, "w:bookmarkEnd")) {
        if (!rawId || !context->bookmarks) return kQelOk;
        const int64_t index = DomainFindLast(context->bookmarkIds, id.c_str());
        if (index < 0) return kQelOk;
        QelError e = context->bookmarks->ImportEnd(cp, uint32_t(index));
        return e == generalErrInvalidParameter ? kQelOk : e; // a second end of one start
    }
    if (DomainIs(token, "w:commentRangeStart")) {
        if (!context->commentRefs || !context->commentRefs->startPlex) return kQelOk;
        const uint32_t before = context->commentRefs->startPlex->count;
        if (QelError e = context->commentRefs->AddBookmarkStart(cp)) return e;
        if (context->commentRefs->startPlex->count == before) return kQelOk;
        char* copy = DomainCopyString(id.c_str());
        if (!copy || context->commentRangeIds.Append(reinterpret_cast<uintptr_t>(copy))) {
            free(copy);
            return wordErrMemoryError;
        }
        return kQelOk;
    }
    if (DomainIs(token, "w:commentRangeEnd")) {
        if (!context->commentRefs) return kQelOk;
        const int64_t index = DomainFindLast(context->commentRangeIds, id.c_str());
        if (index < 0) return kQelOk;
        QelError e = context->commentRefs->AddBookmarkEnd(cp, uint32_t(index));
        return e == generalErrInvalidParameter || e == wpdmErrIndexOutOfRange ? kQelOk : e;
    }
    return kQelOk;
}

QelError DXmlDomainPart::RecordReference(ParseState* state, const XmlToken* token, uint16_t code)
{
    StoryBuildContext* context = state->request->build;
    if (!context || buildStory != kStoryMain) return kQelOk;
    DPlex* plex = nullptr;
    ValueArray* ids = nullptr;
    if (code == kStoryCharFootnoteRef) plex = context->footnoteRefs, ids = &context->footnoteIds;
    else if (code == kStoryCharEndnoteRef) plex = context->endnoteRefs, ids = &context->endnoteIds;
    else plex = reinterpret_cast<DPlex*>(context->commentRefs), ids = &context->commentIds;
    const uint32_t cp = state->request->paragraphCp + state->count;
    if (plex) {
        const uint32_t cps[2] = {cp, cp + 1};
        if (QelError e = plex->AppendEntries(1, cps, nullptr)) return e;
    }
    const char* id = XmlTokenGetAttribute(token, "w:id");
    std::string decoded;
    if (!XmlDecodeAttributeValue(id ? id : "", id ? uint32_t(strlen(id)) : 0, &decoded)) return wordErrMemoryError;
    char* copy = DomainCopyString(decoded.c_str());
    if (!copy) return wordErrMemoryError;
    if (ids->Append(reinterpret_cast<uintptr_t>(copy))) {
        free(copy);
        return wordErrMemoryError;
    }
    return kQelOk;
}

QelError DXmlDomainPart::ParseRun(ParseState* state)
{
    StoryParseRequest* r = state->request;
    const bool formats = (r->flags & kStoryParseFormats) != 0;
    const uint32_t runStart = r->paragraphCp + state->count;
    CharacterProperties chp{}, valid{};
    uint32_t properties = 0;
    bool cached = formats && FindRunFormat(runStart) >= 0;
    XmlToken token{};
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        if (token.kind == kXmlTokenEndTag) {
            if (!DomainIs(&token, "w:r")) return wordErrCorruptData;
            if (QelError e = ObserveToken(r, &token))
                return e;
            const uint32_t runEnd = r->paragraphCp + state->count;
            if (r->record && runEnd > runStart && parsed.usable) {
                try {
                    parsed.runs.push_back(
                        ParsedRun{runStart, runEnd, properties, state->deleted != 0, false});
                } catch (const std::bad_alloc&) {
                    parsed.usable = false;
                }
            }
            if (formats && runEnd > runStart && runEnd > r->cacheFromCp && state->runsCached < kStoryRunsPerParse) {
                const int32_t at = FindRunFormat(runStart);
                if (at >= 0) {
                    PromoteRunFormat(uint32_t(at));
                } else {
                    RunFormatEntry entry{runStart, runEnd, {}};
                    if (QelError e = ResolveCharacterFormat(ParagraphStyleOf(state), &chp, &valid, &entry.chp))
                        return e;
                    if (state->deleted) entry.chp.flags |= kChpDeletedRevision;
                    PushRunFormat(entry);
                }
                ++state->runsCached;
            }
            return kQelOk;
        }
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement) continue;
        const bool isStart = token.kind == kXmlTokenStartTag;
        if (isStart && DomainIs(&token, "w:rPr")) {
            if (r->record && !properties)
                properties = tokenBase + token.startOffset;
            if (formats && !cached) {
                if (QelError e = XmlReadRunProperties(&tokenizer, styles, &chp, &valid)) return e;
                cached = true; // one w:rPr per run
            } else if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) {
                return e;
            }
            continue;
        }
        if (QelError e = ObserveToken(r, &token))
            return e;
        // Text inside a deletion or the source of a move is no longer the document's: like w:delText, it
        // stays in the part but not in the story.
        if (DomainIs(&token, "w:t") || DomainIs(&token, "w:instrText")) {
            if (!state->deleted) {
                if (QelError e = ParseText(state, &token)) return e;
                continue;
            }
            // The edit cache takes every w:t for text it holds; this one holds none.
            if (r->record) parsed.usable = false;
        }
        if (isStart && DomainIs(&token, "w:ruby")) {
            if (QelError e = ParseRubyBase(state)) return e;
            continue;
        }
        if (isStart && (DomainIs(&token, "w:drawing") || DomainIs(&token, "w:pict") || DomainIs(&token, "w:object"))) {
            uint16_t code = kStoryCharSpecial;
            uint32_t end = 0;
            const uint32_t at = token.startOffset;
            if (QelError e = ReadGraphicKind(state, &token, &code, &end)) return e;
            const uint32_t cp = r->paragraphCp + state->count;
            if (code == kStoryCharTextBox && r->build && buildStory == kStoryMain && r->build->textBoxRefs) {
                const uint32_t cps[2] = {cp, cp + 1};
                if (QelError e = r->build->textBoxRefs->AppendEntries(1, cps, nullptr)) return e;
            }
            if (QelError e = EmitCharacter(state, code, at, end - at)) return e;
            continue;
        }
        if (DomainIs(&token, "w:fldChar")) {
            const uint16_t code = DomainFieldCharCode(&token);
            const uint32_t at = token.startOffset;
            uint32_t end = token.endOffset;
            if (isStart) {
                if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, &end))) return e;
                ObservePop(r);
            }
            if (!code) continue;
            if (r->build)
                if (QelError e = AddFieldCharacter(r->build, code, r->paragraphCp + state->count)) return e;
            if (QelError e = EmitCharacter(state, code, at, end - at)) return e;
            continue;
        }
        if (isStart) {
            if (QelError e = SkipElement(state)) return e;
            continue;
        }
        const uint16_t code = DomainEmptyRunElementCode(&token);
        if (!code) continue;
        if (r->build && (DomainIs(&token, "w:footnoteReference") || DomainIs(&token, "w:endnoteReference") ||
                         DomainIs(&token, "w:commentReference")))
            if (QelError e = RecordReference(state, &token, code)) return e;
        if (QelError e = EmitCharacter(state, code, token.startOffset, token.endOffset - token.startOffset)) return e;
    }
}

QelError DXmlDomainPart::ParseRubyBase(ParseState* state)
{
    StoryParseRequest* r = state->request;
    // The base's runs sit inside this run; the edit cache knows runs only one level deep.
    if (r->record) parsed.usable = false;
    XmlToken token{};
    uint32_t depth = 0;
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        if (token.kind == kXmlTokenEndTag) {
            if (QelError e = ObserveToken(r, &token)) return e;
            if (depth == 0) return kQelOk;
            --depth;
            continue;
        }
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement) continue;
        if (QelError e = ObserveToken(r, &token)) return e;
        const bool isStart = token.kind == kXmlTokenStartTag;
        // The phonetic guide (w:rt) is drawn above the base on paper; the story keeps the base text only.
        if (DomainIs(&token, "w:rubyBase") || DomainIs(&token, "w:r")) {
            if (isStart) ++depth;
        } else if (DomainIs(&token, "w:t") && !state->deleted) {
            if (QelError e = ParseText(state, &token)) return e;
        } else if (isStart) {
            if (QelError e = SkipElement(state)) return e;
        } else if (const uint16_t code = DomainEmptyRunElementCode(&token);
                   code == kStoryCharTab || code == kStoryCharLineBreak) {
            if (QelError e = EmitCharacter(state, code, token.startOffset, token.endOffset - token.startOffset))
                return e;
        }
    }
}

QelError DXmlDomainPart::ParseParagraph(StoryParseRequest* request)
{
    ++paragraphParses;
    ParseState state;
    state.request = request;
    if (request->resume) {
        state.count = request->resume->count;
        state.papRead = parsed.papRead;
        state.pap = parsed.pap;
        state.papValid = parsed.papValid;
        state.markChp = parsed.markChp;
        state.markValid = parsed.markValid;
    }
    if (request->flags & kStoryParseFormats)
        state.paragraphCached = FindParagraphFormat(request->paragraphCp) >= 0;
    XmlToken token{};
    uint32_t markOffset = request->tokenStart - tokenBase;
    uint32_t markLength = request->tokenEnd - request->tokenStart;
    if (request->tokenKind == kXmlTokenStartTag) {
        for (;;) {
            if (QelError e = NextToken(&token)) return e;
            if (request->record && state.nesting == 0 &&
                (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) &&
                !DomainIs(&token, "w:pPr") && parsed.usable) {
                try {
                    parsed.checkpoints.push_back(ParsedCheckpoint{tokenBase + token.startOffset, state.count,
                                                                  uint32_t(parsed.spans.size()),
                                                                  uint32_t(parsed.runs.size())});
                } catch (const std::bad_alloc&) {
                    parsed.usable = false;
                }
            }
            if (token.kind == kXmlTokenStartTag) {
                if (state.nesting == 0 && DomainIs(&token, "w:pPr")) {
                    const bool wanted = (request->flags & kStoryParseFormats) &&
                                        (!state.paragraphCached || FindRunFormat(request->paragraphEndCp - 1) < 0);
                    if ((request->plexDataOut || wanted || request->record) && !state.papRead) {
                        state.papRead = true;
                        if (QelError e = XmlReadParagraphProperties(&tokenizer, styles, &state.pap, &state.papValid,
                                                                    &state.markChp, &state.markValid))
                            return e;
                    } else if (QelError e =
                                   DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) {
                        return e;
                    }
                    continue;
                }
                if (QelError e = ObserveToken(request, &token))
                    return e;
                if (DomainIs(&token, "w:r")) {
                    if (QelError e = ParseRun(&state)) return e;
                    continue;
                }
                // Elements open inside one paragraph are bounded: the collector's path and the writer's
                // walks grow with them.
                if (state.nesting >= kStoryMaxParagraphNesting) return wordErrCorruptData;
                uint8_t kind = kNestTransparent;
                if (DomainIs(&token, "w:del") || DomainIs(&token, "w:moveFrom")) {
                    kind = kNestDeleted;
                    ++state.deleted;
                } else if (DomainIs(&token, "w:fldSimple") || DomainIs(&token, "w:hyperlink")) {
                    kind = kNestField;
                    const uint32_t length = token.endOffset - token.startOffset;
                    for (uint16_t code : {kStoryCharFieldBegin, kStoryCharFieldSeparator}) {
                        if (request->build)
                            if (QelError e = AddFieldCharacter(request->build, code, request->paragraphCp + state.count))
                                return e;
                        if (QelError e = EmitCharacter(&state, code, token.startOffset, length)) return e;
                    }
                } else if (DomainIs(&token, "w:sdt")) {
                    kind = kNestContentControl;
                }
                state.kinds[state.nesting++] = kind;
            } else if (token.kind == kXmlTokenEndTag) {
                if (QelError e = ObserveToken(request, &token))
                    return e;
                if (state.nesting == 0) {
                    if (!DomainIs(&token, "w:p")) return wordErrCorruptData;
                    markOffset = token.startOffset;
                    markLength = token.endOffset - token.startOffset;
                    break;
                }
                const uint8_t kind = state.kinds[--state.nesting];
                if (kind == kNestDeleted && state.deleted) --state.deleted;
                if (state.boundAt && state.nesting + 1 == state.boundAt) {
                    state.boundAt = 0;
                    if (QelError e =
                            request->build->editablePlex->EndLockedRange(request->paragraphCp + state.count))
                        return e;
                }
                if (kind == kNestField) {
                    if (request->build)
                        if (QelError e = AddFieldCharacter(request->build, kStoryCharFieldEnd,
                                                           request->paragraphCp + state.count))
                            return e;
                    if (QelError e = EmitCharacter(&state, kStoryCharFieldEnd, token.startOffset,
                                                   token.endOffset - token.startOffset))
                        return e;
                }
            } else if (token.kind == kXmlTokenEmptyElement) {
                // An empty w:p inside a paragraph would end the collector's search early: not kept.
                if (request->record && DomainIs(&token, "w:p"))
                    parsed.usable = false;
                if (QelError e = ObserveToken(request, &token))
                    return e;
                // A content control inside the paragraph bound to a document property (its w:dataBinding
                // stands in its w:sdtPr): its text is a bound range, from here to the control's end.
                if (request->build && request->build->editablePlex && DomainIs(&token, "w:dataBinding") &&
                    !state.boundAt && state.nesting >= 2 &&
                    state.kinds[state.nesting - 2] == kNestContentControl) {
                    request->build->editablePlex->BeginLockedRange(request->paragraphCp + state.count);
                    request->build->editablePlex->MarkLockedRangeBound();
                    state.boundAt = state.nesting - 1;
                }
                if (request->build)
                    if (QelError e = RecordMarker(request->build, &token, request->paragraphCp + state.count))
                        return e;
            }
        }
    }
    if (request->plexDataOut) {
        // The list a paragraph is in may come from its style (List Bullet, a numbered heading): the list
        // and its level are the resolved ones, the paragraph's own numPr over its style's.
        int16_t numId = 0;
        uint8_t level = 0;
        if (QelError e = ResolveListMembership(&state.pap, &state.papValid, &numId, &level)) return e;
        LvcElement* out = request->plexDataOut;
        out->listId = numId > 0 ? uint16_t(numId) : 0;
        out->flags = uint8_t((out->flags & 0x0F) | (out->listId ? (level & 0x0F) << 4 : 0));
    }
    if ((request->flags & kStoryParseFormats) && !request->plexDataOut && !state.paragraphCached) {
        ParagraphFormatEntry entry{request->paragraphCp, {}};
        if (QelError e = ResolveParagraphFormat(&state.pap, &state.papValid, &entry.pap)) return e;
        PushParagraphFormat(entry);
    }
    const uint32_t markCp = request->paragraphCp + state.count;
    if (QelError e = EmitCharacter(&state, kStoryCharParagraph, markOffset, markLength)) return e;
    if (request->record && parsed.usable) {
        parsed.paragraphStyle = state.papValid.istd ? uint16_t(state.pap.istd) : uint16_t(kStoryNoStyle);
        parsed.papRead = state.papRead;
        parsed.pap = state.pap;
        parsed.papValid = state.papValid;
        parsed.markChp = state.markChp;
        parsed.markValid = state.markValid;
        try {
            parsed.runs.push_back(ParsedRun{markCp, markCp + 1, 0, false, true});
        } catch (const std::bad_alloc&) {
            parsed.usable = false;
        }
    }
    if ((request->flags & kStoryParseFormats) && FindRunFormat(markCp) < 0) {
        RunFormatEntry entry{markCp, markCp + 1, {}};
        if (QelError e = ResolveCharacterFormat(ParagraphStyleOf(&state), &state.markChp, &state.markValid, &entry.chp))
            return e;
        PushRunFormat(entry);
    }
    if (request->countOut) *request->countOut = state.count;
    return kQelOk;
}

QelError DXmlDomainPart::BuildStoryIndex(uint32_t storyType, uint32_t containerOffset, uint32_t budget,
                                         const char* endTag, StoryBuildContext* context, bool* endReached,
                                         uint32_t* resumeOut)
{
    if (endReached) *endReached = false;
    if (!context || !context->storyPlex || !context->byteCache || !endTag) return generalErrInvalidParameter;
    StoryCpMapper* mapper = context->storyMapper ? context->storyMapper : storyMapper;
    buildStory = storyType;
    uint32_t storyStart = 0;
    if (mapper) {
        mapper->SetStory(storyType, nullptr);
        mapper->ToGlobalCp(mapper->activeLength, &storyStart);
    }
    DRangePlex* plex = context->storyPlex;
    uint32_t running = 0;
    uint32_t depth = 0;
    uint32_t rowOffsets[kStoryMaxTableDepth + 1] = {};
    // The batch of elements waiting for the plex: batchCps[0] is the CP the batch starts at.
    auto* batchCps = static_cast<uint32_t*>(malloc((kStoryBuildBatch + 1) * sizeof(uint32_t)));
    auto* batch = static_cast<LvcElement*>(malloc(kStoryBuildBatch * sizeof(LvcElement)));
    if (!batchCps || !batch) {
        free(batchCps);
        free(batch);
        return wordErrMemoryError;
    }
    uint32_t batchCount = 0;
    batchCps[0] = storyStart;
    auto flush = [&]() -> QelError {
        if (!batchCount) return kQelOk;
        if (plex->count) {
            uint32_t last = 0;
            if (QelError e = plex->GetCp(plex->count, &last)) return e;
            // The plex's final CP is overwritten by the batch's first.
            if (last != batchCps[0]) return wordErrCorruptData;
        }
        QelError e = plex->AppendEntries(batchCount, batchCps, batch);
        batchCps[0] = batchCps[batchCount];
        batchCount = 0;
        return e;
    };
    auto appendElement = [&](uint32_t offset, uint32_t length, const LvcElement& element) -> QelError {
        if (QelError e = context->byteCache->Append(offset)) return e;
        batch[batchCount] = element;
        batchCps[batchCount + 1] = batchCps[batchCount] + length;
        ++batchCount;
        if (batchCount == kStoryBuildBatch) return flush();
        return kQelOk;
    };

    QelError e = kQelOk;
    bool firstSeen = false;
    uint32_t firstOffset = 0;
    XmlToken token{};
    fieldDepth = 0;
    while (e == kQelOk) {
        e = NextToken(&token);
        if (e) break;
        const uint32_t at = containerOffset + token.startOffset;
        if (!firstSeen) {
            firstSeen = true;
            firstOffset = at;
        }
        if (token.kind == kXmlTokenStartTag || token.kind == kXmlTokenEmptyElement) {
            const bool isStart = token.kind == kXmlTokenStartTag;
            if (DomainIs(&token, "w:p")) {
                if (budget && depth == 0 && at - firstOffset >= budget) {
                    if (resumeOut) *resumeOut = at;
                    break;
                }
                LvcElement element{uint8_t(depth), 0, 0, 0};
                uint32_t count = 0;
                StoryParseRequest request{};
                request.tokenKind = token.kind;
                request.tokenStart = at;
                request.tokenEnd = containerOffset + token.endOffset;
                request.paragraphCp = storyStart + running;
                request.paragraphEndCp = kStoryParseEndCp;
                request.build = context;
                request.countOut = &count;
                request.plexDataOut = &element;
                request.targetCp = kStoryParseEndCp;
                e = ParseParagraph(&request);
                if (e) break;
                if (element.listId && numbers) {
                    uint32_t abstractId = 0;
                    if (numbers->GetAbstractNumId(element.listId, &abstractId) == kQelOk) {
                        element.sequenceKey = abstractId;
                        bool used = false;
                        for (uint32_t i = 0; i < context->usedAbstractIds.count && !used; ++i)
                            used = context->usedAbstractIds[i] == abstractId;
                        if (!used) {
                            if (context->usedAbstractIds.Append(abstractId)) {
                                e = wordErrMemoryError;
                                break;
                            }
                            element.flags |= kStoryElementListHead;
                        }
                    }
                }
                e = appendElement(at, count, element);
                running += count;
            } else if (isStart && DomainIs(&token, "w:tbl")) {
                if (depth >= kStoryMaxTableDepth) e = wordErrCorruptData;
                else ++depth;
            } else if (isStart && DomainIs(&token, "w:tr")) {
                if (depth == 0) e = wordErrCorruptData;
                else rowOffsets[depth] = at;
            } else if (isStart && DomainIs(&token, "w:sdt")) {
                if (context->editablePlex) context->editablePlex->BeginLockedRange(storyStart + running);
            } else if (!isStart) {
                // The block-level content control open here is bound to a document property.
                if (DomainIs(&token, "w:dataBinding") && context->editablePlex)
                    context->editablePlex->MarkLockedRangeBound();
                e = RecordMarker(context, &token, storyStart + running);
            }
        } else if (token.kind == kXmlTokenEndTag) {
            if (DomainIs(&token, endTag)) {
                if (endReached) *endReached = true;
                if (resumeOut) *resumeOut = containerOffset + token.endOffset;
                break;
            }
            if (DomainIs(&token, "w:tbl")) {
                if (depth == 0) e = wordErrCorruptData;
                else --depth;
            } else if (DomainIs(&token, "w:tc")) {
                if (batchCount) batch[batchCount - 1].flags |= kStoryElementCellEnd;
                else if (plex->count) {
                    // The cell's last paragraph went with the batch just appended.
                    LvcElement last{};
                    e = plex->DRangePlex::GetRange(plex->count - 1, nullptr, nullptr, &last);
                    if (!e) {
                        last.flags |= kStoryElementCellEnd;
                        e = plex->SetEntryData(plex->count - 1, &last);
                    }
                }
            } else if (DomainIs(&token, "w:tr")) {
                if (depth == 0) e = wordErrCorruptData;
                else {
                    const LvcElement element{uint8_t(depth), kStoryElementRowEnd, 0, 0};
                    e = appendElement(rowOffsets[depth], 1, element);
                    ++running;
                }
            } else if (DomainIs(&token, "w:sdt")) {
                if (context->editablePlex) e = context->editablePlex->EndLockedRange(storyStart + running);
            }
        }
    }
    const QelError flushed = flush();
    free(batchCps);
    free(batch);
    if (mapper && running) mapper->AdjustStoryLength(int32_t(running));
    return e ? e : flushed;
}

QelError DXmlDomainPart::LocateElement(uint32_t cp, uint32_t* index, uint32_t* start, uint32_t* end,
                                       uint32_t* offset, LvcElement* element)
{
    if (!storyPlex || !byteCache) return wpdmErrIndexOutOfRange;
    uint32_t i = 0, s = 0, t = 0;
    bool located = false;
    // Reading goes forward element by element: the element after the last one located is tried before
    // a search of the whole plex.
    if (locatedValid && cp >= locatedEnd && locatedIndex + 1 < storyPlex->count) {
        uint32_t nextEnd = 0;
        if (QelError e = storyPlex->GetCp(locatedIndex + 2, &nextEnd)) return e;
        if (cp < nextEnd) {
            i = locatedIndex + 1;
            s = locatedEnd;
            t = nextEnd;
            located = true;
        }
    } else if (locatedValid && cp >= locatedStart && cp < locatedEnd) {
        i = locatedIndex;
        s = locatedStart;
        t = locatedEnd;
        located = true;
    }
    if (!located) {
        if (QelError e = storyPlex->FindRange(cp, &i)) return e;
        if (i >= storyPlex->count) return wpdmErrIndexOutOfRange;
        if (QelError e = storyPlex->GetCp(i, &s)) return e;
        if (QelError e = storyPlex->GetCp(i + 1, &t)) return e;
    }
    if (i >= byteCache->GetCount()) return wpdmErrIndexOutOfRange;
    if (cp < s || cp >= t) return wpdmErrIndexOutOfRange;
    locatedValid = true;
    locatedIndex = i;
    locatedStart = s;
    locatedEnd = t;
    if (element)
        if (QelError e = storyPlex->DRangePlex::GetRange(i, nullptr, nullptr, element)) return e;
    if (offset)
        if (QelError e = byteCache->GetEntry(i, offset)) return e;
    if (index) *index = i;
    if (start) *start = s;
    if (end) *end = t;
    return kQelOk;
}

QelError DXmlDomainPart::FillTextCache(uint32_t cp, uint32_t count)
{
    if (!textCache) return wordErrMemoryError;
    if (cp >= textCacheStart && cp + count <= textCacheEnd) return kQelOk;
    if (count > kStoryTextCacheSize) return generalErrInvalidParameter;
    textCacheStart = textCacheEnd = cp;
    const uint32_t want = cp + count;
    uint32_t position = cp;
    while (position < want) {
        uint32_t index = 0, start = 0, end = 0, offset = 0;
        LvcElement element{};
        if (QelError e = LocateElement(position, &index, &start, &end, &offset, &element)) return e;
        bool ready = false;
        if (!(element.flags & kStoryElementRowEnd) && keepParsedParagraphs)
            if (QelError e = EnsureParsedParagraph(index, start, end, offset, &ready))
                return e;
        if (element.flags & kStoryElementRowEnd) {
            textCache[start - textCacheStart] = kStoryCharRowEnd;
        } else if (ready) {
            const uint32_t from = start > textCacheStart ? start : textCacheStart;
            const uint32_t to =
                end - textCacheStart > kStoryTextCacheSize ? textCacheStart + kStoryTextCacheSize : end;
            for (uint32_t at = from; at < to; ++at)
                textCache[at - textCacheStart] = parsed.characters[at - start].code;
        } else {
            if (QelError e = StartTokenizerAt(offset)) return e;
            XmlToken token{};
            if (QelError e = NextToken(&token)) return e;
            if (!DomainIs(&token, "w:p") || (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement))
                return wordErrCorruptData;
            uint32_t n = 0;
            StoryParseRequest request{};
            request.tokenKind = token.kind;
            request.tokenStart = offset;
            request.tokenEnd = offset + token.endOffset;
            request.paragraphCp = start;
            request.paragraphEndCp = end;
            request.cacheFromCp = cp;
            request.flags = kStoryParseText | kStoryParseFormats;
            request.countOut = &n;
            request.targetCp = kStoryParseEndCp;
            if (QelError e = ParseParagraph(&request)) return e;
            // The part no longer says what the index says: refuse rather than hand out wrong text.
            if (n != end - start) return wordErrCorruptData;
        }
        position = end;
        textCacheEnd = end - textCacheStart > kStoryTextCacheSize ? textCacheStart + kStoryTextCacheSize : end;
    }
    return kQelOk;
}

QelError DXmlDomainPart::GetTextUnits(uint32_t cp, uint32_t count, uint16_t* out)
{
    while (count) {
        const uint32_t n = count < kStoryTextCacheSize ? count : kStoryTextCacheSize;
        if (QelError e = FillTextCache(cp, n)) {
            textCacheStart = textCacheEnd = 0;
            return e;
        }
        memcpy(out, textCache + (cp - textCacheStart), n * sizeof(uint16_t));
        out += n;
        cp += n;
        count -= n;
    }
    return kQelOk;
}

QelError DXmlDomainPart::GetText(uint32_t cp, uint32_t count, VString* out)
{
    if (!out) return generalErrNULLPointer;
    auto* units = static_cast<uint16_t*>(malloc((size_t(count) + 1) * sizeof(uint16_t)));
    if (!units) return wordErrMemoryError;
    QelError e = GetTextUnits(cp, count, units);
    if (!e) e = out->SetWide(reinterpret_cast<const WCHAR*>(units), count, kVStringUtf16LE);
    free(units);
    return e;
}

void DXmlDomainPart::GetCharacterClass(uint32_t cp, uint32_t* characterClass, uint32_t* breakClass)
{
    uint16_t code = 0;
    const uint32_t c = GetTextUnits(cp, 1, &code) ? 1 : StoryCharClass(code);
    if (characterClass) *characterClass = c;
    if (breakClass) {
        switch (c) {
        case 2: case 6: case 7: *breakClass = 2; break;
        case 8: case 9: *breakClass = 4; break;
        case 3: case 4: case 5: *breakClass = 3; break;
        default: *breakClass = 0; break;
        }
    }
}

QelError DXmlDomainPart::CollectElementPath(uint32_t cp, XmlElementCollector* collector)
{
    if (!collector) return generalErrNULLPointer;
    uint32_t start = 0, end = 0, offset = 0;
    LvcElement element{};
    if (QelError e = LocateElement(cp, nullptr, &start, &end, &offset, &element)) return e;
    if (QelError e = StartTokenizerAt(offset)) return e;
    if (QelError e = collector->Init(cp, start, offset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (QelError e = collector->OnToken(&token)) return e;
    if (element.flags & kStoryElementRowEnd) {
        if (!DomainIs(&token, "w:tr") || token.kind != kXmlTokenStartTag) return wordErrCorruptData;
        uint32_t nested = 0;
        for (;;) {
            if (QelError e = NextToken(&token)) return e;
            if (token.kind == kXmlTokenStartTag && DomainIs(&token, "w:tr")) ++nested;
            if (token.kind == kXmlTokenEndTag && DomainIs(&token, "w:tr")) {
                if (nested == 0) break;
                --nested;
            }
        }
        if (QelError e = collector->OnToken(&token)) return e;
        collector->OnCharacter(kStoryCharRowEnd, token.startOffset, token.endOffset - token.startOffset);
        return kQelOk;
    }
    if (!DomainIs(&token, "w:p")) return wordErrCorruptData;
    uint32_t n = 0;
    StoryParseRequest request{};
    request.tokenKind = token.kind;
    request.tokenStart = offset;
    request.tokenEnd = offset + token.endOffset;
    request.paragraphCp = start;
    request.paragraphEndCp = end;
    request.cacheFromCp = cp;
    request.countOut = &n;
    request.targetCp = cp;
    request.collector = collector;
    return ParseParagraph(&request);
}

const ParsedCharacter* DXmlDomainPart::ParsedCharacterAt(uint32_t cp, QelError* error) {
    *error = kQelOk;
    if (!keepParsedParagraphs)
        return nullptr;
    uint32_t index = 0, start = 0, end = 0, offset = 0;
    LvcElement element{};
    if ((*error = LocateElement(cp, &index, &start, &end, &offset, &element)) != kQelOk)
        return nullptr;
    if (element.flags & kStoryElementRowEnd)
        return nullptr;
    bool ready = false;
    if ((*error = EnsureParsedParagraph(index, start, end, offset, &ready)) != kQelOk || !ready)
        return nullptr;
    return &parsed.characters[cp - start];
}

QelError DXmlDomainPart::GetElementInfo(uint32_t cp, ElementInfo* info)
{
    if (!info) return generalErrNULLPointer;
    QelError failed = kQelOk;
    if (const ParsedCharacter* c = ParsedCharacterAt(cp, &failed)) {
        memset(info, 0, sizeof *info);
        if (c->paragraph >= 0)
            info->paragraph = parsed.spans[size_t(c->paragraph)];
        if (c->run >= 0)
            info->run = parsed.spans[size_t(c->run)];
        if (c->text >= 0)
            info->text = parsed.spans[size_t(c->text)];
        info->foundOffset = c->offset;
        info->foundLength = c->length;
        info->targetCp = cp;
        info->characterClass = StoryCharClass(c->code);
        return kQelOk;
    }
    if (failed)
        return failed;
    XmlElementCollector collector{};
    collector.Clear();
    QelError e = CollectElementPath(cp, &collector);
    if (!e) {
        collector.ToElementInfo(info);
        info->characterClass = StoryCharClass(collector.foundCode);
    }
    collector.Free();
    return e;
}

QelError DXmlDomainPart::GetCpOffset(uint32_t cp, uint32_t* offsetOut)
{
    if (!offsetOut) return generalErrNULLPointer;
    QelError failed = kQelOk;
    if (const ParsedCharacter* c = ParsedCharacterAt(cp, &failed)) {
        *offsetOut = c->offset;
        return kQelOk;
    }
    if (failed)
        return failed;
    uint32_t start = 0, end = 0, offset = 0;
    LvcElement element{};
    if (QelError e = LocateElement(cp, nullptr, &start, &end, &offset, &element)) return e;
    if (element.flags & kStoryElementRowEnd) {
        *offsetOut = offset;
        return kQelOk;
    }
    if (QelError e = StartTokenizerAt(offset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (!DomainIs(&token, "w:p")) return wordErrCorruptData;
    uint32_t n = 0, relative = 0;
    StoryParseRequest request{};
    request.tokenKind = token.kind;
    request.tokenStart = offset;
    request.tokenEnd = offset + token.endOffset;
    request.paragraphCp = start;
    request.paragraphEndCp = end;
    request.cacheFromCp = cp;
    request.countOut = &n;
    request.targetCp = cp;
    request.targetOffsetOut = &relative;
    if (QelError e = ParseParagraph(&request)) return e;
    *offsetOut = offset + relative;
    return kQelOk;
}

uint32_t ParseStyleLength(const char* text, uint32_t length)
{
    if (!text || length <= 2) return 0;
    const char* unit = text + length - 2;
    uint32_t factor = 0;
    if (memcmp(unit, "pt", 2) == 0) factor = 20;
    else if (memcmp(unit, "in", 2) == 0) factor = 1440;
    else return 0;
    uint64_t value = 0;
    for (const char* p = text; p < unit && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + uint32_t(*p - '0');
        if (value > 0xffffffffu) return 0xffffffffu; // a length that cannot be meant
    }
    const uint64_t twips = value * factor;
    return twips > 0xffffffffu ? 0xffffffffu : uint32_t(twips);
}

QelError SplitStyleDeclarations(const char* style, ValueArray* names, ValueArray* values)
{
    if (!style || !names || !values) return generalErrNULLPointer;
    const char* p = style;
    while (*p) {
        const char* colon = strchr(p, ':');
        if (!colon) break;
        const char* end = strchr(colon + 1, ';');
        if (!end) end = colon + 1 + strlen(colon + 1);
        std::string name(p, colon), value(colon + 1, end);
        char* n = DomainCopyString(name.c_str());
        char* v = DomainCopyString(value.c_str());
        if (!n || !v || names->Append(reinterpret_cast<uintptr_t>(n))) {
            free(n);
            free(v);
            return wordErrMemoryError;
        }
        if (values->Append(reinterpret_cast<uintptr_t>(v))) {
            free(v);
            return wordErrMemoryError;
        }
        p = *end ? end + 1 : end;
    }
    return kQelOk;
}

void ParseFieldInstruction(const std::string& instruction, uint32_t* kind, std::string* argument)
{
    *kind = kFieldKindOther;
    std::vector<std::string> words;
    std::string word;
    for (char c : instruction) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    if (words.empty()) return;
    if (words[0] == "HYPERLINK") *kind = kFieldKindHyperlink;
    else if (words[0] == "PAGEREF") *kind = kFieldKindPageRef;
    else {
        if (words[0] == "TOC") *kind = kFieldKindToc;
        return;
    }
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w[0] == '\\') {
            if (w == "\\l" && *kind == kFieldKindHyperlink) *kind = kFieldKindBookmarkLink;
            continue;
        }
        std::string a = w;
        if (a.size() >= 2 && a.front() == '"' && a.back() == '"') {
            // Inside quotes a backslash escapes the next character: a quote or a backslash of the
            // address itself, as the field writer puts them.
            std::string unescaped;
            for (size_t k = 1; k + 1 < a.size(); ++k) {
                if (a[k] == '\\' && k + 2 < a.size()) ++k;
                unescaped += a[k];
            }
            a = unescaped;
        }
        if (!a.empty()) {
            if (argument) *argument = a;
            return;
        }
    }
}

QelError DXmlDomainPart::ReadFieldInfo(const XmlToken* token, uint32_t* kind, std::string* out)
{
    *kind = kFieldKindOther;
    std::string decoded;
    if (DomainIs(token, "w:hyperlink")) {
        if (const char* anchor = XmlTokenGetAttribute(token, "w:anchor")) {
            if (!XmlDecodeAttributeValue(anchor, uint32_t(strlen(anchor)), &decoded)) return wordErrMemoryError;
            *kind = kFieldKindBookmarkLink;
            if (out) *out = decoded;
            return kQelOk;
        }
        const char* id = XmlTokenGetAttribute(token, "r:id");
        if (!id || !relationships) return kQelOk;
        if (!XmlDecodeAttributeValue(id, uint32_t(strlen(id)), &decoded)) return wordErrMemoryError;
        char* target = nullptr;
        if (QelError e = relationships->GetTarget(decoded.c_str(), &target, false)) return e;
        if (target) {
            *kind = kFieldKindHyperlink;
            if (out) *out = target;
            free(target);
        }
        return kQelOk;
    }
    if (DomainIs(token, "w:fldSimple")) {
        const char* instr = XmlTokenGetAttribute(token, "w:instr");
        if (!instr) return kQelOk;
        if (!XmlDecodeAttributeValue(instr, uint32_t(strlen(instr)), &decoded)) return wordErrMemoryError;
        ParseFieldInstruction(decoded, kind, out);
        return kQelOk;
    }
    if (!DomainIs(token, "w:fldChar")) return kQelOk;
    if (token->kind == kXmlTokenStartTag)
        if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
    std::string instruction;
    uint32_t nesting = 0;
    bool takeText = false;
    XmlToken t{};
    for (;;) {
        if (QelError e = NextToken(&t)) return e;
        if (DomainIs(&t, "w:fldChar") && (t.kind == kXmlTokenStartTag || t.kind == kXmlTokenEmptyElement)) {
            const uint16_t code = DomainFieldCharCode(&t);
            if (code == kStoryCharFieldBegin) ++nesting;
            else if (code == kStoryCharFieldSeparator && nesting == 0) break;
            else if (code == kStoryCharFieldEnd) {
                if (nesting == 0) break;
                --nesting;
            }
            continue;
        }
        if (t.kind == kXmlTokenStartTag && DomainIs(&t, "w:instrText")) takeText = nesting == 0;
        else if (t.kind == kXmlTokenText && takeText) {
            if (!XmlDecodeAttributeValue(t.text, t.textLength, &decoded)) return wordErrMemoryError;
            instruction += decoded;
            takeText = false;
        } else if (t.kind == kXmlTokenEndTag && DomainIs(&t, "w:instrText")) {
            takeText = false;
        }
    }
    ParseFieldInstruction(instruction, kind, out);
    return kQelOk;
}

QelError DXmlDomainPart::GetFieldValue(uint32_t storyCp, uint32_t* kind, VString* out)
{
    *kind = kFieldKindOther;
    uint32_t cp = storyCp;
    if (storyMapper) storyMapper->ToGlobalCp(storyCp, &cp);
    uint32_t offset = 0;
    if (QelError e = GetCpOffset(cp, &offset)) return e;
    if (QelError e = StartTokenizerAt(offset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    std::string value;
    if (QelError e = ReadFieldInfo(&token, kind, &value)) return e;
    if (out && !value.empty()) return out->SetBytes(value.data(), uint32_t(value.size()), kVStringUtf8);
    return kQelOk;
}

QelError DXmlDomainPart::ReadGraphic(const XmlToken* start, uint16_t* code, GraphicInfo* info, std::string* target)
{
    const std::string name(start->text, start->textLength);
    GraphicInfo found{};
    std::string style, picture;
    uint32_t items = 0;
    uint16_t first = kStoryCharSpecial;
    uint32_t same = 0;
    XmlToken token{};
    auto lookUp = [&](const char* attribute) -> QelError {
        const char* id = XmlTokenGetAttribute(&token, attribute);
        if (!id || !relationships || !target) return kQelOk;
        std::string decoded;
        if (!XmlDecodeAttributeValue(id, uint32_t(strlen(id)), &decoded)) return wordErrMemoryError;
        char* resolved = nullptr;
        if (QelError e = relationships->GetTarget(decoded.c_str(), &resolved, true)) return e;
        if (resolved) picture = resolved;
        free(resolved);
        return kQelOk;
    };
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        const bool isStart = token.kind == kXmlTokenStartTag;
        if (token.textLength == name.size() && memcmp(token.text, name.data(), name.size()) == 0) {
            if (isStart) ++same;
            else if (token.kind == kXmlTokenEndTag) {
                if (same == 0) break;
                --same;
            }
            continue;
        }
        if (isStart && DomainIs(&token, "v:shape")) {
            const char* s = XmlTokenGetAttribute(&token, "style");
            if (s) style = s;
        } else if (isStart && DomainIs(&token, "v:textbox")) {
            if (items++ == 0) first = kStoryCharTextBox;
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
        } else if ((token.kind == kXmlTokenEmptyElement || isStart) && DomainIs(&token, "v:imagedata")) {
            // Picture items count whether or not they are written with children.
            if (items++ == 0) {
                first = kStoryCharPicture;
                if (!style.empty()) {
                    ValueArray names, values;
                    QelError e = SplitStyleDeclarations(style.c_str(), &names, &values);
                    for (uint32_t i = 0; !e && i < names.count && i < values.count; ++i) {
                        const char* n = reinterpret_cast<const char*>(names[i]);
                        const char* v = reinterpret_cast<const char*>(values[i]);
                        if (strcmp(n, "width") == 0) found.width = ParseStyleLength(v, uint32_t(strlen(v))), found.sizeKind = 8;
                        if (strcmp(n, "height") == 0) found.height = ParseStyleLength(v, uint32_t(strlen(v))), found.sizeKind = 8;
                    }
                    DomainFreeStrings(&names);
                    DomainFreeStrings(&values);
                    if (e) return e;
                }
                if (QelError e = lookUp("r:id")) return e;
            }
        } else if ((token.kind == kXmlTokenEmptyElement || isStart) && DomainIs(&token, "a:blip")) {
            if (items++ == 0) {
                first = kStoryCharPicture;
                if (QelError e = lookUp("r:embed")) return e;
            }
        } else if (token.kind == kXmlTokenEmptyElement && DomainIs(&token, "a:ext")) {
            const char* cx = XmlTokenGetAttribute(&token, "cx");
            const char* cy = XmlTokenGetAttribute(&token, "cy");
            if (cx && cy) {
                found.width = uint32_t(strtoull(cx, nullptr, 10) / 635);
                found.height = uint32_t(strtoull(cy, nullptr, 10) / 635);
                found.sizeKind = 8;
            }
        }
    }
    if (items != 1) {
        first = kStoryCharSpecial;
        picture.clear();
        found = GraphicInfo{};
    }
    if (code) *code = first;
    if (info) *info = found;
    if (target) *target = picture;
    return kQelOk;
}

QelError DXmlDomainPart::GetPictureData(uint32_t cp, GraphicInfo* info, std::string* target)
{
    if (info) *info = GraphicInfo{};
    if (target) target->clear();
    uint32_t offset = 0;
    if (QelError e = GetCpOffset(cp, &offset)) return e;
    if (QelError e = StartTokenizerAt(offset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (token.kind != kXmlTokenStartTag ||
        !(DomainIs(&token, "w:drawing") || DomainIs(&token, "w:pict") || DomainIs(&token, "w:object")))
        return kQelOk;
    uint16_t code = 0;
    return ReadGraphic(&token, &code, info, target);
}

QelError DXmlDomainPart::GetSymbolCharacter(uint32_t cp, VString* out, uint32_t* font)
{
    uint32_t offset = 0;
    if (QelError e = GetCpOffset(cp, &offset)) return e;
    if (QelError e = StartTokenizerAt(offset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (token.kind != kXmlTokenEmptyElement || !DomainIs(&token, "w:sym")) return kQelOk;
    if (font && fonts) {
        const char* name = XmlTokenGetAttribute(&token, "w:font");
        std::string decoded;
        if (name && !XmlDecodeAttributeValue(name, uint32_t(strlen(name)), &decoded)) return wordErrMemoryError;
        *font = fonts->GetFontIndex(decoded.c_str());
    }
    const char* hex = XmlTokenGetAttribute(&token, "w:char");
    if (!hex || !out) return kQelOk;
    const unsigned long value = strtoul(hex, nullptr, 16);
    const uint16_t unit = value >= 0xF000 && value <= 0xF0FF ? uint16_t(value & 0xFF) : uint16_t(value);
    return out->SetWide(reinterpret_cast<const WCHAR*>(&unit), 1, kVStringUtf16LE);
}

QelError DXmlDomainPart::GetPositionalTab(uint32_t cp, uint32_t* alignment, uint32_t* leader)
{
    *alignment = *leader = 0;
    uint32_t offset = 0;
    if (QelError e = GetCpOffset(cp, &offset)) return e;
    if (QelError e = StartTokenizerAt(offset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (token.kind != kXmlTokenEmptyElement || !DomainIs(&token, "w:ptab")) return kQelOk;
    const char* a = XmlTokenGetAttribute(&token, "w:alignment");
    if (a) *alignment = strcmp(a, "center") == 0 ? 1 : strcmp(a, "right") == 0 ? 2 : 0;
    const char* l = XmlTokenGetAttribute(&token, "w:leader");
    if (l) {
        *leader = strcmp(l, "dot") == 0 ? 1 : strcmp(l, "hyphen") == 0 ? 2 : strcmp(l, "underscore") == 0 ? 3
                  : strcmp(l, "middleDot") == 0                          ? 5
                                                                         : 0;
    }
    return kQelOk;
}

uint16_t DXmlDomainPart::ParagraphStyleOf(const ParseState* state)
{
    const int32_t at = FindParagraphFormat(state->request->paragraphCp);
    if (at >= 0) return uint16_t(paragraphCache[at].pap.istd);
    if (state->papValid.istd) return uint16_t(state->pap.istd);
    return uint16_t(kStoryNoStyle);
}

int32_t DXmlDomainPart::FindRunFormat(uint32_t cp) const
{
    for (uint32_t i = 0; i < runCacheCount; ++i)
        if (runCache[i].start <= cp && cp < runCache[i].end) return int32_t(i);
    return -1;
}

void DXmlDomainPart::PromoteRunFormat(uint32_t index)
{
    if (index == 0 || index >= runCacheCount) return;
    const RunFormatEntry entry = runCache[index];
    memmove(&runCache[1], &runCache[0], index * sizeof(RunFormatEntry));
    runCache[0] = entry;
}

void DXmlDomainPart::PushRunFormat(const RunFormatEntry& entry)
{
    const uint32_t kept = runCacheCount < kStoryRunCacheSize ? runCacheCount : kStoryRunCacheSize - 1;
    memmove(&runCache[1], &runCache[0], kept * sizeof(RunFormatEntry));
    runCache[0] = entry;
    runCacheCount = kept + 1;
}

int32_t DXmlDomainPart::FindParagraphFormat(uint32_t cp) const
{
    for (uint32_t i = 0; i < paragraphCacheCount; ++i)
        if (paragraphCache[i].start == cp) return int32_t(i);
    return -1;
}

void DXmlDomainPart::PushParagraphFormat(const ParagraphFormatEntry& entry)
{
    const uint32_t kept = paragraphCacheCount < kStoryParagraphCacheSize ? paragraphCacheCount : kStoryParagraphCacheSize - 1;
    memmove(&paragraphCache[1], &paragraphCache[0], kept * sizeof(ParagraphFormatEntry));
    paragraphCache[0] = entry;
    paragraphCacheCount = kept + 1;
}

QelError DXmlDomainPart::ResolveCharacterFormat(uint16_t paragraphStyle, const CharacterProperties* direct,
                                                const CharacterProperties* valid, CharacterProperties* out)
{
    *out = CharacterProperties{};
    if (styles) {
        *out = styles->runDefaults;
        const uint16_t style = paragraphStyle == kStoryNoStyle ? styles->defaultParagraphStyle : paragraphStyle;
        if (style != kStoryNoStyle)
            if (QelError e = styles->GetStyleProperties(style, nullptr, out)) return e;
        if (valid && valid->istd)
            if (QelError e = styles->GetStyleProperties(direct->istd, nullptr, out)) return e;
    }
    if (direct && valid) ChpMergeValid(out, direct, valid);
    return kQelOk;
}

QelError DXmlDomainPart::ResolveListMembership(const ParagraphProperties* direct, const ParagraphProperties* valid,
                                               int16_t* numIdOut, uint8_t* levelOut)
{
    ParagraphProperties styled = styles ? styles->paraDefaults : ParagraphProperties{};
    if (styles) {
        const uint16_t style = valid->istd ? uint16_t(direct->istd) : styles->defaultParagraphStyle;
        if (style != kStoryNoStyle)
            if (QelError e = styles->GetStyleProperties(style, &styled, nullptr)) return e;
    }
    *numIdOut = valid->ilfo ? direct->ilfo : styled.ilfo;
    *levelOut = valid->ilvl ? direct->ilvl : styled.ilvl;
    return kQelOk;
}

QelError DXmlDomainPart::ResolveParagraphFormat(const ParagraphProperties* direct, const ParagraphProperties* valid,
                                                ParagraphProperties* out)
{
    *out = ParagraphProperties{};
    if (styles) {
        *out = styles->paraDefaults;
        const uint16_t style = valid && valid->istd ? uint16_t(direct->istd) : styles->defaultParagraphStyle;
        if (style != kStoryNoStyle)
            if (QelError e = styles->GetStyleProperties(style, out, nullptr)) return e;
        out->istd = int16_t(style);
    }
    // The list level's indents and tabs lie between the style and the paragraph's own properties.
    const int16_t numId = valid && valid->ilfo ? direct->ilfo : out->ilfo;
    const uint8_t level = valid && valid->ilvl ? direct->ilvl : out->ilvl;
    if (numbers && numId > 0) {
        QelError e = numbers->GetLevelParaProps(uint32_t(numId), level, out);
        if (e && e != wordErrNumberingNotFound) return e;
    }
    if (direct && valid) PapMergeValid(out, direct, valid);
    return kQelOk;
}

QelError DXmlDomainPart::ReadParagraphProperties(uint32_t cp, ParagraphProperties* pap, ParagraphProperties* valid,
                                                 CharacterProperties* markChp, CharacterProperties* markValid)
{
    *pap = ParagraphProperties{};
    *valid = ParagraphProperties{};
    if (markChp) *markChp = CharacterProperties{};
    if (markValid) *markValid = CharacterProperties{};
    uint32_t offset = 0;
    LvcElement element{};
    if (QelError e = LocateElement(cp, nullptr, nullptr, nullptr, &offset, &element)) return e;
    if (element.flags & kStoryElementRowEnd) return kQelOk;
    if (QelError e = StartTokenizerAt(offset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (!DomainIs(&token, "w:p")) return wordErrCorruptData;
    if (token.kind == kXmlTokenEmptyElement) return kQelOk;
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        if (token.kind == kXmlTokenStartTag && DomainIs(&token, "w:pPr"))
            return XmlReadParagraphProperties(&tokenizer, styles, pap, valid, markChp, markValid);
        if ((token.kind == kXmlTokenStartTag && DomainIs(&token, "w:r")) ||
            (token.kind == kXmlTokenEndTag && DomainIs(&token, "w:p")))
            return kQelOk;
    }
}

QelError DXmlDomainPart::GetParagraphFormat(uint32_t cp, ParagraphProperties* out)
{
    const int32_t at = FindParagraphFormat(cp);
    if (at >= 0) {
        *out = paragraphCache[at].pap;
        return kQelOk;
    }
    ParagraphProperties pap{}, valid{};
    if (QelError e = ReadParagraphProperties(cp, &pap, &valid, nullptr, nullptr)) return e;
    ParagraphFormatEntry entry{cp, {}};
    if (QelError e = ResolveParagraphFormat(&pap, &valid, &entry.pap)) return e;
    PushParagraphFormat(entry);
    *out = entry.pap;
    return kQelOk;
}

QelError DXmlDomainPart::GetRunFormatAt(uint32_t cp, DFld* fieldPlex, uint32_t* start, uint32_t* end,
                                        CharacterProperties* out)
{
    int32_t at = FindRunFormat(cp);
    if (at < 0) {
        uint32_t elementIndex = 0, elementStart = 0, elementEnd = 0, offset = 0;
        LvcElement element{};
        if (QelError e = LocateElement(cp, &elementIndex, &elementStart, &elementEnd, &offset, &element))
            return e;
        bool ready = false;
        if (!(element.flags & kStoryElementRowEnd) && keepParsedParagraphs)
            if (QelError e = EnsureParsedParagraph(elementIndex, elementStart, elementEnd, offset, &ready))
                return e;
        XmlToken token{};
        if (!ready) {
            if (QelError e = StartTokenizerAt(offset))
                return e;
            if (QelError e = NextToken(&token))
                return e;
        }
        if (element.flags & kStoryElementRowEnd) {
            RunFormatEntry entry{elementStart, elementStart + 1, {}};
            if (QelError e = ResolveCharacterFormat(uint16_t(kStoryNoStyle), nullptr, nullptr, &entry.chp)) return e;
            // A deleted row: its w:trPr holds w:del.
            uint32_t nested = 0;
            bool inRowProperties = false;
            for (;;) {
                if (QelError e = NextToken(&token)) return e;
                if (token.kind == kXmlTokenStartTag && DomainIs(&token, "w:tr")) ++nested;
                if (token.kind == kXmlTokenEndTag && DomainIs(&token, "w:tr")) {
                    if (nested == 0) break;
                    --nested;
                }
                if (nested == 0 && token.kind == kXmlTokenStartTag && DomainIs(&token, "w:trPr")) inRowProperties = true;
                if (nested == 0 && token.kind == kXmlTokenEndTag && DomainIs(&token, "w:trPr")) inRowProperties = false;
                if (inRowProperties && DomainIs(&token, "w:del")) entry.chp.flags |= kChpDeletedRevision;
            }
            PushRunFormat(entry);
            at = 0;
        } else if (ready) {
            // The run holding cp among the paragraph's runs (none for the field characters of links).
            const std::vector<ParsedRun>& runs = parsed.runs;
            size_t low = 0, high = runs.size();
            while (low < high) {
                const size_t middle = (low + high) / 2;
                if (runs[middle].end <= cp)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (low < runs.size() && runs[low].start <= cp) {
                const ParsedRun run = runs[low];
                CharacterProperties chp{}, valid{};
                if (run.mark) {
                    chp = parsed.markChp;
                    valid = parsed.markValid;
                } else if (run.properties) {
                    if (QelError e = StartTokenizerAt(run.properties))
                        return e;
                    if (QelError e = NextToken(&token))
                        return e;
                    if (token.kind != kXmlTokenStartTag || !DomainIs(&token, "w:rPr"))
                        return wordErrCorruptData;
                    if (QelError e = XmlReadRunProperties(&tokenizer, styles, &chp, &valid))
                        return e;
                }
                RunFormatEntry entry{run.start, run.end, {}};
                if (QelError e = ResolveCharacterFormat(parsed.paragraphStyle, &chp, &valid, &entry.chp))
                    return e;
                if (run.deleted)
                    entry.chp.flags |= kChpDeletedRevision;
                PushRunFormat(entry);
                at = 0;
            }
        } else {
            if (!DomainIs(&token, "w:p")) return wordErrCorruptData;
            uint32_t n = 0;
            StoryParseRequest request{};
            request.tokenKind = token.kind;
            request.tokenStart = offset;
            request.tokenEnd = offset + token.endOffset;
            request.paragraphCp = elementStart;
            request.paragraphEndCp = elementEnd;
            request.cacheFromCp = cp;
            request.flags = kStoryParseFormats;
            request.countOut = &n;
            request.targetCp = kStoryParseEndCp;
            if (QelError e = ParseParagraph(&request)) return e;
            at = FindRunFormat(cp);
        }
    }
    if (at < 0) {
        // Field characters of hyperlinks and simple fields stand outside every run.
        uint32_t storyCp = cp;
        if (storyMapper) storyMapper->ToStoryCp(cp, &storyCp, false);
        uint32_t found = 0;
        if (!fieldPlex || fieldPlex->GetEntryAtCp(storyCp, &found, nullptr) || found != storyCp) return wordErrNoRunAtCp;
        if (start) *start = cp;
        if (end) *end = cp + 1;
        return out ? ResolveCharacterFormat(uint16_t(kStoryNoStyle), nullptr, nullptr, out) : kQelOk;
    }
    if (start) *start = runCache[at].start;
    if (end) *end = runCache[at].end;
    if (out) *out = runCache[at].chp;
    return kQelOk;
}

int16_t DXmlDomainPart::ReadWidthAttribute(const XmlToken* token)
{
    const char* w = XmlTokenGetAttribute(token, "w:w");
    const char* type = XmlTokenGetAttribute(token, "w:type");
    if (type && strcmp(type, "auto") == 0) return 0;
    int64_t value = w ? strtoll(w, nullptr, 10) : 0;
    if (value > 0x7fffffffLL) value = 0x7fffffffLL;
    if (value < -0x7fffffffLL) value = -0x7fffffffLL;
    if (type && strcmp(type, "pct") == 0) value = value * 8640 / 5000;
    if (value > 32767) value = 32767;
    if (value < -32768) value = -32768;
    return int16_t(value);
}

QelError DXmlDomainPart::ReadTableGrid(uint32_t offset, int16_t* indent, int16_t* widths, uint32_t* borders)
{
    *indent = 0;
    for (uint32_t i = 0; i < kStoryGridColumns; ++i) widths[i] = 0;
    for (uint32_t k = 0; k < 6; ++k) borders[k] = 0;
    std::string style;
    bool styled = false, inBorders = false;
    if (QelError e = StartTokenizerAt(offset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (token.kind != kXmlTokenStartTag || !DomainIs(&token, "w:tbl")) return wordErrCorruptData;
    uint32_t column = 0;
    uint32_t nested = 0;
    bool inProperties = false, inGrid = false;
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        const bool start = token.kind == kXmlTokenStartTag, empty = token.kind == kXmlTokenEmptyElement;
        if (start && DomainIs(&token, "w:tr")) break;
        if (token.kind == kXmlTokenEndTag && DomainIs(&token, "w:tbl")) break;
        if (start) {
            if (nested == 0 && DomainIs(&token, "w:tblPr")) inProperties = true;
            else if (nested == 0 && DomainIs(&token, "w:tblGrid")) inGrid = true;
            else {
                inBorders = nested == 0 && inProperties && DomainIs(&token, "w:tblBorders");
                ++nested;
            }
        } else if (token.kind == kXmlTokenEndTag) {
            if (nested) --nested, inBorders = false;
            else inProperties = inGrid = false;
        } else if (empty && nested == 1 && inBorders) {
            const int side = XmlBorderSide(token.text, token.textLength);
            if (side >= 0)
                borders[side] = XmlBorderValue(XmlTokenGetAttribute(&token, "w:val"), XmlTokenGetAttribute(&token, "w:color"));
        } else if (empty && nested == 0) {
            if (inProperties && DomainIs(&token, "w:tblInd")) *indent = ReadWidthAttribute(&token);
            else if (inGrid && DomainIs(&token, "w:gridCol") && column < kStoryGridColumns)
                widths[column++] = ReadWidthAttribute(&token);
            else if (inProperties && DomainIs(&token, "w:tblStyle")) {
                const char* id = XmlTokenGetAttribute(&token, "w:val");
                styled = id && XmlDecodeAttributeValue(id, uint32_t(strlen(id)), &style);
            }
        }
    }
    // What the table's own properties leave, its style gives (the default table style for a table that
    // names none); a known style that gives no borders at all leaves the table without them.
    uint32_t index = kQelUnknown;
    if (styles && styled) {
        if (!styles->LookUpStyleId(style.c_str(), &index)) index = kQelUnknown;
    } else if (styles && styles->defaultTableStyle != kXmlNoStyle) {
        index = styles->defaultTableStyle;
    }
    if (index != kQelUnknown) {
        uint32_t fromStyle[6] = {};
        if (QelError e = styles->GetTableStyleBorders(index, fromStyle)) return e;
        bool any = false;
        for (uint32_t k = 0; k < 6; ++k) {
            if (!borders[k]) borders[k] = fromStyle[k];
            any = any || borders[k];
        }
        for (uint32_t k = 0; k < 6 && !any; ++k) borders[k] = kBorderNone;
    }
    return kQelOk;
}

QelError DXmlDomainPart::GetTableGrid(uint32_t cp, int16_t* indent, int16_t* widths, uint32_t* borders)
{
    uint32_t index = 0;
    LvcElement element{};
    if (QelError e = LocateElement(cp, &index, nullptr, nullptr, nullptr, &element)) return e;
    const uint32_t depth = element.level;
    if (depth == 0) return wpdmErrIndexOutOfRange;
    // The table: the elements around cp at its depth or deeper.
    uint32_t first = index, last = index;
    LvcElement other{};
    while (first > 0) {
        if (QelError e = storyPlex->DRangePlex::GetRange(first - 1, nullptr, nullptr, &other)) return e;
        if (other.level < depth) break;
        --first;
    }
    while (last + 1 < storyPlex->count) {
        if (QelError e = storyPlex->DRangePlex::GetRange(last + 1, nullptr, nullptr, &other)) return e;
        if (other.level < depth) break;
        ++last;
    }
    uint32_t tableStart = 0, tableEnd = 0;
    if (QelError e = storyPlex->GetCp(first, &tableStart)) return e;
    if (QelError e = storyPlex->GetCp(last + 1, &tableEnd)) return e;
    for (uint32_t i = 0; i < gridCacheCount; ++i) {
        if (gridCache[i].start == tableStart && gridCache[i].end == tableEnd) {
            *indent = gridCache[i].indent;
            memcpy(widths, gridCache[i].widths, sizeof gridCache[i].widths);
            if (borders) memcpy(borders, gridCache[i].borders, sizeof gridCache[i].borders);
            return kQelOk;
        }
    }
    // The first row's end mark at the table's depth gives its w:tr; the table's w:tbl is the last one
    // met before it, reading from the element before the table.
    uint32_t rowOffset = 0;
    bool rowFound = false;
    for (uint32_t i = first; i <= last && !rowFound; ++i) {
        if (QelError e = storyPlex->DRangePlex::GetRange(i, nullptr, nullptr, &other)) return e;
        if ((other.flags & kStoryElementRowEnd) && other.level == depth) {
            if (QelError e = byteCache->GetEntry(i, &rowOffset)) return e;
            rowFound = true;
        }
    }
    if (!rowFound) return wordErrCorruptData;
    uint32_t from = 0;
    for (uint32_t i = first; i > 0; --i) {
        if (QelError e = storyPlex->DRangePlex::GetRange(i - 1, nullptr, nullptr, &other)) return e;
        if (other.flags & kStoryElementRowEnd) continue;
        uint32_t offset = 0;
        if (QelError e = byteCache->GetEntry(i - 1, &offset)) return e;
        if (offset < rowOffset) from = offset;
        break;
    }
    if (QelError e = StartTokenizerAt(from)) return e;
    uint32_t tableOffset = kStoryParseEndCp;
    XmlToken token{};
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        const uint32_t at = from + token.startOffset;
        if (at >= rowOffset) break;
        if (token.kind == kXmlTokenStartTag && DomainIs(&token, "w:tbl")) tableOffset = at;
    }
    if (tableOffset == kStoryParseEndCp) return wordErrCorruptData;
    TableGridEntry entry{tableStart, tableEnd, {}, 0, {}};
    if (QelError e = ReadTableGrid(tableOffset, &entry.indent, entry.widths, entry.borders)) return e;
    const uint32_t kept = gridCacheCount < kStoryGridCacheSize ? gridCacheCount : kStoryGridCacheSize - 1;
    memmove(&gridCache[1], &gridCache[0], kept * sizeof(TableGridEntry));
    gridCache[0] = entry;
    gridCacheCount = kept + 1;
    *indent = entry.indent;
    memcpy(widths, entry.widths, sizeof entry.widths);
    if (borders) memcpy(borders, entry.borders, sizeof entry.borders);
    return kQelOk;
}

QelError DXmlDomainPart::ReadRowProperties(int16_t* alignment, bool* deleted)
{
    XmlToken token{};
    uint32_t nested = 0;
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        if (token.kind == kXmlTokenStartTag) ++nested;
        else if (token.kind == kXmlTokenEndTag) {
            if (nested == 0) return kQelOk; // the w:trPr's own end tag
            --nested;
        } else if (token.kind == kXmlTokenEmptyElement && nested == 0) {
            if (alignment && DomainIs(&token, "w:jc")) {
                const char* v = XmlTokenGetAttribute(&token, "w:val");
                *alignment = v && strcmp(v, "center") == 0 ? 1 : v && strcmp(v, "right") == 0 ? 2 : 0;
            } else if (deleted && DomainIs(&token, "w:del")) {
                *deleted = true;
            }
        }
    }
}

QelError DXmlDomainPart::ReadCellProperties(int16_t* width, uint16_t* mergeFlags, uint32_t* span, uint32_t* fill,
                                            uint32_t* borders)
{
    for (uint32_t side = 0; side < 4; ++side) borders[side] = 0;
    bool inBorders = false;
    *width = 1440;
    *mergeFlags = 0;
    *span = 1;
    *fill = kShadingNoFill;
    XmlToken token{};
    uint32_t nested = 0;
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        if (token.kind == kXmlTokenStartTag) {
            inBorders = nested == 0 && DomainIs(&token, "w:tcBorders");
            ++nested;
        } else if (token.kind == kXmlTokenEndTag) {
            if (nested == 0) break;
            --nested;
            inBorders = false;
        } else if (token.kind == kXmlTokenEmptyElement && nested == 1 && inBorders) {
            const int side = XmlBorderSide(token.text, token.textLength);
            if (side >= 0 && side < 4)
                borders[side] = XmlBorderValue(XmlTokenGetAttribute(&token, "w:val"), XmlTokenGetAttribute(&token, "w:color"));
        } else if (token.kind == kXmlTokenEmptyElement && nested == 0) {
            if (DomainIs(&token, "w:tcW")) {
                *width = ReadWidthAttribute(&token);
            } else if (DomainIs(&token, "w:vMerge")) {
                *mergeFlags |= kCellVerticalMerge;
                const char* v = XmlTokenGetAttribute(&token, "w:val");
                if (v && strcmp(v, "restart") == 0) *mergeFlags |= kCellVerticalRestart;
            } else if (DomainIs(&token, "w:gridSpan")) {
                const char* v = XmlTokenGetAttribute(&token, "w:val");
                const long n = v ? strtol(v, nullptr, 10) : 1;
                *span = n < 1 ? 1 : n > long(kStoryGridColumns) ? kStoryGridColumns : uint32_t(n);
            } else if (DomainIs(&token, "w:shd")) {
                const char* val = XmlTokenGetAttribute(&token, "w:val");
                const char* color = XmlTokenGetAttribute(&token, "w:color");
                const char* back = XmlTokenGetAttribute(&token, "w:fill");
                auto rgb = [](const char* v) {
                    return !v || strcmp(v, "auto") == 0 ? kShadingAutoColor : XmlParseHexColor(v) & 0xFFFFFFu;
                };
                const uint32_t pattern = !val                     ? 0
                                         : strcmp(val, "nil") == 0 ? kShadingNilPattern
                                                                   : uint32_t(XmlShadingPatternCodeOf(val, uint32_t(strlen(val))));
                *fill = ShadingFill(rgb(color), rgb(back), pattern);
            }
        }
    }
    if (*width == 0) *width = 1440;
    return kQelOk;
}

QelError DXmlDomainPart::GetTableRowProperties(uint32_t cp, TableRowProperties* row)
{
    *row = TableRowProperties{};
    int16_t indent = 0;
    int16_t widths[kStoryGridColumns] = {};
    if (QelError e = GetTableGrid(cp, &indent, widths, row->tableBorders)) return e;
    uint32_t offset = 0;
    LvcElement element{};
    if (QelError e = LocateElement(cp, nullptr, nullptr, nullptr, &offset, &element)) return e;
    if (!(element.flags & kStoryElementRowEnd)) return wpdmErrIndexOutOfRange;
    if (QelError e = StartTokenizerAt(offset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (token.kind != kXmlTokenStartTag || !DomainIs(&token, "w:tr")) return wordErrCorruptData;
    row->cellBoundaries[0] = indent;
    uint32_t cells = 0, column = 0;
    int32_t boundary = indent;
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        if (token.kind == kXmlTokenEndTag && DomainIs(&token, "w:tr")) break;
        if (token.kind != kXmlTokenStartTag) continue;
        if (DomainIs(&token, "w:tbl") || DomainIs(&token, "w:p")) {
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
        } else if (DomainIs(&token, "w:trPr")) {
            if (QelError e = ReadRowProperties(&row->jc, nullptr)) return e;
        } else if (DomainIs(&token, "w:tcPr")) {
            int16_t width = 0;
            uint16_t flags = 0;
            uint32_t span = 1, fill = kShadingNoFill, borders[4] = {};
            if (QelError e = ReadCellProperties(&width, &flags, &span, &fill, borders)) return e;
            if (cells >= kStoryGridColumns) continue; // the record holds 64 cells
            memcpy(row->cellBorders[cells], borders, sizeof borders);
            if (widths[0] != 0) {
                if (span > kStoryGridColumns - column) span = kStoryGridColumns - column;
                int32_t sum = 0;
                for (uint32_t k = 0; k < span; ++k) sum += widths[column + k];
                width = int16_t(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
            }
            column += span;
            if (column > kStoryGridColumns) column = kStoryGridColumns;
            boundary += width;
            if (boundary > 32767) boundary = 32767;
            if (boundary < -32768) boundary = -32768;
            row->cells[cells].words[0] = flags;
            row->cellFill[cells] = CellFillEntry(fill);
            row->cellBoundaries[++cells] = int16_t(boundary);
        }
    }
    row->itcMac = int16_t(cells);
    return kQelOk;
}

QelError DXmlDomainPart::FindCellElement(uint32_t cp, uint32_t index, uint32_t* offset, bool* hasProperties,
                                         bool* found)
{
    *found = false;
    *hasProperties = false;
    uint32_t rowOffset = 0;
    LvcElement element{};
    if (QelError e = LocateElement(cp, nullptr, nullptr, nullptr, &rowOffset, &element)) return e;
    if (!(element.flags & kStoryElementRowEnd)) return kQelOk;
    if (QelError e = StartTokenizerAt(rowOffset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (token.kind != kXmlTokenStartTag || !DomainIs(&token, "w:tr")) return kQelOk;
    uint32_t cell = 0;
    bool inWanted = false;
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        if (token.kind == kXmlTokenEndTag && DomainIs(&token, "w:tr")) return kQelOk;
        if (token.kind == kXmlTokenEndTag && DomainIs(&token, "w:tc") && inWanted) return kQelOk;
        if (token.kind != kXmlTokenStartTag && token.kind != kXmlTokenEmptyElement) continue;
        if (token.kind == kXmlTokenStartTag && (DomainIs(&token, "w:tbl") || DomainIs(&token, "w:p"))) {
            if (QelError e = DocxXmlError(XmlTokenizerSkipElement(&tokenizer, nullptr, nullptr))) return e;
            continue;
        }
        if (DomainIs(&token, "w:tc")) {
            if (cell++ == index) {
                *offset = rowOffset + token.startOffset;
                *found = true;
                if (token.kind == kXmlTokenEmptyElement) return kQelOk;
                inWanted = true;
            }
        } else if (inWanted && token.kind == kXmlTokenStartTag && DomainIs(&token, "w:tcPr")) {
            *offset = rowOffset + token.startOffset;
            *hasProperties = true;
            return kQelOk;
        }
    }
}

QelError DXmlDomainPart::GetTextRun(uint32_t cp, DFld* fieldPlex, DAndRef* comments, uint32_t* startOut,
                                    uint32_t* endOut, bool* plainOut, uint32_t* attributesOut)
{
    uint16_t unit = 0;
    if (QelError e = GetTextUnits(cp, 1, &unit)) return e;
    uint32_t start = cp, end = cp + 1;
    CharacterProperties chp{};
    if (QelError e = GetRunFormatAt(cp, fieldPlex, &start, &end, &chp)) return e;
    uint32_t part = 0;
    bool plain = true;
    if (fieldPlex) {
        uint32_t storyCp = cp, storyBase = 0;
        if (storyMapper) {
            storyMapper->ToStoryCp(cp, &storyCp, false);
            storyMapper->ToGlobalCp(0, &storyBase);
        }
        uint32_t index = 0;
        bool found = false;
        if (QelError e = fieldPlex->FindInsertIndex(storyCp, &index, &found)) return e;
        if (found) {
            start = cp;
            end = cp + 1;
            part = 1;
            plain = false;
        } else {
            if (index > 0) {
                uint32_t before = 0;
                Fld fld{};
                if (QelError e = fieldPlex->GetEntry(index - 1, &before, &fld)) return e;
                if (storyBase + before + 1 > start) start = storyBase + before + 1;
                const uint8_t mark = fld.mark & 0x1F;
                if (mark == kFldBegin) part = 1, plain = false;
                else if (mark == kFldSeparator || (mark == kFldEnd && (fld.value & 0x40))) part = 2;
            }
            if (index < fieldPlex->count) {
                uint32_t after = 0;
                if (QelError e = fieldPlex->GetEntry(index, &after, nullptr)) return e;
                if (storyBase + after < end) end = storyBase + after;
            }
        }
    }
    uint32_t attributes = part;
    if (chp.flags & kChpDeletedRevision) {
        attributes |= 4;
        plain = false;
    }
    if (chp.flags & kChpHidden) {
        // A hidden comment reference mark is drawn as it stands; other hidden text is not.
        bool commentMark = false;
        if (comments) {
            uint32_t index = 0;
            if (QelError e = comments->FindInsertIndex(cp, &index, &commentMark)) return e;
        }
        if (!commentMark) {
            attributes |= 8;
            plain = false;
        }
    }
    if (startOut) *startOut = start;
    if (endOut) *endOut = end;
    if (plainOut) *plainOut = plain;
    if (attributesOut) *attributesOut = attributes;
    return kQelOk;
}

QelError DXmlDomainPart::GetByteGapBefore(uint32_t cp, uint32_t* gapStart, uint32_t* gapEnd)
{
    uint32_t story = kStoryMain, storyStart = 0, storyEnd = 0;
    if (storyMapper) {
        // The current story when cp lies in it or at its end (the end of one story is the start of the
        // next), else the story holding cp.
        story = storyMapper->activeStory;
        storyStart = story == 0 || story >= kStoryNone ? 0 : storyMapper->GlobalEndOfStory(story - 1);
        storyEnd = story >= kStoryNone ? 0 : storyMapper->GlobalEndOfStory(story);
        if (story >= kStoryNone || cp < storyStart || cp > storyEnd) {
            story = storyMapper->StoryOfGlobalCp(cp);
            storyStart = story == 0 || story >= kStoryNone ? 0 : storyMapper->GlobalEndOfStory(story - 1);
            storyEnd = story >= kStoryNone ? storyStart : storyMapper->GlobalEndOfStory(story);
        }
    } else if (storyPlex && storyPlex->count) {
        if (QelError e = storyPlex->GetCp(storyPlex->count, &storyEnd)) return e;
    }
    uint32_t partSize = 0;
    if (QelError e = GetPartSize(&partSize)) return e;
    // In the text-box story a text box's first character, and the story's end, border on the main story's
    // anchor of that text box.
    const bool textBoxes = story == kStoryTextBoxes && textBoxTextPlex && textBoxRefPlex && textBoxRefPlex->count;
    bool boxStart = false;
    uint32_t anchor = 0;
    if (textBoxes) {
        const uint32_t storyCp = cp - storyStart;
        for (uint32_t i = 0; i < textBoxTextPlex->count && i < textBoxRefPlex->count; ++i) {
            uint32_t rangeStart = 0;
            if (QelError e = textBoxTextPlex->GetCp(i, &rangeStart)) return e;
            if (rangeStart > storyCp) break;
            if (QelError e = textBoxRefPlex->GetCp(i, &anchor)) return e;
            boxStart = rangeStart == storyCp;
        }
    }
    if (boxStart && cp < storyEnd) {
        if (QelError e = GetCpOffset(anchor, gapStart)) return e;
    } else if (cp == storyStart && cp < storyEnd) {
        *gapStart = 0;
    } else {
        const uint32_t before = cp >= storyEnd ? storyEnd - 1 : cp - 1;
        ElementInfo info{};
        if (QelError e = GetElementInfo(before, &info)) return e;
        *gapStart = info.foundOffset + info.foundLength;
    }
    if (cp >= storyEnd) {
        if (textBoxes) return GetCpOffset(anchor + 1, gapEnd);
        *gapEnd = partSize;
        return kQelOk;
    }
    return GetCpOffset(cp, gapEnd);
}

}  // namespace scribon
