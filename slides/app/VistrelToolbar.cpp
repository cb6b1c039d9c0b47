// Vistrel's toolbar along the bottom of the view area: made with the platform objects, rebuilt (not
// updated) after every view switch, size change and full-screen change, its editing buttons kept in step
// with the presentation, and its clicks carried out as the main view's commands.
#include "slides/app/VistrelToolbar.h"

#include "slides/app/DVistrelMainView.h"

#include "appshell/AppShellDevice.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "appshell/toolbar/DButton.h"
#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/DTextButton.h"
#include "appshell/toolbar/DToolbar.h"
#include "appshell/toolbar/IButton.h"
#include "appshell/toolbar/ToolbarTypes.h"
#include "foundation/messaging/ListenerMap.h"
#include "platformlib/factory/IQelClassFactory.h"
#include "slides/app/commands/VistrelCommandParts.h"
#include "slides/app/controller/DPresDocController.h"
#include "slides/views/DWinCanvasManager.h"
#include "slides/views/DWinPlatformExtender.h"
#include "wince/Resource.h"
#include "wince/Window.h"

#include <new>
#include <string>

namespace vistrel {

namespace {

constexpr uint32_t kNo = kVistrelToolbarNoImage;
// Shared by every button built here except the overflow button, which takes the list style below.
constexpr uint32_t kButtonStyle = 36;
constexpr uint32_t kControlListStyle = 548;
constexpr UINT kControlLabel = 45369;
constexpr UINT kControlListLabel = 45371;
// Rows of the image tables for the toolbar's own two buttons; no entry of VistrelToolbarPlan uses
// them.
constexpr uint32_t kControlRow = 17;
constexpr uint32_t kControlListRow = 18;
// The toolbar's error for a button that is not placed: a state set on such a button still counts.
constexpr QelError kNotPlaced = 0x0737140B;

// The three pictures of one row; kNo stands where a state has none.
struct ImageRow {
    uint32_t normal, selected, disabled;
};
// A row's number is simply its position here, and the plan entries, kViewItems and the row
// constants all refer to it, so an insertion or a changed order must be matched there and in
// kSmall. Row 12 is blank because the view list button (identifier 12) borrows the picture of the
// current view from rows 13 to 15.
constexpr ImageRow kLarge[kVistrelToolbarRows] = {
    {215, 214, kNo}, {189, 188, kNo}, {191, 190, kNo}, {203, 201, 202}, {197, 196, kNo},
    {184, 183, kNo}, {210, 208, 209}, {187, 185, 186}, {217, 216, kNo}, {193, 192, kNo},
    {213, 211, 212}, {222, 220, 221}, {kNo, kNo, kNo}, {219, 218, kNo}, {207, 206, kNo},
    {205, 204, kNo}, {182, 223, kNo}, {195, 194, kNo}, {200, 199, kNo}, {198, kNo, kNo},
};
// The same rows in the same order for narrower icons. Both tables must have pictures for the same
// meaning at each position, since the caller picks the table only by icon width.
constexpr ImageRow kSmall[kVistrelToolbarRows] = {
    {168, 167, kNo}, {147, 146, kNo}, {149, 148, kNo}, {155, 154, 180}, {153, 152, kNo},
    {143, 142, kNo}, {164, 163, 177}, {145, 144, 176}, {170, 169, kNo}, {151, 150, kNo},
    {174, 173, 179}, {166, 165, 178}, {kNo, kNo, kNo}, {172, 171, kNo}, {162, 161, kNo},
    {160, 159, kNo}, {141, 175, kNo}, {137, 136, kNo}, {135, 139, kNo}, {138, kNo, kNo},
};

// The set every open presentation shows, then the outline's editing buttons, then the undo and redo pair
// of the outline and notes views.
constexpr VistrelToolbarEntry kCommon[] = {
    {1, 0, 45372, 1, -1},
    {0, 0, 45373, 0, -1},
    {kVistrelViewListButton, 1, 45409, 13, -1},
    {2, 0, 45374, 2, -1},
    {8, 0, 45375, 8, -1},
    {9, 0, 45376, 9, -1},
    {kVistrelZoomListButton, 1, 45386, 16, kVistrelKeptZoomList},
};
// Four of these five are remembered in slots; RefreshToolbarStates later sets split, demote and
// promote through them, while the other buttons keep the state they were made with.
constexpr VistrelToolbarEntry kOutline[] = {
    {3, 0, 45416, 3, kVistrelKeptSplit}, {4, 0, 45417, 4, -1},
    {5, 0, 45418, 5, -1},                {6, 0, 45419, 6, kVistrelKeptDemote},
    {7, 0, 45420, 7, kVistrelKeptPromote},
};
constexpr VistrelToolbarEntry kTextViews[] = {
    {10, 0, 45384, 10, kVistrelKeptUndo},
    {11, 0, 45385, 11, kVistrelKeptRedo},
};
// The view list's entries: identifier, label, row.
struct ViewItem {
    // Serves as the button identifier and also as the image row, so an entry's identifier must
    // stay a valid row of both tables.
    int32_t id;
    UINT label;
    uint32_t code;
};
// The first entry is the fallback of VistrelViewButtonFor, so the slide view has to stay in front.
constexpr ViewItem kViewItems[] = {
    {13, 45406, kVistrelViewSlide}, {14, 45407, kVistrelViewOutline}, {15, 45408, kVistrelViewNotes}};

// A label of the language file, read into 256 characters; a missing text leaves the button without one.
QelError Label(HMODULE language, UINT id, VString* out) {
    WCHAR buffer[256] = {};
    // LoadStringW gives 0 for a string it cannot find; ending the buffer at its first character
    // turns that into an empty label. The only error a caller can see is therefore the one from
    // storing the text.
    if (!language || LoadStringW(language, id, buffer, 256) <= 0)
        buffer[0] = 0;
    return out->SetWideString(buffer, kVStringUtf16LE);
}

// Asks for the icon width on each call, so a rebuild picks the image set that fits the screen at
// that moment.
uint32_t Image(uint32_t row, uint32_t state) {
    return VistrelToolbarImage(row, state, GetSystemMetrics(SM_CXICON));
}

} // namespace

// Both numbers are unsigned, so one upper bound each is enough to keep the table access in range.
// Row 3 in state 2 gives 202 at an icon width of 56 and 180 at 55; row 0 in state 2 gives kNo at
// either width.
uint32_t VistrelToolbarImage(uint32_t row, uint32_t state, int32_t iconWidth) {
    if (row >= kVistrelToolbarRows || state > 2)
        return kNo;
    const ImageRow& r = iconWidth >= 56 ? kLarge[row] : kSmall[row];
    return state == 0 ? r.normal : state == 1 ? r.selected : r.disabled;
}

// The result is used in two ways: to select the entry in the view list and, in VistrelToolbarPlan,
// as the image row of the list button itself.
int32_t VistrelViewButtonFor(uint32_t viewCode) {
    for (const ViewItem& item : kViewItems)
        if (item.code == viewCode)
            return item.id;
    return kViewItems[0].id;
}

// The sizes that come out are 14 entries for the outline (7 common, 5 editing, 2 undo and redo), 9
// for the notes and 7 for any other view.
std::vector<VistrelToolbarEntry> VistrelToolbarPlan(bool document, bool fullScreen, uint32_t viewCode) {
    std::vector<VistrelToolbarEntry> plan;
    if (!document || fullScreen)
        return plan;
    plan.assign(std::begin(kCommon), std::end(kCommon));
    // Relies on the view list being the third entry of kCommon; moving it there means changing
    // this index. For the outline the row becomes 14, so the button shows the current view's
    // picture.
    plan[2].row = uint32_t(VistrelViewButtonFor(viewCode));
    if (viewCode == kVistrelViewOutline)
        plan.insert(plan.end(), std::begin(kOutline), std::end(kOutline));
    if (viewCode == kVistrelViewOutline || viewCode == kVistrelViewNotes)
        plan.insert(plan.end(), std::begin(kTextViews), std::end(kTextViews));
    return plan;
}

// Identifiers are tried as commands (0 to 11), then as view entries (13 to 15), then as zoom
// entries (16 upwards). Whatever matches nothing, such as 12 for the view list button itself or a
// negative identifier, comes back with kind None, and OnToolbarButton then does nothing.
VistrelToolbarAction VistrelToolbarActionFor(int32_t id, uint32_t zoomCount) {
    using A = VistrelToolbarAction;
    struct Row {
        int32_t id;
        uint32_t command;
        A::Follow follow;
    };
    // Rows are found by identifier, so their order is free. The follow-up is States for commands
    // after which the editing buttons may need another state, and Redraw for identifier 4 alone.
    static constexpr Row kCommands[] = {
        {0, 57603, A::Nothing}, {1, 57601, A::Nothing}, {2, 45364, A::Nothing}, {3, 45139, A::States},
        {4, 45137, A::Redraw},  {5, 45135, A::Nothing}, {6, 40127, A::States},  {7, 40128, A::States},
        {8, 45303, A::Nothing}, {9, 40081, A::States},  {10, 57643, A::States}, {11, 57644, A::States},
    };
    A action;
    for (const Row& row : kCommands)
        if (row.id == id) {
            action.kind = A::Command;
            action.value = row.command;
            action.follow = row.follow;
            return action;
        }
    for (const ViewItem& item : kViewItems)
        if (item.id == id) {
            action.kind = A::View;
            action.value = item.code;
            return action;
        }
    // The test also keeps the subtraction below from going negative before it is made unsigned.
    if (id >= kVistrelZoomListButton) {
        // Entry i of the zoom list is 16 + i; the "none" entry keeps the current one.
        const uint32_t index = uint32_t(id - kVistrelZoomListButton);
        // With five zoom entries identifier 18 gives index 2, while 21 gives index 5, which is
        // outside the list and leaves the kind at None.
        if (index < zoomCount || index == kVistrelToolbarKeepZoom) {
            action.kind = A::Zoom;
            action.value = index;
        }
    }
    return action;
}

std::u16string VistrelZoomLabel(HMODULE language, uint16_t value) {
    if (value == kAppShellZoomFitFirst || value == kAppShellZoomFitSecond) {
        WCHAR buffer[256] = {};
        // A missing text or language module yields an empty label, so the entry is still made and
        // can be selected.
        if (language && LoadStringW(language, value == kAppShellZoomFitFirst ? 45288 : 45287, buffer, 256) > 0)
            return buffer;
        return u"";
    }
    // The digits from std::to_string are plain ASCII, so each one can be widened by itself: 75
    // becomes "75%".
    std::u16string text;
    for (char c : std::to_string(value))
        text.push_back(char16_t(c));
    return text + u"%";
}

// Works on a half-made toolbar too, because every pointer is either tested or passed to delete,
// which accepts null. All of them are cleared, so a second call finds nothing left to free and
// CreateToolbar can start again.
void VistrelReleaseToolbar(DVistrelMainView& view) {
    view.ReleaseToolbarButtons();
    if (view.objects.listeners)
        (void)ListenerMapRemove(view.objects.listeners, kVistrelToolbarKey, &view);
    // The toolbar goes before the canvas and the canvas utility, since it was initialized with
    // pointers to both.
    delete view.toolbar;
    view.toolbar = nullptr;
    view.toolbarHeight = 0;
    // The canvas came from the class factory and is given back with Release; the utility was made
    // with new and is deleted.
    if (view.toolbarCanvas)
        view.toolbarCanvas->Release();
    view.toolbarCanvas = nullptr;
    delete view.toolbarCanvasUtility;
    view.toolbarCanvasUtility = nullptr;
    view.toolbarBusy = 0;
    view.toolbarRedraw = 0;
}

// ---------------------------------------------------------------------------
// The main view's toolbar.

QelError DVistrelMainView::CreateToolbar() {
    // Whatever fails here leaves the view without a toolbar, silently.
    if (toolbar || !objects.platform || !objects.platform->classFactory || !objects.listeners)
        return kQelOk;
    IQelClassFactory* factory = objects.platform->classFactory;
    // An earlier attempt that failed further down may have left a canvas, and likewise a utility;
    // they are used again instead of being made twice. VistrelReleaseToolbar frees them even if no
    // toolbar was ever made.
    if (!toolbarCanvas) {
        ICanvas* canvas = nullptr;
        (void)factory->CreateCanvasWithFonts(&canvas, kQelCanvasWindow, &offscreenRect);
        if (!canvas)
            return kQelOk;
        toolbarCanvas = canvas;
    }
    if (!toolbarCanvasUtility) {
        toolbarCanvasUtility = new (std::nothrow) DWinMobCanvasUtility;
        if (!toolbarCanvasUtility)
            return kQelOk;
    }
    toolbarCanvasUtility->factory = factory;
    if (ListenerMapAdd(objects.listeners, kVistrelToolbarKey, this) != kQelOk)
        return kQelOk;
    toolbar = new (std::nothrow) DToolbar;
    if (!toolbar)
        return kQelOk;
    // The toolbar starts without an area; LayoutToolbar gives it the real one.
    const CanvasRect empty{0, 0, 0, 0};
    if (toolbar->Initialize(toolbarCanvas, &empty, objects.listeners, toolbarCanvasUtility, 1, 1, 1) != kQelOk) {
        // A toolbar that failed to initialize must not stay in the member, because the other
        // methods take a non-null pointer to mean one that is ready for use.
        delete toolbar;
        toolbar = nullptr;
        return kQelOk;
    }
    toolbar->SetMirrorEnabled(true);
    const CanvasColor grey{0, 185, 185, 185};
    toolbar->SetColors(&grey, &grey, false);
    toolbar->SetBackgroundImage(Image(kVistrelToolbarBackgroundRow, 0));
    toolbar->SetButtonSpacing(0);
    (void)BuildToolbarButtons();
    return kQelOk;
}

// Gives up the references kept by BuildToolbarButtons. Clearing the slots matters as much as the
// release: RefreshToolbarStates reads a null slot as a button the current view does not have.
void DVistrelMainView::ReleaseToolbarButtons() {
    for (IButton*& button : toolbarButtons) {
        if (button)
            button->Release();
        button = nullptr;
    }
}

void DVistrelMainView::CloseToolbarLists() {
    if (toolbar)
        (void)toolbar->CloseAllPopLists();
}

// Throws the whole set away and makes it anew from VistrelToolbarPlan: first the toolbar's own
// button, then the overflow button, then the planned ones. The first error ends the work and
// leaves the buttons added so far in place. Positions are not set here; LayoutToolbar and the next
// paint do that.
QelError DVistrelMainView::BuildToolbarButtons() {
    if (!toolbar)
        return kQelOk;
    DButtonListMgr* set = nullptr;
    QelError e = toolbar->GetButtonSet(&set, 0);
    if (e != kQelOk)
        return e;
    set->Clear();
    // The slots must be emptied before the new buttons are stored, or the references they hold
    // would be overwritten and lost.
    ReleaseToolbarButtons();
    // Outside full screen, a view area at 0,0 of 240 by 268 gives lists the limit 4,4 with 222 by
    // 238.
    CanvasRect area{};
    GetViewRect(&area);
    // Drop-down lists stay inside the view area, clear of its edges and of the toolbar.
    const CanvasRect limit{area.x + 4, area.y + 4, area.width - 18, area.height - (fullScreen ? 21 : 30)};
    ListenerMap* map = objects.listeners;
    ITimerManager* timers = objects.timers;
    ICanvasUtility* utility = toolbarCanvasUtility;

    VString label;
    if ((e = Label(languageModule, kControlLabel, &label)) != kQelOk)
        return e;
    auto* control = new (std::nothrow) DNormalButton;
    if (!control)
        return generalErrMemoryError;
    e = control->Initialize(kToolbarCollapseButtonId, map, utility, toolbarCanvas, Image(kControlRow, 0),
                            Image(kControlRow, 1), Image(kControlRow, 2), timers, &label, &limit, kButtonStyle);
    if (e == kQelOk)
        e = toolbar->SetControlButton(control);
    // The reference made here is dropped on success and failure alike, so no return below has to
    // think of it.
    control->Release();
    if (e != kQelOk)
        return e;

    // The slide view stands in when the controller cannot name its view, so the toolbar still gets
    // the common buttons.
    uint32_t view = kVistrelViewSlide;
    const bool document = IsDocumentOpen();
    if (document && controller->GetCurrentViewCode(&view) != kQelOk)
        view = kVistrelViewSlide;
    const std::vector<VistrelToolbarEntry> plan = VistrelToolbarPlan(document, fullScreen != 0, view);
    if (plan.empty())
        // Without a presentation or in full screen the toolbar's own button stands alone.
        return toolbar->SetControlListButton(nullptr);

    if ((e = Label(languageModule, kControlListLabel, &label)) != kQelOk)
        return e;
    auto* more = new (std::nothrow) DListButton;
    if (!more)
        return generalErrMemoryError;
    e = more->Initialize(kToolbarOverflowButtonId, map, utility, toolbarCanvas, Image(kControlListRow, 0),
                         Image(kControlListRow, 1), Image(kControlListRow, 2), timers, &label, &limit,
                         kControlListStyle);
    if (e == kQelOk)
        e = toolbar->SetControlListButton(more);
    more->Release();
    if (e != kQelOk)
        return e;
    toolbar->SetOverflowAtTop(true);

    // Taken from the index kept for this kind of view, so that the zoom list opens with the entry
    // in use selected.
    const uint32_t zoomIndex = VistrelUsesTextZoom(view) ? outlineZoomIndex : slideZoomIndex;
    for (const VistrelToolbarEntry& entry : plan) {
        if ((e = Label(languageModule, entry.label, &label)) != kQelOk)
            return e;
        // Holds the button of either kind, so that adding, remembering and releasing it are
        // written once at the end of the loop.
        IButton* made = nullptr;
        if (entry.list) {
            auto* list = new (std::nothrow) DListButton;
            if (!list)
                return generalErrMemoryError;
            // Set before Initialize: if that or anything in the list fails, the end of the loop
            // still finds the button and releases it.
            made = list;
            e = list->Initialize(entry.id, map, utility, toolbarCanvas, Image(entry.row, 0), Image(entry.row, 1),
                                 Image(entry.row, 2), timers, &label, &limit, kButtonStyle);
            DButtonListMgr* items = nullptr;
            if (e == kQelOk)
                e = list->GetItemManager(&items);
            // The plan has just two list buttons, so the branch after this one is the zoom list's;
            // a third list would need a test of its own.
            if (e == kQelOk && entry.id == kVistrelViewListButton) {
                for (const ViewItem& v : kViewItems) {
                    VString itemLabel;
                    // Errors in the inner loops leave by break, not return, so that the list
                    // button itself is still released below.
                    if ((e = Label(languageModule, v.label, &itemLabel)) != kQelOk)
                        break;
                    auto* item = new (std::nothrow) DNormalButton;
                    if (!item) {
                        e = generalErrMemoryError;
                        break;
                    }
                    // The view entries' identifiers 13 to 15 are also their image rows.
                    const uint32_t row = uint32_t(v.id);
                    e = item->Initialize(v.id, map, utility, toolbarCanvas, Image(row, 0), Image(row, 1),
                                         Image(row, 2), timers, &itemLabel, &limit, kButtonStyle);
                    if (e == kQelOk)
                        e = items->AddButton(item);
                    item->Release();
                    if (e != kQelOk)
                        break;
                }
                if (e == kQelOk)
                    e = list->SelectItem(VistrelViewButtonFor(view), false);
            } else if (e == kQelOk) {
                // A missing zoom list gives a button with no entries. Entry i gets the identifier
                // 16 + i, from which VistrelToolbarActionFor recovers the index on a click.
                for (uint32_t i = 0; i < zoomCount && zoomList; ++i) {
                    const std::u16string text = VistrelZoomLabel(languageModule, zoomList[i]);
                    VString itemLabel;
                    if ((e = itemLabel.SetWideString(text.c_str(), kVStringUtf16LE)) != kQelOk)
                        break;
                    auto* item = new (std::nothrow) DTextButton;
                    if (!item) {
                        e = generalErrMemoryError;
                        break;
                    }
                    e = item->Initialize(kVistrelZoomListButton + int32_t(i), map, utility, toolbarCanvas,
                                         &itemLabel, timers, nullptr, &itemLabel, &limit, kButtonStyle);
                    if (e == kQelOk)
                        e = items->AddButton(item);
                    item->Release();
                    if (e != kQelOk)
                        break;
                }
                // An index outside the list selects nothing instead of failing the whole rebuild.
                if (e == kQelOk && zoomIndex < zoomCount)
                    e = list->SelectItem(kVistrelZoomListButton + int32_t(zoomIndex), false);
            }
        } else {
            auto* button = new (std::nothrow) DNormalButton;
            if (!button)
                return generalErrMemoryError;
            made = button;
            e = button->Initialize(entry.id, map, utility, toolbarCanvas, Image(entry.row, 0), Image(entry.row, 1),
                                   Image(entry.row, 2), timers, &label, &limit, kButtonStyle);
        }
        // After an error above the button skips the set and the slots and is only released.
        if (e == kQelOk)
            e = set->AddButton(made);
        // The set holds its own reference; a remembered button keeps the one made here.
        if (e == kQelOk && entry.kept >= 0)
            toolbarButtons[entry.kept] = made;
        else
            made->Release();
        if (e != kQelOk)
            return e;
    }
    // New buttons start enabled: give them the states that plain queries answer. The rebuild may run inside
    // a view switch of the view manager, where a query that fails would close the document objects under
    // it, so the Enter-after-title test waits for the next refresh.
    return RefreshToolbarStates(*this, false);
}

// Must follow BuildToolbarButtons after a rebuild, because the preferred height is asked of the
// toolbar as it now stands.
QelError DVistrelMainView::LayoutToolbar() {
    if (!toolbar)
        return kQelOk;
    CanvasRect view{};
    GetViewRect(&view);
    int32_t height = 0;
    QelError e = toolbar->GetPreferredHeight(view.width, &height);
    if (e != kQelOk)
        return e;
    // In full screen the toolbar lies over the slide and takes nothing from the view.
    toolbarHeight = fullScreen ? 0 : height;
    // Uses the toolbar's own height, not toolbarHeight, which is 0 in full screen. For a view
    // starting at y 26 with height 268 and a toolbar of 24, the top edge is 26 + 268 - 24 = 270.
    const CanvasRect bounds{view.x, view.y + view.height - height, view.width, height};
    // Unchanged bounds end here, before the mode and the redraw flag are set. Callers that have
    // just rebuilt the buttons therefore set toolbarRedraw themselves, as SwitchView and
    // ToggleFullScreen do.
    CanvasRect current{};
    if (toolbar->GetBounds(&current) == kQelOk && current.x == bounds.x && current.y == bounds.y &&
        current.width == bounds.width && current.height == bounds.height)
        return kQelOk;
    if ((e = toolbar->SetBounds(&bounds)) != kQelOk)
        return e;
    e = toolbar->SetMode(fullScreen ? kToolbarModeCollapsed : kToolbarModeExpanded);
    // The next paint lays the toolbar out completely.
    toolbarRedraw = 1;
    return e;
}

QelError DVistrelMainView::SetButtonState(IButton* button, uint32_t state) {
    // A null button is normal: its slot is empty whenever the current view does not show it.
    if (!button)
        return kQelOk;
    // The leading :: reaches the toolbar library's function; without it the name would find this
    // method, which would call itself without end.
    const QelError e = ::SetButtonState(button, state);
    return e == kNotPlaced ? kQelOk : e;
}

// The full refresh, for use outside a rebuild, where asking about Enter after a title is allowed.
QelError DVistrelMainView::UpdateToolbarStates() {
    return RefreshToolbarStates(*this, true);
}

QelError RefreshToolbarStates(DVistrelMainView& view, bool splitTest) {
    DPresDocController* controller = view.controller;
    IButton* const* toolbarButtons = view.toolbarButtons;
    if (!view.toolbar || !controller)
        return kQelOk;
    // Goes through the view's method so that a button not placed yet does not count as an error;
    // right after a rebuild this can be so for any of them.
    auto SetButtonState = [&view](IButton* button, uint32_t state) { return view.SetButtonState(button, state); };
    constexpr uint32_t kEnabled = 0, kDisabled = 2;
    // For undo and redo a query that fails leaves the button enabled. The outline rows further
    // down do the opposite and disable it.
    auto state = [](QelError e, bool yes) { return e != kQelOk || yes ? kEnabled : kDisabled; };
    bool yes = false;
    QelError e = kQelOk;
    if (IButton* undo = toolbarButtons[kVistrelKeptUndo]) {
        const QelError q = controller->IsCommandEnabled(kPresCommandUndo, &yes);
        if ((e = SetButtonState(undo, state(q, yes))) != kQelOk)
            return e;
    }
    if (IButton* redo = toolbarButtons[kVistrelKeptRedo]) {
        // Follows the presentation's unsaved changes.
        yes = false;
        const QelError q = controller->IsModified(&yes);
        if ((e = SetButtonState(redo, state(q, yes))) != kQelOk)
            return e;
        // The question closes the open change: a full storage refused it (the model took it back), which
        // the user is told now, not at some later key.
        if (q != kQelOk && view.objects.platform && view.objects.platform->IsStorageFullError(q))
            return q;
    }
    // The remaining buttons exist in the outline only, so another view, or one the controller
    // cannot name, is finished here without error.
    uint32_t code = 0;
    if (controller->GetCurrentViewCode(&code) != kQelOk || code != kVistrelViewOutline)
        return kQelOk;
    const struct {
        uint32_t slot;
        int32_t capability; // -1: Enter after a title
    } rows[] = {{kVistrelKeptSplit, -1}, {kVistrelKeptDemote, kPresCommandDemote},
                {kVistrelKeptPromote, kPresCommandPromote}};
    for (const auto& row : rows) {
        IButton* button = toolbarButtons[row.slot];
        // Skipping leaves the split button in the state it has, which after a rebuild is enabled.
        if (!button || (row.capability < 0 && !splitTest))
            continue;
        // Reset for every row, so that an answer from the previous query cannot carry over.
        yes = false;
        const QelError q = row.capability < 0 ? controller->CanSplitAfterTitle(&yes)
                                              : controller->IsCommandEnabled(row.capability, &yes);
        if ((e = SetButtonState(button, q == kQelOk && yes ? kEnabled : kDisabled)) != kQelOk)
            return e;
    }
    return kQelOk;
}

QelError DVistrelMainView::OnToolbarButton(int32_t identifier) {
    // The zoom count limits which identifiers are accepted as zoom entries, so a click on an entry
    // beyond the present list has no effect.
    const VistrelToolbarAction action = VistrelToolbarActionFor(identifier, zoomCount);
    switch (action.kind) {
    case VistrelToolbarAction::Command: {
        uint8_t consumed = 0;
        QelError e = OnCommand(mainWindow, action.value, &consumed);
        if (e != kQelOk)
            return e;
        if (action.follow == VistrelToolbarAction::States)
            return UpdateToolbarStates();
        if (action.follow == VistrelToolbarAction::Redraw)
            Redraw(false);
        return kQelOk;
    }
    case VistrelToolbarAction::View:
        if (!IsDocumentOpen())
            return kQelOk;
        // On a real switch this rebuilds the toolbar, so button pointers taken before the call
        // must not be used after it.
        return SwitchView(0, int32_t(action.value));
    case VistrelToolbarAction::Zoom: {
        if (!IsDocumentOpen())
            return kQelOk;
        uint32_t view = 0;
        QelError e = controller->GetCurrentViewCode(&view);
        if (e != kQelOk)
            return e;
        BeginWaitCursor();
        // The toolbar's "keep" value is translated into kVistrelNone, which ApplyZoom takes as a
        // request to use the stored index.
        e = ApplyZoom(action.value == kVistrelToolbarKeepZoom ? kVistrelNone : action.value, view);
        if (e == kQelOk)
            e = controller->Refresh();
        EndWaitCursor();
        // Read back from the view instead of taken from the action: ApplyZoom may have corrected
        // the index, and for "keep" the action holds no index at all.
        const uint32_t kept = VistrelUsesTextZoom(view) ? outlineZoomIndex : slideZoomIndex;
        // The cast holds because this slot is filled only from the plan's zoom entry, which is
        // made as a DListButton.
        if (e == kQelOk && kept < zoomCount)
            if (auto* list = static_cast<DListButton*>(toolbarButtons[kVistrelKeptZoomList]))
                e = list->SelectItem(kVistrelZoomListButton + int32_t(kept), false);
        // Runs after a failure too, since the zoom may have changed before the step that failed.
        Redraw(true);
        return e;
    }
    case VistrelToolbarAction::None: break;
    }
    return kQelOk;
}

}  // namespace vistrel
