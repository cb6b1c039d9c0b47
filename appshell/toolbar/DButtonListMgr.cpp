// DButtonListMgr: see DButtonListMgr.h.
#include "appshell/toolbar/DButtonListMgr.h"

#include "appshell/toolbar/IButton.h"
#include "foundation/containers/LinkedList.h"

#include <new>

// Keeps an ordered list of buttons and owns one reference on each. Create has to run before a
// button can be added; without a list, adding and looking up return an error and the count reads
// 0. AddButton takes the reference that ReleaseAll gives back, and the destructor goes through
// ReleaseAll before it frees the list. Both searches by identifier rest on FindButton, which only
// lends the pointer, while FindButtonById and GetButtonAt hand out a reference the caller must
// release.
DButtonListMgr::~DButtonListMgr() {
    ReleaseAll();
    delete list;
}

QelError DButtonListMgr::Create() {
    if (list)
        return kQelOk;
    list = new (std::nothrow) LinkedList();
    return list ? kQelOk : toolbarErrMemoryError;
}

QelError DButtonListMgr::AddButton(IButton* button) {
    if (!list || !button)
        return toolbarErrInvalidParam;
    // The list stores plain integers, so the reference is counted by hand and given back if the
    // node can't be added.
    button->AddRef();
    if (list->PushBack(reinterpret_cast<uintptr_t>(button)) != kQelOk) {
        button->Release();
        return generalErrMemoryError;
    }
    return kQelOk;
}

uint32_t DButtonListMgr::GetCount() const {
    return list ? list->count : 0;
}

QelError DButtonListMgr::GetButtonAt(uint32_t index, IButton** buttonOut) {
    if (!list)
        return toolbarErrInvalidParam;
    if (index >= list->count)
        return generalErrIndexOutOfRange;
    if (!buttonOut)
        return generalErrInvalidParameter;
    uintptr_t value = 0;
    if (QelError e = list->GetAt(index, &value))
        return e;
    if (!value)
        return toolbarErrButtonNotFound;
    *buttonOut = reinterpret_cast<IButton*>(value);
    (*buttonOut)->AddRef();
    return kQelOk;
}

QelError DButtonListMgr::FindButton(int32_t identifier, IButton** buttonOut, uint32_t* indexOut) {
    if (!list)
        return toolbarErrInvalidParam;
    IButton* found = nullptr;
    uint32_t index = 0, at = 0;
    // The walk goes on after a match, so the last of several equal identifiers wins: with 5, 7, 5
    // a search for 5 gives index 2.
    for (LinkedListNode* node = list->head; node; node = node->next, ++at) {
        auto* button = reinterpret_cast<IButton*>(node->value);
        if (button && button->GetId() == identifier) {
            found = button;
            index = at;
        }
    }
    if (!found)
        return toolbarErrButtonNotFound;
    if (buttonOut)
        *buttonOut = found;
    if (indexOut)
        *indexOut = index;
    return kQelOk;
}

QelError DButtonListMgr::FindButtonIndex(int32_t identifier, uint32_t* indexOut) {
    if (!list || !indexOut)
        return toolbarErrInvalidParam;
    return FindButton(identifier, nullptr, indexOut);
}

QelError DButtonListMgr::FindButtonById(int32_t identifier, IButton** buttonOut) {
    if (!list || !buttonOut)
        return toolbarErrInvalidParam;
    IButton* found = nullptr;
    if (QelError e = FindButton(identifier, &found, nullptr))
        return e;
    found->AddRef();
    *buttonOut = found;
    return kQelOk;
}

void DButtonListMgr::ReleaseAll() {
    if (!list)
        return;
    // Unlinked first: a button released here may be the last owner of something that looks at us.
    LinkedList taken = *list;
    *list = LinkedList();
    for (LinkedListNode* node = taken.head; node; node = node->next)
        if (node->value)
            reinterpret_cast<IButton*>(node->value)->Release();
    taken.Clear();
}

QelError DButtonListMgr::SetButtons(LinkedList* buttons) {
    // The old buttons go before the new ones are looked at. An error part way leaves the new
    // buttons added so far and none of the old; a null argument just empties the set.
    ReleaseAll();
    if (!buttons)
        return kQelOk;
    for (LinkedListNode* node = buttons->head; node; node = node->next) {
        if (!node->value)
            return toolbarErrInvalidParam;
        if (QelError e = AddButton(reinterpret_cast<IButton*>(node->value)))
            return e;
    }
    return kQelOk;
}
