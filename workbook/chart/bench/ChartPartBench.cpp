// Reading and writing chart parts whose series hold 32,000 points each, against the bare tokenizer
// over the same part in the same run (counter speed_vs_tokenizer). The goals are ratios: the read
// at least a third of the tokenizer's speed, the plain save's copy (which tokenizes the part and
// compares every point) at least a fifth, and a new part written at least half as fast as the
// tokenizer reads it back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "workbook/engine/charts/ChartBuild.h"
#include "workbook/fileio/chartparts/ChartPartRead.h"
#include "workbook/fileio/chartparts/ChartPartWrite.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/WBuf.h"

namespace {

// The part is built on the first call and kept for the whole run, so the benchmarks share the same
// bytes and its building stays out of their timed sections. It holds four line series, each with
// its own cache of points.
const std::string& ChartBenchPart() {
    static const std::string part = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<c:chartSpace "
                        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:plotArea>"
                        "<c:lineChart><c:grouping val=\"standard\"/>";
        for (int series = 0; series < 4; ++series) {
            s += "<c:ser><c:idx val=\"" + std::to_string(series) + "\"/><c:order val=\"" + std::to_string(series) +
                 "\"/><c:val><c:numRef><c:f>Data!$A$1:$A$32000</c:f><c:numCache><c:formatCode>General</c:formatCode>"
                 "<c:ptCount val=\"32000\"/>";
            // Point 3 of series 1 is 3 * 0.25 + 1 and is written as 1.750000, since to_string
            // prints six decimals. Quarters are exact in binary, so the text carries no rounding
            // noise.
            for (int i = 0; i < 32000; ++i)
                s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + std::to_string(i * 0.25 + series) +
                     "</c:v></c:pt>";
            s += "</c:numCache></c:numRef></c:val></c:ser>";
        }
        return s + "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart></c:plotArea></c:chart></c:chartSpace>";
    }();
    return part;
}

// This feeds a string to the tokenizer piece by piece, with at as the position of the next unread
// byte. The string is borrowed and must outlive the tokenizer's use of it.
struct ChartBenchInput {
    const std::string* bytes;
    size_t at;
    static uint32_t Read(void* context, uint32_t n, uint8_t* buffer, uint32_t* count) {
        auto* self = static_cast<ChartBenchInput*>(context);
        // The request is cut to what is left: with 10 bytes in all and 8 read, a request for 4
        // yields 2. At the end the count is 0 while the result still says success, which is how
        // the end of the input shows.
        const size_t take = std::min<size_t>(n, self->bytes->size() - self->at);
        std::memcpy(buffer, self->bytes->data() + self->at, take);
        self->at += take;
        *count = uint32_t(take);
        return 0;
    }
};

// This is the yardstick for every speed_vs_tokenizer figure: the tokens are fetched and counted,
// and nothing is built from them. The count is returned so that ChartBenchBare can hand it to
// DoNotOptimize, which keeps the compiler from dropping the work.
size_t ChartBenchTokenize(const std::string& part) {
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    ChartBenchInput input{&part, 0};
    size_t tokens = 0;
    XmlToken token{};
    if (XmlTokenizerStart(&tz, ChartBenchInput::Read, &input) == 0)
        while (XmlTokenizerNextToken(&tz, &token) == kXmlResultOk) ++tokens;
    XmlTokenizerFree(&tz);
    return tokens;
}

// Every theme colour name gets the same fixed colour, so no document is needed and the lookup adds
// next to nothing to the measured read.
QelError ChartBenchTheme(void*, const char*, ChartColor* out) {
    *out = ChartColorMake(0, 0x44, 0x72, 0xC4);
    return kQelOk;
}

// The reader borrows the tokenizer and the theme lookup, so both live here until the read is over.
// Any failure to start is reported as a memory error, and the tokenizer is freed on every path.
QelError ChartBenchRead(const std::string& part, ChartModel* model) {
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    ChartBenchInput input{&part, 0};
    const ChartThemeLookup theme{ChartBenchTheme, nullptr};
    QelError e = XmlTokenizerStart(&tz, ChartBenchInput::Read, &input) ? generalErrMemoryError : kQelOk;
    ChartPartReader reader{&tz, {}, &theme, nullptr};
    int32_t style = 0;
    if (e == kQelOk) e = ChartPartReadChartSpace(&reader, &style, model);
    XmlTokenizerFree(&tz);
    return e;
}

double ChartBenchCpu() { return double(std::clock()) / CLOCKS_PER_SEC; }

// The best of three passes of the bare tokenizer, in processor time (the machine may be shared).
double ChartBenchBare(const std::string& part) {
    // The start value is far above any real pass, so the first measurement replaces it.
    double bare = 1e30;
    for (int i = 0; i < 3; ++i) {
        const double t0 = ChartBenchCpu();
        benchmark::DoNotOptimize(ChartBenchTokenize(part));
        bare = std::min(bare, ChartBenchCpu() - t0);
    }
    return bare;
}

EngineHost ChartBenchHost() {
    EngineHost host{};
    host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(1) << 30; });
    return host;
}

void BM_ChartPartRead(benchmark::State& state) {
    const std::string& part = ChartBenchPart();
    const double bare = ChartBenchBare(part);
    EngineHost host = ChartBenchHost();
    double best = 1e30;
    for (auto _ : state) {
        // Each iteration reads into a fresh model. Setting the model up and freeing it lie outside
        // the clock readings, so best covers the read alone, like the bare passes it is divided
        // into.
        ChartModel model;
        ChartInit(&model, &host);
        const double t0 = ChartBenchCpu();
        if (ChartBenchRead(part, &model) != kQelOk) state.SkipWithError("read failed");
        best = std::min(best, ChartBenchCpu() - t0);
        ChartFree(&model);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(part.size()));
    // The ratio is the tokenizer's time over the reader's: 10 ms against 25 ms gives 0.4, which
    // meets the goal of a third. The clock advances in steps and could report no time at all, so a
    // best of 0 yields 0 instead of a division by zero.
    state.counters["speed_vs_tokenizer"] = best > 0 ? bare / best : 0;
}

void BM_ChartPartPlainSave(benchmark::State& state) {
    const std::string& part = ChartBenchPart();
    const double bare = ChartBenchBare(part);
    EngineHost host = ChartBenchHost();
    ChartModel model;
    ChartInit(&model, &host);
    if (ChartBenchRead(part, &model) != kQelOk) state.SkipWithError("read failed");
    // Every hundredth value changed, so that the copy rewrites points as well as keeping them.
    for (uint32_t s = 0; s < model.series.count; ++s) {
        // A series may lack a value list, hence the test in the loop condition. Of 32,000 points,
        // 320 per series are changed, and this happens once, before the timed loop.
        ChartValueList* list = ChartSeriesFindValueList(ChartGetSeries(&model, s), kChartValues);
        for (uint32_t i = 0; list && i < list->values.count; i += 100)
            static_cast<Value*>(ChunkArrayAt(&list->values, i))->number += 1;
    }
    double best = 1e30;
    for (auto _ : state) {
        ByteBuf out{};
        const double t0 = ChartBenchCpu();
        // The false argument asks for the plain update, which works from the bytes of the old
        // part; the buffer is new in each iteration and freed after the clock is read.
        if (ChartPartUpdate(reinterpret_cast<const uint8_t*>(part.data()), uint32_t(part.size()), &model, nullptr,
                            false, &out) != kQelOk)
            state.SkipWithError("update failed");
        best = std::min(best, ChartBenchCpu() - t0);
        ByteBufFree(&out);
    }
    ChartFree(&model);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(part.size()));
    state.counters["speed_vs_tokenizer"] = best > 0 ? bare / best : 0;
}

void BM_ChartPartWriteNew(benchmark::State& state) {
    const std::string& part = ChartBenchPart();
    EngineHost host = ChartBenchHost();
    ChartModel model;
    ChartInit(&model, &host);
    if (ChartBenchRead(part, &model) != kQelOk) state.SkipWithError("read failed");
    double best = 1e30, bare = 1e30;
    size_t written = 0;
    for (auto _ : state) {
        ByteBuf out{};
        const double t0 = ChartBenchCpu();
        if (ChartPartWriteNew(&model, nullptr, false, &out) != kQelOk) state.SkipWithError("write failed");
        best = std::min(best, ChartBenchCpu() - t0);
        // The text is copied out before the buffer is freed, because the tokenizer passes below
        // still need it. They run over the newly written part and not the source part, as the two
        // may differ in length and the ratio must compare the same bytes.
        const std::string text(reinterpret_cast<const char*>(out.data), out.length);
        written = text.size();
        ByteBufFree(&out);
        bare = std::min(bare, ChartBenchBare(text));
    }
    ChartFree(&model);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(written));
    state.counters["speed_vs_tokenizer"] = best > 0 ? bare / best : 0;
}

} // namespace

// The iteration counts are fixed, so the library does not search for one. Each pass of the write
// benchmark also runs the tokenizer three times, and that work is part of the time the library
// reports for it, while the counter leaves it out.
BENCHMARK(BM_ChartPartRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChartPartPlainSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChartPartWriteNew)->Unit(benchmark::kMillisecond)->Iterations(3);
