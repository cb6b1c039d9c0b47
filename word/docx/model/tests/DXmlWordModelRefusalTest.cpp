// Keys the .docx model refuses are said in words: text a content control bound to a document property
// shows, and a field's characters, keep what they hold, and each run of refused keys brings the model's
// notice once, with its reason, through the resource manager. A replacement that meets such text leaves
// it and goes on, instead of failing the document.
#include "word/docx/model/tests/DocxModelWorld.h"

#include "word/docx/testing/DocxStoryHarness.h"
#include "word/model/testing/CrashRunSupport.h"
#include "word/model/messages/WordMessageRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace scribon {

namespace {

// The title in a control bound to the core properties' title, a plain paragraph, a field and words after it.
const char kBoundBody[] =
    "<w:p><w:sdt><w:sdtPr><w:alias w:val=\"Title\"/><w:id w:val=\"7\"/>"
    "<w:dataBinding w:prefixMappings=\"xmlns:ns0='http://schemas.openxmlformats.org/package/2006/metadata/"
    "core-properties' xmlns:ns1='http://purl.org/dc/elements/1.1/'\" "
    "w:xpath=\"/ns0:coreProperties[1]/ns1:title[1]\" "
    "w:storeItemID=\"{6C3C8BC8-F283-45AE-878A-BAB7291924A1}\"/>"
    "<w:text/></w:sdtPr><w:sdtContent><w:r><w:t>Quarterly Report</w:t></w:r></w:sdtContent></w:sdt></w:p>"
    "<w:p><w:r><w:t>Report plain</w:t></w:r></w:p>"
    "<w:p><w:fldSimple w:instr=\" PAGE "
    "\"><w:r><w:t>1</w:t></w:r></w:fldSimple><w:r><w:t>after</w:t></w:r></w:p>";

struct RefusalWorld {
    RefusalWorld() {
        EXPECT_TRUE(world.Write("bound.docx", DocxTestMinimal(kBoundBody)));
        EXPECT_EQ(world.Load(model, "bound.docx"), kQelOk);
        if (model)
            EXPECT_EQ(DocxModelStoryText(*model, kStoryMain, &original), 0u);
    }
    std::u16string Text() {
        std::u16string text;
        EXPECT_EQ(DocxModelStoryText(*model, kStoryMain, &text), 0u);
        return text;
    }
    // As the view sets it: a tap or a key move.
    QelError Caret(uint32_t start, uint32_t end) {
        const CpRange range{start, end};
        return model->GetSelectionChanger()->SetSelection(kStoryMain, 1, &range, 2, kQelUnknown, kQelUnknown);
    }
    // One key at a time, as the keyboard types.
    QelError Type(const std::u16string& text) {
        for (char16_t c : text)
            if (QelError e = CrashType(*model, std::u16string(1, c)))
                return e;
        return kQelOk;
    }
    QelError Backspace() { return model->InsertText(nullptr, 0); }
    uint32_t Find(const std::u16string& what) const { return uint32_t(original.find(what)); }
    std::vector<uint32_t>& Told() { return world.extender.resources.messages; }

    DocxModelWorld world;
    std::unique_ptr<DXmlWordModel> model;
    std::u16string original;
};

} // namespace

// Each row: where the caret or selection goes, the keys, the notices they bring (in order) and whether the
// text stays as it was. The rows run one after another on one document, so a row also tells whether the
// run of refusals before it was closed.
TEST(DXmlWordModelRefusalTest, EachRunOfRefusedKeysIsToldOnceWithItsReason) {
    RefusalWorld w;
    ASSERT_TRUE(w.model);
    const uint32_t title = w.Find(u"Report"), plain = w.Find(u"plain"), after = w.Find(u"after");
    ASSERT_NE(title, uint32_t(std::u16string::npos));
    ASSERT_LT(title, plain);
    ASSERT_NE(after, uint32_t(std::u16string::npos)) << DocxStoryReadable(w.original, true);
    ASSERT_EQ(w.original[after - 1], u'\x15')
        << "the field's end stands before the words after it: " << DocxStoryReadable(w.original, true);
    struct Row {
        const char* name;
        std::function<QelError()> steps;
        std::vector<uint32_t> told;
        bool unchanged;
    } rows[] = {
        {"a burst of letters in the bound title",
         [&] {
             QelError e = w.Caret(title + 2, title + 2);
             return e ? e : w.Type(u"Zebra");
         },
         {kWordMessageBoundText},
         true},
        {"more letters at the same place, after the notice", [&] { return w.Type(u"ab"); }, {}, true},
        {"the caret set anew in the title: told again",
         [&] {
             QelError e = w.Caret(title, title);
             return e ? e : w.Type(u"Q");
         },
         {kWordMessageBoundText},
         true},
        {"Backspace at the title's end",
         [&] {
             QelError e = w.Caret(title + 6, title + 6);
             return e ? e : w.Backspace();
         },
         {kWordMessageBoundText},
         true},
        {"the whole title selected and typed over",
         [&] {
             QelError e = w.Caret(0, title + 6);
             return e ? e : w.Type(u"New");
         },
         {kWordMessageBoundText},
         true},
        {"Enter in the title",
         [&] {
             QelError e = w.Caret(title + 3, title + 3);
             return e ? e : w.Type(u"\r");
         },
         {kWordMessageBoundText},
         true},
        {"Backspace just after a field",
         [&] {
             QelError e = w.Caret(after, after);
             return e ? e : w.Backspace();
         },
         {kWordMessageTextKept},
         true},
        {"a key taken in plain text tells nothing",
         [&] {
             QelError e = w.Caret(plain, plain);
             return e ? e : w.Type(u"x");
         },
         {},
         false},
        {"and ends the run: the next refusal is told",
         [&] {
             QelError e = w.Caret(title + 1, title + 1);
             return e ? e : w.Type(u"y");
         },
         {kWordMessageBoundText},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        w.Told().clear();
        const std::u16string before = w.Text();
        ASSERT_EQ(row.steps(), kQelOk);
        ASSERT_EQ(w.model->EndPendingChange(), kQelOk);
        EXPECT_EQ(w.Told(), row.told);
        if (row.unchanged)
            EXPECT_TRUE(w.Text() == before) << "a refused key changed the text";
        else
            EXPECT_FALSE(w.Text() == before);
    }
    // The title is what the document property holds, to the letter.
    EXPECT_EQ(w.Text().substr(0, title + 6), w.original.substr(0, title + 6));

    // Backspace over two selected ranges, one in plain words and one in the title: the plain one goes,
    // the title stays, and the refusal is told; before, the refused range failed the whole key.
    const std::u16string before = w.Text();
    const uint32_t words = uint32_t(before.find(u"plain"));
    const CpRange ranges[2] = {{words, words + 2}, {title + 1, title + 3}};
    ASSERT_EQ(
        w.model->GetSelectionChanger()->SetSelection(kStoryMain, 2, ranges, 2, kQelUnknown, kQelUnknown),
        kQelOk);
    w.Told().clear();
    ASSERT_EQ(w.Backspace(), kQelOk);
    ASSERT_EQ(w.model->EndPendingChange(), kQelOk);
    std::u16string expected = before;
    expected.erase(words, 2);
    EXPECT_TRUE(w.Text() == expected);
    EXPECT_EQ(w.Told(), (std::vector<uint32_t>{kWordMessageBoundText}));
}

// Find and replace meeting the bound title: Replace on a hit there leaves it (told once) and reports no
// failure, which would close the document; Replace All changes the hits outside it and counts only those.
TEST(DXmlWordModelRefusalTest, ReplacingMeetsTheBoundTitleWithoutFailing) {
    RefusalWorld w;
    ASSERT_TRUE(w.model);
    const uint32_t title = w.Find(u"Report");
    VString search, replacement;
    ASSERT_EQ(search.SetBytes("Report", 6, kVStringCp1252), kQelOk);
    ASSERT_EQ(replacement.SetBytes("Review", 6, kVStringCp1252), kQelOk);
    ASSERT_EQ(w.Caret(title, title + 6), kQelOk);
    uint32_t result = 0;
    ASSERT_EQ(w.model->Replace(&search, &replacement, 0, nullptr, &result), kQelOk);
    ASSERT_EQ(w.model->EndPendingChange(), kQelOk);
    EXPECT_TRUE(w.Text() == w.original) << "the bound title was replaced";
    EXPECT_EQ(w.Told(), (std::vector<uint32_t>{kWordMessageBoundText}));

    ASSERT_EQ(w.Caret(0, 0), kQelOk);
    uint32_t count = 0;
    ASSERT_EQ(w.model->ReplaceAll(&search, &replacement, 0, nullptr, &count, &result), kQelOk);
    ASSERT_EQ(w.model->EndPendingChange(), kQelOk);
    EXPECT_EQ(count, 1u);
    std::u16string expected = w.original;
    expected.replace(w.Find(u"Report plain"), 6, u"Review");
    EXPECT_TRUE(w.Text() == expected);
}

} // namespace scribon
