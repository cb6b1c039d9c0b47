// The row blocks of a 65,000 x 30 .xls worksheet: building its INDEX, DBCELLs and row blocks anew
// with its INDEX removed, and walking every row position top to bottom and back through the
// sheet's row-position window; against LibreOffice headless converting the same file to CSV.
// The workbook is made by workbook/fileio/tools/make_bench_workbooks.py into xls-bench-data/ of the
// working folder when it is missing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/ByteOrder.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "workbook/fileio/testing/XlsStreamWalker.h"
#include "workbook/fileio/CfbFile.h"
#include "workbook/fileio/ExtentStream.h"
#include "workbook/fileio/XlsDocument.h"
#include "workbook/engine/testing/BenchWorkbooks.h"
#include "wince/testing/BenchSupport.h"
#include "wince/testing/TestSupport.h"

namespace {

// Copies the workbook stream out of its container into memory, cuts the INDEX records from it, and
// hands the bytes through an extent stream to a minimal document record, where XlsCheckSheetIndex
// has to build the index again. One benchmark times that build with a new sheet object per
// iteration; another builds once, untimed, and times row-position lookups on the result; the last
// times an soffice process. The benchmarks take their own steady_clock spans, so reading the file
// and cutting its records stay out of the figures.
const std::string kRowBenchDir = "xls-bench-data";

std::string RowBenchWorkbook() { return SheetBenchWorkbook(kRowBenchDir, "xls-bench-65000x30.xls"); }

EngineAllocator RowBenchAllocator() {
    // The callback answers a fixed 1 << 30 = 1,073,741,824 bytes instead of asking the machine, so
    // the figure is the same in each run.
    return MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(1) << 30; });
}

// The workbook stream of the file, without its INDEX records (BOUNDSHEET positions moved to match).
std::vector<uint8_t> RowBenchStreamWithoutIndex(const std::string& path) {
    // Returned empty when the file can't be opened or read in full, or when CfbOpen refuses it.
    std::vector<uint8_t> out;
    MemoryFile file;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    fseek(f, 0, SEEK_END);
    file.data.resize(size_t(ftell(f)));
    fseek(f, 0, SEEK_SET);
    const bool read = fread(file.data.data(), 1, file.data.size(), f) == file.data.size();
    fclose(f);
    if (!read) return out;
    CfbConfig config{BiffStreamFromFileIo(MemoryFileIo(&file)), RowBenchAllocator(), 0};
    config.file.write = nullptr;
    CfbFile* cfb = nullptr;
    CfbStorage* root = nullptr;
    if (CfbOpen(&config, &cfb, &root) != kQelOk) return out;
    CfbStream* stream = nullptr;
    if (XlsDocOpenWorkbookStream(root, &stream) == kQelOk) {
        out.resize(size_t(CfbStreamGetSize(stream)));
        QelError e = kQelOk;
        // Shrunk to the count really read, so that a short read leaves no zero bytes at the end to
        // be walked as records.
        out.resize(CfbStreamRead(stream, out.data(), uint32_t(out.size()), 0, &e));
        CfbStreamClose(stream);
    }
    CfbStorageClose(root);
    CfbClose(cfb);
    // Offset and whole size of each INDEX: a 4-byte header plus the length stored at offset 2, so
    // a body of 1,040 bytes makes a cut of 1,044.
    std::vector<std::pair<uint32_t, uint32_t>> cuts;
    for (const XlsWalkerSheet& sheet : XlsWalkerSheets(out))
        if (sheet.index) cuts.push_back({sheet.index, 4 + ReadU16LE(out.data() + sheet.index + 2)});
    // The walk ends at the first EOF record, which closes the workbook globals, where the
    // BOUNDSHEET records stand. Nothing has been erased yet, so offsets here are still those of
    // the uncut stream.
    for (uint64_t at = 0; at + 4 <= out.size();) {
        const uint32_t type = ReadU16LE(out.data() + at), length = ReadU16LE(out.data() + at + 2);
        if (type == kBiffRecBoundSheet) {
            // Cuts are compared with the old position, not the moved one, because their offsets
            // belong to the old layout. With cuts of 1,044 bytes at 5,000 and 20,000, a sheet at
            // 9,000 moves to 7,956.
            uint32_t ply = ReadU32LE(out.data() + at + 4), moved = ply;
            for (auto& c : cuts)
                if (c.first < ply) moved -= c.second;
            WriteU32LE(out.data() + at + 4, moved);
        }
        at += 4 + length;
        if (type == kBiffRecEof) break;
    }
    // Erased from the last to the first, so that the offsets of the cuts still to come stay valid;
    // this relies on the cuts being in ascending order.
    for (auto c = cuts.rbegin(); c != cuts.rend(); ++c)
        out.erase(out.begin() + c->first, out.begin() + c->first + c->second);
    return out;
}

// A lower stream over bytes in memory.
BiffStream RowBenchLower(std::vector<uint8_t>* bytes) {
    BiffStream s{};
    // A read that crosses the end delivers what there is and also reports EOF: 40 bytes asked at
    // 80 of 100 gives 20 with vfileErrEOF. A full read leaves the error untouched.
    s.read = [](void* user, void* buffer, uint32_t count, uint64_t position, QelError* error) -> uint32_t {
        auto* b = static_cast<std::vector<uint8_t>*>(user);
        if (position >= b->size()) {
            if (error) *error = vfileErrEOF;
            return 0;
        }
        uint32_t n = uint32_t(std::min<uint64_t>(count, b->size() - position));
        memcpy(buffer, b->data() + position, n);
        if (n < count && error) *error = vfileErrEOF;
        return n;
    };
    s.getSize = [](void* user) -> uint64_t { return static_cast<std::vector<uint8_t>*>(user)->size(); };
    // Borrowed, not copied: the vector must outlive the stream and stay at its address.
    s.user = bytes;
    return s;
}

// The first worksheet of the stream with a fresh INDEX, in a document record just big enough for
// the row calls.
struct RowBenchSheet {
    // The extent stream reads through a pointer to this member and doc->stream points at top, so a
    // built object must not be copied or moved.
    std::vector<uint8_t> bytes;
    ExtentStream* extent = nullptr;
    BiffStream top{};
    XlsDocument* doc = nullptr;
    XlsSheet* sheet = nullptr;
    // Call it once per object: a second call would overwrite the pointers that the destructor
    // releases.
    QelError Build(const std::vector<uint8_t>& stream) {
        bytes = stream;
        ExtentStreamConfig config{};
        config.base = RowBenchLower(&bytes);
        config.allocator = RowBenchAllocator();
        QelError e = ExtentStreamCreate(&config, &extent);
        if (e != kQelOk) return e;
        top = ExtentStreamMakeStream(extent);
        // Zeroed memory leaves each field not set below at zero or null.
        doc = static_cast<XlsDocument*>(calloc(1, sizeof(XlsDocument)));
        sheet = static_cast<XlsSheet*>(calloc(1, sizeof(XlsSheet)));
        doc->stream = &top;
        doc->host.allocator = config.allocator;
        sheet->document = doc;
        sheet->defaultRowHeight = 255;
        sheet->bofPosition = XlsWalkerSheets(bytes)[0].bof;
        return XlsCheckSheetIndex(&top, doc->record, doc->record2, sheet->bofPosition, &sheet->indexPosition, nullptr,
                                  nullptr);
    }
    ~RowBenchSheet() {
        // Members are destroyed after this body, so the extent stream closes while the bytes under
        // it still exist.
        ExtentStreamClose(&extent);
        free(sheet);
        free(doc);
    }
};

void BM_IndexRebuildWithoutIndex(benchmark::State& state) {
    const std::string path = RowBenchWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    const std::vector<uint8_t> stream = RowBenchStreamWithoutIndex(path);
    for (auto _ : state) {
        // A new object each time, since a finished build already has its INDEX. The timed span
        // includes copying the stream and creating the extent stream, but not the destructor.
        RowBenchSheet bench;
        const auto start = std::chrono::steady_clock::now();
        const QelError e = bench.Build(stream);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (e != kQelOk) return state.SkipWithError("the rebuild failed");
    }
}

void BM_RowPositionsDownAndUp(benchmark::State& state) {
    const std::string path = RowBenchWorkbook();
    if (path.empty()) return state.SkipWithError("no benchmark workbook (ssconvert needed to make it)");
    RowBenchSheet bench;
    if (bench.Build(RowBenchStreamWithoutIndex(path)) != kQelOk) return state.SkipWithError("the rebuild failed");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Reset inside the timed span, so each iteration starts from the same cache state and pays
        // for the reset.
        if (XlsSheetResetRowCache(bench.doc, bench.sheet) != kQelOk) return state.SkipWithError("no row heights");
        uint64_t total = 0;
        uint32_t position = 0;
        for (uint32_t row = 0; row < 65000; ++row) total += XlsSheetGetRowPosition(bench.sheet, row, &position);
        // The test comes before the decrement, so the body sees 64,999 down to 0 and the unsigned
        // counter never wraps inside it. Both loops together make 130,000 lookups.
        for (uint32_t row = 65000; row-- > 0;) total += XlsSheetGetRowPosition(bench.sheet, row, &position);
        // Keeps the sum in use, so the compiler can't drop it as a dead result.
        benchmark::DoNotOptimize(total);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_LibreOfficeToCsvRows(benchmark::State& state) {
    const std::string path = RowBenchWorkbook();
    if (path.empty() || system("command -v soffice >/dev/null 2>&1") != 0 ||
        LibreOfficeProfileArgument().empty())
        return state.SkipWithError("LibreOffice is not installed");
    const std::string command =
        "soffice " + LibreOfficeProfileArgument() + " --headless --convert-to csv --outdir " + kRowBenchDir + "/lo " +
        path + " >/dev/null 2>&1";
    for (auto _ : state) {
        // Wall time around the whole command, so the start and exit of the soffice process count
        // too.
        const auto start = std::chrono::steady_clock::now();
        if (system(command.c_str()) != 0) return state.SkipWithError("the conversion failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

} // namespace

// UseManualTime makes the library report the SetIterationTime values; the fixed iteration count
// replaces its own search for one.
BENCHMARK(BM_IndexRebuildWithoutIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RowPositionsDownAndUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LibreOfficeToCsvRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
