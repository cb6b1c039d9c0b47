// DTimerManagerWin: one-shot timers over SetTimer/KillTimer without a window. Every timer is killed on
// the platform before its callee runs, so it fires at most once and the callee may start it again.
#include "foundation/messaging/DTimerManagerWin.h"

#include "foundation/containers/ListCore.h"
#include "wince/Timer.h"

#include <new>

namespace {

// The manager TimerProc asks first. The destructor sets it back to null without promoting a
// surviving manager, so it stays null until another manager is constructed; meanwhile timers are
// found through gManagers.
DTimerManagerWin* gTarget = nullptr;
DTimerManagerWin* gManagers = nullptr; // every live manager, newest first

} // namespace

QelError TimerListAppend(TimerList* list, uint32_t timerId, TimerCallbackFunction function,
                         ITimerManagerCallback* callbackObject, uintptr_t userValue) {
    TimerListNode* node =
        new (std::nothrow) TimerListNode{{timerId, function, callbackObject, userValue}, nullptr, nullptr};
    if (!node)
        return generalErrMemoryError;
    listcore::LinkAtTail(*list, node);
    return kQelOk;
}

QelError TimerListNodeAt(TimerList* list, uint32_t index, TimerListNode** nodeOut) {
    return listcore::GetNodeAt(*list, index, nodeOut);
}

QelError TimerListRemoveAt(TimerList* list, uint32_t index) {
    return listcore::RemoveAt<TimerList, TimerListNode>(*list, index);
}

void TimerListClear(TimerList* list) {
    listcore::Clear(*list);
}

DTimerManagerWin::DTimerManagerWin() {
    if (!gTarget)
        gTarget = this;
    nextManager_ = gManagers;
    gManagers = this;
}

DTimerManagerWin::~DTimerManagerWin() {
    // Index 0 is taken each time because removal moves the next timer to the front. The platform
    // timer is killed while the node still holds its identifier. A failed lookup or removal ends
    // the loop, which would otherwise repeat on the same entry forever.
    while (timers_.count > 0) {
        TimerListNode* node = nullptr;
        if (TimerListNodeAt(&timers_, 0, &node) != kQelOk)
            break;
        KillTimer(nullptr, node->record.timerId);
        if (TimerListRemoveAt(&timers_, 0) != kQelOk)
            break;
    }
    TimerListClear(&timers_);
    // Another manager may be the target; only our own place is given up.
    if (gTarget == this)
        gTarget = nullptr;
    // Walks the links rather than the managers, so the head and a middle entry are unlinked alike.
    // With C, B, A in the list, destroying B makes C's nextManager_ point to A.
    for (DTimerManagerWin** link = &gManagers; *link; link = &(*link)->nextManager_) {
        if (*link == this) {
            *link = nextManager_;
            break;
        }
    }
}

DTimerManagerWin* DTimerManagerWin::Target() {
    return gTarget;
}

QelError DTimerManagerWin::StartTimer(uint32_t elapseMs, ITimerManagerCallback* callbackObject,
                                      uintptr_t userValue, uint32_t* timerIdOut) {
    if (!callbackObject)
        return timerErrInvalidParam;
    // Both zeros are placeholders: StartTimerRecord fills in the identifier and the user value.
    TimerRecord record{0, nullptr, callbackObject, 0};
    return StartTimerRecord(elapseMs, &record, userValue, timerIdOut);
}

QelError DTimerManagerWin::StartTimerWithCallback(uint32_t elapseMs, TimerCallbackFunction function,
                                                  uintptr_t userValue, uint32_t* timerIdOut) {
    if (!function)
        return timerErrInvalidParam;
    TimerRecord record{0, function, nullptr, 0};
    return StartTimerRecord(elapseMs, &record, userValue, timerIdOut);
}

QelError DTimerManagerWin::StartTimerRecord(uint32_t elapseMs, TimerRecord* record, uintptr_t userValue,
                                            uint32_t* timerIdOut) {
    if (!record || (!record->function && !record->callbackObject))
        return timerErrInvalidParam;
    // Without a window, SetTimer ignores the identifier passed and returns a new one. Every
    // manager hands over the same procedure, so that identifier is all TimerProc has to find the
    // owner by.
    UINT_PTR id = SetTimer(nullptr, 0, elapseMs, &DTimerManagerWin::TimerProc);
    if (id == 0)
        return timerErrCouldNotStart;
    // UINT_PTR can be 64 bits wide while records hold 32. A shortened identifier would no longer
    // match the platform's timer in KillTimer, so such a timer is given up at once.
    if (id > 0xffffffffu) {
        KillTimer(nullptr, id);
        return timerErrCouldNotStart;
    }
    record->timerId = uint32_t(id);
    record->userValue = userValue;
    if (TimerListAppend(&timers_, record->timerId, record->function, record->callbackObject, userValue) !=
        kQelOk) {
        // A timer we cannot remember must not fire.
        KillTimer(nullptr, id);
        return timerErrMemoryError;
    }
    // Written only on success; a caller that never stops or queries the timer may pass null.
    if (timerIdOut)
        *timerIdOut = record->timerId;
    return kQelOk;
}

// A timer that is not pending is no error here: the result is kQelOk, the index is kQelUnknown and
// recordOut is left untouched. Callers must therefore test the index before they use the record.
QelError DTimerManagerWin::FindTimer(uint32_t timerId, TimerRecord* recordOut, uint32_t* indexOut) {
    if (!recordOut && !indexOut)
        return timerErrInvalidParam;
    if (!recordOut)
        return generalErrInvalidParameter;
    // Set before the walk, so a miss or a failed lookup leaves kQelUnknown and not a stale index.
    if (indexOut)
        *indexOut = kQelUnknown;
    for (uint32_t i = 0; i < timers_.count; i++) {
        TimerListNode* node = nullptr;
        if (QelError e = TimerListNodeAt(&timers_, i, &node))
            return e;
        if (node->record.timerId == timerId) {
            *recordOut = node->record;
            if (indexOut)
                *indexOut = i;
            return kQelOk;
        }
    }
    return kQelOk;
}

QelError DTimerManagerWin::StopTimer(uint32_t timerId) {
    TimerRecord record;
    uint32_t index = kQelUnknown;
    if (QelError e = FindTimer(timerId, &record, &index))
        return e;
    // Covers a timer that has already fired, since OnTimer removes the record before the callee
    // runs.
    if (index == kQelUnknown)
        return kQelOk;
    // KillTimer does not withdraw a WM_TIMER message already in the queue. If one still arrives,
    // the record is gone, so TimerProc finds no owner for it and calls nothing.
    KillTimer(nullptr, timerId);
    return TimerListRemoveAt(&timers_, index);
}

QelError DTimerManagerWin::IsTimerActive(uint32_t timerId, uint8_t* activeOut) {
    if (!activeOut)
        return timerErrInvalidParam;
    TimerRecord record;
    uint32_t index = kQelUnknown;
    if (QelError e = FindTimer(timerId, &record, &index))
        return e;
    *activeOut = index != kQelUnknown ? 1 : 0;
    return kQelOk;
}

void DTimerManagerWin::OnTimer(uint32_t timerId) {
    // Platform timers repeat until killed. Killing first keeps the timer from firing again if the
    // callee runs a message loop of its own, such as a dialog's.
    KillTimer(nullptr, timerId);
    // A copy, because the list node is freed before the call. From the call on, only this local is
    // read and no member, which is what lets the callee destroy the manager.
    TimerRecord record;
    uint32_t index = kQelUnknown;
    if (FindTimer(timerId, &record, &index) != kQelOk || index == kQelUnknown)
        return;
    if (TimerListRemoveAt(&timers_, index) != kQelOk)
        return;
    // The record is gone before the callee runs: it may start timers, this one again included, or
    // destroy the manager.
    if (record.function)
        record.function(timerId, record.userValue);
    else if (record.callbackObject)
        record.callbackObject->OnTimer(timerId, record.userValue);
}

bool DTimerManagerWin::Owns(uint32_t timerId) {
    TimerRecord record;
    uint32_t index = kQelUnknown;
    // Both tests are needed, as FindTimer also answers kQelOk for a timer it did not find.
    return FindTimer(timerId, &record, &index) == kQelOk && index != kQelUnknown;
}

void CALLBACK DTimerManagerWin::TimerProc(HWND, UINT, UINT_PTR timerId, DWORD) {
    // Loses nothing for a recorded timer, because StartTimerRecord refuses identifiers above 32
    // bits.
    uint32_t id = uint32_t(timerId);
    // The target first, then any other live manager that started this timer.
    DTimerManagerWin* owner = gTarget && gTarget->Owns(id) ? gTarget : nullptr;
    // Runs only while no owner is known, and skips the target because it has already been asked.
    for (DTimerManagerWin* m = gManagers; !owner && m; m = m->nextManager_)
        if (m != gTarget && m->Owns(id))
            owner = m;
    if (owner)
        owner->OnTimer(id);
    else
        KillTimer(nullptr, timerId); // a timer nobody remembers must not fire again
}
