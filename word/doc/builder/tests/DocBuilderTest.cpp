// The new document writer: the text and paragraph pages it writes for sources of every kind, the bytes
// of a few documents against committed files (which antiword, catdoc and LibreOffice read back into
// committed texts), the .doc model opening what it writes, and a failed write leaving the target alone.
#include "word/doc/builder/DocBuilder.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "foundation/ole/Ole.h"
#include "foundation/text/VString.h"
#include "word/doc/model/tests/DocModelWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace scribon {

namespace {

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// n lines separated by n - 1 line feeds.
std::string Lines(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (i ? "\n" : "") + std::string("line ") + std::to_string(i + 1);
    return out;
}

// The document text expected for Lines(n). Every line ends in a paragraph mark, the last one too,
// so Lines(3) with its two line feeds corresponds to three marks here.
std::u16string LinesText(int n) {
    std::u16string out;
    for (int i = 0; i < n; ++i) {
        for (char c : "line " + std::to_string(i + 1))
            out += char16_t(c);
        out += u'\r';
    }
    return out;
}

// Puts the byte order mark first and then each code unit in the chosen order: 'Z' (0x005A) becomes
// 5A 00 in little endian and 00 5A in big endian. A character above U+FFFF is already two units in
// the input, so it needs no special case.
std::string Utf16(const std::u16string& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        out += char(bigEndian ? u >> 8 : u & 0xFF);
        out += char(bigEndian ? u & 0xFF : u >> 8);
    }
    return out;
}

// One row of the table that the tests loop over. The name also forms the .src and .doc file names
// and is the key into the peers' table, so it has to be unique.
struct Source {
    const char* name; // also the golden file's name
    // False passes a null source to the writer, which asks for an empty document; bytes and
    // encoding then have no part in the result.
    bool present;
    std::string bytes;
    // 8, 9 and 10 are the encodings declared in DocBuilder.h. The 7 and 0 used in the table are
    // neither, so they select 8-bit text read in the narrow encoding.
    uint32_t encoding;
    uint32_t narrow;
    std::u16string text; // the document's text, final paragraph mark included
    bool golden;         // compared byte for byte with a committed file
};

// Each row aims at one rule of the conversion. 25, 26 and 50 lines give one full property page, a
// page plus one paragraph, and two full pages. CR LF is one paragraph end, while a lone CR, a lone
// LF and LF CR count one for each character. Of the control characters, 07, 01, 13, 15, 08 and NUL
// become spaces, but tab, 0B and 0C stay.
std::vector<Source> Sources() {
    // The UTF-8 rows begin with this mark and their expected texts do not contain it, so they also
    // check that it is dropped instead of becoming a character.
    const std::string utf8Bom = "\xEF\xBB\xBF";
    // In shift_jis_across_chunks the 10239 letters put the lead byte 93 at the last position of
    // the first 10240-byte chunk and its trail byte FA at the start of the next. In the malformed
    // rows a cut sequence such as E2 82 gives one U+FFFD, whereas C0 AF gives two. String literals
    // are split after some hex escapes because a following b or c would otherwise be read as
    // another hex digit.
    std::vector<Source> s = {
        {"empty", false, "", 0, kVStringCp1252, u"\r", true},
        {"lines3", true, Lines(3), 7, kVStringCp1252, LinesText(3), true},
        {"lines25", true, Lines(25), 7, kVStringCp1252, LinesText(25), true},
        {"lines26", true, Lines(26), 7, kVStringCp1252, LinesText(26), true},
        {"lines50", true, Lines(50), 7, kVStringCp1252, LinesText(50), true},
        {"line_ends", true, "a\r\nb\nc", 7, kVStringCp1252, u"a\rb\rc\r", false},
        {"cr_lf_pairs", true, "a\r\r\nb\n\r", 7, kVStringCp1252, u"a\r\rb\r\r\r", false},
        {"cp1252", true, "caf\xE9 \x80 \x93q\x94\r\n", 7, kVStringCp1252,
         u"caf\u00E9 \u20AC \u201Cq\u201D\r\r", true},
        {"controls", true,
         std::string("a\x07"
                     "b\x0B"
                     "c\x0C"
                     "d\x01\x13\x15\x08\te\0f",
                     15),
         7, kVStringCp1252,
         u"a b\x0B"
         u"c\x0C"
         u"d    \te f\r",
         false},
        {"shift_jis", true,
         "\x93\xFA\x96\x7B\x8C\xEA\r\n"
         "abc",
         7, kVStringShiftJis, u"\u65E5\u672C\u8A9E\rabc\r", true},
        {"shift_jis_across_chunks", true, std::string(10239, 'k') + "\x93\xFA", 7, kVStringShiftJis,
         std::u16string(10239, u'k') + u"\u65E5\r", false},
        {"utf8", true, utf8Bom + "na\xC3\xAFve \xE2\x82\xAC\r\nend", 8, kVStringCp1252,
         u"na\u00EFve \u20AC\rend\r", true},
        // antiword and catdoc cannot show characters above U+FFFF: these are not among the golden files.
        {"utf8_astral", true, utf8Bom + "\xF0\x9F\x98\x80!", 8, kVStringCp1252, u"\U0001F600!\r", false},
        {"utf8_across_chunks", true, utf8Bom + std::string(10239, 'u') + "\xE2\x82\xAC" + "z", 8,
         kVStringCp1252, std::u16string(10239, u'u') + u"\u20ACz\r", false},
        {"utf8_malformed", true,
         utf8Bom + "a\x85"
                   "b\xE2\x82"
                   "c\xC0\xAF",
         8, kVStringCp1252, u"a\uFFFDb\uFFFDc\uFFFD\uFFFD\r", false},
        {"utf8_cut_at_end", true, utf8Bom + "a\xE2\x82", 8, kVStringCp1252, u"a\uFFFD\r", false},
        {"utf16le", true, Utf16(u"Zw\u00F6lf\r\nBoxk\u00E4mpfer", false), 9, kVStringCp1252,
         u"Zw\u00F6lf\rBoxk\u00E4mpfer\r", true},
        {"utf16_astral", true, Utf16(u"x\U0001F600", false), 9, kVStringCp1252, u"x\U0001F600\r", false},
        {"utf16be", true, Utf16(u"\u0391\u03B2\n\u03B3", true), 10, kVStringCp1252, u"\u0391\u03B2\r\u03B3\r",
         true},
        {"utf16_lone_surrogate", true,
         Utf16(u"a", false) + std::string("\x00\xD8"
                                          "b\x00",
                                          4),
         9, kVStringCp1252, u"a\uFFFDb\r", false},
    };
    return s;
}

// Reads a whole stream out of the compound file at devicePath. A failure to open gives an empty
// string, so the callers check the size before they use the bytes.
std::string StreamBytes(const std::u16string& devicePath, const char* name) {
    VFile file;
    std::string out;
    if (file.SetPath(devicePath.c_str()))
        return out;
    OleStorageState* storage = nullptr;
    if (OleStorageOpen(&file, 0, &storage))
        return out;
    OleStreamState* stream = nullptr;
    if (OleStorageOpenStream(storage, 0, name, &stream) == kQelOk) {
        char chunk[4096];
        for (;;) {
            uint32_t got = 0;
            const QelError e = OleStreamRead(stream, sizeof chunk, chunk, &got);
            // The bytes are appended before the result is examined, so a short last read that also
            // reports an error still contributes what it delivered.
            out.append(chunk, got);
            if (e != kQelOk || got == 0)
                break;
        }
        (void)OleStreamClose(stream);
    }
    (void)OleStorageClose(storage);
    return out;
}

// Reads a little-endian value, or gives 0xFFFFFFFF when the four bytes do not fit. A truncated
// stream then shows up as a failed comparison and not as a read past the string.
uint32_t U32(const std::string& s, size_t at) {
    return at + 4 <= s.size() ? ReadU32LE(reinterpret_cast<const uint8_t*>(s.data() + at)) : 0xFFFFFFFF;
}

// The test framework constructs a new fixture for every test, so each one has its own world
// member.
class DocBuilderTest : public ::testing::Test {
protected:
    // Writes the source onto the device and builds name.doc from it.
    QelError Build(const Source& s, std::u16string* docPath) {
        // The same file has two names: the host path used to create it here, and the device path
        // through which VFile opens it below.
        const std::string sourceHost = world.HostPath(std::string(s.name) + ".src");
        if (!WriteHostFile(sourceHost, s.bytes))
            return generalErrUnknownError;
        VFile source, target;
        *docPath = DocModelWorld::DevicePath(std::string(s.name) + ".doc");
        // The target only gets a path and is not opened, since the writer works from the path. The
        // source, by contrast, must already be open for reading when it is handed over.
        QelError e = target.SetPath(docPath->c_str());
        if (e == kQelOk && s.present)
            e = source.SetPath(DocModelWorld::DevicePath(std::string(s.name) + ".src").c_str());
        if (e == kQelOk && s.present)
            e = source.Open(kVFileReadOnly);
        // Declared after the two files, so it is destroyed before them, and its destructor has
        // deleted the temporary streams by the time the caller looks at the result.
        DocBuilder builder;
        if (e == kQelOk)
            e = builder.WriteDocFile(&target, s.present ? &source : nullptr, s.encoding, s.narrow);
        return e;
    }
    DocModelWorld world;
};

TEST_F(DocBuilderTest, TextAndParagraphPagesOfEverySource) {
    for (const Source& s : Sources()) {
        SCOPED_TRACE(s.name);
        std::u16string path;
        ASSERT_EQ(Build(s, &path), kQelOk);
        const std::string word = StreamBytes(path, "WordDocument"), table = StreamBytes(path, "1Table");
        // The size checks are assertions because the header fields read below, up to byte 265,
        // must lie inside the stream.
        ASSERT_GE(word.size(), 4096u);
        ASSERT_GE(table.size(), 4096u);
        const uint32_t ccp = U32(word, 76), fcMac = U32(word, 28);
        // The count is in UTF-16 units, not characters: the utf8_astral text, one emoji, "!" and
        // the mark, counts as 4.
        EXPECT_EQ(ccp, s.text.size());
        // Text starts at byte 2048 with two bytes per unit, so the empty document with its single
        // mark ends at 2050.
        EXPECT_EQ(fcMac, 2048 + 2 * ccp);
        std::u16string text;
        // Also bounded by the stream's size, because a wrong count above is only an expectation
        // and the test goes on.
        for (uint32_t i = 0; i < ccp && 2048 + 2 * i + 1 < word.size(); ++i)
            text += char16_t(uint8_t(word[2048 + 2 * i]) | uint8_t(word[2049 + 2 * i]) << 8);
        EXPECT_TRUE(text == s.text) << "text differs";

        // The paragraph boundaries: fcMin, then the FC after every paragraph mark.
        std::vector<uint32_t> expected = {0x600};
        // For the lines3 text the marks stand at indices 6, 13 and 20, which gives the boundaries
        // 2062, 2076 and 2090. Together with the first entry there is one more boundary than there
        // are paragraphs.
        for (size_t i = 0; i < s.text.size(); ++i)
            if (s.text[i] == u'\r')
                expected.push_back(uint32_t(2048 + 2 * (i + 1)));
        // The offset and length pairs in the header start at byte 154 and take 8 bytes each, so
        // pair 13 is at 258 and 262. It locates, within the table stream, the index of the
        // paragraph property pages.
        const uint32_t binFc = U32(word, 154 + 8 * 13), binLcb = U32(word, 158 + 8 * 13);
        // An index of n pages holds n + 1 file positions followed by n page numbers, all of 4
        // bytes, so its length is 8n + 4: 12 for one page and 20 for two.
        ASSERT_EQ((binLcb - 4) % 8, 0u);
        const uint32_t pages = (binLcb - 4) / 8;
        const uint32_t paragraphs = uint32_t(expected.size() - 1);
        EXPECT_EQ(pages, (paragraphs + 24) / 25); // no empty page after a multiple of 25 paragraphs
        std::vector<uint32_t> found;
        for (uint32_t j = 0; j < pages; ++j) {
            // The page numbers come after all n + 1 positions. A page number counts units of 512
            // bytes from the start of the WordDocument stream.
            const uint32_t pn = U32(table, binFc + 4 * (pages + 1) + 4 * j);
            ASSERT_LE(size_t(pn) * 512 + 512, word.size());
            const std::string page = word.substr(size_t(pn) * 512, 512);
            // The last byte of a page holds its number of runs, here one run per paragraph.
            const uint32_t runs = uint8_t(page[511]);
            ASSERT_GE(runs, 1u);
            ASSERT_LE(runs, 25u);
            // The index must repeat the first position of the page it points to, since a reader
            // picks the page by the index alone.
            EXPECT_EQ(U32(table, binFc + 4 * j), U32(page, 0)) << "page " << j;
            // A page with r runs has r + 1 positions, and its first is the last one of the page
            // before. Later pages therefore start at 1: 26 paragraphs give 26 positions from page
            // 0 and one from page 1, 27 in all.
            for (uint32_t k = j ? 1 : 0; k <= runs; ++k)
                found.push_back(U32(page, 4 * k));
        }
        EXPECT_EQ(found, expected);
    }
}

TEST_F(DocBuilderTest, TheModelOpensWhatItWrites) {
    for (const Source& s : Sources()) {
        SCOPED_TRACE(s.name);
        std::u16string path;
        ASSERT_EQ(Build(s, &path), kQelOk);
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, std::string(s.name) + ".doc"), kQelOk);
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, 0, &text), kQelOk);
        std::u16string want = s.text;
        if (text.size() + 1 == want.size())
            want.pop_back(); // the range may leave out the final mark
        EXPECT_TRUE(text == want) << "model text differs";
        EXPECT_EQ(model->CloseDocument(), kQelOk);
    }
}

// Golden documents: the bytes are fixed, and the peers' reading of them is committed beside them.
TEST_F(DocBuilderTest, DocumentsEqualTheirCommittedBytes) {
    const std::string folder = SourceDir() + "/word/doc/builder/tests/data/";
    // When this variable is set, each golden file is rewritten before it is read back, so the
    // comparison below then matches by construction. Only a run without it checks the writer
    // against the committed bytes.
    const bool update = getenv("TESSARY_UPDATE_GOLDEN") != nullptr;
    for (const Source& s : Sources()) {
        if (!s.golden)
            continue;
        SCOPED_TRACE(s.name);
        std::u16string path;
        ASSERT_EQ(Build(s, &path), kQelOk);
        std::string built, golden;
        // The whole file is compared, so a change in how the container lays out its streams fails
        // here just as a change in the document's own structures does.
        ASSERT_TRUE(ReadHostFile(world.HostPath(std::string(s.name) + ".doc"), built));
        if (update)
            ASSERT_TRUE(WriteHostFile(folder + s.name + ".doc", built));
        ASSERT_TRUE(ReadHostFile(folder + s.name + ".doc", golden)) << "missing golden file";
        EXPECT_TRUE(built == golden) << "bytes differ from the golden file";
    }
}

// The peers' text of each golden document (make_peer_texts.py): the model reads the same text.
TEST_F(DocBuilderTest, PeersReadTheSameTextAsTheModel) {
    // The model is not opened in this test. The link is the expected text of each source, which is
    // compared with the peers here and with the model in TheModelOpensWhatItWrites.
    const std::string folder = SourceDir() + "/word/doc/builder/tests/data/";
    std::string table;
    ASSERT_TRUE(ReadHostFile(folder + "peer_texts.tsv", table));
    std::map<std::string, std::vector<std::string>>
        peers; // name -> texts of the peers (UTF-8, lines joined by \n)
    size_t at = 0;
    while (at < table.size()) {
        // A last line without a line feed is still taken: end is npos then, the rest of the table
        // becomes the line and the loop stops.
        const size_t end = table.find('\n', at);
        const std::string line = table.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? table.size() : end + 1;
        const std::vector<std::string> fields = SplitTabs(line);
        // A row is the source's name, a second field that is not looked at, and the text. Rows
        // with another number of fields are passed over.
        if (fields.size() == 3)
            peers[fields[0]].push_back(fields[2]);
    }
    int checked = 0;
    for (const Source& s : Sources()) {
        if (!s.golden)
            continue;
        SCOPED_TRACE(s.name);
        // Indexing a missing name creates an empty list, so a golden source without committed peer
        // texts fails here with size 0.
        ASSERT_EQ(peers[s.name].size(), 3u) << "antiword, catdoc and LibreOffice each read it";
        // The expected text in the peers' form: paragraphs joined by "\n", escaped as the script does.
        VString wide;
        // Leaves out the final paragraph mark, so the empty document gives an empty body.
        std::u16string body = s.text.substr(0, s.text.size() - 1);
        ASSERT_EQ(
            wide.SetWide(reinterpret_cast<const WCHAR*>(body.data()), uint32_t(body.size()), kVStringUtf16LE),
            kQelOk);
        ASSERT_EQ(wide.ConvertTo(kVStringUtf8), kQelOk);
        std::string want(wide.GetNarrowText(), wide.GetByteLength());
        for (char& c : want)
            if (c == '\r')
                c = '\n';
        while (!want.empty() && want.back() == '\n')
            want.pop_back(); // the peers drop trailing blank lines
        std::string escaped;
        // Only line feeds are escaped, which keeps each text on one row. No golden source contains
        // a tab or a backslash; one that did would need the same treatment here as in the script.
        for (char c : want)
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        for (const std::string& peer : peers[s.name])
            EXPECT_EQ(peer, escaped);
        ++checked;
    }
    // Keeps the test from passing without a single comparison, for instance if no source were
    // marked golden.
    EXPECT_GT(checked, 0);
}

TEST_F(DocBuilderTest, AnExistingTargetIsReplacedOnlyWhenComplete) {
    const std::string host = world.HostPath("kept.doc");
    ASSERT_TRUE(WriteHostFile(host, "the user's document"));
    VFile target, unreadable;
    ASSERT_EQ(target.SetPath(DocModelWorld::DevicePath("kept.doc").c_str()), kQelOk);
    // The path names a file that does not exist, so reading the source must fail after the writer
    // has been given a valid target.
    ASSERT_EQ(unreadable.SetPath(DocModelWorld::DevicePath("gone.txt").c_str()), kQelOk); // never opened
    {
        // The inner scope ends the builder's life before the directory is counted, since its
        // destructor is what removes the temporary streams.
        DocBuilder builder;
        EXPECT_NE(builder.WriteDocFile(&target, &unreadable, 7, kVStringCp1252), kQelOk);
    }
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(host, bytes));
    EXPECT_EQ(bytes, "the user's document");
    size_t files = 0;
    // The one file expected is kept.doc itself; a leftover temporary would raise the count to two.
    for (const auto& entry : std::filesystem::directory_iterator(world.HostPath("")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "nothing is left beside the target";
    {
        // The same target object is used again after the failure, this time with no source, and
        // the write has to succeed over the existing file.
        DocBuilder builder;
        EXPECT_EQ(builder.WriteDocFile(&target, nullptr, 0, kVStringCp1252), kQelOk);
    }
    ASSERT_TRUE(ReadHostFile(host, bytes));
    // D0 CF 11 E0 opens every OLE compound file, so the old text has really been replaced by a
    // document.
    EXPECT_EQ(bytes.substr(0, 4), "\xD0\xCF\x11\xE0");
}

} // namespace

}  // namespace scribon
