// The .pptx part storage's two performance goals, measured with their figures as counters:
// - typing: 100,000 one-byte recorded insertions into a 5 MB part, in changes of 1,000 typed bytes;
//   "chg_bytes_per_typed_byte" is the change file's growth per typed byte (goal at most 1.1);
// - look-ups: 1,000 part look-ups in a 2,000-entry package through the name index and through minizip's
//   scan of the central directory; "directory_reads" counts the archive reads each makes (goal: the
//   index at least 20 times fewer).
#include "foundation/io/VFile.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "foundation/zip/ZipWriter.h"
#include "slides/pptx/testing/PartsHarness.h"
#include "third_party/minizip/ioapi.h"

#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

namespace vistrel {

namespace {

// Both benchmarks build their own package with WritePackage on a fresh test device and report
// their figures through counters as well as time. The typing one feeds batches of insertions to a
// PartsHarness and then measures the change file these leave in the Temp folder. The look-up one
// opens its package through a function table that counts reads before forwarding them, so the same
// unzLocateFile calls can be compared with and without the name index. A step that fails in either
// one ends that run with SkipWithError.
bool WritePackage(const std::u16string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    VFile file;
    if (file.SetPath(path.c_str()) != kQelOk || file.Create() != kQelOk)
        return false;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    context.file = &file;
    ZipFileFuncsInitForVFile(&funcs, &context);
    ZipWriter* w = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!w)
        return false;
    bool ok = true;
    // Once one step fails, ok stays false and the && skips the writes of all later entries.
    for (const auto& [name, data] : entries)
        ok = ok && zipOpenNewFileInZip(w, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1) == ZIP_OK &&
             zipWriteInFileInZip(w, data.data(), uint32_t(data.size())) == ZIP_OK && zipCloseFileInZip(w) == ZIP_OK;
    // zipClose stands before ok so that it runs even after a failed entry; with the operands
    // swapped, a failure would leave the writer open.
    return zipClose(w, nullptr) == ZIP_OK && ok;
}

void BM_TypeIntoA5MBPart(benchmark::State& state) {
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    std::filesystem::create_directories(device.HostPath("/My Documents"));
    std::string part;
    // Whole paragraphs are appended until the part reaches 5,000,000 bytes, so it ends past that
    // by less than one paragraph.
    for (uint32_t i = 0; part.size() < 5u * 1000 * 1000; ++i)
        part += "<a:p><a:r><a:t>paragraph " + std::to_string(i) + "</a:t></a:r></a:p>\n";
    if (!WritePackage(u"\\My Documents\\big.pptx", {{"ppt/slides/slide1.xml", part}}))
        return state.SkipWithError("no package");
    constexpr uint32_t kTyped = 100000, kPerChange = 1000;
    double perByte = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the folder in each iteration keeps an earlier run's change file out of the size
        // read below.
        std::filesystem::remove_all(device.HostPath("/Temp"));
        std::filesystem::create_directories(device.HostPath("/Temp"));
        auto h = std::make_unique<PartsHarness>("big.pptx");
        if (h->Start() || h->Open("ppt/slides/slide1.xml", 1))
            return state.SkipWithError("no part");
        state.ResumeTiming();
        // The position starts at the middle of the part and moves on by one per byte, across
        // changes too: the first change covers offsets 0 to 999 from there, the second starts at
        // 1,000.
        uint32_t at = uint32_t(part.size() / 2);
        for (uint32_t done = 0; done < kTyped; done += kPerChange) {
            std::vector<HarnessEdit> change;
            for (uint32_t k = 0; k < kPerChange; ++k, ++at)
                change.push_back({"ppt/slides/slide1.xml", true, at, std::string(1, char('a' + k % 26)), 0});
            if (h->Change(change))
                return state.SkipWithError("typing failed");
        }
        state.PauseTiming();
        // The size is read while the harness is still alive. The fixed header is taken off, so
        // 110,000 bytes after it give 1.1 per typed byte; the counter shows the last iteration's
        // value.
        const auto chg = std::filesystem::file_size(device.HostPath("/Temp/hxmltmp200.chg"));
        perByte = double(chg - kChangeFileHeaderSize) / kTyped;
        h.reset();
        state.ResumeTiming();
    }
    state.counters["chg_bytes_per_typed_byte"] = perByte;
    state.SetItemsProcessed(int64_t(state.iterations()) * kTyped);
}
BENCHMARK(BM_TypeIntoA5MBPart)->Unit(benchmark::kMillisecond)->Iterations(3);

// Counts the reads that reach the archive file.
struct CountingFuncs {
    ZipVFileContext context{};
    ZipFileFuncs inner{};
    // The table handed to the reader. Its context points back at this struct, which must therefore
    // stay in place while the reader is open.
    ZipFileFuncs outer{};
    // Counts calls, whatever number of bytes each asks for.
    uint64_t reads = 0;
};

void BM_LookUpPartsIn2000Entries(benchmark::State& state) {
    const bool indexed = state.range(0) != 0;
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/My Documents"));
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 2000; ++i)
        entries.emplace_back("ppt/slides/slide" + std::to_string(i) + ".xml", "<p:sld/>");
    if (!WritePackage(u"\\My Documents\\many.pptx", entries))
        return state.SkipWithError("no package");
    VFile file;
    (void)file.SetPath(u"\\My Documents\\many.pptx");
    (void)file.SetBufferSize(1 << 16); // the reads are counted above the file's buffer
    static CountingFuncs counting;
    // The static object outlives a call, and the benchmark function is called more than once, so
    // the count and tables start afresh here.
    counting = CountingFuncs{};
    counting.context.file = &file;
    ZipFileFuncsInitForVFile(&counting.inner, &counting.context);
    counting.outer = counting.inner;
    // From here the copied inner functions would get the wrong context type, so each one the
    // reader may call needs a forwarder that passes inner.context on.
    counting.outer.context = &counting;
    counting.outer.open = [](void* c, const char* n, int m) {
        auto* k = static_cast<CountingFuncs*>(c);
        return k->inner.open(k->inner.context, n, m);
    };
    // Only this forwarder counts; seeks and tells pass through uncounted.
    counting.outer.read = [](void* c, void* s, void* b, uint32_t n) {
        auto* k = static_cast<CountingFuncs*>(c);
        ++k->reads;
        return k->inner.read(k->inner.context, s, b, n);
    };
    counting.outer.write = [](void* c, void* s, const void* b, uint32_t n) {
        auto* k = static_cast<CountingFuncs*>(c);
        return k->inner.write(k->inner.context, s, b, n);
    };
    counting.outer.tell = [](void* c, void* s) {
        auto* k = static_cast<CountingFuncs*>(c);
        return k->inner.tell(k->inner.context, s);
    };
    counting.outer.seek = [](void* c, void* s, long o, int w) {
        auto* k = static_cast<CountingFuncs*>(c);
        return k->inner.seek(k->inner.context, s, o, w);
    };
    counting.outer.close = [](void* c, void* s) {
        auto* k = static_cast<CountingFuncs*>(c);
        return k->inner.close(k->inner.context, s);
    };
    counting.outer.testError = [](void* c, void* s) {
        auto* k = static_cast<CountingFuncs*>(c);
        return k->inner.testError(k->inner.context, s);
    };
    counting.outer.truncate = [](void* c, void* s, uint32_t z) {
        auto* k = static_cast<CountingFuncs*>(c);
        return k->inner.truncate(k->inner.context, s, z);
    };
    unzFile reader = ZipOpenReader(&counting.outer);
    if (!reader)
        return state.SkipWithError("no reader");
    // The index is built before the loop takes its first snapshot of the count, so the reads spent
    // on building it are not in the figures.
    if (indexed)
        (void)UnzBuildNameIndex(reader);
    // The fixed seed makes the indexed and the scanning run draw the same sequence of names.
    std::mt19937 rng(5);
    uint64_t reads = 0, lookups = 0;
    for (auto _ : state) {
        const uint64_t before = counting.reads;
        for (int i = 0; i < 1000; ++i) {
            // The remainder is 0 to 1999, just the numbers written above, so a name that is not
            // found is a real failure.
            const std::string name = "ppt/slides/slide" + std::to_string(rng() % 2000) + ".xml";
            if (unzLocateFile(reader, name.c_str(), kUnzIgnoreCase) != UNZ_OK)
                return state.SkipWithError("not found");
        }
        reads += counting.reads - before;
        lookups += 1000;
    }
    unzClose(reader);
    // Reads per iteration, that is per 1,000 look-ups: 3,000 reads in two iterations give 1,500
    // here and 1.5 per look-up below.
    state.counters["directory_reads"] = double(reads) / double(state.iterations());
    state.counters["reads_per_lookup"] = double(reads) / double(lookups);
}
// The indexed run (1) comes first, then the scan (0); the factor between them is read off by
// comparing the two result rows.
BENCHMARK(BM_LookUpPartsIn2000Entries)->Arg(1)->Arg(0)->ArgNames({"indexed"})->Unit(benchmark::kMillisecond);

} // namespace

}  // namespace vistrel
