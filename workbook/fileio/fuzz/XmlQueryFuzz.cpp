// libFuzzer target for the Open XML reading helpers. The first byte picks a path walk; the rest
// is a part. Every walk queries, reads texts and leaves elements as the workbook and chart readers
// do; every text and attribute value is decoded both ways and must come back from the escapers;
// every attribute value is parsed as an A1 range, and a range it reads must write and read back.
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/xml/XmlTokenizer.h"
#include "workbook/base/MemPool.h"
#include "workbook/base/SmallStr.h"
#include "workbook/fileio/A1Reference.h"
#include "workbook/fileio/XmlQuery.h"
#include "workbook/fileio/XmlText.h"

// The engine's pool over malloc: the program defines it in the real build.
MemPool* SheetAppGetEngineEnv() {
    static MemPool* pool = [] {
        static EngineAllocator a{[](void*, size_t n) { return malloc(n ? n : 1); }, [](void*, void* b) { free(b); },
                                 [](void*, void* b, size_t n) { return realloc(b, n ? n : 1); }, nullptr, nullptr};
        MemPool* p = nullptr;
        if (MemPoolCreate(&a, &p) != kQelOk) abort();
        return p;
    }();
    return pool;
}

namespace {

struct FuzzSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

uint32_t FuzzRead(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* got) {
    auto* s = static_cast<FuzzSource*>(context);
    size_t n = s->size - s->pos;
    if (n > maxBytes) n = maxBytes;
    if (n > 97) n = 97; // odd chunks: tokens straddle reads
    memcpy(buffer, s->data + s->pos, n);
    s->pos += n;
    *got = uint32_t(n);
    return 0;
}

const char* const kWalks[][3] = {
    // container, item, find (relative to each item)
    {"/worksheet/sheetData", "row", "c/v/text()"},
    {"/sst", "si", "t/text()"},
    {"/Relationships", "Relationship", ""},
    {"/Types", "Override", ""},
    {"/workbook/sheets", "sheet", ""},
    {"/c:chartSpace/c:chart/c:plotArea/c:barChart", "c:ser", "c:val/c:numRef/c:numCache/c:pt/c:v/text()"},
    {"/xdr:wsDr", "xdr:twoCellAnchor", "xdr:graphicFrame/a:graphic/a:graphicData/c:chart"},
    {"/styleSheet/fills", "fill", "patternFill/fgColor"},
    {"/a", "b", "c/d/text()"},
    {"a/b[@x=%d]", "c", ""},
};

std::string FuzzEscaped(const std::string& text, XmlEscapeMode mode) {
    std::string out(size_t(XmlEscapedLength(text.c_str(), mode)), '\0');
    if (XmlEscapeValue(text.c_str(), mode, out.data()) != out.size()) abort();
    return out;
}

std::string FuzzDecoded(const std::string& text, int flags) {
    SmallStr s;
    SmallStrInit(&s);
    std::string out;
    if (XmlDecodeText(text.c_str(), &s, flags, 1) == kQelOk) out = SmallStrNarrow(&s);
    SmallStrFree(&s);
    SmallStrInit(&s);
    if (XmlDecodeText(text.c_str(), &s, flags, 0) == kQelOk) (void)SmallStrWide(&s);
    SmallStrFree(&s);
    return out;
}

// Whatever a writer escapes, the reader gives back a text the writer escapes the same way.
void FuzzCheckText(const std::string& raw) {
    FuzzDecoded(raw, kXmlDecodeLineFeedToSpace);
    FuzzDecoded(raw, kXmlDecodeKeepUnderscoreForms);
    std::string text = FuzzDecoded(raw, 0);
    for (XmlEscapeMode mode : {kXmlEscapeContent, kXmlEscapeAttribute, kXmlEscapeAnyQuote}) {
        std::string once = FuzzEscaped(text, mode);
        if (FuzzEscaped(FuzzDecoded(once, 0), mode) != once) abort();
    }
}

void FuzzCheckRange(const char* value) {
    const uint32_t unset = 0xEEEEEEEE;
    XmlRangeRef r{unset, unset, unset, unset};
    if (XmlParseRangeRef(value, &r) == 0 || r.firstRow == unset || r.lastRow == unset || r.lastColumn == unset) return;
    bool allColumns = (r.firstColumn == 0 && r.lastColumn == kA1LastColumn) ||
                      (r.firstColumn == kA1LastColumn && r.lastColumn == 0);
    bool allRows = (r.firstRow == 0 && r.lastRow == kA1LastRow) || (r.firstRow == kA1LastRow && r.lastRow == 0);
    if (allColumns || allRows) return; // written in the short forms, which are not parsed
    char text[kXmlRangeRefTextSize];
    XmlRangeRefToText(text, r.firstColumn, r.firstRow, r.lastColumn, r.lastRow);
    XmlRangeRef back{unset, unset, unset, unset};
    if (XmlParseRangeRef(text, &back) == 0 || back.firstRow != r.firstRow || back.firstColumn != r.firstColumn ||
        back.lastRow != r.lastRow || back.lastColumn != r.lastColumn)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* const* walk = kWalks[data[0] % (sizeof kWalks / sizeof kWalks[0])];
    FuzzSource source{data + 1, size - 1, 0};
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    XmlToken token{};

    // The walk, as a reader makes it.
    if (XmlTokenizerStart(&tz, &FuzzRead, &source) == 0 &&
        XmlQueryPath(nullptr, &tz, &token, nullptr, walk[0]) == kQelOk && token.kind == kXmlTokenStartTag) {
        for (size_t guard = 0; guard <= size; ++guard) {
            if (XmlQueryPath(nullptr, &tz, &token, nullptr, walk[1]) != kQelOk) break;
            bool open = token.kind == kXmlTokenStartTag;
            if (open && *walk[2]) {
                QelError e = XmlQueryPath(nullptr, &tz, &token, nullptr, walk[2]);
                if (e == kQelOk && token.kind == kXmlTokenText) FuzzCheckText(std::string(token.text, token.textLength));
                else if (e != kQelOk && e != generalErrItemNotFound) break;
            }
            if (open && XmlLeavePath(nullptr, &tz, &token, walk[1]) != kQelOk) break;
        }
    }

    // Every token: texts decoded and escaped back, values also read as ranges.
    source.pos = 0;
    if (XmlTokenizerStart(&tz, &FuzzRead, &source) == 0) {
        while (XmlTokenizerNextToken(&tz, &token) == 0) {
            if (token.kind == kXmlTokenText) FuzzCheckText(std::string(token.text, token.textLength));
            for (uint32_t i = 0; i < token.attributeCount; ++i) {
                FuzzCheckText(token.attributes[i].value);
                FuzzCheckRange(token.attributes[i].value);
            }
        }
    }
    // Texts read straight after a restart, and leaving from the start of the part.
    source.pos = 0;
    if (XmlTokenizerStart(&tz, &FuzzRead, &source) == 0) {
        SmallStr s;
        SmallStrInit(&s);
        if (XmlReadElementText(&tz, &s, 0, 1) == kQelOk) SmallStrFree(&s);
        token = XmlToken{};
        (void)XmlLeavePath(nullptr, &tz, &token, "/a/b:c");
    }
    XmlTokenizerFree(&tz);
    return 0;
}
