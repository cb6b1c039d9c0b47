// Editing .docx documents through the model as the program does: the caret or a selection stored, then
// typing, Backspace, Delete, Enter and a selection replaced. After every step the main story equals a
// reference string edited the same way; saves read back by a second model give the same text; undoing
// every step leaves the part work streams and the table stream as the open left them, byte for byte,
// and redoing gives the edited text and table stream; a
// run killed part way is recovered up to its last ended change.
#include "word/docx/model/tests/DocxModelWorld.h"

#include "wince/Files.h"

#include "foundation/xml/XmlTokenizer.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/docx/model/DXmlListFormat.h"
#include "word/docx/model/DocxPackageXml.h"
#include "word/model/bookmarks/DBkmk.h"
#include "word/model/lists/DSttbf.h"
#include "word/docx/testing/DocxStoryHarness.h"
#include "word/docx/tests/DocxCorpusPackage.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/journals/GChangeJournal.h"
#include "word/model/lists/DListManagerBase.h"
#include "word/model/lists/IListFormat.h"
#include "word/model/lists/IListManager.h"
#include "word/model/model/DWordState.h"
#include "word/model/model/ModelHelpers.h"
#include "word/model/plex/DLvc.h"
#include "word/model/plex/DRangePlex.h"
#include "word/model/streams/DStream.h"
#include "word/model/testing/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

namespace scribon {

namespace {

// Characters the rules let Backspace and Delete take and typing stand beside.
bool EditablePlain(char16_t c) {
    return c >= 32 || c == 9 || c == 11 || c == 13;
}

class CommandWorld {
public:
    CommandWorld(DXmlWordModel& m, uint32_t s) : model(m), story(s) {
        EXPECT_EQ(DocxModelStoryText(model, story, &reference), 0u);
    }
    std::u16string Text() {
        std::u16string text;
        EXPECT_EQ(DocxModelStoryText(model, story, &text), 0u);
        return text;
    }
    // Whether the character at cp stands in a table, by its element's table level (the model's
    // IsInTable answers for cell marks only).
    bool InTable(uint32_t cp) {
        uint32_t start = 0, end = 0, index = 0;
        LvcElement element{};
        if (model.GetStoryRange(story, &start, &end) || model.storyPlex->FindRange(start + cp, &index) ||
            model.storyPlex->DRangePlex::GetRange(index, nullptr, nullptr, &element))
            return true;
        return element.level > 0;
    }
    bool InField(uint32_t cp) const {
        int depth = 0;
        for (uint32_t i = 0; i < cp && i < reference.size(); ++i)
            depth += reference[i] == 19 ? 1 : reference[i] == 21 ? -1 : 0;
        return depth > 0;
    }
    bool TypingPlace(uint32_t cp) {
        if (cp >= reference.size())
            return false;
        if (cp > 0 && !EditablePlain(reference[cp - 1]))
            return false;
        if (cp > 0 && (reference[cp - 1] & 0xFC00) == 0xD800)
            return false;
        return EditablePlain(reference[cp]) && !InField(cp);
    }
    bool Deletable(uint32_t cp) {
        // In a note or comment story a mark may end a note: the notes' edges are not crossed.
        if (story != kStoryMain && reference[cp] == 13)
            return false;
        return cp + 1 < reference.size() && EditablePlain(reference[cp]) &&
               (reference[cp] & 0xF800) != 0xD800 && !InField(cp) && !InField(cp + 1) &&
               !(reference[cp] == 13 && InTable(cp)) && InTable(cp) == InTable(cp + 1);
    }
    QelError Select(uint32_t start, uint32_t end) {
        QelError e = model.SetActiveStory(story);
        const CpRange range{start, end};
        return e ? e : model.StoreSelection(1, &range, 1);
    }
    QelError Type(const std::u16string& text) {
        VString v;
        QelError e =
            v.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE);
        return e ? e : model.InsertText(&v, 0);
    }
    QelError Erase(uint32_t flags) { return model.InsertText(nullptr, flags); }

    DXmlWordModel& model;
    uint32_t story;
    std::u16string reference;
};

std::string StreamBytes(IQelStream* stream) {
    std::string bytes;
    if (!stream || DocxReadStream(stream, &bytes))
        return "<none>";
    return bytes;
}

// The model saved, and its package opened by a second model from a copy (null, with the failure
// reported, when a step fails).
std::unique_ptr<DXmlWordModel> ReopenedSave(DocxModelWorld& world, DXmlWordModel& model, const char* name) {
    std::unique_ptr<DXmlWordModel> reader;
    EXPECT_EQ(model.Save(), kQelOk);
    std::string saved;
    if (!ReadHostFile(world.HostPath(name), saved) || !WriteHostFile(world.HostPath("check.docx"), saved)) {
        ADD_FAILURE() << "the saved package could not be copied";
        return reader;
    }
    EXPECT_EQ(world.Load(reader, "check.docx"), kQelOk);
    return reader;
}

// Every part work stream of the model, by kind.
std::map<uint32_t, std::string> PartBytes(DXmlWordModel& model) {
    std::map<uint32_t, std::string> out;
    for (DXmlDomainPart* part :
         {static_cast<DXmlDomainPart*>(model.mainPart), static_cast<DXmlDomainPart*>(model.footnotes),
          static_cast<DXmlDomainPart*>(model.endnotes), static_cast<DXmlDomainPart*>(model.comments)})
        if (part)
            EXPECT_EQ(part->Flush(), kQelOk);
    for (uint32_t kind : {kXmlPartMainDoc, kXmlPartFootnotes, kXmlPartEndnotes, kXmlPartComments})
        if (IQelShiftStream* stream = model.PartStream(kind))
            out[kind] = StreamBytes(stream);
    return out;
}

// The table work stream's bytes, with the model's record and every window written out first.
std::string TableStreamBytes(DXmlWordModel& model) {
    EXPECT_EQ(model.FlushChanges(), 0u);
    return WholeStreamBytes(model.tableStream);
}

// What the model keeps in its table stream, entry by entry: the story plex with its elements, the byte
// cache, the field, reference and text plexes and the bookmarks.
std::string TableContent(DXmlWordModel& model) {
    std::string out;
    auto number = [&](uint32_t v) { out += " " + std::to_string(v); };
    out += "story";
    for (uint32_t i = 0; i < model.storyPlex->count; ++i) {
        uint32_t s = 0, t = 0;
        LvcElement element{};
        EXPECT_EQ(model.storyPlex->DRangePlex::GetRange(i, &s, &t, &element), 0u);
        number(s), number(t), number(element.level), number(element.flags), number(element.listId),
            number(element.sequenceKey);
    }
    out += "\nbytes";
    for (uint32_t i = 0; i < model.byteCache->GetCount(); ++i) {
        uint32_t offset = 0;
        EXPECT_EQ(model.byteCache->GetEntry(i, &offset), 0u);
        number(offset);
    }
    auto points = [&](const char* name, DPointPlex* plex) {
        if (!plex)
            return;
        out += std::string("\n") + name;
        for (uint32_t i = 0; i < plex->count; ++i) {
            uint32_t cp = 0;
            uint8_t element[64] = {};
            ASSERT_LE(plex->memorySize, sizeof element);
            EXPECT_EQ(plex->GetEntry(i, &cp, element), 0u);
            number(cp);
            for (uint32_t k = 0; k < plex->memorySize; ++k)
                out += "/" + std::to_string(element[k]);
        }
    };
    for (uint32_t k = 0; k < 5; ++k)
        points("fields", model.fields[k]);
    points("footnote references", model.footnoteRefs);
    points("endnote references", model.endnoteRefs);
    points("comment references", model.commentRefs);
    points("text boxes", model.textBoxRefs);
    for (DRangePlex* plex :
         {model.footnoteTexts, model.endnoteTexts, model.commentTexts, model.textBoxTexts}) {
        out += "\ntexts";
        for (uint32_t i = 0; plex && plex->count && i <= plex->count; ++i) {
            uint32_t cp = 0;
            EXPECT_EQ(plex->GetCp(i, &cp), 0u);
            number(cp);
        }
    }
    out += "\nbookmarks";
    uint32_t count = 0;
    EXPECT_EQ(model.GetBookmarkCount(&count), 0u);
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        uint32_t story = 0, start = 0, end = 0;
        EXPECT_EQ(model.GetBookmarkName(i, &name, nullptr), 0u);
        EXPECT_EQ(model.GetBookmarkRange(i, &story, &start, &end), 0u);
        out += " ";
        for (uint32_t k = 0; k < name.GetLength(); ++k)
            out += char(name.GetCharAt(k) & 0x7f);
        number(story), number(start), number(end);
    }
    return out;
}

// For the peer script: a saved package kept under name when TESSARY_DOCX_EDITED_DIR names a folder.
void KeepForPeers(const std::string& saved, const std::string& name) {
    if (const char* keep = std::getenv("TESSARY_DOCX_EDITED_DIR"))
        EXPECT_TRUE(WriteHostFile(std::string(keep) + "/" + name, saved));
}

std::string Readable(const std::u16string& text) {
    return DocxStoryReadable(text, true);
}

// For the peer script: the package as saved after an edit step of a corpus file, kept as
// "<file>.step-NN-<what>.docx" when TESSARY_DOCX_EDITED_DIR names a folder, with each story's text as
// this model reads it beside it ("<package>.<story>.txt"). Step 0 is the package as opened.
void KeepStepForPeers(DocxModelWorld& world, DXmlWordModel& model, const std::string& file, int step,
                      const char* what) {
    const char* keep = std::getenv("TESSARY_DOCX_EDITED_DIR");
    if (!keep)
        return;
    std::string name = (file == "two sections" ? "two-sections.docx" : file) + ".step-";
    name += char('0' + step / 10);
    name += char('0' + step % 10);
    name += '-';
    for (const char* c = what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-';
    name += ".docx";
    std::string saved;
    ASSERT_TRUE(ReadHostFile(world.HostPath("e.docx"), saved));
    const std::string path = std::string(keep) + "/" + name;
    ASSERT_TRUE(WriteHostFile(path, saved));
    const std::pair<uint32_t, const char*> stories[] = {{kStoryMain, "main"},
                                                        {kStoryFootnotes, "footnotes"},
                                                        {kStoryEndnotes, "endnotes"},
                                                        {kStoryComments, "comments"}};
    for (const auto& [story, storyName] : stories) {
        std::u16string text;
        if (DocxModelStoryText(model, story, &text) == 0) {
            ASSERT_TRUE(WriteHostFile(path + "." + storyName + ".txt", DocxStoryReadable(text)));
        }
    }
}

// One random command at a random place of the edited story (typing, Backspace, Delete, Enter, a
// selection replaced or deleted), made through the model's commands and on the reference alike;
// *applied stays false when the place drawn allows none of them.
void RandomCommandStep(CommandWorld& edit, std::mt19937& random, int step, bool* applied) {
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    const std::u16string typed[] = {u"a", u"Z", u" ", u"&", u"<", u"\U0001F600", u"\t", u"\v", u"\u00e9"};
    std::u16string& ref = edit.reference;
    const uint32_t length = uint32_t(ref.size());
    const uint32_t cp = pick(length);
    const uint32_t what = pick(6);
    if (what <= 1) {
        if (!edit.TypingPlace(cp))
            return;
        ASSERT_EQ(edit.Select(cp, cp), 0u);
        uint32_t at = cp;
        for (uint32_t k = 0, n = 1 + pick(4); k < n; ++k) {
            const std::u16string& c = typed[pick(sizeof typed / sizeof typed[0])];
            ASSERT_EQ(edit.Type(c), 0u) << step;
            ref.insert(at, c);
            at += uint32_t(c.size());
        }
    } else if (what == 2) {
        if (cp == 0 || !edit.Deletable(cp - 1) || !edit.TypingPlace(cp))
            return;
        ASSERT_EQ(edit.Select(cp, cp), 0u);
        ASSERT_EQ(edit.Erase(0), 0u) << step;
        ref.erase(cp - 1, 1);
    } else if (what == 3) {
        if (!edit.Deletable(cp) || !edit.TypingPlace(cp))
            return;
        ASSERT_EQ(edit.Select(cp, cp), 0u);
        ASSERT_EQ(edit.Erase(1), 0u) << step;
        ref.erase(cp, 1);
    } else if (what == 4) {
        if (!edit.TypingPlace(cp))
            return;
        ASSERT_EQ(edit.Select(cp, cp), 0u);
        ASSERT_EQ(edit.Type(u"\r"), 0u) << step;
        ref.insert(ref.begin() + cp, u'\r');
    } else {
        const uint32_t end = cp + 1 + pick(12);
        bool plain = end + 1 < length && ref[end - 1] != 13 && edit.TypingPlace(cp) && edit.TypingPlace(end);
        for (uint32_t i = cp; plain && i < end; ++i)
            plain = edit.Deletable(i);
        if (!plain)
            return;
        ASSERT_EQ(edit.Select(cp, end), 0u);
        const std::u16string text = pick(2) ? u"Tessary" : u"";
        if (text.empty())
            ASSERT_EQ(edit.Erase(0), 0u) << step;
        else
            ASSERT_EQ(edit.Type(text), 0u) << step;
        ref.replace(cp, end - cp, text);
    }
    *applied = true;
}

const char* const kEditedFiles[] = {"SampleDoc.docx",
                                    "IllustrativeCases.docx",
                                    "ComplexNumberedLists.docx",
                                    "delins.docx",
                                    "bug56075-changeTracking_on.docx",
                                    "bookmarks.docx",
                                    "FieldCodes.docx",
                                    "footnotes.docx",
                                    "comment.docx",
                                    "TestTableColumns.docx",
                                    "smarttag-snippet.docx"};

// The edit table's documents: the corpus files above and a two-section document of its own.
std::vector<std::string> EditedDocuments() {
    std::vector<std::string> files(std::begin(kEditedFiles), std::end(kEditedFiles));
    files.push_back("two sections");
    return files;
}

// Puts one of them into the world as "e.docx"; *noCorpus when the corpus is not there.
testing::AssertionResult PlaceEditedDocument(DocxModelWorld& world, const std::string& file, bool* noCorpus) {
    *noCorpus = false;
    if (file == "two sections") {
        const std::string twoSections =
            "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr>"
            "<w:r><w:t>First section text</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>Second section</w:t></w:r></w:p>";
        if (!world.Write("e.docx", DocxTestMinimal(twoSections)))
            return testing::AssertionFailure() << "cannot write the two-section document";
        return testing::AssertionSuccess();
    }
    const std::string path = CorpusPath("ooxml/docx/" + file);
    if (path.empty()) {
        *noCorpus = true;
        return testing::AssertionSuccess();
    }
    if (!world.Place(path, "e.docx"))
        return testing::AssertionFailure() << "cannot place " << path;
    return testing::AssertionSuccess();
}

TEST(DXmlWordModelEditTest, RandomCommandsFollowAReferenceThroughSavesUndoAndRedo) {
    const std::vector<std::string> files = EditedDocuments();
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        DocxModelWorld world;
        bool noCorpus = false;
        ASSERT_TRUE(PlaceEditedDocument(world, file, &noCorpus));
        if (noCorpus)
            GTEST_SKIP() << "no corpus";
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "e.docx"), kQelOk);
        const std::map<uint32_t, std::string> opened = PartBytes(*model);
        const std::string openedTable = TableContent(*model);
        const std::string openedTableBytes = TableStreamBytes(*model);
        // The notes and comments are edited in their own stories.
        const uint32_t story = file == "footnotes.docx" ? kStoryFootnotes
                               : file == "comment.docx" ? kStoryComments
                                                        : kStoryMain;
        CommandWorld edit(*model, story);
        const std::u16string original = edit.reference;
        std::mt19937 random(uint32_t(std::hash<std::string>{}(file)));
        int done = 0, saves = 0;
        // Undo all and redo all halfway, before the first save (a save starts a new history).
        auto undoAndRedoEverything = [&] {
            const std::u16string edited = edit.reference;
            ASSERT_EQ(model->EndPendingChange(), 0u);
            const std::string editedTable = TableContent(*model);
            const std::string editedTableBytes = TableStreamBytes(*model);
            const uint32_t steps = model->state->undoPosition;
            if (steps == 0)
                return; // nothing could be edited yet (a story made of fields)
            while (model->state->undoPosition > 0)
                ASSERT_EQ(model->Undo(), 0u);
            EXPECT_EQ(Readable(edit.Text()), Readable(original));
            EXPECT_TRUE(PartBytes(*model) == opened) << "the part streams differ after undoing everything";
            EXPECT_EQ(TableContent(*model), openedTable)
                << "the table stream's content after undoing everything";
            const std::string undoneTableBytes = TableStreamBytes(*model);
            EXPECT_TRUE(undoneTableBytes == openedTableBytes)
                << "the table stream's bytes after undoing everything: "
                << FirstByteDifference(openedTableBytes, undoneTableBytes);
            while (model->state->undoPosition < steps)
                ASSERT_EQ(model->Redo(), 0u);
            EXPECT_EQ(Readable(edit.Text()), Readable(edited));
            EXPECT_EQ(TableContent(*model), editedTable)
                << "the table stream's content after redoing everything";
            const std::string redoneTableBytes = TableStreamBytes(*model);
            EXPECT_TRUE(redoneTableBytes == editedTableBytes)
                << "the table stream's bytes after redoing everything: "
                << FirstByteDifference(editedTableBytes, redoneTableBytes);
        };
        for (int step = 0; step < 120; ++step) {
            if (step == 60) {
                undoAndRedoEverything();
                if (HasFatalFailure())
                    return;
            }
            bool applied = false;
            RandomCommandStep(edit, random, step, &applied);
            if (HasFatalFailure())
                return;
            if (!applied)
                continue;
            std::u16string& ref = edit.reference;
            ++done;
            ASSERT_EQ(Readable(edit.Text()), Readable(ref)) << "after step " << step;
            if (step > 60 && done % 15 == 0) {
                // Saved and read back by a second model: the same text.
                ASSERT_EQ(model->Save(), kQelOk);
                ++saves;
                std::string saved;
                ASSERT_TRUE(ReadHostFile(world.HostPath("e.docx"), saved));
                ASSERT_TRUE(WriteHostFile(world.HostPath("check.docx"), saved));
                std::unique_ptr<DXmlWordModel> reader;
                ASSERT_EQ(world.Load(reader, "check.docx"), kQelOk);
                std::u16string reread;
                ASSERT_EQ(DocxModelStoryText(*reader, story, &reread), 0u);
                EXPECT_EQ(Readable(reread), Readable(ref));
                ASSERT_EQ(reader->CloseDocument(), kQelOk);
            }
        }
        if (file != "FieldCodes.docx") { // its text stands almost all inside fields
            EXPECT_GT(done, 5);
            EXPECT_GT(saves, 0);
        }
        // For the peer script: the last state saved, with the main story as this model reads it.
        if (const char* keep = std::getenv("TESSARY_DOCX_EDITED_DIR")) {
            ASSERT_EQ(model->Save(), kQelOk);
            std::u16string text;
            ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &text), 0u);
            const std::string name = file == "two sections" ? "two-sections.docx" : file;
            std::string saved;
            ASSERT_TRUE(ReadHostFile(world.HostPath("e.docx"), saved));
            ASSERT_TRUE(WriteHostFile(std::string(keep) + "/" + name, saved));
            ASSERT_TRUE(WriteHostFile(std::string(keep) + "/" + name + ".txt", DocxStoryReadable(text)));
        }
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

} // namespace

namespace {

// A run killed while typing: recovery restores every ended change (the typing up to the last Enter,
// which ends its change), and a discard gives the package's text.
// Backspace at the start of a paragraph joins it to the one before, also where that one shows nothing
// (an empty paragraph, or one whose text is all tracked deletions, as in delins.docx): the mark before
// the caret goes, or the key is refused with an error; it never answers success leaving the text as it was.
TEST(DXmlWordModelEditTest, BackspaceAfterAParagraphThatShowsNothingJoinsIt) {
    const std::string path = CorpusPath("ooxml/docx/delins.docx");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    DocxModelWorld world;
    ASSERT_TRUE(world.Place(path, "e.docx"));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "e.docx"), kQelOk);
    CommandWorld edit(*model, kStoryMain);
    std::vector<uint32_t> places;
    for (uint32_t cp = 2; cp + 1 < edit.reference.size(); ++cp)
        if (edit.reference[cp - 1] == 13 && edit.reference[cp - 2] == 13 && !edit.InTable(cp) &&
            !edit.InTable(cp - 2))
            places.push_back(cp);
    ASSERT_FALSE(places.empty());
    // From the last place to the first, so that each join leaves the places before it where they were.
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        const uint32_t cp = *it;
        SCOPED_TRACE(cp);
        ASSERT_EQ(edit.Select(cp, cp), 0u);
        const QelError e = edit.Erase(0);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        const std::u16string now = edit.Text();
        if (e != kQelOk) {
            EXPECT_TRUE(now == edit.reference) << "a refused key changed the text";
            continue;
        }
        std::u16string expected = edit.reference;
        expected.erase(cp - 1, 1);
        EXPECT_TRUE(now == expected) << "Backspace answered success but the text is "
                                     << (now == edit.reference ? "unchanged" : "otherwise changed");
        edit.reference = now;
    }
    // Every join undoes and redoes.
    const uint32_t steps = model->state->undoPosition;
    const std::u16string joined = edit.Text();
    while (model->state->undoPosition > 0)
        ASSERT_EQ(model->Undo(), 0u);
    while (model->state->undoPosition < steps)
        ASSERT_EQ(model->Redo(), 0u);
    EXPECT_TRUE(edit.Text() == joined);
}

TEST(DXmlWordModelEditTest, AKilledTypingRunIsRecoveredToItsLastEndedChange) {
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        DocxModelWorld world;
        world.extender.keeps = 1;
        ASSERT_TRUE(world.Write("k.docx", DocxTestMinimal("<w:p><w:r><w:t>one two</w:t></w:r></w:p>")));
        ASSERT_EQ(RunInChild([&] {
                      std::unique_ptr<DXmlWordModel> model;
                      if (world.Open(model, "k.docx", DocumentId{0, 0}, 0))
                          EndChild(3);
                      CommandWorld edit(*model, kStoryMain);
                      if (edit.Select(3, 3))
                          EndChild(4);
                      for (const char16_t* typed : {u",", u" ", u"x", u"\r", u"y", u"z"})
                          if (edit.Type(typed))
                              EndChild(5);
                      EndChild(0); // killed: the change holding "yz" never ended
                  }),
                  0);
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Open(model, "k.docx", DocumentId{1, 1}, mode), kQelOk);
        std::u16string text;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &text), 0u);
        EXPECT_EQ(Readable(text), mode == 1 ? "one, x\\r\n two\\r\n" : "one two\\r\n");
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

} // namespace

namespace {

// Bold over the middle of a run through the base's format command: the characters read bold, their
// neighbours not; undo gives the part back byte for byte, redo the bold again.
TEST(DXmlWordModelEditTest, BoldOverTheMiddleOfARunIsOneUndoableStep) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("b.docx",
                            DocxTestMinimal("<w:p><w:r><w:rPr><w:i/></w:rPr><w:t>abcdef</w:t></w:r></w:p>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "b.docx"), kQelOk);
    const std::map<uint32_t, std::string> opened = PartBytes(*model);
    CommandWorld edit(*model, kStoryMain);
    ASSERT_EQ(edit.Select(2, 4), 0u);
    DCharFormat bold;
    bold.bold = 1;
    bold.SetValid(kCharPropBold, true);
    ASSERT_EQ(model->ApplyCharacterFormat(&bold), kQelOk);
    auto boldness = [&] {
        std::string out;
        for (uint32_t cp = 0; cp < 6; ++cp) {
            CharacterProperties chp;
            uint32_t a = 0, b = 0;
            EXPECT_EQ(model->GetCharacterProperties(kStoryMain, cp, &a, &b, &chp), 0u);
            out += (chp.flags & kChpBold) ? 'B' : '-';
            out += (chp.flags & kChpItalic) ? 'i' : '-';
        }
        return out;
    };
    EXPECT_EQ(boldness(), "-i-iBiBi-i-i");
    EXPECT_EQ(Readable(edit.Text()), "abcdef\\r\n");
    ASSERT_EQ(model->EndPendingChange(), 0u);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == opened);
    EXPECT_EQ(boldness(), "-i-i-i-i-i-i");
    ASSERT_EQ(model->Redo(), kQelOk);
    EXPECT_EQ(boldness(), "-i-iBiBi-i-i");
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

std::string MainBody(DXmlWordModel& model) {
    const std::string xml = PartBytes(model)[kXmlPartMainDoc];
    const size_t from = xml.find("<w:body>");
    const size_t to = xml.rfind("<w:sectPr/></w:body>");
    return from == std::string::npos || to == std::string::npos ? xml : xml.substr(from + 8, to - from - 8);
}

std::map<std::u16string, std::pair<uint32_t, uint32_t>> Bookmarks(DXmlWordModel& model) {
    std::map<std::u16string, std::pair<uint32_t, uint32_t>> out;
    uint32_t count = 0;
    EXPECT_EQ(model.GetBookmarkCount(&count), 0u);
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        uint32_t story = 0, start = 0, end = 0;
        EXPECT_EQ(model.GetBookmarkName(i, &name, nullptr), 0u);
        EXPECT_EQ(model.GetBookmarkRange(i, &story, &start, &end), 0u);
        std::u16string text;
        for (uint32_t k = 0; k < name.GetLength(); ++k)
            text += char16_t(name.GetCharAt(k));
        out[text] = {start, end};
    }
    return out;
}

// Bookmarks added, renamed and removed through the base's commands: the elements stand between runs,
// renaming keeps the id, removing takes both elements, each step undoes to the bytes before it, and a
// saved package gives the manager's names back.
// Structures of the table stream made, emptied and made again by bookmark, link and text commands:
// undoing every step gives the table stream back byte for byte as the open left it, and redoing every
// step gives the bytes the commands had made. On a document without bookmarks, whose tables an edit
// makes (each goes again, and the record names the places the open gave it), and on one whose tables
// the open made (they stay, empty, and their final CP keeps moving with the text).
TEST(DXmlWordModelEditTest, BookmarkAndLinkTablesComeBackByteForByteAfterUndoingAndRedoingEverything) {
    const std::string plain = "<w:p><w:r><w:t>alpha beta gamma</w:t></w:r></w:p>"
                              "<w:p><w:r><w:t>delta epsilon zeta</w:t></w:r></w:p>";
    const std::string marked = "<w:p><w:r><w:t>alpha beta gamma</w:t></w:r></w:p>"
                               "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"kept\"/><w:r><w:t>delta</w:t></w:r>"
                               "<w:bookmarkEnd w:id=\"0\"/><w:r><w:t> epsilon zeta</w:t></w:r></w:p>";
    enum Command { kAdd, kRemoveFirst, kRename, kLink, kUnlink, kType, kErase };
    struct Step {
        Command command;
        uint32_t start, end;
        const char16_t* text;
    };
    // The second run leaves no bookmark, puts a link in, then takes it out with a bookmark there.
    const std::vector<std::vector<Step>> runs = {
        {{kAdd, 0, 5, u"one"},
         {kAdd, 6, 10, u"two"},
         {kRemoveFirst, 0, 0, nullptr},
         {kType, 1, 1, u"xy"},
         {kRemoveFirst, 0, 0, nullptr},
         {kRemoveFirst, 0, 0, nullptr},
         {kLink, 11, 16, u"http://example.com/a"},
         {kType, 3, 3, u"text typed with no bookmark left"},
         {kAdd, 2, 3, u"three"},
         {kRename, 0, 0, u"four"},
         {kUnlink, 0, 0, nullptr},
         {kErase, 1, 4, nullptr}, // takes the last bookmark with the text
         {kType, 5, 5, u"more"},
         {kErase, 2, 4, nullptr},
         {kAdd, 6, 9, u"five"},
         {kLink, 3, 8, u"http://example.com/b"},
         {kRemoveFirst, 0, 0, nullptr}},
        {{kAdd, 0, 5, u"one"},
         {kRemoveFirst, 0, 0, nullptr},
         {kRemoveFirst, 0, 0, nullptr},
         {kLink, 11, 16, u"http://example.com/a"},
         {kAdd, 2, 3, u"three"},
         {kUnlink, 0, 0, nullptr},
         {kRemoveFirst, 0, 0, nullptr}},
    };
    auto set = [](VString* v, const std::u16string& text) {
        EXPECT_EQ(
            v->SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE),
            0u);
    };
    for (size_t run = 0; run < runs.size() * 2; ++run) {
        const std::vector<Step>& steps = runs[run / 2];
        const std::string& document = run % 2 ? marked : plain;
        SCOPED_TRACE(std::string(run % 2 ? "a bookmark" : "no bookmarks") + ", run " +
                     std::to_string(run / 2 + 1));
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("b.docx", DocxTestMinimal(document)));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "b.docx"), kQelOk);
        CommandWorld edit(*model, kStoryMain);
        const std::string opened = TableStreamBytes(*model);
        uint32_t stepNumber = 0, line = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE("line " + std::to_string(++line));
            VString text;
            if (step.text)
                set(&text, step.text);
            uint32_t count = 0;
            ASSERT_EQ(model->GetBookmarkCount(&count), 0u);
            switch (step.command) {
            case kAdd:
                ASSERT_EQ(edit.Select(step.start, step.end), 0u);
                ASSERT_EQ(model->InsertBookmark(&text), kQelOk);
                break;
            case kRemoveFirst:
                if (count == 0)
                    continue;
                ASSERT_EQ(model->DeleteBookmark(0), kQelOk);
                break;
            case kRename:
                ASSERT_GT(count, 0u);
                ASSERT_EQ(model->RenameBookmark(0, &text), kQelOk);
                break;
            case kLink: {
                ASSERT_EQ(edit.Select(step.start, step.end), 0u);
                VString shown;
                set(&shown, edit.Text().substr(step.start, step.end - step.start));
                ASSERT_EQ(model->InsertHyperlink(&text, &shown), kQelOk);
                break;
            }
            case kUnlink: { // the whole link selected
                const size_t begin = edit.Text().find(u'\x13'), end = edit.Text().find(u'\x15');
                ASSERT_NE(end, std::u16string::npos);
                ASSERT_EQ(edit.Select(uint32_t(begin), uint32_t(end + 1)), 0u);
                ASSERT_EQ(model->RemoveHyperlink(), kQelOk);
                break;
            }
            case kType:
                ASSERT_EQ(edit.Select(step.start, step.end), 0u);
                ASSERT_EQ(edit.Type(step.text), 0u);
                break;
            case kErase:
                ASSERT_EQ(edit.Select(step.start, step.end), 0u);
                ASSERT_EQ(edit.Erase(0), 0u);
                break;
            }
            ASSERT_EQ(model->EndPendingChange(), 0u);
            ASSERT_EQ(model->state->undoPosition, ++stepNumber);
        }
        const std::string edited = TableStreamBytes(*model);
        ASSERT_NE(edited, opened);
        while (model->state->undoPosition > 0)
            ASSERT_EQ(model->Undo(), kQelOk);
        const std::string undone = TableStreamBytes(*model);
        EXPECT_TRUE(undone == opened) << FirstByteDifference(opened, undone);
        while (model->state->undoPosition < stepNumber)
            ASSERT_EQ(model->Redo(), kQelOk);
        const std::string redone = TableStreamBytes(*model);
        EXPECT_TRUE(redone == edited) << FirstByteDifference(edited, redone);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

TEST(DXmlWordModelEditTest, BookmarksAreAddedRenamedAndRemovedInThePart) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("m.docx",
                            DocxTestMinimal("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>alpha beta</w:t></w:r></w:p>"
                                            "<w:p><w:r><w:t>gamma</w:t></w:r></w:p>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "m.docx"), kQelOk);
    const std::map<uint32_t, std::string> opened = PartBytes(*model);
    CommandWorld edit(*model, kStoryMain);
    const std::string runs = "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">al</w:t></w:r>%S"
                             "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">pha be</w:t></w:r>%E"
                             "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">ta</w:t></w:r></w:p>"
                             "<w:p><w:r><w:t>gamma</w:t></w:r></w:p>";
    auto body = [&](const std::string& start, const std::string& end) {
        std::string out = runs;
        out.replace(out.find("%S"), 2, start);
        out.replace(out.find("%E"), 2, end);
        return out;
    };
    auto set = [](VString* v, const std::u16string& text) {
        EXPECT_EQ(
            v->SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE),
            0u);
    };
    ASSERT_EQ(edit.Select(2, 8), 0u);
    VString mark;
    set(&mark, u"mark");
    ASSERT_EQ(model->InsertBookmark(&mark), kQelOk);
    EXPECT_EQ(MainBody(*model),
              body("<w:bookmarkStart w:id=\"1\" w:name=\"mark\"/>", "<w:bookmarkEnd w:id=\"1\"/>"));
    EXPECT_EQ(Bookmarks(*model),
              (std::map<std::u16string, std::pair<uint32_t, uint32_t>>{{u"mark", {2, 8}}}));
    const std::map<uint32_t, std::string> added = PartBytes(*model);
    VString renamed;
    set(&renamed, u"renamed");
    ASSERT_EQ(model->RenameBookmark(0, &renamed), kQelOk);
    EXPECT_EQ(MainBody(*model),
              body("<w:bookmarkStart w:id=\"1\" w:name=\"renamed\"/>", "<w:bookmarkEnd w:id=\"1\"/>"));
    const std::map<uint32_t, std::string> renamedBytes = PartBytes(*model);
    ASSERT_EQ(model->DeleteBookmark(0), kQelOk);
    EXPECT_EQ(MainBody(*model), body("", ""));
    EXPECT_TRUE(Bookmarks(*model).empty());
    ASSERT_EQ(model->EndPendingChange(), 0u);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == renamedBytes);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == added);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == opened);
    ASSERT_EQ(model->Redo(), kQelOk);
    ASSERT_EQ(model->Redo(), kQelOk);
    EXPECT_EQ(Bookmarks(*model),
              (std::map<std::u16string, std::pair<uint32_t, uint32_t>>{{u"renamed", {2, 8}}}));
    // A name the part must escape, written whole (the slot itself takes any name a document may hold).
    ASSERT_EQ(model->BeginChange(kChangeKindProperties, 1), kQelOk);
    VString odd;
    set(&odd, u"a&b<\U0001F600\"");
    ASSERT_EQ(model->AddBookmarkEntry(13, 13, &odd), kQelOk);
    ASSERT_EQ(model->EndChange(), kQelOk);
    EXPECT_NE(
        MainBody(*model).find("<w:bookmarkStart w:id=\"2\" w:name=\"a&amp;b&lt;\xF0\x9F\x98\x80&quot;\"/>"
                              "<w:bookmarkEnd w:id=\"2\"/>"),
        std::string::npos);
    ASSERT_EQ(model->Save(), kQelOk);
    std::string saved;
    ASSERT_TRUE(ReadHostFile(world.HostPath("m.docx"), saved));
    ASSERT_TRUE(WriteHostFile(world.HostPath("read.docx"), saved));
    std::unique_ptr<DXmlWordModel> reader;
    ASSERT_EQ(world.Load(reader, "read.docx"), kQelOk);
    EXPECT_EQ(Bookmarks(*reader), Bookmarks(*model));
    EXPECT_EQ(Bookmarks(*reader).size(), 2u);
    ASSERT_EQ(reader->CloseDocument(), kQelOk);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

const char* const kTwoLevelNumbering =
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/>"
    "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/>"
    "<w:lvlText w:val=\"%1.%2.\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";

// Per paragraph: alignment, left indent, list id and level as the model reads them, and the story
// plex's list data.
std::string ParagraphLooks(DXmlWordModel& model, const std::vector<uint32_t>& starts) {
    std::string out;
    for (uint32_t cp : starts) {
        ParagraphProperties pap{};
        EXPECT_EQ(model.GetParagraphPropsAt(cp, nullptr, nullptr, &pap), 0u);
        DParaFormat read;
        PapToParaFormat(&pap, &read, false);
        uint32_t index = 0;
        LvcElement element{};
        EXPECT_EQ(model.GetLvc()->FindRange(cp, &index), 0u);
        EXPECT_EQ(model.GetLvc()->GetRange(index, nullptr, nullptr, &element), 0u);
        out += "jc" + std::to_string(read.alignment) + " left" + std::to_string(read.leftIndent) + " list" +
               std::to_string(read.listOverride) + "." + std::to_string(read.listLevel) + " plex" +
               std::to_string(element.listId) + "." + std::to_string(LvcListLevel(element)) + ";";
    }
    return out;
}

// The base's paragraph format and indent commands on .docx: each a step of its own that undoes to the
// part bytes before it; the story plex follows a list paragraph's new level; a saved package reads the
// same.
TEST(DXmlWordModelEditTest, ParagraphFormatsAndIndentsAreUndoableSteps) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write(
        "p.docx",
        DocxTestMinimal("<w:p><w:r><w:t>one</w:t></w:r></w:p>"
                        "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                        "<w:r><w:t>two</w:t></w:r></w:p>"
                        "<w:p><w:pPr><w:ind w:left=\"720\"/></w:pPr><w:r><w:t>three</w:t></w:r></w:p>",
                        {{"word/_rels/document.xml.rels", DocxTestMainRels({{"numbering", "numbering.xml"}})},
                         {"word/numbering.xml", kTwoLevelNumbering}})));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "p.docx"), kQelOk);
    const std::vector<uint32_t> starts = {0, 4, 8};
    EXPECT_EQ(ParagraphLooks(*model, starts), "jc0 left0 list0.0 plex0.0;jc0 left0 list1.1 plex1.0;"
                                              "jc0 left720 list0.0 plex0.0;");
    std::vector<std::map<uint32_t, std::string>> bytes = {PartBytes(*model)};
    CommandWorld edit(*model, kStoryMain);
    ASSERT_EQ(edit.Select(1, 6), 0u);
    DParaFormat centred;
    centred.alignment = 1;
    centred.SetValid(kParaPropAlignment, true);
    centred.spaceAfter = 120;
    centred.SetValid(kParaPropSpaceAfter, true);
    ASSERT_EQ(model->ApplyParagraphFormat(&centred), kQelOk);
    bytes.push_back(PartBytes(*model));
    ASSERT_EQ(edit.Select(9, 9), 0u);
    ASSERT_EQ(model->IncreaseIndent(), kQelOk);
    bytes.push_back(PartBytes(*model));
    ASSERT_EQ(edit.Select(5, 5), 0u);
    ASSERT_EQ(model->IncreaseIndent(), kQelOk);
    bytes.push_back(PartBytes(*model));
    const std::string after =
        "jc1 left0 list0.0 plex0.0;jc1 left0 list1.2 plex1.1;jc0 left1440 list0.0 plex0.0;";
    EXPECT_EQ(ParagraphLooks(*model, starts), after);
    EXPECT_NE(MainBody(*model).find("<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>"
                                    "<w:spacing w:after=\"120\"/><w:jc w:val=\"center\"/>"),
              std::string::npos)
        << MainBody(*model);
    ASSERT_EQ(model->EndPendingChange(), 0u);
    for (size_t step = bytes.size() - 1; step > 0; --step) {
        SCOPED_TRACE("undo to step " + std::to_string(step - 1));
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == bytes[step - 1]);
    }
    EXPECT_EQ(ParagraphLooks(*model, starts), "jc0 left0 list0.0 plex0.0;jc0 left0 list1.1 plex1.0;"
                                              "jc0 left720 list0.0 plex0.0;");
    for (size_t step = 1; step < bytes.size(); ++step)
        ASSERT_EQ(model->Redo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == bytes.back());
    EXPECT_EQ(ParagraphLooks(*model, starts), after);
    ASSERT_EQ(model->Save(), kQelOk);
    std::string saved;
    ASSERT_TRUE(ReadHostFile(world.HostPath("p.docx"), saved));
    ASSERT_TRUE(WriteHostFile(world.HostPath("read.docx"), saved));
    std::unique_ptr<DXmlWordModel> reader;
    ASSERT_EQ(world.Load(reader, "read.docx"), kQelOk);
    EXPECT_EQ(ParagraphLooks(*reader, starts), after);
    ASSERT_EQ(reader->CloseDocument(), kQelOk);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// Bold and italic per character, as the model reads them ("B", "I", "BI" or "-").
std::string Looks(DXmlWordModel& model, uint32_t length) {
    std::string out;
    for (uint32_t cp = 0; cp < length; ++cp) {
        CharacterProperties chp;
        uint32_t a = 0, b = 0;
        EXPECT_EQ(model.GetCharacterProperties(kStoryMain, cp, &a, &b, &chp), 0u);
        std::string one =
            std::string((chp.flags & kChpBold) ? "B" : "") + ((chp.flags & kChpItalic) ? "I" : "");
        out += (one.empty() ? "-" : one) + " ";
    }
    return out;
}

// A format chosen at a caret waits for the text typed there: bold then italic at one caret give both
// to the typed text; typing elsewhere first drops the waiting format; undo gives the bytes back.
TEST(DXmlWordModelEditTest, AFormatChosenAtACaretAppliesToTheTextTypedThere) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("c.docx", DocxTestMinimal("<w:p><w:r><w:t>abcd</w:t></w:r></w:p>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "c.docx"), kQelOk);
    const std::map<uint32_t, std::string> opened = PartBytes(*model);
    CommandWorld edit(*model, kStoryMain);
    DCharFormat bold, italic;
    bold.bold = 1;
    bold.SetValid(kCharPropBold, true);
    italic.italic = 1;
    italic.SetValid(kCharPropItalic, true);
    // What the character-format query shows at the selected caret (the toolbar's state).
    auto shown = [&](uint32_t caret) {
        EXPECT_EQ(edit.Select(caret, caret), 0u);
        DCharFormat format;
        EXPECT_EQ(model->GetCharacterFormat(kStoryMain, &format), 0u);
        std::string out;
        if (format.IsValid(kCharPropBold) && format.bold)
            out += "B";
        if (format.IsValid(kCharPropItalic) && format.italic)
            out += "I";
        return out.empty() ? std::string("-") : out;
    };
    ASSERT_EQ(edit.Select(2, 2), 0u);
    ASSERT_EQ(model->ApplyCharacterFormat(&bold), kQelOk);
    EXPECT_EQ(shown(2), "B");
    ASSERT_EQ(model->ApplyCharacterFormat(&italic), kQelOk);
    EXPECT_EQ(shown(2), "BI");
    EXPECT_EQ(shown(3), "-");                 // only at its own caret
    EXPECT_EQ(shown(2), "BI");                // moving the caret is no edit: the format still waits
    EXPECT_TRUE(PartBytes(*model) == opened); // nothing written yet
    ASSERT_EQ(edit.Type(u"x"), kQelOk);
    ASSERT_EQ(edit.Type(u"y"), kQelOk);
    EXPECT_EQ(Readable(edit.Text()), "abxycd\\r\n");
    EXPECT_EQ(Looks(*model, 6), "- - BI BI - - ");
    ASSERT_EQ(model->EndPendingChange(), 0u);
    const std::map<uint32_t, std::string> typed = PartBytes(*model);
    // Bold at one caret, typing at another: the waiting format is gone for good.
    ASSERT_EQ(edit.Select(1, 1), 0u);
    ASSERT_EQ(model->ApplyCharacterFormat(&bold), kQelOk);
    ASSERT_EQ(edit.Select(6, 6), 0u);
    ASSERT_EQ(edit.Type(u"z"), kQelOk);
    EXPECT_EQ(shown(1), "-"); // dropped by the typing elsewhere
    ASSERT_EQ(edit.Select(1, 1), 0u);
    ASSERT_EQ(edit.Type(u"w"), kQelOk);
    EXPECT_EQ(Readable(edit.Text()), "awbxycdz\\r\n");
    EXPECT_EQ(Looks(*model, 8), "- - - BI BI - - - ");
    ASSERT_EQ(model->EndPendingChange(), 0u);
    ASSERT_EQ(model->Undo(), kQelOk);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == typed);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == opened);
    EXPECT_EQ(Readable(edit.Text()), "abcd\\r\n");
    ASSERT_EQ(model->Redo(), kQelOk);
    EXPECT_EQ(Looks(*model, 6), "- - BI BI - - ");
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

std::string Narrow(const VString& text) {
    std::string out;
    for (uint32_t i = 0; i < text.GetLength(); ++i)
        out += char(text.GetCharAt(i));
    return out;
}

void SetWide(VString* v, const std::u16string& text) {
    EXPECT_EQ(v->SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE),
              0u);
}

// The address of the link whose begin stands at a story position ("" when there is none).
std::string LinkAt(DXmlWordModel& model, uint32_t cp) {
    const CpRange caret{cp, cp + 1};
    EXPECT_EQ(model.SetActiveStory(kStoryMain), 0u);
    EXPECT_EQ(model.StoreSelection(1, &caret, 0), 0u);
    VString address, display;
    uint32_t flags = 0;
    EXPECT_EQ(model.GetHyperlink(&address, &display, &flags), 0u);
    return Narrow(address);
}

// A link inserted over a selection is a HYPERLINK field shown underlined in blue, which a second model
// reads back; removing it, and removing a w:hyperlink element of the file, keep the text; every step
// undoes to the part bytes before it.
TEST(DXmlWordModelEditTest, HyperlinksAreInsertedAndTakenApart) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write(
        "h.docx", DocxTestMinimal(
                      "<w:p><w:r><w:t xml:space=\"preserve\">see the site here</w:t></w:r></w:p>"
                      "<w:p><w:hyperlink r:id=\"rId1\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>"
                      "<w:t>old link</w:t></w:r></w:hyperlink><w:r><w:t xml:space=\"preserve\"> after</w:t>"
                      "</w:r></w:p>",
                      {{"word/_rels/document.xml.rels",
                        DocxTestMainRels({{"hyperlink", "http://old.example/\" TargetMode=\"External"}})}})));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "h.docx"), kQelOk);
    std::vector<std::map<uint32_t, std::string>> bytes = {PartBytes(*model)};
    CommandWorld edit(*model, kStoryMain);
    ASSERT_EQ(Readable(edit.Text()), "see the site here\\r\n\\x19;\\x20;old link\\x21; after\\r\n");
    EXPECT_EQ(LinkAt(*model, 18), "http://old.example/");
    ASSERT_EQ(edit.Select(4, 12), 0u);
    VString address, display;
    SetWide(&address, u"http://new.example/a\"b");
    SetWide(&display, u"the site");
    ASSERT_EQ(model->InsertHyperlink(&address, &display), kQelOk);
    const std::string field =
        "see \\x19; HYPERLINK \"http://new.example/a\\\"b\" \\x20;the site\\x21; here\\r\n";
    EXPECT_EQ(Readable(edit.Text()), field + "\\x19;\\x20;old link\\x21; after\\r\n");
    const std::string body = MainBody(*model);
    EXPECT_NE(
        body.find(
            "<w:instrText xml:space=\"preserve\"> HYPERLINK \"http://new.example/a\\\"b\" </w:instrText>"),
        std::string::npos)
        << body;
    EXPECT_NE(body.find("<w:rPr><w:color w:val=\"0000FF\"/><w:u w:val=\"single\"/></w:rPr><w:t "
                        "xml:space=\"preserve\">the site</w:t>"),
              std::string::npos)
        << body;
    EXPECT_EQ(LinkAt(*model, 4), "http://new.example/a\"b");
    bytes.push_back(PartBytes(*model));
    // Taken apart again: the code and marks go, the text stays without the link look.
    ASSERT_EQ(edit.Select(4, 10), 0u);
    ASSERT_EQ(model->RemoveHyperlink(), kQelOk);
    EXPECT_EQ(Readable(edit.Text()), "see the site here\\r\n\\x19;\\x20;old link\\x21; after\\r\n");
    EXPECT_EQ(LinkAt(*model, 4), "");
    EXPECT_EQ(MainBody(*model).find("fldChar"), std::string::npos) << MainBody(*model);
    EXPECT_NE(MainBody(*model).find("<w:color w:val=\"000000\"/><w:u w:val=\"none\"/>"), std::string::npos)
        << MainBody(*model);
    bytes.push_back(PartBytes(*model));
    // The file's own w:hyperlink element: its tags go, its run stays.
    ASSERT_EQ(edit.Select(18, 21), 0u);
    ASSERT_EQ(model->RemoveHyperlink(), kQelOk);
    EXPECT_EQ(Readable(edit.Text()), "see the site here\\r\nold link after\\r\n");
    EXPECT_EQ(MainBody(*model).find("w:hyperlink"), std::string::npos) << MainBody(*model);
    EXPECT_NE(MainBody(*model).find("<w:p><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/>"), std::string::npos)
        << MainBody(*model);
    EXPECT_EQ(LinkAt(*model, 18), "");
    // Typing into the former link's text is ordinary typing.
    ASSERT_EQ(edit.Select(21, 21), 0u);
    ASSERT_EQ(edit.Type(u"X"), kQelOk);
    EXPECT_EQ(Readable(edit.Text()), "see the site here\\r\noldX link after\\r\n");
    ASSERT_EQ(model->EndPendingChange(), 0u);
    ASSERT_EQ(model->Undo(), kQelOk);
    bytes.push_back(PartBytes(*model));
    for (size_t step = bytes.size() - 1; step > 0; --step) {
        SCOPED_TRACE("undo to step " + std::to_string(step - 1));
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == bytes[step - 1]);
    }
    EXPECT_EQ(LinkAt(*model, 18), "http://old.example/");
    for (size_t step = 1; step < bytes.size(); ++step)
        ASSERT_EQ(model->Redo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == bytes.back());
    EXPECT_EQ(Readable(edit.Text()), "see the site here\\r\nold link after\\r\n");
    // Back to the new link, saved and read back by a second model.
    ASSERT_EQ(model->Undo(), kQelOk);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == bytes[1]);
    ASSERT_EQ(model->Save(), kQelOk);
    std::string saved;
    ASSERT_TRUE(ReadHostFile(world.HostPath("h.docx"), saved));
    ASSERT_TRUE(WriteHostFile(world.HostPath("read.docx"), saved));
    KeepForPeers(saved, "links.docx");
    std::unique_ptr<DXmlWordModel> reader;
    ASSERT_EQ(world.Load(reader, "read.docx"), kQelOk);
    CommandWorld read(*reader, kStoryMain);
    EXPECT_EQ(Readable(read.Text()), field + "\\x19;\\x20;old link\\x21; after\\r\n");
    EXPECT_EQ(LinkAt(*reader, 4), "http://new.example/a\"b");
    EXPECT_EQ(LinkAt(*reader, 58), "http://old.example/");
    ASSERT_EQ(reader->CloseDocument(), kQelOk);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

std::string NumberingBytes(DXmlWordModel& model) {
    if (model.numbers)
        EXPECT_EQ(model.numbers->Flush(), kQelOk);
    IQelShiftStream* stream = model.PartStream(kXmlPartNumbering);
    return stream ? StreamBytes(stream) : "<none>";
}

// Per paragraph: the list id and level of the story plex.
std::string ListIds(DXmlWordModel& model, const std::vector<uint32_t>& starts) {
    std::string out;
    for (uint32_t cp : starts) {
        uint32_t index = 0;
        LvcElement element{};
        EXPECT_EQ(model.GetLvc()->FindRange(cp, &index), 0u);
        EXPECT_EQ(model.GetLvc()->GetRange(index, nullptr, nullptr, &element), 0u);
        out += std::to_string(element.listId) + "." + std::to_string(LvcListLevel(element)) +
               ((element.flags & kLvcHead) ? "h" : "") + " ";
    }
    return out;
}

// The gallery's bullet list applied through the base's list command writes a new list into the
// numbering part and the paragraphs' w:numPr; list off takes one paragraph out; both undo to the
// bytes before them; a saved package gives the lists back to a second model, whose document gallery
// shows each distinct list once.
TEST(DXmlWordModelEditTest, ListsAreSwitchedOnAndOffThroughTheNumberingPart) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write(
        "l.docx",
        DocxTestMinimal("<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>"
                        "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                        "<w:r><w:t>three</w:t></w:r></w:p>",
                        {{"word/_rels/document.xml.rels", DocxTestMainRels({{"numbering", "numbering.xml"}})},
                         {"word/numbering.xml", kTwoLevelNumbering}})));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "l.docx"), kQelOk);
    const std::vector<uint32_t> starts = {0, 4, 8};
    EXPECT_EQ(ListIds(*model, starts), "0.0 0.0 1.1h ");
    const std::map<uint32_t, std::string> opened = PartBytes(*model);
    const std::string openedLists = NumberingBytes(*model);
    CommandWorld edit(*model, kStoryMain);
    IListManager* manager = nullptr;
    ASSERT_EQ(model->CreateListManager(&manager), kQelOk);
    ASSERT_NE(manager, nullptr);
    IListFormat* bullets = nullptr;
    ASSERT_EQ(manager->GetGalleryEntry(kListGalleryBullets, 0, &bullets), kQelOk);
    ASSERT_NE(bullets, nullptr);
    ASSERT_EQ(edit.Select(1, 6), 0u);
    ASSERT_EQ(model->ApplyListFormat(bullets, manager, 0), kQelOk);
    EXPECT_EQ(ListIds(*model, starts), "2.0h 2.0 1.1h ");
    EXPECT_NE(
        MainBody(*model).find("<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr>"
                              "</w:pPr><w:r><w:t>two</w:t>"),
        std::string::npos)
        << MainBody(*model);
    EXPECT_NE(NumberingBytes(*model).find("<w:num w:numId=\"2\">"), std::string::npos)
        << NumberingBytes(*model);
    const std::map<uint32_t, std::string> listed = PartBytes(*model);
    // The list as the paragraphs now have it: bullets on every level.
    IListFormat* current = nullptr;
    uint8_t mixed = 0, restart = 0;
    ASSERT_EQ(edit.Select(0, 0), 0u);
    ASSERT_EQ(model->GetListFormat(&current, &mixed, &restart), kQelOk);
    ASSERT_NE(current, nullptr);
    for (uint32_t level = 0; level < 9; ++level) {
        uint8_t format = 0;
        ASSERT_EQ(current->GetLevelNumberFormat(level, &format), kQelOk);
        EXPECT_EQ(format, kListNfcBullet) << level;
        VString shown, preset;
        ASSERT_EQ(current->BuildNumberText(level, 1, &shown), kQelOk);
        ASSERT_EQ(bullets->BuildNumberText(level, 1, &preset), kQelOk);
        EXPECT_EQ(Narrow(shown), Narrow(preset)) << level;
    }
    EXPECT_EQ(restart, 1);
    current->Release();
    // List off for the second paragraph.
    ASSERT_EQ(edit.Select(5, 5), 0u);
    ASSERT_EQ(model->ApplyListFormat(nullptr, manager, 0), kQelOk);
    EXPECT_EQ(ListIds(*model, starts), "2.0h 0.0 1.1h ");
    EXPECT_NE(MainBody(*model).find("<w:p><w:pPr></w:pPr><w:r><w:t>two</w:t>"), std::string::npos)
        << MainBody(*model);
    const std::map<uint32_t, std::string> after = PartBytes(*model);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == listed);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == opened);
    EXPECT_EQ(NumberingBytes(*model), openedLists);
    EXPECT_EQ(ListIds(*model, starts), "0.0 0.0 1.1h ");
    ASSERT_EQ(model->Redo(), kQelOk);
    ASSERT_EQ(model->Redo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == after);
    EXPECT_EQ(ListIds(*model, starts), "2.0h 0.0 1.1h ");
    bullets->Release();
    delete manager;
    ASSERT_EQ(model->Save(), kQelOk);
    std::string saved;
    ASSERT_TRUE(ReadHostFile(world.HostPath("l.docx"), saved));
    ASSERT_TRUE(WriteHostFile(world.HostPath("read.docx"), saved));
    KeepForPeers(saved, "lists.docx");
    std::unique_ptr<DXmlWordModel> reader;
    ASSERT_EQ(world.Load(reader, "read.docx"), kQelOk);
    EXPECT_EQ(ListIds(*reader, starts), "2.0h 0.0 1.1h ");
    IListManager* lists = nullptr;
    ASSERT_EQ(reader->CreateListManager(&lists), kQelOk);
    uint32_t count = 0;
    ASSERT_EQ(lists->GetGalleryCount(kListGalleryDocument, &count), kQelOk);
    EXPECT_EQ(count, 2u);
    delete lists;
    ASSERT_EQ(reader->CloseDocument(), kQelOk);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// List formats of the gallery and of the document: presets, previews, comparison, and the document
// gallery offering each distinct list once.
TEST(DXmlWordModelEditTest, ListFormatsPreviewCompareAndGatherTheDocumentsLists) {
    const std::string numbering =
        "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt "
        "w:val=\"decimal\"/>"
        "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt "
        "w:val=\"decimal\"/>"
        "<w:lvlText w:val=\"%1.%2.\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt "
        "w:val=\"decimal\"/>"
        "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt "
        "w:val=\"decimal\"/>"
        "<w:lvlText w:val=\"%1.%2.\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"none\"/>"
        "<w:lvlText w:val=\"%1)\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"2\"/></w:num></w:numbering>";
    auto item = [](int id) {
        return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(id) +
               "\"/></w:numPr></w:pPr><w:r><w:t>i</w:t></w:r></w:p>";
    };
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("f.docx", DocxTestMinimal(item(1) + item(2) + item(3),
                                                      {{"word/_rels/document.xml.rels",
                                                        DocxTestMainRels({{"numbering", "numbering.xml"}})},
                                                       {"word/numbering.xml", numbering}})));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "f.docx"), kQelOk);
    IListManager* manager = nullptr;
    ASSERT_EQ(model->CreateListManager(&manager), kQelOk);
    auto* lists = dynamic_cast<DListManagerBase*>(manager);
    ASSERT_NE(lists, nullptr);
    auto text = [](IListFormat* f, uint32_t level, uint32_t count) {
        VString out;
        EXPECT_EQ(f->BuildNumberText(level, count, &out), kQelOk);
        std::u16string units;
        for (uint32_t i = 0; i < out.GetLength(); ++i)
            units += char16_t(out.GetCharAt(i));
        return units;
    };
    // Bullet preset 0: every level a bullet starting at 1, its preview the bullet alone.
    IListFormat* bullets = nullptr;
    ASSERT_EQ(manager->GetGalleryEntry(kListGalleryBullets, 0, &bullets), kQelOk);
    ASSERT_NE(bullets, nullptr);
    auto* bulletLevels = dynamic_cast<DXmlListFormat*>(bullets);
    ASSERT_NE(bulletLevels, nullptr);
    EXPECT_EQ(bullets->GetKind(), kListFormatBullets);
    for (uint32_t level = 0; level < 9; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(bulletLevels->levels[level].format, kListNfcBullet);
        EXPECT_EQ(bulletLevels->levels[level].start, 1);
        EXPECT_EQ(text(bullets, level, 7), bulletLevels->levels[level].text);
        EXPECT_EQ(bulletLevels->levels[level].text.size(), 1u);
    }
    uint8_t format = 0;
    EXPECT_EQ(bullets->GetLevelNumberFormat(9, &format), generalErrIndexOutOfRange);
    // Previews of document lists: every placeholder with the same number; "none" writes nothing.
    IListFormat *first = nullptr, *second = nullptr, *none = nullptr;
    ASSERT_EQ(ListManagerNewListFormat(lists, 1, &first), kQelOk);
    ASSERT_EQ(ListManagerNewListFormat(lists, 2, &second), kQelOk);
    ASSERT_EQ(ListManagerNewListFormat(lists, 3, &none), kQelOk);
    EXPECT_EQ(text(first, 1, 3), u"3.3.");
    EXPECT_EQ(text(first, 0, 12), u"12.");
    EXPECT_EQ(text(none, 0, 2), u")");
    // Equal definitions are the same format; the font name of a number alone does not tell them apart.
    EXPECT_TRUE(first->IsSameFormat(second));
    EXPECT_FALSE(first->IsSameFormat(none));
    EXPECT_FALSE(first->IsSameFormat(bullets));
    auto* secondLevels = dynamic_cast<DXmlListFormat*>(second);
    ASSERT_EQ(secondLevels->levels[0].charFormat->fontName.SetWideString(u"Other Face", kVStringUtf16LE),
              kQelOk);
    EXPECT_TRUE(first->IsSameFormat(second));
    secondLevels->levels[0].charFormat->size += 2;
    EXPECT_FALSE(first->IsSameFormat(second));
    // The document gallery: lists 1 and 2 are one format, list 3 another.
    uint32_t count = 0;
    ASSERT_EQ(manager->GetGalleryCount(kListGalleryDocument, &count), kQelOk);
    EXPECT_EQ(count, 2u);
    for (IListFormat* f : {bullets, first, second, none})
        f->Release();
    delete manager;
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// The base's find and replace-all on .docx: the found word selected, every match replaced in the part
// as one undoable step; a vertical merge written through the row slot undoes too.
TEST(DXmlWordModelEditTest, FindReplaceAllAndRowMergesWorkOnTheParts) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write(
        "r.docx",
        DocxTestMinimal(
            "<w:p><w:r><w:t xml:space=\"preserve\">alpha beta </w:t></w:r><w:r><w:rPr><w:b/></w:rPr>"
            "<w:t>alpha</w:t></w:r></w:p>"
            "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"100\"/><w:gridCol w:w=\"100\"/></w:tblGrid>"
            "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"100\"/></w:tcPr><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc>"
            "<w:tc><w:tcPr><w:tcW w:w=\"100\"/></w:tcPr><w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc></w:tr>"
            "</w:tbl><w:p/>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "r.docx"), kQelOk);
    const std::map<uint32_t, std::string> opened = PartBytes(*model);
    CommandWorld edit(*model, kStoryMain);
    ASSERT_EQ(edit.Select(0, 0), 0u);
    VString beta, alpha, gamma;
    SetWide(&beta, u"beta");
    SetWide(&alpha, u"alpha");
    SetWide(&gamma, u"gamma");
    uint32_t result = 0;
    ASSERT_EQ(model->Find(&beta, 0, nullptr, &result), kQelOk);
    CpRange found{};
    ASSERT_EQ(model->selection->GetRange(0, &found, true), kQelOk);
    EXPECT_EQ(found.start, 6u);
    EXPECT_EQ(found.end, 10u);
    ASSERT_EQ(edit.Select(0, 0), 0u);
    uint32_t count = 0;
    ASSERT_EQ(model->ReplaceAll(&alpha, &gamma, 0, nullptr, &count, &result), kQelOk);
    ASSERT_EQ(model->EndFind(), kQelOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Readable(edit.Text()).substr(0, 18), "gamma beta gamma\\r");
    EXPECT_NE(MainBody(*model).find("<w:b/></w:rPr><w:t xml:space=\"preserve\">gamma</w:t>"),
              std::string::npos)
        << MainBody(*model);
    const std::map<uint32_t, std::string> replaced = PartBytes(*model);
    // The first row's cells merged downwards from here.
    TableRowProperties row{};
    uint32_t start = 0, end = 0;
    ASSERT_EQ(model->GetTableRowPropsAt(17, 1, &start, &end, &row), kQelOk);
    ASSERT_EQ(row.itcMac, 2);
    row.cells[0].words[0] = 0x60;
    row.cells[1].words[0] = 0x60;
    ASSERT_EQ(model->BeginChange(kChangeKindProperties, 1), kQelOk);
    ASSERT_EQ(model->SetTableRowPropsAt(&row, 17, 1), kQelOk);
    ASSERT_EQ(model->EndChange(), kQelOk);
    EXPECT_NE(
        MainBody(*model).find("<w:tcW w:w=\"100\"/><w:vMerge w:val=\"restart\"/></w:tcPr><w:p><w:r><w:t>d"),
        std::string::npos)
        << MainBody(*model);
    TableRowProperties read{};
    ASSERT_EQ(model->GetTableRowPropsAt(17, 1, nullptr, nullptr, &read), kQelOk);
    EXPECT_EQ(read.cells[0].words[0] & 0x60, 0x60);
    EXPECT_EQ(read.cells[1].words[0] & 0x60, 0x60);
    EXPECT_EQ(Readable(edit.Text()).substr(0, 18), "gamma beta gamma\\r");
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == replaced);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == opened);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

const char kOwnedFootnotes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:footnotes "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
    "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>one</w:t></w:r></w:p></w:footnote>"
    "<w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>two</w:t></w:r></w:p>"
    "<w:p><w:r><w:t>more</w:t></w:r></w:p></w:footnote>"
    "</w:footnotes>";
const char kOwnedEndnotes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:endnotes "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:endnote w:id=\"1\"><w:p><w:r><w:endnoteRef/></w:r><w:r><w:t>e1</w:t></w:r></w:p></w:endnote>"
    "</w:endnotes>";
const char kOwnedComments[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:comments "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:comment w:id=\"0\" w:author=\"A B\" w:initials=\"AB\"><w:p><w:r><w:t>c</w:t></w:r></w:p></w:comment>"
    "</w:comments>";
// Main story: a F1 b F2 E1 c C0 d T e, then the mark (F footnote, E endnote, C comment reference, T a
// text box anchor whose story holds two paragraphs).
const char kOwnedBody[] =
    "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r><w:r><w:t>b</w:t></w:r>"
    "<w:r><w:footnoteReference w:id=\"2\"/></w:r><w:r><w:endnoteReference w:id=\"1\"/></w:r>"
    "<w:commentRangeStart w:id=\"0\"/><w:r><w:t>c</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
    "<w:r><w:commentReference w:id=\"0\"/></w:r><w:r><w:t>d</w:t></w:r>"
    "<w:r><w:pict><v:shape xmlns:v=\"v\"><v:textbox><w:txbxContent><w:p><w:r><w:t>in</w:t></w:r></w:p>"
    "<w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>"
    "<w:r><w:t>e</w:t></w:r></w:p>";

// The stories a main-story edit may reach, as text.
std::map<uint32_t, std::string> OwnedStories(DXmlWordModel& model) {
    std::map<uint32_t, std::string> out;
    for (uint32_t story : {kStoryMain, kStoryFootnotes, kStoryEndnotes, kStoryComments, kStoryTextBoxes}) {
        std::u16string text;
        const QelError e = DocxModelStoryText(model, story, &text);
        out[story] = e ? "error " + std::to_string(e) : Readable(text);
    }
    return out;
}

// Deleting a note, comment or text-box reference takes the text it owns in the same step: the note's
// element leaves its part, the text box's paragraphs leave the index; undo brings everything back byte
// for byte, redo takes it again, and a saved copy opens with the references and notes still matching.
TEST(DXmlWordModelEditTest, DeletingAReferenceTakesTheTextItOwns) {
    struct Case {
        const char* what;
        uint32_t start, end;
        const char* main;
        const char* footnotes;
        const char* endnotes;
        const char* comments;
        const char* textBoxes;
        std::vector<std::string> goneFromParts; // elements no part may hold any more
    };
    const Case cases[] = {
        {"the first footnote reference",
         1,
         2,
         "ab\\x16;\\x17;c\\x18;d\\x8;e\\r\n",
         "\\x16;two\\r\nmore\\r\n",
         "\\x17;e1\\r\n",
         "c\\r\n",
         "in\\r\nbox\\r\n",
         {"<w:footnote w:id=\"1\">"}},
        {"the last footnote reference",
         3,
         4,
         "a\\x16;b\\x17;c\\x18;d\\x8;e\\r\n",
         "\\x16;one\\r\n",
         "\\x17;e1\\r\n",
         "c\\r\n",
         "in\\r\nbox\\r\n",
         {"<w:footnote w:id=\"2\">"}},
        {"both footnotes and the endnote",
         1,
         5,
         "ac\\x18;d\\x8;e\\r\n",
         "",
         "",
         "c\\r\n",
         "in\\r\nbox\\r\n",
         {"<w:footnote w:id=\"1\">", "<w:footnote w:id=\"2\">", "<w:endnote w:id=\"1\">"}},
        {"the comment reference",
         6,
         7,
         "a\\x16;b\\x16;\\x17;cd\\x8;e\\r\n",
         "\\x16;one\\r\n\\x16;two\\r\nmore\\r\n",
         "\\x17;e1\\r\n",
         "",
         "in\\r\nbox\\r\n",
         {"<w:comment w:id=\"0\"", "<w:commentRangeStart w:id=\"0\"/>", "<w:commentRangeEnd w:id=\"0\"/>"}},
        {"the text box anchor",
         8,
         9,
         "a\\x16;b\\x16;\\x17;c\\x18;de\\r\n",
         "\\x16;one\\r\n\\x16;two\\r\nmore\\r\n",
         "\\x17;e1\\r\n",
         "c\\r\n",
         "",
         {"w:txbxContent"}},
        {"everything but the mark",
         0,
         10,
         "\\r\n",
         "",
         "",
         "",
         "",
         {"<w:footnote w:id=\"1\">", "<w:footnote w:id=\"2\">", "<w:endnote w:id=\"1\">",
          "<w:comment w:id=\"0\"", "w:txbxContent", "w:commentRangeStart", "w:commentRangeEnd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocxModelWorld world;
        const std::vector<std::pair<std::string, std::string>> rels = {
            {"footnotes", "footnotes.xml"}, {"endnotes", "endnotes.xml"}, {"comments", "comments.xml"}};
        ASSERT_TRUE(world.Write(
            "o.docx",
            DocxTestMinimal(kOwnedBody, {{"word/footnotes.xml", kOwnedFootnotes},
                                         {"word/endnotes.xml", kOwnedEndnotes},
                                         {"word/comments.xml", kOwnedComments},
                                         {"word/_rels/document.xml.rels", DocxTestMainRels(rels)}})));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "o.docx"), kQelOk);
        const std::map<uint32_t, std::string> openedBytes = PartBytes(*model);
        const std::map<uint32_t, std::string> openedText = OwnedStories(*model);
        ASSERT_EQ(openedText.at(kStoryMain), "a\\x16;b\\x16;\\x17;c\\x18;d\\x8;e\\r\n");
        const std::string openedTable = TableStreamBytes(*model);
        CommandWorld edit(*model, kStoryMain);
        ASSERT_EQ(edit.Select(c.start, c.end), 0u);
        ASSERT_EQ(edit.Erase(0), kQelOk);
        const std::map<uint32_t, std::string> expected = {{kStoryMain, c.main},
                                                          {kStoryFootnotes, c.footnotes},
                                                          {kStoryEndnotes, c.endnotes},
                                                          {kStoryComments, c.comments},
                                                          {kStoryTextBoxes, c.textBoxes}};
        EXPECT_EQ(OwnedStories(*model), expected);
        const std::map<uint32_t, std::string> edited = PartBytes(*model);
        for (const auto& [kind, bytes] : edited)
            for (const std::string& gone : c.goneFromParts)
                EXPECT_EQ(bytes.find(gone), std::string::npos) << gone << " in " << bytes;
        // The separator note and the notes that stay keep their elements.
        EXPECT_NE(edited.at(kXmlPartFootnotes).find("w:type=\"separator\""), std::string::npos);
        ASSERT_EQ(model->EndPendingChange(), kQelOk);
        ASSERT_EQ(model->state->undoPosition, 1u) << "one step";
        const std::string editedTable = TableStreamBytes(*model);
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == openedBytes);
        EXPECT_EQ(OwnedStories(*model), openedText);
        // The table stream byte for byte, the comment's range tables included.
        const std::string undoneTable = TableStreamBytes(*model);
        EXPECT_TRUE(undoneTable == openedTable) << "table stream: " << FirstByteDifference(openedTable, undoneTable);
        ASSERT_EQ(model->Redo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == edited);
        EXPECT_EQ(OwnedStories(*model), expected);
        const std::string redoneTable = TableStreamBytes(*model);
        EXPECT_TRUE(redoneTable == editedTable)
            << "table stream: " << FirstByteDifference(editedTable, redoneTable);
        std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "o.docx");
        ASSERT_TRUE(reader);
        EXPECT_EQ(OwnedStories(*reader), expected);
        ASSERT_EQ(reader->CloseDocument(), kQelOk);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

// The comment ranges the model keeps, as "start-end:tag" per range, and the count of their names.
std::string CommentRanges(DXmlWordModel& model) {
    DAndRef* refs = model.commentRefs;
    if (!refs || !refs->startPlex || !refs->endPlex || !refs->names)
        return "<none>";
    std::string out;
    for (uint32_t i = 0; i < refs->startPlex->count; ++i) {
        uint32_t start = 0, end = 0;
        BkmkStartData data{};
        EXPECT_EQ(refs->startPlex->GetEntry(i, &start, &data), 0u);
        if (data.endIndex < 0 || uint32_t(data.endIndex) >= refs->endPlex->count) {
            out += "unmatched ";
            continue;
        }
        EXPECT_EQ(refs->endPlex->GetEntry(uint32_t(data.endIndex), &end, nullptr), 0u);
        CommentBookmarkData named{};
        const QelError e = refs->names->ReadCommentBookmarkData(i, &named);
        out += std::to_string(start) + "-" + std::to_string(end) + ":" +
               (e ? "error " + std::to_string(e) : std::to_string(named.tag)) + " ";
    }
    return out + "ends " + std::to_string(refs->endPlex->count) + " names " +
           std::to_string(refs->names->GetCount());
}

// Undoing the deletion of a comment reference gives the comment its range back (the model's range
// tables and, saved, the markers around the text); redo takes the range again, and the undo after it
// gives it back once more. The range must also survive being cut again and saved.
TEST(DXmlWordModelEditTest, UndoingADeletedCommentReferenceGivesItsRangeBack) {
    DocxModelWorld world;
    const std::vector<std::pair<std::string, std::string>> rels = {
        {"footnotes", "footnotes.xml"}, {"endnotes", "endnotes.xml"}, {"comments", "comments.xml"}};
    ASSERT_TRUE(world.Write("o.docx", DocxTestMinimal(kOwnedBody, {{"word/footnotes.xml", kOwnedFootnotes},
                                                                   {"word/endnotes.xml", kOwnedEndnotes},
                                                                   {"word/comments.xml", kOwnedComments},
                                                                   {"word/_rels/document.xml.rels",
                                                                    DocxTestMainRels(rels)}})));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "o.docx"), kQelOk);
    const std::string opened = CommentRanges(*model);
    ASSERT_EQ(opened.substr(0, 4), "5-6:") << opened;
    const std::string openedTable = TableStreamBytes(*model);
    CommandWorld edit(*model, kStoryMain);
    ASSERT_EQ(edit.Select(6, 7), 0u);
    ASSERT_EQ(edit.Erase(0), kQelOk);
    ASSERT_EQ(model->EndPendingChange(), kQelOk);
    const std::string gone = CommentRanges(*model);
    EXPECT_EQ(gone.find('-'), std::string::npos) << gone;
    const std::string editedTable = TableStreamBytes(*model);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_EQ(CommentRanges(*model), opened);
        const std::string undoneTable = TableStreamBytes(*model);
        EXPECT_TRUE(undoneTable == openedTable) << "table stream: " << FirstByteDifference(openedTable, undoneTable);
        ASSERT_EQ(model->Redo(), kQelOk);
        EXPECT_EQ(CommentRanges(*model), gone);
        const std::string redoneTable = TableStreamBytes(*model);
        EXPECT_TRUE(redoneTable == editedTable) << "table stream: " << FirstByteDifference(editedTable, redoneTable);
    }
    ASSERT_EQ(model->Undo(), kQelOk);
    // Typing at the range's start after the undo moves the range as it does in a copy never edited.
    std::unique_ptr<DXmlWordModel> fresh;
    ASSERT_EQ(world.Load(fresh, "o.docx"), kQelOk);
    for (DXmlWordModel* m : {model.get(), fresh.get()}) {
        CommandWorld typing(*m, kStoryMain);
        ASSERT_EQ(typing.Select(5, 5), 0u);
        ASSERT_EQ(typing.Type(u"x"), kQelOk);
        ASSERT_EQ(m->EndPendingChange(), kQelOk);
    }
    const std::string typed = CommentRanges(*model);
    EXPECT_EQ(typed, CommentRanges(*fresh));
    EXPECT_NE(typed.find('-'), std::string::npos) << typed;
    ASSERT_EQ(fresh->CloseDocument(), kQelOk);
    std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "o.docx");
    ASSERT_TRUE(reader);
    EXPECT_EQ(CommentRanges(*reader), typed);
    const std::string saved = PartBytes(*reader)[kXmlPartMainDoc];
    const size_t start = saved.find("<w:commentRangeStart w:id=\"0\"/>");
    const size_t end = saved.find("<w:commentRangeEnd w:id=\"0\"/>");
    const size_t reference = saved.find("<w:commentReference w:id=\"0\"/>");
    ASSERT_NE(start, std::string::npos) << saved;
    ASSERT_NE(end, std::string::npos) << saved;
    ASSERT_NE(reference, std::string::npos) << saved;
    const size_t text = saved.find("c</w:t>");
    ASSERT_NE(text, std::string::npos) << saved;
    EXPECT_LT(start, text) << saved;
    EXPECT_LT(text, end) << saved;
    EXPECT_LT(end, reference) << saved;
    // Cutting the reference again takes the range and its markers again.
    CommandWorld again(*model, kStoryMain);
    ASSERT_EQ(again.Select(7, 8), 0u);
    ASSERT_EQ(again.Erase(0), kQelOk);
    ASSERT_EQ(model->EndPendingChange(), kQelOk);
    const std::string cut = CommentRanges(*model);
    EXPECT_EQ(cut.find('-'), std::string::npos) << cut;
    EXPECT_EQ(PartBytes(*model)[kXmlPartMainDoc].find("w:commentRange"), std::string::npos);
    ASSERT_EQ(reader->CloseDocument(), kQelOk);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// The field marks (story CP, mark) and the editable ranges (global start, end, flag) of the main story.
std::string FieldAndLockLayout(DXmlWordModel& model) {
    std::string out;
    DPointPlex* fields = model.fields[0];
    for (uint32_t i = 0; fields && i < fields->count; ++i) {
        uint32_t cp = 0;
        Fld fld{};
        EXPECT_EQ(fields->GetEntry(i, &cp, &fld), 0u);
        out += std::to_string(cp) + ":" + std::to_string(fld.mark & 0x1F) + " ";
    }
    out += "|";
    for (uint32_t i = 0; model.editable && i < model.editable->count; ++i) {
        uint32_t start = 0, end = 0;
        uint16_t flag = 0;
        EXPECT_EQ(model.editable->GetRange(i, &start, &end, &flag), 0u);
        out += " " + std::to_string(start) + "-" + std::to_string(end) + (flag == kLockedRange ? 'L' : 'E');
    }
    return out;
}

// Enter inside a link through the base's command: two paragraphs, each holding a link to the same
// address; the field plex and the locked ranges are those a fresh open of the saved file reads, and
// the step undoes to the opened bytes.
TEST(DXmlWordModelEditTest, EnterInsideALinkMakesTwoLinksToTheSameTarget) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write(
        "l.docx", DocxTestMinimal(
                      "<w:p><w:hyperlink r:id=\"rId1\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>"
                      "<w:t>old link</w:t></w:r></w:hyperlink><w:r><w:t xml:space=\"preserve\"> after</w:t>"
                      "</w:r></w:p><w:p><w:r><w:t>z</w:t></w:r></w:p>",
                      {{"word/_rels/document.xml.rels",
                        DocxTestMainRels({{"hyperlink", "http://old.example/\" TargetMode=\"External"}})}})));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "l.docx"), kQelOk);
    const std::map<uint32_t, std::string> opened = PartBytes(*model);
    CommandWorld edit(*model, kStoryMain);
    ASSERT_EQ(Readable(edit.Text()), "\\x19;\\x20;old link\\x21; after\\r\nz\\r\n");
    ASSERT_EQ(edit.Select(5, 5), 0u);
    ASSERT_EQ(edit.Type(u"\r"), kQelOk);
    const std::string split = "\\x19;\\x20;old\\x21;\\r\n\\x19;\\x20; link\\x21; after\\r\nz\\r\n";
    EXPECT_EQ(Readable(edit.Text()), split);
    EXPECT_EQ(LinkAt(*model, 0), "http://old.example/");
    EXPECT_EQ(LinkAt(*model, 7), "http://old.example/");
    // Typing goes on inside the second half.
    ASSERT_EQ(edit.Select(10, 10), 0u);
    ASSERT_EQ(edit.Type(u"X"), kQelOk);
    const std::string typed = "\\x19;\\x20;old\\x21;\\r\n\\x19;\\x20; Xlink\\x21; after\\r\nz\\r\n";
    EXPECT_EQ(Readable(edit.Text()), typed);
    const std::string layout = FieldAndLockLayout(*model);
    EXPECT_EQ(layout.substr(0, layout.find('|')), "0:19 1:20 5:21 7:19 8:20 15:21 ");
    ASSERT_EQ(model->EndPendingChange(), kQelOk);
    ASSERT_EQ(model->Save(), kQelOk);
    std::string saved;
    ASSERT_TRUE(ReadHostFile(world.HostPath("l.docx"), saved));
    ASSERT_TRUE(WriteHostFile(world.HostPath("check.docx"), saved));
    KeepForPeers(saved, "link-split.docx");
    std::unique_ptr<DXmlWordModel> reader;
    ASSERT_EQ(world.Load(reader, "check.docx"), kQelOk);
    std::u16string reread;
    ASSERT_EQ(DocxModelStoryText(*reader, kStoryMain, &reread), 0u);
    EXPECT_EQ(Readable(reread), typed);
    EXPECT_EQ(FieldAndLockLayout(*reader), layout);
    EXPECT_EQ(LinkAt(*reader, 0), "http://old.example/");
    EXPECT_EQ(LinkAt(*reader, 7), "http://old.example/");
    ASSERT_EQ(reader->CloseDocument(), kQelOk);
    ASSERT_EQ(model->CloseDocument(), kQelOk);

    // Undo and redo, before any save.
    ASSERT_EQ(
        world.Write("l.docx", DocxTestMinimal("<w:p><w:hyperlink w:anchor=\"here\"><w:r><w:t>old link</w:t>"
                                              "</w:r></w:hyperlink></w:p>")),
        true);
    ASSERT_EQ(world.Load(model, "l.docx"), kQelOk);
    const std::map<uint32_t, std::string> again = PartBytes(*model);
    const std::string before = FieldAndLockLayout(*model);
    CommandWorld undoing(*model, kStoryMain);
    ASSERT_EQ(undoing.Select(5, 5), 0u);
    ASSERT_EQ(undoing.Type(u"\r"), kQelOk);
    const std::string after = FieldAndLockLayout(*model);
    ASSERT_EQ(model->EndPendingChange(), kQelOk);
    const std::map<uint32_t, std::string> split2 = PartBytes(*model);
    ASSERT_EQ(model->Undo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == again);
    EXPECT_EQ(FieldAndLockLayout(*model), before);
    EXPECT_EQ(Readable(undoing.Text()), "\\x19;\\x20;old link\\x21;\\r\n");
    ASSERT_EQ(model->Redo(), kQelOk);
    EXPECT_TRUE(PartBytes(*model) == split2);
    EXPECT_EQ(FieldAndLockLayout(*model), after);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// Two thousand random commands on one document (runs of several looks, a bookmark, a link, a complex
// field, a table, an empty paragraph, two sections): the story follows the reference, and every 250
// commands the saved file, reopened by a second model, reads the same.
TEST(DXmlWordModelEditTest, TwoThousandRandomCommandsMatchTheSavedFileReopened) {
    const std::string body =
        "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>Bold</w:t></w:r>"
        "<w:r><w:t xml:space=\"preserve\"> plain "
        "</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t>italic</w:t></w:r>"
        "</w:p><w:p><w:bookmarkStart w:id=\"1\" w:name=\"here\"/><w:r><w:t>mark</w:t></w:r>"
        "<w:bookmarkEnd w:id=\"1\"/><w:hyperlink r:id=\"rId1\"><w:r><w:t>link</w:t></w:r></w:hyperlink>"
        "<w:r><w:t>after</w:t></w:r></w:p><w:p/>"
        "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"11906\" "
        "w:h=\"16838\"/></w:sectPr></w:pPr><w:r><w:t>x</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE "
        "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r>"
        "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t>y</w:t><w:tab/><w:t>z</w:t></w:r></w:p>"
        "<w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:p><w:r><w:t>c1</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:p><w:r><w:t>c2</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>last words of the second section</w:t></w:r></w:p>";
    DocxModelWorld world;
    ASSERT_TRUE(world.Write(
        "r.docx", DocxTestMinimal(body, {{"word/_rels/document.xml.rels",
                                          DocxTestMainRels({{"hyperlink", "http://x.example/\" "
                                                                          "TargetMode=\"External"}})}})));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "r.docx"), kQelOk);
    CommandWorld edit(*model, kStoryMain);
    std::mt19937 random(2000);
    uint32_t applied = 0, reopened = 0;
    for (int step = 0; applied < 2000 && step < 40000; ++step) {
        bool done = false;
        RandomCommandStep(edit, random, step, &done);
        if (HasFatalFailure())
            return;
        if (!done)
            continue;
        uint32_t storyStart = 0, storyEnd = 0;
        ASSERT_EQ(model->GetStoryRange(kStoryMain, &storyStart, &storyEnd), kQelOk);
        ASSERT_EQ(storyEnd - storyStart, edit.reference.size()) << "after " << applied << " commands";
        ++applied;
        if (applied % 50 == 0)
            ASSERT_EQ(Readable(edit.Text()), Readable(edit.reference)) << "after " << applied << " commands";
        if (applied % 250 != 0)
            continue;
        ASSERT_EQ(model->Save(), kQelOk);
        std::string saved;
        ASSERT_TRUE(ReadHostFile(world.HostPath("r.docx"), saved));
        ASSERT_TRUE(WriteHostFile(world.HostPath("check.docx"), saved));
        std::unique_ptr<DXmlWordModel> reader;
        ASSERT_EQ(world.Load(reader, "check.docx"), kQelOk);
        std::u16string reread;
        ASSERT_EQ(DocxModelStoryText(*reader, kStoryMain, &reread), 0u);
        ASSERT_EQ(Readable(reread), Readable(edit.reference))
            << "the file saved after " << applied << " commands";
        ASSERT_EQ(reader->CloseDocument(), kQelOk);
        ++reopened;
    }
    EXPECT_EQ(applied, 2000u);
    EXPECT_EQ(reopened, 8u);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// Every list of the corpus numbering parts, loaded as a document list format through the model, has
// the levels lxml reads (word/docx/tests/data/numbering_expected.tsv: number format, start,
// justification, follower, restart level and level text, per numbering id and level).
TEST(DXmlWordModelEditTest, DocumentListsLoadAsLxmlReadsTheCorpusNumbering) {
    if (CorpusPath("ooxml").empty())
        GTEST_SKIP() << "no corpus";
    std::string table;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/word/docx/tests/data/numbering_expected.tsv", table));
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    for (size_t at = 0; at < table.size();) {
        size_t end = table.find('\n', at);
        if (end == std::string::npos)
            end = table.size();
        std::vector<std::string> row = SplitTabs(table.substr(at, end - at));
        if (row.size() >= 9)
            rows[row[0]].push_back(row);
        at = end + 1;
    }
    ASSERT_GE(rows.size(), 6u);
    size_t compared = 0;
    for (const auto& [package, levels] : rows) {
        SCOPED_TRACE(package);
        DocxModelWorld world;
        ASSERT_TRUE(world.Place(CorpusPath(package), "n.docx"));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "n.docx"), kQelOk);
        std::map<uint32_t, DXmlListFormat*> lists;
        for (const std::vector<std::string>& row : levels) {
            const uint32_t numId = uint32_t(std::stoul(row[1])), level = uint32_t(std::stoul(row[2]));
            const std::string where = row[1] + "/" + row[2];
            DXmlListFormat*& format = lists[numId];
            if (!format) {
                format = new DXmlListFormat(model->styles, model->fonts, model->numbers);
                ASSERT_EQ(format->LoadDocumentList(numId), kQelOk) << where;
            }
            ASSERT_LT(level, kXmlListLevels);
            const XmlListLevel& got = format->levels[level];
            std::string text;
            char unit[8];
            for (char16_t u : got.text) {
                snprintf(unit, sizeof unit, text.empty() ? "%04X" : " %04X", unsigned(u));
                text += unit;
            }
            EXPECT_EQ(std::to_string(got.format), row[3]) << where;
            EXPECT_EQ(std::to_string(got.start), row[4]) << where;
            EXPECT_EQ(std::to_string(got.justification), row[6]) << where;
            EXPECT_EQ(std::to_string(got.follower), row[7]) << where;
            EXPECT_EQ(std::to_string(got.restart), row[8]) << where;
            EXPECT_EQ(text, row.size() > 9 ? row[9] : std::string()) << where;
            ++compared;
        }
        for (auto& [id, format] : lists)
            format->Release();
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    EXPECT_EQ(compared, 585u);
}

} // namespace

namespace {

// A replacement whose text would have no place once the selection went (right after a field begin) is
// refused before anything changes: the selected text stays.
TEST(DXmlWordModelEditTest, AReplacementWithNoPlaceChangesNothing) {
    DocxModelWorld world;
    ASSERT_TRUE(
        world.Write("f.docx", DocxTestMinimal("<w:p><w:r><w:t>x</w:t></w:r><w:r><w:fldChar "
                                              "w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                                              "xml:space=\"preserve\"> PAGE </w:instrText></w:r><w:r>"
                                              "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1"
                                              "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/>"
                                              "</w:r><w:r><w:t>y</w:t></w:r></w:p>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "f.docx"), kQelOk);
    const std::map<uint32_t, std::string> opened = PartBytes(*model);
    CommandWorld edit(*model, kStoryMain);
    ASSERT_EQ(Readable(edit.Text()), "x\\x19; PAGE \\x20;1\\x21;y\\r\n");
    ASSERT_EQ(edit.Select(2, 5), 0u);
    EXPECT_EQ(edit.Type(u"Z"), kQelOk);
    EXPECT_EQ(Readable(edit.Text()), "x\\x19; PAGE \\x20;1\\x21;y\\r\n");
    EXPECT_TRUE(PartBytes(*model) == opened);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// The main story's elements as the story plex holds them: per element its table level, then 'r' for a
// row end, 'c' for a cell's last paragraph, '.' for any other paragraph.
std::string ElementLayout(DXmlWordModel& model) {
    uint32_t start = 0, end = 0, index = 0;
    EXPECT_EQ(model.GetStoryRange(kStoryMain, &start, &end), 0u);
    EXPECT_EQ(model.storyPlex->FindRange(start, &index), 0u);
    std::string out;
    for (; index < model.storyPlex->count; ++index) {
        uint32_t s = 0, t = 0;
        LvcElement element{};
        EXPECT_EQ(model.storyPlex->DRangePlex::GetRange(index, &s, &t, &element), 0u);
        if (s >= end)
            break;
        out += std::to_string(element.level);
        out += (element.flags & kStoryElementRowEnd)    ? 'r'
               : (element.flags & kStoryElementCellEnd) ? 'c'
                                                        : '.';
    }
    return out;
}

// A table inserted at the first, a middle and the last paragraph and into an empty document: one undoable
// step whose cells take typing, read back the same by a second model from the saved file.
TEST(DXmlWordModelEditTest, ATableGoesInAtAnyParagraphAsOneStep) {
    const std::string three = "<w:p><w:r><w:t>abc</w:t></w:r></w:p><w:p><w:r><w:t>def</w:t></w:r></w:p>"
                              "<w:p><w:r><w:t>ghi</w:t></w:r></w:p>";
    struct Case {
        const char* name;
        std::string body;
        uint32_t caret, columns, rows;
        std::u16string text; // after the insertion
        uint32_t firstCell;  // where the caret then stands
        std::string layout;  // after the insertion
    };
    const Case cases[] = {
        {"first paragraph", three, 0, 2, 2, u"\r\r\a\r\r\aabc\rdef\rghi\r", 0, "1c1c1r1c1c1r0.0.0."},
        {"middle of a paragraph", three, 5, 3, 1, u"abc\rd\r\r\r\r\aef\rghi\r", 6, "0.0.1c1c1c1r0.0."},
        {"end of the last paragraph", three, 11, 1, 2, u"abc\rdef\rghi\r\r\a\r\a\r", 12, "0.0.0.1c1r1c1r0."},
        {"empty document", "<w:p/>", 0, 2, 1, u"\r\r\a\r", 0, "1c1c1r0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("t.docx", DocxTestMinimal(c.body)));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "t.docx"), kQelOk);
        const std::map<uint32_t, std::string> opened = PartBytes(*model);
        CommandWorld edit(*model, kStoryMain);
        const std::u16string original = edit.Text();
        const std::string openedLayout = ElementLayout(*model);
        ASSERT_EQ(edit.Select(c.caret, c.caret), 0u);
        ASSERT_EQ(model->InsertTable(c.columns, c.rows), kQelOk);
        EXPECT_EQ(Readable(edit.Text()), Readable(c.text));
        EXPECT_EQ(ElementLayout(*model), c.layout);
        ASSERT_EQ(model->selection->count, 1u);
        EXPECT_EQ(model->selection->ranges[0].start, c.firstCell);
        EXPECT_EQ(model->selection->ranges[0].end, c.firstCell);
        uint8_t enabled = 0;
        EXPECT_EQ(model->IsCommandEnabled(3, &enabled), kQelOk);
        EXPECT_EQ(enabled, 1) << "table commands at the first cell";
        TableRowProperties row{};
        uint32_t rowStart = 0, rowEnd = 0;
        ASSERT_EQ(model->GetTableRowPropsAt(c.firstCell, 1, &rowStart, &rowEnd, &row), kQelOk);
        EXPECT_EQ(rowStart, c.firstCell);
        EXPECT_EQ(rowEnd, c.firstCell + c.columns + 1);
        EXPECT_EQ(uint32_t(row.itcMac), c.columns);
        const std::map<uint32_t, std::string> inserted = PartBytes(*model);

        ASSERT_EQ(model->EndPendingChange(), kQelOk);
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == opened);
        EXPECT_EQ(edit.Text(), original);
        EXPECT_EQ(ElementLayout(*model), openedLayout);
        ASSERT_EQ(model->Redo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == inserted);
        EXPECT_EQ(ElementLayout(*model), c.layout);

        // Typing in the first cell, then a save read by a second model.
        ASSERT_EQ(edit.Select(c.firstCell, c.firstCell), 0u);
        ASSERT_EQ(edit.Type(u"x"), kQelOk);
        std::u16string typed = c.text;
        typed.insert(c.firstCell, u"x");
        EXPECT_EQ(Readable(edit.Text()), Readable(typed));
        const std::string layout = ElementLayout(*model);
        ASSERT_EQ(model->EndPendingChange(), kQelOk);
        std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "t.docx");
        ASSERT_TRUE(reader);
        std::u16string reread;
        ASSERT_EQ(DocxModelStoryText(*reader, kStoryMain, &reread), 0u);
        EXPECT_EQ(Readable(reread), Readable(typed));
        EXPECT_EQ(ElementLayout(*reader), layout);
        ASSERT_EQ(reader->CloseDocument(), kQelOk);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

// Inside a table no table is offered: the insertion is refused and nothing changes.
TEST(DXmlWordModelEditTest, ATableIsNotInsertedInsideATable) {
    DocxModelWorld world;
    ASSERT_TRUE(
        world.Write("t.docx", DocxTestMinimal("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc>"
                                              "</w:tr></w:tbl><w:p/>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "t.docx"), kQelOk);
    const std::map<uint32_t, std::string> opened = PartBytes(*model);
    CommandWorld edit(*model, kStoryMain);
    ASSERT_EQ(edit.Select(1, 1), 0u);
    EXPECT_EQ(model->InsertTable(2, 2), wpdmErrSelectionRange);
    EXPECT_TRUE(PartBytes(*model) == opened);
    EXPECT_EQ(Readable(edit.Text()), "a\\r\n\\a\n\\r\n");
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// Paragraphs in tables carry the table marks the base's editing rules read: nesting level, row ends, and
// for a nested table its cells' last paragraphs and its row ends apart. Tab in a cell goes to the next cell.
TEST(DXmlWordModelEditTest, ParagraphsInTablesCarryTheirTableMarks) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write(
        "t.docx",
        DocxTestMinimal(
            "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:tcPr><w:tcW "
            "w:w=\"900\"/></w:tcPr><w:p><w:r><w:t>b</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc><w:tc><w:tcPr><w:tcW "
            "w:w=\"900\"/></w:tcPr><w:tbl><w:tr><w:tc><w:tcPr/"
            "><w:p><w:r><w:t>d</w:t>"
            "</w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:t>e</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
            "<w:p><w:r><w:t>f</w:t></w:r></w:p>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "t.docx"), kQelOk);
    CommandWorld edit(*model, kStoryMain);
    const std::u16string text = edit.Text();
    ASSERT_EQ(Readable(text), "a\\r\nb\\r\nc\\r\nd\\r\n\\a\ne\\r\n\\a\nf\\r\n");
    struct Case {
        uint32_t cp;
        uint8_t inTable;
        uint32_t depth;
        uint8_t rowEnd, innerCell, innerRowEnd;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},  // before the table
        {2, 1, 1, 0, 0, 0},  // a cell's first paragraph
        {4, 1, 1, 0, 0, 0},  // its last
        {6, 1, 2, 0, 1, 0},  // the nested cell's last paragraph
        {8, 1, 2, 0, 0, 1},  // the nested row's end
        {9, 1, 1, 0, 0, 0},  // the paragraph after the nested table
        {11, 1, 1, 1, 0, 0}, // the outer row's end
        {12, 0, 0, 0, 0, 0}, // after the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cp " + std::to_string(c.cp));
        ParagraphProperties pap{};
        uint32_t start = 0, end = 0;
        ASSERT_EQ(model->GetParagraphPropsAt(c.cp, &start, &end, &pap), kQelOk);
        EXPECT_EQ(pap.inTable, c.inTable);
        EXPECT_EQ(pap.tableDepth, c.depth);
        EXPECT_EQ(pap.tableRowEnd, c.rowEnd);
        EXPECT_EQ(pap.innerTableCell, c.innerCell);
        EXPECT_EQ(pap.innerTableRowEnd, c.innerRowEnd);
    }
    ASSERT_EQ(model->CloseDocument(), kQelOk);

    // Tab in the first cell moves to the second instead of typing a tab.
    ASSERT_TRUE(world.Write(
        "u.docx",
        DocxTestMinimal(
            "<w:tbl><w:tr><w:tc><w:tcPr><w:tcW w:w=\"900\"/></w:tcPr><w:p><w:r><w:t>bb</w:t></w:r></w:p>"
            "</w:tc><w:tc><w:tcPr><w:tcW w:w=\"900\"/></w:tcPr><w:p><w:r><w:t>cc</w:t></w:r></w:p></w:tc>"
            "</w:tr></w:tbl><w:p/>")));
    ASSERT_EQ(world.Load(model, "u.docx"), kQelOk);
    CommandWorld cells(*model, kStoryMain);
    const std::u16string before = cells.Text();
    ASSERT_EQ(cells.Select(1, 1), 0u);
    VString tab;
    ASSERT_EQ(tab.SetWide(reinterpret_cast<const WCHAR*>(u"\t"), 1, kVStringUtf16LE), kQelOk);
    ASSERT_EQ(model->InsertText(&tab, 0x20), kQelOk);
    EXPECT_EQ(cells.Text(), before);
    ASSERT_GE(model->selection->count, 1u);
    EXPECT_EQ(OrderedRange(model->selection->ranges[0]).start, 3u);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

} // namespace

namespace {

// A whole table goes in one step: a selection from a paragraph over it into the next paragraph joins the
// two, Delete Table takes it alone; no w:tbl stays behind, undo gives the part back byte for byte, and a
// second model reads the saved file the same.
TEST(DXmlWordModelEditTest, AWholeTableGoesAsOneStep) {
    const std::string body =
        "<w:p><w:r><w:t>ab</w:t></w:r></w:p><w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc><w:tcPr>"
        "<w:tcW w:w=\"900\"/></w:tcPr><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc></w:tr><w:tr>"
        "<w:tc><w:tcPr><w:tcW w:w=\"900\"/></w:tcPr><w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc>"
        "</w:tr></w:tbl><w:p><w:r><w:t>ef</w:t></w:r></w:p>";
    struct Case {
        const char* what;
        bool command; // Delete Table at the caret, else the selection deleted
        uint32_t start, end;
        const char* text;
    };
    const Case cases[] = {
        {"a selection from a paragraph over the table into the next", false, 1, 10, "af\\r\n"},
        {"Delete Table in a cell", true, 4, 4, "ab\\r\nef\\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("w.docx", DocxTestMinimal(body)));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "w.docx"), kQelOk);
        const std::map<uint32_t, std::string> opened = PartBytes(*model);
        CommandWorld edit(*model, kStoryMain);
        const std::u16string original = edit.Text();
        ASSERT_EQ(Readable(original), "ab\\r\nc\\r\n\\a\nd\\r\n\\a\nef\\r\n");
        ASSERT_EQ(edit.Select(c.start, c.end), 0u);
        ASSERT_EQ(c.command ? model->DeleteTable() : edit.Erase(0), kQelOk);
        EXPECT_EQ(Readable(edit.Text()), c.text);
        EXPECT_EQ(MainBody(*model).find("w:tbl"), std::string::npos) << MainBody(*model);
        EXPECT_EQ(ElementLayout(*model), c.command ? "0.0." : "0.");
        const std::map<uint32_t, std::string> edited = PartBytes(*model);
        ASSERT_EQ(model->EndPendingChange(), kQelOk);
        ASSERT_EQ(model->state->undoPosition, 1u) << "one step";
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == opened);
        EXPECT_EQ(edit.Text(), original);
        ASSERT_EQ(model->Redo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == edited);
        std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "w.docx");
        ASSERT_TRUE(reader);
        std::u16string reread;
        ASSERT_EQ(DocxModelStoryText(*reader, kStoryMain, &reread), 0u);
        EXPECT_EQ(Readable(reread), c.text);
        ASSERT_EQ(reader->CloseDocument(), kQelOk);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

// What a saved package must keep whatever was edited: how many w:sectPr each story part holds, how many
// revision records lack their properties, and the bookmark names its parts hold.
struct SavedShape {
    std::string sections;
    size_t emptyRevisions = 0;
    std::multiset<std::string> bookmarkNames;
    bool wellFormed = true;
};

SavedShape ShapeOf(const std::string& path) {
    SavedShape shape;
    DocxCorpusPackage zip(path);
    for (const char* name : {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml",
                             "word/comments.xml", "word/numbering.xml", "word/styles.xml"}) {
        bool found = false;
        const std::string xml = zip.Entry(name, &found);
        if (!found)
            continue;
        // Well formed: the tokenizer reads it to its end with every element closed.
        XmlTokenizer tokenizer;
        XmlTokenizerInit(&tokenizer);
        struct Input {
            const std::string* xml;
            size_t at;
        } input{&xml, 0};
        auto read = [](void* context, uint32_t maxBytes, uint8_t* buffer, uint32_t* got) -> uint32_t {
            auto* in = static_cast<Input*>(context);
            const size_t n = std::min<size_t>(maxBytes, in->xml->size() - in->at);
            std::memcpy(buffer, in->xml->data() + in->at, n);
            in->at += n;
            *got = uint32_t(n);
            return 0;
        };
        int depth = 0;
        XmlToken token{};
        if (XmlTokenizerStart(&tokenizer, read, &input) != kXmlResultOk)
            shape.wellFormed = false;
        for (uint32_t result = 0; shape.wellFormed;) {
            result = XmlTokenizerNextToken(&tokenizer, &token);
            if (result != kXmlResultOk)
                break;
            depth += token.kind == kXmlTokenStartTag ? 1 : token.kind == kXmlTokenEndTag ? -1 : 0;
        }
        if (depth != 0)
            shape.wellFormed = false;
        XmlTokenizerFree(&tokenizer);
        size_t sections = 0;
        for (size_t at = xml.find("<w:sectPr"); at != std::string::npos; at = xml.find("<w:sectPr", at + 1))
            ++sections;
        if (sections)
            shape.sections += std::string(name) + ":" + std::to_string(sections) + " ";
        for (size_t at = xml.find("<w:rPrChange"); at != std::string::npos;
             at = xml.find("<w:rPrChange", at + 1)) {
            const size_t close = xml.find('>', at);
            if (close == std::string::npos || xml[close - 1] == '/' ||
                xml.compare(close + 1, 6, "<w:rPr") != 0)
                ++shape.emptyRevisions;
        }
        for (size_t at = xml.find("<w:bookmarkStart "); at != std::string::npos;
             at = xml.find("<w:bookmarkStart ", at + 1)) {
            const size_t name = xml.find("w:name=\"", at), close = xml.find('>', at);
            if (name < close)
                shape.bookmarkNames.insert(xml.substr(name + 8, xml.find('"', name + 8) - name - 8));
        }
    }
    return shape;
}

// The edits of a user on each document of the corpus set, at a plain place of its main story, each
// saved: typing with characters the part escapes or writes as elements, Backspace over runs and a
// paragraph mark, Enter in a run and at a paragraph's start, bold over part of a run, italic at the
// caret then typing, a paragraph format and an indent, a list on and off, a new numbered list, a link put
// in and taken out, a bookmark added, renamed and removed, Enter inside a link; then, where the document
// has them, Enter in its first and last paragraphs (a section's last ones), typing in a footnote and in
// a comment, a footnote reference deleted, and in its first table a vertical merge, a deletion from one
// row into the next and the whole table deleted. After each save the package reads back the same
// (every story of a second model), every part is well formed, the sections and revision records stay,
// and the parts' bookmark names are the manager's.
TEST(DXmlWordModelEditTest, AUsersEditsOnTheCorpusSaveSoundPackages) {
    const std::vector<std::string> files = EditedDocuments();
    size_t filesEdited = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        DocxModelWorld world;
        bool noCorpus = false;
        ASSERT_TRUE(PlaceEditedDocument(world, file, &noCorpus));
        if (noCorpus)
            GTEST_SKIP() << "no corpus";
        const SavedShape original = ShapeOf(world.HostPath("e.docx"));
        ASSERT_TRUE(original.wellFormed);
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "e.docx"), kQelOk);
        CommandWorld edit(*model, kStoryMain);
        // A place between two letters, outside fields and tables.
        const std::u16string& text = edit.reference;
        uint32_t at = 0;
        for (uint32_t i = 1; i + 4 < text.size() && !at; ++i) {
            bool letters = true;
            for (uint32_t k = 0; k < 3 && letters; ++k) {
                const char16_t c = text[i - 1 + k];
                letters = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            }
            if (letters && edit.TypingPlace(i) && !edit.InTable(i))
                at = i;
        }
        std::multiset<std::string> expectedNames = original.bookmarkNames;
        int step = 0;
        // deletion: the edit deleted text, and the bookmarks wholly inside it with it.
        auto saveAndCheck = [&](const char* what, bool deletion = false) {
            SCOPED_TRACE(what);
            ASSERT_EQ(model->Save(), kQelOk);
            KeepStepForPeers(world, *model, file, ++step, what);
            const SavedShape saved = ShapeOf(world.HostPath("e.docx"));
            EXPECT_TRUE(saved.wellFormed);
            EXPECT_EQ(saved.sections, original.sections);
            EXPECT_LE(saved.emptyRevisions, original.emptyRevisions);
            if (!deletion)
                EXPECT_EQ(saved.bookmarkNames, expectedNames);
            std::multiset<std::string> managers;
            uint32_t marks = 0;
            ASSERT_EQ(model->GetBookmarkCount(&marks), 0u);
            for (uint32_t i = 0; i < marks; ++i) {
                VString mark;
                ASSERT_EQ(model->GetBookmarkName(i, &mark, nullptr), 0u);
                std::u16string units;
                for (uint32_t k = 0; k < mark.GetLength(); ++k)
                    units += char16_t(mark.GetCharAt(k));
                managers.insert(DocxStoryReadable(units));
            }
            EXPECT_EQ(saved.bookmarkNames, managers) << "the part's bookmark names are the manager's";
            if (deletion) {
                for (const std::string& name : managers)
                    EXPECT_EQ(expectedNames.count(name), managers.count(name))
                        << name << " came from nowhere";
                expectedNames = managers;
            }
            std::string bytes;
            ASSERT_TRUE(ReadHostFile(world.HostPath("e.docx"), bytes));
            ASSERT_TRUE(WriteHostFile(world.HostPath("check.docx"), bytes));
            std::unique_ptr<DXmlWordModel> reader;
            ASSERT_EQ(world.Load(reader, "check.docx"), kQelOk);
            for (uint32_t story : {kStoryMain, kStoryFootnotes, kStoryComments, kStoryEndnotes}) {
                std::u16string ours, theirs;
                EXPECT_EQ(DocxModelStoryText(*model, story, &ours),
                          DocxModelStoryText(*reader, story, &theirs));
                EXPECT_EQ(Readable(theirs), Readable(ours)) << "story " << story;
            }
            ASSERT_EQ(reader->CloseDocument(), kQelOk);
        };
        auto set = [](VString* v, const std::u16string& value) {
            EXPECT_EQ(v->SetWide(reinterpret_cast<const WCHAR*>(value.data()), uint32_t(value.size()),
                                 kVStringUtf16LE),
                      0u);
        };
        KeepStepForPeers(world, *model, file, 0, "opened");
        IListManager* manager = nullptr;
        ASSERT_EQ(model->CreateListManager(&manager), kQelOk);
        ASSERT_NE(manager, nullptr);
        if (at) { // plain text outside fields and tables
            ASSERT_EQ(edit.Select(at, at), 0u);
            ASSERT_EQ(edit.Type(u"word&<\U0001F600\t\v"), kQelOk);
            saveAndCheck("typing");
            ASSERT_EQ(edit.Select(at + 3, at + 3), 0u);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(edit.Erase(0), kQelOk);
            saveAndCheck("backspace over runs");
            ASSERT_EQ(edit.Select(at + 2, at + 2), 0u);
            ASSERT_EQ(edit.Type(u"\r"), kQelOk);
            saveAndCheck("enter inside a run");
            const uint32_t start = at + 3; // the new paragraph's start
            ASSERT_EQ(edit.Select(start, start), 0u);
            ASSERT_EQ(edit.Type(u"\r"), kQelOk);
            saveAndCheck("enter at a paragraph's start");
            ASSERT_EQ(edit.Select(start + 1, start + 1), 0u);
            ASSERT_EQ(edit.Erase(0), kQelOk);
            ASSERT_EQ(edit.Erase(0), kQelOk);
            saveAndCheck("backspace over paragraph marks");
            ASSERT_EQ(edit.Select(at, at + 2), 0u);
            DCharFormat bold;
            bold.bold = 1;
            bold.SetValid(kCharPropBold, true);
            ASSERT_EQ(model->ApplyCharacterFormat(&bold), kQelOk);
            saveAndCheck("bold");
            ASSERT_EQ(edit.Select(at + 1, at + 1), 0u);
            DCharFormat italic;
            italic.italic = 1;
            italic.SetValid(kCharPropItalic, true);
            ASSERT_EQ(model->ApplyCharacterFormat(&italic), kQelOk);
            ASSERT_EQ(edit.Type(u"i"), kQelOk);
            saveAndCheck("italic at the caret");
            DParaFormat centred;
            centred.alignment = 1;
            centred.SetValid(kParaPropAlignment, true);
            ASSERT_EQ(model->ApplyParagraphFormat(&centred), kQelOk);
            ASSERT_EQ(model->IncreaseIndent(), kQelOk);
            saveAndCheck("paragraph format and indent");
            IListFormat* bullets = nullptr;
            ASSERT_EQ(manager->GetGalleryEntry(kListGalleryBullets, 0, &bullets), kQelOk);
            ASSERT_NE(bullets, nullptr);
            ASSERT_EQ(model->ApplyListFormat(bullets, manager, 0), kQelOk);
            saveAndCheck("list on");
            ASSERT_EQ(model->ApplyListFormat(nullptr, manager, 0), kQelOk);
            saveAndCheck("list off");
            bullets->Release();
            IListFormat* numbers = nullptr;
            ASSERT_EQ(manager->GetGalleryEntry(kListGalleryNumbering, 0, &numbers), kQelOk);
            ASSERT_NE(numbers, nullptr);
            ASSERT_EQ(model->ApplyListFormat(numbers, manager, 0), kQelOk);
            saveAndCheck("a new numbered list");
            ASSERT_EQ(model->ApplyListFormat(nullptr, manager, 0), kQelOk);
            numbers->Release();
            auto FieldBegins = [](const std::u16string& story) {
                return std::count(story.begin(), story.end(), u'\x13');
            };
            const auto fieldsBefore = FieldBegins(edit.Text());
            ASSERT_EQ(edit.Select(at, at + 2), 0u);
            VString address, display;
            set(&address, u"http://example.com/a&b");
            set(&display, u"link");
            ASSERT_EQ(model->InsertHyperlink(&address, &display), kQelOk);
            saveAndCheck("a link put in");
            // The whole link selected, its field marks with it.
            const size_t shown = edit.Text().find(u"link", at);
            ASSERT_NE(shown, std::u16string::npos);
            ASSERT_EQ(edit.Select(at, uint32_t(shown) + 5), 0u);
            ASSERT_EQ(model->RemoveHyperlink(), kQelOk);
            saveAndCheck("the link taken out");
            EXPECT_EQ(FieldBegins(edit.Text()), fieldsBefore) << "the link's field is gone";
            ASSERT_EQ(edit.Select(at, at + 2), 0u);
            VString name;
            set(&name, u"tessaryMark");
            ASSERT_EQ(model->InsertBookmark(&name), kQelOk);
            expectedNames.insert("tessaryMark");
            saveAndCheck("bookmark added");
            uint32_t count = 0, index = 0;
            ASSERT_EQ(model->GetBookmarkCount(&count), 0u);
            for (uint32_t i = 0; i < count; ++i) {
                VString found;
                ASSERT_EQ(model->GetBookmarkName(i, &found, nullptr), 0u);
                if (found.GetLength() == 11 && found.GetCharAt(0) == u't' && found.GetCharAt(7) == u'M')
                    index = i;
            }
            VString renamed;
            set(&renamed, u"tessaryRenamed");
            ASSERT_EQ(model->RenameBookmark(index, &renamed), kQelOk);
            expectedNames.erase(expectedNames.find("tessaryMark"));
            expectedNames.insert("tessaryRenamed");
            saveAndCheck("bookmark renamed");
            ASSERT_EQ(model->DeleteBookmark(index), kQelOk);
            expectedNames.erase(expectedNames.find("tessaryRenamed"));
            saveAndCheck("bookmark removed");
            ASSERT_EQ(edit.Select(at, at + 2), 0u);
            ASSERT_EQ(model->InsertHyperlink(&address, &display), kQelOk);
            const size_t again = edit.Text().find(u"link", at);
            ASSERT_NE(again, std::u16string::npos);
            ASSERT_EQ(edit.Select(uint32_t(again) + 2, uint32_t(again) + 2), 0u);
            ASSERT_EQ(edit.Type(u"\r"), kQelOk);
            saveAndCheck("enter inside a link");
            ++filesEdited;
        }
        // Enter in the first paragraph and in the last one (each a section's last paragraph in the
        // two-section fixture; the last one in every document).
        for (const bool last : {false, true}) {
            const std::u16string now = edit.Text();
            const size_t mark = last ? now.size() - 1 : now.find(u'\r');
            if (mark == std::u16string::npos || mark == 0 || edit.InTable(uint32_t(mark)) ||
                !EditablePlain(now[mark - 1]) || edit.InField(uint32_t(mark)))
                continue;
            edit.reference = now;
            ASSERT_EQ(edit.Select(uint32_t(mark), uint32_t(mark)), 0u);
            ASSERT_EQ(edit.Type(u"\r"), kQelOk);
            saveAndCheck(last ? "enter in the last paragraph" : "enter in the first paragraph");
            EXPECT_EQ(edit.Text().size(), now.size() + 1);
        }
        // Typing and Backspace in the first note and the first comment.
        for (const auto& [story, what] : {std::pair<uint32_t, const char*>{kStoryFootnotes, "a footnote"},
                                          std::pair<uint32_t, const char*>{kStoryComments, "a comment"}}) {
            std::u16string notes;
            if (DocxModelStoryText(*model, story, &notes) != 0)
                continue;
            CommandWorld note(*model, story);
            auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
            uint32_t place = 0;
            for (uint32_t i = 1; i + 1 < notes.size() && !place; ++i)
                if (letter(notes[i - 1]) && letter(notes[i]) && note.TypingPlace(i))
                    place = i;
            if (!place)
                continue;
            ASSERT_EQ(note.Select(place, place), 0u);
            ASSERT_EQ(note.Type(u"word&<\t"), kQelOk);
            ASSERT_EQ(note.Erase(0), kQelOk);
            saveAndCheck((std::string("typing in ") + what).c_str());
            const std::u16string typed = note.Text();
            EXPECT_EQ(typed.substr(place, 5), u"word&");
            EXPECT_EQ(typed.size(), notes.size() + 6);
        }
        // A footnote reference deleted: its note goes with it.
        uint32_t mainStart = 0, mainEnd = 0;
        ASSERT_EQ(model->GetStoryRange(kStoryMain, &mainStart, &mainEnd), kQelOk);
        if (model->footnoteRefs && model->footnoteRefs->count) {
            uint32_t cp = 0;
            uint8_t element[64] = {};
            ASSERT_LE(model->footnoteRefs->memorySize, sizeof element);
            ASSERT_EQ(model->footnoteRefs->GetEntry(0, &cp, element), kQelOk);
            const uint32_t notes = model->footnoteRefs->count;
            const size_t before = edit.Text().size();
            ASSERT_EQ(edit.Select(cp - mainStart, cp - mainStart + 1), 0u);
            ASSERT_EQ(edit.Erase(0), kQelOk);
            saveAndCheck("a footnote reference deleted", true);
            EXPECT_EQ(model->footnoteRefs->count, notes - 1);
            EXPECT_EQ(edit.Text().size(), before - 1);
        }
        // The first table of two rows or more: its first column merged downwards over two rows, then a
        // selection from its first row into its second deleted, then the whole table.
        uint32_t table = 0;
        const std::u16string now = edit.Text();
        while (table < now.size() && !edit.InTable(table))
            ++table;
        TableRowProperties first{}, second{};
        uint32_t rowStart = 0, rowEnd = 0, nextStart = 0, nextEnd = 0;
        if (table < now.size() &&
            model->GetTableRowPropsAt(mainStart + table, 1, &rowStart, &rowEnd, &first) == kQelOk &&
            rowEnd < mainEnd && edit.InTable(rowEnd - mainStart) &&
            model->GetTableRowPropsAt(rowEnd, 1, &nextStart, &nextEnd, &second) == kQelOk &&
            first.itcMac > 0 && second.itcMac > 0) {
            first.cells[0].words[0] |= kCellVerticalMerge | kCellVerticalRestart;
            second.cells[0].words[0] =
                uint16_t((second.cells[0].words[0] | kCellVerticalMerge) & ~kCellVerticalRestart);
            ASSERT_EQ(model->BeginChange(kChangeKindProperties, 1), kQelOk);
            ASSERT_EQ(model->SetTableRowPropsAt(&first, rowStart, 1), kQelOk);
            ASSERT_EQ(model->SetTableRowPropsAt(&second, nextStart, 1), kQelOk);
            ASSERT_EQ(model->EndChange(), kQelOk);
            saveAndCheck("a vertical merge");
            TableRowProperties read{};
            ASSERT_EQ(model->GetTableRowPropsAt(nextStart, 1, nullptr, nullptr, &read), kQelOk);
            EXPECT_EQ(read.cells[0].words[0] & (kCellVerticalMerge | kCellVerticalRestart),
                      kCellVerticalMerge);
            ASSERT_EQ(edit.Select(rowStart - mainStart, nextStart - mainStart + 1), 0u);
            const QelError across = edit.Erase(0);
            EXPECT_EQ(across, kQelOk);
            if (across == kQelOk)
                saveAndCheck("a deletion across table rows", true);
            const size_t withTable = edit.Text().size();
            ASSERT_EQ(edit.Select(rowStart - mainStart, rowStart - mainStart), 0u);
            ASSERT_EQ(model->DeleteTable(), kQelOk);
            saveAndCheck("a whole table deleted", true);
            EXPECT_LT(edit.Text().size(), withTable);
        }
        delete manager;
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
    EXPECT_GE(filesEdited, 9u);
}

// Backspace at the start of a paragraph that follows one of another list (or of none) joins the two; undo
// gives both their own list membership back, the whole table stream's content as after the open.
// A bookmark over a selection that ends inside a link's code: the code's run is not cut (its w:instrText
// would be cut in two and the part no longer well formed); the model reads its story and the saved
// package the same.
TEST(DXmlWordModelEditTest, ABookmarkEndingInALinksCodeLeavesTheCodeWhole) {
    DocxModelWorld world;
    ASSERT_TRUE(world.Write("p.docx", DocxTestMinimal("<w:p><w:r><w:t>one two three</w:t></w:r></w:p>")));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "p.docx"), kQelOk);
    CommandWorld edit(*model, kStoryMain);
    VString address, display, name;
    SetWide(&address, u"http://example.com/");
    SetWide(&display, u"link");
    SetWide(&name, u"mark");
    ASSERT_EQ(edit.Select(4, 6), 0u);
    ASSERT_EQ(model->InsertHyperlink(&address, &display), kQelOk);
    const std::u16string linked = edit.Text();
    ASSERT_EQ(linked[4], u'\x13');
    for (uint32_t end : {6u, 12u}) { // into the code's first character, into its middle
        SCOPED_TRACE(end);
        ASSERT_EQ(edit.Select(4, end), 0u);
        ASSERT_EQ(model->InsertBookmark(&name), kQelOk);
        const std::string body = MainBody(*model);
        const size_t code = body.find("<w:instrText");
        ASSERT_NE(code, std::string::npos);
        EXPECT_LT(body.find("</w:instrText>", code), body.find("</w:r>", code)) << body;
        std::u16string text;
        ASSERT_EQ(DocxModelStoryText(*model, kStoryMain, &text), kQelOk);
        EXPECT_EQ(text, linked);
        std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "p.docx");
        ASSERT_TRUE(reader);
        std::u16string reread;
        ASSERT_EQ(DocxModelStoryText(*reader, kStoryMain, &reread), kQelOk);
        EXPECT_EQ(reread, linked);
        ASSERT_EQ(reader->CloseDocument(), kQelOk);
        uint32_t count = 0;
        ASSERT_EQ(model->GetBookmarkCount(&count), 0u);
        ASSERT_EQ(count, 1u);
        ASSERT_EQ(model->DeleteBookmark(0), kQelOk);
    }
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

TEST(DXmlWordModelEditTest, UndoingAJoinGivesBothParagraphsTheirLists) {
    const std::string path = CorpusPath("ooxml/docx/ComplexNumberedLists.docx");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    DocxModelWorld world;
    ASSERT_TRUE(world.Place(path, "l.docx"));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "l.docx"), kQelOk);
    const std::string opened = TableContent(*model);
    CommandWorld edit(*model, kStoryMain);
    const std::u16string original = edit.Text();
    uint32_t joins = 0;
    for (uint32_t i = 0; i + 1 < model->storyPlex->count && joins < 4; ++i) {
        uint32_t s = 0, t = 0, s2 = 0, t2 = 0;
        LvcElement a{}, b{};
        ASSERT_EQ(model->storyPlex->DRangePlex::GetRange(i, &s, &t, &a), 0u);
        ASSERT_EQ(model->storyPlex->DRangePlex::GetRange(i + 1, &s2, &t2, &b), 0u);
        if (a.level || b.level || (a.flags & kStoryElementRowEnd) || (b.flags & kStoryElementRowEnd) ||
            a.listId == b.listId || t2 >= original.size() || !edit.TypingPlace(s2))
            continue;
        SCOPED_TRACE("paragraph " + std::to_string(i + 1));
        ASSERT_EQ(edit.Select(s2, s2), 0u);
        ASSERT_EQ(edit.Erase(0), 0u);
        ASSERT_EQ(edit.Text().size(), original.size() - 1);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        ASSERT_EQ(model->Undo(), 0u);
        EXPECT_EQ(edit.Text(), original);
        EXPECT_EQ(TableContent(*model), opened);
        ++joins;
    }
    EXPECT_GE(joins, 2u);
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}

// A selection from a paragraph into a table, or from a table into the paragraph after it, deleted or
// typed over: the text goes and the table stays, the cells the selection covers emptied with their
// marks and the row marks kept; one undoable step, read back the same from the saved file.
TEST(DXmlWordModelEditTest, ADeletionIntoATableEmptiesItsCellsAndKeepsIt) {
    const std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"900\"/></w:tcPr><w:p><w:r><w:t>";
    const std::string body =
        "<w:p><w:r><w:t>before</w:t></w:r></w:p><w:tbl><w:tblPr/><w:tblGrid/><w:tr>" + cell +
        "c1</w:t></w:r></w:p></w:tc>" + cell + "c2</w:t></w:r></w:p></w:tc></w:tr><w:tr>" + cell +
        "c3</w:t></w:r></w:p></w:tc>" + cell +
        "c4</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p><w:r><w:t>after</w:t></w:r></w:p>";
    struct Case {
        const char* what;
        uint32_t start, end;
        const char16_t* typed; // null: the selection is deleted
        const char* text;
    };
    const Case cases[] = {
        {"from a paragraph into the second row", 2, 15, nullptr,
         "be\\r\n\\r\n\\r\n\\a\n3\\r\nc4\\r\n\\a\nafter\\r\n"},
        {"typed over from a paragraph into the first cell", 2, 8, u"X",
         "beX\\r\n1\\r\nc2\\r\n\\a\nc3\\r\nc4\\r\n\\a\nafter\\r\n"},
        {"from the last cell into the paragraph after", 18, 23, nullptr,
         "before\\r\nc1\\r\nc2\\r\n\\a\nc3\\r\nc\\r\n\\a\nter\\r\n"},
        {"from the first cell over the table into the paragraph after", 8, 23, nullptr,
         "before\\r\nc\\r\n\\r\n\\a\n\\r\n\\r\n\\a\nter\\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("w.docx", DocxTestMinimal(body)));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "w.docx"), kQelOk);
        const std::map<uint32_t, std::string> opened = PartBytes(*model);
        CommandWorld edit(*model, kStoryMain);
        const std::u16string original = edit.Text();
        ASSERT_EQ(Readable(original), "before\\r\nc1\\r\nc2\\r\n\\a\nc3\\r\nc4\\r\n\\a\nafter\\r\n");
        const std::string layout = ElementLayout(*model);
        ASSERT_EQ(edit.Select(c.start, c.end), 0u);
        ASSERT_EQ(c.typed ? edit.Type(c.typed) : edit.Erase(0), kQelOk);
        EXPECT_EQ(Readable(edit.Text()), c.text);
        EXPECT_EQ(ElementLayout(*model), layout) << "the table keeps its rows and cells";
        const std::map<uint32_t, std::string> edited = PartBytes(*model);
        ASSERT_EQ(model->EndPendingChange(), kQelOk);
        ASSERT_EQ(model->state->undoPosition, 1u) << "one step";
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == opened);
        EXPECT_EQ(edit.Text(), original);
        ASSERT_EQ(model->Redo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == edited);
        std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "w.docx");
        ASSERT_TRUE(reader);
        std::u16string reread;
        ASSERT_EQ(DocxModelStoryText(*reader, kStoryMain, &reread), 0u);
        EXPECT_EQ(Readable(reread), c.text);
        EXPECT_EQ(ElementLayout(*reader), layout);
        ASSERT_EQ(reader->CloseDocument(), kQelOk);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

} // namespace

namespace {

// Insert Row copies the selected rows above or below themselves in one step: the row's and its cells'
// properties without a merge start of their own, an empty paragraph per cell; read back the same from
// the saved file.
TEST(DXmlWordModelEditTest, RowsAreCopiedAboveOrBelowThemselves) {
    const std::string cell = "<w:tcPr><w:tcW w:w=\"900\" w:type=\"dxa\"/></w:tcPr>";
    const std::string body = "<w:p><w:r><w:t>x</w:t></w:r></w:p><w:tbl><w:tblPr/><w:tblGrid/"
                             "><w:tr><w:trPr><w:jc w:val=\"center\"/>"
                             "</w:trPr><w:tc><w:tcPr><w:tcW w:w=\"900\" w:type=\"dxa\"/><w:vMerge "
                             "w:val=\"restart\"/></w:tcPr><w:p>"
                             "<w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc>" +
                             cell + "<w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr><w:tr><w:tc>" + cell +
                             "<w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc><w:tc>" + cell +
                             "<w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>";
    struct Case {
        const char* what;
        uint32_t start, end, placement;
        const char* text;
        uint32_t caret;
        std::string copy; // the new row's XML, found in the body
    };
    const std::string copied =
        "<w:tr><w:trPr><w:jc w:val=\"center\"/></w:trPr><w:tc><w:tcPr><w:tcW w:w=\"900\" "
        "w:type=\"dxa\"/></w:tcPr><w:p></w:p></w:tc><w:tc>" +
        cell + "<w:p></w:p></w:tc></w:tr>";
    const std::string plain =
        "<w:tr><w:tc>" + cell + "<w:p></w:p></w:tc><w:tc>" + cell + "<w:p></w:p></w:tc></w:tr>";
    const Case cases[] = {
        {"above the first row", 2, 2, 0, "x\\r\n\\r\n\\r\n\\a\na\\r\nb\\r\n\\a\nc\\r\nd\\r\n\\a\n\\r\n", 2,
         copied},
        {"below the first row", 2, 2, 1, "x\\r\na\\r\nb\\r\n\\a\n\\r\n\\r\n\\a\nc\\r\nd\\r\n\\a\n\\r\n", 7,
         copied},
        {"below both rows of a selection", 2, 9, 1,
         "x\\r\na\\r\nb\\r\n\\a\n\\r\n\\r\n\\a\nc\\r\nd\\r\n\\a\n\\r\n\\r\n\\a\n\\r\n", 7, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("r.docx", DocxTestMinimal(body)));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "r.docx"), kQelOk);
        const std::map<uint32_t, std::string> opened = PartBytes(*model);
        CommandWorld edit(*model, kStoryMain);
        const std::u16string original = edit.Text();
        ASSERT_EQ(edit.Select(c.start, c.end), 0u);
        ASSERT_EQ(model->InsertTableRow(c.placement), kQelOk);
        EXPECT_EQ(Readable(edit.Text()), c.text);
        EXPECT_NE(MainBody(*model).find(c.copy), std::string::npos) << MainBody(*model);
        ASSERT_GE(model->selection->count, 1u);
        EXPECT_EQ(model->selection->ranges[0].start, c.caret);
        const std::string layout = ElementLayout(*model);
        const std::map<uint32_t, std::string> edited = PartBytes(*model);
        ASSERT_EQ(model->EndPendingChange(), kQelOk);
        ASSERT_EQ(model->state->undoPosition, 1u) << "one step";
        ASSERT_EQ(model->Undo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == opened);
        EXPECT_EQ(edit.Text(), original);
        ASSERT_EQ(model->Redo(), kQelOk);
        EXPECT_TRUE(PartBytes(*model) == edited);
        EXPECT_EQ(ElementLayout(*model), layout);
        std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "r.docx");
        ASSERT_TRUE(reader);
        std::u16string reread;
        ASSERT_EQ(DocxModelStoryText(*reader, kStoryMain, &reread), 0u);
        EXPECT_EQ(Readable(reread), c.text);
        EXPECT_EQ(ElementLayout(*reader), layout);
        ASSERT_EQ(reader->CloseDocument(), kQelOk);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

} // namespace

namespace {

// The table commands meeting a full disk at any write are refused whole: the document (its text, its
// elements and its part work streams) is as it was before them, or as a run without failures leaves it
// when they get through, never in between, and no step stays open. What the model then shows undoes,
// redoes, takes typing, saves and reads back the same.
TEST(DXmlWordModelEditTest, TableCommandsMeetingAFullDiskAreRefusedWhole) {
    const std::string body = "<w:p><w:r><w:t>x</w:t></w:r></w:p><w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:tc>"
                             "<w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>b</w:t></w:r>"
                             "</w:p></w:tc></w:tr><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc>"
                             "<w:tc><w:p><w:r><w:t>d</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/>";
    struct Command {
        const char* what;
        uint32_t start, end;
        QelError (*run)(DXmlWordModel&);
    } commands[] = {
        {"a table in a paragraph", 1, 1, [](DXmlWordModel& m) { return m.InsertTable(3, 2); }},
        {"a row below", 2, 2, [](DXmlWordModel& m) { return m.InsertTableRow(1); }},
        {"two rows above", 2, 9, [](DXmlWordModel& m) { return m.InsertTableRow(0); }},
    };
    for (const Command& command : commands) {
        std::u16string afterText;
        std::string afterLayout;
        std::map<uint32_t, std::string> afterBytes;
        {
            DocxModelWorld world;
            ASSERT_TRUE(world.Write("f.docx", DocxTestMinimal(body)));
            std::unique_ptr<DXmlWordModel> model;
            ASSERT_EQ(world.Load(model, "f.docx"), kQelOk);
            CommandWorld edit(*model, kStoryMain);
            ASSERT_EQ(edit.Select(command.start, command.end), 0u);
            ASSERT_EQ(command.run(*model), kQelOk) << command.what;
            ASSERT_EQ(model->EndPendingChange(), kQelOk);
            afterText = edit.Text();
            afterLayout = ElementLayout(*model);
            afterBytes = PartBytes(*model);
            ASSERT_EQ(model->CloseDocument(), kQelOk);
        }
        int failed = 0;
        bool done = false;
        for (unsigned n = 1; n < 400 && !done; ++n) {
            SCOPED_TRACE(testing::Message() << command.what << ", write " << n);
            DocxModelWorld world;
            ASSERT_TRUE(world.Write("f.docx", DocxTestMinimal(body)));
            std::unique_ptr<DXmlWordModel> model;
            ASSERT_EQ(world.Load(model, "f.docx"), kQelOk);
            CommandWorld edit(*model, kStoryMain);
            const std::u16string beforeText = edit.Text();
            const std::string beforeLayout = ElementLayout(*model);
            const std::map<uint32_t, std::string> beforeBytes = PartBytes(*model);
            const std::string beforeTable = TableStreamBytes(*model);
            ASSERT_EQ(edit.Select(command.start, command.end), 0u);
            WinceInjectWriteFailure(n, ENOSPC, true);
            QelError e = command.run(*model);
            const QelError ended = model->EndPendingChange();
            WinceInjectWriteFailure(0, 0);
            if (e == kQelOk)
                e = ended;
            const std::u16string shown = edit.Text();
            const std::string shownLayout = ElementLayout(*model);
            if (e == kQelOk) {
                done = true;
                EXPECT_EQ(Readable(shown), Readable(afterText));
                EXPECT_EQ(shownLayout, afterLayout);
                EXPECT_TRUE(PartBytes(*model) == afterBytes);
            } else {
                ++failed;
                EXPECT_TRUE(e == vfileErrOutOfStorageSpace || e == wpdmErrNoStorageForCopy) << std::hex << e;
                EXPECT_EQ(Readable(shown), Readable(beforeText)) << "not refused whole";
                EXPECT_EQ(shownLayout, beforeLayout);
                EXPECT_TRUE(PartBytes(*model) == beforeBytes) << "the work streams are not as before";
                EXPECT_TRUE(TableStreamBytes(*model) == beforeTable) << "the table stream is not as before";
                EXPECT_EQ(model->generalJournal->stepOpen, 0u);
            }
            while (model->state->undoPosition > 0)
                ASSERT_EQ(model->Undo(), kQelOk);
            while (model->state->undoPosition < model->state->stepCount)
                ASSERT_EQ(model->Redo(), kQelOk);
            EXPECT_EQ(Readable(edit.Text()), Readable(shown));
            EXPECT_EQ(ElementLayout(*model), shownLayout);
            ASSERT_EQ(edit.Select(0, 0), 0u);
            ASSERT_EQ(edit.Type(u"Room again. "), kQelOk);
            const std::u16string typed = edit.Text();
            ASSERT_EQ(model->EndPendingChange(), kQelOk);
            std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "f.docx");
            ASSERT_TRUE(reader);
            std::u16string reread;
            ASSERT_EQ(DocxModelStoryText(*reader, kStoryMain, &reread), 0u);
            EXPECT_EQ(Readable(reread), Readable(typed));
            ASSERT_EQ(reader->CloseDocument(), kQelOk);
            ASSERT_EQ(model->CloseDocument(), kQelOk);
        }
        EXPECT_TRUE(done) << command.what;
        EXPECT_GT(failed, 0) << command.what;
    }
}

} // namespace

// Backspace at every paragraph start of delins.docx, each on a fresh open: the key takes the mark before the
// caret, a tracked-deleted one included (the paragraphs whose text is all deletions), or is refused with an
// error; success with the text as it was is the fault this walk looks for.
TEST(DXmlWordModelEditTest, BackspaceAtEveryParagraphStartTakesTheMarkOrSaysWhyNot) {
    const std::string path = CorpusPath("ooxml/docx/delins.docx");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    DocxModelWorld world;
    ASSERT_TRUE(world.Place(path, "e.docx"));
    std::u16string reference;
    {
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "e.docx"), kQelOk);
        reference = CommandWorld(*model, kStoryMain).reference;
    }
    uint32_t joined = 0;
    for (uint32_t cp = 1; cp + 1 < reference.size(); ++cp) {
        if (reference[cp - 1] != 13)
            continue;
        SCOPED_TRACE(cp);
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "e.docx"), kQelOk);
        CommandWorld edit(*model, kStoryMain);
        ASSERT_EQ(edit.Select(cp, cp), 0u);
        const QelError e = edit.Erase(0);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        const std::u16string now = edit.Text();
        if (e != kQelOk) {
            EXPECT_TRUE(now == reference) << "a refused key changed the text";
            continue;
        }
        std::u16string expected = reference;
        expected.erase(cp - 1, 1);
        EXPECT_TRUE(now == expected) << "Backspace answered success but the text is "
                                     << (now == reference ? "unchanged" : "otherwise changed");
        joined += now == expected ? 1 : 0;
    }
    EXPECT_GT(joined, 20u);
}

// A paragraph whose text and mark are tracked deletions, between two live ones: Backspace at the next
// paragraph's start and Delete at the deleted paragraph's end each join it, the join saves and reads back,
// and undo gives the three paragraphs again.
TEST(DXmlWordModelEditTest, KeysJoinAParagraphWhoseTextIsAllDeleted) {
    const std::string body =
        "<w:p><w:r><w:t>Kept</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:rPr><w:del w:id=\"1\" w:author=\"a\" w:date=\"2009-07-24T15:05:00Z\"/></w:rPr></w:pPr>"
        "<w:del w:id=\"2\" w:author=\"a\" w:date=\"2009-07-24T15:05:00Z\"><w:r><w:delText>gone</w:delText></w:r>"
        "</w:del></w:p>"
        "<w:p><w:r><w:t>After</w:t></w:r></w:p>";
    struct Case {
        const char* name;
        uint32_t caret;
        uint32_t flags; // 1: forward (Delete)
    };
    for (const Case& c : {Case{"Backspace", 6, 0}, Case{"Delete", 5, 1}}) {
        SCOPED_TRACE(c.name);
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("d.docx", DocxTestMinimal(body)));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "d.docx"), kQelOk);
        CommandWorld edit(*model, kStoryMain);
        ASSERT_TRUE(edit.reference == u"Kept\r\rAfter\r") << edit.reference.size();
        ASSERT_EQ(edit.Select(c.caret, c.caret), 0u);
        ASSERT_EQ(edit.Erase(c.flags), kQelOk);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        EXPECT_TRUE(edit.Text() == u"Kept\rAfter\r");
        ASSERT_EQ(model->Undo(), 0u);
        EXPECT_TRUE(edit.Text() == u"Kept\r\rAfter\r");
        ASSERT_EQ(model->Redo(), 0u);
        EXPECT_TRUE(edit.Text() == u"Kept\rAfter\r");
        std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "d.docx");
        ASSERT_TRUE(reader);
        EXPECT_TRUE(CommandWorld(*reader, kStoryMain).reference == u"Kept\rAfter\r");
    }
}

// The main part's paragraphs as text, each custom XML revision range's start shown as "{" and its end
// as "}", so a range's place among the characters reads at a glance.
std::string CustomXmlRangesShown(const std::string& xml) {
    std::string out;
    const size_t body = xml.find("<w:body>");
    for (size_t at = body == std::string::npos ? xml.size() : body; at < xml.size();) {
        if (xml[at] != '<') {
            const size_t next = xml.find('<', at);
            out += xml.substr(at, next - at);
            at = next == std::string::npos ? xml.size() : next;
            continue;
        }
        const size_t close = xml.find('>', at);
        if (close == std::string::npos)
            return out + "<unclosed>";
        const std::string tag = xml.substr(at, close + 1 - at);
        const size_t nameEnd = tag.find_first_of(" />", 2);
        const std::string name = tag.substr(1, nameEnd - 1);
        if (name.rfind("w:customXml", 0) == 0 && name.size() > 10 &&
            name.compare(name.size() - 10, 10, "RangeStart") == 0)
            out += '{';
        else if (name.rfind("w:customXml", 0) == 0 && name.size() > 8 &&
                 name.compare(name.size() - 8, 8, "RangeEnd") == 0)
            out += '}';
        else if (name == "/w:p")
            out += '\n';
        at = close + 1;
    }
    return out;
}

// A package with one paragraph "one range two" per custom XML revision range kind (inserted, deleted,
// moved from, moved to), "range" inside the range: through the model's commands, text typed at either
// edge stays outside, a deletion across one edge keeps that marker where the deletion was, and deleting
// exactly the enclosed text removes the pair. Every step's saved package holds the markers so and reads
// back as the model's text; the peers check the kept packages (word/docx/tools/check_edited_docx.py).
TEST(DXmlWordModelEditTest, CustomXmlRangesKeepTheirPlaceThroughTypingAndDeleting) {
    const std::string file = "custom-xml-ranges.docx";
    DocxModelWorld world;
    ASSERT_TRUE(world.Place(SourceDir() + "/word/docx/model/tests/data/" + file, "e.docx"));
    std::unique_ptr<DXmlWordModel> model;
    ASSERT_EQ(world.Load(model, "e.docx"), kQelOk);
    CommandWorld edit(*model, kStoryMain);
    const uint32_t kinds = 4;
    ASSERT_EQ(Readable(edit.reference), "one range two\\r\n"
                                        "one range two\\r\n"
                                        "one range two\\r\n"
                                        "one range two\\r\n");
    KeepStepForPeers(world, *model, file, 0, "opened");
    // An edit of one paragraph: [start, end) of it replaced by the text (erased when the text is empty).
    struct Edit {
        uint32_t start, end;
        std::u16string text;
    };
    const struct Step {
        const char* what;
        uint32_t paragraphLength; // before the step
        std::vector<Edit> edits;  // in their order
        const char* shown;        // each paragraph after it
    } steps[] = {
        {"typing at the ranges' edges", 14, {{9, 9, u"]"}, {4, 4, u"["}}, "one [{range}] two\n"},
        {"deleting across the ranges' starts", 16, {{4, 6, u""}}, "one {ange}] two\n"},
        {"deleting across the ranges' ends", 14, {{7, 9, u""}}, "one {ang} two\n"},
        {"deleting the ranges' text", 12, {{4, 7, u""}}, "one  two\n"},
    };
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The last paragraph first, so the earlier ones' places stay as they were.
        for (uint32_t k = kinds; k-- > 0;) {
            for (const Edit& e : step.edits) {
                const uint32_t p = k * step.paragraphLength;
                ASSERT_EQ(edit.Select(p + e.start, p + e.end), 0u);
                ASSERT_EQ(e.text.empty() ? edit.Erase(0) : edit.Type(e.text), kQelOk);
            }
        }
        ASSERT_EQ(model->EndPendingChange(), kQelOk);
        ASSERT_EQ(model->Save(), kQelOk);
        KeepStepForPeers(world, *model, file, ++number, step.what);
        DocxCorpusPackage saved(world.HostPath("e.docx"));
        bool found = false;
        const std::string xml = saved.Entry("word/document.xml", &found);
        ASSERT_TRUE(found);
        std::string expected;
        for (uint32_t k = 0; k < kinds; ++k)
            expected += step.shown;
        EXPECT_EQ(CustomXmlRangesShown(xml), expected);
        std::string text = expected;
        for (size_t at = text.find_first_of("{}"); at != std::string::npos; at = text.find_first_of("{}"))
            text.erase(at, 1);
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3))
            text.insert(at, "\\r");
        EXPECT_EQ(Readable(edit.Text()), text);
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(world.HostPath("e.docx"), bytes));
        ASSERT_TRUE(WriteHostFile(world.HostPath("check.docx"), bytes));
        std::unique_ptr<DXmlWordModel> reader;
        ASSERT_EQ(world.Load(reader, "check.docx"), kQelOk);
        EXPECT_EQ(Readable(CommandWorld(*reader, kStoryMain).reference), text);
        ASSERT_EQ(reader->CloseDocument(), kQelOk);
    }
    ASSERT_EQ(model->CloseDocument(), kQelOk);
}
// Deleting a bookmark's whole text drops it from the bookmark list and from the part alike, so the saved
// package does not bring it back; the same deletion takes a comment's range markers.
TEST(DXmlWordModelEditTest, DeletingARangesWholeTextTakesItsMarkersAsTheListDoes) {
    const std::string ab = "<w:p><w:r><w:t>ab</w:t></w:r>", rest = "<w:r><w:t>ef</w:t></w:r></w:p>";
    const struct Case {
        const char* what;
        std::string body;
        uint32_t from, to;
    } cases[] = {
        {"a bookmark",
         ab +
             "<w:bookmarkStart w:id=\"5\" w:name=\"m\"/><w:r><w:t>cd</w:t></w:r><w:bookmarkEnd w:id=\"5\"/>" +
             rest,
         2, 4},
        {"an empty bookmark at the story's start",
         "<w:p><w:bookmarkStart w:id=\"5\" w:name=\"m\"/><w:bookmarkEnd "
         "w:id=\"5\"/><w:r><w:t>abcd</w:t></w:r>" +
             rest,
         0, 2},
        {"a comment range",
         ab + "<w:commentRangeStart w:id=\"5\"/><w:r><w:t>cd</w:t></w:r><w:commentRangeEnd w:id=\"5\"/>" +
             rest,
         2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocxModelWorld world;
        ASSERT_TRUE(world.Write("d.docx", DocxTestMinimal(c.body)));
        std::unique_ptr<DXmlWordModel> model;
        ASSERT_EQ(world.Load(model, "d.docx"), kQelOk);
        CommandWorld edit(*model, kStoryMain);
        ASSERT_EQ(edit.Select(c.from, c.to), 0u);
        ASSERT_EQ(edit.Erase(0), kQelOk);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        uint32_t count = 1;
        ASSERT_EQ(model->GetBookmarkCount(&count), 0u);
        EXPECT_EQ(count, 0u);
        const std::string xml = PartBytes(*model)[kXmlPartMainDoc];
        for (const char* name : {"w:bookmark", "w:commentRange"})
            EXPECT_EQ(xml.find(name), std::string::npos) << xml;
        std::unique_ptr<DXmlWordModel> reader = ReopenedSave(world, *model, "d.docx");
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->GetBookmarkCount(&count), 0u);
        EXPECT_EQ(count, 0u);
        ASSERT_EQ(reader->CloseDocument(), kQelOk);
        ASSERT_EQ(model->CloseDocument(), kQelOk);
    }
}

}  // namespace scribon
