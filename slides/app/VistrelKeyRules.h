// The window-free rules of Vistrel's keys: the repeat count and the drag steps of held arrow keys, the
// input-method keys, the scroll that keeps the caret clear of a GB input method's window, and the keys
// that leave full screen on each kind of device.
#pragma once

#include "wince/WinTypes.h"

#include <cstdint>

namespace vistrel {

constexpr uint32_t kVistrelNoDirection = 0xFFFFFFFF;
// Distance the caret's top keeps from the window's bottom edge while a GB input method types.
constexpr int32_t kVistrelGbCaretRoom = 120;

// lParam bit 30 (the key was down already) counts one repeat more; any other key-down starts again at 0.
uint32_t VistrelNextRepeatCount(uint32_t count, LPARAM lParam);
// The drag step of a held arrow key: 6 pixels for repeats 1 and 2, 12 for 3 and 4, 18 for 5 and 6, 26
// beyond (0 for no repeat).
int32_t VistrelDragStep(uint32_t repeat);
// Arrow keys as directions: up 0, down 1, left 2, right 3; kVistrelNoDirection for other keys.
uint32_t VistrelArrowDirection(WPARAM key);
// Moves the drag point one step against the key's direction, as a finger dragging the view would.
void VistrelDragPoint(uint32_t direction, int32_t step, int32_t* x, int32_t* y);
// The keys an input method sends for itself (229 with its two lParams, 145 with 0x510001, 146 to 148 with 1).
bool VistrelIsImeKey(WPARAM key, LPARAM lParam);
// With a GB input method in a text view: the keys that may need the view scrolled (not arrows, Enter,
// Space, modifiers or the input method's own keys).
bool VistrelGbKeyScrolls(WPARAM key, LPARAM lParam, bool modifier);
// How far the view scrolls down so that the caret's top stays kVistrelGbCaretRoom above the window's
// bottom; 0 when it does already.
int32_t VistrelGbScrollDistance(int32_t caretTop, int32_t windowBottom);
// Whether the key's release leaves full screen: devices of kind 2 and 3 take Escape, F1 and F2 in the
// slide view and the input-method key 229 in the others; other devices Escape, F1 and F2 always and Enter
// during a timed show.
bool VistrelKeyLeavesFullScreen(int deviceKind, WPARAM key, bool slideView, bool timedShow);

}  // namespace vistrel
