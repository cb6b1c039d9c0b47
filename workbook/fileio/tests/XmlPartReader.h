// Test helper: a tokenizer over an XML text held in memory, read in small chunks so that every
// token can straddle a chunk boundary.
#pragma once

#include <string>

#include "foundation/xml/XmlTokenizer.h"
#include "foundation/xml/tests/XmlTestReader.h"

struct XmlPartReader {
    std::string text;
    ChunkReader reader;
    XmlTokenizer tokenizer;
    XmlToken token{};

    explicit XmlPartReader(std::string xml, uint32_t chunk = 7) : text(std::move(xml)) {
        XmlTokenizerInit(&tokenizer);
        Restart(chunk);
    }
    ~XmlPartReader() { XmlTokenizerFree(&tokenizer); }
    XmlPartReader(const XmlPartReader&) = delete;
    XmlPartReader& operator=(const XmlPartReader&) = delete;

    void Restart(uint32_t chunk = 7) {
        reader = ChunkReader{};
        reader.data = &text;
        reader.chunk = chunk;
        token = XmlToken{};
        if (XmlTokenizerStart(&tokenizer, &ChunkReader::Read, &reader) != 0) abort();
    }
    // The next token as "kind name-or-text", or "result N" when the tokenizer stops.
    std::string Next() {
        uint32_t r = XmlTokenizerNextToken(&tokenizer, &token);
        if (r) return "result " + std::to_string(r);
        return Describe();
    }
    std::string Describe() const { return std::to_string(token.kind) + " " + std::string(token.text, token.textLength); }
};
