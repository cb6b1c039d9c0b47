// libFuzzer target for the chart part reader and writers: arbitrary bytes are read as a chart part;
// a part that reads is copied through the plain update and through the rewrite of a changed chart,
// and written anew. Every part written must tokenize to its end with its tags balanced.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WBuf.h"

namespace {

struct ChartFuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at;
    static uint32_t Read(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
        auto* self = static_cast<ChartFuzzInput*>(context);
        const size_t left = self->size - self->at;
        const size_t take = left < n ? left : n;
        if (take) std::memcpy(buffer, self->data + self->at, take);
        self->at += take;
        *count = uint32_t(take);
        return 0;
    }
};

QelError ChartFuzzTheme(void*, const char*, ChartColor* out) {
    *out = ChartColorMake(0, 0x44, 0x72, 0xC4);
    return kQelOk;
}

// The written part tokenizes to its end and every end tag closes the element last opened.
void ChartFuzzCheckBalanced(const ByteBuf& out) {
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    ChartFuzzInput input{out.data, out.length, 0};
    if (XmlTokenizerStart(&tokenizer, ChartFuzzInput::Read, &input)) abort();
    std::vector<std::string> open;
    XmlToken token{};
    for (;;) {
        const uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r == kXmlResultEnd) break;
        if (r != kXmlResultOk) abort();
        if (token.kind == kXmlTokenStartTag) open.emplace_back(token.text, token.textLength);
        if (token.kind == kXmlTokenEndTag) {
            if (open.empty() || open.back() != std::string(token.text, token.textLength)) abort();
            open.pop_back();
        }
    }
    if (!open.empty()) abort();
    XmlTokenizerFree(&tokenizer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineHost host{};
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(64) << 20; });
    ChartModel model;
    ChartInit(&model, &host);
    XmlTokenizer tokenizer;
    XmlTokenizerInit(&tokenizer);
    ChartFuzzInput input{data, size, 0};
    const ChartThemeLookup theme{ChartFuzzTheme, nullptr};
    QelError e = XmlTokenizerStart(&tokenizer, ChartFuzzInput::Read, &input) ? generalErrMemoryError : kQelOk;
    ChartPartReader reader{&tokenizer, {}, &theme, nullptr};
    int32_t style = 0;
    if (e == kQelOk) e = ChartPartReadChartSpace(&reader, &style, &model);
    XmlTokenizerFree(&tokenizer);
    // The input is well formed as far as the reader went only; the copies are checked when the
    // input itself tokenizes with balanced tags.
    if (e == kQelOk) {
        bool balanced = true;
        {
            XmlTokenizer check;
            XmlTokenizerInit(&check);
            ChartFuzzInput again{data, size, 0};
            std::vector<std::string> open;
            XmlToken token{};
            balanced = XmlTokenizerStart(&check, ChartFuzzInput::Read, &again) == 0;
            while (balanced) {
                const uint32_t r = XmlTokenizerNextToken(&check, &token);
                if (r == kXmlResultEnd) break;
                if (r != kXmlResultOk) balanced = false;
                else if (token.kind == kXmlTokenStartTag) open.emplace_back(token.text, token.textLength);
                else if (token.kind == kXmlTokenEndTag) {
                    balanced = !open.empty() && open.back() == std::string(token.text, token.textLength);
                    if (balanced) open.pop_back();
                }
            }
            balanced = balanced && open.empty();
            XmlTokenizerFree(&check);
        }
        for (bool changed : {false, true}) {
            ByteBuf out{};
            if (ChartPartUpdate(data, uint32_t(size), &model, nullptr, changed, &out) == kQelOk && balanced)
                ChartFuzzCheckBalanced(out);
            ByteBufFree(&out);
        }
        ByteBuf fresh{};
        if (ChartPartWriteNew(&model, nullptr, false, &fresh) == kQelOk) ChartFuzzCheckBalanced(fresh);
        ByteBufFree(&fresh);
    }
    ChartFree(&model);
    return 0;
}
