// Tallion's toolbar: the strip along the bottom of the main window with the file, find, zoom,
// formatting, function, chart, symbol, go-to, sort, undo and redo buttons (a smaller set while a
// chart is in view), made with the shell's toolbar library. Its clicks come back through the
// listener map and are posted to the window, so that no command runs while the toolbar is still
// inside its own pen handling.
#include <cstdlib>
#include <new>

#include "appshell/AppShellStrings.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "appshell/toolbar/DButton.h"
#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/DTextButton.h"
#include "appshell/toolbar/DToolbar.h"
#include "appshell/toolbar/IButton.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "appshell/toolbar/ToolbarTypes.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "foundation/messaging/ListenerMap.h"
#include "foundation/text/VString.h"
#include "platformlib/canvas/ICanvas.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "sheet/app/CWM5Controls.h"
#include "sheet/app/CWM5Menus.h"
#include "sheet/app/SheetAppProgram.h"
#include "sheet/edit/EditSession.h"
#include "sheet/edit/SheetController.h"
#include "workbook/base/CellRange.h"
#include "wince/Message.h"
#include "wince/Window.h"

// The toolbar's listener under key 3: clicks become a posted message to the main window; the
// drop-down lists opening and closing hide and show the vertical scroll bar at once.
class DTlyListener final : public IListener {
public:
    explicit DTlyListener(SheetAppState* owner) : app(owner) {}
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;

private:
    // Not owned. The state creates this listener in SheetAppCreateToolbar and deletes it in
    // SheetAppDestroyToolbar, after taking it out of the listener map.
    SheetAppState* app;
};

namespace {

constexpr uint32_t kButtonStyle = 36;
constexpr uint32_t kControlListStyle = 548;
constexpr uint32_t kNo = kSheetAppNoImage;

// One row of resource ids for a button's three pictures; kNo stands where there is no such
// picture.
struct ImageIds {
    uint32_t normal, pressed, disabled;
};
// By button id 0-34: the high-resolution bitmaps (system icon width 56 or more) and the others.
constexpr ImageIds kHighImages[35] = {
    {244, 243, kNo}, {265, 264, kNo}, {246, 245, kNo}, {267, 266, kNo}, {248, 247, kNo}, {240, 239, kNo},
    {255, 253, 254}, {250, 249, kNo}, {270, 268, 269}, {263, 261, 262}, {306, 307, 309}, {274, 273, 316},
    {276, 275, kNo}, {274, 273, kNo}, {272, 271, kNo}, {294, 293, kNo}, {292, 291, kNo}, {290, 289, kNo},
    {288, 287, kNo}, {286, 285, kNo}, {284, 283, kNo}, {282, 281, kNo}, {280, 279, kNo}, {278, 277, kNo},
    {302, 301, kNo}, {297, 298, kNo}, {296, 295, kNo}, {304, 303, kNo}, {257, 256, kNo}, {242, 241, kNo},
    {238, 311, kNo}, {252, 251, kNo}, {260, 259, kNo}, {258, kNo, kNo}, {242, 241, kNo},
};
constexpr ImageIds kLowImages[35] = {
    {167, 166, kNo}, {184, 183, kNo}, {176, 175, kNo}, {186, 185, kNo}, {194, 195, kNo}, {172, 171, kNo},
    {180, 179, 236}, {178, 177, kNo}, {188, 187, 233}, {190, 189, 235}, {182, 181, 234}, {196, 197, 237},
    {204, 203, kNo}, {202, 201, kNo}, {200, 199, kNo}, {198, 221, kNo}, {220, 219, kNo}, {218, 217, kNo},
    {216, 215, kNo}, {214, 213, kNo}, {212, 211, kNo}, {210, 209, kNo}, {208, 207, kNo}, {206, 205, kNo},
    {231, 224, kNo}, {226, 225, kNo}, {227, 228, kNo}, {229, 230, kNo}, {223, 222, kNo}, {174, 173, kNo},
    {170, 191, kNo}, {165, 164, kNo}, {193, 192, kNo}, {168, kNo, kNo}, {174, 173, kNo},
};

// Buttons without an id of their own in the table above use these rows for their pictures.
constexpr uint32_t kControlButtonImages = 31;
constexpr uint32_t kControlListImages = 32;
constexpr uint32_t kBackgroundImage = 33;

// Picks the function that SheetAppBuildSheetToolbar calls for a table entry; the three list kinds
// each have their own builder.
enum class Kind : uint8_t { kNormal, kZoomList, kChartList, kSymbolList };
// The id and label are read for kNormal entries alone. The list builders pass their own, so
// changing a list's id or label in the table below has no effect.
struct SheetButton {
    int32_t id;
    UINT label;
    Kind kind;
};
// The sheet toolbar after its two control buttons, left to right.
constexpr SheetButton kSheetButtons[] = {
    {0, 45372, Kind::kNormal},      {1, 45373, Kind::kNormal},  {2, 45374, Kind::kNormal},
    {3, 45375, Kind::kNormal},      {4, 45376, Kind::kNormal},  {30, 45386, Kind::kZoomList},
    {5, 45505, Kind::kNormal},      {6, 45398, Kind::kNormal},  {34, 45401, Kind::kChartList},
    {11, 45403, Kind::kSymbolList}, {7, 45399, Kind::kNormal},  {8, 45400, Kind::kNormal},
    {9, 45384, Kind::kNormal},      {10, 45385, Kind::kNormal},
};
// The commands of buttons 0-10.
constexpr UINT kButtonCommands[11] = {
    kSheetAppCmdOpen, kSheetAppCmdSave,        kSheetAppCmdProperties,     kSheetAppCmdSendMail,
    kSheetAppCmdFind, kSheetAppCmdFormatCells, kSheetAppCmdInsertFunction, kSheetAppCmdGoTo,
    kSheetAppCmdSort, kSheetAppCmdUndo,        kSheetAppCmdRedo,
};
// The symbol list's items in list order and the characters they type.
struct Symbol {
    // Serves as the item's id and also as its row in the image tables: '+' is item 17 and takes
    // its pictures from row 17. The ids fill 12 to 27 without a gap.
    int32_t id;
    WCHAR character;
};
constexpr Symbol kSymbols[] = {
    {17, u'+'}, {18, u'-'}, {25, u'*'}, {27, u'/'}, {23, u'('}, {22, u')'}, {26, u'<'}, {16, u'='},
    {19, u'>'}, {13, u'$'}, {15, u':'}, {21, u';'}, {14, u'!'}, {20, u'^'}, {12, u'&'}, {24, u'"'},
};
constexpr int32_t kLegendButton = 28;
constexpr int32_t kNewChartItem = 29;

uint32_t ImageOf(uint32_t row, uint32_t image) {
    return SheetAppGetButtonImageId(row, image);
}

// Fills *out with the text for a string id. A text that can't be loaded gives an empty string and
// success; an error here means that storing the string failed.
QelError Label(SheetAppState* app, UINT id, VString* out) {
    WCHAR* text = nullptr;
    // A language file without the text gives the button no tool tip, not a failure.
    if (AppShellLoadString(app->language, id, &text) != kQelOk || !text)
        return out->SetWideString(u"", kVStringUtf16LE);
    const QelError e = out->SetWideString(text, kVStringUtf16LE);
    // The loaded text belongs to this function, so it is freed after the copy into out, whether
    // that worked or not.
    free(text);
    return e;
}

// The area the buttons' lists and tool tips stay inside: the client area below the formula bar,
// left of the vertical scroll bar.
CanvasRect ButtonArea(SheetAppState* app) {
    // CanvasRect holds left, top, width and height, not a right and bottom edge. With a work area
    // of 240 by 294 at 0,0, a band of 22 and bars of 13, the result is {0, 23, 226, 245}: 240 - 13
    // - 1 wide and 294 - 22 - 27 high.
    RECT c{};
    GetWorkArea(app->window, &c);
    return CanvasRect{c.left, c.top + app->bandHeight + 1, c.right - app->barThickness - c.left - 1,
                      c.bottom - app->bandHeight - c.top - 27};
}

// Drops the references the state holds besides those of the button set. The pointers become null,
// so a second call does nothing and SheetAppUpdateToolbarStates passes over buttons that are gone.
void ReleaseKept(SheetAppState* app) {
    for (DListButton** list : {&app->zoomListButton, &app->chartListButton, &app->symbolListButton}) {
        if (*list)
            (*list)->Release();
        *list = nullptr;
    }
    for (IButton*& button : app->stateButtons) {
        if (button)
            button->Release();
        button = nullptr;
    }
}

// A normal (image) or list button; *made gets the new button with its one reference.
template <class Button>
QelError MakeButton(SheetAppState* app, int32_t id, uint32_t row, UINT label, bool withDisabled,
                    const CanvasRect& area, uint32_t style, Button** made) {
    *made = nullptr;
    VString text;
    QelError e = Label(app, label, &text);
    if (e != kQelOk)
        return e;
    // The button is counted by references from the start, so a failed Initialize ends in Release
    // and not in delete. *made stays null then, and the caller has nothing to give back.
    auto* button = new (std::nothrow) Button;
    if (!button)
        return generalErrMemoryError;
    // The disabled picture goes along only when the caller asks for it, which is done for buttons
    // 8 to 11, the ones whose state SheetAppUpdateToolbarStates changes.
    e = button->Initialize(id, app->listenerMap, app->canvasUtility, app->toolbarCanvas, ImageOf(row, 0),
                           ImageOf(row, 1), withDisabled ? ImageOf(row, 2) : kNo, app->timerManager, &text,
                           &area, style);
    if (e != kQelOk) {
        button->Release();
        return e;
    }
    *made = button;
    return kQelOk;
}

QelError AddTextItem(SheetAppState* app, DButtonListMgr* items, int32_t id, const VString& label,
                     const CanvasRect& area) {
    auto* item = new (std::nothrow) DTextButton;
    if (!item)
        return generalErrMemoryError;
    QelError e = item->Initialize(id, app->listenerMap, app->canvasUtility, app->toolbarCanvas, &label,
                                  app->timerManager, nullptr, &label, &area, kButtonStyle);
    if (e == kQelOk)
        e = items->AddButton(item);
    // The list takes its own reference in AddButton, so this one is given up after success and
    // failure alike.
    item->Release();
    return e;
}

// The two control buttons: full screen, and the list of the buttons that did not fit.
QelError AddControlButtons(SheetAppState* app, const CanvasRect& area, bool withList) {
    // In full screen withList is false and the work ends after the first button. Both buttons are
    // released once handed over, because the toolbar keeps its own references and the state holds
    // no pointer to them.
    DNormalButton* control = nullptr;
    QelError e = MakeButton(app, kToolbarCollapseButtonId, kControlButtonImages, 45369, false, area,
                                  kButtonStyle, &control);
    if (e != kQelOk)
        return e;
    e = app->toolbar->SetControlButton(control);
    control->Release();
    if (e != kQelOk || !withList)
        return e;
    DListButton* more = nullptr;
    if ((e = MakeButton(app, kToolbarOverflowButtonId, kControlListImages, 45371, false, area,
                            kControlListStyle, &more)) != kQelOk)
        return e;
    e = app->toolbar->SetControlListButton(more);
    more->Release();
    if (e == kQelOk)
        app->toolbar->SetOverflowAtTop(true);
    return e;
}

// Both builders begin here, so a rebuild starts from nothing instead of adding to the old buttons.
// *set is the toolbar's own set 0: the callers fill it and do not release it.
QelError EmptyButtonSet(SheetAppState* app, DButtonListMgr** set) {
    QelError e = app->toolbar->GetButtonSet(set, 0);
    if (e != kQelOk)
        return e;
    (*set)->Clear();
    // The set has let go of its buttons; this drops the state's references too. Should the build
    // after it fail halfway, no pointer to an old button is left behind.
    ReleaseKept(app);
    // The controls of the toolbar before go with it.
    if ((e = app->toolbar->SetControlButton(nullptr)) != kQelOk)
        return e;
    return app->toolbar->SetControlListButton(nullptr);
}

// False without a controller or an open document, so SheetAppRefreshToolbar then builds the sheet
// toolbar. A chart that is merely selected counts as much as an active one.
bool ChartInView(SheetAppState* app) {
    return app->controller && SheetControllerGetDocument(app->controller) &&
           (SheetControllerIsChartActive(app->controller) || SheetControllerIsChartSelected(app->controller));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Images and ids.

uint32_t SheetAppButtonImageAt(uint32_t button, uint32_t image, bool highResolution) {
    // Keeps the index inside the 35 rows. A negative id turned into uint32_t becomes a huge number
    // and is refused here as well.
    if (button > 34 || image > 2)
        return kNo;
    // Button 8 with image 2, for example, gives 269 from the high-resolution table and 233 from
    // the other.
    const ImageIds& ids = highResolution ? kHighImages[button] : kLowImages[button];
    return image == 0 ? ids.normal : image == 1 ? ids.pressed : ids.disabled;
}

uint32_t SheetAppGetButtonImageId(uint32_t button, uint32_t image) {
    return SheetAppButtonImageAt(button, image, GetSystemMetrics(SM_CXICON) >= 56);
}

// Turns a button or item id into what it should do, without touching any state. The two counts
// bound the ids that stand for charts and zooms, and an id that fits nowhere returns the action
// just as it was constructed.
SheetToolbarAction SheetAppToolbarAction(int32_t id, uint32_t zoomCount, uint32_t chartCount) {
    SheetToolbarAction action;
    if (id >= 0 && id <= 10) {
        action.kind = SheetToolbarAction::kCommand;
        action.value = kButtonCommands[id];
        action.pendingEntryFirst = true;
        // True for insert function (6), sort (8), undo (9) and redo (10); after these
        // SheetAppOnToolbarCommand sets the button states anew.
        action.updatesStates = id == 6 || id >= 8;
        return action;
    }
    for (const Symbol& symbol : kSymbols)
        if (symbol.id == id) {
            // pendingEntryFirst is not set here: the character is typed into the entry in
            // progress, which must therefore stay open.
            action.kind = SheetToolbarAction::kCharacter;
            action.value = symbol.character;
            return action;
        }
    if (id == kLegendButton || id == kNewChartItem) {
        action.kind = SheetToolbarAction::kCommand;
        action.value = id == kLegendButton ? kSheetAppCmdLegend : kSheetAppCmdNewChart;
        return action;
    }
    // Charts are looked at before zoom entries.
    if (id >= kSheetAppToolbarFirstChart && uint32_t(id - kSheetAppToolbarFirstChart) < chartCount &&
        uint32_t(id - kSheetAppToolbarFirstChart) < 5000) {
        action.kind = SheetToolbarAction::kCommand;
        // Offsets count from the first chart: with three charts 0 to 2 are accepted, and the last
        // gives kSheetAppCmdFirstChart + 2. The limit of 5000 is the same as in
        // SheetAppFillChartList, and the two must stay equal.
        action.value = kSheetAppCmdFirstChart + uint32_t(id - kSheetAppToolbarFirstChart);
        action.pendingEntryFirst = true;
        return action;
    }
    // The same cap as in SheetAppAddZoomListButton, so the ids accepted here match the entries
    // made there.
    const uint32_t zooms = zoomCount < kSheetAppToolbarMostZooms ? zoomCount : kSheetAppToolbarMostZooms;
    if (id >= kSheetAppToolbarFirstZoom && uint32_t(id - kSheetAppToolbarFirstZoom) < zooms) {
        action.kind = SheetToolbarAction::kZoom;
        // An index into zoomList, not a percentage.
        action.value = uint32_t(id - kSheetAppToolbarFirstZoom);
        action.pendingEntryFirst = true;
    }
    return action;
}

// ---------------------------------------------------------------------------------------------
// Making and building.

QelError SheetAppCreateToolbar(SheetAppState* app) {
    // Needs app->factory. After an error the parts already made stay in the state, and
    // SheetAppDestroyToolbar clears them away, as it copes with null members. The canvas is reused
    // if present but the other objects are made anew, so call SheetAppDestroyToolbar before
    // calling this again.
    if (!app->factory)
        return generalErrNotInitialized;
    if (!app->toolbarCanvas) {
        const int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        // A square of the longer side covers the screen in either orientation: 240 by 320 gives a
        // canvas of 320 by 320.
        const int32_t s = w > h ? w : h;
        const CanvasRect square{0, 0, s, s};
        ICanvas* canvas = nullptr;
        QelError e = app->factory->CreateCanvasWithFonts(&canvas, kQelCanvasWindow, &square);
        if (!canvas)
            return e ? e : generalErrMemoryError;
        // Stored before the error is looked at, so that a canvas that came together with an error
        // is still released by SheetAppDestroyToolbar.
        app->toolbarCanvas = canvas;
        if (e != kQelOk)
            return e;
        (void)canvas->SetGlyphCacheEnabled(0);
    }
    app->canvasUtility = new (std::nothrow) DWinMobCanvasUtility;
    app->timerManager = new (std::nothrow) DTimerManagerWin;
    app->listenerMap = new (std::nothrow) ListenerMap;
    app->toolbarListener = new (std::nothrow) DTlyListener(app);
    if (!app->canvasUtility || !app->timerManager || !app->listenerMap || !app->toolbarListener)
        return generalErrMemoryError;
    app->canvasUtility->factory = app->factory;
    // The map must be set up before the listener is added, and both come before the toolbar and
    // its buttons, which are given this map to send their messages through.
    ListenerMapInit(app->listenerMap);
    QelError e = ListenerMapAdd(app->listenerMap, kToolbarKeyProgram, app->toolbarListener);
    if (e != kQelOk)
        return e;
    app->toolbar = new (std::nothrow) DToolbar;
    if (!app->toolbar)
        return generalErrMemoryError;
    // The real bounds come from SheetAppLayoutToolbar, which can ask for the preferred height once
    // there are buttons.
    const CanvasRect empty{0, 0, 0, 0};
    if ((e = app->toolbar->Initialize(app->toolbarCanvas, &empty, app->listenerMap, app->canvasUtility, 1, 1,
                                      1)) != kQelOk)
        return e;
    const CanvasColor grey{0, 185, 185, 185};
    app->toolbar->SetColors(&grey, &grey, false);
    app->toolbar->SetBackgroundImage(ImageOf(kBackgroundImage, 0));
    app->toolbar->SetRowMargin(0);
    return SheetAppBuildSheetToolbar(app);
}

void SheetAppDestroyToolbar(SheetAppState* app) {
    // Buttons and toolbar go first, since they were set up with the canvas, utility, timer manager
    // and map that are freed after them. Each pointer is set to null, so a second call is harmless
    // and the functions that test app->toolbar return early.
    ReleaseKept(app);
    delete app->toolbar;
    app->toolbar = nullptr;
    if (app->toolbarCanvas)
        app->toolbarCanvas->Release();
    app->toolbarCanvas = nullptr;
    delete app->canvasUtility;
    app->canvasUtility = nullptr;
    delete app->timerManager;
    app->timerManager = nullptr;
    if (app->listenerMap) {
        // The listener leaves the map before it is deleted further down, so the map is not left
        // with a dangling pointer.
        if (app->toolbarListener)
            (void)ListenerMapRemove(app->listenerMap, kToolbarKeyProgram, app->toolbarListener);
        ListenerMapClear(app->listenerMap);
    }
    delete app->listenerMap;
    app->listenerMap = nullptr;
    delete app->toolbarListener;
    app->toolbarListener = nullptr;
}

// Makes the zoom list for either toolbar, with one text item per entry of zoomList, and marks the
// current zoom. On success the creation reference stays in app->zoomListButton; on failure it is
// released and that member is not touched.
QelError SheetAppAddZoomListButton(SheetAppState* app, uint32_t style, DButtonListMgr* set,
                                   const CanvasRect& area) {
    DListButton* list = nullptr;
    QelError e = MakeButton(app, kSheetAppToolbarFirstZoom, 30, 45386, false, area, style, &list);
    if (e != kQelOk)
        return e;
    DButtonListMgr* items = nullptr;
    e = list->GetItemManager(&items);
    const uint32_t zooms =
        app->zoomCount < kSheetAppToolbarMostZooms ? app->zoomCount : kSheetAppToolbarMostZooms;
    for (uint32_t i = 0; e == kQelOk && i < zooms; ++i) {
        WCHAR text[16] = {};
        uint32_t value = app->zoomList[i], n = 0;
        WCHAR digits[8];
        // Collects the digits from the right and then turns them round: 150 gives '0', '5', '1'
        // and becomes "150%". The do loop makes "0%" of a zero. At most seven digits are taken, so
        // digits has room and text, filled with zeros, stays terminated.
        do {
            digits[n++] = WCHAR(u'0' + value % 10);
            value /= 10;
        } while (value && n < 7);
        for (uint32_t k = 0; k < n; ++k)
            text[k] = digits[n - 1 - k];
        text[n] = u'%';
        VString label;
        e = label.SetWideString(text, kVStringUtf16LE);
        if (e == kQelOk)
            e = AddTextItem(app, items, kSheetAppToolbarFirstZoom + int32_t(i), label, area);
    }
    // Comes after the loop because the item must exist to be selected. An index beyond the list
    // selects nothing.
    if (e == kQelOk && app->zoomIndex < zooms)
        e = list->SelectItem(kSheetAppToolbarFirstZoom + int32_t(app->zoomIndex), false);
    if (e == kQelOk)
        e = set->AddButton(list);
    if (e != kQelOk) {
        list->Release();
        return e;
    }
    app->zoomListButton = list;
    return kQelOk;
}

QelError SheetAppAddChartListButton(SheetAppState* app, uint32_t style, DButtonListMgr* set,
                                    const CanvasRect& area) {
    DListButton* list = nullptr;
    QelError e = MakeButton(app, 34, 34, 45401, false, area, style, &list);
    if (e == kQelOk)
        e = set->AddButton(list);
    if (e != kQelOk) {
        // MakeButton may have failed, in which case list is still null.
        if (list)
            list->Release();
        return e;
    }
    // Must be set before the fill, as SheetAppFillChartList works on this member and does nothing
    // while it is null. If the fill fails, the button stays and ReleaseKept frees it later.
    app->chartListButton = list;
    return SheetAppFillChartList(app);
}

QelError SheetAppAddSymbolListButton(SheetAppState* app, uint32_t style, DButtonListMgr* set,
                                     const CanvasRect& area) {
    DListButton* list = nullptr;
    QelError e = MakeButton(app, 11, 11, 45403, true, area, style, &list);
    if (e != kQelOk)
        return e;
    DButtonListMgr* items = nullptr;
    e = list->GetItemManager(&items);
    for (const Symbol& symbol : kSymbols) {
        // Catches a failed GetItemManager as well as an error from the round before, so items is
        // not used after either.
        if (e != kQelOk)
            break;
        auto* item = new (std::nothrow) DNormalButton;
        if (!item) {
            e = generalErrMemoryError;
            break;
        }
        VString none;
        e = item->Initialize(symbol.id, app->listenerMap, app->canvasUtility, app->toolbarCanvas,
                             ImageOf(uint32_t(symbol.id), 0), ImageOf(uint32_t(symbol.id), 1), kNo,
                             app->timerManager, &none, &area, style);
        if (e == kQelOk)
            e = items->AddButton(item);
        item->Release();
    }
    if (e == kQelOk)
        e = set->AddButton(list);
    if (e != kQelOk) {
        list->Release();
        return e;
    }
    app->symbolListButton = list;
    return kQelOk;
}

QelError SheetAppBuildSheetToolbar(SheetAppState* app) {
    if (!app->toolbar)
        return kQelOk;
    DButtonListMgr* set = nullptr;
    QelError e = EmptyButtonSet(app, &set);
    if (e != kQelOk)
        return e;
    // The listener and SheetAppRecreateScrollBars read this flag to decide whether the scroll bars
    // may show.
    app->chartToolbar = false;
    const CanvasRect area = ButtonArea(app);
    // Full screen keeps only the control button.
    if ((e = AddControlButtons(app, area, !app->fullScreen)) != kQelOk || app->fullScreen)
        return e;
    for (const SheetButton& b : kSheetButtons) {
        switch (b.kind) {
        case Kind::kZoomList:
            e = SheetAppAddZoomListButton(app, kButtonStyle, set, area);
            break;
        case Kind::kChartList:
            e = SheetAppAddChartListButton(app, kButtonStyle, set, area);
            break;
        case Kind::kSymbolList:
            e = SheetAppAddSymbolListButton(app, kButtonStyle, set, area);
            break;
        case Kind::kNormal: {
            // Sort, undo and redo keep their creation reference in stateButtons at id - 8, so undo
            // (9) is entry 1. The other buttons are released once the set has them.
            const bool kept = b.id >= 8 && b.id <= 10;
            DNormalButton* button = nullptr;
            e = MakeButton(app, b.id, uint32_t(b.id), b.label, kept, area, kButtonStyle, &button);
            if (e != kQelOk)
                break;
            e = set->AddButton(button);
            if (e == kQelOk && kept) {
                app->stateButtons[b.id - 8] = button; // the set holds its own reference
            } else {
                button->Release();
            }
            break;
        }
        }
        // The breaks above leave just the switch; this ends the loop at the first failure, with
        // the buttons added so far still in the set.
        if (e != kQelOk)
            return e;
    }
    return kQelOk;
}

// The chart toolbar has the zoom list and the legend button, with no control buttons. stateButtons
// and the other two lists stay null after EmptyButtonSet, and the code that updates states skips
// them.
QelError SheetAppBuildChartToolbar(SheetAppState* app) {
    if (!app->toolbar)
        return kQelOk;
    DButtonListMgr* set = nullptr;
    QelError e = EmptyButtonSet(app, &set);
    if (e != kQelOk)
        return e;
    app->chartToolbar = true;
    const CanvasRect area = ButtonArea(app);
    if ((e = SheetAppAddZoomListButton(app, kButtonStyle, set, area)) != kQelOk)
        return e;
    DNormalButton* legend = nullptr;
    if ((e = MakeButton(app, kLegendButton, kLegendButton, 45404, false, area, kButtonStyle,
                              &legend)) != kQelOk)
        return e;
    e = set->AddButton(legend);
    legend->Release();
    return e;
}

QelError SheetAppFillChartList(SheetAppState* app) {
    if (!app->chartListButton)
        return kQelOk;
    DButtonListMgr* items = nullptr;
    QelError e = app->chartListButton->GetItemManager(&items);
    if (e != kQelOk)
        return e;
    items->Clear();
    // Reset before anything can fail and raised after each chart added, so it counts the chart
    // items really in the list; if the third of five fails, it stays at 2. SheetAppToolbarAction
    // relies on it to recognise chart ids. The new-chart item is not counted.
    app->toolbarChartCount = 0;
    const CanvasRect area = ButtonArea(app);
    VString label;
    if ((e = Label(app, 45402, &label)) != kQelOk ||
        (e = AddTextItem(app, items, kNewChartItem, label, area)) != kQelOk)
        return e;
    if (!app->controller)
        return kQelOk;
    SheetStringList names{};
    e = SheetControllerGetChartNames(app->controller, &names);
    for (uint32_t i = 0; e == kQelOk && i < names.count && i < 5000; ++i) {
        VString name;
        // A chart without a name still gets an item with empty text, so that item i goes on
        // standing for chart i.
        e = name.SetWideString(names.items[i] ? names.items[i] : u"", kVStringUtf16LE);
        if (e == kQelOk)
            e = AddTextItem(app, items, kSheetAppToolbarFirstChart + int32_t(i), name, area);
        if (e == kQelOk)
            app->toolbarChartCount = i + 1;
    }
    // Reached after a failure in the loop too, as the names must be freed either way.
    SheetStringListFree(&names);
    return e;
}

// ---------------------------------------------------------------------------------------------
// States, clicks and messages.

QelError SheetAppSetButtonState(IButton* button, uint32_t state) {
    // A button that is not placed yet is no failure to the callers; other errors are passed on.
    const QelError e = SetButtonState(button, state);
    return e == toolbarErrButtonNotPlaced ? kQelOk : e;
}

void SheetAppUpdateToolbarStates(SheetAppState* app) {
    if (!app || !app->toolbar || !app->controller)
        return;
    SheetController* c = app->controller;
    const bool open = SheetControllerGetDocument(c) != nullptr;
    // The symbols are typed into an entry, so the list is disabled while the input mode is
    // navigate.
    if (app->symbolListButton)
        (void)SheetAppSetButtonState(
            app->symbolListButton,
            SheetControllerGetInputMode(c) == kInputModeNavigate ? kButtonStateDisabled : kButtonStateNormal);
    if (IButton* sort = app->stateButtons[0]) {
        CellRange selection{};
        // Sorting needs more than one row: rows 4 to 4 disable the button, rows 4 to 9 enable it.
        // No document or an unreadable selection counts as one row, and the selection is not asked
        // for without a document.
        const bool oneRow = !open || SheetControllerGetSelection(c, &selection) != kQelOk ||
                            selection.firstRow == selection.lastRow;
        (void)SheetAppSetButtonState(sort, oneRow ? kButtonStateDisabled : kButtonStateNormal);
    }
    EditSession* session = SheetControllerGetEditSession(c);
    if (IButton* undo = app->stateButtons[1])
        (void)SheetAppSetButtonState(
            undo, open && session && EditSessionCanUndo(session) && !EditSessionUndoIsRefused(session)
                      ? kButtonStateNormal
                      : kButtonStateDisabled);
    if (IButton* redo = app->stateButtons[2])
        (void)SheetAppSetButtonState(
            redo, open && !SheetControllerHasNothingToRedo(c) ? kButtonStateNormal : kButtonStateDisabled);
}

QelError SheetAppOnToolbarCommand(SheetAppState* app, int32_t id) {
    // The click was posted, so the lists may have changed since; the id is checked against the
    // counts as they are now, and one that no longer fits is ignored.
    const SheetToolbarAction action = SheetAppToolbarAction(id, app->zoomCount, app->toolbarChartCount);
    if (action.kind == SheetToolbarAction::kNone)
        return kQelOk;
    if (action.kind == SheetToolbarAction::kCharacter) {
        if (app->formulaBar && app->formulaBar->formulaEdit)
            SendMessageW(app->formulaBar->formulaEdit, WM_CHAR, action.value, 0);
        return kQelOk;
    }
    if (action.pendingEntryFirst) {
        bool taken = false;
        const QelError e = SheetAppHandlePendingEntry(app, &taken);
        // An error or a click used up by the pending entry stops the command. The states are still
        // refreshed, because handling the entry may have changed what can be undone.
        if (e != kQelOk || taken) {
            if (action.updatesStates)
                SheetAppUpdateToolbarStates(app);
            return kQelOk;
        }
    }
    if (action.kind == SheetToolbarAction::kZoom) {
        SheetAppSetZoomIndex(app, action.value);
        if (app->zoomListButton)
            (void)app->zoomListButton->SelectItem(kSheetAppToolbarFirstZoom + int32_t(action.value), false);
        return kQelOk;
    }
    // Sent and not posted, so the command has finished when the states are updated on the next
    // lines.
    SendMessageW(app->window, WM_COMMAND, action.value, 0);
    if (action.updatesStates)
        SheetAppUpdateToolbarStates(app);
    return kQelOk;
}

QelError DTlyListener::ReceiveMessage(uint32_t key, IMessage* message) {
    if (key != kToolbarKeyProgram || !message || !app)
        return kQelOk;
    switch (message->GetType()) {
    case kToolbarMsgButtonClick:
        // The window gets the button id in wParam and the message type in lParam, by which it can
        // tell a click from the collapse and expand messages below.
        PostMessageW(app->window, kSheetAppToolbarMessage,
                     WPARAM(uint32_t(static_cast<DToolbarButtonClick*>(message)->identifier)),
                     kToolbarMsgButtonClick);
        break;
    case kToolbarMsgCollapsed:
    case kToolbarMsgExpanded:
        PostMessageW(app->window, kSheetAppToolbarMessage, 0, LPARAM(message->GetType()));
        break;
    case kToolbarMsgPopupShown:
        app->toolbarListOpen = true;
        if (app->verticalBar)
            app->verticalBar->Hide();
        break;
    case kToolbarMsgPopupsClosed:
        app->toolbarListOpen = false;
        // With the chart toolbar the bar stays hidden, as SheetAppRecreateScrollBars also leaves
        // it.
        if (app->verticalBar && !app->chartToolbar)
            app->verticalBar->Show();
        break;
    default:
        break;
    }
    return kQelOk;
}

// ---------------------------------------------------------------------------------------------
// Layout, painting and the pen.

QelError SheetAppLayoutToolbar(SheetAppState* app) {
    if (!app->toolbar)
        return kQelOk;
    // Makes the next SheetAppPaintToolbar do a full layout instead of a plain repaint.
    app->toolbarLayoutChanged = true;
    RECT c{};
    GetWorkArea(app->window, &c);
    const int32_t width = c.right - c.left;
    int32_t height = 0;
    QelError e = app->toolbar->GetPreferredHeight(width, &height);
    if (e != kQelOk)
        return e;
    // Full screen gives up the band and sets the second value to 8 instead. With a height of 26
    // the pair is 27 and 0 normally, and 0 and 8 in full screen.
    app->toolbarBand = app->fullScreen ? 0 : height + 1;
    app->toolbarBandSecond = app->fullScreen ? 8 : 0;
    const CanvasRect bounds{c.left, c.bottom - height, width, height};
    if ((e = app->toolbar->SetBounds(&bounds)) != kQelOk)
        return e;
    app->toolbarTop = c.bottom - height;
    return app->toolbar->SetMode(app->fullScreen ? kToolbarModeCollapsed : kToolbarModeExpanded);
}

void SheetAppRecreateScrollBars(SheetAppState* app) {
    if (!app->verticalBar || !app->horizontalBar)
        return;
    const bool hidden = app->chartToolbar || app->chartMode;
    CWM5ScrollBar* bars[2] = {app->verticalBar, app->horizontalBar};
    for (int i = 0; i < 2; ++i) {
        // The old window has to go before Create makes a new one, or it would remain as a second
        // bar in the main window.
        if (bars[i]->control)
            DestroyWindow(bars[i]->control);
        bars[i]->control = nullptr;
        // The second band value insets the bars' length, the toolbar's height lifts them.
        (void)bars[i]->Create(app->window, app->instance, i == 0, app->toolbarBandSecond, app->toolbarBand,
                              app->bandHeight, app->barThickness);
        if (hidden)
            bars[i]->Hide();
        else
            bars[i]->Show();
    }
    if (app->table) {
        // The table is told of the bars after both have their new windows, and laid out again if a
        // document is open.
        app->table->SetScrollBars(app->horizontalBar, app->verticalBar);
        if (app->controller && SheetControllerGetDocument(app->controller))
            (void)app->table->RefreshLayout();
    }
}

void SheetAppRefreshToolbar(SheetAppState* app) {
    if (!app->toolbar)
        return;
    // Open lists belong to buttons that the rebuild is about to clear, so they are closed first.
    // The chart mode is brought up to date before ChartInView chooses the toolbar.
    SheetAppCloseToolbarLists(app);
    (void)SheetAppUpdateChartMode(app);
    const int32_t band = app->toolbarBand, second = app->toolbarBandSecond;
    if (ChartInView(app))
        (void)SheetAppBuildChartToolbar(app);
    else
        (void)SheetAppBuildSheetToolbar(app);
    (void)SheetAppLayoutToolbar(app);
    SheetAppUpdateToolbarStates(app);
    // Moving the table and making new scroll bars is needed only if the layout changed the space
    // taken, such as on entering or leaving full screen.
    if (band != app->toolbarBand || second != app->toolbarBandSecond) {
        SheetAppPlaceTable(app);
        SheetAppRecreateScrollBars(app);
    }
    InvalidateRect(app->window, nullptr, FALSE);
}

void SheetAppPaintToolbar(SheetAppState* app) {
    if (!app->toolbar)
        return;
    if (app->toolbarLayoutChanged) {
        // Cleared before Layout, so that a paint coming in during it would take the plain way
        // below.
        app->toolbarLayoutChanged = false;
        (void)app->toolbar->Layout(true);
        // Set again after the layout, because SheetAppSetButtonState lets requests for buttons not
        // yet placed pass without effect.
        SheetAppUpdateToolbarStates(app);
        return;
    }
    const CanvasRect screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    (void)app->toolbar->Invalidate(&screen);
}

void SheetAppCloseToolbarLists(SheetAppState* app) {
    if (app->toolbar)
        (void)app->toolbar->CloseAllPopLists();
}

bool SheetAppToolbarPen(SheetAppState* app, UINT message, LPARAM lParam) {
    if (!app->toolbar)
        return false;
    // The halves are read as signed numbers, as a drag can leave the window: 0xFFFE becomes -2 and
    // not 65534.
    const CanvasPoint point{int32_t(int16_t(LOWORD(lParam))), int32_t(int16_t(HIWORD(lParam)))};
    uint8_t handled = 0;
    QelError e = kQelOk;
    if (message == WM_LBUTTONDOWN)
        e = app->toolbar->OnPenDown(1, 0, &point, &handled);
    else if (message == WM_LBUTTONUP)
        e = app->toolbar->OnPenUp(1, 0, &point, &handled);
    else
        e = app->toolbar->OnPenMove(1, 0, &point, &handled);
    // An error counts as not handled, so the caller can use the pen message itself. Messages other
    // than button down and up were taken as moves, so pass pen messages alone.
    return e == kQelOk && handled != 0;
}
