// The slide order dialog in-process over the controller with a recording model: its rows, the menu's move
// states, moves, and what confirmation and cancel hand to the model.
#include "slides/app/PresSlideOrderDialog.h"

#include "appshell/tests/ShellTestSupport.h"
#include "foundation/io/VFile.h"
#include "slides/app/DVistrelMainView.h"
#include "slides/app/controller/PresBlankDocuments.h"
#include "slides/app/controller/tests/ControllerTestWorld.h"
#include "slides/ppt/testing/TestSlideExtender.h"
#include "wince/Controls.h"
#include "wince/Menu.h"
#include "wince/Resource.h"
#include "wince/ResourceProgram.h"
#include "wince/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

// Its own namespace: the test sources are compiled in batches, and its helpers share names with
// other tests' helpers.
namespace pres_slide_order_dialog_test {

namespace {

// n slides with ids 256, 257, ...; titles "S0", "S1", ...; with untitled, slide 1 has a body only.
std::string Deck(int count, bool untitled = false) {
    std::string deck;
    for (int i = 0; i < count; ++i) {
        deck += "slide " + std::to_string(256 + i) + "\n";
        deck += untitled && i == 1 ? "text 1\npara 0 body\n" : "text 0\npara 0 S" + std::to_string(i) + "\n";
    }
    return deck;
}

class PresSlideOrderDialogTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(WinceSetResourceProgram(kVistrelClassName));
        mui = ShellLoadLanguageFile();
        ASSERT_NE(mui, nullptr);
        controller.SetFactories(&MakeModel, this, &MakeViews, this);
        const QelRect rect{0, 0, 240, 300};
        ASSERT_EQ(controller.Initialize(&rect, &extender), kQelOk);
        ASSERT_TRUE(WriteHostFile(device.HostPath("/d.ppt"),
                                  std::string(reinterpret_cast<const char*>(kPresBlankPpt), kPresBlankPptSize)));
        ASSERT_EQ(file.SetPath(u"\\d.ppt"), kQelOk);
    }
    void TearDown() override {
        if (dialog && IsWindow(dialog))
            DestroyWindow(dialog);
        delete order;
        controller.Destroy();
        if (mui)
            FreeLibrary(mui);
    }
    static QelError MakeModel(void* context, uint32_t, IModel** out) {
        auto* self = static_cast<PresSlideOrderDialogTest*>(context);
        TestSlideModel* slides = nullptr;
        const QelError e = TestSlideModel::Parse(self->deck, &slides);
        if (e != kQelOk)
            return e;
        self->model = new RecordingModel(slides, &self->log, &self->alive);
        *out = self->model;
        return kQelOk;
    }
    static QelError MakeViews(void* context, IPresViews** out) {
        auto* self = static_cast<PresSlideOrderDialogTest*>(context);
        self->views = new RecordingViews(&self->log, &self->alive);
        *out = self->views;
        return kQelOk;
    }
    // Opens a deck of count slides on slide current and shows the dialog over it, modeless so the test can
    // talk to it.
    void Show(int count, uint32_t current, bool untitled = false) {
        deck = Deck(count, untitled);
        ASSERT_EQ(controller.OpenDocument(&file, nullptr, kViewCodeSlide, nullptr, kPresKindPpt, 0), kQelOk);
        views->slide = current;
        log.calls.clear();
        order = new PresSlideOrderDialog;
        order->Init(&controller, mui, &result);
        HRSRC found = FindResourceW(mui, MAKEINTRESOURCEW(kPresSlideOrderTemplate), MAKEINTRESOURCEW(5));
        ASSERT_NE(found, nullptr);
        const auto* dialogTemplate = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(mui, found)));
        dialog = CreateDialogIndirectParamW(mui, dialogTemplate, nullptr, PresSlideOrderDialog::DialogProc, 0);
        ASSERT_NE(dialog, nullptr);
        list = GetDlgItem(dialog, kPresSlideOrderList);
        ASSERT_NE(list, nullptr);
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            WCHAR text[300] = {};
            SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            std::string row;
            for (const WCHAR* p = text; *p; ++p)
                row.push_back(char(*p));
            rows.push_back(row);
        }
        return rows;
    }
    // "up down": each letter g (greyed) or e (enabled), as the menu shows them when it opens.
    std::string MoveStates() {
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, kPresSlideOrderUp, u"Up");
        AppendMenuW(menu, MF_STRING, kPresSlideOrderDown, u"Down");
        SendMessageW(dialog, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(32781, 0));
        std::string states;
        for (UINT id : {kPresSlideOrderUp, kPresSlideOrderDown})
            states += (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) ? 'g' : 'e';
        DestroyMenu(menu);
        return states;
    }
    void Command(UINT id) { SendMessageW(dialog, WM_COMMAND, id, 0); }
    std::string OrderCall() const {
        for (const std::string& call : log.calls)
            if (call.rfind("model.SetSlideOrder", 0) == 0)
                return call;
        return "";
    }

    TestDevice device;
    TestSlideExtender extender;
    VFile file;
    HMODULE mui = nullptr;
    DPresDocController controller;
    ControllerLog log;
    int alive = 0;
    std::string deck;
    RecordingModel* model = nullptr;
    RecordingViews* views = nullptr;
    PresSlideOrderDialog* order = nullptr;
    QelError result = kQelOk;
    HWND dialog = nullptr;
    HWND list = nullptr;
};

} // namespace

// The list starts on the current slide; the moves are greyed where the selected row cannot go, both with a
// single slide.
TEST_F(PresSlideOrderDialogTest, TheMovesAreGreyedWhereTheSelectionCannotGo) {
    struct Case {
        int slides;
        uint32_t current;
        const char* states;
    } cases[] = {
        {1, 0, "gg"}, {3, 0, "ge"}, {3, 1, "ee"}, {3, 2, "eg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.slides) + " slides on " + std::to_string(c.current));
        Show(c.slides, c.current);
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LRESULT(c.current));
        EXPECT_EQ(MoveStates(), c.states);
        EXPECT_EQ(result, kQelOk);
        DestroyWindow(dialog);
        dialog = nullptr;
        delete order;
        order = nullptr;
        ASSERT_EQ(controller.CloseDocument(), kQelOk);
    }
}

// Menu moves change the rows (numbers stay, titles move); confirmation hands the model the slide ids in
// the new order, cancel hands nothing, and an order nobody changed is not applied.
TEST_F(PresSlideOrderDialogTest, OnlyAConfirmedChangedOrderReachesTheModel) {
    struct Case {
        const char* what;
        uint32_t current;
        std::vector<UINT> moves;
        UINT close;
        std::vector<std::string> rows;
        const char* call;
    } cases[] = {
        {"down twice, confirmed", 0, {143, 143}, 40005, {"1. S1", "2. S2", "3. S0", "4. S3"},
         "model.SetSlideOrder 257 258 256 259"},
        {"last row up, confirmed", 3, {142}, 40005, {"1. S0", "2. S1", "3. S3", "4. S2"},
         "model.SetSlideOrder 256 257 259 258"},
        {"moves past the ends do nothing", 0, {142, 143, 142, 142}, 40005, {"1. S0", "2. S1", "3. S2", "4. S3"},
         ""},
        {"moves then cancel", 1, {143, 143}, 40007, {"1. S0", "2. S2", "3. S3", "4. S1"}, ""},
        {"moves then the Escape key", 1, {142}, 2, {"1. S1", "2. S0", "3. S2", "4. S3"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(4, c.current);
        for (UINT move : c.moves)
            Command(move);
        EXPECT_EQ(Rows(), c.rows);
        Command(c.close);
        // Once closing, nothing moves any more.
        Command(143);
        EXPECT_EQ(OrderCall(), c.call);
        EXPECT_EQ(result, kQelOk);
        DestroyWindow(dialog);
        dialog = nullptr;
        delete order;
        order = nullptr;
        ASSERT_EQ(controller.CloseDocument(), kQelOk);
    }
}

// A failure of the model's reordering lands in the main view's result place.
TEST_F(PresSlideOrderDialogTest, AFailedReorderingIsKeptForTheMainView) {
    Show(3, 0);
    log.failOnce["model.SetSlideOrder 257 256 258"] = ssdmErrSlideNotFound;
    Command(143);
    Command(40005);
    EXPECT_EQ(OrderCall(), "model.SetSlideOrder 257 256 258");
    EXPECT_EQ(result, ssdmErrSlideNotFound);
}

// A slide without a title shows the language file's text for it, and keeps it when it moves.
TEST_F(PresSlideOrderDialogTest, AnUntitledSlideShowsTheNoTitleText) {
    Show(3, 1, true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1. S0", "2. (No title)", "3. S2"}));
    Command(142);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1. (No title)", "2. S0", "3. S2"}));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
}

}  // namespace pres_slide_order_dialog_test

}  // namespace vistrel
