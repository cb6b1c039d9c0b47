// Copy and find on the large LibreOffice-made .doc of the model benchmark (made once by
// word/doc/tools/make_large_doc.py when LibreOffice is there, else skipped; 30 MB, the largest size
// LibreOffice writes whole, see the script):
//   BM_CopyWholeAsRtf: the whole main text selected and copied to the plain-text and RTF exchange files
//   (the time measured); after the iterations, the same work as a process of its own (the document
//   opened, all selected and copied: "programMs"), and LibreOffice's headless conversion of the same file
//   to RTF in the same run ("libreOfficeMs"): "ratio" = the process's time over LibreOffice's, a whole
//   process against a whole process (goal at most 0.5). Without soffice the LibreOffice part is left out
//   and the ratio is not given.
//   BM_FindAbsentWord: a find from the start for a word the document lacks (result 3, the time
//   measured); after the iterations, the text dump of the same document, every story read a slice at
//   a time ("dumpMs"), and "ratio" = find / dump (goal at most 2).
//   BM_PasteText/N: N characters without a paragraph mark put in at once, as a paste puts them, near the
//   start of the corpus's simple.doc (opened afresh each time, not timed); counter "nsPerChar", the cost
//   of a character. Goal: the same at 100,000 and at 800,000 characters, a paste's time growing with its
//   length (when the text object was handed all that was left of the text, which it copied at every
//   block, it grew with the square).
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/Paths.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/model/DWordModel.h"
#include "word/model/interface/IModel.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace scribon {

namespace {

const std::string& ClipBenchDocument() {
    static std::string path;
    static bool tried = false;
    if (tried)
        return path;
    tried = true;
    const std::string made = BinaryDir() + "/bench/large-text-30mb.doc";
    std::error_code ec;
    if (!std::filesystem::exists(made, ec)) {
        if (std::system("command -v soffice >/dev/null 2>&1") != 0)
            return path;
        std::filesystem::create_directories(BinaryDir() + "/bench", ec);
        const std::string command =
            "/usr/bin/python3 '" + SourceDir() + "/word/doc/tools/make_large_doc.py' '" + made + "' 30";
        if (std::system(command.c_str()) != 0)
            return path;
    }
    if (std::filesystem::exists(made, ec))
        path = made;
    return path;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The document loaded once per benchmark, with a device of its own.
struct LoadedDocument {
    TestDevice device;
    TestModelExtender extender;
    std::unique_ptr<DWordModel> model = std::make_unique<DWordModel>();
    VFile source;
    uint32_t mainEnd = 0;

    bool Load(const std::string& path) {
        std::error_code ec;
        std::filesystem::create_directories(device.HostPath("/Temp"), ec);
        uint32_t flags = 0, start = 0;
        return source.SetPath(WinceDevicePath(path).c_str()) == kQelOk &&
               model->LoadDocument(&source, &extender, 0, 0, nullptr, &flags, 0) == kQelOk &&
               model->GetStoryRange(kStoryMain, &start, &mainEnd) == kQelOk &&
               model->SetActiveStory(kStoryMain) == kQelOk;
    }
    bool Select(uint32_t start, uint32_t end) {
        const CpRange range{start, end};
        return model->StoreSelection(1, &range, 1) == kQelOk;
    }
    ~LoadedDocument() {
        if (model)
            (void)model->CloseDocument();
    }
};

// Opens the document, selects its main text and copies it to the exchange files; true when all went.
bool CopyWholeOnce(const std::string& path) {
    LoadedDocument doc;
    VFile plain, rtf;
    if (!doc.Load(path) || !doc.Select(0, doc.mainEnd) || plain.CreateTemporary() || rtf.CreateTemporary())
        return false;
    ExchangeFileEntry entries[2] = {{0, &plain}, {1, &rtf}};
    ExchangeFileList list{entries, 2};
    return doc.model->CopySelection(&list) == kQelOk;
}

void BM_CopyWholeAsRtf(benchmark::State& state) {
    const std::string& path = ClipBenchDocument();
    if (BenchWorkOnce())
        std::_Exit(!path.empty() && CopyWholeOnce(path) ? 0 : 1);
    LoadedDocument doc;
    if (path.empty() || !doc.Load(path) || !doc.Select(0, doc.mainEnd)) {
        state.SkipWithError("no large document (LibreOffice makes it) or it does not open");
        return;
    }
    VFile plain, rtf;
    if (plain.CreateTemporary() || rtf.CreateTemporary()) {
        state.SkipWithError("no temporary files");
        return;
    }
    ExchangeFileEntry entries[2] = {{0, &plain}, {1, &rtf}};
    ExchangeFileList list{entries, 2};
    double copySeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (doc.model->CopySelection(&list) != kQelOk) {
            state.SkipWithError("the copy failed");
            return;
        }
        const double seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
        copySeconds += seconds;
    }
    copySeconds /= double(state.iterations());
    state.counters["copyMs"] = copySeconds * 1000.0;
    uint32_t rtfBytes = 0;
    if (rtf.GetSize(&rtfBytes) == kQelOk)
        state.counters["rtfMB"] = double(rtfBytes) / (1024.0 * 1024.0);
    state.counters["characters"] = double(doc.mainEnd);
    if (std::system("command -v soffice >/dev/null 2>&1") != 0 || LibreOfficeProfileArgument().empty())
        return;
    const std::string out = BinaryDir() + "/bench/lo-rtf";
    const std::string command = "soffice --headless --invisible --nologo --norestore " + LibreOfficeProfileArgument() +
                                " --convert-to rtf --outdir '" + out + "' '" + path + "' > /dev/null 2>&1";
    double programSeconds = 0;
    long programKb = 0;
    if (!RunBenchmarkOnce(__func__, &programSeconds, &programKb))
        return;
    state.counters["programMs"] = programSeconds * 1000.0;
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return;
    const double libreOffice = SecondsSince(start);
    state.counters["libreOfficeMs"] = libreOffice * 1000.0;
    state.counters["ratio"] = programSeconds / libreOffice;
}
BENCHMARK(BM_CopyWholeAsRtf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Every story read a slice at a time, as a view reads; the characters read.
size_t DumpText(DWordModel& model) {
    size_t characters = 0;
    for (uint32_t story = 0; story < 7; ++story) {
        uint32_t start = 0, end = 0;
        VString text;
        if (model.GetStoryRange(story, &start, &end))
            return 0;
        for (uint32_t at = start; at < end; at += 4096) {
            if (model.GetText(story, at, end - at < 4096 ? end - at : 4096, &text))
                return 0;
            characters += text.GetLength();
        }
    }
    return characters;
}

void BM_FindAbsentWord(benchmark::State& state) {
    const std::string& path = ClipBenchDocument();
    LoadedDocument doc;
    if (path.empty() || !doc.Load(path)) {
        state.SkipWithError("no large document (LibreOffice makes it) or it does not open");
        return;
    }
    VString word;
    const std::u16string absent = u"quixotically";
    if (word.SetWide(reinterpret_cast<const WCHAR*>(absent.data()), uint32_t(absent.size()),
                     kVStringUtf16LE)) {
        state.SkipWithError("no search text");
        return;
    }
    double findSeconds = 0;
    for (auto _ : state) {
        if (!doc.Select(0, 0)) {
            state.SkipWithError("no caret");
            return;
        }
        uint32_t result = 99;
        const auto start = std::chrono::steady_clock::now();
        const QelError e = doc.model->Find(&word, 0, nullptr, &result);
        const double seconds = SecondsSince(start);
        if (e != kQelOk || result != 3) {
            state.SkipWithError("the find did not end as not found");
            return;
        }
        state.SetIterationTime(seconds);
        findSeconds += seconds;
    }
    findSeconds /= double(state.iterations());
    const auto start = std::chrono::steady_clock::now();
    const size_t characters = DumpText(*doc.model);
    const double dump = SecondsSince(start);
    state.counters["characters"] = double(characters);
    state.counters["dumpMs"] = dump * 1000.0;
    if (characters && dump > 0)
        state.counters["ratio"] = findSeconds / dump;
}
BENCHMARK(BM_FindAbsentWord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PasteText(benchmark::State& state) {
    const std::string path = CorpusPath("ole2/doc/simple.doc");
    if (path.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    const size_t length = size_t(state.range(0));
    std::u16string text;
    for (uint32_t i = 0; text.size() < length; ++i)
        text += u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u" of a long pasted text, ";
    text.resize(length);
    VString pasted;
    if (pasted.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE)) {
        state.SkipWithError("no text to paste");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        LoadedDocument doc;
        if (!doc.Load(path) || !doc.Select(3, 3)) {
            state.SkipWithError("simple.doc does not open");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const QelError e = doc.model->InsertText(&pasted, 0);
        const double taken = SecondsSince(start);
        if (e != kQelOk) {
            state.SkipWithError("the paste failed");
            return;
        }
        state.SetIterationTime(taken);
        seconds += taken;
    }
    state.counters["nsPerChar"] = seconds * 1e9 / (double(length) * double(state.iterations()));
}
BENCHMARK(BM_PasteText)->Arg(100000)->Arg(800000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

}  // namespace scribon
