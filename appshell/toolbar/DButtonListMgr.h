// DButtonListMgr: an ordered set of buttons, each held with one reference. Every toolbar row is one,
// and so is the list of entries of a drop-down list button.
#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

class IButton;
struct LinkedList;

class DButtonListMgr {
public:
    DButtonListMgr() = default;
    // Releases every button and frees the list.
    virtual ~DButtonListMgr();
    DButtonListMgr(const DButtonListMgr&) = delete;
    DButtonListMgr& operator=(const DButtonListMgr&) = delete;

    // Makes the empty list when there is none.
    [[nodiscard]] QelError Create();
    // Takes a reference on button and appends it.
    [[nodiscard]] QelError AddButton(IButton* button);
    uint32_t GetCount() const;
    // buttonOut receives the button with a new reference.
    [[nodiscard]] QelError GetButtonAt(uint32_t index, IButton** buttonOut);
    // The last button with the identifier (no reference taken); either out may be null.
    [[nodiscard]] QelError FindButton(int32_t identifier, IButton** buttonOut, uint32_t* indexOut);
    [[nodiscard]] QelError FindButtonIndex(int32_t identifier, uint32_t* indexOut);
    // buttonOut receives the button with a new reference.
    [[nodiscard]] QelError FindButtonById(int32_t identifier, IButton** buttonOut);
    void ReleaseAll();
    void Clear() { ReleaseAll(); }
    // Replaces the buttons with those of buttons (a list of IButton pointers), in order.
    [[nodiscard]] QelError SetButtons(LinkedList* buttons);

    LinkedList* list = nullptr; // values: IButton* with this manager's reference
};
