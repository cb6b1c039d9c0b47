// Carries one operation of the model's life cycle or undo to every data object, and turns the change
// and stream notices the model's dispatcher delivers into those calls.
#pragma once

#include "foundation/messaging/DMessage.h"

#include <cstdint>

class IQelShiftStream;

namespace scribon {

class DDataObject;

constexpr uint32_t kFlushNotifyType = 9;
constexpr uint32_t kStartChangeNotifyType = 10;
constexpr uint32_t kEndChangeNotifyType = 11;
constexpr uint32_t kChangeNoticeKey = 2003;

class DDataMessenger : public IListener {
public:
    DDataMessenger() = default;
    ~DDataMessenger() override = default;

    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;

    // The array stays the model's; entries may be null (skipped).
    [[nodiscard]] QelError SetObjects(DDataObject** array, uint32_t count);
    // Each stops at the first failure and returns it.
    [[nodiscard]] QelError CompleteLoad();
    [[nodiscard]] QelError FlushJournal();
    [[nodiscard]] QelError ClearJournal();
    [[nodiscard]] QelError DiscardRedo();
    [[nodiscard]] QelError Undo();
    [[nodiscard]] QelError Redo();
    [[nodiscard]] QelError OnStreamShift(uint32_t position, int32_t delta, IQelShiftStream* stream);
    [[nodiscard]] QelError Flush();
    [[nodiscard]] QelError StartChange();
    [[nodiscard]] QelError EndChange();
    // Every object is asked to close its files, also after a failure, so none is left open; the first
    // failure is returned.
    [[nodiscard]] QelError CloseFiles(bool discard);
    // Destroys every object and clears its entry.
    void DestroyObjects();
    void Refresh();

    DDataObject** objects = nullptr; // borrowed array
    uint32_t objectCount = 0;

private:
    template <typename Call> QelError Broadcast(Call call);
};

}  // namespace scribon
