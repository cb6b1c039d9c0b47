// What the windows of the word view post: the pen went down on a title bar (type 18, key 2000), a strip
// of a pane must be repainted (type 17, key 2007), and panes were closed (type 21, key 2000).
#pragma once

#include "foundation/messaging/DMessage.h"
#include "foundation/messaging/MessageChannels.h"
#include "platformlib/canvas/ICanvas.h"

namespace scribon {

class DTitleBarFocusMessage : public DMessage {
public:
    DTitleBarFocusMessage() : DMessage(kMessageTitleBarFocus) {}
};

class DRedrawMessage : public DMessage {
public:
    explicit DRedrawMessage(const CanvasRect& r) : DMessage(kMessageRedraw), rect(r) {}
    CanvasRect rect;
};

class DWindowClosedMessage : public DMessage {
public:
    DWindowClosedMessage() : DMessage(kMessageWindowClosed) {}
};

}  // namespace scribon
