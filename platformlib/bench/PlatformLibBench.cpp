// Font matching (10,000 requests, with the font object cache warm and cold)
// and inflating a 20 MB stream through the zlib stream in program-sized reads.
#include "foundation/text/VString.h"
#include "platformlib/fonts/DFontManagerWin32.h"
#include "platformlib/streams/DPointerStream.h"
#include "platformlib/streams/VZlibStream.h"
#include "wince/Modules.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Built on the first call and kept for the life of the process. The font benchmarks share it, and
// each fetches it before its timed loop, so loading the fonts is not measured.
DFontManagerWin32* Manager() {
    static DFontManagerWin32* m = [] {
        auto* mgr = new DFontManagerWin32();
        // The private fonts are built into the programs' folder beside this one.
        WCHAR module[MAX_PATH + 1] = {};
        // The length returned by the call sets the string's size. If it fails with 0, the path is
        // empty, no slash is found and the private folder stays unset.
        std::u16string path(module, GetModuleFileNameW(nullptr, module, MAX_PATH));
        size_t slash = path.find_last_of(u'\\');
        if (slash != std::u16string::npos) {
            path.resize(slash);
            slash = path.find_last_of(u'\\');
            // Two cuts, then the sibling folder: \out\bench\b.exe becomes \out\bench, then \out,
            // then \out\bin\.
            if (slash != std::u16string::npos) mgr->SetPrivateFontFolder((path.substr(0, slash) + u"\\bin\\").c_str());
        }
        (void)mgr->Init(nullptr, 96);
        return mgr;
    }();
    return m;
}

struct Requests {
    // Owns the strings that the descriptions point to. Each is allocated separately, so its
    // address stays valid while the vector grows.
    std::vector<std::unique_ptr<VString>> names;
    std::vector<FontDescription> list;
    Requests() {
        const char* faces[] = {"Times New Roman", "Arial", "Arial Narrow", "Courier New", "Wingdings", "Symbol",
                               "ITC Zapf Dingbats", "Albany MT", "Segoe UI", "Georgia", "Tahoma", "Calibri"};
        for (int i = 0; i < 10000; ++i) {
            FontDescription d;
            // Every thirteenth request has no face name. The cycles of 13, 12, 17 and 5 share no
            // factor, so the combined pattern would repeat only after 13,260 requests, more than
            // the list holds.
            if (i % 13 != 0) {
                names.push_back(std::make_unique<VString>());
                (void)names.back()->SetBytes(faces[i % 12], kQelUnknown, kVStringUtf8);
                d.face = names.back().get();
            }
            d.script = (i % 17 == 0) ? 8 : 1;
            d.familyClass = i % 5;
            list.push_back(d);
        }
    }
};

void BM_FindFont10000(benchmark::State& state) {
    DFontManagerWin32* m = Manager();
    static Requests requests;
    for (auto _ : state) {
        for (const FontDescription& d : requests.list) {
            uint32_t font = 0;
            uint8_t exact = 0;
            benchmark::DoNotOptimize(m->FindFont(&d, &font, &exact));
        }
    }
    // The 10000 must match the length of the request list, or the reported rate is wrong.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FindFont10000)->Unit(benchmark::kMillisecond);

// Font objects for the resolved requests: warm (the 5-entry cache serves) or
// cold (the cache emptied before every request, so every object and its GDI font is made anew).
void FontObjects(benchmark::State& state, bool cold) {
    DFontManagerWin32* m = Manager();
    static Requests requests;
    // Fonts are matched ahead of the timed loop so that only object creation is measured; requests
    // that find no font are dropped.
    std::vector<uint32_t> numbers;
    for (const FontDescription& d : requests.list) {
        uint32_t font = 0;
        uint8_t exact = 0;
        if (m->FindFont(&d, &font, &exact) == kQelOk) numbers.push_back(font);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < numbers.size(); ++i) {
            // Clearing happens inside the timed loop, so the cold figure includes its cost.
            if (cold) (void)m->ClearFontCache();
            IQelFont* f = nullptr;
            // Only the first three numbers are used, few enough to stay in the cache together. The
            // index is valid even for a shorter list, because i % 3 is never above i.
            if (m->CreateFont(numbers[i % 3], &f) != kQelOk) continue;
            int16_t h = 0;
            benchmark::DoNotOptimize(f->GetHeight(&h));
            f->Release();
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(numbers.size()));
}
void BM_CreateFontCached10000(benchmark::State& state) { FontObjects(state, false); }
void BM_CreateFontCold10000(benchmark::State& state) { FontObjects(state, true); }
BENCHMARK(BM_CreateFontCached10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateFontCold10000)->Unit(benchmark::kMillisecond);

void BM_Inflate20MB(benchmark::State& state) {
    // Google Benchmark may call this function several times while choosing the iteration count;
    // being static, the data is generated and compressed once.
    static std::string compressed;
    const size_t size = 20u << 20;
    if (compressed.empty()) {
        std::string data(size, '\0');
        uint32_t x = 1;
        for (size_t i = 0; i < size; ++i) {
            x = x * 1103515245u + 12345u;
            // The top three bits give 0 to 7, so about a quarter of the bytes are pseudo-random
            // and the rest text, which compresses in part. The text has 27 characters, so i % 27
            // never picks the terminator. The fixed seed makes the input the same on each run.
            data[i] = (x >> 29) < 2 ? char(x >> 16) : "lorem ipsum dolor sit amet "[i % 27];
        }
        uLongf len = compressBound(uLong(size));
        compressed.resize(len);
        compress2(reinterpret_cast<Bytef*>(compressed.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(size), 6);
        // compress2 replaces the worst-case bound in len with the real length, and the unused tail
        // is cut off.
        compressed.resize(len);
    }
    std::vector<char> buf(64 * 1024);
    for (auto _ : state) {
        auto* source = new DPointerStream(compressed.data(), uint32_t(compressed.size()));
        auto* z = new VZlibStream();
        (void)z->SetSourceStream(source);
        // Gives up the local reference; the inflating stream goes on reading from the source until
        // its own release.
        source->Release();
        uint64_t total = 0;
        for (;;) {
            uint32_t got = 0;
            if (z->Read(uint32_t(buf.size()), buf.data(), &got) != kQelOk || got == 0) break;
            total += got;
        }
        // A read error also ends the loop, so the total is compared to keep a truncated run from
        // passing as a fast one.
        if (total != size) state.SkipWithError("short inflation");
        z->Release();
    }
    // Throughput is counted in inflated bytes, not compressed ones.
    state.SetBytesProcessed(state.iterations() * int64_t(size));
}
BENCHMARK(BM_Inflate20MB)->Unit(benchmark::kMillisecond);

} // namespace
