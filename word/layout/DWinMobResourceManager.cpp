// Strings, message boxes and bitmap identifiers of the word program.
#include "word/layout/DWinMobResourceManager.h"

#include "appshell/AppShellDevice.h"
#include "appshell/AppShellMessageBox.h"
#include "appshell/AppShellStrings.h"
#include "foundation/text/VString.h"
#include "wince/Dialog.h"
#include "word/model/messages/WordMessageRecords.h"

#include <cstdlib>
#include <cstring>

#undef MessageBox

namespace scribon {

namespace {

// String kind -> identifier in the language resource module (0: no string).
uint32_t ResourceStringId(uint32_t kind) {
    static const uint16_t kIds[] = {0,   25,  0,   26,  27,  28,  120, 121, 122, 123, 119, 124, 118, 125, 126,
                                    127, 128, 149, 150, 129, 130, 151, 152, 131, 132, 133, 134, 135, 136, 137};
    return kind < sizeof kIds / sizeof kIds[0] ? kIds[kind] : 0;
}

QelError ResourceSetNarrow(VString* out, const char* text) {
    return out->SetBytes(text, uint32_t(std::strlen(text)), kVStringCp1252);
}

} // namespace

DWinMobResourceManager::DWinMobResourceManager() : messageBox(MessageBoxW) {}

void DWinMobResourceManager::Attach(HWND owner, HMODULE strings, IBusyCursor* view) {
    window = owner;
    stringModule = strings;
    mainView = view;
}

void DWinMobResourceManager::SetZoomPercent(uint32_t percent) { zoomClass = percent <= 75 ? 0 : percent < 125 ? 1 : 2; }

QelError DWinMobResourceManager::GetString(uint32_t kind, VString* textOut) {
    if (!textOut) return wordResourceErrInvalidArgument;
    const uint32_t id = ResourceStringId(kind);
    if (id == 0) return ResourceSetNarrow(textOut, "Missing String Resource!");
    WCHAR* text = nullptr;
    if (AppShellLoadString(stringModule, id, &text) != kQelOk || !text) return wordResourceErrStringNotLoaded;
    const QelError e = textOut->SetWideString(text, kVStringUtf16LE);
    std::free(text);
    return e;
}

QelError DWinMobResourceManager::ShowMessage(uint32_t message, uint32_t* answerOut) {
    WordMessageRecord record{};
    if (GetWordMessageRecord(message, &record)) return ShowMessageRecord(&record, answerOut);
    VString caption, text;
    if (QelError e = ResourceSetNarrow(&caption, "Missing Resource!")) return e;
    if (QelError e = ResourceSetNarrow(&text, "This message needs to be added to the Windows project!")) return e;
    const QelError e = MessageBox(0, &caption, &text, 0, nullptr);
    if (answerOut) *answerOut = 1;
    return e;
}

QelError DWinMobResourceManager::ShowMessageBox(uint32_t style, const char* caption, const char* text,
                                                uint32_t buttons, uint32_t* answerOut) {
    if (!text) return wordResourceErrInvalidArgument;
    VString captionText, body;
    if (caption) {
        if (QelError e = ResourceSetNarrow(&captionText, caption)) return e;
    }
    if (QelError e = ResourceSetNarrow(&body, text)) return e;
    return MessageBox(style, caption ? &captionText : nullptr, &body, buttons, answerOut);
}

QelError DWinMobResourceManager::ShowMessageRecord(const WordMessageRecord* record, uint32_t* answerOut) {
    if (!record) return wordResourceErrInvalidArgument;
    VString caption, text;
    if (record->captionId != 0) {
        if (QelError e = GetString(record->captionId, &caption)) return e;
    }
    if (QelError e = GetString(record->textId, &text)) return e;
    return MessageBox(record->style, record->captionId ? &caption : nullptr, &text, record->buttons, answerOut);
}

QelError DWinMobResourceManager::MessageBox(uint32_t style, const VString* caption, const VString* text,
                                            uint32_t buttons, uint32_t* answerOut) {
    if (!text) return wordResourceErrInvalidArgument;
    // The default captions of the four kinds are strings 6 to 9.
    const AppShellMessageKind kind = AppShellMessageKindOf(style);
    VString defaultCaption;
    if (!caption) {
        if (QelError e = GetString(6 + uint32_t(kind), &defaultCaption)) return e;
        caption = &defaultCaption;
    }
    // The busy cursor steps aside while the box is up.
    if (mainView) mainView->HideBusyCursor();
    const QelError e = AppShellShowMessageBox(messageBox, window, kind, *caption, *text, buttons, answerOut);
    if (mainView) mainView->ShowBusyCursor();
    return e;
}

QelError DWinMobResourceManager::GetBitmapId(uint32_t kind, uint32_t* idOut) {
    if (!idOut) return wordResourceErrInvalidArgument;
    if (kind == 1 || kind == 2) {
        *idOut = kind == 1 ? 177 : 178;
        return kQelOk;
    }
    if (kind != 3 && kind != 4) return wordResourceErrInvalidArgument;
    const bool high = highResolution >= 0 ? highResolution != 0 : AppShellIsHighResolution();
    static const uint32_t kHigh[2][3] = {{134, 136, 243}, {138, 139, 244}};
    static const uint32_t kLow[2][3] = {{135, 134, 136}, {137, 138, 139}};
    const uint32_t zoom = zoomClass > 2 ? 2 : zoomClass;
    *idOut = high ? kHigh[kind - 3][zoom] : kLow[kind - 3][zoom];
    return kQelOk;
}

}  // namespace scribon
