// The text converter: pieces of the main text, the line writers' bytes for every kind and line end, the
// kind kept on Save and chosen on Save As, a failed save leaving the text file alone, and text files of
// every kind and line end imported into a .doc, opened by the .doc model and saved back unchanged.
#include "word/doc/text/DWordTextConverter.h"

#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "word/doc/model/tests/DocModelWorld.h"
#include "word/doc/text/TextSniff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dword_text_converter_test {

namespace {

// A controller with a main text of plain and non-text runs.
class FakeHost : public ITextConverterHost {
public:
    // Covers the positions from start up to, but not including, end.
    struct Run {
        uint32_t start, end;
        bool isText;
    };
    IPlatformModelExtender* GetPlatform() override { return &platform; }
    // The range includes the closing paragraph mark, so the texts given to this host end in \r.
    QelError GetStoryRange(uint32_t, uint32_t* startOut, uint32_t* endOut) override {
        *startOut = 0;
        *endOut = uint32_t(text.size());
        return kQelOk;
    }
    // A position outside the listed runs is answered with one text run over the whole main text,
    // so a test that leaves runs empty gets plain text throughout.
    QelError GetTextRun(uint32_t, uint32_t position, uint32_t* runStartOut, uint32_t* runEndOut,
                        uint8_t* isTextOut) override {
        for (const Run& r : runs)
            if (position >= r.start && position < r.end) {
                *runStartOut = r.start, *runEndOut = r.end, *isTextOut = r.isText;
                return kQelOk;
            }
        *runStartOut = 0, *runEndOut = uint32_t(text.size()), *isTextOut = 1;
        return kQelOk;
    }
    QelError GetText(uint32_t, uint32_t position, uint32_t count, VString* textOut) override {
        // Calls are counted from 1, so failAtCall 0 lets them all succeed. A call that fails is
        // counted here but does not get into counts.
        if (++calls == failAtCall)
            return vfileErrOutOfStorageSpace;
        counts.push_back(count);
        return textOut->SetWide(reinterpret_cast<const WCHAR*>(text.data() + position), count,
                                kVStringUtf16LE);
    }
    QelError GetDocumentId(uint32_t* idOut) override {
        *idOut = 4242;
        return kQelOk;
    }
    QelError CopyFileTo(VFile*) override { return kQelOk; }
    QelError DetectFileType(VFile* file, uint32_t* kindOut, uint32_t* lineEndOut) override {
        return DetectTextFileType(file, kindOut, lineEndOut);
    }

    TestModelExtender platform;
    std::u16string text;
    std::vector<Run> runs;
    std::vector<uint32_t> counts; // the count of every GetText call
    int calls = 0, failAtCall = 0;
};

// Takes int values so that bytes above 0x7F need no cast, and keeps zero bytes, at which a string
// built from a plain literal would end.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

class TextConverterTest : public ::testing::Test {
protected:
    // The folder has to exist before a test writes its first file. Host gives the host's path of a
    // file in it, while DocModelWorld::DevicePath gives the path the converter sees; the tests
    // need both to lead to the same file.
    TextConverterTest() { std::filesystem::create_directories(device.HostPath("/My Documents")); }
    std::string Host(const std::string& name) { return device.HostPath("/My Documents/" + name); }
    // Saves the fake host's text to name and answers the file's bytes.
    std::string Save(FakeHost& host, const std::string& name, uint32_t kind, uint32_t lineEnd,
                     QelError* e = nullptr) {
        // A new converter for each save has been told of no source file, so the kind and line end
        // passed in are the ones that count.
        DWordTextConverter converter(&host);
        VFile target;
        EXPECT_EQ(target.SetPath(DocModelWorld::DevicePath(name).c_str()), kQelOk);
        const QelError saved = converter.SaveAsText(&target, kind, lineEnd);
        // A caller that passes e judges the result itself; without it the save must succeed.
        if (e)
            *e = saved;
        else
            EXPECT_EQ(saved, kQelOk);
        std::string bytes;
        (void)ReadHostFile(Host(name), bytes);
        return bytes;
    }
    TestDevice device;
};

TEST_F(TextConverterTest, MainTextGoesOutInPiecesOf512) {
    FakeHost host;
    // 1300 characters make two full pieces and a rest: 512 + 512 + 276. The \r behind them is the
    // closing mark and gets no line end in the file.
    host.text = std::u16string(1300, u'a') + u'\r';
    const std::string bytes = Save(host, "long.txt", 8, 1);
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" + std::string(1300, 'a')); // the closing mark is the document's own
    ASSERT_EQ(host.counts.size(), 4u);
    EXPECT_EQ(host.counts[0], 1u); // the look at the closing mark
    EXPECT_EQ(std::vector<uint32_t>(host.counts.begin() + 1, host.counts.end()),
              (std::vector<uint32_t>{512, 512, 276}));
}

TEST_F(TextConverterTest, PiecesFollowRunsAndSkipObjects) {
    FakeHost host;
    // The literal is split because c and d are hex digits and would otherwise be read as part of
    // the \x01 escape.
    host.text = u"ab\x01"
                u"cd\r";
    // The middle run holds just the \x01 and is no text, so the file gets "ab" and "cd" with
    // nothing between them.
    host.runs = {{0, 2, true}, {2, 3, false}, {3, 6, true}};
    EXPECT_EQ(Save(host, "runs.txt", 8, 1), "\xEF\xBB\xBF"
                                            "abcd");
    // A surrogate pair cut by a piece's end is written whole.
    FakeHost astral;
    // The 511 letters put the high surrogate at index 511, the last place of the first
    // 512-character piece, and the low one at index 512. Converted separately, the halves could
    // not yield the four bytes F0 9F 98 80.
    astral.text = std::u16string(511, u'a') + u"\U0001F600b\r";
    EXPECT_EQ(Save(astral, "astral.txt", 8, 1), "\xEF\xBB\xBF" + std::string(511, 'a') +
                                                    "\xF0\x9F\x98\x80"
                                                    "b");
}

TEST_F(TextConverterTest, LineWritersForEveryKindAndLineEnd) {
    // The lone surrogate comes out as U+FFFD: EF BF BD in UTF-8, FD FF in UTF-16LE, FF FD in
    // UTF-16BE. The pair for U+1F600 is D83D DE00 and must stay whole. The \r at the end is the
    // closing mark, so no expected file ends in a line end.
    const std::u16string mixed = u"a\u00E9\r\U0001F600\xD800z\r"; // a lone surrogate before z
    struct Case {
        std::u16string text;
        uint32_t kind, lineEnd;
        std::string bytes;
    } cases[] = {
        {mixed, 8, 1,
         Bytes({0xEF, 0xBB, 0xBF, 0x61, 0xC3, 0xA9, 0x0A, 0xF0, 0x9F, 0x98, 0x80, 0xEF, 0xBF, 0xBD, 0x7A})},
        {mixed, 8, 2,
         Bytes({0xEF, 0xBB, 0xBF, 0x61, 0xC3, 0xA9, 0x0D, 0xF0, 0x9F, 0x98, 0x80, 0xEF, 0xBF, 0xBD, 0x7A})},
        {mixed, 9, 3,
         Bytes(
             {0xFF, 0xFE, 0x61, 0, 0xE9, 0, 0x0D, 0, 0x0A, 0, 0x3D, 0xD8, 0x00, 0xDE, 0xFD, 0xFF, 0x7A, 0})},
        {mixed, 10, 1,
         Bytes({0xFE, 0xFF, 0, 0x61, 0, 0xE9, 0, 0x0A, 0xD8, 0x3D, 0xDE, 0x00, 0xFF, 0xFD, 0, 0x7A})},
        {mixed, 10, 2,
         Bytes({0xFE, 0xFF, 0, 0x61, 0, 0xE9, 0, 0x0D, 0xD8, 0x3D, 0xDE, 0x00, 0xFF, 0xFD, 0, 0x7A})},
        {u"a\u00E9\u20AC\rz\r", 7, 3, Bytes({0x61, 0xE9, 0x80, 0x0D, 0x0A, 0x7A})},
        {u"a\u00E9\u20AC\rz\r", 7, 1, Bytes({0x61, 0xE9, 0x80, 0x0A, 0x7A})},
        // Line breaks and page breaks are characters of the text.
        {u"a\x0B"
         u"b\x0C"
         u"c\r",
         7, 2, Bytes({0x61, 0x0B, 0x62, 0x0C, 0x63})},
        // Kind 0 and line end 0: the platform's defaults, UTF-8 with CR LF.
        {u"x\ry\r", 0, 0, Bytes({0xEF, 0xBB, 0xBF, 0x78, 0x0D, 0x0A, 0x79})},
        {u"\r", 9, 1, Bytes({0xFF, 0xFE})},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        FakeHost host;
        host.text = c.text;
        // Each case writes to a file name of its own, so no case meets the output of an earlier
        // one.
        EXPECT_EQ(Save(host, "case" + std::to_string(n++) + ".txt", c.kind, c.lineEnd), c.bytes);
    }
}

// One converter serves the whole test, because a save to the source file and a save to another
// file differ only by what the converter knows of its source.
TEST_F(TextConverterTest, SaveKeepsTheSourcesKindAndSaveAsTakesTheChosenOne) {
    const std::string source = Bytes({0xFF, 0xFE, 'x', 0, 0x0D, 0, 0x0A, 0, 'y', 0});
    ASSERT_TRUE(WriteHostFile(Host("notes.txt"), source));
    FakeHost host;
    host.text = u"ab\rc\r";
    DWordTextConverter converter(&host);
    VFile sourceFile, work, target;
    ASSERT_EQ(sourceFile.SetPath(DocModelWorld::DevicePath("notes.txt").c_str()), kQelOk);
    // The id 77 differs from the host's 4242, so the name checked next shows that the argument was
    // used and not the host's document id.
    ASSERT_EQ(converter.OpenTextWorkFile(&sourceFile, 77, &work), kQelOk);
    EXPECT_STREQ(converter.workFileName, "77Txt.qel");

    // Save: the file is found to be UTF-16LE with CR LF, whatever the caller asks.
    ASSERT_EQ(converter.SaveAsText(&sourceFile, 8, 1), kQelOk);
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(Host("notes.txt"), bytes));
    EXPECT_EQ(bytes, Bytes({0xFF, 0xFE, 'a', 0, 'b', 0, 0x0D, 0, 0x0A, 0, 'c', 0}));

    // Save As another file: the chosen kind and line end hold.
    ASSERT_EQ(target.SetPath(DocModelWorld::DevicePath("copy.txt").c_str()), kQelOk);
    // The same arguments as in the first save now take effect: a UTF-8 mark, and a bare LF between
    // "ab" and "c".
    ASSERT_EQ(converter.SaveAsText(&target, 8, 1), kQelOk);
    ASSERT_TRUE(ReadHostFile(Host("copy.txt"), bytes));
    EXPECT_EQ(bytes, "\xEF\xBB\xBF"
                     "ab\nc");
}

TEST_F(TextConverterTest, AFailedSaveLeavesTheTextFileAsItWas) {
    const std::string original = "first line\r\nsecond line\r\n";
    // Call 1 is the look at the closing mark, and calls 2 and 3 fetch the first two pieces of 512.
    // A failure at call 3 thus comes when one full piece has already been fetched.
    for (int failAt : {1, 2, 3}) {
        SCOPED_TRACE(failAt);
        ASSERT_TRUE(WriteHostFile(Host("keep.txt"), original));
        FakeHost host;
        host.text = std::u16string(1100, u'q') + u'\r';
        host.failAtCall = failAt;
        QelError e = kQelOk;
        EXPECT_EQ(Save(host, "keep.txt", 8, 3, &e), original);
        EXPECT_EQ(e, vfileErrOutOfStorageSpace);
        // The one file allowed is keep.txt itself. The folder is shared by the three rounds, so a
        // leftover of an earlier round would be counted too.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Host("")))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 1u) << "no half-written file is left beside it";
    }
}

// Text files of every kind and line end, imported and opened by the .doc model, saved back byte for byte.
TEST_F(TextConverterTest, ImportedTextSavesBackUnchanged) {
    // The accented letters and the fraction sign exist in code page 1252, so kind 7 can hold them
    // as well. The empty line puts two line ends in a row, which must not merge into one.
    const std::u16string lines[] = {u"Zeile eins", u"gr\u00F6\u00DFer \u00BD", u"", u"end"};
    // Indexed by line-end kind, from 1 for LF to 3 for CR LF; entry 0 only fills the place of
    // kLineEndNone.
    const char* const ends[] = {"", "\n", "\r", "\r\n"};
    for (uint32_t kind : {7u, 8u, 9u, 10u}) {
        for (uint32_t lineEnd : {1u, 2u, 3u}) {
            for (bool trailing : {false, true}) {
                SCOPED_TRACE(std::to_string(kind) + "/" + std::to_string(lineEnd) +
                             (trailing ? " trailing" : ""));
                // A new world for each of the 24 combinations keeps their files apart.
                DocModelWorld world;
                std::u16string text;
                for (size_t i = 0; i < 4; ++i) {
                    text += lines[i];
                    // The last line gets a line end only in the trailing rounds, so both ways of
                    // ending a file are covered.
                    if (i < 3 || trailing)
                        for (const char* p = ends[lineEnd]; *p; ++p)
                            text += char16_t(*p);
                }
                std::string bytes;
                if (kind == 7 || kind == 8) {
                    VString v;
                    ASSERT_EQ(v.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()),
                                        kVStringUtf16LE),
                              kQelOk);
                    ASSERT_EQ(v.ConvertTo(kind == 7 ? kVStringCp1252 : kVStringUtf8), kQelOk);
                    // The length is passed along, so the copy does not depend on a terminating
                    // zero.
                    bytes.assign(v.GetNarrowText(), v.GetByteLength());
                    if (kind == 8)
                        bytes = "\xEF\xBB\xBF" + bytes;
                } else {
                    bytes = kind == 9 ? "\xFF\xFE" : "\xFE\xFF";
                    for (char16_t u : text) {
                        const char lo = char(u & 0xFF), hi = char(u >> 8);
                        // The braces build a string of exactly two bytes, so the zero high byte of
                        // a Latin letter is kept.
                        bytes += kind == 9 ? std::string{lo, hi} : std::string{hi, lo};
                    }
                }
                ASSERT_TRUE(WriteHostFile(world.HostPath("in.txt"), bytes));

                VFile source;
                ASSERT_EQ(source.SetPath(DocModelWorld::DevicePath("in.txt").c_str()), kQelOk);
                // The line end has to start at 0, because the detection sets it only when it finds
                // one.
                uint32_t foundKind = 0, foundLineEnd = 0;
                ASSERT_EQ(DetectTextFileType(&source, &foundKind, &foundLineEnd), kQelOk);
                EXPECT_EQ(foundKind, kind);
                EXPECT_EQ(foundLineEnd, lineEnd);

                // The host borrows the model and the converter borrows the host, so they are
                // declared in this order and destroyed in reverse.
                std::unique_ptr<DWordModel> model = std::make_unique<DWordModel>();
                ModelTextConverterHost host(model.get(), &world.extender);
                DWordTextConverter converter(&host);
                VFile* work = nullptr;
                const QelError imported = converter.ImportText(&source, foundKind, foundLineEnd, &work);
                // Ownership is taken before the result is checked, because ImportText hands over
                // the file even when it fails and the assertion would leave the test.
                std::unique_ptr<VFile> workOwner(work);
                ASSERT_EQ(imported, kQelOk);
                const std::string name = converter.workFileName;
                // "Txt.qel" has seven characters, so a longer name has something in front of it.
                EXPECT_GT(name.size(), 7u);
                EXPECT_EQ(name.substr(name.size() - 7), "Txt.qel");
                EXPECT_TRUE(std::filesystem::exists(world.device.HostPath("/Temp/" + name)));

                uint32_t flags = 0;
                ASSERT_EQ(model->LoadDocument(work, &world.extender, 0, 0, nullptr, &flags, 0), kQelOk);
                std::u16string modelText;
                ASSERT_EQ(DocModelStoryText(*model, 0, &modelText), kQelOk);
                std::u16string want;
                // A line end after the last line opens one more, empty paragraph: the text then
                // ends in "end\r\r" with the closing mark, otherwise in "end\r".
                for (size_t i = 0; i < 4; ++i)
                    want += lines[i] + (i < 3 || trailing ? u"\r" : u"");
                EXPECT_TRUE(modelText == want + u"\r") << "the model reads the lines as paragraphs";

                // For another target 0 and 0 would mean UTF-8 with CR LF. Here the target is the
                // imported file, so its own kind and line end must be found again for the bytes to
                // match in the other combinations.
                ASSERT_EQ(converter.SaveAsText(&source, 0, 0), kQelOk);
                std::string saved;
                ASSERT_TRUE(ReadHostFile(world.HostPath("in.txt"), saved));
                EXPECT_EQ(saved, bytes);
                // The model is closed only after the save, which reads the main text from it
                // through the host.
                EXPECT_EQ(model->CloseDocument(), kQelOk);
            }
        }
    }
}

} // namespace

}  // namespace dword_text_converter_test

}  // namespace scribon
