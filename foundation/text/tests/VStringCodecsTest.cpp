// Conversions of every encoding against the bytes python's codecs give for the
// same texts (tests/data/vstring_codecs.tsv, made by make_vstring_codecs.py).
#include "foundation/text/VString.h"

#include "wince/WideString.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace vstring_codecs_test {

namespace {
struct CodecCase {
    std::string kind; // the encoding number, or "macroman-in"
    std::u16string wide;
    std::string bytes;
    uint32_t count;
    std::u16string readBack; // what VString makes of the bytes (Mac Roman differs)
};

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::u16string WideFromLEBytes(const std::string& b) {
    std::u16string out;
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        out.push_back(char16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8)));
    return out;
}

std::vector<CodecCase> LoadCases() {
    std::ifstream in(SourceDir() + "/foundation/text/tests/data/vstring_codecs.tsv");
    std::vector<CodecCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind, wideHex, bytesHex, count, backHex;
        std::getline(fields, kind, '\t');
        std::getline(fields, wideHex, '\t');
        std::getline(fields, bytesHex, '\t');
        std::getline(fields, count, '\t');
        std::getline(fields, backHex, '\t');
        cases.push_back({kind, WideFromLEBytes(FromHex(wideHex)), FromHex(bytesHex),
                         uint32_t(std::stoul(count)), WideFromLEBytes(FromHex(backHex))});
    }
    return cases;
}

std::u16string WideOf(VString& s) {
    EXPECT_EQ(s.encoding, kVStringUtf16LE);
    return std::u16string(s.GetWideText(), s.GetByteLength() / 2);
}

std::string BytesOf(const VString& s) {
    return std::string(s.text ? s.text : "", s.GetByteLength());
}

// Sets the encoded bytes of a case, narrow or wide as its encoding asks.
void SetEncoded(VString& s, uint32_t encoding, const std::string& bytes) {
    if (VString::IsWideEncoding(encoding))
        ASSERT_EQ(
            s.SetWide(reinterpret_cast<const WCHAR*>(bytes.data()), uint32_t(bytes.size() / 2), encoding),
            kQelOk);
    else
        ASSERT_EQ(s.SetBytes(bytes.data(), uint32_t(bytes.size()), encoding), kQelOk);
}
} // namespace

TEST(VStringCodecs, EveryEncodingRoundTripsAgainstPythonCodecs) {
    const std::vector<CodecCase> cases = LoadCases();
    ASSERT_GE(cases.size(), 20u);
    for (const CodecCase& c : cases) {
        if (c.kind == "macroman-in")
            continue;
        const uint32_t enc = uint32_t(std::stoul(c.kind));
        SCOPED_TRACE("encoding " + c.kind + " text " + WideToUtf8(c.wide));

        VString fromBytes;
        SetEncoded(fromBytes, enc, c.bytes);
        EXPECT_EQ(fromBytes.GetLength(), c.count);
        ASSERT_EQ(fromBytes.ConvertTo(kVStringUtf16LE), kQelOk);
        EXPECT_EQ(WideOf(fromBytes), c.readBack);
        EXPECT_EQ(fromBytes.GetLength(), c.readBack.size()); // the count is taken again after the conversion

        VString fromWide;
        ASSERT_EQ(fromWide.SetWide(c.wide.data(), uint32_t(c.wide.size()), kVStringUtf16LE), kQelOk);
        ASSERT_EQ(fromWide.ConvertTo(enc), kQelOk);
        EXPECT_EQ(fromWide.encoding, enc);
        EXPECT_EQ(BytesOf(fromWide), c.bytes);
        EXPECT_EQ(fromWide.GetLength(), c.count);

        // Narrow to narrow goes through UTF-16 in one call.
        VString toUtf8;
        SetEncoded(toUtf8, enc, c.bytes);
        if (enc != kVStringMacRoman) { // Mac Roman reads through Windows-1252; see the next test
            ASSERT_EQ(toUtf8.ConvertTo(kVStringUtf8), kQelOk);
            EXPECT_EQ(BytesOf(toUtf8), WideToUtf8(c.wide));
        }
    }
}

TEST(VStringCodecs, MacRomanReadsThroughWindows1252) {
    for (const CodecCase& c : LoadCases()) {
        if (c.kind != "macroman-in")
            continue;
        VString s;
        ASSERT_EQ(s.SetBytes(c.bytes.data(), uint32_t(c.bytes.size()), kVStringMacRoman), kQelOk);
        ASSERT_EQ(s.ConvertTo(kVStringUtf16LE), kQelOk);
        const std::u16string got = WideOf(s);
        ASSERT_EQ(got.size(), c.wide.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(uint32_t(got[i]), uint32_t(c.readBack[i])) << "Mac Roman byte 0x" << std::hex << i + 1;
        return;
    }
    FAIL() << "no Mac Roman row in the test data";
}

}  // namespace vstring_codecs_test
