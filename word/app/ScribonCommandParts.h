// Window-free rules of Scribon's commands, menus, find flow and clipboard text: what the main view does
// with the answers of the model and the user, kept apart so they can be checked without a window.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstddef>
#include <cstdint>

namespace scribon {

// Menu identifiers the dispatcher and the menus share.
constexpr UINT kScribonMenuPopup = 32781;
constexpr UINT kScribonBookmarkFirst = 50000;
constexpr UINT kScribonZoomFirst = 60000;
// Bookmark items run from 50000 up to the zoom items: a bookmark past this index gets no item.
constexpr uint32_t kScribonBookmarkItemLimit = kScribonZoomFirst - kScribonBookmarkFirst;

// The model's search options from the find dialog's boxes: 1 searches without case (box "match case"
// clear), 2 matches whole words only. Find, replace and replace all pass the same bits.
uint32_t ScribonFindOptions(uint8_t matchCase, uint8_t wholeWords);

// Whether a bookmark of that index and flags becomes an item of the bookmark menu: hidden ones (flag bits
// 0 to 2) never do, nor those whose item would fall into the zoom items.
bool ScribonBookmarkListed(uint32_t index, uint32_t flags);

// The label of the close-pane item: 963 comments, 964 footnotes, 965 endnotes, 966 a sub-story shown in
// the first pane, 967 a text box (the last that applies wins); 968 when none applies.
uint32_t ScribonPaneLabel(uint8_t comments, uint8_t footnotes, uint8_t endnotes, uint8_t subStoryOnTop,
                          uint8_t textBox);


// The find flow's view of the program: the model's three searches with the flow's options, the user's
// answers and the menu bar. Outcomes are the model's: 0 found, 1 the end of the selection or search range
// reached, 2 the end of the document reached (the next search starts at the beginning), 3 nothing more.
class IScribonFindHost {
public:
    virtual ~IScribonFindHost() = default;
    [[nodiscard]] virtual QelError Find(uint32_t options, uint32_t* outcome) = 0;
    [[nodiscard]] virtual QelError Replace(uint32_t options, uint32_t* outcome) = 0;
    [[nodiscard]] virtual QelError ReplaceAll(uint32_t options, uint32_t* count, uint32_t* outcome) = 0;
    // The yes/no question of caption 1030 with that text; true for yes.
    virtual bool AskToContinue(uint32_t text) = 0;
    // An information message of caption 1032.
    virtual void Tell(uint32_t text) = 0;
    // The number of replacements (string 1033 with the count, caption 1034).
    virtual void TellCount(uint32_t count) = 0;
    [[nodiscard]] virtual QelError EndFind() = 0;
    virtual void ShowMainMenuBar() = 0;
    virtual void Busy(bool on) = 0;
};

// The texts the flow keeps between commands are the caller's; the flow keeps the options and whether the
// search found anything since the last "finished" message.
struct ScribonFindFlow {
    uint8_t matchCase = 0;
    uint8_t wholeWords = 0;
    uint8_t foundOnce = 0;

    // Each does nothing for an empty find text.
    [[nodiscard]] QelError FindNext(IScribonFindHost* host, bool emptyText);
    [[nodiscard]] QelError ReplaceNext(IScribonFindHost* host, bool emptyText);
    [[nodiscard]] QelError ReplaceAll(IScribonFindHost* host, bool emptyText);
};

}  // namespace scribon
