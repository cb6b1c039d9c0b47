// The messages the toolbar library exchanges with itself and with its program, over the foundation's
// listener map: a sender makes a message (count 1), posts it under a key and releases it; a listener
// that keeps one takes its own reference.
#pragma once

#include "appshell/toolbar/ToolbarTypes.h"
#include "foundation/messaging/DMessage.h"

class IButton;
struct ListenerMap;

// Type 1: a button was clicked.
class DToolbarButtonClick : public DMessage {
public:
    DToolbarButtonClick() { refCount = 1; }
    int32_t identifier = 0; // set by the sender
};

// Types 2 (list opened) and 3 (list closed): carries the list button with a reference.
class DPoplistMessage : public DMessage {
public:
    DPoplistMessage() { refCount = 1; }
    ~DPoplistMessage() override;
    // Stores object and takes a reference on it.
    void SetObject(IButton* button);
    // Borrowed.
    IButton* GetObject() const { return object; }

private:
    IButton* object = nullptr;
};

// Types 4 (collapsed) and 5 (expanded).
class DToolbarStateChangeMessage : public DMessage {
public:
    DToolbarStateChangeMessage() { refCount = 1; }
    void SetAreas(const CanvasRect* newArea, const CanvasRect* previousArea);

    CanvasRect previousArea{0, 0, 0, 0};
    CanvasRect newArea{0, 0, 0, 0};
};

// Type 6: a button's tool tip is up; carries the button with a reference.
class DToolTipMessage : public DMessage {
public:
    DToolTipMessage() { refCount = 1; }
    ~DToolTipMessage() override;
    void SetObject(IButton* button);
    IButton* GetObject() const { return object; }

private:
    IButton* object = nullptr;
};

// Type 10: drawing into the window canvas starts over a rectangle (mode 1) or is complete (mode 2).
class DToolbarDrawMessage : public DMessage {
public:
    DToolbarDrawMessage() { refCount = 1; }
    void SetMode(uint32_t value) { mode = value; }
    uint32_t GetMode() const { return mode; }
    void SetRect(int32_t left, int32_t top, int32_t width, int32_t height) {
        rect = {left, top, width, height};
    }
    void GetRect(CanvasRect* out) const {
        if (out)
            *out = rect;
    }

    CanvasRect rect{0, 0, 0, 0};
    uint32_t mode = kToolbarDrawStart;
    uint8_t coversButton = 0; // the toolbar repaints its background there first
};

// Posts a type 10 message under key 3: mode 1 with the rectangle, or mode 2 (rect may be null).
// generalErrInvalidParameter without a map, toolbarErrMemoryError when the message cannot be made;
// what the listeners answer is not reported.
[[nodiscard]] QelError ToolbarPostDraw(ListenerMap* map, uint32_t mode, const CanvasRect* rect,
                                       bool coversButton);

// Posts a plain message of a type under a key; toolbarErrMemoryError when it cannot be made, else what
// the listeners answer.
[[nodiscard]] QelError ToolbarPostNotice(ListenerMap* map, uint32_t key, uint32_t type);
