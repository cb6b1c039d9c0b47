// The relationships part: the corpus's relationships parts against lxml's committed reading, the id
// rules, target resolution, and the parts it writes.
#include "foundation/io/VFile.h"
#include "foundation/zip/OpcPartName.h"
#include "foundation/zip/UnzNameIndex.h"
#include "foundation/zip/ZipFileFuncs.h"
#include "wince/Paths.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/tests/DocxCorpusPackage.h"
#include "word/docx/tests/DocxTestWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace scribon {

namespace {

namespace fs = std::filesystem;

const char kRelsNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kFontTableType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable";
const char kNumberingType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";

// Puts the elements into a complete part in the package namespace. Its declaration and line break
// take 57 bytes, which the test that cuts a part short relies on.
std::string RelsPart(const std::string& inner)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Relationships xmlns=\"") +
           kRelsNamespace + "\">" + inner + "</Relationships>";
}

class RelsRig {
public:
    explicit RelsRig(const std::string& root) : rig(root, kXmlPartMainRels) {}
    // The folder is that of the part the relationships belong to, and relative targets are
    // resolved against it. The default suits a main document in word/; the corpus tests pass the
    // folder worked out from each part's name.
    QelError Load(const std::string& xml, const char* folder = "word/")
    {
        if (!rig.Open(xml, true, 0)) return generalErrUnknownError;
        // The rig made a plain part; this test wants the relationships part over the same stream.
        delete rig.part;
        rig.part = nullptr;
        rels = std::make_unique<DXmlRelationshipPart>();
        return rels->LoadPart(&rig.load, folder, kXmlPartMainRels);
    }
    std::string Bytes()
    {
        if (rels->Flush()) return "<error>";
        return DocxReadWhole(rig.stream);
    }
    // GetTarget can succeed without giving a target, so the pointer starts as a mark no allocation
    // returns. That case is told apart from an error, and the mark is never freed; a real result
    // is copied and then released with free.
    std::string Target(const char* id, bool folder)
    {
        char* out = reinterpret_cast<char*>(uintptr_t(1)); // untouched stays visible
        if (rels->GetTarget(id, &out, folder)) return "<error>";
        if (out == reinterpret_cast<char*>(uintptr_t(1))) return "<untouched>";
        std::string s = out;
        free(out);
        return s;
    }
    // Entries are listed in the order the part keeps them, so comparing two lists also checks the
    // sorting.
    std::vector<std::string> Table()
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < rels->GetCount(); ++i) {
            const RelationshipEntry& r = rels->GetEntry(i);
            out.push_back(std::string(r.id) + "=" + r.target + (r.external ? " (external)" : ""));
        }
        return out;
    }
    // The part is closed and destroyed while the rig, with the stream it works over, is still
    // there.
    ~RelsRig()
    {
        if (rels) (void)rels->CloseFiles(true);
        rels.reset();
    }

    DocxPartRig rig;
    std::unique_ptr<DXmlRelationshipPart> rels;
};

// Three elements must leave no entry: the relationship without a target, the one without an id,
// and the element of another name.
TEST(DXmlRelationshipPartTest, TheTableAndTargets)
{
    TestDevice device;
    RelsRig r(device.Root());
    ASSERT_EQ(r.Load(RelsPart(
                  // Written with an end tag, in any order, with entities, escapes and every kind of target.
                  "<Relationship Id=\"rId3\" Type=\"t\" Target=\"styles.xml\"></Relationship>"
                  "<Relationship Id=\"rId1\" Type=\"t\" Target=\"/word/media/image%201.png\"/>"
                  "<Relationship Id=\"rId10\" Type=\"t\" Target=\"../customXml/item1.xml\"/>"
                  "<Relationship Id=\"rId2\" Type=\"t\" TargetMode=\"External\" "
                  "Target=\"http://example.com/?a=1&amp;b=&quot;2&quot;\"/>"
                  "<Relationship Id=\"rId4\" Type=\"t\" Target=\"media/image1.png\" TargetMode=\"External\"/>"
                  "<Relationship Id=\"rId5\" Type=\"t\" Target=\"../../outside.xml\"/>"
                  "<Relationship Id=\"rId6\" Type=\"t\"/>"
                  "<Relationship Target=\"x.xml\"/>"
                  "<Other Id=\"rId7\" Target=\"no.xml\"/>")),
              kQelOk);
    // The ids are sorted as text, so rId10 stands before rId2. Entities are decoded in the stored
    // target, while the percent escape in rId1 stays as written.
    EXPECT_EQ(r.Table(), (std::vector<std::string>{"rId1=/word/media/image%201.png",
                                                   "rId10=../customXml/item1.xml",
                                                   "rId2=http://example.com/?a=1&b=\"2\" (external)",
                                                   "rId3=styles.xml", "rId4=media/image1.png (external)",
                                                   "rId5=../../outside.xml"}));
    // With the folder word/, "../customXml/item1.xml" climbs one step and becomes
    // customXml/item1.xml. A target starting with a slash ignores the folder and loses the slash,
    // and %20 becomes a space. "../../outside.xml" climbs above the package root and so names no
    // part. An id missing from the table is no error: the output just stays untouched.
    struct {
        const char* id;
        const char* address;  // without the folder: the target as written (decoded)
        const char* partName; // with it: the part the target names
    } cases[] = {
        {"rId1", "/word/media/image%201.png", "word/media/image 1.png"},
        {"rId10", "../customXml/item1.xml", "customXml/item1.xml"},
        {"rId2", "http://example.com/?a=1&b=\"2\"", "<untouched>"},
        {"rId3", "styles.xml", "word/styles.xml"},
        {"rId4", "media/image1.png", "<untouched>"}, // external: never a part, whatever it looks like
        {"rId5", "../../outside.xml", "<untouched>"},
        {"rId6", "<untouched>", "<untouched>"},
        {"rId99", "<untouched>", "<untouched>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.Target(c.id, false), c.address) << c.id;
        EXPECT_EQ(r.Target(c.id, true), c.partName) << c.id;
    }
}

// The new number is one more than the largest in use, and gaps aren't filled: with rId1, rId5 and
// rId12 the next is rId13, not rId2.
TEST(DXmlRelationshipPartTest, FreshIds)
{
    // Ids count when they are exactly "rId" and digits, in that case: RID4 and rId2x are passed
    // over. Since the table is sorted as text, its last entry isn't the largest: rId9 stands
    // behind rId10, yet the answer is rId11. 4294967299 doesn't fit 32 bits and must still be
    // counted up correctly.
    struct {
        std::vector<const char*> ids;
        const char* next;
    } cases[] = {
        {{}, "rId1"},
        {{"rId1", "rId5", "rId12"}, "rId13"},
        {{"rId9", "rId10"}, "rId11"},
        {{"image1", "rIdA", "rId", "RID4", "rId2x"}, "rId1"},
        {{"rId007", "rId8"}, "rId9"}, // numbers compare as numbers
        {{"rId007", "rId10"}, "rId11"},
        {{"rId0"}, "rId1"},
        {{"rId99"}, "rId100"},
        {{"rId4294967299"}, "rId4294967300"},
    };
    for (const auto& c : cases) {
        TestDevice device;
        RelsRig r(device.Root());
        std::string inner;
        for (const char* id : c.ids) inner += std::string("<Relationship Id=\"") + id + "\" Target=\"a.xml\"/>";
        ASSERT_EQ(r.Load(RelsPart(inner)), kQelOk);
        char* id = nullptr;
        ASSERT_EQ(r.rels->MakeFreeId(&id), kQelOk);
        EXPECT_STREQ(id, c.next) << inner;
        // The id is allocated for the caller, who releases it with free.
        free(id);
    }
}

// A file that can't be read ends up as an empty string, so the lxml tables are checked for content
// before they are used.
std::string TestDataFile(const char* name)
{
    std::string b;
    (void)ReadHostFile(SourceDir() + "/word/docx/tests/data/" + name, b);
    return b;
}

// The parts written here are committed under tests/data/rels_written/, where a tools script has read
// them with lxml once (lxml.tsv): each must come out byte for byte, and its table must be lxml's.
struct WrittenCase {
    const char* file;
    std::string input;
    // Added in this order, each with the next free id.
    std::vector<std::pair<const char*, const char*>> added; // type, target
};

TEST(DXmlRelationshipPartTest, WrittenPartsAndTheirTables)
{
    // Three situations for the insertion: beside an existing relationship, with a target whose
    // characters need escaping, and into a root written as an empty element, which has to be
    // opened first.
    const WrittenCase cases[] = {
        {"two_added.xml.rels", RelsPart("<Relationship Id=\"rId1\" Type=\"t\" Target=\"styles.xml\"/>"),
         {{kFontTableType, "fontTable.xml"}, {kNumberingType, "numbering.xml"}}},
        {"escaped_target.xml.rels", RelsPart(""), {{kFontTableType, "a&b \"c\" <d>.xml"}}},
        {"empty_root.xml.rels",
         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"") +
             kRelsNamespace + "\"/>",
         {{kFontTableType, "fontTable.xml"}}},
    };
    std::string lxml = TestDataFile("rels_written/lxml.tsv");
    ASSERT_FALSE(lxml.empty());
    for (const WrittenCase& c : cases) {
        SCOPED_TRACE(c.file);
        TestDevice device;
        RelsRig r(device.Root());
        ASSERT_EQ(r.Load(c.input), kQelOk);
        std::vector<std::string> ids;
        for (const auto& [type, target] : c.added) {
            char* id = nullptr;
            ASSERT_EQ(r.rels->AddRelationship(type, target, &id), kQelOk);
            // The id is copied before the block it came in is freed.
            ids.push_back(id);
            free(id);
        }
        const std::string written = r.Bytes();
        EXPECT_EQ(written, TestDataFile((std::string("rels_written/") + c.file).c_str()));
        // Read back: the same table as lxml read from the committed file.
        const std::vector<std::string> table = r.Table();
        ASSERT_EQ(r.rels->Parse(), kQelOk);
        EXPECT_EQ(r.Table(), table);
        std::vector<std::string> expected;
        size_t at = 0;
        // Picks the rows of this file, whose columns are file, id and target. The search goes on
        // from the end of each row; if the last row has no line break, the position becomes npos
        // and the next search ends the loop.
        while ((at = lxml.find(std::string(c.file) + "\t", at)) != std::string::npos) {
            const size_t end = lxml.find('\n', at);
            std::vector<std::string> f = SplitTabs(lxml.substr(at, end - at));
            if (f.size() >= 3) expected.push_back(f[1] + "=" + f[2]);
            at = end;
        }
        // Compared without sorting, so the rows of the file have to be in the table's own order.
        EXPECT_EQ(r.Table(), expected);
    }

    // Added relationships are not a recorded change, and go right after the start tag, newest first.
    TestDevice device;
    RelsRig r(device.Root());
    ASSERT_EQ(r.Load(RelsPart("<Relationship Id=\"rId1\" Type=\"t\" Target=\"styles.xml\"/>")), kQelOk);
    ASSERT_EQ(r.rels->AddRelationship(kFontTableType, "fontTable.xml"), kQelOk);
    ASSERT_EQ(r.rels->AddRelationship(kNumberingType, "numbering.xml"), kQelOk);
    const std::string bytes = r.Bytes();
    // Each addition goes in front of the earlier ones, so the ids run rId3, rId2, rId1 in the
    // bytes.
    EXPECT_LT(bytes.find("rId3"), bytes.find("rId2"));
    EXPECT_LT(bytes.find("rId2"), bytes.find("rId1"));
    // Starts as true, so the false below must have been written by UndoChange: the additions left
    // nothing to undo.
    bool applied = true;
    ASSERT_EQ(r.rels->UndoChange(&applied), kQelOk);
    EXPECT_FALSE(applied);
}

TEST(DXmlRelationshipPartTest, UndoAndRedoReadTheTableAgain)
{
    TestDevice device;
    RelsRig r(device.Root());
    const std::string element = "<Relationship Id=\"rId2\" Type=\"t\" Target=\"numbering.xml\"/>";
    const std::string xml = RelsPart("<Relationship Id=\"rId1\" Type=\"t\" Target=\"styles.xml\"/>" + element);
    ASSERT_EQ(r.Load(xml), kQelOk);
    // The part is plain ASCII, so the position in the string is the byte offset in the stream.
    const uint32_t at = uint32_t(xml.find(element));
    // The deletion is made by hand as a recorded change: the stream is placed at the element
    // first, since DeleteWithRecord is given a length and no position.
    ASSERT_EQ(r.rels->StartChange(), kQelOk);
    ASSERT_EQ(r.rels->dataStream->Seek(0, int32_t(at)), kQelOk);
    ASSERT_EQ(r.rels->DeleteWithRecord(uint32_t(element.size())), kQelOk);
    ASSERT_EQ(r.rels->EndChange(), kQelOk);
    // A deletion in the stream doesn't touch the table, so it is read again here. Undo and Redo
    // below need no such call, because they read it themselves.
    ASSERT_EQ(r.rels->Parse(), kQelOk);
    EXPECT_EQ(r.Table(), (std::vector<std::string>{"rId1=styles.xml"}));
    ASSERT_EQ(r.rels->Undo(), kQelOk);
    EXPECT_EQ(r.Table(), (std::vector<std::string>{"rId1=styles.xml", "rId2=numbering.xml"}));
    EXPECT_EQ(r.Bytes(), xml);
    ASSERT_EQ(r.rels->Redo(), kQelOk);
    EXPECT_EQ(r.Table(), (std::vector<std::string>{"rId1=styles.xml"}));
}

// A part without the expected root loads as an empty table, but nothing can be added as there is
// no place to put it. Broken markup fails while loading.
TEST(DXmlRelationshipPartTest, PartsWithoutRelationshipsAndDamagedParts)
{
    struct {
        const char* what;
        std::string xml;
        QelError parse;
        // Looked at just for the parts that load; in the two damaged rows it has no effect.
        QelError add;
    } cases[] = {
        {"no Relationships element", "<?xml version=\"1.0\"?><Other/>", kQelOk, generalErrNotInitialized},
        {"an empty part", "", kQelOk, generalErrNotInitialized},
        {"a prefixed root is not looked for", "<r:Relationships xmlns:r=\"x\"></r:Relationships>", kQelOk,
         generalErrNotInitialized},
        {"unquoted attribute", RelsPart("<Relationship Id=rId1 Target=\"a\"/>"), wordErrCorruptData, kQelOk},
        {"cut inside a tag", RelsPart("").substr(0, 60), wordErrCorruptData, kQelOk},
    };
    // The row cut at 60 bytes keeps the declaration, the line break and "<Re", so it ends inside
    // the name of the root tag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        RelsRig r(device.Root());
        EXPECT_EQ(r.Load(c.xml), c.parse);
        if (c.parse == kQelOk) {
            EXPECT_EQ(r.rels->GetCount(), 0u);
            EXPECT_EQ(r.rels->AddRelationship(kFontTableType, "fontTable.xml"), c.add);
        }
    }
}

// ---- The corpus ----

TEST(DXmlRelationshipPartCorpusTest, EveryRelationshipsPartReadsAsLxmlReadsIt)
{
    if (CorpusPath("ooxml").empty()) GTEST_SKIP() << "no corpus";
    const std::string table = TestDataFile("rels_expected.tsv");
    ASSERT_FALSE(table.empty());
    // package -> part -> rows
    std::map<std::string, std::map<std::string, std::vector<std::vector<std::string>>>> expected;
    for (size_t at = 0; at < table.size();) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        std::vector<std::string> f = SplitTabs(table.substr(at, end - at));
        // The columns are package, part, id, target, a 1 for external, and the package entry the
        // target leads to, which may be empty. Lines with another number of columns are passed
        // over.
        if (f.size() == 6) expected[f[0]][f[1]].push_back(f);
        at = end + 1;
    }
    size_t parts = 0, resolved = 0;
    for (const auto& [package, partsOf] : expected) {
        TestDevice device; // one per package: the parts' work files are made anew for each part
        DocxCorpusPackage zip(CorpusPath(package));
        ASSERT_NE(zip.reader, nullptr) << package;
        for (const auto& [partName, rows] : partsOf) {
            SCOPED_TRACE(package + ": " + partName);
            bool found = false;
            const std::string xml = DocxReadPackageEntry(zip.reader, partName, &found);
            ASSERT_TRUE(found);
            RelsRig r(device.Root());
            // The name of the relationships part gives the folder of its source part, so the same
            // relative target can lead elsewhere in another part.
            ASSERT_EQ(r.Load(xml, OpcRelsSourceFolder(partName).c_str()), kQelOk);
            ++parts;
            std::vector<std::string> want, got = r.Table();
            for (const auto& row : rows) want.push_back(row[2] + "=" + row[3] + (row[4] == "1" ? " (external)" : ""));
            // The order counts too. It stops at the first difference, since the targets below are
            // looked up by these ids.
            ASSERT_EQ(got, want);
            for (const auto& row : rows) {
                const std::string name = r.Target(row[2].c_str(), true);
                if (row[4] == "1") {
                    EXPECT_EQ(name, "<untouched>") << row[2];
                }
                // The table names no entry for this target, so there is nothing to look for in the
                // package.
                if (row[5].empty()) continue;
                // The entry python found is the one the package reader finds for our part name.
                ASSERT_EQ(unzLocateFile(zip.reader, name.c_str(), kUnzIgnoreCase), UNZ_OK) << row[2] << " " << name;
                char stored[300];
                // The search ignores case, so the name stored in the package is read back and
                // compared exactly: the right entry must have been found, not just some entry.
                ASSERT_EQ(unzGetCurrentFileInfo(zip.reader, nullptr, stored, sizeof stored, nullptr, 0, nullptr, 0),
                          UNZ_OK);
                EXPECT_EQ(std::string(stored), row[5]);
                ++resolved;
            }
        }
    }
    // Lower bounds, so that an empty or shortened table can't let the test pass with nothing
    // compared.
    EXPECT_GT(parts, 400u);
    EXPECT_GT(resolved, 2500u);
}

// No particular result is expected for a relationships part, just one of three codes; what counts
// is that each load comes back with an answer.
TEST(DXmlRelationshipPartCorpusTest, HostilePackagesAnswerCodes)
{
    const std::string dir = CorpusPath("hostile");
    if (dir.empty()) GTEST_SKIP() << "no corpus";
    size_t parts = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext != ".docx" && ext != ".xlsx" && ext != ".pptx") continue;
        DocxCorpusPackage zip(e.path().string());
        // A package the zip reader can't open has no parts to offer and is left out.
        if (!zip.reader) continue;
        // The names are gathered before the first entry is read, because reading an entry moves
        // the reader's current file and would disturb the walk.
        std::vector<std::string> names;
        for (int err = unzGoToFirstFile(zip.reader); err == UNZ_OK; err = unzGoToNextFile(zip.reader)) {
            char name[300];
            unz_file_info info;
            if (unzGetCurrentFileInfo(zip.reader, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
            // The length is tested first: a name that fills the buffer is cut and not closed with
            // a zero, so it must not be used as a string. More than five characters means
            // something stands before ".rels".
            if (info.size_filename < sizeof name && std::string(name).size() > 5 &&
                std::string(name).substr(std::string(name).size() - 5) == ".rels")
                names.push_back(name);
        }
        for (const std::string& n : names) {
            SCOPED_TRACE(e.path().filename().string() + ": " + n);
            bool found = false;
            const std::string xml = DocxReadPackageEntry(zip.reader, n, &found);
            // An entry that is listed but can't be read is skipped and not counted.
            if (!found) continue;
            TestDevice device;
            RelsRig r(device.Root());
            const QelError result = r.Load(xml, OpcRelsSourceFolder(n).c_str());
            EXPECT_TRUE(result == kQelOk || result == wordErrCorruptData || result == wordErrMemoryError) << result;
            ++parts;
        }
    }
    // Makes sure that some parts really were loaded, since packages and entries may be skipped
    // above.
    EXPECT_GT(parts, 5u);
}

} // namespace

}  // namespace scribon
