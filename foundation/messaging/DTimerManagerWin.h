// One-shot timers over the platform's window-less timers: whatever must happen later in the
// single-threaded programs (the caret's blink, a tool tip, a pending change notice, the next render step)
// is started here and calls back a plain function or an ITimerManagerCallback object once.
#pragma once

#include "foundation/ErrorCodes.h"
#include "wince/WinTypes.h"

#include <cstdint>

class ITimerManagerCallback {
public:
    virtual void OnTimer(uint32_t timerId, uintptr_t userValue) = 0;
    virtual ~ITimerManagerCallback() = default;
};

typedef void (*TimerCallbackFunction)(uint32_t timerId, uintptr_t userValue);

class ITimerManager {
public:
    // Starts a one-shot timer that calls callbackObject (borrowed: it must outlive the timer or stop it).
    [[nodiscard]] virtual QelError StartTimer(uint32_t elapseMs, ITimerManagerCallback* callbackObject,
                                              uintptr_t userValue, uint32_t* timerIdOut) = 0;
    // Starts a one-shot timer that calls function.
    [[nodiscard]] virtual QelError StartTimerWithCallback(uint32_t elapseMs, TimerCallbackFunction function,
                                                          uintptr_t userValue, uint32_t* timerIdOut) = 0;
    // Stops a pending timer without calling it; an identifier that is not pending is no error.
    [[nodiscard]] virtual QelError StopTimer(uint32_t timerId) = 0;
    // activeOut := 1 while the timer is pending, else 0.
    [[nodiscard]] virtual QelError IsTimerActive(uint32_t timerId, uint8_t* activeOut) = 0;
    virtual ~ITimerManager() = default;
};

// What a pending timer calls: exactly one of function and callbackObject is set.
struct TimerRecord {
    uint32_t timerId; // the platform's identifier, never 0
    TimerCallbackFunction function;
    ITimerManagerCallback* callbackObject;
    uintptr_t userValue;
};

struct TimerListNode {
    TimerRecord record;
    TimerListNode* next;
    TimerListNode* previous;
};

// The pending timers in start order, with a cursor for walks by rising index.
struct TimerList {
    TimerListNode* head = nullptr;
    uint32_t count = 0;
    TimerListNode* tail = nullptr;
    TimerListNode* cursorNode = nullptr;
    uint32_t cursorIndex = 0;
};

[[nodiscard]] QelError TimerListAppend(TimerList* list, uint32_t timerId, TimerCallbackFunction function,
                                       ITimerManagerCallback* callbackObject, uintptr_t userValue);
[[nodiscard]] QelError TimerListNodeAt(TimerList* list, uint32_t index, TimerListNode** nodeOut);
[[nodiscard]] QelError TimerListRemoveAt(TimerList* list, uint32_t index);
void TimerListClear(TimerList* list);

// The program's timer manager. The first manager made while there is none becomes the process-wide
// target of the timer procedure; a timer of any other live manager still reaches its own manager.
class DTimerManagerWin : public ITimerManager {
public:
    DTimerManagerWin();
    DTimerManagerWin(const DTimerManagerWin&) = delete;
    DTimerManagerWin& operator=(const DTimerManagerWin&) = delete;

    [[nodiscard]] QelError StartTimer(uint32_t elapseMs, ITimerManagerCallback* callbackObject,
                                      uintptr_t userValue, uint32_t* timerIdOut) override;
    [[nodiscard]] QelError StartTimerWithCallback(uint32_t elapseMs, TimerCallbackFunction function,
                                                  uintptr_t userValue, uint32_t* timerIdOut) override;
    [[nodiscard]] QelError StopTimer(uint32_t timerId) override;
    [[nodiscard]] QelError IsTimerActive(uint32_t timerId, uint8_t* activeOut) override;
    // Kills this manager's pending platform timers; none of their callees runs.
    ~DTimerManagerWin() override;

    // Starts the platform timer for record (its function or callback object set) and stores it.
    [[nodiscard]] QelError StartTimerRecord(uint32_t elapseMs, TimerRecord* record, uintptr_t userValue,
                                            uint32_t* timerIdOut);
    // recordOut := the pending timer's record and indexOut := its index, or kQelUnknown when it is not
    // pending (0 then too).
    [[nodiscard]] QelError FindTimer(uint32_t timerId, TimerRecord* recordOut, uint32_t* indexOut);
    // The expiry: the timer is killed and its record removed, then its callee called.
    void OnTimer(uint32_t timerId);

    // The procedure handed to the platform for every timer.
    static void CALLBACK TimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
    // The process-wide target, or null.
    static DTimerManagerWin* Target();

private:
    bool Owns(uint32_t timerId);

    TimerList timers_;
    DTimerManagerWin* nextManager_ = nullptr; // the live managers of the process
};
