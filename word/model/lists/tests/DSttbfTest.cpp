// String tables and their journals: the stored image, entry lookups, damaged tables, names longer than
// a fixed buffer, the font table's default and added fonts, randomized journalled edits undone and
// redone byte for byte, the only bookmark removed and recreated, damaged and fuzzed journals.
#include "word/model/lists/DSttbf.h"

#include "foundation/base/ByteOrder.h"
#include "foundation/io/VFile.h"
#include "foundation/text/VString.h"
#include "wince/testing/TestSupport.h"
#include "word/doc/testing/DocTestWorld.h"
#include "word/model/formats/FontDesc.h"
#include "word/model/lists/DSttbfffn.h"
#include "word/model/messages/DDataChangeMessage.h"
#include "word/model/streams/DataStream.h"

#include <gtest/gtest.h>

#include <random>

namespace scribon {

namespace {

std::string SttbfHex(const std::string& bytes) {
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

std::string U16(uint16_t v) {
    std::string b(2, '\0');
    WriteU16LE(reinterpret_cast<uint8_t*>(b.data()), v);
    return b;
}

// An extended table of UTF-16 names (extra bytes after each), or a plain one of cp1252 names.
std::string ExtendedTable(const std::vector<std::u16string>& names, const std::string& extra = "") {
    std::string b = U16(0xFFFF) + U16(uint16_t(names.size())) + U16(uint16_t(extra.size()));
    for (const auto& n : names) {
        b += U16(uint16_t(n.size()));
        for (char16_t c : n)
            b += U16(c);
        b += extra;
    }
    return b;
}

std::string PlainTable(const std::vector<std::string>& names) {
    std::string b = U16(uint16_t(names.size())) + U16(0);
    for (const auto& n : names)
        b += char(n.size()) + n;
    return b;
}

std::string Ffn(const std::u16string& name, uint8_t flags) {
    std::string f(40, '\0');
    f[1] = char(flags);
    WriteU16LE(reinterpret_cast<uint8_t*>(f.data()) + 2, 400);
    for (char16_t c : name)
        f += U16(c);
    f += U16(0);
    f[0] = char(f.size() - 1);
    return f;
}

struct TableSpec {
    uint32_t kind;
    std::string bytes;
};

// A world whose table stream holds the given tables in order, between some other bytes.
class SttbfWorld {
public:
    SttbfWorld() : world(device.Root()) {}
    ~SttbfWorld() {
        world.Close();
        if (changes)
            changes->Release();
    }
    bool Open(const std::vector<TableSpec>& tables, std::string tail = std::string(10, 'q')) {
        std::string table(40, 'p');
        std::vector<PlexLocation> pairs;
        for (const TableSpec& t : tables) {
            pairs.push_back({t.kind, uint32_t(table.size()), uint32_t(t.bytes.size())});
            table += t.bytes;
        }
        table += tail;
        const uint32_t stories[7] = {10, 0, 0, 0, 0, 0, 0};
        if (!world.Open(MakeTestFib(stories, pairs), table, true, 0))
            return false;
        changes = new DDataChangeMessage();
        world.context.changeMessage = changes;
        original = ReadWhole(world.table);
        return true;
    }
    template <typename T> T* Add(uint32_t kind, QelError* result) {
        auto* t = new T();
        world.AddObject(t);
        *result = t->Init(&world.context, kind);
        return t;
    }
    std::string Table() {
        if (world.Checkpoint())
            return "<error>";
        return ReadWhole(world.table);
    }
    std::string Window(DSttbf* t) {
        (void)world.Checkpoint();
        return ReadWhole(world.table).substr(world.fib.GetFc(t->kind), world.fib.GetLcb(t->kind));
    }

    TestDevice device;
    DocTestWorld world;
    DDataChangeMessage* changes = nullptr;
    std::string original;
};

std::u16string Utf16Of(VString& s) {
    if (s.ConvertTo(kVStringUtf16LE))
        return u"<error>";
    return std::u16string(s.GetWideText(), s.GetWideText() + s.GetByteLength() / 2);
}

VString* Value(VString* s, const std::u16string& text) {
    EXPECT_EQ(s->SetWide(text.data(), uint32_t(text.size()), kVStringUtf16LE), 0u);
    return s;
}

TEST(DSttbfTest, ExtendedTableImage) {
    SttbfWorld w;
    ASSERT_TRUE(w.Open({}));
    QelError e = 0;
    auto* names = w.Add<DSttbfBkmk>(kListKindBookmarks, &e);
    ASSERT_EQ(e, 0u);
    EXPECT_EQ(names->GetCount(), 0u);
    VString ab, c;
    EXPECT_EQ(names->InsertStringValue(0, Value(&ab, u"ab"), true), generalErrInvalidParameter)
        << "no table yet";
    ASSERT_EQ(names->CreateEmpty(true), 0u);
    ASSERT_EQ(names->InsertStringValue(0, Value(&ab, u"ab"), true), 0u);
    ASSERT_EQ(names->InsertStringValue(1, Value(&c, u"c"), true), 0u);
    EXPECT_EQ(SttbfHex(w.Window(names)), "FF FF 02 00 00 00 02 00 61 00 62 00 01 00 63 00");
    uint32_t offset = 0;
    ASSERT_EQ(names->SeekEntry(1, &offset), 0u);
    EXPECT_EQ(offset, 12u);
    EXPECT_EQ(names->SeekEntry(2, &offset), wpdmErrIndexOutOfRange);
    VString out;
    ASSERT_EQ(names->GetString(1, &out), 0u);
    EXPECT_EQ(Utf16Of(out), u"c");
    EXPECT_EQ(names->GetString(2, &out), wpdmErrIndexOutOfRange);
    EXPECT_EQ(names->GetString(0, nullptr), generalErrInvalidParameter);
    EXPECT_TRUE(w.changes->flags & kSttbfBookmarksChanged) << "bookmark edits mark the bookmarks changed";
    // Only the string-table kinds are made empty here.
    auto* other = w.Add<DSttbf>(kListKindFonts, &e);
    ASSERT_EQ(e, 0u);
    EXPECT_EQ(other->CreateEmpty(false), generalErrInvalidParameter);
}

TEST(DSttbfTest, LookupsAndLongNames) {
    const std::u16string longName(100, u'n');
    const std::string longPlain(200, 'p');
    SttbfWorld w;
    ASSERT_TRUE(w.Open({{kListKindBookmarks, ExtendedTable({u"Mark", longName, u"z"})},
                        {kListKindListNames, PlainTable({"one", longPlain, "three"})}}));
    QelError e = 0;
    auto* names = w.Add<DSttbfBkmk>(kListKindBookmarks, &e);
    ASSERT_EQ(e, 0u);
    auto* plain = w.Add<DSttbf>(kListKindListNames, &e);
    ASSERT_EQ(e, 0u);
    EXPECT_FALSE(plain->extended);
    VString s;
    ASSERT_EQ(names->GetString(1, &s), 0u);
    EXPECT_TRUE(Utf16Of(s) == longName) << "a name longer than 40 characters is read whole";
    ASSERT_EQ(plain->GetString(1, &s), 0u);
    EXPECT_EQ(s.GetByteLength(), 200u);
    ASSERT_EQ(plain->GetString(2, &s), 0u);
    EXPECT_TRUE(Utf16Of(s) == u"three");

    struct Find {
        std::u16string name;
        QelError result;
        uint32_t index;
    } finds[] = {{u"Mark", 0, 0},
                 {u"mark", wpdmErrNotFound, 0},
                 {u"z", 0, 2},
                 {longName, 0, 1},
                 {u"", wpdmErrNotFound, 0}};
    for (const Find& f : finds) {
        uint32_t index = 99;
        VString v;
        EXPECT_EQ(names->FindString(Value(&v, f.name), &index), f.result);
        if (f.result == 0) {
            EXPECT_EQ(index, f.index);
        }
    }
    VString v;
    EXPECT_EQ(names->FindString(Value(&v, u"Mark"), nullptr), generalErrInvalidParameter);
    // A long name goes in at its own length; a plain table refuses one its length byte cannot say.
    ASSERT_EQ(names->InsertStringValue(3, Value(&v, longName + u"!"), true), 0u);
    ASSERT_EQ(names->GetString(3, &s), 0u);
    EXPECT_TRUE(Utf16Of(s) == longName + u"!");
    const std::string before = w.Window(plain);
    EXPECT_EQ(plain->InsertStringValue(0, Value(&v, std::u16string(256, u'x')), true),
              generalErrInvalidParameter);
    EXPECT_EQ(plain->GetCount(), 3u);
    EXPECT_TRUE(w.Window(plain) == before);
    ASSERT_EQ(plain->InsertStringValue(0, Value(&v, std::u16string(255, u'x')), true), 0u);
    EXPECT_EQ(plain->GetCount(), 4u);
}

// Stored counts and lengths are outside input.
TEST(DSttbfTest, DamagedTablesAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        QelError result;
    } cases[] = {
        {"good", PlainTable({"ab", "c"}), 0},
        {"count past the entries",
         U16(3) + U16(0) +
             "\x02"
             "ab"
             "\x01"
             "c",
         wordErrNotWordDocument},
        {"length byte past the table",
         U16(1) + U16(0) +
             "\x09"
             "ab",
         wordErrNotWordDocument},
        {"extra data past the table",
         U16(1) + U16(4) +
             "\x01"
             "a",
         wordErrNotWordDocument},
        {"extended header cut short", U16(0xFFFF) + U16(0), wordErrNotWordDocument},
        {"extended count past the entries", ExtendedTable({u"a"}).replace(2, 2, U16(40)),
         wordErrNotWordDocument},
        {"shorter than a header", std::string("\x01\x00", 2), wordErrNotWordDocument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SttbfWorld w;
        ASSERT_TRUE(w.Open({{kListKindBookmarks, c.bytes}}));
        QelError e = 0;
        w.Add<DSttbfBkmk>(kListKindBookmarks, &e);
        EXPECT_EQ(e, c.result);
    }
    // A list-name table of 6 bytes or less holds no name: it is dropped.
    SttbfWorld w;
    ASSERT_TRUE(w.Open({{kListKindListNames, ExtendedTable({})}}));
    QelError e = 0;
    auto* listNames = w.Add<DSttbf>(kListKindListNames, &e);
    ASSERT_EQ(e, 0u);
    EXPECT_EQ(listNames->GetCount(), 0u);
    EXPECT_EQ(w.world.fib.GetLcb(kListKindListNames), 0u);
    EXPECT_EQ(w.world.fib.GetFc(kListKindListNames), 0u);
}

TEST(DSttbfTest, CommentBookmarkData) {
    std::string extra = U16(7);
    extra += std::string("\x44\x33\x22\x11", 4);
    extra += std::string("\x66\x55\0\0", 4);
    SttbfWorld w;
    ASSERT_TRUE(w.Open({{kListKindCommentBookmarks, ExtendedTable({u"", u""}, extra)}}));
    QelError e = 0;
    auto* comments = w.Add<DSttbfAtnbkmk>(kListKindCommentBookmarks, &e);
    ASSERT_EQ(e, 0u);
    CommentBookmarkData d{};
    ASSERT_EQ(comments->ReadCommentBookmarkData(1, &d), 0u);
    EXPECT_EQ(d.kind, 7);
    EXPECT_EQ(d.tag, 0x11223344u);
    EXPECT_EQ(d.oldTag, 0x5566);
    EXPECT_EQ(comments->ReadCommentBookmarkData(2, &d), wpdmErrIndexOutOfRange);
    // A new comment bookmark table carries 10 bytes of extra data per entry.
    SttbfWorld v;
    ASSERT_TRUE(v.Open({}));
    auto* fresh = v.Add<DSttbfAtnbkmk>(kListKindCommentBookmarks, &e);
    ASSERT_EQ(fresh->CreateEmpty(true), 0u);
    VString empty;
    ASSERT_EQ(fresh->InsertStringValue(0, Value(&empty, u""), true), 0u);
    EXPECT_EQ(SttbfHex(v.Window(fresh)), "FF FF 01 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(DSttbfffnTest, DefaultTableAndAddedFonts) {
    SttbfWorld w;
    ASSERT_TRUE(w.Open({}));
    auto* fonts = new DSttbfffn();
    w.world.AddObject(fonts);
    ASSERT_EQ(fonts->Init(&w.world.context), 0u);
    ASSERT_EQ(fonts->GetCount(), 4u);
    const char16_t* expected[] = {u"Times New Roman", u"Symbol", u"Arial", u"Courier"};
    for (uint32_t i = 0; i < 4; ++i) {
        FontDesc f;
        ASSERT_EQ(fonts->GetFont(i, &f), 0u);
        EXPECT_TRUE(Utf16Of(f.name) == expected[i]) << i;
        EXPECT_EQ(f.family, 0u);
    }
    // The default table is appended at the end of the table stream, weight 190.
    const std::string table = w.Table();
    EXPECT_EQ(w.world.fib.GetFc(kListKindFonts), 50u);
    EXPECT_EQ(SttbfHex(table.substr(50, 8)), "04 00 00 00 47 00 BE 00");

    struct Ask {
        std::u16string name;
        uint32_t index;
        uint16_t countAfter;
    } asks[] = {{u"Arial", 2, 4},     {u"Helvetica", 3, 4}, {u"Courier", 3, 4}, {u"Wingdings", 4, 5},
                {u"Wingdings", 4, 5}, {u"Symbol", 1, 5},    {u"arial", 3, 5}};
    for (const Ask& a : asks) {
        uint32_t index = 99;
        VString v;
        ASSERT_EQ(fonts->FindOrAddFont(Value(&v, a.name), &index), 0u);
        EXPECT_EQ(index, a.index) << std::string(a.name.begin(), a.name.end());
        EXPECT_EQ(fonts->GetCount(), a.countAfter);
    }
    uint32_t at = 0;
    ASSERT_EQ(fonts->SeekEntry(4, &at), 0u);
    const std::string wingdings = w.Window(fonts).substr(at, 60);
    EXPECT_EQ(SttbfHex(wingdings.substr(0, 16)), "3B 06 90 01 02 00 05 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(uint8_t(wingdings[16 + 7]), 0x10);
    EXPECT_EQ(uint8_t(wingdings[16 + 19]), 0x80);
    EXPECT_EQ(wingdings.substr(40, 4), std::string("W\0i\0", 4));
    // Adding is journalled: undo takes Wingdings out again.
    FontDesc f;
    ASSERT_EQ(fonts->GetFont(4, &f), 0u);
    EXPECT_EQ(f.family, 0u);
}

TEST(DSttbfffnTest, CourierAddedWhenMissingAndNamesReadInsideTheEntry) {
    std::string cut = Ffn(u"Arial", 0x26);
    cut[0] = char(40 + 5 - 1); // the entry ends in the middle of the name's third unit
    cut.resize(45);
    std::string shortFfn(10, '\0');
    shortFfn[0] = 9;
    shortFfn[1] = 0x10;
    const std::string fontTable = U16(3) + U16(0) + Ffn(u"Arial", 0x26) + cut + shortFfn;
    SttbfWorld w;
    ASSERT_TRUE(w.Open({{kListKindFonts, fontTable}}));
    auto* fonts = new DSttbfffn();
    w.world.AddObject(fonts);
    ASSERT_EQ(fonts->Init(&w.world.context), 0u);
    FontDesc f;
    ASSERT_EQ(fonts->GetFont(0, &f), 0u);
    EXPECT_EQ(f.family, 2u);
    EXPECT_TRUE(Utf16Of(f.name) == u"Arial");
    ASSERT_EQ(fonts->GetFont(1, &f), 0u);
    EXPECT_TRUE(Utf16Of(f.name) == u"Ar") << "the name stops where the entry ends";
    ASSERT_EQ(fonts->GetFont(2, &f), 0u);
    EXPECT_TRUE(Utf16Of(f.name).empty());
    EXPECT_EQ(f.family, 1u);
    uint32_t index = 0;
    VString v;
    ASSERT_EQ(fonts->FindOrAddFont(Value(&v, u"Garamond"), &index), 0u);
    EXPECT_EQ(index, 3u);
    ASSERT_EQ(fonts->GetFont(3, &f), 0u);
    EXPECT_TRUE(Utf16Of(f.name) == u"Courier");
    EXPECT_EQ(f.family, 3u);
    uint32_t at = 0;
    ASSERT_EQ(fonts->SeekEntry(3, &at), 0u);
    EXPECT_EQ(SttbfHex(w.Window(fonts).substr(at, 40)), "37 35 90 01 00 00 02 07 03 09 02 02 05 02 04 04 87 "
                                                        "7A 00 20 00 00 00 80 08 00 00 00 00 00 00 00 FF 01 "
                                                        "00 00 00 00 00 00");
    ASSERT_EQ(fonts->FindOrAddFont(Value(&v, u"Palatino"), &index), 0u);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(fonts->GetCount(), 4u);
}

// A failed write leaves the table, and the count in memory, as they were.
TEST(DSttbfTest, FailedInsertionKeepsTheCount) {
    std::vector<std::u16string> many;
    for (int i = 0; i < 400; ++i)
        many.push_back(u"bookmark" + std::u16string(1, char16_t(u'a' + i % 26)));
    SttbfWorld w;
    ASSERT_TRUE(w.Open({{kListKindBookmarks, ExtendedTable(many)}}));
    QelError e = 0;
    auto* names = w.Add<DSttbfBkmk>(kListKindBookmarks, &e);
    ASSERT_EQ(e, 0u);
    VString s;
    ASSERT_EQ(names->GetString(399, &s), 0u); // the window holds the table's first bytes no more
    ASSERT_EQ(w.world.table->file.Close(), 0u);
    ASSERT_EQ(w.world.table->file.Open(kVFileReadOnly), 0u);
    EXPECT_NE(names->InsertStringValue(0, Value(&s, u"new"), false), 0u);
    EXPECT_EQ(names->GetCount(), 400u);
    std::string onDisk;
    ASSERT_TRUE(ReadHostFile(w.device.HostPath("/Temp/7Table.qel"), onDisk));
    EXPECT_TRUE(onDisk == w.original);
}

// Journalled edits of an extended and a plain table in random changes, undone to the original bytes
// and redone to the final ones.
class DSttbfJournalTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DSttbfJournalTest, RandomEditsUndoAndRedo) {
    SttbfWorld w;
    ASSERT_TRUE(w.Open({{kListKindListNames, PlainTable({"alpha", "beta", "gamma"})},
                        {kListKindBookmarks, ExtendedTable({u"one", u"two"})}}));
    QelError e = 0;
    auto* plain = w.Add<DSttbf>(kListKindListNames, &e);
    ASSERT_EQ(e, 0u);
    auto* names = w.Add<DSttbfBkmk>(kListKindBookmarks, &e);
    ASSERT_EQ(e, 0u);
    std::mt19937 rng(GetParam());
    std::vector<std::string> states{w.Table()};
    for (int step = 0; step < 40; ++step) {
        ASSERT_EQ(w.world.Step(
                      3,
                      [&] {
                          for (int k = 1 + int(rng() % 3); k > 0; --k) {
                              DSttbf* t = rng() % 2 ? static_cast<DSttbf*>(names) : plain;
                              QelError r = 0;
                              if (t->GetCount() > 1 && rng() % 3 == 0) {
                                  r = t->RemoveString(uint32_t(rng() % t->GetCount()), true);
                              } else {
                                  VString v;
                                  r = t->InsertStringValue(
                                      uint32_t(rng() % (t->GetCount() + 1u)),
                                      Value(&v, std::u16string(1 + rng() % 50, char16_t(u'a' + rng() % 26))),
                                      true);
                              }
                              if (r)
                                  return r;
                          }
                          return QelError(0);
                      }),
                  0u)
            << step;
        states.push_back(w.Table());
    }
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_EQ(w.world.UndoStep(), 0u) << i;
        ASSERT_TRUE(w.Table() == states[i - 1]) << "after undoing change " << i;
    }
    EXPECT_TRUE(w.Table() == w.original);
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_EQ(w.world.RedoStep(), 0u) << i;
        ASSERT_TRUE(w.Table() == states[i]) << "after redoing change " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DSttbfJournalTest, ::testing::Values(1u, 2u, 3u));

// The only bookmark name goes and its table with it (as the bookmark manager clears an emptied table);
// undo makes the table again, byte for byte, and redo takes it away again.
TEST(DSttbfJournalTest, OnlyBookmarkRemovedAndRecreated) {
    SttbfWorld w;
    ASSERT_TRUE(w.Open({{kListKindBookmarks, ExtendedTable({u"Only"})}}, ""));
    QelError e = 0;
    auto* names = w.Add<DSttbfBkmk>(kListKindBookmarks, &e);
    ASSERT_EQ(e, 0u);
    ASSERT_EQ(w.world.Step(3,
                           [&] {
                               QelError r = names->RemoveString(0, true);
                               return r ? r : names->Clear();
                           }),
              0u);
    EXPECT_EQ(w.world.fib.GetLcb(kListKindBookmarks), 0u);
    const std::string removed = w.Table();
    EXPECT_EQ(removed.size(), w.original.size() - 16);
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_TRUE(w.Table() == w.original);
    EXPECT_EQ(w.world.fib.GetLcb(kListKindBookmarks), 16u);
    VString s;
    ASSERT_EQ(names->GetString(0, &s), 0u);
    EXPECT_TRUE(Utf16Of(s) == u"Only");
    ASSERT_EQ(w.world.RedoStep(), 0u);
    EXPECT_TRUE(w.Table() == removed);
    EXPECT_EQ(names->GetCount(), 0u);
    ASSERT_EQ(w.world.UndoStep(), 0u);
    EXPECT_TRUE(w.Table() == w.original);
}

// A record list's journal after a crash: damage is refused, an unfinished last group dropped.
TEST(DSttbfJournalTest, DamagedJournalsAreRefused) {
    auto record = [](uint8_t type, uint16_t length, uint32_t value, const std::string& data, uint16_t length2,
                     uint8_t type2) {
        std::string r(1, char(type));
        r += U16(length);
        std::string v(4, '\0');
        WriteU32LE(reinterpret_cast<uint8_t*>(v.data()), value);
        r += v + data + U16(length2) + char(type2);
        return r;
    };
    auto group = [](uint32_t number, const std::vector<std::string>& records) {
        std::string g(8, '\0');
        WriteU32LE(reinterpret_cast<uint8_t*>(g.data()), number);
        WriteU32LE(reinterpret_cast<uint8_t*>(g.data()) + 4, uint32_t(records.size()));
        for (const auto& r : records)
            g += r;
        std::string t(8, '\0');
        WriteU32LE(reinterpret_cast<uint8_t*>(t.data()), uint32_t(records.size()));
        WriteU32LE(reinterpret_cast<uint8_t*>(t.data()) + 4, number);
        return g + t;
    };
    const std::string insert = record(2, 8, 6, std::string("\x01\0x\0", 4), 8, 2);
    struct Case {
        const char* what;
        std::string bytes;
        QelError result;
        uint32_t keptSize;
    } cases[] = {
        {"whole group", group(0, {insert}), 0, 30},
        {"type copies differ", group(0, {record(2, 8, 6, std::string("\x01\0x\0", 4), 8, 0)}),
         wordErrCorruptJournal, 0},
        {"length copies differ", group(0, {record(2, 8, 6, std::string("\x01\0x\0", 4), 7, 2)}),
         wordErrCorruptJournal, 0},
        {"higher type", group(0, {record(4, 8, 6, std::string("\x01\0x\0", 4), 8, 4)}), wordErrCorruptJournal,
         0},
        {"length below its own size", group(0, {record(2, 2, 6, "", 2, 2)}), wordErrCorruptJournal, 0},
        {"trailer differs", group(0, {insert}).substr(0, 22) + std::string("\2\0\0\0\0\0\0\0", 8),
         wordErrCorruptJournal, 0},
        {"unfinished group dropped",
         group(0, {insert}) + std::string("\xFE\x7F\xFE\x7F\xFE\x7F\xFE\x7F", 8) + insert, 0, 30},
        {"record cut short dropped", group(0, {insert}) + group(1, {insert}).substr(0, 15), 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SttbfWorld w;
        ASSERT_TRUE(w.Open({{kListKindBookmarks, ExtendedTable({u"a"})}}));
        ASSERT_TRUE(WriteHostFile(w.device.HostPath("/Temp/7sttbfbkmk.qel"), c.bytes));
        w.world.context.createJournals = 0;
        QelError e = 0;
        w.Add<DSttbfBkmk>(kListKindBookmarks, &e);
        EXPECT_EQ(e, c.result);
        w.world.Close();
        if (c.result == 0) {
            std::string kept;
            ASSERT_TRUE(ReadHostFile(w.device.HostPath("/Temp/7sttbfbkmk.qel"), kept));
            EXPECT_EQ(kept.size(), c.keptSize);
        }
    }
}

// Fuzzed table and journal bytes answer a result code, never a crash or a read out of range.
TEST(DSttbfFuzzTest, FuzzedTablesAndJournals) {
    std::mt19937 rng(99);
    const std::string fonts = U16(2) + U16(0) + Ffn(u"Arial", 0x26) + Ffn(u"Courier New", 0x35);
    const std::string names = ExtendedTable({u"first", u"second", u"third"});
    for (int round = 0; round < 120; ++round) {
        std::string f = fonts, n = names;
        for (int k = 1 + int(rng() % 3); k > 0; --k) {
            f[rng() % f.size()] = char(rng() % 256);
            n[rng() % n.size()] = char(rng() % 256);
        }
        SttbfWorld w;
        ASSERT_TRUE(w.Open({{kListKindFonts, f}, {kListKindBookmarks, n}}));
        auto* fontTable = new DSttbfffn();
        w.world.AddObject(fontTable);
        if (fontTable->Init(&w.world.context) == kQelOk) {
            for (uint32_t i = 0; i <= fontTable->GetCount(); ++i) {
                FontDesc d;
                (void)fontTable->GetFont(i, &d);
            }
            uint32_t index = 0;
            VString v;
            (void)fontTable->FindOrAddFont(Value(&v, u"Wingdings"), &index);
        }
        QelError e = 0;
        auto* bookmarks = w.Add<DSttbfBkmk>(kListKindBookmarks, &e);
        if (e == kQelOk) {
            VString s;
            for (uint32_t i = 0; i <= bookmarks->GetCount(); ++i)
                (void)bookmarks->GetString(i, &s);
            (void)bookmarks->RemoveString(0, true);
        }
    }
    // Journals of real edits, damaged a byte at a time, reopened and undone.
    SttbfWorld first;
    ASSERT_TRUE(first.Open({{kListKindBookmarks, names}}));
    QelError e = 0;
    auto* table = first.Add<DSttbfBkmk>(kListKindBookmarks, &e);
    ASSERT_EQ(e, 0u);
    for (int step = 0; step < 6; ++step) {
        ASSERT_EQ(first.world.Step(3,
                                   [&] {
                                       VString v;
                                       QelError r = table->InsertStringValue(
                                           0, Value(&v, u"n" + std::u16string(size_t(step), u'x')), true);
                                       return r ? r : table->RemoveString(2, true);
                                   }),
                  0u);
    }
    ASSERT_EQ(first.world.Checkpoint(), 0u);
    const char* files[] = {"7sttbfbkmk.qel", "7Table.qel", "7WdDoc.qel", "7GChange.qel"};
    std::vector<std::string> kept;
    for (const char* name : files) {
        std::string bytes;
        ASSERT_TRUE(ReadHostFile(first.device.HostPath(std::string("/Temp/") + name), bytes)) << name;
        kept.push_back(bytes);
    }
    for (int round = 0; round < 80; ++round) {
        std::string damaged = kept[0];
        damaged[rng() % damaged.size()] = char(rng() % 256);
        SttbfWorld w;
        for (size_t i = 0; i < kept.size(); ++i)
            ASSERT_TRUE(
                WriteHostFile(w.device.HostPath(std::string("/Temp/") + files[i]), i ? kept[i] : damaged));
        ASSERT_TRUE(w.world.Open("", "", false, 6));
        QelError r = 0;
        auto* t = w.Add<DSttbfBkmk>(kListKindBookmarks, &r);
        if (r != kQelOk)
            continue;
        for (int i = 0; i < 6; ++i) {
            if (w.world.UndoStep() != kQelOk)
                break;
        }
        VString s;
        for (uint32_t i = 0; i < t->GetCount(); ++i)
            (void)t->GetString(i, &s);
    }
}

} // namespace

}  // namespace scribon
