// Editing a .doc through the model as the program does: the caret or a selection stored, then typing,
// Backspace, Delete, Enter, a selection replaced by text, several ranges deleted at once, alignments,
// bookmarks and hyperlinks. After every
// step the main text equals a reference string that the test edits the same way; undoing every step
// gives back the text and every character's properties as they were after the load, and the three work
// streams byte for byte, and redoing them the final text, data stream, main stream (but the FIB's
// places of table-stream structures) and table stream size.
#include "word/doc/model/tests/DocModelWorld.h"

#include "word/doc/DPieceTable.h"
#include "word/model/formats/DCharFormat.h"
#include "word/model/formats/DParaFormat.h"
#include "word/model/journals/SelectionList.h"
#include "word/model/model/DWordState.h"
#include "word/model/streams/DStream.h"
#include "word/model/testing/StreamTestSupport.h"
#include "wince/testing/HeapUse.h"

#include <gtest/gtest.h>

#include "word/model/journals/GChangeJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

namespace scribon {

namespace {

// Characters the rules let Backspace and Delete take and typing stand beside: not a field mark, a note
// or comment reference, a picture, a drawing anchor or a cell mark.
bool EditablePlain(char16_t c) {
    return c != 1 && c != 2 && c != 5 && c != 7 && c != 8 && c != 19 && c != 20 && c != 21;
}

class EditWorld {
public:
    EditWorld(DocModelWorld& w, DWordModel& m) : world(w), model(m) {
        EXPECT_EQ(DocModelStoryText(model, kStoryMain, &reference), 0u);
    }

    std::u16string Text() {
        std::u16string text;
        EXPECT_EQ(DocModelStoryText(model, kStoryMain, &text), 0u);
        return text;
    }
    bool InTable(uint32_t cp) {
        ParagraphProperties pap;
        uint32_t start = 0, end = 0;
        EXPECT_EQ(model.GetParagraphProperties(kStoryMain, cp, &start, &end, &pap), 0u);
        return pap.inTable != 0;
    }
    // Inside a field: more begin marks than end marks before cp.
    bool InField(uint32_t cp) const {
        int depth = 0;
        for (uint32_t i = 0; i < cp && i < reference.size(); ++i)
            depth += reference[i] == 19 ? 1 : reference[i] == 21 ? -1 : 0;
        return depth > 0;
    }
    // A caret that typing may use: in plain text outside tables and fields, before the final mark.
    bool TypingPlace(uint32_t cp) {
        if (cp >= reference.size())
            return false;
        if (cp > 0 && !EditablePlain(reference[cp - 1]))
            return false;
        return EditablePlain(reference[cp]) && !InField(cp) && !InTable(cp);
    }
    bool Deletable(uint32_t cp) {
        return cp + 1 < reference.size() && EditablePlain(reference[cp]) && !InField(cp) &&
               !InField(cp + 1) && !InTable(cp) && !InTable(cp + 1);
    }

    QelError Select(uint32_t start, uint32_t end) {
        QelError e = model.SetActiveStory(kStoryMain);
        const CpRange range{start, end};
        return e ? e : model.StoreSelection(1, &range, 1);
    }
    QelError Type(const std::u16string& text, uint32_t flags = 0) {
        VString v;
        QelError e =
            v.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()), kVStringUtf16LE);
        return e ? e : model.InsertText(&v, flags);
    }
    QelError Erase(uint32_t flags) { return model.InsertText(nullptr, flags); }

    DocModelWorld& world;
    DWordModel& model;
    std::u16string reference;
};

// Every main-text character's paragraph style, alignment and table flag and its style, bold, italic,
// size and font, one line a character.
bool InTableRange(EditWorld& edit, uint32_t start, uint32_t end) {
    for (uint32_t cp = start; cp <= end; ++cp)
        if (edit.InTable(cp))
            return true;
    return false;
}

std::string PropertiesOfEveryCharacter(DWordModel& model) {
    std::u16string text;
    EXPECT_EQ(DocModelStoryText(model, kStoryMain, &text), 0u);
    std::string out;
    for (uint32_t cp = 0; cp < text.size(); ++cp) {
        ParagraphProperties pap;
        CharacterProperties chp;
        uint32_t a = 0, b = 0;
        EXPECT_EQ(model.GetParagraphProperties(kStoryMain, cp, &a, &b, &pap), 0u);
        EXPECT_EQ(model.GetCharacterProperties(kStoryMain, cp, &a, &b, &chp), 0u);
        out += std::to_string(pap.istd) + " " + std::to_string(pap.jc) + " " + std::to_string(pap.inTable) +
               " " + std::to_string(chp.istd) + " " + std::to_string(chp.flags & (kChpBold | kChpItalic)) +
               " " + std::to_string(chp.halfPoints) + " " + std::to_string(chp.ftcAscii) + "\n";
    }
    return out;
}

// The bytes of a work stream ("<none>" without one), with every object's window and the FIB written
// out first, as a save does.
std::string WorkStreamBytes(DWordModel& model, DStream* stream) {
    EXPECT_EQ(model.FlushChanges(), 0u);
    return WholeStreamBytes(stream);
}

// The main stream's bytes with the FIB's fc/lcb pairs (and the extra pairs after the record) left out.
// Redo makes the structures an edit made at the table stream's end again in the order the objects
// replay: the table stream has the edit's size but those places differ, and so do the pairs naming them.
std::string WithoutFibPairs(const std::string& stream) {
    constexpr size_t kPairs = 154;
    if (stream.size() < kPairs + 2)
        return stream;
    const size_t count = uint8_t(stream[kPairs - 2]) | size_t(uint8_t(stream[kPairs - 1])) << 8;
    const size_t end = std::min(stream.size(), kPairs + 8 * count);
    return stream.substr(0, kPairs) + stream.substr(end);
}

TEST(DWordModelEditingTest, RandomEditsFollowAReferenceStringAndUndoRestoresTheDocument) {
    // The two small documents that are nearly all table (the edits keep out of tables, whose editing has
    // tests of its own) refuse most random edits: they get more tries, and need not get a link.
    const std::map<std::string, int> tries = {{"innertable.doc", 1000}, {"table-merges.doc", 1000}};
    for (const char* file : {"simple.doc", "footnote.doc", "endingnote.doc", "Lists.doc", "hyperlink.doc",
                             "simple-table.doc", "innertable.doc", "table-merges.doc", "Bug33519.doc"}) {
        const std::string path = CorpusPath(std::string("ole2/doc/") + file);
        if (path.empty())
            GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(file);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "e.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "e.doc"), 0u);
        const std::string id = model->documentIdText;
        const std::string loaded = PropertiesOfEveryCharacter(*model);
        const std::string loadedTable = WorkStreamBytes(*model, model->tableStream);
        const std::string loadedData = WorkStreamBytes(*model, model->dataStream);
        const std::string loadedMain = WorkStreamBytes(*model, model->mainStream);
        std::u16string original;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &original), 0u);
        EXPECT_EQ(PlexLengthMismatches(*model), "") << "after the load";

        EditWorld edit(world, *model);
        std::mt19937 random(std::hash<std::string>{}(file));
        auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
        int done = 0, links = 0;
        const int budget = tries.count(file) ? tries.at(file) : 160;
        for (int step = 0; step < budget; ++step) {
            const uint32_t length = uint32_t(edit.reference.size());
            const uint32_t cp = pick(length);
            const uint32_t what = pick(10);
            std::u16string& ref = edit.reference;
            if (what <= 1) { // typing a few characters one by one, as keystrokes
                if (!edit.TypingPlace(cp))
                    continue;
                ASSERT_EQ(edit.Select(cp, cp), 0u);
                const uint32_t count = 1 + pick(5);
                for (uint32_t k = 0; k < count; ++k) {
                    const char16_t c = char16_t(u'a' + pick(26));
                    ASSERT_EQ(edit.Type(std::u16string(1, c)), 0u) << step;
                    ref.insert(ref.begin() + cp + k, c);
                }
            } else if (what == 2) { // Backspace
                if (cp == 0 || !edit.Deletable(cp - 1))
                    continue;
                ASSERT_EQ(edit.Select(cp, cp), 0u);
                ASSERT_EQ(edit.Erase(0), 0u) << step;
                ref.erase(cp - 1, 1);
            } else if (what == 3) { // Delete
                if (!edit.Deletable(cp))
                    continue;
                ASSERT_EQ(edit.Select(cp, cp), 0u);
                ASSERT_EQ(edit.Erase(1), 0u) << step;
                ref.erase(cp, 1);
            } else if (what == 4) { // Enter
                if (!edit.TypingPlace(cp))
                    continue;
                ASSERT_EQ(edit.Select(cp, cp), 0u);
                ASSERT_EQ(edit.Type(u"\r"), 0u) << step;
                ref.insert(ref.begin() + cp, u'\r');
            } else if (what == 6 && pick(2)) { // two ranges deleted at once
                const uint32_t end = cp + 1 + pick(4), second = end + 1 + pick(20),
                               secondEnd = second + 1 + pick(4);
                // A range ending in a paragraph mark keeps the mark (the selection rule below).
                bool plain = secondEnd + 1 < length && ref[end - 1] != 13 && ref[secondEnd - 1] != 13;
                for (uint32_t i = cp; plain && i < secondEnd; ++i)
                    plain = edit.Deletable(i);
                if (!plain)
                    continue;
                ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
                const CpRange both[2] = {{second, secondEnd}, {cp, end}};
                ASSERT_EQ(model->StoreSelection(2, both, 1), 0u);
                ASSERT_EQ(edit.Erase(0), 0u) << step;
                ref.erase(second, secondEnd - second);
                ref.erase(cp, end - cp);
            } else if (what == 7) { // an alignment for the paragraphs of a range
                const uint32_t end = cp + pick(40);
                if (end + 1 >= length || InTableRange(edit, cp, end))
                    continue;
                ASSERT_EQ(edit.Select(cp, end), 0u);
                DParaFormat format;
                format.alignment = pick(4);
                format.SetValid(kParaPropAlignment, true);
                ASSERT_EQ(model->ApplyParagraphFormat(&format), 0u) << step;
            } else if (what == 8) { // a bookmark over a range
                const uint32_t end = cp + pick(10);
                if (end + 1 >= length)
                    continue;
                ASSERT_EQ(edit.Select(cp, end), 0u);
                VString name;
                const std::u16string text = u"mark" + std::u16string(1, char16_t(u'a' + pick(5)));
                ASSERT_EQ(name.SetWide(reinterpret_cast<const WCHAR*>(text.data()), uint32_t(text.size()),
                                       kVStringUtf16LE),
                          0u);
                ASSERT_EQ(model->InsertBookmark(&name), 0u) << step;
            } else if (what == 9) { // a hyperlink over plain words, shown as they are
                const uint32_t end = cp + 1 + pick(8);
                bool plain = end + 1 < length && edit.TypingPlace(cp) && edit.TypingPlace(end);
                for (uint32_t i = cp; plain && i < end; ++i)
                    plain = edit.Deletable(i) && ref[i] != 13;
                if (!plain)
                    continue;
                ASSERT_EQ(edit.Select(cp, end), 0u);
                VString address, shown;
                const std::u16string target =
                    u"http://example.com/" + std::u16string(1, char16_t(u'a' + pick(26)));
                const std::u16string words = ref.substr(cp, end - cp);
                ASSERT_EQ(address.SetWide(reinterpret_cast<const WCHAR*>(target.data()),
                                          uint32_t(target.size()), kVStringUtf16LE),
                          0u);
                ASSERT_EQ(shown.SetWide(reinterpret_cast<const WCHAR*>(words.data()), uint32_t(words.size()),
                                        kVStringUtf16LE),
                          0u);
                ASSERT_EQ(model->InsertHyperlink(&address, &shown), 0u) << step;
                ++links;
                ref.insert(end, u"\x15");
                ref.insert(cp, u"\x13 HYPERLINK \"" + target + u"\" \x14");
            } else { // a selection, replaced by text or deleted; its last character is no paragraph mark
                const uint32_t end = cp + 1 + pick(12);
                bool plain = end + 1 < length && ref[end - 1] != 13 && edit.TypingPlace(cp);
                for (uint32_t i = cp; plain && i < end; ++i)
                    plain = edit.Deletable(i);
                if (!plain)
                    continue;
                ASSERT_EQ(edit.Select(cp, end), 0u);
                const std::u16string typed = what == 5 ? u"Tessary" : u"";
                if (typed.empty())
                    ASSERT_EQ(edit.Erase(0), 0u) << step;
                else
                    ASSERT_EQ(edit.Type(typed), 0u) << step;
                ref.replace(cp, end - cp, typed);
            }
            ++done;
            ASSERT_EQ(edit.Text(), ref) << "after step " << step;
        }
        EXPECT_GT(done, 10);
        if (!tries.count(file))
            EXPECT_GT(links, 0);
        const std::u16string edited = edit.reference;

        // Undo everything: the text and its properties as the load left them, and the table and data
        // streams byte for byte; redo everything: the edits.
        ASSERT_EQ(model->EndPendingChange(), 0u);
        EXPECT_EQ(PlexLengthMismatches(*model), "") << "after the edits";
        const std::string editedTable = WorkStreamBytes(*model, model->tableStream);
        const std::string editedData = WorkStreamBytes(*model, model->dataStream);
        const std::string editedMain = WorkStreamBytes(*model, model->mainStream);
        const uint32_t steps = model->state->undoPosition;
        ASSERT_GT(steps, 0u);
        while (model->state->undoPosition > 0)
            ASSERT_EQ(model->Undo(), 0u);
        EXPECT_EQ(edit.Text(), original);
        EXPECT_EQ(PlexLengthMismatches(*model), "") << "after undoing everything";
        const std::string undone = PropertiesOfEveryCharacter(*model);
        size_t at = 0;
        while (at < undone.size() && at < loaded.size() && undone[at] == loaded[at])
            ++at;
        EXPECT_TRUE(undone == loaded)
            << "first difference at line " << std::count(loaded.begin(), loaded.begin() + long(at), '\n');
        const std::string undoneTable = WorkStreamBytes(*model, model->tableStream);
        EXPECT_TRUE(undoneTable == loadedTable)
            << "table stream: " << FirstByteDifference(loadedTable, undoneTable);
        EXPECT_TRUE(WorkStreamBytes(*model, model->dataStream) == loadedData) << "data stream";
        const std::string undoneMain = WorkStreamBytes(*model, model->mainStream);
        EXPECT_TRUE(undoneMain == loadedMain) << "main stream: " << FirstByteDifference(loadedMain, undoneMain);
        while (model->state->undoPosition < steps)
            ASSERT_EQ(model->Redo(), 0u);
        EXPECT_EQ(edit.Text(), edited);
        EXPECT_EQ(PlexLengthMismatches(*model), "") << "after redoing everything";
        // Structures an edit made at the table stream's end are made again by redo in the order the
        // objects replay, not always the order the commands made them: the size is the edit's.
        EXPECT_EQ(WorkStreamBytes(*model, model->tableStream).size(), editedTable.size());
        EXPECT_TRUE(WorkStreamBytes(*model, model->dataStream) == editedData) << "data stream";
        const std::string redoneMain = WorkStreamBytes(*model, model->mainStream);
        EXPECT_TRUE(WithoutFibPairs(redoneMain) == WithoutFibPairs(editedMain))
            << "main stream: " << FirstByteDifference(WithoutFibPairs(editedMain), WithoutFibPairs(redoneMain));
    }
}

std::unique_ptr<DWordModel> LoadForEditing(DocModelWorld& world, const char* file) {
    std::unique_ptr<DWordModel> model;
    const std::string path = CorpusPath(std::string("ole2/doc/") + file);
    if (path.empty() || !world.Place(path, "b.doc") || world.Load(model, "b.doc") != kQelOk)
        return nullptr;
    return model;
}

// Backspace and Delete stop at cells, story parts, fields and the story's last mark; a page break is
// typed only in the main text; a selected paragraph replaced by a letter keeps its mark.
TEST(DWordModelEditingTest, KeysStopAtTheirBoundaries) {
    if (CorpusPath("ole2/doc/simple.doc").empty())
        GTEST_SKIP() << "no corpus";
    struct Case {
        const char* what;
        const char* file;
        uint32_t story;
        char16_t anchor;       // the caret stands at this character's first occurrence (0: at 0) ...
        int32_t offset;        // ... moved by this much (from the story's end when anchor is 0xFFFF)
        uint32_t selection;    // characters selected after the caret
        const char16_t* typed; // null: Backspace (flags 0) or Delete (flags 1)
        uint32_t flags;
        bool changes;
    } cases[] = {
        {"Backspace at a cell's start", "simple-table.doc", kStoryMain, 7, 1, 0, nullptr, 0, false},
        {"Delete before a cell's end mark", "simple-table.doc", kStoryMain, 7, 0, 0, nullptr, 1, false},
        {"Backspace right after a field", "hyperlink.doc", kStoryMain, 21, 1, 0, nullptr, 0, false},
        {"Backspace at a note's start", "footnote.doc", kStoryFootnotes, 0, 0, 0, nullptr, 0, false},
        {"Delete before the story's last mark", "simple.doc", kStoryMain, 0xFFFF, -1, 0, nullptr, 1, false},
        {"Backspace in plain text", "simple.doc", kStoryMain, 0, 3, 0, nullptr, 0, true},
        {"a page break in a note", "footnote.doc", kStoryFootnotes, 0, 1, 0, u"\f", 0, false},
        {"a page break in the main text", "footnote.doc", kStoryMain, 0, 1, 0, u"\f", 0, true},
        {"a paragraph with its mark replaced", "simple.doc", kStoryMain, 0, 0, 0xFFFF, u"X", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = LoadForEditing(world, c.file);
        ASSERT_TRUE(model);
        std::u16string before;
        ASSERT_EQ(DocModelStoryText(*model, c.story, &before), 0u);
        uint32_t at = 0;
        if (c.anchor == 0xFFFF) {
            at = uint32_t(int32_t(before.size()) + c.offset);
        } else {
            if (c.anchor)
                at = uint32_t(before.find(c.anchor));
            ASSERT_NE(at, uint32_t(std::u16string::npos));
            at = uint32_t(int32_t(at) + c.offset);
        }
        // 0xFFFF selects the paragraph at the caret with its mark.
        const uint32_t end = c.selection == 0xFFFF ? uint32_t(before.find(u'\r', at)) + 1 : at + c.selection;
        ASSERT_EQ(model->SetActiveStory(c.story), 0u);
        const CpRange range{at, end};
        ASSERT_EQ(model->StoreSelection(1, &range, 1), 0u);
        VString typed;
        if (c.typed)
            ASSERT_EQ(typed.SetWide(reinterpret_cast<const WCHAR*>(c.typed), 1, kVStringUtf16LE), 0u);
        ASSERT_EQ(model->InsertText(c.typed ? &typed : nullptr, c.flags), 0u);
        std::u16string after;
        ASSERT_EQ(DocModelStoryText(*model, c.story, &after), 0u);
        EXPECT_EQ(after != before, c.changes);
        if (c.selection == 0xFFFF)
            EXPECT_EQ(after, u"X" + before.substr(end - 1));
    }
}

// Typed characters go on in one undo step; Enter closes it and is a step of its own. Typing three
// characters and taking the last back gives its place in the text stream to the next one typed.
TEST(DWordModelEditingTest, TypingIsOneStepAndGivesBackItsSpace) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = LoadForEditing(world, "simple.doc");
    if (!model)
        GTEST_SKIP() << "no corpus";
    EditWorld edit(world, *model);
    const std::u16string original = edit.reference;
    ASSERT_EQ(edit.Select(2, 2), 0u);
    for (char16_t c : std::u16string(u"abcdefghij"))
        ASSERT_EQ(edit.Type(std::u16string(1, c)), 0u);
    EXPECT_EQ(edit.Text(), original.substr(0, 2) + u"abcdefghij" + original.substr(2));
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(edit.Text(), original);
    EXPECT_EQ(model->state->undoPosition, 0u);

    ASSERT_EQ(edit.Select(2, 2), 0u);
    for (const char16_t* keys : {u"a", u"b", u"\r", u"c", u"d"})
        ASSERT_EQ(edit.Type(keys), 0u);
    ASSERT_EQ(model->EndPendingChange(), 0u);
    EXPECT_EQ(model->state->undoPosition, 3u);
    EXPECT_EQ(edit.Text(), original.substr(0, 2) + u"ab\rcd" + original.substr(2));

    ASSERT_EQ(edit.Select(4, 4), 0u);
    for (const char16_t* keys : {u"x", u"y", u"z"})
        ASSERT_EQ(edit.Type(keys), 0u);
    uint32_t fcZ = 0, fcW = 0;
    ASSERT_EQ(model->pieces->CpToFc(6, &fcZ), 0u);
    ASSERT_EQ(edit.Erase(0), 0u);
    ASSERT_EQ(edit.Type(u"w"), 0u);
    ASSERT_EQ(model->pieces->CpToFc(6, &fcW), 0u);
    EXPECT_EQ(fcW, fcZ);
    EXPECT_EQ(edit.Text(), original.substr(0, 2) + u"abxyw\rcd" + original.substr(2));
}

// Steps undone before the document is suspended are redone after it continues from its work files: the
// main work stream comes back byte for byte as the steps left it (the text they appended, the pages
// they made), and after undoing them again as the load left it.
TEST(DWordModelEditingTest, StepsUndoneBeforeASuspendAreRedoneByteForByteAfterContinuing) {
    const std::string path = CorpusPath("ole2/doc/Lists.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    DocModelWorld world;
    ASSERT_TRUE(world.Place(path, "s.doc"));
    std::unique_ptr<DWordModel> model;
    ASSERT_EQ(world.Open(model, "s.doc", DocumentId{0, 0}, 0), 0u);
    DocumentId id{};
    ASSERT_EQ(model->GetDocumentId(&id), 0u);
    const std::string loadedMain = WorkStreamBytes(*model, model->mainStream);
    std::u16string loaded;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &loaded), 0u);
    std::u16string edited;
    {
        EditWorld edit(world, *model);
        // Typing long enough to open more than one block, Enter, a bold range over the typed text.
        ASSERT_EQ(edit.Select(3, 3), 0u);
        std::u16string typed;
        for (int i = 0; i < 60; ++i)
            typed += u"typed words ";
        ASSERT_EQ(edit.Type(typed), 0u);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        ASSERT_EQ(edit.Select(10, 10), 0u);
        ASSERT_EQ(edit.Type(u"\r"), 0u);
        ASSERT_EQ(edit.Select(5, 400), 0u);
        DCharFormat bold;
        bold.Reset();
        bold.SetValid(kCharPropBold, true);
        bold.bold = 1;
        ASSERT_EQ(model->ApplyCharacterFormat(&bold), 0u);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        edited = edit.Text();
    }
    const std::string editedMain = WorkStreamBytes(*model, model->mainStream);
    const std::string editedProperties = PropertiesOfEveryCharacter(*model);
    const uint32_t steps = model->state->undoPosition;
    ASSERT_EQ(steps, 3u);
    while (model->state->undoPosition > 0)
        ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->SaveRecoveryState(nullptr), 0u);
    model.reset();

    ASSERT_EQ(world.Open(model, "s.doc", id, 0), 0u);
    std::u16string text;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
    EXPECT_EQ(text, loaded);
    EXPECT_TRUE(WorkStreamBytes(*model, model->mainStream) == loadedMain);
    while (model->state->undoPosition < steps)
        ASSERT_EQ(model->Redo(), 0u);
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
    EXPECT_EQ(text, edited);
    EXPECT_EQ(PropertiesOfEveryCharacter(*model), editedProperties);
    const std::string redone = WorkStreamBytes(*model, model->mainStream);
    EXPECT_TRUE(redone == editedMain) << FirstByteDifference(editedMain, redone);
    while (model->state->undoPosition > 0)
        ASSERT_EQ(model->Undo(), 0u);
    const std::string undone = WorkStreamBytes(*model, model->mainStream);
    EXPECT_TRUE(undone == loadedMain) << FirstByteDifference(loadedMain, undone);
}

// A flush while typing writes the text's open block out; a later flush gives back the room the block kept
// past its text, so the stream is shorter at an undo than when the steps ended. Undoing a link and the
// typing before it and redoing both gives the link's text back (it read as filler when the redo found
// nothing set aside), and the main work stream as the steps left it but for the FIB's pairs.
TEST(DWordModelEditingTest, ALinkRedoneAfterTheStreamGaveBackRoomReadsWhole) {
    const std::string path = CorpusPath("ole2/doc/Lists.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    for (const bool flushWhileTyping : {false, true}) {
        SCOPED_TRACE(flushWhileTyping ? "flushed while typing" : "no flush while typing");
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "l.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "l.doc"), 0u);
        EditWorld edit(world, *model);
        ASSERT_EQ(edit.Select(0, 0), 0u);
        ASSERT_EQ(edit.Type(u"p"), 0u);
        if (flushWhileTyping)
            ASSERT_EQ(model->FlushChanges(), 0u);
        ASSERT_EQ(edit.Select(24, 24), 0u);
        ASSERT_EQ(edit.Type(u"b"), 0u);
        std::u16string expected = edit.Text();
        const std::u16string target = u"http://example.com/b", words = expected.substr(20, 6);
        VString address, shown;
        ASSERT_EQ(address.SetWide(reinterpret_cast<const WCHAR*>(target.data()), uint32_t(target.size()),
                                  kVStringUtf16LE),
                  0u);
        ASSERT_EQ(shown.SetWide(reinterpret_cast<const WCHAR*>(words.data()), uint32_t(words.size()),
                                kVStringUtf16LE),
                  0u);
        ASSERT_EQ(edit.Select(20, 26), 0u);
        ASSERT_EQ(model->InsertHyperlink(&address, &shown), 0u);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        expected.insert(26, u"\x15");
        expected.insert(20, u"\x13 HYPERLINK \"" + target + u"\" \x14");
        ASSERT_EQ(edit.Text(), expected);
        const std::string edited = WorkStreamBytes(*model, model->mainStream);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(model->Undo(), 0u);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(model->Redo(), 0u);
        EXPECT_EQ(edit.Text(), expected);
        const std::string redone = WorkStreamBytes(*model, model->mainStream);
        EXPECT_TRUE(WithoutFibPairs(redone) == WithoutFibPairs(edited))
            << FirstByteDifference(WithoutFibPairs(edited), WithoutFibPairs(redone));
    }
}

// A fast-saved document whose paragraph runs end after ordinary characters: once after the '.' just
// before a paragraph mark, once after the 'а' in the middle of a sentence. Neither is a paragraph end,
// and a deletion or a replacement ending at such a place takes its last character; only a real mark at
// a range's end stays.
TEST(DWordModelEditingTest, RangesEndingAtARunBoundaryThatIsNoMarkTakeTheirLastCharacter) {
    const std::string path = CorpusPath("ole2/doc/Bug33519.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    const struct Case {
        const char* what;
        CpRange ranges[2];
        uint32_t count;
        const char16_t* typed; // null: the ranges are deleted
        uint32_t keptMarks;    // marks at a range's end that stay
    } cases[] = {
        {"replaced before a mark", {{3128, 3133}, {}}, 1, u"Tessary", 0},
        {"deleted before a mark", {{3128, 3133}, {}}, 1, nullptr, 0},
        {"replaced mid-sentence", {{2602, 2607}, {}}, 1, u"Tessary", 0},
        {"deleted mid-sentence", {{2602, 2607}, {}}, 1, nullptr, 0},
        {"two ranges deleted", {{3128, 3133}, {2602, 2607}}, 2, nullptr, 0},
        {"replaced with the mark", {{3129, 3134}, {}}, 1, u"Tessary", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "b.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Load(model, "b.doc"), 0u);
        EditWorld edit(world, *model);
        std::u16string expected = edit.reference;
        // The fixture's shape: paragraph runs end after the '.' and after the 'а', neither a mark, and
        // the paragraphs go on to their marks.
        ASSERT_EQ(expected.substr(3132, 2), u".\r");
        ASSERT_EQ(expected.substr(2606, 2), u"\x430,");
        for (const uint32_t end : {3133u, 2607u}) {
            ParagraphProperties pap;
            uint32_t start = 0, paraEnd = 0;
            ASSERT_EQ(model->GetParagraphProperties(kStoryMain, end - 1, &start, &paraEnd, &pap), 0u);
            ASSERT_GT(paraEnd, end);
            ASSERT_EQ(expected[paraEnd - 1], u'\r');
        }
        ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
        ASSERT_EQ(model->StoreSelection(c.count, c.ranges, 1), 0u);
        ASSERT_EQ(c.typed ? edit.Type(c.typed) : edit.Erase(0), 0u);
        // The ranges are given last first, so the edits of the reference go from the back.
        for (uint32_t i = 0; i < c.count; ++i) {
            const CpRange r = c.ranges[i];
            expected.replace(r.start, r.end - c.keptMarks - r.start, c.typed ? c.typed : u"");
        }
        EXPECT_EQ(edit.Text(), expected);
    }
}

// The main stream's byte journals are outside input when a suspended session continues: cut short,
// with a length or key changed, or filled with garbage, they make redo answer an error or redo what they
// still hold, never read past their bytes or crash; the document reads as before the redo where it fails.
TEST(DWordModelEditingTest, DamagedMainStreamJournalsAreRefusedAtRedo) {
    const std::string path = CorpusPath("ole2/doc/simple.doc");
    if (path.empty())
        GTEST_SKIP() << "no corpus";
    struct Damage {
        const char* what;
        const char* file;
        std::function<void(std::string&)> apply;
    } damages[] = {
        {"set-aside stack cut short", "wdcut.qel", [](std::string& b) { b.resize(b.size() - 3); }},
        {"set-aside length changed", "wdcut.qel", [](std::string& b) { b[b.size() - 8] ^= 0x40; }},
        {"set-aside key changed", "wdcut.qel", [](std::string& b) { b[b.size() - 4] ^= 0x01; }},
        {"set-aside piece length grown", "wdcut.qel", [](std::string& b) { b[30] = '\x7f'; }},
        {"journal cut short", "wdbytes.qel", [](std::string& b) { b.resize(b.size() - 5); }},
        {"journal entry length grown", "wdbytes.qel", [](std::string& b) { b[2] = '\x7f'; }},
        {"journal of garbage", "wdbytes.qel", [](std::string& b) { b.assign(b.size(), '\xa5'); }},
        {"set-aside stack of garbage", "wdcut.qel", [](std::string& b) { b.assign(b.size(), '\x5a'); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        DocModelWorld world;
        ASSERT_TRUE(world.Place(path, "d.doc"));
        std::unique_ptr<DWordModel> model;
        ASSERT_EQ(world.Open(model, "d.doc", DocumentId{0, 0}, 0), 0u);
        DocumentId id{};
        ASSERT_EQ(model->GetDocumentId(&id), 0u);
        std::u16string edited;
        {
            EditWorld edit(world, *model);
            ASSERT_EQ(edit.Select(3, 3), 0u);
            ASSERT_EQ(edit.Type(u"typed text that goes past the first block of the main stream, "
                                u"and more, and more, and more, and more, and more, and more."),
                      0u);
            ASSERT_EQ(model->EndPendingChange(), 0u);
            edited = edit.Text();
        }
        ASSERT_EQ(model->Undo(), 0u);
        std::u16string before;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &before), 0u);
        const std::string idText = model->documentIdText;
        ASSERT_EQ(model->SaveRecoveryState(nullptr), 0u);
        model.reset();
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(world.WorkFilePath(idText, damage.file), bytes));
        ASSERT_GT(bytes.size(), 32u);
        damage.apply(bytes);
        ASSERT_TRUE(WriteHostFile(world.WorkFilePath(idText, damage.file), bytes));

        ASSERT_EQ(world.Open(model, "d.doc", id, 0), 0u);
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        EXPECT_EQ(text, before);
        const QelError e = model->Redo();
        if (e == kQelOk) {
            EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
            EXPECT_EQ(text, edited);
        } else {
            EXPECT_EQ(e, wordErrCorruptJournal) << std::hex << e;
            EXPECT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
            EXPECT_EQ(text, before);
        }
    }
}

// A digest of a work stream (FNV-1a over its bytes, with every window written out first), read in small
// pieces so that taking it costs no memory of the stream's size; its size in *size.
uint64_t StreamDigest(DWordModel& model, DStream* stream, uint32_t* size) {
    *size = 0;
    uint64_t digest = 14695981039346656037ull;
    if (model.FlushChanges() != kQelOk || !stream || stream->GetSize(size) != kQelOk || stream->Seek(0, 0))
        return 0;
    static char piece[16384];
    for (uint32_t at = 0; at < *size;) {
        const uint32_t want = std::min<uint32_t>(sizeof(piece), *size - at);
        uint32_t got = 0;
        if (stream->Read(want, piece, &got) != kQelOk || got != want)
            return 0;
        for (uint32_t i = 0; i < got; ++i)
            digest = (digest ^ uint8_t(piece[i])) * 1099511628211ull;
        at += got;
    }
    return digest;
}

// Undo sets aside what a step left in the main stream and redo writes it back through a small buffer:
// undoing and redoing a step that added more than a megabyte takes a small part of the step's size from
// the heap at its peak, and the stream is as before the step after the undo and as the step left it
// after the redo.
TEST(DWordModelEditingTest, UndoAndRedoOfALargeStepTakeLittleMemory) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = LoadForEditing(world, "simple.doc");
    if (!model)
        GTEST_SKIP() << "no corpus";
    EditWorld edit(world, *model);
    uint32_t sizeBefore = 0, sizeAfter = 0;
    const uint64_t before = StreamDigest(*model, model->mainStream, &sizeBefore);
    std::u16string typed;
    for (uint32_t i = 0; typed.size() < 600000; ++i)
        typed += u"line " + std::u16string(1, char16_t(u'a' + i % 26)) + u" of a long pasted text, ";
    ASSERT_EQ(edit.Select(3, 3), 0u);
    ASSERT_EQ(edit.Type(typed), 0u);
    ASSERT_EQ(model->EndPendingChange(), 0u);
    const uint64_t after = StreamDigest(*model, model->mainStream, &sizeAfter);
    ASSERT_GT(sizeAfter, sizeBefore + typed.size()) << "the step appends its text to the stream";
    const size_t bound = (sizeAfter - sizeBefore) / 4;
    const int code = RunInChild([&]() {
        TestHeapStartCountingPeak(); // the heap's peak in the child, counted from here
        uint32_t size = 0;
        if (model->Undo() != kQelOk)
            EndChild(1);
        if (StreamDigest(*model, model->mainStream, &size) != before || size != sizeBefore)
            EndChild(2);
        if (model->Redo() != kQelOk)
            EndChild(3);
        if (StreamDigest(*model, model->mainStream, &size) != after || size != sizeAfter)
            EndChild(4);
        if (TestHeapPeak() >= bound) {
            std::fprintf(stderr, "heap peak %zu bytes for a step of %u\n", TestHeapPeak(),
                         sizeAfter - sizeBefore);
            EndChild(5);
        }
        EndChild(0);
    });
    EXPECT_EQ(code, 0)
        << "1: the undo failed, 2: the undone stream differs, 3: the redo failed, 4: the redone "
           "stream differs, 5: the heap's peak reached "
        << bound << " bytes";
}

// Text typed and undone, again and again, takes no more room in the work file than once: a new change
// after Undo types over what the undone changes appended. Undo and redo around it, a bold range over
// the reused place, and the saved file see only the text that stayed.
TEST(DWordModelEditingTest, TypingAndUndoingOverAndOverDoesNotGrowTheDocument) {
    for (const char* file : {"simple.doc", "Bug33519.doc", "Lists.doc"}) {
        SCOPED_TRACE(file);
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = LoadForEditing(world, file);
        if (!model)
            GTEST_SKIP() << "no corpus";
        EditWorld edit(world, *model);
        const std::u16string loaded = edit.reference;
        const std::string loadedProperties = PropertiesOfEveryCharacter(*model);
        uint32_t at = 1;
        while (at + 1 < loaded.size() && !edit.TypingPlace(at))
            ++at;
        const std::string work = world.WorkFilePath(model->documentIdText, "WdDoc.qel");
        uintmax_t firstSize = 0;
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(edit.Select(at, at), 0u);
            ASSERT_EQ(edit.Type(u"typed and taken back, over and over. "), 0u);
            ASSERT_EQ(model->EndPendingChange(), 0u);
            ASSERT_EQ(model->Undo(), 0u);
            ASSERT_EQ(edit.Text(), loaded) << "cycle " << i;
            if (i == 0)
                firstSize = std::filesystem::file_size(work);
        }
        EXPECT_EQ(std::filesystem::file_size(work), firstSize);

        // Undo then Redo with no change between keeps the undone text.
        ASSERT_EQ(edit.Select(at, at), 0u);
        ASSERT_EQ(edit.Type(u"redone"), 0u);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        ASSERT_EQ(model->Undo(), 0u);
        ASSERT_EQ(model->Redo(), 0u);
        std::u16string expected = loaded;
        expected.insert(at, u"redone");
        ASSERT_EQ(edit.Text(), expected);
        ASSERT_EQ(model->Undo(), 0u);

        // The reused place takes new text and a format of its own.
        ASSERT_EQ(edit.Select(at, at), 0u);
        ASSERT_EQ(edit.Type(u"kept"), 0u);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        ASSERT_EQ(edit.Select(at, at + 2), 0u);
        DCharFormat format;
        format.Reset();
        format.SetValid(kCharPropBold, true);
        format.bold = 1;
        ASSERT_EQ(model->ApplyCharacterFormat(&format), 0u);
        expected = loaded;
        expected.insert(at, u"kept");
        EXPECT_EQ(edit.Text(), expected);
        const std::string formatted = PropertiesOfEveryCharacter(*model);
        ASSERT_EQ(model->Undo(), 0u);
        ASSERT_EQ(model->Undo(), 0u);
        EXPECT_EQ(edit.Text(), loaded);
        EXPECT_EQ(PropertiesOfEveryCharacter(*model), loadedProperties);
        ASSERT_EQ(model->Redo(), 0u);
        ASSERT_EQ(model->Redo(), 0u);
        EXPECT_EQ(edit.Text(), expected);
        EXPECT_EQ(PropertiesOfEveryCharacter(*model), formatted);
        CharacterProperties chp;
        uint32_t a = 0, b = 0;
        for (uint32_t cp = at; cp < at + 2; ++cp) {
            ASSERT_EQ(model->GetCharacterProperties(kStoryMain, cp, &a, &b, &chp), 0u);
            EXPECT_TRUE(chp.flags & kChpBold) << cp;
        }
        ASSERT_EQ(model->Save(), 0u);
        ASSERT_EQ(model->CloseDocument(), 0u);
        model.reset();
        std::unique_ptr<DWordModel> again;
        ASSERT_EQ(world.Load(again, "b.doc"), 0u);
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*again, kStoryMain, &text), 0u);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(PropertiesOfEveryCharacter(*again), formatted);
        ASSERT_EQ(again->CloseDocument(), 0u);
    }
}

// A deleted footnote reference takes its note's text with it, in the same undo step.
TEST(DWordModelEditingTest, DeletingANoteReferenceDeletesItsText) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = LoadForEditing(world, "footnote.doc");
    if (!model)
        GTEST_SKIP() << "no corpus";
    std::u16string main, notes;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &main), 0u);
    ASSERT_EQ(DocModelStoryText(*model, kStoryFootnotes, &notes), 0u);
    const uint32_t reference = uint32_t(main.find(u'\x02'));
    ASSERT_NE(reference, uint32_t(std::u16string::npos));
    ASSERT_GT(notes.size(), 2u);
    ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
    const CpRange range{reference, reference + 1};
    ASSERT_EQ(model->StoreSelection(1, &range, 1), 0u);
    ASSERT_EQ(model->InsertText(nullptr, 0), 0u);
    std::u16string mainAfter, notesAfter;
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &mainAfter), 0u);
    ASSERT_EQ(DocModelStoryText(*model, kStoryFootnotes, &notesAfter), 0u);
    EXPECT_EQ(mainAfter, main.substr(0, reference) + main.substr(reference + 1));
    EXPECT_EQ(notesAfter.find(notes.substr(1, notes.size() - 2)), std::u16string::npos);
    EXPECT_LT(notesAfter.size(), notes.size());
    EXPECT_EQ(model->state->undoPosition, 1u);
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &mainAfter), 0u);
    ASSERT_EQ(DocModelStoryText(*model, kStoryFootnotes, &notesAfter), 0u);
    EXPECT_EQ(mainAfter, main);
    EXPECT_EQ(notesAfter, notes);
}

// Bold and italic applied to ranges (across runs and pieces, in documents with several pages of runs):
// exactly the range's characters change, and one Undo a step takes it back.
TEST(DWordModelEditingTest, CharacterFormatsCoverExactlyTheirRange) {
    for (const char* file : {"simple.doc", "Bug33519.doc", "Lists.doc"}) {
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = LoadForEditing(world, file);
        if (!model)
            GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(file);
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        auto flagsOf = [&]() {
            std::vector<uint16_t> flags(text.size());
            for (uint32_t cp = 0; cp < text.size(); ++cp) {
                CharacterProperties chp;
                uint32_t a = 0, b = 0;
                EXPECT_EQ(model->GetCharacterProperties(kStoryMain, cp, &a, &b, &chp), 0u);
                flags[cp] = chp.flags & (kChpBold | kChpItalic);
            }
            return flags;
        };
        const std::vector<uint16_t> loaded = flagsOf();
        std::vector<uint16_t> expected = loaded;
        std::mt19937 random(7);
        std::vector<std::vector<uint16_t>> history;
        for (int step = 0; step < 12; ++step) {
            const uint32_t start = uint32_t(random() % text.size());
            const uint32_t end = start + 1 + uint32_t(random() % 40);
            if (end >= text.size())
                continue;
            const bool bold = step % 2 == 0;
            const uint8_t on = uint8_t(random() % 2);
            DCharFormat format;
            format.Reset();
            format.SetValid(bold ? kCharPropBold : kCharPropItalic, true);
            if (bold)
                format.bold = on;
            else
                format.italic = on;
            ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
            ASSERT_EQ(model->BeginChange(1, 1), 0u);
            ASSERT_EQ(model->ApplyCharFormatToRange(&format, start, end), 0u) << step;
            ASSERT_EQ(model->EndChange(), 0u);
            history.push_back(expected);
            for (uint32_t cp = start; cp < end; ++cp) {
                const uint16_t bit = bold ? kChpBold : kChpItalic;
                expected[cp] = uint16_t(on ? (expected[cp] | bit) : (expected[cp] & ~bit));
            }
            ASSERT_EQ(flagsOf(), expected) << "after step " << step << " [" << start << ", " << end << ")";
        }
        while (!history.empty()) {
            ASSERT_EQ(model->Undo(), 0u);
            EXPECT_EQ(flagsOf(), history.back());
            history.pop_back();
        }
        EXPECT_EQ(flagsOf(), loaded);
    }
}

// The command the views call: two selected ranges made bold in one undo step; a caret at a paragraph's
// end formats the mark, so the next typing there is bold too.
TEST(DWordModelEditingTest, TheBoldCommandFormatsTheSelection) {
    DocModelWorld world;
    std::unique_ptr<DWordModel> model = LoadForEditing(world, "simple.doc");
    if (!model)
        GTEST_SKIP() << "no corpus";
    EditWorld edit(world, *model);
    auto bold = [&](uint32_t cp) {
        CharacterProperties chp;
        uint32_t a = 0, b = 0;
        EXPECT_EQ(model->GetCharacterProperties(kStoryMain, cp, &a, &b, &chp), 0u);
        return (chp.flags & kChpBold) != 0;
    };
    const uint32_t mark = uint32_t(edit.reference.find(u'\r', 20));
    ASSERT_NE(mark, uint32_t(std::u16string::npos));
    ASSERT_FALSE(bold(mark - 1));
    const CpRange two[2] = {{mark - 6, mark - 4}, {mark - 2, mark - 1}};
    ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
    ASSERT_EQ(model->StoreSelection(2, two, 1), 0u);
    DCharFormat format;
    format.Reset();
    format.SetValid(kCharPropBold, true);
    format.bold = 1;
    ASSERT_EQ(model->ApplyCharacterFormat(&format), 0u);
    for (uint32_t cp = mark - 7; cp < mark; ++cp)
        EXPECT_EQ(bold(cp), (cp >= mark - 6 && cp < mark - 4) || cp == mark - 2) << cp;
    EXPECT_EQ(model->state->undoPosition, 1u);
    ASSERT_EQ(edit.Select(mark, mark), 0u);
    ASSERT_EQ(model->ApplyCharacterFormat(&format), 0u);
    EXPECT_TRUE(bold(mark));
    ASSERT_EQ(edit.Type(u"z"), 0u);
    EXPECT_TRUE(bold(mark));
    EXPECT_EQ(edit.Text(), edit.reference.substr(0, mark) + u"z" + edit.reference.substr(mark));
    ASSERT_EQ(model->EndPendingChange(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    ASSERT_EQ(model->Undo(), 0u);
    EXPECT_EQ(edit.Text(), edit.reference);
    for (uint32_t cp = mark - 7; cp <= mark; ++cp)
        EXPECT_FALSE(bold(cp)) << cp;
}

// A replacement that fails part way (the storage full at any write) leaves no change open: what it did is
// one closed step at once, and the document takes the next edit.
TEST(DWordModelEditingTest, AFailedReplacementClosesItsChange) {
    std::u16string longText;
    for (int i = 0; i < 60; ++i)
        longText += u"Words that need more than one block of the text stream. ";
    int failed = 0;
    for (unsigned n = 1; n < 60; n += 3) {
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = LoadForEditing(world, "simple.doc");
        if (!model)
            GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(n);
        EditWorld edit(world, *model);
        ASSERT_EQ(edit.Select(3, 9), 0u);
        WinceInjectWriteFailure(n, ENOSPC, true);
        const QelError e = edit.Type(longText);
        WinceInjectWriteFailure(0, 0);
        if (e == kQelOk)
            continue;
        ++failed;
        EXPECT_EQ(model->generalJournal->stepOpen, 0u);
    }
    EXPECT_GT(failed, 0);
}

} // namespace

namespace {

// The main text's paragraphs as the model bounds them, asked at every character.
std::string ParagraphBoundsOfEveryCharacter(DWordModel& model) {
    std::u16string text;
    EXPECT_EQ(DocModelStoryText(model, kStoryMain, &text), 0u);
    std::string out;
    for (uint32_t cp = 0; cp < text.size(); ++cp) {
        ParagraphProperties pap;
        uint32_t a = 0, b = 0;
        EXPECT_EQ(model.GetParagraphProperties(kStoryMain, cp, &a, &b, &pap), 0u);
        const std::string line = "[" + std::to_string(a) + ", " + std::to_string(b) + ") ";
        if (out.size() < line.size() || out.compare(out.size() - line.size(), line.size(), line) != 0)
            out += line;
    }
    return out;
}

// Several ranges deleted in one step, a later one joining two paragraphs: one Undo gives back the
// paragraphs' bounds and properties, one Redo the joined text again.
TEST(DWordModelEditingTest, UndoOfAMultiRangeDeletionRestoresParagraphBounds) {
    struct Case {
        const char* file;
        CpRange ranges[2];
    } cases[] = {
        {"Lists.doc", {{14, 18}, {2, 4}}},
        {"Bug33519.doc", {{0, 0}, {0, 0}}}, // filled below: around the first mark, and text before it
    };
    for (Case& c : cases) {
        DocModelWorld world;
        std::unique_ptr<DWordModel> model = LoadForEditing(world, c.file);
        if (!model)
            GTEST_SKIP() << "no corpus";
        SCOPED_TRACE(c.file);
        std::u16string text;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &text), 0u);
        if (c.ranges[0].end == 0) {
            const uint32_t mark = uint32_t(text.find(u'\r', 6));
            ASSERT_LT(mark + 3, text.size());
            c.ranges[0] = {mark - 1, mark + 2};
            c.ranges[1] = {1, 3};
        }
        const std::string bounds = ParagraphBoundsOfEveryCharacter(*model);
        const std::string properties = PropertiesOfEveryCharacter(*model);
        ASSERT_EQ(model->SetActiveStory(kStoryMain), 0u);
        ASSERT_EQ(model->StoreSelection(2, c.ranges, 1), 0u);
        ASSERT_EQ(model->InsertText(nullptr, 0), 0u);
        std::u16string expected = text;
        expected.erase(c.ranges[0].start, c.ranges[0].end - c.ranges[0].start);
        expected.erase(c.ranges[1].start, c.ranges[1].end - c.ranges[1].start);
        std::u16string edited;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &edited), 0u);
        ASSERT_EQ(edited, expected);
        const std::string editedBounds = ParagraphBoundsOfEveryCharacter(*model);
        ASSERT_EQ(model->EndPendingChange(), 0u);
        ASSERT_EQ(model->Undo(), 0u);
        std::u16string undone;
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &undone), 0u);
        EXPECT_EQ(undone, text);
        EXPECT_EQ(ParagraphBoundsOfEveryCharacter(*model), bounds);
        EXPECT_EQ(PropertiesOfEveryCharacter(*model), properties);
        ASSERT_EQ(model->Redo(), 0u);
        ASSERT_EQ(DocModelStoryText(*model, kStoryMain, &edited), 0u);
        EXPECT_EQ(edited, expected);
        EXPECT_EQ(ParagraphBoundsOfEveryCharacter(*model), editedBounds);
    }
}

} // namespace

}  // namespace scribon
