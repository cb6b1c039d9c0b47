// The slideshow's resource manager on the device: texts from the language resource module, system message
// boxes owned by the main window, and the note-marker bitmap chosen by screen and size class.
#pragma once

#include "slides/views/DResourceManager.h"
#include "wince/WinTypes.h"

#include <cstdint>

namespace vistrel {

// Size classes of the note-marker bitmap, from the zoom of the text views.
enum : uint32_t { kNoteMarkerSmall = 0, kNoteMarkerNormal = 1, kNoteMarkerLarge = 2 };
// Image kinds the canvas manager asks for.
constexpr uint32_t kPresImageNoteMarker = 1;

class DWinResourceManager : public DResourceManager {
public:
    DWinResourceManager();
    ~DWinResourceManager() override = default;
    DWinResourceManager(const DWinResourceManager&) = delete;
    DWinResourceManager& operator=(const DWinResourceManager&) = delete;

    // Both borrowed; the language module stays loaded as long as this object is used.
    void Initialize(HWND owner, HMODULE languageModule);

    [[nodiscard]] QelError LoadString(uint32_t number, VString* textOut) override;
    [[nodiscard]] QelError ShowMessageById(uint32_t message, uint32_t* resultOut) override;
    [[nodiscard]] QelError ShowMessageRecord(const PresMessageRecord* record, uint32_t* resultOut) override;
    using DResourceManager::ShowMessage;
    [[nodiscard]] QelError ShowMessage(uint32_t kind, const VString* caption, const VString* text,
                                       uint32_t okCancel, uint32_t* resultOut) override;

    // idOut := the note-marker bitmap's resource id for imageKind 1; ssResourcesErrInvalidParam for others.
    [[nodiscard]] QelError GetNoteMarkerBitmapId(uint32_t imageKind, uint32_t* idOut) const;
    // recordOut := message's record; false for a number outside the table.
    static bool FindMessage(uint32_t message, PresMessageRecord* recordOut);

    HWND ownerWindow = nullptr;
    HMODULE languageModule = nullptr;
    uint32_t sizeClass = kNoteMarkerNormal; // the main view writes it
    uint32_t messageInProgress = 0;         // 0: none
    // The system message box; tests put a scripted one here.
    int (*messageBox)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
    // The system icon width; a screen whose icons are wider than 55 pixels takes the larger bitmaps. Tests
    // replace it.
    int (*systemIconWidth)();
};

}  // namespace vistrel
