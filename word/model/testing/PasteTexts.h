// The clipboard texts the word models' paste tests hold every model to: characters the exchange maps,
// characters a model stores differently or not at all, paragraph and cell marks, each between letters
// and at the edge of the paste's 511-unit pieces, with the text each model is expected to hold after
// the paste. A paste goes in whole and one Undo takes it back whole, in the .doc and the .docx model.
#pragma once

#include "foundation/io/VFile.h"
#include "word/doc/model/fuzz/PasteFuzz.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace scribon {

struct PasteTextCase {
    std::string name;
    std::u16string text; // the plain-text exchange file's units
};

// The text the paste tests' documents hold: two paragraphs.
inline const std::u16string kPasteTestText = u"Paste into this line.\rAnd this one.\r";

// Where the paste tests paste: a caret at the start and inside a word, two letters, and a range across
// the first paragraph mark.
struct PasteSelection {
    uint32_t start, end;
};
inline constexpr PasteSelection kPasteSelections[] = {{0, 0}, {5, 5}, {5, 7}, {20, 23}};

inline std::vector<PasteTextCase> PasteTextCases() {
    const PasteTextCase specials[] = {
        {"lone high surrogate", u"\xD83D"},
        {"lone low surrogate", u"\xDE00"},
        {"low before high surrogate", u"\xDE00\xD83D"},
        {"surrogate pair", u"\xD83D\xDE00"},
        {"U+FFFE", u"\xFFFE"},
        {"U+FFFF", u"\xFFFF"},
        {"U+FFFD", u"\xFFFD"},
        {"U+FF21", u"\xFF21"},
        {"U+FEFF", u"\xFEFF"},
        // The symbol fonts' page, read back by its low byte.
        {"U+F007", u"\xF007"},
        {"U+F00D", u"\xF00D"},
        {"U+F013", u"\xF013"},
        {"U+F01F", u"\xF01F"},
        {"U+F020", u"\xF020"},
        {"U+F041", u"\xF041"},
        {"U+F0FF", u"\xF0FF"},
        {"paragraph mark", u"\r"},
        {"line feed", u"\n"},
        {"CR LF", u"\r\n"},
        {"paragraph marks", u"\r\r\r"},
        {"cell mark", u"\a"},
        {"paragraph separator", u"\x2029"},
        {"line break", u"\v"},
        {"page break", u"\f"},
        {"tab", u"\t"},
        {"non-breaking hyphen", u"\x1e"},
        {"control characters", std::u16string(u"\x01\x02\x08\x0e\x13\x14\x15\x1f", 8)},
        {"DEL and NEL", u"\x7f\x85"},
        {"XML markup", u"<&]]>\"'"},
        {"spaces", u"  "},
    };
    std::vector<PasteTextCase> cases;
    for (const PasteTextCase& c : specials)
        cases.push_back({c.name + " between letters", u"a" + c.text + u"b"});
    // The last unit of the first piece, then the first unit of the second.
    for (const char* name : {"lone high surrogate", "surrogate pair", "U+F01F", "U+F00D", "paragraph mark",
                             "CR LF", "cell mark", "tab"}) {
        for (const PasteTextCase& c : specials) {
            if (c.name != name)
                continue;
            for (size_t before : {510u, 511u})
                cases.push_back({c.name + " after " + std::to_string(before) + " units",
                                 std::u16string(before, u'x') + c.text + u"yz"});
        }
    }
    cases.push_back({"a zero unit ends the text", std::u16string(u"az\0zb", 5)});
    std::u16string mixed;
    for (uint32_t i = 0; i < 3000; ++i) {
        const PasteTextCase& c = specials[i * 7 % (sizeof specials / sizeof specials[0])];
        mixed += i % 5 ? std::u16string(1, char16_t(u'a' + i % 26)) : c.text;
    }
    cases.push_back({"3000 units of them all", mixed});
    return cases;
}

// What a model gives back of a pasted text: the plain-text exchange's reading (paragraph, cell and line
// ends, page breaks, 14 and U+2029 as paragraph marks, other control characters but tab and 30 as "_",
// the text ending at a zero unit), then the model's own reading of the symbol fonts' page U+F0xx by its
// low byte: the .doc model's of all of it, the .docx model's from U+F020 on (below there are no symbol
// characters, and the low byte would be a paragraph or cell mark). The .docx model's text is XML: the
// characters XML cannot hold (a surrogate without its partner, U+FFFE, U+FFFF) become U+FFFD.
inline std::u16string PastedUnits(const std::u16string& text, bool docx) {
    std::u16string out;
    for (size_t i = 0; i < text.size() && text[i]; ++i) {
        const char16_t u = text[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        const bool paired = (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ||
                            (low && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
        if (u == 7 || u == 10 || u == 11 || u == 12 || u == 14 || u == 0x2029)
            out += u'\r';
        else if (u < 32 && u != 9 && u != 13 && u != 30)
            out += u'_';
        else if (u >= (docx ? 0xF020 : 0xF000) && u <= 0xF0FF)
            out += char16_t(u & 0xFF);
        else if (docx && (((high || low) && !paired) || u == 0xFFFE || u == 0xFFFF))
            out += u'\xFFFD';
        else
            out += u;
    }
    return out;
}

// The text of the paste tests' documents after a paste of text over at.
inline std::u16string PastedText(PasteSelection at, const std::u16string& text, bool docx) {
    return kPasteTestText.substr(0, at.start) + PastedUnits(text, docx) + kPasteTestText.substr(at.end);
}

// A paste fuzz target's input (word/doc/model/fuzz/PasteFuzz.h): a control byte (bit 0 the exchange
// file's kind, bits 1-3 where the selection starts, bit 4 two characters selected) and the exchange
// file's bytes, placed in the paste tests' text.
struct PasteFuzzInput {
    uint32_t kind = 0;
    PasteSelection selection{0, 0};
    std::string bytes;    // the exchange file's
    std::u16string units; // the bytes as UTF-16LE units, an odd last byte left out
};

// The paste fuzz targets' committed input named name (word/doc/model/fuzz/paste-seeds); false when it
// does not read.
inline bool ReadPasteFuzzSeed(const std::string& name, PasteFuzzInput* input) {
    std::string data;
    if (!ReadHostFile(SourceDir() + "/word/doc/model/fuzz/paste-seeds/" + name, data) || data.empty())
        return false;
    const uint8_t control = uint8_t(data[0]);
    const uint32_t last = uint32_t(kPasteTestText.size() - 1);
    input->kind = control & 1;
    pastefuzz::PasteFuzzSelection(control, last, &input->selection.start, &input->selection.end);
    input->bytes = data.substr(1);
    input->units.clear();
    for (size_t i = 0; i + 1 < input->bytes.size(); i += 2)
        input->units += char16_t(uint8_t(input->bytes[i]) | uint8_t(input->bytes[i + 1]) << 8);
    return true;
}

// The plain-text exchange file's bytes for text: UTF-16LE.
inline std::string PasteFileBytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t u : text)
        bytes += std::string{char(u & 0xFF), char(u >> 8)};
    return bytes;
}

// The exchange file holds bytes and nothing else, written through; false when a step fails.
inline bool FillPasteFile(VFile* file, const std::string& bytes) {
    return file->SetSize(0) == kQelOk && file->SeekTo(0) == kQelOk &&
           file->Write(uint32_t(bytes.size()), bytes.data(), nullptr) == kQelOk && file->FlushBuffer() == kQelOk;
}

// Calls paste(exchange file bytes, selection, expected text) for every text of the table at every place
// of the table, then for the input the .docx paste fuzz target stopped on, each under its trace, until a
// fatal failure; the expected text is the paste tests' text after the paste, as the model (docx or not)
// gives it back.
template <class Paste> void PasteEveryTestText(bool docx, Paste&& paste) {
    for (const PasteSelection at : kPasteSelections) {
        for (const PasteTextCase& c : PasteTextCases()) {
            SCOPED_TRACE(c.name + " over " + std::to_string(at.start) + "-" + std::to_string(at.end));
            paste(PasteFileBytes(c.text), at, PastedText(at, c.text, docx));
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
    SCOPED_TRACE("the input the .docx paste fuzz target stopped on");
    PasteFuzzInput input;
    ASSERT_TRUE(ReadPasteFuzzSeed("text-found-f01f-piece-edge", &input));
    ASSERT_EQ(input.kind, 0u);
    ASSERT_GT(input.units.size(), 511u) << "the text fills more than one 511-unit piece";
    paste(input.bytes, input.selection, PastedText(input.selection, input.units, docx));
}

} // namespace scribon
