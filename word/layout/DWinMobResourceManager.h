// The word program's resource manager on the device: texts by string kind from the language resource
// module, message boxes over the main window (the main view's busy cursor taken down meanwhile), and the
// identifiers of the bitmaps drawn in the text by screen resolution and zoom.
#pragma once

#include "word/layout/DResourceManager.h"
#include "wince/WinTypes.h"

namespace scribon {

// The main view's busy cursor, taken down while a message box is up.
class IBusyCursor {
public:
    virtual void HideBusyCursor() = 0;
    virtual void ShowBusyCursor() = 0;
    virtual ~IBusyCursor() = default;
};

// The system's message box; tests put a recorder in its place.
typedef int (*ResourceMessageBoxFunction)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

class DResourceManagerWin : public DResourceManager {};

class DWinMobResourceManager : public DResourceManagerWin {
public:
    DWinMobResourceManager();
    ~DWinMobResourceManager() override = default;

    // All borrowed.
    void Attach(HWND owner, HMODULE strings, IBusyCursor* view);
    // The zoom class from a zoom percentage: up to 75 small, below 125 normal, else large.
    void SetZoomPercent(uint32_t percent);

    [[nodiscard]] QelError GetString(uint32_t kind, VString* textOut) override;
    [[nodiscard]] QelError ShowMessage(uint32_t message, uint32_t* answerOut) override;
    [[nodiscard]] QelError ShowMessageBox(uint32_t style, const char* caption, const char* text, uint32_t buttons,
                                          uint32_t* answerOut) override;
    [[nodiscard]] QelError ShowMessageRecord(const WordMessageRecord* record, uint32_t* answerOut) override;
    [[nodiscard]] QelError MessageBox(uint32_t style, const VString* caption, const VString* text, uint32_t buttons,
                                      uint32_t* answerOut) override;
    [[nodiscard]] QelError GetBitmapId(uint32_t kind, uint32_t* idOut) override;

    HWND window = nullptr;
    HMODULE stringModule = nullptr;
    uint32_t zoomClass = 1; // 0 small, 1 normal, 2 large
    IBusyCursor* mainView = nullptr;
    ResourceMessageBoxFunction messageBox; // the system's MessageBoxW unless a test sets another
    int8_t highResolution = -1;            // -1: ask the system
};

}  // namespace scribon
