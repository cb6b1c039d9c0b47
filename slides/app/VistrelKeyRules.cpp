#include "slides/app/VistrelKeyRules.h"

#include "wince/Message.h"

namespace vistrel {

uint32_t VistrelNextRepeatCount(uint32_t count, LPARAM lParam) {
    return (uint32_t(lParam) & (1u << 30)) ? count + 1 : 0;
}

int32_t VistrelDragStep(uint32_t repeat) {
    if (repeat == 0)
        return 0;
    if (repeat <= 2)
        return 6;
    if (repeat <= 4)
        return 12;
    if (repeat <= 6)
        return 18;
    return 26;
}

uint32_t VistrelArrowDirection(WPARAM key) {
    switch (key) {
    case VK_UP: return 0;
    case VK_DOWN: return 1;
    case VK_LEFT: return 2;
    case VK_RIGHT: return 3;
    default: return kVistrelNoDirection;
    }
}

void VistrelDragPoint(uint32_t direction, int32_t step, int32_t* x, int32_t* y) {
    switch (direction) {
    case 0: *y += step; break;
    case 1: *y -= step; break;
    case 2: *x += step; break;
    case 3: *x -= step; break;
    default: break;
    }
}

bool VistrelIsImeKey(WPARAM key, LPARAM lParam) {
    const uint32_t l = uint32_t(lParam);
    switch (key) {
    case 229: return l == 0xD00001 || l == 0xD10001;
    case 145: return l == 0x510001;
    case 146: case 147: case 148: return l == 1;
    default: return false;
    }
}

bool VistrelGbKeyScrolls(WPARAM key, LPARAM lParam, bool modifier) {
    if (VistrelArrowDirection(key) != kVistrelNoDirection || key == VK_RETURN || key == VK_SPACE || modifier)
        return false;
    return !VistrelIsImeKey(key, lParam);
}

int32_t VistrelGbScrollDistance(int32_t caretTop, int32_t windowBottom) {
    const int64_t missing = int64_t(caretTop) + kVistrelGbCaretRoom - windowBottom;
    return missing > 0 ? int32_t(missing > 0x7FFFFFFF ? 0x7FFFFFFF : missing) : 0;
}

bool VistrelKeyLeavesFullScreen(int deviceKind, WPARAM key, bool slideView, bool timedShow) {
    if (deviceKind == 2 || deviceKind == 3) {
        if (key == VK_ESCAPE)
            return true;
        if (slideView)
            return key == VK_F1 || key == VK_F2;
        return key == 229;
    }
    if (key == VK_ESCAPE || key == VK_F1 || key == VK_F2)
        return true;
    return key == VK_RETURN && timedShow;
}

}  // namespace vistrel
