// The XML helpers on real packages, read through XmlZipReadCallback: along the paths the workbook
// and chart readers query, every part of the corpus's .xlsx packages gives what python's
// ElementTree finds (tests/data/xml_query_expected.tsv, made by tools/make_xml_query_expected.py);
// the hostile packages end every walk with a code, their entities unexpanded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "workbook/base/SmallStr.h"
#include "workbook/fileio/XlsxPackage.h"
#include "workbook/fileio/XmlQuery.h"
#include "workbook/fileio/XmlText.h"
#include "workbook/base/MemPool.h"
#include "workbook/engine/testing/EngineTestHost.h"
#include "wince/testing/TestSupport.h"

namespace {

// One package held in memory with the tokenizer that reads its parts. The pieces point at each
// other: the package reads through a file interface made over `file`, and `context` holds the
// package pointer and the characters of `partName`. They therefore have to live and stay in place
// together. A query works only after Restart has chosen a part.
struct CorpusPackage {
    MemoryFile file;
    XlsxPackage* package = nullptr;
    XmlTokenizer tokenizer;
    XmlToken token{};
    std::string partName;
    XmlZipReadContext context{};

    // A file that can't be read leaves `package` null, the same sign as bytes that are no archive,
    // so callers test just that.
    explicit CorpusPackage(const std::string& path) {
        XmlTokenizerInit(&tokenizer);
        std::string bytes;
        if (ReadHostFile(path, bytes)) Open(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    explicit CorpusPackage(std::vector<uint8_t> bytes) {
        XmlTokenizerInit(&tokenizer);
        Open(std::move(bytes));
    }
    ~CorpusPackage() {
        // The destructor body runs before the members are destroyed, so the package goes while the
        // bytes in `file` still exist.
        XlsxPackageFree(&package);
        XmlTokenizerFree(&tokenizer);
    }
    // A copy would hold pointers into the object it was copied from.
    CorpusPackage(const CorpusPackage&) = delete;
    CorpusPackage& operator=(const CorpusPackage&) = delete;

    // The workbook reader's own package over the bytes; null when they are no archive.
    void Open(std::vector<uint8_t> bytes) {
        // The bytes move into the member first, because the file interface made below refers to it
        // for as long as the package lives.
        file.data = std::move(bytes);
        EngineHost host{};
        host.sourceFile = MemoryFileIo(&file);
        host.sourceFile.WriteAt = nullptr;
        host.allocator = MemPoolMakeAllocator(SheetAppGetEngineEnv(), [] { return uint64_t(256) << 20; });
        // A package that opens but whose part map can't be built is given up as well.
        if (XlsxPackageCreate(&host, &package) == kQelOk && XlsxPackageBuildPartMap(package) != kQelOk)
            XlsxPackageFree(&package);
    }

    // Puts the tokenizer at the start of a part, so walks over the same part don't depend on each
    // other. The name is stored before the context is built, since the context keeps a pointer to
    // its characters. The ASSERT leaves only this function when the start fails; the caller goes
    // on.
    void Restart(const std::string& part) {
        partName = part;
        context = XmlZipReadContext{package, partName.c_str(), 0};
        token = XmlToken{};
        ASSERT_EQ(XmlTokenizerStart(&tokenizer, &XmlZipReadCallback, &context), 0u);
    }
    QelError Query(const std::string& path) {
        return XmlQueryPath(package, &tokenizer, &token, nullptr, path.c_str());
    }
    QelError Leave(const std::string& path) { return XmlLeavePath(package, &tokenizer, &token, path.c_str()); }
};

// Decodes raw token or attribute text, which must end in a null character. A failed decode gives
// the empty string, and the buffer is freed either way.
std::string CorpusDecoded(const char* text) {
    SmallStr s;
    SmallStrInit(&s);
    std::string out;
    if (XmlDecodeText(text, &s, 0, 1) == kQelOk) out = SmallStrNarrow(&s);
    SmallStrFree(&s);
    return out;
}

// Keeps each result on one line with tabs only between fields: an a, a tab and a b come out as
// a\tb. The backslash is doubled so that a literal backslash followed by t stays distinct from a
// tab.
std::string CorpusShow(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// "name<TAB>a=1<TAB>b=2": attributes sorted, namespace declarations left out, values as a parser
// reports them (white space in a value is a space there).
std::string CorpusDescribe(const XmlToken& token) {
    std::vector<std::string> attributes;
    for (uint32_t i = 0; i < token.attributeCount; ++i) {
        const XmlAttribute& a = token.attributes[i];
        std::string name(a.name, a.nameLength);
        if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) continue;
        std::string raw(a.value, a.valueLength);
        // Replaced in the raw value, before decoding: XML turns literal white space in an
        // attribute into spaces but keeps characters written as references, and after decoding the
        // two could not be told apart.
        std::replace(raw.begin(), raw.end(), '\t', ' ');
        std::replace(raw.begin(), raw.end(), '\n', ' ');
        attributes.push_back(name + "=" + CorpusShow(CorpusDecoded(raw.c_str())));
    }
    // Attribute order carries no meaning in XML, so sorting lets two readers' results be compared
    // as text.
    std::sort(attributes.begin(), attributes.end());
    std::string out(token.text, token.textLength);
    for (const std::string& a : attributes) out += "\t" + a;
    return out;
}

// The paths of one walk. `container` is looked up once and `item` repeatedly after it; `find` is
// looked up once in each item, or once after the container when `item` is empty. `inner`
// optionally leads from an item to a second level, where `innerItem` repeats and `innerFind` is
// looked up in each. An empty path skips its step, except that an empty `inner` looks for the
// inner items directly in the item.
struct WalkSpec {
    std::string container, item, find, inner, innerItem, innerFind;
};

// Runs one walk the way a reader would and writes the result lines of the table.
class CorpusWalker {
public:
    // Both references are kept, so the package and the line list must outlive the walker.
    CorpusWalker(CorpusPackage& p, std::vector<std::string>& lines) : p_(p), lines_(lines) {}

    // Writes one line per step. A container with two items, the first lacking the `find` path,
    // gives E, I1, N1, I1 and then F1 or T1. A missing container gives only "absent"; running out
    // of items ends the walk without a line.
    void Run(const WalkSpec& w) {
        QelError e = p_.Query(w.container);
        if (e == generalErrItemNotFound) return Add("absent");
        if (e) return Error(e);
        Add("E\t" + CorpusDescribe(p_.token));
        if (w.item.empty()) {
            if (!w.find.empty()) Find(w.find, 1);
            return;
        }
        // Without a start tag there is no content in which to look for items.
        if (p_.token.kind != kXmlTokenStartTag) return;
        for (;;) {
            e = p_.Query(w.item);
            if (e == generalErrItemNotFound) return;
            if (e) return Error(e);
            Add("I1\t" + CorpusDescribe(p_.token));
            // Noted now because the queries below overwrite the token, and the Leave at the end of
            // the loop still has to know whether the item was opened.
            bool open = p_.token.kind == kXmlTokenStartTag;
            if (!w.find.empty()) {
                if (open) Find(w.find, 1);
                else Add("N1");
            }
            if (open && !w.innerItem.empty()) {
                // A missing inner container is no error and writes no line; the walk just goes on
                // to the next item.
                e = w.inner.empty() ? kQelOk : p_.Query(w.inner);
                if (e && e != generalErrItemNotFound) return Error(e);
                if (!e && (w.inner.empty() || p_.token.kind == kXmlTokenStartTag)) Items(w.innerItem, w.innerFind);
            }
            // Moves past the rest of the item, so that the next query starts after it wherever the
            // lookups inside stopped. An item that was not opened has nothing to leave.
            if (open && (e = p_.Leave(w.item)) != kQelOk) return Error(e);
        }
    }

private:
    void Add(const std::string& line) { lines_.push_back(line); }
    void Error(QelError e) { Add("error " + std::to_string(e)); }

    // The level digit tells the outer lookup from the inner one: a miss writes N1 from Run and N2
    // from Items. An error is written as a line but not returned, so the caller carries on to its
    // Leave.
    void Find(const std::string& path, int level) {
        QelError e = p_.Query(path);
        std::string l = std::to_string(level);
        if (e == generalErrItemNotFound) return Add("N" + l);
        if (e) return Error(e);
        if (p_.token.kind == kXmlTokenText) Add("T" + l + "\t" + CorpusShow(CorpusDecoded(p_.token.text)));
        else Add("F" + l + "\t" + CorpusDescribe(p_.token));
    }

    // The same loop as in Run, one level down. An error ends only this loop; Run then still leaves
    // the outer item.
    void Items(const std::string& item, const std::string& find) {
        for (;;) {
            QelError e = p_.Query(item);
            if (e == generalErrItemNotFound) return;
            if (e) return Error(e);
            Add("I2\t" + CorpusDescribe(p_.token));
            bool open = p_.token.kind == kXmlTokenStartTag;
            if (!find.empty()) {
                if (open) Find(find, 2);
                else Add("N2");
            }
            if (open && (e = p_.Leave(item)) != kQelOk) return Error(e);
        }
    }

    CorpusPackage& p_;
    std::vector<std::string>& lines_;
};

// The line break hashed after each line makes the division into lines count: "ab", "c" and "a",
// "bc" give different values. The cast to an unsigned byte keeps the result the same where char is
// signed.
uint64_t CorpusFnv1a(const std::vector<std::string>& lines, size_t from) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = from; i < lines.size(); ++i) {
        for (char c : lines[i] + "\n") h = (h ^ uint8_t(c)) * 0x100000001b3ull;
    }
    return h;
}

// Has to agree with the expected table: a walk of 20 lines is compared as 16 lines and one H line
// with the count 4 and the hash of those four.
constexpr size_t kCorpusKeptLines = 16;

} // namespace

// Reads the table as a sequence of records: S defines a walk, P selects a package and part, and W
// names a walk by number, followed by its expected lines. Those run up to the next W or P, which
// works because no result line starts with either letter. All S records must therefore come before
// the first W.
TEST(XmlQueryCorpus, WalksMatchElementTree) {
    std::string folder = CorpusPath("ooxml/xlsx");
    if (folder.empty()) GTEST_SKIP() << "corpus not present";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xml_query_expected.tsv", table));
    std::vector<std::string> expected = TextLines(table);

    std::vector<WalkSpec> specs;
    std::unique_ptr<CorpusPackage> package;
    std::string packageName, partName;
    size_t walks = 0, failures = 0;
    // The index advances in the body, since a W record consumes a varying number of lines. Ten
    // failures end the run to keep the report readable.
    for (size_t i = 0; i < expected.size() && failures < 10;) {
        std::vector<std::string> f = SplitTabs(expected[i]);
        ++i;
        if (f[0] == "S") {
            ASSERT_EQ(f.size(), 8u);
            // W records refer to walks by position, so the numbers in the table must run from 0
            // without gaps.
            ASSERT_EQ(std::stoul(f[1]), specs.size());
            specs.push_back({f[2], f[3], f[4], f[5], f[6], f[7]});
        } else if (f[0] == "P") {
            // The package stays open across its successive parts and is replaced only when the
            // name changes.
            if (f[1] != packageName) {
                packageName = f[1];
                package = std::make_unique<CorpusPackage>(folder + "/" + packageName);
                ASSERT_NE(package->package, nullptr) << packageName;
            }
            partName = f[2];
        } else if (f[0] == "W") {
            const WalkSpec& spec = specs.at(std::stoul(f[1]));
            std::vector<std::string> want;
            while (i < expected.size() && expected[i][0] != 'W' && expected[i][0] != 'P') want.push_back(expected[i++]);
            std::vector<std::string> got;
            package->Restart(partName);
            CorpusWalker(*package, got).Run(spec);
            // The table keeps the first lines and a hash of the rest.
            std::vector<std::string> shown(got.begin(), got.begin() + long(std::min(got.size(), kCorpusKeptLines)));
            if (got.size() > kCorpusKeptLines) {
                char hash[64];
                snprintf(hash, sizeof hash, "H\t%zu\t%016llx", got.size() - kCorpusKeptLines,
                         static_cast<unsigned long long>(CorpusFnv1a(got, kCorpusKeptLines)));
                shown.push_back(hash);
            }
            ++walks;
            if (shown != want) {
                ++failures;
                std::string report;
                // Reports only the first difference; "(none)" stands for the side that ran out of
                // lines.
                for (size_t k = 0; k < std::max(shown.size(), want.size()); ++k) {
                    std::string a = k < want.size() ? want[k] : "(none)", b = k < shown.size() ? shown[k] : "(none)";
                    if (a != b) {
                        report = "line " + std::to_string(k) + "\n  expected: " + a + "\n  got:      " + b;
                        break;
                    }
                }
                ADD_FAILURE() << packageName << " " << partName << " " << spec.container << " | " << spec.item << " | "
                              << spec.find << " | " << spec.inner << " | " << spec.innerItem << " | "
                              << spec.innerFind << "\n"
                              << report;
            }
        }
    }
    // Guards against a pass that compared little, such as with a table cut short.
    EXPECT_GT(walks, 5000u);
}

TEST(XmlZipReadCallback, StreamsAPartAndPassesErrorsOn) {
    std::string path = CorpusPath("ooxml/xlsx/SampleSS.xlsx");
    if (path.empty()) GTEST_SKIP() << "corpus not present";
    CorpusPackage p(path);
    ASSERT_NE(p.package, nullptr);
    uint8_t buffer[1024];
    // A value no read of at most 1024 bytes can give, so a count left unwritten shows.
    uint32_t count = 0xAAAA;

    // A part the package lacks reads as empty.
    XmlZipReadContext missing{p.package, "xl/none.xml", 0};
    EXPECT_EQ(XmlZipReadCallback(&missing, 1024, buffer, &count), kQelOk);
    EXPECT_EQ(count, 0u);

    // Full reads and the short read at the end advance the position; then the part stays ended.
    XmlZipReadContext c{p.package, "xl/workbook.xml", 0};
    std::string whole;
    // A part of 2500 bytes arrives as 1024, 1024 and 452; one whose size is a multiple of 1024
    // ends with a read of 0.
    do {
        ASSERT_EQ(XmlZipReadCallback(&c, 1024, buffer, &count), kQelOk);
        whole.append(reinterpret_cast<char*>(buffer), count);
        EXPECT_EQ(c.position, whole.size());
    } while (count == 1024);
    EXPECT_EQ(XmlZipReadCallback(&c, 1024, buffer, &count), kQelOk);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(whole.find("<sheets>"), std::string::npos);

    // Any other error is answered as it stands, the count and position untouched: the part's
    // compressed bytes are damaged in a copy of the package.
    std::vector<uint8_t> damaged = p.file.data;
    const std::string header = std::string("PK\x03\x04", 4);
    const std::string bytes(damaged.begin(), damaged.end());
    size_t at = 0;
    // The signature may also turn up inside compressed data, so the name that follows the 30 fixed
    // bytes of a zip local header is compared too.
    for (size_t k = bytes.find(header); k != std::string::npos; k = bytes.find(header, k + 1))
        if (bytes.compare(k + 30, 15, "xl/workbook.xml") == 0) at = k;
    // Zero means not found, so this needs a sample whose first entry, at offset 0, is another
    // part.
    ASSERT_NE(at, 0u);
    // The name and extra field lengths are little-endian 16-bit values at offsets 26 and 28. With
    // a name of 15 bytes and no extra field, the data starts at `at` + 45.
    const size_t data = at + 30 + (damaged[at + 26] | damaged[at + 27] << 8) + (damaged[at + 28] | damaged[at + 29] << 8);
    for (size_t k = data + 2; k < data + 200 && k < damaged.size(); ++k) damaged[k] ^= 0x5A;
    CorpusPackage broken(damaged);
    ASSERT_NE(broken.package, nullptr);
    XmlZipReadContext b{broken.package, "xl/workbook.xml", 0};
    QelError e = kQelOk;
    // Damage may come to light only after some good reads, so the loop goes on until an error or a
    // short read. The count is set afresh each time to show that the failing call left it alone.
    for (int reads = 0; reads < 100 && e == kQelOk; ++reads) {
        count = 0xAAAA;
        const uint32_t before = b.position;
        e = XmlZipReadCallback(&b, 1024, buffer, &count);
        if (e != kQelOk) {
            EXPECT_EQ(count, 0xAAAAu);
            EXPECT_EQ(b.position, before);
        } else if (count < 1024) {
            break;
        }
    }
    EXPECT_EQ(e, zlibErrUnknownError);
    // Through the tokenizer, the read error ends a query as it stands.
    broken.Restart("xl/workbook.xml");
    // The last step matches nothing, which makes the query read on until it meets the damage.
    EXPECT_EQ(broken.Query("/workbook/sheets/sheet/nothing"), zlibErrUnknownError);
}

// Runs every walk of the table over every XML part of each package, without comparing the lines:
// what counts is that each walk returns. Only the entity check looks at the output.
TEST(XmlQueryCorpus, HostilePackagesEndEveryWalkWithACode) {
    std::string folder = CorpusPath("hostile");
    if (folder.empty()) GTEST_SKIP() << "corpus not present";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/workbook/fileio/tests/data/xml_query_expected.tsv", table));
    std::vector<WalkSpec> specs;
    for (const std::string& line : TextLines(table)) {
        std::vector<std::string> f = SplitTabs(line);
        if (f[0] == "S") specs.push_back({f[2], f[3], f[4], f[5], f[6], f[7]});
    }
    size_t packages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".xlsx") continue;
        CorpusPackage p(entry.path().string());
        if (!p.package) continue; // not a zip at all: the package reader refuses it
        ++packages;
        std::vector<std::string> parts;
        // The names are copied out before the walks begin.
        for (uint32_t k = 0; k < p.package->parts.count; ++k)
            parts.push_back(static_cast<XlsxPartEntry*>(ChunkArrayAt(&p.package->parts, k))->name);
        for (const std::string& part : parts) {
            if (part.size() < 4 || (part.substr(part.size() - 4) != ".xml" && part.substr(part.size() - 5) != ".rels"))
                continue;
            for (const WalkSpec& spec : specs) {
                SCOPED_TRACE(name + " " + part + " " + spec.container);
                std::vector<std::string> lines;
                p.Restart(part);
                CorpusWalker(p, lines).Run(spec);
                // No entity defined by the document is expanded (the bomb's entities spell a's).
                if (name == "poc-xmlbomb.xlsx") {
                    // The message is cut to 200 characters, as a line with expanded entities could
                    // be huge.
                    for (const std::string& l : lines) EXPECT_EQ(l.find("aaaaaaaaa"), std::string::npos) << l.substr(0, 200);
                }
            }
        }
    }
    // Refused files are not counted, so this shows that enough packages opened for the walks to
    // mean something.
    EXPECT_GT(packages, 5u);
}
