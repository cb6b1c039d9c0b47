// The slideshow's composition helper over the recording model: the input method's context before the
// caret (its window of 25, the text object's bounds, breaks as spaces), the composed word put in and kept
// selected, the same word again changing nothing, and the end of a composition with the word still
// selected or already collapsed.
#include "slides/app/controller/tests/ControllerTestWorld.h"

#include "foundation/io/VFile.h"
#include "slides/app/controller/DImeCompositionHelper.h"
#include "slides/app/controller/PresBlankDocuments.h"
#include "slides/ppt/testing/TestSlideExtender.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace pres_ime_helper_test {

namespace {

// Title 0 of slide 0 holds 50 characters: "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx".
const char* const kDeck = R"(slide 256
text 0
para 0 ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx
text 1
para 0 body one
para 0 body two
notes some notes here
slide 257
text 0
para 0 Second
)";

const std::u16string kTitle = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";

std::u16string Wide(const VString& s) {
    VString copy;
    if (copy.Assign(&s) != kQelOk || copy.ConvertTo(kVStringUtf16LE) != kQelOk)
        return u"<bad>";
    const uint32_t n = copy.GetByteLength() / 2;
    return n ? std::u16string(reinterpret_cast<const char16_t*>(copy.GetWideText()), n) : std::u16string();
}

void Make(VString* s, const std::u16string& text) {
    EXPECT_EQ(s->SetWide(reinterpret_cast<const WCHAR*>(text.c_str()), uint32_t(text.size()), kVStringUtf16LE),
              kQelOk);
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? char(c) : '?';
    return out;
}

class PresImeHelperTest : public ::testing::Test {
public:
    void SetUp() override {
        controller.SetFactories(&MakeModel, this, &MakeViews, this);
        const QelRect rect{0, 0, 240, 300};
        ASSERT_EQ(controller.Initialize(&rect, &extender), kQelOk);
        ASSERT_TRUE(WriteHostFile(device.HostPath("/d.ppt"),
                                  std::string(reinterpret_cast<const char*>(kPresBlankPpt), kPresBlankPptSize)));
        ASSERT_EQ(file.SetPath(u"\\d.ppt"), kQelOk);
        ASSERT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeOutline, nullptr, kPresKindPpt, 0), kQelOk);
        ASSERT_EQ(controller.GetImeHelper(&helper), kQelOk);
        ASSERT_NE(helper, nullptr);
        log.calls.clear();
    }
    void TearDown() override {
        if (helper)
            (void)helper->Release();
        controller.Destroy();
        EXPECT_EQ(alive, 0);
    }
    static QelError MakeModel(void* context, uint32_t, IModel** out) {
        auto* self = static_cast<PresImeHelperTest*>(context);
        TestSlideModel* slides = nullptr;
        const QelError e = TestSlideModel::Parse(kDeck, &slides);
        if (e != kQelOk)
            return e;
        self->model = new RecordingModel(slides, &self->log, &self->alive);
        *out = self->model;
        return kQelOk;
    }
    static QelError MakeViews(void* context, IPresViews** out) {
        auto* self = static_cast<PresImeHelperTest*>(context);
        *out = new RecordingViews(&self->log, &self->alive);
        return kQelOk;
    }
    void Select(uint16_t slide, uint16_t text, uint32_t anchor, uint32_t active) {
        const PresSelection s{slide, text, anchor, slide, text, active};
        ASSERT_EQ(model->SetSelection(&s), kQelOk);
    }
    PresSelection Selection() {
        PresSelection s{};
        EXPECT_EQ(model->GetSelection(&s), kQelOk);
        return s;
    }
    std::u16string Text(uint16_t slide, uint16_t text) {
        std::u16string scratch;
        std::u16string* t = model->inner->EditableText(slide, text, &scratch);
        return t ? *t : u"<none>";
    }
    // The main view's order of calls when a composition starts: the context of at most 25 characters.
    QelError Context(std::u16string* out) {
        bool valid = false;
        QelError e = helper->HasValidSelection(&valid);
        if (e != kQelOk || !valid)
            return e;
        if ((e = helper->Sync()) != kQelOk)
            return e;
        PresSelection relative{};
        if ((e = helper->GetRelativeSelection(&relative)) != kQelOk)
            return e;
        const uint32_t p = relative.anchorPosition;
        const uint32_t from = p >= 25 ? p - 25 : 0;
        VString text;
        e = helper->GetTextBefore(from, p - from, &text);
        *out = Wide(text);
        return e;
    }
    size_t Inserts() const {
        size_t n = 0;
        for (const auto& c : log.calls)
            n += c.rfind("model.InsertText", 0) == 0;
        return n;
    }

    ControllerLog log;
    int alive = 0;
    RecordingModel* model = nullptr;
    TestDevice device;
    TestSlideExtender extender;
    VFile file;
    DPresDocController controller;
    DImeCompositionHelper* helper = nullptr;
};

TEST_F(PresImeHelperTest, TheContextIsAtMost25CharactersBeforeTheCaret) {
    struct Row {
        uint16_t text;
        uint32_t caret;
        std::u16string context;
    };
    const std::vector<Row> rows = {
        {0, 0, u""},
        {0, 10, kTitle.substr(0, 10)},
        {0, 25, kTitle.substr(0, 25)},
        {0, 40, kTitle.substr(15, 25)},
        {0, 50, kTitle.substr(25, 25)},
        // The body's paragraph break and the notes.
        {1, 12, u"body one bod"},
        {kPresNotesText, 4, u"some"},
    };
    for (const Row& r : rows) {
        Select(0, r.text, r.caret, r.caret);
        std::u16string context = u"<unset>";
        ASSERT_EQ(Context(&context), kQelOk) << r.text << " at " << r.caret;
        EXPECT_EQ(context, r.context) << r.text << " at " << r.caret;
        EXPECT_EQ(helper->BoundTextObject(), r.text);
    }
}

TEST_F(PresImeHelperTest, LineAndParagraphBreaksInTheContextAreSpaces) {
    Select(0, 1, 4, 4);
    const uint16_t breaks[] = {11, u'x', 9};
    ASSERT_EQ(model->InsertText(breaks, 3, 0), kQelOk);
    ASSERT_EQ(Text(0, 1), std::u16string(u"body\x000Bx\t one\rbody two"));
    Select(0, 1, 14, 14);
    std::u16string context;
    ASSERT_EQ(Context(&context), kQelOk);
    EXPECT_EQ(context, u"body x  one bo");
    // The text in the document keeps its breaks.
    EXPECT_EQ(Text(0, 1), std::u16string(u"body\x000Bx\t one\rbody two"));
}

// Characters asked for past the end of the text object are refused with an empty string, whatever the
// text's length compared with the count alone.
TEST_F(PresImeHelperTest, TheContextMustLieInsideTheText) {
    Select(0, 0, 5, 5);
    ASSERT_EQ(helper->Sync(), kQelOk);
    struct Row {
        uint32_t position, count;
        QelError expected;
        std::u16string text;
    };
    const std::vector<Row> rows = {
        {45, 5, kQelOk, u"tuvwx"},
        {46, 5, generalErrInvalidParameter, u""},
        {10, 41, generalErrInvalidParameter, u""},
        {0, 50, kQelOk, kTitle},
        {0xFFFFFFF0u, 0x20, generalErrInvalidParameter, u""},
        {3, 0, kQelOk, u""},
    };
    for (const Row& r : rows) {
        VString out;
        Make(&out, u"stale");
        EXPECT_EQ(helper->GetTextBefore(r.position, r.count, &out), r.expected) << r.position << "+" << r.count;
        EXPECT_EQ(Wide(out), r.text) << r.position << "+" << r.count;
    }
    EXPECT_EQ(helper->GetTextBefore(0, 1, nullptr), generalErrInvalidParameter);
}

TEST_F(PresImeHelperTest, TheComposedWordStaysSelectedAndTheSameWordChangesNothing) {
    Select(0, 1, 5, 5);
    ASSERT_EQ(helper->Sync(), kQelOk);
    struct Step {
        std::u16string word;
        std::u16string text; // body after the step
        size_t inserts;      // model insertions so far
    };
    const std::vector<Step> steps = {
        {u"s", u"body sone\rbody two", 1},
        {u"sp", u"body spone\rbody two", 2},
        {u"sp", u"body spone\rbody two", 2},
        {u"Sp", u"body Spone\rbody two", 3},
        {u"Spa", u"body Spaone\rbody two", 4},
    };
    for (const Step& step : steps) {
        VString word;
        Make(&word, step.word);
        bool inserted = false;
        ASSERT_EQ(helper->SetCompositionText(&word, &inserted), kQelOk);
        EXPECT_EQ(Text(0, 1), step.text) << Narrow(step.word);
        EXPECT_EQ(Inserts(), step.inserts) << Narrow(step.word);
        const PresSelection s = Selection();
        EXPECT_EQ(s.anchorPosition, 5u);
        EXPECT_EQ(s.activePosition, 5u + step.word.size());
        EXPECT_TRUE(helper->IsComposing());
        EXPECT_EQ(Wide(helper->Word()), step.word);
        EXPECT_FALSE(model->typingMode) << "typing mode is switched off again";
    }
    EXPECT_EQ(helper->SetCompositionText(nullptr, nullptr), generalErrInvalidParameter);
}

TEST_F(PresImeHelperTest, EndingRemovesTheWordOnlyWhileItIsSelected) {
    for (bool collapse : {false, true}) {
        SCOPED_TRACE(collapse ? "collapsed" : "selected");
        Select(0, 1, 0, 0);
        ASSERT_EQ(helper->Sync(), kQelOk);
        VString word;
        Make(&word, u"new ");
        ASSERT_EQ(helper->SetCompositionText(&word, nullptr), kQelOk);
        ASSERT_EQ(Text(0, 1), u"new body one\rbody two");
        if (collapse)
            Select(0, 1, 4, 4);
        ASSERT_EQ(helper->EndComposition(), kQelOk);
        EXPECT_EQ(Text(0, 1), collapse ? u"new body one\rbody two" : u"body one\rbody two");
        EXPECT_FALSE(helper->IsComposing());
        EXPECT_EQ(helper->BaseOffset(), kPresNonePosition);
        EXPECT_EQ(Wide(helper->Word()), u"");
        EXPECT_FALSE(model->typingMode);
        if (collapse) {
            // Put the text back for the next round.
            Select(0, 1, 0, 4);
            ASSERT_EQ(model->InsertText(nullptr, 0, 2), kQelOk);
        }
    }
    // Ending without a composition touches nothing.
    const size_t before = Inserts();
    EXPECT_EQ(helper->EndComposition(), kQelOk);
    EXPECT_EQ(Inserts(), before);
}

// Moving to another text object rebinds the helper and drops the composition there was; the same object
// keeps it.
TEST_F(PresImeHelperTest, SyncRebindsOnlyForAnotherTextObject) {
    Select(0, 1, 2, 2);
    ASSERT_EQ(helper->Sync(), kQelOk);
    VString word;
    Make(&word, u"ab");
    ASSERT_EQ(helper->SetCompositionText(&word, nullptr), kQelOk);
    ASSERT_EQ(helper->Sync(), kQelOk);
    EXPECT_TRUE(helper->IsComposing());
    Select(1, 0, 3, 3);
    ASSERT_EQ(helper->Sync(), kQelOk);
    EXPECT_FALSE(helper->IsComposing());
    EXPECT_EQ(helper->BoundSlide(), 1);
    EXPECT_EQ(helper->BoundTextObject(), 0);
    EXPECT_EQ(helper->BaseOffset(), 0u);
}

// A caret on the slide as a whole (the outline's empty title item of a slide without a title) stands in
// no text: the helper binds to nothing and the input method gets an empty context, without an error that
// would end the program at the first key.
TEST_F(PresImeHelperTest, ACaretOnTheWholeSlideLeavesTheHelperUnbound) {
    Select(0, 1, 2, 2);
    ASSERT_EQ(helper->Sync(), kQelOk);
    Select(1, kPresWholeSlide, 0, 0);
    ASSERT_EQ(helper->Sync(), kQelOk);
    EXPECT_EQ(helper->BoundTextObject(), kPresNone16);
    EXPECT_EQ(helper->BaseOffset(), kPresNonePosition);
    PresSelection relative{};
    ASSERT_EQ(helper->GetRelativeSelection(&relative), kQelOk);
    EXPECT_FALSE(PresSelectionIsValid(&relative));
}

TEST_F(PresImeHelperTest, TheSelectionIsOrderedAndAnInvalidOneIsRefused) {
    struct Row {
        PresSelection in;
        uint32_t start, end;
    };
    const std::vector<Row> rows = {
        {{0, 0, 9, 0, 0, 3}, 3, 9},
        {{0, 0, 3, 0, 0, 9}, 3, 9},
        {{0, 1, 2, 0, 0, 7}, 7, 2},
        {{1, 0, 0, 0, 1, 4}, 4, 0},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(model->SetSelection(&r.in), kQelOk);
        PresSelection s{};
        ASSERT_EQ(helper->GetOrderedSelection(&s), kQelOk);
        EXPECT_EQ(s.anchorPosition, r.start);
        EXPECT_EQ(s.activePosition, r.end);
    }
    PresSelection none{};
    PresSelectionReset(&none);
    ASSERT_EQ(model->SetSelection(&none), kQelOk);
    PresSelection s{};
    EXPECT_EQ(helper->GetOrderedSelection(&s), generalErrInvalidParameter);
    bool valid = true;
    EXPECT_EQ(helper->HasValidSelection(&valid), kQelOk);
    EXPECT_FALSE(valid);
    EXPECT_EQ(helper->GetOrderedSelection(nullptr), generalErrInvalidParameter);
}

} // namespace

}  // namespace pres_ime_helper_test

}  // namespace vistrel
