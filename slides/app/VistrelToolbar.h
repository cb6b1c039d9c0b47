// Vistrel's toolbar as rules that need no window: the button images by row and screen, the buttons each
// view, document and full-screen state shows, what a click on each button does, and the zoom labels. The
// main view's toolbar (VistrelToolbar.cpp) builds from these and the tests check them in-process.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

class DVistrelMainView;

// Image rows 0 to 19; a row's pictures in state 0 (normal), 1 (selected) or 2 (disabled). Screens whose
// icon width is 56 pixels or more take the large set. 0x7fff7fff: no picture.
constexpr uint32_t kVistrelToolbarRows = 20;
constexpr uint32_t kVistrelToolbarNoImage = 0x7fff7fff;
constexpr uint32_t kVistrelToolbarBackgroundRow = 19;
uint32_t VistrelToolbarImage(uint32_t row, uint32_t state, int32_t iconWidth);

// Button identifiers beside the toolbar's own (-2 and -3).
constexpr int32_t kVistrelViewListButton = 12;
constexpr int32_t kVistrelZoomListButton = 16;
// The remembered buttons, by slot of DVistrelMainView::toolbarButtons.
enum : uint32_t {
    kVistrelKeptZoomList,
    kVistrelKeptSplit,
    kVistrelKeptDemote,
    kVistrelKeptPromote,
    kVistrelKeptUndo,
    kVistrelKeptRedo,
    kVistrelKeptCount
};

// One button of the toolbar's set: identifier, kind, label string, image row, and the slot it is
// remembered in (-1: none). The view list's row follows the view; the zoom list's entries are text buttons.
struct VistrelToolbarEntry {
    int32_t id;
    uint8_t list; // 0 normal, 1 list
    UINT label;
    uint32_t row;
    int32_t kept;
};
// The toolbar's set, in order, for a view code (with a presentation open, outside full screen); empty
// without a presentation or in full screen, where only the toolbar's own button shows.
std::vector<VistrelToolbarEntry> VistrelToolbarPlan(bool document, bool fullScreen, uint32_t viewCode);
// The view list's entry (13 slide, 14 outline, 15 notes) for a view code; the slide view's for others.
int32_t VistrelViewButtonFor(uint32_t viewCode);

// What a click on a button does. command: the main view's command; view: a switch to that view code;
// zoom: the zoom entry (kVistrelToolbarKeepZoom keeps the current one). After a command that succeeded
// the toolbar's states are refreshed (states) or the view is redrawn without erasing (redraw).
struct VistrelToolbarAction {
    enum Kind : uint8_t { None, Command, View, Zoom } kind = None;
    uint32_t value = 0;
    enum Follow : uint8_t { Nothing, States, Redraw } follow = Nothing;
};
constexpr uint32_t kVistrelToolbarKeepZoom = 0x7fff7fff;
VistrelToolbarAction VistrelToolbarActionFor(int32_t id, uint32_t zoomCount);

// A zoom entry's label: string 45288 for 0, 45287 for 1 (the fit modes), else the value and "%".
std::u16string VistrelZoomLabel(HMODULE language, uint16_t value);

// Sets the editing buttons' states from the controller (enabled 0, disabled 2); splitTest false leaves
// the Enter-after-title button as it is (its query may close the document when it fails).
[[nodiscard]] QelError RefreshToolbarStates(DVistrelMainView& view, bool splitTest);

// Frees the toolbar, its drawing canvas and canvas utility and forgets the remembered buttons and the
// main view's key-3 registration (the main view's release of its platform objects calls it first).
void VistrelReleaseToolbar(DVistrelMainView& view);

}  // namespace vistrel
