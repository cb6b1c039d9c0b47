// The story text of the real Word files of the shared corpus, read through the test world, the piece
// table and the story text: the main text against antiword and catdoc (LibreOffice's export decides where
// they disagree), every story, the font table and the bookmark names against an independent olefile
// reader, older Word versions and encrypted files refused, and every hostile .doc answered with a code.
#include "foundation/ole/tests/OleTestSupport.h"
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "wince/testing/TestAllowList.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/testing/DocStoryText.h"
#include "word/doc/testing/DocStringTables.h"
#include "word/doc/testing/DocTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace scribon {

namespace {

std::vector<std::string> CorpusDocs(const std::string& folder) {
    std::vector<std::string> files;
    const std::string root = CorpusPath(folder);
    if (root.empty()) return files;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".doc") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool ToolAvailable(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// ---- Normalisation of main texts for the comparison with the peers ----

// Characters as UTF-8, marks and line breaks as line ends.
void CorpusAppendUtf8(std::string* out, uint32_t c) {
    char bytes[4];
    const uint32_t n = VString::EncodeUtf8Char(c, bytes);
    out->append(bytes, n);
}

// Our main text: field codes (between marks 19 and 20) and the field marks dropped, the result kept;
// paragraph, cell and row marks, line and page breaks as line ends; tabs and no-break spaces as spaces,
// the non-breaking hyphen as a hyphen; other control characters (pictures, note references) dropped.
std::string OursForPeers(const std::u16string& text) {
    std::string out;
    std::vector<bool> inCode;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c == 0x13) {
            inCode.push_back(true);
            continue;
        }
        if (c == 0x14) {
            if (!inCode.empty()) inCode.back() = false;
            continue;
        }
        if (c == 0x15) {
            if (!inCode.empty()) inCode.pop_back();
            continue;
        }
        if (std::find(inCode.begin(), inCode.end(), true) != inCode.end()) continue;
        if (c == 13 || c == 7 || c == 11 || c == 12 || c == 10) c = '\n';
        else if (c == 9 || c == 0xA0) c = ' ';
        else if (c == 0x1E) c = '-';
        else if (c < 0x20) continue;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        CorpusAppendUtf8(&out, c);
    }
    return out;
}

// What every peer text gets: a byte-order mark and the picture placeholders go; characters of symbol
// fonts (U+F0xx) compare as the story text gives them (U+00xx); the non-breaking hyphen and space as a
// hyphen and a space.
std::string PeerCommon(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t n = VString::GetUtf8SequenceLength(utf8.data() + i);
        uint32_t c = n > 1 && i + n <= utf8.size() ? VString::DecodeUtf8Char(utf8.data() + i) : uint8_t(utf8[i]);
        i += n ? n : 1;
        if (c == 0xFEFF) continue;
        if (c >= 0xF000 && c <= 0xF0FF) c -= 0xF000;
        else if (c == 0x2011) c = '-';
        else if (c == 0xA0) c = ' ';
        CorpusAppendUtf8(&out, c);
    }
    for (size_t at; (at = out.find("[pic]")) != std::string::npos;) out.replace(at, 5, " ");
    return out;
}

bool StartsWithAny(const std::string& s, size_t at, const std::vector<std::string>& prefixes, size_t* length) {
    for (const std::string& p : prefixes)
        if (s.compare(at, p.size(), p) == 0) {
            *length = p.size();
            return true;
        }
    return false;
}

// The list labels the peers add: a bullet, or a number, letter or roman number with a dot or bracket, at
// the start of a line and followed by white space. Taken from every side, so a label that is the text's
// own goes from all of them alike.
std::string WithoutLabel(const std::string& line) {
    static const std::vector<std::string> bullets = {
        "\u2022", "\u25E6", "\u25AA", "\u25AB", "\u25A1", "\u25A0", "\u27A2", "\u2756", "\u2713", "\u2714",
        "\u00B7", "\u25CF", "\u25CB", "\u2013", "\u2014", "-",      "*",      "o",      "\u00A7", "\u00D8",
        "v",      "\u00FC", "\u00A8"};
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return line;
    size_t end = at, length = 0;
    if (StartsWithAny(line, at, bullets, &length)) {
        end = at + length;
    } else {
        size_t p = at;
        if (line[p] == '(') ++p;
        const size_t digits = p;
        while (p < line.size() && (isdigit(uint8_t(line[p])) || (p > digits && line[p] == '.' && p + 1 < line.size() &&
                                                                  isdigit(uint8_t(line[p + 1])))))
            ++p;
        if (p > digits) {
            if (p < line.size() && (line[p] == '.' || line[p] == ')')) ++p;
            end = p;
        } else {
            size_t q = p;
            while (q < line.size() && strchr("ivxlcIVXLC", line[q])) ++q;
            if (q == p && q < line.size() && isalpha(uint8_t(line[q]))) ++q;
            if (q > p && q < line.size() && (line[q] == '.' || line[q] == ')')) end = q + 1;
        }
    }
    if (end == at || end >= line.size() || (line[end] != ' ' && line[end] != '\t')) return line;
    return line.substr(end);
}

// Labels off every line, then white space collapsed.
std::string Collapse(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(WithoutLabel(line));
        std::string word;
        while (words >> word) out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// antiword: its table rules, the notes and headers it prints after a rule of dashes, and its note marks.
std::string AntiwordForPeers(std::string text) {
    text = PeerCommon(text);
    const size_t notes = text.find("\n-----------------------");
    if (notes != std::string::npos) text.resize(notes);
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '|') std::replace(line.begin(), line.end(), '|', ' ');
        out += line + "\n";
    }
    // "[1]", "[iv]": the marks it writes for notes.
    for (size_t at = 0; (at = out.find('[', at)) != std::string::npos;) {
        const size_t close = out.find(']', at);
        if (close != std::string::npos && close > at + 1 &&
            out.find_first_not_of("0123456789ivxlc", at + 1) == close) {
            out.erase(at, close - at + 1);
        } else {
            ++at;
        }
    }
    return Collapse(out);
}


// Opens a file of the corpus in a fresh world and reads its main text.
QelError ReadMainText(const std::string& path, std::u16string* text) {
    TestDevice device;
    DocTestWorld world(device.Root());
    QelError e = world.OpenDocFile(path);
    DPieceTable* pieces = nullptr;
    DTextObject* story = nullptr;
    if (e == kQelOk) e = DocOpenStoryText(&world, &pieces, &story);
    if (e == kQelOk) e = DocReadText(pieces, story, 0, world.fib.GetCcpText(), text);
    return e;
}

TEST(DocCorpusTest, MainTextMatchesAntiwordCatdocAndLibreOffice) {
    const std::vector<std::string> files = CorpusDocs("ole2/doc");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!ToolAvailable("antiword") || !ToolAvailable("catdoc")) GTEST_SKIP() << "antiword or catdoc missing";
    // Deliberate differences from LibreOffice's reading: file, LibreOffice's text, ours, reason.
    TestAllowList deliberate(SourceDir() + "/word/doc/tests/data/doc_text_deliberate.tsv", 3);
    ASSERT_TRUE(deliberate.Read());
    int compared = 0, refused = 0;
    for (const std::string& path : files) {
        const std::string name = BaseName(path);
        SCOPED_TRACE(name);
        std::u16string text;
        const QelError e = ReadMainText(path, &text);
        std::string head;
        ASSERT_TRUE(ReadHostFile(path, head));
        if (e == wordErrNotWordDocument) {
            ++refused; // Word 6 and 95 (their own identifier), checked in OlderWordVersionsAreRefused
            continue;
        }
        ASSERT_EQ(e, 0u);
        const std::string ours = Collapse(OursForPeers(text));
        const std::string antiword = AntiwordForPeers(RunCommand("antiword -m UTF-8.txt -w 0 '" + path + "' 2>/dev/null"));
        const std::string catdoc = Collapse(PeerCommon(RunCommand("catdoc -d utf-8 -w '" + path + "' 2>/dev/null")));
        std::string expected = antiword, judge = "antiword and catdoc";
        if (antiword != catdoc) {
            std::string exported;
            const std::string stem = std::filesystem::path(path).stem().string();
            ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/doc/tests/data/lo-text/" + stem + ".txt", exported))
                << "no LibreOffice export; run word/doc/tools/make_lo_text.py";
            expected = Collapse(PeerCommon(exported));
            judge = "LibreOffice";
            for (const std::string& key : deliberate.Keys()) {
                const std::vector<std::string> f = deliberate.Fields(key);
                if (f.size() < 4 || f[0] != name)
                    continue;
                const size_t at = expected.find(f[1]);
                ASSERT_NE(at, std::string::npos) << f[3];
                expected.replace(at, f[1].size(), f[2]);
                deliberate.Seen(key);
            }
        }
        EXPECT_EQ(ours, expected) << "judged by " << judge;
        ++compared;
    }
    EXPECT_GE(compared, 48);
    EXPECT_GE(refused, 6);
    deliberate.Check();
}

std::string HexUtf16Units(const std::u16string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char16_t c : s)
        for (int shift : {0, 8}) {
            const uint8_t b = uint8_t(c >> shift);
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    return out;
}

// Every story, the font table and the bookmark names of every Word 97-2003 file, against a reader of
// its own over olefile (system python).
TEST(DocCorpusTest, StoriesFontsAndBookmarksMatchOlefile) {
    const std::vector<std::string> files = CorpusDocs("ole2/doc");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!PeerAvailable()) GTEST_SKIP() << "no olefile";
    std::string command = "/usr/bin/python3 '" + SourceDir() + "/word/doc/tests/doc_text_peer.py'";
    for (const std::string& f : files) command += " '" + f + "'";
    std::map<std::string, std::vector<std::string>> peer;
    std::istringstream lines(RunCommand(command));
    std::string line;
    while (std::getline(lines, line)) {
        for (const std::string& f : files)
            if (line.rfind(f + " ", 0) == 0) peer[f].push_back(line.substr(f.size() + 1));
    }
    int compared = 0;
    for (const std::string& path : files) {
        const std::vector<std::string>& expected = peer[path];
        if (expected.empty() || expected[0] == "skip") continue;
        SCOPED_TRACE(BaseName(path));
        ASSERT_NE(expected[0].rfind("error", 0), 0u) << expected[0];
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_EQ(world.OpenDocFile(path), 0u);
        const bool hasFonts = world.fib.GetLcb(15) != 0;
        DPieceTable* pieces = nullptr;
        DTextObject* story = nullptr;
        ASSERT_EQ(DocOpenStoryText(&world, &pieces, &story), 0u);
        std::vector<std::string> ours;
        for (const DocStoryRange& s : DocStoryRanges(world)) {
            if (s.start == s.end) continue;
            std::u16string text;
            ASSERT_EQ(DocReadText(pieces, story, s.start, s.end, &text), 0u) << s.name;
            ours.push_back(std::string("story ") + s.name + " " + HexUtf16Units(text));
        }
        std::vector<DocFontEntry> fonts;
        std::vector<std::u16string> bookmarks;
        ASSERT_EQ(DocReadStringTables(&world, &fonts, &bookmarks), 0u);
        for (size_t i = 0; hasFonts && i < fonts.size(); ++i)
            ours.push_back("font " + std::to_string(i) + " " + std::to_string(fonts[i].family) + " " +
                           HexUtf16Units(fonts[i].name));
        for (size_t i = 0; i < bookmarks.size(); ++i)
            ours.push_back("bookmark " + std::to_string(i) + " " + HexUtf16Units(bookmarks[i]));
        EXPECT_EQ(ours, expected);
        ++compared;
    }
    EXPECT_GE(compared, 48);
}

// The sub-stories the issue names, spelled out: a regression here says which story moved.
TEST(DocCorpusTest, SubStoriesOfNotesAndHeaders) {
    struct Case {
        const char* file;
        const char* story;
        std::u16string text;
    } cases[] = {
        {"footnote.doc", "footnotes", u"\x02\tTestFootnote\r\r"},
        {"footnote.doc", "comments", u"\x05TestComment\r\r"},
        {"endingnote.doc", "endnotes", u"\x02\tEnding note text\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.story);
        const std::string path = CorpusPath(std::string("ole2/doc/") + c.file);
        if (path.empty()) GTEST_SKIP() << "no corpus";
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_EQ(world.OpenDocFile(path), 0u);
        DPieceTable* pieces = nullptr;
        DTextObject* story = nullptr;
        ASSERT_EQ(DocOpenStoryText(&world, &pieces, &story), 0u);
        for (const DocStoryRange& s : DocStoryRanges(world)) {
            if (std::string(s.name) != c.story) continue;
            std::u16string text;
            ASSERT_EQ(DocReadText(pieces, story, s.start, s.end, &text), 0u);
            EXPECT_TRUE(text == c.text) << HexUtf16Units(text);
        }
    }
}

TEST(DocCorpusTest, OlderWordVersionsAndEncryptedFilesAreRefused) {
    struct Case {
        const char* file;
        QelError result;
    } cases[] = {
        {"ole2/doc/Word6.doc", wordErrNotWordDocument},
        {"ole2/doc/Word6_sections.doc", wordErrNotWordDocument},
        {"ole2/doc/Word6_sections2.doc", wordErrNotWordDocument},
        {"ole2/doc/Word95.doc", wordErrNotWordDocument},
        {"ole2/doc/Bug49933.doc", wordErrNotWordDocument},
        {"ole2/doc/Bug60942.doc", wordErrNotWordDocument},
        {"ole2/doc/TestMickey.doc", wordErrNotWordDocument},
        {"ole2/doc/cn.orthodox.www_divenbog_APRIL_30-APRIL.DOC", wordErrNotWordDocument},
        {"encrypted/PasswordProtected.doc", wpdmErrPasswordCancelled},
        {"encrypted/password_tika_binaryrc4.doc", wpdmErrPasswordCancelled},
        {"encrypted/password_password_cryptoapi.doc", wpdmErrEncryptionVersion},
        {"encrypted/password.xls", wordErrNotWordDocument},
        {"README.md", wordErrNotWordDocument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = CorpusPath(c.file);
        if (path.empty()) continue;
        std::u16string text;
        EXPECT_EQ(ReadMainText(path, &text), c.result);
    }
}

// Opens a file, reads every story and its string tables: the first failure, or 0.
QelError ReadEverything(const std::string& path) {
    TestDevice device;
    DocTestWorld world(device.Root());
    QelError e = world.OpenDocFile(path);
    DPieceTable* pieces = nullptr;
    DTextObject* story = nullptr;
    if (e == kQelOk) e = DocOpenStoryText(&world, &pieces, &story);
    for (const DocStoryRange& s : DocStoryRanges(world)) {
        std::u16string text;
        if (e == kQelOk) e = DocReadText(pieces, story, s.start, s.end, &text);
    }
    std::vector<DocFontEntry> fonts;
    std::vector<std::u16string> bookmarks;
    if (e == kQelOk) e = DocReadStringTables(&world, &fonts, &bookmarks);
    return e;
}

// Every .doc of the hostile folder answers a code; what each one answers is pinned.
TEST(DocCorpusTest, HostileFilesAnswerACode) {
    const std::vector<std::string> files = CorpusDocs("hostile");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::string pinned;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/doc/tests/data/hostile_outcomes.tsv", pinned));
    std::map<std::string, std::string> expected;
    std::istringstream lines(pinned);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() >= 2) expected[f[0]] = f[1];
    }
    for (const std::string& path : files) {
        const std::string name = BaseName(path);
        SCOPED_TRACE(name);
        const QelError e = ReadEverything(path);
        const char* code = QelErrorName(e);
        const std::string outcome = e == kQelOk ? "read" : code ? code : std::to_string(e);
        EXPECT_EQ(outcome, expected[name]);
    }
}

} // namespace

}  // namespace scribon
