// Zip writer speed: writing 1,000 entries of 100 KB (100 MB) at level 1, and
// adding one entry to a 100 MB archive, which must not rewrite the archive.
#include "foundation/io/VFile.h"
#include "foundation/zip/ZipWriter.h"

#include "wince/testing/TestSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

// Times the zip writer through Google Benchmark against an archive on a TestDevice. EntryData
// builds one buffer that WriteArchive stores under 1,000 different names. The first benchmark
// times that whole run. The second runs it once as untimed setup, then times opening the finished
// archive in add mode, writing a tiny entry and closing. Both reach the archive through a VFile
// wrapped in a ZipVFileContext and function table, which must outlive the writer.
constexpr uint32_t kEntries = 1000;
constexpr uint32_t kEntrySize = 100 * 1000;

std::string EntryData() {
    std::string s(kEntrySize, '\0');
    uint32_t x = 7;
    // The seed is fixed, so runs compress the same bytes. One byte in five is pseudo-random and
    // the rest repeat a letter for 11 positions (i = 12 gives 'b'), leaving deflate both matches
    // and literals.
    for (uint32_t i = 0; i < kEntrySize; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(i % 5 == 0 ? (x >> 16) : 'a' + (i / 11) % 26);
    }
    return s;
}

// Writes the 100 MB archive; false on failure.
bool WriteArchive(VFile* file, const std::string& data) {
    ZipVFileContext context{};
    ZipFileFuncs funcs;
    context.file = file;
    ZipFileFuncsInitForVFile(&funcs, &context);
    ZipWriter* w = zipOpen2(kZipVFileMarker, APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!w) return false;
    bool ok = true;
    for (uint32_t i = 0; ok && i < kEntries; ++i) {
        std::string name = "part/" + std::to_string(i) + ".xml";
        ok = zipOpenNewFileInZip(w, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1) == ZIP_OK &&
             zipWriteInFileInZip(w, data.data(), uint32_t(data.size())) == ZIP_OK && zipCloseFileInZip(w) == ZIP_OK;
    }
    // zipClose stands first so that it runs, and frees the writer, even after an entry failed.
    return zipClose(w, nullptr) == ZIP_OK && ok;
}

void BM_Write1000Entries100MB(benchmark::State& state) {
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    const std::string data = EntryData();
    VFile file;
    if (file.SetPath(u"\\Temp\\big.zip") != kQelOk) return state.SkipWithError("no path");
    for (auto _ : state) {
        if (!WriteArchive(&file, data)) return state.SkipWithError("write failed");
    }
    // The int64_t factor comes first, so the product is 64-bit: 2 iterations count as 200,000,000
    // uncompressed bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kEntries * kEntrySize);
}
BENCHMARK(BM_Write1000Entries100MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_AppendOneEntryTo100MB(benchmark::State& state) {
    TestDevice device;
    std::filesystem::create_directories(device.HostPath("/Temp"));
    const std::string data = EntryData();
    VFile file;
    if (file.SetPath(u"\\Temp\\big.zip") != kQelOk || !WriteArchive(&file, data))
        return state.SkipWithError("no archive");
    ZipVFileContext context{};
    ZipFileFuncs funcs;
    context.file = &file;
    ZipFileFuncsInitForVFile(&funcs, &context);
    uint32_t n = 0;
    for (auto _ : state) {
        ZipWriter* w = zipOpen2(kZipVFileMarker, APPEND_STATUS_ADDINZIP, nullptr, &funcs);
        if (!w) return state.SkipWithError("open failed");
        // A fresh name per iteration avoids duplicates; the archive grows by one 8-byte entry each
        // time.
        std::string name = "added/" + std::to_string(n++);
        bool ok = zipOpenNewFileInZip(w, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1) == ZIP_OK &&
                  zipWriteInFileInZip(w, "<added/>", 8) == ZIP_OK;
        if (zipClose(w, nullptr) != ZIP_OK || !ok) return state.SkipWithError("append failed");
    }
}
BENCHMARK(BM_AppendOneEntryTo100MB)->Unit(benchmark::kMillisecond);

} // namespace
