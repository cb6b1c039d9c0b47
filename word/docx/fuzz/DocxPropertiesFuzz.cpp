// libFuzzer target for the .docx property readers. The first byte picks the reader: 0 a w:rPr, 1 a
// w:pPr with its paragraph mark's w:rPr, 2 a w:lvlText value, 3 entity references and escaping; the
// rest is the input. The readers must answer a code (never crash, hang or read past the input), and
// what they read must stay inside its fields: no more than 64 tabs, tab positions in order after a
// merge, a level text no longer than its length field says.
#include "foundation/io/IQelStream.h"
#include "foundation/xml/XmlTokenizer.h"
#include "word/model/records/PropertyRecords.h"
#include "word/docx/XmlPropertyReaders.h"
#include "word/docx/XmlPropertyValues.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace scribon;

// The stream interface's key function: the element collector's stream read needs its type.
void IQelStream::DeletingDestructor(uint32_t) {}

namespace {

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at;
};

uint32_t FuzzRead(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* got)
{
    auto* in = static_cast<FuzzInput*>(context);
    const size_t n = in->size - in->at < maxBytes ? in->size - in->at : maxBytes;
    memcpy(buffer, in->data + in->at, n);
    in->at += n;
    *got = uint32_t(n);
    return 0;
}

class FuzzNames final : public IXmlPropertyNames {
public:
    int16_t FontIndexOfName(const char*, uint32_t length) override { return int16_t(length % 7); }
    int16_t FontIndexOfThemeName(const char* name, uint32_t length) override
    {
        return length && name[0] == 'm' ? 1 : 2;
    }
    uint16_t StyleIndexOfId(const char*, uint32_t length) override { return uint16_t(length % 11); }
    bool FontNameOfIndex(int32_t, std::string*) override { return false; }
    bool StyleIdOfIndex(int32_t, std::string*) override { return false; }
};

void FuzzCheckTabs(const ParagraphProperties& pap)
{
    if (pap.tabCount < 0 || pap.tabCount > kPapMaxTabStops) abort();
    for (int32_t i = 1; i < pap.tabCount; ++i) {
        if (pap.tabPositions[i - 1] >= pap.tabPositions[i]) abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 4;
    FuzzInput in{data + 1, size - 1, 0};
    if (mode == 2) {
        uint16_t* text = nullptr;
        uint16_t length = 0, capacity = 0;
        (void)XmlReadLevelText(reinterpret_cast<const char*>(in.data), uint32_t(in.size), &text, &length, &capacity);
        if (length > capacity) abort();
        free(text);
        return 0;
    }
    if (mode == 3) {
        const char* text = reinterpret_cast<const char*>(in.data);
        for (size_t i = 0; i < in.size;) {
            if (text[i] != '&') {
                ++i;
                continue;
            }
            uint16_t units[2] = {0, 0};
            uint32_t count = 0;
            const uint32_t used = XmlDecodeEntity(text + i, uint32_t(in.size - i), units, &count);
            if (used == 0 || used > in.size - i || count < 1 || count > 2) abort();
            char out[8];
            uint32_t written = 0;
            const uint32_t taken = XmlEscapeCharacter(units, count, out, &written, (i & 1) != 0);
            if (taken < 1 || taken > count || written > 7) abort();
            i += used;
        }
        return 0;
    }
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    if (XmlTokenizerStart(&tokenizer, FuzzRead, &in) != kXmlResultOk) return 0;
    XmlToken token;
    // The readers start after the start tag of their element.
    while (XmlTokenizerNextToken(&tokenizer, &token) == kXmlResultOk) {
        if (token.kind != kXmlTokenStartTag) continue;
        FuzzNames names;
        if (mode == 0) {
            CharacterProperties chp{}, valid{}, merged{};
            (void)XmlReadRunProperties(&tokenizer, &names, &chp, &valid);
            ChpMergeValid(&merged, &chp, &valid);
        } else {
            ParagraphProperties pap{}, valid{}, merged{};
            CharacterProperties mark{}, markValid{};
            (void)XmlReadParagraphProperties(&tokenizer, &names, &pap, &valid, &mark, &markValid);
            if (pap.tabCount < 0 || pap.tabCount > kPapMaxTabStops) abort();
            PapMergeValid(&merged, &pap, &valid);
            FuzzCheckTabs(merged);
        }
        break;
    }
    XmlTokenizerFree(&tokenizer);
    return 0;
}
