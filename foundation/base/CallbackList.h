// The callback list: the gate that the programs' views consult before they draw
// on the window outside a paint (the caret, for one). Its entries are functions
// with a context, or objects asked through their first operation; all must
// agree. The owner sets `state` (3 once the main view is ready) and `enabled`.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/base/RecordAccessors.h"
#include "foundation/containers/PairList.h"

#include <cstdint>

// Answers non-zero to agree.
typedef int (*CallbackListFunction)(void* context);

// An object entry of the list; the list borrows it.
class IBackgroundDrawBlocker {
public:
    // Non-zero when drawing may go on.
    virtual int OnBackgroundDraw() = 0;
    virtual ~IBackgroundDrawBlocker() = default;
};

struct CallbackList {
    uint8_t enabled = 0;
    uint32_t state = 1;
    PairList callbacks; // key: function, value: context object
};

template <> struct SecondWordOf<CallbackList> { static constexpr auto member = &CallbackList::state; };

void CallbackListInit(CallbackList* list);
// Appends a function entry; a null function is ignored.
[[nodiscard]] QelError CallbackListAdd(CallbackList* list, CallbackListFunction function);
// Appends an object entry; a null object is ignored.
[[nodiscard]] QelError CallbackListAddContext(CallbackList* list, IBackgroundDrawBlocker* object);
// 1 when every entry agrees (or there is none); stops at the first that answers 0.
int CallbackListQueryAll(CallbackList* list);
// Frees every entry; `enabled` and `state` stay.
void CallbackListClear(CallbackList* list);
