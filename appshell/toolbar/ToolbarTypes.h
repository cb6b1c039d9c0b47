// Values shared by the toolbar library: listener keys, message types, button styles, states and kinds,
// key codes, and the small rectangle helpers every part of it uses. The toolbar draws only through
// ICanvas and talks to its program only through the listener map, so these numbers are its interface.
#pragma once

#include "foundation/ErrorCodes.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdint>

// Listener keys.
constexpr uint32_t kToolbarKeyOwn = 1; // the toolbar's own notices: tool tip shown, lists, collapse click
constexpr uint32_t kToolbarKeyClicks =
    2; // clicks of every button during a gesture, caught by the click relay
constexpr uint32_t kToolbarKeyProgram = 3; // messages for the program, and draw messages

// Message types.
constexpr uint32_t kToolbarMsgButtonClick = 1;
constexpr uint32_t kToolbarMsgListOpened = 2;
constexpr uint32_t kToolbarMsgListClosed = 3;
constexpr uint32_t kToolbarMsgCollapsed = 4;
constexpr uint32_t kToolbarMsgExpanded = 5;
constexpr uint32_t kToolbarMsgToolTipShown = 6;
constexpr uint32_t kToolbarMsgPopupShown = 7;
constexpr uint32_t kToolbarMsgPopupsClosed = 8;
constexpr uint32_t kToolbarMsgLeaveKeyboard = 9;
constexpr uint32_t kToolbarMsgDraw = 10;

// Modes of a draw message.
constexpr uint32_t kToolbarDrawStart = 1;
constexpr uint32_t kToolbarDrawComplete = 2;

// Toolbar modes.
constexpr uint32_t kToolbarModeExpanded = 1;
constexpr uint32_t kToolbarModeCollapsed = 2;
constexpr uint32_t kToolbarModeHidden = 3;

// Button styles (the same bits in the toolbar, the buttons and the lists).
constexpr uint32_t kButtonStyleToggle = 0x1;
constexpr uint32_t kButtonStyleRightAligned = 0x2;
constexpr uint32_t kButtonStyleSlidePress = 0x4;
constexpr uint32_t kButtonStyleSidePopup = 0x8;
constexpr uint32_t kButtonStyleNoToolTip = 0x10;
constexpr uint32_t kButtonStyleToolTipFromPress = 0x20;
constexpr uint32_t kButtonStyleTopAligned = 0x80;
constexpr uint32_t kButtonStyleBottomAligned = 0x100;
constexpr uint32_t kButtonStyleListText = 0x200;
constexpr uint32_t kButtonStyleListOnLeft = 0x400;
constexpr uint32_t kButtonStyleInOpenList = 0x1000;

// Button states.
constexpr uint32_t kButtonStateNormal = 0;
constexpr uint32_t kButtonStateSelected = 1;
constexpr uint32_t kButtonStateDisabled = 2;
constexpr uint32_t kButtonStateHidden = 3;

// Button kinds.
constexpr uint32_t kButtonKindNormal = 1;
constexpr uint32_t kButtonKindList = 2;
constexpr uint32_t kButtonKindText = 5;

// The toolbar's control buttons.
constexpr int32_t kToolbarCollapseButtonId = -2;
constexpr int32_t kToolbarOverflowButtonId = -3;

// Keypad codes.
constexpr uint32_t kToolbarKeyCodeNext = 1;
constexpr uint32_t kToolbarKeyCodePrevious = 2;
constexpr uint32_t kToolbarKeyCodeUp = 3;
constexpr uint32_t kToolbarKeyCodeDown = 4;
constexpr uint32_t kToolbarKeyCodeAction = 5;

// Pen event kinds.
constexpr uint32_t kPenEventDown = 1;
constexpr uint32_t kPenEventUp = 2;
constexpr uint32_t kPenEventMove = 3;
constexpr uint32_t kPenEventHold = 4;

// None, for bitmap identifiers, indices, timers and selections.
constexpr uint32_t kToolbarNone = kQelUnknown;
constexpr int32_t kToolbarNoneId = int32_t(kQelUnknown);

constexpr CanvasColor kToolbarWhite{0, 255, 255, 255};
constexpr CanvasColor kToolbarBlack{0, 0, 0, 0};

inline bool ToolbarRectHasArea(const CanvasRect& r) {
    return r.width > 0 && r.height > 0;
}

inline bool ToolbarSameColor(const CanvasColor& a, const CanvasColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The overlap of a and b; width and height 0 when they do not meet.
CanvasRect ToolbarRectIntersect(const CanvasRect& a, const CanvasRect& b);
// Right and bottom edges excluded.
bool ToolbarRectContains(const CanvasRect& r, const CanvasPoint& p);
