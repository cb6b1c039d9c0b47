// Editing a story part as the model does: 10,000 characters typed one key at a time into the middle of
// a paragraph halfway through a document of 50 KB and of 5 MB, and 1,000 Enter keys there. Reports the
// part bytes changed per typed byte (goal 1), the paragraphs parsed again while typing in one w:t
// (goal 0) and the time per key; the 5 MB time per key should stay within 1.5 times the 50 KB one.
#include "wince/Device.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/testing/DocxStoryHarness.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Document(uint32_t bytes) {
    std::string body;
    const std::string paragraph =
        "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Some bold words</w:t></w:r>"
        "<w:r><w:t xml:space=\"preserve\"> and plain text after them.</w:t></w:r></w:p>";
    while (body.size() < bytes)
        body += paragraph;
    return "<?xml version=\"1.0\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
           "main\"><w:body>" +
           body + "<w:sectPr/></w:body></w:document>";
}

// kind 0: letters typed into a w:t; 1: Enter keys.
void Edit(benchmark::State& state, uint32_t kind) {
    const uint32_t size = uint32_t(state.range(0));
    const uint32_t keys = kind == 0 ? 10000 : 1000;
    double bytesPerKey = 0, parsesWhileTyping = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        {
            DocxStoryHarness harness(device.Root());
            if (harness.OpenParts({{"word/document.xml", Document(size)}}) || harness.LoadStories())
                return state.SkipWithError("no story");
            uint8_t changed = 0;
            harness.mapper->SetStory(kStoryMain, &changed);
            DXmlDomainPart* part = harness.mainPart;
            uint32_t start = 0, end = 0;
            harness.StoryRange(kStoryMain, &start, &end);
            // Inside "words" of a paragraph halfway through: the character before is a letter of a w:t.
            std::u16string text;
            if (harness.StoryText(kStoryMain, &text))
                return state.SkipWithError("no text");
            uint32_t at = uint32_t(text.find(u"words", (end - start) / 2)) + 2;
            uint32_t sizeBefore = 0, sizeAfter = 0;
            if (part->GetPartSize(&sizeBefore))
                return state.SkipWithError("size");
            const uint64_t parsesBefore = part->paragraphParses;
            state.ResumeTiming();
            for (uint32_t i = 0; i < keys; ++i) {
                if (i % 100 == 0 && part->StartChange())
                    return state.SkipWithError("start");
                const uint16_t key = kind == 0 ? uint16_t(u'a' + i % 26) : uint16_t(13);
                if (part->InsertText(at, &key, 1))
                    return state.SkipWithError("insert");
                ++at;
                if (i % 100 == 99 && part->EndChange())
                    return state.SkipWithError("end");
            }
            state.PauseTiming();
            if (part->GetPartSize(&sizeAfter))
                return state.SkipWithError("size");
            bytesPerKey = double(sizeAfter - sizeBefore) / keys;
            parsesWhileTyping = double(part->paragraphParses - parsesBefore);
        }
        WinceSetDeviceRoot("");
        state.ResumeTiming();
    }
    state.counters["partBytesPerKey"] = bytesPerKey;
    state.counters["paragraphsParsed"] = parsesWhileTyping;
    state.counters["keys"] = keys;
    state.SetItemsProcessed(int64_t(state.iterations()) * keys);
}

void BM_TypingIntoAParagraph(benchmark::State& state) {
    Edit(state, 0);
}
void BM_EnterKeys(benchmark::State& state) {
    Edit(state, 1);
}
BENCHMARK(BM_TypingIntoAParagraph)->Arg(50 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EnterKeys)->Arg(50 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
