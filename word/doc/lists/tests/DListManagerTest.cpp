// The list manager: preset galleries, the document's lists shown once each and loaded only as far as
// asked for, and formats of single lists.
#include "foundation/text/VString.h"
#include "word/doc/lists/DListFormatWord.h"
#include "word/doc/lists/DListManagerWord.h"
#include "word/doc/lists/tests/ListTestFixtures.h"
#include "word/doc/lists/tests/ListTestProvider.h"
#include "word/model/model/ListPresets.h"
#include "word/model/plex/DLvc.h"

#include <gtest/gtest.h>

namespace scribon {

namespace {

// A stored paragraph plex: one 4-CP paragraph per list id (0: not in a list).
std::string ListManagerPlex(const std::vector<uint16_t>& ids, uint32_t* textLength) {
    // There is one more CP than there are paragraphs, and the last one lies 2 past the text
    // length. For ids {0, 2} the CPs are 0, 4 and 10 while the text length is 8.
    std::string b;
    for (size_t i = 0; i <= ids.size(); ++i)
        b += ListU32(uint32_t(4 * i + (i == ids.size() ? 2 : 0)));
    // Each paragraph's entry takes 8 bytes: two zero bytes, a 32-bit value and the 16-bit id. Id 2
    // stores 0x102 and 2, while id 0 stores zeros throughout.
    for (uint16_t id : ids)
        b += std::string(2, '\0') + ListU32(id ? 0x100 + id : 0) + ListU16(id);
    *textLength = uint32_t(4 * ids.size());
    return b;
}

// Adds the paragraph plex object and the list manager to the loaded list tables. The destructor's
// body runs before the provider member and the base class are destroyed, so the manager goes while
// the objects it was given in Init still exist.
class ManagerWorld : public ListWorld {
public:
    // The order matters: the tables are opened and loaded first, then the plex, and the manager's
    // Init comes last because it takes all of them. Any failure returns false, so tests wrap the
    // call in ASSERT_TRUE and never use a manager that is still null.
    bool OpenLists(const std::vector<ListDefShape>& defs, const std::vector<LfoShape>& lfos,
                   const std::vector<uint16_t>& paragraphs) {
        uint32_t length = 0;
        const std::string plex = ListManagerPlex(paragraphs, &length);
        if (!Open(ListBuildTables(defs, lfos), 0, 0, plex, length) || Load())
            return false;
        lvc = new DLvc();
        world.AddObject(lvc);
        // A plex that asks to be rebuilt counts as a failure too, since the tests depend on the
        // stored ids being used as given.
        if (lvc->Load(&world.context) || lvc->rebuildNeeded)
            return false;
        manager = new DListManagerWord();
        return manager->Init(lfo, lst, lvl, lvc, &provider) == 0;
    }
    ~ManagerWorld() { delete manager; }

    ListTestInfoProvider provider;
    DLvc* lvc = nullptr;
    DListManagerWord* manager = nullptr;
};

// Only the first level is described, so lists made with different start values differ there, and a
// test can tell from level 0's start which list it got.
ListDefShape ListWithStart(uint32_t lsid, int32_t start) {
    ListDefShape d{lsid, false, {}};
    ListLevelShape first;
    first.start = start;
    d.levels.push_back(first);
    return d;
}

TEST(DListManagerTest, PresetGalleries) {
    ManagerWorld w;
    ASSERT_TRUE(w.OpenLists({}, {}, {0}));
    for (uint32_t gallery = 0; gallery < 3; ++gallery) {
        uint32_t count = 0;
        ASSERT_EQ(w.manager->GetGalleryCount(gallery, &count), 0u);
        EXPECT_EQ(count, 5u);
        for (uint32_t index = 0; index < 5; ++index) {
            SCOPED_TRACE(testing::Message() << gallery << "/" << index);
            IListFormat* f = nullptr;
            ASSERT_EQ(w.manager->GetGalleryEntry(gallery, index, &f), 0u);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->GetKind(), gallery == 0 ? kListFormatBullets : gallery == 1 ? kListFormatNumbering
                                                                                     : kListFormatOutline);
            auto* word = dynamic_cast<DListFormatWord*>(f);
            ASSERT_NE(word, nullptr);
            for (uint32_t level = 0; level < 9; ++level) {
                WCHAR text[kListPresetMaxUnits];
                // ListPresetBulletChar gives no number format, so nfc keeps this initial value and
                // the comparison below expects a bullet for gallery 0.
                uint32_t units = 0, nfc = kListFormatBullet, alignment = 0;
                ASSERT_EQ(gallery == 0   ? ListPresetBulletChar(index, level, text, &units)
                          : gallery == 1 ? ListPresetNumberedLevel(index, level, &nfc, &alignment, text, &units)
                                         : ListPresetOutlineLevel(index, level, &nfc, &alignment, text, &units),
                          0u);
                EXPECT_TRUE(word->GetLevel(level)->text == std::u16string(text, text + units)) << level;
                EXPECT_EQ(word->GetLevel(level)->nfc, nfc);
            }
            EXPECT_EQ(f->Release(), 0u) << "the caller holds the only reference";
        }
        // The pointer starts as a non-null dummy, so the null check proves that the call wrote it.
        // An index past the end is not an error: the result is 0 and the entry is null.
        IListFormat* none = reinterpret_cast<IListFormat*>(1);
        EXPECT_EQ(w.manager->GetGalleryEntry(gallery, 5, &none), 0u);
        EXPECT_EQ(none, nullptr);
    }
    uint32_t count = 77;
    EXPECT_EQ(w.manager->GetGalleryCount(9, &count), 0u);
    EXPECT_EQ(count, 77u) << "an unknown gallery leaves the count";
    IListFormat* f = nullptr;
    EXPECT_EQ(w.manager->GetGalleryEntry(9, 0, &f), 0u);
    EXPECT_EQ(f, nullptr);
    for (bool numbered : {false, true}) {
        ASSERT_EQ(w.manager->CreateDefaultFormat(numbered, &f), 0u);
        EXPECT_EQ(f->GetKind(), numbered ? kListFormatNumbering : kListFormatBullets);
        f->Release();
    }
}

TEST(DListManagerTest, DocumentListsAreShownOnce) {
    // Lists 1 and 2 have the same levels; list 3 differs. Overrides 1-4: lists 1, 2, 3, 1.
    ManagerWorld w;
    ASSERT_TRUE(w.OpenLists({ListWithStart(0x11, 1), ListWithStart(0x12, 1), ListWithStart(0x13, 4)},
                            {{0x11, {}}, {0x12, {}}, {0x13, {}}, {0x11, {}}}, {0, 2, 2, 1, 0, 4, 3, 1}));
    uint32_t count = 0;
    ASSERT_EQ(w.manager->GetGalleryCount(3, &count), 0u);
    EXPECT_EQ(count, 2u);
    // All four ids were looked at although only two formats were kept: id 2 has the same levels as
    // id 1, and id 4 is another override of list 0x11.
    EXPECT_EQ(w.manager->idsConsumed, 4u);
    IListFormat* f = nullptr;
    // Entry 0 stands for ids 1, 2 and 4, so entry 1 is id 3, whose list starts at 4. Its first
    // item is therefore labelled "4.".
    ASSERT_EQ(w.manager->GetGalleryEntry(3, 1, &f), 0u);
    ASSERT_NE(f, nullptr);
    VString text;
    ASSERT_EQ(f->BuildNumberText(0, 1, &text), 0u);
    ASSERT_EQ(text.ConvertTo(kVStringUtf16LE), 0u);
    EXPECT_TRUE(std::u16string(text.GetWideText(), text.GetByteLength() / 2) == u"4.");
    auto* word = dynamic_cast<DListFormatWord*>(f);
    EXPECT_EQ(word->GetLevel(0)->start, 4);
    EXPECT_EQ(f->Release(), 1u) << "the manager keeps its own reference";
    // Two formats exist, so index 2 is past the end and gives null with a result of 0.
    ASSERT_EQ(w.manager->GetGalleryEntry(3, 2, &f), 0u);
    EXPECT_EQ(f, nullptr);
}

TEST(DListManagerTest, GalleryLoadsOnlyAsFarAsAsked) {
    ManagerWorld w;
    // The paragraphs name the ids in the order 4, 3, 2, 1, 2, so text order and ascending order
    // would give different entries.
    ASSERT_TRUE(w.OpenLists({ListWithStart(1, 1), ListWithStart(2, 2), ListWithStart(3, 3), ListWithStart(4, 4)},
                            {{1, {}}, {2, {}}, {3, {}}, {4, {}}}, {4, 3, 2, 1, 2}));
    IListFormat* f = nullptr;
    for (uint32_t index = 0; index < 2; ++index) {
        ASSERT_EQ(w.manager->GetGalleryEntry(3, index, &f), 0u);
        ASSERT_NE(f, nullptr);
        f->Release();
    }
    // Asking for entry 1 needs two formats. Ids 3 and 4 are used by the text as well but have not
    // been loaded yet.
    EXPECT_EQ(w.manager->documentFormats.count, 2u);
    ASSERT_EQ(w.manager->GetGalleryEntry(3, 2, &f), 0u);
    EXPECT_EQ(w.manager->documentFormats.count, 3u) << "exactly one more";
    EXPECT_EQ(w.manager->idsConsumed, 3u);
    EXPECT_EQ(dynamic_cast<DListFormatWord*>(f)->GetLevel(0)->start, 3) << "ids ascend: 1, 2, 3";
    f->Release();
    // A single list's format, with its level styles and descriptors.
    ASSERT_EQ(ListManagerNewListFormat(w.manager, 4, &f), 0u);
    // The function takes an override's id and not a gallery index: 4 gives the list starting at 4,
    // which the gallery has not reached.
    auto* word = dynamic_cast<DListFormatWord*>(f);
    EXPECT_EQ(word->GetLevel(0)->start, 4);
    EXPECT_EQ(word->GetLevel(8)->style, kListNoStyle);
    DParaFormat* pf = nullptr;
    EXPECT_EQ(f->GetLevelParagraphFormat(3, &pf), 0u);
    EXPECT_NE(pf, nullptr);
    // Unlike a document gallery entry, this format is not kept by the manager, so the caller's
    // release is the last one.
    EXPECT_EQ(f->Release(), 0u);
    // Only four overrides exist, so 9 is an error here, whereas a gallery index past the end is
    // not. The output is still set to null.
    EXPECT_EQ(ListManagerNewListFormat(w.manager, 9, &f), wpdmErrIndexOutOfRange);
    EXPECT_EQ(f, nullptr);
}

TEST(DListManagerTest, DocumentWithoutLists) {
    ManagerWorld w;
    ASSERT_TRUE(w.OpenLists({}, {}, {0, 0, 0}));
    // Starts at 9 so that the 0 expected below has to be written by the call, in contrast to an
    // unknown gallery, which leaves the count alone.
    uint32_t count = 9;
    ASSERT_EQ(w.manager->GetGalleryCount(3, &count), 0u);
    EXPECT_EQ(count, 0u);
    for (uint32_t index : {0u, 1u, 7u}) {
        IListFormat* f = reinterpret_cast<IListFormat*>(1);
        EXPECT_EQ(w.manager->GetGalleryEntry(3, index, &f), 0u);
        EXPECT_EQ(f, nullptr);
    }
}

} // namespace

}  // namespace scribon
