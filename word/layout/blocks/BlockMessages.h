// What a text block asks of the word view when an object is tapped: open a pane on a note, comment or
// text-box story, and follow a link. Both are posted to the view's listeners under key 2000.
#pragma once

#include "foundation/messaging/DMessage.h"
#include "foundation/messaging/MessageChannels.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace scribon {

class DOpenSubWindowMessage : public DMessage {
public:
    DOpenSubWindowMessage() : DMessage(kMessageOpenSubWindow) {}
    uint32_t story = 0; // 1 footnotes, 3 comments, 4 endnotes, 5 text boxes
    uint32_t storyStart = 0;
    uint32_t storyEnd = 0;
    uint32_t target = 0; // where the note's or the box's text begins
    uint32_t reserved1 = 0;
    int32_t x = 0; // the tapped block's screen placement
    int32_t y = 0;
    uint32_t reserved2 = 0;
};

// Link kinds of DHyperlinkMessage.
enum : uint32_t { kLinkBookmark = 0, kLinkThroughContents = 1, kLinkMail = 2, kLinkAddress = 3 };

class DHyperlinkMessage : public DMessage {
public:
    DHyperlinkMessage() : DMessage(kMessageHyperlink) {}
    uint32_t linkKind = kLinkAddress;
    uint32_t reached = 0;     // 3 without a pen gesture, else the gesture's selection unit
    WCHAR* address = nullptr; // local heap, zero-terminated UTF-16; owned
    uint32_t number = 0;      // the bookmark link's or page reference's number

protected:
    ~DHyperlinkMessage() override;
};

}  // namespace scribon
