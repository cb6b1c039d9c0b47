// Story text: append blocks and their sizes, the cut after a mark, reading through the three windows
// with the character clean-ups, giving back the last character, trimming at flush, and ranges outside
// the stream.
#include "word/doc/DTextObject.h"

#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/streams/DStream.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace scribon {

namespace {

// A document work stream of the given bytes and a text object over it.
class TextWorld {
public:
    explicit TextWorld(const std::string& bytes) {
        std::filesystem::create_directories(device.HostPath("/Temp"));
        stream = OpenWorkStream(u"\\Temp\\1WdDoc.qel", bytes, true);
    }
    ~TextWorld() {
        delete text;
        if (stream)
            stream->Release();
    }
    QelError Init(uint32_t fcMin, uint32_t fcMac) {
        text = new DTextObject();
        return text->Init(nullptr, stream, fcMin, fcMac);
    }
    // Appends the whole string; the FCs and lengths of the chunks.
    std::vector<std::pair<uint32_t, uint32_t>> Append(const std::u16string& chars) {
        VString s;
        EXPECT_EQ(s.SetWide(chars.data(), uint32_t(chars.size()), kVStringUtf16LE), 0u);
        std::vector<std::pair<uint32_t, uint32_t>> chunks;
        for (bool complete = chars.empty(); !complete;) {
            uint32_t fc = 0, bytes = 0;
            bool mark = false;
            if (text->AppendText(&s, &fc, &bytes, &complete, &mark) != kQelOk)
                break;
            chunks.emplace_back(fc, bytes);
        }
        return chunks;
    }
    std::u16string Read(uint32_t fc, uint32_t bytes, bool wide, QelError* result = nullptr) {
        VString out;
        QelError e = text->GetText(fc, bytes, wide, &out);
        if (result)
            *result = e;
        if (e == kQelOk && out.ConvertTo(kVStringUtf16LE) != kQelOk)
            return u"<error>";
        return std::u16string(out.GetWideText(), out.GetWideText() + out.GetByteLength() / 2);
    }
    uint32_t Size() {
        uint32_t size = 0;
        EXPECT_EQ(stream->GetSize(&size), 0u);
        return size;
    }

    TestDevice device;
    DStream* stream = nullptr;
    DTextObject* text = nullptr;
};

std::string Utf16Bytes(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}

// Blocks start at the stream's end and end on a multiple of 512; an odd start moves up one byte.
TEST(DTextObjectTest, AppendBlocks) {
    struct Case {
        uint32_t streamSize;
        uint32_t blockStart, blockSize;
    } cases[] = {{1000, 1000, 536}, {1024, 1024, 512}, {1001, 1002, 534}, {1535, 1536, 512}};
    for (const Case& c : cases) {
        TextWorld w(std::string(c.streamSize, 'x'));
        ASSERT_EQ(w.Init(0, 0), 0u);
        const auto chunks = w.Append(u"ab");
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].first, c.blockStart) << c.streamSize;
        EXPECT_EQ(w.text->blockSize, c.blockSize) << c.streamSize;
        EXPECT_EQ(w.text->blockEnd % 512, 0u) << c.streamSize;
    }
    // A long text fills its block and goes on in the next one, which continues it.
    TextWorld w(std::string(1000, 'x'));
    ASSERT_EQ(w.Init(0, 0), 0u);
    const std::u16string long_(400, u'z');
    const auto chunks = w.Append(long_);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], std::make_pair(1000u, 536u));
    EXPECT_EQ(chunks[1], std::make_pair(1536u, 264u));
    EXPECT_EQ(w.Read(1000, 800, true), long_);
}

TEST(DTextObjectTest, AppendCutsAfterAMark) {
    TextWorld w(std::string(1024, 'x'));
    ASSERT_EQ(w.Init(0, 0), 0u);
    VString s;
    ASSERT_EQ(s.SetWide(u"ab\rcd\x07"
                        u"e",
                        7, kVStringUtf16LE),
              0u);
    uint32_t fc = 0, bytes = 0;
    bool complete = true, mark = false;
    ASSERT_EQ(w.text->AppendText(&s, &fc, &bytes, &complete, &mark), 0u);
    EXPECT_EQ(fc, 1024u);
    EXPECT_EQ(bytes, 6u);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(mark);
    EXPECT_TRUE(std::u16string(s.GetWideText(), s.GetWideText() + s.GetByteLength() / 2) == u"cd\x07"
                                                                                            u"e");
    ASSERT_EQ(w.text->AppendText(&s, &fc, &bytes, &complete, &mark), 0u);
    EXPECT_EQ(fc, 1030u);
    EXPECT_EQ(bytes, 6u);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(mark); // a cell mark cuts too
    ASSERT_EQ(w.text->AppendText(&s, &fc, &bytes, &complete, &mark), 0u);
    EXPECT_EQ(bytes, 2u);
    EXPECT_TRUE(complete);
    EXPECT_FALSE(mark);
    EXPECT_EQ(w.Read(1024, 14, true), u"ab\rcd\x07"
                                      u"e");
    // Narrow text is taken as UTF-16; a text of an odd byte length cannot be.
    VString narrow;
    ASSERT_EQ(narrow.SetBytes("xy", 2, kVStringCp1252), 0u);
    ASSERT_EQ(w.text->AppendText(&narrow, &fc, &bytes, &complete, &mark), 0u);
    EXPECT_EQ(w.Read(fc, bytes, true), u"xy");
}

// Reading: U+F0xx becomes U+00xx, a zero character "_", across the main text, the stream around it and
// the append block, in 8 and 16 bits.
TEST(DTextObjectTest, GetTextCleansUpAndCrossesWindows) {
    std::string bytes(6000, '.');
    const std::string wide = Utf16Bytes(std::u16string(u"A\uF06C\0B\uF020", 5));
    bytes.replace(2000, wide.size(), wide);
    bytes.replace(4094, 4, std::string("m\0n\0", 4)); // straddles the end of the main text
    bytes[100] = '\0';
    TextWorld w(bytes);
    ASSERT_EQ(w.Init(1024, 4096), 0u);
    EXPECT_EQ(w.Read(2000, 10, true), u"Al_B ");
    EXPECT_EQ(w.Read(98, 5, false), u".._..");
    EXPECT_EQ(w.Read(4094, 4, true), u"mn");
    const auto chunks = w.Append(u"typed");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].first, 6000u);
    // One request over the general window, the main text and the append block.
    std::u16string expected;
    for (int i = 0; i < 1024 - 1000; ++i)
        expected += u'.';
    EXPECT_EQ(w.Read(1000, 24, false), expected);
    EXPECT_EQ(w.Read(5990, 20, false), std::u16string(10, u'.') + u"t_y_p_e_d_");
    EXPECT_EQ(w.Read(6000, 10, true), u"typed");
    // Raw UTF-16 bytes mapped in place.
    uint8_t raw[] = {0x6C, 0xF0, 0x20, 0xF1, 0x41, 0x00};
    DTextObject::MapSymbolCharacters(raw, sizeof raw);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 6), std::vector<uint8_t>({0x6C, 0x00, 0x20, 0xF1, 0x41, 0x00}));
}

TEST(DTextObjectTest, RangesOutsideTheStreamAreRefused) {
    TextWorld w(std::string(3000, 'x'));
    EXPECT_EQ(w.Init(2000, 1000), wordErrNotWordDocument);
    TextWorld v(std::string(3000, 'x'));
    EXPECT_EQ(v.Init(1000, 3001), wordErrNotWordDocument);
    TextWorld u(std::string(3000, 'x'));
    ASSERT_EQ(u.Init(1000, 3000), 0u);
    QelError e = 0;
    u.Read(2990, 20, false, &e);
    EXPECT_EQ(e, wordErrSeekBeyondEnd);
    u.Read(0xFFFFFFF0u, 0x20, false, &e);
    EXPECT_EQ(e, wordErrSeekBeyondEnd);
    u.Read(1000, 3, true, &e);
    EXPECT_EQ(e, generalErrInvalidParameter);
    EXPECT_EQ(u.Read(2990, 10, false, &e), std::u16string(10, u'x'));
    EXPECT_EQ(e, 0u);
}

TEST(DTextObjectTest, UnappendAndTrimAtFlush) {
    TextWorld w(std::string(1000, 'x'));
    ASSERT_EQ(w.Init(0, 1000), 0u);
    const auto a = w.Append(u"a");
    const auto b = w.Append(u"b");
    ASSERT_EQ(b[0].first, a[0].first + 2);
    EXPECT_EQ(w.text->UnappendLastCharacter(a[0].first), 0u); // not the last one: nothing
    EXPECT_EQ(w.Append(u"c")[0].first, b[0].first + 2);
    EXPECT_EQ(w.text->UnappendLastCharacter(b[0].first + 2), 0u);
    EXPECT_EQ(w.Append(u"d")[0].first, b[0].first + 2); // the space of "c" is used again
    EXPECT_EQ(w.Size(), 1536u);
    ASSERT_EQ(w.text->Flush(), 0u);
    EXPECT_EQ(w.Size(), 1006u) << "the stream ends right after the last appended byte";
    EXPECT_EQ(w.Read(1000, 6, true), u"abd");
    // The next text starts where the last one ended.
    EXPECT_EQ(w.Append(u"e")[0].first, 1006u);
    EXPECT_EQ(w.Read(1000, 8, true), u"abde");
}

} // namespace

}  // namespace scribon
