// The piece table: stored FC forms, lookups over 8- and 16-bit pieces, damaged CLXs, the journal of
// single changes, growth by typing, randomized edits against a reference string undone and redone byte
// for byte, a crash in the middle of a change, damaged journals and fuzzed CLX and journal bytes.
#include "word/doc/DPieceTable.h"

#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/DTextObject.h"
#include "word/doc/testing/DocStoryText.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/doc/tests/DocTextFixtures.h"
#include "word/model/streams/DataStream.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <random>

namespace scribon {

namespace {

// Bytes are taken as unsigned char, because a signed 0xC3 would shift to a negative index into
// digits. As written, 0xC3 gives digits[12] and digits[3], "C3", and a space goes before each byte
// but the first.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A world holding the piece table and the story text of a fixture, on a device folder of its own or on
// one that a parent test shares with a child process.
class PieceWorld {
public:
    // Relies on the declaration order of the members: own is built first, then root is read from
    // it, then world is built on root.
    PieceWorld() : own(new TestDevice()), root(own->Root()), world(root) {}
    // own stays null here, so the folder belongs to the caller, whose TestDevice has to outlive
    // this world. That lets a second PieceWorld open the work files that a first one left behind.
    explicit PieceWorld(const std::string& deviceRoot) : root(deviceRoot), world(root) {}

    QelError Open(const DocTextFixture& f) {
        if (!world.Open(f.document, f.table, true, 0))
            return wordErrNotWordDocument;
        return InitObjects();
    }
    // saved is the number of changes the reopened files are expected to hold. The objects are set
    // up again only if the world itself reopened, so after an error pieces and text must not be
    // used.
    QelError Reopen(uint32_t saved) {
        QelError e = world.Reopen(saved);
        return e ? e : InitObjects();
    }
    QelError InitObjects() { return DocOpenStoryText(&world, &pieces, &text); }
    // A failure comes back as the text "<error>" rather than as a code, so a comparison against
    // expected text fails visibly. The range is read first because its two CPs are the input of
    // DocReadText.
    std::u16string Text() {
        uint32_t first = 0, last = 0;
        std::u16string out;
        if (pieces->GetTextRange(&first, &last) || DocReadText(pieces, text, first, last, &out))
            return u"<error>";
        return out;
    }
    // Both journals are flushed before the file is read from the host side, since records still
    // held in memory would otherwise be absent from the bytes.
    std::string Journal() {
        std::string bytes;
        if (world.journal.Flush() || pieces->FlushJournal())
            return "<error>";
        ReadHostFile(root + "/Temp/7PTChange.qel", bytes);
        return bytes;
    }
    // Not a pure read: the checkpoint runs first so that the stream holds the current piece table.
    // Tests that compare tables byte for byte therefore checkpoint at each comparison.
    std::string Table() {
        if (world.Checkpoint())
            return "<error>";
        return ReadWhole(world.table);
    }
    // One change of the model around edits.
    template <typename Edits> QelError Change(Edits edits) { return world.Step(2, edits); }

    // The model's side of typing and deleting: the text object appends, the piece table maps, the
    // journal record counts, the main story's length follows.
    QelError Type(uint32_t cp, const std::u16string& chars) {
        // The characters pass through a VString as UTF-16LE, so one char16_t is two bytes and one
        // CP.
        VString s;
        QelError e = s.SetWide(chars.data(), uint32_t(chars.size()), kVStringUtf16LE);
        bool complete = false;
        uint32_t at = cp;
        // AppendText may take only part of the string in one round, so the loop runs until it
        // reports completion. Each round maps just the bytes it appended: 8 bytes at FC 5000
        // become 4 characters at CP at, and the next round goes on 4 CPs later.
        while (e == kQelOk && !complete) {
            uint32_t fc = 0, bytes = 0;
            bool mark = false;
            e = text->AppendText(&s, &fc, &bytes, &complete, &mark);
            if (e == kQelOk && bytes)
                e = pieces->InsertText(at, fc, bytes / 2, true, true);
            // The journal record and the main story's length move only after the piece table
            // accepted the text. If a later round fails, the rounds before it stay applied, and
            // the caller gets the error.
            if (e == kQelOk) {
                world.journal.NoteInsertion(at, bytes / 2);
                world.fib.AddCcpText(int32_t(bytes / 2));
                at += bytes / 2;
            }
        }
        return e;
    }
    QelError Delete(uint32_t start, uint32_t end) {
        QelError e = kQelOk;
        // Matters when a change deletes after it has typed, as with a backspace. The FC of start
        // has to be looked up before DeleteText, because afterwards start maps to whatever
        // followed the deleted range, or to nothing.
        if (world.journal.insertedCount > 0) {
            uint32_t fc = 0;
            e = pieces->CpToFc(start, &fc);
            if (e == kQelOk)
                e = text->UnappendLastCharacter(fc);
        }
        if (e == kQelOk)
            e = pieces->DeleteText(start, end, true);
        // Deleting 3 to 20 lowers the main story's length by 17. As in Type, the counts follow
        // only a successful edit, so they stay in step with the pieces.
        if (e == kQelOk) {
            world.journal.NoteDeletion(start, end);
            world.fib.AddCcpText(-int32_t(end - start));
        }
        return e;
    }

    // Keep own, root and world in this order: each is built from the one before. Destruction runs
    // backwards, so the world goes before the device folder it works in.
    std::unique_ptr<TestDevice> own;
    std::string root;
    DocTestWorld world;
    DPieceTable* pieces = nullptr;
    DTextObject* text = nullptr;
};

// For 8-bit text the stored form is twice the byte offset with bit 0x40000000 set: 0x1000 becomes
// 0x2000, then 0x40002000. For 16-bit text it is the offset itself. The last case is the largest
// 8-bit offset that fits under the flag, 0x1FFFFFFF doubled being 0x3FFFFFFE.
TEST(DPieceTableTest, StoredFcForms) {
    struct Case {
        uint32_t byteOffset;
        bool wide;
        uint32_t stored;
    } cases[] = {{0x1000, false, 0x40002000},
                 {0x1000, true, 0x1000},
                 {0, false, 0x40000000},
                 {0x1FFFFFFF, false, 0x7FFFFFFE}};
    for (const Case& c : cases) {
        EXPECT_EQ(DPieceTable::StoredFc(c.byteOffset, c.wide), c.stored) << c.byteOffset;
        EXPECT_EQ(DPieceTable::FcByteOffset(c.stored), c.byteOffset) << c.byteOffset;
        EXPECT_EQ(DPieceTable::IsWidePiece(PieceDescriptor{0, c.stored, 0}), c.wide) << c.byteOffset;
    }
    // Three characters into a piece that starts at CP 10 is 3 bytes on in 8-bit text (0x1003) and
    // 6 bytes on in 16-bit text (0x2006). The way back rounds down: 0x2007 is the second byte of
    // the character at CP 13.
    const PieceDescriptor narrow{0, 0x40002000, 0}, wide{0, 0x2000, 0};
    EXPECT_EQ(DPieceTable::FcOfCpInPiece(10, narrow, 13), 0x1003u);
    EXPECT_EQ(DPieceTable::FcOfCpInPiece(10, wide, 13), 0x2006u);
    EXPECT_EQ(DPieceTable::CpOfFcInPiece(10, wide, 0x2007), 13u);
}

TEST(DPieceTableTest, LookupsAcrossEightAndSixteenBitPieces) {
    PieceWorld w;
    ASSERT_EQ(w.Open(ThreePieceFixture()), 0u);
    EXPECT_EQ(w.Text(), u"Hello wide \u0416orld\rtail\r");
    uint32_t a = 0, b = 0, c = 0, d = 0;
    PieceDescriptor pcd{};
    // Ends are exclusive in both units. Piece 1 holds 11 characters, CP 6 to 17, in 22 bytes, FC
    // 2000 to 2022, while the 8-bit piece 2 needs one byte for each of its 5 characters.
    ASSERT_EQ(w.pieces->GetPiece(1, &a, &b, &c, &d, &pcd), 0u);
    EXPECT_EQ(std::vector<uint32_t>({a, b, c, d, pcd.fc}), std::vector<uint32_t>({6, 17, 2000, 2022, 2000}));
    ASSERT_EQ(w.pieces->GetPiece(2, &a, &b, &c, &d, nullptr), 0u);
    EXPECT_EQ(std::vector<uint32_t>({a, b, c, d}), std::vector<uint32_t>({17, 22, 4200, 4205}));
    EXPECT_EQ(w.pieces->GetPiece(3, &a, nullptr, nullptr, nullptr, nullptr), wpdmErrPieceNotFound);
    ASSERT_EQ(w.pieces->GetTextRange(&a, &b), 0u);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 22u);

    // The CPs sit on both sides of each boundary. A boundary belongs to the piece that starts
    // there, so 6 is in piece 1 and 17 in piece 2, and 22, the end of the text, is in no piece.
    struct CpCase {
        uint32_t cp;
        QelError result;
        uint32_t piece, fc;
    } cps[] = {{0, 0, 0, 1100},  {5, 0, 0, 1105},  {6, 0, 1, 2000},  {7, 0, 1, 2002},
               {16, 0, 1, 2020}, {17, 0, 2, 4200}, {21, 0, 2, 4204}, {22, wpdmErrPieceNotFound, 0, 0}};
    for (const CpCase& k : cps) {
        uint32_t piece = 99, fc = 99;
        EXPECT_EQ(w.pieces->FindPieceAtCp(k.cp, &piece), k.result) << k.cp;
        EXPECT_EQ(w.pieces->CpToFc(k.cp, &fc), k.result) << k.cp;
        if (k.result == 0) {
            EXPECT_EQ(piece, k.piece) << k.cp;
            EXPECT_EQ(fc, k.fc) << k.cp;
        }
    }
    // atEnd decides whether an FC just past a piece's last byte counts. FC 1106 is the end of
    // piece 0: without atEnd it is not found, with it the answer is CP 6. FC 2003 falls in the
    // middle of a 16-bit character and maps down to CP 7.
    struct FcCase {
        uint32_t fc;
        bool atEnd;
        QelError result;
        uint32_t cp;
    } fcs[] = {{1100, false, 0, 0},  {2003, false, 0, 7},
               {4204, false, 0, 21}, {1106, false, wpdmErrPieceNotFound, 0},
               {1106, true, 0, 6},   {2022, true, 0, 17},
               {4205, true, 0, 22},  {5000, false, wpdmErrPieceNotFound, 0}};
    // The same cases run without and with the FC index, because the index may change only how a
    // piece is found, not the answer.
    for (bool indexed : {false, true}) {
        ASSERT_EQ(w.pieces->BuildFcIndex(indexed), 0u);
        for (const FcCase& k : fcs) {
            uint32_t cp = 99;
            EXPECT_EQ(w.pieces->FcToCp(k.fc, k.atEnd, &cp), k.result) << k.fc << " indexed " << indexed;
            if (k.result == 0) {
                EXPECT_EQ(cp, k.cp) << k.fc;
            }
        }
    }
    // Folding the piece properties and moving a piece's text keep its text form.
    ASSERT_EQ(w.pieces->SetPieceFc(0, 1200), 0u);
    // SetPieceFc takes a byte offset, not a stored form. The piece stays 8-bit, so 1200 is stored
    // as 0x40000960, that is 2400 with the flag.
    ASSERT_EQ(w.pieces->GetPiece(0, nullptr, nullptr, &c, nullptr, &pcd), 0u);
    EXPECT_EQ(c, 1200u);
    EXPECT_EQ(pcd.fc, DPieceTable::StoredFc(1200, false));
    ASSERT_EQ(w.pieces->ClearPieceProperties(0), 0u);
}

TEST(DPieceTableTest, PropertyModifiersAreCleared) {
    PieceWorld w;
    ASSERT_EQ(w.Open(MakeDocTextFixture({{u"abc", false, 1100}, {u"de", true, 2000}}, 0x1234)), 0u);
    PieceDescriptor pcd{};
    ASSERT_EQ(w.pieces->GetPiece(1, nullptr, nullptr, nullptr, nullptr, &pcd), 0u);
    EXPECT_EQ(pcd.prm, 0x1234);
    // Only prm is reset. The descriptor's first word, 0x0040, has to survive, and an index past
    // the last piece is an error rather than a silent success.
    ASSERT_EQ(w.pieces->ClearPieceProperties(1), 0u);
    ASSERT_EQ(w.pieces->GetPiece(1, nullptr, nullptr, nullptr, nullptr, &pcd), 0u);
    EXPECT_EQ(pcd.prm, 0);
    EXPECT_EQ(pcd.firstWord, 0x0040);
    EXPECT_EQ(w.pieces->ClearPieceProperties(2), wpdmErrPieceNotFound);
}

// The CLX is outside input: anything but a whole table of pieces inside the CLX, with ascending CPs and
// text inside the document stream, is refused before anything is read past it.
TEST(DPieceTableTest, DamagedClxIsRefused) {
    const std::vector<uint32_t> cps{0, 6, 17};
    const std::vector<PieceDescriptor> pcds{{0x40, DPieceTable::StoredFc(1100, false), 0}, {0x40, 2000, 0}};
    // In the fixture's CLX the property entry takes the first 6 bytes and the kind byte of the
    // piece table is at 6, which puts the 4-byte lcb at 7. The string is taken by value, so good
    // itself is not altered.
    auto lcbAt = [](std::string clx, uint32_t lcb) {
        WriteU32LE(reinterpret_cast<uint8_t*>(clx.data()) + 7, lcb);
        return clx;
    };
    const std::string good = FixtureClx(cps, pcds);
    // lcb covers one more CP than pieces, 4 bytes each, plus 8 bytes for each piece, so n pieces
    // take 12n + 4. The value 2 would wrap on subtracting 4, and 0xFFFFFFF4 less 4 is 12 times
    // 357913940, so a test for whole pieces alone would let it through. In the 16-bit case, 11
    // characters from 4990 end at 5012.
    struct Case {
        const char* what;
        std::string clx;
        int32_t lcbClxDelta; // added to the CLX's own length in the FIB
        QelError result;
    } cases[] = {
        {"good", good, 0, 0},
        {"unknown entry kind", "\x03" + good.substr(1), 0, wpdmErrBadClx},
        {"property entry past the CLX", std::string("\x01\xF0\x00", 3) + good.substr(3), 0, wpdmErrBadClx},
        {"only property entries", good.substr(0, 6), 0, wpdmErrBadClx},
        {"lcb not a whole number of pieces", lcbAt(good, 40), 0, wpdmErrBadClx},
        {"lcb without a piece", lcbAt(good, 4), 0, wpdmErrBadClx},
        {"lcb that wraps below 4", lcbAt(good, 2), 0, wpdmErrBadClx},
        {"lcb past the CLX", good, -12, wpdmErrBadClx},
        {"huge lcb", lcbAt(good, 0xFFFFFFF4), 0, wpdmErrBadClx},
        {"descending CPs", FixtureClx({0, 17, 6}, pcds), 0, wpdmErrBadClx},
        {"16-bit text past the stream", FixtureClx(cps, {pcds[0], {0x40, 4990, 0}}), 0, wpdmErrBadClx},
        {"8-bit text past the stream", FixtureClx(cps, {{0x40, 0x7FFFFFFE, 0}, pcds[1]}), 0, wpdmErrBadClx},
        {"CLX past the table stream", good, 1000, wpdmErrBadClx},
        {"no CLX", good, -int32_t(good.size()), wpdmErrNoPieceTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DocTextFixture f = MakeDocTextFixture({{u"Hello ", false, 1100}, {u"wide \u0416orld\r", true, 2000}});
        // The filler before and after the CLX shows that bounds are taken from the CLX's own
        // length and not from the end of the stream. A length 12 bytes short still leaves readable
        // bytes behind it, yet has to be refused.
        f.table = std::string(100, 'p') + c.clx + std::string(60, 'q');
        // The CLX's length is the second half of a pair of 4-byte values in the FIB, at byte 154 +
        // 264 + 4 = 422. It follows the size of each case's CLX, with the delta making it lie.
        WriteU32LE(reinterpret_cast<uint8_t*>(f.document.data()) + 154 + 8 * 33 + 4,
                   uint32_t(int32_t(c.clx.size()) + c.lcbClxDelta));
        PieceWorld w;
        ASSERT_TRUE(w.world.Open(f.document, f.table, true, 0));
        // Init is called directly instead of through InitObjects, so the result checked is the
        // piece table's own. It needs the document stream's size to judge where the pieces' text
        // ends.
        auto* pieces = new DPieceTable();
        w.world.AddObject(pieces);
        EXPECT_EQ(pieces->Init(&w.world.context, uint32_t(f.document.size())), c.result);
    }
}

// One change each; the journal bytes, the pieces left, and undo and redo around it.
TEST(DPieceTableTest, JournalOfOneChange) {
    // A record opens and closes with a type byte: 0x80 marks the first record of a change, 0x40
    // the last, and the low bits are the type. Type 0 inserts inside a piece, 1 inserts at a
    // boundary, 2 splits and 3 removes. A 4-byte CP follows and, except for type 2, the
    // descriptor's first word and the stored FC. Type 4 is a single byte for a change that has no
    // piece operation to record.
    struct Case {
        const char* what;
        std::function<QelError(PieceWorld&)> edit;
        std::string journal;
        uint32_t pieces;
        std::u16string text;
    } cases[] = {
        {"delete a whole piece: one removal, no split", [](PieceWorld& w) { return w.Delete(6, 17); },
         "C3 06 00 00 00 40 00 D0 07 00 00 C3", 2, u"Hello tail\r"},
        {"delete inside a piece: one split", [](PieceWorld& w) { return w.Delete(8, 10); },
         "C2 0A 00 00 00 C2", 4, u"Hello wi \u0416orld\rtail\r"},
        {"delete across pieces", [](PieceWorld& w) { return w.Delete(3, 20); },
         "82 14 00 00 00 82 03 11 00 00 00 40 00 D0 20 00 40 03 43 06 00 00 00 40 00 D0 07 00 00 43", 2,
         u"Hell\r"},
        {"type inside a piece", [](PieceWorld& w) { return w.Type(2, u"XY"); },
         "C0 02 00 00 00 60 00 88 13 00 00 C0", 5, u"HeXYllo wide \u0416orld\rtail\r"},
        {"type at a piece boundary", [](PieceWorld& w) { return w.Type(6, u"Z"); },
         "C1 06 00 00 00 60 00 88 13 00 00 C1", 4, u"Hello Zwide \u0416orld\rtail\r"},
        {"type at the end", [](PieceWorld& w) { return w.Type(22, u"!"); },
         "C1 16 00 00 00 60 00 88 13 00 00 C1", 4, u"Hello wide \u0416orld\rtail\r!"},
        {"a change that touches no piece", [](PieceWorld&) { return QelError(0); }, "C4", 3,
         u"Hello wide \u0416orld\rtail\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PieceWorld w;
        ASSERT_EQ(w.Open(ThreePieceFixture()), 0u);
        const std::u16string before = w.Text();
        const std::string tableBefore = w.Table();
        ASSERT_EQ(w.Change([&] { return c.edit(w); }), 0u);
        // Deleting 3 to 20 shows the order. The split at 20 (0x14) comes first with 0x80, then the
        // removals run from the back, CP 17 and then CP 6, the last one with 0x40. Cutting piece 0
        // short at 3 leaves no record, just as in the deletion from 8 to 10, where only the split
        // at 10 is written.
        EXPECT_EQ(Hex(w.Journal()), c.journal);
        EXPECT_EQ(w.pieces->Count(), c.pieces);
        EXPECT_EQ(w.Text(), c.text);
        // Saved before undoing, so that redo is held to the same bytes and not merely to the same
        // text.
        const std::string tableAfter = w.Table();
        ASSERT_EQ(w.world.UndoStep(), 0u);
        EXPECT_EQ(w.Text(), before);
        EXPECT_TRUE(w.Table() == tableBefore) << "undo restores the piece table";
        ASSERT_EQ(w.world.RedoStep(), 0u);
        EXPECT_EQ(w.Text(), c.text);
        EXPECT_TRUE(w.Table() == tableAfter) << "redo gives the same boundaries and FCs";
        // And a second round trip, now that the journal is read, not written.
        ASSERT_EQ(w.world.UndoStep(), 0u);
        ASSERT_EQ(w.world.RedoStep(), 0u);
        EXPECT_TRUE(w.Table() == tableAfter);
    }
}

// Every typed character a change of its own: the piece typing made grows to 2048 characters, the next
// character starts a new piece.
TEST(DPieceTableTest, TypingGrowsAPieceUpTo2048Characters) {
    PieceWorld w;
    ASSERT_EQ(w.Open(ThreePieceFixture()), 0u);
    std::u16string expected = w.Text();
    // The first character makes a piece, the next 2047 extend it, and the last one finds it full.
    // At i == 2047 there are therefore still 4 pieces, the 3 of the fixture and one of 2048
    // characters.
    for (uint32_t i = 0; i < 2049; ++i) {
        const char16_t c = char16_t(u'a' + i % 26);
        ASSERT_EQ(w.Change([&] { return w.Type(22 + i, std::u16string(1, c)); }), 0u) << i;
        expected += c;
        if (i == 2047) {
            EXPECT_EQ(w.pieces->Count(), 4u);
        }
    }
    EXPECT_EQ(w.pieces->Count(), 5u);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(w.pieces->GetPiece(3, &start, &end, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(end - start, 2048u);
    EXPECT_EQ(w.Text(), expected);
    // The growing changes journal nothing but the lone byte, and undo takes them back one by one.
    const std::string journal = w.Journal();
    // The two characters that start a piece write a 12-byte insertion each, and the 2047 between
    // them one byte each, 2071 bytes in total.
    EXPECT_EQ(journal.size(), 12u + 2047u + 12u);
    for (uint32_t i = 0; i < 2049; ++i)
        ASSERT_EQ(w.world.UndoStep(), 0u) << i;
    EXPECT_EQ(w.Text(), u"Hello wide \u0416orld\rtail\r");
    EXPECT_EQ(w.pieces->Count(), 3u);
}

// The model's edits, one change or several at a time, against a reference string. A typing change may
// go on with backspaces past where it started, as the model's continuation rule lets it.
class PieceEditor {
public:
    // Needs a world that is already open, since its text becomes the starting reference. The seed
    // fixes the whole sequence of edits, so a failing run can be repeated.
    PieceEditor(PieceWorld& world, uint32_t seed) : w(world), rng(seed) {
        ref = w.Text();
        changes.push_back(ref);
    }

    // Gives 0 to n - 1, and 0 for n == 0, where the remainder would be undefined.
    uint32_t Pick(uint32_t n) { return n ? uint32_t(rng() % n) : 0; }

    // The reference is saved once for a change, however many edits it holds. changes[i] is thus
    // the text after i changes, which the undo and redo loops rely on.
    template <typename Edits> QelError Change(Edits edits) {
        QelError e = w.Change(edits);
        if (e == kQelOk)
            changes.push_back(ref);
        return e;
    }

    // Edits the reference only after the world accepted the same edit, so a refused edit leaves
    // the two alike.
    QelError TypeKey(uint32_t at, char16_t c) {
        QelError e = w.Type(at, std::u16string(1, c));
        if (e == kQelOk)
            ref.insert(ref.begin() + at, c);
        return e;
    }
    QelError Erase(uint32_t start, uint32_t end) {
        QelError e = w.Delete(start, end);
        if (e == kQelOk)
            ref.erase(start, end - start);
        return e;
    }

    // Of ten kinds, three mix typing and backspaces in one change, two type single characters as
    // separate changes, three delete or replace, one checkpoints and one makes an empty change.
    // One call can therefore add from none to eight changes, so callers count by undoPosition and
    // not by calls.
    QelError RandomSteps() {
        const uint32_t kind = Pick(10);
        const uint32_t length = uint32_t(ref.size());
        if (kind < 3) {
            return Change([&] {
                // The position may equal the length, which types at the very end. About a third of
                // the keys are backspaces, and at position 0 a key is typed instead.
                uint32_t at = Pick(length + 1);
                for (uint32_t k = 1 + Pick(24); k > 0; --k) {
                    QelError e = kQelOk;
                    if (Pick(3) == 0 && at > 0) {
                        e = Erase(at - 1, at);
                        --at;
                    } else {
                        e = TypeKey(at, char16_t(u'a' + Pick(26)));
                        ++at;
                    }
                    if (e)
                        return e;
                }
                return QelError(0);
            });
        }
        if (kind < 5) {
            uint32_t at = Pick(length + 1);
            // Moving at along with each change gives typing that can extend the piece made by the
            // previous change, the case that journals a lone byte.
            for (uint32_t k = 1 + Pick(8); k > 0; --k, ++at) {
                QelError e = Change([&] { return TypeKey(at, char16_t(u'A' + Pick(26))); });
                if (e)
                    return e;
            }
            return kQelOk;
        }
        // With an empty text there is nothing to delete, and these kinds fall through to the empty
        // change at the end.
        if (kind < 8 && length > 0) {
            const uint32_t start = Pick(length);
            // Deletes 1 to 40 characters without passing the end. With length 22 and start 20,
            // Pick(2) gives 0 or 1, so end is 21 or 22.
            const uint32_t end = start + 1 + Pick(std::min<uint32_t>(40, length - start));
            const bool replace = Pick(2) == 0;
            return Change([&] {
                // Erasing and retyping inside one change makes Type and Delete share a journal
                // record, and a single undo has to take both back. The replacement holds a
                // paragraph mark in the middle.
                QelError e = Erase(start, end);
                for (uint32_t i = 0; e == kQelOk && replace && i < 5; ++i)
                    e = TypeKey(start + i, u"RE\rPL"[i]);
                return e;
            });
        }
        if (kind == 8)
            return w.world.Checkpoint(); // the append block's unused tail goes back
        return Change([] { return QelError(0); });
    }

    PieceWorld& w;
    std::mt19937 rng;
    std::u16string ref;
    std::vector<std::u16string> changes; // the reference before the first change and after each
};

class DPieceTableRandomTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DPieceTableRandomTest, EditsUndoAndRedoAgainstAReference) {
    PieceWorld w;
    ASSERT_EQ(w.Open(ThreePieceFixture()), 0u);
    PieceEditor editor(w, GetParam());
    const std::string original = w.Table();
    // Text and FIB length are compared after each step, so a mismatch is reported near the edit
    // that caused it.
    for (int i = 0; i < 120; ++i) {
        ASSERT_EQ(editor.RandomSteps(), 0u) << "step " << i;
        ASSERT_EQ(w.Text(), editor.ref) << "step " << i;
        ASSERT_EQ(w.world.fib.GetCcpText(), editor.ref.size());
    }
    // Ties the world's count to the reference list: one entry for each change plus the starting
    // text. Otherwise the indexes in the loops below would not match.
    const uint32_t steps = w.world.state.undoPosition;
    ASSERT_EQ(editor.changes.size(), steps + 1u);
    const std::string final = w.Table();
    // Undoing change i has to give the text after i - 1 changes, hence the entry one lower.
    for (uint32_t i = steps; i > 0; --i) {
        ASSERT_EQ(w.world.UndoStep(), 0u) << i;
        ASSERT_EQ(w.Text(), editor.changes[i - 1]) << "after undoing change " << i;
    }
    EXPECT_TRUE(w.Table() == original) << "undoing everything restores the table stream";
    for (uint32_t i = 1; i <= steps; ++i) {
        ASSERT_EQ(w.world.RedoStep(), 0u) << i;
        ASSERT_EQ(w.Text(), editor.changes[i]) << "after redoing change " << i;
    }
    EXPECT_TRUE(w.Table() == final) << "redoing everything gives the final table stream";
}

// The upper bound is exclusive, so the seeds are 1 to 20.
INSTANTIATE_TEST_SUITE_P(Seeds, DPieceTableRandomTest, ::testing::Range(1u, 21u));

// A child process edits, saves its state after each change, and dies in the middle of the next one (its
// journal records on disk, the change unfinished). The next run reopens the work files through the test
// world and finds the state of the last saved change, which undoes to the original and redoes again.
TEST(DPieceTableCrashTest, ReopenAfterKillMidChange) {
    TestDevice device;
    const std::string savedFile = device.HostPath("/saved.bin");
    // Assertions that fail in the child would not reach the parent's results, so each failure ends
    // the child with its own code.
    const int end = RunInChild([&] {
        PieceWorld w(device.Root());
        if (w.Open(ThreePieceFixture()))
            EndChild(2);
        PieceEditor editor(w, 77);
        // A step can add several changes, so the count may end above 25. The exact number is saved
        // for the parent, which needs it for Reopen.
        while (w.world.state.undoPosition < 25)
            if (editor.RandomSteps() || w.world.Checkpoint())
                EndChild(3);
        // The count comes first, ended by a line feed. The parent splits at the first line feed,
        // so the table bytes after it may contain any value.
        std::string saved = std::to_string(w.world.state.undoPosition) + "\n" + w.Table();
        if (!WriteHostFile(savedFile, saved))
            EndChild(4);
        // The next change reaches the disk only in its journals, then the process dies.
        if (w.world.BeginStep(2) || w.Type(3, u"lost"))
            EndChild(5);
        // The records are written and flushed, but no checkpoint follows, so the saved count does
        // not include this change and the journal holds more than Reopen is told to expect.
        if (w.world.journal.WriteRecord() || w.world.journal.Flush() || w.pieces->FlushJournal())
            EndChild(6);
        raise(SIGKILL);
        EndChild(7);
    });
    // A child killed by a signal is reported as 128 plus the signal number. Another value means it
    // ended at one of the EndChild calls, 7 being reached only if raise returned.
    ASSERT_EQ(end, 128 + SIGKILL) << "child ended with " << end;
    std::string saved;
    ASSERT_TRUE(ReadHostFile(savedFile, saved));
    const uint32_t steps = uint32_t(std::stoul(saved.substr(0, saved.find('\n'))));
    const std::string after = saved.substr(saved.find('\n') + 1);

    PieceWorld w(device.Root());
    ASSERT_EQ(w.Reopen(steps), 0u);
    EXPECT_TRUE(w.Table() == after);
    const std::u16string text = w.Text();
    for (uint32_t i = 0; i < steps; ++i)
        ASSERT_EQ(w.world.UndoStep(), 0u) << i;
    // Undoing the saved changes has to lead to the fixture itself, which shows that the pieces of
    // the unfinished change left no trace.
    EXPECT_EQ(w.Text(), ThreePieceFixture().text);
    EXPECT_TRUE(w.Table() == ThreePieceFixture().table);
    for (uint32_t i = 0; i < steps; ++i)
        ASSERT_EQ(w.world.RedoStep(), 0u) << i;
    EXPECT_TRUE(w.Table() == after);
    EXPECT_EQ(w.Text(), text);
    // The reopened journal takes new changes.
    ASSERT_EQ(w.Change([&] { return w.Type(0, u"new"); }), 0u);
    EXPECT_EQ(w.Text(), u"new" + text);
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_EQ(w.Text(), text);
}

// "PTChange.qel" is outside input after a crash: every damaged form is refused at reopening, an
// unfinished last change is dropped.
TEST(DPieceTableJournalTest, DamagedJournalsAreRefused) {
    // An insertion at CP 2 with 0x80 but without 0x40, a change that was started and not ended.
    // The explicit length is needed because the bytes contain zeros, at which the string would
    // otherwise stop.
    const std::string insert = std::string("\x81\x02\0\0\0\x60\0\x88\x13\0\0\x81", 12);
    // groups is the number of changes the reopening is told to expect, and keptSize the journal's
    // length afterwards, checked only when reopening succeeds. Damage with whole records around it
    // is an error, while a tail that does not finish its change is cut off: 0xC4 and a record
    // short of bytes keep 1 byte.
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t groups;
        QelError result;
        uint32_t keptSize;
    } cases[] = {
        {"two whole changes", std::string("\xC4\xC2\x05\0\0\0\xC2", 7), 2, 0, 7},
        {"type copies differ", std::string("\xC2\x05\0\0\0\xC3", 6), 1, wordErrCorruptJournal, 0},
        {"unknown type", std::string("\xC5\x05\0\0\0\xC5", 6), 1, wordErrCorruptJournal, 0},
        {"type bits beyond the known ones", std::string("\xE2\x05\0\0\0\xE2", 6), 1, wordErrCorruptJournal,
         0},
        {"lone byte of another type", std::string("\xC0", 1), 1, wordErrCorruptJournal, 0},
        {"group without its first bit", std::string("\x42\x05\0\0\0\x42", 6), 1, wordErrCorruptJournal, 0},
        {"first bit inside a group", insert + std::string("\xC2\x05\0\0\0\xC2", 6), 1, wordErrCorruptJournal,
         0},
        {"unfinished last change dropped", std::string("\xC4", 1) + insert, 1, 0, 1},
        {"record cut short dropped", std::string("\xC4\xC2\x05\0", 4), 1, 0, 1},
        {"end bit set in one copy only, at the end", std::string("\xC4\xC2\x05\0\0\0\x82", 7), 1, 0, 1},
        {"fewer changes than saved", std::string("\xC4", 1), 2, wordErrCorruptJournal, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        const DocTextFixture f = ThreePieceFixture();
        {
            // A first run makes the work files; the journal is then replaced by the case's bytes.
            PieceWorld first(device.Root());
            ASSERT_EQ(first.Open(f), 0u);
            // Empty changes bring the saved state to the count passed to Reopen, so a refusal
            // comes from the replaced piece journal and not from a difference in the rest.
            for (uint32_t i = 0; i < c.groups; ++i)
                ASSERT_EQ(first.Change([] { return QelError(0); }), 0u);
            ASSERT_EQ(first.world.Checkpoint(), 0u);
            // The first run has to let go of its files before the journal is overwritten and
            // opened again.
            first.world.Close();
        }
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/7PTChange.qel"), c.bytes));
        PieceWorld w(device.Root());
        EXPECT_EQ(w.Reopen(c.groups), c.result);
        w.world.Close();
        if (c.result == 0) {
            std::string kept;
            ASSERT_TRUE(ReadHostFile(device.HostPath("/Temp/7PTChange.qel"), kept));
            EXPECT_EQ(kept.size(), c.keptSize);
        }
    }
}

// Fuzzed CLX and journal bytes: every outcome is a result code, never a crash, a hang or a read out of
// range (the sanitizers watch).
TEST(DPieceTableFuzzTest, FuzzedClxAndJournal) {
    std::mt19937 rng(20240);
    const DocTextFixture base = ThreePieceFixture();
    // Leaves out the 60 bytes of filler behind the CLX, so each damaged byte lands in the CLX
    // itself.
    const uint32_t clxSize = uint32_t(base.table.size()) - base.clxOffset - 60;
    int opened = 0;
    for (int round = 0; round < 200; ++round) {
        DocTextFixture f = base;
        // One to four bytes are changed, and 0xFF is drawn more often than chance because it
        // pushes lengths, CPs and FCs to their extremes.
        for (int k = 1 + int(rng() % 4); k > 0; --k)
            f.table[base.clxOffset + rng() % clxSize] = char(rng() % 4 == 0 ? 0xFF : rng() % 256);
        PieceWorld w;
        const QelError e = w.Open(f);
        if (e == kQelOk) {
            ++opened;
            (void)w.Text();
            uint32_t piece = 0, cp = 0;
            // Probes the start, the piece boundaries and a value far outside. The results are
            // ignored, since the damaged table may place its pieces anywhere.
            for (uint32_t probe : {0u, 5u, 17u, 22u, 0x7FFFFFFFu}) {
                (void)w.pieces->FindPieceAtCp(probe, &piece);
                (void)w.pieces->FcToCp(probe, true, &cp);
            }
        }
    }
    // Guards against a test that proves nothing: if each damaged CLX were refused, the lookups
    // would not have run on damaged tables at all.
    EXPECT_GT(opened, 0);

    // A journal of real changes, then damaged a byte at a time.
    TestDevice device;
    std::string journal;
    uint32_t steps = 0;
    {
        PieceWorld first(device.Root());
        ASSERT_EQ(first.Open(base), 0u);
        PieceEditor editor(first, 5);
        while (first.world.state.undoPosition < 12)
            ASSERT_EQ(editor.RandomSteps(), 0u);
        ASSERT_EQ(first.world.Checkpoint(), 0u);
        steps = first.world.state.undoPosition;
        journal = first.Journal();
        first.world.Close();
    }
    const std::string workTable = device.HostPath("/Temp/7Table.qel");
    std::string table;
    ASSERT_TRUE(ReadHostFile(workTable, table));
    for (int round = 0; round < 150; ++round) {
        std::string damaged = journal;
        damaged[rng() % damaged.size()] = char(rng() % 256);
        ASSERT_TRUE(WriteHostFile(device.HostPath("/Temp/7PTChange.qel"), damaged));
        // The table goes back to its saved bytes in each round, because the undos of an earlier
        // round may have rewritten it.
        ASSERT_TRUE(WriteHostFile(workTable, table));
        PieceWorld w(device.Root());
        // A refusal is a good outcome. If the damage passes reopening, the undos replay the
        // damaged records, and one that fails ends the loop, after which the text still has to be
        // readable or give an error.
        if (w.Reopen(steps) != kQelOk)
            continue;
        for (uint32_t i = 0; i < steps; ++i)
            if (w.world.UndoStep() != kQelOk)
                break;
        (void)w.Text();
    }
}

} // namespace

}  // namespace scribon
