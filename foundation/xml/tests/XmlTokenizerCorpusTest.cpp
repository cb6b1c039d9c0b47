// The XML tokenizer on real parts of .docx, .xlsx and .pptx packages: tokens rebuild every part byte for
// byte whatever the read size, and the element and attribute stream equals expat's.
#include "foundation/xml/XmlTokenizer.h"
#include "foundation/xml/tests/XmlTestReader.h"
#include "wince/testing/TestSupport.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Unzips each package of a corpus folder into a scratch folder and tokenizes its parts one by one.
// A part is first read in 1024-byte chunks into a TokenRun, which then serves as the reference for
// reads at other chunk sizes. For the ordinary packages that run must also give back the input
// bytes and, where expat accepts the part, match expat's events, with both sides turned into
// strings of the same form. The hostile packages go through the same extraction but are checked
// only for their result, offsets and agreement between chunk sizes. Without the corpus or unzip
// the tests skip.
std::string Utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // The euro sign 0x20AC takes this branch: 0x20AC >> 12 is 2, giving E2, the middle six
        // bits are 2, giving 82, and the low six are 0x2C, giving AC.
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// An attribute value as an XML parser reports it: line ends normalized, white space characters turned
// into spaces, then the predefined entities and character references decoded.
std::string DecodeAttributeValue(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); i++) {
        char c = raw[i];
        if (c == '\r') {
            // A "\r\n" pair is one line end, so it must give one space, as a lone '\r' does.
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                i++;
            out += ' ';
        } else if (c == '\n' || c == '\t') {
            out += ' ';
        } else if (c == '&') {
            // Values reach this point only from parts expat has accepted, where each '&' has its
            // ';'. A decoded character goes straight to the output, so "&#10;" stays a line break
            // while a literal one becomes a space.
            size_t semi = raw.find(';', i);
            std::string name = raw.substr(i + 1, semi - i - 1);
            // Leaves i on the ';', and the loop's own step then moves past it.
            i = semi;
            if (name == "lt")
                out += '<';
            else if (name == "gt")
                out += '>';
            else if (name == "amp")
                out += '&';
            else if (name == "quot")
                out += '"';
            else if (name == "apos")
                out += '\'';
            else if (name.size() > 1 && name[0] == '#')
                out += Utf8(uint32_t(name[1] == 'x' ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                    : std::strtoul(name.c_str() + 1, nullptr, 10)));
            else
                out += "&" + name + ";";
        } else {
            out += c;
        }
    }
    return out;
}

// Both event lists build their start events here, so they can be compared as plain strings.
// Attributes stay in document order, which makes a changed order count as a difference.
std::string StartEvent(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& atts) {
    std::string s = "S " + name;
    for (const auto& [n, v] : atts)
        s += "\n  " + n + "=" + v;
    return s;
}

// Collects expat's callbacks into a list; expat hands the object back as the user data pointer,
// hence the static functions.
struct ExpatEvents {
    std::vector<std::string> events;

    static void Start(void* data, const XML_Char* name, const XML_Char** atts) {
        // expat passes names and values in turn, ended by a null name. The strings belong to the
        // parser and last only for the callback, so they are copied.
        std::vector<std::pair<std::string, std::string>> a;
        for (int i = 0; atts[i]; i += 2)
            a.emplace_back(atts[i], atts[i + 1]);
        static_cast<ExpatEvents*>(data)->events.push_back(StartEvent(name, a));
    }
    static void End(void* data, const XML_Char* name) {
        static_cast<ExpatEvents*>(data)->events.push_back(std::string("E ") + name);
    }
};

bool ExpatParse(const std::string& input, std::vector<std::string>& events) {
    // A parser made without namespace handling reports names with their prefixes as written, which
    // is how the tokenizer gives them. The null encoding leaves the choice to the document.
    XML_Parser parser = XML_ParserCreate(nullptr);
    ExpatEvents ev;
    XML_SetUserData(parser, &ev);
    XML_SetElementHandler(parser, &ExpatEvents::Start, &ExpatEvents::End);
    // The last argument marks this as the final piece of input, so a document that stops early is
    // an error and not a wait for more.
    bool ok = XML_Parse(parser, input.data(), int(input.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    events = std::move(ev.events);
    return ok;
}

std::vector<std::string> OurEvents(const TokenRun& run) {
    std::vector<std::string> events;
    for (const CopiedToken& t : run.tokens) {
        if (t.kind == kXmlTokenStartTag || t.kind == kXmlTokenEmptyElement) {
            // The run is const and its values are raw, so decoding works on a copy.
            auto atts = t.attributes;
            for (auto& a : atts)
                a.second = DecodeAttributeValue(a.second);
            events.push_back(StartEvent(t.text, atts));
        }
        // An empty element passes both conditions and gives a start and an end event, as expat
        // reports it. Text, comments and processing instructions give none.
        if (t.kind == kXmlTokenEndTag || t.kind == kXmlTokenEmptyElement)
            events.push_back("E " + t.text);
    }
    return events;
}

// The ASSERT macros return from the function they stand in, which is why the checking helpers
// return void.
void CheckRebuild(const std::string& input, const TokenRun& run) {
    ASSERT_EQ(run.result, kXmlResultEnd);
    std::string rebuilt;
    uint32_t at = 0;
    for (const CopiedToken& t : run.tokens) {
        // With each token starting where the one before ended, and none empty, the ranges can
        // neither overlap nor leave a gap.
        ASSERT_EQ(t.start, at);
        ASSERT_GT(t.end, t.start);
        std::string raw = input.substr(t.start, t.end - t.start);
        switch (t.kind) {
        case kXmlTokenText:
            // Token text is not decoded, so an entity reference must appear in it just as in the
            // input.
            ASSERT_EQ(raw, t.text);
            break;
        case kXmlTokenStartTag:
        case kXmlTokenEmptyElement:
            // White space passed over in the prolog belongs to the range of the next token, so the
            // tag need not stand at position 0 of the raw bytes.
            ASSERT_NE(raw.find("<" + t.text), std::string::npos);
            break;
        case kXmlTokenEndTag:
            ASSERT_NE(raw.find("</" + t.text), std::string::npos);
            break;
        default:
            break;
        }
        rebuilt += raw;
        at = t.end;
    }
    // What follows the last token is character data after the root element.
    std::string tail = input.substr(at);
    ASSERT_EQ(tail.find('<'), std::string::npos);
    rebuilt += tail;
    ASSERT_EQ(rebuilt, input);
}

// Extracts the XML parts of a package into a scratch folder; answers their paths.
std::vector<fs::path> ExtractParts(const fs::path& package, const fs::path& out) {
    // Files left by an interrupted run would otherwise be taken for parts of this package.
    fs::remove_all(out);
    // The folder exists even when unzip writes nothing, and the walk below then answers an empty
    // list.
    fs::create_directories(out);
    std::string cmd =
        "unzip -qq -o '" + package.string() + "' '*.xml' '*.rels' -d '" + out.string() + "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    std::vector<fs::path> parts;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file())
            parts.push_back(e.path());
    // Directory iteration has no fixed order; sorting makes runs go through the parts alike.
    std::sort(parts.begin(), parts.end());
    return parts;
}

// The extensions are one joined string such as ".docx.xlsx.pptx", and a file is taken when its own
// extension occurs in it.
std::vector<fs::path> Packages(const std::string& dir, const std::string& extensions) {
    std::vector<fs::path> packages;
    for (const auto& e : fs::directory_iterator(dir))
        if (extensions.find(e.path().extension().string()) != std::string::npos)
            packages.push_back(e.path());
    std::sort(packages.begin(), packages.end());
    return packages;
}

bool HaveUnzip() {
    // The shell's "command -v" exits with 0 only when it finds the program.
    return std::system("command -v unzip >/dev/null 2>&1") == 0;
}

void CheckPackages(const std::string& folder) {
    std::string dir = CorpusPath("ooxml/" + folder);
    if (dir.empty())
        GTEST_SKIP() << "corpus not present";
    if (!HaveUnzip())
        GTEST_SKIP() << "unzip not installed";

    size_t parts = 0, compared = 0, bytes = 0;
    // The folder name doubles as the main extension: "docx" reads ooxml/docx and puts ".docx"
    // before the macro, template and show variants.
    for (const fs::path& package : Packages(dir, "." + folder + ".docm.dotx.xlsm.xltx.pptm.ppsx.ppsm")) {
        fs::path out = fs::path(ScratchDir()) / folder / package.filename();
        for (const fs::path& part : ExtractParts(package, out)) {
            std::string input;
            ASSERT_TRUE(ReadHostFile(part.string(), input));
            // Parts in UTF-16 are not for a byte tokenizer.
            if (input.size() >= 2 && (uint8_t(input[0]) == 0xFF || uint8_t(input[0]) == 0xFE))
                continue;
            SCOPED_TRACE(package.filename().string() + ": " + fs::relative(part, out).string());
            parts++;
            bytes += input.size();

            TokenRun whole = TokenizeAll(input, 1024);
            CheckRebuild(input, whole);
            // One byte at a time puts a read boundary inside every multi-byte construct, and 7
            // lets the boundaries fall at shifting places. The tokens are compared in place
            // because copying them for each size would be slow.
            for (uint32_t chunk : {1u, 7u})
                ASSERT_EQ(FirstDifferenceFrom(input, chunk, whole), SIZE_MAX) << "chunk " << chunk;

            // expat would expand entities declared in a DOCTYPE, while DecodeAttributeValue knows
            // only the predefined ones, so such parts are left out of the comparison, as are those
            // expat rejects.
            std::vector<std::string> expected;
            if (input.find("<!DOCTYPE") != std::string::npos || !ExpatParse(input, expected))
                continue;
            compared++;
            std::vector<std::string> ours = OurEvents(whole);
            ASSERT_EQ(ours.size(), expected.size());
            for (size_t i = 0; i < ours.size(); i++)
                ASSERT_EQ(ours[i], expected[i]) << "event " << i;
        }
        fs::remove_all(out);
    }
    std::printf("%s: %zu parts, %zu bytes, %zu compared with expat\n", folder.c_str(), parts, bytes,
                compared);
    // These two bounds keep the test from passing on almost nothing: enough parts must be found,
    // and at least nine in ten must reach the comparison, so 200 parts need 180.
    EXPECT_GT(parts, 20u);
    EXPECT_GE(compared * 10, parts * 9);
}

// Parts of fuzzed, truncated and entity-bomb packages: the tokenizer ends with a result, never crashes,
// keeps contiguous offsets, and agrees with itself at any read size.
TEST(XmlTokenizerCorpus, HostilePackages) {
    std::string dir = CorpusPath("hostile");
    if (dir.empty())
        GTEST_SKIP() << "corpus not present";
    if (!HaveUnzip())
        GTEST_SKIP() << "unzip not installed";
    size_t parts = 0;
    for (const fs::path& package : Packages(dir, ".docx.xlsx.pptx")) {
        fs::path out = fs::path(ScratchDir()) / "hostile" / package.filename();
        for (const fs::path& part : ExtractParts(package, out)) {
            std::string input;
            ASSERT_TRUE(ReadHostFile(part.string(), input));
            SCOPED_TRACE(package.filename().string() + ": " + fs::relative(part, out).string());
            parts++;
            TokenRun whole = TokenizeAll(input, 1024);
            // A damaged part may end as complete, invalid or truncated. Rebuilding and expat are
            // not used here, since neither holds for input that need not be well formed.
            ASSERT_TRUE(whole.result >= kXmlResultEnd && whole.result <= kXmlResultTruncated) << whole.result;
            uint32_t at = 0;
            for (const CopiedToken& t : whole.tokens) {
                ASSERT_EQ(t.start, at);
                ASSERT_LE(t.end, input.size());
                at = t.end;
            }
            ASSERT_EQ(FirstDifferenceFrom(input, 7, whole), SIZE_MAX);
        }
        // Clearing each package's folder before the next keeps the scratch space down to one
        // unpacked package.
        fs::remove_all(out);
    }
    // An empty corpus folder must fail here and not pass unseen.
    EXPECT_GT(parts, 0u);
}

TEST(XmlTokenizerCorpus, WordPackages) {
    CheckPackages("docx");
}
TEST(XmlTokenizerCorpus, WorkbookPackages) {
    CheckPackages("xlsx");
}
TEST(XmlTokenizerCorpus, SlidePackages) {
    CheckPackages("pptx");
}

} // namespace
