// The blank package of a new document: its entries, its bytes, and what peers made of it once
// (tests/data/blank_docx_peers.txt, written by tools/make_blank_expected.py from the package this test
// leaves in the scratch folder).
#include "foundation/io/VFile.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "wince/Paths.h"
#include "wince/testing/TestSupport.h"
#include "word/docx/CreateBlankDocx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <zlib.h>

namespace scribon {

namespace {

// One package entry as a reader meets it: sizes, method and CRC come from the zip directory,
// content from inflating the data, so the test can hold one against the other.
struct BlankEntrySeen {
    std::string name;
    uint32_t size;
    uint32_t compressedSize;
    uint32_t method;
    uint32_t crc;
    std::string content;
};

// Walks the package in directory order, which the test relies on when it compares by index. A
// package that does not open gives an empty vector, and a failing entry header ends the walk
// early; both show up as a wrong entry count.
std::vector<BlankEntrySeen> ReadBlankPackage(const std::string& host)
{
    std::vector<BlankEntrySeen> out;
    VFile file;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    (void)file.SetPath(WinceDevicePath(host).c_str());
    unzFile u = ZipOpenVFileReader(&file, &context, &funcs);
    if (!u) return out;
    for (int err = unzGoToFirstFile(u); err == UNZ_OK; err = unzGoToNextFile(u)) {
        // minizip ends the name with a zero only when it is shorter than the buffer; the longest
        // name expected here has 19 characters.
        char name[300];
        unz_file_info info;
        if (unzGetCurrentFileInfo(u, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        BlankEntrySeen e{name, uint32_t(info.uncompressed_size), uint32_t(info.compressed_size),
                         uint32_t(info.compression_method), uint32_t(info.crc), {}};
        // An entry that cannot be opened is still listed, with empty content, so the count holds
        // and the content checks fail instead.
        if (unzOpenCurrentFile(u) == UNZ_OK) {
            char buf[4096];
            // Zero is the end of the entry and a negative value an error; both stop the loop, so a
            // read error leaves the content short.
            int n;
            while ((n = unzReadCurrentFile(u, buf, sizeof buf)) > 0) e.content.append(buf, size_t(n));
            // minizip compares the CRC at closing, once the entry was read to its end. The marker
            // replaces the content so that it cannot equal the expected text.
            if (unzCloseCurrentFile(u) != UNZ_OK) e.content = "<crc error>";
        }
        out.push_back(e);
    }
    (void)unzClose(u);
    return out;
}

// Error output is merged in and a nonzero exit code is appended, so a tool's failure is visible in
// the text the test compares or prints.
std::string RunTool(const std::string& command)
{
    std::string out;
    const int code = RunHostCommand(command + " 2>&1", &out);
    if (code != 0)
        out += "\n<exit " + std::to_string(code) + ">";
    return out;
}

TEST(CreateBlankDocxTest, EntriesInOrderWithTheirTexts)
{
    TestDevice device;
    VFile target;
    ASSERT_EQ(target.SetPath(u"\\My Documents\\New.docx"), kQelOk);
    BlankDocxWriter writer{};
    ASSERT_EQ(CreateBlankDocx(&writer, &target), kQelOk);
    const std::string host = device.HostPath("/My Documents/New.docx");
    const std::vector<BlankEntrySeen> entries = ReadBlankPackage(host);
    struct {
        const char* name;
        uint32_t size;
    } expected[] = {{"[Content_Types].xml", 438}, {"_rels/.rels", 301}, {"word/document.xml", 973}};
    // Fatal, because the loop below indexes three entries.
    ASSERT_EQ(entries.size(), 3u);
    std::string peersLine;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].size, expected[i].size);
        // Method 8 is deflate in the zip format.
        EXPECT_EQ(entries[i].method, 8u);
        EXPECT_EQ(entries[i].content.size(), expected[i].size);
        std::string text;
        // The pieces end with a null pointer; joined, they are the entry's whole text.
        for (const char* const* p = BlankDocxEntries()[i].pieces; *p; ++p) text += *p;
        EXPECT_EQ(entries[i].content, text);
        char crc[16];
        snprintf(crc, sizeof crc, "%08x", entries[i].crc);
        peersLine += std::string(entries[i].name) + "\t" + std::to_string(entries[i].size) + "\t" + crc + "\n";
    }
    // The document's one empty paragraph sits between the head and the section.
    EXPECT_NE(entries[2].content.find("<w:body><w:p></w:p><w:sectPr>"), std::string::npos);

    // Left for the peer script.
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(host, bytes));
    ASSERT_TRUE(WriteHostFile(ScratchDir() + "/blank.docx", bytes));

    // The peers' verdict was recorded for exactly these entries.
    std::string peers;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/docx/tests/data/blank_docx_peers.txt", peers));
    // Only the head of the recorded file is compared, one line of name, size and CRC for each
    // entry. A changed byte in a blank part alters its CRC and fails here until the peers' results
    // are recorded again.
    EXPECT_EQ(peers.substr(0, peersLine.size()), peersLine);
    EXPECT_NE(peers.find("python-docx: paragraphs 1, text ''"), std::string::npos) << peers;
    // At 1440 twips to the inch this is 8.5 by 11 inches.
    EXPECT_NE(peers.find("python-docx: section 12240 x 15840 twips"), std::string::npos) << peers;
    EXPECT_NE(peers.find("libreoffice: pages 1"), std::string::npos) << peers;

    // The host tools are optional: where one is absent its check is skipped.
    if (HostCanRun("/usr/bin/unzip")) {
        const std::string t = RunTool("/usr/bin/unzip -t '" + host + "'");
        EXPECT_NE(t.find("No errors detected"), std::string::npos) << t;
    }
    if (HostCanRun("/usr/bin/python3")) {
        const std::string z = RunTool("/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                      "print(z.testzip(), [i.filename for i in z.infolist()])' '" + host + "'");
        // testzip gives None when every entry's CRC holds; the exact comparison also pins the
        // names and their order.
        EXPECT_EQ(z, "None ['[Content_Types].xml', '_rels/.rels', 'word/document.xml']\n");
    }
}

TEST(CreateBlankDocxTest, FailuresAreCodes)
{
    TestDevice device;
    BlankDocxWriter writer{};
    VFile nowhere;
    // Setting a path does not look for the folder, so the failure comes from CreateBlankDocx
    // itself.
    ASSERT_EQ(nowhere.SetPath(u"\\No Such Folder\\New.docx"), kQelOk);
    const QelError e = CreateBlankDocx(&writer, &nowhere);
    EXPECT_NE(e, kQelOk);
    EXPECT_EQ(e >> 16, 0x0737u) << std::hex << e; // a suite code, never a bare zip number
    EXPECT_EQ(CreateBlankDocx(nullptr, &nowhere), generalErrNULLPointer);
    EXPECT_EQ(CreateBlankDocx(&writer, nullptr), generalErrNULLPointer);
}

} // namespace

}  // namespace scribon
