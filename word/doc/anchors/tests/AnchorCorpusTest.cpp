// The anchor plexes of the real Word files of the shared corpus: what the model reads against an
// independent olefile reader, and random text edits through the test world with the plexes loaded,
// checked after every step and undone to the original table stream.
#include "foundation/ole/tests/OleTestSupport.h"
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/doc/anchors/DDeleteQueue.h"
#include "word/doc/anchors/DFld.h"
#include "word/doc/anchors/DFndRef.h"
#include "word/doc/anchors/DHdd.h"
#include "word/doc/drawing/DShapeMgr.h"
#include "word/model/bookmarks/DBkmkMgr.h"
#include "word/model/lists/DSttbf.h"
#include "foundation/messaging/ListenerMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace scribon {

namespace {

// Loads the anchor plexes of Word files into a test world and checks that they read as an
// independent reader does, that they follow random edits with undo and redo, and that damaged
// input ends in a code. AnchorLoad builds and links the objects, and the line builders turn them
// into text in the peer's order. AnchorRandomStep makes one edit and compares the point plexes
// with lists kept by plain arithmetic, so a failure shows at the step that caused it. One test
// kills a child in mid-change and carries on from what it left on disk.
std::vector<std::string> AnchorCorpusDocs(const std::string& folder) {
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

// Hex of the UTF-16LE bytes, so "A" gives 4100. A name with spaces or line breaks thus stays one
// word in a line of the peer's format. Converts v in place; a failed conversion gives a text that
// matches no hex.
std::string AnchorHex(VString& v) {
    if (v.ConvertTo(kVStringUtf16LE) != kQelOk) return "<error>";
    static const char* digits = "0123456789abcdef";
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(v.GetWideText());
    for (uint32_t i = 0; i < v.GetByteLength(); ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The peer's lines per file, without the file name.
std::map<std::string, std::vector<std::string>> AnchorPeerLines(const std::vector<std::string>& files) {
    std::string command = "/usr/bin/python3 '" + SourceDir() + "/word/doc/anchors/tests/doc_anchor_peer.py'";
    // One run of the peer takes all the files, so Python starts only once; the quotes keep paths
    // with spaces whole.
    for (const std::string& f : files) command += " '" + f + "'";
    std::map<std::string, std::vector<std::string>> peer;
    std::istringstream lines(RunCommand(command));
    std::string line;
    // Each line begins with its file's path. The space added to the path in the test keeps a path
    // that is the beginning of another from claiming its lines.
    while (std::getline(lines, line))
        for (const std::string& f : files)
            if (line.rfind(f + " ", 0) == 0) peer[f].push_back(line.substr(f.size() + 1));
    return peer;
}

std::vector<std::string> AnchorOfKind(const std::vector<std::string>& lines, const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(kind + " ", 0) == 0) out.push_back(l);
    return out;
}

// The anchor objects of one document, in the model's broadcast order, and the delete queue.
constexpr int32_t kAnchorFieldKinds[] = {16, 17, 18, 19, 48, 57, 59};

// Plain pointers to the objects that AnchorLoad creates and hands to the world. They are usable
// only while that world is open.
struct AnchorObjects {
    DBkmkMgr* bookmarks = nullptr;
    DSed* sections = nullptr;
    DHdd* headers = nullptr;
    DFld* fields[7] = {};
    DFndRef* footnotes = nullptr;
    DRangePlex* footnoteText = nullptr;
    DFndRef* endnotes = nullptr;
    DRangePlex* endnoteText = nullptr;
    DAndRef* comments = nullptr;
    DRangePlex* commentText = nullptr;
    DShapeMgr* shapes = nullptr;
    // The point plexes of the main text, for the edits.
    std::vector<DPlex*> MainPlexes() const {
        // Bookmarks and shapes are left out because AnchorRandomStep tells them separately,
        // through their managers. Of the field plexes only the first, kind 16, takes part in edits
        // of the main text.
        return {sections, fields[0], footnotes, endnotes, comments};
    }
};

// The order matters: the objects are given to the world and the queue is registered, then each
// object is initialised, then they are linked, and only then does CompleteLoad go out to all. A
// null queue leaves the delete channel without this listener. The first error stops the remaining
// Init calls and is returned.
QelError AnchorLoad(DocTestWorld& world, AnchorObjects* o, DDeleteQueue* queue) {
    o->bookmarks = new DBkmkMgr();
    o->sections = new DSed();
    o->headers = new DHdd();
    for (DFld*& f : o->fields) f = new DFld();
    o->footnotes = new DFndRef();
    o->footnoteText = new DRangePlex();
    o->endnotes = new DFndRef();
    o->endnoteText = new DRangePlex();
    o->comments = new DAndRef();
    o->commentText = new DRangePlex();
    o->shapes = new DShapeMgr();
    std::vector<DDataObject*> all = {o->bookmarks, o->sections, o->headers};
    for (DFld* f : o->fields) all.push_back(f);
    for (DDataObject* x : std::initializer_list<DDataObject*>{o->footnotes, o->footnoteText, o->endnotes,
                                                              o->endnoteText, o->comments, o->commentText,
                                                              o->shapes})
        all.push_back(x);
    world.SetObjects(all);
    if (queue && ListenerMapAdd(&world.map, kDeleteChannel, queue)) return generalErrMemoryError;
    QelError e = o->bookmarks->Init(&world.context, nullptr, false);
    if (e == kQelOk) e = o->sections->Init(&world.context, 6);
    if (e == kQelOk) e = o->headers->Init(&world.context, 11);
    for (int i = 0; i < 7 && e == kQelOk; ++i) e = o->fields[i]->Init(&world.context, kAnchorFieldKinds[i]);
    if (e == kQelOk) e = o->footnotes->Init(&world.context, 2);
    if (e == kQelOk) e = o->footnoteText->Init(&world.context, 3);
    if (e == kQelOk) e = o->endnotes->Init(&world.context, 46);
    if (e == kQelOk) e = o->endnoteText->Init(&world.context, 47);
    if (e == kQelOk) e = o->comments->Init(&world.context, false);
    if (e == kQelOk) e = o->commentText->Init(&world.context, 5);
    if (e == kQelOk) e = o->shapes->Init(&world.context);
    if (e != kQelOk) return e;
    // The links are borrowed pointers and must be set before CompleteLoad, so that an object finds
    // its partner there when it finishes loading.
    o->sections->headers = o->headers;
    o->footnotes->textPlex = o->footnoteText;
    o->endnotes->textPlex = o->endnoteText;
    o->comments->textPlex = o->commentText;
    return world.messenger.CompleteLoad();
}

// The lines of the peer's format for everything but the bookmarks.
std::vector<std::string> AnchorPlexLines(const AnchorObjects& o) {
    std::vector<std::string> out;
    auto n = [](uint32_t v) { return std::to_string(v); };
    // The order of the loops is part of the result: fields by kind, then notes, sections and
    // headers, as the peer prints them, because the test compares the lists line by line.
    for (int k = 0; k < 7; ++k) {
        DFld* f = o.fields[k];
        for (uint32_t i = 0; i < f->count; ++i) {
            uint32_t cp = 0;
            Fld fld{};
            // One unreadable entry replaces the whole list with a single error line, so the
            // comparison fails visibly instead of on a shortened list.
            if (f->GetEntry(i, &cp, &fld)) return {"<error>"};
            out.push_back("field " + n(uint32_t(kAnchorFieldKinds[k])) + " " + n(i) + " " + n(cp) + " " +
                          n(fld.mark & 0x1F) + " " + n(fld.value));
        }
    }
    struct Refs {
        DPointPlex* refs;
        DRangePlex* text;
        uint32_t kind;
    } refs[] = {{o.footnotes, o.footnoteText, 2}, {o.endnotes, o.endnoteText, 46}, {o.comments, o.commentText, 4}};
    for (const Refs& r : refs)
        for (uint32_t i = 0; i < r.refs->count; ++i) {
            uint32_t cp = 0, s = 0, e = 0;
            // A reference and its text share an index, so entry i of one plex is matched with
            // range i of the other.
            if (r.refs->GetEntry(i, &cp, nullptr) || r.text->DRangePlex::GetRange(i, &s, &e, nullptr)) return {"<error>"};
            out.push_back("note " + n(r.kind) + " " + n(i) + " " + n(cp) + " " + n(s) + " " + n(e));
        }
    for (uint32_t i = 0; i < o.sections->count; ++i) {
        uint32_t s = 0, e = 0;
        if (o.sections->GetRange(i, &s, &e, nullptr)) return {"<error>"};
        out.push_back("section " + n(i) + " " + n(s) + " " + n(e));
    }
    for (uint32_t i = 0; i < o.headers->count; ++i) {
        uint32_t s = 0, e = 0;
        // The qualified call gets round DHdd's override. The peer lists the stored ends, and the
        // override would report 14 for a story stored as 10 to 15.
        if (o.headers->DRangePlex::GetRange(i, &s, &e, nullptr)) return {"<error>"};
        out.push_back("header " + n(i) + " " + n(s) + " " + n(e));
    }
    return out;
}

std::vector<std::string> AnchorBookmarkLines(DBkmkMgr* mgr) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < mgr->GetCount(); ++i) {
        VString name;
        uint32_t s = 0, e = 0;
        if (mgr->GetName(i, &name) || mgr->GetRange(i, &s, &e)) return {"<error>"};
        out.push_back("bookmark " + std::to_string(i) + " " + std::to_string(s) + " " + std::to_string(e) + " " +
                      AnchorHex(name));
    }
    return out;
}

TEST(AnchorCorpusTest, AnchorsMatchOlefile) {
    const std::vector<std::string> files = AnchorCorpusDocs("ole2/doc");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    if (!PeerAvailable()) GTEST_SKIP() << "no olefile";
    auto peer = AnchorPeerLines(files);
    int compared = 0, withBookmarks = 0;
    for (const std::string& path : files) {
        // A file the peer printed nothing for gets an empty list here, and the loaded plexes must
        // then be empty too.
        const std::vector<std::string>& expected = peer[path];
        if (expected.size() == 1 && expected[0] == "skip") continue;
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ASSERT_TRUE(expected.empty() || expected[0].rfind("error", 0) != 0) << expected[0];
        TestDevice device;
        DocTestWorld world(device.Root());
        ASSERT_EQ(world.OpenDocFile(path), 0u);
        AnchorObjects objects;
        ASSERT_EQ(AnchorLoad(world, &objects, nullptr), 0u);
        const std::vector<std::string> want = AnchorOfKind(expected, "bookmark");
        EXPECT_EQ(AnchorBookmarkLines(objects.bookmarks), want);
        std::vector<std::string> rest;
        // Bookmarks come from the manager and not from a plex, so they are compared on their own
        // and taken out of the list for the others.
        for (const std::string& l : expected)
            if (l.rfind("bookmark ", 0) != 0) rest.push_back(l);
        EXPECT_EQ(AnchorPlexLines(objects), rest);
        withBookmarks += !want.empty();
        ++compared;
    }
    // These minimums make the test fail if nearly all files were skipped, which would otherwise
    // look like success.
    EXPECT_GE(compared, 50);
    EXPECT_GE(withBookmarks, 8);
}

// The points of a point plex, as the edits should leave them.
struct AnchorPoints {
    DPointPlex* plex;
    std::vector<uint32_t> cps;
};

// Takes the starting positions that AnchorRandomStep then carries forward by itself. The section
// plex is missing because it holds ranges, not points; the shapes' main anchors are added.
std::vector<AnchorPoints> AnchorPointPlexes(const AnchorObjects& o) {
    std::vector<AnchorPoints> out;
    for (DPointPlex* p : std::initializer_list<DPointPlex*>{o.fields[0], o.footnotes, o.endnotes, o.comments,
                                                            o.shapes->mainAnchors}) {
        AnchorPoints points{p, {}};
        for (uint32_t i = 0; i < p->count; ++i) {
            uint32_t cp = 0;
            if (p->GetEntry(i, &cp, nullptr) == kQelOk) points.cps.push_back(cp);
        }
        out.push_back(points);
    }
    return out;
}

// One random insertion or deletion in the main text, with every main-text plex told; the expected points
// follow in refs.
::testing::AssertionResult AnchorRandomStep(DocTestWorld& world, const AnchorObjects& o, DDeleteQueue& queue,
                                            std::mt19937& rng, std::vector<AnchorPoints>* refs) {
    // The story's last paragraph mark is never deleted, and text goes in before it.
    const uint32_t length = world.fib.GetCcpText();
    // Keeps the final paragraph mark out of reach: with a length of 100, last is 99, and no
    // deletion goes beyond it.
    const uint32_t last = length ? length - 1 : 0;
    // With fewer than 10 characters before the mark the step always inserts, so a text cannot be
    // worn down to nothing.
    const bool insert = last < 10 || rng() % 2 == 0;
    // The inner choice avoids a remainder by zero when the text is empty.
    const uint32_t a = uint32_t(rng() % (last ? last : 1));
    const uint32_t n = 1 + uint32_t(rng() % 20);
    // Clips the deletion: a = 95 and n = 10 with last = 99 removes only 95 to 98. As a is below
    // last and n is at least 1, a deletion always takes at least one character.
    const uint32_t b = std::min(last, a + n);
    QelError e = world.Step(2, [&]() -> QelError {
        // The change journal learns of the edit before the plexes do, since replay code such as
        // DHdd's takes the size of the change from it.
        if (insert) world.journal.NoteInsertion(a, n);
        else world.journal.NoteDeletion(a, b);
        QelError r = insert ? o.bookmarks->OnTextInserted(a, n) : o.bookmarks->OnTextDeleted(a, b);
        if (r == kQelOk) r = insert ? o.shapes->OnTextInserted(a, n) : o.shapes->OnTextDeleted(a, b);
        for (DPlex* p : o.MainPlexes())
            if (r == kQelOk) r = insert ? p->OnTextInserted(a, n) : p->OnTextDeleted(a, b);
        // Runs even after a failure above; the next step draws its positions from this length.
        world.fib.AddCcpText(insert ? int32_t(n) : -int32_t(b - a));
        return r;
    });
    // The messages posted by removed references are dropped after each step, whether it succeeded
    // or not, so they do not pile up.
    queue.ReleaseAll();
    if (e != kQelOk) return ::testing::AssertionFailure() << "edit answered " << e;
    for (AnchorPoints& r : *refs) {
        std::vector<uint32_t> kept;
        // Inserting 3 at 10 moves a point at 10 to 13 and leaves one at 9. Deleting 10 to 15 drops
        // points 10 to 14 and moves one at 15 to 10. A point at the insertion place therefore
        // moves with the text behind it.
        for (uint32_t cp : r.cps) {
            if (insert) kept.push_back(cp >= a ? cp + n : cp);
            else if (cp < a || cp >= b) kept.push_back(cp >= b ? cp - (b - a) : cp);
        }
        r.cps = kept;
        std::vector<uint32_t> now;
        for (uint32_t i = 0; i < r.plex->count; ++i) {
            uint32_t cp = 0;
            if (r.plex->GetEntry(i, &cp, nullptr)) return ::testing::AssertionFailure() << "read of kind " << r.plex->kind;
            now.push_back(cp);
        }
        if (now != r.cps) return ::testing::AssertionFailure() << "points of kind " << r.plex->kind;
    }
    DBkmkMgr* m = o.bookmarks;
    // Names and starts live in separate tables, so a removal that reached only one of them shows
    // up here.
    if (m->names->GetCount() != m->GetCount()) return ::testing::AssertionFailure() << "names and starts";
    for (uint32_t i = 0; i < m->GetCount(); ++i) {
        uint32_t s = 0, x = 0;
        // A deletion may shrink a bookmark to nothing but must not leave its start behind its end.
        if (m->GetRange(i, &s, &x) || s > x) return ::testing::AssertionFailure() << "bookmark " << i;
    }
    return ::testing::AssertionSuccess();
}

// One section alone does not count as an anchor; there must be a second boundary for edits to
// move.
bool AnchorHasAnything(const AnchorObjects& o) {
    return o.bookmarks->GetCount() || o.fields[0]->count || o.footnotes->count || o.endnotes->count ||
           o.comments->count || o.sections->count > 1 || o.shapes->mainAnchors->count;
}

// Random insertions and deletions in the main text of the corpus files with anchors in it.
TEST(AnchorRandomEditTest, PlexesStayConsistentAndUndoRestoresTheTable) {
    const std::vector<std::string> files = AnchorCorpusDocs("ole2/doc");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    int edited = 0, byteCompared = 0;
    for (const std::string& path : files) {
        // Declared ahead of the world, so that the world, whose listener map points to the queue,
        // is destroyed first.
        DDeleteQueue queue;
        TestDevice device;
        DocTestWorld world(device.Root());
        if (world.OpenDocFile(path) != kQelOk) continue;
        AnchorObjects objects;
        ASSERT_EQ(AnchorLoad(world, &objects, &queue), 0u) << path;
        if (!AnchorHasAnything(objects)) continue;
        SCOPED_TRACE(std::filesystem::path(path).filename().string());
        ++edited;
        (void)world.messenger.Flush();
        // Read after the flush, so that the stream holds what the plexes write of their own accord
        // and the comparison after undo starts from the same point.
        const std::string original = ReadWhole(world.table);
        // Seeding with the path gives each file its own sequence, and the same one again when the
        // test is repeated with the same path and library.
        std::mt19937 rng(uint32_t(std::hash<std::string>()(path)));
        std::vector<AnchorPoints> refs = AnchorPointPlexes(objects);
        // Whether a plex that had entries lost them all.
        bool emptied = false;
        const bool hadBookmarks = objects.bookmarks->GetCount() != 0;
        std::vector<bool> had;
        for (const AnchorPoints& r : refs) had.push_back(!r.cps.empty());
        const int steps = 30;
        for (int step = 0; step < steps; ++step) {
            ASSERT_TRUE(AnchorRandomStep(world, objects, queue, rng, &refs)) << "step " << step;
            // The flag stays set once a plex has been empty, even if later steps or undo fill it
            // again.
            emptied = emptied || (hadBookmarks && objects.bookmarks->GetCount() == 0);
            // The expected lists can stand in for the plexes here, because the step above has just
            // found them equal.
            for (size_t k = 0; k < refs.size(); ++k) emptied = emptied || (had[k] && refs[k].cps.empty());
        }
        (void)world.messenger.Flush();
        const std::string final = ReadWhole(world.table);
        for (int i = 0; i < steps; ++i) ASSERT_EQ(world.UndoStep(), 0u) << "undo " << i;
        queue.ReleaseAll();
        (void)world.messenger.Flush();
        // A plex emptied on the way is made again in a new block: then only its contents compare.
        if (!emptied) {
            EXPECT_TRUE(ReadWhole(world.table) == original) << "undo restores the table stream";
            ++byteCompared;
        }
        // Redo starts from the fully undone state, so it has to repeat all 30 steps to reach the
        // final bytes.
        for (int i = 0; i < steps; ++i) ASSERT_EQ(world.RedoStep(), 0u) << "redo " << i;
        queue.ReleaseAll();
        (void)world.messenger.Flush();
        if (!emptied) {
            EXPECT_TRUE(ReadWhole(world.table) == final) << "redo gives the final state";
        }
    }
    // Guards against a run in which too few files had anchors, or too many lost a plex, for the
    // byte comparison to mean much.
    EXPECT_GE(edited, 15);
    EXPECT_GE(byteCompared, 10);
}

// A child edits a corpus file, saves its state after each step and dies in the middle of the next one;
// the reopened world finds the saved state, undoes to the original and redoes.
TEST(AnchorRandomEditTest, ReopenAfterKillMidChange) {
    const std::string path = CorpusPath("ole2/doc/Bug47286.doc");
    if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    TestDevice device;
    const std::string originalFile = device.HostPath("/original.bin"), afterFile = device.HostPath("/after.bin");
    const int steps = 10;
    // The child shares only the device directory and two host files with the parent. Each exit
    // code from 2 to 9 names the stage that failed.
    const int end = RunInChild([&] {
        DDeleteQueue queue;
        DocTestWorld world(device.Root());
        AnchorObjects objects;
        if (world.OpenDocFile(path) || AnchorLoad(world, &objects, &queue) || world.Checkpoint())
            EndChild(2);
        if (!WriteHostFile(originalFile, ReadWhole(world.table)))
            EndChild(3);
        std::mt19937 rng(41);
        std::vector<AnchorPoints> refs = AnchorPointPlexes(objects);
        // A checkpoint follows every step, so the state on disk is that of the last finished step
        // when the child dies.
        for (int i = 0; i < steps; ++i)
            if (!AnchorRandomStep(world, objects, queue, rng, &refs) || world.Checkpoint())
                EndChild(4);
        if (!WriteHostFile(afterFile, ReadWhole(world.table)))
            EndChild(5);
        // Builds an eleventh change by hand and stops before EndChange. The journal record is
        // written and flushed and the plexes have flushed their journals, so the disk holds traces
        // of a change that never finished.
        if (world.messenger.StartChange())
            EndChild(6);
        world.journal.ResetIfIdle();
        world.journal.BeginChange();
        world.journal.NoteDeletion(0, 50);
        if (world.journal.WriteRecord() || world.journal.Flush())
            EndChild(7);
        (void)objects.bookmarks->OnTextDeleted(0, 50);
        for (DPlex* p : objects.MainPlexes())
            (void)p->OnTextDeleted(0, 50);
        if (world.messenger.FlushJournal())
            EndChild(8);
        // SIGKILL cannot be caught, so no destructor or exit handler gets to tidy up or write
        // anything more.
        raise(SIGKILL);
        EndChild(9);
    });
    // A child killed by a signal is reported as 128 plus the signal's number; a smaller code is
    // one of the EndChild values.
    ASSERT_EQ(end, 128 + SIGKILL) << "child ended with " << end;
    std::string original, after;
    ASSERT_TRUE(ReadHostFile(originalFile, original));
    ASSERT_TRUE(ReadHostFile(afterFile, after));

    DDeleteQueue queue;
    DocTestWorld world(device.Root());
    // Reopens with the number of finished steps, 10, which leaves the half-made eleventh outside
    // the history.
    ASSERT_EQ(world.Reopen(steps), 0u);
    AnchorObjects objects;
    ASSERT_EQ(AnchorLoad(world, &objects, &queue), 0u);
    (void)world.messenger.Flush();
    // Nothing of the interrupted deletion may show: the stream must equal the one saved after step
    // 10, before undo is tried.
    ASSERT_TRUE(ReadWhole(world.table) == after);
    for (int i = 0; i < steps; ++i) ASSERT_EQ(world.UndoStep(), 0u) << i;
    queue.ReleaseAll();
    (void)world.messenger.Flush();
    EXPECT_TRUE(ReadWhole(world.table) == original);
    for (int i = 0; i < steps; ++i) ASSERT_EQ(world.RedoStep(), 0u) << i;
    queue.ReleaseAll();
    (void)world.messenger.Flush();
    EXPECT_TRUE(ReadWhole(world.table) == after);
}

// Every hostile .doc and damaged copies of the corpus files' anchor plexes: an error code or a load,
// then edits, never a crash or a hang.
TEST(AnchorDamageTest, HostileAndDamagedPlexesAnswerACode) {
    std::vector<std::string> files = AnchorCorpusDocs("hostile");
    const std::vector<std::string> good = AnchorCorpusDocs("ole2/doc");
    if (files.empty() && good.empty()) GTEST_SKIP() << "no corpus";
    // Results are ignored on purpose. An error is an acceptable answer to damaged data, and the
    // test passes if the calls return.
    auto exercise = [](DocTestWorld& world) {
        DDeleteQueue queue;
        AnchorObjects objects;
        if (AnchorLoad(world, &objects, &queue) != kQelOk) return;
        std::mt19937 rng(3);
        std::vector<AnchorPoints> refs = AnchorPointPlexes(objects);
        for (int i = 0; i < 4; ++i) (void)AnchorRandomStep(world, objects, queue, rng, &refs);
        for (int i = 0; i < 4; ++i) (void)world.UndoStep();
        queue.ReleaseAll();
        world.Close();
    };
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        TestDevice device;
        DocTestWorld world(device.Root());
        if (world.OpenDocFile(path) != kQelOk) continue;
        exercise(world);
    }
    // Damaged copies: bytes of the anchor plexes, the drawing data and their FIB locations overwritten at
    // random.
    std::mt19937 rng(2024);
    // Kind 50 stands three times among the 25 entries, so it is hit three times as often as each
    // of the others.
    const uint32_t kinds[] = {2, 3, 4, 5, 6, 11, 16, 17, 21, 22, 23, 37, 40, 41, 42, 43, 46, 47, 50, 50, 50, 56, 58, 75, 76};
    for (const std::string& path : good) {
        TestDevice device;
        std::string document, table;
        {
            // The inner block ends this world before the damaged copies are opened on the same
            // device; only the two strings are kept.
            DocTestWorld world(device.Root());
            if (world.OpenDocFile(path) != kQelOk) continue;
            document = ReadWhole(world.document);
            table = ReadWhole(world.table);
        }
        for (int round = 0; round < 3; ++round) {
            // Each round damages fresh copies, so hits do not add up from one round to the next.
            std::string d = document, t = table;
            for (int hit = 0; hit < 6; ++hit) {
                const uint32_t kind = kinds[rng() % (sizeof kinds / sizeof kinds[0])];
                // Each kind has eight bytes in the FIB, an offset and then a length. For kind 16
                // the offset is at 154 + 128 = 282 and the length at 286.
                const uint32_t at = 154 + 8 * kind;
                if (at + 8 > d.size()) continue;
                const uint32_t fc = ReadU32LE(reinterpret_cast<const uint8_t*>(d.data() + at));
                const uint32_t lcb = ReadU32LE(reinterpret_cast<const uint8_t*>(d.data() + at + 4));
                // About one hit in four changes a byte of the length. The others change a byte
                // inside the plex, and only if the range lies within the table stream; the sum is
                // taken in 64 bits so that damaged values cannot wrap past the test.
                if (rng() % 4 == 0) {
                    d[at + 4 + rng() % 4] = char(rng()); // a damaged length
                } else if (lcb && uint64_t(fc) + lcb <= t.size()) {
                    t[fc + rng() % lcb] = char(rng());
                }
            }
            SCOPED_TRACE(path + " round " + std::to_string(round));
            DocTestWorld world(device.Root());
            if (!world.Open(d, t, true, 0)) continue;
            exercise(world);
        }
    }
}

} // namespace

}  // namespace scribon
