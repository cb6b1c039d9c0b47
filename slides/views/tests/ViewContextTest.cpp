// The view context's readiness, the shared records' fixed values, and the in-memory model the views' tests
// run on: its text format, its counters and the failure it injects.
#include "slides/model/records/FlatTextItem.h"
#include "slides/model/records/IFindEngine.h"
#include "slides/model/records/PresShapeRecord.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "slides/views/IPresEditView.h"
#include "slides/views/ViewContext.h"
#include "slides/views/testing/TestSlideModel.h"

#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vistrel {

namespace {

// Adds one requirement at a time and expects readiness only with the last, so a check that was
// dropped shows up at its own step.
TEST(ViewContext, ReadyOnlyWithAnExtenderThatHasListenersAndACanvasManager) {
    ListenerMap listeners;
    DWinCanvasManager canvas;
    // The extender is reference counted and made on the heap; the Release at the end is what frees
    // it.
    auto* extender = new DWinPlatformExtender();
    ViewContext context;
    EXPECT_FALSE(ViewContextIsReady(nullptr));
    EXPECT_FALSE(ViewContextIsReady(&context));
    context.platformExtender = extender;
    EXPECT_FALSE(ViewContextIsReady(&context));
    extender->listenerMap = &listeners;
    EXPECT_FALSE(ViewContextIsReady(&context));
    extender->canvasManager = &canvas;
    EXPECT_TRUE(ViewContextIsReady(&context));
    // Taking one service away again shows that readiness is worked out on each call and not
    // remembered.
    extender->listenerMap = nullptr;
    EXPECT_FALSE(ViewContextIsReady(&context));
    // A count of 0 shows that storing the extender in the context took no reference.
    EXPECT_EQ(extender->Release(), 0u);
}

TEST(SharedRecords, FreshValues) {
    // Checked at compile time. Properties count from 0, so 45 of them end at index 44.
    static_assert(kShapePropertyCount == 45);
    static_assert(kPropBottomCellBorder == 44 && kPropWrapText == 36 && kPropShapeBooleans == 30);
    const FlatTextItem item;
    EXPECT_EQ(item.slideId, 0x7fff7fffu);
    // The flattener's GetItemAt writes this same 0x7fff for a position that no item holds, so a
    // fresh record and a failed lookup look alike.
    EXPECT_EQ(item.slideIndex, 0x7fff);
    EXPECT_EQ(item.textObject, 0x7fff);
    EXPECT_EQ(item.columnNumber, 0x7fff7fffu);
    EXPECT_EQ(item.length, 0u);
    const CaretState caret;
    EXPECT_EQ(caret.desiredX, 0x7fff7fff);
}

// GetText hands over a buffer that the caller must free. A null buffer gives an empty string.
// EXPECT is used because ASSERT cannot return from a function with a result.
std::u16string TextOf(ISlide* slide, uint32_t index) {
    uint32_t length = 0;
    uint16_t* units = nullptr;
    EXPECT_EQ(slide->GetText(index, &units, &length), kQelOk);
    std::u16string text(reinterpret_cast<const char16_t*>(units), units ? length : 0);
    std::free(units);
    return text;
}

TEST(TestSlideModel, ReadsItsTextFormat) {
    TestSlideModel* model = nullptr;
    ASSERT_EQ(TestSlideModel::Parse(R"(# two slides and a master
master 0x80000001 layout 7
text 0
para 0 Master title
slide 256 master 0x80000001 layout 1
text 0 flags 1
para 0 Caf\u00e9 is not escaped: é
text 1
para 0 One
para 2 Two # not a comment
notes First note
notes Second
slide 300
selection 0 1 2 0 1 3
)",
                                    &model),
              kQelOk);
    uint16_t count = 0;
    ASSERT_EQ(model->GetSlideCount(&count, 0), kQelOk);
    // The master is not counted: the deck has three entries but only two slides.
    EXPECT_EQ(count, 2);
    uint32_t id = 0;
    ASSERT_EQ(model->GetSlideId(1, &id, 0), kQelOk);
    EXPECT_EQ(id, 300u);
    EXPECT_EQ(model->GetSlideId(2, &id, 0), ssdmErrSlideNotFound);
    ISlide* slide = nullptr;
    ASSERT_EQ(model->GetSlide(256, &slide), kQelOk);
    uint32_t value = 0;
    ASSERT_EQ(slide->GetMasterId(&value), kQelOk);
    EXPECT_EQ(value, 0x80000001u);
    ASSERT_EQ(slide->GetLayoutType(&value), kQelOk);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(slide->GetTextObjectFlags(0, &value), kQelOk);
    EXPECT_EQ(value, 1u);
    // In a raw string the backslash sequence stays as six characters, and the format leaves it
    // alone too.
    EXPECT_EQ(TextOf(slide, 0), u"Caf\\u00e9 is not escaped: \u00e9");
    // Paragraphs are joined by a carriage return with none at the end, the levels 0 and 2 do not
    // appear in the text, and a # counts as a comment only at the start of a line.
    EXPECT_EQ(TextOf(slide, 1), u"One\rTwo # not a comment");
    uint32_t length = 0;
    ASSERT_EQ(slide->GetNotesText(nullptr, &length), kQelOk);
    // 10 units, one separator and 6 units.
    EXPECT_EQ(length, 17u); // "First note\rSecond"
    EXPECT_EQ(slide->GetText(2, nullptr, &length), ssdmErrInvalidTextBlockIndex);
    // Drawing is served (TestSlideDrawing.cpp) and wants a callback; what the double leaves out is not served.
    EXPECT_EQ(slide->DrawShapes(nullptr, 0), ssdmErrNULLPointer);
    EXPECT_EQ(slide->GetNotesParagraphBounds(0, 0, nullptr, nullptr), ssdmErrNotImplemented);
    // The test held the only reference. DrawShapes and the other calls above left none behind.
    EXPECT_EQ(slide->Release(), 0u);
    ISlide* master = nullptr;
    ASSERT_EQ(model->GetSlide(0x80000001, &master), kQelOk);
    EXPECT_EQ(TextOf(master, 0), u"Master title");
    master->Release();
    VString title;
    ASSERT_EQ(model->GetSlideTitle(300, &title), kQelOk);
    // A slide without any text still answers its title successfully, as an empty string.
    EXPECT_EQ(title.GetByteLength(), 0u);
    PresSelection selection{};
    ASSERT_EQ(model->GetSelection(&selection), kQelOk);
    EXPECT_EQ(selection.activePosition, 3u);
    // Two texts of slide 256, the refused index 2 and the master's text make four: calls that fail
    // are counted as well.
    EXPECT_EQ(model->calls["GetText"], 4);
    EXPECT_EQ(model->calls["GetSlideId"], 2);
    EXPECT_EQ(model->Save(), ssdmErrNotImplemented);
    EXPECT_EQ(model->Release(), 0u);
}

TEST(TestSlideModel, RefusesBadLinesAndFailsTheChosenCallOnce) {
    // The line is the one Parse should blame, counted from 1 with blank lines included, as the
    // last case with its answer of 3 shows.
    struct Case {
        const char* text;
        int line;
    } bad[] = {{"text 0\n", 1}, {"slide 1\npara 0 x\n", 2}, {"slide x\n", 1}, {"slide 1 colour 3\n", 1},
               {"slide 1\nselection 0 0 0\n", 2}, {"bogus\n", 1}, {"slide 1\n\nfail one\n", 3}};
    for (const Case& c : bad) {
        // A non-null junk pointer goes in, so the null check below proves that Parse cleared it on
        // failure.
        TestSlideModel* model = reinterpret_cast<TestSlideModel*>(0x1);
        int line = 0;
        EXPECT_EQ(TestSlideModel::Parse(c.text, &model, &line), ssdmErrInvalidXml) << c.text;
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(line, c.line) << c.text;
    }
    TestSlideModel* model = nullptr;
    // The 2 picks the second call made on the model: GetSlideCount passes, the first GetSlideId
    // fails with the given code, and the repeat succeeds. All three are in totalCalls.
    ASSERT_EQ(TestSlideModel::Parse("slide 5\nfail 2 0x07372CFE\n", &model), kQelOk);
    uint16_t count = 0;
    uint32_t id = 0;
    EXPECT_EQ(model->GetSlideCount(&count, 0), kQelOk);
    EXPECT_EQ(model->GetSlideId(0, &id, 0), 0x07372CFEu);
    EXPECT_EQ(model->GetSlideId(0, &id, 0), kQelOk);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(model->totalCalls, 3);
    model->Release();
}

} // namespace

}  // namespace vistrel
