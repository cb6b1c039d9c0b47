// Reading a large .docx story: the index build of a generated document part of 5 MB and of 20 MB, then
// all its text (in windows of 1000 characters) and the format of every run, each in a child process of
// its own so that its peak memory is its own; in the same run python-docx loads a package holding the
// same part and reads its paragraph texts (tools/story_bench_python_docx.py).
//
// Reported per size: seconds and peak KB of ours and of python-docx's, and the ratios. Goals: time at
// most 1/2 and peak memory at most 1/5 of python-docx's; our peak at 20 MB within 1.2x of ours at 5 MB
// (counter peakGrowth on the 20 MB run). python-docx missing: its counters are left out.
#include "wince/Device.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/testing/DocxStoryHarness.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace scribon {

namespace {

// A document part of about megabytes MB: paragraphs of a few formatted runs, a table now and then.
std::string StoryBenchPart(uint32_t megabytes)
{
    const std::string path = ScratchDir() + "/docx-story-bench-" + std::to_string(megabytes) + ".xml";
    if (std::filesystem::exists(path)) return path;
    std::mt19937 random(megabytes);
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    const uint64_t target = uint64_t(megabytes) << 20;
    uint64_t written = 0;
    static const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                         "elit", "sed", "do", "eiusmod", "tempor"};
    for (uint32_t p = 0; written < target; ++p) {
        std::string xml;
        const bool table = p % 50 == 0;
        if (table) xml += "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr>";
        for (uint32_t cell = 0; cell < (table ? 2u : 1u); ++cell) {
            if (table) xml += "<w:tc><w:tcPr><w:tcW w:w=\"4000\"/></w:tcPr>";
            xml += "<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr>";
            const uint32_t runs = 1 + random() % 6;
            for (uint32_t r = 0; r < runs; ++r) {
                xml += r % 2 ? "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" : "<w:r><w:t xml:space=\"preserve\">";
                const uint32_t words = 3 + random() % 12;
                for (uint32_t w = 0; w < words; ++w) {
                    xml += kWords[random() % 12];
                    xml += ' ';
                }
                xml += "</w:t></w:r>";
            }
            xml += "</w:p>";
            if (table) xml += "</w:tc>";
        }
        if (table) xml += "</w:tr></w:tbl>";
        out << xml;
        written += xml.size();
    }
    out << "<w:sectPr/></w:body></w:document>";
    return path;
}

// Ours: index, every character, every run's format. Answers 0 when everything read.
int StoryBenchOurs(const std::string& part)
{
    const std::string device = ScratchDir() + "/docx-story-bench-device";
    std::error_code ec;
    std::filesystem::remove_all(device, ec);
    std::filesystem::create_directories(device + "/Temp", ec);
    WinceSetDeviceRoot(device);
    int status = 1;
    {
        DocxStoryHarness harness(device);
        if (harness.OpenPartFiles({}, {{"word/document.xml", part}}) == kQelOk && harness.LoadStories() == kQelOk) {
            uint32_t start = 0, end = 0;
            harness.StoryRange(kStoryMain, &start, &end);
            DXmlDomainPart* story = harness.mainPart;
            uint16_t window[1000];
            uint64_t sum = 0;
            bool ok = true;
            for (uint32_t cp = start; ok && cp < end; cp += 1000) {
                const uint32_t n = end - cp < 1000 ? end - cp : 1000;
                ok = story->GetTextUnits(cp, n, window) == kQelOk;
                for (uint32_t i = 0; ok && i < n; ++i) sum += window[i];
            }
            for (uint32_t cp = start; ok && cp < end;) {
                uint32_t runStart = 0, runEnd = 0;
                CharacterProperties chp{};
                const QelError e = story->GetRunFormatAt(cp, harness.fields[0], &runStart, &runEnd, &chp);
                if (e == kQelOk) {
                    sum += chp.flags;
                    cp = runEnd > cp ? runEnd : cp + 1;
                } else {
                    ok = e == wordErrNoRunAtCp;
                    ++cp;
                }
            }
            status = ok && sum ? 0 : 1;
        }
    }
    WinceSetDeviceRoot("");
    std::filesystem::remove_all(device, ec);
    return status;
}

void BM_StoryIndexAndRead(benchmark::State& state)
{
    const uint32_t megabytes = uint32_t(state.range(0));
    const std::string part = StoryBenchPart(megabytes);
    double seconds = 0;
    long peakKb = 0;
    for (auto _ : state) {
        if (!RunInChildMeasured([&] { return StoryBenchOurs(part); }, &seconds, &peakKb)) {
            state.SkipWithError("the story could not be read");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["oursSeconds"] = seconds;
    state.counters["oursPeakKb"] = double(peakKb);
    static long peakAtFive = 0;
    if (megabytes == 5) peakAtFive = peakKb;
    if (megabytes == 20 && peakAtFive) state.counters["peakGrowth"] = double(peakKb) / double(peakAtFive);

    // python-docx on a package holding the same part, in the same run.
    const std::string script = SourceDir() + "/word/docx/tools/story_bench_python_docx.py";
    const std::string report = ScratchDir() + "/docx-story-bench-python.txt";
    const std::string package = part + ".docx";
    const std::string make = "/usr/bin/python3 '" + script + "' make '" + part + "' '" + package + "' 2>/dev/null";
    const std::string read = "/usr/bin/python3 '" + script + "' read '" + package + "' > '" + report + "' 2>/dev/null";
    if ((std::filesystem::exists(package) || std::system(make.c_str()) == 0) && std::system(read.c_str()) == 0) {
        std::string text;
        double pySeconds = 0;
        long pyPeakKb = 0;
        if (ReadHostFile(report, text) && sscanf(text.c_str(), "%lf %ld", &pySeconds, &pyPeakKb) == 2 && pySeconds > 0 &&
            pyPeakKb > 0) {
            state.counters["pythonDocxSeconds"] = pySeconds;
            state.counters["pythonDocxPeakKb"] = double(pyPeakKb);
            state.counters["timeRatio"] = seconds / pySeconds;
            state.counters["memoryRatio"] = double(peakKb) / double(pyPeakKb);
        }
    }
}
BENCHMARK(BM_StoryIndexAndRead)->Arg(5)->Arg(20)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

}  // namespace scribon
