// The .doc model on large LibreOffice-made documents (made once by word/doc/tools/make_large_doc.py
// when LibreOffice is there, else skipped):
//   BM_ModelOpenDumpResolve/30 and /10: open the document, read every story's text and resolve every
//   main-text paragraph's properties; counters: characters, paragraphs, and the time and peak resident
//   memory of the same work as a process of its own ("process_ms", "childPeakMB"; memory goal at most
//   32 for both sizes, so that it does not grow with the document), beside this process's resident
//   memory before ("startMB").
//   BM_AntiwordSameFile: antiword on the 30 MB file (goal: the model's process_ms at most 4x its time;
//   antiword reads no properties). BM_LibreOfficeToText: LibreOffice's headless conversion of it to text
//   (goal: the model's process_ms at most 0.5x its time): whole processes against whole processes.
//   BM_TypeFormatSave/100000: the 30 MB document copied and opened (not timed), then the timed part:
//   that many characters typed one keystroke at a time in the middle of the main text, one bold range,
//   and Save; counters: the cost per typed character ("usPerChar"), of the save alone ("saveMs"), and the
//   time and peak resident memory of the same work as a process of its own ("process_ms", "childPeakMB";
//   memory goal within 32).
//   BM_LibreOfficeToDoc: LibreOffice's headless conversion of the same file to .doc, its open and save
//   (goal: our process, open, typing, bold and save, at most 0.5x its time: whole processes).
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Paths.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/model/DWordModel.h"
#include "word/model/formats/DCharFormat.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace scribon {

namespace {

const std::string& ModelBenchDocument(int megabytes) {
    static std::string paths[64];
    static bool tried[64];
    std::string& path = paths[megabytes & 63];
    if (tried[megabytes & 63])
        return path;
    tried[megabytes & 63] = true;
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        return path;
    const std::string made = BinaryDir() + "/bench/large-text-" + std::to_string(megabytes) + "mb.doc";
    std::error_code ec;
    if (!std::filesystem::exists(made, ec)) {
        std::filesystem::create_directories(BinaryDir() + "/bench", ec);
        const std::string command = "/usr/bin/python3 '" + SourceDir() +
                                    "/word/doc/tools/make_large_doc.py' '" + made + "' " +
                                    std::to_string(megabytes);
        if (std::system(command.c_str()) != 0)
            return path;
    }
    if (std::filesystem::exists(made, ec))
        path = made;
    return path;
}

// The resident memory of this process now, in KB (0 when it cannot be read).
long ModelBenchResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Opens, dumps every story and resolves every main-text paragraph; 0 on success.
int ModelBenchRun(const std::string& path, size_t* characters, size_t* paragraphs) {
    TestDevice device;
    std::error_code ec;
    std::filesystem::create_directories(device.HostPath("/Temp"), ec);
    TestModelExtender extender;
    auto model = std::make_unique<DWordModel>();
    VFile source;
    uint32_t flags = 0;
    if (source.SetPath(WinceDevicePath(path).c_str()) ||
        model->LoadDocument(&source, &extender, 0, 0, nullptr, &flags, 0))
        return 1;
    for (uint32_t story = 0; story < 7; ++story) {
        uint32_t start = 0, end = 0;
        VString text;
        if (model->GetStoryRange(story, &start, &end))
            return 2;
        // A slice at a time, as a view reads.
        for (uint32_t at = start; at < end; at += 4096) {
            if (model->GetText(story, at, end - at < 4096 ? end - at : 4096, &text))
                return 3;
            *characters += text.GetLength();
        }
    }
    uint32_t mainStart = 0, mainEnd = 0;
    if (model->GetStoryRange(kStoryMain, &mainStart, &mainEnd))
        return 4;
    for (uint32_t cp = 0; cp < mainEnd;) {
        ParagraphProperties pap;
        CharacterProperties chp;
        uint32_t start = 0, end = 0;
        if (model->GetParagraphProperties(kStoryMain, cp, &start, &end, &pap))
            return 5;
        if (model->GetCharacterProperties(kStoryMain, cp, nullptr, nullptr, &chp))
            return 6;
        ++*paragraphs;
        cp = end > cp ? end : cp + 1;
    }
    return model->CloseDocument() ? 7 : 0;
}

void BM_ModelOpenDumpResolve(benchmark::State& state) {
    const std::string& path = ModelBenchDocument(int(state.range(0)));
    if (BenchWorkOnce()) {
        size_t c = 0, p = 0;
        std::_Exit(path.empty() ? 1 : ModelBenchRun(path, &c, &p));
    }
    if (path.empty()) {
        state.SkipWithError("no LibreOffice to make the large document");
        return;
    }
    size_t characters = 0, paragraphs = 0;
    for (auto _ : state) {
        characters = paragraphs = 0;
        if (ModelBenchRun(path, &characters, &paragraphs) != 0) {
            state.SkipWithError("the large document does not open");
            return;
        }
    }
    state.counters["characters"] = double(characters);
    state.counters["paragraphs"] = double(paragraphs);
    // The same work as a process of its own (this program started again on it), as antiword's and
    // LibreOffice's are: its time and its peak resident memory.
    const long before = ModelBenchResidentKb();
    state.counters["startMB"] = double(before) / 1024.0;
    double seconds = 0;
    long peakKb = 0;
    if (RunBenchmarkOnce(std::string(__func__) + "/" + std::to_string(state.range(0)), &seconds, &peakKb)) {
        state.counters["childPeakMB"] = double(peakKb) / 1024.0;
        state.counters["process_ms"] = seconds * 1000;
    }
}
BENCHMARK(BM_ModelOpenDumpResolve)->Arg(30)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AntiwordSameFile(benchmark::State& state) {
    const std::string& path = ModelBenchDocument(30);
    if (path.empty() || std::system("command -v antiword >/dev/null 2>&1") != 0) {
        state.SkipWithError("no large document or no antiword");
        return;
    }
    const std::string command = "antiword -m UTF-8.txt -w 0 '" + path + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("antiword failed");
}
BENCHMARK(BM_AntiwordSameFile)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LibreOfficeToText(benchmark::State& state) {
    const std::string& path = ModelBenchDocument(30);
    if (path.empty()) {
        state.SkipWithError("no large document");
        return;
    }
    if (LibreOfficeProfileArgument().empty()) {
        state.SkipWithError("no kept LibreOffice profile");
        return;
    }
    const std::string out = BinaryDir() + "/bench/lo-text";
    const std::string command = "soffice --headless --invisible --nologo --norestore " + LibreOfficeProfileArgument() +
                                " --convert-to txt:Text --outdir '" + out + "' '" + path + "' > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("LibreOffice failed");
}
BENCHMARK(BM_LibreOfficeToText)->Unit(benchmark::kMillisecond)->Iterations(2);

// The 30 MB document copied and opened, then count characters typed one keystroke at a time in the
// middle of the main text, one bold range and Save; the typing with the bold range and the save are timed
// (microseconds, milliseconds). 0 on success.
int TypeFormatSaveRun(const std::string& path, uint32_t count, double* typingUs, double* saveMs) {
    TestDevice device;
    std::error_code ec;
    std::filesystem::create_directories(device.HostPath("/Temp"), ec);
    std::filesystem::create_directories(device.HostPath("/My Documents"), ec);
    std::filesystem::copy_file(path, device.HostPath("/My Documents/typed.doc"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    TestModelExtender extender;
    auto model = std::make_unique<DWordModel>();
    VFile source;
    uint32_t flags = 0, start = 0, end = 0;
    if (ec || source.SetPath(u"\\My Documents\\typed.doc") ||
        model->LoadDocument(&source, &extender, 0, 0, nullptr, &flags, 0) ||
        model->GetStoryRange(kStoryMain, &start, &end))
        return 1;
    uint32_t at = (start + end) / 2;
    {
        VString probe;
        // A caret between two plain characters near the middle.
        for (; at + 1 < end; ++at) {
            if (model->GetText(kStoryMain, at - 1, 2, &probe) || probe.GetLength() < 2)
                break;
            const WCHAR* w = probe.GetWideText();
            if (w[0] >= 32 && w[1] >= 32)
                break;
        }
    }
    const CpRange caret{at, at};
    if (model->SetActiveStory(kStoryMain) || model->StoreSelection(1, &caret, 1))
        return 2;
    const auto t0 = std::chrono::steady_clock::now();
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; ++i) {
        VString key;
        const WCHAR c = WCHAR(i % 10 == 9 ? u' ' : u'a' + i % 26);
        failed = key.SetWide(&c, 1, kVStringUtf16LE) || model->InsertText(&key, 0);
    }
    DCharFormat bold;
    bold.Reset();
    bold.SetValid(kCharPropBold, true);
    bold.bold = 1;
    const CpRange range{at, at + (count < 500 ? count : 500)};
    failed = failed || model->StoreSelection(1, &range, 1) || model->ApplyCharacterFormat(&bold);
    const auto t1 = std::chrono::steady_clock::now();
    failed = failed || model->Save();
    const auto t2 = std::chrono::steady_clock::now();
    if (failed || model->CloseDocument())
        return 3;
    *typingUs = std::chrono::duration<double, std::micro>(t1 - t0).count();
    *saveMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    return 0;
}

void BM_TypeFormatSave(benchmark::State& state) {
    const std::string& path = ModelBenchDocument(30);
    if (BenchWorkOnce()) {
        double t = 0, m = 0;
        std::_Exit(path.empty() ? 1 : TypeFormatSaveRun(path, uint32_t(state.range(0)), &t, &m));
    }
    if (path.empty()) {
        state.SkipWithError("no large document");
        return;
    }
    const uint32_t count = uint32_t(state.range(0));
    double typing = 0, saving = 0;
    for (auto _ : state) {
        double typingUs = 0, saveMs = 0;
        if (TypeFormatSaveRun(path, count, &typingUs, &saveMs) != 0) {
            state.SkipWithError("opening, typing, formatting or saving failed");
            return;
        }
        state.SetIterationTime(typingUs / 1e6 + saveMs / 1e3);
        typing += typingUs;
        saving += saveMs;
    }
    const double runs = double(state.iterations());
    state.counters["usPerChar"] = typing / runs / double(count);
    state.counters["saveMs"] = saving / runs;
    // The same work as a process of its own (this program started again on it): its time and its own peak
    // resident memory (goal: within the 32 MB ceiling).
    double seconds = 0;
    long peakKb = 0;
    if (RunBenchmarkOnce(std::string(__func__) + "/" + std::to_string(count), &seconds, &peakKb)) {
        state.counters["childPeakMB"] = double(peakKb) / 1024.0;
        state.counters["process_ms"] = seconds * 1000;
    }
}
BENCHMARK(BM_TypeFormatSave)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LibreOfficeToDoc(benchmark::State& state) {
    const std::string& path = ModelBenchDocument(30);
    if (path.empty()) {
        state.SkipWithError("no large document");
        return;
    }
    if (LibreOfficeProfileArgument().empty()) {
        state.SkipWithError("no kept LibreOffice profile");
        return;
    }
    const std::string out = BinaryDir() + "/bench/lo-doc";
    const std::string command = "soffice --headless --invisible --nologo --norestore " + LibreOfficeProfileArgument() +
                                " --convert-to doc:\"MS Word 97\" --outdir '" + out + "' '" + path +
                                "' > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("LibreOffice failed");
}
BENCHMARK(BM_LibreOfficeToDoc)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

}  // namespace scribon
