// The presentation controller over recording doubles of the view manager and the model: kinds, the pen
// tracking that ends before other requests, copy and cut guards, Enter in titles, the title split, slide
// order, find and replace, saving and the failure policy that repairs view errors and closes the document
// on any other.
#include "slides/app/controller/tests/ControllerTestWorld.h"

#include "foundation/io/VFile.h"
#include "slides/app/controller/DImeCompositionHelper.h"
#include "slides/app/controller/PresBlankDocuments.h"
#include "slides/ppt/testing/TestSlideExtender.h"
#include "slides/views/manager/DPresFindResult.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {

namespace {

// Six slides, ids 256 to 261 at indexes 0 to 5. The tests below hard-code this shape: slide 0 has
// a title, a two-paragraph body and notes; slide 1 uses text kinds 6 and 5; the body of slide 2 is
// flagged so that it may not be edited; slides 3 and 4 have a title alone; slide 5 has title and
// body. Changing a text or an order here shifts the indexes, ids and caret positions written in
// the tests.
const char* const kDeck = R"(slide 256
text 0
para 0 Alpha title
text 1
para 0 first body
para 1 second body
notes speaker notes
slide 257
text 6
para 0 Centred
text 5
para 0 sub
slide 258
text 0
para 0 Locked next
text 1 flags 1
para 0 fixed
slide 259
text 0
para 0 Four
slide 260
text 0
para 0 Five
slide 261
text 0
para 0 Six
text 1
para 0 body six
)";

// Runs a real controller between two doubles that write into one shared log, so a test can check
// the order of calls across the model and the views. The same doubles share the alive counter,
// which reads 0 once the controller has let go of both.
class PresControllerTest : public ::testing::Test {
public:
    void SetUp() override {
        controller.SetFactories(&MakeModel, this, &MakeViews, this);
        const QelRect rect{0, 0, 240, 300};
        ASSERT_EQ(controller.Initialize(&rect, &extender), kQelOk);
        // A real .ppt, so that the file test of a saved-state reopening finds one.
        ASSERT_TRUE(WriteHostFile(device.HostPath("/d.ppt"),
                                  std::string(reinterpret_cast<const char*>(kPresBlankPpt), kPresBlankPptSize)));
        // The device path of the host file written just above, so opening by this path finds real
        // bytes.
        ASSERT_EQ(file.SetPath(u"\\d.ppt"), kQelOk);
    }
    // Destroy comes before the check because it makes the controller drop its model and views; a
    // count above 0 after it means a reference was kept somewhere. GoogleTest runs this also after
    // a failed ASSERT in the test body, so a document left open by a test is closed here.
    void TearDown() override {
        controller.Destroy();
        EXPECT_EQ(alive, 0) << "a model or view manager was not released";
    }

    // Handed to the controller as a plain function, so the fixture travels through the context
    // pointer. The deck is parsed anew for each model, which is why a reopened document shows none
    // of the edits made before. The log line is written before parsing, so a test can prove that
    // the factory was not even called.
    static QelError MakeModel(void* context, uint32_t kind, IModel** out) {
        auto* self = static_cast<PresControllerTest*>(context);
        self->log.calls.push_back("factory.model " + std::to_string(kind));
        TestSlideModel* slides = nullptr;
        const QelError e = TestSlideModel::Parse(self->deck, &slides);
        if (e != kQelOk)
            return e;
        // The fixture keeps a borrowed pointer next to the one given to the controller. It dangles
        // once the document closes, so a test may use model only between an open and the following
        // close.
        self->model = new RecordingModel(slides, &self->log, &self->alive);
        *out = self->model;
        return kQelOk;
    }
    // Adds no line of its own to the log, so the exact call lists in the tests start with the
    // model factory and then go on to the model's calls. The views pointer is borrowed in the same
    // way as the model.
    static QelError MakeViews(void* context, IPresViews** out) {
        auto* self = static_cast<PresControllerTest*>(context);
        self->views = new RecordingViews(&self->log, &self->alive);
        *out = self->views;
        return kQelOk;
    }

    // The log is cleared after the open, so the lists a test compares hold just its own requests.
    // An ASSERT that fails in here leaves this helper but not the calling test, which then goes on
    // without a document.
    void Open(uint32_t firstView = kViewCodeSlide) {
        ASSERT_EQ(controller.OpenDocument(&file, nullptr, firstView, nullptr, kPresKindPpt, 0), kQelOk);
        log.calls.clear();
    }
    // Sets the selection on the model directly, past the controller, so no guard of the controller
    // and no ending of a pen tracking takes part. Each end is slide, text and position; two equal
    // ends make a caret.
    void Select(uint16_t aSlide, uint16_t aText, uint32_t aPos, uint16_t bSlide, uint16_t bText, uint32_t bPos) {
        const PresSelection s{aSlide, aText, aPos, bSlide, bText, bPos};
        ASSERT_EQ(model->SetSelection(&s), kQelOk);
    }
    std::u16string Text(uint16_t slide, uint16_t text) {
        std::u16string scratch;
        std::u16string* t = model->inner->EditableText(slide, text, &scratch);
        return t ? *t : u"<none>";
    }
    bool HasDocument() {
        bool has = false;
        EXPECT_EQ(controller.HasDocument(&has), kQelOk);
        return has;
    }

    std::string deck = kDeck;
    ControllerLog log;
    // Shared by address with both doubles; the tests read it as 0 after a failure that must close
    // the document.
    int alive = 0;
    RecordingModel* model = nullptr;
    RecordingViews* views = nullptr;
    TestDevice device;
    TestSlideExtender extender;
    VFile file;
    // Declared last, so it is destroyed first, while the log, the counter and the extender it was
    // given still exist.
    DPresDocController controller;
};

// Covers the encrypted kind, the none kind and 7 as a kind the controller does not know. The
// encrypted one gets an error of its own, so a caller can tell a password from an unknown file.
TEST_F(PresControllerTest, KindsTwoAndThreeAreRefusedBeforeAnyModelIsMade) {
    struct Case {
        uint32_t kind;
        QelError expected;
    } cases[] = {{kPresKindEncrypted, ssdmErrPasswordProtected}, {kPresKindNone, ssdmErrFileNotRecognized},
                 {7, ssdmErrFileNotRecognized}};
    // Both ways in are tried, making a model alone and a whole open. Neither may reach the
    // factory, and the kind must still read none afterwards, so a refused kind is not remembered.
    for (const Case& c : cases) {
        EXPECT_EQ(controller.CreateModel(c.kind), c.expected) << c.kind;
        EXPECT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeSlide, nullptr, c.kind, 0), c.expected) << c.kind;
        EXPECT_FALSE(log.Has("factory.model " + std::to_string(c.kind)));
        EXPECT_EQ(controller.GetModel(), nullptr);
        EXPECT_EQ(controller.GetViews(), nullptr);
        EXPECT_EQ(controller.GetKind(), kPresKindNone);
    }
}

TEST_F(PresControllerTest, OpenSetsUpTheManagerAndShowsTheFirstViewOrTheFoundPlace) {
    uint32_t number[2] = {0, 0};
    ASSERT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeOutline, number, kPresKindPpt, 0), kQelOk);
    // The pair 41 and 7000 comes back from the open. The save test expects the 41 again, and the
    // saved-state test hands both numbers back in.
    EXPECT_EQ(number[0], 41u);
    EXPECT_EQ(number[1], 7000u);
    // Compared as a whole list, so an extra call or a changed order fails too: the model is opened
    // before its id is read, and the views are set up before the first view is shown.
    const std::vector<std::string> expected = {"factory.model 0", "model.Open 0", "model.GetTempId", "views.Setup",
                                               "views.SwitchView outl none"};
    EXPECT_EQ(log.calls, expected);
    EXPECT_TRUE(HasDocument());
    EXPECT_EQ(controller.CloseDocument(), kQelOk);
    EXPECT_FALSE(HasDocument());

    // Open parameters: the notes hit of slide 4 becomes the selection, in the notes text.
    DPresFindResult* place = DPresFindResult::Create();
    ASSERT_NE(place, nullptr);
    // The view code decides which text is meant: textObject is 0, yet the selection must land in
    // the notes text.
    place->viewCode = kViewCodeNotes;
    place->slideIndex = 0;
    place->textObject = 0;
    // Start and length become the two ends of the selection: 3 and 3 + 4 = 7.
    place->start = 3;
    place->length = 4;
    log.calls.clear();
    ASSERT_EQ(controller.OpenDocument(&file, place, kViewCodeSlide, nullptr, kPresKindPpt, 0), kQelOk);
    (void)place->Release();
    EXPECT_TRUE(log.Has("views.SwitchView note 0"));
    // The place wins over the first view passed to the open; the slide view must not flash up
    // before the notes.
    EXPECT_FALSE(log.Has("views.SwitchView slid none"));
    PresSelection s{};
    ASSERT_EQ(model->GetSelection(&s), kQelOk);
    EXPECT_EQ(s.anchorText, kPresNotesText);
    EXPECT_EQ(s.anchorPosition, 3u);
    EXPECT_EQ(s.activePosition, 7u);
}

// Fails the open at three successive points. Whatever was built up to then must be released, the
// code of the failing step comes back unchanged, and the controller is ready for the next round of
// the loop.
TEST_F(PresControllerTest, AFailedOpenLeavesNoDocumentObjects) {
    for (const char* step : {"model.Open 0", "views.Setup", "views.SwitchView slid none"}) {
        // A scripted failure is keyed by the log line of the call, arguments included, and is used
        // up by one call.
        log.failOnce[step] = ssdmErrInvalidXml;
        EXPECT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeSlide, nullptr, kPresKindPpt, 0), ssdmErrInvalidXml)
            << step;
        EXPECT_EQ(alive, 0) << step;
        EXPECT_FALSE(HasDocument());
        EXPECT_EQ(controller.GetKind(), kPresKindNone);
    }
}

TEST_F(PresControllerTest, APenDownIsEndedAtItsLastPointBeforeASaveAndTheRequestsThatMustEndIt) {
    Open();
    // The name is the log line the request must produce. It serves as the message of a failed
    // check and as the mark that the pen-up has to precede.
    struct Request {
        const char* name;
        std::function<QelError()> run;
    } requests[] = {
        {"model.Save", [&] { return controller.Save(nullptr); }},
        {"model.SaveAs 1", [&] { return controller.SaveAs(&file, nullptr, true); }},
        {"views.Refresh", [&] { return controller.Refresh(); }},
        {"views.ScrollBy 1 30", [&] { return controller.ScrollBy(1, 30, kPresNoValue); }},
        {"views.ScrollByLine 0", [&] { return controller.ScrollByLine(0, kPresNoValue); }},
        {"views.ScrollByPage 1", [&] { return controller.ScrollByPage(1, kPresNoValue); }},
        {"views.ScrollToThumb 500", [&] { return controller.ScrollToThumb(500, kPresNoValue); }},
        {"views.MoveCaret 1 0", [&] { return controller.MoveCaret(1, 0); }},
        {"model.Undo", [&] { return controller.Undo(); }},
        {"model.Redo", [&] { return controller.Redo(); }},
    };
    for (const Request& r : requests) {
        log.calls.clear();
        // Two different points, so the check can tell that the pen-up is sent at the last one,
        // 15,42, and not where the pen went down.
        const PresPoint down{10, 20}, moved{15, 42};
        bool handled = false;
        ASSERT_EQ(controller.OnPenDown(10, 20, 0, &down, &handled), kQelOk);
        ASSERT_EQ(controller.OnPenMove(15, 42, 0, &moved, &handled), kQelOk);
        EXPECT_TRUE(controller.IsPenTracking());
        ASSERT_EQ(r.run(), kQelOk) << r.name;
        const int up = log.IndexOf("views.OnPenUp 0,1,0 @15,42");
        // IndexOf gives -1 for a line that is missing. Without this check a pen-up that was never
        // sent would count as earlier than the request. A request that never reached the log gives
        // -1 on the other side and fails the comparison below.
        ASSERT_GE(up, 0) << r.name;
        EXPECT_LT(up, log.IndexOf(r.name)) << r.name;
        EXPECT_FALSE(controller.IsPenTracking());
    }
    // Without a pen down, moves and ups go nowhere; Paint and GoToSlide leave a tracking pen alone.
    log.calls.clear();
    const PresPoint p{1, 1};
    bool handled = false;
    EXPECT_EQ(controller.OnPenMove(1, 1, 0, &p, &handled), kQelOk);
    EXPECT_EQ(controller.OnPenUp(1, 1, 0, &p, &handled), kQelOk);
    EXPECT_TRUE(log.calls.empty());
    ASSERT_EQ(controller.OnPenDown(1, 1, 0, &p, &handled), kQelOk);
    const QelRect area{0, 0, 10, 10};
    EXPECT_EQ(controller.Paint(&area), kQelOk);
    EXPECT_EQ(controller.GoToSlide(2), kQelOk);
    EXPECT_TRUE(controller.IsPenTracking());
}

TEST_F(PresControllerTest, ViewRectanglesWithoutAreaCloseTheDocument) {
    Open();
    const QelRect good{0, 0, 100, 50};
    EXPECT_EQ(controller.SetViewRect(&good), kQelOk);
    EXPECT_TRUE(log.Has("views.SetViewRect 100x50"));
    // Zero width, zero height and a negative width. A refused rectangle counts as a failed
    // request, so the document closes with it.
    for (const QelRect bad : {QelRect{0, 0, 0, 50}, QelRect{0, 0, 100, 0}, QelRect{0, 0, -4, 50}}) {
        EXPECT_EQ(controller.SetViewRect(&bad), presCtrlErrInvalidRequest);
        EXPECT_FALSE(HasDocument());
        EXPECT_EQ(alive, 0);
        QelRect kept{};
        // The rectangle can be read with no document open. It still shows the width of 100 set
        // before the loop, in all three rounds.
        EXPECT_EQ(controller.GetViewRect(&kept), kQelOk);
        EXPECT_EQ(kept.width, 100); // the rectangle refused is never stored
        // The refusal closed the document, and the next rectangle must meet an open one, otherwise
        // the check that it closes would prove nothing.
        Open();
    }
}

TEST_F(PresControllerTest, SavesThatKeepTheDocumentOpenAndOnesThatCloseIt) {
    // model is what the double answers to the save, answered is what the caller gets. They differ
    // in one row: the open-mode error of a file that cannot be written becomes the controller's
    // own cannot-write code.
    struct Case {
        QelError model;
        QelError answered;
        bool staysOpen;
    } cases[] = {
        {kQelOk, kQelOk, true},
        {vfileErrInvalidOpenMode, presCtrlErrCannotWrite, true}, // a read-only file
        {ssdmErrLowStorageCannotSave, ssdmErrLowStorageCannotSave, true},
        {vfileErrOutOfStorageSpace, vfileErrOutOfStorageSpace, true}, // the copy met a full storage
        {presModelSaveRefused, presModelSaveRefused, true},
        {ssdmErrInvalidXml, ssdmErrInvalidXml, false},
    };
    for (const Case& c : cases) {
        Open();
        log.failOnce["model.Save"] = c.model;
        uint32_t number[2] = {0, 0};
        EXPECT_EQ(controller.Save(number), c.answered);
        EXPECT_EQ(HasDocument(), c.staysOpen) << std::hex << c.model;
        // The number is filled in even when the save failed but the document stays, as in the
        // read-only row. A caller must therefore go by the returned code, not by the number, to
        // know whether the save worked.
        if (c.staysOpen) {
            EXPECT_EQ(number[0], 41u);
        }
        (void)controller.CloseDocument();
    }
}

TEST_F(PresControllerTest, CopyAndCutTakeOnlyANonEmptySelectionInsideOneTextObject) {
    Open(kViewCodeOutline);
    // Each selection is slide, text and position, twice. The direction does not matter, 2 to 7
    // goes as well as 7 to 2; what matters is that both ends lie in one text and differ.
    struct Case {
        PresSelection selection;
        bool goes;
    } cases[] = {
        {{0, 1, 2, 0, 1, 7}, true},
        {{0, 1, 7, 0, 1, 2}, true},    // backwards
        {{0, 0, 2, 0, 1, 3}, false},   // across two text objects
        {{0, 1, 3, 1, 1, 3}, false},   // across two slides
        {{0, 1, 3, 0, 1, 3}, false},   // empty
        {{kPresNone16, kPresNone16, kPresNonePosition, kPresNone16, kPresNone16, kPresNonePosition}, false},
    };
    VFile clipboard;
    ASSERT_EQ(clipboard.SetPath(u"\\Temp\\clip.qel"), kQelOk);
    for (const Case& c : cases) {
        ASSERT_EQ(model->SetSelection(&c.selection), kQelOk);
        log.calls.clear();
        // A selection that cannot be copied is no error: both requests answer kQelOk and leave the
        // model alone, so the failure policy does not close the document.
        EXPECT_EQ(controller.Copy(&clipboard), kQelOk);
        EXPECT_EQ(controller.Cut(&clipboard), kQelOk);
        EXPECT_EQ(log.Has("model.CopyToClipboard"), c.goes);
        EXPECT_EQ(log.Has("model.CutToClipboard"), c.goes);
        EXPECT_TRUE(HasDocument());
    }
}

TEST_F(PresControllerTest, CommandClassesReadTheirBitsAndCopyIsNeverOnInTheSlideView) {
    Open(kViewCodeSlide);
    // Three bits are set. Redo, delete slide and promote stay off in the table below because their
    // bits are missing, and -1 and 7 stay off because they name no command class.
    model->commandBits = kCommandHasSelection | kCommandCanUndo | kCommandCanDemote;
    const struct {
        // One expected answer per view. Copy and cut differ between the columns although the
        // selection bit is set in both: the slide view turns them off. Undo and demote follow
        // their bits in either view.
        int32_t commandClass;
        bool slideView;
        bool outline;
    } cases[] = {{kPresCommandCopy, false, true},   {kPresCommandCut, false, true},
                 {kPresCommandUndo, true, true},    {kPresCommandRedo, false, false},
                 {kPresCommandDeleteSlide, false, false}, {kPresCommandDemote, true, true},
                 {kPresCommandPromote, false, false}, {-1, false, false}, {7, false, false}};
    for (const auto& c : cases) {
        // Starts as true, so an answer of no has to be written by the call; a controller that left
        // the flag alone for an unknown class would fail.
        bool enabled = true;
        views->code = kViewCodeSlide;
        EXPECT_EQ(controller.IsCommandEnabled(c.commandClass, &enabled), kQelOk);
        EXPECT_EQ(enabled, c.slideView) << c.commandClass;
        views->code = kViewCodeOutline;
        EXPECT_EQ(controller.IsCommandEnabled(c.commandClass, &enabled), kQelOk);
        EXPECT_EQ(enabled, c.outline) << c.commandClass;
    }
    // Demote runs only when enabled; promote is not.
    log.calls.clear();
    EXPECT_EQ(controller.DemoteParagraph(), kQelOk);
    // A command that is not enabled answers kQelOk and does nothing, so a key pressed at the wrong
    // moment does not close the document.
    EXPECT_EQ(controller.PromoteParagraph(), kQelOk);
    EXPECT_TRUE(log.Has("model.DemoteParagraph"));
    EXPECT_FALSE(log.Has("model.PromoteParagraph"));
}

TEST_F(PresControllerTest, EnterInsertsALineBreakInTitlesAndAParagraphBreakElsewhere) {
    Open(kViewCodeOutline);
    // The log shows the inserted control character by its decimal code: 11 is the vertical tab
    // used as a line break, 13 the carriage return that ends a paragraph.
    struct Case {
        PresSelection caret;
        const char* inserted;
    } cases[] = {
        {{0, 0, 5, 0, 0, 5}, "model.InsertText \\11 0"},                         // title
        {{1, 0, 2, 1, 0, 2}, "model.InsertText \\11 0"},                         // centred title
        {{0, 1, 3, 0, 1, 3}, "model.InsertText \\13 0"},                         // body
        {{1, 1, 1, 1, 1, 1}, "model.InsertText \\13 0"},                         // centred body (subtitle)
        {{0, kPresNotesText, 2, 0, kPresNotesText, 2}, "model.InsertText \\13 0"}, // notes
    };
    for (const Case& c : cases) {
        ASSERT_EQ(model->SetSelection(&c.caret), kQelOk);
        log.calls.clear();
        EXPECT_EQ(controller.InsertBreak(), kQelOk);
        EXPECT_TRUE(log.Has(c.inserted)) << c.inserted;
    }
    // The first case had its caret at 5, just behind "Alpha", so the break stands before the
    // space. The later cases went into other texts.
    EXPECT_EQ(Text(0, 0), u"Alpha\x0B title");
    // Not editable: nothing goes in.
    model->editable = false;
    log.calls.clear();
    // The caret is still in the notes, where Enter would insert code 13. The refusal is silent:
    // kQelOk, and no insert in the log.
    EXPECT_EQ(controller.InsertBreak(), kQelOk);
    EXPECT_EQ(log.IndexOf("model.InsertText \\13 0"), -1);
}

TEST_F(PresControllerTest, TheTitleSplitMovesToTheNextObjectOrSplitsAtTheParagraphEnd) {
    Open(kViewCodeOutline);
    bool can = true;
    // A title followed by an editable body: the button is off, the command starts the body's first paragraph.
    Select(0, 0, 3, 0, 0, 3);
    EXPECT_EQ(controller.CanSplitAfterTitle(&can), kQelOk);
    EXPECT_FALSE(can);
    EXPECT_EQ(controller.SplitAfterTitle(), kQelOk);
    // The break goes in at position 0 of the body and the caret stays at 0, in front of it. The
    // user therefore types into a new empty first paragraph, and the old text moves down one.
    EXPECT_EQ(Text(0, 1), u"\rfirst body\rsecond body");
    PresSelection s{};
    ASSERT_EQ(model->GetSelection(&s), kQelOk);
    EXPECT_EQ(s.anchorText, 1);
    EXPECT_EQ(s.anchorPosition, 0u);
    EXPECT_EQ(s.activePosition, 0u);
    // A title whose next object may not be edited: the title splits at its paragraph's end.
    Select(2, 0, 2, 2, 0, 2);
    EXPECT_EQ(controller.CanSplitAfterTitle(&can), kQelOk);
    EXPECT_TRUE(can);
    EXPECT_EQ(controller.SplitAfterTitle(), kQelOk);
    EXPECT_EQ(Text(2, 0), u"Locked next\r");
    // Body text: the paragraph holding the caret ends, the next one stays.
    Select(5, 1, 2, 5, 1, 2);
    EXPECT_EQ(controller.CanSplitAfterTitle(&can), kQelOk);
    EXPECT_TRUE(can);
    EXPECT_EQ(controller.SplitAfterTitle(), kQelOk);
    EXPECT_EQ(Text(5, 1), u"body six\r");
    // Outside the outline, and in notes, neither applies.
    views->code = kViewCodeSlide;
    // Set once more because the split above may have moved the selection; the view alone is to
    // make the difference here.
    Select(5, 1, 2, 5, 1, 2);
    EXPECT_EQ(controller.CanSplitAfterTitle(&can), kQelOk);
    EXPECT_FALSE(can);
    views->code = kViewCodeOutline;
    // Back in the outline, so the no that follows comes from the notes text and not from the view.
    Select(0, kPresNotesText, 1, 0, kPresNotesText, 1);
    EXPECT_EQ(controller.CanSplitAfterTitle(&can), kQelOk);
    EXPECT_FALSE(can);
    log.calls.clear();
    EXPECT_EQ(controller.SplitAfterTitle(), kQelOk);
    EXPECT_EQ(log.IndexOf("model.InsertText \\13 0"), -1);
    // A text that cannot be edited: the toolbar's question answers no without a message (it is asked
    // after every key), the command itself says why it does nothing.
    model->editable = false;
    Select(5, 1, 2, 5, 1, 2);
    log.calls.clear();
    EXPECT_EQ(controller.CanSplitAfterTitle(&can), kQelOk);
    EXPECT_FALSE(can);
    EXPECT_TRUE(log.Has("model.CanEditSelection"));
    EXPECT_FALSE(log.Has("model.CanEditSelection notify"));
    log.calls.clear();
    EXPECT_EQ(controller.SplitAfterTitle(), kQelOk);
    EXPECT_TRUE(log.Has("model.CanEditSelection notify"));
    EXPECT_EQ(log.IndexOf("model.InsertText \\13 0"), -1);
}

// The caller speaks in indexes and the model in ids, so index 5 becomes 261 and index 0 becomes
// 256. The list must hold as many entries as there are slides; a shorter one is refused before it
// can drop any.
TEST_F(PresControllerTest, SlideOrderMapsIndexesToIdsAndRefusesAListThatLosesSlides) {
    Open();
    const uint32_t order[] = {5, 4, 3, 2, 1, 0};
    EXPECT_EQ(controller.SetSlideOrder(order, 6), kQelOk);
    EXPECT_TRUE(log.Has("model.SetSlideOrder 261 260 259 258 257 256"));
    const uint32_t shortList[] = {0, 1};
    EXPECT_EQ(controller.SetSlideOrder(shortList, 2), presCtrlErrInvalidRequest);
    EXPECT_FALSE(HasDocument());
    Open();
    // The length is right but index 9 has no slide. The whole list is refused with the model's
    // not-found code.
    const uint32_t pastTheEnd[] = {0, 1, 2, 3, 4, 9};
    EXPECT_EQ(controller.SetSlideOrder(pastTheEnd, 6), ssdmErrSlideNotFound);
    // The model must not get a list with an id of 0 filled in for the index that was not found.
    EXPECT_FALSE(log.Has("model.SetSlideOrder 256 257 258 259 260 0"));
}

TEST_F(PresControllerTest, ReplaceAllIsOneBatchAndComesBackToTheOutlineAtSlideFive) {
    Open(kViewCodeOutline);
    views->slide = 5;
    int hits = 0;
    // Stands in for the find engine. The first three calls report a hit and the fourth reports the
    // end, so the count must be 3: the last call, which finds nothing more, is not counted.
    views->onFind = [&](const VString* text, bool* done, uint32_t mode) {
        EXPECT_EQ(mode, kFindSilent);
        EXPECT_EQ(text->GetLength(), 2u); // the model asked without a text: the controller put it back
        // The silent run passes through the notes and ends on another slide.
        views->code = kViewCodeNotes;
        // Leaves the views on another slide each time, 0 to 3, so the return to slide 5 cannot
        // succeed by luck.
        views->slide = uint32_t(hits);
        *done = ++hits > 3;
        return kQelOk;
    };
    VString find, replacement;
    ASSERT_EQ(find.SetBytes("ab", 2, kVStringCp1252), kQelOk);
    ASSERT_EQ(replacement.SetBytes("x", 1, kVStringCp1252), kQelOk);
    uint16_t count = 0;
    ASSERT_EQ(controller.ReplaceAll(&find, &replacement, &count), kQelOk);
    EXPECT_EQ(count, 3);
    // The batch is opened once around the whole run and closed before the views go back, so the
    // outline is shown again after the model has left the batch. The old find state is forgotten
    // first, so the run does not continue an earlier search.
    const std::vector<std::string> expected = {"views.ForgetFind", "model.Batch 1",    "model.SearchText",
                                               "views.Find 1",     "views.Find 1",     "views.Find 1",
                                               "views.Find 1",     "model.Batch 0",    "views.SwitchView outl 5"};
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(views->code, kViewCodeOutline);
    EXPECT_EQ(views->slide, 5u);

    // Same view, other slide: only the slide comes back.
    log.calls.clear();
    hits = 0;
    // Ends at the first call and changes the slide but not the view. The controller then uses the
    // cheaper GoToSlide instead of switching to a view that is already shown.
    views->onFind = [&](const VString*, bool* done, uint32_t) {
        views->slide = 2;
        *done = true;
        return kQelOk;
    };
    ASSERT_EQ(controller.ReplaceAll(&find, &replacement, &count), kQelOk);
    EXPECT_TRUE(log.Has("views.GoToSlide 5"));
    // An empty find text is refused: it would match everywhere and never end.
    VString empty;
    ASSERT_EQ(empty.SetBytes("", 0, kVStringCp1252), kQelOk);
    EXPECT_EQ(controller.ReplaceAll(&empty, &replacement, &count), presCtrlErrInvalidRequest);
    // The refusal is treated like other failed requests and closes the document, so a caller
    // should test for an empty text before asking.
    EXPECT_FALSE(HasDocument());
}

TEST_F(PresControllerTest, FindGoesToTheEngineInUtf16AndReplaceReplacesOnlyASelection) {
    Open(kViewCodeOutline);
    VString find, replacement;
    ASSERT_EQ(find.SetBytes("body", 4, kVStringUtf8), kQelOk);
    ASSERT_EQ(replacement.SetBytes("BODY", 4, kVStringUtf8), kQelOk);
    uint32_t encoding = 0;
    // Notes the encoding the engine receives: the test passes UTF-8, and the controller has to
    // convert it to UTF-16 first.
    views->onFind = [&](const VString* text, bool* done, uint32_t mode) {
        encoding = text->encoding;
        EXPECT_EQ(mode, kFindInteractive);
        *done = false;
        return kQelOk;
    };
    bool done = true;
    EXPECT_EQ(controller.Find(&find, &done), kQelOk);
    EXPECT_EQ(encoding, uint32_t(kVStringUtf16LE));
    EXPECT_FALSE(done);
    // Positions 6 to 10 of "first body" cover "body", a real selection, so the replacement comes
    // first in the log.
    Select(0, 1, 6, 0, 1, 10);
    log.calls.clear();
    EXPECT_EQ(controller.Replace(&replacement, &find, &done), kQelOk);
    EXPECT_EQ(log.calls.front(), "model.ReplaceSelectedText");
    // A caret at the same place has nothing to replace; the request then only searches on.
    Select(0, 1, 6, 0, 1, 6);
    log.calls.clear();
    EXPECT_EQ(controller.Replace(&replacement, &find, &done), kQelOk);
    EXPECT_FALSE(log.Has("model.ReplaceSelectedText"));
    EXPECT_TRUE(log.Has("views.Find 0"));
    EXPECT_EQ(controller.EndFind(), kQelOk);
    EXPECT_EQ(log.calls.back(), "views.ForgetFind");
}

// Sorts failures by the code they carry: view errors are repaired and hidden from the caller,
// other codes end the document and are passed on.
TEST_F(PresControllerTest, ViewErrorsAreRepairedByANewLayoutAndOtherErrorsCloseTheDocument) {
    Open();
    log.failOnce["views.ScrollBy 1 10"] = ssViewErrCannotRenderLine;
    EXPECT_EQ(controller.ScrollBy(1, 10, kPresNoValue), kQelOk);
    // The queue is dropped before the refresh, so work queued for the broken layout is gone when
    // the new one is made. The caller sees kQelOk, because the repair worked.
    const std::vector<std::string> repaired = {"views.ScrollBy 1 10", "views.DropQueue", "views.Refresh"};
    EXPECT_EQ(log.calls, repaired);
    EXPECT_TRUE(HasDocument());

    // The repair itself fails: the document goes.
    log.calls.clear();
    log.failOnce["views.MoveCaret 0 0"] = ssViewErrInvalidParam;
    // The view error is tried for a repair once. When the refresh fails as well there is no second
    // attempt, and the document closes with the error.
    log.failOnce["views.Refresh"] = ssViewErrInvalidParam;
    EXPECT_EQ(controller.MoveCaret(0, 0), ssViewErrInvalidParam);
    EXPECT_FALSE(HasDocument());
    EXPECT_EQ(alive, 0);

    // A model error closes the document objects and comes back as it was.
    Open();
    log.failOnce["model.Undo"] = ssdmErrUnknownError;
    EXPECT_EQ(controller.Undo(), ssdmErrUnknownError);
    EXPECT_TRUE(log.Has("views.DropQueue"));
    EXPECT_FALSE(HasDocument());
    EXPECT_EQ(alive, 0);
    // The view context belongs to the controller and outlives the document. Its model and caret
    // must be null after the close, since the objects behind them are gone.
    EXPECT_EQ(controller.GetViewContext()->model, nullptr);
    EXPECT_EQ(controller.GetViewContext()->caret, nullptr);
    EXPECT_EQ(controller.GetViewContext()->platformExtender, &extender); // kept for the next document
}

// A failure while the teardown is held (a request nested under another) keeps the document objects until
// the hold ends; a hold without a failure closes nothing, and a document closed meanwhile is not closed twice.
TEST_F(PresControllerTest, AHeldTeardownClosesTheDocumentOnlyWhenLetGo) {
    Open();
    controller.HoldTeardown(true);
    // Under the hold the error is still returned and the queue still dropped at once. Just the
    // release of the model and the views waits, so that a request further up the stack can finish
    // with them.
    log.failOnce["model.Undo"] = ssdmErrUnknownError;
    EXPECT_EQ(controller.Undo(), ssdmErrUnknownError);
    EXPECT_TRUE(log.Has("views.DropQueue"));
    EXPECT_TRUE(HasDocument());
    EXPECT_GT(alive, 0) << "the model and the views stand";
    controller.HoldTeardown(true); // a deeper nesting changes nothing
    EXPECT_TRUE(HasDocument());
    // One release ends the hold although it was set twice: it is a flag, not a count. A nested
    // caller must leave the release to the outermost one.
    controller.HoldTeardown(false);
    EXPECT_FALSE(HasDocument());
    EXPECT_EQ(alive, 0);

    Open();
    controller.HoldTeardown(true);
    controller.HoldTeardown(false);
    EXPECT_TRUE(HasDocument()) << "nothing failed";

    controller.HoldTeardown(true);
    log.failOnce["model.Undo"] = ssdmErrUnknownError;
    EXPECT_EQ(controller.Undo(), ssdmErrUnknownError);
    // An explicit close during the hold also has to forget the waiting failure. Otherwise the
    // release further down would close the new document opened in between.
    EXPECT_EQ(controller.CloseDocument(), kQelOk);
    Open();
    controller.HoldTeardown(false);
    EXPECT_TRUE(HasDocument()) << "the failure belonged to the document closed before";
    controller.HoldTeardown(false);
}

TEST_F(PresControllerTest, GoToSlidePastTheCountIsAFailedRequest) {
    Open();
    // Six slides, so 5 is the last index and 6, the count itself, is already refused.
    EXPECT_EQ(controller.GoToSlide(5), kQelOk);
    EXPECT_EQ(controller.GoToSlide(6), presCtrlErrInvalidRequest);
    EXPECT_FALSE(HasDocument());
}

TEST_F(PresControllerTest, SuspendSavesTheViewStateAndSavedStateReopensIt) {
    Open(kViewCodeNotes);
    views->slide = 3;
    EXPECT_EQ(controller.SuspendDocument(), kQelOk);
    // The view and the slide at the moment of suspending go to the model, which keeps them with
    // the state; after that the document closes like any other.
    EXPECT_TRUE(log.Has("model.SaveState note 3"));
    EXPECT_FALSE(HasDocument());

    uint32_t number[2] = {41, 7000};
    // Starts as the opposite of the expected answer, so the call has to write it.
    bool declined = true;
    log.calls.clear();
    ASSERT_EQ(controller.OpenFromSavedState(&file, number, &declined), kQelOk);
    EXPECT_FALSE(declined);
    EXPECT_TRUE(log.Has("views.RestoreViewState"));
    // Not the notes at slide 3 that were saved: the reopened document has a new views double, and
    // its restore goes to a place of its own. The check proves that the controller leaves the
    // place to the restore.
    EXPECT_EQ(views->code, kViewCodeOutline);
    EXPECT_EQ(views->slide, 1u);
    // A second restore while a document is open is refused.
    EXPECT_EQ(controller.OpenFromSavedState(&file, number, &declined), presCtrlErrInvalidRequest);
    (void)controller.CloseDocument();

    // Declined: the work files are not used and nothing stays open.
    model = nullptr;
    deck = kDeck;
    log.calls.clear();
    // Captures nothing, so it converts to the plain function pointer the controller takes. It
    // makes the usual model and tells it to decline before the controller opens it.
    auto declineNext = [](void* context, uint32_t kind, IModel** out) {
        QelError e = MakeModel(context, kind, out);
        static_cast<PresControllerTest*>(context)->model->declines = true;
        return e;
    };
    controller.SetFactories(declineNext, this, &MakeViews, this);
    ASSERT_EQ(controller.OpenFromSavedState(&file, number, &declined), kQelOk);
    // Declining is an answer and not an error: the call returns kQelOk with the flag set, so the
    // caller must read the flag to learn that no document is open. The views are not set up at
    // all.
    EXPECT_TRUE(declined);
    EXPECT_FALSE(log.Has("views.Setup"));
    EXPECT_FALSE(HasDocument());
}

TEST_F(PresControllerTest, TypingGoesInOnlyWhereTheModelAllowsIt) {
    Open(kViewCodeOutline);
    Select(3, 0, 4, 3, 0, 4);
    VString typed;
    // Five bytes but three characters, so a mix-up of bytes and characters would show in the text
    // below.
    ASSERT_EQ(typed.SetBytes("\xC3\xA9t\xC3\xA9", 5, kVStringUtf8), kQelOk);
    bool inserted = false;
    EXPECT_EQ(controller.InsertText(&typed, &inserted), kQelOk);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(Text(3, 0), u"Four\u00E9t\u00E9");
    // A backspace reaches the model as an insert with an empty text, which is why its log line has
    // two spaces in a row. It takes away one character, the last one typed.
    EXPECT_EQ(controller.DeleteBackward(), kQelOk);
    EXPECT_EQ(Text(3, 0), u"Four\u00E9t");
    EXPECT_TRUE(log.Has("model.InsertText  2"));
    model->editable = false;
    // Where the model allows no editing the call still answers kQelOk; inserted tells the caller
    // that the key had no effect.
    EXPECT_EQ(controller.InsertText(&typed, &inserted), kQelOk);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(Text(3, 0), u"Four\u00E9t");
}

// A typed key the storage refused keeps the document open (the model took the key back) and lays the views
// out again; any other failure of a key, and a full storage met by a request that is not a key, close the
// document objects as before.
TEST_F(PresControllerTest, AKeyAFullStorageRefusedKeepsTheDocumentAndOtherFailuresCloseIt) {
    enum Request { kType, kBackspace, kEnter, kDeleteSlide };
    // The rows isolate the two conditions. The same key with another error closes the document,
    // and the same full-storage error from a slide command closes it too; both the request and the
    // code must fit for it to stay.
    const struct {
        Request request;
        const char* call;
        QelError code;
        bool staysOpen;
    } cases[] = {
        {kType, "model.InsertText x 0", vfileErrOutOfStorageSpace, true},
        {kBackspace, "model.InsertText  2", vfileErrOutOfStorageSpace, true},
        {kEnter, "model.InsertText \\13 0", vfileErrOutOfStorageSpace, true},
        {kType, "model.InsertText x 0", ssdmErrInvalidXml, false},
        {kEnter, "model.InsertText \\13 0", ssdmErrUnknownError, false},
        {kDeleteSlide, "model.DeleteSlide", vfileErrOutOfStorageSpace, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        Open(kViewCodeOutline);
        // A caret in the body, so that Enter produces the code 13 line named in the table and not
        // the break used in titles.
        Select(0, 1, 3, 0, 1, 3);
        log.failOnce[c.call] = c.code;
        VString typed;
        ASSERT_EQ(typed.SetBytes("x", 1, kVStringUtf8), kQelOk);
        bool inserted = false;
        const QelError e = c.request == kType        ? controller.InsertText(&typed, &inserted)
                           : c.request == kBackspace ? controller.DeleteBackward()
                           : c.request == kEnter     ? controller.InsertBreak()
                                                     : controller.DeleteSlide();
        // Unlike a repaired view error, a refused key hands its code to the caller, who can tell
        // the user about the full storage.
        EXPECT_EQ(e, c.code);
        EXPECT_TRUE(log.Has(c.call));
        EXPECT_EQ(HasDocument(), c.staysOpen);
        // The refresh is expected exactly in the rows that stay open; it brings the shown text
        // back in line with the model, which no longer has the key.
        EXPECT_EQ(log.Has("views.Refresh"), c.staysOpen);
        (void)controller.CloseDocument();
    }
}

TEST_F(PresControllerTest, RequestsWithoutADocumentAnswerTheInvalidRequestCode) {
    bool flag = false;
    uint32_t value = 0;
    uint16_t count = 0;
    const PresPoint p{0, 0};
    VString text;
    EXPECT_EQ(controller.GetCurrentViewCode(&value), presCtrlErrInvalidRequest);
    EXPECT_EQ(controller.GetSlideCount(&count), presCtrlErrInvalidRequest);
    EXPECT_EQ(controller.IsCommandEnabled(0, &flag), presCtrlErrInvalidRequest);
    EXPECT_EQ(controller.EnsureView(kViewCodeOutline, &flag), presCtrlErrInvalidRequest);
    EXPECT_EQ(controller.ScrollByLine(0, kPresNoValue), presCtrlErrInvalidRequest);
    // This request and the helper request further down answer the null-pointer code of the
    // document controller instead of the invalid-request code; callers that compare codes have to
    // know both.
    EXPECT_EQ(controller.ScrollToThumb(10, kPresNoValue), docCtrlErrNULLPointer);
    EXPECT_EQ(controller.OnPenDown(0, 0, 0, &p, &flag), presCtrlErrInvalidRequest);
    EXPECT_EQ(controller.Find(&text, &flag), presCtrlErrInvalidRequest);
    EXPECT_EQ(controller.Undo(), presCtrlErrInvalidRequest);
    EXPECT_EQ(controller.Save(nullptr), presCtrlErrInvalidRequest);
    EXPECT_EQ(controller.HasDocument(nullptr), presCtrlErrInvalidRequest);
    // Closing with nothing open is no error, so teardown code may call it without asking first.
    EXPECT_EQ(controller.CloseDocument(), kQelOk);
    EXPECT_EQ(controller.Initialize(nullptr, nullptr), presCtrlErrInvalidRequest);
    DImeCompositionHelper* helper = nullptr;
    EXPECT_EQ(controller.GetImeHelper(&helper), docCtrlErrNULLPointer);
    EXPECT_EQ(helper, nullptr);
    // The refused Initialize above must not have harmed the one made in SetUp: a document still
    // opens.
    Open();
    EXPECT_TRUE(HasDocument());
}

// The composition helper is made once and shared: each request hands out a reference of its own. Closing
// the document detaches the helper the main view still holds, so it never reaches the released model.
TEST_F(PresControllerTest, TheCompositionHelperIsSharedAndDetachedAtClose) {
    Open(kViewCodeOutline);
    DImeCompositionHelper* first = nullptr;
    DImeCompositionHelper* second = nullptr;
    ASSERT_EQ(controller.GetImeHelper(&first), kQelOk);
    ASSERT_EQ(controller.GetImeHelper(&second), kQelOk);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetModel(), model);
    // Release returns the references that remain: the one in first and one held elsewhere until
    // the close. The last line of this test then gets 0, which shows that the close gave up that
    // other one.
    EXPECT_EQ(second->Release(), 2u);
    Select(0, 0, 2, 0, 0, 2);
    ASSERT_EQ(first->Sync(), kQelOk);
    EXPECT_EQ(first->BaseOffset(), 0u);

    ASSERT_EQ(controller.CloseDocument(), kQelOk);
    EXPECT_EQ(first->GetModel(), nullptr);
    // A detached helper keeps answering, with the no-position value, an invalid selection and an
    // empty text, each time without an error. Whoever still holds it needs no check of its own for
    // a closed document.
    EXPECT_EQ(first->BaseOffset(), kPresNonePosition);
    bool valid = false;
    EXPECT_EQ(first->HasValidSelection(&valid), kQelOk);
    EXPECT_FALSE(valid);
    VString context;
    EXPECT_EQ(first->GetTextBefore(0, 2, &context), kQelOk);
    EXPECT_EQ(context.GetByteLength(), 0u);
    EXPECT_EQ(first->Release(), 0u);
}

TEST_F(PresControllerTest, QueriesReadTheModelThroughTheSlideIds) {
    Open();
    VString title;
    // Index 3 stands for id 259, the slide titled "Four"; passing the index on as an id would not
    // find it.
    EXPECT_EQ(controller.GetSlideTitle(3, &title), kQelOk);
    ASSERT_EQ(title.ConvertTo(kVStringUtf8), kQelOk);
    EXPECT_STREQ(title.GetNarrowText(), "Four");
    uint32_t ms = 0;
    EXPECT_EQ(controller.GetSlideAdvanceTime(1, &ms), kQelOk);
    EXPECT_EQ(ms, 2500u);
    // A query for a missing slide reports the error but leaves the document open, unlike a failed
    // GoToSlide: the slide count below still answers.
    EXPECT_EQ(controller.GetSlideTitle(9, &title), ssdmErrSlideNotFound);
    uint16_t count = 0;
    EXPECT_EQ(controller.GetSlideCount(&count), kQelOk);
    EXPECT_EQ(count, 6);
    bool switched = false;
    // The view is already the one shown, so nothing is switched and the flag says so; a caller can
    // use it to decide whether more work is needed.
    EXPECT_EQ(controller.EnsureView(kViewCodeSlide, &switched), kQelOk);
    EXPECT_FALSE(switched);
    EXPECT_EQ(controller.EnsureView(kViewCodeNotes, &switched), kQelOk);
    EXPECT_TRUE(switched);
    EXPECT_TRUE(log.Has("views.SwitchView note none"));
}

TEST_F(PresControllerTest, SlideCommandsNeedAValidSelection) {
    Open();
    Select(1, 0, 0, 1, 0, 0);
    EXPECT_EQ(controller.InsertNewSlide(), kQelOk);
    EXPECT_EQ(controller.DuplicateSlide(), kQelOk);
    EXPECT_EQ(controller.DeleteSlide(), kQelOk);
    EXPECT_TRUE(log.Has("model.InsertNewSlide") && log.Has("model.DuplicateSlide") && log.Has("model.DeleteSlide"));
    // No slide, no text, no position. A slide command has nothing to act on then, and the refusal
    // closes the document, so callers should ask first whether the command is enabled.
    Select(kPresNone16, kPresNone16, kPresNonePosition, kPresNone16, kPresNone16, kPresNonePosition);
    EXPECT_EQ(controller.DeleteSlide(), presCtrlErrInvalidRequest);
    EXPECT_FALSE(HasDocument());
}

} // namespace

}  // namespace vistrel
