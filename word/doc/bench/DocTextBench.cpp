// Reading and typing through the piece table and the story text.
//   BM_DumpMainText / BM_AntiwordSameFile: the main text of a LibreOffice-made .doc of some 30 MB (made
//   once by word/doc/tools/make_large_doc.py when LibreOffice is there, else skipped), read through the
//   test world, and the same read as a process of its own ("process_ms": this program started again on
//   it), against antiword, a whole process, on the same file in the same run; the goal is the process at
//   most antiword's time.
//   BM_DocdumpAgainstAntiword: `docdump --main` of a LibreOffice-made .doc of 200 pages of text against
//   `antiword` of the same file, whole process against whole process in pairs; counters "wall_ratio" and
//   "cpu_ratio" are the medians of the pairs' ratios (wall time; processor time of the child); goal 1.2.
//   BM_Typing: 100,000 one-character insertions at the end and in the middle of a document of 4,000
//   pieces, in changes of 1,000 keys: the deferred shift keeps each key from rewriting the CP array.
#include "foundation/base/ByteOrder.h"
#include "foundation/text/VString.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DTextObject.h"
#include "word/doc/testing/DocStoryText.h"
#include "word/doc/testing/DocTestWorld.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace scribon {

namespace {

// A LibreOffice-made .doc of plain paragraphs (make_large_doc.py), made once into bench/ of the build
// folder; empty without LibreOffice.
std::string MadeDocument(const std::string& name, const std::string& megabytes) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return std::string();
    const std::string made = BinaryDir() + "/bench/" + name;
    std::error_code ec;
    if (!std::filesystem::exists(made, ec)) {
        std::filesystem::create_directories(BinaryDir() + "/bench", ec);
        const std::string command = "/usr/bin/python3 '" + SourceDir() + "/word/doc/tools/make_large_doc.py' '" +
                                    made + "' " + megabytes + " > /dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return std::string();
    }
    return std::filesystem::exists(made, ec) ? made : std::string();
}

const std::string& LargeDocument() {
    static const std::string path = MadeDocument("large-text-30mb.doc", "30");
    return path;
}

void BM_DocdumpAgainstAntiword(benchmark::State& state) {
    // 1.77 MB of text: 200 pages as LibreOffice lays the file out.
    static const std::string path = MadeDocument("text-200-pages.doc", "1.77");
    if (path.empty() || std::system("command -v antiword >/dev/null 2>&1") != 0) {
        state.SkipWithError("no LibreOffice to make the document, or no antiword");
        return;
    }
    const std::vector<std::string> ours{BinaryDir() + "/bin/docdump", "--main", path};
    const std::vector<std::string> theirs{"antiword", "-m", "UTF-8.txt", "-w", "0", path};
    BenchPair pairs;
    for (auto _ : state) {
        if (!pairs.Run(ours, theirs)) {
            state.SkipWithError("docdump or antiword failed");
            return;
        }
    }
    state.counters["wall_ratio"] = BenchMedian(pairs.wallRatios);
    state.counters["cpu_ratio"] = BenchMedian(pairs.cpuRatios);
}
BENCHMARK(BM_DocdumpAgainstAntiword)->Unit(benchmark::kMillisecond)->Iterations(15);

// The document's main text read and made UTF-8, as antiword prints it; its length in characters, or -1
// when the document does not open.
long DumpMainText(const std::string& path) {
    TestDevice device;
    DocTestWorld world(device.Root());
    DPieceTable* pieces = nullptr;
    DTextObject* text = nullptr;
    std::u16string main;
    if (world.OpenDocFile(path) || DocOpenStoryText(&world, &pieces, &text) ||
        DocReadText(pieces, text, 0, world.fib.GetCcpText(), &main))
        return -1;
    std::string utf8 = DocUtf8(main);
    benchmark::DoNotOptimize(utf8.data());
    return long(main.size());
}

void BM_DumpMainText(benchmark::State& state) {
    const std::string& path = LargeDocument();
    if (BenchWorkOnce())
        std::_Exit(!path.empty() && DumpMainText(path) >= 0 ? 0 : 1);
    if (path.empty()) {
        state.SkipWithError("no LibreOffice to make the large document");
        return;
    }
    long characters = 0;
    for (auto _ : state) {
        if ((characters = DumpMainText(path)) < 0) {
            state.SkipWithError("the large document does not open");
            return;
        }
    }
    state.counters["characters"] = double(characters);
    double seconds = 0;
    long peakKb = 0;
    if (RunBenchmarkOnce(__func__, &seconds, &peakKb))
        state.counters["process_ms"] = seconds * 1000;
}

void BM_AntiwordSameFile(benchmark::State& state) {
    const std::string& path = LargeDocument();
    if (path.empty() || std::system("command -v antiword >/dev/null 2>&1") != 0) {
        state.SkipWithError("no large document or no antiword");
        return;
    }
    const std::string command = "antiword -m UTF-8.txt -w 0 '" + path + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("antiword failed");
}

// A document of 4,000 pieces of 50 characters, 8- and 16-bit in turn.
void MakePieces(std::string* document, std::string* table, uint32_t* length) {
    constexpr uint32_t kPieces = 4000, kChars = 50, kTextStart = 1024;
    std::vector<uint32_t> cps{0};
    std::string plcPcds;
    uint32_t at = kTextStart;
    std::string text(kTextStart, '\0');
    for (uint32_t i = 0; i < kPieces; ++i) {
        const bool wide = i % 2 == 1;
        char pcd[8] = {};
        WriteU32LE(reinterpret_cast<uint8_t*>(pcd) + 2, DPieceTable::StoredFc(at, wide));
        plcPcds.append(pcd, 8);
        for (uint32_t c = 0; c < kChars; ++c) {
            text.push_back(char('a' + c % 26));
            if (wide) text.push_back('\0');
        }
        at += wide ? 2 * kChars : kChars;
        cps.push_back(cps.back() + kChars);
    }
    std::string clx(5, '\0');
    clx[0] = 2;
    WriteU32LE(reinterpret_cast<uint8_t*>(clx.data()) + 1, uint32_t(4 * cps.size() + plcPcds.size()));
    for (uint32_t cp : cps) {
        char b[4];
        WriteU32LE(reinterpret_cast<uint8_t*>(b), cp);
        clx.append(b, 4);
    }
    clx += plcPcds;
    *table = std::string(64, 't') + clx;
    *length = cps.back();
    const uint32_t stories[7] = {*length, 0, 0, 0, 0, 0, 0};
    const std::string fib = MakeTestFib(stories, {{kPieceTableFibPair, 64, uint32_t(clx.size())}});
    text.replace(0, fib.size(), fib);
    WriteU32LE(reinterpret_cast<uint8_t*>(text.data()) + 24, kTextStart);
    WriteU32LE(reinterpret_cast<uint8_t*>(text.data()) + 28, uint32_t(text.size()));
    *document = text;
}

void BM_Typing(benchmark::State& state) {
    const bool middle = state.range(0) == 1;
    constexpr uint32_t kKeys = 100000, kKeysPerChange = 1000;
    std::string document, table;
    uint32_t length = 0;
    MakePieces(&document, &table, &length);
    for (auto _ : state) {
        state.PauseTiming();
        TestDevice device;
        DocTestWorld world(device.Root());
        DPieceTable* pieces = nullptr;
        DTextObject* text = nullptr;
        if (!world.Open(document, table, true, 0) || DocOpenStoryText(&world, &pieces, &text)) {
            state.SkipWithError("the document does not open");
            return;
        }
        state.ResumeTiming();
        uint32_t cp = middle ? length / 2 + 7 : length;
        VString key;
        for (uint32_t k = 0; k < kKeys; ++k) {
            if (k % kKeysPerChange == 0 && world.BeginStep(2)) state.SkipWithError("no change");
            if (key.SetWide(u"x", 1, kVStringUtf16LE)) state.SkipWithError("no key");
            uint32_t fc = 0, bytes = 0;
            bool complete = false, mark = false;
            if (text->AppendText(&key, &fc, &bytes, &complete, &mark) || pieces->InsertText(cp, fc, 1, true, true)) {
                state.SkipWithError("typing failed");
                return;
            }
            world.journal.NoteInsertion(cp, 1);
            world.fib.AddCcpText(1);
            ++cp;
            if ((k + 1) % kKeysPerChange == 0 && world.EndStep()) state.SkipWithError("no end");
        }
        state.PauseTiming();
        world.Close();
        state.ResumeTiming();
    }
    state.counters["keys"] = kKeys;
}

} // namespace

BENCHMARK(BM_DumpMainText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AntiwordSameFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Typing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace scribon
