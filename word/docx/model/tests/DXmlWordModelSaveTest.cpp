// Saving .docx packages and taking up interrupted runs: a recorded change saved into every corpus package
// leaves every other entry byte for byte, parts the model made are added once however often it saves,
// a save cut short at any write leaves the old or the new package and loses no edit, a full disk leaves
// nothing behind, and the work set of a killed run is restored or discarded as asked.
#include "word/docx/model/tests/DocxModelWorld.h"

#include "wince/Files.h"
#include "word/docx/CreateBlankDocx.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/model/DocxPackageXml.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "word/docx/tests/DocxCorpusPackage.h"
#include "word/model/model/DWordState.h"
#include "word/model/streams/DataStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

namespace scribon {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace dxml_word_model_save_test {

namespace {

std::string OutcomeName(QelError e) {
    if (e == kQelOk)
        return "open";
    const char* name = QelErrorName(e);
    return name ? name : std::to_string(e);
}

// Inserts text at the start of the first w:t of the main part as one recorded change of the model.
QelError InsertIntoFirstText(DXmlWordModel& model, const std::string& text) {
    std::string xml;
    if (QelError e = model.mainPart->Flush())
        return e;
    if (QelError e = DocxReadStream(model.PartStream(kXmlPartMainDoc), &xml))
        return e;
    size_t at = 0;
    for (;;) {
        at = xml.find("<w:t", at);
        if (at == std::string::npos)
            return wpdmErrNotFound;
        const char next = at + 4 < xml.size() ? xml[at + 4] : 0;
        if (next == '>' || next == ' ')
            break;
        at += 4;
    }
    const size_t close = xml.find('>', at);
    if (close == std::string::npos || xml[close - 1] == '/')
        return wpdmErrNotFound;
    QelError e = model.BeginChange(kChangeKindText, 1);
    if (e == kQelOk)
        e = model.mainPart->dataStream->Seek(0, int32_t(close + 1));
    if (e == kQelOk)
        e = model.mainPart->RecordInsertion(text.data(), uint32_t(text.size()));
    const QelError ended = model.EndChange();
    return e ? e : ended;
}

// Inserts text just in front of the first occurrence of marker in the main part, as one recorded change.
QelError InsertBefore(DXmlWordModel& model, const std::string& marker, const std::string& text) {
    std::string xml;
    if (QelError e = model.mainPart->Flush())
        return e;
    if (QelError e = DocxReadStream(model.PartStream(kXmlPartMainDoc), &xml))
        return e;
    const size_t at = xml.find(marker);
    if (at == std::string::npos)
        return wpdmErrNotFound;
    QelError e = model.BeginChange(kChangeKindText, 1);
    if (e == kQelOk)
        e = model.mainPart->dataStream->Seek(0, int32_t(at));
    if (e == kQelOk)
        e = model.mainPart->RecordInsertion(text.data(), uint32_t(text.size()));
    const QelError ended = model.EndChange();
    return e ? e : ended;
}

// The names the save rewrites (each part the model keeps, its relationships and the content types).
std::set<std::string> SaveTableNames(const DXmlWordModel& model) {
    std::set<std::string> names = {"[Content_Types].xml"};
    for (uint32_t i : {kDocxNameMain, kDocxNameFootnotes, kDocxNameEndnotes, kDocxNameComments,
                       kDocxNameStyles, kDocxNameFonts, kDocxNameNumbering})
        if (!model.partNames[i].empty())
            names.insert(model.partNames[i]);
    for (uint32_t i : {kDocxNameMain, kDocxNameFootnotes, kDocxNameEndnotes, kDocxNameComments})
        if (!model.partNames[i].empty())
            names.insert(DXmlWordModel::GetRelationshipsName(model.partNames[i]));
    return names;
}

// Every entry of a host package inflated whole (the reader checks each CRC); false on the first failure.
bool PackageReadsClean(const std::string& hostPath, std::string* failed) {
    VFile file;
    if (file.SetPath(WinceDevicePath(hostPath).c_str()))
        return false;
    ZipVFileContext context{};
    ZipFileFuncs funcs{};
    unzFile reader = ZipOpenVFileReader(&file, &context, &funcs);
    if (!reader)
        return false;
    bool ok = true;
    for (int r = unzGoToFirstFile(reader); ok && r == UNZ_OK; r = unzGoToNextFile(reader)) {
        char name[300] = {};
        unz_file_info info{};
        ok = unzGetCurrentFileInfo(reader, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK &&
             unzOpenCurrentFile(reader) == UNZ_OK;
        char buffer[16384];
        int n = 0;
        while (ok && (n = unzReadCurrentFile(reader, buffer, sizeof buffer)) > 0) {
        }
        ok = ok && n == 0 && unzCloseCurrentFile(reader) == UNZ_OK;
        if (!ok)
            *failed = name;
    }
    (void)unzClose(reader);
    return ok;
}

std::string MainText(DocxModelWorld& world, const std::string& name) {
    std::unique_ptr<DXmlWordModel> model;
    if (QelError e = world.Load(model, name))
        return "<" + OutcomeName(e) + ">";
    std::u16string text;
    if (QelError e = DocxModelStoryText(*model, kStoryMain, &text))
        return "<" + OutcomeName(e) + ">";
    (void)model->CloseDocument();
    return DocxStoryReadable(text);
}

std::vector<std::string> CorpusDocuments() {
    std::vector<std::string> files;
    const std::string corpus = CorpusPath("ooxml/docx");
    if (corpus.empty())
        return files;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".docx" || ext == ".docm")
            files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Opens, changes and saves every other corpus package (half: 0 or 1), then checks the saved package.
void SaveCorpusHalf(uint32_t half) {
    const std::vector<std::string> files = CorpusDocuments();
    if (files.empty())
        GTEST_SKIP() << "no corpus";
    uint32_t saved = 0;
    for (size_t i = half; i < files.size(); i += 2) {
        const std::string name = std::filesystem::path(files[i]).filename().string();
        DocxModelWorld world;
        ASSERT_TRUE(world.Place(files[i], "s.docx")) << name;
        const std::map<std::string, std::string> before = DocxRawEntries(world.HostPath("s.docx"));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(OutcomeName(world.Load(model, "s.docx")), "open") << name;
        const QelError inserted = InsertIntoFirstText(*model, "QQ");
        if (inserted == wpdmErrNotFound)
            continue; // no text run to change
        ASSERT_EQ(inserted, kQelOk) << name;
        ASSERT_EQ(OutcomeName(model->Save()), "open") << name;
        const std::set<std::string> table = SaveTableNames(*model);
        ASSERT_EQ(model->CloseDocument(), kQelOk) << name;
        model.reset();
        std::string failed;
        EXPECT_TRUE(PackageReadsClean(world.HostPath("s.docx"), &failed)) << name << " " << failed;
        const std::map<std::string, std::string> after = DocxRawEntries(world.HostPath("s.docx"));
        for (const auto& [entry, raw] : before) {
            auto it = after.find(entry);
            ASSERT_NE(it, after.end()) << name << " lost " << entry;
            if (!table.count(entry))
                EXPECT_TRUE(it->second == raw) << name << " changed " << entry;
        }
        for (const auto& [entry, raw] : after)
            EXPECT_TRUE(before.count(entry) || table.count(entry)) << name << " gained " << entry;
        EXPECT_NE(MainText(world, "s.docx").find("QQ"), std::string::npos) << name;
        // The peer script (tools/check_saved_docx.py) asks for the saved packages to check them itself.
        if (const char* keep = std::getenv("TESSARY_DOCX_SAVED_DIR")) {
            std::error_code ec;
            std::filesystem::copy_file(world.HostPath("s.docx"), std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        ++saved;
    }
    EXPECT_GE(saved, 20u);
}

// The main part's bytes as the model's work file holds them (edits replayed into it included).
std::string MainPartBytes(DXmlWordModel& model) {
    std::string xml;
    if (model.mainPart->Flush() || DocxReadStream(model.PartStream(kXmlPartMainDoc), &xml))
        return "<error>";
    return xml;
}

// The characters of the main part's first w:t as the part's bytes hold them (the recorded insertion
// changes the bytes only, not the story index GetText reads through).
std::string FirstText(DXmlWordModel& model) {
    const std::string xml = MainPartBytes(model);
    const size_t at = xml.find("<w:t>");
    const size_t end = at == std::string::npos ? at : xml.find('<', at + 5);
    return end == std::string::npos ? "<none>" : xml.substr(at + 5, end - at - 5);
}

// Writes the one-paragraph package "text" as name, its bytes in *before. With saved, the package is then
// opened, given a "Z" and saved once (left so), the saved bytes in *saved and that document's id in *id.
void WriteTextPackage(DocxModelWorld& world, const std::string& name, std::string* before,
                      std::string* saved = nullptr, DocumentId* id = nullptr) {
    ASSERT_TRUE(world.Write(name, DocxTestMinimal("<w:p><w:r><w:t>text</w:t></w:r></w:p>")));
    ASSERT_TRUE(ReadHostFile(world.HostPath(name), *before));
    if (!saved)
        return;
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(OutcomeName(world.Load(model, name)), "open");
    ASSERT_EQ(InsertIntoFirstText(*model, "Z"), kQelOk);
    ASSERT_EQ(model->Save(), kQelOk);
    if (id)
        ASSERT_EQ(model->GetDocumentId(id), kQelOk);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
    ASSERT_TRUE(ReadHostFile(world.HostPath(name), *saved));
}

} // namespace

TEST(DXmlWordModelSaveTest, CorpusPackagesSaveAChangeAndKeepEveryOtherEntryFirstHalf) {
    SaveCorpusHalf(0);
}
TEST(DXmlWordModelSaveTest, CorpusPackagesSaveAChangeAndKeepEveryOtherEntrySecondHalf) {
    SaveCorpusHalf(1);
}

TEST(DXmlWordModelSaveTest, SavingWithoutAChangeLeavesTheBytes) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("u.docx", DocxTestMinimal("<w:p><w:r><w:t>same</w:t></w:r></w:p>")));
    std::string before, after;
    ASSERT_TRUE(ReadHostFile(world.HostPath("u.docx"), before));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(OutcomeName(world.Load(model, "u.docx")), "open");
    ASSERT_EQ(model->Save(), kQelOk);
    ASSERT_TRUE(ReadHostFile(world.HostPath("u.docx"), after));
    EXPECT_TRUE(before == after);
}

// A package with parts to add, names whose case differs from the relationships', and temporary entries
// an earlier failed save left: saved twice, each part, relationship and Override is there once.
TEST(DXmlWordModelSaveTest, TwoSavesKeepEachPartRelationshipAndOverrideOnce) {
    DocxModelWorld world;
    const std::string styles =
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";
    std::vector<DocxTestEntry> entries = {
        {"[Content_Types].xml",
         DocxTestContentTypes(
             "/word/document.xml",
             "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
             "<Override PartName=\"/word/Styles.xml\" ContentType=\"application/vnd."
             "openxmlformats-officedocument.wordprocessingml.styles+xml\"/>")},
        {"_rels/.rels", DocxTestRels()},
        {"word/document.xml", DocxTestDocument("<w:p><w:r><w:t>text</w:t></w:r></w:p>")},
        {"word/_rels/document.xml.rels", DocxTestMainRels({{"styles", "styles.xml"}})},
        {"word/Styles.xml", styles},
        {"0________________", "stale"},
        {"8_____________", "stale too"},
    };
    ASSERT_TRUE(world.Write("t.docx", entries));
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(OutcomeName(world.Load(model, "t.docx")), "open") << round;
        ASSERT_EQ(InsertIntoFirstText(*model, "Z"), kQelOk) << round;
        ASSERT_EQ(OutcomeName(model->Save()), "open") << round;
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    const std::map<std::string, std::string> raw = DocxRawEntries(world.HostPath("t.docx"));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : raw)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/Styles.xml",
                                               "word/_rels/document.xml.rels", "word/document.xml",
                                               "word/fontTable.xml", "word/numbering.xml"}));
    DocxCorpusPackage package(world.HostPath("t.docx"));
    std::string types, rels;
    ASSERT_EQ(DocxReadEntry(package.reader, "[Content_Types].xml", &types, nullptr), kQelOk);
    ASSERT_EQ(DocxReadEntry(package.reader, "word/_rels/document.xml.rels", &rels, nullptr), kQelOk);
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(types, "/word/numbering.xml\""), 1u) << types;
    EXPECT_EQ(count(types, "/word/fontTable.xml\""), 1u) << types;
    EXPECT_EQ(count(types, "/word/Styles.xml\""), 1u) << types;
    EXPECT_EQ(count(rels, "relationships/numbering\""), 1u) << rels;
    EXPECT_EQ(count(rels, "relationships/fontTable\""), 1u) << rels;
    EXPECT_EQ(MainText(world, "t.docx"), "ZZtext\n");
}

// A numbering part named by an absolute target is the package's own: two saves keep its lists, make no
// second numbering part and add no relationship for one.
TEST(DXmlWordModelSaveTest, ListsSurviveSavesWhateverTheirTargetsSpelling) {
    const std::string numbering =
        "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"upperRoman\"/>"
        "<w:lvlText w:val=\"%1)\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId "
        "w:val=\"0\"/>"
        "</w:num></w:numbering>";
    const char* targets[] = {"/word/numbering.xml", "numbering.xml", "../word/numbering.xml",
                             "/WORD/Numbering.xml"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        DocxModelWorld world;
        ASSERT_TRUE(world.Write(
            "l.docx", DocxTestMinimal(
                          "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                          "<w:r><w:t>item</w:t></w:r></w:p>",
                          {{"word/_rels/document.xml.rels", DocxTestMainRels({{"numbering", target}})},
                           {"word/numbering.xml", numbering}})));
        for (int round = 0; round < 2; ++round) {
            std::unique_ptr<DXmlWordModel> model;
            ASSERT_EQ(OutcomeName(world.Load(model, "l.docx")), "open") << round;
            EXPECT_EQ(model->partNames[kDocxNameNumbering], "word/numbering.xml");
            ASSERT_EQ(InsertIntoFirstText(*model, "Z"), kQelOk) << round;
            ASSERT_EQ(OutcomeName(model->Save()), "open") << round;
            ASSERT_EQ(model->CloseDocument(), kQelOk);
        }
        const std::map<std::string, std::string> raw = DocxRawEntries(world.HostPath("l.docx"));
        size_t numberingParts = 0;
        for (const auto& [name, bytes] : raw)
            numberingParts += name.find("umbering") != std::string::npos ? 1 : 0;
        EXPECT_EQ(numberingParts, 1u);
        DocxCorpusPackage package(world.HostPath("l.docx"));
        std::string lists, rels;
        ASSERT_EQ(DocxReadEntry(package.reader, "word/numbering.xml", &lists, nullptr), kQelOk);
        ASSERT_EQ(DocxReadEntry(package.reader, "word/_rels/document.xml.rels", &rels, nullptr), kQelOk);
        EXPECT_EQ(lists, numbering);
        size_t relationships = 0;
        for (size_t at = rels.find("relationships/numbering\""); at != std::string::npos;
             at = rels.find("relationships/numbering\"", at + 1))
            ++relationships;
        EXPECT_EQ(relationships, 1u) << rels;
        EXPECT_EQ(MainText(world, "l.docx"), "ZZitem\n");
    }
}

// The blank package takes a change and saves; the peer script checks the saved package as well.
TEST(DXmlWordModelSaveTest, TheBlankPackageSavesAChange) {
    DocxModelWorld world;
    VFile target;
    ASSERT_EQ(target.SetPath(DocxModelWorld::DevicePath("b.docx").c_str()), kQelOk);
    BlankDocxWriter writer{};
    ASSERT_EQ(CreateBlankDocx(&writer, &target), kQelOk);
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(OutcomeName(world.Load(model, "b.docx")), "open");
    ASSERT_EQ(InsertBefore(*model, "</w:p>", "<w:r><w:t>QQ</w:t></w:r>"), kQelOk);
    ASSERT_EQ(OutcomeName(model->Save()), "open");
    ASSERT_EQ(model->CloseDocument(), kQelOk);
    std::string failed;
    EXPECT_TRUE(PackageReadsClean(world.HostPath("b.docx"), &failed)) << failed;
    EXPECT_EQ(MainText(world, "b.docx"), "QQ\n");
    if (const char* keep = std::getenv("TESSARY_DOCX_SAVED_DIR")) {
        std::error_code ec;
        std::filesystem::copy_file(world.HostPath("b.docx"), std::string(keep) + "/blank-package.docx",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
}

TEST(DXmlWordModelSaveTest, FullDiskLeavesTheDocumentAndNoSibling) {
    DocxModelWorld world;
    std::string before;
    ASSERT_NO_FATAL_FAILURE(WriteTextPackage(world, "f.docx", &before));
    for (unsigned nth : {1u, 3u, 8u, 20u}) {
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(OutcomeName(world.Load(model, "f.docx")), "open");
        ASSERT_EQ(InsertIntoFirstText(*model, "Z"), kQelOk);
        WinceInjectWriteFailure(nth, ENOSPC, true);
        const QelError e = model->Save();
        WinceInjectWriteFailure(0, 0);
        EXPECT_EQ(OutcomeName(e), OutcomeName(vfileErrOutOfStorageSpace)) << nth;
        std::string now;
        ASSERT_TRUE(ReadHostFile(world.HostPath("f.docx"), now));
        EXPECT_TRUE(now == before) << nth;
        std::vector<std::string> left;
        for (const auto& f : std::filesystem::directory_iterator(world.HostPath("")))
            left.push_back(f.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"f.docx"}) << nth;
        // The edit is still there to save once there is room.
        ASSERT_EQ(OutcomeName(model->Save()), "open") << nth;
        ASSERT_EQ(model->CloseDocument(), kQelOk);
        EXPECT_EQ(MainText(world, "f.docx"), "Ztext\n") << nth;
        ASSERT_TRUE(WriteHostFile(world.HostPath("f.docx"), before));
    }
}

// The host's writes fail from the save's write number N on, for every N up to a save that needs fewer:
// the save answers an error, the document is the old or the new package byte for byte (the last writes
// come after the replace), nothing is left beside it, and the edit is saved once the writes succeed
// again. A save that answers success wrote the whole new package.
TEST(DXmlWordModelSaveTest, WritesFailingFromAnyPointLeaveTheDocumentAndNoSibling) {
    DocxModelWorld world;
    world.extender.keeps = 1; // the document id is 1 in every run
    std::string before, saved;
    ASSERT_NO_FATAL_FAILURE(WriteTextPackage(world, "w.docx", &before, &saved));
    unsigned failed = 0, failedAfterTheReplace = 0;
    bool completed = false;
    for (unsigned nth = 1; nth < 1000 && !completed; ++nth) {
        SCOPED_TRACE(nth);
        ASSERT_TRUE(WriteHostFile(world.HostPath("w.docx"), before));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(OutcomeName(world.Load(model, "w.docx")), "open");
        ASSERT_EQ(InsertIntoFirstText(*model, "Z"), kQelOk);
        WinceInjectWriteFailure(nth, EIO, true);
        const QelError e = model->Save();
        WinceInjectWriteFailure(0, 0);
        if (e == kQelOk) {
            completed = true;
        } else {
            ++failed;
            std::string now;
            ASSERT_TRUE(ReadHostFile(world.HostPath("w.docx"), now));
            EXPECT_TRUE(now == before || now == saved);
            if (now == saved)
                ++failedAfterTheReplace;
            std::vector<std::string> left;
            for (const auto& f : std::filesystem::directory_iterator(world.HostPath("")))
                left.push_back(f.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"w.docx"});
            ASSERT_EQ(OutcomeName(model->Save()), "open");
        }
        ASSERT_EQ(model->CloseDocument(), kQelOk);
        EXPECT_EQ(MainText(world, "w.docx"), "Ztext\n");
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failed, 5u);
    EXPECT_LT(failedAfterTheReplace, 5u) << "only the bookkeeping after the replace";
}

// Once the new package has replaced the document, the save has happened: writes that fail after it (the
// work files' bookkeeping) do not make it answer an error. A save that answers an error left the old
// package; one that answers success left the new one and a model that is no longer modified, whose next
// edit undoes no further than the save and is saved in turn.
TEST(DXmlWordModelSaveTest, ASaveIsAnsweredAsTheDocumentStands) {
    DocxModelWorld world;
    world.extender.keeps = 1; // the document id is 1 in every run
    std::string before, saved;
    DocumentId clean{};
    ASSERT_NO_FATAL_FAILURE(WriteTextPackage(world, "s.docx", &before, &saved, &clean));
    unsigned refused = 0, afterTheReplace = 0;
    bool completed = false;
    for (unsigned nth = 1; nth < 1000 && !completed; ++nth) {
        for (int error : {EIO, ENOSPC}) {
            SCOPED_TRACE(testing::Message() << "write " << nth << ", error " << error);
            ASSERT_TRUE(WriteHostFile(world.HostPath("s.docx"), before));
            std::unique_ptr<DXmlWordModel> model;
            ASSERT_EQ(OutcomeName(world.Load(model, "s.docx")), "open");
            ASSERT_EQ(InsertIntoFirstText(*model, "Z"), kQelOk);
            WinceInjectWriteFailure(nth, error, true);
            const QelError e = model->Save();
            // One more write counted: it fails unless the save ended before the failures began.
            if (!WinceWriteFailureInjected())
                completed = true;
            WinceInjectWriteFailure(0, 0);
            std::string now;
            ASSERT_TRUE(ReadHostFile(world.HostPath("s.docx"), now));
            ASSERT_TRUE(now == before || now == saved);
            if (now == before) {
                EXPECT_NE(OutcomeName(e), "open") << "a success that left the old package";
                ++refused;
                ASSERT_EQ(OutcomeName(model->Save()), "open");
                ASSERT_EQ(model->CloseDocument(), kQelOk);
                EXPECT_EQ(MainText(world, "s.docx"), "Ztext\n");
                continue;
            }
            EXPECT_EQ(OutcomeName(e), "open") << "the document was saved";
            uint8_t modified = 9;
            ASSERT_EQ(model->IsModified(&modified), kQelOk);
            EXPECT_EQ(modified, 0);
            DocumentId id{};
            ASSERT_EQ(model->GetDocumentId(&id), kQelOk);
            EXPECT_EQ(id.checksum, clean.checksum) << "the checksum of the package now on disk";
            // The work files go on from the saved document: an edit undoes to it and no further.
            ASSERT_EQ(InsertIntoFirstText(*model, "Y"), kQelOk);
            EXPECT_EQ(model->state->undoPosition, 1u);
            ASSERT_EQ(model->Undo(), kQelOk);
            EXPECT_EQ(model->state->undoPosition, 0u);
            EXPECT_NE(MainPartBytes(*model).find(">Ztext<"), std::string::npos);
            ASSERT_EQ(model->Redo(), kQelOk);
            ASSERT_EQ(OutcomeName(model->Save()), "open");
            ASSERT_EQ(model->CloseDocument(), kQelOk);
            EXPECT_EQ(MainText(world, "s.docx"), "YZtext\n");
            if (!completed)
                ++afterTheReplace;
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(refused, 5u);
    EXPECT_GT(afterTheReplace, 0u);
}

// A child opens, changes and saves, and is stopped at its write number N. The document is then the old
// or the new package byte for byte, and opening it with recovery gives the changed text either way.
TEST(DXmlWordModelSaveTest, ASaveCutShortAtAnyWriteLosesNothing) {
    DocxModelWorld world;
    world.extender.keeps = 1; // the document id is 1 in every run
    // The new package as a save that is not cut short writes it.
    std::string original, saved;
    ASSERT_NO_FATAL_FAILURE(WriteTextPackage(world, "k.docx", &original, &saved));
    uint32_t cut = 0;
    for (unsigned nth = 1; nth < 1000; ++nth) {
        ASSERT_TRUE(WriteHostFile(world.HostPath("k.docx"), original));
        std::filesystem::remove_all(world.device.HostPath("/Temp"));
        std::filesystem::create_directories(world.device.HostPath("/Temp"));
        const int code = RunInChild([&] {
            std::unique_ptr<DXmlWordModel> model;
            if (world.Load(model, "k.docx") || InsertIntoFirstText(*model, "Z"))
                EndChild(3);
            WinceInjectExitAtWrite(nth, 9);
            const QelError e = model->Save();
            WinceInjectExitAtWrite(0, 0);
            EndChild(e ? 4 : 0);
        });
        ASSERT_TRUE(code == 9 || code == 0) << nth << " child " << code;
        std::string now;
        ASSERT_TRUE(ReadHostFile(world.HostPath("k.docx"), now));
        EXPECT_TRUE(now == original || now == saved) << nth;
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(OutcomeName(world.Open(model, "k.docx", DocumentId{1, 1}, 1)), "open") << nth;
        EXPECT_NE(MainPartBytes(*model).find(">Ztext<"), std::string::npos)
            << nth << (now == saved ? " (after the replace)" : "");
        (void)model->CloseDocument();
        if (code == 0)
            break;
        ++cut;
    }
    EXPECT_GT(cut, 5u);
}

// A run killed after N edits (some made before a suspend and a reuse of the work set): recovery
// replays every edit, a discard gives the package's text, and neither answers the question again.
TEST(DXmlWordModelSaveTest, AKilledRunIsRestoredOrDiscardedAsAsked) {
    struct Case {
        uint32_t edits;
        uint32_t suspendAfter; // 0: never suspended
    };
    const Case cases[] = {{1, 0}, {2, 0}, {7, 0}, {3, 1}, {6, 4}};
    for (const Case& c : cases) {
        std::string expected = "text";
        for (uint32_t i = 0; i < c.edits; ++i)
            expected.insert(expected.begin(), char('A' + i));
        for (uint32_t mode : {1u, 2u, 0u}) {
            SCOPED_TRACE(std::to_string(c.edits) + " edits, suspended after " +
                         std::to_string(c.suspendAfter) + ", mode " + std::to_string(mode));
            DocxModelWorld world;
            world.extender.keeps = 1;
            ASSERT_TRUE(world.Write("r.docx", DocxTestMinimal("<w:p><w:r><w:t>text</w:t></w:r></w:p>")));
            ASSERT_EQ(RunInChild([&] {
                          std::unique_ptr<DXmlWordModel> model;
                          if (world.Open(model, "r.docx", DocumentId{0, 0}, 0))
                              EndChild(3);
                          for (uint32_t i = 0; i < c.edits; ++i) {
                              if (InsertIntoFirstText(*model, std::string(1, char('A' + i))))
                                  EndChild(4);
                              if (i + 1 == c.suspendAfter &&
                                  (model->SaveRecoveryState(nullptr) ||
                                   world.Open(model, "r.docx", DocumentId{1, 1}, 0)))
                                  EndChild(5);
                          }
                          EndChild(0); // killed: nothing closed, nothing saved
                      }),
                      0);
            std::unique_ptr<DXmlWordModel> model;
            const QelError opened = world.Open(model, "r.docx", DocumentId{1, 1}, mode);
            if (mode == 0) {
                EXPECT_EQ(OutcomeName(opened), OutcomeName(wpdmErrRecoveryDecisionNeeded));
                continue;
            }
            ASSERT_EQ(OutcomeName(opened), "open");
            EXPECT_EQ(FirstText(*model), mode == 1 ? expected : "text");
            ASSERT_EQ(model->CloseDocument(), kQelOk);
        }
    }
}

// A suspended work set of an unchanged package is taken up again as it stands: the same id, the story
// index from the table stream, the edits can be undone, and a second suspend and reuse keeps going.
TEST(DXmlWordModelSaveTest, ASuspendedSetOfAnUnchangedPackageIsReused) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("s.docx", DocxTestMinimal("<w:p><w:r><w:t>text</w:t></w:r></w:p>"
                                                      "<w:p><w:r><w:t>more</w:t></w:r></w:p>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(OutcomeName(world.Open(model, "s.docx", DocumentId{0, 0}, 0)), "open");
    DocumentId id{};
    ASSERT_EQ(model->GetDocumentId(&id), kQelOk);
    ASSERT_NE(id.id, 0u);
    const std::string idText = model->documentIdText;
    ASSERT_EQ(model->SaveRecoveryState(nullptr), kQelOk);
    model.reset();
    const std::vector<std::string> suspended = world.WorkFiles();
    for (const char* name : {"XMLMainDocPart.xml", "XMLTableStream.qel", "SavedState.qel"})
        EXPECT_NE(std::find(suspended.begin(), suspended.end(), idText + name), suspended.end()) << name;

    ASSERT_EQ(OutcomeName(world.Open(model, "s.docx", id, 0)), "open");
    EXPECT_EQ(std::string(model->documentIdText), idText);
    EXPECT_EQ(model->state->status, uint16_t(kStateStatusOpen));
    std::u16string text;
    ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &text), kQelOk);
    EXPECT_EQ(DocxStoryReadable(text), "text\nmore\n");
    ASSERT_EQ(InsertIntoFirstText(*model, "Y"), kQelOk);
    ASSERT_EQ(model->SaveRecoveryState(nullptr), kQelOk);
    model.reset();

    ASSERT_EQ(OutcomeName(world.Open(model, "s.docx", id, 0)), "open");
    EXPECT_EQ(FirstText(*model), "Ytext");
    ASSERT_EQ(InsertIntoFirstText(*model, "X"), kQelOk);
    ASSERT_EQ(model->SaveRecoveryState(nullptr), kQelOk);
    model.reset();

    ASSERT_EQ(OutcomeName(world.Open(model, "s.docx", id, 0)), "open");
    EXPECT_EQ(FirstText(*model), "XYtext");
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_EQ(FirstText(*model), "Ytext");
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_EQ(FirstText(*model), "text");
    ASSERT_EQ(model->Redo(), kQelOk);
    EXPECT_EQ(FirstText(*model), "Ytext");
    ASSERT_EQ(model->CloseDocument(), kQelOk);
    model.reset();
    EXPECT_EQ(world.WorkFiles(), std::vector<std::string>{});
}

// A package another program changed while its work set was suspended (same name, same size, other
// text) is not hidden behind the old set: without edits the set goes and the new text opens; with an
// edit the caller is asked, and discarding opens the new text while restoring saves the edit over it.
TEST(DXmlWordModelSaveTest, APackageChangedWhileSuspendedIsNotHiddenByTheOldSet) {
    struct Case {
        uint32_t edits;
        uint32_t mode;
        QelError outcome;
        const char* text;  // first text after the reopen
        const char* saved; // first text of the package on disk afterwards, read fresh
    };
    const Case cases[] = {
        {0, 0, kQelOk, "tent", "tent"},
        {1, 0, wpdmErrChangedFileDecisionNeeded, nullptr, "tent"},
        {1, 2, kQelOk, "tent", "tent"},
        {1, 1, kQelOk, "Atext", "Atext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edits) + " edits, mode " + std::to_string(c.mode));
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("c.docx", DocxTestMinimal("<w:p><w:r><w:t>text</w:t></w:r></w:p>")));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(OutcomeName(world.Open(model, "c.docx", DocumentId{0, 0}, 0)), "open");
        for (uint32_t i = 0; i < c.edits; ++i)
            ASSERT_EQ(InsertIntoFirstText(*model, std::string(1, char('A' + i))), kQelOk);
        DocumentId id{};
        ASSERT_EQ(model->GetDocumentId(&id), kQelOk);
        const std::string idText = model->documentIdText;
        ASSERT_EQ(model->SaveRecoveryState(nullptr), kQelOk);
        model.reset();

        ASSERT_TRUE(world.Write("c.docx", DocxTestMinimal("<w:p><w:r><w:t>tent</w:t></w:r></w:p>")));
        const QelError opened = world.Open(model, "c.docx", id, c.mode);
        ASSERT_EQ(OutcomeName(opened), OutcomeName(c.outcome));
        if (c.text) {
            EXPECT_EQ(FirstText(*model), c.text);
            if (c.mode != 1)
                EXPECT_NE(std::string(model->documentIdText), idText);
            ASSERT_EQ(model->CloseDocument(), kQelOk);
        }
        model.reset();
        EXPECT_EQ(OutcomeName(world.Open(model, "c.docx", DocumentId{0, 0}, 0)), "open");
        EXPECT_EQ(FirstText(*model), c.saved);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

TEST(DXmlWordModelSaveTest, DamagedJournalsAreRefusedAndThePackageIsUntouched) {
    DocxModelWorld world;
    world.extender.keeps = 1;
    ASSERT_TRUE(world.Write("j.docx", DocxTestMinimal("<w:p><w:r><w:t>text</w:t></w:r></w:p>")));
    std::string before;
    ASSERT_TRUE(ReadHostFile(world.HostPath("j.docx"), before));
    ASSERT_EQ(RunInChild([&] {
                  std::unique_ptr<DXmlWordModel> model;
                  if (world.Load(model, "j.docx") || InsertIntoFirstText(*model, "Y"))
                      EndChild(3);
                  EndChild(0);
              }),
              0);
    // The main part's change file cut in the middle of its chunk.
    const std::string journal = world.device.HostPath("/Temp/1xmlMainDocPart.qel");
    std::string bytes;
    ASSERT_TRUE(ReadHostFile(journal, bytes));
    ASSERT_GT(bytes.size(), 12u);
    ASSERT_TRUE(WriteHostFile(journal, bytes.substr(0, bytes.size() - 6)));
    std::unique_ptr<DXmlWordModel> model;
    EXPECT_EQ(OutcomeName(world.Open(model, "j.docx", DocumentId{1, 1}, 1)),
              OutcomeName(wordErrCorruptJournal));
    std::string after;
    ASSERT_TRUE(ReadHostFile(world.HostPath("j.docx"), after));
    EXPECT_TRUE(before == after);
}

// A part whose name is not ASCII keeps its name, marked UTF-8, when the save rewrites it.
TEST(DXmlWordModelSaveTest, ANonAsciiPartNameIsMarkedUtf8) {
    DocxModelWorld world;
    const std::string name = "word/st\xC3\xBFles.xml";
    ASSERT_TRUE(world.Write(
        "a.docx",
        DocxTestMinimal(
            "<w:p><w:r><w:t>text</w:t></w:r></w:p>",
            {{"word/_rels/document.xml.rels", DocxTestMainRels({{"styles", "st\xC3\xBFles.xml"}})},
             {name,
              "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"}})));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(OutcomeName(world.Load(model, "a.docx")), "open");
    ASSERT_EQ(InsertIntoFirstText(*model, "Z"), kQelOk);
    ASSERT_EQ(OutcomeName(model->Save()), "open");
    ASSERT_EQ(model->CloseDocument(), kQelOk);
    DocxCorpusPackage package(world.HostPath("a.docx"));
    ASSERT_NE(package.reader, nullptr);
    ASSERT_EQ(unzLocateFile(package.reader, name.c_str(), 0), UNZ_OK);
    unz_file_info info{};
    ASSERT_EQ(unzGetCurrentFileInfo(package.reader, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.flag & kZipFlagUtf8, kZipFlagUtf8);
    ASSERT_EQ(unzLocateFile(package.reader, "word/document.xml", 0), UNZ_OK);
    ASSERT_EQ(unzGetCurrentFileInfo(package.reader, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.flag & kZipFlagUtf8, 0u);
}

// Header and footer parts, and text boxes drawn with DrawingML inside alternate content, stay in the
// package as they are: they give the model no story characters, however their references are broken,
// and an edit of the main story saves them back untouched (both alternatives included).
TEST(DXmlWordModelSaveTest, HeaderPartsAndAlternateTextBoxesStayAsTheyAre) {
    const std::string header =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:p><w:r><w:t>head</w:t></w:r><w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r>"
        "<w:t>boxed "
        "head</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p></w:hdr>";
    const std::string footer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:ftr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:p><w:r><w:t>foot</w:t></w:r></w:p></w:ftr>";
    const std::string styles =
        "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>";
    const std::string alternate =
        "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
        "<a:graphicData><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>choice box</w:t></w:r></w:p>"
        "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
        "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r>"
        "<w:t>fallback box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>"
        "</mc:AlternateContent></w:r>";
    const auto document = [](const std::string& sectionRefs, const std::string& extra) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>"
               "<w:p><w:r><w:t>body</w:t></w:r>" +
               extra + "</w:p><w:sectPr>" + sectionRefs + "</w:sectPr></w:body></w:document>";
    };
    const std::string refs = "<w:headerReference w:type=\"default\" r:id=\"rId1\"/>"
                             "<w:footerReference w:type=\"default\" r:id=\"rId2\"/>";
    const std::string hdrOverride =
        "<Override PartName=\"/word/header1.xml\" ContentType=\"application/vnd.openxmlformats-"
        "officedocument.wordprocessingml.header+xml\"/>";
    struct Case {
        std::string what, document, rels;
        std::vector<DocxTestEntry> parts;
    };
    const std::vector<Case> cases = {
        {"a header and a footer",
         document(refs, ""),
         DocxTestMainRels({{"header", "header1.xml"}, {"footer", "footer1.xml"}}),
         {{"word/header1.xml", header}, {"word/footer1.xml", footer}}},
        {"a reference to no relationship",
         document("<w:headerReference w:type=\"first\" r:id=\"rId9\"/>", ""),
         DocxTestMainRels({{"header", "header1.xml"}}),
         {{"word/header1.xml", header}}},
        {"a relationship to a missing part",
         document(refs, ""),
         DocxTestMainRels({{"header", "header7.xml"}, {"footer", "/word/missing/footer.xml"}}),
         {}},
        {"a header that is the main part",
         document(refs, ""),
         DocxTestMainRels({{"header", "document.xml"}, {"footer", "../word/document.xml"}}),
         {}},
        {"a header part of the wrong type",
         document(refs, ""),
         DocxTestMainRels({{"header", "header1.xml"}, {"footer", "footer1.xml"}}),
         {{"word/header1.xml", styles}, {"word/footer1.xml", "not xml at all <<"}}},
        {"a DrawingML text box with a VML fallback", document("", alternate), DocxTestMainRels({}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocxModelWorld world;
        std::vector<DocxTestEntry> entries = {
            {"[Content_Types].xml", DocxTestContentTypes("/word/document.xml",
                                                         "application/vnd.openxmlformats-officedocument."
                                                         "wordprocessingml.document.main+xml",
                                                         hdrOverride)},
            {"_rels/.rels", DocxTestRels()},
            {"word/document.xml", c.document},
            {"word/_rels/document.xml.rels", c.rels}};
        entries.insert(entries.end(), c.parts.begin(), c.parts.end());
        ASSERT_TRUE(world.Write("h.docx", entries));
        const std::map<std::string, std::string> before = DocxRawEntries(world.HostPath("h.docx"));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(OutcomeName(world.Load(model, "h.docx")), "open");
        std::u16string text;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &text), kQelOk);
        EXPECT_EQ(DocxStoryReadable(text), DocxStoryReadable(u"body\r"));
        for (uint32_t story : {kStoryHeaders, kStoryHeaderTextBoxes, kStoryTextBoxes}) {
            ASSERT_EQ(DocxModelStoryText(*model, story, &text), kQelOk) << story;
            EXPECT_TRUE(text.empty()) << story << ": " << DocxStoryReadable(text);
        }
        ASSERT_EQ(InsertIntoFirstText(*model, "QQ"), kQelOk);
        ASSERT_EQ(OutcomeName(model->Save()), "open");
        const std::set<std::string> table = SaveTableNames(*model);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
        model.reset();
        std::string failed;
        EXPECT_TRUE(PackageReadsClean(world.HostPath("h.docx"), &failed)) << failed;
        const std::map<std::string, std::string> after = DocxRawEntries(world.HostPath("h.docx"));
        for (const auto& [entry, raw] : before) {
            auto it = after.find(entry);
            ASSERT_NE(it, after.end()) << "lost " << entry;
            if (!table.count(entry)) {
                EXPECT_TRUE(it->second == raw) << "changed " << entry;
            }
        }
        EXPECT_EQ(MainText(world, "h.docx"), DocxStoryReadable(u"QQbody\r"));
        ASSERT_EQ(world.Load(model, "h.docx"), kQelOk);
        const std::string xml = MainPartBytes(*model);
        EXPECT_NE(xml.find(c.document.substr(c.document.find("</w:p>"))), std::string::npos) << xml;
        if (c.document.find("AlternateContent") != std::string::npos) {
            EXPECT_NE(xml.find(alternate), std::string::npos) << xml;
        }
        EXPECT_EQ(model->CloseDocument(), kQelOk);
    }
}

}  // namespace dxml_word_model_save_test

}  // namespace scribon
