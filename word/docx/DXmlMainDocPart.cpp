#include "word/docx/DXmlMainDocPart.h"

#include "foundation/xml/XmlTokenizer.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/docx/DocxXmlErrors.h"
#include "word/model/interface/StoryCpMapper.h"
#include "word/model/plex/DRangePlex.h"

#include <cstring>

namespace scribon {

namespace {

bool MainDocIs(const XmlToken& token, const char* name)
{
    const size_t n = strlen(name);
    return token.kind == kXmlTokenStartTag && token.textLength == n && memcmp(token.text, name, n) == 0;
}

// Text-box ranges carry the text box's identifier in the fifth word of their element.
struct MainDocTextBoxRange {
    uint32_t words[6];
};

constexpr uint32_t kMainDocClosingRange = 0x7fff7fff;

} // namespace

DXmlMainDocPart::DXmlMainDocPart()
{
    bufferSize = 32768;
    readAheadPercent = 80;
    // Room for what editing inserts in a long document: the buffer takes new bytes until it is full, and
    // each time it is written back the rest of the part moves once. A run of Enter keys or a pasted page
    // then moves the rest of the document once per thousands of keys, not every hundred.
    largestBufferSize = 262144;
}

QelError DXmlMainDocPart::LoadStory(StoryBuildContext* context, uint32_t budget, bool* endReached, uint32_t kind)
{
    if (kind != kStoryMain && kind != kStoryTextBoxes) return kQelOk;
    if (!context) return generalErrInvalidParameter;
    StoryCpMapper* mapper = context->storyMapper ? context->storyMapper : storyMapper;
    if (mapper) mapper->SetStory(kind, nullptr);
    resumeOffset = 0;
    ClearCaches();
    XmlToken token{};
    if (kind == kStoryMain) {
        if (QelError e = StartTokenizerAt(resumeOffset)) return e;
        for (;;) {
            const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
            if (r == kXmlResultEnd) return wordErrNotWordDocument;
            if (r) return DocxXmlError(r);
            if (MainDocIs(token, "w:document")) break;
        }
        for (;;) {
            if (QelError e = NextToken(&token)) return e;
            if (MainDocIs(token, "w:body")) break;
        }
        return BuildStoryIndex(kStoryMain, resumeOffset, budget, "w:body", context, endReached, &resumeOffset);
    }

    DFndRef* anchors = context->textBoxRefs;
    DRangePlex* texts = context->textBoxTexts;
    for (uint32_t i = 0; anchors && i < anchors->count; ++i) {
        uint32_t anchorCp = 0, offset = 0;
        if (QelError e = anchors->GetEntry(i, &anchorCp, nullptr)) return e;
        if (QelError e = GetCpOffset(anchorCp, &offset)) return e;
        // A group of shapes holds several boxes under one anchor: their texts follow one another.
        uint32_t boxes = 0;
        if (QelError e = CountTextBoxContents(offset, &boxes)) return e;
        if (mapper) mapper->SetStory(kStoryTextBoxes, nullptr);
        const uint32_t start = mapper ? mapper->activeLength : 0;
        for (uint32_t box = 0; box < boxes; ++box) {
            if (QelError e = StartTokenizerAt(offset)) return e;
            for (uint32_t seen = 0, nested = 0;;) {
                if (QelError e = NextToken(&token)) return e;
                if (token.kind == kXmlTokenEndTag && token.textLength == 13 &&
                    memcmp(token.text, "w:txbxContent", 13) == 0 && nested) {
                    --nested;
                } else if (MainDocIs(token, "w:txbxContent")) {
                    if (nested == 0 && seen++ == box) break;
                    ++nested;
                }
            }
            if (QelError e = BuildStoryIndex(kStoryTextBoxes, offset, budget, "w:txbxContent", context, endReached,
                                             nullptr))
                return e;
        }
        const uint32_t end = mapper ? mapper->activeLength : start;
        if (texts) {
            MainDocTextBoxRange range{};
            range.words[4] = i;
            const uint32_t cps[2] = {start, end};
            if (QelError e = texts->AppendEntries(1, cps, &range)) return e;
        }
    }
    if (!texts) return kQelOk;
    const uint32_t length = mapper ? mapper->activeLength : 0;
    MainDocTextBoxRange closing{};
    closing.words[4] = kMainDocClosingRange;
    const uint32_t cps[2] = {length, length + 1};
    if (QelError e = texts->AppendEntries(1, cps, &closing)) return e;
    const uint32_t anchorCount = anchors ? anchors->count : 0;
    return texts->count == anchorCount + 1 ? kQelOk : wordErrStoryMismatch;
}

QelError DXmlMainDocPart::CountTextBoxContents(uint32_t graphicOffset, uint32_t* countOut)
{
    *countOut = 0;
    if (QelError e = StartTokenizerAt(graphicOffset)) return e;
    XmlToken token{};
    if (QelError e = NextToken(&token)) return e;
    if (token.kind != kXmlTokenStartTag) return wordErrStoryMismatch;
    const std::string graphic(token.text, token.textLength);
    uint32_t same = 0;
    uint32_t nested = 0;
    for (;;) {
        if (QelError e = NextToken(&token)) return e;
        const bool named = token.textLength == graphic.size() && memcmp(token.text, graphic.data(), graphic.size()) == 0;
        if (token.kind == kXmlTokenStartTag) {
            if (named) ++same;
            else if (MainDocIs(token, "w:txbxContent") && nested++ == 0) ++*countOut;
        } else if (token.kind == kXmlTokenEndTag) {
            if (named) {
                if (same == 0) break;
                --same;
            } else if (nested && token.textLength == 13 && memcmp(token.text, "w:txbxContent", 13) == 0) {
                --nested;
            }
        }
    }
    // The anchor was made for a box, so its graphic holds one.
    return *countOut ? kQelOk : wordErrStoryMismatch;
}

}  // namespace scribon
