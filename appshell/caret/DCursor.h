// The blinking insertion caret of a view. The block that holds the insertion point gives the caret its
// rectangle and itself as the caret's helper; the caret paints a black bar on the screen through the
// canvas manager and erases it by asking the block to repaint that area, every 500 ms through a one-shot
// timer. The word view and the slideshow's views share it, each with its own module's error code and the
// few habits in which their views differ (CaretOptions).
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/messaging/DTimerManagerWin.h"
#include "platformlib/canvas/ICanvas.h"

#include <cstdint>

class ICaretCanvas;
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

// Where the two programs' carets part.
struct CaretOptions {
    QelError invalidArgument;       // a missing block, an unknown axis (and missing services, below)
    uint8_t refuseMissingServices;  // Init without all three services answers invalidArgument
    uint8_t onlyVerticalAxis;       // OffsetBy: axis 0 moves down and no other axis exists; else 0 x, 1 y
    uint8_t stopKeepsBlinkingDrawn; // Stop leaves the caret blinking while its bar could not be removed
};

constexpr CaretOptions kWordCaretOptions{wordViewErrIndexOutOfRange, 0, 0, 0};

class DCursor : public IActiveCursor {
public:
    explicit DCursor(const CaretOptions& options = kWordCaretOptions);
    ~DCursor() override;
    DCursor(const DCursor&) = delete;
    DCursor& operator=(const DCursor&) = delete;

    [[nodiscard]] QelError Blink() override;
    [[nodiscard]] QelError Restart() override;
    void SetEnabled(bool on) override { enabled = on ? 1 : 0; }
    [[nodiscard]] QelError Refresh() override;
    void GetRect(CanvasRect* rectOut) override;
    bool IsVisible() override;

    // All three are borrowed; when any is missing nothing is kept (and the options say whether that is an
    // error).
    [[nodiscard]] QelError Init(ITimerManager* timers, ICaretCanvas* canvas, CallbackList* callbacks);
    [[nodiscard]] QelError SetPosition(const CanvasRect* rect, ICursorHelper* block);
    [[nodiscard]] QelError Start(bool onlyWhenInactive);
    [[nodiscard]] QelError Stop();
    void ForgetBlock(ICursorHelper* block);
    [[nodiscard]] QelError OffsetBy(uint32_t axis, int32_t delta);
    // A suppressed caret does not start blinking (a caret already blinking goes on until stopped).
    void SetSuppressed(bool suppress) { suppressed = suppress ? 1 : 0; }

    // The slideshow's views call these by their own names; they are the operations above.
    [[nodiscard]] QelError ToggleBlink() { return Blink(); }
    [[nodiscard]] QelError RestartBlink() { return Restart(); }
    void SetBlinkAllowed(bool allowed) { SetEnabled(allowed); }
    [[nodiscard]] QelError Initialize(ITimerManager* timers, ICaretCanvas* canvas, CallbackList* callbacks) {
        return Init(timers, canvas, callbacks);
    }
    [[nodiscard]] QelError StartBlinking(bool onlyIfIdle) { return Start(onlyIfIdle); }
    [[nodiscard]] QelError StopBlinking() { return Stop(); }
    [[nodiscard]] QelError OffsetVertically(uint32_t axis, int32_t delta) { return OffsetBy(axis, delta); }
    void ForgetHelper(ICursorHelper* block) { ForgetBlock(block); }

    CanvasRect caretRect{};
    CanvasRect drawnRect{};
    ICursorHelper* ownerBlock = nullptr;
    ICursorHelper* drawnBlock = nullptr;
    uint8_t active = 0;
    uint8_t drawn = 0;
    uint8_t enabled = 1;    // blinking allowed: while 0 the timer's ticks change nothing
    uint8_t suppressed = 0; // set by the document controller while a caret must not start
    uint32_t timerId = 0;
    ITimerManager* timerManager = nullptr;
    ICaretCanvas* canvasManager = nullptr;
    CallbackList* callbackList = nullptr;
    DCursorTimerCallback* timerCallback = nullptr; // owned

private:
    [[nodiscard]] QelError Draw(bool force);
    [[nodiscard]] QelError Erase();
    [[nodiscard]] QelError RestartTimer(uint32_t ms);
    void StopTimer();
    bool DrawingPermitted() const;
    bool VisiblePart(ICursorHelper* block, const CanvasRect& caret, CanvasRect* partOut) const;

    CaretOptions options;
};
