// The slideshow's resource manager on the device.
#include "slides/views/DWinResourceManager.h"

#include "appshell/AppShellMessageBox.h"
#include "appshell/AppShellStrings.h"
#include "foundation/text/VString.h"
#include "wince/Dialog.h"
#include "wince/Window.h"

#include <cstdlib>
#include <cstring>

namespace vistrel {

namespace {

// Indexed by string number minus one. Numbers 16 and 18 share resource 158, so an id does not lead
// back to a single number.
const uint32_t kStringIds[kPresStringCount] = {120, 121, 122, 123, 131, 132, 133,   134,   135,   136,   137,   138,
                                               139, 141, 157, 158, 161, 158, 162, 163, 45289, 45290, 45291, 45301};

// Indexed by message number minus one. The caption and text entries are string numbers as
// LoadString takes them, not resource ids.
const PresMessageRecord kMessages[kPresMessageCount] = {
    {2, 5, 6, 0},  {2, 7, 8, 0},   {2, 7, 9, 1},   {2, 7, 10, 1},  {2, 7, 11, 1}, {2, 7, 12, 1},
    {2, 14, 13, 0}, {1, 16, 15, 1}, {1, 18, 17, 1}, {0, 1, 19, 0}, {0, 1, 20, 0}, {2, 7, 24, 0},
};

// The length leaves out the terminator. Text must not be null, since strlen reads it unchecked.
QelError SetNarrow(VString* out, const char* text) {
    return out->SetBytes(text, uint32_t(std::strlen(text)), kVStringCp1252);
}

// Wraps the metric call in a function without arguments, the signature the replaceable
// systemIconWidth pointer needs.
int SystemIconWidth() { return GetSystemMetrics(SM_CXICON); }

} // namespace

// Numbers start at 1: number 5 reads entry 4 and gives 131. Zero or a number past the table gives
// 0, which LoadString takes as unknown.
uint32_t PresStringResourceId(uint32_t number) {
    return number >= 1 && number <= kPresStringCount ? kStringIds[number - 1] : 0;
}

// Turns narrow code page 1252 text into strings for the virtual ShowMessage. A null caption stays
// null, so that the override can pick the default for the style.
QelError DResourceManager::ShowMessageBox(uint32_t style, const char* caption, const char* text, uint32_t buttons,
                                          uint32_t* resultOut) {
    if (!text) return ssResourcesErrInvalidParam;
    VString captionText, body;
    if (caption)
        if (QelError e = SetNarrow(&captionText, caption)) return e;
    if (QelError e = SetNarrow(&body, text)) return e;
    return ShowMessage(style, caption ? &captionText : nullptr, &body, buttons, resultOut);
}

DWinResourceManager::DWinResourceManager() : messageBox(MessageBoxW), systemIconWidth(SystemIconWidth) {}

// Also clears the repeat guard, so it must not run while a message box is open. The size class
// keeps its value.
void DWinResourceManager::Initialize(HWND owner, HMODULE module) {
    ownerWindow = owner;
    languageModule = module;
    messageInProgress = 0;
}

// An unknown number is no error: the caller gets a placeholder text and the result of storing it.
QelError DWinResourceManager::LoadString(uint32_t number, VString* textOut) {
    if (!textOut) return ssResourcesErrInvalidParam;
    const uint32_t id = PresStringResourceId(number);
    if (id == 0) return SetNarrow(textOut, "Missing String Resource!");
    WCHAR* text = nullptr;
    if (QelError e = AppShellLoadString(languageModule, id, &text)) return e;
    // The result is held until the loaded buffer is freed, so a failed conversion does not leak
    // it.
    const QelError e = textOut->SetWideString(text, kVStringUtf16LE);
    std::free(text);
    return e;
}

// A null recordOut just asks whether the number is known.
bool DWinResourceManager::FindMessage(uint32_t message, PresMessageRecord* recordOut) {
    if (message < 1 || message > kPresMessageCount) return false;
    if (recordOut) *recordOut = kMessages[message - 1];
    return true;
}

// A repeat of the message now showing returns kQelOk and leaves resultOut unwritten.
QelError DWinResourceManager::ShowMessageById(uint32_t message, uint32_t* resultOut) {
    PresMessageRecord record{};
    if (FindMessage(message, &record)) {
        // The box runs a message loop of its own; whatever asks for the same message from inside it is
        // answered without a second box.
        if (message == messageInProgress) return kQelOk;
        const uint32_t outer = messageInProgress;
        messageInProgress = message;
        // The result is kept rather than returned at once, so the guard is restored after a
        // failure too.
        const QelError e = ShowMessageRecord(&record, resultOut);
        // A message shown from inside another one's box hands the guard back to the outer one.
        messageInProgress = outer;
        return e;
    }
    // For an unknown number the box's own answer is dropped and resultOut becomes 1, even when
    // showing the box fails.
    VString caption, text;
    if (QelError e = SetNarrow(&caption, "Missing Resource!")) return e;
    if (QelError e = SetNarrow(&text, "This message needs to be added to the Windows project!")) return e;
    const QelError e = ShowMessage(kPresMessageInformation, &caption, &text, 0, nullptr);
    if (resultOut) *resultOut = 1;
    return e;
}

// Caption 0 means none of its own and passes null on. The text has no such case: number 0 would
// load the placeholder.
QelError DWinResourceManager::ShowMessageRecord(const PresMessageRecord* record, uint32_t* resultOut) {
    if (!record) return ssResourcesErrInvalidParam;
    VString caption, text;
    if (record->caption != 0)
        if (QelError e = LoadString(record->caption, &caption)) return e;
    if (QelError e = LoadString(record->text, &text)) return e;
    return ShowMessage(record->kind, record->caption != 0 ? &caption : nullptr, &text, record->okCancel, resultOut);
}

QelError DWinResourceManager::ShowMessage(uint32_t kind, const VString* caption, const VString* text,
                                          uint32_t okCancel, uint32_t* resultOut) {
    if (!text) return ssResourcesErrInvalidParam;
    // The default captions of the four kinds are strings 1 to 4.
    const AppShellMessageKind shownKind = AppShellMessageKindOf(kind);
    // Declared outside the block because caption may point to it until the box returns.
    VString defaultCaption;
    if (!caption) {
        // Kind 0 takes string 1, which is resource 120.
        if (QelError e = LoadString(1 + uint32_t(shownKind), &defaultCaption)) return e;
        caption = &defaultCaption;
    }
    return AppShellShowMessageBox(messageBox, ownerWindow, shownKind, *caption, *text, okCancel, resultOut);
}

// On an error idOut is left unwritten.
QelError DWinResourceManager::GetNoteMarkerBitmapId(uint32_t imageKind, uint32_t* idOut) const {
    if (imageKind != kPresImageNoteMarker || !idOut) return ssResourcesErrInvalidParam;
    static const uint32_t kHigh[3] = {133, 134, 225};
    static const uint32_t kOther[3] = {132, 133, 134};
    // A class above 2 counts as normal, which keeps the index inside the three entries. With class
    // 2, an icon width of 64 gives 225 and one of 55 gives 134.
    const uint32_t size = sizeClass > kNoteMarkerLarge ? kNoteMarkerNormal : sizeClass;
    *idOut = systemIconWidth() > 55 ? kHigh[size] : kOther[size];
    return kQelOk;
}

}  // namespace vistrel
