// The channels of the word program's listener maps and the type numbers of its message classes; a
// receiver tells messages apart by channel and type.
#pragma once

#include <cstdint>

// Channels (listener map keys).
constexpr uint32_t kChannelToolbarToolTip = 1;   // tool-tip notices of toolbar buttons
constexpr uint32_t kChannelToolbar = 3;          // toolbar buttons, drop-down lists and the toolbar
constexpr uint32_t kChannelPassword = 1000;      // the document needs a password
constexpr uint32_t kChannelViewRequest = 2000;   // requests to the word view
constexpr uint32_t kChannelDeletion = 2001;      // deletion notices to the models
constexpr uint32_t kChannelStreamShift = 2002;   // stream shift and size notices
constexpr uint32_t kChannelChange = 2003;        // start, end and flush of a change
constexpr uint32_t kChannelSelection = 2004;     // selection and caret changes
constexpr uint32_t kChannelDataChange = 2005;    // data changes
constexpr uint32_t kChannelShowSelection = 2006; // show the selection
constexpr uint32_t kChannelRedraw = 2007;        // redraw
constexpr uint32_t kChannelPlainMessage = 2008;  // a plain message of type 19
constexpr uint32_t kChannelMainWindow = 2009;    // view notice to the main window

// Message types (the `type` field of each message class).
constexpr uint32_t kMessagePassword = 0;           // DPasswordMessage
constexpr uint32_t kMessageOpenSubWindow = 1;      // DOpenSubWindowMessage
constexpr uint32_t kMessageDelete = 4;             // DDeleteMessage
constexpr uint32_t kMessageDeleteTxbx = 5;         // DDeleteTxbxMessage
constexpr uint32_t kMessageDeleteHeader = 6;       // DDeleteHeaderMessage
constexpr uint32_t kMessageShiftNotify = 7;        // DShiftNotifyMessage
constexpr uint32_t kMessageSizeNotify = 8;         // DSizeNotifyMessage
constexpr uint32_t kMessageFlushNotify = 9;        // DFlushNotifyMessage
constexpr uint32_t kMessageStartChangeNotify = 10; // DStartChangeNotifyMessage
constexpr uint32_t kMessageEndChangeNotify = 11;   // DEndChangeNotifyMessage
constexpr uint32_t kMessageShowSelection = 12;     // DShowSelectionMessage
constexpr uint32_t kMessageSelectionChange = 13;   // DSelectionChangeMessage
constexpr uint32_t kMessageDataChange = 14;        // DDataChangeMessage
constexpr uint32_t kMessageDragScroll = 15;        // DDragScrollMessage
constexpr uint32_t kMessageCursorChange = 16;      // DCursorChangeMessage
constexpr uint32_t kMessageRedraw = 17;            // DRedrawMessage
constexpr uint32_t kMessageTitleBarFocus = 18;     // DTitleBarFocusMessage
constexpr uint32_t kMessagePlain = 19;             // a plain DMessage (channel 2008)
constexpr uint32_t kMessageHyperlink = 20;         // DHyperlinkMessage
constexpr uint32_t kMessageWindowClosed = 21;      // DWindowClosedMessage
