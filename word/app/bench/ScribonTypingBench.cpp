// Typing as Scribon types, in a 50 KB and a 5 MB document, through the two real models and through the
// program itself, beside the plex layer's typing as the baseline:
//   BM_PlexBaseline: 2,000 characters into a text stream and a point plex, one change per character with
//     its journal written through (the plex layer's own typing benchmark's workload), in processor time.
//   BM_DocModelTyping/0 and /1, BM_DocxModelTyping/0 and /1: the .doc model (DWordModel) and the .docx
//     model (DXmlWordModel) open a copy of the 50 KB (/0) or 5 MB (/1) document with their work files,
//     the caret goes between two letters in the middle of the main text, and 2,000 keys come through
//     IModel::InsertText as the controller sends them, one every 100 ms on a clock the model's timers run
//     on: keys group into one change until the model's 400 ms typing timer closes it (four keys a
//     change), as in the program. Counters: "usPerKey" (processor time, the best of five fresh runs),
//     "writesPerKey" and "readsPerKey" (the process's read and write calls per key, from /proc/self/io),
//     "plexRatio" (per key over the baseline's).
//   BM_ScribonTyping/0 .. /3 (.doc 50 KB, .doc 5 MB, .docx 50 KB, .docx 5 MB): Scribon started headless on
//     a copy of the document, the thumb dragged to the middle, a tap in the text, and 1,000 keys typed, 100
//     ms apart on the program's clock, each laid out and painted before the next. "usPerKey": the
//     processor time the run took beyond the same run without the keys, per key (each run the best of
//     five; processor time, as a start's wall time on a busy machine varies by more than the keys cost).
// Each /1 (5 MB) run adds "sizeRatio", its per-key figure over the 50 KB one. Goals: sizeRatio at most 1.5
// in both models and in the program, so that a key costs the same in a large document as in a small one;
// in the models, each work file a typing change touches written once per change (the .doc model's
// seven: text and run pages, piece, run and general journals, the stream's byte journal and the saved
// state; the .docx model's six), so writesPerKey at most 2 at four keys a change, and readsPerKey at most
// 1.5 (what a change's first key reads back after the last change's journal flush). plexRatio is reported
// beside them: the plex layer's change writes one journal.
// The documents are LibreOffice's (word/doc/tools/make_large_doc.py, word/docx/model/tools/
// make_large_docx.py), made once into bench/typing of the build folder; without LibreOffice nothing can be
// made and the document benchmarks are skipped.
#include "foundation/io/VFile.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/text/VString.h"
#include "wince/Paths.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "word/app/bench/ScribonBenchRun.h"
#include "word/doc/model/DWordModel.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/docx/model/DXmlWordModel.h"
#include "word/model/plex/DPointPlex.h"
#include "word/model/streams/DataStream.h"
#include "appshell/workfiles/testing/TestModelExtender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kModelKeys = 2000;
constexpr int kProgramKeys = 1000;
constexpr uint32_t kKeyIntervalMs = 100;
constexpr int kBestOf = 5;

// The processor time this thread has taken, in seconds: what a key costs, which a busy machine's other
// work disturbs far less than the clock.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// ---- The documents ----

// kind: 0 .doc, 1 .docx; large: 0 about 50 KB, 1 about 5 MB (the .doc file; the .docx's main part).
std::string TypingDocument(int kind, int large) {
    static std::string paths[2][2];
    static bool tried[2][2];
    std::string& path = paths[kind][large];
    if (tried[kind][large])
        return path;
    tried[kind][large] = true;
    const std::string folder = BinaryDir() + "/bench/typing";
    const std::string made = folder + "/typing-" + (large ? "5mb" : "50kb") +
                             (kind == 0 ? ".doc" : ".docx");
    std::error_code ec;
    if (!fs::exists(made, ec)) {
        if (std::system("command -v soffice >/dev/null 2>&1") != 0)
            return path;
        fs::create_directories(folder, ec);
        // make_large_doc.py counts megabytes of UTF-16 text; make_large_docx.py paragraphs of about 420
        // bytes of XML each.
        const std::string command =
            kind == 0 ? "/usr/bin/python3 '" + SourceDir() + "/word/doc/tools/make_large_doc.py' '" + made +
                            "' " + (large ? "5" : "0.05")
                      : "/usr/bin/python3 '" + SourceDir() + "/word/docx/model/tools/make_large_docx.py' '" +
                            made + "' " + (large ? "12000" : "120");
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            return path;
    }
    if (fs::exists(made, ec))
        path = made;
    return path;
}

// ---- The plex baseline ----

// The plex layer alone: one character into a text stream and a point plex per change. Seconds, or -1.
double PlexTypingSeconds(uint32_t keys) {
    TestDevice device;
    DocTestWorld world(device.Root());
    std::string plexBytes;
    auto u32 = [&](uint32_t v) {
        char b[4];
        WriteU32LE(reinterpret_cast<uint8_t*>(b), v);
        plexBytes.append(b, 4);
    };
    const uint32_t textSize = 1u << 20, entries = 5000;
    for (uint32_t i = 0; i < entries; ++i)
        u32(1000 + i * 200);
    u32(textSize);
    plexBytes.append(size_t(entries) * 2, '\0');
    const uint32_t stories[7] = {textSize, 0, 0, 0, 0, 0, 0};
    if (!world.Open(MakeTestFib(stories, {{16, 0, uint32_t(plexBytes.size())}}), plexBytes, true, 0))
        return -1;
    auto* plex = new DPointPlex();
    world.SetObjects({plex});
    if (plex->Init(&world.context, 16))
        return -1;
    DStream* text = OpenWorkStream(u"\\Temp\\text.qel", std::string(textSize, 'x'), true);
    double seconds = -1;
    {
        // The window writes what it holds when it goes: it goes before its stream.
        DataStream window;
        if (!text || window.Attach(text, nullptr, 0, 0, kDataStreamUnbounded, 40960, 90))
            return -1;
        const double start = ThreadSeconds();
        uint32_t cp = 500;
        for (uint32_t i = 0; i < keys; ++i) {
            if (world.Step(0, [&]() -> QelError {
                    QelError e = window.Seek(0, int32_t(cp));
                    if (!e)
                        e = window.Insert(1, "a");
                    if (!e)
                        e = plex->OnTextInserted(cp, 1);
                    world.journal.NoteInsertion(cp, 1);
                    return e;
                }))
                return -1;
            ++cp;
        }
        seconds = ThreadSeconds() - start;
        if (window.Flush())
            seconds = -1;
    }
    text->Release();
    world.Close();
    return seconds;
}

double gPlexSecondsPerKey = 0;

double PlexSecondsPerKey() {
    if (gPlexSecondsPerKey > 0)
        return gPlexSecondsPerKey;
    double best = 0;
    for (int run = 0; run < kBestOf; ++run) {
        const double seconds = PlexTypingSeconds(kModelKeys);
        if (seconds > 0 && (best == 0 || seconds < best))
            best = seconds;
    }
    gPlexSecondsPerKey = best / kModelKeys;
    return gPlexSecondsPerKey;
}

void BM_PlexBaseline(benchmark::State& state) {
    for (auto _ : state) {
        gPlexSecondsPerKey = 0;
        const double perKey = PlexSecondsPerKey();
        if (perKey <= 0)
            return state.SkipWithError("the plex baseline failed");
        state.SetIterationTime(perKey * kModelKeys);
    }
    state.counters["usPerKey"] = gPlexSecondsPerKey * 1e6;
}
BENCHMARK(BM_PlexBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The models ----

// Timers on a clock the benchmark moves: the model's typing and change timers fire when the clock
// passes their time, as the program's message loop fires them between keys.
class BenchClockTimers : public ITimerManager {
public:
    QelError StartTimer(uint32_t elapseMs, ITimerManagerCallback* callback, uintptr_t value,
                        uint32_t* idOut) override {
        pending.push_back(Timer{nextId, now + elapseMs, callback, value});
        *idOut = nextId++;
        return kQelOk;
    }
    QelError StartTimerWithCallback(uint32_t, TimerCallbackFunction, uintptr_t, uint32_t*) override {
        return generalErrNotImplemented;
    }
    QelError StopTimer(uint32_t id) override {
        pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Timer& t) { return t.id == id; }),
                      pending.end());
        return kQelOk;
    }
    QelError IsTimerActive(uint32_t id, uint8_t* activeOut) override {
        *activeOut = std::any_of(pending.begin(), pending.end(), [&](const Timer& t) { return t.id == id; });
        return kQelOk;
    }
    // Moves the clock on by ms, firing each timer that comes due, earliest first.
    void Advance(uint64_t ms) {
        const uint64_t until = now + ms;
        for (;;) {
            auto due = std::min_element(pending.begin(), pending.end(),
                                        [](const Timer& a, const Timer& b) { return a.due < b.due; });
            if (due == pending.end() || due->due > until)
                break;
            const Timer t = *due;
            pending.erase(due);
            now = t.due;
            t.callback->OnTimer(t.id, t.value);
        }
        now = until;
    }

private:
    struct Timer {
        uint32_t id;
        uint64_t due;
        ITimerManagerCallback* callback;
        uintptr_t value;
    };
    std::vector<Timer> pending;
    uint64_t now = 0;
    uint32_t nextId = 1;
};

// The process's read and write calls so far (/proc/self/io); false when they cannot be read.
bool ProcessCalls(uint64_t* reads, uint64_t* writes) {
    std::ifstream io("/proc/self/io");
    bool r = false, w = false;
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("syscr:", 0) == 0)
            r = (*reads = std::strtoull(line.c_str() + 6, nullptr, 10), true);
        else if (line.rfind("syscw:", 0) == 0)
            w = (*writes = std::strtoull(line.c_str() + 6, nullptr, 10), true);
    }
    return r && w;
}

struct TypingFigures {
    double secondsPerKey = 0;
    double readsPerKey = 0, writesPerKey = 0;
};

// Opens a copy of the document with the model, places the caret between two letters in the middle of
// the main text and types the keys; false when a step failed.
bool TypeIntoModel(int kind, const std::string& document, TypingFigures* out) {
    TestDevice device;
    std::error_code ec;
    fs::create_directories(device.HostPath("/Temp"), ec);
    fs::create_directories(device.HostPath("/My Documents"), ec);
    const std::string copy = device.HostPath(kind == 0 ? "/My Documents/typed.doc" : "/My Documents/typed.docx");
    fs::copy_file(document, copy, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    BenchClockTimers timers;
    TestModelExtender extender;
    extender.timers = &timers;
    std::unique_ptr<DWordModelBase> model;
    if (kind == 0)
        model = std::make_unique<DWordModel>();
    else
        model = std::make_unique<DXmlWordModel>();
    VFile source;
    uint32_t flags = 0, start = 0, end = 0;
    if (source.SetPath(WinceDevicePath(copy).c_str()) ||
        model->LoadDocument(&source, &extender, 0, 0, nullptr, &flags, 0) ||
        model->GetStoryRange(kStoryMain, &start, &end) || end - start < 100)
        return false;
    uint32_t at = start + (end - start) / 2;
    for (VString probe; at + 1 < end; ++at) {
        if (model->GetText(kStoryMain, at - 1, 2, &probe) || probe.GetLength() < 2)
            return false;
        const WCHAR* w = probe.GetWideText();
        if (w[0] >= u'a' && w[0] <= u'z' && w[1] >= u'a' && w[1] <= u'z')
            break;
    }
    const CpRange caret{at, at};
    if (model->SetActiveStory(kStoryMain) || model->StoreSelection(1, &caret, 1))
        return false;
    uint64_t reads0 = 0, writes0 = 0, reads1 = 0, writes1 = 0;
    const bool counted = ProcessCalls(&reads0, &writes0);
    const double started = ThreadSeconds();
    for (uint32_t i = 0; i < kModelKeys; ++i) {
        VString key;
        const WCHAR c = WCHAR(i % 10 == 9 ? u' ' : u'a' + i % 26);
        if (key.SetWide(&c, 1, kVStringUtf16LE) || model->InsertText(&key, 0))
            return false;
        timers.Advance(kKeyIntervalMs);
    }
    // The last keys reach the work files when their timer closes the change.
    timers.Advance(1000);
    out->secondsPerKey = (ThreadSeconds() - started) / kModelKeys;
    if (counted && ProcessCalls(&reads1, &writes1)) {
        out->readsPerKey = double(reads1 - reads0) / kModelKeys;
        out->writesPerKey = double(writes1 - writes0) / kModelKeys;
    }
    // The typed text is where it was typed.
    VString typed;
    if (model->GetText(kStoryMain, at, 10, &typed) || typed.GetLength() != 10 || typed.GetWideText()[0] != u'a')
        return false;
    return model->CloseDocument() == kQelOk;
}

double gModelSecondsPerKey[2][2];

void ModelTyping(benchmark::State& state, int kind) {
    const int large = int(state.range(0));
    const std::string document = TypingDocument(kind, large);
    if (document.empty())
        return state.SkipWithError("no document (LibreOffice makes it)");
    TypingFigures best;
    for (auto _ : state) {
        for (int run = 0; run < kBestOf; ++run) {
            TypingFigures figures;
            if (!TypeIntoModel(kind, document, &figures))
                return state.SkipWithError("opening or typing failed");
            if (best.secondsPerKey == 0 || figures.secondsPerKey < best.secondsPerKey)
                best = figures;
        }
        state.SetIterationTime(best.secondsPerKey * kModelKeys);
    }
    gModelSecondsPerKey[kind][large] = best.secondsPerKey;
    state.counters["usPerKey"] = best.secondsPerKey * 1e6;
    state.counters["readsPerKey"] = best.readsPerKey;
    state.counters["writesPerKey"] = best.writesPerKey;
    const double plex = PlexSecondsPerKey();
    if (plex > 0)
        state.counters["plexRatio"] = best.secondsPerKey / plex;
    if (large && gModelSecondsPerKey[kind][0] > 0)
        state.counters["sizeRatio"] = best.secondsPerKey / gModelSecondsPerKey[kind][0];
    if (kind == 1 && gModelSecondsPerKey[0][large] > 0)
        state.counters["overDoc"] = best.secondsPerKey / gModelSecondsPerKey[0][large];
}

void BM_DocModelTyping(benchmark::State& state) {
    ModelTyping(state, 0);
}
void BM_DocxModelTyping(benchmark::State& state) {
    ModelTyping(state, 1);
}
BENCHMARK(BM_DocModelTyping)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DocxModelTyping)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- The program ----

// Scribon on a copy of the document: the processor time it took in seconds, or -1.
double ScribonRun(const std::string& document, const std::string& script) {
    double seconds = 0, processor = 0;
    long peakKb = 0;
    return ScribonBenchRunProgram(document, fs::path(document).filename().string(), script, &seconds, &peakKb,
                                  &processor)
               ? processor
               : -1;
}

double gProgramSecondsPerKey[4];

void BM_ScribonTyping(benchmark::State& state) {
    const int which = int(state.range(0)), kind = which / 2, large = which % 2;
    const std::string document = TypingDocument(kind, large);
    if (document.empty())
        return state.SkipWithError("no document (LibreOffice makes it)");
    // The thumb to the middle, the caret into the text there, then the keys a tenth of a second apart.
    const std::string begin = "wait 500\ndrag 234 40 234 150\ntap 60 100\nwait 500\n";
    std::string keys;
    for (int i = 0; i < kProgramKeys; ++i)
        keys += std::string(i % 10 == 9 ? "key space" : "key a") + "\nwait " + std::to_string(kKeyIntervalMs) + "\n";
    const std::string end = "wait 1000\nquit\n";
    double perKey = 0;
    for (auto _ : state) {
        double without = 0, with = 0;
        for (int run = 0; run < kBestOf; ++run) {
            const double a = ScribonRun(document, begin + end), b = ScribonRun(document, begin + keys + end);
            if (a <= 0 || b <= 0)
                return state.SkipWithError("Scribon failed");
            without = without == 0 ? a : std::min(without, a);
            with = with == 0 ? b : std::min(with, b);
        }
        perKey = std::max(0.0, with - without) / kProgramKeys;
        state.SetIterationTime(with);
    }
    gProgramSecondsPerKey[which] = perKey;
    state.counters["usPerKey"] = perKey * 1e6;
    if (large && gProgramSecondsPerKey[which - 1] > 0)
        state.counters["sizeRatio"] = perKey / gProgramSecondsPerKey[which - 1];
    if (gModelSecondsPerKey[kind][large] > 0)
        state.counters["overModel"] = perKey / gModelSecondsPerKey[kind][large];
}
BENCHMARK(BM_ScribonTyping)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

}  // namespace scribon
