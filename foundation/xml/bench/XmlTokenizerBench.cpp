// Tokenizer throughput on a generated 20 MB worksheet part (rows of cells with attributes, shared
// string indexes, numbers and formulas), read through the callback in the usual 1024-byte chunks.
#include "foundation/xml/XmlTokenizer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// Builds one worksheet in memory and measures how fast the tokenizer reads it through to its end.
// The text comes from a fixed seed and is made once, before the timed loop, so each pass reads the
// same bytes. A pass rewinds by making a new Source at position 0 and starting the same tokenizer
// record again, which then pulls the text through ReadSource until a call answers other than 0.
std::string MakeWorksheet(size_t targetBytes) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<dimension ref=\"A1:J100000\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
    // Rows are added whole, so the text runs past the target by up to one row and the closing
    // tags; the extra 4096 bytes hold both.
    s.reserve(targetBytes + 4096);
    unsigned seed = 1;
    for (int row = 1; s.size() < targetBytes; row++) {
        s += "<row r=\"" + std::to_string(row) + "\" spans=\"1:10\" x14ac:dyDescent=\"0.25\">";
        for (int col = 0; col < 10; col++) {
            // Unsigned arithmetic wraps, so the sequence is well defined and repeats from run to
            // run.
            seed = seed * 1103515245 + 12345;
            std::string ref(1, char('A' + col));
            ref += std::to_string(row);
            switch (col % 4) {
            case 0:
                s += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(seed % 5000) + "</v></c>";
                break;
            case 1:
                s +=
                    "<c r=\"" + ref + "\" s=\"3\"><v>" + std::to_string((seed >> 8) % 100000) + ".25</v></c>";
                break;
            case 2:
                s += "<c r=\"" + ref + "\"><f>SUM(A" + std::to_string(row) + ":B" + std::to_string(row) +
                     ")</f><v>" + std::to_string(seed % 977) + "</v></c>";
                break;
            default:
                s += "<c r=\"" + ref + "\" s=\"1\"/>";
                break;
            }
        }
        s += "</row>";
    }
    s += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
         "footer=\"0.3\"/></worksheet>";
    return s;
}

struct Source {
    const std::string* data;
    size_t pos;
};

uint32_t ReadSource(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesReadOut) {
    Source* src = static_cast<Source*>(context);
    // At the end of the data n is 0, so the end shows as a successful read of no bytes.
    size_t n = std::min<size_t>(maxBytes, src->data->size() - src->pos);
    std::memcpy(buffer, src->data->data() + src->pos, n);
    src->pos += n;
    *bytesReadOut = uint32_t(n);
    return 0;
}

void BM_TokenizeWorksheet(benchmark::State& state) {
    // The library may call this function several times to settle the iteration count; a static
    // builds the sheet on the first call only.
    static const std::string sheet = MakeWorksheet(20u << 20);
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    size_t tokens = 0;
    for (auto _ : state) {
        Source src{&sheet, 0};
        if (XmlTokenizerStart(&tz, &ReadSource, &src) != 0)
            state.SkipWithError("start");
        XmlToken token;
        while (XmlTokenizerNextToken(&tz, &token) == 0)
            tokens++;
        benchmark::DoNotOptimize(token);
    }
    XmlTokenizerFree(&tz);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sheet.size()));
    // Tokens add up over all iterations, so the division gives the count of one pass.
    state.counters["tokens"] = double(tokens) / double(state.iterations());
}
BENCHMARK(BM_TokenizeWorksheet)->Unit(benchmark::kMillisecond);

} // namespace
