// The bookmark manager over a small table stream: adding, renaming and deleting bookmarks, the text edits
// that move, collapse or remove them, the .docx import, damaged tables and the take-back of failed steps,
// each undone to the original table stream and redone.
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/lists/DSttbf.h"
#include "word/model/interface/IModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace scribon {

namespace {

// Runs the manager against a hand-built table stream and compares both the visible bookmarks and
// the raw stream bytes. BkmkTable turns a list of these specs into the stored structures, and
// BkmkWorld opens them, hands the manager to the test world and wraps text edits as undoable
// steps. A typical test saves the bytes, edits, checks Marks, undoes back to the saved bytes and
// redoes to the edited ones. Bookmarks are listed in start order, whatever order the specs had.
struct BkmkSpec {
    uint32_t start;
    uint32_t end;
    std::u16string name;
};

void BkmkPutU32(std::string* t, uint32_t v) {
    char b[4];
    WriteU32LE(reinterpret_cast<uint8_t*>(b), v);
    t->append(b, 4);
}

// Only the low 16 bits are written, so 0xFFFF is stored as it stands and reads back as -1 in a
// signed field.
void BkmkPutU16(std::string* t, uint32_t v) {
    char b[2];
    WriteU16LE(reinterpret_cast<uint8_t*>(b), uint16_t(v));
    t->append(b, 2);
}

// A table stream of 40 filler bytes and then the three stored bookmark structures (starts in order of
// their start, ends sorted); endOverride replaces every stored end index when not -2.
std::string BkmkTable(const std::vector<BkmkSpec>& marks, uint32_t finalCp, std::vector<PlexLocation>* where,
                      int endOverride = -2, int extraNames = 0) {
    std::string t(40, 'x');
    std::vector<BkmkSpec> byStart = marks;
    // The stable sort keeps bookmarks with equal starts in the order given, so the stored bytes
    // are predictable.
    std::stable_sort(byStart.begin(), byStart.end(), [](const BkmkSpec& a, const BkmkSpec& b) { return a.start < b.start; });
    std::vector<uint32_t> ends;
    for (const auto& m : byStart) ends.push_back(m.end);
    // order lists the starts by ascending end, and endIndex is its inverse. For A 10-20 and B
    // 15-18 the ends are {20, 18}, order is {1, 0}, and A gets end index 1 and B gets 0.
    std::vector<uint32_t> order(ends.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ends[a] < ends[b]; });
    std::vector<uint32_t> endIndex(ends.size());
    for (uint32_t k = 0; k < order.size(); ++k) endIndex[order[k]] = k;
    // Without marks no location is reported either, so the manager starts from structures that are
    // not stored at all.
    if (marks.empty()) return t;
    const uint32_t startsAt = uint32_t(t.size());
    // n starts take n + 1 positions of four bytes, the last being finalCp, and then n data
    // elements of four bytes: 20 bytes for two bookmarks. The ends have no data, so theirs take
    // 12.
    for (const auto& m : byStart) BkmkPutU32(&t, m.start);
    BkmkPutU32(&t, finalCp);
    for (uint32_t i = 0; i < byStart.size(); ++i) {
        BkmkPutU16(&t, endOverride == -2 ? endIndex[i] : uint32_t(endOverride));
        BkmkPutU16(&t, 0);
    }
    const uint32_t endsAt = uint32_t(t.size());
    for (uint32_t k : order) BkmkPutU32(&t, ends[k]);
    BkmkPutU32(&t, finalCp);
    const uint32_t namesAt = uint32_t(t.size());
    BkmkPutU16(&t, 0xFFFF);
    // The count includes the extra names, which are also written below. The table itself stays
    // well formed and only its pairing with the starts is broken.
    BkmkPutU16(&t, uint32_t(byStart.size() + extraNames));
    BkmkPutU16(&t, 0);
    for (int i = 0; i < int(byStart.size()) + extraNames; ++i) {
        // The two operands differ in type, so the conditional yields a temporary string, which the
        // reference keeps alive for this pass of the loop.
        const std::u16string& n = i < int(byStart.size()) ? byStart[i].name : u"extra";
        BkmkPutU16(&t, uint32_t(n.size()));
        for (char16_t c : n) BkmkPutU16(&t, c);
    }
    where->push_back({22, startsAt, endsAt - startsAt});
    where->push_back({23, endsAt, namesAt - endsAt});
    where->push_back({21, namesAt, uint32_t(t.size()) - namesAt});
    return t;
}

// A name as the model hands it over.
struct BkmkName {
    explicit BkmkName(const std::u16string& s) { EXPECT_EQ(v.SetWide(s.data(), uint32_t(s.size()), kVStringUtf16LE), 0u); }
    // Lets a test pass &name straight to the manager, which expects a VString pointer.
    VString* operator&() { return &v; }
    VString v;
};

// Converts the string in place. The byte length is halved because each UTF-16 unit takes two
// bytes.
std::u16string BkmkUtf16(VString& v) {
    if (v.ConvertTo(kVStringUtf16LE) != kQelOk) return u"<error>";
    return std::u16string(v.GetWideText(), v.GetByteLength() / 2);
}

// Text-box story ranges for the rule on empty bookmarks at a box's first position.
class BkmkTextBoxes : public ITextBoxBoundsHelper {
public:
    // Box i covers bounds[i] up to but not including bounds[i + 1]: with {0, 10, 30, 50}, position
    // 11 lies in the box 10 to 30. Writing i + 1 < size keeps the loop from running when bounds is
    // empty. The story number is ignored.
    QelError GetTextBoxRange(uint32_t, uint32_t position, uint32_t* start, uint32_t* end) override {
        for (size_t i = 0; i + 1 < bounds.size(); ++i)
            if (bounds[i] <= position && position < bounds[i + 1]) {
                *start = bounds[i];
                *end = bounds[i + 1];
                return kQelOk;
            }
        return wpdmErrIndexOutOfRange;
    }
    std::vector<uint32_t> bounds;
};

class BkmkWorld {
public:
    // The device is declared before the world, so it exists when the world is built on its root
    // and outlives it.
    BkmkWorld() : world(device.Root()) {}
    // stories: main text and text boxes; the other stories are empty.
    QelError Open(const std::vector<BkmkSpec>& marks, uint32_t main = 200, uint32_t boxes = 0, bool openXml = false,
                  int endOverride = -2, int extraNames = 0) {
        const uint32_t stories[7] = {main, 0, 0, 0, 0, boxes, 0};
        std::vector<PlexLocation> where;
        // The closing position lies two past the text, 202 for the default 200 characters; the
        // import test passes the same value to FinishImport.
        table = BkmkTable(marks, main + boxes + 2, &where, endOverride, extraNames);
        if (!world.Open(MakeTestFib(stories, where), table, true, 0)) return wordErrNotWordDocument;
        mgr = new DBkmkMgr();
        // The world takes the manager over before Init, so it is destroyed even when a damaged
        // table makes Init fail.
        world.SetObjects({mgr});
        QelError e = mgr->Init(&world.context, &boxes_, openXml);
        if (e == kQelOk) e = mgr->CompleteLoad();
        return e;
    }
    std::string TableNow() {
        // Edits may still sit in memory, so they are flushed before the bytes are read.
        if (world.messenger.Flush()) return "<flush failed>";
        return ReadWhole(world.table);
    }
    // The story's length changes after the objects have seen the edit, as the model does it.
    QelError Delete(uint32_t a, uint32_t b, uint32_t story = kStoryMain) {
        return world.Step(2, [&] {
            world.journal.NoteDeletion(a, b);
            QelError e = mgr->OnTextDeleted(a, b);
            // The test's text-box case needs the story argument, so that the length of the edited
            // story shrinks and not that of the main text.
            world.lengths.AddToStoryLength(-int32_t(b - a), story);
            return e;
        });
    }
    QelError Insert(uint32_t at, uint32_t n) {
        return world.Step(2, [&] {
            world.journal.NoteInsertion(at, n);
            QelError e = mgr->OnTextInserted(at, n);
            // Lengthens the main text only, so insertions in these tests belong there.
            world.fib.AddCcpText(int32_t(n));
            return e;
        });
    }
    // name start end, by start order.
    std::vector<std::string> Marks() {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < mgr->GetCount(); ++i) {
            VString name;
            uint32_t s = 0, e = 0;
            // A failed read becomes a visible entry, so the comparison with the expected list
            // fails instead of missing a bookmark.
            if (mgr->GetName(i, &name) || mgr->GetRange(i, &s, &e)) {
                out.push_back("<error>");
                continue;
            }
            const std::u16string n = BkmkUtf16(name);
            // Each UTF-16 unit is narrowed to one char, so expected names must be plain ASCII.
            out.push_back(std::string(n.begin(), n.end()) + " " + std::to_string(s) + " " + std::to_string(e));
        }
        return out;
    }
    // Every start's end index names an end, start <= end, and there are as many names as starts.
    ::testing::AssertionResult Consistent() {
        if (mgr->names->GetCount() != mgr->GetCount())
            return ::testing::AssertionFailure() << "names " << mgr->names->GetCount() << " starts " << mgr->GetCount();
        // Follows the same path as the manager: start entry, its end index, then the end entry,
        // adding the check that no bookmark ends before it starts.
        for (uint32_t i = 0; i < mgr->GetCount(); ++i) {
            BkmkStartData d{};
            uint32_t s = 0, e = 0;
            if (mgr->startPlex->GetEntry(i, &s, &d) || d.endIndex < 0 || uint32_t(d.endIndex) >= mgr->endPlex->count ||
                mgr->endPlex->GetEntry(uint32_t(d.endIndex), &e, nullptr) || s > e)
                return ::testing::AssertionFailure() << "bookmark " << i << " end index " << d.endIndex;
        }
        return ::testing::AssertionSuccess();
    }

    TestDevice device;
    DocTestWorld world;
    BkmkTextBoxes boxes_;
    DBkmkMgr* mgr = nullptr; // the world destroys it
    std::string table;
};

using Marks = std::vector<std::string>;

TEST(DBkmkMgrTest, AddLookUpAndDelete) {
    BkmkWorld w;
    ASSERT_EQ(w.Open({}), 0u);
    const std::string original = w.TableNow();
    BkmkName a(u"A"), b(u"B");
    ASSERT_EQ(w.world.Step(7, [&] { return w.mgr->Add(10, 20, &a); }), 0u);
    // The new end at 30 sorts after the one at 20, so A's end index is not raised although its
    // start moves from 0 to 1.
    ASSERT_EQ(w.world.Step(7, [&] { return w.mgr->Add(5, 30, &b); }), 0u);
    // B is start 0 and end 1; A is start 1 and still points at end 0.
    BkmkStartData d{};
    uint32_t cp = 0;
    ASSERT_EQ(w.mgr->startPlex->GetEntry(0, &cp, &d), 0u);
    EXPECT_EQ(cp, 5u);
    EXPECT_EQ(d.endIndex, 1);
    ASSERT_EQ(w.mgr->startPlex->GetEntry(1, &cp, &d), 0u);
    EXPECT_EQ(cp, 10u);
    EXPECT_EQ(d.endIndex, 0);
    EXPECT_EQ(w.Marks(), (Marks{"B 5 30", "A 10 20"}));
    uint32_t index = 9;
    EXPECT_EQ(w.mgr->FindByName(&a, &index), 0u);
    EXPECT_EQ(index, 1u);
    // The lower-case name must not match the bookmark "A".
    BkmkName none(u"a");
    VString out;
    EXPECT_EQ(w.mgr->FindByName(&none, &index), wpdmErrNotFound);
    EXPECT_EQ(w.mgr->GetName(2, &out), wpdmErrIndexOutOfRange);
    EXPECT_EQ(w.mgr->GetRange(2, &cp, &cp), wpdmErrIndexOutOfRange);

    BkmkName c(u"Cee");
    ASSERT_EQ(w.world.Step(7, [&] { return w.mgr->Rename(0, &c); }), 0u);
    // Removes A with end 0, so the end index of the remaining bookmark falls from 1 to 0.
    ASSERT_EQ(w.world.Step(7, [&] { return w.mgr->Delete(1); }), 0u);
    EXPECT_EQ(w.Marks(), (Marks{"Cee 5 30"}));
    ASSERT_EQ(w.world.Step(7, [&] { return w.mgr->Delete(0); }), 0u);
    EXPECT_EQ(w.mgr->GetCount(), 0u);
    const std::string emptied = w.TableNow();
    // (A plex emptied and filled again lives in a new block: only the whole undo gives the old bytes.)
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.world.UndoStep(), 0u);
    // Three undo steps cover the two deletions and the renaming; the next two take back the
    // additions.
    EXPECT_EQ(w.Marks(), (Marks{"B 5 30", "A 10 20"}));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.mgr->GetCount(), 0u);
    EXPECT_TRUE(w.TableNow() == original);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(w.world.RedoStep(), 0u);
    EXPECT_TRUE(w.TableNow() == emptied);
}

TEST(DBkmkMgrTest, DeletedTextRemovesOrCollapsesBookmarks) {
    // Each case deletes a to b and lists what must remain, in start order with the positions after
    // the deletion.
    struct Case {
        const char* what;
        std::vector<BkmkSpec> marks;
        uint32_t a, b;
        Marks after;
    } cases[] = {
        {"inside goes, across is pulled to the start, later ones move back",
         {{10, 20, u"A"}, {15, 18, u"B"}, {40, 50, u"C"}}, 12, 25, {"A 10 12", "C 27 37"}},
        {"empty at the start survives, empty inside goes", {{40, 40, u"E"}, {45, 45, u"F"}, {60, 70, u"G"}}, 40, 50,
         {"E 40 40", "G 50 60"}},
        {"empty at the story's first position goes", {{0, 0, u"Z"}, {60, 70, u"G"}}, 0, 10, {"G 50 60"}},
        {"empty at the range end survives", {{50, 50, u"H"}, {10, 15, u"I"}}, 40, 50, {"I 10 15", "H 40 40"}},
        {"the whole range goes, the one around it shrinks", {{40, 50, u"J"}, {30, 60, u"K"}}, 40, 50, {"K 30 50"}},
        {"the last bookmark goes", {{40, 45, u"L"}}, 40, 50, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BkmkWorld w;
        ASSERT_EQ(w.Open(c.marks), 0u);
        const std::string original = w.TableNow();
        const Marks before = w.Marks();
        ASSERT_EQ(w.Delete(c.a, c.b), 0u);
        EXPECT_EQ(w.Marks(), c.after);
        EXPECT_TRUE(w.Consistent());
        const std::string after = w.TableNow();
        ASSERT_EQ(w.world.UndoStep(), 0u);
        EXPECT_EQ(w.Marks(), before);
        // When all bookmarks went, undo fills emptied plexes again and these may lie elsewhere in
        // the stream, so only the marks are compared.
        if (!c.after.empty()) {
            EXPECT_TRUE(w.TableNow() == original);
        }
        ASSERT_EQ(w.world.RedoStep(), 0u);
        EXPECT_EQ(w.Marks(), c.after);
        if (!c.after.empty()) {
            EXPECT_TRUE(w.TableNow() == after);
        }
    }
}

TEST(DBkmkMgrTest, EmptyBookmarkAtATextBoxStart) {
    BkmkWorld w;
    // These bounds are positions within the text-box story, while the bookmarks below use global
    // ones: box position 10 is global 110.
    w.boxes_.bounds = {0, 10, 30, 50};
    // Main text 100; text-box story 50 from global 100: boxes at story positions 0, 10 and 30.
    ASSERT_EQ(w.Open({{110, 110, u"Box"}, {115, 115, u"Mid"}, {20, 30, u"Main"}}, 100, 50), 0u);
    w.world.mapper.SetStory(kStoryTextBoxes, nullptr);
    // Box stands at the first position of the second box and goes. Mid lies beyond the range and
    // moves from 115 back by 4 to 111.
    ASSERT_EQ(w.Delete(110, 114, kStoryTextBoxes), 0u);
    EXPECT_EQ(w.Marks(), (Marks{"Main 20 30", "Mid 111 111"}));
    EXPECT_EQ(w.world.mapper.activeStory, uint32_t(kStoryTextBoxes)) << "the mapper's story is restored";
    // Mid now stands exactly at the start of the range, but story position 11 is not the first of
    // its box, so it survives where it is.
    ASSERT_EQ(w.Delete(111, 113, kStoryTextBoxes), 0u);
    EXPECT_EQ(w.Marks(), (Marks{"Main 20 30", "Mid 111 111"}));
}

TEST(DBkmkMgrTest, TypingAtTheEdges) {
    BkmkWorld w;
    ASSERT_EQ(w.Open({{10, 20, u"A"}, {20, 20, u"E"}, {30, 40, u"B"}}), 0u);
    const std::string original = w.TableNow();
    ASSERT_EQ(w.Insert(10, 3), 0u); // at A's start: inside A
    EXPECT_EQ(w.Marks(), (Marks{"A 10 23", "E 23 23", "B 33 43"}));
    ASSERT_EQ(w.Insert(23, 2), 0u); // at A's end: A does not grow, the empty one stays
    EXPECT_EQ(w.Marks(), (Marks{"A 10 23", "E 23 23", "B 35 45"}));
    // Position 0 lies before all the bookmarks, so every start and end moves by one.
    ASSERT_EQ(w.Insert(0, 1), 0u);
    EXPECT_EQ(w.Marks(), (Marks{"A 11 24", "E 24 24", "B 36 46"}));
    const std::string typed = w.TableNow();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_TRUE(w.TableNow() == original);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(w.world.RedoStep(), 0u);
    EXPECT_TRUE(w.TableNow() == typed);
}

TEST(DBkmkMgrTest, DocxImportKeepsTheStartsThatMetAnEnd) {
    BkmkWorld w;
    ASSERT_EQ(w.Open({}, 200, 0, true), 0u);
    BkmkName a(u"a"), b(u"b"), c(u"c");
    ASSERT_EQ(w.mgr->ImportStart(0, &a), 0u);
    ASSERT_EQ(w.mgr->ImportStart(1, &b), 0u);
    ASSERT_EQ(w.mgr->ImportStart(2, &c), 0u);
    // Only b meets its end, so a and c are still waiting when the import finishes.
    ASSERT_EQ(w.mgr->ImportEnd(5, 1), 0u);
    EXPECT_EQ(w.mgr->ImportEnd(6, 1), generalErrInvalidParameter) << "start 1 has its end";
    EXPECT_EQ(w.mgr->ImportEnd(6, 3), wpdmErrIndexOutOfRange);
    ASSERT_EQ(w.mgr->FinishImport(202), 0u);
    // Dropping a moves b from index 1 to 0, which is why FinishImport looks at the same index
    // again before it goes on to c.
    EXPECT_EQ(w.Marks(), (Marks{"b 1 5"}));
    EXPECT_TRUE(w.Consistent());
    EXPECT_EQ(w.mgr->startPlex->kind, 108);
}

TEST(DBkmkMgrTest, EndIndicesStayWithinSixteenBits) {
    std::vector<BkmkSpec> many;
    // Bookmark i runs from i to i + 1, so the highest end index is 32,766 and one more bookmark
    // would exceed the limit. The text of 40,000 characters has room for them all.
    for (uint32_t i = 0; i < kBkmkMaxCount; ++i) many.push_back({i, i + 1, u"m"});
    BkmkWorld w;
    ASSERT_EQ(w.Open(many, 40000), 0u);
    ASSERT_EQ(w.mgr->GetCount(), kBkmkMaxCount);
    const std::string before = w.TableNow();
    BkmkName x(u"x");
    EXPECT_EQ(w.world.Step(7, [&] { return w.mgr->Add(5, 6, &x); }), wpdmErrIndexOutOfRange);
    // At the same limit Add reports an error, while the import leaves the bookmark out and carries
    // on.
    EXPECT_EQ(w.mgr->ImportStart(5, &x), 0u) << "dropped";
    EXPECT_EQ(w.mgr->GetCount(), kBkmkMaxCount);
    EXPECT_TRUE(w.TableNow() == before);
}

TEST(DBkmkMgrTest, DamagedPairingIsRefusedAtLoad) {
    struct Case {
        const char* what;
        int endOverride;
        int extraNames;
    } cases[] = {{"end index past the ends", 2, 0}, {"negative end index", 0xFFFF, 0}, {"a name too many", -2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BkmkWorld w;
        EXPECT_EQ(w.Open({{1, 2, u"a"}, {3, 4, u"b"}}, 200, 0, false, c.endOverride, c.extraNames),
                  wordErrNotWordDocument);
    }
}

// A name of 40,000 characters is more than one journal record holds: the step that journals it fails, and
// the steps done before it are taken back.
TEST(DBkmkMgrTest, FailedStepsAreTakenBack) {
    const std::u16string huge(40000, u'h');
    BkmkWorld w;
    // The long name is harmless while it is only loaded; it fails once an edit has to journal it.
    ASSERT_EQ(w.Open({{10, 20, huge}, {30, 40, u"b"}}), 0u);
    const std::string original = w.TableNow();
    const Marks before = w.Marks();
    BkmkName big(huge), small(u"s");
    // Fails at the name, after the start and end entries went in, so both have to come out again.
    EXPECT_EQ(w.world.Step(7, [&] { return w.mgr->Add(5, 50, &big); }), generalErrInvalidParameter);
    // Fails on inserting the new name, before the old one is touched.
    EXPECT_EQ(w.world.Step(7, [&] { return w.mgr->Rename(1, &big); }), generalErrInvalidParameter);
    // Here the short name goes in and removing the long one fails, so the short one must be
    // removed again.
    EXPECT_EQ(w.world.Step(7, [&] { return w.mgr->Rename(0, &small); }), generalErrInvalidParameter);
    // Fails at the name after both entries are gone and b's end index was lowered from 1 to 0; all
    // of that must return.
    EXPECT_EQ(w.world.Step(7, [&] { return w.mgr->Delete(0); }), generalErrInvalidParameter);
    EXPECT_EQ(w.Marks(), before);
    EXPECT_TRUE(w.Consistent());
    EXPECT_TRUE(w.TableNow() == original);
    // The journals stay usable: an edit, its undo and redo.
    ASSERT_EQ(w.world.Step(7, [&] { return w.mgr->Add(5, 50, &small); }), 0u);
    // The loops that follow run on the recorded change counts, so they do not depend on whether
    // the failed steps left a change behind.
    const std::string added = w.TableNow();
    while (w.world.state.undoPosition > 0) ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.Marks(), before);
    EXPECT_TRUE(w.TableNow() == original);
    while (w.world.state.undoPosition < w.world.state.changeCount) ASSERT_EQ(w.world.RedoStep(), 0u);
    EXPECT_TRUE(w.TableNow() == added);
}

// The misses 1, 6 and 10 cover a place before, between and after the elements; 10 gives 3, the
// array's length.
TEST(DBkmkMgrTest, FindInSortedIndices) {
    const uint32_t sorted[] = {2, 5, 9};
    struct Case {
        uint32_t value;
        bool found;
        uint32_t index;
    } cases[] = {{1, false, 0}, {2, true, 0}, {5, true, 1}, {6, false, 2}, {9, true, 2}, {10, false, 3}};
    for (const Case& c : cases) {
        // 99 is no possible result, so an index that was not written would show.
        uint32_t index = 99;
        EXPECT_EQ(DBkmkMgr::FindInSortedIndices(sorted, 3, c.value, &index), c.found) << c.value;
        EXPECT_EQ(index, c.index) << c.value;
    }
    uint32_t index = 99;
    EXPECT_FALSE(DBkmkMgr::FindInSortedIndices(sorted, 0, 4, &index));
    EXPECT_EQ(index, 0u);
}

} // namespace

}  // namespace scribon
