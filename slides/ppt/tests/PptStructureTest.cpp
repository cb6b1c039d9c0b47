// The .ppt model's record access and structure reader: against an independent walker over every corpus
// deck, and against a small deck built here with one fault at a time, each of which must end in an error
// code, never a crash, a hang or a huge allocation.
#include "slides/model/PptRecordIO.h"
#include "slides/ppt/PptStructure.h"
#include "slides/ppt/testing/PptStructureDump.h"

#include "foundation/io/VFile.h"
#include "wince/testing/PythonPeer.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace ppt_structure_test {

namespace {

// ---- A small deck, record by record ----

void Put16(std::string* s, uint32_t v) {
    s->append({char(v), char(v >> 8)});
}
void Put32(std::string* s, uint32_t v) {
    s->append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)});
}
std::string Record(uint16_t vi, uint16_t type, const std::string& body) {
    std::string r;
    Put16(&r, vi);
    Put16(&r, type);
    Put32(&r, uint32_t(body.size()));
    return r + body;
}
void Set32(std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*s)[at + i] = char(v >> (8 * i));
}

struct Deck {
    std::string document, user;
    uint32_t docAt = 0, slideListAt = 0, atomAt = 0, slideAt = 0, dirAt = 0, editAt = 0;
};

// Document container (document atom, a slides list with one slide persist atom), the slide, a persist
// directory of ids 1 (document) and 2 (slide), one user edit; the current user points at the edit.
Deck MakeDeck() {
    Deck d;
    std::string docAtom;
    for (uint32_t v : {5760u, 4320u, 4320u, 5760u, 1u, 2u, 0u, 0u})
        Put32(&docAtom, v);
    Put16(&docAtom, 1);
    Put16(&docAtom, 0);
    Put32(&docAtom, 0);
    std::string persistAtom;
    for (uint32_t v : {2u, 0u, 0u, 256u, 0u})
        Put32(&persistAtom, v);
    const std::string atomRecord = Record(0, 1011, persistAtom);
    const std::string list = Record(0x000F, 4080, atomRecord);
    const std::string docBody = Record(1, 1001, docAtom) + list;
    d.docAt = 0;
    d.slideListAt = 8 + 48;
    d.atomAt = d.slideListAt + 8;
    d.document = Record(0x000F, 1000, docBody);
    d.slideAt = uint32_t(d.document.size());
    d.document += Record(0x000F, 1006, Record(0, 1007, std::string(8, '\0')));
    d.dirAt = uint32_t(d.document.size());
    std::string dir;
    Put32(&dir, 1 | 2u << 20);
    Put32(&dir, d.docAt);
    Put32(&dir, d.slideAt);
    d.document += Record(0, 6002, dir);
    d.editAt = uint32_t(d.document.size());
    std::string edit;
    Put32(&edit, 256);
    Put16(&edit, 0);
    edit += std::string{char(0), char(3)};
    for (uint32_t v : {0u, d.dirAt, 1u, 2u})
        Put32(&edit, v);
    Put16(&edit, 1);
    Put16(&edit, 0);
    d.document += Record(0, 4085, edit);
    std::string cu;
    for (uint32_t v : {20u, kPptPlainToken, d.editAt})
        Put32(&cu, v);
    Put16(&cu, 0);
    Put16(&cu, 1012);
    cu += std::string{char(3), char(0), char(0), char(0)};
    d.user = Record(0, 0x0FF6, cu);
    return d;
}

class PptStructureTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(device.HostPath("/Temp")); }
    // Reads the deck's two streams from work files.
    QelError Read(const Deck& d, PptDocumentStructure* s) {
        WriteHostFile(device.HostPath("/Temp/u.qel"), d.user);
        WriteHostFile(device.HostPath("/Temp/d.qel"), d.document);
        VFile user, document;
        QelError e = user.SetPath(u"\\Temp\\u.qel");
        if (e == 0)
            e = document.SetPath(u"\\Temp\\d.qel");
        if (e == 0)
            e = user.Open(kVFileReadOnly);
        if (e == 0)
            e = document.Open(kVFileReadOnly);
        if (e == 0)
            e = PptReadStructure(&user, &document, s);
        (void)user.Close();
        (void)document.Close();
        return e;
    }
    TestDevice device;
};

TEST_F(PptStructureTest, SmallDeckReadsWhole) {
    const Deck d = MakeDeck();
    PptDocumentStructure s;
    ASSERT_EQ(Read(d, &s), 0u);
    ASSERT_EQ(s.edits.size(), 1u);
    EXPECT_EQ(s.edits[0].persistDirectoryOffset, d.dirAt);
    EXPECT_EQ(s.documentOffset, d.docAt);
    ASSERT_EQ(s.slides.entries.size(), 1u);
    EXPECT_EQ(s.slides.offset, d.slideListAt);
    EXPECT_EQ(s.slides.entries[0].atomOffset, d.atomAt);
    EXPECT_EQ(s.slides.entries[0].slideId, 256u);
    EXPECT_EQ(s.slides.entries[0].recordType, 1006);
    EXPECT_EQ(s.notes.offset, 0u);
    EXPECT_TRUE(s.hasDocumentAtom);
}

TEST_F(PptStructureTest, HostileDecksAnswerErrors) {
    const struct Case {
        const char* what;
        std::function<void(Deck*)> spoil;
        QelError expected;
    } cases[] = {
        {"document container length 0xFFFFFFF0",
         [](Deck* d) { Set32(&d->document, d->docAt + 4, 0xFFFFFFF0); }, oleErrCorruptFile},
        {"persist directory length 0xFFFFFFF0",
         [](Deck* d) { Set32(&d->document, d->dirAt + 4, 0xFFFFFFF0); }, oleErrCorruptFile},
        {"child overrunning its parent", [](Deck* d) { Set32(&d->document, d->slideListAt + 4, 200); },
         oleErrCorruptFile},
        {"user edit naming itself as previous",
         [](Deck* d) { Set32(&d->document, d->editAt + 8 + 8, d->editAt); }, oleErrCorruptFile},
        {"user edit of another type", [](Deck* d) { d->document[d->editAt + 2] = 0x10; }, oleErrCorruptFile},
        {"unknown document persist id", [](Deck* d) { Set32(&d->document, d->editAt + 8 + 16, 9); },
         ssdmErrCorruptPersistDirectory},
        {"block count past its record", [](Deck* d) { Set32(&d->document, d->dirAt + 8, 1 | 3u << 20); },
         ssdmErrCorruptPersistDirectory},
        {"persist offset past the stream", [](Deck* d) { Set32(&d->document, d->dirAt + 12, 0x7FFFFFF0); },
         ssdmErrCorruptPersistDirectory},
        {"persist directory of another type", [](Deck* d) { d->document[d->dirAt + 2] = 0x10; },
         ssdmErrCorruptPersistDirectory},
        {"record of type 0 in the document",
         [](Deck* d) {
             d->document[d->slideListAt + 2] = 0;
             d->document[d->slideListAt + 3] = 0;
         },
         oleErrCorruptFile},
        {"encrypted token", [](Deck* d) { Set32(&d->user, 12, kPptEncryptedToken); },
         ssdmErrPasswordProtected},
    };
    for (const Case& c : cases) {
        Deck d = MakeDeck();
        c.spoil(&d);
        PptDocumentStructure s;
        EXPECT_EQ(Read(d, &s), c.expected) << c.what;
    }
}

// A current user that names no usable edit (it holds only a user name, or points at nothing) gives way to
// the newest user edit of the document stream whose chain reads, as other readers take it; the current
// user is made anew for it. Without any such edit the deck stays refused.
TEST_F(PptStructureTest, AnUnusableCurrentUserGivesWayToTheNewestUserEdit) {
    const struct Case {
        const char* what;
        std::function<void(Deck*)> spoil;
        QelError expected;
    } cases[] = {
        {"only a user name", [](Deck* d) { d->user = "Jane Doe"; }, kQelOk},
        {"no current user at all", [](Deck* d) { d->user.clear(); }, kQelOk},
        {"current user of another type", [](Deck* d) { d->user[2] = 0x01; }, kQelOk},
        {"current user cut short", [](Deck* d) { d->user.resize(5); }, kQelOk},
        {"unknown token", [](Deck* d) { Set32(&d->user, 12, 0x12345678); }, kQelOk},
        {"current user pointing past the end", [](Deck* d) { Set32(&d->user, 16, 0xFFFFFFF0); }, kQelOk},
        {"user edit naming a later one",
         [](Deck* d) {
             // A second edit behind the first (a copy naming no previous one), and the first pointing forward
             // at it: the chain from the current user loops, the newest edit reads.
             const uint32_t second = uint32_t(d->document.size());
             std::string copy = d->document.substr(d->editAt);
             d->document += copy;
             Set32(&d->document, d->editAt + 16, second);
             Set32(&d->user, 16, d->editAt);
         },
         kQelOk},
        {"only a user name and no user edit",
         [](Deck* d) {
             d->user = "Jane Doe";
             d->document[d->editAt + 2] = 0x10;
         },
         ssdmErrFileNotRecognized},
        {"encrypted token", [](Deck* d) { Set32(&d->user, 12, kPptEncryptedToken); }, ssdmErrPasswordProtected},
    };
    for (const Case& c : cases) {
        Deck d = MakeDeck();
        c.spoil(&d);
        // The newest user edit is the stream's last record, 36 bytes long.
        const uint32_t newest = uint32_t(d.document.size()) - 36;
        PptDocumentStructure s;
        ASSERT_EQ(Read(d, &s), c.expected) << c.what;
        if (c.expected != kQelOk)
            continue;
        EXPECT_TRUE(s.currentUserRebuilt) << c.what;
        EXPECT_EQ(s.currentUser.headerToken, kPptPlainToken) << c.what;
        EXPECT_EQ(s.currentUser.currentEditOffset, newest) << c.what;
        ASSERT_EQ(s.slides.entries.size(), 1u) << c.what;
        EXPECT_EQ(s.documentOffset, d.docAt) << c.what;
    }
    // A readable current user is kept as it is.
    PptDocumentStructure s;
    ASSERT_EQ(Read(MakeDeck(), &s), kQelOk);
    EXPECT_FALSE(s.currentUserRebuilt);
}

// A list entry whose object the persist directory does not know (a slide or notes page lost from the
// file) is passed over and the rest of the deck reads.
TEST_F(PptStructureTest, AListEntryWithoutItsObjectIsPassedOver) {
    Deck d = MakeDeck();
    Set32(&d.document, d.atomAt + 8, 77);
    PptDocumentStructure s;
    ASSERT_EQ(Read(d, &s), kQelOk);
    EXPECT_EQ(s.slides.offset, d.slideListAt);
    EXPECT_TRUE(s.slides.entries.empty());
    EXPECT_TRUE(s.hasDocumentAtom);
}

TEST_F(PptStructureTest, DeepNestingEndsInAnErrorNotTheStack) {
    // Lists nested inside the document container, each the whole rest of it: a shallow nest reads, a
    // deep one is refused long before the stack runs out.
    for (const auto& [depth, expected] : {std::pair{10, kQelOk}, std::pair{10000, oleErrCorruptFile}}) {
        Deck d = MakeDeck();
        // Headers first, outermost first, each holding everything after it; then the innermost atom.
        std::string doc;
        const uint32_t innermost = 8 + 40;
        for (int i = -1; i < depth; ++i) {
            Put16(&doc, 0x000F);
            Put16(&doc, i < 0 ? 1000 : 2000);
            Put32(&doc, uint32_t(depth - 1 - i) * 8 + innermost);
        }
        doc += Record(0, 1001, std::string(40, '\0'));
        // The slide, directory and edit move behind the new document container.
        const uint32_t grow = uint32_t(doc.size()) - d.slideAt;
        d.document = doc + d.document.substr(d.slideAt);
        Set32(&d.document, d.dirAt + grow + 16, d.slideAt + grow);
        Set32(&d.document, d.editAt + grow + 8 + 12, d.dirAt + grow);
        Set32(&d.user, 16, d.editAt + grow);
        PptDocumentStructure s;
        EXPECT_EQ(Read(d, &s), expected) << depth;
        EXPECT_EQ(s.hasDocumentAtom, expected == kQelOk) << depth;
    }
}

TEST_F(PptStructureTest, RecordReadsStayInsideTheStream) {
    WriteHostFile(device.HostPath("/Temp/r.qel"), Record(0, 1002, "ab") + Record(0, 1001, ""));
    VFile f;
    ASSERT_EQ(f.SetPath(u"\\Temp\\r.qel"), 0u);
    ASSERT_EQ(f.Open(kVFileReadWrite), 0u);
    uint16_t type = 0;
    uint32_t length = 99;
    EXPECT_EQ(PptReadRecordHeader(&f, 10, nullptr, &type, &length), 0u); // at size - 8
    EXPECT_EQ(type, 1001);
    EXPECT_EQ(PptReadRecordHeader(&f, 11, nullptr, &type, &length), vfileErrEOF); // at size - 7
    uint8_t* body = reinterpret_cast<uint8_t*>(0x1);
    ASSERT_EQ(PptReadRecord(&f, 10, &body, &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(body, reinterpret_cast<uint8_t*>(0x1)); // untouched for an empty record
    body = nullptr;
    ASSERT_EQ(PptReadRecord(&f, 0, &body, &length), 0u);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(body), 2), "ab");
    std::free(body);
    // A length the stream cannot hold is refused before any allocation (ASan would report 4 GiB).
    const uint32_t huge = 0xFFFFFFF0;
    ASSERT_EQ(PptWriteRecordHeader(&f, 0, nullptr, nullptr, &huge), 0u);
    body = nullptr;
    EXPECT_EQ(PptReadRecord(&f, 0, &body, &length), oleErrCorruptFile);
    EXPECT_EQ(body, nullptr);
    (void)f.Close();
}

TEST(PptContainers, ArraysGrowAndKeepItemsListsWalkFromTheCursor) {
    const struct {
        uint32_t step;
        std::vector<uint32_t> capacities;
    } growth[] = {{0, {8, 16, 32}}, {4, {8, 12, 16}}};
    for (const auto& g : growth) {
        PptPairArray a;
        a.growthStep = g.step;
        for (uint32_t expected : g.capacities) {
            ASSERT_EQ(PptPairArrayGrow(&a), 0u);
            EXPECT_EQ(a.capacity, expected) << "step " << g.step;
        }
        PptPairArrayFree(&a);
    }
    PptPairArray a;
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_EQ(PptPairArrayAppend(&a, i, i * 3), 0u);
    uint32_t pair[2];
    ASSERT_EQ(PptPairArrayGet(&a, 19, pair), 0u);
    EXPECT_EQ(pair[1], 57u);
    EXPECT_EQ(PptPairArrayGet(&a, 20, pair), generalErrInvalidParameter);
    // A growth past what can be allocated fails and keeps every item.
    const uint32_t capacity = a.capacity;
    a.growthStep = 0x7FFFFFF0;
    EXPECT_EQ(PptPairArrayGrow(&a), generalErrMemoryError);
    EXPECT_EQ(a.capacity, capacity);
    ASSERT_EQ(PptPairArrayGet(&a, 7, pair), 0u);
    EXPECT_EQ(pair[0], 7u);
    PptPairArrayFree(&a);

    PptRecordList list;
    list.payloadSize = 12;
    for (uint32_t i = 0; i < 10; ++i) {
        const uint32_t payload[3] = {i, i + 1, i + 2};
        ASSERT_EQ(PptRecordListAppend(&list, payload), 0u);
    }
    PptRecordListNode* node = nullptr;
    for (uint32_t index : {5u, 6u, 2u}) {
        ASSERT_EQ(PptRecordListAt(&list, index, &node), 0u);
        uint32_t first = 0;
        std::memcpy(&first, node->Payload(), 4);
        EXPECT_EQ(first, index);
    }
    EXPECT_EQ(list.stepsTaken, 5u + 1u + 2u);
    EXPECT_EQ(PptRecordListAt(&list, 10, &node), generalErrIndexOutOfRange);
    EXPECT_EQ(PptRecordListAt(&list, 1, nullptr), generalErrInvalidParameter);
    PptRecordListClear(&list);
    EXPECT_EQ(list.count, 0u);
}

// ---- The corpus against the walker ----

std::map<std::string, std::string> Blocks(const std::string& text) {
    std::map<std::string, std::string> blocks;
    std::istringstream in(text);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0)
            name = line.substr(3);
        blocks[name] += line + "\n";
    }
    return blocks;
}

TEST_F(PptStructureTest, CorpusMatchesTheWalker) {
    const std::string root = CorpusPath("");
    if (root.empty() || !std::filesystem::exists(root + "/ole2/ppt"))
        GTEST_SKIP() << "no corpus";
    std::string committed;
    ASSERT_TRUE(ReadHostFile(SourceDir() + "/slides/ppt/tests/data/ppt_walk_corpus.txt", committed));
    std::map<std::string, std::string> expected = Blocks(committed);
    std::vector<std::string> decks;
    for (const char* folder : {"ole2/ppt", "encrypted"})
        for (const auto& e : std::filesystem::directory_iterator(root + "/" + folder))
            if (e.path().extension() == ".ppt")
                decks.push_back(std::string(folder) + "/" + e.path().filename().string());
    std::sort(decks.begin(), decks.end());
    ASSERT_EQ(decks.size(), expected.size()) << "the committed walker table misses decks: remake it";
    // The walker itself, when olefile is there: the committed table must still be what it prints.
    if (PythonImports("olefile")) {
        std::string command =
            "cd '" + root + "' && /usr/bin/python3 " + SourceDir() + "/slides/ppt/tests/ppt_walk.py";
        for (const std::string& deck : decks)
            command += " '" + deck + "'";
        std::string output;
        ASSERT_EQ(RunHostCommand(command, &output), 0);
        EXPECT_TRUE(Blocks(output) == expected) << "the walker no longer prints the committed table";
    }
    int opened = 0;
    for (const std::string& deck : decks) {
        std::string ours;
        (void)PptDumpFile((root + "/" + deck).c_str(), deck.c_str(), &ours);
        EXPECT_EQ(ours, expected[deck]) << deck;
        opened += ours.find("\nerror ") == std::string::npos;
        if (deck.rfind("encrypted/", 0) == 0)
            EXPECT_NE(ours.find("error ssdmErrPasswordProtected"), std::string::npos) << deck;
    }
    EXPECT_GE(opened, 40);
    // Every hostile deck of the corpus is refused with a code (the sanitizers watch the rest), except the
    // one whose damage lies in an embedded package, which the model never reads: its structure is sound.
    for (const auto& e : std::filesystem::directory_iterator(root + "/hostile"))
        if (e.path().extension() == ".ppt") {
            std::string ours;
            const QelError got = PptDumpFile(e.path().string().c_str(), "hostile", &ours);
            // The one whose current user names a broken edit reads from its newest sound edit, as other
            // readers read it.
            if (e.path().filename() == "badzip.ppt" || e.path().filename() == "57272_corrupted_usereditatom.ppt")
                EXPECT_EQ(got, kQelOk) << e.path();
            else
                EXPECT_NE(got, kQelOk) << e.path();
        }
}

} // namespace

}  // namespace ppt_structure_test

}  // namespace vistrel
