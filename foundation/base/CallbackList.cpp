// The callback list; see CallbackList.h.
#include "foundation/base/CallbackList.h"

// Resets the links without freeing pairs, so a list that still holds entries must go through
// CallbackListClear first.
void CallbackListInit(CallbackList* list) {
    list->callbacks.head = list->callbacks.tail = list->callbacks.cursorNode = nullptr;
    list->callbacks.count = list->callbacks.cursorIndex = 0;
    list->enabled = 0;
    list->state = 1;
}

QelError CallbackListAdd(CallbackList* list, CallbackListFunction function) {
    if (!function)
        return kQelOk;
    // The value half is 0, so a function added here is later called with a null context.
    return list->callbacks.Append(reinterpret_cast<uintptr_t>(function), 0);
}

QelError CallbackListAddContext(CallbackList* list, IBackgroundDrawBlocker* object) {
    if (!object)
        return kQelOk;
    // A zero key marks the pair as an object entry: CallbackListQueryAll tests the key first and
    // takes the value for an object only when the key is 0.
    return list->callbacks.Append(0, reinterpret_cast<uintptr_t>(object));
}

int CallbackListQueryAll(CallbackList* list) {
    for (uint32_t i = 0; i < list->callbacks.count; ++i) {
        PairListPair entry;
        if (list->callbacks.GetPair(i, &entry) != kQelOk)
            continue; // an unreadable entry agrees
        int answer;
        if (entry.key)
            answer = reinterpret_cast<CallbackListFunction>(entry.key)(reinterpret_cast<void*>(entry.value));
        else if (entry.value)
            answer = reinterpret_cast<IBackgroundDrawBlocker*>(entry.value)->OnBackgroundDraw();
        else
            answer = 1;
        // Just an exact 0 refuses; a negative answer counts as agreement.
        if (answer == 0)
            return 0;
    }
    return 1;
}

void CallbackListClear(CallbackList* list) {
    list->callbacks.Clear();
}
