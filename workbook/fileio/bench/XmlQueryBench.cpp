// Reading a generated 20 MB worksheet part the way the cell reader does (rows and cells by path
// query, attributes, values and formulas decoded), against the bare tokenizer over the same part in
// the same run. The goal is at least half the tokenizer's speed; the counter speed_vs_tokenizer
// gives the ratio measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <string>

#include "foundation/xml/XmlTokenizer.h"
#include "workbook/base/SmallStr.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/fileio/XmlQuery.h"
#include "workbook/fileio/XmlText.h"

namespace {

std::string MakeQueryBenchSheet(size_t targetBytes) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<dimension ref=\"A1:J100000\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
    s.reserve(targetBytes + 4096);
    unsigned seed = 1;
    for (int row = 1; s.size() < targetBytes; row++) {
        std::string r = std::to_string(row);
        s += "<row r=\"" + r + "\" spans=\"1:10\">";
        for (int col = 0; col < 10; col++) {
            seed = seed * 1103515245 + 12345;
            std::string ref = std::string(1, char('A' + col)) + r;
            switch (col % 5) {
            case 0: s += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(seed % 5000) + "</v></c>"; break;
            case 1: s += "<c r=\"" + ref + "\" s=\"3\"><v>" + std::to_string((seed >> 8) % 100000) + ".25</v></c>"; break;
            case 2: s += "<c r=\"" + ref + "\"><f>IF(A" + r + "&gt;B" + r + ",\"R&amp;D\",C" + r + ")</f><v>1</v></c>"; break;
            case 3: s += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>caf\xC3\xA9 &amp; co</t></is></c>"; break;
            default: s += "<c r=\"" + ref + "\" s=\"1\"/>"; break;
            }
        }
        s += "</row>";
    }
    s += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\"/></worksheet>";
    return s;
}

const std::string& QueryBenchSheet() {
    static const std::string sheet = MakeQueryBenchSheet(20u << 20);
    return sheet;
}

struct QueryBenchSource {
    const std::string* data;
    size_t pos;
};

uint32_t QueryBenchRead(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesReadOut) {
    auto* src = static_cast<QueryBenchSource*>(context);
    size_t n = std::min<size_t>(maxBytes, src->data->size() - src->pos);
    memcpy(buffer, src->data->data() + src->pos, n);
    src->pos += n;
    *bytesReadOut = uint32_t(n);
    return 0;
}

size_t TokenizeAll(XmlTokenizer* tz, const std::string& sheet) {
    QueryBenchSource src{&sheet, 0};
    size_t tokens = 0;
    if (XmlTokenizerStart(tz, &QueryBenchRead, &src) != 0) return 0;
    XmlToken token;
    while (XmlTokenizerNextToken(tz, &token) == 0) tokens++;
    return tokens;
}

// The cell reader's walk: every row and cell by query, the reference parsed, the value or formula
// and inline text decoded. Returns the cells read.
size_t QueryAll(XmlTokenizer* tz, const std::string& sheet, SmallStr* text) {
    QueryBenchSource src{&sheet, 0};
    if (XmlTokenizerStart(tz, &QueryBenchRead, &src) != 0) return 0;
    XmlToken token{};
    size_t cells = 0;
    if (XmlQueryPath(nullptr, tz, &token, nullptr, "/worksheet/sheetData") != kQelOk) return 0;
    while (XmlQueryPath(nullptr, tz, &token, nullptr, "row") == kQelOk) {
        if (token.kind != kXmlTokenStartTag) continue;
        while (XmlQueryPath(nullptr, tz, &token, nullptr, "c") == kQelOk) {
            ++cells;
            XmlRangeRef ref{};
            if (const char* r = XmlElementGetAttribute(&token, "r")) XmlParseRangeRef(r, &ref);
            int32_t style = 0;
            (void)XmlElementGetIntAttribute(&token, "s", &style);
            const char* type = XmlElementGetAttribute(&token, "t");
            benchmark::DoNotOptimize(type);
            if (token.kind != kXmlTokenStartTag) continue;
            // The cell's children up to its end tag: the value or formula text, or an inline string.
            XmlToken child;
            for (;;) {
                if (XmlTokenizerNextToken(tz, &child) != 0) return cells;
                if (child.kind == kXmlTokenEndTag) {
                    if (child.textLength == 1 && child.text[0] == 'c') break;
                    continue;
                }
                if (child.kind != kXmlTokenStartTag) continue;
                if (child.textLength == 1 && (child.text[0] == 'v' || child.text[0] == 'f')) {
                    (void)XmlReadElementText(tz, text, 0, 0);
                } else if (child.textLength == 2 && memcmp(child.text, "is", 2) == 0) {
                    if (XmlQueryPath(nullptr, tz, &child, nullptr, "t/text()") == kQelOk)
                        (void)XmlDecodeText(child.text, text, 0, 0);
                    if (XmlLeavePath(nullptr, tz, &child, "is") != kQelOk) return cells;
                }
            }
            token = child;
        }
    }
    return cells;
}

void BM_BareTokenizer(benchmark::State& state) {
    const std::string& sheet = QueryBenchSheet();
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    for (auto _ : state) benchmark::DoNotOptimize(TokenizeAll(&tz, sheet));
    XmlTokenizerFree(&tz);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sheet.size()));
}

void BM_QueryAndDecode(benchmark::State& state) {
    const std::string& sheet = QueryBenchSheet();
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    SmallStr text;
    SmallStrInit(&text);
    // The bare tokenizer over the same part, for the ratio: the best of three passes against the
    // best pass here, in processor time (the machine may be shared).
    auto cpu = [] { return double(std::clock()) / CLOCKS_PER_SEC; };
    double bare = 1e30, best = 1e30;
    for (int i = 0; i < 3; ++i) {
        double t0 = cpu();
        benchmark::DoNotOptimize(TokenizeAll(&tz, sheet));
        bare = std::min(bare, cpu() - t0);
    }
    size_t cells = 0;
    for (auto _ : state) {
        double t1 = cpu();
        cells = QueryAll(&tz, sheet, &text);
        best = std::min(best, cpu() - t1);
        benchmark::DoNotOptimize(cells);
    }
    SmallStrFree(&text);
    XmlTokenizerFree(&tz);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sheet.size()));
    state.counters["cells"] = double(cells);
    state.counters["speed_vs_tokenizer"] = best > 0 ? bare / best : 0;
}

} // namespace

BENCHMARK(BM_BareTokenizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryAndDecode)->Unit(benchmark::kMillisecond);
