// Editing a story part as the model does: 10,000 characters typed one key at a time into the middle of
// a paragraph halfway through a document of 50 KB and of 5 MB, each key followed by what the views then
// read of the part, and 1,000 Enter keys there. Reports the part bytes changed per typed byte (goal 1),
// the paragraphs parsed again while typing in one w:t, by the keys and by those reads (goal 0), and the
// time per key; the 5 MB time per key should stay within 1.5 times the 50 KB one.
//
// Questions about one paragraph of 100, 1,000 and 10,000 runs: the element path, byte offset, text and
// run format of every character (BM_QuestionsInAParagraph), and a new formatted run put in before the
// paragraph's last run, then the questions a paste asks there, for 500 runs in a row
// (BM_RunsPutIntoAParagraph). Reported: time per question or per run and paragraphs parsed per
// question; goal: both flat from 100 to 10,000 runs (the 10,000-run time within 1.5 times the
// 100-run one, counter growth).
#include "wince/Device.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/plex/DLvc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace scribon {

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

// What the program's views read of the story part around the caret at cp, in their order, after a tap
// places the caret and after every key: the caret's line laid out again (DRenderEngine::FetchText ->
// DXmlWordModel::GetTextRun from the line's start), the paragraph's bounds for the caret's line
// (DWordModelBase::GetParagraphBounds, from DTextBlock::FindLine and the input method's
// DImeCompositionHelper::GetEditableSpan: GetTextRun at the previous paragraph's mark and at the caret
// paragraph's own) and the characters before the caret that the input method's edit gets
// (DScribonMainView::SyncInputText).
bool ViewReads(DocxStoryHarness& harness, uint32_t cp) {
    DXmlDomainPart* part = harness.mainPart;
    uint32_t start = 0, end = 0, runStart = 0, runEnd = 0, attributes = 0;
    bool plain = false;
    if (part->LocateElement(cp, nullptr, &start, &end, nullptr, nullptr))
        return false;
    const uint32_t lineStart = cp - start > 40 ? cp - 40 : start;
    for (uint32_t at = lineStart; at <= cp; at = runEnd)
        if (part->GetTextRun(at, harness.fields[0], nullptr, &runStart, &runEnd, &plain, &attributes) ||
            runEnd <= at)
            return false;
    for (uint32_t mark : {start - 1, end - 1})
        if (part->GetTextRun(mark, harness.fields[0], nullptr, &runStart, &runEnd, &plain, &attributes))
            return false;
    uint16_t before[25];
    return part->GetTextUnits(cp - 25, 25, before) == kQelOk;
}

// kind 0: letters typed into a w:t, each followed by the views' reads; 1: Enter keys, a hundred per
// change; 2: Enter keys, each a change of the part, the story plex and the byte cache (each ends a change
// at every key). Also reported: the passes over the byte cache's stored entries per key (a pass rewrites
// every entry after the edit).
void Edit(benchmark::State& state, uint32_t kind) {
    const uint32_t size = uint32_t(state.range(0));
    const uint32_t keys = kind == 0 ? 10000 : 1000;
    double bytesPerKey = 0, parsesWhileTyping = 0, passesPerKey = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        {
            DocxStoryHarness harness(device.Root());
            if (harness.OpenParts({{"word/document.xml", Document(size)}}) || harness.LoadStories())
                return state.SkipWithError("no story");
            harness.mapper->SetStory(kStoryMain, nullptr);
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
            // The tap that puts the caret there reads its paragraph and the one before before any key
            // (DTextBlock::HitTest -> DRenderEngine::LocateInLine -> FetchText, then the caret's line): those
            // reads come before the counting; every read after a key is counted.
            if (kind == 0 && !ViewReads(harness, at))
                return state.SkipWithError("read");
            const uint64_t parsesBefore = part->paragraphParses;
            const uint64_t passesBefore = harness.byteCache->ShiftPassCount();
            state.ResumeTiming();
            const uint32_t perChange = kind == 2 ? 1 : 100;
            DDataObject* ending[3] = {part, kind == 2 ? harness.storyPlex : nullptr,
                                      kind == 2 ? harness.byteCache : nullptr};
            for (uint32_t i = 0; i < keys; ++i) {
                if (i % perChange == 0)
                    for (DDataObject* object : ending)
                        if (object && object->StartChange())
                            return state.SkipWithError("start");
                const uint16_t key = kind == 0 ? uint16_t(u'a' + i % 26) : uint16_t(13);
                if (part->InsertText(at, &key, 1))
                    return state.SkipWithError("insert");
                ++at;
                if (kind == 0 && !ViewReads(harness, at))
                    return state.SkipWithError("read");
                if (i % perChange == perChange - 1)
                    for (DDataObject* object : ending)
                        if (object && object->EndChange())
                            return state.SkipWithError("end");
            }
            state.PauseTiming();
            if (part->GetPartSize(&sizeAfter))
                return state.SkipWithError("size");
            bytesPerKey = double(sizeAfter - sizeBefore) / keys;
            parsesWhileTyping = double(part->paragraphParses - parsesBefore);
            passesPerKey = double(harness.byteCache->ShiftPassCount() - passesBefore) / keys;
        }
        WinceSetDeviceRoot("");
        state.ResumeTiming();
    }
    state.counters["partBytesPerKey"] = bytesPerKey;
    state.counters["paragraphsParsed"] = parsesWhileTyping;
    state.counters["byteCachePassesPerKey"] = passesPerKey;
    state.counters["keys"] = keys;
    state.SetItemsProcessed(int64_t(state.iterations()) * keys);
}

void BM_TypingIntoAParagraph(benchmark::State& state) {
    Edit(state, 0);
}
void BM_EnterKeys(benchmark::State& state) {
    Edit(state, 1);
}
void BM_EnterKeysAChangeEach(benchmark::State& state) {
    Edit(state, 2);
}
// A part of about 1 MB whatever the runs: short paragraphs with one paragraph of `runs` runs,
// alternately bold, in the middle, so only the paragraph's length differs between the sizes.
std::string LongParagraphDocument(uint32_t runs) {
    std::string body;
    const std::string plain = "<w:p><w:r><w:t>A short paragraph.</w:t></w:r></w:p>";
    const size_t longBytes = size_t(runs) * 62;
    const size_t padding = longBytes < (1u << 20) ? ((1u << 20) - longBytes) / 2 / plain.size() : 100;
    for (size_t i = 0; i < padding; ++i)
        body += plain;
    body += "<w:p>";
    for (uint32_t i = 0; i < runs; ++i)
        body += i % 2 ? "<w:r><w:t xml:space=\"preserve\">word </w:t></w:r>"
                      : "<w:r><w:rPr><w:b/><w:sz w:val=\"24\"/></w:rPr><w:t>bold</w:t></w:r>";
    body += "</w:p>";
    for (size_t i = 0; i < padding; ++i)
        body += plain;
    return "<?xml version=\"1.0\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "<w:sectPr/></w:body></w:document>";
}

std::map<uint32_t, double> gSecondsPerQuestion, gSecondsPerRun;

// The questions a view or a command asks about one character.
bool AskAbout(DocxStoryHarness& harness, uint32_t cp) {
    DXmlDomainPart* part = harness.mainPart;
    ElementInfo info{};
    uint32_t offset = 0, start = 0, end = 0;
    uint16_t unit = 0;
    CharacterProperties chp{};
    return part->GetElementInfo(cp, &info) == kQelOk && part->GetCpOffset(cp, &offset) == kQelOk &&
           part->GetTextUnits(cp, 1, &unit) == kQelOk &&
           part->GetRunFormatAt(cp, harness.fields[0], &start, &end, &chp) == kQelOk;
}

void BM_QuestionsInAParagraph(benchmark::State& state) {
    const uint32_t runs = uint32_t(state.range(0));
    double seconds = 0, parsesPerQuestion = 0;
    uint64_t questions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        {
            DocxStoryHarness harness(device.Root());
            if (harness.OpenParts({{"word/document.xml", LongParagraphDocument(runs)}}) ||
                harness.LoadStories())
                return state.SkipWithError("no story");
            harness.mapper->SetStory(kStoryMain, nullptr);
            std::u16string text;
            if (harness.StoryText(kStoryMain, &text))
                return state.SkipWithError("no text");
            const uint32_t first = uint32_t(text.find(u"bold"));
            const uint32_t last = uint32_t(text.find(u'\r', first));
            const uint64_t parsesBefore = harness.mainPart->paragraphParses;
            const auto started = std::chrono::steady_clock::now();
            state.ResumeTiming();
            for (uint32_t cp = first; cp <= last; ++cp)
                if (!AskAbout(harness, cp))
                    return state.SkipWithError("question");
            state.PauseTiming();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            questions += last - first + 1;
            parsesPerQuestion = double(harness.mainPart->paragraphParses - parsesBefore) / (last - first + 1);
        }
        WinceSetDeviceRoot("");
        state.ResumeTiming();
    }
    const double perQuestion = seconds / double(questions ? questions : 1);
    gSecondsPerQuestion[runs] = perQuestion;
    state.counters["us_per_question"] = perQuestion * 1e6;
    state.counters["paragraphsParsedPerQuestion"] = parsesPerQuestion;
    if (gSecondsPerQuestion.count(100) && runs != 100)
        state.counters["growth"] = perQuestion / gSecondsPerQuestion[100];
}

void BM_RunsPutIntoAParagraph(benchmark::State& state) {
    const uint32_t runs = uint32_t(state.range(0));
    constexpr uint32_t kNewRuns = 500;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TestDevice device;
        WinceSetDeviceRoot(device.Root());
        {
            DocxStoryHarness harness(device.Root());
            if (harness.OpenParts({{"word/document.xml", LongParagraphDocument(runs)}}) ||
                harness.LoadStories())
                return state.SkipWithError("no story");
            harness.mapper->SetStory(kStoryMain, nullptr);
            DXmlDomainPart* part = harness.mainPart;
            std::u16string text;
            if (harness.StoryText(kStoryMain, &text))
                return state.SkipWithError("no text");
            // Before the paragraph's last run ("word "), as a paste going in at a caret there.
            uint32_t at = uint32_t(text.find(u'\r', text.find(u"bold"))) - 5;
            DCharFormat italic;
            italic.italic = 1;
            italic.SetValid(kCharPropItalic, true);
            const auto started = std::chrono::steady_clock::now();
            state.ResumeTiming();
            for (uint32_t i = 0; i < kNewRuns; ++i) {
                const uint16_t letters[2] = {u'p', u'q'};
                if ((i % 50 == 0 && part->StartChange()) || part->InsertText(at, letters, 2) ||
                    part->ApplyCharacterFormat(at, at + 2, &italic) || !AskAbout(harness, at) ||
                    !AskAbout(harness, at + 2))
                    return state.SkipWithError("edit");
                at += 2;
                if (i % 50 == 49 && part->EndChange())
                    return state.SkipWithError("end");
            }
            state.PauseTiming();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        }
        WinceSetDeviceRoot("");
        state.ResumeTiming();
    }
    const double perRun = seconds / double(state.iterations()) / kNewRuns;
    gSecondsPerRun[runs] = perRun;
    state.counters["us_per_run"] = perRun * 1e6;
    if (gSecondsPerRun.count(100) && runs != 100)
        state.counters["growth"] = perRun / gSecondsPerRun[100];
}

BENCHMARK(BM_QuestionsInAParagraph)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_RunsPutIntoAParagraph)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_TypingIntoAParagraph)->Arg(50 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EnterKeys)->Arg(50 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EnterKeysAChangeEach)->Arg(50 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

}  // namespace scribon
