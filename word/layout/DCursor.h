// The blinking insertion caret of a view. The block that holds the insertion point gives the caret its
// rectangle and itself as the caret's helper; the caret paints a black bar on the screen through the
// canvas manager and erases it by asking the block to repaint that area, every 500 ms through a one-shot
// timer. The word view and the slideshow's views share it, each with its own module's error code.
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdint>

class DCanvasManager;
struct CallbackList;
class DCursor;

// Implemented by the block that owns the caret.
class ICursorHelper {
public:
    // Repaints the block's content within rect (screen coordinates).
    [[nodiscard]] virtual QelError RedrawArea(const CanvasRect* rect) = 0;
    [[nodiscard]] virtual QelError GetBlockRect(CanvasRect* rectOut) = 0;
    virtual ~ICursorHelper() = default;
};

class IActiveCursor {
public:
    [[nodiscard]] virtual QelError Blink() = 0;
    [[nodiscard]] virtual QelError Restart() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    [[nodiscard]] virtual QelError Refresh() = 0;
    virtual void GetRect(CanvasRect* rectOut) = 0;
    virtual bool IsVisible() = 0;
    virtual ~IActiveCursor() = default;
};

class DCursorTimerCallback : public ITimerManagerCallback {
public:
    explicit DCursorTimerCallback(DCursor* cursor) : owner(cursor) {}
    void OnTimer(uint32_t timerId, uintptr_t userValue) override;
    DCursor* owner;
};

constexpr uint32_t kCaretBlinkMs = 500;

class DCursor : public IActiveCursor {
public:
    // invalidArgument: the code of a missing block or an unknown axis in the owner's module.
    explicit DCursor(QelError invalidArgument = wordViewErrIndexOutOfRange);
    ~DCursor() override;
    DCursor(const DCursor&) = delete;
    DCursor& operator=(const DCursor&) = delete;

    [[nodiscard]] QelError Blink() override;
    [[nodiscard]] QelError Restart() override;
    void SetEnabled(bool on) override { enabled = on ? 1 : 0; }
    [[nodiscard]] QelError Refresh() override;
    void GetRect(CanvasRect* rectOut) override;
    bool IsVisible() override;

    // All three are borrowed; when any is missing nothing is kept.
    [[nodiscard]] QelError Init(ITimerManager* timers, DCanvasManager* canvas, CallbackList* callbacks);
    [[nodiscard]] QelError SetPosition(const CanvasRect* rect, ICursorHelper* block);
    [[nodiscard]] QelError Start(bool onlyWhenInactive);
    [[nodiscard]] QelError Stop();
    void ForgetBlock(ICursorHelper* block);
    [[nodiscard]] QelError OffsetBy(uint32_t axis, int32_t delta);

    CanvasRect caretRect{};
    CanvasRect drawnRect{};
    ICursorHelper* ownerBlock = nullptr;
    ICursorHelper* drawnBlock = nullptr;
    uint8_t active = 0;
    uint8_t drawn = 0;
    uint8_t enabled = 1;
    uint32_t timerId = 0;
    ITimerManager* timerManager = nullptr;
    DCanvasManager* canvasManager = nullptr;
    CallbackList* callbackList = nullptr;
    DCursorTimerCallback* timerCallback = nullptr; // owned

private:
    [[nodiscard]] QelError Draw(bool force);
    [[nodiscard]] QelError Erase();
    [[nodiscard]] QelError RestartTimer(uint32_t ms);
    void StopTimer();
    bool DrawingPermitted() const;
    bool VisiblePart(ICursorHelper* block, const CanvasRect& caret, CanvasRect* partOut) const;

    QelError invalidArgumentError;
};
