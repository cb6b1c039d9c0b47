// Test helpers for the XML tokenizer: feeds a string in chunks of a chosen size and collects tokens.
#pragma once

#include "foundation/xml/XmlTokenizer.h"

#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ChunkReader {
    const std::string* data = nullptr;
    size_t pos = 0;
    uint32_t chunk = 1024;
    uint32_t failAfter = 0xffffffff; // bytes after which the callback fails
    uint32_t failCode = 0;

    static uint32_t Read(void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* bytesReadOut) {
        ChunkReader* r = static_cast<ChunkReader*>(context);
        *bytesReadOut = 0;
        if (r->pos >= r->failAfter)
            return r->failCode;
        size_t n = r->data->size() - r->pos;
        if (n > maxBytes)
            n = maxBytes;
        if (n > r->chunk)
            n = r->chunk;
        if (r->pos + n > r->failAfter)
            n = r->failAfter - r->pos;
        std::memcpy(buffer, r->data->data() + r->pos, n);
        r->pos += n;
        *bytesReadOut = uint32_t(n);
        return 0;
    }
};

// A token copied out of the tokenizer, so that it outlives the next call.
struct CopiedToken {
    uint32_t kind;
    uint32_t start, end;
    int32_t depth;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;

    bool operator==(const CopiedToken&) const = default;

    static CopiedToken From(const XmlToken& t) {
        CopiedToken c{t.kind, t.startOffset, t.endOffset, t.depth, std::string(t.text, t.textLength), {}};
        for (uint32_t i = 0; i < t.attributeCount; i++) {
            const XmlAttribute& a = t.attributes[i];
            c.attributes.emplace_back(std::string(a.name, a.nameLength), std::string(a.value, a.valueLength));
        }
        return c;
    }

    // "2 a 0-15 d0 x=1 y=2"
    std::string Describe() const {
        std::string s = std::to_string(kind) + " " + text + " " + std::to_string(start) + "-" +
                        std::to_string(end) + " d" + std::to_string(depth);
        for (const auto& [n, v] : attributes)
            s += " " + n + "=" + v;
        return s;
    }
};

struct TokenRun {
    std::vector<CopiedToken> tokens;
    uint32_t result = 0; // the call's result that ended the run
    int32_t finalDepth = 0;
};

// Tokenizes input `chunk` bytes at a time through next (XmlTokenizerNextToken or XmlTokenizerNextMarkup)
// until it answers other than 0, copying every token.
inline TokenRun TokenizeWith(const std::string& input, uint32_t chunk,
                             uint32_t (*next)(XmlTokenizer*, XmlToken*)) {
    ChunkReader reader;
    reader.data = &input;
    reader.chunk = chunk;
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    TokenRun run;
    if (XmlTokenizerStart(&tz, &ChunkReader::Read, &reader) != 0) {
        run.result = 0xffffffff;
        return run;
    }
    XmlToken token;
    while ((run.result = next(&tz, &token)) == 0)
        run.tokens.push_back(CopiedToken::From(token));
    run.finalDepth = tz.depth;
    XmlTokenizerFree(&tz);
    return run;
}

inline TokenRun TokenizeAll(const std::string& input, uint32_t chunk) {
    return TokenizeWith(input, chunk, XmlTokenizerNextToken);
}

// Tokenizes input `chunk` bytes at a time against a run read before, without copying the tokens (the
// corpus sweeps read every part at several sizes): the index of the first token that differs, the
// token count when only the ending result differs, or SIZE_MAX when the two runs are equal.
inline size_t FirstDifferenceFrom(const std::string& input, uint32_t chunk, const TokenRun& expected) {
    ChunkReader reader;
    reader.data = &input;
    reader.chunk = chunk;
    XmlTokenizer tz;
    XmlTokenizerInit(&tz);
    if (XmlTokenizerStart(&tz, &ChunkReader::Read, &reader) != 0) return expected.result == 0xffffffff ? SIZE_MAX : 0;
    XmlToken token;
    size_t i = 0;
    size_t differs = SIZE_MAX;
    for (;; ++i) {
        const uint32_t r = XmlTokenizerNextToken(&tz, &token);
        if (r != 0) {
            if (i != expected.tokens.size() || r != expected.result) differs = i;
            break;
        }
        if (i >= expected.tokens.size()) {
            differs = i;
            break;
        }
        const CopiedToken& e = expected.tokens[i];
        bool same = e.kind == token.kind && e.start == token.startOffset && e.end == token.endOffset &&
                    e.depth == token.depth && std::string_view(token.text, token.textLength) == e.text &&
                    e.attributes.size() == token.attributeCount;
        for (uint32_t a = 0; same && a < token.attributeCount; ++a) {
            const XmlAttribute& at = token.attributes[a];
            same = std::string_view(at.name, at.nameLength) == e.attributes[a].first &&
                   std::string_view(at.value, at.valueLength) == e.attributes[a].second;
        }
        if (!same) {
            differs = i;
            break;
        }
    }
    XmlTokenizerFree(&tz);
    return differs;
}
