// Test doubles and a fixture for the toolbar library: real offscreen canvases of the platform library,
// a canvas utility that counts what it makes and can refuse, a timer manager fired by hand, a listener
// that records the program's messages, and failure injection for the library's nothrow allocations.
#pragma once

#include "appshell/toolbar/DButton.h"
#include "appshell/toolbar/DButtonListMgr.h"
#include "appshell/toolbar/DListButton.h"
#include "appshell/toolbar/DToolbar.h"
#include "appshell/toolbar/ToolbarMessages.h"
#include "appshell/binding/DWinMobCanvasUtility.h"
#include "foundation/messaging/ListenerMap.h"
#include "platformlib/canvas/tests/CanvasFixture.h"

#include <map>
#include <string>
#include <vector>

// The Nth nothrow allocation from now fails (1 = the next); 0 ends it.
void ToolbarFailAllocation(int nth);
// True while a failure is armed and has not happened yet.
bool ToolbarAllocationFailurePending();

// Canvases over the fixture's font manager; bitmaps come from a table of sizes and colours.
class TestCanvasUtility : public ICanvasUtility {
public:
    TestCanvasUtility(IQelFontManager* fonts, HWND window) : fonts_(fonts), window_(window) {}

    // A bitmap of a size in one colour; stripe (when its width is above 0) paints column 0 of every
    // stripe-wide band in stripeColor, so tiling shows.
    void AddBitmap(uint32_t id, int32_t width, int32_t height, CanvasColor color, int32_t stripe = 0,
                   CanvasColor stripeColor = {0, 0, 0, 0});

    [[nodiscard]] QelError CreateCanvasFromBitmap(UINT bitmapId, ICanvas** canvasOut) override;
    [[nodiscard]] QelError CreateCanvas(int32_t width, int32_t height, ICanvas** canvasOut) override;

    int bitmapsMade = 0;
    int canvasesMade = 0;
    int failCanvasAt = 0; // the Nth canvas asked for from now fails (either kind); 0: none

private:
    struct Bitmap {
        int32_t width, height;
        CanvasColor color;
        int32_t stripe;
        CanvasColor stripeColor;
    };
    [[nodiscard]] QelError Make(int32_t width, int32_t height, DCanvasWin32** out);
    IQelFontManager* fonts_;
    HWND window_;
    std::map<uint32_t, Bitmap> bitmaps_;
};

// Timers that fire only when the test says so.
class HandTimerManager : public ITimerManager {
public:
    struct Pending {
        uint32_t id;
        uint32_t delay;
        ITimerManagerCallback* callback;
    };
    [[nodiscard]] QelError StartTimer(uint32_t elapseMs, ITimerManagerCallback* callbackObject,
                                      uintptr_t userValue, uint32_t* timerIdOut) override;
    [[nodiscard]] QelError StartTimerWithCallback(uint32_t, TimerCallbackFunction, uintptr_t,
                                                  uint32_t*) override {
        return generalErrNotImplemented;
    }
    [[nodiscard]] QelError StopTimer(uint32_t timerId) override;
    [[nodiscard]] QelError IsTimerActive(uint32_t timerId, uint8_t* activeOut) override;
    // Fires the oldest pending timer; false when none is pending.
    bool FireNext();
    std::vector<Pending> pending;
    std::vector<uint32_t> startedDelays; // every delay asked for, in order

private:
    uint32_t next_ = 100;
};

// Records what the program hears under a key: "1:<id>" for clicks, "4", "5", "7", "8", "9", "2", and
// draw messages ("d1", "d2") only when asked.
class MessageRecorder : public IListener {
public:
    [[nodiscard]] QelError ReceiveMessage(uint32_t key, IMessage* message) override;
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    bool withDraws = false;
    std::vector<std::string> log;
    std::vector<CanvasRect> stateAreas; // previous, new of every type 4 and 5
};

// A window canvas of 240 x 320, the doubles above, and a toolbar along the bottom.
class ToolbarFixture : public CanvasFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Colours every test image is drawn in.
    static constexpr CanvasColor kRed{0, 255, 0, 0};
    static constexpr CanvasColor kGreen{0, 0, 255, 0};
    static constexpr CanvasColor kBlue{0, 0, 0, 255};
    static constexpr CanvasColor kYellow{0, 255, 255, 0};
    static constexpr CanvasColor kCyan{0, 0, 255, 255};
    static constexpr CanvasColor kMagenta{0, 255, 0, 255};

    // Images id*10+1 (red, normal), +2 (green, selected), +3 (blue, disabled) of the given size.
    void AddImages(int32_t id, int32_t width, int32_t height);
    // An image button the test owns (one reference); label may be null.
    DNormalButton* MakeButton(int32_t id, int32_t width, int32_t height, uint32_t style = 0,
                              const char16_t* label = nullptr);
    DListButton* MakeListButton(int32_t id, int32_t width, int32_t height, uint32_t style = 0,
                                const char16_t* label = nullptr);
    // A toolbar over the window canvas (one set, chain mode 1) that TearDown deletes.
    DToolbar* MakeToolbar(CanvasRect bounds, uint32_t sets = 1);
    // Adds button to row set of the toolbar and drops the test's reference.
    void AddToRow(uint32_t set, IButton* button);
    void AddEntry(DListButton* list, IButton* entry);
    VString* Text(const char16_t* text);

    // Pen and key input to the toolbar, asserting success.
    uint8_t Down(int32_t x, int32_t y);
    uint8_t Move(int32_t x, int32_t y);
    uint8_t Hold(int32_t x, int32_t y);
    uint8_t Up(int32_t x, int32_t y);
    uint8_t Key(uint32_t code);
    // The centre of a placed button.
    static CanvasPoint Centre(IButton* button);

    // The window canvas's pixels in a rectangle, for byte-for-byte comparisons.
    std::vector<uint32_t> Snapshot(const CanvasRect& r);
    static bool Is(const CanvasColor& pixel, const CanvasColor& want) { return Same(pixel, want); }
    // A colour as the 5-6-5 canvas stores it.
    CanvasColor Stored(CanvasColor color);

    DCanvasWin32* screen = nullptr;
    TestCanvasUtility* utility = nullptr;
    HandTimerManager timers;
    ListenerMap map;
    MessageRecorder program;
    DToolbar* toolbar = nullptr;
    CanvasRect screenRect{0, 0, 240, 320};
    int32_t liveAtStart = 0;
    std::vector<VString*> texts;
};
