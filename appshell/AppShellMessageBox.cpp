// The document programs' message box.
#include "appshell/AppShellMessageBox.h"

#include "foundation/text/VString.h"
#include "wince/Dialog.h"

// Turns a style number and two VStrings into one call of a message box function passed in by the
// caller. A style above 3, such as 7, becomes Information, which keeps the kind inside the icon
// table that AppShellShowMessageBox indexes with it.
AppShellMessageKind AppShellMessageKindOf(uint32_t style) {
    return style <= uint32_t(AppShellMessageKind::Error) ? AppShellMessageKind(style)
                                                         : AppShellMessageKind::Information;
}

QelError AppShellShowMessageBox(AppShellMessageBoxFunction box, HWND owner, AppShellMessageKind kind,
                                const VString& caption, const VString& text, uint32_t okCancel,
                                uint32_t* answerOut) {
    static const UINT kIcons[] = {MB_ICONINFORMATION, MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONHAND};
    VString shownCaption, shownText;
    // The arguments are const and the conversion works in place, so copies are converted.
    if (QelError e = shownCaption.Assign(&caption)) return e;
    if (QelError e = shownText.Assign(&text)) return e;
    if (QelError e = shownCaption.ConvertTo(kVStringUtf16LE)) return e;
    if (QelError e = shownText.ConvertTo(kVStringUtf16LE)) return e;
    static const WCHAR kEmpty[1] = {0};
    const WCHAR* captionUnits = shownCaption.GetWideText() ? shownCaption.GetWideText() : kEmpty;
    const WCHAR* textUnits = shownText.GetWideText() ? shownText.GetWideText() : kEmpty;
    const int pressed =
        box(owner, textUnits, captionUnits, (okCancel == 1 ? MB_OKCANCEL : MB_OK) | kIcons[uint32_t(kind)]);
    // With okCancel 1, any result but IDOK answers 2, a box that failed with 0 included.
    if (answerOut) *answerOut = okCancel == 1 && pressed != IDOK ? 2 : 1;
    return kQelOk;
}
